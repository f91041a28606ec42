// The standard errors: identities, conversions by dynamic type, definitions and validation.
#include <stdexcept>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_errors.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std::Errors;
using Ruxa::BaseMessage;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using namespace RuxaTest;

// Converts through the base class only, as code that holds just an Error does.
ValuePtr ToValue(Error const& error, std::list<BaseMessage>& messages) {
    ValuePtr out;
    // A conversion that can render messages needs a localizer, so a default one is built for the
    // call. No bundle is registered in these tests, and the expected texts show `localized:
    // unset`.
    Ruxa::L10n::RequestLocalizer localizer{std::make_shared<Ruxa::L10n::Localizer const>(),
                                           std::make_shared<Ruxa::L10n::LocaleSpec const>()};
    // Object and function are both asked of the same error through virtual hooks, so they agree
    // with each other. Taking one from the error and the other from a static type would hand the
    // function an address of a class it does not expect.
    N2V::Adapt(error.nativeObject(), error.nativeToValueMethod(), &out, messages, localizer);
    return out;
}

// Fills `error` in place. The function comes from the target and not from the name in `value`, so
// the caller must first construct the class it wants to read into.
bool FromValue(ValuePtr const& value, Error& error, std::list<BaseMessage>& messages) {
    return V2N::Adapt(value, error.valueToNativeMethod(), error.nativeObject(), messages);
}

// One row of the table below: an instance held as the base, the last part of its wire name, and
// the index its errorType() must give.
struct Identity {
    std::shared_ptr<Error> error;
    char const* wire;
    int32_t code;
};

// The codes run from 0 to 24 without a gap, and the test also uses them as positions in the
// enumeration's string table. A new error therefore needs its own row with the index of its
// enumeration constant. Each call makes fresh instances.
std::vector<Identity> AllErrors() {
    return {{std::make_shared<Error>(), "error", 0},
            {std::make_shared<AlreadyExists>(), "already_exists", 1},
            {std::make_shared<AlreadyInDesiredState>(), "already_in_desired_state", 2},
            {std::make_shared<Canceled>(), "canceled", 3},
            {std::make_shared<ConcurrentChange>(), "concurrent_change", 4},
            {std::make_shared<FeatureInUse>(), "feature_in_use", 5},
            {std::make_shared<InternalServerError>(), "internal_server_error", 6},
            {std::make_shared<InvalidArgument>(), "invalid_argument", 7},
            {std::make_shared<InvalidElementConfiguration>(), "invalid_element_configuration", 8},
            {std::make_shared<InvalidElementType>(), "invalid_element_type", 9},
            {std::make_shared<InvalidRequest>(), "invalid_request", 10},
            {std::make_shared<NotAllowedInCurrentState>(), "not_allowed_in_current_state", 11},
            {std::make_shared<NotFound>(), "not_found", 12},
            {std::make_shared<OperationNotFound>(), "operation_not_found", 13},
            {std::make_shared<ResourceBusy>(), "resource_busy", 14},
            {std::make_shared<ResourceInUse>(), "resource_in_use", 15},
            {std::make_shared<ResourceInaccessible>(), "resource_inaccessible", 16},
            {std::make_shared<ServiceUnavailable>(), "service_unavailable", 17},
            {std::make_shared<TimedOut>(), "timed_out", 18},
            {std::make_shared<UnableToAllocateResource>(), "unable_to_allocate_resource", 19},
            {std::make_shared<Unauthenticated>(), "unauthenticated", 20},
            {std::make_shared<Unauthorized>(), "unauthorized", 21},
            {std::make_shared<UnexpectedInput>(), "unexpected_input", 22},
            {std::make_shared<Unsupported>(), "unsupported", 23},
            {std::make_shared<UnverifiedPeer>(), "unverified_peer", 24}};
}

