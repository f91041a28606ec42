#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>

#include <ruxa/format/format.h>

namespace Ruxa {
namespace {

// Formats carry at most this width or precision: a larger one would only make the writer
// allocate without bound.
constexpr unsigned long kMaxFieldSize = 4096;

boost::string_view Substring(boost::string_view s, std::size_t start, std::size_t length = boost::string_view::npos) {
    if (start >= s.size()) return {};
    return s.substr(start, length);
}

unsigned long long ParseIndex(boost::string_view text) {
    char buffer[21] = {};
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size() < 20 ? text.size() : 20);
    return std::strtoull(buffer, nullptr, 10);
}

// Splits the inner text of a placeholder at its first ':' into the index and the format.
unsigned long long SplitPlaceholder(boost::string_view inner, boost::string_view& directive) {
    auto colon = inner.find(':');
    if (colon == boost::string_view::npos) {
        directive = {};
        return ParseIndex(inner);
    }
    directive = Substring(inner, colon + 1);
    return ParseIndex(inner.substr(0, colon));
}

// Accepts "[flags][width][.precision]" with flags from `flags`, each number at most
// kMaxFieldSize. Anything else is no printf conversion for us.
bool ValidPrintfFormat(boost::string_view directive, char const* flags, bool precisionAllowed) {
    std::size_t i = 0;
    while (i < directive.size() && directive[i] != '\0' && std::strchr(flags, directive[i]) != nullptr) ++i;
    auto number = [&](std::size_t& pos) {
        unsigned long value = 0;
        while (pos < directive.size() && directive[pos] >= '0' && directive[pos] <= '9') {
            value = value * 10 + static_cast<unsigned long>(directive[pos] - '0');
            if (value > kMaxFieldSize) return false;
            ++pos;
        }
        return true;
    };
    // A leading zero would be the '0' flag, which this conversion does not take.
    if (i < directive.size() && directive[i] == '0') return false;
    if (!number(i)) return false;
    if (i < directive.size() && directive[i] == '.') {
        if (!precisionAllowed) return false;
        ++i;
        if (!number(i)) return false;
    }
    return i == directive.size();
}

template <class V>
void PrintConverted(std::ostream& out, char const* conversion, V value) {
    int n = std::snprintf(nullptr, 0, conversion, value);
    if (n < 0) return;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(n) + 1]());
    int written = std::snprintf(buffer.get(), static_cast<std::size_t>(n) + 1, conversion, value);
    if (written > 0) out.write(buffer.get(), written);
}

