// The standard services: introspection and interposition types, and both services end to end.
#include <stdexcept>

#include <gtest/gtest.h>

#include <ruxa/packages/std_activation.h>
#include <ruxa/packages/std_interposition.h>
#include <ruxa/packages/std_introspection.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std::Introspection;
using namespace Com::Zelkor::Ruxa::Std::Interposition;
using Ruxa::BaseMessage;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using namespace RuxaTest;
using DataType = OperationSvc::DataDefinitionEnumerations::DataType;
using Definition = OperationSvc::DataDefinition;
using ResultType = InvocationResultEnumerations::ResultType;

std::shared_ptr<Definition const> Def(DataType::EnumType type) { return std::make_shared<Definition const>(type); }

TEST(Introspection, NamesAndEnumerations) {
    EXPECT_EQ(TypeInfo<Definition>::name(), "com.zelkor.ruxa.std.introspection.operation.data_definition");
    EXPECT_EQ(TypeInfo<DataType>::name(), "com.zelkor.ruxa.std.introspection.operation.data_definition.data_type");
    EXPECT_EQ(TypeInfo<ProviderSvc::Info>::name(), "com.zelkor.ruxa.std.introspection.provider.info");
    EXPECT_EQ(TypeInfo<ServiceSvc::AsyncServiceInterface>::name(), "com.zelkor.ruxa.std.introspection.service");
    EXPECT_EQ(TypeInfo<ResultType>::name(), "com.zelkor.ruxa.std.interposition.invocation_result.result_type");
    EXPECT_EQ(TypeInfo<OperationSvc::GetMethod::Input>::name(), TypeInfo<Ruxa::OperationInput>::name());
    EXPECT_EQ(DataType(20).index, 15);
    EXPECT_EQ(DataType(-1).index, 15);
    EXPECT_EQ(DataType(14).index, DataType::VOID);
    EXPECT_EQ(Ruxa::EnumFromString<DataType>("STRING").index, 11);
    EXPECT_EQ(DataType(std::string("STRING")).index, 15);
    Ruxa::Data::UnionCaseAnyEnumValue<OperationSvc::DataDefinitionAnnotations::NameUnionCases> isName;
    EXPECT_TRUE(isName("STRUCTURE_REF"));
    EXPECT_FALSE(isName("LIST"));
    EXPECT_FALSE(isName("_UNKNOWN"));
    EXPECT_FALSE(isName(""));
    EXPECT_STREQ(OperationSvc::DataDefinitionAnnotations::UnionTags::Strings::values[0], "type");

    auto info = Ruxa::Metadata::StructInfo::Create<ServiceSvc::Info>();
    EXPECT_EQ(info->name, "com.zelkor.ruxa.std.introspection.Service.Info");
    EXPECT_EQ(info->fields.at("operations")->text, "com.zelkor.ruxa.operation");
    EXPECT_EQ(Ruxa::Metadata::StructInfo::Create<ProviderSvc::Info>()->fields.at("id")->text, "com.zelkor.ruxa.provider");
}