TEST(StandardErrors, EveryClassHasItsIdentifierAndTypeCode) {
    for (auto const& [error, wire, code] : AllErrors()) {
        std::string const name = std::string("com.zelkor.ruxa.std.errors.") + wire;
        // errorType() is optional and is dereferenced just below, so an unset one has to end the
        // test here.
        ASSERT_TRUE(error->errorType());
        EXPECT_EQ(error->errorType()->index, code) << wire;
        // The string table and EnumToString must agree on the text at the same index. `code` is
        // used as a subscript without a bounds check, so a row of AllErrors may not go past the
        // table's end.
        EXPECT_STREQ(ErrorEnumerations::Type::Strings::values[code], Ruxa::EnumToString(*error->errorType()));
        // Round trip through the base class only: the name and the code are the dynamic type's.
        std::list<BaseMessage> messages;
        auto value = ToValue(*error, messages);
        ASSERT_TRUE(messages.empty()) << wire;
        auto const& compound = static_cast<Ruxa::Data::CompoundValue const&>(*value);
        EXPECT_EQ(value->type(), Ruxa::Data::DataType::ERROR);
        EXPECT_EQ(compound.name(), name);
        // Unset fields count too: data, error_type and messages make 3 for a freshly made error.
        // Code 20, Unauthenticated, adds challenge and so has 4.
        EXPECT_EQ(compound.fields().size(), code == 20 ? 4u : 3u) << wire;
        // The default check compares the code held with the one belonging to the class. It passes
        // here because each constructor sets its own code; ValueToNativeEdgeCases shows it
        // failing.
        EXPECT_TRUE(Validator::isValid(*error, Validator::DEFAULT, messages));
    }
    EXPECT_EQ(TypeInfo<ErrorEnumerations::Type>::name(), "com.zelkor.ruxa.std.errors.error.type");
    EXPECT_EQ(TypeInfo<ResourceInaccessible>::name(), "com.zelkor.ruxa.std.errors.resource_inaccessible");
    // The constructor that takes messages must set the code as well, 0 for the plain Error.
    EXPECT_EQ(Error(std::list<std::shared_ptr<Com::Zelkor::Ruxa::Std::LocalizableMessage const>>{}).errorType()->index, 0);
    // The value passed in has no influence on the result: the instance carries the class's own
    // code, 7, whatever the string says.
    EXPECT_EQ(TypeInfo<InvalidArgument>::defaultInstance(Str("ignored"))->errorType()->index, 7);
}

TEST(StandardErrors, HooksAnswerWithTheDynamicTypesFunctions) {
    UnverifiedPeer peer;
    Error const& base = peer;
    // The functions are compared by address. `base` has the static type Error, so equality with
    // the function for UnverifiedPeer shows that the call went through the override.
    EXPECT_EQ(base.nativeToValueMethod(), N2V::AdaptMethod<UnverifiedPeer>::Get());
    EXPECT_EQ(base.valueToNativeMethod(), V2N::AdaptMethod<UnverifiedPeer>::Get());
    // Guards against a class that merely inherits the hooks of Error: it would be converted under
    // the base's name and lose the fields it adds.
    EXPECT_NE(base.nativeToValueMethod(), N2V::AdaptMethod<Error>::Get());
}

TEST(StandardErrors, ConvertBothWaysThroughTheBaseClass) {
    Unauthenticated original;
    original.challenge(std::string("Basic realm=x"));
    original.messages({std::make_shared<Com::Zelkor::Ruxa::Std::LocalizableMessage const>(
        "m.id", "text", std::list<std::string>{"a"})});
    original.data(Ruxa::Data::DynamicStructure(Struct("payload", {{"k", Str("v")}})));
    // Fields held here are written next to the declared ones: `newer` appears at the top level of
    // the text below, and the structure's own name, unknownFields, does not appear at all.
    original.unknownFields = Struct("unknownFields", {{"newer", Str("kept")}});

    std::list<BaseMessage> messages;
    auto value = ToValue(original, messages);
    ASSERT_TRUE(messages.empty());
    // Fields print in name order, whatever order they were set in, so `newer` comes after
    // `messages`. A declared optional that is not set still prints, as `unset`.
    EXPECT_EQ(Text(value),
              "error com.zelkor.ruxa.std.errors.unauthenticated{challenge: optional(\"Basic realm=x\"), "
              "data: optional(payload{k: \"v\"}), error_type: optional(\"UNAUTHENTICATED\"), "
              "messages: [com.zelkor.ruxa.std.localizable_message{args: [\"a\"], default_message: \"text\", "
              "id: \"m.id\", localized: unset, params: unset}], newer: \"kept\"}");

    // The target has to be an Unauthenticated from the start, since its dynamic type picks the
    // conversion. That is also what makes the static_cast below valid.
    std::shared_ptr<Error> back = std::make_shared<Unauthenticated>();
    ASSERT_TRUE(FromValue(value, *back, messages));
    auto const& restored = static_cast<Unauthenticated const&>(*back);
    EXPECT_EQ(restored.challenge(), std::string("Basic realm=x"));
    EXPECT_EQ(restored.errorType()->index, 20);
    ASSERT_EQ(restored.messages().size(), 1u);
    EXPECT_EQ(restored.messages().front()->args().front(), "a");
    ASSERT_TRUE(restored.unknownFields);
    EXPECT_EQ(Text(restored.unknownFields->fields().at("newer")), "kept");
    // Converting the result again must give the same text. This covers what the single checks
    // above leave out, such as the data payload and the wire name.
    EXPECT_EQ(Text(ToValue(restored, messages)), Text(value));
}

