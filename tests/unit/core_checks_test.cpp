#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/core/catalogue.h>

#include <string>
#include <vector>

#include "values.h"

namespace {

using namespace Ruxa::Data;
using Ruxa::BaseMessage;
using RuxaTest::Bool;
using RuxaTest::Dbl;
using RuxaTest::Ids;
using RuxaTest::Int;
using RuxaTest::Opt;
using RuxaTest::Str;
using RuxaTest::Strings;
using RuxaTest::Struct;
using RuxaTest::Unset;

DefinitionPtr Long() { return DataDefinition::Create<int64_t>(); }
DefinitionPtr Double() { return DataDefinition::Create<double>(); }
DefinitionPtr Text() { return DataDefinition::Create<std::string>(); }

struct CheckCase {
    char const* what;
    DefinitionPtr definition;
    ValuePtr value;
    char const* refusal;  // the id of the message a refusal gives; null for a pass
};

void ExpectCases(std::vector<CheckCase> const& cases, bool errorValue) {
    for (auto const& c : cases) {
        std::list<BaseMessage> messages;
        bool const passed = errorValue ? CheckErrorValue(*c.definition, c.value, messages)
                                       : CheckValue(*c.definition, c.value, messages);
        EXPECT_EQ(passed, c.refusal == nullptr) << c.what;
        if (c.refusal) {
            EXPECT_EQ(Ids(messages), std::vector<std::string>{c.refusal}) << c.what;
        } else {
            EXPECT_TRUE(messages.empty()) << c.what;
        }
    }
}

char const* const kKind = Ruxa::Catalogue::DEFINITION_KIND_MISMATCH;
char const* const kMissing = Ruxa::Catalogue::DEFINITION_FIELD_MISSING;
char const* const kCase = Ruxa::Catalogue::DEFINITION_CASE_UNEXPECTED;

// Each kind of definition takes its own kind of value and refuses a near one.
TEST(Checks, EachDefinitionTakesItsOwnKind) {
    auto longs = ListDefinition::GetInstance(Long());
    auto texts = ListDefinition::GetInstance(Text());
    auto optionalLong = OptionalDefinition::GetInstance(Long());
    ExpectCases(
        {
            {"a double", Double(), Dbl(0.5), nullptr},
            {"an integer for a double", Double(), Int(1), kKind},
            {"a double for a long", Long(), Dbl(1.0), kKind},
            {"a boolean for a long", Long(), Bool(true), kKind},
            {"texts for a list of texts", texts, Strings({"a", ""}), nullptr},
            {"texts for a list of longs", longs, Strings({"1"}), kKind},
            {"a list of longs", longs, RuxaTest::List({Int(1), Int(2)}), nullptr},
            {"a text among longs", longs, RuxaTest::List({Int(1), Str("x")}), kKind},
            {"an unset optional long", optionalLong, Unset(), nullptr},
            {"a set optional long", optionalLong, Opt(Int(3)), nullptr},
            {"a double in an optional long", optionalLong, Opt(Dbl(3)), kKind},
            {"the empty text for an optional long", optionalLong, Str(""), nullptr},
            {"a bare long for an optional long", optionalLong, Int(3), nullptr},
        },
        false);
}

// An error value may lack the fields of its own definition, never those of a structure inside it.
TEST(Checks, OnlyTheErrorItselfMayLackFields) {
    auto inner = StructDefinition::GetInstance("com.x.inner", {{"b", Text()}});
    auto error = ErrorDefinition::GetInstance("com.x.e", {{"a", Text()}, {"inner", inner}});
    std::vector<CheckCase> const cases = {
        {"an error without fields", error, ErrorValue::GetInstance("com.x.e"), nullptr},
        {"an inner structure with all its fields", error,
         Struct("com.x.e", {{"inner", Struct("com.x.inner", {{"b", Str("x")}})}}), nullptr},
        {"an inner structure lacking a field", error, Struct("com.x.e", {{"inner", Struct("com.x.inner", {})}}),
         kMissing},
    };
    ExpectCases(cases, true);
    ExpectCases({{"a full value lacking a field", error, Struct("com.x.e", {{"a", Str("x")}}), kMissing}}, false);
}

// A union case reads its tag through an optional tag field too.
TEST(Checks, AUnionCaseReadsItsTag) {
    auto number = UnionCaseDefinition::GetInstance(
        OptionalDefinition::GetInstance(Long()), "kind",
        [](std::string const& tag) { return boost::logic::tribool(tag == "NUMBER"); });
    auto plain = StructDefinition::GetInstance("com.x.u", {{"kind", Text()}, {"number", number}});
    auto optional = StructDefinition::GetInstance(
        "com.x.u", {{"kind", OptionalDefinition::GetInstance(Text())}, {"number", number}});
    ExpectCases(
        {
            {"the tag that selects it", plain, Struct("com.x.u", {{"kind", Str("NUMBER")}, {"number", Opt(Int(1))}}),
             nullptr},
            {"another tag", plain, Struct("com.x.u", {{"kind", Str("TEXT")}, {"number", Opt(Int(1))}}), kCase},
            {"another tag, the case unset", plain, Struct("com.x.u", {{"kind", Str("TEXT")}, {"number", Unset()}}),
             nullptr},
            {"the selecting tag in an optional", optional,
             Struct("com.x.u", {{"kind", Opt(Str("NUMBER"))}, {"number", Opt(Int(1))}}), nullptr},
            {"another tag in an optional", optional,
             Struct("com.x.u", {{"kind", Opt(Str("TEXT"))}, {"number", Opt(Int(1))}}), kCase},
            {"the selected case of the wrong kind", plain,
             Struct("com.x.u", {{"kind", Str("NUMBER")}, {"number", Opt(Str("one"))}}), kKind},
        },
        false);
}

// A reported error is checked against the definition of its own name only.
TEST(Checks, AnErrorIsCheckedAgainstItsOwnDefinition) {
    using Ruxa::Provider::ApiMethodHelper;
    std::list<DefinitionPtr> const declared = {ErrorDefinition::GetInstance("com.x.a", {{"code", Long()}}),
                                                ErrorDefinition::GetInstance("com.x.b", {{"code", Text()}})};
    struct Case {
        char const* name;
        ValuePtr code;
        char const* reaches;
    };
    for (auto const& c : {Case{"com.x.b", Str("text"), "com.x.b"}, Case{"com.x.a", Int(4), "com.x.a"},
                          Case{"com.x.b", Int(4), "com.zelkor.ruxa.std.errors.internal_server_error"},
                          Case{"com.x.undeclared", Int(4), "com.x.undeclared"}}) {
        auto error = ErrorValue::GetInstance(c.name);
        error->SetField("code", c.code);
        auto result = ApiMethodHelper::ValidateError("op", declared, error);
        ASSERT_TRUE(result && result->error()) << c.name;
        EXPECT_EQ(result->error()->name(), c.reaches) << c.name;
    }
}

// A refusal names the definition, cut to 120 characters, and the kind of the value it found.
TEST(Checks, ARefusalNamesTheDefinitionAndTheKind) {
    std::list<BaseMessage> messages;
    EXPECT_FALSE(CheckValue(*Long(), Bool(true), messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().args, (std::list<std::string>{"long", "boolean"}));
    EXPECT_EQ(messages.front().text, "Expected long but found a value of kind boolean.");

    FieldDefinitions fields;
    for (char const* name : {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf", "hotel", "india"})
        fields[name] = ListDefinition::GetInstance(OptionalDefinition::GetInstance(Text()));
    auto wide = StructDefinition::GetInstance("com.x.wide", fields);
    messages.clear();
    EXPECT_FALSE(CheckValue(*wide, Int(1), messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().args.front(),
              "struct com.x.wide{alpha:list<optional<string>>,bravo:list<optional<string>>,charlie:list<optional<string>>,"
              "delta:list...");
}

// Whether a text is well-formed UTF-8: each lead byte followed by its continuation bytes.
bool IsUtf8(std::string const& text) {
    for (std::size_t i = 0; i < text.size();) {
        auto const lead = static_cast<unsigned char>(text[i]);
        std::size_t const length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// The cut falls before a character that would cross it, never inside it. "struct com.x.u{" is
// 15 bytes, so the character of each case starts at byte 15 + the padding; 117 bytes are kept.
TEST(Checks, ARefusalCutsTheDefinitionBetweenCharacters) {
    struct Case {
        char const* what;
        std::size_t padding;
        char const* character;
        std::string kept;  // what follows the padding, before "..."
    };
    for (auto const& c : {Case{"two bytes over the cut", 101, "\xC3\xA9", ""},
                          Case{"two bytes ending at the cut", 100, "\xC3\xA9", "\xC3\xA9"},
                          Case{"three bytes, the last over the cut", 100, "\xE2\x82\xAC", ""},
                          Case{"three bytes, two over the cut", 101, "\xE2\x82\xAC", ""},
                          Case{"four bytes, the last over the cut", 99, "\xF0\x9F\x98\x80", ""},
                          Case{"four bytes, three over the cut", 101, "\xF0\x9F\x98\x80", ""},
                          Case{"four bytes from the cut on", 102, "\xF0\x9F\x98\x80", ""}}) {
        SCOPED_TRACE(c.what);
        std::string const name = std::string(c.padding, 'a') + c.character + "z";
        auto const definition = StructDefinition::GetInstance("com.x.u", {{name, Text()}});
        ASSERT_EQ(definition->ToString(), "struct com.x.u{" + name + ":string}");
        std::list<BaseMessage> messages;
        EXPECT_FALSE(CheckValue(*definition, Int(1), messages));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().args.front(), "struct com.x.u{" + std::string(c.padding, 'a') + c.kept + "...");
        EXPECT_TRUE(IsUtf8(messages.front().args.front()));
        EXPECT_TRUE(IsUtf8(messages.front().text));
    }
}

}  // namespace
