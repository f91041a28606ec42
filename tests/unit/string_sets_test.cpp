// Sets of texts both ways, as a generated structure's field: the empty text is an element like
// any other, repeats are refused, and the order is the set's own.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/packages/example_quotas.h>

#include "values.h"

namespace {

using Com::Zelkor::Ruxa::Example::Quotas::QuotaInfo;
using Ruxa::BaseMessage;
using Ruxa::Data::NativeToValueAdapter;
using Ruxa::Data::ValueToNativeAdapter;
using namespace RuxaTest;
using Labels = std::set<std::string>;

// Converts a whole QuotaInfo and picks out the one field, so the set takes the path of a generated
// structure. The checks are EXPECT because ASSERT macros can't be used in a function that returns
// a value.
ValuePtr LabelsField(Labels const& labels) {
    ValuePtr out;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(NativeToValueAdapter::Adapt(QuotaInfo("u", 1, labels), &out, messages));
    EXPECT_TRUE(messages.empty());
    return static_cast<Ruxa::Data::CompoundValue const&>(*out).fields().at("labels");
}

// The structure value with `labels` as its field, read back; the messages of the reading.
bool ReadLabels(ValuePtr const& labels, QuotaInfo& native, std::list<BaseMessage>& messages) {
    // The other two fields are valid, so a refusal can only come from labels.
    return ValueToNativeAdapter::Adapt(Struct("q", {{"user", Str("u")}, {"used", Int(1)}, {"labels", labels}}),
                                       &native, messages);
}

TEST(StringSets, NativeToValueWritesEveryElementInAscendingOrder) {
    struct Case {
        Labels labels;
        char const* text;
    };
    // The order is that of std::set<std::string>, by character code: the space comes before "B",
    // and "B" before "a" and "b". The empty text sorts ahead of everything.
    for (auto const& [labels, text] : {Case{{}, "[]"},
                                       Case{{""}, "[\"\"]"},
                                       Case{{"x"}, "[\"x\"]"},
                                       Case{{"b", "", "a"}, "[\"\", \"a\", \"b\"]"},
                                       Case{{"b", "B", "a", " "}, "[\" \", \"B\", \"a\", \"b\"]"}}) {
        SCOPED_TRACE(text);
        auto const value = LabelsField(labels);
        // The type is a string list even for the empty set, which has no element to derive it
        // from.
        EXPECT_EQ(value->type(), Ruxa::Data::DataType::STRING_LIST);
        EXPECT_EQ(Text(value), text);
    }
}

TEST(StringSets, ValueToNativeTakesEveryElement) {
    struct Case {
        char const* name;
        ValuePtr labels;
        Labels expected;
    };
    // The same sets arrive in two forms, a string list and a general list of primitive values, and
    // both must read alike.
    for (auto const& [name, labels, expected] :
         {Case{"no strings", Strings({}), {}},
          Case{"the empty string", Strings({""}), {""}},
          Case{"one string", Strings({"x"}), {"x"}},
          Case{"the empty string among others", Strings({"b", "", "a"}), {"", "a", "b"}},
          Case{"in any order", Strings({"z", "a", "m"}), {"a", "m", "z"}},
          Case{"a list of no values", List({}, Ruxa::Data::ListValue::PRIMITIVES), {}},
          Case{"a list of the empty string", List({Str("")}, Ruxa::Data::ListValue::PRIMITIVES), {""}},
          Case{"a list of strings", List({Str("b"), Str(""), Str("a")}, Ruxa::Data::ListValue::PRIMITIVES),
               {"", "a", "b"}},
          // A string in place of the set is its one element; the empty string is no element.
          Case{"a string", Str("x"), {"x"}},
          Case{"a blank string", Str(" "), {" "}},
          Case{"an empty string", Str(""), {}}}) {
        SCOPED_TRACE(name);
        // The field starts with "old", which no case expects back: reading replaces the set
        // instead of adding to it, even when the new set is empty.
        QuotaInfo native("u", 1, {"old"});
        std::list<BaseMessage> messages;
        // The list may be empty on failure, so it is tested before front() is called for the
        // trace.
        ASSERT_TRUE(ReadLabels(labels, native, messages)) << (messages.empty() ? "" : messages.front().text);
        EXPECT_EQ(native.labels(), expected);
    }
}

TEST(StringSets, ARepeatedElementIsRefusedAndNamed) {
    struct Case {
        ValuePtr labels;
        std::list<std::string> args;  // of the one message
    };
    // Repeats need not be adjacent: in "a", "b", "a" the third element is refused. The empty text
    // counts as a repeat too, in both list forms.
    for (auto const& [labels, args] : {Case{Strings({"a", "b", "a"}), {"a"}},
                                       Case{Strings({"", ""}), {""}},
                                       Case{Strings({"x", "", "y", ""}), {""}},
                                       Case{List({Str("a"), Str("a")}, Ruxa::Data::ListValue::PRIMITIVES), {"a"}},
                                       Case{List({Str(""), Str("")}, Ruxa::Data::ListValue::PRIMITIVES), {""}}}) {
        SCOPED_TRACE(Text(labels));
        QuotaInfo native;
        std::list<BaseMessage> messages;
        EXPECT_FALSE(ReadLabels(labels, native, messages));
        // Comparing the whole list of ids proves there is exactly one message, and ASSERT stops
        // before front() could be called on an empty list.
        ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.duplicate.set.element"});
        // The argument is the repeated element itself, so a repeated empty text gives one empty
        // argument, not an empty argument list.
        EXPECT_EQ(messages.front().args, args);
    }
}

}  // namespace
