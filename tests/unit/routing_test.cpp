// The routing metadata package: its structures, source records, annotation classes and operation
// inputs with their definitions, conversions and validators, and its five services from the
// client stub through the in-process invoker to an implementation.
#include <functional>
#include <set>
#include <type_traits>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/metadata_privilege.h>
#include <ruxa/packages/metadata_routing.h>
#include <ruxa/packages/std_errors.h>

#include "types.h"
#include "services.h"
#include "values.h"

namespace {

namespace Md = Com::Zelkor::Ruxa::Metadata;
namespace Rt = Com::Zelkor::Ruxa::Metadata::Routing;
using Ruxa::BaseMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Core::MethodResult;
using Ruxa::Data::DataDefinition;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::DefinitionType;
using Ruxa::Data::ErrorValue;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::StructDefinition;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using Ruxa::Metadata::StructInfo;
using namespace RuxaTest;
using SourceType = Md::SourceType;
using Args = std::list<std::string>;

// The trailing dot lets a wire name be appended directly: kRt + "package_info" gives
// "com.zelkor.ruxa.metadata.routing.package_info". These dotted names appear in type information,
// definitions, converted values and the arguments of conversion and union messages.
std::string const kRt = "com.zelkor.ruxa.metadata.routing.";
// The C++ spelling of the same package. Extra-field messages and the invalid-input summary name
// classes and operations this way, for example
// "::Com::Zelkor::Ruxa::Metadata::Routing::SourceSvc::Info", while union messages name the same
// record by its dotted wire name. An expectation built on the wrong one of the two prefixes fails.
std::string const kScope = "::Com::Zelkor::Ruxa::Metadata::Routing::";
// Built from kRt at start-up, so it has to stay below it: namespace-scope objects of one source
// file are initialised in the order of their definitions.
std::string const kInfo = kRt + "source.info";
std::string const kSpec = kRt + "source.create_spec";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// The native form of the three identifier maps. Being a std::map it iterates in key order, so a
// map written here as b, a is expected as a, b in converted values. The values are shared pointers
// and may be null, which several tests use to build a broken record.
template <class T>
using Map = std::map<std::string, std::shared_ptr<T const>>;
using TextMap = std::map<std::string, std::string>;
using Hints = std::list<std::string>;

using Structures = std::tuple<Rt::ComponentData, Rt::ComponentInfo, Rt::PackageInfo, Rt::ServiceInfo, Rt::OperationInfo,
                              Rt::RoutingInfo, Rt::SourceSvc::Info, Rt::SourceSvc::CreateSpec>;

// Every input but the create input, beside the operation its validator names.
using SimpleInputs =
    std::tuple<Rt::ComponentSvc::GetMethod::Input, Rt::ComponentSvc::FingerprintMethod::Input,
               Rt::PackageSvc::GetMethod::Input, Rt::ServiceSvc::GetMethod::Input,
               Rt::Service::OperationSvc::ListMethod::Input, Rt::Service::OperationSvc::GetMethod::Input,
               Rt::SourceSvc::DeleteMethod::Input, Rt::SourceSvc::GetMethod::Input, Rt::SourceSvc::ReloadMethod::Input,
               Rt::SourceSvc::FingerprintMethod::Input>;
// Paired with SimpleInputs by position alone: the SimpleInputs validation test walks the tuple and
// takes the next string for each type. A change of order on one side makes it expect the wrong
// operation name, and a string too few would make it index past the end of this vector. The names
// are relative to kScope.
std::vector<std::string> const kSimpleOperations = {
    "ComponentSvc::Get",          "ComponentSvc::Fingerprint", "PackageSvc::Get",   "ServiceSvc::Get",
    "Service::OperationSvc::List", "Service::OperationSvc::Get", "SourceSvc::Delete", "SourceSvc::Get",
    "SourceSvc::Reload",          "SourceSvc::Fingerprint"};
using Inputs = Concat<SimpleInputs, std::tuple<Rt::SourceSvc::CreateMethod::Input>>;

// Compares counts, here 8 structures plus 11 inputs against the 19 types of the package. A type
// added to the package alone breaks the build until it is listed above and so covered by the
// ForEachType loops. It doesn't show that the lists hold the same types, since swapping one for
// another keeps the sum.
static_assert(std::tuple_size_v<Rt::PackageTypes> == std::tuple_size_v<Structures> + std::tuple_size_v<Inputs>);

// Everything but the path is fixed, so a test can recognise a record by its path. The service
// implementation below passes the requested identifier as the path, which lets a client test see
// that the answer belongs to its own request.
std::shared_ptr<Rt::RoutingInfo const> Routing(std::string const& path = "/r") {
    return std::make_shared<Rt::RoutingInfo const>(path, "direct", Hints{"h"}, TextMap{{"id", "com.x.t"}});
}

// A null path or address leaves that optional field unset, which differs from setting it to an
// empty string. Spec(FILE) is therefore the standard broken union, a file without a path, and
// Spec(FILE, "/m") the standard good one. The function itself checks nothing, so contradictory
// combinations can be built too.
std::shared_ptr<Rt::SourceSvc::CreateSpec const> Spec(SourceType::EnumType type, char const* path = nullptr,
                                                      char const* address = nullptr) {
    // Built as a mutable object because the setters need one; the return converts it to a pointer
    // to const, the form the create input and the client stub take.
    auto spec = std::make_shared<Rt::SourceSvc::CreateSpec>("d", type);
    if (path) spec->filepath(std::string(path));
    if (address) spec->address(std::string(address));
    return spec;
}

template <class T>
ValuePtr ToValue(T const& native, std::list<BaseMessage>& messages) {
    // The expectation is not fatal, so after a failed conversion the caller still gets whatever
    // pointer the adapter left here. The message list belongs to the caller and collects over
    // several conversions, which lets a test run many of them and assert once at the end that the
    // list is still empty.
    ValuePtr value;
    EXPECT_TRUE(N2V::Adapt(native, &value, messages)) << (messages.empty() ? "" : messages.front().text);
    return value;
}

// ---------------------------------------------------------------------------------------------
// Annotation classes

// The name table, the unknown value, the constructors and the two text conversions of one
// annotation class; `other` is its name in another case, which is no name of it.
template <class X>
void ExpectAnnotation(std::string const& name, std::string const& other) {
    SCOPED_TRACE(name);
    using E = typename X::EnumType;
    // With a single known name the numbers are small: index 0 is the name, and index 1 is at once
    // the count and the unknown value. The table adds a null pointer after "_UNKNOWN", so it has
    // three entries for one name.
    EXPECT_EQ(X::count, 1);
    EXPECT_EQ(static_cast<int32_t>(X::_UNKNOWN), 1);
    // Here one side is a std::string, so the contents are compared. The next check needs
    // EXPECT_STREQ because both of its sides are character pointers, which EXPECT_EQ would compare
    // by address.
    EXPECT_EQ(X::Strings::values[0], name);
    EXPECT_STREQ(X::Strings::values[1], "_UNKNOWN");
    EXPECT_EQ(X::Strings::values[2], nullptr);

    // One constructed object with the index and kept text it must end up with. X(5) and X(-1) both
    // end at index 1 with no text, whereas X(name) also has index 1 but keeps the name:
    // constructing from a text doesn't search the table, even when the text is a valid name.
    struct Made {
        X value;
        int32_t index;
        std::string text;
    };
    // Out-of-range numbers are the unknown value, as int or as EnumType (clamped, never an index
    // past the table); a text is kept, not looked up.
    for (auto const& made : {Made{X(), 1, ""}, Made{X(0), 0, ""}, Made{X(1), 1, ""}, Made{X(5), 1, ""},
                             Made{X(-1), 1, ""}, Made{X(static_cast<E>(0)), 0, ""}, Made{X(static_cast<E>(5)), 1, ""},
                             Made{X(static_cast<E>(-2)), 1, ""}, Made{X(name), 1, name}}) {
        EXPECT_EQ(made.value.index, made.index);
        EXPECT_EQ(static_cast<int32_t>(static_cast<E>(made.value)), made.index);
        EXPECT_EQ(made.value.text, made.text);
    }
    // Shows the order of precedence in the text conversion: a kept text is printed as it is,
    // otherwise the index selects from the table. X(name) has the unknown index and still prints
    // the name, because its kept text comes first.
    EXPECT_EQ(Ruxa::EnumToString(X(0)), name);
    EXPECT_STREQ(Ruxa::EnumToString(X()), "_UNKNOWN");
    EXPECT_EQ(Ruxa::EnumToString(X(name)), name);

    // Here the text does go through the table. `kept` is what the result stores as its text and
    // `back` what converting it again gives. For the name "type", the input "Type" matches
    // nothing, so it gives index 1, is kept, and comes back as "Type". An empty input keeps
    // nothing and comes back as "_UNKNOWN", so it is the one input here that doesn't survive the
    // round trip.
    struct Parsed {
        std::string text;
        int32_t index;
        std::string kept;
        std::string back;
    };
    for (auto const& p : {Parsed{name, 0, "", name}, Parsed{other, 1, other, other}, Parsed{"_UNKNOWN", 1, "", "_UNKNOWN"},
                          Parsed{"", 1, "", "_UNKNOWN"}, Parsed{name + " ", 1, name + " ", name + " "}}) {
        // Matching is exact: neither letter case nor a trailing space is forgiven. Such texts are
        // not errors either, since parsing gives the unknown value with the text attached, and
        // that is how a name added by a newer peer can pass through unchanged.
        X const parsed = Ruxa::EnumFromString<X>(p.text);
        EXPECT_EQ(parsed.index, p.index) << p.text;
        EXPECT_EQ(parsed.text, p.kept) << p.text;
        EXPECT_EQ(Ruxa::EnumToString(parsed), p.back) << p.text;
    }
}

TEST(RoutingAnnotations, NameTablesConstructorsAndTexts) {
    using Info = Rt::SourceSvc::InfoAnnotations;
    using SpecA = Rt::SourceSvc::CreateSpecAnnotations;
    // The information record and the create record have annotation classes of their own with the
    // same names in them, so both sets are checked. The second argument differs from the name in
    // letter case alone and has to be treated as unknown.
    ExpectAnnotation<Info::UnionTags>("type", "Type");
    ExpectAnnotation<Info::FilepathUnionCases>("FILE", "file");
    ExpectAnnotation<Info::AddressUnionCases>("REMOTE", "remote");
    ExpectAnnotation<SpecA::UnionTags>("type", "TYPE");
    ExpectAnnotation<SpecA::FilepathUnionCases>("FILE", "File");
    ExpectAnnotation<SpecA::AddressUnionCases>("REMOTE", "Remote");
}

TEST(RoutingAnnotations, CaseTests) {
    using CaseTest = std::function<boost::logic::tribool(std::string const&)>;
    // The predicates are stored in named std::function objects for two reasons: the rows can hold
    // them under one type, and the rows hold them by reference, so the objects have to outlive the
    // loop.
    CaseTest const infoFile = Ruxa::Data::UnionCaseAnyEnumValue<Rt::SourceSvc::InfoAnnotations::FilepathUnionCases>();
    CaseTest const infoRemote = Ruxa::Data::UnionCaseAnyEnumValue<Rt::SourceSvc::InfoAnnotations::AddressUnionCases>();
    CaseTest const specFile = Ruxa::Data::UnionCaseAnyEnumValue<Rt::SourceSvc::CreateSpecAnnotations::FilepathUnionCases>();
    CaseTest const specRemote = Ruxa::Data::UnionCaseAnyEnumValue<Rt::SourceSvc::CreateSpecAnnotations::AddressUnionCases>();
    // The text is the value of the union's tag. "_UNKNOWN" stands in the name table next to "FILE"
    // but is no case of the union, so it has to answer false just like a text that was never a
    // name.
    struct Row {
        CaseTest const& test;
        char const* text;
        bool expected;
    };
    for (auto const& [test, text, expected] :
         {Row{infoFile, "FILE", true}, Row{infoFile, "REMOTE", false}, Row{infoFile, "file", false},
          Row{infoFile, "_UNKNOWN", false}, Row{infoFile, "", false}, Row{infoRemote, "REMOTE", true},
          Row{infoRemote, "FILE", false}, Row{infoRemote, "remote", false}, Row{infoRemote, "_UNKNOWN", false},
          Row{infoRemote, "", false}, Row{specFile, "FILE", true}, Row{specFile, "FILE ", false},
          Row{specRemote, "REMOTE", true}, Row{specRemote, "type", false}}) {
        boost::logic::tribool const answer = test(text);
        // Checked before the cast because converting an indeterminate tribool to bool gives false.
        // Without this line a predicate that couldn't decide would pass for one that answered no.
        EXPECT_FALSE(boost::logic::indeterminate(answer)) << text;
        EXPECT_EQ(static_cast<bool>(answer), expected) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Native classes

TEST(RoutingClasses, DefaultsAndDefaultInstances) {
    // A default record leaves its required nested record null rather than building an empty one.
    // That is why default package, service, operation and component records fail conversion and
    // validation in the tests below.
    Rt::PackageInfo const package;
    EXPECT_FALSE(package.routingInfo());
    EXPECT_TRUE(package.services().empty());
    EXPECT_FALSE(package.unknownFields);
    Rt::RoutingInfo const routing;
    EXPECT_TRUE(routing.routingPath().empty() && routing.routingStrategy().empty());
    EXPECT_TRUE(routing.operationHints().empty() && routing.idTypes().empty());
    Rt::SourceSvc::Info const info;
    // The index of the unknown value equals the number of known names, so comparing with `count`
    // tests for an unset or unrecognised type.
    EXPECT_EQ(info.type().index, SourceType::count);
    EXPECT_TRUE(info.type().text.empty());
    EXPECT_TRUE(info.description().empty());
    EXPECT_FALSE(info.filepath() || info.address());
    EXPECT_FALSE(Rt::ComponentData().info());
    EXPECT_FALSE(Rt::OperationInfo().routingInfo());

    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        // A default instance is a new object on every call, which matters because readers fill it
        // in: two records sharing one instance would overwrite each other. The argument makes no
        // difference here, whether it is null or a string.
        std::shared_ptr<T> const a = TypeInfo<T>::defaultInstance(nullptr);
        std::shared_ptr<T> const b = TypeInfo<T>::defaultInstance(Str("ignored"));
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_FALSE(a->unknownFields || b->unknownFields);
        // Records travel as pointers to const, so the name lookup has to give the same answer for
        // the const type.
        EXPECT_EQ(TypeInfo<T const>::name(), TypeInfo<T>::name());
    });
    // Even a structure whose field names match is not read. Taking over field values is the work
    // of V2N::Adapt; this call supplies nothing more than the object to start from.
    auto fromValue = TypeInfo<Rt::PackageInfo>::defaultInstance(
        Struct(kRt + "package_info", {{"routing_info", Struct("r", {})}}));
    EXPECT_FALSE(fromValue->routingInfo());
    EXPECT_TRUE(fromValue->services().empty());
}

TEST(RoutingClasses, ValueConstructorsAccessorsAndCopies) {
    // The one-parameter value constructors are explicit.
    static_assert(!std::is_convertible_v<Map<Rt::PackageInfo>, Rt::ComponentInfo>);
    static_assert(std::is_constructible_v<Rt::ComponentInfo, Map<Rt::PackageInfo> const&>);
    static_assert(!std::is_convertible_v<std::shared_ptr<Rt::RoutingInfo const>, Rt::OperationInfo>);
    static_assert(std::is_constructible_v<Rt::OperationInfo, std::shared_ptr<Rt::RoutingInfo const> const&>);

    Rt::RoutingInfo const routing("/a/b", "sticky", Hints{"second", "first"}, TextMap{{"user", "com.x.user"}});
    EXPECT_EQ(routing.routingPath(), "/a/b");
    EXPECT_EQ(routing.routingStrategy(), "sticky");
    // The hints are a list and keep the order in which they were given, so "second" stays ahead of
    // "first". The identifier types are a map and have no such order to lose.
    EXPECT_EQ(routing.operationHints(), (Hints{"second", "first"}));
    EXPECT_EQ(routing.idTypes(), (TextMap{{"user", "com.x.user"}}));
    EXPECT_FALSE(routing.unknownFields);

    // Copies share the nested records and the undeclared fields; a setter replaces the copy's own.
    auto shared = Routing();
    auto operation = std::make_shared<Rt::OperationInfo const>(shared);
    Rt::ServiceInfo service(shared, Map<Rt::OperationInfo>{{"get", operation}});
    service.unknownFields = Struct("unknownFields", {{"x", Str("1")}});
    Rt::ServiceInfo copy = service;
    // Comparing shared pointers compares addresses, so these checks show that the copy refers to
    // the very same nested objects and not to equal ones.
    EXPECT_EQ(copy.routingInfo(), shared);
    EXPECT_EQ(copy.operations().at("get"), operation);
    EXPECT_EQ(copy.unknownFields, service.unknownFields);
    // Replaces the copy's map and leaves the original with its one operation. Sharing stops at the
    // nested records: the map that holds the pointers belongs to each copy.
    copy.operations({});
    EXPECT_TRUE(copy.operations().empty());
    EXPECT_EQ(service.operations().size(), 1u);
    // Assignment is a separate path from copy construction and has to carry the undeclared fields
    // as well; losing them here would silently drop what a newer peer had sent.
    Rt::ServiceInfo assigned;
    assigned = service;
    EXPECT_EQ(assigned.unknownFields, service.unknownFields);
    EXPECT_EQ(assigned.routingInfo(), shared);

    // A setter given the member itself changes nothing; setters chain.
    Rt::RoutingInfo own = routing;
    // Each setter may receive a reference to the very member it writes. One that cleared the
    // member before reading its argument would end up with an empty map, list or path, and the
    // comparisons with `routing` below would show it.
    own.idTypes(own.idTypes()).operationHints(own.operationHints()).routingPath(own.routingPath());
    EXPECT_EQ(own.idTypes(), routing.idTypes());
    EXPECT_EQ(own.operationHints(), routing.operationHints());
    EXPECT_EQ(own.routingPath(), "/a/b");
    service.routingInfo(service.routingInfo());
    EXPECT_EQ(service.routingInfo(), shared);

    // A move leaves the source empty.
    Rt::ComponentData data(std::make_shared<Rt::ComponentInfo const>(), "fp");
    data.unknownFields = Struct("unknownFields", {});
    Rt::ComponentData moved(std::move(data));
    EXPECT_TRUE(moved.info() && moved.unknownFields);
    EXPECT_EQ(moved.fingerprint(), "fp");
    // The tested members are pointers, and a moved-from shared pointer is guaranteed to be null.
    // Nothing is asserted about the old fingerprint, because the standard leaves the content of a
    // moved-from string unspecified.
    EXPECT_FALSE(data.info() || data.unknownFields);  // NOLINT(bugprone-use-after-move): what a move leaves

    // The source records take their required members; the optional ones stay unset until set.
    Rt::SourceSvc::CreateSpec spec("local", SourceType::FILE);
    EXPECT_EQ(spec.description(), "local");
    EXPECT_EQ(spec.type().index, SourceType::FILE);
    EXPECT_FALSE(spec.filepath() || spec.address());
    spec.filepath(std::string("/m"));
    EXPECT_EQ(spec.filepath(), std::string("/m"));
    // boost::none returns the field to unset. The union rules depend on that state, so an empty
    // string would be no substitute: the field would still count as set.
    spec.filepath(boost::none);
    EXPECT_FALSE(spec.filepath());
    Rt::SourceSvc::Info remote("far", SourceType::REMOTE);
    EXPECT_EQ(remote.type().index, SourceType::REMOTE);
    EXPECT_FALSE(remote.filepath() || remote.address());
}

// Routing's inputs are built with constructors (other packages' inputs stay aggregates).
TEST(RoutingInputs, ConstructorsTakeTheMembersInOrder) {
    using OperationGet = Rt::Service::OperationSvc::GetMethod::Input;
    using Create = Rt::SourceSvc::CreateMethod::Input;
    using Reload = Rt::SourceSvc::ReloadMethod::Input;
    // The first assertion and the two after it fix a difference between packages: the routing
    // inputs have constructors, while the metamodel and privilege inputs can be initialised member
    // by member. Code written for one style may not compile against the other.
    static_assert(!std::is_aggregate_v<Create> && !std::is_aggregate_v<Rt::ComponentSvc::GetMethod::Input>);
    static_assert(std::is_aggregate_v<Md::Metamodel::SourceSvc::CreateMethod::Input>);
    static_assert(std::is_aggregate_v<Md::Privilege::SourceSvc::CreateMethod::Input>);
    // With one parameter the constructor is explicit: a bare identifier never turns into an input.
    static_assert(std::is_constructible_v<Rt::ComponentSvc::GetMethod::Input, std::string const&>);
    static_assert(!std::is_convertible_v<std::string, Rt::ComponentSvc::GetMethod::Input>);
    static_assert(!std::is_convertible_v<std::string, Rt::SourceSvc::DeleteMethod::Input>);
    static_assert(!std::is_convertible_v<boost::optional<std::string>, Reload>);
    // Both identifiers have to be given together. With the one-argument form refused, an operation
    // can't be requested while its service is forgotten.
    static_assert(std::is_constructible_v<OperationGet, std::string const&, std::string const&>);
    static_assert(!std::is_constructible_v<OperationGet, std::string const&>);

    ForEachType<Inputs>([]<class T>() {
        static_assert(std::is_default_constructible_v<T> && std::is_copy_constructible_v<T> &&
                      std::is_move_assignable_v<T>);
        // Default construction must also leave the undeclared-field holder null. An empty holder
        // would not be the same thing, since the validator takes a separate path under
        // EXTRA_FIELDS as soon as a holder is present.
        T const input;
        EXPECT_FALSE(input.unknownFields);
    });

    OperationGet const get("s", "o");
    EXPECT_EQ(get.serviceId, "s");
    EXPECT_EQ(get.operationId, "o");
    EXPECT_FALSE(get.unknownFields);
    // Copy-list-initialisation compiles because the two-parameter constructor is not explicit, in
    // contrast to the one-parameter constructors checked above.
    OperationGet const braced = {"s2", "o2"};
    EXPECT_EQ(braced.operationId, "o2");

    auto spec = Spec(SourceType::FILE, "/m");
    Create const create("id", spec);
    EXPECT_EQ(create.sourceId, "id");
    EXPECT_EQ(create.spec, spec);  // shared, not copied
    // The default create input has a null `spec`, so it is neither convertible nor valid until one
    // is set. The conversion and validation tests below show both refusals.
    Create const empty;
    EXPECT_TRUE(empty.sourceId.empty());
    EXPECT_FALSE(empty.spec);

    // For reload and fingerprint the source is optional, and "no source" has to stay distinct from
    // an empty identifier. All three ways of building the input are covered: default, boost::none
    // and a value.
    EXPECT_FALSE(Reload().sourceId);
    EXPECT_FALSE(Reload(boost::none).sourceId);
    EXPECT_EQ(Reload(std::string("s")).sourceId, std::string("s"));
    EXPECT_EQ(Rt::SourceSvc::FingerprintMethod::Input(std::string("f")).sourceId, std::string("f"));
    EXPECT_EQ(Rt::ComponentSvc::GetMethod::Input("c").componentId, "c");
    EXPECT_EQ(Rt::ComponentSvc::FingerprintMethod::Input("c").componentId, "c");
    EXPECT_EQ(Rt::PackageSvc::GetMethod::Input("p").packageId, "p");
    EXPECT_EQ(Rt::ServiceSvc::GetMethod::Input("s").serviceId, "s");
    EXPECT_EQ(Rt::Service::OperationSvc::ListMethod::Input("s").serviceId, "s");
    EXPECT_EQ(Rt::SourceSvc::DeleteMethod::Input("d").sourceId, "d");
    EXPECT_EQ(Rt::SourceSvc::GetMethod::Input("g").sourceId, "g");

    // Copies keep the undeclared fields.
    Rt::SourceSvc::GetMethod::Input held("g");
    // Even a holder without fields is kept by the copy, as the same object. Its mere presence
    // decides which path the validator takes.
    held.unknownFields = Struct("unknownFields", {});
    Rt::SourceSvc::GetMethod::Input const copy = held;
    EXPECT_EQ(copy.unknownFields, held.unknownFields);
}

// ---------------------------------------------------------------------------------------------
// Type information and constants

TEST(RoutingTypeInfo, NamesAndConstants) {
    // Three kinds of names are compared: wire names of records, names of service interfaces, and
    // resource types. The resource types are also the prefixes of the resource identifiers a call
    // carries, so "com.zelkor.ruxa.component" reappears in the call tests as
    // "com.zelkor.ruxa.component.c1".
    std::pair<std::string, std::string> const rows[] = {
        {TypeInfo<Rt::ComponentData>::name(), kRt + "component_data"},
        {TypeInfo<Rt::ComponentInfo>::name(), kRt + "component_info"},
        {TypeInfo<Rt::PackageInfo>::name(), kRt + "package_info"},
        {TypeInfo<Rt::ServiceInfo>::name(), kRt + "service_info"},
        {TypeInfo<Rt::OperationInfo>::name(), kRt + "operation_info"},
        {TypeInfo<Rt::RoutingInfo>::name(), kRt + "routing_info"},
        {TypeInfo<Rt::SourceSvc::Info>::name(), kInfo},
        {TypeInfo<Rt::SourceSvc::CreateSpec>::name(), kSpec},
        {TypeInfo<Rt::ComponentSvc::AsyncServiceInterface>::name(), kRt + "component"},
        {TypeInfo<Rt::PackageSvc::AsyncServiceInterface>::name(), kRt + "package"},
        {TypeInfo<Rt::ServiceSvc::AsyncServiceInterface>::name(), kRt + "service"},
        {TypeInfo<Rt::Service::OperationSvc::AsyncServiceInterface>::name(), kRt + "service.operation"},
        {TypeInfo<Rt::SourceSvc::AsyncServiceInterface>::name(), kRt + "source"},
        {Rt::ComponentSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.component"},
        {Rt::PackageSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.package"},
        {Rt::ServiceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.service"},
        {Rt::Service::OperationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.operation"},
        // Sources are of the type every metadata package shares: no routing segment.
        {Rt::SourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.metadata.source"}};
    for (auto const& [actual, expected] : rows) EXPECT_EQ(actual, expected);

    // All eleven operation inputs share one wire name. A value's name therefore can't tell which
    // operation it belongs to; validation messages use the C++ class name for that.
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    ForEachType<Inputs>([&]<class T>() { EXPECT_EQ(TypeInfo<T>::name(), input); });
}

// ---------------------------------------------------------------------------------------------
// Identifier field maps

TEST(RoutingFieldMaps, ThreeMapsKeyedByIdentifiers) {
    // `name` is spelled with capitals here, as in "ComponentInfo", unlike the wire name
    // "component_info". `keys` is the resource type of the identifiers that serve as keys of the
    // map in `field`.
    struct Row {
        std::shared_ptr<StructInfo> info;
        std::string name;
        std::string field;
        std::string keys;
    };
    for (auto const& [info, name, field, keys] :
         {Row{StructInfo::Create<Rt::ComponentInfo>(), kRt + "ComponentInfo", "packages", "com.zelkor.ruxa.package"},
          Row{StructInfo::Create<Rt::PackageInfo>(), kRt + "PackageInfo", "services", "com.zelkor.ruxa.service"},
          Row{StructInfo::Create<Rt::ServiceInfo>(), kRt + "ServiceInfo", "operations", "com.zelkor.ruxa.operation"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, 0);
        EXPECT_EQ(info->name, name);
        EXPECT_FALSE(info->extra);
        ASSERT_EQ(info->fields.size(), 1u);
        auto const& map = *info->fields.at(field);
        EXPECT_EQ(map.kind, 0);
        EXPECT_FALSE(map.typedByField);
        EXPECT_TRUE(map.text.empty());
        EXPECT_FALSE(map.extra);
        // The map's description covers its key and nothing else. An entry for the map's values
        // would raise this count to 2.
        ASSERT_EQ(map.subFields.size(), 1u);
        auto const& key = *map.subFields.at("key");
        EXPECT_EQ(key.kind, 0);
        EXPECT_FALSE(key.typedByField);
        EXPECT_EQ(key.text, keys);
        EXPECT_TRUE(key.subFields.empty());
        EXPECT_FALSE(key.extra);
    }
    // Both the description and the nested field object are new on each Create, so changing one
    // result can't affect another caller.
    auto a = StructInfo::Create<Rt::ServiceInfo>();
    auto b = StructInfo::Create<Rt::ServiceInfo>();
    EXPECT_NE(a, b);
    EXPECT_NE(a->fields.at("operations"), b->fields.at("operations"));
    EXPECT_EQ(a->name, b->name);
}

// ---------------------------------------------------------------------------------------------
// Definitions

// The element of an optional, list or union-case definition.
DefinitionPtr Inner(DefinitionPtr const& d) {
    // A null definition gives null without a failure, which lets callers chain lookups. Any other
    // kind of definition without an element records a test failure and then gives null too. The
    // casts below are valid because type() has just named the concrete class.
    if (!d) return nullptr;
    if (d->type() == DefinitionType::OPTIONAL) return static_cast<Ruxa::Data::OptionalDefinition const&>(*d).element();
    if (d->type() == DefinitionType::LIST) return static_cast<Ruxa::Data::ListDefinition const&>(*d).element();
    if (d->type() == DefinitionType::UNION_CASE) return static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d).element();
    ADD_FAILURE() << "no element in " << d->ToString();
    return nullptr;
}

// The named structures (map entries aside) reachable from a definition, each object once, and
// the number of references met.
struct Census {
    // Holds objects, not names: two separately built definitions with the same name both appear
    // here. Comparing this size with the size of Names() is what reveals a record that was built
    // twice.
    std::vector<std::shared_ptr<StructDefinition const>> structures;
    std::size_t references = 0;

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (auto const& s : structures) names.insert(s->name());
        return names;
    }
    // Returns the first match, or null when the name wasn't reached, so callers assert on the
    // result before using it.
    std::shared_ptr<StructDefinition const> Find(std::string const& name) const {
        for (auto const& s : structures)
            if (s->name() == name) return s;
        return nullptr;
    }
};

// Walks the definition graph with an explicit work list. The set of visited addresses makes a
// shared record count once and would also end the walk on a cycle. A structure reference is
// counted but not followed, and plain types such as string have nothing beneath them and are
// passed over.
Census Count(DefinitionPtr const& root) {
    Census census;
    std::set<DataDefinition const*> seen;
    std::vector<DefinitionPtr> work{root};
    while (!work.empty()) {
        DefinitionPtr d = work.back();
        work.pop_back();
        // The null test has to come first, so that a null pointer never enters the set. An insert
        // that adds nothing means this object was handled before, and its fields are not queued
        // again.
        if (!d || !seen.insert(d.get()).second) continue;
        DefinitionType const t = d->type();
        if (t == DefinitionType::STRUCTURE) {
            auto s = std::static_pointer_cast<StructDefinition const>(d);
            // Map entries are left out of the list because each map has its own entry structure
            // under the same name, which would upset the comparison of names with objects. Their
            // fields are still queued, since the record types used as map values are reached
            // through them.
            if (s->name() != "map-entry") census.structures.push_back(s);
            for (auto const& f : s->fields()) work.push_back(f.second);
        } else if (t == DefinitionType::LIST || t == DefinitionType::OPTIONAL || t == DefinitionType::UNION_CASE) {
            work.push_back(Inner(d));
        } else if (t == DefinitionType::STRUCTURE_REF) {
            ++census.references;
        }
    }
    return census;
}

// The "value" of a map field's entry structure.
DefinitionPtr MapValue(std::shared_ptr<StructDefinition const> const& s, std::string const& field) {
    auto entry = AsStruct(Inner(s->field(field)));
    EXPECT_EQ(entry->name(), "map-entry");
    // Equality here is pointer equality, so the check passes because Create<std::string>() hands
    // out one shared definition for strings. Other tests rely on that to tell a plain string from
    // a string wrapped in an optional.
    EXPECT_EQ(entry->field("key"), DataDefinition::Create<std::string>());
    return entry->field("value");
}

TEST(RoutingDefinitions, ComponentDataBuildsEachRecordOnce) {
    auto root = Describe<Rt::ComponentData>();
    Census const census = Count(root);
    std::set<std::string> expected;
    for (char const* name : {"component_data", "component_info", "package_info", "service_info", "operation_info",
                             "routing_info"})
        expected.insert(kRt + name);
    // Six objects together with six distinct names rule out a duplicate. Counting names alone
    // would miss a second routing_info object, and counting objects alone would not show which
    // records were reached.
    EXPECT_EQ(census.structures.size(), 6u);
    EXPECT_EQ(census.Names(), expected);  // six names for six objects
    EXPECT_EQ(census.references, 0u);     // no record contains itself

    auto routing = census.Find(kRt + "routing_info");
    auto package = census.Find(kRt + "package_info");
    auto service = census.Find(kRt + "service_info");
    auto operation = census.Find(kRt + "operation_info");
    ASSERT_TRUE(routing && package && service && operation);
    // The three kinds of records point to one and the same routing definition. Building it
    // separately for each would still give equal definitions, but the census would then find more
    // than six structures.
    for (auto const& record : {package, service, operation}) EXPECT_EQ(record->field("routing_info"), routing);
    EXPECT_EQ(AsStruct(root)->field("info"), census.Find(kRt + "component_info"));  // no optional around it
    EXPECT_EQ(MapValue(census.Find(kRt + "component_info"), "packages"), package);
    EXPECT_EQ(MapValue(package, "services"), service);
    EXPECT_EQ(MapValue(service, "operations"), operation);
    EXPECT_EQ(MapValue(routing, "id_types"), DataDefinition::Create<std::string>());

    // Every run builds afresh.
    auto again = Describe<Rt::ComponentData>();
    // A second run gives different objects with equal content, so sharing is confined to one run.
    // Equals compares structure, while the comparison of pointers shows that nothing is cached
    // between runs.
    EXPECT_NE(again, root);
    EXPECT_TRUE(again->Equals(*root));
    EXPECT_NE(Count(again).Find(kRt + "routing_info"), routing);
}

TEST(RoutingDefinitions, Shapes) {
    // The printed form lists fields by name, not in constructor order: the operation input prints
    // operation_id before service_id although the constructor takes the service first. In
    // "case<type,string>" the first part is the tag field that governs the case and the second the
    // type of its content.
    std::string const source = "{address:case<type,string>,description:string,filepath:case<type,string>,type:string}";
    std::string const input = "struct " + TypeInfo<Ruxa::OperationInput>::name();
    std::pair<DefinitionPtr, std::string> const rows[] = {
        {Describe<Rt::RoutingInfo>(), "struct " + kRt + "routing_info{id_types:list<struct map-entry{key:string,value:"
                                                         "string}>,operation_hints:list<string>,routing_path:string,"
                                                         "routing_strategy:string}"},
        {Describe<Rt::SourceSvc::Info>(), "struct " + kInfo + source},
        {Describe<Rt::SourceSvc::CreateSpec>(), "struct " + kSpec + source},
        {Describe<Rt::ComponentSvc::GetMethod::Input>(), input + "{component_id:string}"},
        {Describe<Rt::ComponentSvc::FingerprintMethod::Input>(), input + "{component_id:string}"},
        {Describe<Rt::PackageSvc::GetMethod::Input>(), input + "{package_id:string}"},
        {Describe<Rt::ServiceSvc::GetMethod::Input>(), input + "{service_id:string}"},
        {Describe<Rt::Service::OperationSvc::ListMethod::Input>(), input + "{service_id:string}"},
        {Describe<Rt::Service::OperationSvc::GetMethod::Input>(), input + "{operation_id:string,service_id:string}"},
        {Describe<Rt::SourceSvc::CreateMethod::Input>(), input + "{source_id:string,spec:struct " + kSpec + source + "}"},
        {Describe<Rt::SourceSvc::DeleteMethod::Input>(), input + "{source_id:string}"},
        {Describe<Rt::SourceSvc::GetMethod::Input>(), input + "{source_id:string}"},
        {Describe<Rt::SourceSvc::ReloadMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<Rt::SourceSvc::FingerprintMethod::Input>(), input + "{source_id:optional<string>}"}};
    for (auto const& [definition, text] : rows) EXPECT_EQ(definition->ToString(), text);
}

TEST(RoutingDefinitions, UnionCasesStandOverThePlainString) {
    for (auto const& source : {AsStruct(Describe<Rt::SourceSvc::Info>()), AsStruct(Describe<Rt::SourceSvc::CreateSpec>())}) {
        SCOPED_TRACE(source->name());
        // The tag is described as a plain string, not as a closed list of names. That fits the
        // conversions below, where an unrecognised type such as "NEWER" still goes through.
        EXPECT_EQ(source->field("type"), DataDefinition::Create<std::string>());
        struct Row {
            char const* field;
            char const* holds;
            char const* refused;
        };
        // Each row gives the tag under which the field belongs and the tag under which it doesn't.
        // With "FILE" the filepath case answers true and the address case false, and with "REMOTE"
        // the other way round, so a known type allows exactly one of the two fields.
        for (auto const& [field, holds, refused] : {Row{"filepath", "FILE", "REMOTE"}, Row{"address", "REMOTE", "FILE"}}) {
            auto const d = source->field(field);
            ASSERT_TRUE(d && d->type() == DefinitionType::UNION_CASE) << field;
            auto const& c = static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d);
            EXPECT_EQ(c.tagField(), "type");
            // A union-case field is optional in the native class, yet its definition holds the
            // string directly. The union case itself expresses that the field may be absent.
            EXPECT_EQ(c.element(), DataDefinition::Create<std::string>());  // no optional around or inside
            for (char const* text : {refused, "_UNKNOWN", ""}) EXPECT_FALSE(static_cast<bool>(c.caseTest()(text))) << text;
            EXPECT_TRUE(static_cast<bool>(c.caseTest()(holds)));
        }
    }
}

// The root aggregate's optional "routing" field: an optional around the routing component
// description, built through the same entry.
TEST(RoutingDefinitions, TheOptionalComponentOfTheAggregate) {
    auto optional = Describe<Ruxa::OptionalPtr<Rt::ComponentInfo const>>();
    ASSERT_TRUE(optional && optional->type() == DefinitionType::OPTIONAL);
    auto inner = AsStruct(Inner(optional));
    EXPECT_EQ(inner->name(), kRt + "component_info");
    EXPECT_TRUE(inner->Equals(*Describe<Rt::ComponentInfo>()));
    // One less than for component_data, since the walk starts at component_info: component,
    // package, service, operation and routing make five.
    EXPECT_EQ(Count(optional).structures.size(), 5u);
}

// ---------------------------------------------------------------------------------------------
// Native to value

TEST(RoutingToValue, ValueShapes) {
    std::list<BaseMessage> messages;
    auto empty = ToValue(Rt::ComponentInfo(), messages);
    EXPECT_EQ(Text(empty), kRt + "component_info{packages: []}");
    auto const& packages = static_cast<Ruxa::Data::CompoundValue const&>(*empty).fields().at("packages");
    ASSERT_EQ(packages->type(), Ruxa::Data::DataType::LIST);
    // The printed text shows "[]" for this list and says nothing of its kind. The kind is checked
    // directly because it is what marks an empty list as a map without entries.
    EXPECT_EQ(static_cast<Ruxa::Data::ListValue const&>(*packages).kind(), Ruxa::Data::ListValue::MAP_ENTRIES);

    std::string const routing = kRt + "routing_info{id_types: [map-entry{key: \"id\", value: \"com.x.t\"}], "
                                      "operation_hints: [\"h\"], routing_path: \"/r\", routing_strategy: \"direct\"}";
    EXPECT_EQ(Text(ToValue(*Routing(), messages)), routing);
    auto service = std::make_shared<Rt::ServiceInfo const>(Routing(), Map<Rt::OperationInfo>{});
    // The same service is stored under both keys and given in the order b, a. The expected text
    // has a before b, which comes from the ordering of the native map.
    Rt::PackageInfo package(Routing(), Map<Rt::ServiceInfo>{{"b", service}, {"a", service}});
    std::string const serviceText = kRt + "service_info{operations: [], routing_info: " + routing + "}";
    EXPECT_EQ(Text(ToValue(package, messages)),
              kRt + "package_info{routing_info: " + routing + ", services: [map-entry{key: \"a\", value: " + serviceText +
                  "}, map-entry{key: \"b\", value: " + serviceText + "}]}");

    // The conversion is stored as a function so that it runs in the loop below, not while the
    // table is being built.
    struct Row {
        std::function<ValuePtr()> convert;
        std::string text;
    };
    // Takes the record by value into the inner lambda, because the rows pass temporaries that are
    // gone before the loop runs. The message list is captured by reference so that one check after
    // the loop covers all the rows.
    auto to = [&messages](auto const& native) { return [&messages, native] { return ToValue(native, messages); }; };
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    std::vector<Row> const rows{
        {to(Rt::SourceSvc::Info("d", SourceType::FILE).filepath(std::string("/m"))),
         kInfo + "{address: unset, description: \"d\", filepath: optional(\"/m\"), type: \"FILE\"}"},
        {to(Rt::SourceSvc::Info("d", SourceType(std::string("NEWER")))),
         kInfo + "{address: unset, description: \"d\", filepath: unset, type: \"NEWER\"}"},
        {to(Rt::SourceSvc::CreateSpec()), kSpec + "{address: unset, description: \"\", filepath: unset, type: \"_UNKNOWN\"}"},
        {to(Rt::SourceSvc::ReloadMethod::Input()), input + "{source_id: unset}"},
        {to(Rt::SourceSvc::FingerprintMethod::Input(std::string("s"))), input + "{source_id: optional(\"s\")}"},
        {to(Rt::Service::OperationSvc::GetMethod::Input("s", "o")), input + "{operation_id: \"o\", service_id: \"s\"}"},
        {to(Rt::SourceSvc::CreateMethod::Input("id", Spec(SourceType::REMOTE, nullptr, "h:1"))),
         input + "{source_id: \"id\", spec: " + kSpec +
             "{address: optional(\"h:1\"), description: \"d\", filepath: unset, type: \"REMOTE\"}}"},
        {to(Rt::ComponentData(std::make_shared<Rt::ComponentInfo const>(), "fp")),
         kRt + "component_data{fingerprint: \"fp\", info: " + kRt + "component_info{packages: []}}"}};
    // The rows include states a validator would reject, such as an unknown type with neither field
    // set. Conversion doesn't judge the union: it writes unset fields as "unset", a kept text such
    // as "NEWER" as it is, and a default type as "_UNKNOWN".
    for (auto const& row : rows) EXPECT_EQ(Text(row.convert()), row.text);
    EXPECT_TRUE(messages.empty());

    // Every input value carries the core's operation-input name.
    ForEachType<SimpleInputs>([&]<class T>() {
        // Default inputs convert because none of the simple inputs holds a nested record: empty
        // identifiers and unset optionals are representable. The create input is left out of this
        // loop, since its default `spec` is null.
        auto value = ToValue(T(), messages);
        ASSERT_TRUE(value && value->type() == Ruxa::Data::DataType::STRUCTURE);
        EXPECT_EQ(static_cast<Ruxa::Data::CompoundValue const&>(*value).name(), input);
    });
}

TEST(RoutingToValue, ANullRequiredRecordFailsByItsWireName) {
    // A service record that exists but lacks its routing record, which is a different failure from
    // a null service pointer: the first is reported as routing_info and the second as
    // service_info.
    auto nullService = std::make_shared<Rt::ServiceInfo const>(nullptr, Map<Rt::OperationInfo>{});
    struct Row {
        char const* what;
        std::function<bool(ValuePtr*, std::list<BaseMessage>&)> convert;
        std::string name;
    };
    // Keeps a copy of the native object and leaves the choice of conversion to its type, so that
    // records, inputs and shared pointers to records fit in one table.
    auto with = [](auto native) {
        return [native](ValuePtr* out, std::list<BaseMessage>& m) { return N2V::Adapt(native, out, m); };
    };
    // The reported name is the wire name of the record that is absent, not the name of the field
    // that should hold it. A component without `info` is reported as component_info, and a create
    // input without a `spec` as source.create_spec.
    std::vector<Row> const rows{
        {"component without info", with(Rt::ComponentData(nullptr, "f")), kRt + "component_info"},
        {"null package", with(Rt::ComponentInfo(Map<Rt::PackageInfo>{{"p", nullptr}})), kRt + "package_info"},
        {"package without routing", with(Rt::PackageInfo(nullptr, {})), kRt + "routing_info"},
        {"null service", with(Rt::PackageInfo(Routing(), Map<Rt::ServiceInfo>{{"s", nullptr}})), kRt + "service_info"},
        {"service without routing", with(*nullService), kRt + "routing_info"},
        {"null operation", with(Rt::ServiceInfo(Routing(), Map<Rt::OperationInfo>{{"o", nullptr}})),
         kRt + "operation_info"},
        {"operation without routing", with(Rt::OperationInfo(nullptr)), kRt + "routing_info"},
        {"create without spec", with(Rt::SourceSvc::CreateMethod::Input("s", nullptr)), kSpec},
        {"null result", with(std::shared_ptr<Rt::ComponentData const>()), kRt + "component_data"},
        {"null source result", with(std::shared_ptr<Rt::SourceSvc::Info const>()), kInfo},
        // The first failure ends the run: the second bad service is never reached.
        {"two bad services", with(Rt::PackageInfo(Routing(), Map<Rt::ServiceInfo>{{"a", nullService}, {"b", nullService}})),
         kRt + "routing_info"}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        ValuePtr out;
        // The list starts with a message of the caller's. The adapter must append to it: "earlier"
        // has to stay first, and a failure deep in a tree has to add one message, not one for each
        // level it passes on the way out.
        std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
        EXPECT_FALSE(row.convert(&out, messages));
        ASSERT_EQ(Ids(messages), (std::vector<std::string>{"earlier", "ruxa.data.unset.non.optional.field"}));
        EXPECT_EQ(messages.back().args, Args{row.name});
    }
}

TEST(RoutingToValue, UndeclaredFieldsAndTheOptionalComponent) {
    std::list<BaseMessage> messages;
    auto extra = Str("x");
    auto declared = Str("ignored");
    Rt::ComponentData data(std::make_shared<Rt::ComponentInfo const>(), "fp");
    // The holder repeats the name of a declared field on purpose. The result then has three
    // fields, `fingerprint`, `info` and `extra`, with the fingerprint taken from the member. An
    // undeclared field can add to a record but cannot override it.
    data.unknownFields = Struct("unknownFields", {{"extra", extra}, {"fingerprint", declared}});
    auto value = ToValue(data, messages);
    auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
    EXPECT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields.at("extra"), extra);  // shared, not copied
    EXPECT_EQ(Text(fields.at("fingerprint")), "fp");  // a declared field wins

    using Optional = Ruxa::OptionalPtr<Rt::ComponentInfo const>;
    // An unset optional component is a normal state and converts to an unset value without a
    // message, in contrast to the null required records of the previous test.
    EXPECT_EQ(Text(ToValue(Optional(), messages)), "unset");
    EXPECT_EQ(Text(ToValue(Optional(std::make_shared<Rt::ComponentInfo const>()), messages)),
              "optional(" + kRt + "component_info{packages: []})");
    EXPECT_TRUE(messages.empty());
    // The optional itself is set, but a package inside it is null. The failure has to come out
    // through the optional instead of turning the whole component into an unset one.
    Optional broken(std::make_shared<Rt::ComponentInfo const>(Map<Rt::PackageInfo>{{"p", nullptr}}));
    ValuePtr out;
    EXPECT_FALSE(N2V::Adapt(broken, &out, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
}

// ---------------------------------------------------------------------------------------------
// Value to native

ValuePtr RoutingValue(std::vector<std::pair<std::string, ValuePtr>> extra = {}) {
    // A well-formed routing record as a peer would send it. The extra fields are applied last
    // through SetField, so a new name adds an undeclared field and an existing name replaces the
    // field; the map test uses the latter to swap `id_types` for other forms.
    auto value = Struct(kRt + "routing_info", {{"routing_path", Str("/r")},
                                               {"routing_strategy", Str("direct")},
                                               {"operation_hints", Strings({"b", "a"})},
                                               {"id_types", Entries({{"id", Str("com.x.t")}})}});
    for (auto const& [name, v] : extra) value->SetField(name, v);
    return value;
}

TEST(RoutingFromValue, RecordsAndTheirUndeclaredFields) {
    std::list<BaseMessage> messages;
    Rt::RoutingInfo routing;
    ASSERT_TRUE(V2N::Adapt(RoutingValue(), &routing, messages));
    EXPECT_TRUE(messages.empty());
    // With no undeclared fields in the input no holder is made. The pointer stays null, so a
    // record read this way is validated just like one built in code.
    EXPECT_FALSE(routing.unknownFields);
    EXPECT_EQ(routing.routingPath(), "/r");
    EXPECT_EQ(routing.operationHints(), (Hints{"b", "a"}));
    EXPECT_EQ(routing.idTypes(), (TextMap{{"id", "com.x.t"}}));

    // Fields ordered before the first known name and after the last one are both kept.
    auto before = Str("1");
    auto after = Opt(Str("2"));
    // The structure's name is arbitrary because the reader goes by field names. "aaa" sorts before
    // `fingerprint` and "zzz" after `info`, which puts one undeclared field on each side of the
    // declared ones.
    auto data = Struct("any name", {{"fingerprint", Str("fp")},
                                    {"info", Struct("i", {{"packages", List({})}})},
                                    {"aaa", before},
                                    {"zzz", after}});
    Rt::ComponentData component;
    ASSERT_TRUE(V2N::Adapt(data, &component, messages));
    ASSERT_TRUE(component.unknownFields);
    EXPECT_EQ(component.unknownFields->name(), "unknownFields");
    EXPECT_EQ(component.unknownFields->fields().size(), 2u);
    // The undeclared values are taken over as the same objects. Nothing in them is interpreted, so
    // a set optional of unknown meaning can be written out again as it came.
    EXPECT_EQ(component.unknownFields->fields().at("aaa"), before);
    EXPECT_EQ(component.unknownFields->fields().at("zzz"), after);
    EXPECT_EQ(component.fingerprint(), "fp");
    ASSERT_TRUE(component.info());
    EXPECT_FALSE(component.info()->unknownFields);

    // A holder already there is reused.
    Rt::OperationInfo operation;
    // Reading adds to this holder in place and keeps "old" beside "new". Since copies of a record
    // share their holder, as shown earlier, every record pointing to it sees the added fields.
    auto holder = Struct("unknownFields", {{"old", Str("o")}});
    operation.unknownFields = holder;
    ASSERT_TRUE(V2N::Adapt(Struct("o", {{"routing_info", RoutingValue({{"deep", Str("d")}})}, {"new", Str("n")}}),
                           &operation, messages));
    EXPECT_EQ(operation.unknownFields, holder);
    EXPECT_EQ(holder->fields().size(), 2u);
    EXPECT_EQ(holder->fields().count("new"), 1u);
    ASSERT_TRUE(operation.routingInfo() && operation.routingInfo()->unknownFields);
    // The undeclared field "deep" stays with the nested record it came in. The outer holder still
    // has exactly two fields, so nothing moves up from one level to the next.
    EXPECT_EQ(operation.routingInfo()->unknownFields->fields().count("deep"), 1u);
    EXPECT_TRUE(messages.empty());

    // A missing required field stops the readers after it; undeclared fields are kept anyway.
    Rt::PackageInfo package;
    // The routing record is missing while the services are present and well formed. The services
    // stay empty because reading stops at the first failure, yet "x" is still collected. A failed
    // read therefore leaves a partly filled record, and its return value has to be checked before
    // use.
    EXPECT_FALSE(V2N::Adapt(
        Struct("p", {{"services", Entries({{"s", Struct("s", {{"routing_info", RoutingValue()}, {"operations", List({})}})}})},
                     {"x", Str("kept")}}),
        &package, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(package.services().empty());
    ASSERT_TRUE(package.unknownFields);
    EXPECT_EQ(Text(package.unknownFields->fields().at("x")), "kept");
}

TEST(RoutingFromValue, StringsInPlaceOfStructuresAndContainers) {
    std::list<BaseMessage> messages;
    // An empty string: a default object with default nested records.
    Rt::ComponentData component;
    // An empty string is accepted where a structure is expected. Unlike a default-constructed
    // ComponentData, whose `info` is null, the result has a default nested record in place.
    ASSERT_TRUE(V2N::Adapt(Str(""), &component, messages));
    ASSERT_TRUE(component.info());
    EXPECT_TRUE(component.info()->packages().empty());
    EXPECT_TRUE(component.fingerprint().empty());
    Rt::RoutingInfo routing("/p", "s", Hints{"h"}, TextMap{{"k", "v"}});
    ASSERT_TRUE(V2N::Adapt(Str(""), &routing, messages));
    EXPECT_EQ(routing.routingPath(), "/p");  // left as it was: nothing is read from an empty string
    Rt::SourceSvc::CreateSpec spec;
    ASSERT_TRUE(V2N::Adapt(Str(""), &spec, messages));
    EXPECT_EQ(spec.type().index, SourceType::count);
    EXPECT_FALSE(spec.filepath() || spec.address());
    Rt::PackageInfo package;
    // The same rule applies one level down: an empty string for `routing_info` gives a default
    // routing record, and for `services` an empty map. Neither counts as a missing required field,
    // because the fields are present.
    ASSERT_TRUE(V2N::Adapt(Struct("p", {{"routing_info", Str("")}, {"services", Str("")}}), &package, messages));
    ASSERT_TRUE(package.routingInfo());
    EXPECT_TRUE(package.routingInfo()->routingPath().empty());
    EXPECT_TRUE(messages.empty());

    // A non-empty string, where any record is expected.
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        T native;
        std::list<BaseMessage> found;
        // A text with content can't stand for a record, and the refusal carries the text itself as
        // its argument. The loop covers the eight structures, so none of them has a more lenient
        // reader.
        EXPECT_FALSE(V2N::Adapt(Str("text"), &native, found));
        ASSERT_EQ(Ids(found), std::vector<std::string>{"ruxa.data.bad.cast1"});
        EXPECT_EQ(found.front().args, Args{"text"});
    });
}

TEST(RoutingFromValue, Maps) {
    auto service = [] { return Struct("s", {{"routing_info", RoutingValue()}, {"operations", List({})}}); };
    auto package = [](ValuePtr services) {
        return Struct("p", {{"routing_info", RoutingValue()}, {"services", std::move(services)}});
    };
    // This entry is in the map before the read and shows whether the reader had already cleared
    // the map when it failed.
    auto keep = std::make_shared<Rt::ServiceInfo const>();
    struct Row {
        char const* what;
        ValuePtr services;
        std::vector<std::string> ids;  // none when it converts
        std::set<std::string> keys;    // what the map holds afterwards
    };
    // A value of the wrong kind, such as a number or a text, is refused before the old content is
    // dropped, so "kept" survives. Once the entries are being read the old content is gone. With a
    // repeated key the first entry remains. A null value or a non-record leaves its key behind as
    // well, because the key goes in before its value is converted.
    std::vector<Row> const rows{
        {"entries", Entries({{"b", service()}, {"a", service()}}), {}, {"a", "b"}},
        {"a structure of entries", Struct("m", {{"b", service()}, {"a", service()}}), {}, {"a", "b"}},
        {"no entries", List({}), {}, {}},
        {"an empty string", Str(""), {}, {}},
        {"a text", Str("x"), {"ruxa.data.bad.cast1"}, {"kept"}},
        // Decided: a kind the map cannot read fails with a message, rather than passing half read.
        {"a number", Int(3), {"ruxa.data.invalid.type"}, {"kept"}},
        {"a repeated key", Entries({{"a", service()}, {"a", service()}}), {"ruxa.data.duplicate.map.element"}, {"a"}},
        {"an element that is no structure", List({Str("e")}), {"ruxa.data.invalid.type"}, {}},
        {"an entry without value", List({Struct("map-entry", {{"key", Str("k")}})}), {"ruxa.data.compound.field.missing"},
         {}},
        {"a null element", List({nullptr}), {"ruxa.data.invalid.type"}, {}},
        {"a null value", Entries({{"a", nullptr}}), {"ruxa.data.invalid.type"}, {"a"}},
        {"a value that is no record", Entries({{"a", Int(1)}}), {"ruxa.data.invalid.type"}, {"a"}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        Rt::PackageInfo native(nullptr, Map<Rt::ServiceInfo>{{"kept", keep}});
        std::list<BaseMessage> messages;
        // The expected result follows from the message list: a row succeeds exactly when it
        // expects no messages. A reader that failed silently or complained while succeeding would
        // not pass.
        EXPECT_EQ(V2N::Adapt(package(row.services), &native, messages), row.ids.empty());
        EXPECT_EQ(Ids(messages), row.ids);
        std::set<std::string> keys;
        for (auto const& entry : native.services()) keys.insert(entry.first);
        EXPECT_EQ(keys, row.keys);
        // After a success the entries must be complete records with routing data, not just keys.
        // After a failure this is not checked, since an entry may then be unfinished.
        if (row.ids.empty()) {
            for (auto const& entry : native.services()) EXPECT_TRUE(entry.second && entry.second->routingInfo());
        }
    }
    std::list<BaseMessage> messages;
    Rt::PackageInfo repeated;
    EXPECT_FALSE(V2N::Adapt(package(Entries({{"a", service()}, {"a", service()}})), &repeated, messages));
    EXPECT_EQ(messages.back().args, Args{"a"});

    // The string map of identifier types reads the same forms.
    Rt::RoutingInfo routing;
    // The list still holds the message about the repeated key, and the adapters append, so it has
    // to be emptied before the next exact comparison.
    messages.clear();
    ASSERT_TRUE(V2N::Adapt(RoutingValue({{"id_types", Struct("m", {{"b", Str("2")}, {"a", Str("1")}})}}), &routing, messages));
    EXPECT_EQ(routing.idTypes(), (TextMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_FALSE(V2N::Adapt(RoutingValue({{"id_types", Bool(true)}}), &routing, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"});
}

TEST(RoutingFromValue, NestedRecordsAreMadeAfresh) {
    auto old = std::make_shared<Rt::RoutingInfo const>("/old", "", Hints{}, TextMap{});
    Rt::OperationInfo operation(old);
    std::list<BaseMessage> messages;
    ASSERT_TRUE(V2N::Adapt(Struct("o", {{"routing_info", RoutingValue()}}), &operation, messages));
    // The old routing record may be shared with others and is const, so the reader makes a new
    // object and redirects the pointer. Whoever still holds the old one goes on seeing "/old".
    EXPECT_NE(operation.routingInfo(), old);
    EXPECT_EQ(old->routingPath(), "/old");
    EXPECT_EQ(operation.routingInfo()->routingPath(), "/r");

    // Null values and missing fields.
    struct Row {
        char const* what;
        ValuePtr value;
        std::vector<std::string> ids;
    };
    for (auto const& row : {Row{"null value", nullptr, {"ruxa.data.invalid.type"}},
                            Row{"null field", Struct("o", {{"routing_info", nullptr}}), {"ruxa.data.invalid.type"}},
                            Row{"a list for a record", List({}), {"ruxa.data.invalid.type"}},
                            Row{"missing", Struct("o", {}), {"ruxa.data.compound.field.missing"}}}) {
        Rt::OperationInfo native;
        messages.clear();
        EXPECT_FALSE(V2N::Adapt(row.value, &native, messages)) << row.what;
        EXPECT_EQ(Ids(messages), row.ids) << row.what;
    }
}

TEST(RoutingFromValue, InputsWithOptionalAndRequiredIdentifiers) {
    std::list<BaseMessage> messages;
    // Starts with a value on purpose. A missing optional field is not the same as an unset one
    // being read: the member is not touched, so an input object that is reused keeps the
    // identifier of the previous read.
    Rt::SourceSvc::ReloadMethod::Input reload(std::string("before"));
    ASSERT_TRUE(V2N::Adapt(Struct("in", {}), &reload, messages));
    EXPECT_EQ(reload.sourceId, std::string("before"));  // a missing optional is left as it was
    Rt::SourceSvc::FingerprintMethod::Input fingerprint;
    ASSERT_TRUE(V2N::Adapt(Struct("in", {{"source_id", Opt(Str("s"))}}), &fingerprint, messages));
    EXPECT_EQ(fingerprint.sourceId, std::string("s"));
    EXPECT_TRUE(messages.empty());
    Rt::SourceSvc::GetMethod::Input get;
    // The same empty structure that satisfied the reload input fails here, because `source_id` is
    // required for this operation.
    EXPECT_FALSE(V2N::Adapt(Struct("in", {}), &get, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});

    // One undeclared field, or none.
    Rt::Service::OperationSvc::GetMethod::Input input;
    messages.clear();
    ASSERT_TRUE(V2N::Adapt(Struct("in", {{"service_id", Str("s")}, {"operation_id", Str("o")}, {"p", Str("q")}}), &input,
                           messages));
    EXPECT_EQ(input.serviceId, "s");
    EXPECT_EQ(input.operationId, "o");
    ASSERT_TRUE(input.unknownFields);
    EXPECT_EQ(input.unknownFields->fields().size(), 1u);
    // A fresh object is used instead of `input`, which already has a holder from the read above
    // and would keep it.
    Rt::Service::OperationSvc::GetMethod::Input plain;
    ASSERT_TRUE(V2N::Adapt(Struct("in", {{"service_id", Str("s")}, {"operation_id", Str("o")}}), &plain, messages));
    EXPECT_FALSE(plain.unknownFields);

    Rt::SourceSvc::CreateMethod::Input create;
    // The address arrives as a set optional and the file path doesn't arrive at all. The new
    // `spec` then has the address set and the path unset, which is the valid state for a remote
    // source.
    ASSERT_TRUE(V2N::Adapt(Struct("in", {{"source_id", Str("s")},
                                         {"spec", Struct(kSpec, {{"description", Str("d")}, {"type", Str("REMOTE")},
                                                                 {"address", Opt(Str("h"))}})}}),
                           &create, messages));
    ASSERT_TRUE(create.spec);
    EXPECT_EQ(create.spec->type().index, SourceType::REMOTE);
    EXPECT_EQ(create.spec->address(), std::string("h"));
    EXPECT_FALSE(create.spec->filepath());
    EXPECT_TRUE(messages.empty());
}

TEST(RoutingFromValue, TheOptionalComponentOfTheAggregate) {
    using Optional = Ruxa::OptionalPtr<Rt::ComponentInfo const>;
    auto component = Struct(kRt + "component_info", {{"packages", Entries({{"p", Struct("p", {{"routing_info", RoutingValue()},
                                                                                             {"services", List({})}})}})}});
    auto previous = std::make_shared<Rt::ComponentInfo const>();
    // The three flags keep apart what a single comparison would mix up: whether the target had a
    // component before, whether it has one now, and whether it is still the same object.
    struct Row {
        char const* what;
        ValuePtr value;
        bool start;   // whether the target starts set
        bool set;     // afterwards
        bool same;    // still the object it started with
        std::size_t packages;
        std::vector<std::string> ids;
    };
    // An empty string or an unset optional leaves the target as it was, so neither clears a
    // component already there. A structure, bare or inside an optional, replaces it with a new
    // object. The two failing rows leave the target set to a new empty component, so being set
    // doesn't prove that the read succeeded.
    std::vector<Row> const rows{
        {"an empty string, unset", Str(""), false, false, false, 0, {}},
        {"an empty string, set", Str(""), true, true, true, 0, {}},
        {"an unset optional", Unset(), true, true, true, 0, {}},
        {"a set optional", Opt(component), false, true, false, 1, {}},
        {"a bare structure", component, true, true, false, 1, {}},
        {"a text", Str("x"), false, true, false, 0, {"ruxa.data.bad.cast1"}},
        {"a number", Int(1), false, true, false, 0, {"ruxa.data.invalid.type"}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        Optional target = row.start ? Optional(previous) : Optional();
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(row.value, &target, messages), row.ids.empty());
        EXPECT_EQ(Ids(messages), row.ids);
        ASSERT_EQ(static_cast<bool>(target), row.set);
        // With an unset target there is no object to compare or look into, so the row ends here.
        if (!row.set) continue;
        EXPECT_EQ(target.get() == previous.get(), row.same);
        EXPECT_EQ(target->packages().size(), row.packages);
    }
}

// ---------------------------------------------------------------------------------------------
// Validation

template <class T>
std::function<bool(Validator::Policy, std::list<BaseMessage>&)> Check(T const& object) {
    // The copy in the closure lets the tables be built from temporaries and run under several
    // policies. Copies share their undeclared-field holder, which does no harm because validation
    // just reads it.
    return [object](Validator::Policy policy, std::list<BaseMessage>& messages) {
        return Validator::isValid(object, policy, messages);
    };
}

template <class T>
T Holding(T object, std::shared_ptr<Ruxa::Data::StructValue> holder) {
    // The record arrives by value, so attaching a holder doesn't alter the caller's object; `file`
    // and `fileWithout` can serve in many rows. A null holder means a record without undeclared
    // fields.
    object.unknownFields = std::move(holder);
    return object;
}

TEST(RoutingValidation, UnionsAndNestedRecords) {
    // Null leaves a field unset, so each combination of type, path and address can be formed,
    // including those the union forbids.
    auto info = [](SourceType type, char const* path, char const* address) {
        Rt::SourceSvc::Info i("d", type);
        if (path) i.filepath(std::string(path));
        if (address) i.address(std::string(address));
        return i;
    };
    auto nullRouting = std::make_shared<Rt::ServiceInfo const>();
    auto badPackage = std::make_shared<Rt::PackageInfo const>(nullptr, Map<Rt::ServiceInfo>{});
    struct Row {
        char const* what;
        std::function<bool(Validator::Policy, std::list<BaseMessage>&)> check;
        bool valid;
        char const* id;  // the one message, if any
        Args args;
    };
    // The tag is judged first: an unknown type gives the missing-tag message whatever the two
    // fields hold. After that the path is examined before the address, and the first violation
    // ends the check. "Remote with a path only" breaks both rules, path set and address missing,
    // but reports the path alone.
    std::vector<Row> const rows = {
        {"default info", Check(Rt::SourceSvc::Info()), false, "ruxa.data.union.missing.tag.field", {"type"}},
        {"file", Check(info(SourceType::FILE, "/m", nullptr)), true, nullptr, {}},
        {"remote", Check(info(SourceType::REMOTE, nullptr, "h")), true, nullptr, {}},
        {"file without path", Check(info(SourceType::FILE, nullptr, nullptr)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kInfo, "filepath"}},
        {"remote with both", Check(info(SourceType::REMOTE, "/m", "h")), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kInfo, "filepath"}},
        {"remote with a path only", Check(info(SourceType::REMOTE, "/m", nullptr)), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kInfo, "filepath"}},
        {"remote without address", Check(info(SourceType::REMOTE, nullptr, nullptr)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kInfo, "address"}},
        {"file with both", Check(info(SourceType::FILE, "/m", "h")), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kInfo, "address"}},
        {"unknown with both", Check(info(SourceType(), "/m", "h")), false, "ruxa.data.union.missing.tag.field", {"type"}},
        {"a kept text is no tag", Check(info(SourceType(std::string("FILE")), "/m", nullptr)), false,
         "ruxa.data.union.missing.tag.field", {"type"}},
        {"spec unknown with both", Check(*Spec(SourceType::_UNKNOWN, "/m", "h")), false, "ruxa.data.union.missing.tag.field",
         {"type"}},
        {"spec remote with both", Check(*Spec(SourceType::REMOTE, "/m", "h")), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kSpec, "filepath"}},
        {"spec file without path", Check(*Spec(SourceType::FILE)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kSpec, "filepath"}},
        {"spec file", Check(*Spec(SourceType::FILE, "/m")), true, nullptr, {}},
        // A missing record is false without a message; records in maps are not validated.
        {"component without info", Check(Rt::ComponentData()), false, nullptr, {}},
        {"component with a bad package", Check(Rt::ComponentData(std::make_shared<Rt::ComponentInfo const>(
                                                                      Map<Rt::PackageInfo>{{"p", badPackage}}),
                                                                  "f")),
         true, nullptr, {}},
        {"package without routing", Check(Rt::PackageInfo()), false, nullptr, {}},
        {"package with a bad service", Check(Rt::PackageInfo(Routing(), Map<Rt::ServiceInfo>{{"s", nullRouting}})), true,
         nullptr, {}},
        {"service without routing", Check(*nullRouting), false, nullptr, {}},
        {"service with a null operation", Check(Rt::ServiceInfo(Routing(), Map<Rt::OperationInfo>{{"o", nullptr}})), true,
         nullptr, {}},
        {"operation without routing", Check(Rt::OperationInfo()), false, nullptr, {}},
        {"operation", Check(Rt::OperationInfo(Routing())), true, nullptr, {}},
        {"empty routing", Check(Rt::RoutingInfo()), true, nullptr, {}},
        {"empty component", Check(Rt::ComponentInfo()), true, nullptr, {}}};
    for (auto const& row : rows) {
        // None of these records has undeclared fields, so the two policies have to agree on each
        // row. The message placed in the list beforehand shows that validation appends and leaves
        // earlier entries alone.
        for (Validator::Policy policy : {Validator::DEFAULT, Validator::EXTRA_FIELDS}) {
            std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
            EXPECT_EQ(row.check(policy, messages), row.valid) << row.what;
            ASSERT_EQ(messages.size(), row.id ? 2u : 1u) << row.what;
            EXPECT_EQ(messages.front().id, "earlier");
            if (!row.id) continue;
            EXPECT_EQ(messages.back().id, row.id) << row.what;
            EXPECT_EQ(messages.back().args, row.args) << row.what;
        }
    }
}

// Under policy 1 the undeclared fields are checked first; when none of them holds a set optional
// value, the record's own checks follow as if it had none (routing's own rule).
TEST(RoutingValidation, OwnChecksFollowAHarmlessExtraFieldCheck) {
    // `fileWithout` breaks the union rule and `file` satisfies it. With the same holder attached
    // to one or the other, a row tells whether the union was looked at or the holder alone
    // decided.
    auto fileWithout = Rt::SourceSvc::Info("d", SourceType::FILE);
    auto file = Rt::SourceSvc::Info("d", SourceType::FILE).filepath(std::string("/m"));
    auto holder = [](std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
        return Struct("unknownFields", fields);
    };
    // A routing record has no rules of its own, as the empty one above is valid. The set optional
    // in its holder is thus the single reason it can be refused, and under EXTRA_FIELDS alone.
    auto badRouting = Holding(Rt::RoutingInfo(), holder({{"newer", Opt(Str("1"))}}));
    struct Row {
        char const* what;
        std::function<bool(Validator::Policy, std::list<BaseMessage>&)> check;
        Validator::Policy policy;
        bool valid;
        std::vector<std::string> ids;
        Args args;  // of the last message
    };
    std::string const isnotset = "ruxa.data.union.invalid.case.state.isnotset.short";
    // A set optional among the undeclared fields is what counts against a record; unset optionals,
    // strings, structures and nulls don't. In the row with a set "x" and a broken union,
    // EXTRA_FIELDS reports just the extra field, whereas DEFAULT ignores the holder and reports
    // the missing path.
    std::vector<Row> const rows = {
        {"an unset optional, union kept", Check(Holding(file, holder({{"x", Unset()}}))), Validator::EXTRA_FIELDS, true,
         {}, {}},
        {"an unset optional, union broken", Check(Holding(fileWithout, holder({{"x", Unset()}}))),
         Validator::EXTRA_FIELDS, false, {isnotset}, {kInfo, "filepath"}},
        {"an empty holder, union broken", Check(Holding(fileWithout, holder({}))), Validator::EXTRA_FIELDS, false,
         {isnotset}, {kInfo, "filepath"}},
        {"a string and a structure, union broken",
         Check(Holding(fileWithout, holder({{"s", Str("1")}, {"t", Struct("t", {})}}))), Validator::EXTRA_FIELDS, false,
         {isnotset}, {kInfo, "filepath"}},
        {"a null field, unknown tag", Check(Holding(Rt::SourceSvc::Info(), holder({{"n", nullptr}}))),
         Validator::EXTRA_FIELDS, false, {"ruxa.data.union.missing.tag.field"}, {"type"}},
        // A counting field is the verdict: the union is not looked at.
        {"a set optional, union broken", Check(Holding(fileWithout, holder({{"x", Opt(Str("1"))}}))),
         Validator::EXTRA_FIELDS, false, {"ruxa.data.compound.field.extra"}, {kScope + "SourceSvc::Info", "x", ""}},
        {"a set optional, policy 0", Check(Holding(fileWithout, holder({{"x", Opt(Str("1"))}}))), Validator::DEFAULT,
         false, {isnotset}, {kInfo, "filepath"}},
        {"spec, an unset optional, union broken", Check(Holding(*Spec(SourceType::REMOTE), holder({{"x", Unset()}}))),
         Validator::EXTRA_FIELDS, false, {isnotset}, {kSpec, "address"}},
        // Nested records: their own checks run below a harmless holder too.
        {"component without info", Check(Holding(Rt::ComponentData(), holder({{"x", Unset()}}))), Validator::EXTRA_FIELDS,
         false, {}, {}},
        {"package whose routing has a set optional",
         Check(Holding(Rt::PackageInfo(std::make_shared<Rt::RoutingInfo const>(badRouting), {}), holder({{"x", Str("")}}))),
         Validator::EXTRA_FIELDS, false, {"ruxa.data.compound.field.extra"}, {kScope + "RoutingInfo", "newer", ""}},
        {"the same, policy 0",
         Check(Holding(Rt::PackageInfo(std::make_shared<Rt::RoutingInfo const>(badRouting), {}), holder({{"x", Str("")}}))),
         Validator::DEFAULT, true, {}, {}},
        {"component whose info has a set optional",
         Check(Rt::ComponentData(std::make_shared<Rt::ComponentInfo const>(Holding(
                                     Rt::ComponentInfo(), holder({{"b", Opt(Int(1))}, {"a", Opt(Str("1"))}}))),
                                 "f")),
         Validator::EXTRA_FIELDS, false, {"ruxa.data.compound.field.extra", "ruxa.data.compound.field.extra"},
         {kScope + "ComponentInfo", "b", ""}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        std::list<BaseMessage> messages;
        EXPECT_EQ(row.check(row.policy, messages), row.valid);
        EXPECT_EQ(Ids(messages), row.ids);
        if (!row.ids.empty()) {
            // Compares the last message only. For the component with two set optionals that is
            // "b", although "b" was given first: the fields are reported in name order, a before
            // b.
            EXPECT_EQ(messages.back().args, row.args);
        }
    }

    // Every record with a harmless holder is judged as without one.
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        std::list<BaseMessage> bare, held;
        // The verdict without a holder is taken as the reference instead of a fixed value, because
        // a default record is valid for some types, such as RoutingInfo, and invalid for others,
        // such as PackageInfo.
        bool const alone = Validator::isValid(T(), Validator::EXTRA_FIELDS, bare);
        EXPECT_EQ(Validator::isValid(Holding(T(), Struct("unknownFields", {{"x", Unset()}, {"y", Str("")}})),
                                     Validator::EXTRA_FIELDS, held),
                  alone);
        EXPECT_EQ(Ids(held), Ids(bare));
    });

    // Other packages keep the extra-field verdict alone.
    Md::Metamodel::SourceSvc::Info other("d", SourceType::FILE);
    other.unknownFields = Struct("unknownFields", {{"x", Unset()}});
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Validator::isValid(other, Validator::EXTRA_FIELDS, messages));
    EXPECT_TRUE(messages.empty());
}

TEST(RoutingValidation, SimpleInputs) {
    // Advances once for each type visited and so depends on ForEachType going through the tuple in
    // order. It ties each input to its operation name.
    std::size_t i = 0;
    ForEachType<SimpleInputs>([&]<class T>() {
        std::string const operation = kScope + kSimpleOperations[i++];
        SCOPED_TRACE(operation);
        T input;
        std::list<BaseMessage> messages;
        // A default input is valid even though its identifiers are empty strings. Validation
        // doesn't judge the content of an identifier.
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        // Of the five fields, "b" and "a" are set optionals and count; the string, the unset
        // optional and the null don't. "b" is listed before "a" so that the expected messages show
        // the ordering by name.
        input.unknownFields = Struct("unknownFields", {{"b", Opt(Str("1"))}, {"a", Opt(Int(2))}, {"c", Str("3")},
                                                       {"d", Unset()}, {"e", nullptr}});
        EXPECT_TRUE(Validator::isValid(input, Validator::DEFAULT, messages));
        EXPECT_TRUE(messages.empty());
        // Marks where the summary goes: it is put in front of what the list already held, and the
        // details are added behind. The result is summary, "M", then one detail for "a" and one
        // for "b".
        messages.emplace_back("M", "", std::list<std::string>{});
        EXPECT_FALSE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        ASSERT_EQ(Ids(messages), (std::vector<std::string>{"ruxa.invoke.invalid.input", "M",
                                                           "ruxa.data.compound.field.extra",
                                                           "ruxa.data.compound.field.extra"}));
        EXPECT_EQ(messages.front().args, Args{operation});
        // Derives the input class from the operation by splitting at the last "::". An operation
        // ending in ComponentSvc::Get gives ComponentSvc::GetMethod::Input. The summary names the
        // operation and the details name this class.
        std::string const qualified = operation.substr(0, operation.rfind("::")) + "::" +
                                      operation.substr(operation.rfind("::") + 2) + "Method::Input";
        EXPECT_EQ(std::next(messages.begin(), 2)->args, (Args{qualified, "a", ""}));
        EXPECT_EQ(messages.back().args, (Args{qualified, "b", ""}));
        input.unknownFields = Struct("unknownFields", {{"c", Str("3")}, {"d", Unset()}});
        messages.clear();
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        EXPECT_TRUE(messages.empty());
    });
}

TEST(RoutingValidation, CreateInputChecksItsSpecUnderAnyHolder) {
    using Input = Rt::SourceSvc::CreateMethod::Input;
    // Copied from the const `spec` into a mutable object so that a holder can be attached. Its
    // union is sound, which leaves the extra field as the one possible objection.
    auto extraInSpec = std::make_shared<Rt::SourceSvc::CreateSpec>(*Spec(SourceType::FILE, "/m"));
    extraInSpec->unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    auto input = [](std::shared_ptr<Rt::SourceSvc::CreateSpec const> s, std::shared_ptr<Ruxa::Data::StructValue> holder) {
        return Holding(Input("s", std::move(s)), std::move(holder));
    };
    auto harmless = [] { return Struct("u", {{"x", Unset()}, {"y", Str("z")}}); };
    std::string const isnotset = "ruxa.data.union.invalid.case.state.isnotset.short";
    std::string const invalid = "ruxa.invoke.invalid.input";
    struct Row {
        char const* what;
        Input in;
        Validator::Policy policy;
        bool valid;
        std::vector<std::string> ids;
    };
    // The verdict comes in the same layers as for a record: counting extra fields of the input
    // first, then the `spec`. A null `spec` gives the summary with no detail behind it, while a
    // broken one adds its own message. A valid input adds nothing, so the list stays at "M".
    std::vector<Row> const rows = {
        {"good spec", input(Spec(SourceType::FILE, "/m"), nullptr), Validator::EXTRA_FIELDS, true, {"M"}},
        {"null spec", input(nullptr, nullptr), Validator::DEFAULT, false, {invalid, "M"}},
        {"bad spec", input(Spec(SourceType::FILE), nullptr), Validator::EXTRA_FIELDS, false, {invalid, "M", isnotset}},
        {"bad spec, policy 0", input(Spec(SourceType::FILE), nullptr), Validator::DEFAULT, false, {invalid, "M", isnotset}},
        {"extra field in spec", input(extraInSpec, nullptr), Validator::EXTRA_FIELDS, false,
         {invalid, "M", "ruxa.data.compound.field.extra"}},
        {"same spec, policy 0", input(extraInSpec, nullptr), Validator::DEFAULT, true, {"M"}},
        {"extra field in input", input(Spec(SourceType::FILE), Struct("u", {{"x", Opt(Str("1"))}})),
         Validator::EXTRA_FIELDS, false, {invalid, "M", "ruxa.data.compound.field.extra"}},
        // Routing's own rule: a harmless holder does not hide the `spec` from its checks.
        {"harmless holder, good spec", input(Spec(SourceType::FILE, "/m"), harmless()), Validator::EXTRA_FIELDS, true,
         {"M"}},
        {"harmless holder, null spec", input(nullptr, harmless()), Validator::EXTRA_FIELDS, false, {invalid, "M"}},
        {"harmless holder, broken spec", input(Spec(SourceType::FILE), harmless()), Validator::EXTRA_FIELDS, false,
         {invalid, "M", isnotset}},
        {"empty holder, null spec", input(nullptr, Struct("u", {})), Validator::EXTRA_FIELDS, false, {invalid, "M"}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        std::list<BaseMessage> messages{BaseMessage("M", "", {})};
        EXPECT_EQ(Validator::isValid(row.in, row.policy, messages), row.valid);
        EXPECT_EQ(Ids(messages), row.ids);
        if (row.valid) continue;
        EXPECT_EQ(messages.front().args, Args{kScope + "SourceSvc::Create"});
        if (row.ids.back() == isnotset) {
            EXPECT_EQ(messages.back().args, (Args{kSpec, "filepath"}));
        } else if (row.ids.back() == "ruxa.data.compound.field.extra") {
            // The extra-field message has to name the class that holds the field. In the rows that
            // end with this message the input has a holder only when the extra field is its own;
            // otherwise the field sits in the `spec`.
            EXPECT_EQ(messages.back().args.front(),
                      kScope + (row.in.unknownFields ? "SourceSvc::CreateMethod::Input" : "SourceSvc::CreateSpec"));
        }
    }
    // The metamodel's create input, in the same situation, still takes the holder's verdict.
    Md::Metamodel::SourceSvc::CreateMethod::Input other;
    // This input is default constructed and gets the holder that fails a routing input with a null
    // `spec`. It is accepted, so code that moves between the two packages can't count on the same
    // checks.
    other.unknownFields = harmless();
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Validator::isValid(other, Validator::EXTRA_FIELDS, messages));
}

// ---------------------------------------------------------------------------------------------
// Services

// What a client's result object receives.
template <class T>
struct Got {
    // Progress reports are kept in order of arrival, apart from the final answer, so a test can
    // check both the numbers and that no progress was taken for a result.
    std::vector<Progress> progress;
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    // A count rather than a flag, so that a second final answer would show up as 2 instead of
    // silently overwriting the first.
    int finals = 0;
    // The callback captures `this`, so the Got object has to outlive the call it is used for. The
    // tests here keep it in a local variable and the in-process call answers before returning.
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, auto const& p) {
            // A report with neither a value nor an error is progress. Anything else is final and
            // stores both parts, so a success leaves `error` null and a failure leaves `value`
            // unset.
            if (!v && !e) {
                progress.push_back(p);
                return;
            }
            ++finals;
            value = v;
            error = e;
        });
    }
    // An empty name stands for "no error", which lets success and failure rows share one
    // comparison.
    std::string ErrorName() const { return error ? error->name() : ""; }
};

template <class E>
Ruxa::Data::NativeError Native() {
    // Wraps a default-constructed native error of type E. The implementation passes it as the
    // third argument of a result, and the client sees it as an error value under its wire name.
    return Ruxa::Data::NativeError(std::make_shared<E const>());
}

using Activation = std::shared_ptr<AsyncActivation> const&;

// One implementation of the five services, which records what reaches it and answers as the
// identifiers it is given ask.
class Routes final : public Rt::ComponentSvc::AsyncServiceInterface,
                       public Rt::PackageSvc::AsyncServiceInterface,
                       public Rt::ServiceSvc::AsyncServiceInterface,
                       public Rt::Service::OperationSvc::AsyncServiceInterface,
                       public Rt::SourceSvc::AsyncServiceInterface {
public:
    std::vector<std::string> calls;      // "operation(arguments)", per call
    // What the activation carried when the call arrived. It shows which identifier the binding
    // derived from the arguments, or that it left the caller's own in place.
    std::vector<std::string> resources;  // the activation's resource identifier, per call
    // Plain addresses, used for identity alone: the binding test checks whether two calls got the
    // same localizer and doesn't follow these pointers.
    std::vector<Ruxa::L10n::Localizer const*> localizers;
    std::shared_ptr<Rt::SourceSvc::CreateSpec const> spec;
    // The outer optional tells whether reload or fingerprint ran at all, the inner one what it was
    // given. With a single level, "called without a source" and "not called" would look the same.
    boost::optional<boost::optional<std::string>> source;  // reload's and fingerprint's argument

    // The four lists without parameters share this signature.
    void List(Activation a, Ruxa::AsyncResult<std::list<std::string>> const& r) override {
        Seen(a, "list()");
        r.progress({1, 3, 1});
        r(std::list<std::string>{"b", "a"});
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<Rt::ComponentData const>> const& r) override {
        Seen(a, "component(" + id + ")");
        // The identifier selects the behaviour. "gone" answers with a declared error, "null" and
        // "no-info" answer with records that can't be converted, and "slow" sends one progress
        // report before the normal result.
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        if (id == "null") return r(std::shared_ptr<Rt::ComponentData const>());
        if (id == "no-info") return r(std::make_shared<Rt::ComponentData const>(nullptr, "f"));
        if (id == "slow") r.progress({1, 2, 0});
        // The identifier is worked into the result twice, as the routing path of package "p" and
        // as the fingerprint: "slow" gives path "slow" and fingerprint "f-slow".
        r(std::make_shared<Rt::ComponentData const>(std::make_shared<Rt::ComponentInfo const>(Map<Rt::PackageInfo>{
                                                        {"p", std::make_shared<Rt::PackageInfo const>(Routing(id), Map<Rt::ServiceInfo>{})}}),
                                                    "f-" + id));
    }
    void Fingerprint(std::string const& id, Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        Seen(a, "component fingerprint(" + id + ")");
        r("f-" + id);
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<Rt::PackageInfo const>> const& r) override {
        Seen(a, "package(" + id + ")");
        // A default package has no routing record, so it is a successful answer here that fails
        // when the provider side converts it.
        if (id == "no-routing") return r(std::make_shared<Rt::PackageInfo const>());
        r(std::make_shared<Rt::PackageInfo const>(Routing(id), Map<Rt::ServiceInfo>{}));
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<Rt::ServiceInfo const>> const& r) override {
        Seen(a, "service(" + id + ")");
        r(std::make_shared<Rt::ServiceInfo const>(Routing(id), Map<Rt::OperationInfo>{}));
    }
    // This overload differs from the plain list by its service argument. The service name goes
    // into the result, so "s" gives the single entry "s.get".
    void List(std::string const& service, Activation a, Ruxa::AsyncResult<std::list<std::string>> const& r) override {
        Seen(a, "operations(" + service + ")");
        if (service == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        r(std::list<std::string>{service + ".get"});
    }
    void Get(std::string const& service, std::string const& operation, Activation a,
             Ruxa::AsyncResult<std::shared_ptr<Rt::OperationInfo const>> const& r) override {
        Seen(a, "operation(" + service + "," + operation + ")");
        // Joins both identifiers, so "s" and "o" give the path "s/o"; swapped arguments would show
        // as "o/s".
        r(std::make_shared<Rt::OperationInfo const>(Routing(service + "/" + operation)));
    }
    void Create(std::string const& id, std::shared_ptr<Rt::SourceSvc::CreateSpec const> const& s, Activation a,
                Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a, "create(" + id + ")");
        // Recorded before the answer is chosen, so a test can tell a request the filter refused
        // from one that got here and was answered with an error.
        spec = s;
        if (id == "exists") return r(boost::none, nullptr, Native<Errors::AlreadyExists>(), Progress{});
        if (id == "bad") return r(boost::none, nullptr, Native<Errors::InvalidArgument>(), Progress{});
        r(Ruxa::Void{});
    }
    void Delete(std::string const& id, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a, "delete(" + id + ")");
        r(Ruxa::Void{});
    }
    void Get(std::string const& id, Activation a, Ruxa::AsyncResult<std::shared_ptr<Rt::SourceSvc::Info const>> const& r) override {
        Seen(a, "source(" + id + ")");
        r(std::make_shared<Rt::SourceSvc::Info const>(Rt::SourceSvc::Info(id, SourceType::REMOTE).address(std::string("h:1"))));
    }
    void Reload(boost::optional<std::string> const& id, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        Seen(a, "reload(" + id.value_or("-") + ")");
        source = id;
        r(Ruxa::Void{});
    }
    // Told apart from the component's fingerprint by its optional parameter. An unset source is
    // recorded as "-" and answered with "all".
    void Fingerprint(boost::optional<std::string> const& id, Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        Seen(a, "source fingerprint(" + id.value_or("-") + ")");
        source = id;
        r(id.value_or("all"));
    }

private:
    void Seen(Activation a, std::string call) {
        // The methods call this before they answer, so the three lists grow together, one entry
        // for each call, and also hold calls that end in an error.
        calls.push_back(std::move(call));
        resources.push_back(a->resourceId());
        localizers.push_back(a->requestLocalizer().localizer.get());
    }
};

std::vector<std::shared_ptr<Ruxa::Provider::AsyncApiInterface>> BindAll(std::shared_ptr<Routes> const& p) {
    // One object serves the five bindings, so its records cover calls to any of the services. The
    // binding test compares this list by position with its own table of names; the order has to be
    // kept there as well.
    return {Rt::ComponentSvc::AsyncServiceBinder::BindImplementation(p),
            Rt::PackageSvc::AsyncServiceBinder::BindImplementation(p),
            Rt::ServiceSvc::AsyncServiceBinder::BindImplementation(p),
            Rt::Service::OperationSvc::AsyncServiceBinder::BindImplementation(p),
            Rt::SourceSvc::AsyncServiceBinder::BindImplementation(p)};
}

TEST(RoutingDescriptors, NamesDefinitionsAndDeclaredErrors) {
    struct Row {
        std::string name;
        DefinitionPtr input;
        DefinitionPtr output;
        std::list<DefinitionPtr> errors;
        char const* method;
        char const* params;
        std::string result;
        std::vector<std::string> declared;
    };
    // The method object is passed for its type alone. The descriptor functions are static, so a
    // row is filled without a service or a binding.
    auto row = [](auto method, char const* name, char const* params, std::string result,
                  std::vector<std::string> declared = {}) {
        using M = decltype(method);
        return Row{M::methodName(), M::inputDef(), M::outputDef(), M::errorDefs(), name, params, std::move(result),
                   std::move(declared)};
    };
    std::string const exists = "com.zelkor.ruxa.std.errors.already_exists";
    std::string const strings = "list<string>";
    // Inputs are listed in field-name order, as the definitions print them. The declared errors
    // are compared in order too, so create has to give already_exists, invalid_argument and
    // not_found in that sequence. The plain lists declare none.
    std::vector<Row> const rows{
        row(Rt::ComponentSvc::ListMethod{}, "list", "", strings),
        row(Rt::ComponentSvc::GetMethod{}, "get", "component_id:string", kRt + "component_data", {kNotFound}),
        row(Rt::ComponentSvc::FingerprintMethod{}, "fingerprint", "component_id:string", "string", {kNotFound}),
        row(Rt::PackageSvc::ListMethod{}, "list", "", strings),
        row(Rt::PackageSvc::GetMethod{}, "get", "package_id:string", kRt + "package_info", {kNotFound}),
        row(Rt::ServiceSvc::ListMethod{}, "list", "", strings),
        row(Rt::ServiceSvc::GetMethod{}, "get", "service_id:string", kRt + "service_info", {kNotFound}),
        row(Rt::Service::OperationSvc::ListMethod{}, "list", "service_id:string", strings, {kNotFound}),
        row(Rt::Service::OperationSvc::GetMethod{}, "get", "operation_id:string,service_id:string",
            kRt + "operation_info", {kNotFound}),
        row(Rt::SourceSvc::CreateMethod{}, "create", "source_id:string,spec:com.zelkor.ruxa.metadata.routing.source.create_spec",
            "void", {exists, kInvalid, kNotFound}),
        row(Rt::SourceSvc::DeleteMethod{}, "delete", "source_id:string", "void", {kNotFound}),
        row(Rt::SourceSvc::GetMethod{}, "get", "source_id:string", kInfo, {kNotFound}),
        row(Rt::SourceSvc::ListMethod{}, "list", "", strings),
        row(Rt::SourceSvc::ReloadMethod{}, "reload", "source_id:optional<string>", "void", {kNotFound}),
        row(Rt::SourceSvc::FingerprintMethod{}, "fingerprint", "source_id:optional<string>", "string", {kNotFound}),
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.result + " " + r.method + "(" + r.params + ")");
        EXPECT_EQ(r.name, r.method);
        ASSERT_EQ(r.input->type(), DefinitionType::STRUCTURE);
        // The input's shape is the common operation-input name for the fifteen methods, so what
        // sets them apart is checked through their parameters on the next line.
        EXPECT_EQ(Shape(r.input), TypeInfo<Ruxa::OperationInput>::name());
        EXPECT_EQ(Params(r.input), r.params);
        EXPECT_EQ(Shape(r.output), r.result);
        std::vector<std::string> declared;
        for (auto const& e : r.errors) {
            EXPECT_EQ(e->type(), DefinitionType::ERROR);
            declared.push_back(Shape(e));
        }
        EXPECT_EQ(declared, r.declared);
    }
    // Each call builds new definitions that describe the same thing.
    auto again = Rt::ComponentSvc::GetMethod::outputDef();
    // Depends on the component's get operation being the second row. A row inserted before it
    // would make this compare the output definitions of two different operations.
    EXPECT_NE(again, rows[1].output);
    EXPECT_TRUE(again->Equals(*rows[1].output));
}