TEST(Introspection, UnionValidation) {
    std::string const wire = "com.zelkor.ruxa.std.introspection.operation.data_definition";
    struct Case {
        Definition definition;
        char const* id;
        char const* field;
    };
    auto with = [](DataType::EnumType t, auto&& fill) {
        Definition d(t);
        fill(d);
        return d;
    };
    auto none = [](Definition&) {};
    std::map<std::string, std::shared_ptr<Definition const>> fields{{"a", Def(DataType::STRING)}};
    for (auto const& c : std::vector<Case>{
             {Definition(DataType::LIST), "ruxa.data.union.invalid.case.state.isnotset.short", "elementDefinition"},
             {Definition(), "ruxa.data.union.missing.tag.field", "type"},
             {Definition(std::string("NEWER")), "ruxa.data.union.missing.tag.field", "type"},
             {with(DataType::STRUCTURE, none), "ruxa.data.union.invalid.case.state.isnotset.short", "name"},
             {with(DataType::STRING, [&](Definition& d) { d.fields(fields); }),
              "ruxa.data.union.invalid.case.state.isset.short", "fields"},
             {with(DataType::OPTIONAL,
                   [&](Definition& d) { d.elementDefinition(Def(DataType::STRING)).name(std::string("n")); }),
              "ruxa.data.union.invalid.case.state.isset.short", "name"},
             {with(DataType::STRUCTURE, [](Definition& d) { d.name(std::string("s")); }), nullptr, nullptr},
             {with(DataType::STRING, none), nullptr, nullptr}}) {
        std::list<BaseMessage> messages;
        bool const valid = Validator::isValid(c.definition, Validator::DEFAULT, messages);
        EXPECT_EQ(valid, c.id == nullptr);
        if (!c.id) continue;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().id, c.id);
        EXPECT_EQ(messages.front().args.back(), c.field);
        if (std::string(c.id) != "ruxa.data.union.missing.tag.field") {
            EXPECT_EQ(messages.front().args.front(), wire);
        }
    }

    // Under policy 1 undeclared fields replace the union check.
    Definition list(DataType::LIST);
    std::list<BaseMessage> messages;
    list.unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    EXPECT_FALSE(Validator::isValid(list, Validator::EXTRA_FIELDS, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.extra"});
    list.unknownFields = Struct("unknownFields", {});
    EXPECT_TRUE(Validator::isValid(list, Validator::EXTRA_FIELDS, messages));

    // Nested definitions of an operation's info are validated; its error definitions are not.
    OperationSvc::Info operation(Def(DataType::STRING), nullptr, {Def(DataType::LIST)});
    messages.clear();
    EXPECT_FALSE(Validator::isValid(operation, Validator::DEFAULT, messages));
    EXPECT_TRUE(messages.empty());
    operation.outputDefinition(Def(DataType::VOID));
    EXPECT_TRUE(Validator::isValid(operation, Validator::DEFAULT, messages));

    InvocationResult result(ResultType::ERROR_RESULT);
    EXPECT_FALSE(Validator::isValid(result, Validator::DEFAULT, messages));
    result.error(Ruxa::Data::DynamicStructure());
    EXPECT_TRUE(Validator::isValid(result, Validator::DEFAULT, messages));
}

TEST(Introspection, InputValidationPutsItsSummaryFirst) {
    OperationSvc::GetMethod::Input input;
    input.unknownFields = Struct("unknownFields", {{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}});
    std::list<BaseMessage> messages{BaseMessage("M", "", {})};
    EXPECT_FALSE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
    std::vector<std::string> ids = Ids(messages);
    EXPECT_EQ(ids, (std::vector<std::string>{"ruxa.invoke.invalid.input", "M", "ruxa.data.compound.field.extra",
                                             "ruxa.data.compound.field.extra"}));
    EXPECT_EQ(messages.front().args.front(), "::Com::Zelkor::Ruxa::Std::Introspection::OperationSvc::Get");
    EXPECT_EQ(std::next(messages.begin(), 2)->args.front(),
              "::Com::Zelkor::Ruxa::Std::Introspection::OperationSvc::GetMethod::Input");
}

TEST(Introspection, DefinitionsDescribeTheRecursiveType) {
    Ruxa::Data::DefinitionPtr out;
    N2D::Adapt<Definition>(&out);
    auto const& d = static_cast<Ruxa::Data::StructDefinition const&>(*out);
    std::string names;
    for (auto const& f : d.fields()) names += f.first + " ";
    EXPECT_EQ(names, "element_definition fields name type ");
    auto const& element = static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d.field("element_definition"));
    EXPECT_EQ(element.tagField(), "type");
    ASSERT_EQ(element.element()->type(), Ruxa::Data::DefinitionType::STRUCTURE_REF);
    EXPECT_EQ(static_cast<Ruxa::Data::StructRefDefinition const&>(*element.element()).targetDefinition(), out);
    EXPECT_TRUE(element.caseTest()("LIST"));
    EXPECT_FALSE(element.caseTest()("_UNKNOWN"));
    EXPECT_EQ(d.field("name")->ToString(), "case<type,string>");
    EXPECT_EQ(d.field("fields")->ToString(),
              "case<type,list<struct map-entry{key:string,value:ref<" + d.name() + ">}>>");

    Ruxa::Data::DefinitionPtr info;
    N2D::Adapt<OperationSvc::Info>(&info);
    auto const& i = static_cast<Ruxa::Data::StructDefinition const&>(*info);
    EXPECT_EQ(i.field("input_definition"), i.field("output_definition"));
    EXPECT_EQ(static_cast<Ruxa::Data::ListDefinition const&>(*i.field("error_definitions")).element(),
              i.field("input_definition"));
    EXPECT_EQ(ServiceSvc::ListMethod::outputDef()->ToString(), "list<string>");
}

