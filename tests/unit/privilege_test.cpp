// The privilege metadata package: annotation classes, native classes, type information,
// identifier field maps, definitions, validation and both conversions; then its five services
// from client stub through the in-process invoker to an implementation, and their parts alone.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/metadata_privilege.h>
#include <ruxa/packages/std_errors.h>

#include "types.h"
#include "services.h"
#include "values.h"

namespace {

namespace Pv = Com::Zelkor::Ruxa::Metadata::Privilege;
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
using Ruxa::Data::StructValue;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using Ruxa::Metadata::StructInfo;
using Ruxa::Provider::AsyncApiInterface;
using Ruxa::Provider::AsyncApiMethodSignal;
using namespace RuxaTest;
using SourceType = Com::Zelkor::Ruxa::Metadata::SourceType;

// Follows the privilege types from plain objects to complete calls. Small builders make native
// objects and values, a conversion or check runs on them, and the outcome is turned into text so
// that whole results can be compared at once. In the call tests a client stub passes its input
// through an in-process invoker and the package's binders to one recording implementation, whose
// answer returns through a result object into a collector. The implementation acts on special
// identifiers such as "gone" or "twice", so the tests and its methods must change together. Tests
// that share it clear its records before looking at the next call.
std::string const kPv = "com.zelkor.ruxa.metadata.privilege.";
// Messages use two naming schemes. Those about undeclared fields or a refused operation carry the
// C++ qualified name built from this prefix, while union and missing-structure messages carry the
// dotted wire name built from the prefix above.
std::string const kScope = "::Com::Zelkor::Ruxa::Metadata::Privilege::";
// Built from the prefix defined above. Namespace-scope strings of one source file are initialised
// in the order they are written, so the prefix must stay ahead of every constant that uses it.
std::string const kInfo = kPv + "source.info";
std::string const kSpec = kPv + "source.create_spec";
std::string const kComponentInfo = kPv + "component_info";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";
std::string const kUnavailable = "com.zelkor.ruxa.std.errors.service_unavailable";

using Texts = std::list<std::string>;
using Holder = std::shared_ptr<StructValue>;

using Structures = std::tuple<Pv::ComponentData, Pv::ComponentInfo, Pv::PackageInfo, Pv::ServiceInfo, Pv::OperationInfo,
                              Pv::PrivilegeInfo, Pv::SourceSvc::Info, Pv::SourceSvc::CreateSpec>;
// Runs parallel to the tuple above: a running index picks the name while the tuple's types are
// visited. Adding or moving a type in one without the other pairs it with the wrong class name.
std::vector<std::string> const kStructureClasses = {"ComponentData", "ComponentInfo",   "PackageInfo",
                                                    "ServiceInfo",   "OperationInfo",   "PrivilegeInfo",
                                                    "SourceSvc::Info", "SourceSvc::CreateSpec"};

// Every input but the create input, beside the operation it belongs to.
using SimpleInputs =
    std::tuple<Pv::ComponentSvc::GetMethod::Input, Pv::ComponentSvc::FingerprintMethod::Input,
               Pv::PackageSvc::GetMethod::Input, Pv::ServiceSvc::GetMethod::Input,
               Pv::Service::OperationSvc::ListMethod::Input, Pv::Service::OperationSvc::GetMethod::Input,
               Pv::SourceSvc::DeleteMethod::Input, Pv::SourceSvc::GetMethod::Input, Pv::SourceSvc::ReloadMethod::Input,
               Pv::SourceSvc::FingerprintMethod::Input>;
// Same order as the tuple of inputs above, and read by index in the same way. The input's class
// name is derived from the operation's name, so it needs no table of its own.
std::vector<std::string> const kSimpleOperations = {
    "ComponentSvc::Get",           "ComponentSvc::Fingerprint",  "PackageSvc::Get",   "ServiceSvc::Get",
    "Service::OperationSvc::List", "Service::OperationSvc::Get", "SourceSvc::Delete", "SourceSvc::Get",
    "SourceSvc::Reload",           "SourceSvc::Fingerprint"};

// "id(arg,arg)" per message, in list order.
std::vector<std::string> Render(std::list<BaseMessage> const& messages) {
    // Flattens messages so that one comparison covers their ids, arguments, number and order. A
    // message without arguments becomes "id()", and an empty last argument shows as a trailing
    // comma, as in "id(cls,x,)".
    std::vector<std::string> out;
    for (auto const& m : messages) {
        std::string text = m.id + "(";
        bool first = true;
        for (auto const& a : m.args) {
            text += (first ? "" : ",") + a;
            first = false;
        }
        out.push_back(text + ")");
    }
    return out;
}

// The holder is a structure value with the same name that the conversion from values gives to the
// one it creates itself.
Holder Undeclared(std::initializer_list<std::pair<std::string, ValuePtr>> fields) { return Struct("unknownFields", fields); }

template <class T>
std::shared_ptr<T const> Shared(T object) {
    // Each call makes a new object, so two results are never the same pointer even for equal
    // contents. Tests that compare pointers depend on this.
    return std::make_shared<T const>(std::move(object));
}

template <class T>
T WithUndeclared(T object, Holder holder) {
    // The object is taken by value, so the caller's own stays without a holder and can be used
    // again in other rows. The holder is shared by pointer: fields added to it later are visible
    // through every object that has it.
    object.unknownFields = std::move(holder);
    return object;
}

std::shared_ptr<Pv::SourceSvc::CreateSpec const> Spec(SourceType type, boost::optional<std::string> filepath,
                                                      boost::optional<std::string> address = boost::none) {
    // Nothing is checked while a specification is built, so a remote one with a file path, or a
    // file without any, can be made here and handed to the code that has to refuse it.
    return Shared(Pv::SourceSvc::CreateSpec("d", type).filepath(filepath).address(address));
}

// ---------------------------------------------------------------------------------------------
// Annotation classes

template <class A>
void ExpectAnnotation(std::string const& name) {
    // Each annotation has a single name, so its table reads: the name at 0, "_UNKNOWN" at 1, then
    // a null end mark. The index of the unknown value equals the count, which is why 1 stands for
    // unknown in all the checks that follow.
    SCOPED_TRACE(name);
    using E = typename A::EnumType;
    EXPECT_EQ(A::count, 1);
    EXPECT_STREQ(A::Strings::values[0], name.c_str());
    EXPECT_STREQ(A::Strings::values[1], "_UNKNOWN");
    EXPECT_EQ(A::Strings::values[2], nullptr);
    EXPECT_EQ(A(static_cast<E>(0)).index, 0);
    EXPECT_EQ(A(0).index, 0);
    EXPECT_STREQ(Ruxa::EnumToString(A(0)), name.c_str());
    // Numbers past the names, as int or as EnumType (clamped, as decided), are the unknown value.
    for (A const& unknown : {A(), A(1), A(5), A(-1), A(static_cast<E>(5))}) {
        // Values past the end and negative ones collapse to the same index, so it can be used on
        // the name table without a range check. No text is kept, because a number brings none
        // along.
        EXPECT_EQ(unknown.index, 1);
        EXPECT_TRUE(unknown.text.empty());
        EXPECT_EQ(static_cast<int32_t>(static_cast<E>(unknown)), 1);
        EXPECT_STREQ(Ruxa::EnumToString(unknown), "_UNKNOWN");
    }
    // A text given to the constructor is kept, not looked up.
    A const kept(name);
    // Construction from a text yields the unknown index even when the text is a valid name, and
    // the text is what gets printed. Only the parsing function in the next check looks a name up,
    // so code that needs the index must go through it.
    EXPECT_EQ(kept.index, 1);
    EXPECT_EQ(kept.text, name);
    EXPECT_STREQ(Ruxa::EnumToString(kept), name.c_str());
    EXPECT_EQ(Ruxa::EnumFromString<A>(name).index, 0);
    // The spelling of the unknown value is recognised when parsed and leaves the kept text empty.
    // Any other unmatched text is kept, as the loop below shows.
    auto const unknown = Ruxa::EnumFromString<A>("_UNKNOWN");
    EXPECT_EQ(unknown.index, 1);
    EXPECT_TRUE(unknown.text.empty());
    std::string otherCase = name;  // "type" becomes "TYPE", "FILE" "file"
    // Flipping bit 0x20 changes the case of an ASCII letter: 't' is 0x74 and becomes 'T', 0x54.
    // This works because the names passed in consist of letters only; an underscore would turn
    // into a control character.
    for (char& c : otherCase) c = static_cast<char>(c ^ 0x20);
    // The lookup is exact. A different letter case or a trailing blank makes a text unknown, but
    // it is preserved so that it can be written out again unchanged.
    for (std::string const& text : {otherCase, name + " ", std::string("")}) {
        auto const parsed = Ruxa::EnumFromString<A>(text);
        EXPECT_EQ(parsed.index, 1) << text;
        EXPECT_EQ(parsed.text, text);
    }
}

TEST(PrivilegeAnnotations, NameTablesAndLookups) {
    ExpectAnnotation<Pv::SourceSvc::InfoAnnotations::UnionTags>("type");
    ExpectAnnotation<Pv::SourceSvc::InfoAnnotations::FilepathUnionCases>("FILE");
    ExpectAnnotation<Pv::SourceSvc::InfoAnnotations::AddressUnionCases>("REMOTE");
    ExpectAnnotation<Pv::SourceSvc::CreateSpecAnnotations::UnionTags>("type");
    ExpectAnnotation<Pv::SourceSvc::CreateSpecAnnotations::FilepathUnionCases>("FILE");
    ExpectAnnotation<Pv::SourceSvc::CreateSpecAnnotations::AddressUnionCases>("REMOTE");
}

TEST(PrivilegeAnnotations, CaseTestsAcceptOnlyTheirCase) {
    using CaseTest = std::function<boost::logic::tribool(std::string const&)>;
    // The four tests are distinct function objects made from distinct annotation types, so the row
    // stores them behind one common signature.
    struct Row {
        CaseTest test;
        char const* accepted;
    };
    std::vector<Row> const rows{
        {Ruxa::Data::UnionCaseAnyEnumValue<Pv::SourceSvc::InfoAnnotations::FilepathUnionCases>(), "FILE"},
        {Ruxa::Data::UnionCaseAnyEnumValue<Pv::SourceSvc::InfoAnnotations::AddressUnionCases>(), "REMOTE"},
        {Ruxa::Data::UnionCaseAnyEnumValue<Pv::SourceSvc::CreateSpecAnnotations::FilepathUnionCases>(), "FILE"},
        {Ruxa::Data::UnionCaseAnyEnumValue<Pv::SourceSvc::CreateSpecAnnotations::AddressUnionCases>(), "REMOTE"}};
    for (auto const& row : rows) {
        for (std::string const text : {"FILE", "REMOTE", "_UNKNOWN", "", "file", "remote", "FILE "}) {
            boost::logic::tribool const answer = row.test(text);
            // The definite answer is checked first because an indeterminate one converts to false.
            // Without this line an undecided test would look like a proper rejection of a foreign
            // case.
            EXPECT_FALSE(boost::logic::indeterminate(answer)) << text;
            EXPECT_EQ(static_cast<bool>(answer), text == row.accepted) << row.accepted << " " << text;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Native classes and type information

TEST(PrivilegeClasses, DefaultsValueConstructorsAndSharing) {
    // The information is a pointer and starts out null, and there is no holder either: a holder
    // exists only once undeclared fields have been met or set.
    Pv::ComponentData const data;
    EXPECT_FALSE(data.info());
    EXPECT_TRUE(data.fingerprint().empty());
    EXPECT_FALSE(data.unknownFields);
    Pv::SourceSvc::Info const info;
    // The default type is the unknown value, whose index is the number of known names, so a
    // default source belongs to neither union case.
    EXPECT_EQ(info.type().index, SourceType::count);
    EXPECT_FALSE(info.filepath() || info.address());
    // The constructor takes the required members only. The two case fields stay unset even though
    // the type given here calls for an address; construction doesn't enforce the union.
    Pv::SourceSvc::CreateSpec spec("d", SourceType::REMOTE);
    EXPECT_EQ(spec.description(), "d");
    EXPECT_EQ(spec.type().index, SourceType::REMOTE);
    EXPECT_FALSE(spec.filepath() || spec.address() || spec.unknownFields);

    Pv::SourceSvc::CreateMethod::Input const create;
    EXPECT_TRUE(create.source_id.empty());
    EXPECT_FALSE(create.spec || create.unknownFields);
    EXPECT_FALSE(Pv::SourceSvc::ReloadMethod::Input().source_id);
    // The leading braces stand for what precedes the declared parameters. Both identifiers are
    // strings, so swapping them would still compile, and the order here differs from the
    // alphabetical one in which they appear on the wire.
    Pv::Service::OperationSvc::GetMethod::Input const get{{}, "s", "o"};  // members in parameter order
    EXPECT_EQ(get.service_id, "s");
    EXPECT_EQ(get.operation_id, "o");

    // Copies share nested objects; each keeps its own containers.
    auto element = Shared(Pv::PrivilegeInfo("input.secret", {"admin"}));
    // The copy starts with the same element pointer, then its list is replaced by an empty one.
    // The original still counts one element, so the containers are separate while the elements are
    // common, which is why nested objects are held as const.
    Pv::OperationInfo operation({"read"}, {element});
    Pv::OperationInfo copy = operation;
    EXPECT_EQ(copy.privilegeInfo().front(), element);
    copy.privilegeInfo({});
    EXPECT_EQ(operation.privilegeInfo().size(), 1u);
    EXPECT_EQ(element->propertyPath(), "input.secret");
    // The same holds for maps one level further up: after copying the package, both maps lead to
    // the very same service object.
    auto service = Shared(Pv::ServiceInfo({{"get", Shared(operation)}}));
    Pv::PackageInfo const package({"p"}, {{"svc", service}});
    Pv::PackageInfo const packageCopy = package;
    EXPECT_EQ(packageCopy.services().at("svc"), service);

    // Setters chain, and one given the object's own member changes nothing.
    Pv::SourceSvc::Info source("d", SourceType::FILE);
    // Comparing addresses shows that the setters return the object itself and not a copy, so a
    // chain modifies the original.
    EXPECT_EQ(&source.filepath(std::string("/p")).address(source.address()), &source);
    EXPECT_EQ(&source.description(source.description()), &source);
    EXPECT_EQ(source.description(), "d");
    EXPECT_EQ(source.filepath(), std::string("/p"));
    EXPECT_FALSE(source.address());
}

TEST(PrivilegeTypeInfo, NamesConstantsAndDefaultInstances) {
    // Expected names are assembled from the prefix and the short name. An operation's service adds
    // a dotted level, "service.operation", although its C++ scope is a nested namespace.
    std::pair<std::string, std::string> const names[] = {
        {TypeInfo<Pv::ComponentData>::name(), kPv + "component_data"},
        {TypeInfo<Pv::ComponentInfo>::name(), kComponentInfo},
        {TypeInfo<Pv::PackageInfo>::name(), kPv + "package_info"},
        {TypeInfo<Pv::ServiceInfo>::name(), kPv + "service_info"},
        {TypeInfo<Pv::OperationInfo>::name(), kPv + "operation_info"},
        {TypeInfo<Pv::PrivilegeInfo>::name(), kPv + "privilege_info"},
        {TypeInfo<Pv::SourceSvc::Info>::name(), kInfo},
        {TypeInfo<Pv::SourceSvc::CreateSpec>::name(), kSpec},
        {TypeInfo<Pv::ComponentSvc::AsyncServiceInterface>::name(), kPv + "component"},
        {TypeInfo<Pv::PackageSvc::AsyncServiceInterface>::name(), kPv + "package"},
        {TypeInfo<Pv::ServiceSvc::AsyncServiceInterface>::name(), kPv + "service"},
        {TypeInfo<Pv::Service::OperationSvc::AsyncServiceInterface>::name(), kPv + "service.operation"},
        {TypeInfo<Pv::SourceSvc::AsyncServiceInterface>::name(), kPv + "source"},
        {TypeInfo<std::shared_ptr<Pv::PrivilegeInfo const>>::name(), "SharedPtr<" + kPv + "privilege_info>"}};
    // A shared pointer has a name of its own that wraps the structure's name. It reappears as an
    // argument when a list can't be converted to such pointers.
    for (auto const& [actual, expected] : names) EXPECT_EQ(actual, expected);
    // All operation inputs share one type name, with or without common fields, so the name alone
    // can't tell two inputs apart. Code that has to distinguish them needs the C++ type or the
    // operation.
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    ForEachType<SimpleInputs>([&]<class T>() { EXPECT_EQ(TypeInfo<T>::name(), input); });
    EXPECT_EQ(TypeInfo<Pv::SourceSvc::CreateMethod::Input>::name(), input);

    std::pair<char const*, char const*> const constants[] = {
        {Pv::ComponentSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.component"},
        {Pv::PackageSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.package"},
        {Pv::ServiceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.service"},
        {Pv::Service::OperationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.operation"},
        {Pv::SourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.metadata.privilege.source"}};
    for (auto const& [actual, expected] : constants) EXPECT_STREQ(actual, expected);

    // The instantiating value is passed once as null and once as a string, and the result doesn't
    // depend on it. The two objects must differ, since callers may fill the one they receive.
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        std::shared_ptr<T> const a = TypeInfo<T>::defaultInstance(nullptr);
        std::shared_ptr<T> const b = TypeInfo<T>::defaultInstance(Str("ignored"));
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_FALSE(a->unknownFields);
    });
    // The default of a structure doesn't create its nested structures, so code that reads the
    // information of a default object must expect null.
    EXPECT_FALSE(TypeInfo<Pv::ComponentData>::defaultInstance(Str("x"))->info());
    EXPECT_EQ(TypeInfo<Pv::SourceSvc::Info>::defaultInstance(nullptr)->type().index, SourceType::count);
}

// ---------------------------------------------------------------------------------------------
// Identifier field maps

TEST(PrivilegeFieldMaps, MapKeysOfThreeStructures) {
    struct Row {
        // Holds the factory and not its result, because the loop calls it twice per row to compare
        // two separately built descriptions.
        std::function<std::shared_ptr<StructInfo>()> create;
        char const* name;
        char const* field;
        char const* resourceType;
    };
    std::vector<Row> const rows{
        {&StructInfo::Create<Pv::ComponentInfo>, "ComponentInfo", "packages", "com.zelkor.ruxa.package"},
        {&StructInfo::Create<Pv::PackageInfo>, "PackageInfo", "services", "com.zelkor.ruxa.service"},
        {&StructInfo::Create<Pv::ServiceInfo>, "ServiceInfo", "operations", "com.zelkor.ruxa.operation"}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        auto const info = row.create();
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, 0);
        EXPECT_EQ(info->name, kPv + row.name);
        EXPECT_FALSE(info->extra);
        // Only fields that carry resource identifiers are listed. A package has two fields, but
        // just its map of services appears, so a lookup for any other field name finds nothing.
        ASSERT_EQ(info->fields.size(), 1u);
        auto const& field = *info->fields.at(row.field);
        EXPECT_EQ(field.kind, 0);
        EXPECT_FALSE(field.extra);
        ASSERT_EQ(field.subFields.size(), 1u);
        // For a map the identifier sits in the entries' keys, hence the extra level named "key".
        // Its text is the resource type: the keys of "packages" are identifiers of package
        // resources.
        auto const& key = *field.subFields.at("key");
        EXPECT_EQ(key.kind, 0);
        EXPECT_FALSE(key.typedByField);
        EXPECT_EQ(key.text, row.resourceType);
        EXPECT_TRUE(key.subFields.empty());
        EXPECT_FALSE(key.extra);

        // The factory builds the whole tree anew. Both the top object and its field nodes have
        // other addresses, yet the content is equal, so changing one description can't reach
        // another.
        auto const again = row.create();
        EXPECT_NE(again, info);
        EXPECT_NE(again->fields.at(row.field), info->fields.at(row.field));
        EXPECT_EQ(again->fields.at(row.field)->subFields.at("key")->text, row.resourceType);
    }
    EXPECT_EQ(StructInfo::Create<Pv::PackageInfo>()->fields.count("privileges"), 0u);
}

// ---------------------------------------------------------------------------------------------
// Definitions

// The element of an optional, list or union-case definition.
DefinitionPtr Inner(DefinitionPtr const& d) {
    // Picks the cast by the definition's own type, since each kind has its own class. A null input
    // gives null, and any other kind records a failure and gives null, so callers have to check
    // the result before using it.
    if (!d) return nullptr;
    if (d->type() == DefinitionType::OPTIONAL) return static_cast<Ruxa::Data::OptionalDefinition const&>(*d).element();
    if (d->type() == DefinitionType::LIST) return static_cast<Ruxa::Data::ListDefinition const&>(*d).element();
    if (d->type() == DefinitionType::UNION_CASE) return static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d).element();
    ADD_FAILURE() << "no element in " << d->ToString();
    return nullptr;
}

TEST(PrivilegeDefinitions, Shapes) {
    // A map is described as a list of two-field structures. The expected texts below are built
    // from the inside out, each used as the value part of the next one, so a change to a small
    // structure needs one edit only.
    auto map = [](std::string const& value) { return "list<struct map-entry{key:string,value:" + value + "}>"; };
    std::string const privilege = "struct " + kPv + "privilege_info{privileges:list<string>,property_path:string}";
    std::string const operation =
        "struct " + kPv + "operation_info{privilege_info:list<" + privilege + ">,privileges:list<string>}";
    std::string const service = "struct " + kPv + "service_info{operations:" + map(operation) + "}";
    std::string const package = "struct " + kPv + "package_info{privileges:list<string>,services:" + map(service) + "}";
    std::string const component = "struct " + kComponentInfo + "{packages:" + map(package) + "}";
    // Fields print in name order, whatever order the class declares them in. A case field shows
    // its tag and element type but not the value that selects it, so that part is tested
    // separately.
    std::string const source = "{address:case<type,string>,description:string,filepath:case<type,string>,type:string}";
    // Ends with the name and no braces; each input row adds its own field list.
    std::string const input = "struct " + TypeInfo<Ruxa::OperationInput>::name();
    std::pair<DefinitionPtr, std::string> const rows[] = {
        {Describe<Pv::ComponentData>(), "struct " + kPv + "component_data{fingerprint:string,info:" + component + "}"},
        {Describe<Pv::PackageInfo>(), package},
        {Describe<Pv::ServiceInfo>(), service},
        {Describe<Pv::OperationInfo>(), operation},
        {Describe<Pv::SourceSvc::Info>(), "struct " + kInfo + source},
        {Describe<Pv::SourceSvc::CreateSpec>(), "struct " + kSpec + source},
        {Describe<Ruxa::OptionalPtr<Pv::ComponentInfo const>>(), "optional<" + component + ">"},
        {Describe<Pv::ComponentSvc::GetMethod::Input>(), input + "{component_id:string}"},
        {Describe<Pv::ComponentSvc::FingerprintMethod::Input>(), input + "{component_id:string}"},
        {Describe<Pv::PackageSvc::GetMethod::Input>(), input + "{package_id:string}"},
        {Describe<Pv::ServiceSvc::GetMethod::Input>(), input + "{service_id:string}"},
        {Describe<Pv::Service::OperationSvc::ListMethod::Input>(), input + "{service_id:string}"},
        {Describe<Pv::Service::OperationSvc::GetMethod::Input>(), input + "{operation_id:string,service_id:string}"},
        {Describe<Pv::SourceSvc::CreateMethod::Input>(), input + "{source_id:string,spec:struct " + kSpec + source + "}"},
        {Describe<Pv::SourceSvc::DeleteMethod::Input>(), input + "{source_id:string}"},
        {Describe<Pv::SourceSvc::GetMethod::Input>(), input + "{source_id:string}"},
        {Describe<Pv::SourceSvc::ReloadMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<Pv::SourceSvc::FingerprintMethod::Input>(), input + "{source_id:optional<string>}"}};
    for (auto const& [definition, text] : rows) {
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->ToString(), text);
    }
}

TEST(PrivilegeDefinitions, StructuresMapsAndUnionCases) {
    // Walks down from the outermost structure. Each step casts the result of the one before, so
    // the order of these lines follows the nesting of the types.
    auto data = AsStruct(Describe<Pv::ComponentData>());
    auto info = AsStruct(data->field("info"));  // a structure, not an optional around one
    EXPECT_EQ(info->name(), kComponentInfo);
    auto entry = AsStruct(Inner(info->field("packages")));
    EXPECT_EQ(entry->name(), "map-entry");
    EXPECT_EQ(entry->fields().size(), 2u);
    EXPECT_EQ(entry->field("key"), DataDefinition::Create<std::string>());
    EXPECT_EQ(AsStruct(entry->field("value"))->name(), kPv + "package_info");

    // Nothing in the tree refers back to a structure still being built.
    std::vector<DefinitionPtr> work{data};
    int structures = 0;
    while (!work.empty()) {
        DefinitionPtr d = work.back();
        work.pop_back();
        ASSERT_TRUE(d);
        // A reference to an unfinished structure would mean that a description depends on its
        // parent to be complete. The assertion stops at the first one and prints it.
        ASSERT_NE(d->type(), DefinitionType::STRUCTURE_REF) << d->ToString();
        if (d->type() == DefinitionType::STRUCTURE) {
            ++structures;
            for (auto const& f : static_cast<StructDefinition const&>(*d).fields()) work.push_back(f.second);
        } else if (d->type() == DefinitionType::LIST || d->type() == DefinitionType::OPTIONAL) {
            work.push_back(Inner(d));
        }
    }
    // The six are the component data and information, package, service, operation and privilege
    // record; the entries belong to the maps of packages, services and operations. Nodes aren't
    // remembered, so a structure reachable by two paths would be counted twice.
    EXPECT_EQ(structures, 9);  // six structures and three map entries

    for (auto const& source : {AsStruct(Describe<Pv::SourceSvc::Info>()), AsStruct(Describe<Pv::SourceSvc::CreateSpec>())}) {
        SCOPED_TRACE(source->name());
        struct Case {
            char const* field;
            char const* accepted;
        };
        // Both structures are held to the same two pairs, so the file path belongs to one type and
        // the address to the other in the information as well as in the specification.
        for (auto const& [field, accepted] : {Case{"filepath", "FILE"}, Case{"address", "REMOTE"}}) {
            auto const d = source->field(field);
            ASSERT_TRUE(d && d->type() == DefinitionType::UNION_CASE) << field;
            auto const& c = static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d);
            EXPECT_EQ(c.tagField(), "type");
            EXPECT_EQ(c.element(), DataDefinition::Create<std::string>());  // no optional inside the case
            for (std::string const text : {"FILE", "REMOTE", "_UNKNOWN", "file", ""})
                EXPECT_EQ(static_cast<bool>(c.caseTest()(text)), text == accepted) << field << " " << text;
        }
        EXPECT_EQ(source->field("type"), DataDefinition::Create<std::string>());
    }

    // Every run builds afresh.
    auto again = Describe<Pv::ComponentData>();
    // A second run gives another object with equal content, so definitions are to be compared with
    // Equals and not by pointer.
    EXPECT_NE(again, data);
    EXPECT_TRUE(again->Equals(*data));
}

// Holds inputs of equal shapes side by side, so that one definition run meets them all.
struct SameShapes : Ruxa::Data::BaseNative {
    // Several of these inputs have identical fields: the two component inputs take a component
    // identifier, the service and operation list ones a service identifier, delete and get a
    // source identifier, and the last two an optional source identifier. A cache keyed by shape or
    // by type name would confuse them.
    Pv::ComponentSvc::GetMethod::Input componentGet;
    Pv::ComponentSvc::FingerprintMethod::Input componentFingerprint;
    Pv::PackageSvc::GetMethod::Input packageGet;
    Pv::ServiceSvc::GetMethod::Input serviceGet;
    Pv::Service::OperationSvc::ListMethod::Input operationList;
    Pv::SourceSvc::DeleteMethod::Input sourceDelete;
    Pv::SourceSvc::GetMethod::Input sourceGet;
    Pv::SourceSvc::ReloadMethod::Input sourceReload;
    Pv::SourceSvc::FingerprintMethod::Input sourceFingerprint;
};

}  // namespace

namespace Ruxa::Data {

// A specialisation has to be declared in a namespace enclosing its primary template, so the
// unnamed namespace is closed before it and opened again afterwards.
template <>
struct Fields<SameShapes> {
    using T = SameShapes;
    // Ties each short wire name to a member. The neighbours "a" and "b", "f" and "g", "h" and "i"
    // have equal shapes, and the test compares exactly those pairs.
    static constexpr auto members = std::make_tuple(
        Member<T, Pv::ComponentSvc::GetMethod::Input>{"a", &T::componentGet},
        Member<T, Pv::ComponentSvc::FingerprintMethod::Input>{"b", &T::componentFingerprint},
        Member<T, Pv::PackageSvc::GetMethod::Input>{"c", &T::packageGet},
        Member<T, Pv::ServiceSvc::GetMethod::Input>{"d", &T::serviceGet},
        Member<T, Pv::Service::OperationSvc::ListMethod::Input>{"e", &T::operationList},
        Member<T, Pv::SourceSvc::DeleteMethod::Input>{"f", &T::sourceDelete},
        Member<T, Pv::SourceSvc::GetMethod::Input>{"g", &T::sourceGet},
        Member<T, Pv::SourceSvc::ReloadMethod::Input>{"h", &T::sourceReload},
        Member<T, Pv::SourceSvc::FingerprintMethod::Input>{"i", &T::sourceFingerprint});
};

// Supplies the structure's name for the definition run. It has to appear before the first use that
// would instantiate the general template, which is why it stands above the test.
template <>
std::string TypeInfo<SameShapes>::name() {
    return "test.privilege_inputs";
}

// The first empty parameter list fixes the helper class, the second the member template inside it.
// The body takes the fields from the member list above, so the nine inputs are named in one place
// only.
template <>
template <>
void N2D::CompoundHelper<StructDefinition>::AddFields<SameShapes>() {
    DescribeFieldsOf<StructDefinition, SameShapes>(*this);
}

}  // namespace Ruxa::Data

namespace {

TEST(PrivilegeDefinitions, InputsOfOneShapeAreBuiltApartInOneRun) {
    DefinitionPtr out;
    std::list<BaseMessage> const messages;
    // One run describes the holder and everything below it. Had each input its own run, a mix-up
    // between equal shapes inside a run could not appear.
    N2D::Adapt(&Ruxa::Data::StructureDefinition<SameShapes>, &out, messages);
    auto holder = AsStruct(out);
    ASSERT_EQ(holder->fields().size(), 9u);
    std::set<DataDefinition const*> distinct;
    for (auto const& [name, field] : holder->fields()) {
        ASSERT_TRUE(field) << name;
        EXPECT_EQ(field->type(), DefinitionType::STRUCTURE) << name;  // never another input's, never a reference
        // Raw pointers serve as identities here, and they remain valid because the holder keeps
        // every definition alive. Nine different addresses mean that no field was given the
        // definition of another.
        distinct.insert(field.get());
    }
    EXPECT_EQ(distinct.size(), 9u);
    // Apart in memory but equal in content, so the separate definitions are copies of one shape
    // and not accidental variants.
    EXPECT_TRUE(holder->field("a")->Equals(*holder->field("b")));
    EXPECT_TRUE(holder->field("f")->Equals(*holder->field("g")));
    EXPECT_TRUE(holder->field("h")->Equals(*holder->field("i")));
}

// ---------------------------------------------------------------------------------------------
// Validation

using Check = std::function<bool(Validator::Policy, std::list<BaseMessage>&)>;

template <class T>
Check Validate(T const& object) {
    // The object is copied into the closure, so temporaries can be passed and rows of unrelated
    // types fit one table. Nested objects are still shared through their pointers.
    return [object](Validator::Policy policy, std::list<BaseMessage>& messages) {
        return Validator::isValid(object, policy, messages);
    };
}

Pv::SourceSvc::CreateMethod::Input CreateInput(std::shared_ptr<Pv::SourceSvc::CreateSpec const> spec,
                                               Holder holder = nullptr) {
    // The specification may be null or break the union rules; the input carries it as given. The
    // identifier is fixed because the checks in these rows never depend on it.
    Pv::SourceSvc::CreateMethod::Input in;
    in.source_id = "s";
    in.spec = std::move(spec);
    in.unknownFields = std::move(holder);
    return in;
}

TEST(PrivilegeValidation, UnionsNestedStructuresAndUndeclaredFields) {
    // The row names speak of policy 0 and policy 1, meaning these two. The first ignores the
    // holder of undeclared fields, the second looks into it.
    auto const P0 = Validator::DEFAULT;
    auto const P1 = Validator::EXTRA_FIELDS;
    std::string const earlier = "earlier()";
    // The summary for a refused operation input. Only inputs get one; a structure checked by
    // itself reports just the details.
    std::string const create = "ruxa.invoke.invalid.input(" + kScope + "SourceSvc::Create)";
    // The message has three arguments and the last is empty, hence the comma before the closing
    // bracket.
    auto extra = [](std::string const& cls, std::string const& field) {
        return "ruxa.data.compound.field.extra(" + kScope + cls + "," + field + ",)";
    };
    // Reports a case field that is set although the type selects another one; the helper below
    // reports the selected field when it is missing. Both name the structure by its wire name.
    auto isset = [](std::string const& wire, char const* field) {
        return "ruxa.data.union.invalid.case.state.isset.short(" + wire + "," + field + ")";
    };
    auto isnotset = [](std::string const& wire, char const* field) {
        return "ruxa.data.union.invalid.case.state.isnotset.short(" + wire + "," + field + ")";
    };
    std::string const noTag = "ruxa.data.union.missing.tag.field(type)";
    Pv::SourceSvc::Info const fileWithoutPath("d", SourceType::FILE);
    auto const fileWithPath = Pv::SourceSvc::Info("d", SourceType::FILE).filepath(std::string("/p"));
    // Three kinds of undeclared field that pass: a plain value, an unset optional and a structure.
    // Only an optional holding a value counts as an extra field.
    auto const harmless = Undeclared({{"plain", Str("x")}, {"unset", Unset()}, {"nested", Struct("n", {})}});
    // The fields are listed out of order on purpose. The messages come in name order, "aa" before
    // "zz", and "mm" is left out because it is unset.
    auto const twoExtras = Undeclared({{"zz", Opt(Str("1"))}, {"aa", Opt(Int(2))}, {"mm", Unset()}});
    // Places an extra field one level below the component data, to show that the check descends
    // into the nested information.
    auto const badInfo = Shared(WithUndeclared(Pv::ComponentInfo(), Undeclared({{"x", Opt(Str("1"))}})));
    // The union in this specification is complete, so the extra field is the only thing the check
    // can object to, and it does so only under the policy that looks for it.
    auto const specWithExtra = Shared(WithUndeclared(*Spec(SourceType::FILE, std::string("/p")),
                                                     Undeclared({{"x", Opt(Str("1"))}})));
    struct Row {
        char const* what;
        Check check;
        Validator::Policy policy;
        bool valid;
        std::vector<std::string> messages;  // the whole list; it held "earlier()" before the call
    };
    // With extra fields enabled, the presence of a holder settles the result before the union is
    // looked at: a file without its path passes if its holder has no set optional, even when the
    // holder is empty. Under the default policy the same object fails by the union rule. A
    // component without its information is invalid although no message says so.
    std::vector<Row> const rows{
        {"a file without its path", Validate(fileWithoutPath), P1, false, {earlier, isnotset(kInfo, "filepath")}},
        {"the same with harmless undeclared fields", Validate(WithUndeclared(fileWithoutPath, harmless)), P1, true,
         {earlier}},
        {"the same with a set optional, policy 0", Validate(WithUndeclared(fileWithoutPath, twoExtras)), P0, false,
         {earlier, isnotset(kInfo, "filepath")}},
        {"two set optionals", Validate(WithUndeclared(fileWithPath, twoExtras)), P1, false,
         {earlier, extra("SourceSvc::Info", "aa"), extra("SourceSvc::Info", "zz")}},
        {"an empty holder ends the check", Validate(WithUndeclared(fileWithoutPath, Undeclared({}))), P1, true,
         {earlier}},
        {"a file with its path", Validate(fileWithPath), P1, true, {earlier}},
        {"a remote source with its address",
         Validate(Pv::SourceSvc::Info("d", SourceType::REMOTE).address(std::string("h:1"))), P0, true, {earlier}},
        {"a file that names an address too", Validate(Pv::SourceSvc::Info(fileWithPath).address(std::string("h"))), P0, false,
         {earlier, isset(kInfo, "address")}},
        {"a remote source without its address", Validate(Pv::SourceSvc::Info("d", SourceType::REMOTE)), P0, false,
         {earlier, isnotset(kInfo, "address")}},
        {"no type", Validate(Pv::SourceSvc::CreateSpec()), P0, false, {earlier, noTag}},
        {"a kept text is no type",
         Validate(Pv::SourceSvc::CreateSpec("d", SourceType(std::string("FILE"))).filepath(std::string("/p"))), P1,
         false, {earlier, noTag}},
        {"a remote spec with both", Validate(*Spec(SourceType::REMOTE, std::string("/p"), std::string("h"))), P0, false,
         {earlier, isset(kSpec, "filepath")}},
        {"a component without its information", Validate(Pv::ComponentData()), P1, false, {earlier}},
        {"a component whose information has a set optional", Validate(Pv::ComponentData(badInfo, "f")), P1, false,
         {earlier, extra("ComponentInfo", "x")}},
        {"the same under policy 0", Validate(Pv::ComponentData(badInfo, "f")), P0, true, {earlier}},
        {"map values are not visited",
         Validate(Pv::PackageInfo({}, {{"s", Shared(WithUndeclared(Pv::ServiceInfo(), twoExtras))}})), P1, true,
         {earlier}},
        {"list elements are not visited",
         Validate(Pv::OperationInfo({}, {Shared(WithUndeclared(Pv::PrivilegeInfo(), twoExtras))})), P1, true, {earlier}},
        {"create without a spec", Validate(CreateInput(nullptr)), P0, false, {create, earlier}},
        {"create without a spec, policy 1", Validate(CreateInput(nullptr)), P1, false, {create, earlier}},
        {"create with a broken spec", Validate(CreateInput(Spec(SourceType::REMOTE, std::string("/p"), std::string("h")))),
         P1, false, {create, earlier, isset(kSpec, "filepath")}},
        {"create with a good spec", Validate(CreateInput(Spec(SourceType::FILE, std::string("/p")))), P1, true, {earlier}},
        {"create whose spec has a set optional", Validate(CreateInput(specWithExtra)), P1, false,
         {create, earlier, extra("SourceSvc::CreateSpec", "x")}},
        {"the same under policy 0", Validate(CreateInput(specWithExtra)), P0, true, {earlier}},
        {"create with a set optional of its own",
         Validate(CreateInput(Spec(SourceType::FILE, std::string("/p")), Undeclared({{"x", Opt(Str("1"))}}))), P1,
         false, {create, earlier, extra("SourceSvc::CreateMethod::Input", "x")}},
        // Kept as decided: harmless undeclared fields end the check, so the `spec` goes unchecked.
        {"create with harmless undeclared fields and no spec", Validate(CreateInput(nullptr, harmless)), P1, true,
         {earlier}},
        {"the same with a spec missing its path", Validate(CreateInput(Spec(SourceType::FILE, boost::none), harmless)),
         P1, true, {earlier}},
        {"and under policy 0 the `spec` decides", Validate(CreateInput(Spec(SourceType::FILE, boost::none), harmless)), P0,
         false, {create, earlier, isnotset(kSpec, "filepath")}},
    };
    for (auto const& row : rows) {
        // The list isn't empty at the start, which exposes where messages are put. Details are
        // appended, but an input's summary goes to the very front, ahead of "earlier()", so
        // callers that pass a used list find the summary before their own messages.
        std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
        EXPECT_EQ(row.check(row.policy, messages), row.valid) << row.what;
        EXPECT_EQ(Render(messages), row.messages) << row.what;
    }
}

TEST(PrivilegeValidation, EveryTypeReportsItsOwnQualifiedName) {
    // The index advances once per visited type and is the only link between tuple and name table.
    // It is set back to zero before the second tuple.
    std::size_t i = 0;
    ForEachType<Structures>([&]<class T>() {
        std::string const cls = kScope + kStructureClasses[i++];
        SCOPED_TRACE(cls);
        // "x" is a set optional and "y" a plain string, so exactly one message is due. A default
        // object may well break its union or lack a nested structure, but the holder decides first
        // under this policy.
        T const object = WithUndeclared(T(), Undeclared({{"x", Opt(Str("1"))}, {"y", Str("2")}}));
        std::list<BaseMessage> messages;
        EXPECT_FALSE(Validator::isValid(object, Validator::EXTRA_FIELDS, messages));
        EXPECT_EQ(Render(messages), std::vector<std::string>{"ruxa.data.compound.field.extra(" + cls + ",x,)"});
    });
    i = 0;
    ForEachType<SimpleInputs>([&]<class T>() {
        std::string const operation = kScope + kSimpleOperations[i++];
        // Builds the input's class from the operation: "SourceSvc::Get" is split at its last
        // separator and becomes "SourceSvc::GetMethod::Input".
        std::string const cls =
            operation.substr(0, operation.rfind("::")) + "::" + operation.substr(operation.rfind("::") + 2) + "Method::Input";
        SCOPED_TRACE(operation);
        T input;
        std::list<BaseMessage> messages;
        // Without a holder even a default input passes under the stricter policy, since these
        // inputs have no nested structure and no union to check.
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));  // nothing undeclared
        input.unknownFields = Undeclared({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")}, {"d", Unset()}});
        EXPECT_TRUE(Validator::isValid(input, Validator::DEFAULT, messages));
        EXPECT_TRUE(messages.empty());
        // An older message is placed in the list so that the expected order is visible: the
        // summary first, then the older one, then the details for "a" and "b" in name order.
        messages.emplace_back("M", "", std::list<std::string>{});
        EXPECT_FALSE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        EXPECT_EQ(Render(messages),
                  (std::vector<std::string>{"ruxa.invoke.invalid.input(" + operation + ")", "M()",
                                            "ruxa.data.compound.field.extra(" + cls + ",a,)",
                                            "ruxa.data.compound.field.extra(" + cls + ",b,)"}));
    });
}

// ---------------------------------------------------------------------------------------------
// Native to value

template <class T>
ValuePtr ToValue(T const& native) {
    // The expectations don't stop the caller, so a failed conversion is recorded and the value may
    // come back null. Callers that go on to cast it assert that it is set, or rely on input known
    // to convert.
    ValuePtr value;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(N2V::Adapt(native, &value, messages)) << (messages.empty() ? "" : messages.front().text);
    EXPECT_TRUE(messages.empty());
    return value;
}

ValuePtr FieldOf(ValuePtr const& value, std::string const& name) {
    // Casts without looking at the type, so the argument has to be a structure value and not null.
    // An absent field gives null, which is different from a field that is present and holds an
    // unset optional.
    auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
    auto found = fields.find(name);
    return found == fields.end() ? nullptr : found->second;
}

// One component of two packages, one of them empty, with a service of two operations.
std::shared_ptr<Pv::ComponentData const> SomeComponent() {
    // Keys are given in descending order, "com.x.b" before "com.x.a" and "get" before "delete", so
    // the text expected later shows that entries follow key order and not the order of insertion.
    auto privilege = Shared(Pv::PrivilegeInfo("input.secret", {"admin", "audit"}));
    auto service = Shared(Pv::ServiceInfo({{"get", Shared(Pv::OperationInfo({"read"}, {privilege}))},
                                           {"delete", Shared(Pv::OperationInfo({}, {}))}}));
    auto info = Shared(Pv::ComponentInfo({{"com.x.b", Shared(Pv::PackageInfo({"use"}, {{"com.x.svc", service}}))},
                                          {"com.x.a", Shared(Pv::PackageInfo())}}));
    return Shared(Pv::ComponentData(info, "fp-1"));
}

TEST(PrivilegeToValue, ShapesKindsAndOrder) {
    auto const component = SomeComponent();
    ValuePtr const value = ToValue(component);
    ASSERT_TRUE(value);
    // Fields appear in name order on every level, so "fingerprint" comes before "info" and
    // "privilege_info" before "privileges". The elements of a list, such as "admin" and "audit",
    // keep the order they were given in.
    std::string const op = kPv + "operation_info";
    EXPECT_EQ(Text(value),
              kPv + "component_data{fingerprint: \"fp-1\", info: " + kComponentInfo + "{packages: [map-entry{key: "
                    "\"com.x.a\", value: " + kPv + "package_info{privileges: [], services: []}}, map-entry{key: "
                    "\"com.x.b\", value: " + kPv + "package_info{privileges: [\"use\"], services: [map-entry{key: "
                    "\"com.x.svc\", value: " + kPv + "service_info{operations: [map-entry{key: \"delete\", value: " + op +
                    "{privilege_info: [], privileges: []}}, map-entry{key: \"get\", value: " + op + "{privilege_info: [" +
                    kPv + "privilege_info{privileges: [\"admin\", \"audit\"], property_path: \"input.secret\"}], "
                    "privileges: [\"read\"]}}]}}]}}]}}");

    // Maps are lists of entries, lists of structures lists of structures, texts one string list.
    auto const packages = FieldOf(FieldOf(value, "info"), "packages");
    // The type is asserted before the cast to a list value; with another type the cast would be
    // invalid.
    ASSERT_EQ(packages->type(), Ruxa::Data::DataType::LIST);
    EXPECT_EQ(static_cast<Ruxa::Data::ListValue const&>(*packages).kind(), Ruxa::Data::ListValue::MAP_ENTRIES);
    // Takes the empty package, which sorts first. Its lists have no elements, so their kind can
    // only come from the declared type: an empty map is still marked as entries and an empty text
    // list is still a string list.
    auto const empty = FieldOf(static_cast<Ruxa::Data::ListValue const&>(*packages).values().front(), "value");
    EXPECT_EQ(FieldOf(empty, "privileges")->type(), Ruxa::Data::DataType::STRING_LIST);
    auto const services = FieldOf(empty, "services");
    EXPECT_EQ(static_cast<Ruxa::Data::ListValue const&>(*services).kind(), Ruxa::Data::ListValue::MAP_ENTRIES);
    auto const list = FieldOf(ToValue(Pv::OperationInfo()), "privilege_info");
    ASSERT_EQ(list->type(), Ruxa::Data::DataType::LIST);
    EXPECT_EQ(static_cast<Ruxa::Data::ListValue const&>(*list).kind(), Ruxa::Data::ListValue::STRUCTURES);

    // And back: the same object, which fits its own definition.
    std::list<BaseMessage> messages;
    // The value is compared with the type's definition before it is converted back, so a
    // disagreement between the two descriptions is reported separately from a conversion failure.
    EXPECT_TRUE(Ruxa::Data::CheckValue(*Describe<Pv::ComponentData>(), value, messages));
    std::shared_ptr<Pv::ComponentData const> back;
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(back);
    // Native objects have no comparison in use here, so the round trip is judged by converting the
    // result once more and comparing texts.
    EXPECT_EQ(Text(ToValue(back)), Text(value));
    auto const& get = *back->info()->packages().at("com.x.b")->services().at("com.x.svc")->operations().at("get");
    EXPECT_EQ(get.privilegeInfo().front()->privileges(), (Texts{"admin", "audit"}));
}

TEST(PrivilegeToValue, InputsOptionalsAndUndeclaredFields) {
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    Pv::SourceSvc::ReloadMethod::Input reload;
    EXPECT_EQ(Text(ToValue(reload)), input + "{source_id: unset}");
    // An engaged optional is written as a set one whatever its content, so the receiver can tell
    // "no source" from a source whose identifier is given.
    reload.source_id = std::string();
    EXPECT_EQ(Text(ToValue(reload)), input + "{source_id: optional(\"\")}");
    Pv::Service::OperationSvc::GetMethod::Input get{{}, "s", "o"};
    EXPECT_EQ(Text(ToValue(get)), input + "{operation_id: \"o\", service_id: \"s\"}");
    EXPECT_EQ(Text(ToValue(CreateInput(Spec(SourceType::FILE, std::string("/p"))))),
              input + "{source_id: \"s\", spec: " + kSpec +
                  "{address: unset, description: \"d\", filepath: optional(\"/p\"), type: \"FILE\"}}");
    // A text that matches no known type goes out as it was received, so an unfamiliar type
    // survives passing through this program. A default type has no text and is written by its
    // placeholder name, as the next check shows.
    EXPECT_EQ(Text(ToValue(Pv::SourceSvc::Info("", SourceType(std::string("NEWER"))))),
              kInfo + "{address: unset, description: \"\", filepath: unset, type: \"NEWER\"}");
    EXPECT_EQ(Text(FieldOf(ToValue(Pv::SourceSvc::Info()), "type")), "_UNKNOWN");

    // Undeclared fields go out as the very values that came in.
    auto const newer = Opt(Str("n"));
    auto const sent = ToValue(WithUndeclared(Pv::PrivilegeInfo("p", {}), Undeclared({{"newer", newer}})));
    // Comparing pointers shows that the value is handed on as such, neither copied nor rebuilt.
    // Anyone who changes it afterwards changes it for both sides.
    EXPECT_EQ(FieldOf(sent, "newer"), newer);
    EXPECT_EQ(Text(FieldOf(sent, "property_path")), "p");

    // The aggregate's optional component information.
    auto const unset = ToValue(Ruxa::OptionalPtr<Pv::ComponentInfo const>());
    // An empty optional becomes an optional value that is unset, not a null pointer and not an
    // empty structure. The type is asserted so that the cast on the next line is valid.
    ASSERT_EQ(unset->type(), Ruxa::Data::DataType::OPTIONAL);
    EXPECT_FALSE(static_cast<Ruxa::Data::OptionalValue const&>(*unset).isSet());
    EXPECT_EQ(Text(ToValue(Ruxa::OptionalPtr<Pv::ComponentInfo const>(Shared(Pv::ComponentInfo())))),
              "optional(" + kComponentInfo + "{packages: []})");
}

TEST(PrivilegeToValue, AMissingStructureFailsByItsWireName) {
    struct Row {
        char const* what;
        std::function<bool(ValuePtr*, std::list<BaseMessage>&)> convert;
        std::string wire;
    };
    auto convert = [](auto native) {
        // The native object is captured by value and its type is erased, so inputs, structures and
        // plain pointers fit one table.
        return [native](ValuePtr* out, std::list<BaseMessage>& messages) { return N2V::Adapt(native, out, messages); };
    };
    // The name reported is that of the structure that is missing, not of the object or field that
    // should hold it. The last row has no enclosing object at all, since there the operation's
    // result itself is null.
    std::vector<Row> const rows{
        {"component information", convert(Pv::ComponentData(nullptr, "f")), kComponentInfo},
        {"map value", convert(Pv::ComponentInfo({{"p", nullptr}})), kPv + "package_info"},
        {"list element", convert(Pv::OperationInfo({}, {nullptr})), kPv + "privilege_info"},
        {"spec", convert(CreateInput(nullptr)), kSpec},
        {"result", convert(std::shared_ptr<Pv::ServiceInfo const>()), kPv + "service_info"}};
    for (auto const& row : rows) {
        ValuePtr out;
        std::list<BaseMessage> messages;
        EXPECT_FALSE(row.convert(&out, messages)) << row.what;
        EXPECT_EQ(Render(messages), std::vector<std::string>{"ruxa.data.unset.non.optional.field(" + row.wire + ")"})
            << row.what;
    }
    // The structure value is made before its parts, so what was made holds an empty slot for the
    // missing part: none of it is handed on.
    ValuePtr out;
    // Failure therefore leaves the output null; a caller may test either the return value or the
    // pointer.
    std::list<BaseMessage> messages;
    EXPECT_FALSE(N2V::Adapt(Pv::ComponentData(nullptr, "f"), &out, messages));
    EXPECT_FALSE(out);
}

// ---------------------------------------------------------------------------------------------
// Value to native

ValuePtr PackageValue(std::initializer_list<std::string> privileges) {
    // Contains both fields a package needs, so it converts as it stands. The structure is named
    // "p" and not by its wire name: these conversions go by field names and accept any structure
    // name.
    return Struct("p", {{"privileges", Strings(privileges)}, {"services", Entries({})}});
}

// Takes any value for the packages, including numbers and strings, so the failure tables can place
// a wrong kind one level down.
ValuePtr ComponentInfoValue(ValuePtr packages) { return Struct(kComponentInfo, {{"packages", std::move(packages)}}); }

TEST(PrivilegeFromValue, DeclaredAndUndeclaredFields) {
    std::list<BaseMessage> messages;
    Pv::ComponentData data;
    // The fields are given in the reverse of name order, which makes no difference. With nothing
    // undeclared no holder is created.
    ASSERT_TRUE(V2N::Adapt(Struct("c", {{"info", ComponentInfoValue(Entries({}))}, {"fingerprint", Str("f")}}), &data,
                           messages));
    EXPECT_FALSE(data.unknownFields);
    ASSERT_TRUE(data.info());

    // Undeclared fields before, between and after the declared ones are kept, as the same values.
    auto const before = Str("a");
    // The undeclared names are chosen to sort around the declared ones: "aaa" before both,
    // "fingerprintz" and "infoX" directly after the name they extend, "zzz" last. A comparison by
    // prefix would take the middle two for declared fields.
    auto const longer = Opt(Str("x"));
    auto const after = Int(1);
    Pv::ComponentData more;
    ASSERT_TRUE(V2N::Adapt(Struct("c", {{"aaa", before},
                                        {"fingerprint", Str("f")},
                                        {"fingerprintz", Unset()},
                                        {"info", ComponentInfoValue(Entries({{"p", PackageValue({"r"})}}))},
                                        {"infoX", longer},
                                        {"zzz", after}}),
                           &more, messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(more.fingerprint(), "f");
    EXPECT_EQ(more.info()->packages().at("p")->privileges(), Texts{"r"});
    ASSERT_TRUE(more.unknownFields);
    EXPECT_EQ(more.unknownFields->name(), "unknownFields");
    auto const& kept = more.unknownFields->fields();
    // Four of the six fields are undeclared. The unset optional is among them, so keeping a field
    // doesn't depend on whether it holds anything.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept.at("aaa"), before);
    EXPECT_EQ(kept.at("infoX"), longer);
    EXPECT_EQ(kept.at("zzz"), after);
    EXPECT_EQ(kept.count("fingerprintz"), 1u);

    // "privilege_info" sorts before "privileges"; a longer name after both.
    Pv::OperationInfo operation;
    // An underscore is byte 0x5F and 's' is 0x73, so "privilege_info" precedes "privileges"
    // although it is the longer name. A walk that expects the fields in another order would miss
    // one of them.
    ASSERT_TRUE(V2N::Adapt(Struct("o", {{"privileges", Strings({"a", "b"})},
                                        {"privilege_info", List({Struct("i", {{"property_path", Str("p")},
                                                                              {"privileges", Strings({})}})})},
                                        {"privilegesX", Str("x")}}),
                           &operation, messages));
    EXPECT_EQ(operation.privileges(), (Texts{"a", "b"}));
    ASSERT_EQ(operation.privilegeInfo().size(), 1u);
    EXPECT_EQ(operation.privilegeInfo().front()->propertyPath(), "p");
    ASSERT_TRUE(operation.unknownFields);
    EXPECT_EQ(operation.unknownFields->fields().size(), 1u);
    EXPECT_EQ(operation.unknownFields->fields().count("privilegesX"), 1u);

    // Names compare by bytes: "Info" is no "info". The missing field fails the conversion, and
    // no field of the structure is converted, while the undeclared one is still kept.
    Pv::ComponentData capital;
    // The list needs no clearing before this call, because the successful conversions above added
    // nothing to it. From here on it holds a message and has to be cleared before its next use.
    EXPECT_FALSE(V2N::Adapt(Struct("c", {{"Info", ComponentInfoValue(Entries({}))}, {"fingerprint", Str("f")}}),
                            &capital, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});
    // The fingerprint was present and well formed, yet it isn't stored, because one required field
    // was absent. An object that failed this way has kept its former members, apart from the
    // holder.
    EXPECT_TRUE(capital.fingerprint().empty());
    EXPECT_FALSE(capital.info());
    ASSERT_TRUE(capital.unknownFields);
    EXPECT_EQ(capital.unknownFields->fields().count("Info"), 1u);

    // A holder the object already has receives the fields.
    auto holder = Undeclared({{"old", Str("o")}});
    Pv::PrivilegeInfo privilege = WithUndeclared(Pv::PrivilegeInfo(), holder);
    messages.clear();
    ASSERT_TRUE(V2N::Adapt(Struct("i", {{"property_path", Str("p")}, {"privileges", Strings({})}, {"new", Str("n")}}),
                           &privilege, messages));
    EXPECT_EQ(privilege.unknownFields, holder);
    EXPECT_EQ(holder->fields().size(), 2u);
}

TEST(PrivilegeFromValue, EmptyStringsStandForDefaultsAndOtherKindsFail) {
    std::list<BaseMessage> messages;
    Pv::ComponentData data;
    ASSERT_TRUE(V2N::Adapt(Str(""), &data, messages));
    ASSERT_TRUE(data.info());  // the information is converted from the same empty string
    EXPECT_TRUE(data.info()->packages().empty());
    EXPECT_TRUE(data.fingerprint().empty());
    EXPECT_FALSE(data.unknownFields);

    Pv::SourceSvc::Info info;
    ASSERT_TRUE(V2N::Adapt(Str(""), &info, messages));
    EXPECT_EQ(info.type().index, SourceType::count);
    EXPECT_TRUE(info.type().text.empty());
    EXPECT_FALSE(info.filepath() || info.address());

    Pv::SourceSvc::CreateMethod::Input create;
    ASSERT_TRUE(V2N::Adapt(Str(""), &create, messages));
    ASSERT_TRUE(create.spec);
    EXPECT_EQ(create.spec->type().index, SourceType::count);
    Pv::SourceSvc::FingerprintMethod::Input fingerprint;
    ASSERT_TRUE(V2N::Adapt(Str(""), &fingerprint, messages));
    EXPECT_FALSE(fingerprint.source_id);
    EXPECT_TRUE(messages.empty());

    // The conversions are stored as closures because their targets have different types. The
    // closures refer to the targets declared below, which must therefore outlive the loop.
    struct Failure {
        char const* what;
        std::function<bool(std::list<BaseMessage>&)> convert;
        std::vector<std::string> messages;
    };
    Pv::PrivilegeInfo privilege;
    Pv::OperationInfo operation;
    std::shared_ptr<Pv::PackageInfo const> package;
    Pv::SourceSvc::GetMethod::Input get;
    // Two messages tell the cases apart. A string that can't stand for a structure is quoted in
    // the first, while a list or number reports an invalid type without naming it.
    std::vector<Failure> const failures{
        {"a text for a structure", [&](auto& m) { return V2N::Adapt(Str("x"), &privilege, m); },
         {"ruxa.data.bad.cast1(x)"}},
        {"a blank for a structure", [&](auto& m) { return V2N::Adapt(Str(" "), &privilege, m); },
         {"ruxa.data.bad.cast1( )"}},
        {"a list for a structure", [&](auto& m) { return V2N::Adapt(List({}), &operation, m); },
         {"ruxa.data.invalid.type()"}},
        {"a number for a shared structure", [&](auto& m) { return V2N::Adapt(Int(1), &package, m); },
         {"ruxa.data.invalid.type()"}},
        {"a text for an input", [&](auto& m) { return V2N::Adapt(Str("s"), &get, m); }, {"ruxa.data.bad.cast1(s)"}}};
    for (auto const& f : failures) {
        messages.clear();
        EXPECT_FALSE(f.convert(messages)) << f.what;
        EXPECT_EQ(Render(messages), f.messages) << f.what;
    }
    // The pointer is replaced before the conversion of its content starts, so after a failure it
    // isn't null but leads to a default object. The return value is the only sign that something
    // went wrong.
    ASSERT_TRUE(package);  // a new default object, whose own conversion failed
    EXPECT_TRUE(package->privileges().empty());
}

TEST(PrivilegeFromValue, RequiredAndOptionalFields) {
    std::list<BaseMessage> messages;
    // A missing required field drops what was queued before it.
    Pv::PackageInfo package;
    // The list of privileges is valid and found first, but fields are converted only after every
    // required one has been seen, so it never reaches the package.
    EXPECT_FALSE(V2N::Adapt(Struct("p", {{"privileges", Strings({"a"})}}), &package, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});
    EXPECT_TRUE(package.privileges().empty());
    messages.clear();
    Pv::SourceSvc::GetMethod::Input get;
    EXPECT_FALSE(V2N::Adapt(Struct("in", {}), &get, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});

    // Lists the forms an optional parameter may arrive in: absent, unset, a set optional, or a
    // bare string without the optional around it. The bare "t" is taken like a set optional of
    // "t".
    struct Optional {
        ValuePtr value;  // of "source_id"; null when absent
        boost::optional<std::string> expected;
    };
    for (auto const& [value, expected] :
         {Optional{nullptr, boost::none}, Optional{Unset(), boost::none}, Optional{Opt(Str("")), std::string()},
          Optional{Opt(Str("s")), std::string("s")}, Optional{Str("t"), std::string("t")},
          Optional{Str(""), boost::none}}) {
        SCOPED_TRACE(Text(value));
        auto in = Struct("in", {});
        // A null value stands for an absent field, so it is left out of the structure and not
        // stored as a null entry.
        if (value) in->SetField("source_id", value);
        Pv::SourceSvc::ReloadMethod::Input reload;
        messages.clear();
        ASSERT_TRUE(V2N::Adapt(in, &reload, messages));
        EXPECT_EQ(reload.source_id, expected);
        EXPECT_TRUE(messages.empty());
    }

    // No union check here: a remote source with a file path converts as it is.
    Pv::SourceSvc::Info info;
    // The address is absent altogether, which an optional field allows. The union rule belongs to
    // validation, so code that only converts may not assume that type and case field agree.
    ASSERT_TRUE(V2N::Adapt(Struct(kInfo, {{"description", Str("d")}, {"type", Str("REMOTE")}, {"filepath", Opt(Str("/p"))}}),
                           &info, messages));
    EXPECT_EQ(info.type().index, SourceType::REMOTE);
    EXPECT_EQ(info.filepath(), std::string("/p"));
    EXPECT_FALSE(info.address());
    // Converts into the object that already holds a valid type. The lower-case spelling matches no
    // name, so the index moves to the unknown value and the text is kept.
    ASSERT_TRUE(V2N::Adapt(Struct(kInfo, {{"description", Str("d")}, {"type", Str("remote")}}), &info, messages));
    EXPECT_EQ(info.type().index, SourceType::count);
    EXPECT_EQ(info.type().text, "remote");
}

TEST(PrivilegeFromValue, ListsOfPrivilegeRecords) {
    // The one path is used for both fields, so a record can be recognised by its path alone.
    auto record = [](char const* path) { return Struct("i", {{"property_path", Str(path)}, {"privileges", Strings({path})}}); };
    auto const kept = Shared(Pv::PrivilegeInfo("kept", {}));
    struct Row {
        char const* what;
        ValuePtr value;
        std::vector<std::string> messages;
        std::vector<std::string> paths;  // of the list afterwards; "kept" is what it held before
    };
    std::string const badCast2 = "ruxa.data.bad.cast2(20,SharedPtr<" + kPv + "privilege_info>)";
    // What remains in the list depends on how far the conversion got. A value of the wrong kind is
    // turned down at once and the former element stays. A proper list replaces the content first,
    // so a bad element leaves one default record with an empty path, and a text leaves the same.
    std::vector<Row> const rows{
        {"a list of three", List({record("a"), record("b"), record("c")}), {}, {"a", "b", "c"}},
        {"an empty list", List({}), {}, {}},
        {"an empty string", Str(""), {}, {}},
        {"a text", Str("x"), {"ruxa.data.bad.cast1(x)"}, {""}},
        {"a string list", Strings({"a"}), {badCast2}, {"kept"}},
        {"an empty string list", Strings({}), {badCast2}, {"kept"}},
        {"a number", Int(3), {"ruxa.data.invalid.type()"}, {"kept"}},
        {"a structure", Struct("s", {}), {"ruxa.data.invalid.type()"}, {"kept"}},
        {"a number in the list", List({Int(1)}), {"ruxa.data.invalid.type()"}, {""}}};
    for (auto const& row : rows) {
        // The target is rebuilt for every row because a conversion may replace its list. The
        // record in it is shared by all rows and is const, so no row can alter it for the next.
        Pv::OperationInfo operation({}, {kept});
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(Struct("o", {{"privileges", Strings({})}, {"privilege_info", row.value}}), &operation, messages),
                  row.messages.empty())
            << row.what;
        EXPECT_EQ(Render(messages), row.messages) << row.what;
        std::vector<std::string> paths;
        // Null elements are printed as a word and not dereferenced, so a conversion that left one
        // shows up as a difference in the list.
        for (auto const& p : operation.privilegeInfo()) paths.push_back(p ? p->propertyPath() : "null");
        EXPECT_EQ(paths, row.paths) << row.what;
    }
}

TEST(PrivilegeFromValue, MapsFromEntriesStructuresAndStrings) {
    struct Row {
        char const* what;
        ValuePtr value;
        std::vector<std::string> messages;  // ids only when the text is the core's
        std::vector<std::string> keys;      // afterwards; "kept" is what the map held before
        bool idsOnly = false;
    };
    // Three sources fill a map: a list of entries, any structure, whose field names become keys,
    // and the string form that stands for an empty map. A value of the wrong kind leaves the
    // former content, whereas a list clears it first. With a repeated key the conversion fails but
    // the key is present once.
    std::vector<Row> const rows{
        {"entries in descending order", Entries({{"b", PackageValue({"2"})}, {"a", PackageValue({"1"})}}), {}, {"a", "b"}},
        {"no entries", Entries({}), {}, {}},
        {"entries of any name", List({Struct("other", {{"key", Str("k")}, {"value", PackageValue({"v"})}})}), {}, {"k"}},
        {"a structure's fields", Struct("any", {{"y", PackageValue({"y"})}, {"x", PackageValue({"x"})}}), {}, {"x", "y"}},
        {"a structure without fields", Struct("any", {}), {}, {}},
        {"an empty string", Str(""), {}, {}},
        {"a text", Str("x"), {"ruxa.data.bad.cast1(x)"}, {"kept"}},
        {"a repeated key", Entries({{"a", PackageValue({"first"})}, {"a", PackageValue({"second"})}}),
         {"ruxa.data.duplicate.map.element(a)"}, {"a"}},
        {"an entry that is no structure", List({Int(1)}), {"ruxa.data.invalid.type()"}, {}},
        {"an entry without its value", List({Struct("map-entry", {{"key", Str("a")}})}),
         {"ruxa.data.compound.field.missing"}, {}, true},
        // The map reading mends, as decided: a kind it cannot read is reported.
        {"a number", Int(3), {"ruxa.data.invalid.type()"}, {"kept"}},
        {"a string list", Strings({"a"}), {"ruxa.data.invalid.type()"}, {"kept"}},
        {"an optional", Opt(Entries({})), {"ruxa.data.invalid.type()"}, {"kept"}}};
    for (auto const& row : rows) {
        // Starts with one entry, so an untouched map can be told from one that was cleared and
        // then left empty by a failure.
        Pv::ComponentInfo info({{"kept", Shared(Pv::PackageInfo())}});
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(ComponentInfoValue(row.value), &info, messages), row.messages.empty()) << row.what;
        // Where only the id is fixed, the arguments are left out of the comparison, since their
        // wording comes from the general structure conversion and not from the map.
        EXPECT_EQ(row.idsOnly ? Ids(messages) : Render(messages), row.messages) << row.what;
        std::vector<std::string> keys;
        for (auto const& entry : info.packages()) keys.push_back(entry.first);
        EXPECT_EQ(keys, row.keys) << row.what;
        if (row.messages.empty() && !keys.empty()) {
            for (auto const& [key, package] : info.packages()) {
                ASSERT_TRUE(package) << row.what;
                // Every package in the successful rows is built with exactly one privilege, so
                // this count shows that the content of each entry was converted and not just its
                // key.
                EXPECT_EQ(package->privileges().size(), 1u) << row.what;
            }
        }
    }
    // The service map the same way, each element a new operation record.
    Pv::ServiceInfo service;
    std::list<BaseMessage> messages;
    auto const operation = [](char const* privilege) {
        // The two operations differ in a single privilege, which is enough to tell below which
        // record ended up under which key.
        return Struct("o", {{"privileges", Strings({privilege})}, {"privilege_info", List({})}});
    };
    // Uses the form in which the fields of a structure act as entries. Different pointers for the
    // two keys show that one element object isn't reused while the map is read.
    ASSERT_TRUE(V2N::Adapt(Struct("s", {{"operations", Struct("ops", {{"get", operation("r")}, {"put", operation("w")}})}}),
                           &service, messages));
    ASSERT_EQ(service.operations().size(), 2u);
    EXPECT_EQ(service.operations().at("put")->privileges(), Texts{"w"});
    EXPECT_NE(service.operations().at("get"), service.operations().at("put"));
}

// The aggregate's optional component information.
TEST(PrivilegeFromValue, TheOptionalComponentInformation) {
    using Target = Ruxa::OptionalPtr<Pv::ComponentInfo const>;
    // The entry's value is null because only the keys are looked at here. The name serves to
    // recognise the former object after a conversion.
    auto const before = Shared(Pv::ComponentInfo({{"before", nullptr}}));
    struct Row {
        char const* what;
        ValuePtr value;
        bool converts;
        std::vector<std::string> packages;  // of the target afterwards; "before" is what it held
        char const* message;
    };
    // An unset optional leaves the target as it was; it doesn't clear it. The failing rows end
    // with no packages, so there the former object has already been replaced by a new default one.
    std::vector<Row> const rows{
        {"an unset optional", Unset(), true, {"before"}, nullptr},
        {"an empty string", Str(""), true, {"before"}, nullptr},
        {"a set optional", Opt(ComponentInfoValue(Entries({{"p", PackageValue({"r"})}}))), true, {"p"}, nullptr},
        {"a structure", ComponentInfoValue(Entries({{"q", PackageValue({})}})), true, {"q"}, nullptr},
        {"a set optional holding an empty string", Opt(Str("")), true, {}, nullptr},
        {"a text", Str("x"), false, {}, "ruxa.data.bad.cast1"},
        {"a number", Int(1), false, {}, "ruxa.data.invalid.type"},
        {"a list", List({}), false, {}, "ruxa.data.invalid.type"}};
    for (auto const& row : rows) {
        // The target shares the former object, which is const. A conversion can only point the
        // target elsewhere, and the object in the other rows stays as it is.
        Target target(before);
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(row.value, &target, messages), row.converts) << row.what;
        EXPECT_EQ(Ids(messages), row.message ? std::vector<std::string>{row.message} : std::vector<std::string>{})
            << row.what;
        ASSERT_TRUE(target) << row.what;
        std::vector<std::string> packages;
        for (auto const& entry : target->packages()) packages.push_back(entry.first);
        EXPECT_EQ(packages, row.packages) << row.what;
        // For the rows that keep the old information the pointer itself is compared, so a rebuilt
        // object with equal keys would not do.
        if (row.packages == std::vector<std::string>{"before"}) {
            EXPECT_EQ(target, before) << row.what;
        }
    }
    Target unset;
    std::list<BaseMessage> messages;
    // The same input on an empty target leaves it empty, which completes the rule: unset means no
    // change, not a default object.
    ASSERT_TRUE(V2N::Adapt(Unset(), &unset, messages));
    EXPECT_FALSE(unset);
}

// ---------------------------------------------------------------------------------------------
// Services

using Activation = std::shared_ptr<AsyncActivation> const&;
// This alias and the one above it are const references. A method that wants to answer after it has
// returned has to copy the result object, as the lambda capture and the explicit copy further down
// do.
template <class T>
using Result = Ruxa::AsyncResult<T> const&;

template <class E>
Ruxa::Data::NativeError Native() {
    // A native error carries a C++ error object and is turned into an error value on its way to
    // the client, where the tests see only its name.
    return Ruxa::Data::NativeError(std::make_shared<E const>());
}

// What a client's result object receives.
template <class T>
struct Got {
    // Collects whatever a call reports. The result object refers to this collector by address, so
    // it has to stay in place and outlive any answer, including one given after the call has
    // returned.
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    std::vector<Progress> progress;
    Progress last;
    int finals = 0;
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, Progress const& p) {
            // A report without value and error is progress; anything else is the final answer. The
            // test is on the optional and not on the pointer inside, so a null result still counts
            // as an answer.
            if (!v && !e) {
                progress.push_back(p);
                return;
            }
            // Counts the answers instead of setting a flag, so a second one that slipped through
            // would be seen as 2 and not go unnoticed.
            ++finals;
            value = v;
            error = e;
            last = p;
        });
    }
    std::string ErrorName() const { return error ? error->name() : ""; }
};

