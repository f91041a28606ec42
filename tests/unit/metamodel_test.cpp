// The metadata and metamodel packages: enumerations, annotation classes, native classes, type
// information, definitions, validation, identifier field maps and both conversions.
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/metadata.h>
#include <ruxa/packages/metadata_metamodel.h>

#include "support.h"
#include "types.h"
#include "services.h"
#include "values.h"

namespace {

namespace Md = Com::Zelkor::Ruxa::Metadata;
namespace Mm = Com::Zelkor::Ruxa::Metadata::Metamodel;
using Ruxa::BaseMessage;
using Ruxa::Data::DataDefinition;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::DefinitionType;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::StructDefinition;
using Ruxa::Data::StructRefDefinition;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using Ruxa::Metadata::StructInfo;
using namespace RuxaTest;

using Category = Mm::TypeEnumerations::Category;
using BuiltinType = Mm::TypeEnumerations::BuiltinType;
using GenericType = Mm::GenericInstantiationEnumerations::GenericType;
using ElementType = Mm::ElementValueEnumerations::Type;
using PrimitiveType = Mm::PrimitiveValueEnumerations::Type;
using ValueCategory = Mm::ConstantValueEnumerations::Category;

// The prefix ends in a dot, so a test appends the bare name: kMm + "type" gives
// com.zelkor.ruxa.metadata.metamodel.type. Wire names follow it in lower case with underscores,
// while the identifier field maps put the class name after the same prefix, as in kMm +
// "ComponentInfo".
std::string const kMm = "com.zelkor.ruxa.metadata.metamodel.";

// The ordered map iterates by key and not in the order of insertion, and several expected texts
// below rest on that. The pointers are to const, so one object can stand in many maps without a
// holder changing it for the others.
template <class T>
using Map = std::map<std::string, std::shared_ptr<T const>>;

using Structures =
    std::tuple<Md::LifecycleInfo, Md::SourceCreateSpec, Md::SourceInfo, Mm::ComponentData, Mm::ComponentInfo,
               Mm::ConstantInfo, Mm::ConstantValue, Mm::ElementMap, Mm::ElementValue, Mm::EnumerationInfo,
               Mm::EnumerationValueInfo, Mm::ErrorInfo, Mm::FieldInfo, Mm::GenericInstantiation, Mm::OperationInfo,
               Mm::OperationResultInfo, Mm::PackageInfo, Mm::PrimitiveValue, Mm::ServiceInfo, Mm::SourceSvc::CreateSpec,
               Mm::SourceSvc::Info, Mm::StructureInfo, Mm::Type, Mm::UserDefinedType>;

// Every input but the create input, beside the qualified operation name its validator reports.
using SimpleInputs =
    std::tuple<Mm::ComponentSvc::GetMethod::Input, Mm::ComponentSvc::FingerprintMethod::Input,
               Mm::EnumerationSvc::GetMethod::Input, Mm::PackageSvc::GetMethod::Input, Mm::ServiceSvc::GetMethod::Input,
               Mm::StructureSvc::GetMethod::Input, Mm::SourceSvc::DeleteMethod::Input, Mm::SourceSvc::GetMethod::Input,
               Mm::SourceSvc::ReloadMethod::Input, Mm::SourceSvc::FingerprintMethod::Input,
               Mm::Resource::ModelSvc::ListMethod::Input, Mm::Service::OperationSvc::ListMethod::Input,
               Mm::Service::OperationSvc::GetMethod::Input>;
// The i-th entry belongs to the i-th type of SimpleInputs; the SimpleInputs test pairs them with a
// running index. A type added to the tuple needs its entry here at the same position, or the later
// names shift and the last lookup runs past the end of the vector.
std::vector<std::string> const kSimpleOperations = {
    "ComponentSvc::Get",    "ComponentSvc::Fingerprint",  "EnumerationSvc::Get",          "PackageSvc::Get",
    "ServiceSvc::Get",      "StructureSvc::Get",          "SourceSvc::Delete",            "SourceSvc::Get",
    "SourceSvc::Reload",    "SourceSvc::Fingerprint",     "Resource::ModelSvc::List",     "Service::OperationSvc::List",
    "Service::OperationSvc::Get"};

// ---------------------------------------------------------------------------------------------
// Enumerations and annotation classes

// The name table, the unknown value and the lookups of one enumeration or annotation class.
template <class E>
void ExpectNames(std::vector<std::string> const& names) {
    // Many classes run through this one function, so a failure has to say which one it concerns.
    // The trace takes the first name, which means `names` must not be empty.
    SCOPED_TRACE(names.front());
    int32_t const n = static_cast<int32_t>(names.size());
    // This has to be an ASSERT, because the loop indexes the table up to `n`. For {"FILE",
    // "REMOTE"}, n is 2 and the table must read FILE, REMOTE, _UNKNOWN, nullptr.
    ASSERT_EQ(E::count, n);
    // The unknown value takes the number just after the last real one, so `count` and `_UNKNOWN`
    // are equal, and a comparison with `count` is how the tests below recognise an unknown value.
    EXPECT_EQ(static_cast<int32_t>(E::_UNKNOWN), n);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_STREQ(E::Strings::values[i], names[static_cast<std::size_t>(i)].c_str());
        // A known name turns into its number, and the number turns back into the same name, so
        // position in the list and enumerator value have to agree. Reordering the names in a call
        // of this function breaks the check even when the set of names is right.
        EXPECT_EQ(Ruxa::EnumFromString<E>(names[static_cast<std::size_t>(i)]).index, i);
        E const e(i);
        EXPECT_EQ(static_cast<int32_t>(static_cast<typename E::EnumType>(e)), i);
        EXPECT_STREQ(Ruxa::EnumToString(e), E::Strings::values[i]);
    }
    // The table is two entries longer than `count`: the text of the unknown value at index n, then
    // a null pointer as the end mark.
    EXPECT_STREQ(E::Strings::values[n], "_UNKNOWN");
    EXPECT_EQ(E::Strings::values[n + 1], nullptr);
    // Numbers out of range, given as int or as EnumType, are the unknown value (clamped, never
    // an index past the table).
    for (E const& e : {E(), E(n), E(n + 1), E(-1), E(static_cast<typename E::EnumType>(99)),
                       E(static_cast<typename E::EnumType>(-3))}) {
        // The number of an unknown value is n whatever went in: for two names, 3, -1 and 99 all
        // come out as 2. The text stays empty because no text was received, and EnumToString then
        // falls back to the table entry.
        EXPECT_EQ(e.index, n);
        EXPECT_TRUE(e.text.empty());
        EXPECT_STREQ(Ruxa::EnumToString(e), "_UNKNOWN");
    }
    // The reserved text is the one unmatched input that leaves nothing behind in `text`, so it is
    // treated as the unknown value itself and not as a foreign name to be kept.
    auto unknown = Ruxa::EnumFromString<E>("_UNKNOWN");
    EXPECT_EQ(unknown.index, n);
    EXPECT_TRUE(unknown.text.empty());
    // Matching is exact: a trailing blank or another letter case is enough to miss. Such texts
    // survive in `text`, so they can be written out again unchanged. An empty string leaves the
    // same state as "_UNKNOWN", index n and no text.
    for (std::string const& text : {names.front() + " ", std::string(""), std::string("_unknown")}) {
        auto parsed = Ruxa::EnumFromString<E>(text);
        EXPECT_EQ(parsed.index, n) << text;
        EXPECT_EQ(parsed.text, text);
    }
    // A received text is kept, not looked up.
    E const kept(names.front());
    // Even a valid name gives the unknown number here, since the constructor stores the text
    // without consulting the table. Code that needs the number of a received name has to go
    // through EnumFromString.
    EXPECT_EQ(kept.index, n);
    EXPECT_STREQ(Ruxa::EnumToString(kept), names.front().c_str());
}

// Each list gives the names in the order of their numbers, beginning with 0. A new enumeration
// value therefore belongs in the list at its own number, and one placed in the middle moves the
// numbers of those after it.
TEST(MetamodelEnumerations, NameTables) {
    ExpectNames<Md::SourceType>({"FILE", "REMOTE"});
    ExpectNames<ValueCategory>({"PRIMITIVE", "LIST"});
    ExpectNames<ElementType>({"LONG", "STRING", "STRING_LIST", "STRUCTURE_REFERENCE", "STRUCTURE_REFERENCE_LIST"});
    ExpectNames<GenericType>({"LIST", "MAP", "OPTIONAL", "SET"});
    ExpectNames<PrimitiveType>({"BOOLEAN", "DOUBLE", "LONG", "STRING"});
    ExpectNames<Mm::StructureInfoEnumerations::Type>({"STRUCTURE", "ERROR"});
    ExpectNames<BuiltinType>({"VOID", "BOOLEAN", "LONG", "DOUBLE", "STRING", "BINARY", "SECRET", "DATE_TIME", "ID",
                              "URI", "ANY_ERROR", "DYNAMIC_STRUCTURE", "OPAQUE"});
    ExpectNames<Category>({"BUILTIN", "USER_DEFINED", "GENERIC"});
    // These numbers are written out and not derived from the lists, so a reordering made in both
    // the class and the list above would still show. OPAQUE is the last of 13 names and so has
    // number 12, one below the unknown value 13.
    EXPECT_EQ(Ruxa::EnumFromString<BuiltinType>("OPAQUE").index, 12);
    EXPECT_EQ(Ruxa::EnumFromString<BuiltinType>("DATE_TIME").index, 7);
    EXPECT_EQ(Md::SourceType(Md::SourceType::REMOTE).index, 1);
}

// Covers both directions for one enumeration: native to wire text, then wire text to number and
// kept text.
TEST(MetamodelEnumerations, TextsOnTheWire) {
    struct Out {
        Md::SourceType native;
        char const* text;
    };
    // A kept text wins over the number when the value is written. SourceType("remote") has the
    // unknown number 2 but goes out as "remote", so a name this side does not know passes through
    // unaltered; a plain unknown number has no text and goes out as "_UNKNOWN".
    for (auto const& [native, text] : {Out{Md::SourceType(1), "REMOTE"}, Out{Md::SourceType(), "_UNKNOWN"},
                                       Out{Md::SourceType(std::string("remote")), "remote"},
                                       Out{Md::SourceType(std::string("FILE")), "FILE"}}) {
        ValuePtr value;
        std::list<BaseMessage> messages;
        ASSERT_TRUE(N2V::Adapt(native, &value, messages));
        // The wire form is a bare string, which is why the definitions below describe enumerations
        // as string.
        ASSERT_EQ(value->type(), Ruxa::Data::DataType::STRING);
        EXPECT_EQ(Text(value), text);
    }
    struct In {
        char const* text;
        int32_t index;
        char const* kept;
    };
    // Reading does look the text up, unlike the constructor from a string. "REMOTE" gives number 1
    // with no kept text, "remote" gives 2 and is kept, and both "_UNKNOWN" and "" give 2 with
    // nothing kept. None of these inputs is an error, so the conversion succeeds in each row.
    for (auto const& [text, index, kept] : {In{"REMOTE", 1, ""}, In{"FILE", 0, ""}, In{"_UNKNOWN", 2, ""},
                                            In{"remote", 2, "remote"}, In{"", 2, ""}}) {
        // The target starts as FILE, number 0, so the rows that expect 1 or 2 show that the
        // conversion overwrites what was there.
        Md::SourceType native(Md::SourceType::FILE);
        std::list<BaseMessage> messages;
        ASSERT_TRUE(V2N::Adapt(Str(text), &native, messages)) << text;
        EXPECT_EQ(native.index, index) << text;
        EXPECT_EQ(native.text, kept) << text;
    }
}

