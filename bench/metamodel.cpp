// What a component's metadata costs: a realistic ComponentData converted both ways next to a
// hand-written nlohmann::json mapping of the same shape, and an in-process ComponentSvc::Get call
// next to the bare conversions that call makes.
//
// As in conversions.cpp, every timed iteration also frees what it made, and each input is made
// once per program and kept.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <ruxa/core/activation.h>
#include <ruxa/core/calls.h>
#include <ruxa/packages/metadata_metamodel.h>

#include "support.h"


namespace {

namespace Mm = Com::Zelkor::Ruxa::Metadata::Metamodel;
namespace Md = Com::Zelkor::Ruxa::Metadata;
using Ruxa::BaseMessage;
using Ruxa::Data::DataType;
using Ruxa::Data::NativeToValueAdapter;
using Ruxa::Data::ValuePtr;
using Ruxa::Data::ValueToNativeAdapter;
using Json = nlohmann::json;

// ---- The shape: one package of a component ----

constexpr int kStructures = 50;
// The builders index kFieldNames and FieldShape with 0 to 9, so this number is tied to both. A
// larger one would leave null names at the end of kFieldNames, and a smaller one would not compile
// against its ten initializers.
constexpr int kFieldsPerStructure = 10;
// The field with index 6 of structure i refers to enumeration i modulo this number, so structures
// 1, 7 and 13 all name state1.
constexpr int kEnumerations = 6;
// The package's own enumerations get VALUE_0 to VALUE_4. The enumerations nested in a structure
// have three values and do not use this constant.
constexpr int kValuesPerEnumeration = 5;
// With five operations per service, the package holds ten operations.
constexpr int kServices = 2;

// Structure, enumeration and service identifiers all start with this text, and it is also the key
// of the package in the component. Both sides' builders read it, so changing it keeps them equal.
std::string const kPackage = "com.example.inventory";

// Pads to two digits, 7 to "07" and 12 to "12", so that the string order of a map's keys is the
// numeric order. This holds up to 99; 100 would sort between "10" and "11".
std::string Two(int i) { return (i < 10 ? "0" : "") + std::to_string(i); }
// Wraps, so that a builder may ask for i + 1 or i + 4 without checking the end: for structure 49,
// i + 4 is 53 and gives "Item03".
std::string StructureName(int i) { return "Item" + Two(i % kStructures); }
// Must wrap the same way as StructureName. With both taken modulo kStructures, a reference by
// identifier lands on a structure that NativeComponent and Ref::Component put in the package.
std::string StructureId(int i) { return kPackage + ".item" + Two(i % kStructures); }
std::string EnumerationName(int i) { return "State" + std::to_string(i % kEnumerations); }
// The identifier wraps as the name does, so an EnumerationRef made from a structure's number, such
// as 49, names an existing enumeration: 49 % 6 is 1, hence state1.
std::string EnumerationId(int i) { return kPackage + ".state" + std::to_string(i % kEnumerations); }
// Not wrapped, unlike the structure and enumeration identifiers: callers pass 0 to kServices - 1.
std::string ServiceId(int i) { return kPackage + ".service" + std::to_string(i); }
// The fixed text alone is far longer than what std::string implementations store inline, so each
// documentation string costs a heap allocation on both sides.
std::string Documentation(std::string const& what) {
    return "The " + what + ", as the server last saw it; see the package overview for how it is kept.";
}

// Position j goes with case j of FieldShape: "state" at 6 is the enumeration reference, "parent"
// at 7 the optional structure. Reordering one without the other changes which name carries which
// type.
constexpr char const* kFieldNames[kFieldsPerStructure] = {"id",     "count", "display_name", "children", "groups",
                                                          "labels", "state", "parent",       "tags",     "links"};
// The positions are the case numbers of OperationParams and OperationResult, so 1 is "get" and 4
// is "delete". A new operation needs a name here and a look at both switches.
constexpr char const* kOperations[] = {"list", "get", "create", "update", "delete"};
// Kept equal to the number of names in kOperations by hand; the service builders index that array
// up to this bound.
constexpr int kOperationCount = 5;

// A field's type, shared by both sides' builders so that they describe the same model.
struct Shape {
    // Selects which of the members below are read. STRUCTURE and ENUMERATION both read id and
    // become a user-defined type; they differ only in the resource type the builders write.
    enum Kind { BUILTIN, STRUCTURE, ENUMERATION, GENERIC } kind;
    int builtin = 0;          // index of Type::BuiltinType
    // A reference is held by identifier, not by the shape of its target. That is what lets
    // structures refer to one another in a ring, 49 back to 00, without the builders recursing
    // forever.
    std::string id;           // structure or enumeration identifier
    int generic = 0;          // index of GenericInstantiation::GenericType: LIST, MAP, OPTIONAL, SET
    // One entry for LIST, OPTIONAL and SET; two for MAP, the key first. The builders index it
    // without checking, so a map shape with a single argument would be read past its end.
    std::vector<Shape> args;  // the element type, or the key and value types
};

// These numbers are cast straight to an enumeration, so they must stay the positions of LONG,
// STRING and ID in Ref::BuiltinType: counting from VOID at 0, LONG is 2, STRING 4 and ID 8. The
// bindings' builder passes the same numbers to its own enumeration.
constexpr int kLong = 2, kString = 4, kId = 8;
// Positions in Ref::GenericType. kMap has a second role: NativeType and MakeType compare against
// it to decide between a key and value pair and a single element type.
constexpr int kList = 0, kMap = 1, kOptional = 2, kSet = 3;

// Shape is filled by position here and in the next three helpers, so a member added or moved in
// Shape has to be followed in all four.
Shape Builtin(int b) { return {Shape::BUILTIN, b, {}, 0, {}}; }
// Accepts any non-negative i, since StructureId wraps it.
Shape StructureRef(int i) { return {Shape::STRUCTURE, 0, StructureId(i), 0, {}}; }
Shape EnumerationRef(int i) { return {Shape::ENUMERATION, 0, EnumerationId(i), 0, {}}; }
// Takes the arguments by value and moves them in, so a nested shape built in place is not copied
// again at this step.
Shape Generic(int g, std::vector<Shape> args) { return {Shape::GENERIC, 0, {}, g, std::move(args)}; }

// Field j of structure i: scalars, references and generic types nested up to four deep, such as
// optional<list<map<string, StructureRef>>>.
Shape FieldShape(int i, int j) {
    // The shape depends on i only through the identifiers it refers to; j alone decides the form.
    // All structures therefore have the same ten field types, and the size of the model grows
    // evenly with their number.
    switch (j) {
        case 0: return Builtin(kId);
        case 1: return Builtin(kLong);
        case 2: return Generic(kOptional, {Builtin(kString)});
        case 3: return Generic(kList, {StructureRef(i + 1)});
        // The deepest form, four types from outside in: optional, list, map, and the map's value,
        // a structure reference. For i = 49 that reference is 51 % 50, item01.
        case 4: return Generic(kOptional, {Generic(kList, {Generic(kMap, {Builtin(kString), StructureRef(i + 2)})})});
        case 5: return Generic(kMap, {Builtin(kString), Builtin(kString)});
        case 6: return EnumerationRef(i);
        case 7: return Generic(kOptional, {StructureRef(i + 3)});
        case 8: return Generic(kSet, {Builtin(kString)});
        // Stands for index 9, the last field, and would also take any larger index. For i = 48 the
        // innermost reference is 52 % 50, item02.
        default: return Generic(kMap, {Builtin(kString), Generic(kList, {Generic(kOptional, {StructureRef(i + 4)})})});
    }
}

// Operation o of a service: its parameters (name and type) and its result type.
std::vector<std::pair<std::string, Shape>> OperationParams(int s, int o) {
    // Creating and updating take a structure chosen by s * 7 + o: service 1 creates with 9,
    // item09, and updates with 10, item10. The default is index 3, the update, which takes the
    // identifier as well as the item.
    switch (o) {
        case 0: return {};
        case 1:
        case 4: return {{"item_id", Builtin(kId)}};
        case 2: return {{"item", StructureRef(s * 7 + o)}};
        default: return {{"item_id", Builtin(kId)}, {"item", StructureRef(s * 7 + o)}};
    }
}
Shape OperationResult(int s, int o) {
    // Getting returns s * 7 + 11, so item11 for service 0 and item18 for service 1. Updating and
    // deleting both fall to the default and return nothing.
    switch (o) {
        case 0: return Generic(kList, {Builtin(kId)});
        case 1: return StructureRef(s * 7 + 11);
        case 2: return Builtin(kId);
        default: return Builtin(0);  // void
    }
}

// ---- The bindings' objects ----

using MmMetadata = std::map<std::string, std::shared_ptr<Mm::ElementMap const>>;

// Recurses once for each level of generic arguments, so the depth is that of the shape, four at
// most for the fields here. Ref::MakeType walks the same shape in the same way; a change to one
// belongs in the other, or the two benchmarks no longer convert the same model.
std::shared_ptr<Mm::Type const> NativeType(Shape const& shape) {
    using Category = Mm::TypeEnumerations::Category;
    auto type = std::make_shared<Mm::Type>();
    switch (shape.kind) {
        case Shape::BUILTIN:
            type->category(Category::BUILTIN);
            // The shape's number becomes the enumeration value directly, which is why kLong and
            // its neighbours are positions and not names.
            type->builtinType(Mm::TypeEnumerations::BuiltinType(shape.builtin));
            break;
        case Shape::STRUCTURE:
        case Shape::ENUMERATION:
            type->category(Category::USER_DEFINED);
            // The category is the same for both kinds; the resource type is what tells a structure
            // from an enumeration.
            type->userDefinedType(std::make_shared<Mm::UserDefinedType const>(
                shape.kind == Shape::STRUCTURE ? Mm::StructureSvc::Constants::RESOURCE_TYPE
                                               : Mm::EnumerationSvc::Constants::RESOURCE_TYPE,
                shape.id));
            break;
        // The braces are needed: a variable initialized in one case may not be in scope at a later
        // case label, and they keep the case open to additions after it.
        case Shape::GENERIC: {
            type->category(Category::GENERIC);
            auto generic = std::make_shared<Mm::GenericInstantiation>(
                Mm::GenericInstantiationEnumerations::GenericType(shape.generic));
            // A map fills the key and value types and leaves the element type unset; the other
            // three generics do the opposite. The unset members still appear in the converted
            // tree, as unset fields.
            if (shape.generic == kMap) {
                generic->mapKeyType(NativeType(shape.args[0]));
                generic->mapValueType(NativeType(shape.args[1]));
            } else {
                generic->elementType(NativeType(shape.args[0]));
            }
            type->genericInstantiation(std::shared_ptr<Mm::GenericInstantiation const>(generic));
            break;
        }
    }
    // Built as a mutable object and returned as a pointer to const, so the callers share it
    // without being able to change it.
    return type;
}

// Wraps one value under one element name, the smallest form of a metadata entry: two maps deep,
// from metadata identifier to element name to value.
std::shared_ptr<Mm::ElementMap const> NativeElement(std::string const& name,
                                                    std::shared_ptr<Mm::ElementValue const> v) {
    return std::make_shared<Mm::ElementMap const>(
        std::map<std::string, std::shared_ptr<Mm::ElementValue const>>{{name, v}});
}

// A structure carries its canonical name; every third field a resource type, every fifth
// structure the structure it takes its fields from.
MmMetadata NativeStructureMetadata(int i) {
    using T = Mm::ElementValueEnumerations::Type;
    // One entry for most structures, two where i is a multiple of 5.
    MmMetadata m;
    auto name = std::make_shared<Mm::ElementValue>(T::STRING);
    name->stringValue(StructureName(i));
    m.emplace(Mm::MetadataIdentifierSvc::Constants::CANONICAL_NAME, NativeElement("name", name));
    // True for 0, 5, up to 45, ten structures in all. Each points at its successor, so structure
    // 45 takes its fields from item46.
    if (i % 5 == 0) {
        auto from = std::make_shared<Mm::ElementValue>(T::STRUCTURE_REFERENCE);
        from->structureId(StructureId(i + 1));
        m.emplace(Mm::MetadataIdentifierSvc::Constants::HAS_FIELDS_OF, NativeElement("value", from));
    }
    return m;
}

MmMetadata NativeFieldMetadata(int j) {
    MmMetadata m;
    // Leaves entries on fields 0, 3, 6 and 9. Operation parameters are built with j = 1 and so
    // have none.
    if (j % 3 != 0) return m;
    auto types = std::make_shared<Mm::ElementValue>(Mm::ElementValueEnumerations::Type::STRING_LIST);
    types->listValue(std::list<std::string>{kPackage + ".item", kPackage + ".group"});
    m.emplace(Mm::MetadataIdentifierSvc::Constants::RESOURCE, NativeElement("value", types));
    return m;
}

::Ruxa::OptionalPtr<Md::LifecycleInfo const> NativeLifecycle(bool deprecated) {
    // A thing that is not deprecated gets no lifecycle at all, rather than one that says false.
    // Nearly every field therefore converts an unset optional here, and only a few convert a
    // structure.
    if (!deprecated) return nullptr;
    auto l = std::make_shared<Md::LifecycleInfo>();
    l->deprecated(true);
    return std::shared_ptr<Md::LifecycleInfo const>(l);
}

// j does not choose the type, which comes in as shape; it decides the extras. Multiples of 3 get
// metadata and 7 gets a lifecycle, which is why the operation parameters pass 1 to have neither.
std::shared_ptr<Mm::FieldInfo const> NativeField(std::string const& name, Shape const& shape, int j) {
    auto f = std::make_shared<Mm::FieldInfo>(name, NativeType(shape), NativeFieldMetadata(j), Documentation(name));
    f->lifecycle(NativeLifecycle(j == 7));
    return f;
}

// Serves both the package's enumerations, with five values, and the "Kind" nested in a structure,
// with three. Neither the values nor the enumeration get metadata or a lifecycle.
std::shared_ptr<Mm::EnumerationInfo const> NativeEnumeration(std::string const& name, int values) {
    std::list<std::shared_ptr<Mm::EnumerationValueInfo const>> list;
    for (int v = 0; v < values; ++v)
        list.push_back(std::make_shared<Mm::EnumerationValueInfo const>("VALUE_" + std::to_string(v), MmMetadata{},
                                                                        Documentation("value " + std::to_string(v))));
    return std::make_shared<Mm::EnumerationInfo const>(name, list, MmMetadata{}, Documentation(name));
}

// Builds a string constant or, with list set, a list of two strings: "1" gives "1" and "1.v2". The
// category, the member that is filled and the declared type all follow the same flag, so they
// agree.
std::shared_ptr<Mm::ConstantInfo const> NativeConstant(std::string const& text, bool list) {
    using P = Mm::PrimitiveValueEnumerations::Type;
    using C = Mm::ConstantValueEnumerations::Category;
    // Returns a pointer to const explicitly, so that the result has the element type of the list
    // below without a further conversion.
    auto primitive = [](std::string const& s) {
        auto p = std::make_shared<Mm::PrimitiveValue>(P::STRING);
        p->stringValue(s);
        return std::shared_ptr<Mm::PrimitiveValue const>(p);
    };
    auto value = std::make_shared<Mm::ConstantValue>(list ? C::LIST : C::PRIMITIVE);
    if (list) {
        value->listValue(
            std::list<std::shared_ptr<Mm::PrimitiveValue const>>{primitive(text), primitive(text + ".v2")});
    } else {
        value->primitiveValue(primitive(text));
    }
    // The declared type has to describe the value made above: list<string> for a list, string
    // otherwise.
    auto const shape = list ? Generic(kList, {Builtin(kString)}) : Builtin(kString);
    return std::make_shared<Mm::ConstantInfo const>(NativeType(shape), value, Documentation("constant"));
}

// Remainders of i vary the structures in a repeatable way: 9, 19, up to 49 are errors; multiples
// of 10 have a nested enumeration; multiples of 5 have constants; 24 and 49 are deprecated.
// Structure 49 is both an error and deprecated. Ref::Structure applies the same tests.
std::shared_ptr<Mm::StructureInfo const> NativeStructure(int i) {
    auto s = std::make_shared<Mm::StructureInfo>();
    s->name(StructureName(i));
    s->type(i % 10 == 9 ? Mm::StructureInfoEnumerations::Type::ERROR : Mm::StructureInfoEnumerations::Type::STRUCTURE);
    // The nested enumeration's identifier uses Two(i) without the wrap, which is enough because i
    // comes from the loop over kStructures.
    if (i % 10 == 0) s->enumerations({{kPackage + ".item" + Two(i) + ".kind", NativeEnumeration("Kind", 3)}});
    if (i % 5 == 0) {
        std::map<std::string, std::shared_ptr<Mm::ConstantInfo const>> constants{
            {"RESOURCE_TYPE", NativeConstant(StructureId(i), false)}};
        // Sits inside the test for 5 because a multiple of 10 is a multiple of 5 as well.
        // Structures 0, 10, 20, 30 and 40 have two constants; 5, 15, 25, 35 and 45 have one.
        if (i % 10 == 0) constants.emplace("VERSIONS", NativeConstant("1", true));
        s->constants_(constants);
    }
    std::list<std::shared_ptr<Mm::FieldInfo const>> fields;
    // The one index j picks the name, the type and the extras, and so keeps the three in step.
    for (int j = 0; j < kFieldsPerStructure; ++j) fields.push_back(NativeField(kFieldNames[j], FieldShape(i, j), j));
    s->fields(fields);
    s->metadata(NativeStructureMetadata(i));
    s->documentation(Documentation(StructureName(i)));
    s->lifecycle(NativeLifecycle(i % 25 == 24));
    return s;
}

// The number s sets the identifiers and, through OperationParams and OperationResult, which
// structures the operations refer to. Everything else is the same in every service.
std::shared_ptr<Mm::ServiceInfo const> NativeService(int s) {
    std::map<std::string, std::shared_ptr<Mm::OperationInfo const>> operations;
    for (int o = 0; o < kOperationCount; ++o) {
        std::list<std::shared_ptr<Mm::FieldInfo const>> params;
        // The constant 1 stands in for a field index: it is no multiple of 3 and is not 7, so a
        // parameter has neither metadata nor a lifecycle.
        for (auto const& [name, shape] : OperationParams(s, o)) params.push_back(NativeField(name, shape, 1));
        // Every operation declares the same two errors, including "list", which takes no
        // parameters. They add a fixed number of nodes per operation.
        std::list<std::shared_ptr<Mm::ErrorInfo const>> errors{
            std::make_shared<Mm::ErrorInfo const>("com.zelkor.ruxa.std.errors.not_found",
                                                  Documentation("missing item")),
            std::make_shared<Mm::ErrorInfo const>("com.zelkor.ruxa.std.errors.invalid_argument",
                                                  Documentation("refused input"))};
        // An operation that returns nothing still has a result, whose type is VOID; the reference
        // requires it too and throws if it is unset.
        auto output = std::make_shared<Mm::OperationResultInfo const>(NativeType(OperationResult(s, o)), MmMetadata{},
                                                                      Documentation("result"));
        // The key is the full identifier, such as com.example.inventory.service0.get. The map
        // sorts by it, so the operations are converted as create, delete, get, list, update and
        // not in the order of kOperations.
        operations.emplace(ServiceId(s) + "." + kOperations[o],
                           std::make_shared<Mm::OperationInfo const>(kOperations[o], params, output, errors,
                                                                     MmMetadata{}, Documentation(kOperations[o])));
    }
    auto service = std::make_shared<Mm::ServiceInfo>();
    service->name("Service" + std::to_string(s));
    service->operations(operations);
    // Only the identifier of structure s is borrowed as text for the constant; the service has no
    // structures of its own.
    service->constants_({{"RESOURCE_TYPE", NativeConstant(StructureId(s), false)}});
    service->documentation(Documentation("service"));
    return service;
}

// Builds from the inside out: each map is completed as a local and then given to its owner, and
// the component is made last, once its package is filled. The result is deterministic, which the
// comparisons in the benchmarks' checks and the match with Ref::Component rest on.
std::shared_ptr<Mm::ComponentData const> NativeComponent() {
    auto package = std::make_shared<Mm::PackageInfo>();
    package->name(kPackage);
    std::map<std::string, std::shared_ptr<Mm::StructureInfo const>> structures;
    // The loop stays within 0 to kStructures - 1, so the wrap in StructureId gives each structure
    // its own key; going further would make emplace drop the repeats without a word.
    for (int i = 0; i < kStructures; ++i) structures.emplace(StructureId(i), NativeStructure(i));
    package->structures(structures);
    std::map<std::string, std::shared_ptr<Mm::EnumerationInfo const>> enumerations;
    for (int e = 0; e < kEnumerations; ++e)
        enumerations.emplace(EnumerationId(e), NativeEnumeration(EnumerationName(e), kValuesPerEnumeration));
    package->enumerations(enumerations);
    std::map<std::string, std::shared_ptr<Mm::ServiceInfo const>> services;
    for (int s = 0; s < kServices; ++s) services.emplace(ServiceId(s), NativeService(s));
    package->services(services);
    package->documentation(Documentation("package"));
    // The component has exactly one package. More packages would also raise what FieldCount finds,
    // and kFields would have to follow.
    auto info = std::make_shared<Mm::ComponentInfo const>(
        "inventory", std::map<std::string, std::shared_ptr<Mm::PackageInfo const>>{{kPackage, package}}, MmMetadata{},
        Documentation("component"));
    // The fingerprint is fixed text and is not computed from the model, so it does not change when
    // the shape does. Ref::Component carries the same text.
    return std::make_shared<Mm::ComponentData const>(info, "3f9a1c07e2b54d18");
}

// ---- The reference: plain structures with the same fields ----

namespace Ref {

// Sorted by key and holding shared pointers to const, as the maps the bindings' builders fill. An
// entry therefore costs a tree node and an object of its own on this side too.
template <class T>
using Map = std::map<std::string, std::shared_ptr<T const>>;
// A linked list, matching the std::list the bindings' setters are given; a vector would save one
// allocation per element and tilt the comparison.
template <class T>
using List = std::list<std::shared_ptr<T const>>;

// The position of an enumerator is its index into Names<TypeCategory>::values, in both directions.
// The same pairing holds for the six enumerations that follow.
enum class TypeCategory { BUILTIN, USER_DEFINED, GENERIC };
// The order is shared three ways: with the Names table below, with kLong, kString and kId, and
// with the numbers given to the bindings' enumeration.
enum class BuiltinType {
    VOID,
    BOOLEAN,
    LONG,
    DOUBLE,
    STRING,
    BINARY,
    SECRET,
    DATE_TIME,
    ID,
    URI,
    ANY_ERROR,
    DYNAMIC_STRUCTURE,
    OPAQUE
};
// MakeType casts a shape's generic number to this, so the order has to follow kList, kMap,
// kOptional and kSet.
enum class GenericType { LIST, MAP, OPTIONAL, SET };
enum class PrimitiveType { BOOLEAN, DOUBLE, LONG, STRING };
enum class ConstantCategory { PRIMITIVE, LIST };
enum class ElementType { LONG, STRING, STRING_LIST, STRUCTURE_REFERENCE, STRUCTURE_REFERENCE_LIST };
enum class StructureType { STRUCTURE, ERROR };

// Enumerations travel as their names, as in the value form.
template <class E>
struct Names;
// The primary template is only declared, so writing or reading an enumeration that has no table
// fails to compile instead of producing a wrong name.
template <>
struct Names<TypeCategory> {
    static constexpr std::array<char const*, 3> values{"BUILTIN", "USER_DEFINED", "GENERIC"};
};
template <>
struct Names<BuiltinType> {
    // Entry 8 is "ID", the name for kId. The size is spelled out: too many names would not
    // compile, but too few would leave null pointers at the end, so a new enumerator needs a new
    // size and a name in the right place.
    static constexpr std::array<char const*, 13> values{
        "VOID",      "BOOLEAN",           "LONG",  "DOUBLE", "STRING", "BINARY", "SECRET", "DATE_TIME", "ID", "URI",
        "ANY_ERROR", "DYNAMIC_STRUCTURE", "OPAQUE"};
};
template <>
struct Names<GenericType> {
    static constexpr std::array<char const*, 4> values{"LIST", "MAP", "OPTIONAL", "SET"};
};
template <>
struct Names<PrimitiveType> {
    static constexpr std::array<char const*, 4> values{"BOOLEAN", "DOUBLE", "LONG", "STRING"};
};
template <>
struct Names<ConstantCategory> {
    static constexpr std::array<char const*, 2> values{"PRIMITIVE", "LIST"};
};
template <>
struct Names<ElementType> {
    static constexpr std::array<char const*, 5> values{"LONG", "STRING", "STRING_LIST", "STRUCTURE_REFERENCE",
                                                       "STRUCTURE_REFERENCE_LIST"};
};
template <>
struct Names<StructureType> {
    static constexpr std::array<char const*, 2> values{"STRUCTURE", "ERROR"};
};

struct UserDefinedType {
    std::string resourceType;
    std::string resourceId;
};
// Type and GenericInstantiation contain each other. The forward declaration suffices because a
// shared_ptr member may point to a type that is not complete yet.
struct GenericInstantiation;
// The category says which one of the three other members is set; MakeType keeps that rule, while
// reading and writing do not check it. The two left unset are still written, as null.
struct Type {
    // The braces value-initialize the member to the first enumerator. Without them an object made
    // by make_shared<Type const> from an incomplete initializer would still be zeroed, but a plain
    // local would not.
    TypeCategory category{};
    std::optional<BuiltinType> builtinType;
    std::shared_ptr<UserDefinedType const> userDefinedType;
    std::shared_ptr<GenericInstantiation const> genericInstantiation;
};
// Either elementType alone or the key and value types together are set, depending on genericType.
struct GenericInstantiation {
    GenericType genericType{};
    std::shared_ptr<Type const> elementType;
    std::shared_ptr<Type const> mapKeyType;
    std::shared_ptr<Type const> mapValueType;
};
// One member besides type is set. Only stringValue is used by this model, yet the other three cost
// a null node each in the document.
struct PrimitiveValue {
    PrimitiveType type{};
    std::optional<bool> booleanValue;
    std::optional<double> doubleValue;
    std::optional<std::int64_t> longValue;
    std::optional<std::string> stringValue;
};
struct ConstantValue {
    ConstantCategory category{};
    std::shared_ptr<PrimitiveValue const> primitiveValue;
    // An optional around the list keeps "no list" apart from "an empty list": the first is written
    // as null, the second as an empty array.
    std::optional<List<PrimitiveValue>> listValue;
};
struct LifecycleInfo {
    bool deprecated = false;
};
struct ConstantInfo {
    std::shared_ptr<Type const> type;
    std::shared_ptr<ConstantValue const> value;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
// Same pattern with five possible values. The model uses stringValue, listValue and structureId.
struct ElementValue {
    ElementType type{};
    std::optional<std::int64_t> longValue;
    std::optional<std::string> stringValue;
    std::optional<std::list<std::string>> listValue;
    std::optional<std::string> structureId;
    std::optional<std::list<std::string>> structureIds;
};
// A structure around a map, not the map itself, so every metadata entry adds an object level with
// the single member "elements".
struct ElementMap {
    Map<ElementValue> elements;
};
using Metadata = Map<ElementMap>;
// Name, type, metadata and documentation are required: an unset type throws on writing, and an
// empty metadata map is written as an empty array. Only lifecycle may be null.
struct FieldInfo {
    std::string name;
    std::shared_ptr<Type const> type;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
struct ErrorInfo {
    std::string structureId;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
// Has no name and no lifecycle, unlike the other described elements.
struct OperationResultInfo {
    std::shared_ptr<Type const> type;
    Metadata metadata;
    std::string documentation;
};
struct OperationInfo {
    std::string name;
    List<FieldInfo> params;
    std::shared_ptr<OperationResultInfo const> output;
    List<ErrorInfo> errors;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
struct EnumerationValueInfo {
    std::string value;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
struct EnumerationInfo {
    std::string name;
    List<EnumerationValueInfo> values;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
// The largest part of the model: fifty of these with ten fields each. The three maps are not
// optional, so a structure without enumerations or constants still writes empty arrays.
struct StructureInfo {
    std::string name;
    StructureType type{};
    Map<EnumerationInfo> enumerations;
    Map<ConstantInfo> constants;
    List<FieldInfo> fields;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
// structures and enumerations stay empty in this model, but are written and read like the others.
struct ServiceInfo {
    std::string name;
    Map<OperationInfo> operations;
    Map<StructureInfo> structures;
    Map<EnumerationInfo> enumerations;
    Map<ConstantInfo> constants;
    Metadata metadata;
    std::string documentation;
    std::shared_ptr<LifecycleInfo const> lifecycle;
};
struct PackageInfo {
    std::string name;
    Map<StructureInfo> structures;
    Map<EnumerationInfo> enumerations;
    Map<ServiceInfo> services;
    Metadata metadata;
    std::string documentation;
};
struct ComponentInfo {
    std::string name;
    Map<PackageInfo> packages;
    Metadata metadata;
    std::string documentation;
};
struct ComponentData {
    std::shared_ptr<ComponentInfo const> info;
    std::string fingerprint;
};

// -- Writing. Every declared field is written, null when unset, as the value form carries
// every field; a map is an array of {"key", "value"} objects, like the value form's "map-entry"
// structures.

template <class E>
void PutEnum(Json& j, char const* name, E e) {
    // Indexes without a check, so the value must be one of the declared enumerators; those come
    // from the builders or from EnumFrom. BuiltinType::STRING is 4 and gives "STRING".
    j[name] = Names<E>::values[static_cast<std::size_t>(e)];
}

// For an optional argument both overloads match, and the language prefers this one as the more
// specialized. Its inner call passes the bare enumeration and so reaches the overload above.
template <class E>
void PutEnum(Json& j, char const* name, std::optional<E> const& e) {
    if (e) {
        PutEnum(j, name, *e);
    } else {
        j[name] = nullptr;
    }
}

template <class T>
void Put(Json& j, char const* name, std::optional<T> const& field) {
    if (field) {
        // The library converts the field by its type; an optional list of strings becomes an array
        // of strings here with no loop in this code.
        j[name] = *field;
    } else {
        j[name] = nullptr;
    }
}

// For structures that must be present. A null pointer throws instead of being written as null, so
// a hole in the model cannot pass as an unset field.
template <class T>
Json Whole(std::shared_ptr<T const> const& p) {
    if (!p) throw std::invalid_argument("unset structure");
    // Parentheses matter: with braces, nlohmann::json may read the argument as the one element of
    // an array. The conversion functions are declared further down and are found through the
    // argument's namespace when the template is instantiated.
    return Json(*p);
}

// An optional structure.
template <class T>
void PutPtr(Json& j, char const* name, std::shared_ptr<T const> const& p) {
    // A null pointer is valid here, which is the difference from Whole; the name appears in the
    // object either way.
    if (p) {
        j[name] = *p;
    } else {
        j[name] = nullptr;
    }
}

// Starts from an explicit array so that an empty list gives [] and not null, which ListFromJson's
// callers rely on only for shape, but the equality check in BM_Metamodel_FromValue_Json needs for
// an exact match.
template <class T>
Json ListToJson(List<T> const& list) {
    Json elements = Json::array();
    for (auto const& p : list) elements.push_back(Whole(p));
    return elements;
}

// An entry such as "a" with a structure becomes {"key": "a", "value": {...}}, two nodes more than
// the structure alone. Entries follow the map's key order, so writing the same map twice gives
// equal arrays.
template <class T>
Json MapToJson(Map<T> const& map) {
    Json entries = Json::array();
    for (auto const& [key, p] : map) {
        Json entry = Json::object();
        entry["key"] = key;
        entry["value"] = Whole(p);
        // Moves the finished entry, since copying it would duplicate the whole subtree below it.
        entries.push_back(std::move(entry));
    }
    return entries;
}

// From here on there is one to_json per structure, each starting with an empty object. Required
// structures go through Whole, optional ones through PutPtr, and containers through ListToJson or
// MapToJson; nlohmann::json finds the functions by argument type.
void to_json(Json& j, UserDefinedType const& t) {
    j = Json::object();
    j["resource_type"] = t.resourceType;
    j["resource_id"] = t.resourceId;
}
// Declared ahead because the two types write each other: the function below reaches this one
// through PutPtr, and this one leads back to Type.
void to_json(Json& j, GenericInstantiation const& g);
// Writes four members whatever the category. A builtin type gives its category, its name and two
// nulls, five nodes counting the object.
void to_json(Json& j, Type const& t) {
    j = Json::object();
    PutEnum(j, "category", t.category);
    PutEnum(j, "builtin_type", t.builtinType);
    PutPtr(j, "user_defined_type", t.userDefinedType);
    PutPtr(j, "generic_instantiation", t.genericInstantiation);
}
void to_json(Json& j, GenericInstantiation const& g) {
    j = Json::object();
    PutEnum(j, "generic_type", g.genericType);
    PutPtr(j, "element_type", g.elementType);
    PutPtr(j, "map_key_type", g.mapKeyType);
    PutPtr(j, "map_value_type", g.mapValueType);
}
// A string primitive comes out as its type, its text and three nulls.
void to_json(Json& j, PrimitiveValue const& p) {
    j = Json::object();
    PutEnum(j, "type", p.type);
    Put(j, "boolean_value", p.booleanValue);
    Put(j, "double_value", p.doubleValue);
    Put(j, "long_value", p.longValue);
    Put(j, "string_value", p.stringValue);
}
void to_json(Json& j, ConstantValue const& c) {
    j = Json::object();
    PutEnum(j, "category", c.category);
    PutPtr(j, "primitive_value", c.primitiveValue);
    // Put cannot serve here, because the elements are shared pointers to structures; ListToJson
    // dereferences them and refuses null ones.
    if (c.listValue) {
        j["list_value"] = ListToJson(*c.listValue);
    } else {
        j["list_value"] = nullptr;
    }
}
void to_json(Json& j, LifecycleInfo const& l) {
    j = Json::object();
    j["deprecated"] = l.deprecated;
}
// Both the type and the value are required, so a constant lacking either throws.
void to_json(Json& j, ConstantInfo const& c) {
    j = Json::object();
    j["type"] = Whole(c.type);
    j["value"] = Whole(c.value);
    j["documentation"] = c.documentation;
    PutPtr(j, "lifecycle", c.lifecycle);
}
// Six members, of which four are null for an element built here: the type and one value are set.
void to_json(Json& j, ElementValue const& e) {
    j = Json::object();
    PutEnum(j, "type", e.type);
    Put(j, "long_value", e.longValue);
    Put(j, "string_value", e.stringValue);
    Put(j, "list_value", e.listValue);
    Put(j, "structure_id", e.structureId);
    Put(j, "structure_ids", e.structureIds);
}
void to_json(Json& j, ElementMap const& m) {
    j = Json::object();
    j["elements"] = MapToJson(m.elements);
}
void to_json(Json& j, FieldInfo const& f) {
    j = Json::object();
    j["name"] = f.name;
    j["type"] = Whole(f.type);
    j["metadata"] = MapToJson(f.metadata);
    j["documentation"] = f.documentation;
    PutPtr(j, "lifecycle", f.lifecycle);
}
void to_json(Json& j, ErrorInfo const& e) {
    j = Json::object();
    j["structure_id"] = e.structureId;
    j["documentation"] = e.documentation;
    PutPtr(j, "lifecycle", e.lifecycle);
}
void to_json(Json& j, OperationResultInfo const& r) {
    j = Json::object();
    j["type"] = Whole(r.type);
    j["metadata"] = MapToJson(r.metadata);
    j["documentation"] = r.documentation;
}
// The output goes through Whole, so an operation that returns nothing must still carry a result of
// type VOID.
void to_json(Json& j, OperationInfo const& o) {
    j = Json::object();
    j["name"] = o.name;
    j["params"] = ListToJson(o.params);
    j["output"] = Whole(o.output);
    j["errors"] = ListToJson(o.errors);
    j["metadata"] = MapToJson(o.metadata);
    j["documentation"] = o.documentation;
    PutPtr(j, "lifecycle", o.lifecycle);
}
void to_json(Json& j, EnumerationValueInfo const& v) {
    j = Json::object();
    j["value"] = v.value;
    j["metadata"] = MapToJson(v.metadata);
    j["documentation"] = v.documentation;
    PutPtr(j, "lifecycle", v.lifecycle);
}
void to_json(Json& j, EnumerationInfo const& e) {
    j = Json::object();
    j["name"] = e.name;
    j["values"] = ListToJson(e.values);
    j["metadata"] = MapToJson(e.metadata);
    j["documentation"] = e.documentation;
    PutPtr(j, "lifecycle", e.lifecycle);
}
// Fields form a list because their order is part of the model; enumerations and constants are maps
// and come out sorted by key.
void to_json(Json& j, StructureInfo const& s) {
    j = Json::object();
    j["name"] = s.name;
    PutEnum(j, "type", s.type);
    j["enumerations"] = MapToJson(s.enumerations);
    j["constants"] = MapToJson(s.constants);
    j["fields"] = ListToJson(s.fields);
    j["metadata"] = MapToJson(s.metadata);
    j["documentation"] = s.documentation;
    PutPtr(j, "lifecycle", s.lifecycle);
}
void to_json(Json& j, ServiceInfo const& s) {
    j = Json::object();
    j["name"] = s.name;
    j["operations"] = MapToJson(s.operations);
    j["structures"] = MapToJson(s.structures);
    j["enumerations"] = MapToJson(s.enumerations);
    j["constants"] = MapToJson(s.constants);
    j["metadata"] = MapToJson(s.metadata);
    j["documentation"] = s.documentation;
    PutPtr(j, "lifecycle", s.lifecycle);
}
void to_json(Json& j, PackageInfo const& p) {
    j = Json::object();
    j["name"] = p.name;
    j["structures"] = MapToJson(p.structures);
    j["enumerations"] = MapToJson(p.enumerations);
    j["services"] = MapToJson(p.services);
    j["metadata"] = MapToJson(p.metadata);
    j["documentation"] = p.documentation;
}
void to_json(Json& j, ComponentInfo const& c) {
    j = Json::object();
    j["name"] = c.name;
    j["packages"] = MapToJson(c.packages);
    j["metadata"] = MapToJson(c.metadata);
    j["documentation"] = c.documentation;
}
// The entry point for a whole document: one assignment from a ComponentData walks the entire model
// by recursion, as deep as the model is nested.
void to_json(Json& j, ComponentData const& c) {
    j = Json::object();
    j["info"] = Whole(c.info);
    j["fingerprint"] = c.fingerprint;
}

// -- Reading. An absent or null optional field reads as unset.

template <class E>
E EnumFrom(Json const& j) {
    // Borrows the string inside the document rather than copying it, so recognizing a name costs
    // no allocation. A value that is not a string makes get_ref throw.
    auto const& text = j.get_ref<std::string const&>();
    auto const& names = Names<E>::values;
    // A linear search; the position found is the enumerator. "STRING" as a BuiltinType matches at
    // i = 4 after five comparisons.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (text == names[i]) return static_cast<E>(i);
    // An unfamiliar name stops the whole read; there is no fallback value.
    throw std::invalid_argument("unknown enumeration value");
}

template <class E>
void TakeEnum(Json const& j, char const* name, E& e) {
    // For a required enumeration: at throws when the member is absent, and a null fails in
    // EnumFrom because it is not a string.
    e = EnumFrom<E>(j.at(name));
}

template <class E>
void TakeEnum(Json const& j, char const* name, std::optional<E>& e) {
    // Looks the member up once and keeps the iterator, where a test followed by at would search
    // twice.
    auto it = j.find(name);
    if (it != j.end() && !it->is_null()) e = EnumFrom<E>(*it);
}

template <class T>
void Take(Json const& j, char const* name, std::optional<T>& field) {
    auto it = j.find(name);
    // The word template is required because the type of the iterator depends on deduction inside a
    // template; without it the < would parse as a comparison. When the member is absent or null
    // the field keeps what it had, which is unset for a freshly made object.
    if (it != j.end() && !it->is_null()) field = it->template get<T>();
}

// Creates the object first and fills it in place, then returns it as a pointer to const. If
// from_json throws, the half-filled object is released with p.
template <class T>
std::shared_ptr<T const> Make(Json const& j) {
    auto p = std::make_shared<T>();
    // An unqualified call, so the overload is found by the type of *p when the template is
    // instantiated, even though the overloads come later.
    from_json(j, *p);
    return p;
}

// The reading side of Whole: an absent member throws.
template <class T>
void TakeWhole(Json const& j, char const* name, std::shared_ptr<T const>& p) {
    p = Make<T>(j.at(name));
}

// The reading side of PutPtr. The pointer is left alone for null or absent, so the caller's object
// must start out empty, as those from Make do.
template <class T>
void TakePtr(Json const& j, char const* name, std::shared_ptr<T const>& p) {
    auto it = j.find(name);
    if (it != j.end() && !it->is_null()) p = Make<T>(*it);
}

// Keeps the array's order, which matters for fields and parameters.
template <class T>
List<T> ListFromJson(Json const& j) {
    List<T> list;
    for (auto const& e : j) list.push_back(Make<T>(e));
    return list;
}

// Expects the array of key and value objects that MapToJson writes; an entry lacking either member
// throws.
template <class T>
Map<T> MapFromJson(Json const& j) {
    Map<T> map;
    for (auto const& entry : j) {
        // The value is built before the map is searched, so a duplicate costs a full read before
        // it is refused. Refusing it matters because try_emplace would otherwise keep the first
        // entry and lose the second unnoticed.
        if (!map.try_emplace(entry.at("key").get<std::string>(), Make<T>(entry.at("value"))).second)
            throw std::invalid_argument("duplicate map key");
    }
    return map;
}

// The from_json functions mirror the to_json ones member by member: at for what must be there,
// Take, TakeEnum and TakePtr for what may be null. A member added to a structure needs a line in
// both.
void from_json(Json const& j, UserDefinedType& t) {
    j.at("resource_type").get_to(t.resourceType);
    j.at("resource_id").get_to(t.resourceId);
}
// Declared ahead for the same reason as its writing counterpart: reading a Type can read a
// GenericInstantiation, which reads Types again.
void from_json(Json const& j, GenericInstantiation& g);
// Does not check that the category agrees with the members that are set; it takes each one as it
// finds it.
void from_json(Json const& j, Type& t) {
    TakeEnum(j, "category", t.category);
    TakeEnum(j, "builtin_type", t.builtinType);
    TakePtr(j, "user_defined_type", t.userDefinedType);
    TakePtr(j, "generic_instantiation", t.genericInstantiation);
}
void from_json(Json const& j, GenericInstantiation& g) {
    TakeEnum(j, "generic_type", g.genericType);
    TakePtr(j, "element_type", g.elementType);
    TakePtr(j, "map_key_type", g.mapKeyType);
    TakePtr(j, "map_value_type", g.mapValueType);
}
void from_json(Json const& j, PrimitiveValue& p) {
    TakeEnum(j, "type", p.type);
    Take(j, "boolean_value", p.booleanValue);
    Take(j, "double_value", p.doubleValue);
    Take(j, "long_value", p.longValue);
    Take(j, "string_value", p.stringValue);
}
void from_json(Json const& j, ConstantValue& c) {
    TakeEnum(j, "category", c.category);
    TakePtr(j, "primitive_value", c.primitiveValue);
    // Read by hand, since Take would ask the library to convert a list of shared pointers, for
    // which no conversion is given here.
    auto it = j.find("list_value");
    if (it != j.end() && !it->is_null()) c.listValue = ListFromJson<PrimitiveValue>(*it);
}
void from_json(Json const& j, LifecycleInfo& l) { j.at("deprecated").get_to(l.deprecated); }
void from_json(Json const& j, ConstantInfo& c) {
    TakeWhole(j, "type", c.type);
    TakeWhole(j, "value", c.value);
    j.at("documentation").get_to(c.documentation);
    TakePtr(j, "lifecycle", c.lifecycle);
}
void from_json(Json const& j, ElementValue& e) {
    TakeEnum(j, "type", e.type);
    Take(j, "long_value", e.longValue);
    Take(j, "string_value", e.stringValue);
    Take(j, "list_value", e.listValue);
    Take(j, "structure_id", e.structureId);
    Take(j, "structure_ids", e.structureIds);
}
void from_json(Json const& j, ElementMap& m) { m.elements = MapFromJson<ElementValue>(j.at("elements")); }
void from_json(Json const& j, FieldInfo& f) {
    j.at("name").get_to(f.name);
    TakeWhole(j, "type", f.type);
    f.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(f.documentation);
    TakePtr(j, "lifecycle", f.lifecycle);
}
void from_json(Json const& j, ErrorInfo& e) {
    j.at("structure_id").get_to(e.structureId);
    j.at("documentation").get_to(e.documentation);
    TakePtr(j, "lifecycle", e.lifecycle);
}
void from_json(Json const& j, OperationResultInfo& r) {
    TakeWhole(j, "type", r.type);
    r.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(r.documentation);
}
// Assigning each container replaces what the object held, so the function gives the same result on
// a used object for these members, while a null lifecycle would leave an old one in place.
void from_json(Json const& j, OperationInfo& o) {
    j.at("name").get_to(o.name);
    o.params = ListFromJson<FieldInfo>(j.at("params"));
    TakeWhole(j, "output", o.output);
    o.errors = ListFromJson<ErrorInfo>(j.at("errors"));
    o.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(o.documentation);
    TakePtr(j, "lifecycle", o.lifecycle);
}
void from_json(Json const& j, EnumerationValueInfo& v) {
    j.at("value").get_to(v.value);
    v.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(v.documentation);
    TakePtr(j, "lifecycle", v.lifecycle);
}
void from_json(Json const& j, EnumerationInfo& e) {
    j.at("name").get_to(e.name);
    e.values = ListFromJson<EnumerationValueInfo>(j.at("values"));
    e.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(e.documentation);
    TakePtr(j, "lifecycle", e.lifecycle);
}
// enumerations, constants, fields and metadata have to be present even when empty; the writing
// side guarantees that by writing empty arrays.
void from_json(Json const& j, StructureInfo& s) {
    j.at("name").get_to(s.name);
    TakeEnum(j, "type", s.type);
    s.enumerations = MapFromJson<EnumerationInfo>(j.at("enumerations"));
    s.constants = MapFromJson<ConstantInfo>(j.at("constants"));
    s.fields = ListFromJson<FieldInfo>(j.at("fields"));
    s.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(s.documentation);
    TakePtr(j, "lifecycle", s.lifecycle);
}
void from_json(Json const& j, ServiceInfo& s) {
    j.at("name").get_to(s.name);
    s.operations = MapFromJson<OperationInfo>(j.at("operations"));
    s.structures = MapFromJson<StructureInfo>(j.at("structures"));
    s.enumerations = MapFromJson<EnumerationInfo>(j.at("enumerations"));
    s.constants = MapFromJson<ConstantInfo>(j.at("constants"));
    s.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(s.documentation);
    TakePtr(j, "lifecycle", s.lifecycle);
}
void from_json(Json const& j, PackageInfo& p) {
    j.at("name").get_to(p.name);
    p.structures = MapFromJson<StructureInfo>(j.at("structures"));
    p.enumerations = MapFromJson<EnumerationInfo>(j.at("enumerations"));
    p.services = MapFromJson<ServiceInfo>(j.at("services"));
    p.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(p.documentation);
}
void from_json(Json const& j, ComponentInfo& c) {
    j.at("name").get_to(c.name);
    c.packages = MapFromJson<PackageInfo>(j.at("packages"));
    c.metadata = MapFromJson<ElementMap>(j.at("metadata"));
    j.at("documentation").get_to(c.documentation);
}
// Where json.get<ComponentData>() enters: everything below info is made by Make as separate shared
// objects, and the fingerprint is copied out of the document.
void from_json(Json const& j, ComponentData& c) {
    TakeWhole(j, "info", c.info);
    j.at("fingerprint").get_to(c.fingerprint);
}

// -- The same model as NativeComponent.

std::shared_ptr<Type const> MakeType(Shape const& shape) {
    auto type = std::make_shared<Type>();
    switch (shape.kind) {
        case Shape::BUILTIN:
            type->category = TypeCategory::BUILTIN;
            // Casts the same number that NativeType hands to the bindings' enumeration, so both
            // sides name the same builtin type as long as the orders match.
            type->builtinType = static_cast<BuiltinType>(shape.builtin);
            break;
        case Shape::STRUCTURE:
        case Shape::ENUMERATION:
            type->category = TypeCategory::USER_DEFINED;
            // Takes the resource types from the bindings' constants, so the reference cannot drift
            // from them in these strings.
            type->userDefinedType = std::make_shared<UserDefinedType const>(
                UserDefinedType{shape.kind == Shape::STRUCTURE ? Mm::StructureSvc::Constants::RESOURCE_TYPE
                                                               : Mm::EnumerationSvc::Constants::RESOURCE_TYPE,
                                shape.id});
            break;
        case Shape::GENERIC: {
            type->category = TypeCategory::GENERIC;
            auto generic = std::make_shared<GenericInstantiation>();
            generic->genericType = static_cast<GenericType>(shape.generic);
            // Mirrors NativeType: key and value for a map, one element type for the rest.
            if (shape.generic == kMap) {
                generic->mapKeyType = MakeType(shape.args[0]);
                generic->mapValueType = MakeType(shape.args[1]);
            } else {
                generic->elementType = MakeType(shape.args[0]);
            }
            type->genericInstantiation = std::move(generic);
            break;
        }
    }
    return type;
}

std::shared_ptr<ElementMap const> Element(std::string const& name, std::shared_ptr<ElementValue const> v) {
    // Three levels of braces: the ElementMap, its map, and the single pair of name and value.
    return std::make_shared<ElementMap const>(ElementMap{{{name, std::move(v)}}});
}

// Has to make the same choices as NativeStructureMetadata, the multiples of 5 included, or the two
// sides would convert different amounts of data.
Metadata StructureMetadata(int i) {
    Metadata m;
    auto name = std::make_shared<ElementValue>();
    name->type = ElementType::STRING;
    name->stringValue = StructureName(i);
    m.emplace(Mm::MetadataIdentifierSvc::Constants::CANONICAL_NAME, Element("name", name));
    if (i % 5 == 0) {
        auto from = std::make_shared<ElementValue>();
        from->type = ElementType::STRUCTURE_REFERENCE;
        from->structureId = StructureId(i + 1);
        m.emplace(Mm::MetadataIdentifierSvc::Constants::HAS_FIELDS_OF, Element("value", from));
    }
    return m;
}

Metadata FieldMetadata(int j) {
    Metadata m;
    // The same fields 0, 3, 6 and 9 as on the bindings' side.
    if (j % 3 != 0) return m;
    auto types = std::make_shared<ElementValue>();
    types->type = ElementType::STRING_LIST;
    types->listValue = std::list<std::string>{kPackage + ".item", kPackage + ".group"};
    m.emplace(Mm::MetadataIdentifierSvc::Constants::RESOURCE, Element("value", types));
    return m;
}

std::shared_ptr<LifecycleInfo const> Lifecycle(bool deprecated) {
    // Not deprecated means a null pointer, written as null, matching the unset optional on the
    // other side.
    return deprecated ? std::make_shared<LifecycleInfo const>(LifecycleInfo{true}) : nullptr;
}

std::shared_ptr<FieldInfo const> Field(std::string const& name, Shape const& shape, int j) {
    // Filled by position, so the order of the members of FieldInfo matters here. Index 7 is the
    // one deprecated field.
    return std::make_shared<FieldInfo const>(
        FieldInfo{name, MakeType(shape), FieldMetadata(j), Documentation(name), Lifecycle(j == 7)});
}

// The number of values comes from the caller, five for the package's enumerations and three for a
// nested one.
std::shared_ptr<EnumerationInfo const> Enumeration(std::string const& name, int values) {
    auto e = std::make_shared<EnumerationInfo>();
    e->name = name;
    for (int v = 0; v < values; ++v)
        e->values.push_back(std::make_shared<EnumerationValueInfo const>(EnumerationValueInfo{
            "VALUE_" + std::to_string(v), {}, Documentation("value " + std::to_string(v)), nullptr}));
    e->documentation = Documentation(name);
    return e;
}

// The counterpart of NativeConstant: category, value and declared type all follow the flag.
std::shared_ptr<ConstantInfo const> Constant(std::string const& text, bool list) {
    auto primitive = [](std::string const& s) {
        auto p = std::make_shared<PrimitiveValue>();
        p->type = PrimitiveType::STRING;
        p->stringValue = s;
        return std::shared_ptr<PrimitiveValue const>(p);
    };
    auto value = std::make_shared<ConstantValue>();
    value->category = list ? ConstantCategory::LIST : ConstantCategory::PRIMITIVE;
    if (list) {
        value->listValue = List<PrimitiveValue>{primitive(text), primitive(text + ".v2")};
    } else {
        value->primitiveValue = primitive(text);
    }
    auto const shape = list ? Generic(kList, {Builtin(kString)}) : Builtin(kString);
    return std::make_shared<ConstantInfo const>(
        ConstantInfo{MakeType(shape), value, Documentation("constant"), nullptr});
}

// Repeats the remainders of NativeStructure. Here the members are filled in place, while the
// bindings' objects are given finished containers; the resulting models correspond.
std::shared_ptr<StructureInfo const> Structure(int i) {
    auto s = std::make_shared<StructureInfo>();
    s->name = StructureName(i);
    s->type = i % 10 == 9 ? StructureType::ERROR : StructureType::STRUCTURE;
    if (i % 10 == 0) s->enumerations.emplace(kPackage + ".item" + Two(i) + ".kind", Enumeration("Kind", 3));
    if (i % 5 == 0) {
        s->constants.emplace("RESOURCE_TYPE", Constant(StructureId(i), false));
        if (i % 10 == 0) s->constants.emplace("VERSIONS", Constant("1", true));
    }
    for (int j = 0; j < kFieldsPerStructure; ++j) s->fields.push_back(Field(kFieldNames[j], FieldShape(i, j), j));
    s->metadata = StructureMetadata(i);
    s->documentation = Documentation(StructureName(i));
    s->lifecycle = Lifecycle(i % 25 == 24);
    return s;
}

// Same operations, errors and results as NativeService.
std::shared_ptr<ServiceInfo const> Service(int s) {
    auto service = std::make_shared<ServiceInfo>();
    for (int o = 0; o < kOperationCount; ++o) {
        auto op = std::make_shared<OperationInfo>();
        op->name = kOperations[o];
        for (auto const& [name, shape] : OperationParams(s, o)) op->params.push_back(Field(name, shape, 1));
        op->errors.push_back(std::make_shared<ErrorInfo const>(
            ErrorInfo{"com.zelkor.ruxa.std.errors.not_found", Documentation("missing item"), nullptr}));
        op->errors.push_back(std::make_shared<ErrorInfo const>(
            ErrorInfo{"com.zelkor.ruxa.std.errors.invalid_argument", Documentation("refused input"), nullptr}));
        op->output = std::make_shared<OperationResultInfo const>(
            OperationResultInfo{MakeType(OperationResult(s, o)), {}, Documentation("result")});
        op->documentation = Documentation(kOperations[o]);
        // Comes last in the loop body because it moves op away; after it op is empty and nothing
        // more may be set through it. The pointer turns into one to const on the way in.
        service->operations.emplace(ServiceId(s) + "." + kOperations[o], std::move(op));
    }
    service->name = "Service" + std::to_string(s);
    service->constants.emplace("RESOURCE_TYPE", Constant(StructureId(s), false));
    service->documentation = Documentation("service");
    return service;
}

// Must stay in step with NativeComponent, since the two results are what the paired benchmarks
// convert. The checks compare each side with itself and FieldCount with kFields, so a difference
// in names or metadata between the sides would go unnoticed.
std::shared_ptr<ComponentData const> Component() {
    auto package = std::make_shared<PackageInfo>();
    package->name = kPackage;
    for (int i = 0; i < kStructures; ++i) package->structures.emplace(StructureId(i), Structure(i));
    for (int e = 0; e < kEnumerations; ++e)
        package->enumerations.emplace(EnumerationId(e), Enumeration(EnumerationName(e), kValuesPerEnumeration));
    for (int s = 0; s < kServices; ++s) package->services.emplace(ServiceId(s), Service(s));
    package->documentation = Documentation("package");
    auto info = std::make_shared<ComponentInfo>();
    info->name = "inventory";
    info->packages.emplace(kPackage, std::move(package));
    info->documentation = Documentation("component");
    return std::make_shared<ComponentData const>(ComponentData{std::move(info), "3f9a1c07e2b54d18"});
}

}  // namespace Ref

// ---- Sizes and checks ----

// The nodes of a value tree: every value, a field's or an element's, counted where it occurs
// (the shared unset optional once per field that holds it).
std::size_t ValueNodes(ValuePtr const& root) {
    // Walks with its own stack of pointers instead of recursing, so the depth of the value does
    // not use up the call stack. The pointers are borrowed; the caller's root keeps the tree
    // alive.
    std::size_t nodes = 0;
    std::vector<Ruxa::Data::DataValue const*> pending{root.get()};
    while (!pending.empty()) {
        auto const* v = pending.back();
        pending.pop_back();
        // An empty pointer is skipped before the count, so an empty root gives 0.
        if (!v) continue;
        ++nodes;
        switch (v->type()) {
            // An optional is a node itself, and what it holds is another: an optional set to a
            // list of two strings counts 1 + 1 + 2 = 4, an unset one counts 1.
            case DataType::OPTIONAL:
                if (static_cast<Ruxa::Data::OptionalValue const&>(*v).isSet())
                    pending.push_back(static_cast<Ruxa::Data::OptionalValue const&>(*v).value().get());
                break;
            case DataType::LIST:
                for (auto const& e : static_cast<Ruxa::Data::ListValue const&>(*v).values()) pending.push_back(e.get());
                break;
            case DataType::STRUCTURE:
            // Errors and structures share the compound base and are walked alike; field names are
            // not counted.
            case DataType::ERROR:
                for (auto const& [name, f] : static_cast<Ruxa::Data::CompoundValue const&>(*v).fields())
                    pending.push_back(f.get());
                break;
            // The remaining types count as leaves.
            default: break;
        }
    }
    return nodes;
}

// Counts the document's values, nulls included, but not the names of an object's members: {"key":
// "a", "value": null} is 3 nodes. A set optional adds no node of its own here as it does in
// ValueNodes, so the two sides' figures per node have different divisors.
std::size_t JsonNodes(Json const& root) {
    std::size_t nodes = 0;
    std::vector<Json const*> pending{&root};
    while (!pending.empty()) {
        auto const* j = pending.back();
        pending.pop_back();
        ++nodes;
        // True for objects and arrays; iterating an object yields its member values.
        if (j->is_structured())
            for (auto const& e : *j) pending.push_back(&e);
    }
    return nodes;
}

// Structures and fields of the first package: checks that a result is whole.
std::size_t FieldCount(Mm::ComponentData const& c) {
    // Adds up the fields over every package and structure, 50 * 10 = 500 for this model. Operation
    // parameters are not included. It follows info without a check, so it may be called only on a
    // successful result.
    std::size_t n = 0;
    for (auto const& [id, p] : c.info()->packages())
        for (auto const& [sid, s] : p->structures()) n += s->fields().size();
    return n;
}

// The same count on the reference, for the check of what was read from JSON.
std::size_t FieldCount(Ref::ComponentData const& c) {
    std::size_t n = 0;
    for (auto const& [id, p] : c.info->packages)
        for (auto const& [sid, s] : p->structures) n += s->fields.size();
    return n;
}

// The count a whole model must give. The cast comes before the multiplication, so the product is
// computed as std::size_t.
constexpr std::size_t kFields = static_cast<std::size_t>(kStructures) * kFieldsPerStructure;

using Bench::Localizer;
using Bench::ToValue;

// The inputs, made once per program and kept.
std::shared_ptr<Mm::ComponentData const> const& NativeInput() {
    // A local static is made by the first caller and shared by all later ones. Callers must ask
    // for it before their timed loop, or the building would be measured.
    static auto const made = NativeComponent();
    return made;
}
std::shared_ptr<Ref::ComponentData const> const& RefInput() {
    static auto const made = Ref::Component();
    return made;
}
ValuePtr const& ValueInput() {
    // Converts the kept native input, so asking for this one also makes that one.
    static ValuePtr const made = ToValue(*NativeInput());
    return made;
}
Json const& JsonInput() {
    // The assignment runs the whole to_json chain once.
    static Json const made = *RefInput();
    return made;
}

// Heap allocations of the timed loop, per iteration and per node of the converted tree.
class Counting {
public:
    // The node count is an argument and so is computed before the constructor runs; the
    // allocations of counting, and of making an input on first use, come before start_ is read and
    // are left out.
    Counting(benchmark::State& state, std::size_t nodes) : state_(state), nodes_(nodes), start_(Bench::allocations) {}
    void Stop() {
        // Read first, because adding the counters below allocates too. The count covers calls to
        // new on this thread, not frees.
        auto const made = static_cast<double>(Bench::allocations - start_);
        auto const iterations = static_cast<double>(state_.iterations());
        // No iterations means the benchmark was skipped before its loop; returning here avoids
        // dividing by zero.
        if (iterations == 0) return;
        state_.counters["nodes"] = static_cast<double>(nodes_);
        // With 3000 allocations in 100 iterations this is 30, and with 60 nodes the next figure is
        // 0.5.
        state_.counters["allocs"] = made / iterations;
        // Benchmarks whose answer is not the model pass 0 nodes and get no figure per node.
        if (nodes_ > 0) state_.counters["allocs/node"] = made / iterations / static_cast<double>(nodes_);
    }

private:
    // A reference, so the object must not outlive the benchmark function that owns the state.
    benchmark::State& state_;
    std::size_t nodes_;
    std::uint64_t start_;
};

// ---- One ComponentData, both ways ----

void BM_Metamodel_ToValue(benchmark::State& state) {
    // The two inputs and the localizer are fetched before the loop, so that their one-time cost
    // stays outside it.
    auto const& native = *NativeInput();
    auto const& localizer = Localizer();
    std::list<BaseMessage> messages;
    // Asks for the converted value only to count its nodes; the loop makes its own.
    Counting counting(state, ValueNodes(ValueInput()));
    for (auto _ : state) {
        // Declared inside the loop so that its release at the end of the body falls in the timed
        // part.
        ValuePtr out;
        bool const ok = NativeToValueAdapter::Adapt(native, &out, messages, localizer);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.get());
    }
    // Tested once after the loop, since messages collects from every iteration. Reporting an error
    // makes the harness drop the timing instead of showing the speed of a failing conversion.
    if (!messages.empty()) state.SkipWithError("conversion to a value failed");
    counting.Stop();
}

// Has no failure check of its own: an unset required structure would throw out of the loop.
void BM_Metamodel_ToValue_Json(benchmark::State& state) {
    auto const& native = *RefInput();
    Counting counting(state, JsonNodes(JsonInput()));
    for (auto _ : state) {
        Json out = native;
        benchmark::DoNotOptimize(out);
    }
    counting.Stop();
}

// The conversion to a value in its two halves, each timed alone: making the value or the
// document (free:0), and freeing it (free:1).
template <class Make>
void TimeHalves(benchmark::State& state, Make const& make) {
    using Clock = std::chrono::steady_clock;
    // Both halves run in every iteration whichever is reported, so the allocator sees the same
    // sequence of making and freeing in both variants.
    for (auto _ : state) {
        auto const start = Clock::now();
        auto made = make();
        auto const middle = Clock::now();
        // Keeps the result alive as far as the compiler knows, so that making it cannot be
        // dropped. The result type must offer get and reset, as a shared or unique pointer does.
        benchmark::DoNotOptimize(made.get());
        // Frees explicitly, because leaving it to the end of the scope would put the release after
        // the last clock reading.
        made.reset();
        auto const end = Clock::now();
        // The benchmark's argument picks the half: with readings at 0, 30 and 40 microseconds,
        // argument 0 reports 30 and argument 1 reports 10. The value is used only because the
        // registrations below ask for manual time.
        state.SetIterationTime(std::chrono::duration<double>(state.range(0) ? end - middle : middle - start).count());
    }
}

// The result of Adapt is not tested in the lambda; a failure shows through messages after the
// loop.
void BM_Metamodel_ToValue_Halves(benchmark::State& state) {
    auto const& native = *NativeInput();
    auto const& localizer = Localizer();
    std::list<BaseMessage> messages;
    TimeHalves(state, [&] {
        ValuePtr out;
        NativeToValueAdapter::Adapt(native, &out, messages, localizer);
        return out;
    });
    if (!messages.empty()) state.SkipWithError("conversion to a value failed");
}

void BM_Metamodel_ToValue_Json_Halves(benchmark::State& state) {
    auto const& native = *RefInput();
    // The document sits behind a unique_ptr to give TimeHalves its get and reset, which adds one
    // allocation to the first half and one free to the second.
    TimeHalves(state, [&] { return std::make_unique<Json>(native); });
}
void BM_Metamodel_FromValue(benchmark::State& state) {
    auto const& value = ValueInput();
    std::list<BaseMessage> messages;
    {
        // Read back and written again, the value is the same.
        Mm::ComponentData check;
        // The order matters: the conversion must have succeeded before FieldCount follows info,
        // and the cheap count comes before the text comparison of two whole trees. The check lives
        // in its own block, so its object is freed before counting starts.
        if (!ValueToNativeAdapter::Adapt(value, &check, messages) || FieldCount(check) != kFields ||
            ToValue(check)->ToString() != value->ToString())
            state.SkipWithError("conversion from a value failed");
    }
    Counting counting(state, ValueNodes(value));
    for (auto _ : state) {
        // A new object per iteration; reading into a used one would measure freeing the old
        // contents in the middle of the conversion.
        Mm::ComponentData native;
        bool const ok = ValueToNativeAdapter::Adapt(value, &native, messages);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(native);
    }
    if (!messages.empty()) state.SkipWithError("conversion from a value failed");
    counting.Stop();
}

void BM_Metamodel_FromValue_Json(benchmark::State& state) {
    auto const& json = JsonInput();
    // Stays alive through the loop, but its allocations come before the counting starts.
    auto const check = json.get<Ref::ComponentData>();
    // Writes the result again and compares whole documents. Object members compare regardless of
    // insertion order, arrays by position, which works because maps are written in key order.
    if (FieldCount(check) != kFields || Json(check) != json) state.SkipWithError("conversion from JSON failed");
    Counting counting(state, JsonNodes(json));
    for (auto _ : state) {
        auto native = json.get<Ref::ComponentData>();
        benchmark::DoNotOptimize(native);
    }
    counting.Stop();
}

// The same, in its two halves: reading the native object (free:0), and freeing it (free:1).
void BM_Metamodel_FromValue_Halves(benchmark::State& state) {
    // Fills the object behind the unique_ptr, whose own allocation is part of the first half.
    auto const& value = ValueInput();
    std::list<BaseMessage> messages;
    TimeHalves(state, [&] {
        auto native = std::make_unique<Mm::ComponentData>();
        ValueToNativeAdapter::Adapt(value, native.get(), messages);
        return native;
    });
    if (!messages.empty()) state.SkipWithError("conversion from a value failed");
}

void BM_Metamodel_FromValue_Json_Halves(benchmark::State& state) {
    auto const& json = JsonInput();
    // get returns by value and the result is then moved to the heap; that moves a pointer and a
    // string, not the model.
    TimeHalves(state, [&] { return std::make_unique<Ref::ComponentData>(json.get<Ref::ComponentData>()); });
}

// ---- ComponentSvc::Get in process ----

constexpr char const* kComponent = "inventory";

// Answers every Get with the same ComponentData, as a provider that keeps its model does.
class Components final : public Mm::ComponentSvc::AsyncServiceInterface {
public:
    // Shares the given model; no copy is made, so every answer is the same object.
    explicit Components(std::shared_ptr<Mm::ComponentData const> data) : data_(std::move(data)) {}

    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        // Completes the result before returning, as the other two methods do, so no answer is left
        // pending.
        result(std::list<std::string>{kComponent});
    }
    void Get(std::string const& componentId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<std::shared_ptr<Mm::ComponentData const>> const& result) override {
        // The return after the error keeps the result from being completed a second time with the
        // data.
        if (componentId != kComponent) {
            result.error(Ruxa::Core::StandardError("com.zelkor.ruxa.std.errors.not_found"));
            return;
        }
        // Hands over the shared pointer, so the provider itself adds next to nothing to the
        // measured call.
        result(data_);
    }
    void Fingerprint(std::string const& componentId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                     Ruxa::AsyncResult<std::string> const& result) override {
        if (componentId != kComponent) {
            result.error(Ruxa::Core::StandardError("com.zelkor.ruxa.std.errors.not_found"));
            return;
        }
        // Same identifier check as Get, but the answer is one short string, which is what makes it
        // a measure of the path itself.
        result(data_->fingerprint());
    }

private:
    std::shared_ptr<Mm::ComponentData const> data_;
};

// The client stub of a provider bound in process, made once.
std::shared_ptr<Mm::ComponentSvc::AsyncServiceStub> const& Client() {
    // The lambda runs once, at the first call. The setup is therefore outside the timed loops,
    // provided Client is called before them.
    static auto const client = [] {
        auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
        // Binds the provider to the same model the bare conversions use, and registers it before
        // any stub is handed out, so the first call finds it.
        invoker->Register(
            Mm::ComponentSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Components>(NativeInput())));
        return Mm::ComponentSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    }();
    return client;
}

using Answer = std::shared_ptr<Mm::ComponentData const>;

// The call is answered before Get returns: the invoker calls the provider in place.
void BM_Call_Get(benchmark::State& state) {
    // Makes one checked call before the timed ones, to tell a failing call from a fast one.
    auto const& client = Client();
    std::size_t fields = 0;
    std::string error;
    // Captures its locals by reference, which holds only because the answer arrives before Get
    // returns.
    Ruxa::AsyncResult<Answer>::Callback const callback = [&](boost::optional<Answer> const& answer,
                                                             std::shared_ptr<Ruxa::Data::ErrorValue const> const& e,
                                                             Ruxa::Progress const&) {
        if (e) error = e->name();
        // Two tests, as the optional may be empty and the pointer in it may be null.
        if (answer && *answer) fields = FieldCount(**answer);
    };
    client->Get(kComponent, nullptr, callback);
    // The joined message is a temporary that lives until the end of the full statement, so the
    // pointer is valid during the call. Skipping here means the loop below does not run.
    if (!error.empty() || fields != kFields) state.SkipWithError(("the call failed: " + error).c_str());
    // Counts the nodes of the answer only; the small input is left out of the divisor although its
    // allocations are counted.
    Counting counting(state, ValueNodes(ValueInput()));
    for (auto _ : state) {
        // Lives outside the callback so that the answer is released at the end of the iteration,
        // within the timed part.
        Answer received;
        client->Get(kComponent, nullptr,
                    Ruxa::AsyncResult<Answer>::Callback(
                        [&received](boost::optional<Answer> const& answer, auto const&, Ruxa::Progress const&) {
                            if (answer) received = *answer;
                        }));
        benchmark::DoNotOptimize(received.get());
    }
    counting.Stop();
}

// The fixed cost of a call: the same path with a string for an answer.
void BM_Call_Fingerprint(benchmark::State& state) {
    auto const& client = Client();
    // No node count, because the answer is a single string; only the allocations per iteration are
    // of interest.
    Counting counting(state, 0);
    for (auto _ : state) {
        std::string received;
        client->Fingerprint(
            kComponent, nullptr,
            Ruxa::AsyncResult<std::string>::Callback(
                [&received](boost::optional<std::string> const& answer, auto const&, Ruxa::Progress const&) {
                    if (answer) received = *answer;
                }));
        benchmark::DoNotOptimize(received);
    }
    counting.Stop();
}

// What the call converts, bare: its input and its output, each to a value and back, with a
// localizer made once.
void BM_Call_Conversions(benchmark::State& state) {
    // A shared pointer, not the object behind it, so the conversion is of the same type as the
    // operation's result and back below is one too.
    auto const& answer = NativeInput();
    auto const& localizer = Localizer();
    std::list<BaseMessage> messages;
    // The operation's parameters as a structure; its one member here is the identifier that
    // Client's calls pass.
    Mm::ComponentSvc::GetMethod::Input input;
    input.component_id = kComponent;
    Counting counting(state, ValueNodes(ValueInput()));
    for (auto _ : state) {
        // Four conversions follow in the order of a call: input out, input in, answer out, answer
        // in. Each reads what the one before it on the same side made, so they cannot be
        // reordered.
        ValuePtr inputValue;
        NativeToValueAdapter::Adapt(input, &inputValue, messages, localizer);
        Mm::ComponentSvc::GetMethod::Input received;
        ValueToNativeAdapter::Adapt(inputValue, &received, messages);
        ValuePtr outputValue;
        NativeToValueAdapter::Adapt(answer, &outputValue, messages, localizer);
        Answer back;
        ValueToNativeAdapter::Adapt(outputValue, &back, messages);
        benchmark::DoNotOptimize(received);
        benchmark::DoNotOptimize(back.get());
    }
    // One list serves all four conversions, so a message from any of them marks the run as failed.
    if (!messages.empty()) state.SkipWithError("a conversion failed");
    counting.Stop();
}

// Parts of what the call does beyond converting, one at a time.

// The provider checks the answer's value against the operation's output definition.
void BM_CallPart_CheckOutput(benchmark::State& state) {
    // Fetched once before the loop, so that only the check is timed.
    auto const definition = Mm::ComponentSvc::GetMethod::outputDef();
    // Converts the pointer rather than the object, giving the value the form the output definition
    // describes. It belongs to this call of the function and is not kept like ValueInput.
    ValuePtr const value = ToValue(NativeInput());
    std::list<BaseMessage> messages;
    Counting counting(state, ValueNodes(value));
    for (auto _ : state) {
        // Nothing is built for the caller here: what is measured is the walk over the value and
        // whatever the check allocates on the way.
        bool const ok = Ruxa::Data::CheckValue(*definition, value, messages);
        benchmark::DoNotOptimize(ok);
    }
    if (!messages.empty()) state.SkipWithError("the check failed");
    counting.Stop();
}

// The stub's conversion of the input: with a fresh localizer and locale settings per call.
void BM_CallPart_InputWithFreshLocalizer(benchmark::State& state) {
    Mm::ComponentSvc::GetMethod::Input input;
    input.component_id = kComponent;
    std::list<BaseMessage> messages;
    Counting counting(state, 0);
    for (auto _ : state) {
        ValuePtr value;
        // The overload without a localizer, which is the whole difference from the first
        // conversion in BM_Call_Conversions.
        bool const ok = NativeToValueAdapter::Adapt(input, &value, messages);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(value.get());
    }
    counting.Stop();
}

}  // namespace


// Registration runs before main, and only the function is recorded, so no input is built at that
// point. BENCHMARK_MAIN stands in conversions.cpp, which belongs to the same program.
BENCHMARK(BM_Metamodel_ToValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_ToValue_Json)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_FromValue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_FromValue_Json)->Unit(benchmark::kMicrosecond);
// The argument reaches TimeHalves as state.range(0), and its name makes the two runs show as
// free:0 and free:1. UseManualTime is essential: without it the harness would report its own
// clock, covering both halves in each run.
BENCHMARK(BM_Metamodel_ToValue_Halves)->ArgName("free")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_ToValue_Json_Halves)->ArgName("free")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_FromValue_Halves)->ArgName("free")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Metamodel_FromValue_Json_Halves)->ArgName("free")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
// Listed together so that the call, its bare conversions and its fixed cost can be read next to
// one another, followed by the two parts measured alone.
BENCHMARK(BM_Call_Get)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Call_Conversions)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Call_Fingerprint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallPart_CheckOutput)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallPart_InputWithFreshLocalizer)->Unit(benchmark::kMicrosecond);
