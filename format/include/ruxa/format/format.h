#pragma once
// The positional "{}" formatter: "{}" takes the next argument, "{2}" the second, "{{" and "}}"
// are literal braces, and "{1:05}" passes a printf-style format to the argument's writer.

#include <cstddef>
#include <ostream>
#include <string>
#include <system_error>

#include <boost/utility/string_view.hpp>

#include <ruxa/format/export.h>

namespace Ruxa {

enum class FormatError : int {
    NamedArgumentNotFound = 1,
    EmptyNamedSpecifier = 2,
    MoreSpecifiersThanExpected = 3,
};

struct RUXA_STD_API FormatCategory : std::error_category {
    ~FormatCategory() override;
    char const* name() const noexcept override;
    std::string message(int code) const override;
};

RUXA_STD_API FormatCategory const& GetFormatCategory();
RUXA_STD_API std::error_code make_error_code(FormatError e);

template <class T>
RUXA_STD_API void FormatArgPut(std::ostream& out, boost::string_view spec, void const* value);

template <>
RUXA_STD_API void FormatArgPut<char const*>(std::ostream& out, boost::string_view spec, void const* value);
template <>
RUXA_STD_API void FormatArgPut<int>(std::ostream& out, boost::string_view spec, void const* value);
template <>
RUXA_STD_API void FormatArgPut<std::string>(std::ostream& out, boost::string_view spec, void const* value);

// One argument: its address and the writer of its kind. Only borrows the value.
struct FormatArg {
    void const* value;
    void (*put)(std::ostream&, boost::string_view, void const*);

    FormatArg(char const* text) : value(text), put(&FormatArgPut<char const*>) {}  // NOLINT: implicit by design
    FormatArg(int const& number) : value(&number), put(&FormatArgPut<int>) {}     // NOLINT
    FormatArg(std::string const& text) : value(&text), put(&FormatArgPut<std::string>) {}  // NOLINT
    FormatArg(char* text) : FormatArg(static_cast<char const*>(text)) {}                 // NOLINT
    // Any other type would bind to a temporary and leave a dangling address.
    template <class T>
    FormatArg(T const&) = delete;
};

// Writes `pattern` with its placeholders filled. Sets `ec` only when a placeholder names an
// argument that does not exist; the text stops there.
RUXA_STD_API void FormatTo(std::ostream& out, boost::string_view pattern, FormatArg const* args, std::size_t count,
                           std::error_code& ec);
// The same into a string; after an error, the text written before the failing placeholder.
RUXA_STD_API std::string FormatToString(boost::string_view pattern, FormatArg const* args, std::size_t count,
                                        std::error_code& ec);

// The typed entry: a missing argument only shortens the text.
template <class... Args>
std::string Format(boost::string_view pattern, Args const&... args) {
    std::error_code ec;
    if constexpr (sizeof...(Args) == 0) {
        return FormatToString(pattern, nullptr, 0, ec);
    } else {
        FormatArg const list[] = {FormatArg(args)...};
        return FormatToString(pattern, list, sizeof...(Args), ec);
    }
}

template <class T>
std::string FormatValue(T const& value) {
    return Format("{}", value);
}

}  // namespace Ruxa

template <>
struct std::is_error_code_enum<Ruxa::FormatError> : std::true_type {};
