#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include <ruxa/core/blocks.h>
#include <ruxa/core/l10n.h>

namespace Ruxa {
namespace L10n {
namespace {

// Language tags are compared without regard to ASCII letter case ("DE-ch" is "de-CH"); a bundle
// keeps the tag it was first registered under.
struct TagLess {
    static unsigned char Lower(char c) {
        auto const u = static_cast<unsigned char>(c);
        return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
    }
    bool operator()(std::string const& a, std::string const& b) const {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return Lower(x) < Lower(y); });
    }
};

struct Bundles {
    std::shared_mutex mutex;
    std::map<std::string, std::map<std::string, std::string>, TagLess> byLocale;
};

Bundles& TheBundles() {
    static Bundles bundles;
    return bundles;
}

// The pattern for `id` in the first locale of the preference that has one: each tag, then its
// language alone.
bool FindPattern(std::string const& id, LocaleSpec const& locale, std::string& pattern) {
    auto& b = TheBundles();
    std::shared_lock lock(b.mutex);
    auto lookup = [&](std::string const& tag) {
        auto bundle = b.byLocale.find(tag);
        if (bundle == b.byLocale.end()) return false;
        auto text = bundle->second.find(id);
        if (text == bundle->second.end()) return false;
        pattern = text->second;
        return true;
    };
    for (auto const& tag : locale.messageLocale.tags()) {
        if (lookup(tag)) return true;
        auto dash = tag.find('-');
        if (dash != std::string::npos && lookup(tag.substr(0, dash))) return true;
    }
    return false;
}

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t const era = (y >= 0 ? y : y - 399) / 400;
    auto const yoe = static_cast<unsigned>(y - era * 400);
    unsigned const doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int32_t& y, int32_t& m, int32_t& d) {
    z += 719468;
    int64_t const era = (z >= 0 ? z : z - 146096) / 146097;
    auto const doe = static_cast<unsigned>(z - era * 146097);
    unsigned const yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned const doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned const mp = (5 * doy + 2) / 153;
    d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int32_t>(static_cast<int64_t>(yoe) + era * 400 + (m <= 2));
}

char const* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
char const* const kDays[] = {"Thursday", "Friday", "Saturday", "Sunday", "Monday", "Tuesday", "Wednesday"};

// Plain renderings of a date-time in the request's time zone. A date-time that is not valid, or
// that the zone moves out of the years a date-time can hold (0 to 9999), is written as its own
// text in UTC, as the unknown format writes it: never with a year of another shape.
std::string FormatDateTime(DateTime t, uint32_t format, TimezoneSpec const& zone) {
    if (format >= static_cast<uint32_t>(DateTimeFormat::UNKNOWN) || !t.IsValid()) return t.ToString();
    int64_t days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day));
    int64_t minutes = t.hour * 60 + t.minute + zone.offsetMinutes();
    days += minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
    minutes = ((minutes % 1440) + 1440) % 1440;
    DateTime local = t;
    CivilFromDays(days, local.year, local.month, local.day);
    local.hour = static_cast<int32_t>(minutes / 60);
    local.minute = static_cast<int32_t>(minutes % 60);
    if (!local.IsValid()) return t.ToString();
    char buf[128];
    char const* month = kMonths[local.month - 1];
    char const* weekday = kDays[((days % 7) + 7) % 7];
    std::string date, time;
    unsigned const kind = format % 4;  // short, medium, long, full
    switch (kind) {
        case 0: std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", local.year, local.month, local.day); break;
        case 1: std::snprintf(buf, sizeof buf, "%d %.3s %d", local.day, month, local.year); break;
        case 2: std::snprintf(buf, sizeof buf, "%d %s %d", local.day, month, local.year); break;
        default: std::snprintf(buf, sizeof buf, "%s, %d %s %d", weekday, local.day, month, local.year);
    }
    date = buf;
    if (kind == 0) {
        std::snprintf(buf, sizeof buf, "%02d:%02d", local.hour, local.minute);
    } else if (kind == 1) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.hour, local.minute, local.second);
    } else {
        // A zone this runtime does not know was computed as UTC, and is labelled so.
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d %s", local.hour, local.minute, local.second,
                      zone.known() ? zone.name().c_str() : "UTC");
    }
    time = buf;
    if (format < 4) return date;
    if (format < 8) return time;
    return date + " " + time;
}

