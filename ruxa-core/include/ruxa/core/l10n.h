#pragma once
// Locale settings and the localizer that renders message texts for a request.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boost/utility/string_view.hpp>

#include <ruxa/core/export.h>
#include <ruxa/core/types.h>

namespace Ruxa::L10n {

// The error codes of the core runtime's locale handling and rendering.
enum class LocaleError : int {
    InvalidLanguageTag = 1,
    EmptyLanguagePreference = 2,
    UnknownMessageId = 3,
    MissingArgument = 4,
    BadPattern = 5,
    NestingTooDeep = 6,
    TextTooLong = 7,
};

// A rendering stops with NestingTooDeep at a message nested deeper than this below the one it
// renders (for MsgArgument::format, the argument's own message is the first level below), and
// with TextTooLong once its text would pass kMaxRenderedText bytes. A rendering that stops gives
// an empty text, never the part it had rendered.
inline constexpr int kMaxMessageNesting = 64;
inline constexpr std::size_t kMaxRenderedText = 65536;

RUXA_CORE_API std::error_category const& GetLocaleCategory();
inline std::error_code make_error_code(LocaleError e) { return {static_cast<int>(e), GetLocaleCategory()}; }

// Parsed language preference: language tags in the order of preference.
class RUXA_CORE_API LanguagePreference {
public:
    LanguagePreference() = default;
    explicit LanguagePreference(std::vector<std::string> tags) : tags_(std::move(tags)) {}
    std::vector<std::string> const& tags() const { return tags_; }

private:
    std::vector<std::string> tags_;
};

class RUXA_CORE_API TimezoneSpec {
public:
    TimezoneSpec() : TimezoneSpec(boost::string_view("UTC")) {}
    explicit TimezoneSpec(boost::string_view name);
    ~TimezoneSpec();
    TimezoneSpec(TimezoneSpec const&) = default;
    TimezoneSpec& operator=(TimezoneSpec const&) = default;

    std::string const& name() const { return name_; }
    // Offset from UTC in minutes; 0 for "UTC" and for names this runtime does not know.
    int offsetMinutes() const { return offsetMinutes_; }
    // True for "UTC" and "+hh:mm" or "-hh:mm" (hh 00 to 23, mm 00 to 59), the names this runtime
    // computes times for.
    bool known() const { return known_; }

private:
    std::string name_;
    int offsetMinutes_ = 0;
    bool known_ = false;
};

struct RUXA_CORE_API LocaleHelpers {
    // The defaults this runtime announces: "en", "en" and "UTC" unless changed. Each view is the
    // calling thread's own copy, valid until that thread asks for the same default again. Reading
    // takes no memory, except for a default longer than 64 characters and than any the thread
    // read before: that takes a block, or throws std::bad_alloc.
    static boost::string_view defaultLocale();
    static boost::string_view defaultFmtLocale();
    static boost::string_view defaultTimezone();
    // A comma-separated list of language tags ("de-CH, en;q=0.5"); quality values only
    // order nothing and are dropped. A bad tag is reported through `ec`.
    static LanguagePreference MakeLanguagePreference(boost::string_view text, std::error_code& ec);
    // Changes the announced defaults (for programs and tests that run in another locale). Safe
    // while other threads read them: each reads a default whole, the old one or the new one.
    static void SetDefaults(std::string locale, std::string fmtLocale, std::string timezone);
};

// Locale settings for rendering texts: every default construction asks the runtime afresh.
class LocaleSpec {
public:
    std::error_code messageLocaleError;
    std::error_code formatLocaleError;
    LanguagePreference messageLocale;
    LanguagePreference formatLocale;
    TimezoneSpec timezone;

    LocaleSpec()
        : messageLocaleError(),
          formatLocaleError(),
          messageLocale(LocaleHelpers::MakeLanguagePreference(LocaleHelpers::defaultLocale(), messageLocaleError)),
          formatLocale(LocaleHelpers::MakeLanguagePreference(LocaleHelpers::defaultFmtLocale(), formatLocaleError)),
          timezone(LocaleHelpers::defaultTimezone()) {}
};

class Localizer;
class LocaleSpec;

}  // namespace Ruxa::L10n

namespace Ruxa {

class NamedMessageBuilder;
class PositionalMessageBuilder;

namespace L10n {

// How a date-time argument is rendered; 12 and above mean "unknown" (ISO 8601).
enum class DateTimeFormat : uint32_t {
    SHORT_DATE = 0,
    MED_DATE = 1,
    LONG_DATE = 2,
    FULL_DATE = 3,
    SHORT_TIME = 4,
    MED_TIME = 5,
    LONG_TIME = 6,
    FULL_TIME = 7,
    SHORT_DATE_TIME = 8,
    MED_DATE_TIME = 9,
    LONG_DATE_TIME = 10,
    FULL_DATE_TIME = 11,
    UNKNOWN = 12,
};

}  // namespace L10n

// One argument of a message builder.
class RUXA_CORE_API MsgArgument {
public:
    enum Kind : int32_t { INTEGER = 0, DOUBLE = 1, STRING = 2, DATE_TIME = 3, NAMED = 4, POSITIONAL = 5 };

    int32_t kind = STRING;
    int64_t integer = 0;
    double number = 0;
    // Digits after the point; negative for the shortest exact form.
    int64_t precision = -1;
    std::string text;
    DateTime dateTime;
    uint32_t dateTimeFormat = static_cast<uint32_t>(L10n::DateTimeFormat::UNKNOWN);
    std::shared_ptr<NamedMessageBuilder const> named;
    std::shared_ptr<PositionalMessageBuilder const> positional;

