#include <gtest/gtest.h>

#include <ruxa/core/l10n.h>

namespace {

using Ruxa::L10n::LocaleHelpers;
using Ruxa::L10n::LocaleSpec;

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
