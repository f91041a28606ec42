#include <pthread.h>

#include <new>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/core/l10n.h>

#include "support.h"

namespace {

using Ruxa::L10n::LocaleHelpers;
using Ruxa::L10n::LocaleSpec;
using RuxaTest::MessageChain;

class DefaultLocale : public testing::Test {
protected:
    void TearDown() override { LocaleHelpers::SetDefaults("en", "en", "UTC"); }
};

TEST_F(DefaultLocale, TakesTheAnnouncedDefaults) {
    LocaleSpec spec;
    EXPECT_FALSE(spec.messageLocaleError);
    EXPECT_FALSE(spec.formatLocaleError);
    EXPECT_EQ(spec.messageLocale.tags(), std::vector<std::string>{"en"});
    EXPECT_EQ(spec.formatLocale.tags(), std::vector<std::string>{"en"});
    EXPECT_EQ(spec.timezone.name(), "UTC");
}

TEST_F(DefaultLocale, NothingIsCachedBetweenConstructions) {
    auto const first = std::make_shared<LocaleSpec const>();
    LocaleHelpers::SetDefaults("de-CH, fr;q=0.5", "fr", "+02:00");
    LocaleSpec second;
    EXPECT_EQ(first->messageLocale.tags(), std::vector<std::string>{"en"});
    EXPECT_EQ(second.messageLocale.tags(), (std::vector<std::string>{"de-CH", "fr"}));
    EXPECT_EQ(second.formatLocale.tags(), std::vector<std::string>{"fr"});
    EXPECT_EQ(second.timezone.offsetMinutes(), 120);
}

TEST_F(DefaultLocale, UnparsableLocaleSetsOnlyItsOwnError) {
    LocaleHelpers::SetDefaults("not a tag!", "en", "UTC");
    LocaleSpec spec;
    EXPECT_TRUE(spec.messageLocaleError);
    EXPECT_EQ(&spec.messageLocaleError.category(), &Ruxa::L10n::GetLocaleCategory());
    EXPECT_FALSE(spec.formatLocaleError);
    EXPECT_EQ(spec.timezone.name(), "UTC");
}

// Each default is read whole at every length, on a thread's first read and after longer and
// shorter ones, directly and by default settings; a view stays as it was read until its thread
// reads that default again, whatever SetDefaults frees meanwhile. A thread's copies go with it.
TEST_F(DefaultLocale, EveryLengthIsReadWholeAndAViewOutlivesAChange) {
    struct Three {
        std::string locale, fmtLocale, zone;
    };
    auto const of = [](std::size_t n, char c) { return Three{std::string(n, c), std::string(n, 'f'), std::string(n, 'z')}; };
    auto const readsBack = [](Three const& t) {
        EXPECT_EQ(std::string(LocaleHelpers::defaultLocale()), t.locale);
        EXPECT_EQ(std::string(LocaleHelpers::defaultFmtLocale()), t.fmtLocale);
        EXPECT_EQ(std::string(LocaleHelpers::defaultTimezone()), t.zone);
        EXPECT_EQ(LocaleSpec().timezone.name(), t.zone);
    };
    std::size_t const lengths[] = {0, 1, 63, 64, 65, 200, 100, 5000, 3, 64};
    for (std::size_t const n : lengths) {
        SCOPED_TRACE(n);
        Three const now = of(n, 'a');
        LocaleHelpers::SetDefaults(now.locale, now.fmtLocale, now.zone);
        readsBack(now);
        std::thread([&] { readsBack(now); }).join();
        std::thread([&] {
            auto const locale = LocaleHelpers::defaultLocale();
            auto const zone = LocaleHelpers::defaultTimezone();
            Three const next = of(n + 70, 'b');
            LocaleHelpers::SetDefaults(next.locale, next.fmtLocale, next.zone);
            EXPECT_EQ(std::string(locale), now.locale);
            EXPECT_EQ(std::string(zone), now.zone);
            readsBack(next);
        }).join();
    }
}

// A thread keeps a long default in a block freed through a thread-specific key: a program that
// held every key when the first one was needed may read long defaults once a key is free again.
TEST_F(DefaultLocale, ALongDefaultIsReadOnceAKeyCanBeHad) {
    std::string const locale(100, 'a');
    LocaleHelpers::SetDefaults(locale, "en", "UTC");
    std::vector<pthread_key_t> keys;
    for (pthread_key_t k; pthread_key_create(&k, nullptr) == 0;) keys.push_back(k);
    std::thread([] {
        try {
            (void)LocaleHelpers::defaultLocale();
        } catch (std::bad_alloc const&) {  // no key to be had, unless one was made before
        }
    }).join();
    for (auto const k : keys) pthread_key_delete(k);
    std::string read;
    std::thread([&read] { read = std::string(LocaleHelpers::defaultLocale()); }).join();
    EXPECT_EQ(read, locale);
}

TEST(LanguagePreference, ParsesListsAndReportsBadTags) {
    struct Case {
        char const* text;
        std::vector<std::string> tags;
        bool error;
    };
    for (auto const& c : {Case{"en", {"en"}, false}, Case{"en-US,de", {"en-US", "de"}, false},
                          Case{" fr ; q=0.8 , * ", {"fr", "*"}, false}, Case{"", {}, true}, Case{"1en", {}, true},
                          Case{"toolongsubtag9", {}, true}, Case{"en--US", {}, true},
                          Case{"de-abcdefgh", {"de-abcdefgh"}, false}, Case{"de-abcdefghi", {}, true},
                          Case{"DE-ch, pt-br", {"DE-ch", "pt-br"}, false}}) {
        std::error_code ec;
        auto pref = LocaleHelpers::MakeLanguagePreference(c.text, ec);
        EXPECT_EQ(static_cast<bool>(ec), c.error) << c.text;
        EXPECT_EQ(pref.tags(), c.tags) << c.text;
    }
}

// A position past the arguments is a missing argument, never a read past them.
TEST(Localizer, PositionsPastTheArgumentsAreMissing) {
    Ruxa::L10n::RegisterBundle("en", {{"core.test.positions", "{0}|{1}|{2}"}});
    Ruxa::PositionalMessageBuilder const builder("core.test.positions", "",
                                                 {Ruxa::MsgArgument(std::string("a")), Ruxa::MsgArgument(int64_t{7})});
    std::error_code ec;
    EXPECT_EQ(Ruxa::L10n::Localizer().formatString(builder, LocaleSpec(), ec), "a|7|");
    EXPECT_EQ(ec, make_error_code(Ruxa::L10n::LocaleError::MissingArgument));
    Ruxa::L10n::ClearBundles();
}

// Date-times render in the request's time zone, in every format; a zone offset may move the day.
TEST(Localizer, DateTimesInEveryFormatAndZone) {
    using Ruxa::DateTime;
    using Ruxa::L10n::DateTimeFormat;
    Ruxa::L10n::RegisterBundle("en", {{"core.test.when", "{0}"}});
    struct Case {
        DateTime value;
        DateTimeFormat format;
        char const* zone;
        char const* text;
    };
    DateTime const sunday(2026, 12, 27, 8, 30, 15);
    for (auto const& c : {
             Case{sunday, DateTimeFormat::SHORT_DATE, "UTC", "2026-12-27"},
             Case{sunday, DateTimeFormat::MED_DATE, "UTC", "27 Dec 2026"},
             Case{sunday, DateTimeFormat::LONG_DATE, "UTC", "27 December 2026"},
             Case{sunday, DateTimeFormat::FULL_DATE, "UTC", "Sunday, 27 December 2026"},
             Case{sunday, DateTimeFormat::SHORT_TIME, "UTC", "08:30"},
             Case{sunday, DateTimeFormat::MED_TIME, "UTC", "08:30:15"},
             Case{sunday, DateTimeFormat::LONG_TIME, "UTC", "08:30:15 UTC"},
             Case{sunday, DateTimeFormat::FULL_DATE_TIME, "UTC", "Sunday, 27 December 2026 08:30:15 UTC"},
             Case{sunday, DateTimeFormat::UNKNOWN, "UTC", "2026-12-27T08:30:15.000Z"},
             Case{DateTime(2026, 12, 31, 23, 30), DateTimeFormat::FULL_DATE_TIME, "+02:00",
                  "Friday, 1 January 2027 01:30:00 +02:00"},
             Case{DateTime(2027, 1, 1, 3, 0), DateTimeFormat::FULL_DATE_TIME, "-05:00",
                  "Thursday, 31 December 2026 22:00:00 -05:00"},
             Case{DateTime(2024, 2, 28, 20, 0), DateTimeFormat::FULL_DATE, "+04:30", "Thursday, 29 February 2024"},
         }) {
        LocaleSpec spec;
        spec.timezone = Ruxa::L10n::TimezoneSpec(c.zone);
        Ruxa::PositionalMessageBuilder const builder("core.test.when", "", {Ruxa::MsgArgument(c.value, c.format)});
        std::error_code ec;
        EXPECT_EQ(Ruxa::L10n::Localizer().formatString(builder, spec, ec), c.text) << c.text;
        EXPECT_FALSE(ec) << c.text;
    }
    Ruxa::L10n::ClearBundles();
}

// Only "UTC" and "+hh:mm" or "-hh:mm" are computed for; any other name renders the UTC time,
// labelled UTC, never under a name it was not computed for. The name itself is kept as given.
TEST(Localizer, TimeZonesTheRuntimeDoesNotKnowRenderAsUtc) {
    using Ruxa::L10n::DateTimeFormat;
    Ruxa::L10n::RegisterBundle("en", {{"core.test.when", "{0}"}});
    struct Case {
        char const* zone;
        bool known;
        char const* longDateTime;
        char const* fullTime;
    };
    for (auto const& c : {
             Case{"UTC", true, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"+01:00", true, "15 January 2024 13:00:00 +01:00", "13:00:00 +01:00"},
             Case{"-05:30", true, "15 January 2024 06:30:00 -05:30", "06:30:00 -05:30"},
             Case{"Europe/Paris", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"America/New_York", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"utc", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"+1:00", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"%s not a zone", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
             Case{"", false, "15 January 2024 12:00:00 UTC", "12:00:00 UTC"},
         }) {
        SCOPED_TRACE(c.zone);
        LocaleSpec spec;
        spec.timezone = Ruxa::L10n::TimezoneSpec(c.zone);
        EXPECT_EQ(spec.timezone.name(), c.zone);
        EXPECT_EQ(spec.timezone.known(), c.known);
        for (auto const& [format, text] : {std::pair{DateTimeFormat::LONG_DATE_TIME, c.longDateTime},
                                           std::pair{DateTimeFormat::FULL_TIME, c.fullTime}}) {
            Ruxa::PositionalMessageBuilder const builder(
                "core.test.when", "", {Ruxa::MsgArgument(Ruxa::DateTime(2024, 1, 15, 12, 0), format)});
            std::error_code ec;
            EXPECT_EQ(Ruxa::L10n::Localizer().formatString(builder, spec, ec), text);
            EXPECT_FALSE(ec);
        }
    }
    Ruxa::L10n::ClearBundles();
}

// An offset is a zone only with hours 00 to 23 and minutes 00 to 59; past either bound the name is
// unknown, computed and labelled as UTC. Monday 15 January 2024, 12:00 UTC, in full date-time.
TEST(Localizer, OffsetsAreZonesOnlyWithinTheirBounds) {
    Ruxa::L10n::RegisterBundle("en", {{"core.test.when", "{0}"}});
    char const* const utc = "Monday, 15 January 2024 12:00:00 UTC";
    struct Case {
        char const* zone;
        bool known;
        int offset;
        char const* text;
    };
    for (auto const& c : {
             Case{"+00:00", true, 0, "Monday, 15 January 2024 12:00:00 +00:00"},
             Case{"+23:59", true, 1439, "Tuesday, 16 January 2024 11:59:00 +23:59"},
             Case{"+24:00", false, 0, utc},
             Case{"-23:59", true, -1439, "Sunday, 14 January 2024 12:01:00 -23:59"},
             Case{"-24:00", false, 0, utc},
             Case{"+05:59", true, 359, "Monday, 15 January 2024 17:59:00 +05:59"},
             Case{"+05:60", false, 0, utc},
             Case{"-05:59", true, -359, "Monday, 15 January 2024 06:01:00 -05:59"},
             Case{"-05:60", false, 0, utc},
             Case{"+05:99", false, 0, utc},
             Case{"+23:60", false, 0, utc},
             Case{"+99:99", false, 0, utc},
             Case{"-99:99", false, 0, utc},
         }) {
        SCOPED_TRACE(c.zone);
        LocaleSpec spec;
        spec.timezone = Ruxa::L10n::TimezoneSpec(c.zone);
        EXPECT_EQ(spec.timezone.name(), c.zone);
        EXPECT_EQ(spec.timezone.known(), c.known);
        EXPECT_EQ(spec.timezone.offsetMinutes(), c.offset);
        Ruxa::PositionalMessageBuilder const builder(
            "core.test.when", "",
            {Ruxa::MsgArgument(Ruxa::DateTime(2024, 1, 15, 12, 0), Ruxa::L10n::DateTimeFormat::FULL_DATE_TIME)});
        std::error_code ec;
        EXPECT_EQ(Ruxa::L10n::Localizer().formatString(builder, spec, ec), c.text);
        EXPECT_FALSE(ec);
    }
    Ruxa::L10n::ClearBundles();
}

// A zone may move a date-time out of the years a date-time holds (0 to 9999). It is then written
// as an invalid date-time is: its own text in UTC, whatever the format; the code stays 0.
TEST(Localizer, DatesMovedPastTheYearRangeAreWrittenInUtc) {
    using Ruxa::DateTime;
    using Ruxa::L10n::DateTimeFormat;
    Ruxa::L10n::RegisterBundle("en", {{"core.test.when", "{0}"}});
    struct Case {
        DateTime value;
        char const* zone;
        DateTimeFormat format;
        char const* text;
    };
    DateTime const first(0, 1, 1, 0, 30);
    DateTime const last(9999, 12, 31, 23, 30);
    for (auto const& c : {
             Case{first, "-01:00", DateTimeFormat::SHORT_DATE, "0000-01-01T00:30:00.000Z"},
             Case{first, "-01:00", DateTimeFormat::SHORT_DATE_TIME, "0000-01-01T00:30:00.000Z"},
             Case{first, "-01:00", DateTimeFormat::MED_DATE, "0000-01-01T00:30:00.000Z"},
             Case{first, "-01:00", DateTimeFormat::SHORT_TIME, "0000-01-01T00:30:00.000Z"},
             Case{last, "+01:00", DateTimeFormat::SHORT_DATE, "9999-12-31T23:30:00.000Z"},
             Case{last, "+01:00", DateTimeFormat::FULL_DATE_TIME, "9999-12-31T23:30:00.000Z"},
             // The neighbours that stay in the range.
             Case{first, "-00:30", DateTimeFormat::SHORT_DATE, "0000-01-01"},
             Case{first, "-00:30", DateTimeFormat::SHORT_DATE_TIME, "0000-01-01 00:00"},
             Case{first, "-00:30", DateTimeFormat::MED_DATE, "1 Jan 0"},
             Case{DateTime(0, 1, 1, 1, 0), "-01:00", DateTimeFormat::SHORT_DATE_TIME, "0000-01-01 00:00"},
             Case{first, "+01:00", DateTimeFormat::SHORT_DATE_TIME, "0000-01-01 01:30"},
             Case{last, "+00:29", DateTimeFormat::SHORT_DATE_TIME, "9999-12-31 23:59"},
             Case{last, "-01:00", DateTimeFormat::FULL_DATE_TIME, "Friday, 31 December 9999 22:30:00 -01:00"},
             Case{DateTime(9999, 12, 31, 22, 59), "+01:00", DateTimeFormat::SHORT_DATE, "9999-12-31"},
         }) {
        SCOPED_TRACE(c.text);
        LocaleSpec spec;
        spec.timezone = Ruxa::L10n::TimezoneSpec(c.zone);
        Ruxa::PositionalMessageBuilder const builder("core.test.when", "", {Ruxa::MsgArgument(c.value, c.format)});
        std::error_code ec;
        EXPECT_EQ(Ruxa::L10n::Localizer().formatString(builder, spec, ec), c.text);
        EXPECT_FALSE(ec);
    }
    // As a date-time that is not valid is written.
    Ruxa::PositionalMessageBuilder const invalid(
        "core.test.when", "", {Ruxa::MsgArgument(DateTime(2024, 13, 1), DateTimeFormat::SHORT_DATE)});
    std::error_code ec;
    EXPECT_EQ(Ruxa::L10n::Localizer().formatString(invalid, LocaleSpec(), ec), "2024-13-01T00:00:00.000Z");
    EXPECT_FALSE(ec);
    Ruxa::L10n::ClearBundles();
}

// A rendering goes 64 messages deep below the one it renders and stops at the 65th, for a named
// message and a positional one alike, and for an argument, whose own message is the first level.
// A rendering that stops gives no text, not the levels above the missing part.
TEST(Localizer, NestingIsCappedAtTheSameDepthInEveryForm) {
    Ruxa::L10n::RegisterBundle("en", {{"core.test.named", "({v})"}, {"core.test.positional", "({0})"}});
    auto const paren = [](std::size_t pairs) { return std::string(pairs, '(') + "leaf" + std::string(pairs, ')'); };
    auto const tooDeep = make_error_code(Ruxa::L10n::LocaleError::NestingTooDeep);
    enum Form { NamedMessage, PositionalMessage, NamedArgument, PositionalArgument };
    struct Case {
        char const* what;
        Form form;
        int levels;
        std::string text;
        std::error_code ec;
    };
    for (auto const& c : {
             Case{"a named message, 64 below", NamedMessage, 64, paren(65), {}},
             Case{"a named message, 65 below", NamedMessage, 65, "", tooDeep},
             Case{"a positional message, 64 below", PositionalMessage, 64, paren(65), {}},
             Case{"a positional message, 65 below", PositionalMessage, 65, "", tooDeep},
             Case{"a named argument of 64", NamedArgument, 64, paren(64), {}},
             Case{"a named argument of 65", NamedArgument, 65, "", tooDeep},
             Case{"a positional argument of 64", PositionalArgument, 64, paren(64), {}},
             Case{"a positional argument of 65", PositionalArgument, 65, "", tooDeep},
             Case{"a positional argument of 1000", PositionalArgument, 1000, "", tooDeep},
         }) {
        SCOPED_TRACE(c.what);
        Ruxa::L10n::Localizer const localizer;
        std::error_code ec;
        std::string text;
        switch (c.form) {
            case NamedMessage: {
                Ruxa::NamedMessageBuilder builder("core.test.named");
                builder.args.emplace("v", MessageChain(true, c.levels));
                text = localizer.formatString(builder, LocaleSpec(), ec);
                break;
            }
            case PositionalMessage:
                text = localizer.formatString(
                    Ruxa::PositionalMessageBuilder("core.test.positional", "", {MessageChain(false, c.levels)}),
                    LocaleSpec(), ec);
                break;
            case NamedArgument: text = MessageChain(true, c.levels).format(localizer, LocaleSpec(), ec); break;
            case PositionalArgument: text = MessageChain(false, c.levels).format(localizer, LocaleSpec(), ec); break;
        }
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ec, c.ec);
    }
    Ruxa::L10n::ClearBundles();
}

// The letter case of every ASCII letter, A to Z, is set aside: a bundle registered under a letter
// in one case is found under it in the other, and no two letters meet.
TEST(Localizer, TagsMatchInEitherCaseForEveryLetter) {
    for (char lower = 'a'; lower <= 'z'; ++lower) {
        char const upper = static_cast<char>(lower - 'a' + 'A');
        Ruxa::L10n::RegisterBundle(std::string(1, lower), {{"core.test.lower", std::string(1, lower)}});
        Ruxa::L10n::RegisterBundle(std::string(1, upper), {{"core.test.upper", std::string(1, upper)}});
    }
    // Each letter in both cases, so a fold that ends at any letter, or begins after A, is seen.
    std::string const letters = "abcdefghijklmnopqrstuvwxyz";
    for (std::size_t i = 0; i < letters.size(); ++i) {
        std::string const lower(1, letters[i]);
        std::string const upper(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"[i]);
        SCOPED_TRACE(upper);
        for (auto const& [preference, id, text] : {std::tuple{upper, "core.test.lower", lower},
                                                   std::tuple{lower, "core.test.upper", upper},
                                                   std::tuple{upper, "core.test.upper", upper},
                                                   std::tuple{lower, "core.test.lower", lower}}) {
            LocaleSpec spec;
            std::error_code ec;
            spec.messageLocale = LocaleHelpers::MakeLanguagePreference(preference, ec);
            ASSERT_FALSE(ec);
            EXPECT_EQ(Ruxa::L10n::Localizer().formatString(Ruxa::NamedMessageBuilder(id), spec, ec), text)
                << preference << " " << id;
            EXPECT_FALSE(ec) << preference << " " << id;
        }
    }
    // The whole alphabet in one tag, a subtag at most eight letters long.
    Ruxa::L10n::RegisterBundle("abcdefgh-ijklmnop-qrstuvwx-yz", {{"core.test.all", "all"}});
    LocaleSpec spec;
    std::error_code ec;
    spec.messageLocale = LocaleHelpers::MakeLanguagePreference("ABCDEFGH-IJKLMNOP-QRSTUVWX-YZ", ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(Ruxa::L10n::Localizer().formatString(Ruxa::NamedMessageBuilder("core.test.all"), spec, ec), "all");
    EXPECT_FALSE(ec);
    Ruxa::L10n::ClearBundles();
}

// Language tags match whatever their letter case, a bundle's as much as the preference's, and a
// region falls back to its language the same way.
TEST(Localizer, TagsMatchInAnyLetterCase) {
    Ruxa::L10n::RegisterBundle("de", {{"core.test.hello", "Guten Tag"}});
    Ruxa::L10n::RegisterBundle("de-ch", {{"core.test.hello", "Grüezi"}});
    Ruxa::L10n::RegisterBundle("pt-BR", {{"core.test.hello", "Olá"}});
    Ruxa::L10n::RegisterBundle("Fr", {{"core.test.hello", "Bonjour"}});
    // The same locale again, in other letters: it adds to the texts registered first.
    Ruxa::L10n::RegisterBundle("DE", {{"core.test.bye", "Tschüss"}});
    struct Case {
        char const* preference;
        char const* id;
        char const* text;  // nullptr: no bundle of the preference has the id
    };
    for (auto const& c : {
             Case{"de", "core.test.hello", "Guten Tag"},
             Case{"DE", "core.test.hello", "Guten Tag"},
             Case{"DE-ch", "core.test.hello", "Grüezi"},
             Case{"de-CH", "core.test.hello", "Grüezi"},
             Case{"De-AT", "core.test.hello", "Guten Tag"},
             Case{"de-CH", "core.test.bye", "Tschüss"},
             Case{"pt-br", "core.test.hello", "Olá"},
             Case{"PT-bR", "core.test.hello", "Olá"},
             Case{"pt-PT", "core.test.hello", nullptr},
             Case{"FR", "core.test.hello", "Bonjour"},
             Case{"fr-ca", "core.test.hello", "Bonjour"},
             Case{"es, PT-BR", "core.test.hello", "Olá"},
             Case{"EN", "core.test.hello", nullptr},
         }) {
        LocaleSpec spec;
        std::error_code ec;
        spec.messageLocale = LocaleHelpers::MakeLanguagePreference(c.preference, ec);
        ASSERT_FALSE(ec) << c.preference;
        Ruxa::NamedMessageBuilder const builder(c.id);
        std::string const text = Ruxa::L10n::Localizer().formatString(builder, spec, ec);
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.preference << " " << c.id;
            EXPECT_FALSE(ec) << c.preference << " " << c.id;
        } else {
            EXPECT_EQ(ec, make_error_code(Ruxa::L10n::LocaleError::UnknownMessageId)) << c.preference;
        }
    }
    Ruxa::L10n::ClearBundles();
}

}  // namespace
