// Conversions and checks whose faults would change data silently: what a reader keeps, what a
// reused target holds afterwards, and what the checks let through.
#include <functional>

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

// A message's id and arguments, for comparing a list of them with one written by hand.
using Said = std::vector<std::pair<std::string, std::list<std::string>>>;
Said Saying(std::list<BaseMessage> const& messages) {
    Said said;
    for (auto const& m : messages) said.emplace_back(m.id, m.args);
    return said;
}

// The definition check's and the conversion's messages for `value` read into a T, and the
// undeclared fields the conversion kept.
struct Read {
    Said checked;
    Said converted;
    std::string kept;
    bool keptEmpty = false;  // an undeclared field kept with no value
};
template <class T>
Read ReadInto(ValuePtr const& value) {
    Ruxa::Data::DefinitionPtr definition;
    Ruxa::Data::N2D::Adapt<T>(&definition);
    std::list<BaseMessage> checks, messages;
    bool const checked = Ruxa::Data::CheckValue(*definition, value, checks);
    T native;
    bool const converted = ValueToNativeAdapter::Adapt(value, &native, messages);
    EXPECT_EQ(checked, checks.empty()) << Text(value);
    EXPECT_EQ(converted, messages.empty()) << Text(value);
    Read read{Saying(checks), Saying(messages), "none"};
    if constexpr (std::is_base_of_v<Ruxa::Data::BaseNative, T>) {
        read.kept = UnknownNames(native);
        if (native.unknownFields)
            for (auto const& field : native.unknownFields->fields()) read.keptEmpty |= !field.second;
    }
    return read;
}

// An empty slot is no value, in an undeclared field as in a declared one: the check and the
// conversion refuse it wherever it sorts among the declared names, and nothing keeps it.
TEST(ConversionChecks, AnEmptyUndeclaredSlotIsRefused) {
    Said const emptyUndeclared{{"ruxa.data.definition.kind.mismatch", {"opaque", "null"}}};
    Said const emptyDeclared{{"ruxa.data.definition.kind.mismatch", {"string", "null"}}};
    Said const invalid{{"ruxa.data.invalid.type", {}}};
    auto id = [](std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
        return Struct("com.zelkor.ruxa.std.dynamic_ID", fields);
    };
    struct Case {
        char const* name;
        Read (*read)(ValuePtr const&);
        ValuePtr value;
        Said checked;
        Said converted;
        char const* kept;
    };
    Case const cases[] = {
        {"before the declared names", &ReadInto<DynamicID>,
         id({{"extra", nullptr}, {"id", Str("i")}, {"type", Str("t")}}), emptyUndeclared, invalid, "none"},
        {"between them", &ReadInto<DynamicID>, id({{"id", Str("i")}, {"j", nullptr}, {"type", Str("t")}}),
         emptyUndeclared, invalid, "none"},
        {"after them", &ReadInto<DynamicID>, id({{"id", Str("i")}, {"type", Str("t")}, {"zz", nullptr}}),
         emptyUndeclared, invalid, "none"},
        {"beside one with a value", &ReadInto<DynamicID>,
         id({{"a", Str("x")}, {"id", Str("i")}, {"type", Str("t")}, {"zz", nullptr}}), emptyUndeclared, invalid, "a "},
        {"a declared field", &ReadInto<DynamicID>, id({{"id", nullptr}, {"type", Str("t")}}), emptyDeclared, invalid,
         "none"},
        {"an undeclared field with a value", &ReadInto<DynamicID>,
         id({{"extra", Str("x")}, {"id", Str("i")}, {"type", Str("t")}}), {}, {}, "extra "},
        {"a structure without declared fields", &ReadInto<AuthenticationScheme>,
         Struct("com.zelkor.ruxa.std.authentication_scheme", {{"x", nullptr}}), emptyUndeclared, invalid, "none"},
        {"the same with a value", &ReadInto<AuthenticationScheme>,
         Struct("com.zelkor.ruxa.std.authentication_scheme", {{"x", Str("v")}}), {}, {}, "none"},
        {"the input of an operation without parameters", &ReadInto<Ruxa::OperationInput>,
         Struct("operation-input", {{"x", nullptr}}), emptyUndeclared, invalid, "none"},
        {"the same with a value", &ReadInto<Ruxa::OperationInput>, Struct("operation-input", {{"x", Str("v")}}), {},
         {}, "none"},
    };
    for (auto const& c : cases) {
        Read const read = c.read(c.value);
        EXPECT_EQ(read.checked, c.checked) << c.name;
        EXPECT_EQ(read.converted, c.converted) << c.name;
        EXPECT_EQ(read.kept, c.kept) << c.name;
        EXPECT_FALSE(read.keptEmpty) << c.name;
    }
}

