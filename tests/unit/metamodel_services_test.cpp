// The metamodel services end to end: client stub, in-process invoker, binder, filters and
// implementation, and the method signals and filters on their own.
#include <functional>

#include <gtest/gtest.h>

#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/std_errors.h>

#include "provider.h"
#include "services.h"
#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Metadata::Metamodel;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Core::MethodResult;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::ErrorValue;
using Ruxa::Provider::AsyncApiInterface;
using Ruxa::Provider::AsyncApiMethodSignal;
using namespace RuxaTest;
using SourceType = Com::Zelkor::Ruxa::Metadata::SourceType;
using Activation = std::shared_ptr<AsyncActivation> const&;

// These two prefixes end in their separator, so that a name can be appended directly. kService +
// "source" is a service identifier as sent in calls, while kScope + "SourceSvc::Create" is the C++
// style name that refusal messages carry as an argument.
std::string const kService = "com.zelkor.ruxa.metadata.metamodel.";
std::string const kScope = "::Com::Zelkor::Ruxa::Metadata::Metamodel::";
std::string const kSpec = "com.zelkor.ruxa.metadata.metamodel.source.create_spec";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// What a client's result object receives.
template <class T>
struct Got {
    // Set when the final report carried a value. Where T is itself a shared pointer, a set value
    // can still hold null, which is why the tests check both `got.value` and `*got.value` before
    // they read further.
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    // Counts final reports, so that a test can tell one answer (1) from no answer (0) or a
    // repeated one (2). The value and error alone can't show this, as a later report overwrites
    // them.
    int finals = 0;
    // The callback keeps a pointer to this object, so the Got must stay in place until the call
    // has reported. The tests read the fields straight after the call and so rely on the report
    // having arrived by then.
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, auto const&) {
            // A report with neither a value nor an error is progress, not an answer. Counting it
            // would make finals wrong for calls that report progress first.
            if (!v && !e) return;
            ++finals;
            value = v;
            error = e;
        });
    }
    // Gives "" when there is no error, so a test can compare names without checking the pointer.
    // An empty name doesn't prove success by itself: it's also what an unanswered call leaves, so
    // tests of success look at the value too.
    std::string ErrorName() const { return error ? error->name() : ""; }
};

template <class E>
Ruxa::Data::NativeError Native() {
    // The error is default-constructed, so what identifies it to the client is its type. The
    // implementation below passes the result as the third argument of a report, after the value
    // and the error value and before the progress.
    return Ruxa::Data::NativeError(std::make_shared<E const>());
}

// One implementation of every metamodel service, which records what reaches it and answers as
// the identifiers it is given ask.
class Metamodel final : public ComponentSvc::AsyncServiceInterface,
                        public EnumerationSvc::AsyncServiceInterface,
                        public PackageSvc::AsyncServiceInterface,
                        public Resource::ModelSvc::AsyncServiceInterface,
                        public ResourceSvc::AsyncServiceInterface,
                        public Service::HiddenSvc::AsyncServiceInterface,
                        public Service::OperationSvc::AsyncServiceInterface,
                        public ServiceSvc::AsyncServiceInterface,
                        public SourceSvc::AsyncServiceInterface,
                        public StructureSvc::AsyncServiceInterface {
public:
    // Grows by one entry per call that reaches the implementation. Tests clear it before a call;
    // if it is still empty afterwards, the call was refused on the way.
    std::vector<std::string> resources;  // the activation's resource identifier, per call
    // Holds the `spec` of the latest create, recorded before the answer is chosen, so it is set
    // even for a create that ends in an error. Tests reset it first and take null to mean that the
    // input was refused earlier.
    std::shared_ptr<SourceSvc::CreateSpec const> spec;
    // Must be set before get("served") is called; while it is null, that call gives the same
    // answer as get("null").
    std::shared_ptr<ComponentData const> served;  // the answer to get("served")
    // The outer optional tells whether a call arrived, the inner one is the argument it brought.
    // After a call without an identifier the outer is set and the inner is not, which a single
    // optional couldn't tell from no call.
    boost::optional<boost::optional<std::string>> source;  // reload's and fingerprint's argument

    // Seven services share this signature.
    void List(Activation a, Ruxa::AsyncResult<std::list<std::string>> const& r) override {
        Seen(a);
        // Deliberately out of alphabetical order: if the values were sorted on the way to the
        // client, the test that expects "b" before "a" would fail.
        r(std::list<std::string>{"b", "a"});
    }
    // Differs from the overload above in the element container of the result alone. The set is
    // what the resource service answers with, and the list belongs to the seven others, so the
    // container type in the signature decides which service is being implemented.
    void List(Activation a, Ruxa::AsyncResult<std::set<std::string>> const& r) override {
        Seen(a);
        r(std::set<std::string>{"x"});
    }
    void List(std::string const& id, Activation a, Ruxa::AsyncResult<std::set<std::string>> const& r) override {
        Seen(a);
        // An error is reported with no value and no error value, just the native error. The other
        // identifiers are echoed in the answer, so "r" gives the set {"r"} and shows that the
        // parameter arrived.
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        r(std::set<std::string>{id});
    }
    void List(std::string const& id, Activation a, Ruxa::AsyncResult<std::list<std::string>> const& r) override {
        Seen(a);
        // The list form with an identifier serves the operations of a service, while the set form
        // above serves the models of a resource. Both echo the identifier.
        r(std::list<std::string>{id});
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<ComponentData const>> const& r) override {
        // Recorded before the identifier is examined, so the special answers below count as calls
        // too. An identifier with no special meaning, such as "c1", gives a component whose info
        // is named "c1" and whose fingerprint is "f-c1".
        Seen(a);
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        if (id == "served") return r(served);
        // A null result and, on the next line, a component with null info are both values that
        // can't be converted for sending. They let a test watch the provider side turn them into
        // an internal error.
        if (id == "null") return r(std::shared_ptr<ComponentData const>());
        if (id == "no-info") return r(std::make_shared<ComponentData const>(nullptr, "f"));
        if (id == "both") {
            // Reports a value and a native error in one call. The client is expected to get
            // not_found and no value.
            return r(std::make_shared<ComponentData const>(std::make_shared<ComponentInfo const>(), "f"), nullptr,
                     Native<Errors::NotFound>(), Progress{});
        }
        if (id == "twice") {
            // Copied before the first answer, because a result object can be spent by its final
            // report. Calling the copy then attempts a second final answer, and the client must
            // still see "first" and one report.
            auto copy = r;
            r(std::make_shared<ComponentData const>(std::make_shared<ComponentInfo const>(), "first"));
            return copy(std::make_shared<ComponentData const>(std::make_shared<ComponentInfo const>(), "second"));
        }
        auto info = std::make_shared<ComponentInfo const>(id, Packages{}, Meta{}, "doc");
        r(std::make_shared<ComponentData const>(info, "f-" + id));
    }
    void Fingerprint(std::string const& id, Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        Seen(a);
        // Uses the same formula as the component returned by Get, so for an ordinary identifier
        // both operations agree: "c2" gives "f-c2".
        r("f-" + id);
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<EnumerationInfo const>> const& r) override {
        Seen(a);
        r(std::make_shared<EnumerationInfo const>(id, std::list<std::shared_ptr<EnumerationValueInfo const>>{}, Meta{}, ""));
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<PackageInfo const>> const& r) override {
        Seen(a);
        r(std::make_shared<PackageInfo const>(id, Structures{}, Enumerations{}, Services{}, Meta{}, ""));
    }
    void Get(std::string const&, std::string const& operation, Activation a,
             Ruxa::AsyncResult<std::shared_ptr<OperationInfo const>> const& r) override {
        Seen(a);
        // The category and the field that belongs to it are set together: BUILTIN goes with
        // builtinType. A type is a union, so a category without its field would not describe
        // anything that Show, further down, could print.
        auto type = std::make_shared<Type const>(Type(TypeEnumerations::Category::BUILTIN).builtinType(
            TypeEnumerations::BuiltinType(TypeEnumerations::BuiltinType::VOID)));
        // The operation's name comes from the second parameter; the service identifier is left
        // unnamed because it affects just the resource identifier that Seen records.
        r(std::make_shared<OperationInfo const>(operation, std::list<std::shared_ptr<FieldInfo const>>{},
                                                std::make_shared<OperationResultInfo const>(type, Meta{}, ""),
                                                std::list<std::shared_ptr<ErrorInfo const>>{}, Meta{}, ""));
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<ServiceInfo const>> const& r) override {
        Seen(a);
        r(std::make_shared<ServiceInfo const>(id, std::map<std::string, std::shared_ptr<OperationInfo const>>{}, Structures{},
                                              Enumerations{}, std::map<std::string, std::shared_ptr<ConstantInfo const>>{},
                                              Meta{}, ""));
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<StructureInfo const>> const& r) override {
        Seen(a);
        r(std::make_shared<StructureInfo const>(id, StructureInfoEnumerations::Type::STRUCTURE, Enumerations{},
                                                std::map<std::string, std::shared_ptr<ConstantInfo const>>{},
                                                std::list<std::shared_ptr<FieldInfo const>>{}, Meta{}, ""));
    }
    void Create(std::string const& id, std::shared_ptr<SourceSvc::CreateSpec const> const& s, Activation a,
                Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a);
        // Stored ahead of the choice of answer, so the `spec` can be inspected for failing
        // identifiers as well.
        spec = s;
        if (id == "exists") return r(boost::none, nullptr, Native<Errors::AlreadyExists>(), Progress{});
        if (id == "bad") return r(boost::none, nullptr, Native<Errors::InvalidArgument>(), Progress{});
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        // Unauthorized isn't among the errors that create declares, which are already_exists,
        // invalid_argument and not_found. This answer shows what happens to an error outside that
        // list.
        if (id == "undeclared") return r(boost::none, nullptr, Native<Errors::Unauthorized>(), Progress{});
        if (id == "malformed") {
            // A declared error whose fields do not match its definition.
            auto error = ErrorValue::GetInstance(kNotFound);
            // The definition has a list of messages here, so the number 1 can't match it. The name
            // alone would be accepted as a declared error; the wrong field is what turns the
            // answer into an internal server error for the client.
            error->SetField("messages", Int(1));
            return r.error(error);
        }
        r(Ruxa::Void{});
    }
    void Delete(std::string const&, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a);
        r(Ruxa::Void{});
    }
    void Get(std::string const&, Activation a, Ruxa::AsyncResult<std::shared_ptr<SourceSvc::Info const>> const& r) override {
        Seen(a);
        // A FILE source is given its filepath, the field its type selects, so the info is a
        // complete union and converts without complaint.
        r(std::make_shared<SourceSvc::Info const>(SourceSvc::Info("d", SourceType::FILE).filepath(std::string("/m"))));
    }
    void Reload(boost::optional<std::string> const& id, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a);
        // Assigning sets the outer optional even when id is empty, so the test can see that reload
        // ran without an identifier.
        source = id;
        r(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const& id, Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        Seen(a);
        source = id;
        // "all" marks the answer to a call without an identifier; with "s" the answer is "s". The
        // client can so confirm from the result alone whether the optional arrived set.
        r(id.value_or("all"));
    }