// Reports for every call of Get the native error the test gives it, as an implementation does.
class Refusing final : public Com::Zelkor::Ruxa::Example::Quotas::QuotaSvc::AsyncServiceInterface {
public:
    using Info = std::shared_ptr<Com::Zelkor::Ruxa::Example::Quotas::QuotaInfo const>;
    // Must be set before the client calls Get, which passes on whatever is held at that moment.
    Ruxa::Data::NativeError error;

    void Get(std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<Info> const& result) override {
        // There is no result and no ready-made error value, only the native error, so turning it
        // into the ErrorValue that the client sees is left to the layers between provider and
        // client.
        result(boost::none, nullptr, error, Ruxa::Progress{});
    }
    // List, Reserve and Update only complete the interface. They answer with success at once, and
    // no test here calls them.
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        result(std::list<std::string>{});
    }
    void Reserve(std::string const&, int64_t const&, boost::optional<std::string> const&,
                 std::shared_ptr<Ruxa::Core::AsyncActivation> const&, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        result(Ruxa::Void{});
    }
    void Update(Info const& info, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                Ruxa::AsyncResult<Info> const& result) override {
        result(info);
    }
};

// Calls Get of a provider that reports `error`: the error its client receives, and how many final
// answers the client had.
std::pair<std::shared_ptr<Ruxa::Data::ErrorValue const>, int> ErrorReceived(Ruxa::Data::NativeError const& error) {
    using Com::Zelkor::Ruxa::Example::Quotas::QuotaSvc;
    auto const provider = std::make_shared<Refusing>();
    provider->error = error;
    // A new invoker for each call keeps the cases apart: the service is registered once on each,
    // with the provider of that case alone.
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(provider));
    auto const client = QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    std::shared_ptr<Ruxa::Data::ErrorValue const> received;
    int finals = 0;
    // The callback writes to locals of this function, which are read as soon as Get returns. The
    // helper thus depends on the answer arriving within the call, as Refusing gives it from inside
    // Get.
    client->Get("ada", nullptr, Ruxa::AsyncResult<Refusing::Info>::Callback([&](auto const& v, auto const& e, auto const&) {
                    // A call with neither value nor error is no final answer and is not counted.
                    // Counting the others lets the tests notice an error delivered twice, or not
                    // at all, in which case the pair is null and 0.
                    if (!v && !e) return;
                    ++finals;
                    received = e;
                }));
    return {received, finals};
}