// Builds "%<format><suffix>" into `conversion`; false when it does not fit.
bool BuildConversion(char (&conversion)[16], boost::string_view directive, char const* suffix) {
    int n = std::snprintf(conversion, sizeof conversion, "%%%.*s%s", static_cast<int>(directive.size()), directive.data(),
                          suffix);
    return n > 0 && static_cast<std::size_t>(n) < sizeof conversion;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

FormatCategory::~FormatCategory() = default;

char const* FormatCategory::name() const noexcept { return "Ruxa Format Error"; }

std::string FormatCategory::message(int code) const {
    switch (static_cast<FormatError>(code)) {
        case FormatError::NamedArgumentNotFound: return "Named argument not found.";
        case FormatError::EmptyNamedSpecifier: return "Empty Named specifier found.";
        case FormatError::MoreSpecifiersThanExpected: return "More specifiers than expected.";
    }
    return "format error";
}

FormatCategory const& GetFormatCategory() {
    static FormatCategory const category;
    return category;
}

std::error_code make_error_code(FormatError e) { return {static_cast<int>(e), GetFormatCategory()}; }

template <>
void FormatArgPut<int>(std::ostream& out, boost::string_view directive, void const* value) {
    int const number = *static_cast<int const*>(value);
    char letter = 'd';
    boost::string_view flagsAndWidth = directive;
    if (!directive.empty() && IsAsciiLetter(directive.back())) {
        letter = directive.back();
        flagsAndWidth = directive.substr(0, directive.size() - 1);
    }
    // Each conversion gets only the flags and parts that are defined for it.
    bool valid = false;
    switch (letter) {
        case 'd':
        case 'i': valid = ValidPrintfFormat(flagsAndWidth, "-+ 0", true); break;
        case 'o':
        case 'x':
        case 'X': valid = ValidPrintfFormat(flagsAndWidth, "-#0", true); break;
        case 'u': valid = ValidPrintfFormat(flagsAndWidth, "-0", true); break;
        case 'c': valid = ValidPrintfFormat(flagsAndWidth, "-", false); break;
        default: valid = false;
    }
    char conversion[16];
    if (valid && BuildConversion(conversion, directive, IsAsciiLetter(directive.empty() ? ' ' : directive.back()) ? "" : "d")) {
        if (letter == 'd' || letter == 'i' || letter == 'c') {
            PrintConverted(out, conversion, number);
        } else {
            PrintConverted(out, conversion, static_cast<unsigned int>(number));
        }
        return;
    }
    out << number;
}

template <>
void FormatArgPut<char const*>(std::ostream& out, boost::string_view directive, void const* value) {
    char const* text = static_cast<char const*>(value);
    char conversion[16];
    if (directive.empty() || directive == "s" || !ValidPrintfFormat(directive, "-", true) || !BuildConversion(conversion, directive, "s")) {
        out << text;
        return;
    }
    // A precision keeps that many bytes at most, and never part of a character: the text is
    // cut before the character it would split. Only the bytes it may keep are looked at, as the
    // conversion itself does.
    auto const dot = directive.find('.');
    if (text && dot != boost::string_view::npos) {
        std::size_t const precision = ParseIndex(directive.substr(dot + 1));
        if (strnlen(text, precision + 1) > precision) {
            std::size_t cut = precision;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            std::string const kept(text, cut);
            PrintConverted(out, conversion, kept.c_str());
            return;
        }
    }
    PrintConverted(out, conversion, text);
}

template <>
void FormatArgPut<std::string>(std::ostream& out, boost::string_view directive, void const* value) {
    auto const& text = *static_cast<std::string const*>(value);
    if (directive.empty() || directive == "s") {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        return;
    }
    FormatArgPut<char const*>(out, directive, text.c_str());
}

void FormatTo(std::ostream& out, boost::string_view pattern, FormatArg const* args, std::size_t count,
              std::error_code& ec) {
    std::size_t counter = 0;
    while (!pattern.empty()) {
        char const c = pattern.front();
        if (c != '{' && c != '}') {
            auto next = pattern.find_first_of("{}");
            auto literal = pattern.substr(0, next);
            out.write(literal.data(), static_cast<std::streamsize>(literal.size()));
            pattern = next == boost::string_view::npos ? boost::string_view() : pattern.substr(next);
            continue;
        }
        if (pattern.size() > 1 && pattern[1] == c) {
            out.put(c);
            pattern.remove_prefix(2);
            continue;
        }
        auto close = pattern.find('}');
        boost::string_view inner;
        if (close == boost::string_view::npos || close == 0) {
            inner = Substring(pattern, 1);
            pattern = {};
        } else {
            inner = pattern.substr(1, close - 1);
            pattern.remove_prefix(close + 1);
        }
        boost::string_view directive;
        unsigned long long const index = SplitPlaceholder(inner, directive);
        unsigned long long const selected = index >= 1 ? index - 1 : counter;
        if (selected >= count) {
            ec = make_error_code(FormatError::MoreSpecifiersThanExpected);
            return;
        }
        FormatArg const& arg = args[selected];
        arg.put(out, directive, arg.value);
        ++counter;
    }
}

std::string FormatToString(boost::string_view pattern, FormatArg const* args, std::size_t count, std::error_code& ec) {
    std::ostringstream out;
    FormatTo(out, pattern, args, count, ec);
    // A string stream goes bad only when its buffer cannot grow, and says so by no exception: a
    // text cut short must not pass for the whole one.
    if (out.bad()) throw std::bad_alloc();
    // The stream's buffer grows by doubling; a message keeps its texts, and a refusal may keep
    // hundreds of thousands of them, so each keeps only its own length.
    std::string text = std::move(out).str();
    text.shrink_to_fit();
    return text;
}

}  // namespace Ruxa
