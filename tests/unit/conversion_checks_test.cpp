// Conversions and checks whose faults would change data silently: what a reader keeps, what a
// reused target holds afterwards, and what the checks let through.
#include <gtest/gtest.h>

#include <ruxa/data/localizable.h>
#include <ruxa/packages/std.h>
#include <ruxa/packages/std_errors.h>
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

// A dynamic structure holds structures only: an error value in its place is a wrong value,
// whether it is the optional's payload or stands bare for it.
TEST(ConversionChecks, DynamicStructureFieldsRefuseErrors) {
    auto error = [](ValuePtr data) {
        auto value = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
        value->SetField("messages", List({}));
        value->SetField("data", std::move(data));
        return value;
    };
    ValuePtr const other = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out");
    for (ValuePtr const& data : {Opt(other), other}) {
        Errors::NotFound native;
        std::list<BaseMessage> messages;
        EXPECT_FALSE(ValueToNativeAdapter::Adapt(error(data), &native, messages)) << Text(data);
        EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"}) << Text(data);
    }
    Errors::NotFound native;
    std::list<BaseMessage> messages;
    auto structure = Struct("s", {{"k", Str("v")}});
    ASSERT_TRUE(ValueToNativeAdapter::Adapt(error(Opt(structure)), &native, messages));
    ASSERT_TRUE(native.data());
    EXPECT_EQ(native.data()->value, structure);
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
