// Conversions and checks whose faults would change data silently: what a reader keeps, what a
// reused target holds afterwards, and what the checks let through.
#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/data/localizable.h>
#include <ruxa/packages/std.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_interposition.h>
#include <ruxa/packages/std_introspection.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using Ruxa::BaseMessage;
using Ruxa::Data::ValueToNativeAdapter;
using namespace RuxaTest;

std::string UnknownNames(Ruxa::Data::BaseNative const& native) {
    if (!native.unknownFields) return "none";
    std::string names;
    for (auto const& field : native.unknownFields->fields()) names += field.first + " ";
    return names;
}

// Every undeclared field is kept, however few there are beside the declared ones.
TEST(ConversionChecks, EveryUndeclaredFieldIsKept) {
    struct Case {
        ValuePtr value;
        char const* unknown;
    };
    for (auto const& [value, unknown] :
         {Case{Struct("n", {{"id", Str("a")}, {"x", Int(1)}}), "x "},
          Case{Struct("n", {{"id", Str("a")}, {"params", Unset()}, {"zz", Str("z")}}), "zz "},
          Case{Struct("n", {{"aa", Str("a")}, {"id", Str("a")}, {"zz", Str("z")}}), "aa zz "},
          Case{Struct("n", {{"id", Str("a")}, {"params", Unset()}}), "none"}}) {
        NestedLocalizableMessage n;
        std::list<BaseMessage> messages;
        ASSERT_TRUE(ValueToNativeAdapter::Adapt(value, &n, messages)) << Text(value);
        EXPECT_EQ(UnknownNames(n), unknown) << Text(value);
    }
}

// A target that already holds elements holds exactly those read, whichever kind they come as.
TEST(ConversionChecks, ASetReadAgainHoldsOnlyWhatWasRead) {
    struct Case {
        ValuePtr value;
        std::set<std::string> expected;
    };
    for (auto const& [value, expected] :
         {Case{Strings({"b", "a"}), {"a", "b"}}, Case{Strings({"z"}), {"z"}}, Case{List({Str("c")}), {"c"}},
          Case{Str("x"), {"x"}}}) {
        std::set<std::string> set{"old", "z"};
        std::list<BaseMessage> messages;
        ASSERT_TRUE(ValueToNativeAdapter::Adapt(value, &set, messages)) << Text(value);
        EXPECT_EQ(set, expected) << Text(value);
    }
}

// A freed block serves its own size class again, at every edge of the classes.
TEST(ConversionChecks, StorageClassesAtTheirEdges) {
    namespace Storage = Ruxa::Data::Storage;
    if (!Storage::KeepsBlocks()) GTEST_SKIP() << "blocks are not kept under a memory checker";
    for (std::size_t const bytes : {std::size_t{1}, std::size_t{16}, std::size_t{17}, std::size_t{32},
                                    std::size_t{48}, Storage::kLargestBlock}) {
        void* first = Storage::Allocate(bytes);
        Storage::Free(first, bytes);
        void* again = Storage::Allocate(bytes);
        ASSERT_EQ(again, first) << bytes;
        Storage::Free(again, bytes);
    }
    // A block of one class never serves a larger one.
    void* small = Storage::Allocate(32);
    Storage::Free(small, 32);
    void* larger = Storage::Allocate(33);
    EXPECT_NE(larger, small);
    Storage::Free(larger, 33);
}