    MsgArgument() = default;
    explicit MsgArgument(int64_t value) : kind(INTEGER), integer(value) {}
    MsgArgument(double value, int64_t precision_) : kind(DOUBLE), number(value), precision(precision_) {}
    explicit MsgArgument(std::string value) : kind(STRING), text(std::move(value)) {}
    MsgArgument(DateTime value, L10n::DateTimeFormat format)
        : kind(DATE_TIME), dateTime(value), dateTimeFormat(static_cast<uint32_t>(format)) {}
    explicit MsgArgument(std::shared_ptr<NamedMessageBuilder const> builder) : kind(NAMED), named(std::move(builder)) {}
    explicit MsgArgument(std::shared_ptr<PositionalMessageBuilder const> builder)
        : kind(POSITIONAL), positional(std::move(builder)) {}

    // The argument's text in the locale settings.
    std::string format(L10n::Localizer const& localizer, L10n::LocaleSpec const& locale, std::error_code& ec) const;
};

template <class B, class... A>
std::shared_ptr<B> MakeBuilder(A&&... args);

// Base of the message builders: the count a builder was made with by MakeBuilder, or none. A
// shared pointer with that owner is the builder's own, not an alias of something else nor a
// pointer lent with a deleter that frees nothing, so a release may take it apart in place. A copy
// is another object, made elsewhere: it is unmarked.
class BuilderMark {
public:
    BuilderMark() = default;
    BuilderMark(BuilderMark const&) noexcept {}
    BuilderMark& operator=(BuilderMark const&) noexcept { return *this; }
    ~BuilderMark() = default;

    std::weak_ptr<void const> const& madeWith() const noexcept { return madeWith_; }

private:
    template <class B, class... A>
    friend std::shared_ptr<B> MakeBuilder(A&&... args);
    std::weak_ptr<void const> madeWith_;
};

// Makes a builder in a shared pointer that owns it, marked as made so: released while no memory
// is left for the release's work list, a deep tree of such builders is taken apart in place
// rather than a stack frame a level. The library makes the builders of a peer's message so.
template <class B, class... A>
std::shared_ptr<B> MakeBuilder(A&&... args) {
    auto made = std::make_shared<B>(std::forward<A>(args)...);
    static_cast<BuilderMark&>(*made).madeWith_ = made;
    return made;
}

// A message by id with named arguments, iterated in ascending name order.
class RUXA_CORE_API NamedMessageBuilder : public BuilderMark {
public:
    std::string id;
    std::string context;  // kept for the framework; never read here
    std::map<std::string, MsgArgument> args;

    NamedMessageBuilder() = default;
    explicit NamedMessageBuilder(std::string id_) : id(std::move(id_)) {}
    // Nested builders are released without recursion: a message from a peer may nest to any depth.
    ~NamedMessageBuilder();
    NamedMessageBuilder(NamedMessageBuilder const&) = default;
    NamedMessageBuilder(NamedMessageBuilder&&) = default;
    NamedMessageBuilder& operator=(NamedMessageBuilder const&) = default;
    NamedMessageBuilder& operator=(NamedMessageBuilder&&) = default;

    NamedMessageBuilder& put(std::string const& name, std::string const& value);
    NamedMessageBuilder& put(std::string const& name, char const* value);
    NamedMessageBuilder& put(std::string const& name, int64_t value);
    NamedMessageBuilder& put(std::string const& name, double value);
    NamedMessageBuilder& put(std::string const& name, double value, int64_t precision);
    NamedMessageBuilder& put(std::string const& name, DateTime const& value);
    NamedMessageBuilder& put(std::string const& name, DateTime const& value, L10n::DateTimeFormat format);
};

// A message by id with arguments in order.
class RUXA_CORE_API PositionalMessageBuilder : public BuilderMark {
public:
    std::string id;
    std::string context;
    std::vector<MsgArgument> args;

    PositionalMessageBuilder() = default;
    PositionalMessageBuilder(std::string id_, std::string context_, std::vector<MsgArgument> args_)
        : id(std::move(id_)), context(std::move(context_)), args(std::move(args_)) {}
    ~PositionalMessageBuilder();
    PositionalMessageBuilder(PositionalMessageBuilder const&) = default;
    PositionalMessageBuilder(PositionalMessageBuilder&&) = default;
    PositionalMessageBuilder& operator=(PositionalMessageBuilder const&) = default;
    PositionalMessageBuilder& operator=(PositionalMessageBuilder&&) = default;
};

namespace L10n {

// Registers the texts of a locale ("en", "de-CH"): message id to pattern. Named arguments are
// "{name}", positional ones "{0}", "{1}"; "{{" and "}}" are literal braces. Registering a
// locale again, in any letter case, adds to its texts.
RUXA_CORE_API void RegisterBundle(std::string const& locale, std::map<std::string, std::string> const& texts);
// Drops every registered bundle.
RUXA_CORE_API void ClearBundles();

// Renders message texts for locale settings, from the registered bundles: the first locale of
// the preference that has a text for the id (a tag or its language alone, letter case aside) is
// used. Numbers and dates are rendered plainly, the same in every locale.
class RUXA_CORE_API Localizer {
public:
    Localizer();
    virtual ~Localizer();

    std::string formatString(NamedMessageBuilder const& builder, LocaleSpec const& locale, std::error_code& ec) const;
    std::string formatString(PositionalMessageBuilder const& builder, LocaleSpec const& locale,
                             std::error_code& ec) const;
};

struct RequestLocalizer {
    std::shared_ptr<Localizer const> localizer;
    std::shared_ptr<LocaleSpec const> localeSpec;
};

}  // namespace L10n
}  // namespace Ruxa

template <>
struct std::is_error_code_enum<Ruxa::L10n::LocaleError> : std::true_type {};