// Annotation classes have the same table layout as enumerations, so one helper checks both. A
// UnionTags class lists the wire name of the tag field, and a UnionCases class lists the tag
// values under which its field may be set; several values are possible, as for ElementType with
// LIST, OPTIONAL and SET.
TEST(MetamodelAnnotations, NameTables) {
    ExpectNames<Md::SourceCreateSpecAnnotations::UnionTags>({"type"});
    ExpectNames<Md::SourceCreateSpecAnnotations::FilepathUnionCases>({"FILE"});
    ExpectNames<Md::SourceCreateSpecAnnotations::AddressUnionCases>({"REMOTE"});
    ExpectNames<Md::SourceInfoAnnotations::UnionTags>({"type"});
    ExpectNames<Md::SourceInfoAnnotations::FileNameUnionCases>({"FILE"});
    ExpectNames<Md::SourceInfoAnnotations::RemoteAddrUnionCases>({"REMOTE"});
    ExpectNames<Md::SourceInfoAnnotations::MsgProtocolUnionCases>({"REMOTE"});
    ExpectNames<Mm::ConstantValueAnnotations::UnionTags>({"category"});
    ExpectNames<Mm::ConstantValueAnnotations::PrimitiveValueUnionCases>({"PRIMITIVE"});
    ExpectNames<Mm::ConstantValueAnnotations::ListValueUnionCases>({"LIST"});
    ExpectNames<Mm::ElementValueAnnotations::UnionTags>({"type"});
    ExpectNames<Mm::ElementValueAnnotations::LongValueUnionCases>({"LONG"});
    ExpectNames<Mm::ElementValueAnnotations::StringValueUnionCases>({"STRING"});
    ExpectNames<Mm::ElementValueAnnotations::ListValueUnionCases>({"STRING_LIST"});
    ExpectNames<Mm::ElementValueAnnotations::StructureIdUnionCases>({"STRUCTURE_REFERENCE"});
    ExpectNames<Mm::ElementValueAnnotations::StructureIdsUnionCases>({"STRUCTURE_REFERENCE_LIST"});
    ExpectNames<Mm::GenericInstantiationAnnotations::UnionTags>({"generic_type"});
    ExpectNames<Mm::GenericInstantiationAnnotations::ElementTypeUnionCases>({"LIST", "OPTIONAL", "SET"});
    ExpectNames<Mm::GenericInstantiationAnnotations::MapKeyTypeUnionCases>({"MAP"});
    ExpectNames<Mm::GenericInstantiationAnnotations::MapValueTypeUnionCases>({"MAP"});
    ExpectNames<Mm::PrimitiveValueAnnotations::UnionTags>({"type"});
    ExpectNames<Mm::PrimitiveValueAnnotations::BooleanValueUnionCases>({"BOOLEAN"});
    ExpectNames<Mm::PrimitiveValueAnnotations::DoubleValueUnionCases>({"DOUBLE"});
    ExpectNames<Mm::PrimitiveValueAnnotations::LongValueUnionCases>({"LONG"});
    ExpectNames<Mm::PrimitiveValueAnnotations::StringValueUnionCases>({"STRING"});
    ExpectNames<Mm::SourceSvc::CreateSpecAnnotations::UnionTags>({"type"});
    ExpectNames<Mm::SourceSvc::CreateSpecAnnotations::FilepathUnionCases>({"FILE"});
    ExpectNames<Mm::SourceSvc::CreateSpecAnnotations::AddressUnionCases>({"REMOTE"});
    ExpectNames<Mm::SourceSvc::InfoAnnotations::UnionTags>({"type"});
    ExpectNames<Mm::SourceSvc::InfoAnnotations::FilepathUnionCases>({"FILE"});
    ExpectNames<Mm::SourceSvc::InfoAnnotations::AddressUnionCases>({"REMOTE"});
    ExpectNames<Mm::TypeAnnotations::UnionTags>({"category"});
    ExpectNames<Mm::TypeAnnotations::BuiltinTypeUnionCases>({"BUILTIN"});
    ExpectNames<Mm::TypeAnnotations::UserDefinedTypeUnionCases>({"USER_DEFINED"});
    ExpectNames<Mm::TypeAnnotations::GenericInstantiationUnionCases>({"GENERIC"});
    using Values = Mm::UserDefinedTypeAnnotations::ResourceTypeIsOneOfValues;
    ExpectNames<Values>({"com.zelkor.ruxa.structure", "com.zelkor.ruxa.enumeration"});
    // An enumerator cannot contain dots, so its identifier has underscores, while the table keeps
    // the dotted text that is compared with received values.
    EXPECT_EQ(Values(Values::com_zelkor_ruxa_enumeration).index, 1);
}

// Both factories turn an annotation class into a test on a string, and the definitions use the
// same kind of test on tag fields and one-of fields. The rows check it alone, without a definition
// around it.
TEST(MetamodelAnnotations, CaseAndValueTests) {
    using CaseTest = std::function<boost::logic::tribool(std::string const&)>;
    using Cases = Mm::GenericInstantiationAnnotations;
    // The results are stored as std::function so that tests made from different annotation classes
    // fit in one table of rows.
    CaseTest const element = Ruxa::Data::UnionCaseAnyEnumValue<Cases::ElementTypeUnionCases>();
    CaseTest const mapKey = Ruxa::Data::UnionCaseAnyEnumValue<Cases::MapKeyTypeUnionCases>();
    CaseTest const fileName = Ruxa::Data::UnionCaseAnyEnumValue<Md::SourceInfoAnnotations::FileNameUnionCases>();
    CaseTest const resourceType = Ruxa::IsAnyEnumValue<Mm::UserDefinedTypeAnnotations::ResourceTypeIsOneOfValues>();
    struct Row {
        // A reference is enough, since the four tests above are locals that outlive the table, and
        // it spares copying a std::function into each row.
        CaseTest const& test;
        char const* text;
        bool expected;
    };
    for (auto const& [test, text, expected] : {
             Row{element, "LIST", true}, Row{element, "OPTIONAL", true}, Row{element, "SET", true},
             Row{element, "MAP", false}, Row{element, "_UNKNOWN", false}, Row{element, "", false},
             Row{element, "set", false}, Row{element, "SET ", false}, Row{mapKey, "MAP", true},
             Row{mapKey, "LIST", false}, Row{fileName, "FILE", true}, Row{fileName, "file", false},
             Row{fileName, "REMOTE", false}, Row{resourceType, "com.zelkor.ruxa.structure", true},
             Row{resourceType, "com.zelkor.ruxa.enumeration", true},
             Row{resourceType, "com.zelkor.ruxa.package", false},
             Row{resourceType, "com.zelkor.ruxa.Structure", false},
             Row{resourceType, "com.zelkor.ruxa.structure ", false}, Row{resourceType, "", false},
             Row{resourceType, "_UNKNOWN", false}}) {
        // "_UNKNOWN" stands in each name table but is answered with false, so a tag carrying the
        // reserved text selects no case. An empty text and a text with a trailing blank are
        // refused as well.
        boost::logic::tribool const answer = test(text);
        // This check has to come on its own, because an indeterminate tribool converts to false,
        // and the rows that expect false would then pass without a definite answer.
        EXPECT_FALSE(boost::logic::indeterminate(answer)) << text;
        EXPECT_EQ(static_cast<bool>(answer), expected) << text;
    }
}

// ---------------------------------------------------------------------------------------------
// Native classes

std::shared_ptr<Mm::Type const> Builtin(BuiltinType::EnumType builtin) {
    // The object is filled while it is still mutable and returned as a pointer to const, the form
    // in which the other metamodel classes take it. Setting category and builtin type together
    // keeps the union consistent: the tag BUILTIN requires builtinType.
    auto type = std::make_shared<Mm::Type>(Category::BUILTIN);
    type->builtinType(BuiltinType(builtin));
    return type;
}

// The resource type is fixed to the structure identifier, one of the two texts the one-of rule
// accepts, so the result is valid for any `id`.
std::shared_ptr<Mm::Type const> UserDefined(std::string const& id) {
    auto type = std::make_shared<Mm::Type>(Category::USER_DEFINED);
    type->userDefinedType(std::make_shared<Mm::UserDefinedType const>("com.zelkor.ruxa.structure", id));
    return type;
}

// A list, optional or set of `element`, or a map from `element` to `value`.
std::shared_ptr<Mm::Type const> Generic(GenericType::EnumType generic, std::shared_ptr<Mm::Type const> const& element,
                                        std::shared_ptr<Mm::Type const> const& value = nullptr) {
    // For MAP, `element` becomes the key type and `value` the value type; for the other three
    // kinds `value` is ignored. The default null for `value` suits those three. A MAP made without
    // it leaves mapValueType null, a state the validator refuses.
    auto instantiation = std::make_shared<Mm::GenericInstantiation>(generic);
    if (generic == GenericType::MAP) {
        instantiation->mapKeyType(element).mapValueType(value);
    } else {
        instantiation->elementType(element);
    }
    // The second wrapping is needed because the model alternates: a Type of category GENERIC holds
    // a GenericInstantiation, whose element types are again Type objects. Generic(LIST,
    // Builtin(LONG)) thus makes two objects around the one passed in.
    auto type = std::make_shared<Mm::Type>(Category::GENERIC);
    type->genericInstantiation(std::shared_ptr<Mm::GenericInstantiation const>(instantiation));
    return type;
}

// A default object is not necessarily a valid one: its enumerations hold the unknown value and its
// required structures are null. The validation tests below start from exactly such objects.
TEST(MetamodelClasses, Defaults) {
    Mm::Type type;
    EXPECT_EQ(type.category().index, Category::count);
    EXPECT_FALSE(type.builtinType());
    EXPECT_FALSE(type.userDefinedType() || type.genericInstantiation());
    EXPECT_EQ(Mm::GenericInstantiation().genericType().index, GenericType::count);
    EXPECT_EQ(Mm::ElementValue().type().index, ElementType::count);
    EXPECT_EQ(Md::SourceInfo().type().index, Md::SourceType::count);
    EXPECT_FALSE(Md::LifecycleInfo().deprecated());
    // The default instance made through the type information has to agree with the default
    // constructor.
    EXPECT_FALSE(TypeInfo<Md::LifecycleInfo>::defaultInstance(nullptr)->deprecated());
    Mm::ConstantInfo constant;
    // One EXPECT_FALSE over the joined pointers passes only if each of them is null.
    EXPECT_FALSE(constant.type() || constant.value() || constant.lifecycle());
    Mm::OperationInfo operation;
    EXPECT_FALSE(operation.output());
    EXPECT_TRUE(operation.params().empty() && operation.errors().empty() && operation.metadata().empty());

    // An unset list and an empty one differ.
    Mm::ConstantValue value(ValueCategory::LIST);
    // The list sits in an optional, so "no list given" and "a list with no elements" are two
    // states. The validator tells them apart too: an empty list counts as set when the tag names
    // another case.
    EXPECT_FALSE(value.listValue());
    value.listValue(std::list<std::shared_ptr<Mm::PrimitiveValue const>>{});
    ASSERT_TRUE(value.listValue());
    EXPECT_TRUE(value.listValue()->empty());
}

// Several constructor parameters share a type, so a swap of two maps would compile without
// complaint. The test puts a recognisable value in one position and checks that the matching
// accessor returns it. Optional fields such as lifecycle are not parameters and stay unset.
TEST(MetamodelClasses, ValueConstructorsTakeTheRequiredFieldsInOrder) {
    std::map<std::string, std::shared_ptr<Mm::ConstantInfo const>> const constants{
        {"MAX", std::make_shared<Mm::ConstantInfo const>()}};
    auto field = std::make_shared<Mm::FieldInfo const>("f", Builtin(BuiltinType::LONG),
                                                       std::map<std::string, std::shared_ptr<Mm::ElementMap const>>{},
                                                       "field doc");
    Mm::ServiceInfo service("svc", {}, {}, {}, constants, {}, "doc");
    EXPECT_EQ(service.name(), "svc");
    // Comparing maps of shared pointers compares addresses, so equality shows that the service
    // holds the very same ConstantInfo and not an equal copy.
    EXPECT_EQ(service.constants_(), constants);
    EXPECT_EQ(service.documentation(), "doc");
    EXPECT_FALSE(service.lifecycle());
    // A setter returns the object itself, which allows chaining, and it replaces the map as a
    // whole. The service has no constants from here on, so the comparison with `constants` must
    // come before this line.
    EXPECT_TRUE(service.constants_({}).constants_().empty());

    Mm::StructureInfo structure("s", Mm::StructureInfoEnumerations::Type::ERROR, {}, constants, {field}, {}, "sdoc");
    EXPECT_EQ(structure.type().index, 1);
    EXPECT_EQ(structure.constants_().at("MAX"), constants.at("MAX"));
    EXPECT_EQ(structure.fields().front(), field);
    EXPECT_EQ(structure.documentation(), "sdoc");
    EXPECT_EQ(field->type()->builtinType()->index, BuiltinType::LONG);
    EXPECT_EQ(field->documentation(), "field doc");

    Md::SourceCreateSpec spec("d", Md::SourceType::REMOTE);
    EXPECT_EQ(spec.description(), "d");
    EXPECT_EQ(spec.type().index, 1);
    // The constructor sets the tag and the description but no case, so this object does not pass
    // validation until `address` is set.
    EXPECT_FALSE(spec.filepath() || spec.address());
    Mm::SourceSvc::CreateSpec svcSpec("e", Md::SourceType::FILE);
    EXPECT_EQ(svcSpec.type().index, 0);
    Mm::UserDefinedType user("com.zelkor.ruxa.enumeration", "com.x.e");
    EXPECT_EQ(user.resourceType(), "com.zelkor.ruxa.enumeration");
    EXPECT_EQ(user.resourceId(), "com.x.e");
    Mm::ErrorInfo error("com.x.err", "edoc");
    EXPECT_EQ(error.structureId(), "com.x.err");
    EXPECT_FALSE(error.lifecycle());
    EXPECT_TRUE(Md::LifecycleInfo(true).deprecated());

    // Copies share nested objects and undeclared fields.
    auto info = std::make_shared<Mm::ComponentInfo const>();
    Mm::ComponentData data(info, "fp");
    data.unknownFields = Struct("unknownFields", {});
    // The copy is shallow. Both objects point to one ComponentInfo and to one holder of undeclared
    // fields, so a change made inside that holder through one of them would be visible through the
    // other.
    Mm::ComponentData const copy = data;
    EXPECT_EQ(copy.info(), info);
    EXPECT_EQ(copy.fingerprint(), "fp");
    EXPECT_EQ(copy.unknownFields, data.unknownFields);
}