private:
    using Meta = std::map<std::string, std::shared_ptr<ElementMap const>>;
    using Packages = std::map<std::string, std::shared_ptr<PackageInfo const>>;
    using Structures = std::map<std::string, std::shared_ptr<StructureInfo const>>;
    using Enumerations = std::map<std::string, std::shared_ptr<EnumerationInfo const>>;
    using Services = std::map<std::string, std::shared_ptr<ServiceInfo const>>;
    // Reads the activation without a null check, so it relies on the caller to supply one. Called
    // first in the methods above, it records the identifier as the implementation sees it, after
    // the binder has written the operation's prefix and parameter.
    void Seen(Activation a) { resources.push_back(a->resourceId()); }
};

// Every binder of the package, with or without an implementation.
std::vector<std::shared_ptr<AsyncApiInterface>> BindAll(std::shared_ptr<Metamodel> const& m) {
    // The order matters: the binding test compares this vector by position with its own table, so
    // a binder added here needs its row at the same index there. The identifier service gets a
    // null pointer because Metamodel doesn't implement it. Passing null for m leaves the other
    // binders without an implementation as well.
    return {ComponentSvc::AsyncServiceBinder::BindImplementation(m),
            EnumerationSvc::AsyncServiceBinder::BindImplementation(m),
            MetadataIdentifierSvc::AsyncServiceBinder::BindImplementation(nullptr),
            PackageSvc::AsyncServiceBinder::BindImplementation(m),
            Resource::ModelSvc::AsyncServiceBinder::BindImplementation(m),
            ResourceSvc::AsyncServiceBinder::BindImplementation(m),
            Service::HiddenSvc::AsyncServiceBinder::BindImplementation(m),
            Service::OperationSvc::AsyncServiceBinder::BindImplementation(m),
            ServiceSvc::AsyncServiceBinder::BindImplementation(m),
            SourceSvc::AsyncServiceBinder::BindImplementation(m),
            StructureSvc::AsyncServiceBinder::BindImplementation(m)};
}

// A structure result by its name, anything else by its text.
std::string Shape(DefinitionPtr const& d) {
    if (!d) return "null";
    // The type is checked before the cast because the cast itself checks nothing. Structures and
    // errors both go through StructDefinition and are shown by name, such as
    // com.zelkor.ruxa.std.errors.not_found; a list of strings is shown as "list<string>".
    if (d->type() == Ruxa::Data::DefinitionType::STRUCTURE || d->type() == Ruxa::Data::DefinitionType::ERROR)
        return static_cast<Ruxa::Data::StructDefinition const&>(*d).name();
    return d->ToString();
}

// The parameters of an input definition, "name:shape" in the definition's order.
std::string Params(DefinitionPtr const& d) {
    // Takes a structure definition: the cast below is unchecked, so the caller has to test the
    // type first. The order isn't that of the C++ parameters: the get of the operation service
    // takes the service first but gives "operation_id:string,service_id:string". Without fields
    // the result is empty.
    std::string out;
    for (auto const& [name, field] : static_cast<Ruxa::Data::StructDefinition const&>(*d).fields())
        out += (out.empty() ? "" : ",") + name + ":" + Shape(field);
    return out;
}

TEST(MetamodelDescriptors, NamesDefinitionsAndDeclaredErrors) {
    struct Row {
        // The first four members are read from the method class, the last four are what the table
        // expects of them. Keeping both in one row lets the loop below compare them without
        // knowing the method's type.
        std::string name;
        DefinitionPtr input;
        DefinitionPtr output;
        std::list<DefinitionPtr> errors;
        char const* method;
        char const* params;
        std::string result;
        std::vector<std::string> declared;
    };
    // The method object is passed just for its type: M is deduced from it and its static functions
    // are called. A row without a fourth argument expects no declared errors.
    auto row = [](auto method, char const* name, char const* params, std::string result,
                  std::vector<std::string> declared = {}) {
        using M = decltype(method);
        // The definitions are built here, once per row, and kept. The end of the test compares one
        // of them with a freshly built definition.
        return Row{M::methodName(), M::inputDef(), M::outputDef(), M::errorDefs(), name, params, std::move(result),
                   std::move(declared)};
    };
    std::string const exists = "com.zelkor.ruxa.std.errors.already_exists";
    std::string const strings = "list<string>";
    std::string const m = kService;
    std::vector<Row> const rows{
        row(ComponentSvc::ListMethod{}, "list", "", strings),
        row(ComponentSvc::GetMethod{}, "get", "component_id:string", m + "component_data", {kNotFound}),
        row(ComponentSvc::FingerprintMethod{}, "fingerprint", "component_id:string", "string", {kNotFound}),
        row(EnumerationSvc::ListMethod{}, "list", "", strings),
        row(EnumerationSvc::GetMethod{}, "get", "enumeration_id:string", m + "enumeration_info", {kNotFound}),
        row(PackageSvc::ListMethod{}, "list", "", strings),
        row(PackageSvc::GetMethod{}, "get", "package_id:string", m + "package_info", {kNotFound}),
        row(Resource::ModelSvc::ListMethod{}, "list", "resource_id:string", strings, {kNotFound}),
        row(ResourceSvc::ListMethod{}, "list", "", strings),
        row(Service::HiddenSvc::ListMethod{}, "list", "", strings),
        row(Service::OperationSvc::ListMethod{}, "list", "service_id:string", strings, {kNotFound}),
        row(Service::OperationSvc::GetMethod{}, "get", "operation_id:string,service_id:string", m + "operation_info",
            {kNotFound}),
        row(ServiceSvc::ListMethod{}, "list", "", strings),
        row(ServiceSvc::GetMethod{}, "get", "service_id:string", m + "service_info", {kNotFound}),
        row(SourceSvc::CreateMethod{}, "create", "source_id:string,spec:com.zelkor.ruxa.metadata.metamodel.source.create_spec",
            "void", {exists, kInvalid, kNotFound}),
        row(SourceSvc::DeleteMethod{}, "delete", "source_id:string", "void", {kNotFound}),
        row(SourceSvc::GetMethod{}, "get", "source_id:string", m + "source.info", {kNotFound}),
        row(SourceSvc::ListMethod{}, "list", "", strings),
        row(SourceSvc::ReloadMethod{}, "reload", "source_id:optional<string>", "void", {kNotFound}),
        row(SourceSvc::FingerprintMethod{}, "fingerprint", "source_id:optional<string>", "string", {kNotFound}),
        row(StructureSvc::ListMethod{}, "list", "", strings),
        row(StructureSvc::GetMethod{}, "get", "structure_id:string", m + "structure_info", {kNotFound}),
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.result + " " + r.method + "(" + r.params + ")");
        EXPECT_EQ(r.name, r.method);
        // Fatal on purpose: Params casts the input to a structure definition without checking, so
        // going on with another type would be undefined behaviour.
        ASSERT_EQ(r.input->type(), Ruxa::Data::DefinitionType::STRUCTURE);
        // The inputs share one definition name, whatever the operation. The parameters compared on
        // the next line are therefore what sets one input apart from another.
        EXPECT_EQ(Shape(r.input), Ruxa::Data::TypeInfo<Ruxa::OperationInput>::name());
        EXPECT_EQ(Params(r.input), r.params);
        EXPECT_EQ(Shape(r.output), r.result);
        std::vector<std::string> declared;
        for (auto const& e : r.errors) {
            EXPECT_EQ(e->type(), Ruxa::Data::DefinitionType::ERROR);
            declared.push_back(Shape(e));
        }
        // Compares the order as well as the names, so for create the expected sequence is
        // already_exists, invalid_argument, not_found.
        EXPECT_EQ(declared, r.declared);
    }
    // Each call builds new definitions that describe the same thing.
    auto again = SourceSvc::CreateMethod::inputDef();
    // Row 14, counted from 0, is SourceSvc's create. Adding or moving a row before it means
    // adjusting the index here and below. This line compares the pointers, which must differ, and
    // the next one the contents, which must not.
    EXPECT_NE(again, rows[14].input);
    EXPECT_TRUE(again->Equals(*rows[14].input));
}