std::string FormatDouble(double value, int64_t precision) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    char buf[512];
    if (precision >= 0) {
        int const digits = precision > 100 ? 100 : static_cast<int>(precision);
        auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
        if (r.ec == std::errc()) return std::string(buf, r.ptr);
    }
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

// One rendering of a message and the messages nested in it. Messages nest messages, and a text
// may name an argument more than once, so a message from a peer could make a rendering go deep
// or double its text at each level. The depth and the text are capped; a nested message named
// again at the same depth is rendered once. A rendering that passes a cap stops whole: every
// level above gives no text either, so no caller gets a text with a part missing.
struct Rendering {
    Localizer const& localizer;
    LocaleSpec const& locale;
    std::error_code& ec;
    std::map<std::pair<void const*, int>, std::string> rendered;
    bool stopped = false;

    Rendering(Localizer const& localizer_, LocaleSpec const& locale_, std::error_code& ec_)
        : localizer(localizer_), locale(locale_), ec(ec_) {}

    std::string Stop(LocaleError why) {
        stopped = true;
        ec = make_error_code(why);
        return std::string();
    }

    std::string Argument(MsgArgument const& arg, int depth);
    std::string Message(NamedMessageBuilder const* named, PositionalMessageBuilder const* positional, int depth);
    std::string Nested(void const* builder, NamedMessageBuilder const* named,
                       PositionalMessageBuilder const* positional, int depth);
};

std::string Rendering::Argument(MsgArgument const& arg, int depth) {
    switch (arg.kind) {
        case MsgArgument::INTEGER: return std::to_string(arg.integer);
        case MsgArgument::DOUBLE: return FormatDouble(arg.number, arg.precision);
        case MsgArgument::STRING: return arg.text;
        case MsgArgument::DATE_TIME: return FormatDateTime(arg.dateTime, arg.dateTimeFormat, locale.timezone);
        case MsgArgument::NAMED:
            return arg.named ? Nested(arg.named.get(), arg.named.get(), nullptr, depth + 1) : std::string();
        case MsgArgument::POSITIONAL:
            return arg.positional ? Nested(arg.positional.get(), nullptr, arg.positional.get(), depth + 1)
                                  : std::string();
        default: return std::string();
    }
}

std::string Rendering::Nested(void const* builder, NamedMessageBuilder const* named,
                              PositionalMessageBuilder const* positional, int depth) {
    auto const key = std::make_pair(builder, depth);
    auto const done = rendered.find(key);
    if (done != rendered.end()) return done->second;
    std::string text = Message(named, positional, depth);
    if (!stopped) rendered.emplace(key, text);
    return text;
}

std::string Rendering::Message(NamedMessageBuilder const* named, PositionalMessageBuilder const* positional,
                               int depth) {
    if (depth > kMaxMessageNesting) return Stop(LocaleError::NestingTooDeep);
    std::string const& id = named ? named->id : positional->id;
    std::string pattern;
    if (!FindPattern(id, locale, pattern)) {
        ec = make_error_code(LocaleError::UnknownMessageId);
        return std::string();
    }
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (stopped) return std::string();
        if (out.size() > kMaxRenderedText) return Stop(LocaleError::TextTooLong);
        char const c = pattern[i];
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        if (c == '}') {
            ec = make_error_code(LocaleError::BadPattern);
            continue;
        }
        if (c != '{') {
            out += c;
            continue;
        }
        auto close = pattern.find('}', i);
        if (close == std::string::npos) {
            ec = make_error_code(LocaleError::BadPattern);
            break;
        }
        std::string const name = pattern.substr(i + 1, close - i - 1);
        i = close;
        MsgArgument const* arg = nullptr;
        if (named) {
            auto it = named->args.find(name);
            if (it != named->args.end()) arg = &it->second;
        } else {
            std::size_t index = 0;
            auto r = std::from_chars(name.data(), name.data() + name.size(), index);
            if (r.ec == std::errc() && r.ptr == name.data() + name.size() && index < positional->args.size())
                arg = &positional->args[index];
        }
        if (!arg) {
            ec = make_error_code(LocaleError::MissingArgument);
            continue;
        }
        out += Argument(*arg, depth);
    }
    if (stopped) return std::string();
    if (out.size() > kMaxRenderedText) return Stop(LocaleError::TextTooLong);
    return out;
}

}  // namespace

