#include <pthread.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <shared_mutex>

#include <ruxa/core/l10n.h>

namespace Ruxa::L10n {
namespace {

struct LocaleCategory final : std::error_category {
    char const* name() const noexcept override { return "Ruxa Core Locale"; }
    std::string message(int code) const override {
        switch (static_cast<LocaleError>(code)) {
            case LocaleError::InvalidLanguageTag: return "Invalid language tag.";
            case LocaleError::EmptyLanguagePreference: return "Empty language preference.";
            case LocaleError::UnknownMessageId: return "No text for the message id in the requested locales.";
            case LocaleError::MissingArgument: return "The text names an argument the message does not have.";
            case LocaleError::BadPattern: return "The text of the message is malformed.";
            case LocaleError::NestingTooDeep: return "Nested messages are nested too deeply to render.";
            case LocaleError::TextTooLong: return "The rendered text of the message is too long.";
        }
        return "locale error";
    }
};

struct Defaults {
    std::mutex mutex;
    std::string locale = "en";
    std::string fmtLocale = "en";
    std::string timezone = "UTC";
};

Defaults& TheDefaults() {
    static Defaults d;
    return d;
}

// The reading thread's copy of each default, which the views returned point into: SetDefaults on
// another thread frees what it replaces, never a reader's copy. Trivially destructible, so that a
// thread's first read registers no destructor: that takes a heap block, and with none left the
// process ends. A default too long to copy in place goes to a heap block of the thread's, which a
// key frees when the thread ends.
constexpr std::size_t kInPlace = 64;
struct Copy {
    char inPlace[kInPlace];
    char* block;  // null until a default is too long for `inPlace`
    std::size_t capacity;
};
struct Copies {
    Copy locale, fmtLocale, timezone;
    bool armed;  // registered with the key below
};
thread_local Copies copies{};

void FreeCopies(void* p) noexcept {
    auto& own = *static_cast<Copies*>(p);
    for (Copy* copy : {&own.locale, &own.fmtLocale, &own.timezone}) {
        ::operator delete(copy->block);
        copy->block = nullptr;
        copy->capacity = 0;
    }
    own.armed = false;  // a read later in the thread's end registers it again
}

// Made on first need and, where every key was taken then, again at each later need: used under
// the defaults' lock only.
struct CopiesKey {
    pthread_key_t key{};
    bool made = false;
    bool Ready() noexcept {
        if (!made) made = pthread_key_create(&key, FreeCopies) == 0;
        return made;
    }
    CopiesKey() noexcept { Ready(); }
    ~CopiesKey() {
        if (made) pthread_key_delete(key);  // threads still running keep their blocks
    }
    CopiesKey(CopiesKey const&) = delete;
    CopiesKey& operator=(CopiesKey const&) = delete;
};

// Copies a default, under the lock, into the reading thread's copy. A default longer than any
// the thread read before takes a block; without memory for it, or with the thread's blocks not
// to be freed at its end, std::bad_alloc.
boost::string_view Read(std::string Defaults::*member, Copy Copies::*which) {
    Copies& own = copies;
    Copy& copy = own.*which;
    auto& d = TheDefaults();
    std::lock_guard<std::mutex> lock(d.mutex);
    std::string const& value = d.*member;
    char* to = copy.inPlace;
    if (value.size() > kInPlace) {
        if (value.size() > copy.capacity) {
            if (!own.armed) {
                static CopiesKey key;
                if (!key.Ready() || pthread_setspecific(key.key, &own) != 0) throw std::bad_alloc();
                own.armed = true;
            }
            char* const block = static_cast<char*>(::operator new(value.size()));
            ::operator delete(copy.block);
            copy.block = block;
            copy.capacity = value.size();
        }
        to = copy.block;
    }
    std::memcpy(to, value.data(), value.size());
    return boost::string_view(to, value.size());
}

bool ValidTag(std::string const& tag) {
    if (tag == "*") return true;
    std::size_t start = 0;
    bool first = true;
    while (start <= tag.size()) {
        std::size_t end = tag.find('-', start);
        if (end == std::string::npos) end = tag.size();
        std::size_t len = end - start;
        if (len < 1 || len > 8) return false;
        for (std::size_t i = start; i < end; ++i) {
            auto c = static_cast<unsigned char>(tag[i]);
            if (first ? !std::isalpha(c) : !std::isalnum(c)) return false;
        }
        first = false;
        start = end + 1;
        if (end == tag.size()) break;
    }
    return true;
}

std::string Trim(boost::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::error_category const& GetLocaleCategory() {
    static LocaleCategory const category;
    return category;
}

boost::string_view LocaleHelpers::defaultLocale() { return Read(&Defaults::locale, &Copies::locale); }
boost::string_view LocaleHelpers::defaultFmtLocale() { return Read(&Defaults::fmtLocale, &Copies::fmtLocale); }
boost::string_view LocaleHelpers::defaultTimezone() { return Read(&Defaults::timezone, &Copies::timezone); }

void LocaleHelpers::SetDefaults(std::string locale, std::string fmtLocale, std::string timezone) {
    auto& d = TheDefaults();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.locale = std::move(locale);
    d.fmtLocale = std::move(fmtLocale);
    d.timezone = std::move(timezone);
}

LanguagePreference LocaleHelpers::MakeLanguagePreference(boost::string_view text, std::error_code& ec) {
    std::vector<std::string> tags;
    while (true) {
        auto comma = text.find(',');
        auto item = text.substr(0, comma);
        auto semi = item.find(';');
        std::string tag = Trim(item.substr(0, semi));
        if (!tag.empty()) {
            if (!ValidTag(tag)) {
                ec = make_error_code(LocaleError::InvalidLanguageTag);
                return LanguagePreference();
            }
            tags.push_back(std::move(tag));
        }
        if (comma == boost::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (tags.empty()) {
        ec = make_error_code(LocaleError::EmptyLanguagePreference);
        return LanguagePreference();
    }
    return LanguagePreference(std::move(tags));
}

TimezoneSpec::TimezoneSpec(boost::string_view name) : name_(name), known_(name == "UTC") {
    // "+hh:mm" and "-hh:mm" give an offset, hours 00 to 23 and minutes 00 to 59 as RFC 3339 writes
    // them; every other name, "+24:00" and "+05:60" among them, is taken as UTC.
    if (name_.size() == 6 && (name_[0] == '+' || name_[0] == '-') && name_[3] == ':' &&
        std::isdigit(static_cast<unsigned char>(name_[1])) && std::isdigit(static_cast<unsigned char>(name_[2])) &&
        std::isdigit(static_cast<unsigned char>(name_[4])) && std::isdigit(static_cast<unsigned char>(name_[5]))) {
        int const hours = (name_[1] - '0') * 10 + (name_[2] - '0');
        int const minutes = (name_[4] - '0') * 10 + (name_[5] - '0');
        if (hours <= 23 && minutes <= 59) {
            offsetMinutes_ = (name_[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
            known_ = true;
        }
    }
}

TimezoneSpec::~TimezoneSpec() = default;


}  // namespace Ruxa::L10n