TEST(Introspection, ConversionsKeepTheTree) {
    auto leaf = Def(DataType::STRING);
    auto list = std::make_shared<Definition>(DataType::LIST);
    list->elementDefinition(leaf);
    auto structure = std::make_shared<Definition>(DataType::STRUCTURE);
    structure->name(std::string("com.x.s"));
    structure->fields(std::map<std::string, std::shared_ptr<Definition const>>{{"items", list}});
    OperationSvc::Info info(structure, Def(DataType::VOID), {});
    ValuePtr value;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(N2V::Adapt(info, &value, messages));
    OperationSvc::Info back;
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    ValuePtr again;
    ASSERT_TRUE(N2V::Adapt(back, &again, messages));
    EXPECT_EQ(Text(again), Text(value));
    EXPECT_EQ(back.inputDefinition()->fields()->at("items")->elementDefinition()->type().index, DataType::STRING);

    // A value of the right shape but a wrong list element names the expected type.
    OperationSvc::Info wrong;
    auto bad = Struct("i", {{"input_definition", Struct("d", {{"type", Str("VOID")}})},
                            {"output_definition", Struct("d", {{"type", Str("VOID")}})},
                            {"error_definitions", Strings({"x"})}});
    EXPECT_FALSE(V2N::Adapt(bad, &wrong, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast2"});
    EXPECT_EQ(messages.front().args.back(),
              "SharedPtr<com.zelkor.ruxa.std.introspection.operation.data_definition>");
}

TEST(Interposition, RecordsConvertAndValidate) {
    InvocationRequest request("com.x.svc", "get", Ruxa::Data::Opaque(Int(3)),
                              {std::make_shared<SecurityPrincipal const>("admins")});
    request.user(std::make_shared<SecurityPrincipal const>(SecurityPrincipal("ada").domain(std::string("corp"))));
    ValuePtr value;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(N2V::Adapt(request, &value, messages));
    EXPECT_EQ(Text(value),
              "com.zelkor.ruxa.std.interposition.invocation_request{groups: [com.zelkor.ruxa.std.interposition."
              "security_principal{domain: unset, name: \"admins\"}], operation_id: \"get\", operation_input: 3, "
              "service_id: \"com.x.svc\", user: optional(com.zelkor.ruxa.std.interposition.security_principal{"
              "domain: optional(\"corp\"), name: \"ada\"})}");
    InvocationRequest back;
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    EXPECT_EQ(back.user()->domain(), std::string("corp"));
    EXPECT_EQ(Text(back.operationInput().value), "3");
    // The conversion reads the parts of a value without counting references, except what a holder
    // keeps: that must outlive the value it was read from.
    request = InvocationRequest();
    value.reset();
    EXPECT_EQ(Text(back.operationInput().value), "3");

    InvocationResult result(ResultType::NORMAL_RESULT);
    result.output(Ruxa::Data::Opaque(Str("done")));
    ASSERT_TRUE(N2V::Adapt(result, &value, messages));
    InvocationResult resultBack;
    ASSERT_TRUE(V2N::Adapt(value, &resultBack, messages));
    EXPECT_TRUE(Validator::isValid(resultBack, Validator::DEFAULT, messages));
    Ruxa::Data::DefinitionPtr definition;
    N2D::Adapt<InvocationResult>(&definition);
    EXPECT_EQ(definition->ToString(),
              "struct com.zelkor.ruxa.std.interposition.invocation_result{error:case<result_type,dynamic-structure>,"
              "output:case<result_type,opaque>,result_type:string}");
}

}  // namespace

// The standard services end to end, against the example provider.
#include "provider.h"

namespace {

template <class T>
struct Got {
    boost::optional<T> value;
    std::shared_ptr<Ruxa::Data::ErrorValue const> error;
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, auto const&) {
            if (v) value = v;
            if (e) error = e;
        });
    }
};