// Whatever pointer an implementation holds its error by, the client receives that error: its
// wire name, its fields and its messages. Get declares not_found, which is checked against its
// definition on the way; unauthenticated is not declared and passes as it is.
TEST(StandardErrors, ANativeErrorReachesTheClientAsTheErrorItIsThroughEveryPointer) {
    using Com::Zelkor::Ruxa::Std::LocalizableMessage;
    using Ruxa::Data::NativeError;
    using Ruxa::Data::Specializable;
    auto const message = std::make_shared<LocalizableMessage const>("m.id", "text", std::list<std::string>{"a"});
    // As fields print in name order and messages sorts after challenge, data and error_type, this
    // text can end both expected strings.
    std::string const messages = "messages: [com.zelkor.ruxa.std.localizable_message{args: [\"a\"], "
                                 "default_message: \"text\", id: \"m.id\", localized: unset, params: unset}]";

    auto const unauthenticated = std::make_shared<Unauthenticated>();
    unauthenticated->challenge(std::string("Basic realm=x"));
    unauthenticated->messages({message});
    unauthenticated->data(Ruxa::Data::DynamicStructure(Struct("payload", {{"k", Str("v")}})));
    std::string const unauthenticatedText =
        "error com.zelkor.ruxa.std.errors.unauthenticated{challenge: optional(\"Basic realm=x\"), "
        "data: optional(payload{k: \"v\"}), error_type: optional(\"UNAUTHENTICATED\"), " + messages + "}";
    // Unlike the error above, this one gets no data, so its expected text has `data: unset`. It
    // has no challenge field.
    auto const notFound = std::make_shared<NotFound>();
    notFound->messages({message});
    std::string const notFoundText =
        "error com.zelkor.ruxa.std.errors.not_found{data: unset, error_type: optional(\"NOT_FOUND\"), " + messages + "}";

    struct Case {
        char const* held;
        NativeError error;
        std::string text;
    };
    // The explicit shared_ptr types are the point of the table: they fix the static type
    // NativeError is constructed from. The three rows of each error share one object and must give
    // one text, so nothing may depend on the pointer's type.
    for (auto const& [held, error, text] :
         {Case{"its own class", NativeError(std::shared_ptr<Unauthenticated const>(unauthenticated)), unauthenticatedText},
          Case{"the errors' base", NativeError(std::shared_ptr<Error const>(unauthenticated)), unauthenticatedText},
          Case{"the base of all converted by their dynamic type",
               NativeError(std::shared_ptr<Specializable const>(unauthenticated)), unauthenticatedText},
          Case{"a declared error, its own class", NativeError(std::shared_ptr<NotFound const>(notFound)), notFoundText},
          Case{"a declared error, the errors' base", NativeError(std::shared_ptr<Error const>(notFound)), notFoundText},
          Case{"a declared error, the base of all",
               NativeError(std::shared_ptr<Specializable const>(notFound)), notFoundText}}) {
        SCOPED_TRACE(held);
        auto const [received, finals] = ErrorReceived(error);
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(Text(received), text);
    }
}

// Classes derived from a generated error, as a program makes it throwable. Wherever the derived
// layout puts the generated part, that part is what is converted.
struct NotFoundFirst : NotFound, std::runtime_error {
    explicit NotFoundFirst(std::string const& id) : std::runtime_error("no service " + id) {}
};
// With std::runtime_error first, the address of the whole object is normally not that of its
// NotFound part. A conversion given the former as if it were the latter would read the wrong
// memory.
struct NotFoundSecond : std::runtime_error, NotFound {
    explicit NotFoundSecond(std::string const& id) : std::runtime_error("no service " + id) {}
};
// Adds a level of derivation and a member of its own, so the generated part is neither a direct
// base nor, in the usual layouts, at either end of the object.
struct NotFoundDeeper : NotFoundSecond {
    explicit NotFoundDeeper(std::string const& id) : NotFoundSecond(id) {}
    std::string extra = "held after the bases";
};

