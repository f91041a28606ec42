#pragma once
// Locale settings and the localizer that renders message texts for a request.

#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <boost/utility/string_view.hpp>

#include <ruxa/core/export.h>

namespace Ruxa::L10n {

// The error codes of the core runtime's locale handling.
enum class LocaleError : int {
    InvalidLanguageTag = 1,
    EmptyLanguagePreference = 2,
};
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

private:
    std::string name_;
    int offsetMinutes_ = 0;
};

struct RUXA_CORE_API LocaleHelpers {
    // The defaults this runtime announces: "en", "en" and "UTC" unless changed.
    static boost::string_view defaultLocale();
    static boost::string_view defaultFmtLocale();
    static boost::string_view defaultTimezone();
    // A comma-separated list of language tags ("de-CH, en;q=0.5"); quality values only
    // order nothing and are dropped. A bad tag is reported through `ec`.
    static LanguagePreference MakeLanguagePreference(boost::string_view text, std::error_code& ec);
    // Changes the announced defaults (for programs and tests that run in another locale).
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

// Renders message texts for locale settings.
class RUXA_CORE_API Localizer {
public:
    Localizer();
    virtual ~Localizer();
};

struct RequestLocalizer {
    std::shared_ptr<Localizer const> localizer;
    std::shared_ptr<LocaleSpec const> localeSpec;
};

}  // namespace Ruxa::L10n

template <>
struct std::is_error_code_enum<Ruxa::L10n::LocaleError> : std::true_type {};
