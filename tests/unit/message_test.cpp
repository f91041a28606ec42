/*
 * Checks how a message gets its text and arguments from an id and the values passed with it, and
 * how messages are gathered in a list. Ids come with a text from the catalogue or get one through
 * RegisterText. Such registrations outlive the message they were made for, so the fixture resets
 * the texts after a test and the tests don't depend on their order. The later tests tie the ids to
 * the number of arguments they are raised with.
 */
#include <gtest/gtest.h>

#include <ruxa/core/catalogue.h>
#include <ruxa/format/message.h>

namespace {

using Ruxa::BaseMessage;
using Ruxa::CoreTag;
using Ruxa::Message;

class Messages : public testing::Test {
protected:
    void TearDown() override { Ruxa::Catalogue::ResetTexts(); }
};

TEST_F(Messages, TextIsTheDefaultTextFilledAndArgumentsKeepTheirOwnText) {
    Message<CoreTag> m("ruxa.data.bad.cast2", 20, std::string("SharedPtr<x>"));
    EXPECT_EQ(m.id, "ruxa.data.bad.cast2");
    EXPECT_EQ(m.text, "Cannot convert a value of kind 20 to a list of SharedPtr<x>.");
    EXPECT_EQ(m.args, (std::list<std::string>{"20", "SharedPtr<x>"}));
}

TEST_F(Messages, IdAloneKeepsTheTextUnformatted) {
    Ruxa::Catalogue::RegisterText("test.braces", "a {{literal}} and {}");
    Message<CoreTag> alone("test.braces");
    // With no argument the text is taken as it stands, so the doubled braces stay doubled. The
    // same text with one argument goes through formatting, which turns {{literal}} into {literal}
    // and fills {}.
    EXPECT_EQ(alone.text, "a {{literal}} and {}");
    EXPECT_TRUE(alone.args.empty());
    Message<CoreTag> withArg("test.braces", "X");
    EXPECT_EQ(withArg.text, "a {literal} and X");
}

TEST_F(Messages, MoreArgumentsOrMorePlaceholdersThanMatch) {
    Ruxa::Catalogue::RegisterText("test.two", "first {} second {} end");
    Message<CoreTag> shortOne("test.two", "A");
    // Formatting stops at the first placeholder that has no argument: the text up to it is kept,
    // with the trailing space, and " end" is lost.
    EXPECT_EQ(shortOne.text, "first A second ");
    EXPECT_EQ(shortOne.args.size(), 1u);

    Ruxa::Catalogue::RegisterText("test.none", "no {{places}}");
    Message<CoreTag> extra("test.none", "A", std::string("B"));
    EXPECT_EQ(extra.text, "no {places}");
    // The surplus arguments have no place in the text but are still kept, in the order given.
    EXPECT_EQ(extra.args, (std::list<std::string>{"A", "B"}));
}

TEST_F(Messages, ArgumentTexts) {
    // Written as a subtraction because 2147483648 doesn't fit an int: the plain literal with a
    // minus sign would have a wider type.
    Message<CoreTag> ints("ruxa.data.bad.cast2", -2147483647 - 1, std::string(""));
    EXPECT_EQ(ints.args.front(), "-2147483648");
    Message<CoreTag> zero("ruxa.data.bad.cast2", 0, std::string("x"));
    EXPECT_EQ(zero.args.front(), "0");

    // The length is given because a string built from the pointer alone would end at the embedded
    // NUL and hold just "a".
    std::string const withNul("a\0b", 3);
    Message<CoreTag> nul("ruxa.data.bad.cast1", withNul);
    EXPECT_EQ(nul.args.front(), withNul);

    Message<CoreTag> extra("ruxa.data.compound.field.extra", "::Com::Zelkor::Ruxa::Std::DynamicID", std::string("x"), "");
    EXPECT_EQ(extra.args, (std::list<std::string>{"::Com::Zelkor::Ruxa::Std::DynamicID", "x", ""}));
}

TEST_F(Messages, SummaryGoesToTheFrontAndFieldMessagesStayInOrder) {
    std::list<BaseMessage> list;
    Ruxa::RaiseMessage(list, "ruxa.data.invalid.type");
    Ruxa::RaiseMessage(list, "ruxa.data.compound.field.extra", "::T", std::string("a"), "");
    Ruxa::RaiseMessage(list, "ruxa.data.compound.field.extra", "::T", std::string("b"), "");
    Ruxa::RaiseMessageFront(list, "ruxa.invoke.invalid.input", "::T::Get");
    std::vector<std::string> ids;
    // Appends the second argument, if there is one, so that the two messages with the same id can
    // be told apart as ":a" and ":b".
    for (auto const& m : list) ids.push_back(m.id + (m.args.size() > 1 ? ":" + *std::next(m.args.begin()) : ""));
    EXPECT_EQ(ids, (std::vector<std::string>{"ruxa.invoke.invalid.input", "ruxa.data.invalid.type",
                                             "ruxa.data.compound.field.extra:a", "ruxa.data.compound.field.extra:b"}));
}

TEST_F(Messages, MoveEmptiesTheSource) {
    Message<CoreTag> source("ruxa.data.bad.cast1", std::string("x"));
    BaseMessage target(std::move(source));
    // Reading the source after the move is intended: the test fixes that a moved message is left
    // empty, which is more than the standard library promises for a moved string.
    EXPECT_TRUE(source.id.empty());
    EXPECT_TRUE(source.text.empty());
    EXPECT_TRUE(source.args.empty());
    EXPECT_EQ(target.id, "ruxa.data.bad.cast1");
    EXPECT_EQ(target.args.front(), "x");
}

TEST_F(Messages, EveryRaisedIdHasATextWithOnePlacePerArgument) {
    struct IdArgs {
        char const* id;
        int args;
    };
    for (auto [id, args] : {IdArgs{"ruxa.data.bad.cast1", 1}, IdArgs{"ruxa.data.bad.cast2", 2},
                            IdArgs{"ruxa.data.compound.field.extra", 3}, IdArgs{"ruxa.data.duplicate.map.element", 1},
                            IdArgs{"ruxa.data.duplicate.set.element", 1}, IdArgs{"ruxa.data.invalid.type", 0},
                            IdArgs{"ruxa.data.structure.isoneof.value.invalid", 1},
                            IdArgs{"ruxa.data.union.invalid.case.state.isnotset.short", 2},
                            IdArgs{"ruxa.data.union.invalid.case.state.isset.short", 2},
                            IdArgs{"ruxa.data.union.missing.tag.field", 1}, IdArgs{"ruxa.data.unset.field", 1},
                            IdArgs{"ruxa.data.unset.non.optional.field", 1}, IdArgs{"ruxa.invoke.invalid.input", 1},
                            IdArgs{"ruxa.provider.method.signal.not.connected", 0}}) {
        std::string const text = Message<CoreTag>::DefaultMessageForId(id);
        std::size_t places = 0;
        // Moves on by two, past the pair just found: in "{} {}" the matches are at 0 and 3, so
        // places becomes 2.
        for (auto p = text.find("{}"); p != std::string::npos; p = text.find("{}", p + 2)) ++places;
        EXPECT_EQ(places, static_cast<std::size_t>(args)) << id;
        if (args == 0) {
            // A text without arguments isn't formatted, so even doubled braces would reach the
            // reader as they are.
            EXPECT_EQ(text.find_first_of("{}"), std::string::npos) << id;
        }
        // Needed besides the count: an id returned as its own text has no placeholder and would
        // pass for the rows with 0 arguments.
        EXPECT_NE(text, id) << id << " has no text of its own";
    }
}

TEST_F(Messages, RequestIdConstants) {
    EXPECT_EQ(Ruxa::INVALID_CONTENT_TYPE_MSG_ID, "ruxa.invalid.content.type");
    EXPECT_EQ(Ruxa::INVALID_REQUEST_MSG_ID, "ruxa.invalid.request");
    EXPECT_EQ(Ruxa::REQUEST_EXCEEDS_MAX_SIZE_MSG_ID, "ruxa.request.exceeds.max.size");
}

}  // namespace