TEST(RoutingBinding, IdentifiersSlotsAndLocalizers) {
    auto provider = std::make_shared<Routes>();
    auto const bound = BindAll(provider);
    // The slots are compared in order. Together they come to 3 + 2 + 2 + 2 + 6 = 15, the number
    // the test without an implementation counts.
    std::vector<std::pair<std::string, std::vector<std::string>>> const expected{
        {"component", {"list", "get", "fingerprint"}},
        {"package", {"list", "get"}},
        {"service", {"list", "get"}},
        {"service.operation", {"list", "get"}},
        {"source", {"create", "delete", "get", "list", "reload", "fingerprint"}},
    };
    ASSERT_EQ(bound.size(), expected.size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(bound[i]->identifier()->name(), kRt + expected[i].first);
        std::vector<std::string> slots;
        for (auto const& method : bound[i]->methods()) slots.push_back(method->methodName());
        EXPECT_EQ(slots, expected[i].second);
    }

    // Each binding without a localizer makes its own; one given is what the calls get.
    auto given = std::make_shared<Ruxa::L10n::Localizer>();
    // Sends an empty list call and ignores the answer. The call serves only to make the
    // implementation record the localizer it was handed.
    auto call = [](std::shared_ptr<Ruxa::Provider::AsyncApiInterface> const& interface) {
        interface->method("list")->Invoke(Struct("in", {}), AsyncActivation::GetInstance(), [](auto const&, auto const&, auto&&) {});
    };
    // Two bindings of the same implementation without a localizer, then one with the given
    // localizer. The calls go out in this order, so the recorded localizers 0, 1 and 2 belong to
    // these three.
    std::vector<std::shared_ptr<Ruxa::Provider::AsyncApiInterface>> const bindings{
        Rt::ComponentSvc::AsyncServiceBinder::BindImplementation(provider),
        Rt::ComponentSvc::AsyncServiceBinder::BindImplementation(provider),
        Rt::ComponentSvc::AsyncServiceBinder::BindImplementation(provider, given)};
    for (auto const& binding : bindings) call(binding);
    EXPECT_NE(bindings[0]->methods().front(), bindings[1]->methods().front());  // each binding its own signals
    // Fatal on purpose, because the lines below index the list.
    ASSERT_EQ(provider->localizers.size(), 3u);
    EXPECT_NE(provider->localizers[0], provider->localizers[1]);
    EXPECT_TRUE(provider->localizers[0] && provider->localizers[1]);
    EXPECT_EQ(provider->localizers[2], given.get());
}