class StandardServices : public testing::Test {
protected:
    void SetUp() override {
        Example::BindExampleProvider(*invoker, "test-provider");
        stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    }
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> stub;
};

TEST_F(StandardServices, IntrospectionDescribesTheProvider) {
    Got<std::shared_ptr<ProviderSvc::Info const>> provider;
    ProviderSvc::AsyncServiceStub::GetInstance(stub)->Get(nullptr, provider.Result());
    ASSERT_TRUE(provider.value);
    EXPECT_EQ((*provider.value)->id(), "test-provider");

    auto services = ServiceSvc::AsyncServiceStub::GetInstance(stub);
    Got<std::set<std::string>> list;
    services->List(nullptr, list.Result());
    ASSERT_TRUE(list.value);
    EXPECT_EQ(list.value->count("com.zelkor.ruxa.std.introspection.operation"), 1u);
    EXPECT_EQ(list.value->size(), 21u);  // quotas, activation, three introspection, eleven metamodel and five metadata services

    Got<std::shared_ptr<ServiceSvc::Info const>> service;
    services->Get("com.zelkor.ruxa.std.activation.activation_manager", nullptr, service.Result());
    ASSERT_TRUE(service.value);
    EXPECT_EQ((*service.value)->operations(), std::set<std::string>{"cancel"});
    Got<std::shared_ptr<ServiceSvc::Info const>> missing;
    services->Get("no.such.service", nullptr, missing.Result());
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->name(), "com.zelkor.ruxa.std.errors.not_found");

    Got<std::shared_ptr<OperationSvc::Info const>> operation;
    OperationSvc::AsyncServiceStub::GetInstance(stub)->Get("com.zelkor.ruxa.std.introspection.operation", "get",
                                                           nullptr, operation.Result());
    ASSERT_TRUE(operation.value);
    auto const& input = *(*operation.value)->inputDefinition();
    EXPECT_EQ(input.type().index, DataType::STRUCTURE);
    ASSERT_TRUE(input.fields());
    EXPECT_EQ(input.fields()->size(), 2u);
    EXPECT_EQ(input.fields()->at("operation_id")->type().index, DataType::STRING);
    EXPECT_EQ((*operation.value)->errorDefinitions().size(), 1u);
    // The output describes the recursive data definition, with a reference where it recurs.
    auto const& output = *(*operation.value)->outputDefinition();
    auto const& element = output.fields()->at("input_definition")->fields()->at("element_definition");
    EXPECT_EQ(element->type().index, DataType::OPTIONAL);
    EXPECT_EQ(element->elementDefinition()->type().index, DataType::STRUCTURE_REF);
}

TEST_F(StandardServices, ARunningCallIsCancelledThroughTheActivationService) {
    auto quotas = Example::Quotas::QuotaSvc::AsyncServiceStub::GetInstance(stub);
    auto manager = Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(stub);
    auto activation = Ruxa::Core::AsyncActivation::GetInstance();
    Got<Ruxa::Void> slow;
    quotas->Reserve("ada", 1, std::string("slow"), activation, slow.Result());
    EXPECT_FALSE(slow.value || slow.error);
    Got<Ruxa::Void> cancel;
    manager->Cancel(activation->id(), nullptr, cancel.Result());
    EXPECT_TRUE(cancel.value);
    ASSERT_TRUE(slow.error);
    EXPECT_EQ(slow.error->name(), "com.zelkor.ruxa.std.errors.canceled");
    Got<Ruxa::Void> again;
    manager->Cancel(activation->id(), nullptr, again.Result());
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->name(), "com.zelkor.ruxa.std.errors.not_found");
}