// An undeclared field that a program keeps with no value is never written out; one with a value
// goes out as it is.
TEST(ConversionChecks, AnEmptyUndeclaredSlotIsNeverWritten) {
    struct Case {
        char const* name;
        ValuePtr kept;
        Said written;
    };
    for (auto const& c : {Case{"an empty slot", nullptr, {{"ruxa.data.unset.field", {"extra"}}}},
                          Case{"a text", Str("x"), {}}}) {
        DynamicID native("t", "i");
        native.unknownFields = Ruxa::Data::StructValue::GetInstance("unknownFields");
        native.unknownFields->SetField("extra", c.kept);
        std::list<BaseMessage> written;
        ValuePtr out;
        bool const converted = Ruxa::Data::N2V::Adapt(native, &out, written);
        EXPECT_EQ(converted, written.empty()) << c.name;
        EXPECT_EQ(Saying(written), c.written) << c.name;
        if (!converted) continue;
        EXPECT_EQ(Text(out), "com.zelkor.ruxa.std.dynamic_ID{extra: \"x\", id: \"i\", type: \"t\"}") << c.name;
    }
}

// One date, one verdict: a date-time value that is no real date is refused by the check and by
// both conversions, as its text is, and a real one goes through all of them as its text does.
// Each date is tried as a value, bare and in an optional, and as its text.
TEST(ConversionChecks, ADateTimeIsJudgedAsItsText) {
    struct Case {
        Ruxa::DateTime date;
        char const* text;  // as the library writes it
        bool valid;
    };
    Case const cases[] = {
        {Ruxa::DateTime(2024, 13, 1), "2024-13-01T00:00:00.000Z", false},
        {Ruxa::DateTime(2024, 12, 1), "2024-12-01T00:00:00.000Z", true},
        {Ruxa::DateTime(2023, 2, 29), "2023-02-29T00:00:00.000Z", false},
        {Ruxa::DateTime(2023, 2, 28), "2023-02-28T00:00:00.000Z", true},
        {Ruxa::DateTime(2024, 2, 29), "2024-02-29T00:00:00.000Z", true},
        {Ruxa::DateTime(2024, 1, 32), "2024-01-32T00:00:00.000Z", false},
        {Ruxa::DateTime(2024, 1, 31), "2024-01-31T00:00:00.000Z", true},
        {Ruxa::DateTime(-1, 1, 1), "-001-01-01T00:00:00.000Z", false},
        {Ruxa::DateTime(0, 1, 1), "0000-01-01T00:00:00.000Z", true},
    };
    auto param = [](ValuePtr const& dt) {
        return Struct("com.zelkor.ruxa.std.localization_param", {{"dt", dt}});
    };
    for (auto const& c : cases) {
        ValuePtr const date = Ruxa::Data::DateTimeValue::GetInstance(c.date);
        // The check and the value-to-native conversion.
        Said const notAllowed{{"ruxa.data.definition.value.not.allowed", {c.text}}};
        Said const unreadable{{"ruxa.data.value.parse.failed", {c.text, "date-time"}}};
        Said const textRefused{{"ruxa.data.definition.kind.mismatch", {"date-time", "string"}}};
        struct Form {
            char const* name;
            ValuePtr dt;
            Said checked;
        };
        for (auto const& form : {Form{"bare", date, notAllowed}, Form{"in an optional", Opt(date), notAllowed},
                                 Form{"as its text", Str(c.text), textRefused}}) {
            std::string const label = std::string(c.text) + ", " + form.name;
            Read const read = ReadInto<LocalizationParam>(param(form.dt));
            EXPECT_EQ(read.checked, c.valid ? Said{} : form.checked) << label;
            EXPECT_EQ(read.converted, c.valid ? Said{} : unreadable) << label;
            LocalizationParam p;
            std::list<BaseMessage> messages;
            if (c.valid && ValueToNativeAdapter::Adapt(param(form.dt), &p, messages)) {
                EXPECT_TRUE(p.dt() == c.date) << label;
            }
        }
        // Read alone, as a primitive.
        Ruxa::DateTime alone(1999, 9, 9);
        std::list<BaseMessage> messages;
        EXPECT_EQ(ValueToNativeAdapter::Adapt(date, &alone, messages), c.valid) << c.text;
        EXPECT_EQ(Saying(messages), c.valid ? Said{} : unreadable) << c.text;
        EXPECT_TRUE(alone == (c.valid ? c.date : Ruxa::DateTime(1999, 9, 9))) << c.text;
        // The native-to-value conversion writes only a date it can read back.
        LocalizationParam p;
        p.dt(c.date);
        std::list<BaseMessage> written;
        ValuePtr out;
        EXPECT_EQ(Ruxa::Data::N2V::Adapt(p, &out, written), c.valid) << c.text;
        EXPECT_EQ(Saying(written), c.valid ? Said{} : unreadable) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(Text(out), std::string("com.zelkor.ruxa.std.localization_param{d: unset, dt: optional(") + c.text +
                                 "), format: unset, i: unset, l: unset, precision: unset, s: unset}")
            << c.text;
        Ruxa::DateTime back;
        EXPECT_TRUE(Ruxa::DateTime::Parse(c.text, back)) << c.text;
        EXPECT_TRUE(back == c.date) << c.text;
    }
}