TEST(StandardErrors, ANativeErrorOfADerivedClassReachesTheClientAsItsGeneratedClass) {
    using Com::Zelkor::Ruxa::Std::LocalizableMessage;
    using Ruxa::Data::NativeError;
    // Takes and returns the pointer with its own static type, so that each row below chooses the
    // type NativeError sees. Returning a pointer to a base would make the rows alike.
    auto const fill = [](auto error) {
        using Texts = std::list<std::string>;
        // Two messages with different ids and argument counts let the checks below tell a lost or
        // reordered message from a correct list.
        error->messages({std::make_shared<LocalizableMessage const>("example.unknown.service", "No service ada.",
                                                                    Texts{"ada"}),
                         std::make_shared<LocalizableMessage const>("example.second", "Second.", Texts{})});
        return error;
    };
    struct Case {
        char const* derived;
        NativeError error;
    };
    for (auto const& [derived, error] :
         {Case{"none", NativeError(std::shared_ptr<NotFound const>(fill(std::make_shared<NotFound>())))},
          Case{"std::runtime_error second",
               NativeError(std::shared_ptr<NotFoundFirst const>(fill(std::make_shared<NotFoundFirst>("ada"))))},
          Case{"std::runtime_error first",
               NativeError(std::shared_ptr<NotFoundSecond const>(fill(std::make_shared<NotFoundSecond>("ada"))))},
          Case{"derived from a derived class",
               NativeError(std::shared_ptr<NotFoundDeeper const>(fill(std::make_shared<NotFoundDeeper>("ada"))))},
          Case{"derived from a derived class, held as the errors' base",
               NativeError(std::shared_ptr<Error const>(fill(std::make_shared<NotFoundDeeper>("ada"))))}}) {
        SCOPED_TRACE(derived);
        auto const [received, finals] = ErrorReceived(error);
        EXPECT_EQ(finals, 1);
        ASSERT_TRUE(received);
        // A program's class has no wire name of its own and travels under that of the generated
        // class it derives from.
        EXPECT_EQ(received->name(), "com.zelkor.ruxa.std.errors.not_found");
        NotFound read;
        std::list<BaseMessage> messages;
        // Reading the value back as a NotFound tests the content through the typed accessors and
        // not through a text. The pointer is converted to the general ValuePtr that Adapt takes.
        ASSERT_TRUE(V2N::Adapt(ValuePtr(received), &read, messages)) << Text(received);
        EXPECT_EQ(read.errorType()->index, 12);
        // front() and back() on an empty list are undefined, so the size is asserted before they
        // are used.
        ASSERT_EQ(read.messages().size(), 2u);
        EXPECT_EQ(read.messages().front()->id(), "example.unknown.service");
        EXPECT_EQ(read.messages().front()->defaultMessage(), "No service ada.");
        EXPECT_EQ(read.messages().front()->args(), std::list<std::string>{"ada"});
        EXPECT_EQ(read.messages().back()->id(), "example.second");
        EXPECT_EQ(read.messages().back()->defaultMessage(), "Second.");
    }
}

// A class of a program's own, converted by its dynamic type through hooks that read the object
// itself: the address they are given is, by default, the object's.
struct OwnError final : Ruxa::Data::Specializable {
    std::string reason = "own reason";
    // `native` arrives as an untyped address. The cast below is valid only if that address is the
    // one of the OwnError itself, which holds as long as the class does not change what
    // nativeObject() returns by default.
    static void ToValue(Ruxa::NativeConstPtr const& native, Ruxa::Data::ValuePtr* const& out, Ruxa::Data::Deque&,
                        std::list<BaseMessage>&) {
        // The name is one that Get does not declare, so the value passes with its extra `reason`
        // field. A declared name such as not_found would bring in the check against that error's
        // definition.
        auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.unauthenticated");
        error->SetField("messages", List({}));
        error->SetField("reason", Str(static_cast<OwnError const*>(native)->reason));
        *out = error;
    }
    Ruxa::Data::NativeToValueAdapter::AdaptFn nativeToValueMethod() const override { return &ToValue; }
    // This class is only ever converted to a value here, so it has no function for the way back.
    // Passing it to FromValue would hand Adapt a null function.
    Ruxa::Data::ValueToNativeAdapter::AdaptFn valueToNativeMethod() const override { return nullptr; }
};

TEST(StandardErrors, ANativeErrorOfAProgramsOwnClassConvertsThroughItsHooks) {
    auto const [received, finals] = ErrorReceived(Ruxa::Data::NativeError(std::make_shared<OwnError const>()));
    EXPECT_EQ(finals, 1);
    EXPECT_EQ(Text(received), "error com.zelkor.ruxa.std.errors.unauthenticated{messages: [], reason: \"own reason\"}");
}

