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
                          Case{"de-abcdefgh", {"de-abcdefgh"}, false}, Case{"de-abcdefghi", {}, true}}) {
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

}  // namespace