// A conversion that stops hands on no value at all: what it had made so far holds empty slots,
// in lists, maps and structures, where the entries that had not yet run would have written.
// The slot is left empty whatever it held before, with or without a request localizer.
TEST(ConversionChecks, AConversionThatStopsHandsOnNoValue) {
    auto param = [](Ruxa::DateTime date) {
        LocalizationParam p;
        p.dt(date);
        return p;
    };
    LocalizationParam number;
    number.i(1);
    auto message = std::make_shared<LocalizableMessage>("m", "text", std::list<std::string>{});
    auto impossible = std::make_shared<LocalizableMessage>("m", "text", std::list<std::string>{});
    impossible->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{
        {"a", std::make_shared<LocalizationParam const>(number)},
        {"b", std::make_shared<LocalizationParam const>(param(Ruxa::DateTime(2023, 2, 29)))},
        {"c", std::make_shared<LocalizationParam const>(number)}});
    auto withANull = std::make_shared<Errors::NotFound>();
    withANull->messages({message, nullptr, message});
    Said const unreadable{{"ruxa.data.value.parse.failed", {"2023-02-29T00:00:00.000Z", "date-time"}}};
    Said const unset{{"ruxa.data.unset.non.optional.field", {"com.zelkor.ruxa.std.localizable_message"}}};
    using Convert = std::function<bool(ValuePtr*, std::list<BaseMessage>&, bool)>;
    auto converting = [](auto const& native) -> Convert {
        return [native](ValuePtr* out, std::list<BaseMessage>& messages, bool localized) {
            if (!localized) return Ruxa::Data::N2V::Adapt(native, out, messages);
            Ruxa::L10n::RequestLocalizer const localizer{std::make_shared<Ruxa::L10n::Localizer const>(),
                                                         std::make_shared<Ruxa::L10n::LocaleSpec const>()};
            return Ruxa::Data::N2V::Adapt(native, out, messages, localizer);
        };
    };
    struct Case {
        char const* what;
        Convert convert;
        Said said;
    };
    Case const cases[] = {
        {"a list whose middle element stops",
         converting(std::list<LocalizationParam>{number, param(Ruxa::DateTime(2023, 2, 29)), number}), unreadable},
        {"a list whose last element stops",
         converting(std::list<LocalizationParam>{number, number, param(Ruxa::DateTime(2023, 2, 29))}), unreadable},
        {"a map whose first entry stops",
         converting(std::map<std::string, LocalizationParam>{{"a", param(Ruxa::DateTime(2024, 13, 1))}, {"b", number}}),
         Said{{"ruxa.data.value.parse.failed", {"2024-13-01T00:00:00.000Z", "date-time"}}}},
        {"a message whose parameter stops", converting(*impossible), unreadable},
        {"a list of messages, one of them null",
         converting(std::list<std::shared_ptr<LocalizableMessage const>>{message, nullptr, message}), unset},
        {"an error whose message is null", converting(*withANull), unset},
    };
    for (auto const& c : cases) {
        for (bool const localized : {false, true}) {
            for (bool const filled : {false, true}) {
                SCOPED_TRACE(std::string(c.what) + (localized ? ", localized" : "") + (filled ? ", slot filled" : ""));
                ValuePtr out = filled ? Str("before") : nullptr;
                std::list<BaseMessage> messages;
                EXPECT_FALSE(c.convert(&out, messages, localized));
                EXPECT_EQ(Saying(messages), c.said);
                EXPECT_EQ(Text(out), "null");
            }
        }
    }
    // The same parts, all convertible, give the whole value.
    ValuePtr out;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(converting(std::list<LocalizationParam>{number, param(Ruxa::DateTime(2024, 2, 29))})(&out, messages, false));
    EXPECT_EQ(Text(out), "[com.zelkor.ruxa.std.localization_param{d: unset, dt: unset, format: unset, i: optional(1), "
                         "l: unset, precision: unset, s: unset}, com.zelkor.ruxa.std.localization_param{d: unset, "
                         "dt: optional(2024-02-29T00:00:00.000Z), format: unset, i: unset, l: unset, precision: unset, "
                         "s: unset}]");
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