// The answers one call receives; with `throws`, its callback throws on each.
struct Answers {
    std::size_t values = 0;
    std::vector<std::string> errors;
    bool throws = false;
    Ruxa::AsyncResult<Ruxa::Void> Result() {
        return Ruxa::AsyncResult<Ruxa::Void>::Callback([this](auto const& v, auto const& e, auto const&) {
            if (v) ++values;
            if (e) errors.push_back(e->name());
            if (throws) throw std::runtime_error("the client's callback fails");
        });
    }
};

// Calls that share an activation identifier: two under one explicit activation, and two made
// without one, which carry copies of the core stub's default activation. Each call is answered
// once, cancelled or not, and a call answered on its own is not left to cancel.
TEST_F(StandardServices, CallsSharingAnActivationAreEachCancelledOnce) {
    auto quotas = Example::Quotas::QuotaSvc::AsyncServiceStub::GetInstance(stub);
    auto manager = Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(stub);
    std::string const canceled = "com.zelkor.ruxa.std.errors.canceled";
    for (bool const explicitActivation : {true, false}) {
        SCOPED_TRACE(explicitActivation ? "one explicit activation" : "no activation");
        auto const activation = explicitActivation ? Ruxa::Core::AsyncActivation::GetInstance() : nullptr;
        std::string const id = explicitActivation ? activation->id() : stub->defaultActivation()->id();
        Answers first, second, quick;
        quotas->Reserve("ada", 1, std::string("slow"), activation, first.Result());
        quotas->Reserve("ada", 2, std::string("slow"), activation, second.Result());
        quotas->Reserve("ada", 3, boost::none, activation, quick.Result());
        EXPECT_EQ(first.values + first.errors.size() + second.values + second.errors.size(), 0u);
        EXPECT_EQ(quick.values, 1u);
        EXPECT_TRUE(quick.errors.empty());

        Answers cancel;
        manager->Cancel(id, nullptr, cancel.Result());
        EXPECT_EQ(cancel.values, 1u);
        EXPECT_TRUE(cancel.errors.empty());
        for (Answers const* slow : {&first, &second}) {
            EXPECT_EQ(slow->values, 0u);
            EXPECT_EQ(slow->errors, std::vector<std::string>{canceled});
        }
        EXPECT_EQ(quick.values, 1u);
        EXPECT_TRUE(quick.errors.empty());

        // Nothing is left under the identifier.
        Answers again;
        manager->Cancel(id, nullptr, again.Result());
        EXPECT_EQ(again.values, 0u);
        EXPECT_EQ(again.errors, std::vector<std::string>{"com.zelkor.ruxa.std.errors.not_found"});
        EXPECT_EQ(first.errors.size() + second.errors.size(), 2u);
    }
}