// The identifiers are C strings and are compared by content; comparing the pointers would prove
// nothing. Note that the source service carries its full package in its resource type,
// com.zelkor.ruxa.metadata.metamodel.source, while the other seven stand directly under
// com.zelkor.ruxa.
TEST(MetamodelClasses, ServiceConstants) {
    using Names = Mm::MetadataIdentifierSvc::Constants;
    std::pair<char const*, char const*> const rows[] = {
        {Mm::ComponentSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.component"},
        {Mm::EnumerationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.enumeration"},
        {Mm::PackageSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.package"},
        {Mm::ResourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.resource"},
        {Mm::Service::OperationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.operation"},
        {Mm::ServiceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.service"},
        {Mm::SourceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.metadata.metamodel.source"},
        {Mm::StructureSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.structure"},
        {Names::CANONICAL_NAME, "CanonicalName"}, {Names::COMPONENT, "Component"}, {Names::CREATE, "Create"},
        {Names::CRUD, "Crud"}, {Names::HAS_FIELDS_OF, "HasFieldsOf"}, {Names::INCLUDABLE, "Includable"},
        {Names::INCLUDE, "Include"}, {Names::IS_ONE_OF, "IsOneOf"}, {Names::MODEL, "Model"}, {Names::READ, "Read"},
        {Names::RESOURCE, "Resource"}, {Names::UNION_CASE, "UnionCase"}, {Names::UNION_TAG, "UnionTag"},
        {Names::UPDATE, "Update"}};
    for (auto const& [actual, expected] : rows) EXPECT_STREQ(actual, expected);
}

// ---------------------------------------------------------------------------------------------
// Type information

TEST(MetamodelTypeInfo, Names) {
    // A class nested in a service or structure contributes its outer name, as in source.info or
    // type.category. The names matter beyond these rows: definitions, conversion failures and
    // several validation messages carry them as text.
    std::pair<std::string, std::string> const rows[] = {
        {TypeInfo<Md::LifecycleInfo>::name(), "com.zelkor.ruxa.metadata.lifecycle_info"},
        {TypeInfo<Md::SourceCreateSpec>::name(), "com.zelkor.ruxa.metadata.source_create_spec"},
        {TypeInfo<Md::SourceInfo>::name(), "com.zelkor.ruxa.metadata.source_info"},
        {TypeInfo<Mm::ComponentData>::name(), kMm + "component_data"},
        {TypeInfo<Mm::ComponentInfo>::name(), kMm + "component_info"},
        {TypeInfo<Mm::ConstantInfo>::name(), kMm + "constant_info"},
        {TypeInfo<Mm::ConstantValue>::name(), kMm + "constant_value"},
        {TypeInfo<Mm::ElementMap>::name(), kMm + "element_map"},
        {TypeInfo<Mm::ElementValue>::name(), kMm + "element_value"},
        {TypeInfo<Mm::EnumerationInfo>::name(), kMm + "enumeration_info"},
        {TypeInfo<Mm::EnumerationValueInfo>::name(), kMm + "enumeration_value_info"},
        {TypeInfo<Mm::ErrorInfo>::name(), kMm + "error_info"},
        {TypeInfo<Mm::FieldInfo>::name(), kMm + "field_info"},
        {TypeInfo<Mm::GenericInstantiation>::name(), kMm + "generic_instantiation"},
        {TypeInfo<Mm::OperationInfo>::name(), kMm + "operation_info"},
        {TypeInfo<Mm::OperationResultInfo>::name(), kMm + "operation_result_info"},
        {TypeInfo<Mm::PackageInfo>::name(), kMm + "package_info"},
        {TypeInfo<Mm::PrimitiveValue>::name(), kMm + "primitive_value"},
        {TypeInfo<Mm::ServiceInfo>::name(), kMm + "service_info"},
        {TypeInfo<Mm::SourceSvc::CreateSpec>::name(), kMm + "source.create_spec"},
        {TypeInfo<Mm::SourceSvc::Info>::name(), kMm + "source.info"},
        {TypeInfo<Mm::StructureInfo>::name(), kMm + "structure_info"},
        {TypeInfo<Mm::Type>::name(), kMm + "type"},
        {TypeInfo<Mm::UserDefinedType>::name(), kMm + "user_defined_type"},
        {TypeInfo<Md::SourceType>::name(), "com.zelkor.ruxa.metadata.source_type"},
        {TypeInfo<ValueCategory>::name(), kMm + "constant_value.category"},
        {TypeInfo<ElementType>::name(), kMm + "element_value.type"},
        {TypeInfo<GenericType>::name(), kMm + "generic_instantiation.generic_type"},
        {TypeInfo<PrimitiveType>::name(), kMm + "primitive_value.type"},
        {TypeInfo<Mm::StructureInfoEnumerations::Type>::name(), kMm + "structure_info.type"},
        {TypeInfo<BuiltinType>::name(), kMm + "type.builtin_type"},
        {TypeInfo<Category>::name(), kMm + "type.category"},
        {TypeInfo<Mm::ComponentSvc::AsyncServiceInterface>::name(), kMm + "component"},
        {TypeInfo<Mm::EnumerationSvc::AsyncServiceInterface>::name(), kMm + "enumeration"},
        {TypeInfo<Mm::MetadataIdentifierSvc::AsyncServiceInterface>::name(), kMm + "metadata_identifier"},
        {TypeInfo<Mm::PackageSvc::AsyncServiceInterface>::name(), kMm + "package"},
        {TypeInfo<Mm::Resource::ModelSvc::AsyncServiceInterface>::name(), kMm + "resource.model"},
        {TypeInfo<Mm::ResourceSvc::AsyncServiceInterface>::name(), kMm + "resource"},
        {TypeInfo<Mm::Service::HiddenSvc::AsyncServiceInterface>::name(), kMm + "service.hidden"},
        {TypeInfo<Mm::Service::OperationSvc::AsyncServiceInterface>::name(), kMm + "service.operation"},
        {TypeInfo<Mm::ServiceSvc::AsyncServiceInterface>::name(), kMm + "service"},
        {TypeInfo<Mm::SourceSvc::AsyncServiceInterface>::name(), kMm + "source"},
        {TypeInfo<Mm::StructureSvc::AsyncServiceInterface>::name(), kMm + "structure"},
        // The list elements, as reports name them.
        {TypeInfo<std::shared_ptr<Mm::FieldInfo const>>::name(), "SharedPtr<" + kMm + "field_info>"},
        {TypeInfo<std::shared_ptr<Mm::ErrorInfo const>>::name(), "SharedPtr<" + kMm + "error_info>"},
        {TypeInfo<std::shared_ptr<Mm::EnumerationValueInfo const>>::name(),
         "SharedPtr<" + kMm + "enumeration_value_info>"},
        {TypeInfo<std::shared_ptr<Mm::PrimitiveValue const>>::name(), "SharedPtr<" + kMm + "primitive_value>"}};
    for (auto const& [actual, expected] : rows) EXPECT_EQ(actual, expected);

    // All operation inputs share the one name of OperationInput. The name can therefore not tell
    // two inputs apart, which is why InputsOfOneShapeAreCachedApart checks that a definition run
    // does not confuse them.
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    ForEachType<SimpleInputs>([&]<class T>() { EXPECT_EQ(TypeInfo<T>::name(), input); });
    EXPECT_EQ(TypeInfo<Mm::SourceSvc::CreateMethod::Input>::name(), input);
}

// Runs over the structures as a whole list, so a class added to Structures is covered here and in
// the walk over undeclared fields further down.
TEST(MetamodelTypeInfo, ConstantFormsAndDefaultInstances) {
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        // The const form must give the same name, because the nested fields are held as pointers
        // to const and would otherwise be reported under a different name.
        EXPECT_EQ(TypeInfo<T const>::name(), TypeInfo<T>::name());
        // Each call has to give an object of its own: a conversion fills the instance it receives,
        // and a shared one would carry values from one result into the next. A value passed as
        // argument, here a string, does not stop the instance from being made.
        std::shared_ptr<T> const a = TypeInfo<T>::defaultInstance(nullptr);
        std::shared_ptr<T> const b = TypeInfo<T>::defaultInstance(Str("ignored"));
        std::shared_ptr<T const> const c = TypeInfo<T const>::defaultInstance(nullptr);
        ASSERT_TRUE(a && b && c);
        EXPECT_NE(a, b);
        EXPECT_NE(a.get(), c.get());
        EXPECT_FALSE(a->unknownFields);
    });
}

// ---------------------------------------------------------------------------------------------
// Definitions

Ruxa::Data::UnionCaseDefinition const& AsCase(DefinitionPtr const& d) {
    // ASSERT cannot be used in a function that returns a value, so a wrong kind is recorded but
    // the cast below still runs. Callers have to pass a union case that is not null. The returned
    // reference lives as long as the definition does.
    EXPECT_TRUE(d && d->type() == DefinitionType::UNION_CASE);
    return static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d);
}

// Type and GenericInstantiation contain each other, so a definition cannot be a plain tree. A
// structure is built at its first meeting and used again afterwards, and where it would contain
// itself a reference stands instead.
TEST(MetamodelDefinitions, ComponentDataBuildsEachStructureOnceWithThreeReferences) {
    auto root = Describe<Mm::ComponentData>();
    // The census collects structures and references by object. The expected names hold no
    // map-entry, so the entry structures that wrap keys and values are not part of it.
    Census const census = Count(root);
    std::set<std::string> expected{"com.zelkor.ruxa.metadata.lifecycle_info"};
    for (char const* name : {"type", "generic_instantiation", "user_defined_type", "primitive_value", "constant_value",
                             "constant_info", "element_value", "element_map", "component_data", "component_info",
                             "package_info", "service_info", "operation_info", "operation_result_info", "field_info",
                             "error_info", "structure_info", "enumeration_info", "enumeration_value_info"})
        expected.insert(kMm + name);
    EXPECT_EQ(census.structures.size(), 20u);
    EXPECT_EQ(census.Names(), expected);  // 20 names for 20 objects: every structure is one object

    auto type = census.Find(kMm + "type");
    ASSERT_TRUE(type);
    // The size is asserted before the loop, since a loop over an empty list would pass without
    // checking anything.
    ASSERT_EQ(census.references.size(), 3u);
    for (auto const& reference : census.references) {
        EXPECT_EQ(reference->name(), kMm + "type");
        EXPECT_EQ(reference->targetDefinition(), type);
    }
    // They stand in the three cases of the generic instantiation, the only place Type recurs.
    auto generic = AsStruct(Inner(type->field("generic_instantiation")));
    // Addresses are collected here, not names, because the three references all carry the name of
    // Type. The loop after this one then shows that each reference is the inner definition of one
    // of the three cases.
    std::set<DataDefinition const*> cases;
    for (char const* name : {"element_type", "map_key_type", "map_value_type"})
        cases.insert(Inner(generic->field(name)).get());
    for (auto const& reference : census.references) EXPECT_EQ(cases.count(reference.get()), 1u);
    // A pointer comparison: the type of a field is the full definition object itself, not a second
    // copy and not a reference, because FieldInfo lies outside the recursion.
    EXPECT_EQ(AsStruct(census.Find(kMm + "field_info"))->field("type"), type);
    EXPECT_EQ(AsStruct(root)->field("info"), census.Find(kMm + "component_info"));  // no optional around it
}

// Where the references stand depends on the structure the run starts from. From Type, the three
// cases of GenericInstantiation lead back, which makes three references; from
// GenericInstantiation, the single generic_instantiation case of Type leads back, which makes one.
TEST(MetamodelDefinitions, TheRecursivePairFromEitherEnd) {
    auto type = Describe<Mm::Type>();
    Census const fromType = Count(type);
    ASSERT_EQ(fromType.references.size(), 3u);
    for (auto const& reference : fromType.references) {
        EXPECT_EQ(reference->name(), kMm + "type");
        EXPECT_EQ(reference->targetDefinition(), type);
    }

    auto generic = Describe<Mm::GenericInstantiation>();
    Census const fromGeneric = Count(generic);
    ASSERT_EQ(fromGeneric.references.size(), 1u);
    EXPECT_EQ(fromGeneric.references.front()->name(), kMm + "generic_instantiation");
    EXPECT_EQ(fromGeneric.references.front()->targetDefinition(), generic);
    auto g = AsStruct(generic);
    auto inner = AsStruct(Inner(g->field("map_value_type")));
    // The first case that needs Type builds it, and the other two cases share that object. This
    // sharing is the reason for one reference in place of three.
    EXPECT_EQ(Inner(g->field("map_key_type")), inner);
    EXPECT_EQ(Inner(g->field("element_type")), inner);
    // The way back ends in the reference: generic instantiation, map value type, Type, and then
    // the one reference to the root.
    EXPECT_EQ(Inner(inner->field("generic_instantiation")), fromGeneric.references.front());

    auto lifecycle = Describe<Md::LifecycleInfo>();
    EXPECT_EQ(lifecycle->ToString(), "struct com.zelkor.ruxa.metadata.lifecycle_info{deprecated:boolean}");
    EXPECT_TRUE(Count(lifecycle).references.empty());

    // Every run builds afresh.
    auto again = Describe<Mm::Type>();
    // Pointers differ between runs while the content is equal, so definitions from two runs have
    // to be compared with Equals and not by address.
    EXPECT_NE(again, type);
    EXPECT_TRUE(again->Equals(*type));
    // The cycle is held weakly: dropping the root releases the whole definition.
    std::weak_ptr<DataDefinition const> watch = again;
    again.reset();
    EXPECT_TRUE(watch.expired());
}

// ToString gives a compact form in which fields stand in alphabetical order. In case<type,long>,
// the first part is the wire name of the tag field and the second the shape of the value, so the
// expected texts check tags and element types together.
TEST(MetamodelDefinitions, Shapes) {
    std::string const lifecycle = "optional<struct com.zelkor.ruxa.metadata.lifecycle_info{deprecated:boolean}>";
    std::string const primitive = "struct " + kMm + "primitive_value{boolean_value:case<type,boolean>,"
                                  "double_value:case<type,double>,long_value:case<type,long>,"
                                  "string_value:case<type,string>,type:string}";
    std::string const element = "struct " + kMm + "element_value{list_value:case<type,list<string>>,"
                                "long_value:case<type,long>,string_value:case<type,string>,"
                                "structure_id:case<type,string>,structure_ids:case<type,list<string>>,type:string}";
    std::string const user = "struct " + kMm + "user_defined_type{resource_id:string,resource_type:one-of}";
    // The text of a reference names the target without unfolding it, which is what keeps the text
    // of a recursive definition finite.
    std::string const ref = "ref<" + kMm + "type>";
    // The input rows share this prefix, and their texts differ in the fields that follow. Reload
    // and Fingerprint of the source service give the same text.
    std::string const input = "struct " + TypeInfo<Ruxa::OperationInput>::name();
    std::pair<DefinitionPtr, std::string> const rows[] = {
        {Describe<Mm::UserDefinedType>(), user},
        {Describe<Mm::PrimitiveValue>(), primitive},
        {Describe<Mm::ConstantValue>(),
         "struct " + kMm + "constant_value{category:string,list_value:case<category,list<" + primitive +
             ">>,primitive_value:case<category," + primitive + ">}"},
        {Describe<Mm::ElementValue>(), element},
        {Describe<Mm::ElementMap>(), "struct " + kMm + "element_map{elements:list<struct map-entry{key:string,value:" +
                                         element + "}>}"},
        {Describe<Md::SourceInfo>(), "struct com.zelkor.ruxa.metadata.source_info{file_name:case<type,string>,"
                                     "msg_protocol:case<type,string>,remote_addr:case<type,string>,type:string}"},
        {Describe<Md::SourceCreateSpec>(),
         "struct com.zelkor.ruxa.metadata.source_create_spec{address:case<type,string>,"
         "description:string,filepath:case<type,string>,type:string}"},
        {Describe<Mm::ErrorInfo>(), "struct " + kMm + "error_info{documentation:string,lifecycle:" + lifecycle +
                                        ",structure_id:string}"},
        {Describe<Mm::Type>(), "struct " + kMm + "type{builtin_type:case<category,string>,category:string,"
                               "generic_instantiation:case<category,struct " + kMm + "generic_instantiation{"
                               "element_type:case<generic_type," + ref + ">,generic_type:string,map_key_type:"
                               "case<generic_type," + ref + ">,map_value_type:case<generic_type," + ref + ">}>,"
                               "user_defined_type:case<category," + user + ">}"},
        {Describe<Mm::Service::OperationSvc::GetMethod::Input>(), input + "{operation_id:string,service_id:string}"},
        {Describe<Mm::SourceSvc::FingerprintMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<Mm::SourceSvc::ReloadMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<Mm::Resource::ModelSvc::ListMethod::Input>(), input + "{resource_id:string}"},
        {Describe<Mm::SourceSvc::CreateMethod::Input>(),
         input + "{source_id:string,spec:struct " + kMm + "source.create_spec{address:case<type,string>,"
                 "description:string,filepath:case<type,string>,type:string}}"}};
    for (auto const& [definition, text] : rows) EXPECT_EQ(definition->ToString(), text);

    // Collects the field names of ComponentInfo in iteration order. They come out sorted, not in
    // the order of the constructor, which begins with the name.
    std::string names;
    auto const component = AsStruct(Describe<Mm::ComponentInfo>());
    for (auto const& f : component->fields()) names += f.first + " ";
    EXPECT_EQ(names, "documentation metadata name packages ");

    // Enumerations are plain strings.
    for (N2D::AdaptFn fn : {N2D::AdaptMethod<Md::SourceType>::Get(), N2D::AdaptMethod<Category>::Get(),
                            N2D::AdaptMethod<BuiltinType>::Get(), N2D::AdaptMethod<GenericType>::Get(),
                            N2D::AdaptMethod<ElementType>::Get(), N2D::AdaptMethod<PrimitiveType>::Get(),
                            N2D::AdaptMethod<ValueCategory>::Get(),
                            N2D::AdaptMethod<Mm::StructureInfoEnumerations::Type>::Get()})
        EXPECT_EQ(fn, N2D::AdaptMethod<std::string>::Get());
}

// Takes the case tests out of finished definitions, which shows that each field received the test
// made from its own annotation class and not that of a neighbour.
TEST(MetamodelDefinitions, UnionCasesAndIsOneOf) {
    auto generic = AsStruct(Describe<Mm::GenericInstantiation>());
    auto constant = AsStruct(Describe<Mm::ConstantValue>());
    auto type = AsStruct(Describe<Mm::Type>());
    struct Row {
        DefinitionPtr field;
        char const* tag;
        std::vector<char const*> accepted;
        std::vector<char const*> refused;
    };
    for (auto const& [field, tag, accepted, refused] :
         {Row{generic->field("element_type"), "generic_type", {"LIST", "OPTIONAL", "SET"}, {"MAP", "_UNKNOWN", ""}},
          Row{generic->field("map_key_type"), "generic_type", {"MAP"}, {"LIST", "SET"}},
          Row{generic->field("map_value_type"), "generic_type", {"MAP"}, {"OPTIONAL"}},
          Row{constant->field("primitive_value"), "category", {"PRIMITIVE"}, {"LIST"}},
          Row{constant->field("list_value"), "category", {"LIST"}, {"PRIMITIVE", "list"}},
          Row{type->field("builtin_type"), "category", {"BUILTIN"}, {"GENERIC"}}}) {
        auto const& c = AsCase(field);
        // The tag appears under its wire name, generic_type. The validator speaks of the same
        // field as genericType, so the two spellings must not be interchanged in expected
        // messages.
        EXPECT_EQ(c.tagField(), tag);
        for (char const* text : accepted) EXPECT_TRUE(static_cast<bool>(c.caseTest()(text))) << text;
        // An indeterminate answer would also convert to false here; the test of the bare
        // annotation classes above rules that out for the generic cases.
        for (char const* text : refused) EXPECT_FALSE(static_cast<bool>(c.caseTest()(text))) << text;
    }
    // A union case stands directly over its element: no optional between them.
    EXPECT_EQ(Inner(constant->field("primitive_value"))->type(), DefinitionType::STRUCTURE);
    // Create<std::string>() gives the same object on repeated calls, so the comparison of pointers
    // holds for simple types.
    EXPECT_EQ(Inner(type->field("builtin_type")), DataDefinition::Create<std::string>());

    // The field pointer is kept in a local because the structure around it is a temporary, and
    // `test` below is a reference into the field's own definition.
    auto resource = AsStruct(Describe<Mm::UserDefinedType>())->field("resource_type");
    ASSERT_EQ(resource->type(), DefinitionType::IS_ONE_OF);
    auto const& test = static_cast<Ruxa::Data::IsOneOfDefinition const&>(*resource).test();
    EXPECT_TRUE(test("com.zelkor.ruxa.structure"));
    EXPECT_TRUE(test("com.zelkor.ruxa.enumeration"));
    EXPECT_FALSE(test("com.zelkor.ruxa.package"));
}

TEST(MetamodelDefinitions, MapsAndOptionals) {
    auto service = AsStruct(Describe<Mm::ServiceInfo>());
    // A map is described as a list of entry structures with the fields key and value. Inner takes
    // the entry out of the list, and its field "value" is then the StructureInfo definition.
    auto structure = AsStruct(AsStruct(Inner(service->field("structures")))->field("value"));
    // Each map field has its own entry structure; what the entries hold is built once.
    auto serviceEntry = AsStruct(Inner(service->field("constants")));
    auto structureEntry = AsStruct(Inner(structure->field("constants")));
    // Equal entries are still separate objects for each map field. The sharing begins one level
    // below, where both entries point to the single ConstantInfo definition.
    EXPECT_NE(serviceEntry, structureEntry);
    EXPECT_EQ(serviceEntry->name(), "map-entry");
    EXPECT_EQ(serviceEntry->fields().size(), 2u);
    EXPECT_EQ(serviceEntry->field("key"), DataDefinition::Create<std::string>());
    EXPECT_EQ(serviceEntry->field("value"), structureEntry->field("value"));
    EXPECT_EQ(AsStruct(Inner(service->field("metadata")))->field("value"),
              AsStruct(Inner(structure->field("metadata")))->field("value"));

    ASSERT_EQ(service->field("lifecycle")->type(), DefinitionType::OPTIONAL);
    EXPECT_EQ(AsStruct(Inner(service->field("lifecycle")))->name(), "com.zelkor.ruxa.metadata.lifecycle_info");
    auto operation = AsStruct(AsStruct(Inner(service->field("operations")))->field("value"));
    // `output` is required and `lifecycle` is optional: AsStruct applies to the one directly, but
    // to the other only after Inner has taken the optional away.
    EXPECT_EQ(AsStruct(operation->field("output"))->name(), kMm + "operation_result_info");
}

// Holds inputs of equal shapes side by side, so that one definition run meets them all.
struct SameShapes : Ruxa::Data::BaseNative {
    // Members that follow each other here have the same fields in pairs, such as Get and
    // Fingerprint of the component service, so a cache that compared shape or name would mix them
    // up.
    Mm::ComponentSvc::GetMethod::Input componentGet;
    Mm::ComponentSvc::FingerprintMethod::Input componentFingerprint;
    Mm::SourceSvc::DeleteMethod::Input sourceDelete;
    Mm::SourceSvc::GetMethod::Input sourceGet;
    Mm::SourceSvc::ReloadMethod::Input sourceReload;
    Mm::SourceSvc::FingerprintMethod::Input sourceFingerprint;
    Mm::ServiceSvc::GetMethod::Input serviceGet;
    Mm::Service::OperationSvc::ListMethod::Input operationList;
};

}  // namespace

namespace Ruxa::Data {

// These specialisations have to stand in the namespace of their primary templates and ahead of the
// first use that would instantiate them. That is why the unnamed namespace is closed above and
// opened again below.
template <>
struct Fields<SameShapes> {
    using T = SameShapes;
    // The letters are the wire names by which the test below picks the fields. A member missing
    // from this tuple would not be described, and the count of eight in the test would fail.
    static constexpr auto members = std::make_tuple(
        Member<T, Mm::ComponentSvc::GetMethod::Input>{"a", &T::componentGet},
        Member<T, Mm::ComponentSvc::FingerprintMethod::Input>{"b", &T::componentFingerprint},
        Member<T, Mm::SourceSvc::DeleteMethod::Input>{"c", &T::sourceDelete},
        Member<T, Mm::SourceSvc::GetMethod::Input>{"d", &T::sourceGet},
        Member<T, Mm::SourceSvc::ReloadMethod::Input>{"e", &T::sourceReload},
        Member<T, Mm::SourceSvc::FingerprintMethod::Input>{"f", &T::sourceFingerprint},
        Member<T, Mm::ServiceSvc::GetMethod::Input>{"g", &T::serviceGet},
        Member<T, Mm::Service::OperationSvc::ListMethod::Input>{"h", &T::operationList});
};

// The name differs from those of the inputs it holds, so the root is distinguishable from its
// fields during a run.
template <>
std::string TypeInfo<SameShapes>::name() {
    return "test.same_shapes";
}

// Describing the structure is passed on to the general routine, with the helper that collects the
// fields as its target.
template <>
template <>
void N2D::CompoundHelper<StructDefinition>::AddFields<SameShapes>() {
    DescribeFieldsOf<StructDefinition, SameShapes>(*this);
}

}  // namespace Ruxa::Data

namespace {

TEST(MetamodelDefinitions, InputsOfOneShapeAreCachedApart) {
    DefinitionPtr out;
    std::list<BaseMessage> const messages;
    // The run starts from a function pointer, since SameShapes is known only here and its
    // definition function is named directly.
    N2D::AdaptFn const root = &Ruxa::Data::StructureDefinition<SameShapes>;
    N2D::Adapt(root, &out, messages);
    auto holder = AsStruct(out);
    ASSERT_EQ(holder->fields().size(), 8u);
    // Eight different addresses are the proof. If the run looked its finished structures up by
    // type name, the eight inputs would collapse into one object, because they all report the name
    // of OperationInput.
    std::set<DataDefinition const*> distinct;
    for (auto const& [name, field] : holder->fields()) {
        ASSERT_TRUE(field) << name;
        EXPECT_EQ(field->type(), DefinitionType::STRUCTURE) << name;  // never another input's, never a reference
        distinct.insert(field.get());
    }
    EXPECT_EQ(distinct.size(), 8u);
    // Equal in content yet different in address: the inputs by component and those by source have
    // matching fields, and still each has its own definition.
    EXPECT_TRUE(holder->field("a")->Equals(*holder->field("b")));
    EXPECT_TRUE(holder->field("e")->Equals(*holder->field("f")));
    // The last input is asked for a field of its own, which it would lack if the definition of a
    // component or source input had been put in its place.
    EXPECT_EQ(AsStruct(holder->field("h"))->fields().count("service_id"), 1u);
}

// A reference holds its target weakly, so a definition taken out of a larger one works only while
// the root is alive. The test checks one value twice, before and after the root is dropped.
TEST(MetamodelDefinitions, AnExpiredReferenceFailsTheCheck) {
    auto type = Describe<Mm::Type>();
    DefinitionPtr generic = Inner(AsStruct(type)->field("generic_instantiation"));
    ASSERT_EQ(generic->type(), DefinitionType::STRUCTURE);
    // The value is a LIST whose element is the builtin STRING. The cases that are set are wrapped
    // in Opt, also inside the nested structure, while the tags are plain strings.
    auto const value = Struct(kMm + "generic_instantiation",
                              {{"generic_type", Str("LIST")},
                               {"element_type", Opt(Struct(kMm + "type", {{"category", Str("BUILTIN")},
                                                                          {"builtin_type", Opt(Str("STRING"))}}))}});
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Ruxa::Data::CheckValue(*generic, value, messages));
    EXPECT_TRUE(messages.empty());

    // Only the inner definition is kept: its references to Type have nothing left to check against.
    type.reset();
    auto const& reference = static_cast<StructRefDefinition const&>(*Inner(AsStruct(generic)->field("element_type")));
    EXPECT_FALSE(reference.resolved());
    EXPECT_FALSE(Ruxa::Data::CheckValue(*generic, value, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.definition.reference.expired"});
    // The message can still name the missing target, because the reference keeps the name apart
    // from the weak pointer.
    EXPECT_EQ(messages.front().args, std::list<std::string>{kMm + "type"});

    // An unset case never reaches the reference.
    messages.clear();
    // The element field is absent here and the check passes although the tag is LIST. The check of
    // values accepts a case without its value, while the validator of native objects refuses this
    // state. The structure name "g" does not matter for it either.
    EXPECT_TRUE(Ruxa::Data::CheckValue(*generic, Struct("g", {{"generic_type", Str("LIST")}}), messages));
}

// The refusal names the case that is set against the tag, even where one value object stands in
// several fields, as conversions share their constant values.
TEST(MetamodelDefinitions, ACaseSetAgainstItsTagIsNamedThoughItsValueIsShared) {
    // The root has to stay in scope during the check, since the element types of the inner
    // definition are references back to it.
    auto type = Describe<Mm::Type>();
    DefinitionPtr generic = Inner(AsStruct(type)->field("generic_instantiation"));
    auto const element = Opt(Struct(kMm + "type", {{"category", Str("BUILTIN")}, {"builtin_type", Opt(Str("LONG"))}}));
    // The tag is MAP, so the two map cases are in order and element_type is the one set against
    // it, as its test accepts LIST, OPTIONAL and SET. All three hold the same object, so a search
    // for the field by its value could end at a map case instead.
    auto const value = Struct(kMm + "generic_instantiation", {{"generic_type", Str("MAP")},
                                                              {"map_key_type", element},
                                                              {"map_value_type", element},
                                                              {"element_type", element}});
    std::list<BaseMessage> messages;
    EXPECT_FALSE(Ruxa::Data::CheckValue(*generic, value, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.definition.case.unexpected"});
    EXPECT_EQ(messages.front().args, std::list<std::string>{"element_type"});
}

// ---------------------------------------------------------------------------------------------
// Validation

template <class T, class F>
T With(T object, F const& fill) {
    // The object came in by value, so a temporary can be filled and passed on within one
    // expression, as a row of a table requires.
    fill(object);
    return object;
}

template <class T>
std::function<bool(Validator::Policy, std::list<BaseMessage>&)> Check(T const& object) {
    // The lambda holds a copy of the object, because the rows are built from temporaries that are
    // gone by the time they run. Hiding the type behind std::function lets rows for different
    // classes stand in one vector.
    return [object](Validator::Policy policy, std::list<BaseMessage>& messages) {
        return Validator::isValid(object, policy, messages);
    };
}

// Each row gives an object and the one message it must produce. The checks cover a union's tag,
// its cases, the one-of rule, and required nested structures, which are checked in turn. A nested
// failure reports the name of the inner structure, not that of the outer one.
TEST(MetamodelValidation, UnionsIsOneOfAndNestedStructures) {
    using Args = std::list<std::string>;
    std::string const createSpec = "com.zelkor.ruxa.metadata.source_create_spec";
    auto someType = Builtin(BuiltinType::STRING);
    auto badType = std::make_shared<Mm::Type const>();  // no category
    // The tag says PRIMITIVE but no value is set, so this object fails as soon as a structure that
    // requires it checks it.
    auto badValue = std::make_shared<Mm::ConstantValue const>(ValueCategory::PRIMITIVE);
    struct Row {
        char const* what;
        std::function<bool(Validator::Policy, std::list<BaseMessage>&)> check;
        bool valid;
        // Null means that no message is expected. This does not imply a valid object: a required
        // structure left null makes the check fail without adding a message.
        char const* id;  // the one message, if any
        Args args;
    };
    // An unset case is an error for a single value, such as filepath under FILE, but is accepted
    // for a list, such as listValue under LIST. A case set against the tag is an error for both.
    // Structure names appear in wire form and the fields in camel case, as in createSpec with
    // "filepath" or kMm + "type" with "builtinType".
    std::vector<Row> const rows = {
        {"default spec", Check(Md::SourceCreateSpec()), false, "ruxa.data.union.missing.tag.field", {"type"}},
        {"default generic", Check(Mm::GenericInstantiation()), false, "ruxa.data.union.missing.tag.field",
         {"genericType"}},
        {"kept text is no tag", Check(Mm::Type(Category(std::string("GENERIC")))), false,
         "ruxa.data.union.missing.tag.field", {"category"}},
        {"file without path", Check(Md::SourceCreateSpec("d", Md::SourceType::FILE)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {createSpec, "filepath"}},
        {"file with both",
         Check(Md::SourceCreateSpec("d", Md::SourceType::FILE).filepath(std::string("p")).address(std::string("a"))),
         false, "ruxa.data.union.invalid.case.state.isset.short", {createSpec, "address"}},
        {"remote without protocol",
         Check(Md::SourceInfo(Md::SourceType::REMOTE).remoteAddr(std::string("h"))), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {"com.zelkor.ruxa.metadata.source_info", "msgProtocol"}},
        {"file info", Check(Md::SourceInfo(Md::SourceType::FILE).fileName(std::string("f"))), true, nullptr, {}},
        {"service spec remote with both",
         Check(Mm::SourceSvc::CreateSpec("d", Md::SourceType::REMOTE)
                   .filepath(std::string("p"))
                   .address(std::string("a"))),
         false, "ruxa.data.union.invalid.case.state.isset.short", {kMm + "source.create_spec", "filepath"}},
        {"service info remote", Check(Mm::SourceSvc::Info("d", Md::SourceType::REMOTE).address(std::string("a"))), true,
         nullptr, {}},
        {"list constant without list", Check(Mm::ConstantValue(ValueCategory::LIST)), true, nullptr, {}},
        {"primitive constant with empty list",
         Check(With(Mm::ConstantValue(ValueCategory::PRIMITIVE), [](Mm::ConstantValue& v) {
             // The list is empty but set, and that is enough to conflict with the tag PRIMITIVE.
             // The row on LONG with an empty string shows the same for a string: being set counts,
             // not the content.
             v.primitiveValue(std::make_shared<Mm::PrimitiveValue const>(PrimitiveType::LONG))
                 .listValue(std::list<std::shared_ptr<Mm::PrimitiveValue const>>{});
         })),
         false, "ruxa.data.union.invalid.case.state.isset.short", {kMm + "constant_value", "listValue"}},
        {"string list without list", Check(Mm::ElementValue(ElementType::STRING_LIST)), true, nullptr, {}},
        {"reference without id", Check(Mm::ElementValue(ElementType::STRUCTURE_REFERENCE)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kMm + "element_value", "structureId"}},
        {"map with element type", Check(Mm::GenericInstantiation(GenericType::MAP).elementType(someType)), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kMm + "generic_instantiation", "elementType"}},
        {"map without value type", Check(Mm::GenericInstantiation(GenericType::MAP).mapKeyType(someType)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kMm + "generic_instantiation", "mapValueType"}},
        {"optional", Check(Mm::GenericInstantiation(GenericType::OPTIONAL).elementType(someType)), true, nullptr, {}},
        {"long with a string",
         Check(Mm::PrimitiveValue(PrimitiveType::LONG).longValue(int64_t{1}).stringValue(std::string(""))), false,
         "ruxa.data.union.invalid.case.state.isset.short", {kMm + "primitive_value", "stringValue"}},
        {"builtin without builtin type", Check(Mm::Type(Category::BUILTIN)), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kMm + "type", "builtinType"}},
        {"resource type in other case", Check(Mm::UserDefinedType("com.zelkor.ruxa.Structure", "x")), false,
         "ruxa.data.structure.isoneof.value.invalid", {"com.zelkor.ruxa.Structure"}},
        {"empty resource type", Check(Mm::UserDefinedType()), false, "ruxa.data.structure.isoneof.value.invalid", {""}},
        {"enumeration resource type", Check(Mm::UserDefinedType("com.zelkor.ruxa.enumeration", "x")), true, nullptr,
         {}},
        // Optional nested structures are not validated.
        {"bad user type below", Check(Mm::Type(Category::USER_DEFINED).userDefinedType(
                                    std::make_shared<Mm::UserDefinedType const>("bad", "x"))),
         true, nullptr, {}},
        {"null field type", Check(Mm::FieldInfo()), false, nullptr, {}},
        {"bad constant type first", Check(Mm::ConstantInfo(badType, badValue, "")), false,
         "ruxa.data.union.missing.tag.field", {"category"}},
        {"bad constant value", Check(Mm::ConstantInfo(someType, badValue, "")), false,
         "ruxa.data.union.invalid.case.state.isnotset.short", {kMm + "constant_value", "primitiveValue"}},
        {"null constant value", Check(Mm::ConstantInfo(someType, nullptr, "")), false, nullptr, {}},
        {"null component info", Check(Mm::ComponentData()), false, nullptr, {}},
        {"bad type two levels down",
         Check(Mm::OperationInfo(
             "op", {}, std::make_shared<Mm::OperationResultInfo const>(badType, Map<Mm::ElementMap>{}, ""), {}, {},
             "")),
         false, "ruxa.data.union.missing.tag.field", {"category"}},
        {"good result", Check(Mm::OperationResultInfo(someType, {}, "")), true, nullptr, {}},
        // Elements of lists and maps are not validated.
        {"bad element", Check(Mm::ElementMap(Map<Mm::ElementValue>{{"k", std::make_shared<Mm::ElementValue const>()}})),
         true, nullptr, {}}};
    for (auto const& row : rows) {
        // None of the objects carries undeclared fields, so both policies must give the same
        // outcome.
        for (Validator::Policy policy : {Validator::DEFAULT, Validator::EXTRA_FIELDS}) {
            // The list starts with a foreign message to show that the validator appends and does
            // not clear. That is why the expected size is 2 with a message and 1 without.
            std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
            EXPECT_EQ(row.check(policy, messages), row.valid) << row.what;
            // With ConstantInfo, both the type and the value are bad in one row, and still a
            // single message about the type arrives: the check stops at the first failure, and the
            // type comes before the value.
            ASSERT_EQ(messages.size(), row.id ? 2u : 1u) << row.what;
            EXPECT_EQ(messages.front().id, "earlier");
            if (!row.id) continue;
            EXPECT_EQ(messages.back().id, row.id) << row.what;
            EXPECT_EQ(messages.back().args, row.args) << row.what;
        }
    }
}

TEST(MetamodelValidation, ExtraFieldsUnderPolicyOne) {
    Mm::ErrorInfo error("com.x.e", "");
    // A holder entry counts as an extra field if it is an optional with a value. So zeta and alpha
    // are reported, while the unset beta and the bare string gamma are passed over.
    error.unknownFields = Struct(
        "unknownFields", {{"zeta", Opt(Str("z"))}, {"alpha", Opt(Int(1))}, {"beta", Unset()}, {"gamma", Str("g")}});
    std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
    EXPECT_TRUE(Validator::isValid(error, Validator::DEFAULT, messages));
    EXPECT_TRUE(Validator::isValid(error, static_cast<Validator::Policy>(7), messages));  // only 1 asks for the walk
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(Validator::isValid(error, Validator::EXTRA_FIELDS, messages));
    // There is one message per extra field, so this walk does not stop at the first. They come
    // sorted by name, alpha before zeta, although zeta was given first.
    ASSERT_EQ(Ids(messages), (std::vector<std::string>{"earlier", "ruxa.data.compound.field.extra",
                                                       "ruxa.data.compound.field.extra"}));
    // This message names the class in its C++ form with leading colons, unlike the union messages
    // above, which use the wire name.
    std::string const qualified = "::Com::Zelkor::Ruxa::Metadata::Metamodel::ErrorInfo";
    EXPECT_EQ(std::next(messages.begin())->args, (std::list<std::string>{qualified, "alpha", ""}));
    EXPECT_EQ(messages.back().args, (std::list<std::string>{qualified, "zeta", ""}));

    // Every structure walks its holder under policy 1, and then checks nothing else: an
    // inconsistent union with an undeclared field passes (kept as decided).
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        // A default object is used on purpose: many of these classes would fail their own check in
        // that state, yet exactly one message about the extra field is expected.
        T object;
        object.unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
        std::list<BaseMessage> found;
        EXPECT_FALSE(Validator::isValid(object, Validator::EXTRA_FIELDS, found));
        ASSERT_EQ(Ids(found), std::vector<std::string>{"ruxa.data.compound.field.extra"});
        // rfind with position 0 tests for a prefix without searching the rest of the text.
        EXPECT_EQ(found.front().args.front().rfind("::Com::Zelkor::Ruxa::Metadata::", 0), 0u);
        // The holder is still there but now has nothing to report. The result is true even for
        // classes whose default object is invalid without a holder, so the presence of the holder
        // alone is what skips the remaining checks.
        object.unknownFields = Struct("unknownFields", {{"x", Unset()}});
        found.clear();
        EXPECT_TRUE(Validator::isValid(object, Validator::EXTRA_FIELDS, found));
        EXPECT_TRUE(found.empty());
    });
    // A class nested in a service has the service name as part of its qualified name, which the
    // prefix test above does not show.
    Mm::SourceSvc::Info info;
    info.unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    messages.clear();
    EXPECT_FALSE(Validator::isValid(info, Validator::EXTRA_FIELDS, messages));
    EXPECT_EQ(messages.front().args.front(), "::Com::Zelkor::Ruxa::Metadata::Metamodel::SourceSvc::Info");

    // The policy passes on to nested structures.
    auto component = std::make_shared<Mm::ComponentInfo>();
    component->unknownFields = Struct("unknownFields", {{"newer", Opt(Str("1"))}});
    // The outer object has no holder of its own, so its check goes on to the required `info` and
    // takes the policy along. With a holder here, the inner one would not be reached.
    Mm::ComponentData data(component, "fp");
    messages.clear();
    EXPECT_TRUE(Validator::isValid(data, Validator::DEFAULT, messages));
    EXPECT_FALSE(Validator::isValid(data, Validator::EXTRA_FIELDS, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().args.front(), "::Com::Zelkor::Ruxa::Metadata::Metamodel::ComponentInfo");
}

TEST(MetamodelValidation, SimpleInputs) {
    // The index moves on once per type, so it pairs types and names correctly as long as
    // ForEachType visits the tuple from first to last.
    std::size_t i = 0;
    ForEachType<SimpleInputs>([&]<class T>() {
        std::string const operation = "::Com::Zelkor::Ruxa::Metadata::Metamodel::" + kSimpleOperations[i++];
        SCOPED_TRACE(operation);
        T input;
        std::list<BaseMessage> messages;
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));  // no holder
        // Two of the four entries count: a and b are optionals with a value, c is a bare string
        // and d is unset.
        input.unknownFields = Struct("unknownFields", {{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")},
                                                       {"d", Unset()}});
        EXPECT_TRUE(Validator::isValid(input, Validator::DEFAULT, messages));
        EXPECT_TRUE(messages.empty());
        messages.emplace_back("M", "", std::list<std::string>{});
        EXPECT_FALSE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        // Inputs report differently from structures. A summary goes to the front of the list,
        // ahead of the earlier message M, and the details are appended at the end.
        ASSERT_EQ(Ids(messages), (std::vector<std::string>{"ruxa.invoke.invalid.input", "M",
                                                           "ruxa.data.compound.field.extra",
                                                           "ruxa.data.compound.field.extra"}));
        // The summary names the operation, for example ComponentSvc::Get, while the detail
        // messages name the input class, ComponentSvc::GetMethod::Input.
        EXPECT_EQ(messages.front().args, std::list<std::string>{operation});
        auto extra = std::next(messages.begin(), 2);
        EXPECT_EQ(extra->args.back(), "");
        // The second argument of a detail message is the field name, and the fields are sorted, so
        // a precedes b.
        EXPECT_EQ(*std::next(extra->args.begin()), "a");
        EXPECT_EQ(*std::next(std::next(extra)->args.begin()), "b");
        // With nothing to report, the summary is left out too, and the list stays empty.
        input.unknownFields = Struct("unknownFields", {{"c", Str("3")}, {"d", Unset()}});
        messages.clear();
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        EXPECT_TRUE(messages.empty());
    });
    Mm::ComponentSvc::GetMethod::Input get;
    get.unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    std::list<BaseMessage> messages;
    EXPECT_FALSE(Validator::isValid(get, Validator::EXTRA_FIELDS, messages));
    EXPECT_EQ(messages.back().args.front(), "::Com::Zelkor::Ruxa::Metadata::Metamodel::ComponentSvc::GetMethod::Input");
}

// The create input is the one among the inputs with a nested structure, so it is tested apart from
// SimpleInputs. Its `spec` is required and is validated under the same policy.
TEST(MetamodelValidation, CreateInputChecksItsSpec) {
    std::string const create = "::Com::Zelkor::Ruxa::Metadata::Metamodel::SourceSvc::Create";
    using Input = Mm::SourceSvc::CreateMethod::Input;
    auto spec = [](Md::SourceType::EnumType type, char const* path) {
        auto s = std::make_shared<Mm::SourceSvc::CreateSpec>("d", type);
        // A null path leaves filepath unset, which makes a FILE spec invalid. This one lambda
        // therefore supplies both the good and the bad specs of the table.
        if (path) s->filepath(std::string(path));
        return std::shared_ptr<Mm::SourceSvc::CreateSpec const>(s);
    };
    // Valid as a union, but with an undeclared field, so the outcome for this spec depends on the
    // policy alone: refused under EXTRA_FIELDS and accepted under DEFAULT.
    auto extraInSpec = std::make_shared<Mm::SourceSvc::CreateSpec>("d", Md::SourceType::FILE);
    extraInSpec->filepath(std::string("p"));
    extraInSpec->unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    auto input = [](std::shared_ptr<Mm::SourceSvc::CreateSpec const> s,
                    std::shared_ptr<Ruxa::Data::StructValue> holder) {
        // The input classes have plain public members and not the accessor pairs of the metamodel
        // structures, so they are filled by assignment.
        Input in;
        in.source_id = "s";
        in.spec = std::move(s);
        in.unknownFields = std::move(holder);
        return in;
    };
    struct Row {
        char const* what;
        Input in;
        Validator::Policy policy;
        bool valid;
        std::vector<std::string> ids;
    };
    // A null spec gives the summary without a detail, and a bad spec gives the summary in front
    // and the union message at the back. M marks where the earlier messages stand.
    std::vector<Row> const rows = {
        {"good spec", input(spec(Md::SourceType::FILE, "p"), nullptr), Validator::EXTRA_FIELDS, true, {"M"}},
        {"null spec", input(nullptr, nullptr), Validator::DEFAULT, false, {"ruxa.invoke.invalid.input", "M"}},
        {"bad spec", input(spec(Md::SourceType::FILE, nullptr), nullptr), Validator::EXTRA_FIELDS, false,
         {"ruxa.invoke.invalid.input", "M", "ruxa.data.union.invalid.case.state.isnotset.short"}},
        {"extra field in spec", input(extraInSpec, nullptr), Validator::EXTRA_FIELDS, false,
         {"ruxa.invoke.invalid.input", "M", "ruxa.data.compound.field.extra"}},
        {"same spec, policy 0", input(extraInSpec, nullptr), Validator::DEFAULT, true, {"M"}},
        {"extra field in input", input(spec(Md::SourceType::FILE, "p"), Struct("u", {{"x", Opt(Str("1"))}})),
         Validator::EXTRA_FIELDS, false, {"ruxa.invoke.invalid.input", "M", "ruxa.data.compound.field.extra"}},
        // Kept as decided: a holder without extra fields ends the check, so the `spec` goes unchecked.
        {"harmless holder, null spec", input(nullptr, Struct("u", {{"x", Unset()}})), Validator::EXTRA_FIELDS, true,
         {"M"}}};
    for (auto const& row : rows) {
        std::list<BaseMessage> messages{BaseMessage("M", "", {})};
        EXPECT_EQ(Validator::isValid(row.in, row.policy, messages), row.valid) << row.what;
        EXPECT_EQ(Ids(messages), row.ids) << row.what;
        // A valid input must not produce a summary, so in those rows the first message is still M
        // and has no arguments to compare.
        if (!row.valid) {
            EXPECT_EQ(messages.front().args, std::list<std::string>{create}) << row.what;
        }
    }
    // source_id is optional in this input, so an input left as constructed is complete.
    Mm::SourceSvc::ReloadMethod::Input reload;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Validator::isValid(reload, Validator::DEFAULT, messages));
}

// ---------------------------------------------------------------------------------------------
// Identifier field maps

// "name{field:shape,...}" with the shapes fixed(type), by(field) and keys(type).
std::string Render(StructInfo const& info) {
    std::string out = info.name + "{";
    // The exclamation mark flags a property that the seven maps are expected not to have. No
    // expected text contains one, so its appearance makes the comparison fail at the right place.
    if (info.kind != 0 || info.extra) out += "!";
    for (auto const& [name, field] : info.fields) {
        if (out.back() != '{') out += ",";
        out += name + ":";
        if (field->kind != 0 || field->extra) out += "!";
        // Here `text` is not a resource type but the name of the sibling field that holds it, as
        // in UserDefinedType, where the type of resource_id is given by resource_type.
        if (field->typedByField) {
            out += "by(" + field->text + ")";
        } else if (!field->subFields.empty()) {
            // A map field has no type of its own, only a subfield "key" that says what its keys
            // identify. at() throws if that subfield is missing, which fails the test.
            auto const& key = *field->subFields.at("key");
            // The key form is written only if nothing else is set: no text on the field itself, a
            // single subfield, and a key of fixed type. Other combinations become "?", which
            // matches no expected text.
            out += (field->text.empty() && field->subFields.size() == 1 && !key.typedByField) ? "keys(" + key.text + ")"
                                                                                            : "?";
        } else {
            out += "fixed(" + field->text + ")";
        }
    }
    return out + "}";
}

// Only fields that hold identifiers appear, sorted by name. In ServiceInfo this covers the keys of
// enumerations, operations and structures but not of constants. A list of identifiers,
// structure_ids, is rendered like the single structure_id.
TEST(MetamodelFieldMaps, SevenStructures) {
    std::string const pkg = "keys(com.zelkor.ruxa.package)", structure = "keys(com.zelkor.ruxa.structure)",
                      enumeration = "keys(com.zelkor.ruxa.enumeration)";
    std::pair<std::shared_ptr<StructInfo>, std::string> const rows[] = {
        {StructInfo::Create<Mm::ComponentInfo>(), kMm + "ComponentInfo{packages:" + pkg + "}"},
        {StructInfo::Create<Mm::ElementValue>(),
         kMm + "ElementValue{structure_id:fixed(com.zelkor.ruxa.structure),"
               "structure_ids:fixed(com.zelkor.ruxa.structure)}"},
        {StructInfo::Create<Mm::ErrorInfo>(), kMm + "ErrorInfo{structure_id:fixed(com.zelkor.ruxa.structure)}"},
        {StructInfo::Create<Mm::PackageInfo>(),
         kMm + "PackageInfo{enumerations:" + enumeration + ",services:keys(com.zelkor.ruxa.service),structures:" +
             structure + "}"},
        {StructInfo::Create<Mm::ServiceInfo>(),
         kMm + "ServiceInfo{enumerations:" + enumeration + ",operations:keys(com.zelkor.ruxa.operation),structures:" +
             structure + "}"},
        {StructInfo::Create<Mm::StructureInfo>(), kMm + "StructureInfo{enumerations:" + enumeration + "}"},
        {StructInfo::Create<Mm::UserDefinedType>(), kMm + "UserDefinedType{resource_id:by(resource_type)}"}};
    for (auto const& [info, text] : rows) EXPECT_EQ(Render(*info), text);

    auto a = StructInfo::Create<Mm::ElementValue>();
    auto b = StructInfo::Create<Mm::ElementValue>();
    // Each call builds a map of its own, with equal content. Within one map the fields are
    // separate objects too, even where two of them have the same shape, so changing one would
    // leave the other alone.
    EXPECT_NE(a, b);
    EXPECT_EQ(Render(*a), Render(*b));
    EXPECT_NE(a->fields.at("structure_id"), a->fields.at("structure_ids"));
}

// ---------------------------------------------------------------------------------------------
// Conversions

template <class T>
ValuePtr ToValue(T const& native, std::list<BaseMessage>& messages) {
    ValuePtr value;
    // A failed conversion is recorded but does not end the test, so the result may then be null.
    // The first message text is added for diagnosis, and the list may be empty, hence the test
    // before front(). Callers pass their own list and can check that it stayed empty.
    EXPECT_TRUE(N2V::Adapt(native, &value, messages)) << (messages.empty() ? "" : messages.front().text);
    return value;
}

std::shared_ptr<Mm::ElementValue const> Element(ElementType::EnumType type,
                                                std::function<void(Mm::ElementValue&)> const& fill) {
    auto e = std::make_shared<Mm::ElementValue>(type);
    // `fill` sets the value that belongs to the tag. An empty lambda leaves the case unset, which
    // the validator accepts for the list kinds.
    fill(*e);
    return e;
}

std::shared_ptr<Mm::PrimitiveValue const> Long(int64_t v) {
    auto p = std::make_shared<Mm::PrimitiveValue>(PrimitiveType::LONG);
    p->longValue(v);
    return p;
}

// A component with one package of two structures, an enumeration and a service, with nested
// generic types, constants of both categories, metadata of every element kind and lifecycles.
std::shared_ptr<Mm::ComponentData const> RealisticComponent() {
    // One lifecycle object serves a field and a structure, as `metadata` and `constants` below
    // serve several owners. Shared objects inside one model are thus part of what the round trip
    // covers.
    auto deprecated = std::make_shared<Md::LifecycleInfo const>(true);
    Map<Mm::ElementMap> const metadata{
        {"Resource", std::make_shared<Mm::ElementMap const>(Map<Mm::ElementValue>{
                         {"value", Element(ElementType::STRING, [](auto& e) { e.stringValue(std::string("com.x")); })},
                         {"ids", Element(ElementType::STRUCTURE_REFERENCE_LIST,
                                         [](auto& e) {
                                             // The identifiers are deliberately not in
                                             // alphabetical order, so the test can tell that a
                                             // list keeps its order, unlike a map.
                                             e.structureIds(std::list<std::string>{"com.x.b", "com.x.a"});
                                         })},
                         {"count", Element(ElementType::LONG, [](auto& e) { e.longValue(int64_t{3}); })},
                         {"names", Element(ElementType::STRING_LIST, [](auto&) {})}})}};
    auto name = std::make_shared<Mm::FieldInfo const>("name", Builtin(BuiltinType::STRING), Map<Mm::ElementMap>{}, "");
    // This object is not const at first because the lifecycle is no constructor parameter and has
    // to be set afterwards. The type is a map from string to a list of a user-defined structure,
    // which nests generics two deep.
    auto tags = std::make_shared<Mm::FieldInfo>(
        "tags",
        Generic(GenericType::MAP, Builtin(BuiltinType::STRING),
                Generic(GenericType::LIST, UserDefined("com.x.pkg.tag"))),
        metadata, "tags by name");
    tags->lifecycle(deprecated);
    // An optional around a set gives a second chain of nested generics through the element case,
    // beside the map above.
    auto next = std::make_shared<Mm::FieldInfo const>(
        "next", Generic(GenericType::OPTIONAL, Generic(GenericType::SET, Builtin(BuiltinType::DATE_TIME))),
        Map<Mm::ElementMap>{}, "");
    auto list = std::make_shared<Mm::ConstantValue>(ValueCategory::LIST);
    list->listValue(std::list<std::shared_ptr<Mm::PrimitiveValue const>>{Long(1), Long(2)});
    auto ratio = std::make_shared<Mm::PrimitiveValue>(PrimitiveType::DOUBLE);
    ratio->doubleValue(0.5);
    auto primitive = std::make_shared<Mm::ConstantValue>(ValueCategory::PRIMITIVE);
    primitive->primitiveValue(std::shared_ptr<Mm::PrimitiveValue const>(ratio));
    Map<Mm::ConstantInfo> const constants{
        {"LIMITS",
         std::make_shared<Mm::ConstantInfo const>(Generic(GenericType::LIST, Builtin(BuiltinType::LONG)), list,
                                                  "limits")},
        {"RATIO", std::make_shared<Mm::ConstantInfo const>(Builtin(BuiltinType::DOUBLE), primitive, "")}};
    auto thing = std::make_shared<Mm::StructureInfo>("com.x.pkg.thing", Mm::StructureInfoEnumerations::Type::STRUCTURE,
                                                     Map<Mm::EnumerationInfo>{}, constants,
                                                     std::list<std::shared_ptr<Mm::FieldInfo const>>{name, tags, next},
                                                     metadata, "a thing");
    thing->lifecycle(deprecated);
    // A structure with nothing in its containers, so that empty maps and an empty field list pass
    // through the conversion as well.
    auto failure = std::make_shared<Mm::StructureInfo const>(
        "com.x.pkg.failure", Mm::StructureInfoEnumerations::Type::ERROR, Map<Mm::EnumerationInfo>{},
        Map<Mm::ConstantInfo>{}, std::list<std::shared_ptr<Mm::FieldInfo const>>{}, Map<Mm::ElementMap>{}, "");
    auto color = std::make_shared<Mm::EnumerationInfo const>(
        "com.x.pkg.color",
        std::list<std::shared_ptr<Mm::EnumerationValueInfo const>>{
            std::make_shared<Mm::EnumerationValueInfo const>("RED", Map<Mm::ElementMap>{}, ""),
            std::make_shared<Mm::EnumerationValueInfo const>("BLUE", metadata, "blue")},
        Map<Mm::ElementMap>{}, "");
    auto get = std::make_shared<Mm::OperationInfo const>(
        "get", std::list<std::shared_ptr<Mm::FieldInfo const>>{name},
        std::make_shared<Mm::OperationResultInfo const>(UserDefined("com.x.pkg.thing"), Map<Mm::ElementMap>{}, ""),
        std::list<std::shared_ptr<Mm::ErrorInfo const>>{
            std::make_shared<Mm::ErrorInfo const>("com.zelkor.ruxa.std.errors.not_found", "when absent")},
        metadata, "gets a thing");
    auto service = std::make_shared<Mm::ServiceInfo const>("com.x.pkg.things", Map<Mm::OperationInfo>{{"get", get}},
                                                           Map<Mm::StructureInfo>{}, Map<Mm::EnumerationInfo>{},
                                                           constants, Map<Mm::ElementMap>{}, "");
    auto package = std::make_shared<Mm::PackageInfo const>(
        "com.x.pkg", Map<Mm::StructureInfo>{{"com.x.pkg.thing", thing}, {"com.x.pkg.failure", failure}},
        Map<Mm::EnumerationInfo>{{"com.x.pkg.color", color}}, Map<Mm::ServiceInfo>{{"com.x.pkg.things", service}},
        metadata, "the package");
    // Its key sorts before com.x.pkg although it is inserted after it, which the round trip uses
    // to check the order of packages.
    auto empty = std::make_shared<Mm::PackageInfo const>("com.x.empty", Map<Mm::StructureInfo>{},
                                                         Map<Mm::EnumerationInfo>{}, Map<Mm::ServiceInfo>{},
                                                         Map<Mm::ElementMap>{}, "");
    auto info = std::make_shared<Mm::ComponentInfo const>(
        "comp", Map<Mm::PackageInfo>{{"com.x.pkg", package}, {"com.x.empty", empty}}, metadata, "the component");
    return std::make_shared<Mm::ComponentData const>(info, "fp-1");
}

// Goes native to value, value against its definition, value to native and native to value again.
// Comparing the two texts covers the whole content; comparing the native objects would not do, as
// they consist of different pointers. The single fields checked afterwards guard against a loss
// that happens alike in both directions.
TEST(MetamodelConversions, ARealisticComponentRoundTrips) {
    auto original = RealisticComponent();
    std::list<BaseMessage> messages;
    ValuePtr const value = ToValue(*original, messages);
    ASSERT_TRUE(value);
    // The definition is a temporary that lives until the end of the full expression, and therefore
    // outlives the check. That matters because its references to Type are weak.
    EXPECT_TRUE(Ruxa::Data::CheckValue(*Describe<Mm::ComponentData>(), value, messages));  // fits its own definition
    Mm::ComponentData back;
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(Text(ToValue(back, messages)), Text(value));
    // The strict policy also shows that the conversion back did not leave known fields behind as
    // undeclared ones.
    EXPECT_TRUE(Validator::isValid(back, Validator::EXTRA_FIELDS, messages));

    auto const& thing = *back.info()->packages().at("com.x.pkg")->structures().at("com.x.pkg.thing");
    ASSERT_EQ(thing.fields().size(), 3u);
    // The second field is `tags`. The iterator points to a shared pointer, hence the two stars;
    // the reference stays good because `back` owns the object.
    auto const& tags = **std::next(thing.fields().begin());
    auto const& map = *tags.type()->genericInstantiation();
    EXPECT_EQ(map.genericType().index, GenericType::MAP);
    EXPECT_EQ(map.mapKeyType()->builtinType()->index, BuiltinType::STRING);
    EXPECT_EQ(map.mapValueType()->genericInstantiation()->elementType()->userDefinedType()->resourceId(),
              "com.x.pkg.tag");
    EXPECT_TRUE(tags.lifecycle()->deprecated());
    auto const& limits = *thing.constants_().at("LIMITS")->value();
    ASSERT_TRUE(limits.listValue());
    EXPECT_EQ(*limits.listValue()->back()->longValue(), 2);
    EXPECT_EQ(*thing.constants_().at("RATIO")->value()->primitiveValue()->doubleValue(), 0.5);
    EXPECT_EQ(*back.info()->metadata().at("Resource")->elements().at("ids")->structureIds(),
              (std::list<std::string>{"com.x.b", "com.x.a"}));
    // The key with "empty" sorts ahead of the one with "pkg".
    EXPECT_EQ(back.info()->packages().begin()->first, "com.x.empty");
}

TEST(MetamodelConversions, ValueShapes) {
    std::list<BaseMessage> messages;
    // Converting does not validate. The tag GENERIC without an instantiation is refused by the
    // validator but converts here, with the unset cases written as unset optionals.
    EXPECT_EQ(Text(ToValue(Mm::Type(Category::GENERIC), messages)),
              kMm + "type{builtin_type: unset, category: \"GENERIC\", generic_instantiation: unset, "
                    "user_defined_type: unset}");
    // The entries are given as b, a and written as a, b, following the order of the native map. In
    // the value, the map becomes a list of map-entry structures.
    Mm::ElementMap map(
        Map<Mm::ElementValue>{{"b", Element(ElementType::LONG, [](auto& e) { e.longValue(int64_t{2}); })},
                              {"a", Element(ElementType::STRING_LIST, [](auto&) {})}});
    EXPECT_EQ(Text(ToValue(map, messages)),
              kMm + "element_map{elements: [map-entry{key: \"a\", value: " + kMm + "element_value{list_value: unset, "
                    "long_value: unset, string_value: unset, structure_id: unset, structure_ids: unset, type: "
                    "\"STRING_LIST\"}}, map-entry{key: \"b\", value: " + kMm + "element_value{list_value: unset, "
                    "long_value: optional(2), string_value: unset, structure_id: unset, structure_ids: unset, type: "
                    "\"LONG\"}}]}");
    Mm::SourceSvc::ReloadMethod::Input reload;
    EXPECT_EQ(Text(ToValue(reload, messages)), TypeInfo<Ruxa::OperationInput>::name() + "{source_id: unset}");
    EXPECT_TRUE(messages.empty());

    // A required structure left null fails by its wire name.
    Mm::ConstantInfo constant(nullptr, std::make_shared<Mm::ConstantValue const>(ValueCategory::LIST), "");
    ValuePtr out;
    EXPECT_FALSE(N2V::Adapt(constant, &out, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    EXPECT_EQ(messages.front().args, std::list<std::string>{kMm + "type"});
}

TEST(MetamodelConversions, MapsFromEntriesAndFromStructures) {
    auto element = [](int64_t v) {
        return Struct(kMm + "element_value", {{"type", Str("LONG")}, {"long_value", Opt(Int(v))}});
    };
    std::list<BaseMessage> messages;
    Mm::ElementMap fromEntries;
    // Two value forms are accepted for a map: a list of key and value entries, or a structure
    // whose field names are the keys. The structure's own name, here "any", plays no part.
    ASSERT_TRUE(V2N::Adapt(Struct("m", {{"elements", Entries({{"b", element(2)}, {"a", element(1)}})}}), &fromEntries,
                           messages));
    Mm::ElementMap fromStructure;
    ASSERT_TRUE(V2N::Adapt(Struct("m", {{"elements", Struct("any", {{"b", element(2)}, {"a", element(1)}})}}),
                           &fromStructure, messages));
    ASSERT_EQ(fromEntries.elements().size(), 2u);
    EXPECT_EQ(*fromEntries.elements().at("a")->longValue(), 1);
    // Comparing texts is enough to show that both forms lead to the same native map.
    EXPECT_EQ(Text(ToValue(fromStructure, messages)), Text(ToValue(fromEntries, messages)));
    EXPECT_TRUE(messages.empty());

    // A map already filled is replaced whole.
    Mm::PackageInfo package;
    // Written with the fewest fields the structure needs. The empty string for metadata stands for
    // an empty map, next to the empty lists used for the other containers.
    ValuePtr const structures = Entries({{"com.x.s", Struct("s", {{"name", Str("s")},
                                                                  {"type", Str("STRUCTURE")},
                                                                  {"enumerations", List({})},
                                                                  {"constants", List({})},
                                                                  {"fields", List({})},
                                                                  {"metadata", Str("")},
                                                                  {"documentation", Str("")}})}});
    auto packageValue = [&](ValuePtr s) {
        return Struct("p", {{"name", Str("p")}, {"structures", s}, {"enumerations", List({})}, {"services", List({})},
                            {"metadata", List({})}, {"documentation", Str("")}});
    };
    ASSERT_TRUE(V2N::Adapt(packageValue(structures), &package, messages));
    ASSERT_EQ(package.structures().size(), 1u);
    EXPECT_EQ(package.structures().at("com.x.s")->type().index, 0);
    // The same object is read a second time, now with an empty structure as its map. The entry
    // from the first reading has to be gone, so a conversion does not merge into existing content.
    ASSERT_TRUE(V2N::Adapt(packageValue(Struct("m", {})), &package, messages));
    EXPECT_TRUE(package.structures().empty());
    EXPECT_TRUE(messages.empty());
}

TEST(MetamodelConversions, StringsInPlaceOfContainers) {
    std::list<BaseMessage> messages;
    // Empty strings: empty containers, an unset optional, defaults of nested structures.
    Mm::FieldInfo field;
    // Set beforehand, so that the later check can tell an optional left untouched from one that
    // was cleared.
    field.lifecycle(std::make_shared<Md::LifecycleInfo const>(true));
    ASSERT_TRUE(V2N::Adapt(Struct("f", {{"name", Str("n")}, {"type", Str("")}, {"metadata", Str("")},
                                        {"documentation", Str("")}, {"lifecycle", Str("")}}),
                           &field, messages));
    EXPECT_TRUE(messages.empty());
    // A required structure given as an empty string becomes a default object and not a null
    // pointer. It has the unknown category, so it would still fail validation.
    ASSERT_TRUE(field.type());
    EXPECT_EQ(field.type()->category().index, Category::count);
    EXPECT_TRUE(field.metadata().empty());
    EXPECT_TRUE(field.lifecycle() && field.lifecycle()->deprecated());  // an empty string leaves an optional as it was

    struct Builtins {
        ValuePtr value;
        bool set;
        int32_t index;
        char const* text;
    };
    // An optional enumeration may come as a bare string or wrapped in an optional. An unknown name
    // such as "string" sets it to number 13 with the text kept. An empty string leaves the
    // optional unset, whereas for the plain SourceType above it gave the unknown value.
    for (auto const& [value, set, index, text] :
         {Builtins{Str("STRING"), true, BuiltinType::STRING, ""}, Builtins{Str("string"), true, 13, "string"},
          Builtins{Opt(Str("OPAQUE")), true, 12, ""}, Builtins{Str(""), false, 0, ""},
          Builtins{Unset(), false, 0, ""}}) {
        Mm::Type type;
        ASSERT_TRUE(V2N::Adapt(Struct("t", {{"category", Str("BUILTIN")}, {"builtin_type", value}}), &type, messages))
            << Text(value);
        ASSERT_EQ(static_cast<bool>(type.builtinType()), set) << Text(value);
        // Without a value there is nothing to read the number from; the last two columns of such
        // rows are fillers.
        if (!set) continue;
        EXPECT_EQ(type.builtinType()->index, index);
        EXPECT_EQ(type.builtinType()->text, text);
    }

    // Non-empty strings (a blank included) take the structure path and fail there.
    struct Failure {
        char const* what;
        std::function<bool(std::list<BaseMessage>&)> convert;
        char const* text;
    };
    // The targets live outside the table because their state is inspected after the failures.
    // `elements` gets one entry with a null value, which suffices since only its presence is
    // looked at.
    Mm::ConstantValue constant;
    Mm::ElementMap elements(Map<Mm::ElementValue>{{"kept", nullptr}});
    Mm::ErrorInfo error;
    for (auto const& [what, convert, text] :
         {Failure{"list of structures",
                  [&](auto& m) {
                      return V2N::Adapt(Struct("c", {{"category", Str("LIST")}, {"list_value", Str("x")}}),
                                        &constant, m);
                  },
                  "x"},
          Failure{"map", [&](auto& m) { return V2N::Adapt(Struct("e", {{"elements", Str(" ")}}), &elements, m); }, " "},
          Failure{"optional structure",
                  [&](auto& m) {
                      return V2N::Adapt(Struct("e", {{"structure_id", Str("s")}, {"documentation", Str("")},
                                                     {"lifecycle", Str("x")}}),
                                        &error, m);
                  },
                  "x"}}) {
        // The list is shared by the rows, so it is emptied first for the exact comparison below to
        // hold.
        messages.clear();
        EXPECT_FALSE(convert(messages)) << what;
        ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast1"}) << what;
        EXPECT_EQ(messages.front().args, std::list<std::string>{text}) << what;
    }
    ASSERT_TRUE(constant.listValue());
    EXPECT_EQ(constant.listValue()->size(), 1u);        // the element was made before its conversion failed
    EXPECT_EQ(elements.elements().count("kept"), 1u);  // the map kept what it held
    // The lifecycle was created before the conversion into it failed. After a failure a target can
    // thus be partly changed, and its content should not be relied on.
    EXPECT_TRUE(error.lifecycle());

    // A string list where structures are listed names the expected element type.
    Mm::OperationInfo operation;
    // Unlike the single string above, a typed list of strings is refused as a whole, with a
    // different message. Its second argument is the name checked in the type information test,
    // SharedPtr< and the structure name.
    messages.clear();
    EXPECT_FALSE(V2N::Adapt(Struct("o", {{"name", Str("o")}, {"params", List({})}, {"output", Str("")},
                                         {"errors", Strings({"a"})}, {"metadata", Str("")},
                                         {"documentation", Str("")}}),
                            &operation, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast2"});
    EXPECT_EQ(messages.front().args, (std::list<std::string>{"20", "SharedPtr<" + kMm + "error_info>"}));
}

// Writing, checking, reading and destroying must not use stack in proportion to the nesting. A
// routine that called itself once per level would overflow the small stack at this depth.
TEST(MetamodelConversions, DeepTypeChainsOnASmallStack) {
    constexpr int kDepth = 100000;
    std::shared_ptr<Mm::Type const> chain = Builtin(BuiltinType::STRING);
    // Each round puts a Type and a GenericInstantiation around the chain, so the model ends up
    // about 200000 objects deep.
    for (int i = 0; i < kDepth; ++i) chain = Generic(GenericType::LIST, chain);
    auto definition = Describe<Mm::Type>();

    // Held by a shared pointer and not as a local object, so the moment of its destruction can be
    // chosen and moved to the small stack.
    std::shared_ptr<Mm::Type> back = std::make_shared<Mm::Type>();
    // The outcomes are carried out in flags and judged after the run, which leaves just the three
    // operations and the release to the small stack.
    bool toValue = false, checked = false, toNative = false;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        std::list<BaseMessage> messages;
        ValuePtr value;
        toValue = N2V::Adapt(*chain, &value, messages);
        checked = Ruxa::Data::CheckValue(*definition, value, messages);
        toNative = V2N::Adapt(value, back.get(), messages);
        // The value is as deep as the chain, so its release is part of the test and has to happen
        // on this stack.
        value.reset();
    });
    EXPECT_TRUE(toValue);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(toNative);
    int depth = 0;
    std::shared_ptr<Mm::Type const> walk = back;
    // The walk is a loop for the same reason: it has to count the levels without recursion. `back`
    // keeps the objects alive while `walk` moves inwards.
    while (walk->genericInstantiation()) {
        EXPECT_EQ(walk->genericInstantiation()->genericType().index, GenericType::LIST);
        walk = walk->genericInstantiation()->elementType();
        ++depth;
    }
    // The count has to match exactly, so a level lost or added on the way shows. The innermost
    // type is then checked as the end of the chain.
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(walk->builtinType()->index, BuiltinType::STRING);
    // `walk` holds just the innermost type by now. Dropping `back` and `chain` destroys the two
    // long chains, and doing it here keeps that off the normal stack, where a recursive destructor
    // might go unnoticed.
    RuxaTest::RunOnStack(kSmallStack, [&] {
        walk.reset();
        back.reset();
        chain.reset();
    });
    // After the chains are gone no release may still be registered as active, or later ones would
    // find a stale entry.
    EXPECT_EQ(Ruxa::Data::Release::Active(), nullptr);
}

}  // namespace