// One implementation of all five services, which records what reaches it and answers as the
// identifiers it is given ask.
class Privileges final : public Pv::ComponentSvc::AsyncServiceInterface,
                         public Pv::PackageSvc::AsyncServiceInterface,
                         public Pv::ServiceSvc::AsyncServiceInterface,
                         public Pv::Service::OperationSvc::AsyncServiceInterface,
                         public Pv::SourceSvc::AsyncServiceInterface {
public:
    // Gets one entry per call, as the list below does. An empty list after a call therefore means
    // that the implementation wasn't reached.
    std::vector<std::string> resources;  // the activation's resource identifier, per call
    std::vector<std::string> arguments;  // what each call was given
    std::shared_ptr<Pv::SourceSvc::CreateSpec const> spec;
    // Two levels answer two questions: the outer one whether the method ran since the last reset,
    // the inner one which identifier it was given. A single optional would show "not called" and
    // "called without a source" alike.
    boost::optional<boost::optional<std::string>> source;  // reload's and fingerprint's argument
    // Holds a copy of the result object between the call and the delayed answer. The test runs it
    // by hand, so no thread is needed.
    std::function<void()> later;                            // an answer kept for after the call

    // The component, package, service and source lists share this signature.
    void List(Activation a, Result<std::list<std::string>> r) override {
        // One override satisfies four interfaces at once, because their list methods have the same
        // signature. The answer isn't sorted, which lets a test notice any reordering on the way.
        Seen(a, "list");
        r(std::list<std::string>{"b", "a"});
    }
    void List(std::string const& service, Activation a, Result<std::list<std::string>> r) override {
        Seen(a, service);
        // The long form of an answer takes a value, an error value, a native error and a progress.
        // Here only the native error is filled in; the other branches that report one follow the
        // same pattern.
        if (service == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        r(std::list<std::string>{service + ".get", service + ".delete"});
    }
    void Get(std::string const& id, Activation a, Result<std::shared_ptr<Pv::ComponentData const>> r) override {
        Seen(a, id);
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        // This answer and the next deliver a value that can't be converted: no object at all, and
        // an object without its required information. Neither is an error to this method; the
        // refusal happens on the provider side afterwards.
        if (id == "null") return r(std::shared_ptr<Pv::ComponentData const>());
        if (id == "no-info") return r(Shared(Pv::ComponentData(nullptr, "f")));
        // Hands over a value together with a native error, to find out which of them the client
        // gets.
        if (id == "both") return r(Component(id), nullptr, Native<Errors::NotFound>(), Progress{});
        if (id == "twice") {
            // The copy is made before the first answer and used for the second. Both belong to the
            // same call, so the client is expected to hear "first" only.
            auto copy = r;
            r(Component("first"));
            return copy(Component("second"));
        }
        // Reports twice and then goes on to the ordinary answer at the end, so one call yields two
        // progress reports and one result.
        if (id == "progress") {
            r.progress({1, 3, 1});
            r.progress({2, 3, 2});
        }
        if (id == "later") {
            later = [r] { r(Component("later")); };  // a copy of the result object outlives the call
            return;
        }
        r(Component(id));
    }
    void Fingerprint(std::string const& id, Activation a, Result<std::string> r) override {
        Seen(a, id);
        r("f-" + id);
    }
    void Get(std::string const& id, Activation a, Result<std::shared_ptr<Pv::PackageInfo const>> r) override {
        Seen(a, id);
        r(Shared(Pv::PackageInfo({id + ".use"}, {})));
    }
    void Get(std::string const& id, Activation a, Result<std::shared_ptr<Pv::ServiceInfo const>> r) override {
        Seen(a, id);
        r(Shared(Pv::ServiceInfo({{"get", Shared(Pv::OperationInfo({id + ".read"}, {}))}})));
    }
    void Get(std::string const& service, std::string const& operation, Activation a,
             Result<std::shared_ptr<Pv::OperationInfo const>> r) override {
        Seen(a, service + "/" + operation);
        r(Shared(Pv::OperationInfo({operation}, {Shared(Pv::PrivilegeInfo("input.secret", {"admin"}))})));
    }
    void Create(std::string const& id, std::shared_ptr<Pv::SourceSvc::CreateSpec const> const& s, Activation a,
                Result<Ruxa::Void> r) override {
        Seen(a, id);
        // Stored before the method decides how to answer, so a test can see that creation was
        // reached even where an error is reported.
        spec = s;
        if (id == "exists") return r(boost::none, nullptr, Native<Errors::AlreadyExists>(), Progress{});
        if (id == "bad") return r(boost::none, nullptr, Native<Errors::InvalidArgument>(), Progress{});
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        r(Ruxa::Void{});
    }
    void Delete(std::string const& id, Activation a, Result<Ruxa::Void> r) override {
        Seen(a, id);
        r(Ruxa::Void{});
    }
    void Get(std::string const& id, Activation a, Result<std::shared_ptr<Pv::SourceSvc::Info const>> r) override {
        Seen(a, id);
        r(Shared(Pv::SourceSvc::Info("d", SourceType::REMOTE).address(id + ":1")));
    }
    void Reload(boost::optional<std::string> const& id, Activation a, Result<Ruxa::Void> r) override {
        Seen(a, id.value_or("(all)"));
        // Replaces the outer level even when the argument is unset, so the record shows that the
        // call took place.
        source = id;
        r(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const& id, Activation a, Result<std::string> r) override {
        Seen(a, id.value_or("(all)"));
        source = id;
        r("f-" + id.value_or("all"));
    }

private:
    static std::shared_ptr<Pv::ComponentData const> Component(std::string const& id) {
        // Package name and fingerprint both come from the identifier: "c1" gives a map with the
        // key "c1" and the fingerprint "f-c1". A test can thus tell which call an answer belongs
        // to.
        return Shared(Pv::ComponentData(Shared(Pv::ComponentInfo({{id, Shared(Pv::PackageInfo({"use"}, {}))}})),
                                        "f-" + id));
    }
    void Seen(Activation a, std::string const& argument) {
        // Reads the resource identifier while the call is running, when the provider has already
        // set it on the activation.
        resources.push_back(a->resourceId());
        arguments.push_back(argument);
    }
};

// Every binder of the package.
std::vector<std::shared_ptr<AsyncApiInterface>> BindAll(std::shared_ptr<Privileges> const& p) {
    // The order of the list matters to the slot test, which compares it by position. A null
    // implementation is allowed and gives services whose signals are not connected.
    return {Pv::ComponentSvc::AsyncServiceBinder::BindImplementation(p),
            Pv::PackageSvc::AsyncServiceBinder::BindImplementation(p),
            Pv::ServiceSvc::AsyncServiceBinder::BindImplementation(p),
            Pv::Service::OperationSvc::AsyncServiceBinder::BindImplementation(p),
            Pv::SourceSvc::AsyncServiceBinder::BindImplementation(p, std::make_shared<Ruxa::L10n::Localizer>())};
}

TEST(PrivilegeDescriptors, NamesDefinitionsAndDeclaredErrors) {
    // Keeps what a descriptor produces beside what is expected of it, so one loop can go over
    // methods that are unrelated types.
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
    auto row = [](auto method, char const* name, char const* params, std::string result,
                  std::vector<std::string> declared = {}) {
        using M = decltype(method);
        // The method object passed in serves only to name its type; the descriptors are static
        // functions and the object is not used otherwise.
        return Row{M::methodName(), M::inputDef(), M::outputDef(), M::errorDefs(), name, params, std::move(result),
                   std::move(declared)};
    };
    std::string const strings = "list<string>";
    std::vector<Row> const rows{
        row(Pv::ComponentSvc::ListMethod{}, "list", "", strings),
        row(Pv::ComponentSvc::GetMethod{}, "get", "component_id:string", kPv + "component_data", {kNotFound}),
        row(Pv::ComponentSvc::FingerprintMethod{}, "fingerprint", "component_id:string", "string", {kNotFound}),
        row(Pv::PackageSvc::ListMethod{}, "list", "", strings),
        row(Pv::PackageSvc::GetMethod{}, "get", "package_id:string", kPv + "package_info", {kNotFound}),
        row(Pv::ServiceSvc::ListMethod{}, "list", "", strings),
        row(Pv::ServiceSvc::GetMethod{}, "get", "service_id:string", kPv + "service_info", {kNotFound}),
        row(Pv::Service::OperationSvc::ListMethod{}, "list", "service_id:string", strings, {kNotFound}),
        row(Pv::Service::OperationSvc::GetMethod{}, "get", "operation_id:string,service_id:string",
            kPv + "operation_info", {kNotFound}),
        row(Pv::SourceSvc::CreateMethod{}, "create", "source_id:string,spec:com.zelkor.ruxa.metadata.privilege.source.create_spec",
            "void", {"com.zelkor.ruxa.std.errors.already_exists", kInvalid, kNotFound}),
        row(Pv::SourceSvc::DeleteMethod{}, "delete", "source_id:string", "void", {kNotFound}),
        row(Pv::SourceSvc::GetMethod{}, "get", "source_id:string", kInfo, {kNotFound}),
        row(Pv::SourceSvc::ListMethod{}, "list", "", strings),
        row(Pv::SourceSvc::ReloadMethod{}, "reload", "source_id:optional<string>", "void", {kNotFound}),
        row(Pv::SourceSvc::FingerprintMethod{}, "fingerprint", "source_id:optional<string>", "string", {kNotFound}),
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.result + " " + r.method + "(" + r.params + ")");
        EXPECT_EQ(r.name, r.method);
        ASSERT_TRUE(r.input && r.input->type() == DefinitionType::STRUCTURE);
        EXPECT_EQ(Shape(r.input), TypeInfo<Ruxa::OperationInput>::name());
        // Parameters are listed in name order, so the operation's own identifier comes before the
        // service's, although the method takes them the other way round.
        EXPECT_EQ(Params(r.input), r.params);
        EXPECT_EQ(Shape(r.output), r.result);
        std::vector<std::string> declared;
        for (auto const& e : r.errors) {
            // Each declared error has to be described as an error and not as a plain structure.
            // Their order is part of the comparison, as for the three errors of creation.
            EXPECT_EQ(e->type(), DefinitionType::ERROR);
            declared.push_back(Shape(e));
        }
        EXPECT_EQ(declared, r.declared);
    }
    // Each call builds new definitions that describe the same thing.
    auto const again = Pv::SourceSvc::CreateMethod::inputDef();
    EXPECT_NE(again, rows[9].input);
    EXPECT_TRUE(again->Equals(*rows[9].input));
    EXPECT_NE(Pv::SourceSvc::CreateMethod::errorDefs().front(), rows[9].errors.front());
}

TEST(PrivilegeBinding, IdentifiersSlotsAndTheImplementationsLifetime) {
    auto impl = std::make_shared<Privileges>();
    // Watches the object without keeping it alive, so it shows when the last owner has gone.
    std::weak_ptr<Privileges> const watch = impl;
    auto bound = BindAll(impl);
    std::vector<std::pair<std::string, std::vector<std::string>>> const expected{
        {"component", {"list", "get", "fingerprint"}},
        {"package", {"list", "get"}},
        {"service", {"list", "get"}},
        {"service.operation", {"list", "get"}},
        {"source", {"create", "delete", "get", "list", "reload", "fingerprint"}}};
    ASSERT_EQ(bound.size(), expected.size());
    // Compares services and slots by position. The source's slots are in the order listed and not
    // sorted, so a binder that fills them differently fails here.
    for (std::size_t i = 0; i < bound.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(bound[i]->identifier()->name(), kPv + expected[i].first);
        std::vector<std::string> slots;
        for (auto const& method : bound[i]->methods()) {
            slots.push_back(method->methodName());
            auto const signal = std::dynamic_pointer_cast<AsyncApiMethodSignal const>(method);
            // The cast finds out whether the method is a signal at all, and the handler whether
            // something is connected to it. Either being empty ends the test.
            ASSERT_TRUE(signal && signal->handler) << method->methodName();  // every signal is connected
        }
        EXPECT_EQ(slots, expected[i].second);
    }
    // The signals keep the implementation alive, and only they do.
    impl.reset();
    EXPECT_FALSE(watch.expired());
    bound.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(PrivilegeBinding, WithoutAnImplementationEverySignalAnswersUnconnected) {
    for (auto const& interface : BindAll(nullptr)) {
        for (auto const& method : interface->methods()) {
            SCOPED_TRACE(interface->identifier()->name() + "." + method->methodName());
            std::shared_ptr<MethodResult const> answer;
            // The answer is stored by reference and read on the next line, so the signal has to
            // answer before the call returns. The input is arbitrary and the activation null:
            // neither is reached without a connected handler.
            method->Invoke(Str("anything"), nullptr, [&answer](auto const& r, auto const&, auto&&) { answer = r; });
            ASSERT_TRUE(answer && answer->error());
            EXPECT_EQ(answer->error()->name(), kInternal);
            EXPECT_EQ(MessageIds(answer->error()), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
        }
    }
}

// Records what a client stub hands to its invoker, and answers nothing.
struct Recorder final : Ruxa::Stub::Invoker {
    std::vector<std::string> calls;
    std::shared_ptr<AsyncActivation> activation;
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const& method, ValuePtr const& input,
                std::shared_ptr<AsyncActivation> const& a, Ruxa::Core::AsyncApiResultCb const&) override {
        // Writes interface, method and input into one line, so a single string comparison covers
        // the address and the content of a call.
        calls.push_back(method->interfaceIdentifier()->name() + " " + method->name() + " " + Text(input));
        // Kept so that the test can see which activation the stub passed on. The callback is
        // ignored, so the caller's result object never gets an answer.
        activation = a;
    }
};

TEST(PrivilegeClient, WhatEachOperationSends) {
    auto recorder = std::make_shared<Recorder>();
    // All five client stubs share this one core stub, and through it the recorder, so the records
    // have to be cleared between calls.
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(recorder);
    auto component = Pv::ComponentSvc::AsyncServiceStub::GetInstance(stub);
    auto package = Pv::PackageSvc::AsyncServiceStub::GetInstance(stub);
    auto service = Pv::ServiceSvc::AsyncServiceStub::GetInstance(stub);
    auto operation = Pv::Service::OperationSvc::AsyncServiceStub::GetInstance(stub);
    auto source = Pv::SourceSvc::AsyncServiceStub::GetInstance(stub);
    std::string const in = TypeInfo<Ruxa::OperationInput>::name();
    std::string const none = in + "{}";
    // The call is a closure because each operation has its own signature. The text is what the
    // recorder should have written: the interface, the method and the input.
    struct Case {
        std::function<void()> call;
        std::string sent;  // interface, method, input
    };
    std::vector<Case> const cases{
        {[&] { component->List(nullptr, Ignored()); }, kPv + "component list " + none},
        {[&] { component->Get("c", nullptr, Ignored()); }, kPv + "component get " + in + "{component_id: \"c\"}"},
        {[&] { component->Fingerprint("c", nullptr, Ignored()); },
         kPv + "component fingerprint " + in + "{component_id: \"c\"}"},
        {[&] { package->List(nullptr, Ignored()); }, kPv + "package list " + none},
        {[&] { package->Get("p", nullptr, Ignored()); }, kPv + "package get " + in + "{package_id: \"p\"}"},
        {[&] { service->List(nullptr, Ignored()); }, kPv + "service list " + none},
        {[&] { service->Get("s", nullptr, Ignored()); }, kPv + "service get " + in + "{service_id: \"s\"}"},
        {[&] { operation->List("s", nullptr, Ignored()); },
         kPv + "service.operation list " + in + "{service_id: \"s\"}"},
        {[&] { operation->Get("s", "o", nullptr, Ignored()); },
         kPv + "service.operation get " + in + "{operation_id: \"o\", service_id: \"s\"}"},
        {[&] { source->Create("f", Spec(SourceType::FILE, std::string("/p")), nullptr, Ignored()); },
         kPv + "source create " + in + "{source_id: \"f\", spec: " + kSpec +
             "{address: unset, description: \"d\", filepath: optional(\"/p\"), type: \"FILE\"}}"},
        {[&] { source->Delete("f", nullptr, Ignored()); }, kPv + "source delete " + in + "{source_id: \"f\"}"},
        {[&] { source->Get("f", nullptr, Ignored()); }, kPv + "source get " + in + "{source_id: \"f\"}"},
        {[&] { source->List(nullptr, Ignored()); }, kPv + "source list " + none},
        {[&] { source->Reload(boost::none, nullptr, Ignored()); }, kPv + "source reload " + in + "{source_id: unset}"},
        {[&] { source->Reload(std::string("f"), nullptr, Ignored()); },
         kPv + "source reload " + in + "{source_id: optional(\"f\")}"},
        {[&] { source->Fingerprint(boost::none, nullptr, Ignored()); },
         kPv + "source fingerprint " + in + "{source_id: unset}"},
        {[&] { source->Fingerprint(std::string(""), nullptr, Ignored()); },
         kPv + "source fingerprint " + in + "{source_id: optional(\"\")}"},
    };
    // Every case begins with empty records. The activation is reset too, otherwise the one left by
    // the previous call would satisfy the check that follows.
    for (auto const& c : cases) {
        recorder->calls.clear();
        recorder->activation.reset();
        c.call();
        EXPECT_EQ(recorder->calls, std::vector<std::string>{c.sent});
        EXPECT_TRUE(recorder->activation) << c.sent;  // the stub's own, duplicated, when the call gives none
    }
    auto const activation = AsyncActivation::GetInstance();
    // An activation given by the caller is handed on as the same object, in contrast to the calls
    // above, which passed null.
    source->Get("f", activation, Ignored());
    EXPECT_EQ(recorder->activation, activation);
    EXPECT_EQ(component->apiStub(), stub);
}

// Gives each test a fresh implementation behind an in-process invoker. Tests either go through a
// typed client or send a bare value to a service named relative to the package's prefix.
class PrivilegeCalls : public InProcessCalls {
protected:
    PrivilegeCalls() : InProcessCalls(kPv) {}
    // Runs after the fixture has been constructed, so the implementation exists by the time it is
    // bound. The binders share it with the test, which reads the records through its own pointer.
    void SetUp() override { Register(BindAll(impl)); }

    std::shared_ptr<Privileges> impl = std::make_shared<Privileges>();
};

// The resource identifier is the operation's prefix and its first parameter; operations without
// a prefix leave the one the call came with.
TEST_F(PrivilegeCalls, ResourceIdentifiersComeFromThePrefixAndTheFirstParameter) {
    auto component = Client<Pv::ComponentSvc>();
    auto package = Client<Pv::PackageSvc>();
    auto service = Client<Pv::ServiceSvc>();
    auto operation = Client<Pv::Service::OperationSvc>();
    auto source = Client<Pv::SourceSvc>();
    std::string const preset = "preset";
    std::string const sources = "com.zelkor.ruxa.metadata.privilege.source.";
    // The call takes the activation as an argument, so the loop can prepare it and examine it
    // again after the call.
    struct Case {
        char const* call;
        std::function<void(Activation)> send;
        std::string resource;
    };
    // Both operation calls use the service's identifier, because that is their first parameter and
    // the prefix is the service's: the "o" in the get call doesn't appear. Reload and fingerprint
    // of a source do take an identifier but have no prefix, so the preset one reaches the
    // implementation.
    std::vector<Case> const cases{
        {"component list", [&](Activation a) { component->List(a, Ignored()); }, preset},
        {"component get", [&](Activation a) { component->Get("c1", a, Ignored()); }, "com.zelkor.ruxa.component.c1"},
        {"component fingerprint", [&](Activation a) { component->Fingerprint("c2", a, Ignored()); },
         "com.zelkor.ruxa.component.c2"},
        {"package list", [&](Activation a) { package->List(a, Ignored()); }, preset},
        {"package get", [&](Activation a) { package->Get("p", a, Ignored()); }, "com.zelkor.ruxa.package.p"},
        {"package get, empty id", [&](Activation a) { package->Get("", a, Ignored()); }, "com.zelkor.ruxa.package."},
        {"service list", [&](Activation a) { service->List(a, Ignored()); }, preset},
        {"service get", [&](Activation a) { service->Get("s", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"operation list", [&](Activation a) { operation->List("s", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"operation get", [&](Activation a) { operation->Get("s", "o", a, Ignored()); }, "com.zelkor.ruxa.service.s"},
        {"source create", [&](Activation a) { source->Create("f", Spec(SourceType::FILE, std::string("/p")), a, Ignored()); },
         sources + "f"},
        {"source delete", [&](Activation a) { source->Delete("g", a, Ignored()); }, sources + "g"},
        {"source get", [&](Activation a) { source->Get("h", a, Ignored()); }, sources + "h"},
        {"source get, empty id", [&](Activation a) { source->Get("", a, Ignored()); }, sources},
        {"source list", [&](Activation a) { source->List(a, Ignored()); }, preset},
        {"source reload", [&](Activation a) { source->Reload(std::string("i"), a, Ignored()); }, preset},
        {"source reload, all", [&](Activation a) { source->Reload(boost::none, a, Ignored()); }, preset},
        {"source fingerprint", [&](Activation a) { source->Fingerprint(std::string("j"), a, Ignored()); }, preset},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        impl->resources.clear();
        auto activation = AsyncActivation::GetInstance();
        // A recognisable identifier that no prefix could produce. Finding it in the implementation
        // means that the provider left the activation's resource alone.
        activation->resourceId(preset);
        c.send(activation);
        EXPECT_EQ(impl->resources, std::vector<std::string>{c.resource});
        EXPECT_EQ(activation->resourceId(), preset);  // the provider wrote to its own copy
    }
}

TEST_F(PrivilegeCalls, ResultsComeBackTyped) {
    Got<std::list<std::string>> list;
    // The list is given by the implementation as "b", "a" and has to arrive that way, through the
    // conversion to a value and back.
    Client<Pv::SourceSvc>()->List(nullptr, list.Result());
    ASSERT_TRUE(list.value);
    EXPECT_EQ(*list.value, (std::list<std::string>{"b", "a"}));  // a list keeps its order
    Got<std::list<std::string>> operations;
    Client<Pv::Service::OperationSvc>()->List("s", nullptr, operations.Result());
    ASSERT_TRUE(operations.value);
    EXPECT_EQ(*operations.value, (std::list<std::string>{"s.get", "s.delete"}));

    Got<std::shared_ptr<Pv::ComponentData const>> component;
    Client<Pv::ComponentSvc>()->Get("c1", nullptr, component.Result());
    // Two conditions: the optional must be engaged, and the pointer in it must not be null, since
    // a null result would also count as a value.
    ASSERT_TRUE(component.value && *component.value);
    EXPECT_EQ((*component.value)->fingerprint(), "f-c1");
    EXPECT_EQ((*component.value)->info()->packages().at("c1")->privileges(), Texts{"use"});
    // The implementation answered without any progress of its own, so this triple was supplied on
    // the way to the client.
    EXPECT_EQ(component.last, (Progress{0, 1, 1}));
    Got<std::string> fingerprint;
    Client<Pv::ComponentSvc>()->Fingerprint("c1", nullptr, fingerprint.Result());
    EXPECT_EQ(fingerprint.value, std::string("f-c1"));

    Got<std::shared_ptr<Pv::PackageInfo const>> package;
    Client<Pv::PackageSvc>()->Get("p", nullptr, package.Result());
    ASSERT_TRUE(package.value && *package.value);
    EXPECT_EQ((*package.value)->privileges(), Texts{"p.use"});
    Got<std::shared_ptr<Pv::ServiceInfo const>> service;
    Client<Pv::ServiceSvc>()->Get("s", nullptr, service.Result());
    ASSERT_TRUE(service.value && *service.value);
    EXPECT_EQ((*service.value)->operations().at("get")->privileges(), Texts{"s.read"});
    Got<std::shared_ptr<Pv::OperationInfo const>> operation;
    Client<Pv::Service::OperationSvc>()->Get("s", "o", nullptr, operation.Result());
    ASSERT_TRUE(operation.value && *operation.value);
    EXPECT_EQ((*operation.value)->privilegeInfo().front()->privileges(), Texts{"admin"});
    // The implementation noted both parameters separated by a slash, which shows that service and
    // operation weren't exchanged by the conversions.
    EXPECT_EQ(impl->arguments.back(), "s/o");

    auto const spec = Spec(SourceType::REMOTE, boost::none, std::string("h:1"));
    Got<Ruxa::Void> create;
    Client<Pv::SourceSvc>()->Create("f", spec, nullptr, create.Result());
    EXPECT_TRUE(create.value);
    // The implementation has received an object of its own, built from the value that was sent;
    // its members are compared and not its address.
    ASSERT_TRUE(impl->spec);
    EXPECT_EQ(impl->spec->address(), std::string("h:1"));
    EXPECT_EQ(impl->spec->type().index, SourceType::REMOTE);
    Got<Ruxa::Void> deleted;
    Client<Pv::SourceSvc>()->Delete("f", nullptr, deleted.Result());
    EXPECT_TRUE(deleted.value);
    Got<std::shared_ptr<Pv::SourceSvc::Info const>> info;
    Client<Pv::SourceSvc>()->Get("f", nullptr, info.Result());
    ASSERT_TRUE(info.value && *info.value);
    EXPECT_EQ((*info.value)->address(), std::string("f:1"));
    EXPECT_FALSE((*info.value)->filepath());

    // Without a source identifier the optional goes unset and comes back so.
    for (auto const& id : {boost::optional<std::string>(), boost::optional<std::string>(""),
                           boost::optional<std::string>("s")}) {
        // Cleared before each of the two calls, so that the record of the previous one can't pass
        // for this one's.
        impl->source.reset();
        Got<std::string> sourceFingerprint;
        Client<Pv::SourceSvc>()->Fingerprint(id, nullptr, sourceFingerprint.Result());
        ASSERT_TRUE(impl->source);
        EXPECT_EQ(*impl->source, id);
        // Where no source was given the implementation uses "all", so an unset identifier yields
        // "f-all" while "s" yields "f-s".
        EXPECT_EQ(sourceFingerprint.value, "f-" + id.value_or("all"));
        impl->source.reset();
        Got<Ruxa::Void> reload;
        Client<Pv::SourceSvc>()->Reload(id, nullptr, reload.Result());
        ASSERT_TRUE(impl->source);
        EXPECT_EQ(*impl->source, id);
        EXPECT_TRUE(reload.value);
    }
}

TEST_F(PrivilegeCalls, ProgressAnswersLaterAndOnlyTheFirstAnswer) {
    Got<std::shared_ptr<Pv::ComponentData const>> progress;
    Client<Pv::ComponentSvc>()->Get("progress", nullptr, progress.Result());
    // Both reports arrive as they were given and in order, and neither uses up the result object:
    // the final answer still comes through exactly once.
    EXPECT_EQ(progress.progress, (std::vector<Progress>{{1, 3, 1}, {2, 3, 2}}));
    EXPECT_EQ(progress.finals, 1);
    EXPECT_EQ(progress.last, (Progress{0, 1, 1}));

    Got<std::shared_ptr<Pv::ComponentData const>> later;
    Client<Pv::ComponentSvc>()->Get("later", nullptr, later.Result());
    // The call has returned without an answer. The collector is still in scope when the kept
    // answer is run two lines below, as it has to be, because the result object refers to it.
    EXPECT_EQ(later.finals, 0);
    ASSERT_TRUE(impl->later);
    impl->later();
    EXPECT_EQ(later.finals, 1);
    ASSERT_TRUE(later.value && *later.value);
    EXPECT_EQ((*later.value)->fingerprint(), "f-later");

    Got<std::shared_ptr<Pv::ComponentData const>> twice;
    Client<Pv::ComponentSvc>()->Get("twice", nullptr, twice.Result());
    // One answer is counted although the implementation gave two through separate copies, so the
    // copies share the knowledge that the call has been answered.
    EXPECT_EQ(twice.finals, 1);
    ASSERT_TRUE(twice.value && *twice.value);
    EXPECT_EQ((*twice.value)->fingerprint(), "f-first");
}

TEST_F(PrivilegeCalls, DeclaredErrorsPassAndANativeErrorWinsOverAValue) {
    struct Case {
        char const* what;
        std::function<std::string()> call;
        std::string error;
    };
    auto create = [this](char const* id) {
        // Returns a closure that makes its own collector on every run, so no case can see the
        // answer of another. The identifier chooses the implementation's behaviour.
        return [this, id] {
            Got<Ruxa::Void> got;
            Client<Pv::SourceSvc>()->Create(id, Spec(SourceType::FILE, std::string("/p")), nullptr, got.Result());
            EXPECT_EQ(got.finals, 1);
            return got.ErrorName();
        };
    };
    auto component = [this](char const* id) {
        return [this, id] {
            Got<std::shared_ptr<Pv::ComponentData const>> got;
            Client<Pv::ComponentSvc>()->Get(id, nullptr, got.Result());
            EXPECT_EQ(got.finals, 1);
            // Value and error exclude each other: exactly one of them is present. This matters for
            // the case in which the implementation hands over both.
            EXPECT_EQ(static_cast<bool>(got.value), !got.error);
            return got.ErrorName();
        };
    };
    std::vector<Case> const cases{
        {"create: exists", create("exists"), "com.zelkor.ruxa.std.errors.already_exists"},
        {"create: bad", create("bad"), kInvalid},
        {"create: gone", create("gone"), kNotFound},
        {"create: fine", create("fine"), ""},
        {"component: gone", component("gone"), kNotFound},
        {"component: a value and an error", component("both"), kNotFound},
        // A result that does not convert on the provider side is an internal error, reasons withheld.
        {"component: null", component("null"), kInternal},
        {"component: no information", component("no-info"), kInternal},
        {"operations: gone",
         [this] {
             Got<std::list<std::string>> got;
             Client<Pv::Service::OperationSvc>()->List("gone", nullptr, got.Result());
             return got.ErrorName();
         },
         kNotFound},
    };
    for (auto const& c : cases) EXPECT_EQ(c.call(), c.error) << c.what;

    // The provider could say which structure was missing, but the client receives the internal
    // error without any messages.
    Got<std::shared_ptr<Pv::ComponentData const>> null;
    Client<Pv::ComponentSvc>()->Get("null", nullptr, null.Result());
    EXPECT_TRUE(MessageIds(null.error).empty());
}

TEST_F(PrivilegeCalls, NullCoreStubsAndInvokersMeanTheServiceIsUnavailable) {
    // Covers both ways of having nowhere to send a call: no core stub at all, and a core stub
    // without an invoker. The client sees the same error for either.
    for (auto const& core : {std::shared_ptr<Ruxa::Stub::AsyncApiStub>(), Ruxa::Stub::AsyncApiStub::GetInstance(nullptr)}) {
        Got<std::shared_ptr<Pv::ComponentData const>> component;
        Pv::ComponentSvc::AsyncServiceStub::GetInstance(core)->Get("c", nullptr, component.Result());
        EXPECT_EQ(component.ErrorName(), kUnavailable);
        Got<std::list<std::string>> list;
        Pv::PackageSvc::AsyncServiceStub::GetInstance(core)->List(nullptr, list.Result());
        EXPECT_EQ(list.ErrorName(), kUnavailable);
        Got<std::list<std::string>> operations;
        Pv::Service::OperationSvc::AsyncServiceStub::GetInstance(core)->List("s", nullptr, operations.Result());
        EXPECT_EQ(operations.ErrorName(), kUnavailable);
        Got<std::string> fingerprint;
        Pv::SourceSvc::AsyncServiceStub::GetInstance(core)->Fingerprint(boost::none, nullptr, fingerprint.Result());
        EXPECT_EQ(fingerprint.ErrorName(), kUnavailable);
        // The input is converted first: one that does not convert is refused as such.
        Got<Ruxa::Void> refused;
        // The first null is the specification, the second the activation. The refusal says that
        // the argument is invalid and not that the service is unavailable, so the conversion runs
        // before the stub looks for its invoker.
        Pv::SourceSvc::AsyncServiceStub::GetInstance(core)->Create("s", nullptr, nullptr, refused.Result());
        EXPECT_EQ(refused.ErrorName(), kInvalid);
    }
    EXPECT_TRUE(impl->resources.empty());

    // Without an implementation the signals stay unconnected.
    invoker->Register(Pv::ComponentSvc::AsyncServiceBinder::BindImplementation(nullptr));
    Got<std::shared_ptr<Pv::ComponentData const>> unconnected;
    Client<Pv::ComponentSvc>()->Get("c", nullptr, unconnected.Result());
    EXPECT_EQ(unconnected.ErrorName(), kInternal);
    EXPECT_EQ(MessageIds(unconnected.error), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
}

TEST_F(PrivilegeCalls, AClientInputThatDoesNotConvertIsRefusedAndNeverSent) {
    Got<Ruxa::Void> refused;
    Client<Pv::SourceSvc>()->Create("s", nullptr, nullptr, refused.Result());
    EXPECT_EQ(refused.ErrorName(), kInvalid);
    // On the client side the reason is passed on, unlike for a result that fails on the provider
    // side. The argument names the missing structure by its wire name.
    EXPECT_EQ(MessageIds(refused.error), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    EXPECT_EQ(MessageArgs(refused.error), std::vector<std::string>{"[\"" + kSpec + "\"]"});
    EXPECT_EQ(refused.finals, 1);
    // The implementation has no record of the call, so the refusal took place before anything was
    // sent.
    EXPECT_TRUE(impl->resources.empty());
}

// Kept as it is: the refusal spends the caller's own result object, so reporting on it again
// ends the process.
TEST_F(PrivilegeCalls, ARefusedInputSpendsTheCallersResultObject) {
    // A named result object, where other tests pass a temporary one, so that it can be called
    // again after the refusal.
    Ruxa::AsyncResult<Ruxa::Void> result = Ignored();
    Client<Pv::SourceSvc>()->Create("s", nullptr, nullptr, result);
    // The statement runs in a child process, so its end doesn't take the remaining tests with it.
    EXPECT_DEATH(result(Ruxa::Void{}), "");
}

// A peer's input goes through the definition check, then the conversion, then the check of its
// undeclared fields, whose refusal names the operation first.
TEST_F(PrivilegeCalls, UndeclaredSetOptionalsInAPeersInputAreRefused) {
    // A complete and valid specification, so that creation can be refused only for the undeclared
    // fields of the input.
    auto spec = Struct(kSpec, {{"description", Str("d")}, {"type", Str("FILE")}, {"filepath", Opt(Str("/p"))}});
    struct Case {
        char const* service;
        char const* operation;
        std::string qualified;  // below the package's namespace
        // Holds the declared parameters only; the loop adds the undeclared ones itself, the same
        // for every operation.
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
        // Undeclared fields that hold no set optional are kept and let through.
        input->SetField("plain", Str("ok"));
        input->SetField("unset", Unset());
        // The optional inside this structure is set, yet the input is let through: only the fields
        // directly in the input are examined, not what they contain.
        input->SetField("nested", Struct("n", {{"x", Opt(Str("1"))}}));
        // Cleared before both sends, so the first can be counted as exactly one call and the
        // second as none.
        impl->resources.clear();
        auto accepted = Send(c.service, c.operation, input);
        ASSERT_TRUE(accepted);
        EXPECT_TRUE(accepted->success()) << Text(accepted->error());
        EXPECT_EQ(impl->resources.size(), 1u);

        // Adds to the same input that has just been accepted, so these two fields alone make the
        // difference. "zz" is set first but reported second, because the messages follow name
        // order.
        input->SetField("zz", Opt(Str("1")));
        input->SetField("aa", Opt(Int(2)));
        impl->resources.clear();
        auto refused = Send(c.service, c.operation, input);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->error() ? refused->error()->name() : "", kInvalid);
        // The summary names the operation, for example "ComponentSvc::Get", while the details name
        // the input's class, "ComponentSvc::GetMethod::Input". Both are given in full, with the
        // namespace in front.
        std::string const operation = kScope + c.qualified;
        auto const cls = kScope + c.qualified + "Method::Input";
        auto const at = cls.rfind("::", cls.size() - std::string("Method::Input").size() - 1);
        auto const inputClass = cls.substr(0, at) + "::" + cls.substr(at + 2);
        EXPECT_EQ(MessageIds(refused->error()), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                                          "ruxa.data.compound.field.extra",
                                                                          "ruxa.data.compound.field.extra"}));
        EXPECT_EQ(MessageArgs(refused->error()),
                  (std::vector<std::string>{"[\"" + operation + "\"]", "[\"" + inputClass + "\", \"aa\", \"\"]",
                                            "[\"" + inputClass + "\", \"zz\", \"\"]"}));
        EXPECT_TRUE(impl->resources.empty());  // the implementation never ran
    }
    // The lists without parameters take any input the core's conversion accepts.
    auto list = Send("component", "list", Struct("in", {}));
    // This operation declares no undeclared-field check of its own to run against, and the empty
    // structure stands for an input without parameters.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->success());
}

// Create also checks its `spec`. Undeclared fields of the input itself end the check (kept as it
// is: the implementation must not assume the union is complete).
TEST_F(PrivilegeCalls, CreateChecksItsSpec) {
    std::string const create = "[\"" + kScope + "SourceSvc::Create\"]";
    // Starts from the two required fields and adds the rest, so a row states only what is special
    // about it. The type is plain text, which also permits one that the program doesn't know.
    auto spec = [](char const* type, std::vector<std::pair<std::string, ValuePtr>> fields) -> ValuePtr {
        auto s = Struct(kSpec, {{"description", Str("d")}, {"type", Str(type)}});
        for (auto const& [name, value] : fields) s->SetField(name, value);
        return s;
    };
    struct Case {
        char const* what;
        ValuePtr spec;
        std::vector<std::pair<std::string, ValuePtr>> extra;  // undeclared fields of the input
        // An empty list marks a case that is accepted, and the loop then expects the specification
        // to reach the implementation.
        std::vector<std::string> ids;                         // after the summary; none when accepted
        std::string args;                                     // of the second message
    };
    // Where the input itself carries undeclared fields without a set optional, even an incomplete
    // or unknown union is let through. The same happens one level down: a specification with a
    // plain undeclared field passes without its path.
    std::vector<Case> const cases{
        {"a file with its path", spec("FILE", {{"filepath", Opt(Str("/p"))}}), {}, {}, ""},
        {"a remote source with its address", spec("REMOTE", {{"address", Opt(Str("h:1"))}}), {}, {}, ""},
        {"a file without its path", spec("FILE", {}), {}, {"ruxa.data.union.invalid.case.state.isnotset.short"},
         "[\"" + kSpec + "\", \"filepath\"]"},
        {"a remote source without its address", spec("REMOTE", {{"filepath", Unset()}}), {},
         {"ruxa.data.union.invalid.case.state.isnotset.short"}, "[\"" + kSpec + "\", \"address\"]"},
        {"an unknown type", spec("NEWER", {}), {}, {"ruxa.data.union.missing.tag.field"}, "[\"type\"]"},
        {"an empty string for the `spec`", Str(""), {}, {"ruxa.data.union.missing.tag.field"}, "[\"type\"]"},
        {"the `spec`'s own undeclared set optional", spec("FILE", {{"filepath", Opt(Str("/p"))}, {"zz", Opt(Str("1"))}}),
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
        // Forgets the specification of the previous case, so that a pointer found after the call
        // proves that this one was delivered.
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
        // The summary naming the operation always comes first in a refusal, followed by the one
        // detail the case expects. The argument comparison below relies on there being exactly
        // these two messages.
        std::vector<std::string> ids{"ruxa.invoke.invalid.input"};
        ids.insert(ids.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(MessageIds(answer->error()), ids);
        EXPECT_EQ(MessageArgs(answer->error()), (std::vector<std::string>{create, c.args}));
    }
    // A case field set for another type is refused by the definition check, before any filter.
    auto both = Send("source", "create",
                     Struct("in", {{"source_id", Str("s")},
                                   {"spec", spec("REMOTE", {{"address", Opt(Str("h"))}, {"filepath", Opt(Str("/p"))}})}}));
    // Only the error's name is compared here, because the definition check answers with its own
    // messages and not with the summary used above.
    ASSERT_TRUE(both && both->error());
    EXPECT_EQ(both->error()->name(), kInvalid);
    EXPECT_FALSE(impl->spec);
}

// Below the definition check: the filter alone converts, checks and refuses.
TEST_F(PrivilegeCalls, TheInputFilterOnItsOwn) {
    auto bound = Pv::SourceSvc::AsyncServiceBinder::BindImplementation(impl);
    // Calls the handler of a bound signal directly, so neither the client stub nor the definition
    // check takes part. Anything refused here has been refused by the filter itself.
    auto filter = [&](std::string const& operation, ValuePtr const& input, Progress* progress = nullptr) {
        auto signal = std::dynamic_pointer_cast<AsyncApiMethodSignal const>(bound->method(operation));
        EXPECT_TRUE(signal && signal->handler);
        std::shared_ptr<ErrorValue const> error;
        int answers = 0;
        auto activation = AsyncActivation::GetInstance();
        activation->resourceId("preset");
        // Everything is captured by reference, which works because the handler answers before it
        // returns; the count below confirms that it did so exactly once. A refusal carries no
        // output and no continuation.
        signal->handler(input, activation, [&](auto const& output, auto const& e, Progress const& p, auto&& next) {
            ++answers;
            error = e;
            EXPECT_FALSE(output);
            EXPECT_FALSE(next);
            if (progress) *progress = p;
        });
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(activation->resourceId(), "preset");  // a refusal names no resource
        return error;
    };
    // A conversion failure is refused with the conversion's messages alone.
    Progress progress{5, 5, 5};
    // Both fields have the wrong kind. The front message is compared to show that the operation's
    // summary isn't added when the input couldn't be converted at all; it belongs to the later
    // checks.
    auto wrong = filter("create", Struct("in", {{"source_id", Int(1)}, {"spec", Str("x")}}), &progress);
    EXPECT_EQ(wrong ? wrong->name() : "", kInvalid);
    ASSERT_FALSE(MessageIds(wrong).empty());
    EXPECT_NE(MessageIds(wrong).front(), "ruxa.invoke.invalid.input");
    EXPECT_EQ(progress, (Progress{0, 1, 1}));
    auto missing = filter("delete", Struct("in", {}));
    EXPECT_EQ(MessageIds(missing), std::vector<std::string>{"ruxa.data.compound.field.missing"});
    // What the definition check would have refused, the union check refuses here.
    auto both = filter("create", Struct("in", {{"source_id", Str("s")},
                                               {"spec", Struct(kSpec, {{"description", Str("d")}, {"type", Str("REMOTE")},
                                                                       {"address", Opt(Str("h"))},
                                                                       {"filepath", Opt(Str("/p"))}})}}));
    EXPECT_EQ(MessageIds(both), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                          "ruxa.data.union.invalid.case.state.isset.short"}));
    EXPECT_EQ(MessageArgs(both).back(), "[\"" + kSpec + "\", \"filepath\"]");
    EXPECT_FALSE(impl->spec);
    // None of the refused inputs left a trace in the implementation, so the filter stops before
    // calling it.
    EXPECT_TRUE(impl->resources.empty());
}

TEST(PrivilegeClient, AnOutputThatDoesNotConvertIsAnInvalidArgumentWithTheReasons) {
    // Answers each call with the output set on it, which lets the loop feed the client values that
    // a proper provider would never send.
    auto fixed = std::make_shared<FixedInvoker>();
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(fixed);
    // Makes a new collector for each call and returns only its error. The collector may go out of
    // scope because the invoker has answered by then.
    auto component = [&] {
        Got<std::shared_ptr<Pv::ComponentData const>> got;
        Pv::ComponentSvc::AsyncServiceStub::GetInstance(stub)->Get("c", nullptr, got.Result());
        EXPECT_EQ(got.finals, 1);
        return got.error;
    };
    auto operation = [&] {
        Got<std::shared_ptr<Pv::OperationInfo const>> got;
        Pv::Service::OperationSvc::AsyncServiceStub::GetInstance(stub)->Get("s", "o", nullptr, got.Result());
        return got.error;
    };
    auto list = [&] {
        Got<std::list<std::string>> got;
        Pv::ComponentSvc::AsyncServiceStub::GetInstance(stub)->List(nullptr, got.Result());
        return got.error;
    };
    // The same closure appears in several rows; what varies is the output set before it is called.
    struct Case {
        char const* what;
        ValuePtr output;
        std::function<std::shared_ptr<ErrorValue const>()> call;
        std::vector<std::string> ids;
    };
    std::vector<Case> const cases{
        {"a text for a structure", Str("not a component"), component, {"ruxa.data.bad.cast1"}},
        {"a structure without a required field", Struct("c", {{"fingerprint", Str("f")}}), component,
         {"ruxa.data.compound.field.missing"}},
        {"texts for a list of records", Struct("o", {{"privileges", Strings({})}, {"privilege_info", Strings({"x"})}}),
         operation, {"ruxa.data.bad.cast2"}},
        {"a number for a map", Struct("c", {{"fingerprint", Str("f")}, {"info", ComponentInfoValue(Int(1))}}), component,
         {"ruxa.data.invalid.type"}},
        {"a number for a list", Int(3), list, {"ruxa.data.invalid.type"}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // The output has to be in place before the call, since the invoker reads it while the call
        // runs.
        fixed->output = c.output;
        auto error = c.call();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), kInvalid);  // the full identifier, as decided
        // The reasons are passed on here, since the conversion took place on the client's own
        // side.
        EXPECT_EQ(MessageIds(error), c.ids);
    }
}

// The result filter of a privilege operation on its own.
TEST(PrivilegeResultFilter, ConvertsOnceAndLetsProgressThrough) {
    using R = std::shared_ptr<Pv::ServiceInfo const>;
    std::vector<std::string> seen;
    std::vector<Progress> progress;
    auto report = [&](boost::optional<ValuePtr> const& output, std::shared_ptr<ErrorValue const> const& error,
                      Progress const& p, auto&& next) {
        // Reduces every report to one word or text: the error's name, the value's text, or
        // "progress" if neither is there. The error is looked at first, so a report with both
        // would show up as an error.
        seen.push_back(error ? error->name() : output ? Text(*output) : "progress");
        progress.push_back(p);
        EXPECT_FALSE(next);
    };
    auto const service = R(Shared(Pv::ServiceInfo({{"get", Shared(Pv::OperationInfo({"r"}, {}))}})));
    Ruxa::Provider::AsyncApiMethodResultFilter<R> filter(report, AsyncActivation::GetInstance());
    // Reports with neither value nor error pass through unchanged and don't spend the filter, so
    // there may be several before the result.
    filter(boost::none, nullptr, boost::none, Progress{0, 2, 1});
    filter(boost::none, nullptr, boost::none, Progress{1, 2, 1});
    filter(service, nullptr, boost::none, Progress{});
    filter(service, nullptr, boost::none, Progress{});  // spent: nothing passes
    EXPECT_EQ(seen, (std::vector<std::string>{"progress", "progress",
                                              kPv + "service_info{operations: [map-entry{key: \"get\", value: " + kPv +
                                                  "operation_info{privilege_info: [], privileges: [\"r\"]}}]}"}));
    // The result was given with a default progress, yet the last entry is the one that goes with
    // final answers, while the two earlier ones are forwarded as they were.
    EXPECT_EQ(progress, (std::vector<Progress>{{0, 2, 1}, {1, 2, 1}, {0, 1, 1}}));

    // The same three places as in an answer: value, error value and native error. Each row fills
    // some of them and names the one that should win.
    struct Case {
        char const* what;
        boost::optional<R> result;
        std::shared_ptr<ErrorValue const> error;
        boost::optional<Ruxa::Data::NativeError> native;
        std::string answer;
    };
    std::vector<Case> const cases{
        {"a result and an error value", service, ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out"),
         boost::none, "com.zelkor.ruxa.std.errors.timed_out"},
        {"a native error alone", boost::none, nullptr, Native<Com::Zelkor::Ruxa::Std::Errors::NotFound>(), kNotFound},
        {"a null result", R(), nullptr, boost::none, kInternal}};
    for (auto const& c : cases) {
        seen.clear();
        // A filter lets one final answer through, so each case needs a new one.
        Ruxa::Provider::AsyncApiMethodResultFilter<R> one(report, AsyncActivation::GetInstance());
        one(c.result, c.error, c.native, Progress{});
        // A valid result is sent after the first answer. It must not appear, whether the first
        // answer was an error given to the filter or one made by it because the result was null.
        one(service, nullptr, boost::none, Progress{});
        EXPECT_EQ(seen, std::vector<std::string>{c.answer}) << c.what;
    }
}

// The result objects of the structure results.
TEST(PrivilegeResults, ANullValueIsAValueAndNoCallbackThrows) {
    using R = std::shared_ptr<Pv::SourceSvc::Info const>;
    Got<R> got;
    auto result = got.Result();
    result(R());
    EXPECT_EQ(got.finals, 1);
    // The optional tells whether there was an answer, the pointer in it what the answer was. Code
    // that tests only the optional has to be ready for null.
    ASSERT_TRUE(got.value);  // engaged, holding null
    EXPECT_FALSE(*got.value);
    EXPECT_FALSE(got.error);

    // The four-argument callback alone hears an empty native error.
    int heard = 0;
    // This form of callback has a parameter for the native error, which the three-argument form
    // leaves out. On success it is present but empty.
    Ruxa::AsyncResult<R> const full{Ruxa::AsyncResult<R>::FullCallback(
        [&heard](auto const& v, auto const& e, boost::optional<Ruxa::Data::NativeError> const& native, Progress const& p) {
            ++heard;
            EXPECT_TRUE(v && *v);
            EXPECT_FALSE(e || native);
            EXPECT_EQ(p, (Progress{0, 1, 1}));
        })};
    full(Shared(Pv::SourceSvc::Info()));
    // Counted because the expectations inside the callback would never run, and so never fail, if
    // it weren't called.
    EXPECT_EQ(heard, 1);

    // The result object wraps an empty callback, so each use throws the standard exception for
    // calling an empty function.
    Ruxa::AsyncResult<R> const none{Ruxa::AsyncResult<R>::Callback()};
    EXPECT_THROW(none(R()), std::bad_function_call);
    // The first throw has not used up the object: a spent one would behave differently from this
    // second throw.
    EXPECT_THROW(none.error(ErrorValue::GetInstance(kNotFound)), std::bad_function_call);  // still armed
}

}  // namespace