// Two slow reservations made without an activation share the default one's identifier; the
// callback of one of them, or of both, throws when the cancellation answers it. Every call taken
// out is answered all the same, once, and the cancel succeeds: what a cancelled call's client
// throws is not the canceller's. Nothing is left to cancel.
TEST_F(StandardServices, ACancellationAnswersEveryCallWhateverACallbackThrows) {
    auto quotas = Example::Quotas::QuotaSvc::AsyncServiceStub::GetInstance(stub);
    auto manager = Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(stub);
    std::string const canceled = "com.zelkor.ruxa.std.errors.canceled";
    struct Case {
        char const* what;
        bool firstThrows;
        bool secondThrows;
    };
    for (auto const& c : {Case{"the first callback throws", true, false}, Case{"the second throws", false, true},
                          Case{"both throw", true, true}}) {
        SCOPED_TRACE(c.what);
        Answers first, second;
        first.throws = c.firstThrows;
        second.throws = c.secondThrows;
        quotas->Reserve("ada", 1, std::string("slow"), nullptr, first.Result());
        quotas->Reserve("grace", 2, std::string("slow"), nullptr, second.Result());
        Answers cancel;
        EXPECT_NO_THROW(manager->Cancel(stub->defaultActivation()->id(), nullptr, cancel.Result()));
        EXPECT_EQ(cancel.values, 1u);
        EXPECT_EQ(cancel.errors, std::vector<std::string>{});
        for (Answers const* slow : {&first, &second}) {
            EXPECT_EQ(slow->values, 0u);
            EXPECT_EQ(slow->errors, std::vector<std::string>{canceled});
        }

        Answers again;
        manager->Cancel(stub->defaultActivation()->id(), nullptr, again.Result());
        EXPECT_EQ(again.values, 0u);
        EXPECT_EQ(again.errors, std::vector<std::string>{"com.zelkor.ruxa.std.errors.not_found"});
        EXPECT_EQ(first.errors.size() + second.errors.size(), 2u);
    }
}

TEST_F(StandardServices, TheCancelInputIsCheckedForExtraFields) {
    auto id = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.activation.activation_manager"),
        "cancel");
    std::shared_ptr<Ruxa::Core::MethodResult const> answer;
    invoker->Invoke(id, Struct("in", {{"activation_id", Str("x")}, {"extra", Opt(Str("1"))}}),
                    Ruxa::Core::AsyncActivation::GetInstance(),
                    [&answer](auto const& r, auto const&, auto&&) { answer = r; });
    ASSERT_TRUE(answer && answer->error());
    EXPECT_EQ(answer->error()->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
    auto const& first = static_cast<Ruxa::Data::CompoundValue const&>(*answer->error()->messages()->values().front());
    EXPECT_EQ(Text(first.fields().at("id")), "ruxa.invoke.invalid.input");
    EXPECT_EQ(Text(first.fields().at("args")),
              "[\"::Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::Cancel\"]");
}

}  // namespace

namespace {

// Records the resource identifier each call carries.
class RecordingOperations final : public OperationSvc::AsyncServiceInterface {
public:
    std::vector<std::string> resources;
    void List(std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        resources.push_back(activation->resourceId());
        result(std::set<std::string>{});
    }
    void Get(std::string const&, std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<OperationSvc::Info const>> const& result) override {
        resources.push_back(activation->resourceId());
        result(std::make_shared<OperationSvc::Info const>(Def(DataType::VOID), Def(DataType::VOID),
                                                          std::list<std::shared_ptr<Definition const>>{}));
    }
};

TEST(ServiceBinding, ResourceIdentifiersAndLifetimes) {
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    auto recording = std::make_shared<RecordingOperations>();
    std::weak_ptr<RecordingOperations> watch = recording;
    invoker->Register(OperationSvc::AsyncServiceBinder::BindImplementation(recording));
    auto client = OperationSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    auto ignore = [](auto const&, auto const&, auto const&) {};
    client->Get("com.x.svc", "whatever", nullptr,
                Ruxa::AsyncResult<std::shared_ptr<OperationSvc::Info const>>::Callback(ignore));
    client->List("", nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback(ignore));
    EXPECT_EQ(recording->resources, (std::vector<std::string>{"com.zelkor.ruxa.service.com.x.svc",
                                                              "com.zelkor.ruxa.service."}));

    EXPECT_TRUE(ProviderSvc::GetMethod::errorDefs().empty());
    EXPECT_TRUE(ServiceSvc::ListMethod::errorDefs().empty());
    EXPECT_EQ(OperationSvc::ListMethod::outputDef()->ToString(), "list<string>");

    // Releasing the bound interface releases everything the binding holds of the implementation.
    recording.reset();
    invoker->Unregister("com.zelkor.ruxa.std.introspection.operation");
    EXPECT_TRUE(watch.expired());
}

}  // namespace