TEST(StandardErrors, ValueToNativeEdgeCases) {
    std::list<BaseMessage> messages;
    // Builds an error value with the messages list that the conversion requires. A null `type`
    // leaves error_type out altogether, which is a different case from a field that is present but
    // unset.
    auto withType = [](ValuePtr type) {
        auto v = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
        v->SetField("messages", List({}));
        if (type) v->SetField("error_type", type);
        return v;
    };
    struct Case {
        ValuePtr errorType;
        int32_t expected;
    };
    // An absent or unset error_type leaves the 7 set by the constructor of InvalidArgument. A
    // known name replaces it even when it belongs to another class: NOT_FOUND gives 12. A bare
    // string is taken as well as one inside an optional: TIMED_OUT gives 18.
    for (auto const& [type, expected] : {Case{nullptr, 7}, Case{Unset(), 7}, Case{Opt(Str("NOT_FOUND")), 12},
                                         Case{Str("TIMED_OUT"), 18}, Case{Str(""), 7}}) {
        // Made anew for each row; otherwise a code read in one row could pass for the default in
        // the next.
        InvalidArgument error;
        ASSERT_TRUE(FromValue(withType(type), error, messages)) << Text(type);
        EXPECT_EQ(error.errorType()->index, expected) << Text(type);
    }
    InvalidArgument twelve;
    // Conversion accepts a code that does not fit the class; rejecting the 12 in an
    // InvalidArgument is left to the validator.
    ASSERT_TRUE(FromValue(withType(Opt(Str("NOT_FOUND"))), twelve, messages));
    EXPECT_FALSE(Validator::isValid(twelve, Validator::DEFAULT, messages));
    // The value brought no undeclared fields, and in that case this mode still rejects the wrong
    // code. With unknown fields present it looks at those alone, as ValidationChoosesOneCheck
    // shows.
    EXPECT_FALSE(Validator::isValid(twelve, Validator::EXTRA_FIELDS, messages));
    // A code that does not fit the class is reported by the return value only; no message is
    // added.
    EXPECT_TRUE(messages.empty());

    // A structure value with a messages list is taken as an error value.
    NotFound fromStructure;
    // Neither the structure's name nor the lack of an error_type matters here: the messages list
    // is enough.
    EXPECT_TRUE(FromValue(Struct("anything", {{"messages", List({})}}), fromStructure, messages));

    NotFound missing;
    // The list of messages is absent, so the conversion fails. The TIMED_OUT that came with it is
    // not taken over: the code stays at NotFound's 12 and not 18.
    EXPECT_FALSE(FromValue(Struct("e", {{"error_type", Opt(Str("TIMED_OUT"))}}), missing, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});
    EXPECT_EQ(missing.errorType()->index, 12);

    // Conversions append to the list they are given, so it is emptied before its size is checked
    // again.
    messages.clear();
    NotFound wrongType;
    // The optional is present but holds a structure where a string is expected. This is an error
    // with one message, unlike an unset optional, which is accepted.
    EXPECT_FALSE(FromValue(withType(Opt(Struct("s", {}))), wrongType, messages));
    EXPECT_EQ(messages.size(), 1u);
}

TEST(StandardErrors, CopiesShareAndMovesEmptyTheMessages) {
    NotFound source;
    source.messages({std::make_shared<Com::Zelkor::Ruxa::Std::LocalizableMessage const>()});
    source.unknownFields = Struct("unknownFields", {});
    NotFound copy = source;
    // The pointers are equal, so a copy of an error holds the same message objects and not
    // duplicates of them.
    EXPECT_EQ(copy.messages().front(), source.messages().front());
    NotFound moved = std::move(source);
    EXPECT_TRUE(source.messages().empty());  // NOLINT: the moved-from state is the point
    // The move empties the list of messages but leaves source and target with the same
    // unknownFields pointer. FileLocations, at the end of this test, behaves differently: its
    // moved-from pointer is null.
    EXPECT_EQ(source.unknownFields, moved.unknownFields);

    // Assigning through the base copies the base fields, the code included.
    InvalidArgument target;
    // The casts select the assignment of Error itself, so only the base part changes. The object
    // remains an InvalidArgument but now carries NotFound's 12, a state the default validation
    // rejects.
    static_cast<Error&>(target) = static_cast<Error const&>(NotFound());
    EXPECT_EQ(target.errorType()->index, 12);
    EXPECT_EQ(TypeInfo<InvalidArgument>::name(), "com.zelkor.ruxa.std.errors.invalid_argument");

    FileLocations location("main.cpp", {"a.h"});
    location.unknownFields = Struct("unknownFields", {});
    FileLocations taken = std::move(location);
    EXPECT_FALSE(location.unknownFields);  // NOLINT
}