TEST(MetamodelBinding, IdentifiersSlotsAndConstants) {
    auto const bound = BindAll(std::make_shared<Metamodel>());
    // Pairs a service name, without the common prefix, with its operations in the order the binder
    // publishes them. The order isn't alphabetical: the source service has create, delete, get,
    // list, reload and then fingerprint. The empty row is the identifier service, which binds no
    // operation.
    std::vector<std::pair<std::string, std::vector<std::string>>> const expected{
        {"component", {"list", "get", "fingerprint"}},
        {"enumeration", {"list", "get"}},
        {"metadata_identifier", {}},
        {"package", {"list", "get"}},
        {"resource.model", {"list"}},
        {"resource", {"list"}},
        {"service.hidden", {"list"}},
        {"service.operation", {"list", "get"}},
        {"service", {"list", "get"}},
        {"source", {"create", "delete", "get", "list", "reload", "fingerprint"}},
        {"structure", {"list", "get"}},
    };
    // Fatal because the loop runs to the size of one vector and indexes the other with the same i.
    ASSERT_EQ(bound.size(), expected.size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(bound[i]->identifier()->name(), kService + expected[i].first);
        std::vector<std::string> slots;
        for (auto const& method : bound[i]->methods()) slots.push_back(method->methodName());
        EXPECT_EQ(slots, expected[i].second);
    }
    // The service's name can also be had from its interface type, without a binder, and must agree
    // with the identifier that the binder publishes for row 7 of the table.
    EXPECT_EQ(Ruxa::Data::TypeInfo<Service::OperationSvc::AsyncServiceInterface>::name(), kService + "service.operation");

    // The identifier service publishes nothing, whatever it is given.
    auto empty = MetadataIdentifierSvc::AsyncServiceBinder::BindImplementation(nullptr, nullptr);
    EXPECT_EQ(empty->identifier()->name(), kService + "metadata_identifier");
    EXPECT_TRUE(empty->methods().empty());

    // The operation service has a resource type of its own here, although its calls are recorded
    // under the service prefix. That follows from their first parameter, a service identifier, as
    // the test of resource identifiers shows.
    std::vector<std::pair<char const*, char const*>> const constants{
        {ComponentSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.component"},
        {EnumerationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.enumeration"},
        {PackageSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.package"},
        {ResourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.resource"},
        {Service::OperationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.operation"},
        {ServiceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.service"},
        {SourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.metadata.metamodel.source"},
        {StructureSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.structure"},
        {MetadataIdentifierSvc::Constants::CANONICAL_NAME, "CanonicalName"},
        {MetadataIdentifierSvc::Constants::HAS_FIELDS_OF, "HasFieldsOf"},
        {MetadataIdentifierSvc::Constants::IS_ONE_OF, "IsOneOf"},
        {MetadataIdentifierSvc::Constants::UNION_TAG, "UnionTag"},
        {MetadataIdentifierSvc::Constants::UPDATE, "Update"},
    };
    // Compares the characters. EXPECT_EQ on two char pointers would compare addresses, which may
    // differ for equal texts.
    for (auto const& [actual, text] : constants) EXPECT_STREQ(actual, text);
}

TEST(MetamodelBinding, WithoutAnImplementationEverySignalAnswersUnconnected) {
    // The identifier service takes part but has no methods, so it adds nothing to the inner loop.
    for (auto const& interface : BindAll(nullptr)) {
        for (auto const& method : interface->methods()) {
            SCOPED_TRACE(interface->identifier()->name() + "." + method->methodName());
            std::shared_ptr<MethodResult const> answer;
            // A bare text isn't a valid input for these operations, yet the expected answer
            // mentions the missing connection alone. The callback writes to a local through a
            // reference, so the answer has to arrive before Invoke returns.
            method->Invoke(Str("anything"), nullptr, [&answer](auto const& r, auto const&, auto&&) { answer = r; });
            // Tells a missing answer, or an unexpected success, from the error that the next lines
            // read.
            ASSERT_TRUE(answer && answer->error());
            EXPECT_EQ(answer->error()->name(), kInternal);
            EXPECT_EQ(MessageIds(answer->error()), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
        }
    }
}

class MetamodelCalls : public InProcessCalls {
protected:
    // The base class receives the package prefix, so the tests can name services briefly, as in
    // Send("source", "create", ...).
    MetamodelCalls() : InProcessCalls(kService) {}
    // Runs once the fixture is constructed, so impl already exists and the binders share the same
    // object that the tests inspect.
    void SetUp() override { Register(BindAll(impl)); }

    // Created anew for each test, since gtest constructs a fixture object per test; records left
    // by one test can't be mistaken for calls of another. Within a test the records pile up and
    // have to be cleared by hand.
    std::shared_ptr<Metamodel> impl = std::make_shared<Metamodel>();
};

// A complete `spec`: the type FILE comes with the field it selects. Tests that aren't about the
// `spec` use it so that a refusal can't come from the union check.
std::shared_ptr<SourceSvc::CreateSpec const> FileSpec(std::string const& path) {
    return std::make_shared<SourceSvc::CreateSpec const>(
        SourceSvc::CreateSpec("local", SourceType::FILE).filepath(path));
}

// The resource identifier is the operation's prefix and its first parameter; operations without
// a prefix leave the one the call came with.
TEST_F(MetamodelCalls, ResourceIdentifiersComeFromThePrefixAndTheFirstParameter) {
    // The clients are created before the table and outlive it, because the lambdas in the table
    // hold them by reference and run later, in the loop.
    auto component = Client<ComponentSvc>();
    auto enumeration = Client<EnumerationSvc>();
    auto package = Client<PackageSvc>();
    auto model = Client<Resource::ModelSvc>();
    auto resource = Client<ResourceSvc>();
    auto hidden = Client<Service::HiddenSvc>();
    auto operation = Client<Service::OperationSvc>();
    auto service = Client<ServiceSvc>();
    auto source = Client<SourceSvc>();
    auto structure = Client<StructureSvc>();
    // Put on the activation before each call. Seeing it again in the record means the operation
    // wrote no identifier of its own.
    std::string const preset = "preset";
    std::string const sources = "com.zelkor.ruxa.metadata.metamodel.source.";
    struct Case {
        char const* call;
        // Stored as a function because the call has to wait until the loop has cleared the record
        // and prepared a fresh activation.
        std::function<void(Activation)> send;
        std::string resource;
    };
    // Three groups of rows are worth a look. An empty identifier still gets the prefix and ends in
    // its dot. Both operations of the operation service use the service prefix, as their first
    // parameter is a service. Reload and fingerprint of a source take an optional identifier and
    // leave the preset alone, even when it is given.
    std::vector<Case> const cases{
        {"component list", [&](Activation a) { component->List(a, Ignored()); }, preset},
        {"component get", [&](Activation a) { component->Get("c1", a, Ignored()); }, "com.zelkor.ruxa.component.c1"},
        {"component fingerprint", [&](Activation a) { component->Fingerprint("c2", a, Ignored()); },
         "com.zelkor.ruxa.component.c2"},
        {"component get, empty id", [&](Activation a) { component->Get("", a, Ignored()); }, "com.zelkor.ruxa.component."},
        {"enumeration list", [&](Activation a) { enumeration->List(a, Ignored()); }, preset},
        {"enumeration get", [&](Activation a) { enumeration->Get("e", a, Ignored()); }, "com.zelkor.ruxa.enumeration.e"},
        {"package list", [&](Activation a) { package->List(a, Ignored()); }, preset},
        {"package get", [&](Activation a) { package->Get("p", a, Ignored()); }, "com.zelkor.ruxa.package.p"},
        {"model list", [&](Activation a) { model->List("r", a, Ignored()); }, "com.zelkor.ruxa.resource.r"},
        {"resource list", [&](Activation a) { resource->List(a, Ignored()); }, preset},
        {"hidden list", [&](Activation a) { hidden->List(a, Ignored()); }, preset},
        {"operation list", [&](Activation a) { operation->List("s", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"operation get", [&](Activation a) { operation->Get("s", "o", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"service list", [&](Activation a) { service->List(a, Ignored()); }, preset},
        {"service get", [&](Activation a) { service->Get("s", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"source create", [&](Activation a) { source->Create("s1", FileSpec("/m"), a, Ignored()); }, sources + "s1"},
        {"source delete", [&](Activation a) { source->Delete("s2", a, Ignored()); }, sources + "s2"},
        {"source get", [&](Activation a) { source->Get("s3", a, Ignored()); }, sources + "s3"},
        {"source list", [&](Activation a) { source->List(a, Ignored()); }, preset},
        {"source reload", [&](Activation a) { source->Reload(std::string("s4"), a, Ignored()); }, preset},
        {"source fingerprint", [&](Activation a) { source->Fingerprint(std::string("s5"), a, Ignored()); }, preset},
        {"structure list", [&](Activation a) { structure->List(a, Ignored()); }, preset},
        {"structure get", [&](Activation a) { structure->Get("t", a, Ignored()); }, "com.zelkor.ruxa.structure.t"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        impl->resources.clear();
        auto activation = AsyncActivation::GetInstance();
        activation->resourceId(preset);
        c.send(activation);
        // Comparing with a vector of one entry checks two things at once: the identifier and that
        // the implementation ran exactly once.
        EXPECT_EQ(impl->resources, std::vector<std::string>{c.resource});
        EXPECT_EQ(activation->resourceId(), preset);  // the provider wrote to its own copy
    }
}

TEST_F(MetamodelCalls, ResultsComeBackTyped) {
    Got<std::shared_ptr<ComponentData const>> component;
    Client<ComponentSvc>()->Get("c1", nullptr, component.Result());
    // The first part asks whether a value came, the second whether the pointer in it is set. Both
    // must hold before the lines below dereference them.
    ASSERT_TRUE(component.value && *component.value);
    EXPECT_EQ((*component.value)->fingerprint(), "f-c1");
    EXPECT_EQ((*component.value)->info()->name(), "c1");

    Got<std::set<std::string>> models;
    Client<Resource::ModelSvc>()->List("r", nullptr, models.Result());
    ASSERT_TRUE(models.value);
    EXPECT_EQ(*models.value, std::set<std::string>{"r"});
    Got<std::set<std::string>> missing;
    Client<Resource::ModelSvc>()->List("gone", nullptr, missing.Result());
    // The implementation reported a native NotFound; the client gets it back as an error value
    // under its definition's name.
    EXPECT_EQ(missing.ErrorName(), kNotFound);

    Got<std::list<std::string>> hidden;
    Client<Service::HiddenSvc>()->List(nullptr, hidden.Result());
    ASSERT_TRUE(hidden.value);
    EXPECT_EQ(*hidden.value, (std::list<std::string>{"b", "a"}));  // a list keeps its order

    Got<std::shared_ptr<SourceSvc::Info const>> info;
    Client<SourceSvc>()->Get("s", nullptr, info.Result());
    ASSERT_TRUE(info.value && *info.value);
    // The enumeration is a class whose index holds the enumerator, so the comparison is made on
    // that member.
    EXPECT_EQ((*info.value)->type().index, SourceType::FILE);
    EXPECT_EQ((*info.value)->filepath(), std::string("/m"));

    // Without a source identifier the optional goes unset and comes back so.
    for (auto const& id : {boost::optional<std::string>(), boost::optional<std::string>("s")}) {
        // Cleared before each of the two calls in this loop. Otherwise a value left by the
        // previous call would satisfy the check even if this one didn't arrive.
        impl->source.reset();
        Got<std::string> fingerprint;
        Client<SourceSvc>()->Fingerprint(id, nullptr, fingerprint.Result());
        ASSERT_TRUE(impl->source);
        // The first star removes the layer that says a call arrived; what is compared is the
        // optional identifier itself, including the case where it is unset.
        EXPECT_EQ(*impl->source, id);
        EXPECT_EQ(fingerprint.value, id.value_or("all"));
        impl->source.reset();
        Got<Ruxa::Void> reload;
        Client<SourceSvc>()->Reload(id, nullptr, reload.Result());
        ASSERT_TRUE(impl->source);
        EXPECT_EQ(*impl->source, id);
        // An operation without a result still reports a value, an empty Void. That is how its
        // success differs from a call that was not answered.
        EXPECT_TRUE(reload.value);
    }
}

TEST_F(MetamodelCalls, NullCoreStubsAndInvokersMeanTheServiceIsUnavailable) {
    // Covers the two places where the chain can be cut: there is no core stub, or there is one
    // without an invoker. Both are to look the same to the client.
    for (auto const& core : {std::shared_ptr<Ruxa::Stub::AsyncApiStub>(), Ruxa::Stub::AsyncApiStub::GetInstance(nullptr)}) {
        Got<std::shared_ptr<ComponentData const>> component;
        ComponentSvc::AsyncServiceStub::GetInstance(core)->Get("c", nullptr, component.Result());
        EXPECT_EQ(component.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");
        Got<Ruxa::Void> create;
        // The `spec` is complete, so its conversion succeeds and the unavailable service is the
        // one thing left to report.
        SourceSvc::AsyncServiceStub::GetInstance(core)->Create("s", FileSpec("/m"), nullptr, create.Result());
        EXPECT_EQ(create.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");
        Got<std::set<std::string>> resources;
        ResourceSvc::AsyncServiceStub::GetInstance(core)->List(nullptr, resources.Result());
        EXPECT_EQ(resources.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");
        // The input is converted first: one that does not convert is refused as such.
        Got<Ruxa::Void> refused;
        // The null `spec` can't be converted. Getting invalid_argument instead of
        // service_unavailable shows which of the two checks comes first.
        SourceSvc::AsyncServiceStub::GetInstance(core)->Create("s", nullptr, nullptr, refused.Result());
        EXPECT_EQ(refused.ErrorName(), kInvalid);
    }
    // The fixture did register a provider, but these stubs don't lead to it, so its record must
    // stay empty.
    EXPECT_TRUE(impl->resources.empty());
}

TEST_F(MetamodelCalls, AClientInputThatDoesNotConvertIsRefusedAndNeverSent) {
    Got<Ruxa::Void> refused;
    auto source = Client<SourceSvc>();
    source->Create("s", nullptr, nullptr, refused.Result());
    EXPECT_EQ(refused.ErrorName(), kInvalid);
    // A single message and no "ruxa.invoke.invalid.input" summary in front: that summary marks a
    // refusal by the provider's filter, while this one comes from the client's own conversion.
    EXPECT_EQ(MessageIds(refused.error), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    EXPECT_EQ(MessageArgs(refused.error), std::vector<std::string>{"[\"" + kSpec + "\"]"});
    EXPECT_EQ(refused.finals, 1);
    EXPECT_TRUE(impl->resources.empty());
}

// Kept as it is: the refusal spends the caller's own result object, so reporting on it again
// ends the process.
TEST_F(MetamodelCalls, ARefusedInputSpendsTheCallersResultObject) {
    auto source = Client<SourceSvc>();
    // Kept in a variable, as the test needs to call the same object again after the refusal has
    // used it.
    Ruxa::AsyncResult<Ruxa::Void> result = Ignored();
    source->Create("s", nullptr, nullptr, result);
    // EXPECT_DEATH runs the statement in a child process, so the expected end is that of the child
    // and the test program goes on. The refusal on the line before has already spent the object
    // when the second report is attempted.
    EXPECT_DEATH(result(Ruxa::Void{}), "");
}

// A peer's input goes through the definition check, then the conversion, then the check of its
// undeclared fields, whose refusal names the operation first.
TEST_F(MetamodelCalls, UndeclaredSetOptionalsInAPeersInputAreRefused) {
    auto spec = Struct(kSpec, {{"description", Str("d")}, {"type", Str("FILE")}, {"filepath", Opt(Str("/m"))}});
    struct Case {
        char const* service;
        char const* operation;
        std::string qualified;  // below the package's namespace
        // Two rows probe the optional parameter: reload sends source_id unset, and the source
        // fingerprint leaves it out altogether. Both inputs must be accepted before the undeclared
        // fields are added.
        std::vector<std::pair<std::string, ValuePtr>> params;
    };
    std::vector<Case> const cases{
        {"component", "get", "ComponentSvc::Get", {{"component_id", Str("c")}}},
        {"component", "fingerprint", "ComponentSvc::Fingerprint", {{"component_id", Str("c")}}},
        {"enumeration", "get", "EnumerationSvc::Get", {{"enumeration_id", Str("e")}}},
        {"package", "get", "PackageSvc::Get", {{"package_id", Str("p")}}},
        {"resource.model", "list", "Resource::ModelSvc::List", {{"resource_id", Str("r")}}},
        {"service.operation", "list", "Service::OperationSvc::List", {{"service_id", Str("s")}}},
        {"service.operation", "get", "Service::OperationSvc::Get", {{"service_id", Str("s")}, {"operation_id", Str("o")}}},
        {"service", "get", "ServiceSvc::Get", {{"service_id", Str("s")}}},
        {"source", "create", "SourceSvc::Create", {{"source_id", Str("s")}, {"spec", spec}}},
        {"source", "delete", "SourceSvc::Delete", {{"source_id", Str("s")}}},
        {"source", "get", "SourceSvc::Get", {{"source_id", Str("s")}}},
        {"source", "reload", "SourceSvc::Reload", {{"source_id", Unset()}}},
        {"source", "fingerprint", "SourceSvc::Fingerprint", {}},
        {"structure", "get", "StructureSvc::Get", {{"structure_id", Str("t")}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.qualified);
        auto input = Struct("in", {});
        for (auto const& [name, value] : c.params) input->SetField(name, value);
        // Neither of these two fields is declared, and still the input is accepted: a plain value
        // and an unset optional are tolerated. Only an optional that is set, like the two added
        // further down, leads to a refusal.
        input->SetField("plain", Str("ok"));
        input->SetField("unset", Unset());
        auto accepted = Send(c.service, c.operation, input);
        ASSERT_TRUE(accepted);
        EXPECT_TRUE(accepted->success()) << Text(accepted->error());

        // Added to the input that was just accepted, so these two fields are the sole difference.
        // "zz" goes in before "aa", and the messages are expected the other way round, which shows
        // that they follow the names and not the order of insertion.
        input->SetField("zz", Opt(Str("1")));
        input->SetField("aa", Opt(Int(2)));
        // The accepted call left an entry. Without clearing it, the last check of the loop
        // couldn't show that the refused call stayed away from the implementation.
        impl->resources.clear();
        auto refused = Send(c.service, c.operation, input);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error() ? refused->error()->name() : "", kInvalid);
        // One summary, then one message per undeclared set optional. "plain" and "unset" are still
        // in the input and add no message.
        EXPECT_EQ(MessageIds(refused->error()), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                                          "ruxa.data.compound.field.extra",
                                                                          "ruxa.data.compound.field.extra"}));
        std::string const operation = kScope + c.qualified;
        // Builds the input class from the operation by splitting at the last "::" and skipping its
        // two characters. "Resource::ModelSvc::List" becomes "Resource::ModelSvc::" and "List",
        // and so ends as "Resource::ModelSvc::ListMethod::Input" behind the scope. Splitting at
        // the first "::" would go wrong for the nested services.
        auto const input_class = kScope + c.qualified.substr(0, c.qualified.rfind("::")) + "::" +
                                 c.qualified.substr(c.qualified.rfind("::") + 2) + "Method::Input";
        // The summary's argument is the operation. The others carry the input class, the field's
        // name and an empty third argument.
        EXPECT_EQ(MessageArgs(refused->error()),
                  (std::vector<std::string>{"[\"" + operation + "\"]", "[\"" + input_class + "\", \"aa\", \"\"]",
                                            "[\"" + input_class + "\", \"zz\", \"\"]"}));
        EXPECT_TRUE(impl->resources.empty());  // the implementation never ran
    }
}

// Create also checks its `spec`: the union of its type, or, under policy 1, the `spec`'s own
// undeclared fields. Undeclared fields of the input itself end the check (kept as it is: the
// implementation must not assume the union is complete).
TEST_F(MetamodelCalls, CreateChecksItsSpec) {
    // The arguments of the summary message, the same for the refused rows, since the operation is
    // create in each.
    std::string const create = "[\"" + kScope + "SourceSvc::Create\"]";
    // The return type is spelled out because the lambda builds a structure but the table's member
    // is a general value pointer. The description and type are set for each row, and the case
    // fields are left to the caller.
    auto spec = [](char const* type, std::vector<std::pair<std::string, ValuePtr>> fields) -> ValuePtr {
        auto s = Struct(kSpec, {{"description", Str("d")}, {"type", Str(type)}});
        for (auto const& [name, value] : fields) s->SetField(name, value);
        return s;
    };
    struct Case {
        char const* what;
        ValuePtr spec;
        // These go into the input, beside source_id and `spec`. Undeclared fields of the `spec`
        // itself are passed to the helper above instead, and the two have different effects on the
        // check.
        std::vector<std::pair<std::string, ValuePtr>> extra;  // undeclared fields of the input
        // An empty list doubles as the mark of an accepted row, and args isn't looked at then.
        std::vector<std::string> ids;                         // after the summary; none when accepted
        std::string args;                                     // of the second message
    };
    // Compare the rows in pairs. A FILE `spec` without its path is refused, naming "filepath", but
    // the same `spec` is accepted once the input carries the undeclared plain field "x". The type
    // "NEWER" is refused by itself and accepted beside an undeclared unset optional. If that
    // optional is set, the refusal is about the extra field and the union isn't mentioned.
    std::vector<Case> const cases{
        {"a file with its path", spec("FILE", {{"filepath", Opt(Str("/m"))}}), {}, {}, ""},
        {"a remote source with its address", spec("REMOTE", {{"address", Opt(Str("h:1"))}}), {}, {}, ""},
        {"a file without its path", spec("FILE", {}), {}, {"ruxa.data.union.invalid.case.state.isnotset.short"},
         "[\"" + kSpec + "\", \"filepath\"]"},
        {"a remote source without its address", spec("REMOTE", {{"filepath", Unset()}}), {},
         {"ruxa.data.union.invalid.case.state.isnotset.short"}, "[\"" + kSpec + "\", \"address\"]"},
        {"an unknown type", spec("NEWER", {}), {}, {"ruxa.data.union.missing.tag.field"}, "[\"type\"]"},
        {"an empty string for the `spec`", Str(""), {}, {"ruxa.data.union.missing.tag.field"}, "[\"type\"]"},
        {"the `spec`'s own undeclared set optional", spec("FILE", {{"filepath", Opt(Str("/m"))}, {"zz", Opt(Str("1"))}}),
         {}, {"ruxa.data.compound.field.extra"}, "[\"" + kScope + "SourceSvc::CreateSpec\", \"zz\", \"\"]"},
        {"the `spec`'s own undeclared plain field", spec("FILE", {{"zz", Str("1")}}), {}, {}, ""},
        {"an undeclared plain field of the input", spec("FILE", {}), {{"x", Str("y")}}, {}, ""},
        {"an undeclared unset optional of the input", spec("NEWER", {}), {{"x", Unset()}}, {}, ""},
        {"an undeclared set optional of the input", spec("FILE", {}), {{"x", Opt(Str("y"))}},
         {"ruxa.data.compound.field.extra"}, "[\"" + kScope + "SourceSvc::CreateMethod::Input\", \"x\", \"\"]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = Struct("in", {{"source_id", Str("s")}, {"spec", c.spec}});
        for (auto const& [name, value] : c.extra) input->SetField(name, value);
        // The implementation is shared by the rows, so its record is cleared. A `spec` found later
        // must come from this row's call.
        impl->spec.reset();
        auto answer = Send("source", "create", input);
        ASSERT_TRUE(answer);
        if (c.ids.empty()) {
            EXPECT_TRUE(answer->success()) << Text(answer->error());
            EXPECT_TRUE(impl->spec);
            continue;
        }
        EXPECT_FALSE(impl->spec);
        ASSERT_TRUE(answer->error());
        EXPECT_EQ(answer->error()->name(), kInvalid);
        // A refused row expects the summary first and the row's own messages after it, in that
        // order.
        std::vector<std::string> ids{"ruxa.invoke.invalid.input"};
        ids.insert(ids.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(MessageIds(answer->error()), ids);
        // Exactly two messages: the operation from the summary and the row's own arguments. A
        // second complaint about the same `spec` would fail here.
        EXPECT_EQ(MessageArgs(answer->error()), (std::vector<std::string>{create, c.args}));
    }
}

// A case field set for another type breaks the union where the definition can see it: the
// definition check refuses it, naming the field that is set, before any filter runs.
TEST_F(MetamodelCalls, ACaseFieldSetForAnotherTypeIsRefusedByTheDefinition) {
    struct Case {
        char const* type;
        char const* field;
    };
    for (auto const& c : std::vector<Case>{{"REMOTE", "filepath"}, {"FILE", "address"}}) {
        SCOPED_TRACE(c.type);
        // Pairs a type with the field of the other type. The field that the type does need is
        // missing as well, yet the expected answer names just the one that is set.
        auto spec = Struct(kSpec, {{"description", Str("d")}, {"type", Str(c.type)}, {c.field, Opt(Str("x"))}});
        auto answer = Send("source", "create", Struct("in", {{"source_id", Str("s")}, {"spec", spec}}));
        ASSERT_TRUE(answer && answer->error());
        EXPECT_EQ(answer->error()->name(), kInvalid);
        // There is no summary in front, and the id differs from those of the union check in the
        // filter. Both show that the definition check gave the answer.
        EXPECT_EQ(MessageIds(answer->error()), std::vector<std::string>{"ruxa.data.definition.case.unexpected"});
        EXPECT_EQ(MessageArgs(answer->error()), std::vector<std::string>{std::string("[\"") + c.field + "\"]"});
        EXPECT_FALSE(impl->spec);
    }
}

// Below the definition check: the filter alone converts, checks and refuses.
TEST_F(MetamodelCalls, TheInputFilterOnItsOwn) {
    auto bound = SourceSvc::AsyncServiceBinder::BindImplementation(impl);
    // Method returns a more general type, so the cast is needed to reach the handler member. It
    // gives null if the binder used another kind of signal, which the next line catches.
    auto signal = std::dynamic_pointer_cast<AsyncApiMethodSignal const>(bound->method("create"));
    ASSERT_TRUE(signal && signal->handler);
    // Calls the handler directly and returns its error, or null if there was none. Going around
    // Invoke leaves out the definition check, so the filter gets to see inputs that would
    // otherwise be stopped before it.
    auto filter = [&](ValuePtr const& input) {
        std::shared_ptr<ErrorValue const> error;
        // Kept apart from the error because a null error alone could mean acceptance or no answer.
        // The lambda below captures both locals by reference, so the handler has to report before
        // it returns.
        bool answered = false;
        signal->handler(input, AsyncActivation::GetInstance(),
                        [&](auto const&, auto const& e, auto const&, auto&&) {
                            answered = true;
                            error = e;
                        });
        // EXPECT rather than ASSERT: the fatal form returns without a value, which doesn't compile
        // in a lambda that returns an error.
        EXPECT_TRUE(answered);
        return error;
    };
    // A conversion failure is refused with the conversion's messages alone.
    auto wrong = filter(Struct("in", {{"source_id", Str("s")}, {"spec", Str("x")}, {"zz", Opt(Str("1"))}}));
    EXPECT_EQ(wrong ? wrong->name() : "", kInvalid);
    EXPECT_EQ(MessageIds(wrong), std::vector<std::string>{"ruxa.data.bad.cast1"});
    EXPECT_EQ(MessageArgs(wrong), std::vector<std::string>{"[\"x\"]"});
    // What the definition check would have refused, the union check refuses here.
    auto both = filter(Struct("in", {{"source_id", Str("s")},
                                     {"spec", Struct(kSpec, {{"description", Str("d")}, {"type", Str("REMOTE")},
                                                             {"address", Opt(Str("h"))}, {"filepath", Opt(Str("/m"))}})}}));
    EXPECT_EQ(MessageIds(both), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                          "ruxa.data.union.invalid.case.state.isset.short"}));
    EXPECT_EQ(MessageArgs(both).back(), "[\"" + kSpec + "\", \"filepath\"]");
    // Neither input may have reached create.
    EXPECT_FALSE(impl->spec);
}

// A null activation is replaced, so the method lambda always has one to write to.
TEST_F(MetamodelCalls, ASignalCalledWithoutAnActivationMakesOne) {
    auto bound = ComponentSvc::AsyncServiceBinder::BindImplementation(impl);
    std::shared_ptr<MethodResult const> answer;
    // The null pointer is the activation. The input names a component, so the method has a
    // resource identifier to write somewhere.
    bound->method("get")->Invoke(Struct("in", {{"component_id", Str("c")}}), nullptr,
                                 [&answer](auto const& r, auto const&, auto&&) { answer = r; });
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->success());
    // The recorded identifier shows that the prefix and "c" were written to the activation made
    // for the call, and that the implementation received that same one.
    EXPECT_EQ(impl->resources, std::vector<std::string>{"com.zelkor.ruxa.component.c"});
}

TEST(MetamodelClient, AnOutputThatDoesNotConvertIsAnInvalidArgumentWithTheReasons) {
    // Replaces the provider by an invoker whose answer the test sets. That leaves out the
    // provider's own check of its output, which would stop these values before they reached the
    // client's conversion.
    auto fixed = std::make_shared<FixedInvoker>();
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(fixed);
    struct Case {
        char const* what;
        ValuePtr output;
        // A function, because the invoker's output has to be set before the call is made.
        std::function<std::shared_ptr<ErrorValue const>()> call;
        std::vector<std::string> ids;
    };
    auto component = [&] {
        Got<std::shared_ptr<ComponentData const>> got;
        ComponentSvc::AsyncServiceStub::GetInstance(stub)->Get("c", nullptr, got.Result());
        // Returns a shared pointer, so the error remains valid after the local Got is gone.
        return got.error;
    };
    auto operation = [&] {
        Got<std::shared_ptr<OperationInfo const>> got;
        Service::OperationSvc::AsyncServiceStub::GetInstance(stub)->Get("s", "o", nullptr, got.Result());
        return got.error;
    };
    auto models = [&] {
        Got<std::set<std::string>> got;
        Resource::ModelSvc::AsyncServiceStub::GetInstance(stub)->List("r", nullptr, got.Result());
        return got.error;
    };
    // The id tells what kind of mismatch was found: bad.cast1 for a text in place of a structure,
    // bad.cast2 for a list whose elements are of the wrong kind, invalid.type for a number in
    // place of a set, and field.missing for a component that has a fingerprint but no info.
    std::vector<Case> const cases{
        {"a text for a structure", Str("not a component"), component, {"ruxa.data.bad.cast1"}},
        {"a structure without a required field", Struct("c", {{"fingerprint", Str("f")}}), component,
         {"ruxa.data.compound.field.missing"}},
        {"texts for a list of structures",
         Struct("o", {{"name", Str("o")}, {"params", Strings({"x"})}, {"output", Str("")}, {"errors", Strings({})},
                      {"metadata", Entries({})}, {"documentation", Str("")}}),
         operation, {"ruxa.data.bad.cast2"}},
        {"a number for a set", Int(3), models, {"ruxa.data.invalid.type"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the call, as the invoker hands out whatever it holds at that moment.
        fixed->output = c.output;
        auto error = c.call();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), kInvalid);
        // The client keeps the reasons of a failed conversion. The next test shows the other side,
        // where the provider reports an internal error and leaves them out.
        EXPECT_EQ(MessageIds(error), c.ids);
    }
}

TEST_F(MetamodelCalls, AProviderOutputThatDoesNotConvertIsAnInternalErrorWithoutReasons) {
    // The identifiers pick two answers of the implementation: a null result pointer, and a
    // component whose info is null.
    for (char const* id : {"null", "no-info"}) {
        SCOPED_TRACE(id);
        Got<std::shared_ptr<ComponentData const>> got;
        Client<ComponentSvc>()->Get(id, nullptr, got.Result());
        EXPECT_EQ(got.ErrorName(), kInternal);
        // The messages that explain the failed conversion stay with the provider; the client
        // learns just that the error is internal.
        EXPECT_TRUE(MessageIds(got.error).empty());
        EXPECT_EQ(got.finals, 1);
    }
}

TEST_F(MetamodelCalls, DeclaredErrorsPassAndOnlyTheFirstAnswerCounts) {
    struct Case {
        // Sent as the source identifier, which is what the implementation's create uses to choose
        // its answer. An empty error name in a row means success.
        char const* source;
        std::string error;
    };
    // Two rows show the limits. "undeclared" passes with its own name although create doesn't
    // declare unauthorized. "malformed" has the declared name not_found but a field that doesn't
    // match, and arrives as an internal error.
    for (auto const& c : {Case{"exists", "com.zelkor.ruxa.std.errors.already_exists"}, Case{"bad", kInvalid},
                          Case{"gone", kNotFound}, Case{"undeclared", "com.zelkor.ruxa.std.errors.unauthorized"},
                          Case{"malformed", kInternal}, Case{"fine", ""}}) {
        SCOPED_TRACE(c.source);
        Got<Ruxa::Void> got;
        Client<SourceSvc>()->Create(c.source, FileSpec("/m"), nullptr, got.Result());
        EXPECT_EQ(got.finals, 1);
        EXPECT_EQ(got.ErrorName(), c.error);
        // A value is present exactly when no error is expected, so an answer with both or with
        // neither fails here.
        EXPECT_EQ(static_cast<bool>(got.value), c.error.empty());
    }
    // A native error reported beside a value wins; a second answer never reaches the client.
    Got<std::shared_ptr<ComponentData const>> both;
    Client<ComponentSvc>()->Get("both", nullptr, both.Result());
    EXPECT_EQ(both.ErrorName(), kNotFound);
    EXPECT_FALSE(both.value);
    Got<std::shared_ptr<ComponentData const>> twice;
    Client<ComponentSvc>()->Get("twice", nullptr, twice.Result());
    // One final report, although the implementation called two result objects for the same
    // request. The fingerprint below tells that "first" was the one let through.
    EXPECT_EQ(twice.finals, 1);
    ASSERT_TRUE(twice.value && *twice.value);
    EXPECT_EQ((*twice.value)->fingerprint(), "first");
}

// The result filter of a metamodel operation on its own.
TEST(MetamodelResultFilter, ErrorsWinAndNothingPassesAfterTheFirstAnswer) {
    using R = std::shared_ptr<ComponentData const>;
    // A log of what the filter lets through, in order. An error is noted by its name, a value by
    // its text, and a report with neither as "progress".
    std::vector<std::string> seen;
    auto report = [&seen](boost::optional<ValuePtr> const& output, std::shared_ptr<ErrorValue const> const& error,
                          Progress const&, auto&&) {
        seen.push_back(error ? error->name() : output ? Text(*output) : "progress");
    };
    Ruxa::Provider::AsyncApiMethodResultFilter<R> filter(report, AsyncActivation::GetInstance());
    // Progress passes and doesn't use up the answer: the error that follows still gets through.
    filter(boost::none, nullptr, boost::none, Progress{0, 2, 1});
    // Value and native error in one report: the log gets the error's name, and the component "f"
    // is left out.
    filter(R(std::make_shared<ComponentData const>(std::make_shared<ComponentInfo const>(), "f")), nullptr,
           Native<Errors::NotFound>(), Progress{});
    // Comes after the final answer and must be dropped, so the log ends with two entries and shows
    // no trace of "g".
    filter(R(std::make_shared<ComponentData const>(std::make_shared<ComponentInfo const>(), "g")), nullptr, boost::none,
           Progress{});
    EXPECT_EQ(seen, (std::vector<std::string>{"progress", kNotFound}));

    // The new filter reports into the same vector, so the entries of the first have to go.
    seen.clear();
    Ruxa::Provider::AsyncApiMethodResultFilter<R> null(report, nullptr);
    // A null component can't be converted and is logged as an internal error. The filter was also
    // built without an activation, so this path has to work without one.
    null(R(), nullptr, boost::none, Progress{});
    EXPECT_EQ(seen, std::vector<std::string>{kInternal});
}

// The example provider describes itself from the definitions of what it binds.
TEST(ExampleDescription, BuiltFromTheBoundDefinitions) {
    namespace Quotas = Com::Zelkor::Ruxa::Example::Quotas;
    Example::Component quotas{"quotas", "Quotas.",
                              {Example::Bound<Quotas::QuotaSvc>("com.zelkor.ruxa.example.quotas", nullptr,
                                                                Quotas::QuotaSvc::Constants::RESOURCE_TYPE)}};
    auto const description = Example::Describe({quotas});
    std::vector<std::string> packages;
    for (auto const& [id, package] : description.packages) packages.push_back(id);
    // One package was passed in, but three are described. The other two come from what its
    // operations refer to: the declared errors belong to com.zelkor.ruxa.std.errors, and their
    // messages are structures of com.zelkor.ruxa.std.
    EXPECT_EQ(packages, (std::vector<std::string>{"com.zelkor.ruxa.example.quotas", "com.zelkor.ruxa.std",
                                                  "com.zelkor.ruxa.std.errors"}));
    auto const& service = *description.services.at("com.zelkor.ruxa.example.quotas.quota");
    EXPECT_EQ(service.name(), "quota");
    auto const& reserve = *service.operations().at("reserve");
    std::vector<std::string> params;
    for (auto const& p : reserve.params()) params.push_back(p->name());
    // The order of the call's parameters, not of their names: sorted, "amount" would come first
    // and "user" last.
    EXPECT_EQ(params, (std::vector<std::string>{"user", "amount", "note"}));
    std::vector<std::string> errors;
    for (auto const& e : reserve.errors()) errors.push_back(e->structureId());
    EXPECT_EQ(errors, (std::vector<std::string>{kNotFound, kInvalid}));
    EXPECT_EQ(reserve.output()->type()->builtinType()->index, TypeEnumerations::BuiltinType::VOID);
    // Two steps from the first parameter is the third, note. The iterator points to a shared
    // pointer, so get() reaches the parameter itself and type() its type.
    auto const& note = *std::next(reserve.params().begin(), 2)->get()->type();
    // Fatal because the generic instance read on the next line belongs to this category alone.
    ASSERT_EQ(note.category().index, TypeEnumerations::Category::GENERIC);
    EXPECT_EQ(note.genericInstantiation()->genericType().index, GenericInstantiationEnumerations::GenericType::OPTIONAL);
    EXPECT_EQ(description.structures.at("com.zelkor.ruxa.example.quotas.quota_info")->fields().size(), 4u);
    EXPECT_EQ(description.structures.at(kNotFound)->type().index, StructureInfoEnumerations::Type::ERROR);
    // Compares with the enumeration's own `count`, so the expectation follows when a value is
    // added to the enumeration.
    EXPECT_EQ(description.enumerations.at("com.zelkor.ruxa.std.errors.error.type")->values().size(),
              std::size_t{Errors::ErrorEnumerations::Type::count});
    // The description also maps a resource type to the structures that refer to it; here the user
    // type leads to quota_info.
    EXPECT_EQ(description.resources.at("com.zelkor.ruxa.example.user"),
              std::set<std::string>{"com.zelkor.ruxa.example.quotas.quota_info"});
    // What it serves is valid, unions included, and survives a trip to a client whole.
    auto const& data = description.components.at("quotas");
    // Passed to the validator and reused by the two conversions at the end. The size printed on
    // failure tells how many messages the validation left.
    std::list<Ruxa::BaseMessage> messages;
    EXPECT_TRUE(Ruxa::Data::Validator::isValid(*data, Ruxa::Data::Validator::DEFAULT, messages)) << messages.size();
    auto impl = std::make_shared<Metamodel>();
    // Set before the call, since get("served") answers with whatever this holds at that time. The
    // data then takes the full way through binder, invoker and client stub.
    impl->served = data;
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(ComponentSvc::AsyncServiceBinder::BindImplementation(impl));
    Got<std::shared_ptr<ComponentData const>> got;
    ComponentSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker))
        ->Get("served", nullptr, got.Result());
    ASSERT_TRUE(got.value && *got.value) << got.ErrorName();
    ValuePtr sent;
    ValuePtr received;
    ASSERT_TRUE(Ruxa::Data::N2V::Adapt(*data, &sent, messages));
    ASSERT_TRUE(Ruxa::Data::N2V::Adapt(**got.value, &received, messages));
    // Both components are converted to values and compared as text, because the native objects are
    // different instances behind pointers. A field lost or changed on the trip shows up as a
    // difference in the text.
    EXPECT_EQ(Text(received), Text(sent));
}

class ExampleMetamodel : public testing::Test {
protected:
    // The services are bound after the stub below has been created. That works because the stub
    // shares the invoker, which is filled before the first call is made.
    void SetUp() override { Example::BindExampleProvider(*invoker, "test-provider"); }
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    // Declared after the invoker on purpose: members are initialised in the order of their
    // declaration, and this one is built from the other.
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
};

TEST_F(ExampleMetamodel, ComponentsAndWhatTheyAreMadeOf) {
    auto components = ComponentSvc::AsyncServiceStub::GetInstance(stub);
    Got<std::list<std::string>> ids;
    components->List(nullptr, ids.Result());
    ASSERT_TRUE(ids.value);
    EXPECT_EQ(*ids.value, (std::list<std::string>{"description", "example"}));
    Got<std::shared_ptr<ComponentData const>> example;
    components->Get("example", nullptr, example.Result());
    ASSERT_TRUE(example.value && *example.value);
    auto const& packages = (*example.value)->info()->packages();
    // Checked first because at() below throws for a missing key; this way the failure names the
    // package.
    ASSERT_EQ(packages.count("com.zelkor.ruxa.example.quotas"), 1u);
    std::vector<std::string> operations;
    for (auto const& [name, operation] : packages.at("com.zelkor.ruxa.example.quotas")
                                             ->services()
                                             .at("com.zelkor.ruxa.example.quotas.quota")
                                             ->operations())
        operations.push_back(name);
    // The operations are held in a map by name, so this is alphabetical order, not the order in
    // which the service lists them.
    EXPECT_EQ(operations, (std::vector<std::string>{"get", "list", "reserve", "update"}));
    Got<std::string> fingerprint;
    components->Fingerprint("example", nullptr, fingerprint.Result());
    // The fingerprint operation and the one inside the component data must agree, or a client
    // comparing them would see a change where there is none.
    EXPECT_EQ(fingerprint.value, (*example.value)->fingerprint());
    Got<std::string> unknown;
    components->Fingerprint("nothing", nullptr, unknown.Result());
    EXPECT_EQ(unknown.ErrorName(), kNotFound);

    // The description component describes the metamodel services, themselves included.
    Got<std::shared_ptr<OperationInfo const>> create;
    // The service is given by its full identifier, the operation by its bare name.
    Service::OperationSvc::AsyncServiceStub::GetInstance(stub)->Get(kService + "source", "create", nullptr, create.Result());
    ASSERT_TRUE(create.value && *create.value);
    std::vector<std::string> errors;
    for (auto const& e : (*create.value)->errors()) errors.push_back(e->structureId());
    EXPECT_EQ(errors, (std::vector<std::string>{"com.zelkor.ruxa.std.errors.already_exists", kInvalid, kNotFound}));
    Got<std::shared_ptr<StructureInfo const>> spec;
    StructureSvc::AsyncServiceStub::GetInstance(stub)->Get(kSpec, nullptr, spec.Result());
    ASSERT_TRUE(spec.value && *spec.value);
    // The name is the identifier without its package:
    // com.zelkor.ruxa.metadata.metamodel.source.create_spec in com.zelkor.ruxa.metadata.metamodel
    // leaves "source.create_spec".
    EXPECT_EQ((*spec.value)->name(), "source.create_spec");
    Got<std::set<std::string>> models;
    Resource::ModelSvc::AsyncServiceStub::GetInstance(stub)->List("com.zelkor.ruxa.example.user", nullptr, models.Result());
    ASSERT_TRUE(models.value);
    EXPECT_EQ(*models.value, std::set<std::string>{"com.zelkor.ruxa.example.quotas.quota_info"});
    Got<std::list<std::string>> hidden;
    Service::HiddenSvc::AsyncServiceStub::GetInstance(stub)->List(nullptr, hidden.Result());
    ASSERT_TRUE(hidden.value);
    // An empty list is an answer, not an error: the value is present and has no elements.
    EXPECT_TRUE(hidden.value->empty());
}

// A metamodel type as text: LONG, SET<STRING>, MAP<STRING, LONG>, enumeration <id>, structure <id>.
std::string Show(std::shared_ptr<Type const> const& type) {
    // Also reached through recursion: a list type without an element type is printed as
    // LIST<null>, so an incomplete description fails a comparison with readable text and doesn't
    // end the test with a null access.
    if (!type) return "null";
    switch (type->category()) {
        case TypeEnumerations::Category::BUILTIN:
            // The category promises a field but can't guarantee it. Testing it first turns an
            // incomplete union into a text; the other two cases do the same.
            return type->builtinType() ? Ruxa::EnumToString(*type->builtinType()) : "BUILTIN without a type";
        case TypeEnumerations::Category::USER_DEFINED: {
            auto const& user = type->userDefinedType();
            if (!user) return "USER_DEFINED without a type";
            // The resource type decides the word in front. An unfamiliar one is printed as it is,
            // so it shows up in the failed comparison.
            std::string const kind = user->resourceType() == "com.zelkor.ruxa.enumeration" ? "enumeration "
                                     : user->resourceType() == "com.zelkor.ruxa.structure" ? "structure "
                                                                                            : user->resourceType() + " ";
            return kind + user->resourceId();
        }
        case TypeEnumerations::Category::GENERIC: {
            auto const& g = type->genericInstantiation();
            if (!g) return "GENERIC without an instance";
            std::string const name = Ruxa::EnumToString(g->genericType());
            // A map keeps its two types in fields of their own, while the other generic types
            // share elementType. The calls recurse, so OPTIONAL<LIST<STRING>> would be built from
            // the inside out and ends at a builtin or user-defined type.
            if (g->genericType() == GenericInstantiationEnumerations::GenericType::MAP)
                return name + "<" + Show(g->mapKeyType()) + ", " + Show(g->mapValueType()) + ">";
            return name + "<" + Show(g->elementType()) + ">";
        }
        default: return "unknown category";
    }
}

// "name: TYPE, ..." of fields or parameters, in the order described.
std::string Show(std::list<std::shared_ptr<FieldInfo const>> const& fields) {
    std::string text;
    // The separator goes in front of each entry except the first, recognised by the text still
    // being empty. Two fields give "user: STRING, used: LONG", and an empty list gives "".
    for (auto const& f : fields) text += (text.empty() ? "" : ", ") + f->name() + ": " + Show(f->type());
    return text;
}

// The example provider's description of its operations and types against their bindings: the
// parameters in their places, sets as sets, enumerations as enumerations.
TEST_F(ExampleMetamodel, TheDescriptionSaysWhatTheBindingsDo) {
    std::string const quota = "com.zelkor.ruxa.example.quotas.quota";
    std::string const introspection = "com.zelkor.ruxa.std.introspection.";
    std::string const structure = "structure com.zelkor.ruxa.";
    struct Case {
        // A string because several rows put it together from a prefix; the operation and signature
        // are plain literals.
        std::string service;
        char const* operation;
        char const* signature;  // "(parameters) -> result"
    };
    // The rows fix details that are easy to get wrong when a service changes. The get of the
    // operation service has service_id before operation_id, the order of the call, although the
    // input definition lists them the other way round. Resource and introspection lists are sets,
    // whereas component and operation lists keep their order.
    for (auto const& c : {
             Case{quota, "get", "(user: STRING) -> structure com.zelkor.ruxa.example.quotas.quota_info"},
             Case{quota, "list", "() -> LIST<STRING>"},
             Case{quota, "reserve", "(user: STRING, amount: LONG, note: OPTIONAL<STRING>) -> VOID"},
             Case{quota, "update",
                  "(info: structure com.zelkor.ruxa.example.quotas.quota_info) -> "
                  "structure com.zelkor.ruxa.example.quotas.quota_info"},
             Case{"com.zelkor.ruxa.std.activation.activation_manager", "cancel", "(activation_id: STRING) -> VOID"},
             Case{introspection + "provider", "get", "() -> structure com.zelkor.ruxa.std.introspection.provider.info"},
             Case{introspection + "service", "list", "() -> SET<STRING>"},
             Case{introspection + "service", "get",
                  "(id: STRING) -> structure com.zelkor.ruxa.std.introspection.service.info"},
             Case{introspection + "operation", "list", "(service_id: STRING) -> SET<STRING>"},
             Case{introspection + "operation", "get",
                  "(service_id: STRING, operation_id: STRING) -> "
                  "structure com.zelkor.ruxa.std.introspection.operation.info"},
             Case{kService + "resource", "list", "() -> SET<STRING>"},
             Case{kService + "resource.model", "list", "(resource_id: STRING) -> SET<STRING>"},
             Case{kService + "service.operation", "get",
                  "(service_id: STRING, operation_id: STRING) -> "
                  "structure com.zelkor.ruxa.metadata.metamodel.operation_info"},
             Case{kService + "service.operation", "list", "(service_id: STRING) -> LIST<STRING>"},
             Case{kService + "component", "list", "() -> LIST<STRING>"},
             Case{kService + "source", "create",
                  "(source_id: STRING, spec: structure com.zelkor.ruxa.metadata.metamodel.source.create_spec) -> VOID"},
             Case{kService + "source", "reload", "(source_id: OPTIONAL<STRING>) -> VOID"},
         }) {
        SCOPED_TRACE(c.service + " " + c.operation);
        Got<std::shared_ptr<OperationInfo const>> got;
        // The operation service is asked about operations of other services and also about its
        // own, through the same call.
        Service::OperationSvc::AsyncServiceStub::GetInstance(stub)->Get(c.service, c.operation, nullptr, got.Result());
        ASSERT_TRUE(got.value && *got.value) << got.ErrorName();
        auto const& info = **got.value;
        // One text holds the names, order and types of the parameters and the result, so a failure
        // shows the full signature on both sides.
        EXPECT_EQ("(" + Show(info.params()) + ") -> " + Show(info.output()->type()), c.signature);
    }

    struct Structure {
        char const* id;
        char const* fields;
    };
    // Each expected text lists the fields in the order described. Optional fields keep the
    // wrapper, and enumerations show as such instead of as strings: the type of create_spec is an
    // enumeration, its two case fields are optional strings.
    for (auto const& c : {
             Structure{"com.zelkor.ruxa.example.quotas.quota_info",
                       "user: STRING, used: LONG, limit: OPTIONAL<LONG>, labels: SET<STRING>"},
             Structure{"com.zelkor.ruxa.std.localization_param",
                       "s: OPTIONAL<STRING>, dt: OPTIONAL<DATE_TIME>, i: OPTIONAL<LONG>, d: OPTIONAL<DOUBLE>, "
                       "l: OPTIONAL<structure com.zelkor.ruxa.std.nested_localizable_message>, "
                       "format: OPTIONAL<enumeration com.zelkor.ruxa.std.localization_param.date_time_format>, "
                       "precision: OPTIONAL<LONG>"},
             Structure{"com.zelkor.ruxa.std.errors.not_found",
                       "messages: LIST<structure com.zelkor.ruxa.std.localizable_message>, "
                       "data: OPTIONAL<DYNAMIC_STRUCTURE>, "
                       "error_type: OPTIONAL<enumeration com.zelkor.ruxa.std.errors.error.type>"},
             Structure{"com.zelkor.ruxa.metadata.metamodel.source.create_spec",
                       "description: STRING, type: enumeration com.zelkor.ruxa.metadata.source_type, "
                       "filepath: OPTIONAL<STRING>, address: OPTIONAL<STRING>"},
         }) {
        SCOPED_TRACE(c.id);
        Got<std::shared_ptr<StructureInfo const>> got;
        StructureSvc::AsyncServiceStub::GetInstance(stub)->Get(c.id, nullptr, got.Result());
        ASSERT_TRUE(got.value && *got.value) << got.ErrorName();
        EXPECT_EQ(Show((*got.value)->fields()), c.fields);
    }

    // Every enumeration a described type names is described, in the package it belongs to.
    Got<std::shared_ptr<PackageInfo const>> package;
    PackageSvc::AsyncServiceStub::GetInstance(stub)->Get("com.zelkor.ruxa.std", nullptr, package.Result());
    ASSERT_TRUE(package.value && *package.value) << package.ErrorName();
    std::vector<std::string> types;
    for (auto const& [id, s] : (*package.value)->structures()) types.push_back(id);
    // Enumerations come after the structures in the vector and add their number of values in
    // brackets, so a value lost from the description fails here too. Within each group the order
    // is that of the identifiers, as both are maps.
    for (auto const& [id, e] : (*package.value)->enumerations()) types.push_back(id + " (" + std::to_string(e->values().size()) + ")");
    EXPECT_EQ(types, (std::vector<std::string>{"com.zelkor.ruxa.std.localizable_message",
                                               "com.zelkor.ruxa.std.localization_param",
                                               "com.zelkor.ruxa.std.nested_localizable_message",
                                               "com.zelkor.ruxa.std.localization_param.date_time_format (12)"}));
    Got<std::shared_ptr<EnumerationInfo const>> format;
    EnumerationSvc::AsyncServiceStub::GetInstance(stub)->Get("com.zelkor.ruxa.std.localization_param.date_time_format",
                                                             nullptr, format.Result());
    ASSERT_TRUE(format.value && *format.value) << format.ErrorName();
    EXPECT_EQ((*format.value)->name(), "localization_param.date_time_format");
    // The first and last of the 12 values are checked, which ties the list to the order of the
    // enumeration.
    EXPECT_EQ((*format.value)->values().front()->value(), "SHORT_DATE");
    EXPECT_EQ((*format.value)->values().back()->value(), "FULL_DATE_TIME");
}

// The implementation checks the `spec` itself: under policy 1 the filter lets an incomplete one
// through when the input carries undeclared fields.
TEST_F(ExampleMetamodel, SourcesAreCheckedCreatedAndDeleted) {
    auto sources = SourceSvc::AsyncServiceStub::GetInstance(stub);
    struct Case {
        char const* what;
        std::shared_ptr<SourceSvc::CreateSpec const> spec;
    };
    // (A case field set for the other type never gets this far: the definition check refuses it.)
    for (auto const& c : {Case{"a file without its path", std::make_shared<SourceSvc::CreateSpec const>("f", SourceType::FILE)},
                          Case{"a remote source without its address",
                               std::make_shared<SourceSvc::CreateSpec const>("r", SourceType::REMOTE)},
                          Case{"of an unknown type",
                               std::make_shared<SourceSvc::CreateSpec const>("n", SourceType(std::string("NEWER")))}}) {
        SCOPED_TRACE(c.what);
        // Built by hand because the typed Create takes just an identifier and a `spec` and offers
        // no place for undeclared fields.
        SourceSvc::CreateMethod::Input input;
        input.source_id = "s";
        input.spec = c.spec;
        input.unknownFields = Ruxa::Data::StructValue::GetInstance("unknownFields");
        // One undeclared plain field is enough to make the filter's check stop before the union.
        // The incomplete `spec` then reaches the implementation, which is what this loop is after.
        input.unknownFields->SetField("checksum", Str("x"));
        Got<Ruxa::Void> got;
        // Sends the prepared input directly under the service's and operation's names, in place of
        // the generated client method.
        Ruxa::Stub::CallOperation(stub, kService + "source", "create", input, nullptr, got.Result());
        EXPECT_EQ(got.ErrorName(), kInvalid);
        // This id is the example implementation's own. A refusal by the filter would start with
        // "ruxa.invoke.invalid.input", so the id proves who refused.
        EXPECT_EQ(MessageIds(got.error), std::vector<std::string>{"example.error"});
    }

    // From here on the order of calls counts: the source has to exist for the second create to
    // collide, and has to be deleted before the calls at the end can miss it. The refused creates
    // above used the same identifier, so this success also shows that they left nothing behind.
    Got<Ruxa::Void> created;
    sources->Create("s",
                    std::make_shared<SourceSvc::CreateSpec const>(
                        SourceSvc::CreateSpec("r", SourceType::REMOTE).address(std::string("h:1"))),
                    nullptr, created.Result());
    EXPECT_TRUE(created.value);
    Got<Ruxa::Void> again;
    // Same identifier, but a different type and field. The address read back below is still "h:1",
    // so the refused create didn't replace the existing source.
    sources->Create("s", FileSpec("/m"), nullptr, again.Result());
    EXPECT_EQ(again.ErrorName(), "com.zelkor.ruxa.std.errors.already_exists");
    Got<std::shared_ptr<SourceSvc::Info const>> info;
    sources->Get("s", nullptr, info.Result());
    ASSERT_TRUE(info.value && *info.value);
    EXPECT_EQ((*info.value)->address(), std::string("h:1"));
    Got<Ruxa::Void> reloadAll;
    // Without an identifier the call isn't tied to one source; it succeeds while "s" exists.
    sources->Reload(boost::none, nullptr, reloadAll.Result());
    EXPECT_TRUE(reloadAll.value);
    Got<std::string> one;
    sources->Fingerprint(std::string("s"), nullptr, one.Result());
    EXPECT_TRUE(one.value);
    Got<Ruxa::Void> deleted;
    sources->Delete("s", nullptr, deleted.Result());
    EXPECT_TRUE(deleted.value);
    Got<Ruxa::Void> gone;
    sources->Delete("s", nullptr, gone.Result());
    // Deleting a second time is an error, not a silent success. Reload and fingerprint with the
    // same identifier must then miss it too.
    EXPECT_EQ(gone.ErrorName(), kNotFound);
    Got<Ruxa::Void> reload;
    sources->Reload(std::string("s"), nullptr, reload.Result());
    EXPECT_EQ(reload.ErrorName(), kNotFound);
    Got<std::string> fingerprint;
    sources->Fingerprint(std::string("s"), nullptr, fingerprint.Result());
    EXPECT_EQ(fingerprint.ErrorName(), kNotFound);
    Got<std::list<std::string>> none;
    sources->List(nullptr, none.Result());
    ASSERT_TRUE(none.value);
    // The list is present and empty: the one source that was created is gone, and the refused ones
    // were not stored.
    EXPECT_TRUE(none.value->empty());
}

}  // namespace