// A union's case field that the tag does not select must be unset, collections too; a selected
// collection may stay unset.
TEST(ConversionChecks, UnionCollectionCases) {
    using Definition = Introspection::OperationSvc::DataDefinition;
    using Type = Introspection::OperationSvc::DataDefinitionEnumerations::DataType;
    using Fields = std::map<std::string, std::shared_ptr<Definition const>>;
    auto string = std::make_shared<Definition const>(Type(Type::STRING));
    struct Case {
        char const* name;
        Type type;
        boost::optional<std::string> structName;
        boost::optional<Fields> fields;
        bool valid;
    };
    for (auto const& c :
         {Case{"a string with fields", Type(Type::STRING), boost::none, Fields{{"f", string}}, false},
          Case{"a string with the empty map set", Type(Type::STRING), boost::none, Fields{}, false},
          Case{"a structure without its fields", Type(Type::STRUCTURE), std::string("s"), boost::none, true},
          Case{"a structure with its fields", Type(Type::STRUCTURE), std::string("s"), Fields{{"f", string}}, true}}) {
        Definition d(c.type);
        d.name(c.structName).fields(c.fields);
        std::list<BaseMessage> messages;
        EXPECT_EQ(Ruxa::Data::Validator::isValid(d, Ruxa::Data::Validator::DEFAULT, messages), c.valid) << c.name;
        if (c.valid) {
            EXPECT_TRUE(messages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages.front().id, "ruxa.data.union.invalid.case.state.isset.short") << c.name;
        EXPECT_EQ(messages.front().args,
                  (std::list<std::string>{"com.zelkor.ruxa.std.introspection.operation.data_definition", "fields"}))
            << c.name;
    }
}

// A dynamic-structure field: what the definition check takes, the conversion takes, and what it
// takes comes back as it went (a failed call's error value among them); what the check refuses,
// the conversion refuses. The field is both a union case and an optional, its content held in an
// optional value or bare.
TEST(ConversionChecks, DynamicStructureFieldsAgreeWithTheirCheck) {
    auto failed = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out");
    failed->SetField("messages", List({Struct("com.zelkor.ruxa.std.localizable_message",
                                                {{"id", Str("call.timed.out")},
                                                 {"default_message", Str("The call timed out.")},
                                                 {"args", Strings({})}})}));
    failed->SetField("retry", Int(3));
    struct Case {
        char const* name;
        ValuePtr content;
        bool accepted;
    };
    Case const cases[] = {{"a structure", Struct("s", {{"k", Str("v")}}), true},
                          {"an error value", failed, true},
                          {"a list", List({Struct("s", {})}), false},
                          {"a text", Str("not a structure"), false}};
    // What a compound's field holds, past an optional value around it; null when absent.
    auto held = [](ValuePtr const& compound, char const* name) -> ValuePtr {
        if (!compound || !Ruxa::Data::IsCompoundKind(compound->type())) return nullptr;
        ValuePtr const* field = static_cast<Ruxa::Data::CompoundValue const&>(*compound).FindField(name);
        if (!field || !*field || (*field)->type() != Ruxa::Data::DataType::OPTIONAL) return field ? *field : nullptr;
        return static_cast<Ruxa::Data::OptionalValue const&>(**field).value();
    };
    // Converts `value` into T, and back when it converted; the check's and the conversion's verdicts.
    auto run = [](auto native, ValuePtr const& value, ValuePtr& back) {
        using T = decltype(native);
        Ruxa::Data::DefinitionPtr definition;
        Ruxa::Data::N2D::Adapt<T>(&definition);
        std::list<BaseMessage> checks, messages;
        bool const checked = Ruxa::Data::CheckValue(*definition, value, checks);
        bool const converted = ValueToNativeAdapter::Adapt(value, &native, messages);
        if (converted) {
            EXPECT_TRUE(Ruxa::Data::N2V::Adapt(native, &back, messages));
        }
        return std::make_pair(checked, converted);
    };
    for (auto const& c : cases) {
        for (bool bare : {false, true}) {
            ValuePtr const field = bare ? c.content : Opt(c.content);
            std::string const label = std::string(c.name) + (bare ? ", bare" : ", in an optional");
            // Both verdicts are the case's, and what converted comes back in field `name` as it went.
            auto expect = [&](char const* where, std::pair<bool, bool> verdicts, ValuePtr const& back,
                              char const* name) {
                EXPECT_EQ(verdicts.first, c.accepted) << where << ", " << label;
                EXPECT_EQ(verdicts.second, c.accepted) << where << ", " << label;
                if (!verdicts.second) return;
                ValuePtr const out = held(back, name);
                ASSERT_TRUE(out) << label;
                EXPECT_EQ(out->type(), c.content->type()) << label;
                EXPECT_EQ(Text(out), Text(c.content)) << label;
            };
            ValuePtr back;
            auto const result = run(Interposition::InvocationResult(),
                                    Struct("com.zelkor.ruxa.std.interposition.invocation_result",
                                           {{"result_type", Str("ERROR_RESULT")}, {"error", field}}),
                                    back);
            expect("invocation result error", result, back, "error");

            auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
            error->SetField("messages", List({}));
            error->SetField("data", field);
            back.reset();
            expect("error data", run(Errors::NotFound(), error, back), back, "data");
        }
    }
}

// A positional message's arguments are rendered for the request, as its localized text is:
// a nested message among them speaks the request's language.
TEST(ConversionChecks, PositionalArgumentsAreRenderedForTheRequest) {
    Ruxa::L10n::RegisterBundle("en", {{"positional", "{0} then {1}"}, {"greeting", "Hello {name}"}});
    Ruxa::L10n::RegisterBundle("de", {{"positional", "{1} nach {0}"}, {"greeting", "Hallo {name}"}});
    auto nested = std::make_shared<Ruxa::NamedMessageBuilder>("greeting");
    nested->put("name", "Ada");
    Ruxa::PositionalMessageBuilder builder(
        "positional", "",
        {Ruxa::MsgArgument(std::shared_ptr<Ruxa::NamedMessageBuilder const>(nested)), Ruxa::MsgArgument(std::string("x"))});
    auto spec = std::make_shared<Ruxa::L10n::LocaleSpec>();
    std::error_code ec;
    spec->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference("de", ec);
    Ruxa::L10n::RequestLocalizer const german{std::make_shared<Ruxa::L10n::Localizer const>(), spec};
    auto message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(german, builder, ec);
    Ruxa::L10n::ClearBundles();
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(message->args(), (std::list<std::string>{"Hallo Ada", "x"}));
    EXPECT_EQ(message->defaultMessage(), "Hello Ada then x");
    EXPECT_EQ(message->localized(), std::string("x nach Hallo Ada"));
}

}  // namespace