TEST(StandardErrors, Definitions) {
    // The argument serves only to name a type. It is taken by value so that decltype(tag) is the
    // plain class, without const or a reference.
    auto describe = [](auto tag) {
        Ruxa::Data::DefinitionPtr out;
        N2D::Adapt<decltype(tag)>(&out);
        return out->ToString();
    };
    // A localization_param can hold a nested message whose params hold localization_param again.
    // The definition writes that inner occurrence as a `ref` by name, which keeps the text finite.
    std::string const messages =
        "messages:list<struct com.zelkor.ruxa.std.localizable_message{args:list<string>,default_message:string,"
        "id:string,localized:optional<string>,params:optional<list<struct map-entry{key:string,value:struct "
        "com.zelkor.ruxa.std.localization_param{d:optional<double>,dt:optional<date-time>,format:optional<string>,"
        "i:optional<long>,l:optional<struct com.zelkor.ruxa.std.nested_localizable_message{id:string,params:"
        "optional<list<struct map-entry{key:string,value:ref<com.zelkor.ruxa.std.localization_param>}>>}>,"
        "precision:optional<long>,s:optional<string>}}>>}>";
    EXPECT_EQ(describe(NotFound()), "error com.zelkor.ruxa.std.errors.not_found{data:optional<dynamic-structure>,"
                                    "error_type:optional<string>," + messages + "}");
    EXPECT_EQ(describe(Unauthenticated()),
              "error com.zelkor.ruxa.std.errors.unauthenticated{challenge:optional<string>,"
              "data:optional<dynamic-structure>,error_type:optional<string>," + messages + "}");
    EXPECT_EQ(describe(TransientIndication()),
              "struct com.zelkor.ruxa.std.errors.transient_indication{is_transient:boolean}");
    // substr(7) drops the leading "struct ", six letters and a space, leaving the name and the
    // fields.
    EXPECT_EQ(describe(ArgumentLocations()).substr(7), "com.zelkor.ruxa.std.errors.argument_locations{primary:string,"
                                                       "secondary:list<string>}");
    // The enumeration is described by the very function used for strings, which is why error_type
    // appears as optional<string> in the definitions above.
    EXPECT_EQ(N2D::AdaptMethod<ErrorEnumerations::Type>::Get(), N2D::AdaptMethod<std::string>::Get());
    Ruxa::Data::DefinitionPtr a, b;
    N2D::Adapt<AlreadyExists>(&a);
    N2D::Adapt<AlreadyExists>(&b);
    // Two requests give two separate objects with equal content, so definitions have to be
    // compared with Equals and not by pointer.
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->Equals(*b));
}

TEST(StandardErrors, ValidationChoosesOneCheck) {
    // Starts with an entry of its own to show that validation appends to the list and leaves what
    // is already there.
    std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
    InvalidArgument wrong;
    static_cast<Error&>(wrong) = static_cast<Error const&>(NotFound());
    // `plain` is a bare string and not an optional. The check for extra fields counts only
    // optionals that are set, so this field passes.
    wrong.unknownFields = Struct("unknownFields", {{"plain", Str("x")}});
    EXPECT_TRUE(Validator::isValid(wrong, Validator::EXTRA_FIELDS, messages));  // no type check then
    EXPECT_FALSE(Validator::isValid(wrong, Validator::DEFAULT, messages));

    Error error;
    // Of the four fields, b and a are optionals with a value and are reported; c is not an
    // optional and d is unset, so both pass. With the earlier entry that makes 3 messages.
    error.unknownFields = Struct("unknownFields", {{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")}, {"d", Unset()}});
    EXPECT_FALSE(Validator::isValid(error, Validator::EXTRA_FIELDS, messages));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.front().id, "earlier");
    // The first report is for `a`, although `b` was listed first: fields are visited in name
    // order. The arguments begin with the qualified C++ class name and the field's name.
    EXPECT_EQ(std::next(messages.begin())->args,
              (std::list<std::string>{"::Com::Zelkor::Ruxa::Std::Errors::Error", "a", ""}));
    // A structure that is not an error has no code to compare, and without unknown fields it is
    // valid in this mode.
    EXPECT_TRUE(Validator::isValid(TransientIndication(), Validator::EXTRA_FIELDS, messages));
    EXPECT_FALSE(TransientIndication().isTransient());
}

}  // namespace