void RegisterBundle(std::string const& locale, std::map<std::string, std::string> const& texts) {
    auto& b = TheBundles();
    std::unique_lock lock(b.mutex);
    auto& bundle = b.byLocale[locale];
    for (auto const& [id, text] : texts) bundle[id] = text;
}

void ClearBundles() {
    auto& b = TheBundles();
    std::unique_lock lock(b.mutex);
    b.byLocale.clear();
}

Localizer::Localizer() = default;
Localizer::~Localizer() = default;

std::string Localizer::formatString(NamedMessageBuilder const& builder, LocaleSpec const& locale,
                                    std::error_code& ec) const {
    return Rendering(*this, locale, ec).Message(&builder, nullptr, 0);
}

std::string Localizer::formatString(PositionalMessageBuilder const& builder, LocaleSpec const& locale,
                                    std::error_code& ec) const {
    return Rendering(*this, locale, ec).Message(nullptr, &builder, 0);
}

namespace {

// The nested builders that the outermost builder release on this thread has still to free, or
// null. A builder released while it runs hands its nested builders over rather than freeing them
// itself, so a chain of any depth is freed in a loop, not one stack frame a level.
using PendingBuilders = Data::BlockStack<std::shared_ptr<void const>>;
thread_local PendingBuilders* tPendingBuilders = nullptr;

MsgArgument& ArgumentOf(MsgArgument& argument) { return argument; }
MsgArgument& ArgumentOf(std::pair<std::string const, MsgArgument>& entry) { return entry.second; }

// With no memory for the list, a builder is taken apart in place, with neither recursion nor
// memory: the walk goes down through the first nested builder held by its slot alone, and the
// slot that builder came from keeps the way back up (the builder above, of either kind, owned
// through that slot's own pointer); the argument's kind says which slot and which kind. A named
// builder's arguments go from the first, a positional one's from the last, so the argument with
// the way back is at that end whenever the walk comes back.
//
// Only a builder MakeBuilder made, held through the pointer with that count and by nothing else,
// is changed: an alias, or a pointer with a deleter of its own (one that frees nothing, say), may
// lead to a builder held elsewhere. Any other is only let go. A weak pointer does not count: one
// locked while the builder is taken apart sees it part-way.
struct Builder {
    std::shared_ptr<void const> held;
    bool positional = false;
};

// The kind of an argument that holds the way back: in its positional slot (+2) or its named
// one, to a positional builder (+1) or a named one.
constexpr int32_t kWayBack = -0x5741;

using Data::OnlyOwner;

template <class B>
B& Mutable(Builder const& builder) noexcept {
    return const_cast<B&>(*static_cast<B const*>(builder.held.get()));
}

// The argument at the end the walk takes a builder apart from, or null when none is left.
MsgArgument* Edge(Builder const& builder) noexcept {
    if (builder.positional) {
        auto& args = Mutable<PositionalMessageBuilder>(builder).args;
        return args.empty() ? nullptr : &args.back();
    }
    auto& args = Mutable<NamedMessageBuilder>(builder).args;
    return args.empty() ? nullptr : &args.begin()->second;
}

void DropEdge(Builder const& builder) noexcept {
    if (builder.positional) {
        Mutable<PositionalMessageBuilder>(builder).args.pop_back();
    } else {
        auto& args = Mutable<NamedMessageBuilder>(builder).args;
        args.erase(args.begin());
    }
}

// Goes down into the builder in `slot`, an argument at the edge of `current`, when nothing else
// holds it, and leaves the way back to `above` in the slot; otherwise only lets it go.
template <class B>
bool Descend(std::shared_ptr<B const>& slot, Builder& above, Builder& current) noexcept {
    if (!OnlyOwner(slot, *slot)) {
        slot.reset();  // not this slot's alone: only let go
        return false;
    }
    constexpr bool positional = std::is_same_v<B, PositionalMessageBuilder>;
    Builder below{std::shared_ptr<void const>(std::move(slot)), positional};
    Edge(current)->kind = kWayBack + (positional ? 2 : 0) + (above.positional ? 1 : 0);
    auto const* const link = static_cast<B const*>(above.held.get());  // never followed as a B
    slot = std::shared_ptr<B const>(std::move(above.held), link);
    above = std::move(current);
    current = std::move(below);
    return true;
}

template <class B>
std::shared_ptr<void const> TakeWayBack(std::shared_ptr<B const>& slot) noexcept {
    void const* const link = slot.get();
    return std::shared_ptr<void const>(std::move(slot), link);
}

// Takes `current` apart; the caller has found it held by `current` alone.
void TakeApart(Builder current) noexcept {
    Builder above;  // none: `current` is the top
    for (;;) {
        bool down = false;
        while (MsgArgument* arg = Edge(current)) {
            if (arg->named && (down = Descend(arg->named, above, current))) break;
            if (arg->positional && (down = Descend(arg->positional, above, current))) break;
            DropEdge(current);
        }
        if (down) continue;
        current.held.reset();  // nothing nested is left in it
        if (!above.held) return;
        current = std::move(above);
        MsgArgument& arg = *Edge(current);
        int32_t const way = arg.kind - kWayBack;
        above.held = way & 2 ? TakeWayBack(arg.positional) : TakeWayBack(arg.named);
        above.positional = (way & 1) != 0;
        arg.kind = MsgArgument::STRING;
    }
}

// A release runs in destructors: with no memory for the list, the builder is taken apart here.
template <class B>
void HandOver(PendingBuilders& pending, std::shared_ptr<B const>&& builder) noexcept {
    std::shared_ptr<void const> held(std::move(builder));
    try {
        pending.push_back(std::move(held));  // a failed growth leaves `held` as it was
    } catch (...) {
        if (OnlyOwner(held, *static_cast<B const*>(held.get())))
            TakeApart(Builder{std::move(held), std::is_same_v<B, PositionalMessageBuilder>});
    }
}

template <class Arguments>
void ReleaseNested(Arguments& args) noexcept {
    auto handOver = [&args](PendingBuilders& pending) {
        for (auto& entry : args) {
            MsgArgument& arg = ArgumentOf(entry);
            if (arg.named) HandOver(pending, std::move(arg.named));
            if (arg.positional) HandOver(pending, std::move(arg.positional));
        }
    };
    if (tPendingBuilders) {
        handOver(*tPendingBuilders);
        return;
    }
    PendingBuilders pending;
    tPendingBuilders = &pending;
    handOver(pending);
    while (!pending.empty()) {
        std::shared_ptr<void const> next = std::move(pending.back());
        pending.pop_back();
        next.reset();  // a builder freed here hands its own nested builders to `pending`
    }
    tPendingBuilders = nullptr;
}

}  // namespace

}  // namespace L10n