// Decided: a binding without an implementation publishes signals that answer unconnected.
TEST(RoutingBinding, WithoutAnImplementationEverySignalAnswersUnconnected) {
    std::vector<std::shared_ptr<Ruxa::Provider::AsyncApiInterface>> const none{
        Rt::ComponentSvc::AsyncServiceBinder::BindImplementation(nullptr),
        Rt::PackageSvc::AsyncServiceBinder::BindImplementation(nullptr),
        Rt::ServiceSvc::AsyncServiceBinder::BindImplementation(nullptr),
        Rt::Service::OperationSvc::AsyncServiceBinder::BindImplementation(nullptr, nullptr),
        Rt::SourceSvc::AsyncServiceBinder::BindImplementation(nullptr)};
    std::size_t signals = 0;
    for (auto const& interface : none) {
        for (auto const& method : interface->methods()) {
            SCOPED_TRACE(interface->identifier()->name() + "." + method->methodName());
            ++signals;
            std::shared_ptr<MethodResult const> answer;
            // The same input goes to all fifteen signals, fitting or not, and the activation is
            // null. The answer is the unconnected error each time, so it depends on neither of
            // them.
            method->Invoke(Struct("in", {{"component_id", Str("c")}}), nullptr,
                           [&answer](auto const& r, auto const&, auto&&) { answer = r; });
            // An unconnected signal still has to answer. Staying silent would leave a caller
            // waiting for a result, and the null pointer would show that here.
            ASSERT_TRUE(answer && answer->error());
            EXPECT_EQ(answer->error()->name(), kInternal);
            EXPECT_EQ(MessageIds(answer->error()), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
        }
    }
    EXPECT_EQ(signals, 15u);
}

class RoutingCalls : public InProcessCalls {
protected:
    // The prefix lets the tests name a service by its short form, such as "component" or
    // "service.operation". GoogleTest builds a new fixture for each test, so `impl` starts without
    // recorded calls.
    RoutingCalls() : InProcessCalls(kRt) {}
    // Runs after construction, when `impl` already exists. The five bindings are registered with
    // the in-process provider, so a client call travels through conversion, filter and
    // implementation.
    void SetUp() override { Register(BindAll(impl)); }

    std::shared_ptr<Routes> impl = std::make_shared<Routes>();
};

// The resource identifier is the operation's prefix and its first parameter; reload, fingerprint
// of a source and the plain lists leave the one the call came with.
TEST_F(RoutingCalls, ResourceIdentifiersAndArguments) {
    auto component = Client<Rt::ComponentSvc>();
    auto package = Client<Rt::PackageSvc>();
    auto service = Client<Rt::ServiceSvc>();
    auto operation = Client<Rt::Service::OperationSvc>();
    auto source = Client<Rt::SourceSvc>();
    // An identifier placed in the activation before the call. If it arrives unchanged, the
    // operation derived none of its own.
    std::string const preset = "preset";
    std::string const sources = "com.zelkor.ruxa.metadata.source.";
    struct Case {
        std::function<void(Activation)> send;
        std::string call;
        std::string resource;
    };
    // The prefix comes from the resource type and the rest from the first argument: Get("c1") on a
    // component gives "com.zelkor.ruxa.component.c1". An empty identifier is not treated as absent
    // and gives the prefix with its final dot. An operation's Get("s", "o") gives the service's
    // identifier, without "o".
    std::vector<Case> const cases{
        {[&](Activation a) { component->List(a, Ignored()); }, "list()", preset},
        {[&](Activation a) { component->Get("c1", a, Ignored()); }, "component(c1)", "com.zelkor.ruxa.component.c1"},
        {[&](Activation a) { component->Fingerprint("c2", a, Ignored()); }, "component fingerprint(c2)",
         "com.zelkor.ruxa.component.c2"},
        {[&](Activation a) { component->Get("", a, Ignored()); }, "component()", "com.zelkor.ruxa.component."},
        {[&](Activation a) { package->List(a, Ignored()); }, "list()", preset},
        {[&](Activation a) { package->Get("p", a, Ignored()); }, "package(p)", "com.zelkor.ruxa.package.p"},
        {[&](Activation a) { service->List(a, Ignored()); }, "list()", preset},
        {[&](Activation a) { service->Get("s", a, Ignored()); }, "service(s)", "com.zelkor.ruxa.service.s"},
        // The operations of a service name the service, never the operation.
        {[&](Activation a) { operation->List("s", a, Ignored()); }, "operations(s)", "com.zelkor.ruxa.service.s"},
        {[&](Activation a) { operation->Get("s", "o", a, Ignored()); }, "operation(s,o)", "com.zelkor.ruxa.service.s"},
        {[&](Activation a) { source->Create("s1", Spec(SourceType::FILE, "/m"), a, Ignored()); }, "create(s1)",
         sources + "s1"},
        {[&](Activation a) { source->Delete("s2", a, Ignored()); }, "delete(s2)", sources + "s2"},
        {[&](Activation a) { source->Get("s3", a, Ignored()); }, "source(s3)", sources + "s3"},
        {[&](Activation a) { source->List(a, Ignored()); }, "list()", preset},
        {[&](Activation a) { source->Reload(std::string("s4"), a, Ignored()); }, "reload(s4)", preset},
        {[&](Activation a) { source->Reload(boost::none, a, Ignored()); }, "reload(-)", preset},
        {[&](Activation a) { source->Fingerprint(std::string("s5"), a, Ignored()); }, "source fingerprint(s5)", preset},
        {[&](Activation a) { source->Fingerprint(boost::none, a, Ignored()); }, "source fingerprint(-)", preset},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        impl->calls.clear();
        impl->resources.clear();
        // A new activation for each case keeps one call from influencing the next, and the
        // recorded lists are emptied so that exactly one entry is expected.
        auto activation = AsyncActivation::GetInstance();
        activation->resourceId(preset);
        c.send(activation);
        EXPECT_EQ(impl->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(impl->resources, std::vector<std::string>{c.resource});
        EXPECT_EQ(activation->resourceId(), preset);  // the provider wrote to its own copy
    }
}

TEST_F(RoutingCalls, ResultsComeBackTyped) {
    Got<std::shared_ptr<Rt::ComponentData const>> component;
    Client<Rt::ComponentSvc>()->Get("slow", nullptr, component.Result());
    EXPECT_EQ(component.progress, (std::vector<Progress>{{1, 2, 0}}));
    ASSERT_EQ(component.finals, 1);
    ASSERT_TRUE(component.value && *component.value);
    EXPECT_EQ((*component.value)->fingerprint(), "f-slow");
    // The path goes through four levels of nested records, which shows that the tree was rebuilt
    // on the client side as typed objects and not just its outermost record.
    EXPECT_EQ((*component.value)->info()->packages().at("p")->routingInfo()->routingPath(), "slow");

    Got<std::list<std::string>> list;
    Client<Rt::SourceSvc>()->List(nullptr, list.Result());
    EXPECT_EQ(list.progress, (std::vector<Progress>{{1, 3, 1}}));
    ASSERT_TRUE(list.value);
    EXPECT_EQ(*list.value, (std::list<std::string>{"b", "a"}));  // a list keeps its order

    Got<std::shared_ptr<Rt::OperationInfo const>> operation;
    Client<Rt::Service::OperationSvc>()->Get("s", "o", nullptr, operation.Result());
    ASSERT_TRUE(operation.value && *operation.value);
    EXPECT_EQ((*operation.value)->routingInfo()->routingPath(), "s/o");
    EXPECT_EQ((*operation.value)->routingInfo()->idTypes(), (TextMap{{"id", "com.x.t"}}));

    Got<std::shared_ptr<Rt::SourceSvc::Info const>> info;
    Client<Rt::SourceSvc>()->Get("s", nullptr, info.Result());
    ASSERT_TRUE(info.value && *info.value);
    EXPECT_EQ((*info.value)->type().index, SourceType::REMOTE);
    // The address was set by the implementation and the path was not. Both states have to survive
    // the conversion to a value and back.
    EXPECT_EQ((*info.value)->address(), std::string("h:1"));
    EXPECT_FALSE((*info.value)->filepath());

    Got<std::shared_ptr<Rt::PackageInfo const>> package;
    Client<Rt::PackageSvc>()->Get("p", nullptr, package.Result());
    ASSERT_TRUE(package.value && *package.value);
    Got<std::shared_ptr<Rt::ServiceInfo const>> serviceInfo;
    Client<Rt::ServiceSvc>()->Get("s", nullptr, serviceInfo.Result());
    ASSERT_TRUE(serviceInfo.value && *serviceInfo.value);
    Got<std::string> fingerprint;
    Client<Rt::ComponentSvc>()->Fingerprint("c", nullptr, fingerprint.Result());
    EXPECT_EQ(fingerprint.value, std::string("f-c"));

    // A result object with only the callback that takes a native error gets every report there.
    std::vector<std::string> full;
    // The full callback also receives a native error argument, which has to stay empty here.
    // Progress and the result arrive through the same function; the progress {1, 2, 0} is recorded
    // by its second number, as "progress 2".
    Client<Rt::ComponentSvc>()->Get(
        "slow", nullptr,
        Ruxa::AsyncResult<std::shared_ptr<Rt::ComponentData const>>::FullCallback(
            [&full](auto const& v, auto const& e, auto const& native, Progress const& p) {
                EXPECT_FALSE(native || e);
                full.push_back(v ? "value" : "progress " + std::to_string(p.second));
            }));
    EXPECT_EQ(full, (std::vector<std::string>{"progress 2", "value"}));

    // Create passes the `spec` through; the optional source goes unset and comes back so.
    auto spec = Spec(SourceType::FILE, "/m");
    Got<Ruxa::Void> created;
    Client<Rt::SourceSvc>()->Create("s", spec, nullptr, created.Result());
    EXPECT_TRUE(created.value);
    ASSERT_TRUE(impl->spec);
    // Checks the content and not the pointer, because the `spec` is converted to a value and back
    // on its way: the implementation gets an object of its own.
    EXPECT_EQ(impl->spec->filepath(), std::string("/m"));
    for (auto const& id : {boost::optional<std::string>(), boost::optional<std::string>("s")}) {
        // Cleared before each call, so that a set outer optional afterwards proves this call
        // arrived. Without it the record of the previous call would satisfy the check.
        impl->source.reset();
        Got<std::string> sourceFingerprint;
        Client<Rt::SourceSvc>()->Fingerprint(id, nullptr, sourceFingerprint.Result());
        ASSERT_TRUE(impl->source);
        EXPECT_EQ(*impl->source, id);
        EXPECT_EQ(sourceFingerprint.value, id.value_or("all"));
        impl->source.reset();
        Got<Ruxa::Void> reload;
        Client<Rt::SourceSvc>()->Reload(id, nullptr, reload.Result());
        ASSERT_TRUE(impl->source);
        EXPECT_EQ(*impl->source, id);
        EXPECT_TRUE(reload.value);
    }
}

TEST_F(RoutingCalls, ErrorsPassThrough) {
    struct Case {
        char const* id;
        std::string error;
    };
    // The identifier chooses the implementation's answer. "fine" is the control: an empty error
    // name means the call succeeded, so the two error rows aren't caused by the shared `spec`.
    for (auto const& c : {Case{"exists", "com.zelkor.ruxa.std.errors.already_exists"}, Case{"bad", kInvalid},
                          Case{"fine", ""}}) {
        SCOPED_TRACE(c.id);
        Got<Ruxa::Void> got;
        Client<Rt::SourceSvc>()->Create(c.id, Spec(SourceType::FILE, "/m"), nullptr, got.Result());
        EXPECT_EQ(got.finals, 1);
        EXPECT_EQ(got.ErrorName(), c.error);
    }
    Got<std::shared_ptr<Rt::ComponentData const>> component;
    Client<Rt::ComponentSvc>()->Get("gone", nullptr, component.Result());
    EXPECT_EQ(component.ErrorName(), kNotFound);
    Got<std::list<std::string>> operations;
    Client<Rt::Service::OperationSvc>()->List("gone", nullptr, operations.Result());
    EXPECT_EQ(operations.ErrorName(), kNotFound);
}

// Decided: a stub without a core stub, or a core stub without an invoker, answers that the
// service cannot be reached; an input that does not convert is refused first.
TEST_F(RoutingCalls, NullCoreStubsMeanTheServiceIsUnavailable) {
    // Two ways of having no connection: no core stub at all, and a core stub that has no invoker.
    // Clients have to see the same error for both.
    for (auto const& core : {std::shared_ptr<Ruxa::Stub::AsyncApiStub>(), Ruxa::Stub::AsyncApiStub::GetInstance(nullptr)}) {
        Got<std::shared_ptr<Rt::ComponentData const>> component;
        Rt::ComponentSvc::AsyncServiceStub::GetInstance(core)->Get("c", nullptr, component.Result());
        EXPECT_EQ(component.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");
        // The error carries no messages. A caller has to go by its name, service_unavailable, to
        // recognise this case.
        EXPECT_TRUE(MessageIds(component.error).empty());
        Got<std::list<std::string>> list;
        Rt::PackageSvc::AsyncServiceStub::GetInstance(core)->List(nullptr, list.Result());
        EXPECT_EQ(list.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");
        Got<Ruxa::Void> refused;
        // The null `spec` fails while the input is being converted, which happens before the core
        // stub is used. The answer is therefore invalid_argument even though the service couldn't
        // have been reached.
        Rt::SourceSvc::AsyncServiceStub::GetInstance(core)->Create("s", nullptr, nullptr, refused.Result());
        EXPECT_EQ(refused.ErrorName(), kInvalid);
    }
    EXPECT_FALSE(Rt::SourceSvc::AsyncServiceStub::GetInstance(nullptr)->apiStub());
    auto one = Client<Rt::SourceSvc>();
    // Clients made by the fixture share one core stub. Moving from `one` below takes its pointer
    // away but leaves the shared stub and the other clients working.
    EXPECT_EQ(one->apiStub(), Client<Rt::ComponentSvc>()->apiStub());
    Rt::SourceSvc::AsyncServiceStub moved(std::move(*one));
    EXPECT_EQ(moved.apiStub(), stub);
    EXPECT_FALSE(one->apiStub());  // NOLINT(bugprone-use-after-move): what a move leaves
    EXPECT_TRUE(impl->calls.empty());
}

TEST_F(RoutingCalls, AClientInputThatDoesNotConvertIsRefusedAndNeverSent) {
    Got<Ruxa::Void> refused;
    Client<Rt::SourceSvc>()->Create("s", nullptr, nullptr, refused.Result());
    EXPECT_EQ(refused.ErrorName(), kInvalid);
    EXPECT_EQ(MessageIds(refused.error), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    // The arguments of a message are rendered as one bracketed list of quoted strings. The single
    // entry is the wire name of the record that was null.
    EXPECT_EQ(MessageArgs(refused.error), std::vector<std::string>{"[\"" + kSpec + "\"]"});
    EXPECT_EQ(refused.finals, 1);
    EXPECT_TRUE(impl->calls.empty());
}

// Kept as it is: the refusal spends the caller's own result object.
TEST_F(RoutingCalls, ARefusedInputSpendsTheCallersResultObject) {
    // Kept in a named object so that it can be used again after the refusal. Passing it to Create
    // doesn't leave the caller with an independent result: the refusal is its final answer, and a
    // further one ends the process.
    Ruxa::AsyncResult<Ruxa::Void> result = Ignored();
    Client<Rt::SourceSvc>()->Create("s", nullptr, nullptr, result);
    EXPECT_DEATH(result(Ruxa::Void{}), "");
}

TEST_F(RoutingCalls, AProviderOutputThatDoesNotConvertIsAnInternalErrorWithoutReasons) {
    // Both are mistakes of the implementation, not of the caller: a null record, and a component
    // without its required `info`. The client gets internal_server_error without the conversion
    // messages, whereas for its own bad input it is told the reason.
    for (char const* id : {"null", "no-info"}) {
        SCOPED_TRACE(id);
        Got<std::shared_ptr<Rt::ComponentData const>> got;
        Client<Rt::ComponentSvc>()->Get(id, nullptr, got.Result());
        EXPECT_EQ(got.ErrorName(), kInternal);
        EXPECT_TRUE(MessageIds(got.error).empty());
        EXPECT_EQ(got.finals, 1);
    }
    Got<std::shared_ptr<Rt::PackageInfo const>> package;
    Client<Rt::PackageSvc>()->Get("no-routing", nullptr, package.Result());
    EXPECT_EQ(package.ErrorName(), kInternal);
    EXPECT_TRUE(MessageIds(package.error).empty());
}

// A peer's input goes through the definition check, then the conversion, then the check of its
// undeclared fields, whose refusal names the operation first.
TEST_F(RoutingCalls, UndeclaredSetOptionalsInAPeersInputAreRefused) {
    // Valid in itself, so that in the create case the undeclared fields of the input are the sole
    // cause of a refusal.
    auto spec = Struct(kSpec, {{"description", Str("d")}, {"type", Str("FILE")}, {"filepath", Opt(Str("/m"))}});
    struct Case {
        // The service is written relative to the fixture's prefix. `qualified` is the same
        // operation in C++ spelling, from which the expected message arguments are built.
        char const* service;
        char const* operation;
        std::string qualified;  // below the package's namespace
        std::vector<std::pair<std::string, ValuePtr>> params;
    };
    std::vector<Case> const cases{
        {"component", "get", "ComponentSvc::Get", {{"component_id", Str("c")}}},
        {"component", "fingerprint", "ComponentSvc::Fingerprint", {{"component_id", Str("c")}}},
        {"package", "get", "PackageSvc::Get", {{"package_id", Str("p")}}},
        {"service", "get", "ServiceSvc::Get", {{"service_id", Str("s")}}},
        {"service.operation", "list", "Service::OperationSvc::List", {{"service_id", Str("s")}}},
        {"service.operation", "get", "Service::OperationSvc::Get", {{"service_id", Str("s")}, {"operation_id", Str("o")}}},
        {"source", "create", "SourceSvc::Create", {{"source_id", Str("s")}, {"spec", spec}}},
        {"source", "delete", "SourceSvc::Delete", {{"source_id", Str("s")}}},
        {"source", "get", "SourceSvc::Get", {{"source_id", Str("s")}}},
        {"source", "reload", "SourceSvc::Reload", {{"source_id", Unset()}}},
        {"source", "fingerprint", "SourceSvc::Fingerprint", {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.qualified);
        auto input = Struct("in", {});
        for (auto const& [name, value] : c.params) input->SetField(name, value);
        // A string and an unset optional are harmless undeclared fields. This first round shows
        // that the input is otherwise acceptable, so the refusal in the second round can only come
        // from the two fields added there.
        input->SetField("plain", Str("ok"));
        input->SetField("unset", Unset());
        impl->calls.clear();
        auto accepted = Send(c.service, c.operation, input);
        ASSERT_TRUE(accepted);
        EXPECT_TRUE(accepted->success()) << Text(accepted->error());
        EXPECT_EQ(impl->calls.size(), 1u);

        // Added to the same input, "zz" first. The messages are expected with "aa" first, since
        // undeclared fields are reported in name order.
        input->SetField("zz", Opt(Str("1")));
        input->SetField("aa", Opt(Int(2)));
        impl->calls.clear();
        impl->resources.clear();
        auto refused = Send(c.service, c.operation, input);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error() ? refused->error()->name() : "", kInvalid);
        EXPECT_EQ(MessageIds(refused->error()), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                                          "ruxa.data.compound.field.extra",
                                                                          "ruxa.data.compound.field.extra"}));
        std::string const operation = kScope + c.qualified;
        // The same derivation as in the validation test: "SourceSvc::Create" becomes
        // "SourceSvc::CreateMethod::Input". The summary names the operation, and the two details
        // name this class together with the field.
        auto const inputClass = kScope + c.qualified.substr(0, c.qualified.rfind("::")) + "::" +
                                c.qualified.substr(c.qualified.rfind("::") + 2) + "Method::Input";
        EXPECT_EQ(MessageArgs(refused->error()),
                  (std::vector<std::string>{"[\"" + operation + "\"]", "[\"" + inputClass + "\", \"aa\", \"\"]",
                                            "[\"" + inputClass + "\", \"zz\", \"\"]"}));
        EXPECT_TRUE(impl->calls.empty());  // the implementation never ran
        EXPECT_TRUE(impl->resources.empty());
    }

    // Plain lists make no check of their own; a required field missing is a conversion failure.
    auto list = Send("component", "list", Struct("in", {{"x", Opt(Str("1"))}}));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->success()) << Text(list->error());
    // The input has two defects, the missing `source_id` and a set undeclared optional. Conversion
    // runs before the check of undeclared fields, so the summary that check would put first must
    // not appear.
    auto missing = Send("source", "get", Struct("in", {{"x", Opt(Str("1"))}}));
    ASSERT_TRUE(missing && missing->error());
    EXPECT_EQ(missing->error()->name(), kInvalid);
    ASSERT_FALSE(MessageIds(missing->error()).empty());
    EXPECT_NE(MessageIds(missing->error()).front(), "ruxa.invoke.invalid.input");
}

// Routing's create checks its spec even when the input carries harmless undeclared fields.
TEST_F(RoutingCalls, CreateChecksItsSpecBehindHarmlessUndeclaredFields) {
    std::string const create = "[\"" + kScope + "SourceSvc::Create\"]";
    // Sets just the description and the type; the path or address and undeclared fields come from
    // the argument. spec("FILE", {}) is thus the file without its path.
    auto spec = [](char const* type, std::vector<std::pair<std::string, ValuePtr>> fields) -> ValuePtr {
        auto s = Struct(kSpec, {{"description", Str("d")}, {"type", Str(type)}});
        for (auto const& [name, value] : fields) s->SetField(name, value);
        return s;
    };
    struct Case {
        char const* what;
        ValuePtr spec;
        std::vector<std::pair<std::string, ValuePtr>> extra;  // undeclared fields of the input
        std::vector<std::string> ids;                         // after the summary; none when accepted
        std::string args;                                     // of the second message
    };
    // The rows without ids are accepted. An unrecognised type such as "NEWER" passes the
    // conversion and is refused by the union check for lack of a known tag. So is an empty string
    // for the `spec`, which reads as a default object. The last row has two defects, and the
    // input's own extra field is reported in place of the broken union.
    std::vector<Case> const cases{
        {"a file with its path", spec("FILE", {{"filepath", Opt(Str("/m"))}}), {}, {}, ""},
        {"a remote source, plain extra", spec("REMOTE", {{"address", Opt(Str("h:1"))}}), {{"x", Str("y")}}, {}, ""},
        {"a file without its path", spec("FILE", {}), {}, {"ruxa.data.union.invalid.case.state.isnotset.short"},
         "[\"" + kSpec + "\", \"filepath\"]"},
        {"an undeclared plain field and a broken spec", spec("FILE", {}), {{"x", Str("y")}},
         {"ruxa.data.union.invalid.case.state.isnotset.short"}, "[\"" + kSpec + "\", \"filepath\"]"},
        {"an undeclared unset optional and an unknown type", spec("NEWER", {}), {{"x", Unset()}},
         {"ruxa.data.union.missing.tag.field"}, "[\"type\"]"},
        {"an undeclared structure and a remote source without address", spec("REMOTE", {}), {{"x", Struct("x", {})}},
         {"ruxa.data.union.invalid.case.state.isnotset.short"}, "[\"" + kSpec + "\", \"address\"]"},
        {"an empty string for the `spec`, plain extra", Str(""), {{"x", Str("y")}}, {"ruxa.data.union.missing.tag.field"},
         "[\"type\"]"},
        {"the `spec`'s own undeclared set optional", spec("FILE", {{"filepath", Opt(Str("/m"))}, {"zz", Opt(Str("1"))}}),
         {}, {"ruxa.data.compound.field.extra"}, "[\"" + kScope + "SourceSvc::CreateSpec\", \"zz\", \"\"]"},
        {"an undeclared set optional of the input", spec("FILE", {}), {{"x", Opt(Str("y"))}},
         {"ruxa.data.compound.field.extra"}, "[\"" + kScope + "SourceSvc::CreateMethod::Input\", \"x\", \"\"]"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto input = Struct("in", {{"source_id", Str("s")}, {"spec", c.spec}});
        for (auto const& [name, value] : c.extra) input->SetField(name, value);
        // Cleared so that the pointer tells whether this case, and not an earlier one, reached the
        // implementation.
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
        // The expected list is the summary followed by the row's own ids. Since the arguments are
        // compared as a list of exactly two, a refusal may carry one reason and no more.
        std::vector<std::string> ids{"ruxa.invoke.invalid.input"};
        ids.insert(ids.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(MessageIds(answer->error()), ids);
        EXPECT_EQ(MessageArgs(answer->error()), (std::vector<std::string>{create, c.args}));
    }
}

// Below the definition check: the filter alone converts, checks and refuses, and answers once.
TEST_F(RoutingCalls, TheInputFilterOnItsOwn) {
    auto bound = Rt::SourceSvc::AsyncServiceBinder::BindImplementation(impl);
    // The handler is reached through the concrete signal class, which skips the definition check
    // that a call through Invoke would make first. What is refused from here on is refused by the
    // filter itself.
    auto signal = std::dynamic_pointer_cast<Ruxa::Provider::AsyncApiMethodSignal const>(bound->method("create"));
    ASSERT_TRUE(signal && signal->handler);
    // For refused inputs alone: it expects no output, no continuation and exactly one answer, and
    // returns the error. The answer comes with the progress {0, 1, 1}.
    auto filter = [&](ValuePtr const& input) {
        std::shared_ptr<ErrorValue const> error;
        int answers = 0;
        signal->handler(input, AsyncActivation::GetInstance(),
                        [&](auto const& output, auto const& e, Progress const& progress, auto&& next) {
                            ++answers;
                            error = e;
                            EXPECT_FALSE(output);
                            EXPECT_EQ(progress, (Progress{0, 1, 1}));
                            EXPECT_FALSE(next);
                        });
        EXPECT_EQ(answers, 1);
        return error;
    };
    // A conversion failure is refused with the conversion's messages alone.
    auto wrong = filter(Struct("in", {{"source_id", Str("s")}, {"spec", Str("x")}}));
    EXPECT_EQ(wrong ? wrong->name() : "", kInvalid);
    EXPECT_EQ(MessageIds(wrong), std::vector<std::string>{"ruxa.data.bad.cast1"});
    // What the definition check would have refused, the union check refuses here, behind a
    // harmless undeclared field too.
    auto both = filter(Struct("in", {{"source_id", Str("s")},
                                     {"x", Unset()},
                                     {"spec", Struct(kSpec, {{"description", Str("d")}, {"type", Str("REMOTE")},
                                                             {"address", Opt(Str("h"))}, {"filepath", Opt(Str("/m"))}})}}));
    EXPECT_EQ(MessageIds(both), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                          "ruxa.data.union.invalid.case.state.isset.short"}));
    EXPECT_EQ(MessageArgs(both).back(), "[\"" + kSpec + "\", \"filepath\"]");
    EXPECT_FALSE(impl->spec);
    EXPECT_TRUE(impl->calls.empty());

    // An accepted input reaches the implementation without its undeclared fields.
    auto get = std::dynamic_pointer_cast<Ruxa::Provider::AsyncApiMethodSignal const>(bound->method("get"));
    auto activation = AsyncActivation::GetInstance();
    get->handler(Struct("in", {{"source_id", Str("g")}, {"x", Str("y")}}), activation,
                 [](auto const&, auto const&, auto const&, auto&&) {});
    EXPECT_EQ(impl->calls, std::vector<std::string>{"source(g)"});
    // The handler writes the resource identifier to the activation it is given. In a full call the
    // provider works on its own copy, which is why the caller's activation stayed at "preset" in
    // the earlier test.
    EXPECT_EQ(activation->resourceId(), "com.zelkor.ruxa.metadata.source.g");
}

TEST(RoutingClient, AnOutputThatDoesNotConvertIsAnInvalidArgumentWithTheReasons) {
    // Stands in for the provider and returns whatever `output` holds, so the client's handling of
    // malformed answers can be tested. No implementation in this package could send such values,
    // as the provider side converts its results from typed records.
    auto fixed = std::make_shared<FixedInvoker>();
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(fixed);
    // The three helpers differ in the type the client expects: a component, a source and a list of
    // strings. Each makes a new call, so the output has to be set before the helper runs.
    auto component = [&] {
        Got<std::shared_ptr<Rt::ComponentData const>> got;
        Rt::ComponentSvc::AsyncServiceStub::GetInstance(stub)->Get("c", nullptr, got.Result());
        return got.error;
    };
    auto source = [&] {
        Got<std::shared_ptr<Rt::SourceSvc::Info const>> got;
        Rt::SourceSvc::AsyncServiceStub::GetInstance(stub)->Get("s", nullptr, got.Result());
        return got.error;
    };
    auto operations = [&] {
        Got<std::list<std::string>> got;
        Rt::Service::OperationSvc::AsyncServiceStub::GetInstance(stub)->List("s", nullptr, got.Result());
        return got.error;
    };
    struct Case {
        char const* what;
        ValuePtr output;
        std::function<std::shared_ptr<ErrorValue const>()> call;
        std::vector<std::string> ids;
    };
    std::vector<Case> const cases{
        {"a text for a structure", Str("not a component"), component, {"ruxa.data.bad.cast1"}},
        {"a list for a structure", List({}), component, {"ruxa.data.invalid.type"}},
        {"a structure without a required field", Struct("c", {{"fingerprint", Str("f")}}), component,
         {"ruxa.data.compound.field.missing"}},
        {"a map that cannot be read",
         Struct("c", {{"fingerprint", Str("f")}, {"info", Struct("i", {{"packages", Int(1)}})}}), component,
         {"ruxa.data.invalid.type"}},
        {"a number for a source", Int(3), source, {"ruxa.data.invalid.type"}},
        {"a number for a list", Int(3), operations, {"ruxa.data.invalid.type"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        fixed->output = c.output;
        auto error = c.call();
        ASSERT_TRUE(error);
        // The client reports a bad answer as invalid_argument and includes the conversion's
        // messages. That differs from a bad result on the provider side, which becomes
        // internal_server_error without reasons.
        EXPECT_EQ(error->name(), kInvalid);
        EXPECT_EQ(MessageIds(error), c.ids);
    }
    // An empty string is a source with nothing set.
    fixed->output = Str("");
    Got<std::shared_ptr<Rt::SourceSvc::Info const>> empty;
    Rt::SourceSvc::AsyncServiceStub::GetInstance(stub)->Get("s", nullptr, empty.Result());
    ASSERT_TRUE(empty.value && *empty.value);
    EXPECT_EQ((*empty.value)->type().index, SourceType::count);
}

// The result filter of a routing operation on its own: errors win, progress passes, only the
// first answer counts, and a continuation is handed on only when the implementation gave one.
TEST(RoutingResultFilter, AnswersProgressAndContinuations) {
    using R = std::shared_ptr<Rt::OperationInfo const>;
    using Stream = Ruxa::AsyncStreamResult<R>;
    std::vector<std::string> seen;
    // Holds the continuation of the latest report. It is empty after a report that handed none on,
    // which is what the plain case checks.
    Ruxa::Provider::AsyncApiMethod::ResultCb::Continuation last;
    auto report = [&](boost::optional<ValuePtr> const& output, std::shared_ptr<ErrorValue const> const& error,
                      Progress const&, Ruxa::Provider::AsyncApiMethod::ResultCb::Continuation&& next) {
        // An error is looked at first, then an output; a report with neither is progress. The
        // recorded strings give the order of events in one list.
        seen.push_back(error ? error->name() : output ? Text(*output) : "progress");
        last = std::move(next);
    };
    auto good = R(std::make_shared<Rt::OperationInfo const>(Routing()));
    std::list<BaseMessage> messages;
    std::string const goodText = Text(ToValue(*good, messages));

    Ruxa::Provider::AsyncApiMethodResultFilter<R> filter(report, AsyncActivation::GetInstance());
    // Three reports in a row: progress, then a value together with a native error, then a plain
    // value. The error wins over the value beside it, and the third report is dropped because the
    // second was final, so two entries are expected.
    filter(boost::none, nullptr, boost::none, Progress{0, 2, 1});
    filter(good, nullptr, Native<Errors::NotFound>(), Progress{});
    filter(good, nullptr, boost::none, Progress{});
    EXPECT_EQ(seen, (std::vector<std::string>{"progress", kNotFound}));

    seen.clear();
    Ruxa::Provider::AsyncApiMethodResultFilter<R> plain(report, AsyncActivation::GetInstance());
    // A value without a continuation. The report gets the converted record, and the empty `last`
    // tells the receiver that nothing more can be asked for.
    plain(good, nullptr, boost::none, Progress{});
    EXPECT_EQ(seen, std::vector<std::string>{goodText});
    EXPECT_FALSE(last);

    seen.clear();
    std::vector<bool> streams;
    Ruxa::OptionalPtr<Stream> handed;
    Ruxa::Provider::AsyncApiMethodResultFilter<R> streaming(report, AsyncActivation::GetInstance());
    // The fifth argument is the implementation's own continuation. It receives the stream for the
    // next answers, or null, and notes which of the two it got.
    streaming(good, nullptr, boost::none, Progress{}, [&](Ruxa::OptionalPtr<Stream> s) {
        streams.push_back(static_cast<bool>(s));
        handed = s;
    });
    ASSERT_TRUE(last);
    // Moved to a local variable because `report` overwrites `last` whenever it runs.
    auto next = std::move(last);
    // Calling on with null reaches the implementation as a null stream, recorded as false. The
    // call after it passes a real receiver and is recorded as true, with the stream kept in
    // `handed`.
    next(nullptr);
    std::vector<std::string> nextSeen;
    next(std::make_shared<Ruxa::Provider::AsyncApiMethod::ResultCb>(
        [&nextSeen](auto const& output, auto const& error, auto const&, auto&&) {
            nextSeen.push_back(error ? error->name() : output ? "value" : "progress");
        }));
    EXPECT_EQ(streams, (std::vector<bool>{false, true}));
    ASSERT_TRUE(handed);
    (*handed)(R());  // a null record does not convert
    // Later answers in a stream are converted as the first one was, so a null record arrives at
    // the next receiver as an internal error and not as a value.
    EXPECT_EQ(nextSeen, std::vector<std::string>{kInternal});

    seen.clear();
    // The filter also works without an activation. A result that fails to convert counts as the
    // final answer, so the good record sent after it is dropped.
    Ruxa::Provider::AsyncApiMethodResultFilter<R> null(report, nullptr);
    null(R(), nullptr, boost::none, Progress{});
    null(good, nullptr, boost::none, Progress{});
    EXPECT_EQ(seen, std::vector<std::string>{kInternal});
}

// ---------------------------------------------------------------------------------------------
// A whole tree

// Two packages with services and operations, each with its routing record, and undeclared fields
// at several levels.
std::shared_ptr<Rt::ComponentData const> Tree() {
    // The strategy is derived from the path, "main" giving "by-main", so each record in the tree
    // can be told from the others in the compared texts.
    auto routing = [](std::string const& path, Hints hints, TextMap ids) {
        auto r = std::make_shared<Rt::RoutingInfo>(path, "by-" + path, std::move(hints), std::move(ids));
        return std::shared_ptr<Rt::RoutingInfo const>(r);
    };
    auto get = std::make_shared<Rt::OperationInfo const>(routing("get", {"idempotent"}, {{"user_id", "com.x.user"}}));
    // Left mutable so that undeclared fields can be attached, and converted to a pointer to const
    // when it goes into the map.
    auto put = std::make_shared<Rt::OperationInfo>(routing("put", {}, {}));
    put->unknownFields = Struct("unknownFields", {{"newer", Str("n")}});
    auto users = std::make_shared<Rt::ServiceInfo const>(
        routing("users", {"b", "a"}, {{"b", "2"}, {"a", "1"}}),
        Map<Rt::OperationInfo>{{"get", get}, {"put", std::shared_ptr<Rt::OperationInfo const>(put)}});
    // An empty path and no operations: the round trip has to keep such an entry and not drop it as
    // empty.
    auto empty = std::make_shared<Rt::ServiceInfo const>(routing("", {}, {}), Map<Rt::OperationInfo>{});
    auto main = std::make_shared<Rt::PackageInfo>(routing("main", {}, {}),
                                                  Map<Rt::ServiceInfo>{{"com.x.users", users}, {"com.x.empty", empty}});
    main->unknownFields = Struct("unknownFields", {{"a", List({Str("1")})}, {"z", Struct("z", {})}});
    auto other = std::make_shared<Rt::PackageInfo const>(routing("other", {}, {}), Map<Rt::ServiceInfo>{});
    auto info = std::make_shared<Rt::ComponentInfo const>(
        Map<Rt::PackageInfo>{{"com.x", std::shared_ptr<Rt::PackageInfo const>(main)}, {"com.other", other}});
    return std::make_shared<Rt::ComponentData const>(info, "fp-1");
}

TEST(RoutingConversions, AWholeTreeRoundTrips) {
    auto original = Tree();
    std::list<BaseMessage> messages;
    ValuePtr const value = ToValue(*original, messages);
    ASSERT_TRUE(value);
    EXPECT_TRUE(Ruxa::Data::CheckValue(*Describe<Rt::ComponentData>(), value, messages));  // fits its definition
    Rt::ComponentData back;
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    EXPECT_TRUE(messages.empty());
    // The two values are different objects, so their printed forms are compared. That covers each
    // field, including the undeclared ones, without naming them one by one.
    EXPECT_EQ(Text(ToValue(back, messages)), Text(value));
    // The tree's undeclared fields are a string, a list and a structure, none of them a set
    // optional. They also sit in records held by maps, which validation doesn't enter, so the
    // strictest policy used here accepts the tree.
    EXPECT_TRUE(Validator::isValid(back, Validator::EXTRA_FIELDS, messages));
    EXPECT_TRUE(messages.empty());

    ASSERT_EQ(back.info()->packages().size(), 2u);
    // The packages come in key order, and "com.other" sorts before "com.x", although the tree
    // lists "com.x" first.
    EXPECT_EQ(back.info()->packages().begin()->first, "com.other");
    auto const& main = *back.info()->packages().at("com.x");
    ASSERT_TRUE(main.unknownFields);
    EXPECT_EQ(main.unknownFields->fields().size(), 2u);
    auto const& users = *main.services().at("com.x.users");
    EXPECT_EQ(users.routingInfo()->operationHints(), (Hints{"b", "a"}));
    EXPECT_EQ(users.routingInfo()->idTypes(), (TextMap{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(users.operations().at("get")->routingInfo()->idTypes().at("user_id"), "com.x.user");
    ASSERT_TRUE(users.operations().at("put")->unknownFields);
    EXPECT_EQ(Text(users.operations().at("put")->unknownFields->fields().at("newer")), "n");
    // The "get" operation had no undeclared fields and must not gain an empty holder on the way,
    // while "put" beside it keeps its own.
    EXPECT_FALSE(users.operations().at("get")->unknownFields);

    // The source records, in each state of their union.
    for (auto const& source : {Rt::SourceSvc::Info("f", SourceType::FILE).filepath(std::string("/m")),
                               Rt::SourceSvc::Info("r", SourceType::REMOTE).address(std::string("h:1")),
                               Rt::SourceSvc::Info("u", SourceType(std::string("NEWER"))).address(std::string("x"))}) {
        // The third source has a type this package doesn't know, with an address set. A validator
        // would refuse it, but conversion doesn't apply the union rules, so index, kept text and
        // address all come back.
        auto sourceValue = ToValue(source, messages);
        Rt::SourceSvc::Info read;
        ASSERT_TRUE(V2N::Adapt(sourceValue, &read, messages));
        EXPECT_EQ(Text(ToValue(read, messages)), Text(sourceValue));
        EXPECT_EQ(read.type().index, source.type().index);
        EXPECT_EQ(read.type().text, source.type().text);
    }
}

}  // namespace