NamedMessageBuilder::~NamedMessageBuilder() { L10n::ReleaseNested(args); }

PositionalMessageBuilder::~PositionalMessageBuilder() { L10n::ReleaseNested(args); }

std::string MsgArgument::format(L10n::Localizer const& localizer, L10n::LocaleSpec const& locale,
                                std::error_code& ec) const {
    // The cap of a message's text holds for an argument's of every kind: a positional message
    // carries its arguments' texts, and none may be longer than the message's own could be.
    std::string rendered = L10n::Rendering(localizer, locale, ec).Argument(*this, 0);
    if (rendered.size() <= L10n::kMaxRenderedText) return rendered;
    ec = L10n::make_error_code(L10n::LocaleError::TextTooLong);
    return std::string();
}

NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, std::string const& value) {
    args.insert_or_assign(name, MsgArgument(value));
    return *this;
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, char const* value) {
    return put(name, std::string(value));
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, int64_t value) {
    args.insert_or_assign(name, MsgArgument(value));
    return *this;
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, double value) {
    args.insert_or_assign(name, MsgArgument(value, -1));
    return *this;
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, double value, int64_t precision) {
    args.insert_or_assign(name, MsgArgument(value, precision));
    return *this;
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, DateTime const& value) {
    args.insert_or_assign(name, MsgArgument(value, L10n::DateTimeFormat::UNKNOWN));
    return *this;
}
NamedMessageBuilder& NamedMessageBuilder::put(std::string const& name, DateTime const& value,
                                              L10n::DateTimeFormat format) {
    args.insert_or_assign(name, MsgArgument(value, format));
    return *this;
}

}  // namespace Ruxa
