// The command-line metadata package and the root aggregate of a component's metadata:
// enumerations, annotation classes, native classes, type information, definitions, validation,
// identifier field maps, both conversions, and the command, namespace and source services from
// client stub to implementation.
#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/metadata_cli.h>
#include <ruxa/packages/metadata_info.h>
#include <ruxa/packages/std_errors.h>

#include "types.h"
#include "services.h"
#include "values.h"

namespace {

namespace Cli = Com::Zelkor::Ruxa::Metadata::Cli;
namespace Md = Com::Zelkor::Ruxa::Metadata;
namespace Mm = Com::Zelkor::Ruxa::Metadata::Metamodel;
namespace Root = Com::Zelkor::Ruxa;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Ruxa::BaseMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Core::MethodResult;
using Ruxa::Data::DataDefinition;
using Ruxa::Data::DataType;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::DefinitionType;
using Ruxa::Data::ErrorValue;
using Ruxa::Data::ListValue;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::StructDefinition;
using Ruxa::Data::StructRefDefinition;
using Ruxa::Data::StructValue;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using Ruxa::Metadata::StructInfo;
using Ruxa::Provider::AsyncApiInterface;
using namespace RuxaTest;

using Command = Cli::CommandSvc;
using Namespace = Cli::Namespace_Svc;
using Source = Cli::SourceSvc;
using FormatterType = Command::FormatterType;
using GenericType = Command::GenericType;
using SourceType = Md::SourceType;
using Activation = std::shared_ptr<AsyncActivation> const&;

using CommandIds = std::list<std::shared_ptr<Command::Identity const>>;
using NamespaceIds = std::list<std::shared_ptr<Namespace::Identity const>>;
using Options = std::list<std::shared_ptr<Command::OptionInfo const>>;
using Outputs = std::list<std::shared_ptr<Command::OutputInfo const>>;
using Components = std::map<std::string, std::shared_ptr<Root::ComponentInfo const>>;

// Ends in a dot so that wire names are made by appending to it, as in kCli + "command.identity".
// Wire names are the lower-case names used by type information, definitions, conversions and
// service lookups.
std::string const kCli = "com.zelkor.ruxa.metadata.cli.";
// Validation reports name the C++ class or operation, not the wire name, so their expected
// arguments start from this prefix. It ends in "::" so that "CommandSvc::Identity" or
// "SourceSvc::Create" can follow directly. The union reports are the exception and carry the kCli
// name.
std::string const kScope = "::Com::Zelkor::Ruxa::Metadata::Cli::";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kExists = "com.zelkor.ruxa.std.errors.already_exists";
std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// The ten structures of the package, then the two of the aggregate.
using Structures = std::tuple<Cli::ComponentInfo, Command::Identity, Command::OptionInfo, Command::OutputFieldInfo,
                              Command::OutputInfo, Command::Info, Namespace::Identity, Namespace::Info, Source::Info,
                              Source::CreateSpec, Root::ComponentInfo, Root::MetadataInfo>;

// The path comes first, then the name. Both are plain strings, so swapped arguments still compile;
// rendered values list the fields in name order, where "name" comes before "path".
std::shared_ptr<Command::Identity const> CommandId(std::string const& path, std::string const& name) {
    return std::make_shared<Command::Identity const>(path, name);
}
// Same argument order as CommandId. Several tests pass an empty path for a namespace at the top,
// which the recording helpers then show as "/a".
std::shared_ptr<Namespace::Identity const> NamespaceId(std::string const& path, std::string const& name) {
    return std::make_shared<Namespace::Identity const>(path, name);
}

// Builds the structure that carries undeclared fields. The name matches the one value-to-native
// conversion gives to the holder it makes, so hand-made and converted objects look alike. The
// fields may be listed in any order, because reports and rendered text come out sorted by field
// name.
std::shared_ptr<StructValue> Holder(std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
    return Struct("unknownFields", fields);
}

// ---------------------------------------------------------------------------------------------
// Enumerations and annotation classes

// The name table, the unknown value and the lookups of one enumeration or annotation class.
template <class E>
void ExpectNames(std::vector<std::string> const& names) {
    // The first name labels failures, so the list must hold at least one name.
    SCOPED_TRACE(names.front());
    int32_t const n = static_cast<int32_t>(names.size());
    // This must stop the helper, not merely report: the lines below index the table up to n + 1,
    // so a shorter table would be read past its end. It returns from this helper alone, and the
    // calling test goes on with its next enumeration.
    ASSERT_EQ(E::count, n);
    for (int32_t i = 0; i < n; ++i) {
        std::string const& name = names[static_cast<std::size_t>(i)];
        EXPECT_STREQ(E::Strings::values[i], name.c_str());
        // Position in the list is the expected index, so the names must be given in declaration
        // order. The round trip covers both directions: name to index here, index to name on the
        // next line.
        EXPECT_EQ(Ruxa::EnumFromString<E>(name).index, i);
        EXPECT_STREQ(Ruxa::EnumToString(E(i)), name.c_str());
    }
    // The table has two slots beyond the names: "_UNKNOWN" at n and a null end mark at n + 1. For
    // the six formatter types these are slots 6 and 7.
    EXPECT_STREQ(E::Strings::values[n], "_UNKNOWN");
    EXPECT_EQ(E::Strings::values[n + 1], nullptr);
    // Out of range, as int or as EnumType, is the unknown value: never an index past the table.
    for (E const& e : {E(), E(n + 1), E(-1), E(static_cast<typename E::EnumType>(n + 7))}) {
        // For FormatterType n is 6, so the default value, 7, -1 and 13 cast to the enum type must
        // come out as index 6, which is a slot the table really has.
        EXPECT_EQ(e.index, n);
        EXPECT_STREQ(Ruxa::EnumToString(e), "_UNKNOWN");
    }
}

TEST(CliEnumerations, NameTables) {
    // Changing the order of these names is a failure even if the set stays the same, since the
    // helper compares each name with its position. The annotation classes with one name have n =
    // 1, so their unknown index is 1.
    ExpectNames<FormatterType>({"SIMPLE", "TABLE", "JSON", "XML", "CSV", "HTML"});
    ExpectNames<GenericType>({"NONE", "OPTIONAL", "LIST", "OPTIONAL_LIST", "LIST_OPTIONAL"});
    ExpectNames<Source::InfoAnnotations::UnionTags>({"type"});
    ExpectNames<Source::InfoAnnotations::FilepathUnionCases>({"FILE"});
    ExpectNames<Source::InfoAnnotations::AddressUnionCases>({"REMOTE"});
    ExpectNames<Source::CreateSpecAnnotations::UnionTags>({"type"});
    ExpectNames<Source::CreateSpecAnnotations::FilepathUnionCases>({"FILE"});
    ExpectNames<Source::CreateSpecAnnotations::AddressUnionCases>({"REMOTE"});
}

TEST(CliEnumerations, ConstructionParsingAndNames) {
    // The index and the name are listed separately because they can disagree: a value may carry
    // received text that no table entry matches, and then the name shown is that text.
    struct Row {
        char const* what;
        FormatterType value;
        int32_t index;
        char const* name;
    };
    // Building a value from text keeps the text but does no lookup, so "JSON" gives index 6 that
    // way and index 2 through EnumFromString. The lookup wants the exact name: another case, a
    // leading blank or a trailing character leaves the index at 6, with the received text kept for
    // display.
    std::vector<Row> const rows{
        {"int 7", FormatterType(7), 6, "_UNKNOWN"},
        {"int -1", FormatterType(-1), 6, "_UNKNOWN"},
        {"int 5", FormatterType(5), 5, "HTML"},
        {"received text, not looked up", FormatterType(std::string("JSON")), 6, "JSON"},
        {"parsed name", Ruxa::EnumFromString<FormatterType>("JSON"), 2, "JSON"},
        {"lower case", Ruxa::EnumFromString<FormatterType>("json"), 6, "json"},
        {"leading blank", Ruxa::EnumFromString<FormatterType>(" JSON"), 6, " JSON"},
        {"a name and more", Ruxa::EnumFromString<FormatterType>("HTML!"), 6, "HTML!"},
        {"empty text", Ruxa::EnumFromString<FormatterType>(""), 6, "_UNKNOWN"},
        {"the unknown name", Ruxa::EnumFromString<FormatterType>("_UNKNOWN"), 6, "_UNKNOWN"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.value.index, row.index);
        EXPECT_STREQ(Ruxa::EnumToString(row.value), row.name);
        // The conversion back to the plain enum type must give the same number, including 6 for
        // unknown, so a switch over it sees one extra value beyond the six names.
        EXPECT_EQ(static_cast<int32_t>(static_cast<FormatterType::EnumType>(row.value)), row.index);
    }
    // Received "_UNKNOWN" leaves no text behind, so it cannot be told apart from a default value,
    // whereas "json" stays readable in the text member.
    EXPECT_TRUE(Ruxa::EnumFromString<FormatterType>("_UNKNOWN").text.empty());
    // OPTIONAL_LIST and LIST_OPTIONAL are easily confused neighbours, at 3 and 4. Swapping them
    // would change what an index means without changing the set of names.
    EXPECT_EQ(Ruxa::EnumFromString<GenericType>("OPTIONAL_LIST").index, 3);
}

TEST(CliAnnotations, CaseTests) {
    using CaseTest = std::function<boost::logic::tribool(std::string const&)>;
    // UnionCaseAnyEnumValue turns an annotation class into a question about a tag's text: is it
    // one of the names of this class? The definitions later in this file must give the same
    // answers through their caseTest().
    CaseTest const infoFile = Ruxa::Data::UnionCaseAnyEnumValue<Source::InfoAnnotations::FilepathUnionCases>();
    CaseTest const infoRemote = Ruxa::Data::UnionCaseAnyEnumValue<Source::InfoAnnotations::AddressUnionCases>();
    CaseTest const specFile = Ruxa::Data::UnionCaseAnyEnumValue<Source::CreateSpecAnnotations::FilepathUnionCases>();
    CaseTest const specRemote = Ruxa::Data::UnionCaseAnyEnumValue<Source::CreateSpecAnnotations::AddressUnionCases>();
    // Looping over addresses lets the next line tell which of the four tests is running, and so
    // which single name it should accept.
    for (auto const* test : {&infoFile, &infoRemote, &specFile, &specRemote}) {
        std::string const accepted = (test == &infoFile || test == &specFile) ? "FILE" : "REMOTE";
        for (std::string const text : {"FILE", "REMOTE", "file", "FILE ", "_UNKNOWN", ""}) {
            boost::logic::tribool const answer = (*test)(text);
            // This has to be asked separately. An indeterminate tribool converts to false, so the
            // cast below would take "cannot say" for a proper refusal.
            EXPECT_FALSE(boost::logic::indeterminate(answer)) << text;
            EXPECT_EQ(static_cast<bool>(answer), text == accepted) << accepted << " for " << text;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Native classes and type information

TEST(CliClasses, DefaultsConstructorsAndCopies) {
    // An enumeration nobody set reads as unknown, one past its last name. GenericType has five
    // names, hence 5, and an option holds the same value until its generic type is given.
    EXPECT_EQ(GenericType().index, 5);
    EXPECT_EQ(Command::OptionInfo().generic().index, 5);
    // A source starts with type index 2, which neither union case accepts. A default source or
    // creation spec therefore fails validation until its type is set.
    EXPECT_EQ(Source::Info().type().index, 2);
    EXPECT_EQ(Source::CreateSpec().type().index, 2);
    Command::Info empty;
    // The pointer and the optional are only asked whether they hold something, so one expression
    // covers the null identity, the unset formatter and the absent holder.
    EXPECT_FALSE(empty.identity() || empty.formatter() || empty.unknownFields);
    EXPECT_TRUE(empty.options().empty() && empty.outputFieldList().empty());

    // Four strings in a row make a swapped argument easy to miss, so each one has a different
    // value here and is read back by its own getter. The short option is not a constructor
    // argument and stays unset.
    Command::OptionInfo const option("all", "everything", "shows all", "boolean", GenericType::OPTIONAL);
    EXPECT_EQ(option.longOption(), "all");
    EXPECT_EQ(option.fieldName(), "everything");
    EXPECT_EQ(option.description(), "shows all");
    EXPECT_EQ(option.type(), "boolean");
    EXPECT_EQ(option.generic().index, GenericType::OPTIONAL);
    EXPECT_FALSE(option.shortOption());

    auto const identity = CommandId("a b", "c");
    auto const output = std::make_shared<Command::OutputInfo const>(
        "com.x.s", std::list<std::shared_ptr<Command::OutputFieldInfo const>>{
                       std::make_shared<Command::OutputFieldInfo const>("f", "F")});
    Command::Info const command(identity, "d", "com.x.svc", "get",
                                Options{std::make_shared<Command::OptionInfo const>(option)}, Outputs{output});
    // This compares pointers, so it shows that the constructor kept the caller's identity object
    // and did not build an equal one.
    EXPECT_EQ(command.identity(), identity);
    EXPECT_EQ(command.serviceId(), "com.x.svc");
    EXPECT_EQ(command.operationId(), "get");
    EXPECT_EQ(command.options().front()->longOption(), "all");
    EXPECT_EQ(command.outputFieldList().front()->outputFields().front()->displayName(), "F");
    EXPECT_FALSE(command.formatter());
    Namespace::Info const ns(NamespaceId("", "a"), "group", NamespaceIds{NamespaceId("a", "b")});
    EXPECT_EQ(ns.children().front()->path(), "a");
    // The constructor takes just the description and the type. The field that belongs to the type
    // has to be set afterwards, so a spec straight from this constructor does not yet pass its
    // union check.
    Source::CreateSpec const spec("d", SourceType::REMOTE);
    EXPECT_EQ(spec.type().index, SourceType::REMOTE);
    EXPECT_FALSE(spec.filepath() || spec.address());

    // A copy shares nested objects; its setters change only itself, and chain.
    Command::Info copy = command;
    EXPECT_EQ(copy.identity(), identity);
    // The copy shares the identity with the original but holds its own description and formatter,
    // so the two lines below must still see the old state in the original.
    copy.description("other").formatter(FormatterType(FormatterType::JSON));
    EXPECT_EQ(command.description(), "d");
    EXPECT_FALSE(command.formatter());
    EXPECT_EQ(copy.formatter()->index, FormatterType::JSON);
}

TEST(CliTypeInfo, Names) {
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    // Wire names differ from the C++ names: CommandSvc::Identity becomes command.identity,
    // Namespace_Svc::Info becomes namespace.info, and the aggregate's two sit directly under
    // com.zelkor.ruxa. The "SharedPtr<...>" spelling matters because failed list conversions print
    // it as an argument, so changing it changes those messages.
    std::pair<std::string, std::string> const rows[] = {
        {TypeInfo<Cli::ComponentInfo>::name(), kCli + "component_info"},
        {TypeInfo<Command::Identity>::name(), kCli + "command.identity"},
        {TypeInfo<Command::OptionInfo>::name(), kCli + "command.option_info"},
        {TypeInfo<Command::OutputFieldInfo>::name(), kCli + "command.output_field_info"},
        {TypeInfo<Command::OutputInfo>::name(), kCli + "command.output_info"},
        {TypeInfo<Command::Info>::name(), kCli + "command.info"},
        {TypeInfo<Namespace::Identity>::name(), kCli + "namespace.identity"},
        {TypeInfo<Namespace::Info>::name(), kCli + "namespace.info"},
        {TypeInfo<Source::Info>::name(), kCli + "source.info"},
        {TypeInfo<Source::CreateSpec>::name(), kCli + "source.create_spec"},
        {TypeInfo<FormatterType>::name(), kCli + "command.formatter_type"},
        {TypeInfo<GenericType>::name(), kCli + "command.generic_type"},
        {TypeInfo<Command::AsyncServiceInterface>::name(), kCli + "command"},
        {TypeInfo<Namespace::AsyncServiceInterface>::name(), kCli + "namespace"},
        {TypeInfo<Source::AsyncServiceInterface>::name(), kCli + "source"},
        {TypeInfo<Root::ComponentInfo>::name(), "com.zelkor.ruxa.component_info"},
        {TypeInfo<Root::MetadataInfo>::name(), "com.zelkor.ruxa.metadata_info"},
        // List elements, as reports name them.
        {TypeInfo<std::shared_ptr<Command::Identity const>>::name(), "SharedPtr<" + kCli + "command.identity>"},
        {TypeInfo<std::shared_ptr<Namespace::Identity const>>::name(), "SharedPtr<" + kCli + "namespace.identity>"},
        {TypeInfo<std::shared_ptr<Command::Info const>>::name(), "SharedPtr<" + kCli + "command.info>"},
        {TypeInfo<std::shared_ptr<Namespace::Info const>>::name(), "SharedPtr<" + kCli + "namespace.info>"},
        {TypeInfo<std::shared_ptr<Command::OptionInfo const>>::name(), "SharedPtr<" + kCli + "command.option_info>"},
        {TypeInfo<std::shared_ptr<Command::OutputFieldInfo const>>::name(),
         "SharedPtr<" + kCli + "command.output_field_info>"},
        {TypeInfo<std::shared_ptr<Command::OutputInfo const>>::name(), "SharedPtr<" + kCli + "command.output_info>"},
        // Every input carries the core's operation-input name.
        {TypeInfo<Command::ListMethod::Input>::name(), input},
        {TypeInfo<Command::GetMethod::Input>::name(), input},
        {TypeInfo<Namespace::GetMethod::Input>::name(), input},
        {TypeInfo<Source::CreateMethod::Input>::name(), input},
        {TypeInfo<Source::DeleteMethod::Input>::name(), input},
        {TypeInfo<Source::GetMethod::Input>::name(), input},
        {TypeInfo<Source::ReloadMethod::Input>::name(), input},
        {TypeInfo<Source::FingerprintMethod::Input>::name(), input}};
    for (auto const& [actual, expected] : rows) EXPECT_EQ(actual, expected);
}

TEST(CliTypeInfo, DefaultInstancesAreNewDefaultObjects) {
    // The templated lambda runs once for each type in the tuple. A structure added to the tuple is
    // covered here without further work, but the validation test below also pairs the tuple with
    // names by position.
    ForEachType<Structures>([]<class T>() {
        SCOPED_TRACE(TypeInfo<T>::name());
        std::shared_ptr<T> const a = TypeInfo<T>::defaultInstance(nullptr);
        std::shared_ptr<T> const b = TypeInfo<T>::defaultInstance(Str("ignored"));
        ASSERT_TRUE(a && b);
        // The instances are mutable, so handing out one shared default would let one caller's
        // setters show up in another caller's object.
        EXPECT_NE(a, b);
        EXPECT_FALSE(a->unknownFields);
    });
    // The argument is not read even when it has a matching field: the result has no metamodel
    // part. Converting an empty text behaves differently, as the aggregate tests show, and does
    // create a default metamodel part.
    EXPECT_FALSE(TypeInfo<Root::ComponentInfo>::defaultInstance(Struct("x", {{"metamodel", Str("")}}))->metamodel());
}

// ---------------------------------------------------------------------------------------------
// Definitions

TEST(CliDefinitions, Shapes) {
    // The expected texts are built from the inside out, so a nested structure appears in full
    // wherever it is used. Fields are written in name order, not in the order of the native class.
    std::string const identity = "struct " + kCli + "command.identity{name:string,path:string}";
    std::string const option = "struct " + kCli + "command.option_info{description:string,field_name:string,"
                               "generic:string,long_option:string,short_option:optional<string>,type:string}";
    std::string const outputField =
        "struct " + kCli + "command.output_field_info{display_name:string,field_name:string}";
    std::string const output = "struct " + kCli + "command.output_info{output_fields:list<" + outputField +
                               ">,structure_id:string}";
    std::string const command = "struct " + kCli + "command.info{description:string,formatter:optional<string>,"
                                "identity:" + identity + ",operation_id:string,options:list<" + option +
                                ">,output_field_list:list<" + output + ">,service_id:string}";
    std::string const nsIdentity = "struct " + kCli + "namespace.identity{name:string,path:string}";
    std::string const ns = "struct " + kCli + "namespace.info{children:list<" + nsIdentity +
                           ">,description:string,identity:" + nsIdentity + "}";
    // Info and CreateSpec have the same four fields and differ in name alone. case<type,string>
    // describes a string field whose presence depends on the text of the field "type".
    auto source = [](std::string const& name) {
        return "struct " + kCli + name + "{address:case<type,string>,description:string,filepath:case<type,string>,"
                                         "type:string}";
    };
    // The inputs share one structure name, so two of them can be told apart by their fields but
    // not by their name.
    std::string const input = "struct " + TypeInfo<Ruxa::OperationInput>::name();
    // Delete and get need a source_id, while reload and fingerprint take it as an optional, so for
    // those two the absence of an identifier is a legal call. Command list treats its path the
    // same way.
    std::pair<DefinitionPtr, std::string> const rows[] = {
        {Describe<Cli::ComponentInfo>(),
         "struct " + kCli + "component_info{commands:list<" + command + ">,namespaces:list<" + ns + ">}"},
        {Describe<Command::Info>(), command},
        {Describe<Namespace::Info>(), ns},
        {Describe<Source::Info>(), source("source.info")},
        {Describe<Source::CreateSpec>(), source("source.create_spec")},
        {Describe<Command::ListMethod::Input>(), input + "{path:optional<string>}"},
        {Describe<Command::GetMethod::Input>(), input + "{identity:" + identity + "}"},
        {Describe<Namespace::GetMethod::Input>(), input + "{identity:" + nsIdentity + "}"},
        {Describe<Source::CreateMethod::Input>(),
         input + "{source_id:string,spec:" + source("source.create_spec") + "}"},
        {Describe<Source::DeleteMethod::Input>(), input + "{source_id:string}"},
        {Describe<Source::GetMethod::Input>(), input + "{source_id:string}"},
        {Describe<Source::ReloadMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<Source::FingerprintMethod::Input>(), input + "{source_id:optional<string>}"},
        {Describe<CommandIds>(), "list<" + identity + ">"},
        {Describe<NamespaceIds>(), "list<" + nsIdentity + ">"}};
    for (auto const& [definition, text] : rows) EXPECT_EQ(definition->ToString(), text);

    // Enumerations are plain strings, without a list of allowed names.
    EXPECT_EQ(N2D::AdaptMethod<FormatterType>::Get(), N2D::AdaptMethod<std::string>::Get());
    EXPECT_EQ(N2D::AdaptMethod<GenericType>::Get(), N2D::AdaptMethod<std::string>::Get());
    // This compares pointers: the string definition is one shared object, and an enumeration is
    // described by that very object. A peer therefore cannot learn the allowed names from the
    // definition.
    EXPECT_EQ(Describe<GenericType>(), DataDefinition::Create<std::string>());
}

TEST(CliDefinitions, UnionCasesStandOverThePlainString) {
    for (auto const& definition : {Describe<Source::Info>(), Describe<Source::CreateSpec>()}) {
        auto const s = AsStruct(definition);
        SCOPED_TRACE(s->name());
        // The tag itself is a plain string, so a type name that this side does not know still fits
        // the definition and is judged later, by validation.
        EXPECT_EQ(s->field("type"), DataDefinition::Create<std::string>());
        struct Row {
            char const* field;
            std::string accepted;
        };
        for (auto const& [field, accepted] : {Row{"filepath", "FILE"}, Row{"address", "REMOTE"}}) {
            // The cast on the next line is unchecked, so the kind has to be certain before it.
            ASSERT_EQ(s->field(field)->type(), DefinitionType::UNION_CASE);
            auto const& c = static_cast<Ruxa::Data::UnionCaseDefinition const&>(*s->field(field));
            EXPECT_EQ(c.tagField(), "type");
            // The native getters return optionals, yet the case stands directly over the string,
            // because the case already says when the field may be absent.
            EXPECT_EQ(c.element(), DataDefinition::Create<std::string>());  // no optional between them
            for (std::string const text : {"FILE", "REMOTE", "_UNKNOWN", "", "file"})
                EXPECT_EQ(static_cast<bool>(c.caseTest()(text)), text == accepted) << field << " " << text;
        }
    }
}

TEST(CliDefinitions, EachStructureIsBuiltOncePerRun) {
    auto const ns = AsStruct(Describe<Namespace::Info>());
    // Pointer equality: within one run, the identity of a namespace and the element type of its
    // children are the same definition object, not two equal ones.
    EXPECT_EQ(ns->field("identity"), Inner(ns->field("children")));

    auto const component = Describe<Cli::ComponentInfo>();
    Census const census = Count(component);
    // The eight are component_info, command.info, command.identity, option_info, output_info,
    // output_field_info, namespace.info and namespace.identity. The last is used in two places but
    // counts once, because one run builds it once.
    EXPECT_EQ(census.structures.size(), 8u);
    EXPECT_EQ(census.Names().size(), 8u);  // eight names for eight objects
    // Nothing in this package contains itself, so no definition needs to refer back to a structure
    // by name.
    EXPECT_TRUE(census.references.empty());
    auto const again = Describe<Cli::ComponentInfo>();  // every run builds anew
    EXPECT_NE(again, component);
    EXPECT_TRUE(again->Equals(*component));

    // The aggregate: the four optional parts are optionals of their packages' descriptions.
    auto const root = AsStruct(Describe<Root::ComponentInfo>());
    EXPECT_EQ(root->name(), "com.zelkor.ruxa.component_info");
    // The metamodel field is a structure directly, with nothing to unwrap, which makes it
    // required. The four parts in the loop below have to be unwrapped with Inner first.
    EXPECT_EQ(AsStruct(root->field("metamodel"))->name(), "com.zelkor.ruxa.metadata.metamodel.component_info");
    for (std::string const part : {"cli", "authentication", "routing", "privilege"}) {
        ASSERT_EQ(root->field(part)->type(), DefinitionType::OPTIONAL) << part;
        EXPECT_EQ(AsStruct(Inner(root->field(part)))->name(), "com.zelkor.ruxa.metadata." + part + ".component_info");
    }
    // The metamodel and the four optional parts make five. A part added to the aggregate has to be
    // added to the list above as well.
    EXPECT_EQ(root->fields().size(), 5u);
    // Equals is used because the two definitions come from different runs and are therefore
    // different objects.
    EXPECT_TRUE(AsStruct(Inner(root->field("cli")))->Equals(*component));

    // The components' map is a list of entries whose values are the one ComponentInfo definition.
    auto const info = AsStruct(Describe<Root::MetadataInfo>());
    EXPECT_EQ(info->name(), "com.zelkor.ruxa.metadata_info");
    EXPECT_EQ(info->field("version"), DataDefinition::Create<std::string>());
    // Inner is about to be asked for the element type, so the kind is settled first.
    ASSERT_EQ(info->field("metadata")->type(), DefinitionType::LIST);
    auto const entry = AsStruct(Inner(info->field("metadata")));
    EXPECT_EQ(entry->name(), "map-entry");
    EXPECT_EQ(entry->fields().size(), 2u);
    EXPECT_EQ(entry->field("key"), DataDefinition::Create<std::string>());
    Census const all = Count(info);
    // If one structure had been built twice in this run, the set of names would be smaller than
    // the set of objects.
    EXPECT_EQ(all.Names().size(), all.structures.size());
    // Compared by pointer with the object found by name, so the map's values reuse the component
    // definition of this run and are not a second copy of it.
    EXPECT_EQ(entry->field("value"), all.Find("com.zelkor.ruxa.component_info"));
    // Only the metamodel's own recursive type is ever referred to.
    for (auto const& reference : all.references)
        EXPECT_EQ(reference->name(), "com.zelkor.ruxa.metadata.metamodel.type");
}

// ---------------------------------------------------------------------------------------------
// Validation

template <class S>
void ExpectUnionChecks(std::string const& wire) {
    SCOPED_TRACE(wire);
    // Null pointers mean "leave the field unset", which an empty text could not express, because a
    // set but empty field still counts as set.
    auto make = [](SourceType const& type, char const* path, char const* address) {
        S s("d", type);
        if (path) s.filepath(std::string(path));
        if (address) s.address(std::string(address));
        return s;
    };
    struct Row {
        char const* what;
        S object;
        char const* id;  // of the one message added, none when valid
        std::list<std::string> args;
    };
    // The first identifier reports a field that is set although the type forbids it, the second a
    // field that the type requires but that is not set. Their arguments are the wire name of the
    // structure and the name of the field.
    std::string const isset = "ruxa.data.union.invalid.case.state.isset.short";
    std::string const isnotset = "ruxa.data.union.invalid.case.state.isnotset.short";
    // A failing source gets one report even where two things are wrong. A file with an address but
    // no path is reported for the unset "filepath", and the address is not mentioned. Once the
    // path is there, the same address is reported as set. A type that matches neither case is
    // reported by the tag's name, without the structure's name.
    std::vector<Row> const rows{
        {"a file with its path", make(SourceType::FILE, "/f", nullptr), nullptr, {}},
        {"a remote source with its address", make(SourceType::REMOTE, nullptr, "h:1"), nullptr, {}},
        {"a file without its path", make(SourceType::FILE, nullptr, nullptr), isnotset.c_str(), {wire, "filepath"}},
        {"a file without its path, with an address", make(SourceType::FILE, nullptr, "h:1"), isnotset.c_str(),
         {wire, "filepath"}},
        {"a file with both", make(SourceType::FILE, "/f", "h:1"), isset.c_str(), {wire, "address"}},
        {"a remote source with both", make(SourceType::REMOTE, "/f", "h:1"), isset.c_str(), {wire, "filepath"}},
        {"a remote source with neither", make(SourceType::REMOTE, nullptr, nullptr), isnotset.c_str(),
         {wire, "address"}},
        {"a type this side does not know", make(SourceType(std::string("NEWER")), nullptr, nullptr),
         "ruxa.data.union.missing.tag.field", {"type"}},
        {"no type", S(), "ruxa.data.union.missing.tag.field", {"type"}}};
    for (auto const& row : rows) {
        // The objects carry no undeclared fields, so the stricter policy has nothing to add and
        // both runs must give the same result.
        for (Validator::Policy policy : {Validator::DEFAULT, Validator::EXTRA_FIELDS}) {
            SCOPED_TRACE(row.what);
            // The marker shows that the validator appends to the caller's list and neither clears
            // nor reorders it: a failure makes two messages, with the marker still first.
            std::list<BaseMessage> messages{BaseMessage("M", "", {})};
            EXPECT_EQ(Validator::isValid(row.object, policy, messages), row.id == nullptr);
            ASSERT_EQ(messages.size(), row.id ? 2u : 1u);
            EXPECT_EQ(messages.front().id, "M");
            if (!row.id) continue;
            EXPECT_EQ(messages.back().id, row.id);
            EXPECT_EQ(messages.back().args, row.args);
        }
    }
}

TEST(CliValidation, SourceUnions) {
    // Both structures go through the same table, and the wire name in the arguments is the sole
    // difference in what they report.
    ExpectUnionChecks<Source::Info>(kCli + "source.info");
    ExpectUnionChecks<Source::CreateSpec>(kCli + "source.create_spec");
}

TEST(CliValidation, NestedIdentitiesAndWhatIsNeverLookedAt) {
    struct Row {
        char const* what;
        std::function<bool(std::list<BaseMessage>&)> check;
        bool valid;
    };
    auto badOption = std::make_shared<Command::OptionInfo>();
    // A set optional in the holder is the one kind of undeclared field that policy 1 refuses, so
    // this option would fail if the command's check went into its options.
    badOption->unknownFields = Holder({{"x", Opt(Str("1"))}});  // would fail under policy 1, were it looked at
    auto badIdentity = std::make_shared<Command::Identity>("p", "n");
    badIdentity->unknownFields = Holder({{"x", Opt(Str("1"))}});
    Command::Info const withBadOption(CommandId("p", "n"), "", "", "",
                                      Options{std::shared_ptr<Command::OptionInfo const>(badOption)}, Outputs{});
    Command::Info const withBadIdentity(badIdentity, "", "", "", Options{}, Outputs{});
    Namespace::Info const nsWithNullChild(NamespaceId("", "a"), "", NamespaceIds{nullptr});
    // The constructor takes the namespaces first and the commands second. Both lists hold one null
    // here.
    Cli::ComponentInfo const withNulls(std::list<std::shared_ptr<Namespace::Info const>>{nullptr},
                                       std::list<std::shared_ptr<Command::Info const>>{nullptr});
    // The object is captured by copy, so the temporaries passed in the table below are still there
    // when the check finally runs.
    auto policy1 = [](auto object) {
        return [object](std::list<BaseMessage>& m) { return Validator::isValid(object, Validator::EXTRA_FIELDS, m); };
    };
    // Lists are not walked during validation, so a null child or a failing option passes. The null
    // elements do not go unnoticed for good: conversion to a value refuses them, as a later test
    // shows.
    std::vector<Row> const rows{
        {"command without identity", policy1(Command::Info()), false},
        {"namespace without identity", policy1(Namespace::Info()), false},
        {"command whose option would fail", policy1(withBadOption), true},
        {"namespace with a null child", policy1(nsWithNullChild), true},
        {"component with null elements", policy1(withNulls), true},
        {"option with an unknown generic", policy1(Command::OptionInfo()), true}};
    for (auto const& row : rows) {
        std::list<BaseMessage> messages;
        EXPECT_EQ(row.check(messages), row.valid) << row.what;
        EXPECT_TRUE(messages.empty()) << row.what;  // a null identity fails without a reason
    }
    // The policy passes on to the identity.
    std::list<BaseMessage> messages;
    // The same object passes under policy 0 and fails under policy 1, so the failure comes from
    // the identity's holder and not from the command itself.
    EXPECT_TRUE(Validator::isValid(withBadIdentity, Validator::DEFAULT, messages));
    EXPECT_FALSE(Validator::isValid(withBadIdentity, Validator::EXTRA_FIELDS, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.extra"});
    // The report names the class of the identity, where the extra field sits, and not the command
    // that was validated.
    EXPECT_EQ(messages.front().args, (std::list<std::string>{kScope + "CommandSvc::Identity", "x", ""}));
}

TEST(CliValidation, ExtraFieldsUnderPolicyOne) {
    // Set optionals are reported in name order; other kinds pass silently.
    Source::CreateSpec spec("d", SourceType::FILE);
    spec.filepath(std::string("/f"));
    // Of these four fields, "a" and "b" are set optionals and get reported. "c" is a plain string
    // and "d" an unset optional, and both pass. They are listed out of order to show that the
    // reports are sorted by name.
    spec.unknownFields = Holder({{"b", Opt(Str("1"))}, {"a", Opt(Int(2))}, {"c", Str("3")}, {"d", Unset()}});
    std::list<BaseMessage> messages{BaseMessage("M", "", {})};
    EXPECT_TRUE(Validator::isValid(spec, Validator::DEFAULT, messages));
    EXPECT_FALSE(Validator::isValid(spec, Validator::EXTRA_FIELDS, messages));
    // The marker comes first, followed by one report for each refused field. The earlier call
    // under policy 0 added nothing, because that policy does not look at the holder.
    ASSERT_EQ(Ids(messages), (std::vector<std::string>{"M", "ruxa.data.compound.field.extra",
                                                       "ruxa.data.compound.field.extra"}));
    EXPECT_EQ(std::next(messages.begin())->args, (std::list<std::string>{kScope + "SourceSvc::CreateSpec", "a", ""}));
    EXPECT_EQ(messages.back().args, (std::list<std::string>{kScope + "SourceSvc::CreateSpec", "b", ""}));

    // Kept as decided: under policy 1 any undeclared field at all ends the check there, so a
    // `spec` of a type this side does not know passes.
    Source::CreateSpec unknown("d", SourceType(std::string("NEWER")));
    unknown.unknownFields = Holder({{"x", Unset()}});
    messages.clear();
    EXPECT_TRUE(Validator::isValid(unknown, Validator::EXTRA_FIELDS, messages));
    EXPECT_TRUE(messages.empty());
    // Under policy 0 the holder is not looked at, so the check goes on to the union and finds that
    // "NEWER" matches no case. The more lenient policy is the one that refuses here.
    EXPECT_FALSE(Validator::isValid(unknown, Validator::DEFAULT, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.union.missing.tag.field"});

    // Every structure names its own class.
    std::vector<std::string> const names{
        "ComponentInfo",      "CommandSvc::Identity",    "CommandSvc::OptionInfo", "CommandSvc::OutputFieldInfo",
        "CommandSvc::OutputInfo", "CommandSvc::Info",    "Namespace_Svc::Identity", "Namespace_Svc::Info",
        "SourceSvc::Info",    "SourceSvc::CreateSpec"};
    // The counter pairs the names above with the types in Structures by position, so both lists
    // must keep the same order.
    std::size_t i = 0;
    ForEachType<Structures>([&]<class T>() {
        // The tuple has twelve types and the list ten names, so the last two types leave here. The
        // test has to come before the name is read, or the eleventh type would index past the
        // list.
        if (i >= names.size()) return;  // the aggregate's two come below
        std::string const name = kScope + names[i++];
        SCOPED_TRACE(name);
        T object;
        // Some of these default objects have other faults, such as a command without identity or a
        // source without type. The extra field is still the one report, because the check stops
        // once an undeclared field has been found.
        object.unknownFields = Holder({{"x", Opt(Str("1"))}});
        std::list<BaseMessage> found;
        EXPECT_FALSE(Validator::isValid(object, Validator::EXTRA_FIELDS, found));
        ASSERT_EQ(Ids(found), std::vector<std::string>{"ruxa.data.compound.field.extra"});
        EXPECT_EQ(found.front().args, (std::list<std::string>{name, "x", ""}));
    });
}

// The inputs without a structure parameter: the extra-field check alone, summed up first.
using SimpleInputs = std::tuple<Command::ListMethod::Input, Source::DeleteMethod::Input, Source::GetMethod::Input,
                                Source::ReloadMethod::Input, Source::FingerprintMethod::Input>;
// Must stay in the same order as SimpleInputs, since the test below pairs them by position. With
// "Method::Input" added, the same text also gives the name of the input class.
std::vector<std::string> const kSimpleOperations{"CommandSvc::List", "SourceSvc::Delete", "SourceSvc::Get",
                                                 "SourceSvc::Reload", "SourceSvc::Fingerprint"};

TEST(CliValidation, SimpleInputs) {
    std::size_t i = 0;
    ForEachType<SimpleInputs>([&]<class T>() {
        std::string const operation = kScope + kSimpleOperations[i++];
        SCOPED_TRACE(operation);
        T input;
        std::list<BaseMessage> messages;
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));  // no holder
        input.unknownFields = Holder({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")}, {"d", Unset()}});
        EXPECT_TRUE(Validator::isValid(input, Validator::DEFAULT, messages));
        EXPECT_TRUE(messages.empty());
        // Added only now, after the two valid runs have shown an empty list, so that the order of
        // old and new messages can be seen in the next check.
        messages.emplace_back("M", "", std::list<std::string>{});
        EXPECT_FALSE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        // The summary goes to the front of the list, ahead of what was already there, and the
        // reasons go to the back. With the marker in between, the order is summary, M, "a", "b".
        ASSERT_EQ(Ids(messages), (std::vector<std::string>{"ruxa.invoke.invalid.input", "M",
                                                           "ruxa.data.compound.field.extra",
                                                           "ruxa.data.compound.field.extra"}));
        EXPECT_EQ(messages.front().args, std::list<std::string>{operation});
        std::string const inputClass = operation + "Method::Input";
        // Position 2 is the first reason, after the summary and the marker. Reasons name the input
        // class, while the summary names the operation.
        EXPECT_EQ(std::next(messages.begin(), 2)->args, (std::list<std::string>{inputClass, "a", ""}));
        EXPECT_EQ(messages.back().args, (std::list<std::string>{inputClass, "b", ""}));
        // With just a plain string and an unset optional left, nothing is refused, and then the
        // summary must not appear either.
        input.unknownFields = Holder({{"c", Str("3")}, {"d", Unset()}});
        messages.clear();
        EXPECT_TRUE(Validator::isValid(input, Validator::EXTRA_FIELDS, messages));
        EXPECT_TRUE(messages.empty());
    });
}

// Command get, namespace get and source create check their structure parameter too.
TEST(CliValidation, InputsCheckTheirStructureParameter) {
    // Puts a copy of the object behind a pointer that can still be changed, adds one refused
    // field, and returns it as the const pointer the inputs expect.
    auto withExtra = [](auto object) {
        using T = decltype(object);
        auto p = std::make_shared<T>(std::move(object));
        p->unknownFields = Holder({{"x", Opt(Str("1"))}});
        return std::shared_ptr<T const>(p);
    };
    auto commandGet = [](std::shared_ptr<Command::Identity const> identity) {
        Command::GetMethod::Input in;
        in.identity = std::move(identity);
        return in;
    };
    auto namespaceGet = [](std::shared_ptr<Namespace::Identity const> identity) {
        Namespace::GetMethod::Input in;
        in.identity = std::move(identity);
        return in;
    };
    // The holder belongs to the input itself, not to the spec. That makes it possible to test an
    // extra field beside the parameter separately from a fault inside the parameter.
    auto create = [](std::shared_ptr<Source::CreateSpec const> spec, std::shared_ptr<StructValue> holder = nullptr) {
        Source::CreateMethod::Input in;
        in.sourceId = "s";
        in.spec = std::move(spec);
        in.unknownFields = std::move(holder);
        return in;
    };
    auto spec = [](SourceType::EnumType type, char const* path) {
        auto s = std::make_shared<Source::CreateSpec>("d", type);
        if (path) s->filepath(std::string(path));
        return std::shared_ptr<Source::CreateSpec const>(s);
    };
    // The input is captured by value, so the rows can be built from temporaries.
    auto check = [](auto in, Validator::Policy policy) {
        return [in, policy](std::list<BaseMessage>& m) { return Validator::isValid(in, policy, m); };
    };
    std::string const invalid = "ruxa.invoke.invalid.input";
    std::string const extra = "ruxa.data.compound.field.extra";
    // An empty operation marks a row that must be valid. Empty lastArgs mean that there is no
    // reason whose arguments could be compared.
    struct Row {
        char const* what;
        std::function<bool(std::list<BaseMessage>&)> check;
        std::string operation;  // named first when refused
        std::vector<std::string> ids;
        std::list<std::string> lastArgs;
    };
    // A null parameter gives the summary without a reason after it. A fault inside the parameter
    // adds a reason that names the nested structure, such as CommandSvc::Identity, while an extra
    // field of the input itself is reported under CreateMethod::Input.
    std::vector<Row> const rows{
        {"command get, null identity",
         check(commandGet(nullptr), Validator::DEFAULT),
         "CommandSvc::Get",
         {invalid, "M"},
         {}},
        {"command get, identity with a set undeclared optional",
         check(commandGet(withExtra(Command::Identity("p", "n"))), Validator::EXTRA_FIELDS),
         "CommandSvc::Get",
         {invalid, "M", extra},
         {kScope + "CommandSvc::Identity", "x", ""}},
        {"command get, the same under policy 0",
         check(commandGet(withExtra(Command::Identity("p", "n"))), Validator::DEFAULT),
         "",
         {"M"},
         {}},
        {"namespace get, null identity",
         check(namespaceGet(nullptr), Validator::DEFAULT),
         "Namespace_Svc::Get",
         {invalid, "M"},
         {}},
        {"namespace get, identity with a set undeclared optional",
         check(namespaceGet(withExtra(Namespace::Identity("", "a"))), Validator::EXTRA_FIELDS),
         "Namespace_Svc::Get",
         {invalid, "M", extra},
         {kScope + "Namespace_Svc::Identity", "x", ""}},
        {"namespace get, plain identity",
         check(namespaceGet(NamespaceId("", "a")), Validator::EXTRA_FIELDS),
         "",
         {"M"},
         {}},
        {"source create, null spec",
         check(create(nullptr), Validator::DEFAULT),
         "SourceSvc::Create",
         {invalid, "M"},
         {}},
        {"source create, remote without address",
         check(create(spec(SourceType::REMOTE, nullptr)), Validator::EXTRA_FIELDS),
         "SourceSvc::Create",
         {invalid, "M", "ruxa.data.union.invalid.case.state.isnotset.short"},
         {kCli + "source.create_spec", "address"}},
        {"source create, a file with its path",
         check(create(spec(SourceType::FILE, "/f")), Validator::EXTRA_FIELDS),
         "",
         {"M"},
         {}},
        {"source create, a set undeclared optional in the input",
         check(create(spec(SourceType::FILE, "/f"), Holder({{"x", Opt(Str("1"))}})), Validator::EXTRA_FIELDS),
         "SourceSvc::Create",
         {invalid, "M", extra},
         {kScope + "SourceSvc::CreateMethod::Input", "x", ""}},
        // Kept as decided: a harmless holder ends the check, so the `spec` goes unchecked.
        {"source create, harmless holder, null spec",
         check(create(nullptr, Holder({{"x", Unset()}})), Validator::EXTRA_FIELDS),
         "",
         {"M"},
         {}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        std::list<BaseMessage> messages{BaseMessage("M", "", {})};
        bool const valid = row.operation.empty();
        EXPECT_EQ(row.check(messages), valid);
        // The whole sequence is compared, so a valid row also proves that no summary was put in
        // front of the marker.
        EXPECT_EQ(Ids(messages), row.ids);
        if (valid) continue;
        EXPECT_EQ(messages.front().args, std::list<std::string>{kScope + row.operation});
        if (!row.lastArgs.empty()) {
            EXPECT_EQ(messages.back().args, row.lastArgs);
        }
    }
}

// The aggregate validates its metamodel part, and nothing of the other four.
TEST(AggregateValidation, OnlyTheMetamodelPartCounts) {
    auto const metamodel = std::make_shared<Mm::ComponentInfo const>();
    // This part passes under policy 0 and fails under policy 1, which lets two rows of the table
    // show that the policy is handed on to the metamodel part.
    auto badMetamodel = std::make_shared<Mm::ComponentInfo>();
    badMetamodel->unknownFields = Holder({{"x", Opt(Str("1"))}});
    auto withExtra = [](auto part) {
        part->unknownFields = Holder({{"x", Opt(Str("1"))}});
        return part;
    };
    Root::ComponentInfo everything(metamodel);
    // The four optional parts would each be refused under policy 1 if they were looked at. The
    // aggregate still has to pass, because its metamodel part is fine.
    everything.cli(withExtra(std::make_shared<Cli::ComponentInfo>()))
        .authentication(withExtra(std::make_shared<Md::Authentication::ComponentInfo>()))
        .routing(withExtra(std::make_shared<Md::Routing::ComponentInfo>()))
        .privilege(withExtra(std::make_shared<Md::Privilege::ComponentInfo>()));
    // There is no metamodel part here, yet under policy 1 this object passes: a plain undeclared
    // field reports nothing but still ends the check before the metamodel is reached.
    Root::ComponentInfo holderOnly;
    holderOnly.unknownFields = Holder({{"x", Str("plain")}});
    Root::ComponentInfo twoExtra(metamodel);
    twoExtra.unknownFields = Holder({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}});
    Root::MetadataInfo withNull("1", Components{{"c", nullptr}});
    Root::MetadataInfo metadataExtra("1", Components{});
    metadataExtra.unknownFields = Holder({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")}});
    // Copied before the holder is attached, so withNull itself stays without undeclared fields and
    // can serve the rows that need that.
    Root::MetadataInfo metadataPlain = withNull;
    metadataPlain.unknownFields = Holder({{"c", Str("3")}});

    std::string const extra = "ruxa.data.compound.field.extra";
    std::string const root = "::Com::Zelkor::Ruxa::";
    struct Row {
        char const* what;
        std::function<bool(Validator::Policy, std::list<BaseMessage>&)> check;
        Validator::Policy policy;
        bool valid;
        // The number of inner lists is also the expected number of new messages, so an empty one
        // means that nothing may be reported, even for an object that is refused.
        std::vector<std::list<std::string>> args;  // of the messages added
    };
    // The object is captured by reference, so the rows may name local variables that outlive the
    // table but not temporaries. That is why the two objects below have names.
    auto of = [](auto const& object) {
        return [&object](Validator::Policy p, std::list<BaseMessage>& m) { return Validator::isValid(object, p, m); };
    };
    Root::ComponentInfo const none;
    Root::ComponentInfo const badPart(badMetamodel);
    std::vector<Row> const rows{
        {"no metamodel", of(none), Validator::DEFAULT, false, {}},
        {"no metamodel, policy 1", of(none), Validator::EXTRA_FIELDS, false, {}},
        {"every part, the optional ones failing their own checks", of(everything), Validator::EXTRA_FIELDS, true, {}},
        {"a metamodel part failing under policy 1", of(badPart), Validator::EXTRA_FIELDS, false,
         {{"::Com::Zelkor::Ruxa::Metadata::Metamodel::ComponentInfo", "x", ""}}},
        {"the same under policy 0", of(badPart), Validator::DEFAULT, true, {}},
        {"no metamodel, a plain undeclared field, policy 1", of(holderOnly), Validator::EXTRA_FIELDS, true, {}},
        {"two set undeclared optionals", of(twoExtra), Validator::EXTRA_FIELDS, false,
         {{root + "ComponentInfo", "a", ""}, {root + "ComponentInfo", "b", ""}}},
        {"a null component, policy 0", of(withNull), Validator::DEFAULT, true, {}},
        {"a null component, policy 1", of(withNull), Validator::EXTRA_FIELDS, true, {}},
        {"components with set undeclared optionals", of(metadataExtra), Validator::EXTRA_FIELDS, false,
         {{root + "MetadataInfo", "a", ""}, {root + "MetadataInfo", "b", ""}}},
        {"components with a plain undeclared field", of(metadataPlain), Validator::EXTRA_FIELDS, true, {}},
        {"components with set undeclared optionals, policy 0", of(metadataExtra), Validator::DEFAULT, true, {}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        std::list<BaseMessage> messages{BaseMessage("M", "", {})};
        EXPECT_EQ(row.check(row.policy, messages), row.valid);
        // The loop below walks the list in step with the expected arguments, so the sizes must
        // agree before it starts or it could run off the end.
        ASSERT_EQ(messages.size(), row.args.size() + 1);
        EXPECT_EQ(messages.front().id, "M");
        auto at = std::next(messages.begin());
        for (auto const& args : row.args) {
            EXPECT_EQ(at->id, extra);
            EXPECT_EQ(at->args, args);
            ++at;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Identifier field maps

// "name{field:shape,...}" with the shapes fixed(type), by(field) and keys(type).
std::string Render(StructInfo const& info) {
    std::string out = info.name + "{";
    // The exclamation mark makes a kind or an extra part visible in the text. The expected texts
    // contain none, so a map that gains either one fails the comparison.
    if (info.kind != 0 || info.extra) out += "!";
    for (auto const& [name, field] : info.fields) {
        // The character written last tells whether a field came before: after the opening brace no
        // comma is needed, and a finished field ends in a bracket or a question mark.
        if (out.back() != '{') out += ",";
        out += name + ":";
        if (field->kind != 0 || field->extra) out += "!";
        // The order of the three tests decides the rendering: a type read from another field wins,
        // then a field with sub-fields, and what remains is a fixed type.
        if (field->typedByField) {
            out += "by(" + field->text + ")";
        } else if (!field->subFields.empty()) {
            // A field with sub-fields but without one called "key" makes at() throw, so the test
            // fails loudly instead of rendering something misleading.
            auto const& key = *field->subFields.at("key");
            // keys() is written for exactly one form: no type of its own, a single sub-field
            // "key", and that key with a fixed type and nothing more. A field in any other form
            // prints "?", which no expected text contains.
            bool const plain = field->text.empty() && field->subFields.size() == 1 && !key.typedByField &&
                               key.subFields.empty() && key.kind == 0 && !key.extra;
            out += plain ? "keys(" + key.text + ")" : "?";
        } else {
            out += "fixed(" + field->text + ")";
        }
    }
    return out + "}";
}

TEST(CliFieldMaps, CommandsOutputsAndTheComponentsMap) {
    // These names keep the capitals of the classes, as in "Command.Info", unlike the type
    // information names, where the same structure is command.info. The metadata map is typed by
    // its keys: each key is a component identifier.
    std::pair<std::shared_ptr<StructInfo>, std::string> const rows[] = {
        {StructInfo::Create<Command::Info>(), kCli + "Command.Info{operation_id:fixed(com.zelkor.ruxa.operation),"
                                                     "service_id:fixed(com.zelkor.ruxa.service)}"},
        {StructInfo::Create<Command::OutputInfo>(),
         kCli + "Command.OutputInfo{structure_id:fixed(com.zelkor.ruxa.structure)}"},
        {StructInfo::Create<Root::MetadataInfo>(),
         "com.zelkor.ruxa.MetadataInfo{metadata:keys(com.zelkor.ruxa.component)}"}};
    for (auto const& [info, text] : rows) EXPECT_EQ(Render(*info), text);

    auto const a = StructInfo::Create<Command::Info>();
    auto const b = StructInfo::Create<Command::Info>();
    // Two calls give separate objects with the same content, so a caller that changes its map does
    // not affect another one.
    EXPECT_NE(a, b);
    EXPECT_EQ(Render(*a), Render(*b));
    EXPECT_NE(StructInfo::Create<Root::MetadataInfo>(), StructInfo::Create<Root::MetadataInfo>());
}

// ---------------------------------------------------------------------------------------------
// Native to value

template <class T>
ValuePtr ToValue(T const& native) {
    ValuePtr value;
    std::list<BaseMessage> messages;
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failed conversion the caller gets whatever was produced, so the first message is printed
    // here to explain the failures that follow.
    EXPECT_TRUE(N2V::Adapt(native, &value, messages)) << (messages.empty() ? "" : messages.front().text);
    EXPECT_TRUE(messages.empty());
    return value;
}

ValuePtr FieldOf(ValuePtr const& value, std::string const& name) {
    // The cast is unchecked, so this is for structure values only. A name that is not there makes
    // at() throw, which keeps an absent field apart from one that is present but unset.
    return static_cast<Ruxa::Data::CompoundValue const&>(*value).fields().at(name);
}

TEST(CliConversions, ValueShapes) {
    std::string const identity = kCli + "command.identity{name: \"c\", path: \"a\"}";
    Command::Info command(CommandId("a", "c"), "d", "com.x.svc", "get", Options{}, Outputs{});
    // Fields are rendered in name order and "formatter" comes just before "identity", so
    // everything from the identity on is the same text whether the formatter is set or not.
    std::string const rest = ", identity: " + identity + ", operation_id: \"get\", options: [], output_field_list: [], "
                             "service_id: \"com.x.svc\"}";
    EXPECT_EQ(Text(ToValue(command)), kCli + "command.info{description: \"d\", formatter: unset" + rest);
    command.formatter(FormatterType(FormatterType::JSON));
    ValuePtr const value = ToValue(command);
    EXPECT_EQ(Text(value), kCli + "command.info{description: \"d\", formatter: optional(\"JSON\")" + rest);
    ASSERT_EQ(FieldOf(value, "options")->type(), DataType::LIST);  // an empty list, not an absent field
    // The list still states that its elements are structures although it has none, so a receiver
    // can tell it from an empty list of strings.
    EXPECT_EQ(static_cast<ListValue const&>(*FieldOf(value, "options")).kind(), ListValue::STRUCTURES);

    struct Generic {
        GenericType native;
        char const* text;
    };
    // The three ways a generic type gets its text: a known index uses its name from the table,
    // received text is passed on unchanged, and a default value is written as "_UNKNOWN".
    for (auto const& [native, text] : {Generic{GenericType(GenericType::LIST_OPTIONAL), "LIST_OPTIONAL"},
                                       Generic{GenericType(std::string("MAYBE")), "MAYBE"},
                                       Generic{GenericType(), "_UNKNOWN"}}) {
        Command::OptionInfo option("l", "f", "", "string", native);
        EXPECT_EQ(Text(FieldOf(ToValue(option), "generic")), text);
    }

    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    Source::ReloadMethod::Input reload;
    EXPECT_EQ(Text(ToValue(reload)), input + "{source_id: unset}");
    reload.sourceId = "s";
    EXPECT_EQ(Text(ToValue(reload)), input + "{source_id: optional(\"s\")}");
    // The address that a file source does not have is still written, as "address: unset". Optional
    // fields are sent in their unset form and are not left out.
    Source::Info file("d", SourceType::FILE);
    file.filepath(std::string("/f"));
    EXPECT_EQ(Text(ToValue(file)),
              kCli + "source.info{address: unset, description: \"d\", filepath: optional(\"/f\"), type: \"FILE\"}");
    Source::CreateMethod::Input create;
    create.sourceId = "s";
    // Conversion does not validate: a type that matches no case, with neither location set, still
    // becomes a value, and the unknown name travels on as it was received.
    create.spec = std::make_shared<Source::CreateSpec const>("d", SourceType(std::string("NEWER")));
    EXPECT_EQ(Text(ToValue(create)),
              input + "{source_id: \"s\", spec: " + kCli +
                  "source.create_spec{address: unset, description: \"d\", filepath: unset, type: "
                  "\"NEWER\"}}");

    // Undeclared fields go beside the declared ones.
    Command::Identity kept("a", "c");
    // The declared fields are "name" and "path", so "aa" has to land before them and "zz" after
    // them in the result, although they were put into the holder the other way round.
    kept.unknownFields = Holder({{"zz", Str("x")}, {"aa", Opt(Int(1))}});
    EXPECT_EQ(Text(ToValue(kept)), kCli + "command.identity{aa: optional(1), name: \"c\", path: \"a\", zz: \"x\"}");
}

// A null required structure stops the conversion, named by the wire name of what is missing.
TEST(CliConversions, NullRequiredStructuresFailByTheirWireName) {
    auto metamodel = std::make_shared<Mm::ComponentInfo const>();
    Command::GetMethod::Input commandGet;
    Namespace::GetMethod::Input namespaceGet;
    Source::CreateMethod::Input create;
    create.sourceId = "s";
    // The metamodel part is present, so conversion gets as far as the command-line part and fails
    // on the null command inside it. The report names that innermost structure, command.info, and
    // not the component around it.
    Root::ComponentInfo withBrokenCli(metamodel);
    withBrokenCli.cli(std::make_shared<Cli::ComponentInfo const>(
        std::list<std::shared_ptr<Namespace::Info const>>{}, std::list<std::shared_ptr<Command::Info const>>{nullptr}));
    struct Row {
        std::function<bool(ValuePtr*, std::list<BaseMessage>&)> convert;
        std::string missing;
    };
    // Captured by reference, so what is passed in the rows must be a named object that is still
    // alive when the loop runs.
    auto of = [](auto const& native) {
        return [&native](ValuePtr* out, std::list<BaseMessage>& m) { return N2V::Adapt(native, out, m); };
    };
    Command::Info const command;
    // The first child is fine and the second is null, so an early success in a list must not hide
    // a later hole.
    Namespace::Info const ns(NamespaceId("", "a"), "", NamespaceIds{NamespaceId("a", "b"), nullptr});
    Cli::ComponentInfo const component(std::list<std::shared_ptr<Namespace::Info const>>{nullptr}, {});
    Root::ComponentInfo const noMetamodel;
    Root::MetadataInfo const nullComponent("1", Components{{"c", nullptr}});
    std::vector<Row> const rows{
        {of(command), kCli + "command.identity"},
        {of(ns), kCli + "namespace.identity"},
        {of(component), kCli + "namespace.info"},
        {of(commandGet), kCli + "command.identity"},
        {of(namespaceGet), kCli + "namespace.identity"},
        {of(create), kCli + "source.create_spec"},
        {of(noMetamodel), "com.zelkor.ruxa.metadata.metamodel.component_info"},
        {of(nullComponent), "com.zelkor.ruxa.component_info"},
        {of(withBrokenCli), kCli + "command.info"}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.missing);
        ValuePtr out;
        std::list<BaseMessage> messages;
        EXPECT_FALSE(row.convert(&out, messages));
        // One report for each failure. Its argument is the wire name of the type that was
        // expected, so a null "identity" is reported as command.identity and not by its field
        // name.
        ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
        EXPECT_EQ(messages.front().args, std::list<std::string>{row.missing});
    }
}

// ---------------------------------------------------------------------------------------------
// Value to native

// A command description as a peer sends it; `changes` replace fields, and a null value drops one.
std::shared_ptr<StructValue> CommandValue(std::vector<std::pair<std::string, ValuePtr>> const& changes = {}) {
    // A complete and valid description. The tests change one field at a time, so a failure can be
    // put down to that field.
    std::map<std::string, ValuePtr> fields{{"identity", Struct("i", {{"path", Str("a")}, {"name", Str("c")}})},
                                           {"description", Str("d")},
                                           {"service_id", Str("com.x.svc")},
                                           {"operation_id", Str("get")},
                                           {"options", List({})},
                                           {"formatter", Opt(Str("TABLE"))},
                                           {"output_field_list", List({})}};
    // Naming a field that is not in the map adds it, which is how the tests send undeclared
    // fields. A null pointer removes the field altogether, which is not the same as sending it
    // unset.
    for (auto const& [name, value] : changes) {
        if (value) {
            fields[name] = value;
        } else {
            fields.erase(name);
        }
    }
    auto s = StructValue::GetInstance("any name");  // the name is never compared
    for (auto const& [name, value] : fields) s->SetField(name, value);
    return s;
}

// Leaves out "short_option", which is optional, so options built here must convert with their
// short option unset.
ValuePtr OptionValue(std::string const& name, char const* generic = "NONE") {
    return Struct("o", {{"long_option", Str(name)}, {"field_name", Str("f")}, {"description", Str("")},
                        {"type", Str("string")}, {"generic", Str(generic)}});
}

TEST(CliConversions, ACommandFromAValue) {
    std::list<BaseMessage> messages;
    auto const zz = Str("kept");
    Command::Info command;
    // "formatters" begins with the declared name "formatter" and would be lost if names were
    // compared by their beginning. "aaa" and "zz" lie before and after the whole range of declared
    // names.
    ASSERT_TRUE(V2N::Adapt(CommandValue({{"zz", zz}, {"aaa", Int(1)}, {"formatters", Unset()}}), &command, messages));
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(command.identity());
    EXPECT_EQ(command.identity()->path(), "a");
    EXPECT_EQ(command.identity()->name(), "c");
    EXPECT_EQ(command.serviceId(), "com.x.svc");
    ASSERT_TRUE(command.formatter());
    EXPECT_EQ(command.formatter()->index, FormatterType::TABLE);
    // Undeclared fields before, between and after the declared names, and nothing else.
    ASSERT_TRUE(command.unknownFields);
    EXPECT_EQ(command.unknownFields->name(), "unknownFields");
    std::vector<std::string> kept;
    for (auto const& [name, value] : command.unknownFields->fields()) kept.push_back(name);
    EXPECT_EQ(kept, (std::vector<std::string>{"aaa", "formatters", "zz"}));
    // Compares pointers: the kept field is the sender's own value object, so what is passed on
    // later is what arrived.
    EXPECT_EQ(command.unknownFields->fields().at("zz"), zz);  // shared, not copied

    Command::Info noFormatter;
    // A formatter that was not sent is accepted and stays unset, whereas the required description
    // in the next conversion may not be left out.
    ASSERT_TRUE(V2N::Adapt(CommandValue({{"formatter", nullptr}}), &noFormatter, messages));
    EXPECT_FALSE(noFormatter.formatter());

    // A missing required field is the one report.
    Command::Info noDescription;
    EXPECT_FALSE(V2N::Adapt(CommandValue({{"description", nullptr}}), &noDescription, messages));
    EXPECT_EQ(messages.size(), 1u);

    // Options in order, each with its generic type read by name.
    Command::Info options;
    // The failed conversion above left its report in the list, so it is emptied before the next
    // success is checked.
    messages.clear();
    ASSERT_TRUE(
        V2N::Adapt(CommandValue({{"options", List({OptionValue("b", "OPTIONAL_LIST"), OptionValue("a", "list")})}}),
                   &options, messages));
    ASSERT_EQ(options.options().size(), 2u);
    EXPECT_EQ(options.options().front()->longOption(), "b");
    EXPECT_EQ(options.options().front()->generic().index, GenericType::OPTIONAL_LIST);
    // "list" in lower case is no known name, but that does not stop the conversion: the option
    // gets the unknown index 5 and keeps the text it received.
    EXPECT_EQ(options.options().back()->generic().index, 5);
    EXPECT_EQ(options.options().back()->generic().text, "list");
    EXPECT_FALSE(options.options().back()->shortOption());

    // A generic type given as a structure has no text to read.
    EXPECT_FALSE(V2N::Adapt(CommandValue({{"options", List({Struct("o", {{"long_option", Str("l")},
                                                                         {"field_name", Str("f")},
                                                                         {"description", Str("")},
                                                                         {"type", Str("t")},
                                                                         {"generic", Struct("g", {})}})})}}),
                            &options, messages));
    EXPECT_EQ(messages.size(), 1u);
}

TEST(CliConversions, FormatterReadings) {
    // For a row that does not convert, the last three members are not compared.
    struct Row {
        char const* what;
        ValuePtr value;
        bool converts;
        bool set;
        int32_t index;
        char const* text;
    };
    // A bare name is read as if it were wrapped in an optional. Empty texts differ by their
    // wrapping: a bare one means that no formatter was given, while an optional holding one is a
    // set formatter with the unknown index 6. Names that are not known convert as well and keep
    // their text, except "_UNKNOWN", which leaves none.
    std::vector<Row> const rows{
        {"optional name", Opt(Str("JSON")), true, true, FormatterType::JSON, ""},
        {"bare name", Str("JSON"), true, true, FormatterType::JSON, ""},
        {"unset optional", Unset(), true, false, 0, ""},
        {"bare empty text", Str(""), true, false, 0, ""},
        {"optional empty text", Opt(Str("")), true, true, 6, ""},
        {"lower case", Str("json"), true, true, 6, "json"},
        {"the unknown name", Str("_UNKNOWN"), true, true, 6, ""},
        {"a name and more", Str("HTML5"), true, true, 6, "HTML5"},
        {"a structure", Struct("f", {}), false, true, 0, ""}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        Command::Info command;
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(CommandValue({{"formatter", row.value}}), &command, messages), row.converts);
        EXPECT_EQ(messages.empty(), row.converts);
        // After a failure the state of the formatter is not part of what is being promised, so it
        // is not looked at.
        if (!row.converts) continue;
        ASSERT_EQ(static_cast<bool>(command.formatter()), row.set);
        if (!row.set) continue;
        EXPECT_EQ(command.formatter()->index, row.index);
        EXPECT_EQ(command.formatter()->text, row.text);
    }
}

// What each kind of value means for a list of structures, read into a list that holds one
// element already.
TEST(CliConversions, OptionListReadings) {
    // The element type as bad.cast2 reports it: the type information name of the shared pointer,
    // including its wrapper.
    std::string const element = "SharedPtr<" + kCli + "command.option_info>";
    struct Row {
        char const* what;
        ValuePtr value;
        std::size_t size;                // of the list afterwards
        bool untouched;                  // still the element it held
        std::vector<std::string> ids;    // none when it converts
        std::list<std::string> args;
    };
    // Whether the old element survives shows how far the conversion got. Texts, a structure or an
    // optional are refused before the list is touched. A non-empty text is first taken as a single
    // element: the old content is gone and one new element is there when its conversion fails with
    // bad.cast1.
    std::vector<Row> const rows{
        {"an empty list", List({}), 0, false, {}, {}},
        {"two options", List({OptionValue("x"), OptionValue("y")}), 2, false, {}, {}},
        {"an empty text", Str(""), 0, false, {}, {}},
        {"a text", Str("x"), 1, false, {"ruxa.data.bad.cast1"}, {"x"}},
        {"texts", Strings({"a"}), 1, true, {"ruxa.data.bad.cast2"}, {"20", element}},
        {"no texts", Strings({}), 1, true, {"ruxa.data.bad.cast2"}, {"20", element}},
        {"a structure", Struct("s", {}), 1, true, {"ruxa.data.invalid.type"}, {}},
        {"an optional list", Opt(List({})), 1, true, {"ruxa.data.invalid.type"}, {}}};
    auto const held = std::make_shared<Command::OptionInfo const>("held", "", "", "", GenericType::NONE);
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        Command::Info command;
        // The target starts with one known element, so a list that was replaced can be told from
        // one that was added to or left alone.
        command.options(Options{held});
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(CommandValue({{"options", row.value}}), &command, messages), row.ids.empty());
        EXPECT_EQ(Ids(messages), row.ids);
        if (!row.ids.empty()) {
            EXPECT_EQ(messages.front().args, row.args);
        }
        // front() must not be called on an empty list, so the size is settled here and a size of
        // zero is skipped below.
        ASSERT_EQ(command.options().size(), row.size);
        if (row.size > 0) {
            // Compared by pointer, because a newly made option would not be the object held
            // before.
            EXPECT_EQ(command.options().front() == held, row.untouched);
        }
    }
}

TEST(CliConversions, StringsInPlaceOfStructures) {
    std::list<BaseMessage> messages;
    // An empty text gives defaults, and nested required structures are made too.
    Command::GetMethod::Input get;
    ASSERT_TRUE(V2N::Adapt(Str(""), &get, messages));
    // A default input has a null identity, so the conversion has to create one for the result to
    // be usable. The same input sent on unconverted would be refused for that null.
    ASSERT_TRUE(get.identity);
    EXPECT_TRUE(get.identity->path().empty() && get.identity->name().empty());
    EXPECT_FALSE(get.unknownFields);
    Command::OptionInfo option;
    // Set to a known type beforehand, so that index 5 afterwards proves the conversion reset the
    // field and did not just leave it untouched.
    option.generic(GenericType(GenericType::LIST));
    ASSERT_TRUE(V2N::Adapt(Str(""), &option, messages));
    EXPECT_TRUE(option.longOption().empty() && option.fieldName().empty() && option.type().empty());
    EXPECT_FALSE(option.shortOption());
    EXPECT_EQ(option.generic().index, 5);
    EXPECT_TRUE(option.generic().text.empty());
    Source::CreateMethod::Input create;
    // The empty text stands for the nested structure this time. The spec is created with an
    // unknown type and no location, which converts but would not pass validation.
    ASSERT_TRUE(V2N::Adapt(Struct("in", {{"source_id", Str("s")}, {"spec", Str("")}}), &create, messages));
    ASSERT_TRUE(create.spec);
    EXPECT_EQ(create.spec->type().index, 2);
    EXPECT_TRUE(create.spec->type().text.empty());
    EXPECT_FALSE(create.spec->filepath() || create.spec->address());
    EXPECT_TRUE(messages.empty());

    // Any other text, or a value of the wrong kind, fails.
    struct Failure {
        char const* what;
        std::function<bool(std::list<BaseMessage>&)> convert;
        char const* id;
    };
    Source::CreateSpec spec;
    // The required identity does not accept an optional around it, set or not, whereas an optional
    // field such as the formatter does accept a bare value. A single blank is not an empty text,
    // so it fails like any other text.
    std::vector<Failure> const failures{
        {"a text for a spec", [&](auto& m) { return V2N::Adapt(Str("x"), &spec, m); }, "ruxa.data.bad.cast1"},
        {"a blank for an input", [&](auto& m) { return V2N::Adapt(Str(" "), &get, m); }, "ruxa.data.bad.cast1"},
        {"a set optional for a required identity",
         [&](auto& m) { return V2N::Adapt(Struct("in", {{"identity", Opt(Struct("i", {}))}}), &get, m); },
         "ruxa.data.invalid.type"},
        {"an unset optional for a required identity",
         [&](auto& m) { return V2N::Adapt(Struct("in", {{"identity", Unset()}}), &get, m); }, "ruxa.data.invalid.type"},
        {"a number for a spec", [&](auto& m) { return V2N::Adapt(Int(1), &spec, m); }, "ruxa.data.invalid.type"}};
    for (auto const& f : failures) {
        // The list is shared by all rows, so what the previous row reported has to go first.
        messages.clear();
        EXPECT_FALSE(f.convert(messages)) << f.what;
        EXPECT_EQ(Ids(messages), std::vector<std::string>{f.id}) << f.what;
    }
    messages.clear();
    EXPECT_FALSE(V2N::Adapt(Str("x"), &spec, messages));
    EXPECT_EQ(messages.front().args, std::list<std::string>{"x"});
}

// ---------------------------------------------------------------------------------------------
// The aggregate

TEST(AggregateClasses, MoveConstructionSharesTheOptionalPartsMoveAssignmentTakesAll) {
    auto const metamodel = std::make_shared<Mm::ComponentInfo const>();
    auto const cli = std::make_shared<Cli::ComponentInfo const>();
    auto const authentication = std::make_shared<Md::Authentication::ComponentInfo const>();
    auto const routing = std::make_shared<Md::Routing::ComponentInfo const>();
    auto const privilege = std::make_shared<Md::Privilege::ComponentInfo const>();
    // Each call shares the same five parts but makes a new holder, so two objects from here differ
    // in their first pointer.
    auto full = [&] {
        Root::ComponentInfo c(metamodel);
        c.cli(cli).authentication(authentication).routing(routing).privilege(privilege);
        c.unknownFields = Holder({});
        return c;
    };
    // Raw addresses in a fixed order: holder, metamodel, cli, authentication, routing, privilege.
    // Comparing them shows whether an object was shared, moved or dropped, which comparing
    // contents could not.
    auto parts = [](Root::ComponentInfo const& c) {
        return std::vector<void const*>{c.unknownFields.get(), c.metamodel().get(), c.cli().get(),
                                        c.authentication().get(), c.routing().get(), c.privilege().get()};
    };

    Root::ComponentInfo source = full();
    // Has to be taken before the move below, since the source loses its holder and its metamodel
    // part there.
    auto const all = parts(source);

    Root::ComponentInfo const copy(source);  // copies share all six
    EXPECT_EQ(parts(copy), all);

    Root::ComponentInfo const constructed(std::move(source));
    EXPECT_EQ(parts(constructed), all);
    // Kept as decided: the source keeps its four optional parts.
    EXPECT_EQ(parts(source), (std::vector<void const*>{nullptr, nullptr, cli.get(), authentication.get(), routing.get(),
                                                       privilege.get()}));
    EXPECT_TRUE(source.cli().isSet() && source.privilege().isSet());

    Root::ComponentInfo from = full();
    // Recorded again because this object has a holder of its own, so the addresses noted for the
    // first one would not match.
    auto const taken = parts(from);
    Root::ComponentInfo assigned;
    assigned = std::move(from);
    EXPECT_EQ(parts(assigned), taken);
    // Unlike after move construction, nothing is left behind: the six addresses are null and the
    // optional parts also report themselves as unset.
    EXPECT_EQ(parts(from), std::vector<void const*>(6, nullptr));
    EXPECT_FALSE(from.cli().isSet() || from.authentication().isSet() || from.routing().isSet() ||
                 from.privilege().isSet());

    // The components' map moves whole either way.
    Root::MetadataInfo info("1", Components{{"c", std::make_shared<Root::ComponentInfo const>(metamodel)}});
    info.unknownFields = Holder({});
    Root::MetadataInfo const moved(std::move(info));
    // Both construction and assignment hand over the map as a whole, so the source is left without
    // components, version and holder. The metadata object has no parts that stay behind, unlike
    // the component above.
    EXPECT_EQ(moved.metadata().size(), 1u);
    EXPECT_TRUE(info.metadata().empty() && info.version().empty() && !info.unknownFields);
}

std::string const kComponent = "com.zelkor.ruxa.component_info";

// Built by converting a default metamodel part, so these tests do not depend on its fields. A new
// value is made on each call.
ValuePtr MetamodelValue() { return ToValue(Mm::ComponentInfo()); }

TEST(AggregateConversions, ComponentInfo) {
    Root::ComponentInfo const only(std::make_shared<Mm::ComponentInfo const>());
    ValuePtr const value = ToValue(only);
    // The four parts that are not set are written out as "unset", in name order around the
    // metamodel part, so a receiver sees the five declared fields in full.
    EXPECT_EQ(Text(value), kComponent + "{authentication: unset, cli: unset, metamodel: " + Text(MetamodelValue()) +
                               ", privilege: unset, routing: unset}");
    std::list<BaseMessage> messages;
    Root::ComponentInfo back;
    // Reading back what was just written: the unset parts must come back as unset and not as
    // default objects.
    ASSERT_TRUE(V2N::Adapt(value, &back, messages));
    EXPECT_TRUE(back.metamodel());
    EXPECT_FALSE(back.cli() || back.authentication() || back.routing() || back.privilege());

    // The optional parts may be absent; the metamodel part may not.
    Root::ComponentInfo fromShort;
    ASSERT_TRUE(V2N::Adapt(Struct("c", {{"metamodel", MetamodelValue()}}), &fromShort, messages));
    EXPECT_TRUE(messages.empty());
    Root::ComponentInfo noMetamodel;
    // The conversion fails for the missing metamodel part, but the target has been written to all
    // the same. A caller must not take a false result to mean that the object is unchanged.
    EXPECT_FALSE(V2N::Adapt(Struct("c", {{"cli", Unset()}, {"extra", Str("e")}}), &noMetamodel, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.compound.field.missing"});
    ASSERT_TRUE(noMetamodel.unknownFields);  // undeclared fields are kept all the same
    EXPECT_EQ(noMetamodel.unknownFields->fields().count("extra"), 1u);

    // An empty text: a default metamodel part, nothing else.
    messages.clear();
    Root::ComponentInfo fromEmpty;
    ASSERT_TRUE(V2N::Adapt(Str(""), &fromEmpty, messages));
    EXPECT_TRUE(fromEmpty.metamodel());
    EXPECT_FALSE(fromEmpty.cli() || fromEmpty.privilege() || fromEmpty.unknownFields);

    // An undeclared field is kept and goes back beside the five.
    Root::ComponentInfo withExtra;
    ASSERT_TRUE(V2N::Adapt(Struct("c", {{"metamodel", MetamodelValue()}, {"extra", Str("e")}}), &withExtra, messages));
    ASSERT_TRUE(withExtra.unknownFields);
    EXPECT_EQ(withExtra.unknownFields->name(), "unknownFields");
    EXPECT_EQ(withExtra.unknownFields->fields().size(), 1u);
    ValuePtr const again = ToValue(withExtra);
    // Five declared fields, written even when unset, and the one undeclared field make six.
    EXPECT_EQ(static_cast<StructValue const&>(*again).fields().size(), 6u);
    EXPECT_EQ(Text(FieldOf(again, "extra")), "e");
}

TEST(AggregateConversions, TheCommandLinePart) {
    // A description with no namespaces and one command, so the number of commands read tells
    // whether the content arrived.
    ValuePtr const cli =
        Struct(kCli + "component_info", {{"namespaces", List({})}, {"commands", List({CommandValue()})}});
    struct Row {
        char const* what;
        ValuePtr value;
        bool converts;
        bool set;
        std::size_t commands;
    };
    // The same reading rules as for the formatter. An unset optional and a bare empty text leave
    // the part unset, an optional holding an empty text gives a set part with default content, and
    // a bare description counts as if it were wrapped.
    std::vector<Row> const rows{{"unset optional", Unset(), true, false, 0},
                                {"optional description", Opt(cli), true, true, 1},
                                {"bare description", cli, true, true, 1},
                                {"empty text", Str(""), true, false, 0},
                                {"optional empty text", Opt(Str("")), true, true, 0},
                                {"a text", Str("x"), false, true, 0},
                                {"a number", Int(1), false, true, 0}};
    std::string forms;
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        Root::ComponentInfo component;
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(Struct("c", {{"metamodel", MetamodelValue()}, {"cli", row.value}}), &component, messages),
                  row.converts);
        if (!row.converts) {
            EXPECT_EQ(Ids(messages).size(), 1u);
            continue;
        }
        ASSERT_EQ(component.cli().isSet(), row.set);
        if (!row.set) continue;
        EXPECT_EQ(component.cli()->commands().size(), row.commands);
        // True for the two rows that carry a real description. The rows with an empty text have no
        // first command to look at.
        if (row.commands) {
            EXPECT_EQ(component.cli()->commands().front()->identity()->name(), "c");
            std::string const text = Text(ToValue(component));
            // The first of the two forms sets the expected text and the second is compared with
            // it, so the optional and the bare description have to give identical components.
            if (forms.empty()) forms = text;
            EXPECT_EQ(text, forms);  // both forms give the same object
        }
    }
    Root::ComponentInfo component;
    std::list<BaseMessage> messages;
    EXPECT_FALSE(V2N::Adapt(Struct("c", {{"metamodel", MetamodelValue()}, {"cli", Str("x")}}), &component, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast1"});
    // The report comes from the nested conversion and quotes the text it could not read, with no
    // hint of which part it was meant for.
    EXPECT_EQ(messages.front().args, std::list<std::string>{"x"});
}

TEST(AggregateConversions, TheComponentsMap) {
    ValuePtr const component = Struct(kComponent, {{"metamodel", MetamodelValue()}});
    // The components are listed as c2, c1 but held in a map ordered by key, so the rendered
    // entries start with c1.
    Root::MetadataInfo const native("v1", Components{{"c2", std::make_shared<Root::ComponentInfo const>(
                                                                std::make_shared<Mm::ComponentInfo const>())},
                                                     {"c1", std::make_shared<Root::ComponentInfo const>(
                                                                std::make_shared<Mm::ComponentInfo const>())}});
    ValuePtr const value = ToValue(native);
    // Both components hold nothing but a default metamodel part, so the text of the first one can
    // stand for both.
    std::string const componentText = Text(ToValue(*native.metadata().begin()->second));
    EXPECT_EQ(Text(value), "com.zelkor.ruxa.metadata_info{metadata: [map-entry{key: \"c1\", value: " + componentText +
                               "}, map-entry{key: \"c2\", value: " + componentText + "}], version: \"v1\"}");
    // The list is marked as holding map entries. The tables below rely on this mark: a list of
    // texts is refused as a whole, while a marked list is read element by element.
    EXPECT_EQ(static_cast<ListValue const&>(*FieldOf(value, "metadata")).kind(), ListValue::MAP_ENTRIES);

    struct Row {
        char const* what;
        ValuePtr metadata;
        std::vector<std::string> keys;  // afterwards
        std::vector<std::string> ids;   // none when it converts
        std::list<std::string> args;
    };
    // Three forms are accepted: a list of entries, a structure whose field names become the keys,
    // and an empty text. A value of the wrong kind is refused before the map is touched, so "kept"
    // stays. A fault inside the list is found after the map was emptied: a second "c" leaves the
    // key "c", and an entry without a value leaves no key.
    std::vector<Row> const rows{
        {"entries", Entries({{"c2", component}, {"c1", component}}), {"c1", "c2"}, {}, {}},
        {"no entries", Entries({}), {}, {}, {}},
        {"a structure's fields", Struct("any", {{"c2", component}, {"c1", component}}), {"c1", "c2"}, {}, {}},
        {"an empty text", Str(""), {}, {}, {}},
        {"a text", Str("x"), {"kept"}, {"ruxa.data.bad.cast1"}, {"x"}},
        {"a key twice",
         Entries({{"c", component}, {"c", component}}),
         {"c"},
         {"ruxa.data.duplicate.map.element"},
         {"c"}},
        {"a number", Int(3), {"kept"}, {"ruxa.data.invalid.type"}, {}},
        {"an optional", Opt(Entries({})), {"kept"}, {"ruxa.data.invalid.type"}, {}},
        {"texts", Strings({"c"}), {"kept"}, {"ruxa.data.invalid.type"}, {}},
        {"an element that is no entry", List({Str("c")}, ListValue::MAP_ENTRIES), {}, {"ruxa.data.invalid.type"}, {}},
        {"an entry without a value",
         List({Struct("map-entry", {{"key", Str("c")}})}, ListValue::MAP_ENTRIES),
         {},
         {"ruxa.data.compound.field.missing"},
         {"value"}}};
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        // The target starts with a version and one key, so the keys left afterwards show whether
        // the map was emptied before a failure.
        Root::MetadataInfo info("old", Components{{"kept", nullptr}});
        std::list<BaseMessage> messages;
        EXPECT_EQ(V2N::Adapt(Struct("m", {{"version", Str("v2")}, {"metadata", row.metadata}}), &info, messages),
                  row.ids.empty());
        EXPECT_EQ(Ids(messages), row.ids);
        // Some failures are compared by identifier alone, and for those the arguments in the row
        // are empty.
        if (!row.ids.empty() && !row.args.empty()) {
            EXPECT_EQ(messages.front().args, row.args);
        }
        std::vector<std::string> keys;
        for (auto const& [key, held] : info.metadata()) {
            keys.push_back(key);
            // A converted entry holds its component; one whose conversion was dropped holds none.
            if (row.ids.empty()) {
                ASSERT_TRUE(held) << key;
                EXPECT_TRUE(held->metamodel());
            } else if (key != "kept") {
                // After a duplicate key the key is still in the map, but without a component. Code
                // that goes on using the map after a failure has to expect that null.
                EXPECT_FALSE(held) << key;
            }
        }
        EXPECT_EQ(keys, row.keys);
    }

    // An empty text: an empty version and no components.
    Root::MetadataInfo fromEmpty;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(V2N::Adapt(Str(""), &fromEmpty, messages));
    EXPECT_TRUE(fromEmpty.version().empty());
    EXPECT_TRUE(fromEmpty.metadata().empty());
}

// ---------------------------------------------------------------------------------------------
// The services

// What a client's result object receives.
template <class T>
struct Got {
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    std::vector<Progress> progress;  // of every report
    // Counts the answers with a value or an error. A call must end exactly once, which the value
    // and the error alone could not show, because a second answer would overwrite the first.
    int finals = 0;
    Ruxa::AsyncResult<T> Result() {
        // The callback holds a pointer to this object, so the object has to live until the call
        // has been answered. The tests can keep it on the stack because their calls are answered
        // before they return.
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, auto const& p) {
            // Recorded before the test below, so the progress that comes with the final answer is
            // counted too.
            progress.push_back(p);
            // Neither a value nor an error means a report on the way, and the call stays open.
            if (!v && !e) return;
            ++finals;
            value = v;
            error = e;
        });
    }
    std::string ErrorName() const { return error ? error->name() : ""; }
};

template <class E>
Ruxa::Data::NativeError Native() {
    // Wraps a default error of the given class, so it carries no messages. The implementations
    // pass it as the third argument of a result, leaving the value and the error value empty.
    return Ruxa::Data::NativeError(std::make_shared<E const>());
}

// What reached the implementations, call by call.
struct Seen {
    // The text names the operation but not its service, so a namespace "list" and a source "list"
    // are recorded alike. A command list adds its path, as in "list unset".
    std::vector<std::string> calls;      // the operation and its arguments
    std::vector<std::string> resources;  // the activation's resource identifier
    void Call(Activation a, std::string what) {
        calls.push_back(std::move(what));
        // Stored as text at the moment of the call, so the record does not change when the
        // activation is written to later.
        resources.push_back(a->resourceId());
    }
};

// A namespace at the top with the name "a" shows as "/a", because the separator is written even if
// the path is empty. A null identity is shown and not followed.
std::string Show(std::shared_ptr<Command::Identity const> const& i) { return i ? i->path() + "/" + i->name() : "null"; }
std::string Show(std::shared_ptr<Namespace::Identity const> const& i) {
    return i ? i->path() + "/" + i->name() : "null";
}
std::string Show(boost::optional<std::string> const& s) { return s ? *s : "unset"; }

class Commands final : public Command::AsyncServiceInterface {
public:
    explicit Commands(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void List(boost::optional<std::string> const& path, Activation a, Ruxa::AsyncResult<CommandIds> const& r) override {
        seen_->Call(a, "list " + Show(path));
        // Comparing the optional with a string is safe when no path was given: an unset optional
        // equals no string, so nothing is read from it.
        if (path == std::string("gone")) return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        if (path == std::string("slow")) {
            // Two reports before the answer, neither with a value or an error, so the client must
            // see them while the call is still open.
            r.progress(Progress{0, 1, 3});
            r.progress(Progress{0, 2, 3});
        }
        // Deliberately not in alphabetical order, so that the client's test can tell whether the
        // order was kept.
        r(CommandIds{CommandId("a", "x"), CommandId("a", "b")});
    }
    void Get(std::shared_ptr<Command::Identity const> const& identity, Activation a,
             Ruxa::AsyncResult<std::shared_ptr<Command::Info const>> const& r) override {
        seen_->Call(a, "get " + Show(identity));
        // A success as far as this implementation is concerned, but the command has no identity
        // and cannot be converted. It serves the test for outputs that fail on the provider's
        // side.
        if (identity->name() == "broken") return r(std::make_shared<Command::Info const>());  // no identity
        auto info = std::make_shared<Command::Info>(identity, "d", "com.x.svc", "op", Options{}, Outputs{});
        info->formatter(FormatterType(FormatterType::CSV));
        r(std::shared_ptr<Command::Info const>(info));
    }
    void Fingerprint(Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        seen_->Call(a, "fingerprint");
        r(std::string("cf"));
    }

private:
    std::shared_ptr<Seen> seen_;
};

class Namespaces final : public Namespace::AsyncServiceInterface {
public:
    explicit Namespaces(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void List(Activation a, Ruxa::AsyncResult<NamespaceIds> const& r) override {
        seen_->Call(a, "list");
        r(NamespaceIds{NamespaceId("", "a")});
    }
    void Get(std::shared_ptr<Namespace::Identity const> const& identity, Activation a,
             Ruxa::AsyncResult<std::shared_ptr<Namespace::Info const>> const& r) override {
        seen_->Call(a, "get " + Show(identity));
        // The child's path is the name of the requested namespace, so asking for "a" gives a child
        // at "a". That lets the client's test see that the identity reached this place.
        r(std::make_shared<Namespace::Info const>(identity, "group", NamespaceIds{NamespaceId(identity->name(), "b")}));
    }
    void Fingerprint(Activation a, Ruxa::AsyncResult<std::string> const& r) override {
        seen_->Call(a, "fingerprint");
        r(std::string("nf"));
    }

private:
    std::shared_ptr<Seen> seen_;
};

class Sources final : public Source::AsyncServiceInterface {
public:
    explicit Sources(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void Create(std::string const& id, std::shared_ptr<Source::CreateSpec const> const& spec, Activation a,
                Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        // Writes the type as text, so a name this side does not know is recorded as it was
        // received, as in "create s NEWER unset".
        seen_->Call(a, "create " + id + " " + Ruxa::EnumToString(spec->type()) + " " + Show(spec->filepath()));
        // The identifier selects the outcome: three of them answer with one of the declared
        // errors, and the rest succeed.
        if (id == "exists") return r(boost::none, nullptr, Native<Errors::AlreadyExists>(), Progress{});
        if (id == "bad") return r(boost::none, nullptr, Native<Errors::InvalidArgument>(), Progress{});
        if (id == "gone") return r(boost::none, nullptr, Native<Errors::NotFound>(), Progress{});
        r(Ruxa::Void{});
    }
    void Delete(std::string const& id, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        seen_->Call(a, "delete " + id);
        r(Ruxa::Void{});
    }
    void Get(std::string const& id, Activation a,
             Ruxa::AsyncResult<std::shared_ptr<Source::Info const>> const& r) override {
        seen_->Call(a, "get " + id);
        // A null pointer handed over as a value, not as an error. It cannot be converted, and the
        // provider has to turn it into an error of its own.
        if (id == "null") return r(std::shared_ptr<Source::Info const>());
        Source::Info info("d", SourceType::REMOTE);
        info.address(std::string("h:" + id));
        r(std::make_shared<Source::Info const>(info));
    }
    void List(Activation a, Ruxa::AsyncResult<std::list<std::string>> const& r) override {
        seen_->Call(a, "list");
        r(std::list<std::string>{"s2", "s1"});
    }
    void Reload(boost::optional<std::string> const& id, Activation a, Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        seen_->Call(a, "reload " + Show(id));
        r(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const& id, Activation a,
                     Ruxa::AsyncResult<std::string> const& r) override {
        seen_->Call(a, "fingerprint " + Show(id));
        // Without an identifier the answer is "all", which tells the client's test that the unset
        // optional arrived as unset and not as an empty text.
        r(id.value_or("all"));
    }

private:
    std::shared_ptr<Seen> seen_;
};

TEST(CliDescriptors, NamesDefinitionsAndDeclaredErrors) {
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
    // The method object is passed for its type alone: the name and the definitions come from
    // static functions of that type, and the remaining arguments are what the row expects of them.
    auto row = [](auto method, char const* name, char const* params, std::string result,
                  std::vector<std::string> declared = {}) {
        using M = decltype(method);
        return Row{M::methodName(), M::inputDef(), M::outputDef(), M::errorDefs(), name, params, std::move(result),
                   std::move(declared)};
    };
    std::string const identities = "list<struct " + kCli + "command.identity{name:string,path:string}>";
    std::string const nsIdentities = "list<struct " + kCli + "namespace.identity{name:string,path:string}>";
    std::vector<Row> const rows{
        row(Command::ListMethod{}, "list", "path:optional<string>", identities, {kNotFound}),
        row(Command::GetMethod{}, "get", "identity:com.zelkor.ruxa.metadata.cli.command.identity",
            kCli + "command.info", {kNotFound}),
        row(Command::FingerprintMethod{}, "fingerprint", "", "string"),
        row(Namespace::ListMethod{}, "list", "", nsIdentities),
        row(Namespace::GetMethod{}, "get", "identity:com.zelkor.ruxa.metadata.cli.namespace.identity",
            kCli + "namespace.info", {kNotFound}),
        row(Namespace::FingerprintMethod{}, "fingerprint", "", "string"),
        row(Source::CreateMethod{}, "create", "source_id:string,spec:com.zelkor.ruxa.metadata.cli.source.create_spec",
            "void", {kExists, kInvalid, kNotFound}),
        row(Source::DeleteMethod{}, "delete", "source_id:string", "void", {kNotFound}),
        row(Source::GetMethod{}, "get", "source_id:string", kCli + "source.info", {kNotFound}),
        row(Source::ListMethod{}, "list", "", "list<string>"),
        row(Source::ReloadMethod{}, "reload", "source_id:optional<string>", "void", {kNotFound}),
        row(Source::FingerprintMethod{}, "fingerprint", "source_id:optional<string>", "string", {kNotFound}),
    };
    DefinitionPtr const operationInput = Describe<Ruxa::OperationInput>();
    for (auto const& r : rows) {
        SCOPED_TRACE(r.result + " " + r.method + "(" + r.params + ")");
        EXPECT_EQ(r.name, r.method);
        ASSERT_EQ(r.input->type(), DefinitionType::STRUCTURE);
        EXPECT_EQ(Shape(r.input), TypeInfo<Ruxa::OperationInput>::name());
        EXPECT_EQ(Params(r.input), r.params);
        if (std::string(r.params).empty()) {
            // An operation without parameters uses the plain operation input with nothing added,
            // so the comparison is with the core's own description.
            EXPECT_TRUE(r.input->Equals(*operationInput));
        }
        EXPECT_EQ(Shape(r.output), r.result);
        std::vector<std::string> declared;
        for (auto const& e : r.errors) {
            EXPECT_EQ(e->type(), DefinitionType::ERROR);
            declared.push_back(Shape(e));
        }
        // The order of the declared errors counts as well: create has to list already_exists,
        // invalid_argument and not_found in that sequence.
        EXPECT_EQ(declared, r.declared);
    }
    // Each call builds new definitions that describe the same thing.
    auto again = Source::CreateMethod::inputDef();
    // Row 6 is source create: three command rows and three namespace rows come before it.
    // Inserting a row above it would make this compare with another method.
    EXPECT_NE(again, rows[6].input);
    EXPECT_TRUE(again->Equals(*rows[6].input));
}

struct Bound {
    // Must stay the first member. Members are initialised in the order of declaration, and the
    // three implementations below are built with this pointer.
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<Commands> commands = std::make_shared<Commands>(seen);
    std::shared_ptr<Namespaces> namespaces = std::make_shared<Namespaces>(seen);
    std::shared_ptr<Sources> sources = std::make_shared<Sources>(seen);
    // The interfaces come back in the order command, namespace, source, which the slot test relies
    // on by index. With false, the binders get null implementations, which is allowed and gives
    // interfaces that answer with an error.
    std::vector<std::shared_ptr<AsyncApiInterface>> Bind(bool implemented = true) const {
        return {Command::AsyncServiceBinder::BindImplementation(implemented ? commands : nullptr),
                Namespace::AsyncServiceBinder::BindImplementation(implemented ? namespaces : nullptr),
                Source::AsyncServiceBinder::BindImplementation(implemented ? sources : nullptr)};
    }
};

TEST(CliBinding, IdentifiersAndSlots) {
    auto const bound = Bound().Bind();
    std::vector<std::pair<std::string, std::vector<std::string>>> const expected{
        {"command", {"list", "get", "fingerprint"}},
        {"namespace", {"list", "get", "fingerprint"}},
        {"source", {"create", "delete", "get", "list", "reload", "fingerprint"}}};
    // The loop reads both lists by the same index, so it may not start unless they are equally
    // long.
    ASSERT_EQ(bound.size(), expected.size());
    for (std::size_t i = 0; i < bound.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(bound[i]->identifier()->name(), kCli + expected[i].first);
        std::vector<std::string> slots;
        for (auto const& method : bound[i]->methods()) slots.push_back(method->methodName());
        EXPECT_EQ(slots, expected[i].second);
    }
}

TEST(CliBinding, WithoutAnImplementationEverySignalAnswersUnconnected) {
    // The set of test objects is a temporary and is gone before the first pass. The vector is
    // returned by value and lives as long as the loop, so the interfaces can still be used.
    for (auto const& interface : Bound().Bind(false)) {
        for (auto const& method : interface->methods()) {
            SCOPED_TRACE(interface->identifier()->name() + "." + method->methodName());
            std::shared_ptr<MethodResult const> answer;
            // The input is empty and there is no activation, yet the answer is about the missing
            // connection. That is therefore decided before the input is judged.
            method->Invoke(Struct("in", {}), nullptr, [&answer](auto const& r, auto const&, auto&&) { answer = r; });
            // The answer has to be there as soon as Invoke returns, because nothing here waits for
            // it.
            ASSERT_TRUE(answer && answer->error());
            EXPECT_EQ(answer->error()->name(), kInternal);
            EXPECT_EQ(MessageIds(answer->error()),
                      std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
        }
    }
}

// One binding renders every call with one localizer: the given one, or its own fresh one.
TEST(CliBinding, EachBindingHasOneLocalizer) {
    Bound impl;
    // Invokes a method with a fresh activation and then reads which localizer the binding left in
    // it. Only the address is returned, and it is used for comparison and not followed.
    auto renderedWith = [](std::shared_ptr<AsyncApiInterface> const& bound, std::string const& method,
                           ValuePtr const& input) {
        auto activation = AsyncActivation::GetInstance();
        bool answered = false;
        bound->method(method)->Invoke(input, activation,
                                      [&answered](auto const&, auto const&, auto&&) { answered = true; });
        EXPECT_TRUE(answered);
        return static_cast<void const*>(activation->requestLocalizer().localizer.get());
    };
    auto const localizer = std::make_shared<Ruxa::L10n::Localizer>();
    auto const given = Source::AsyncServiceBinder::BindImplementation(impl.sources, localizer);
    EXPECT_EQ(renderedWith(given, "list", Struct("in", {})), localizer.get());
    EXPECT_EQ(renderedWith(given, "delete", Struct("in", {{"source_id", Str("s")}})), localizer.get());
    auto const first = Command::AsyncServiceBinder::BindImplementation(impl.commands);
    auto const second = Command::AsyncServiceBinder::BindImplementation(impl.commands);
    void const* one = renderedWith(first, "fingerprint", Struct("in", {}));
    EXPECT_EQ(renderedWith(first, "list", Struct("in", {})), one);
    // Both bindings are still in scope at this point, so the two addresses are compared while
    // their owners exist.
    EXPECT_NE(renderedWith(second, "fingerprint", Struct("in", {})), one);
    EXPECT_NE(one, nullptr);
}

class CliCalls : public InProcessCalls {
protected:
    // The package prefix goes to the base class, and the tests then name the services by their
    // last part, such as "command".
    CliCalls() : InProcessCalls(kCli) {}
    // Binding has to wait until here: the base class is constructed before the member impl, so its
    // constructor could not use the implementations yet. A new fixture is made for each test, so
    // the record of calls starts out empty.
    void SetUp() override { Register(impl.Bind()); }

    Bound impl;
};

std::shared_ptr<Source::CreateSpec const> FileSpec(std::string const& path) {
    // The setter returns the object it changed, so the finished spec can be copied into the const
    // object in one expression.
    return std::make_shared<Source::CreateSpec const>(Source::CreateSpec("local", SourceType::FILE).filepath(path));
}

// Create, delete and get name their source as the call's resource; no other operation does.
TEST_F(CliCalls, ResourceIdentifiersAndArguments) {
    auto command = Client<Command>();
    auto ns = Client<Namespace>();
    auto source = Client<Source>();
    // Put into the activation before each call. If the implementation still sees it, the operation
    // did not name a resource of its own.
    std::string const preset = "preset";
    // The resource prefix is metadata.source and not metadata.cli.source, so it cannot be built
    // from the package prefix used elsewhere.
    std::string const sources = "com.zelkor.ruxa.metadata.source.";
    struct Case {
        std::function<void(Activation)> send;
        std::string call;  // as the implementation saw it
        std::string resource;
    };
    // Reload and fingerprint also take a source identifier but keep the preset resource. An empty
    // identifier on get gives the prefix alone, so the resource is still replaced and the preset
    // is not used as a fallback.
    std::vector<Case> const cases{
        {[&](Activation a) { command->List(boost::none, a, Ignored()); }, "list unset", preset},
        {[&](Activation a) { command->List(std::string("a"), a, Ignored()); }, "list a", preset},
        {[&](Activation a) { command->Get(CommandId("a", "b"), a, Ignored()); }, "get a/b", preset},
        {[&](Activation a) { command->Fingerprint(a, Ignored()); }, "fingerprint", preset},
        {[&](Activation a) { ns->List(a, Ignored()); }, "list", preset},
        {[&](Activation a) { ns->Get(NamespaceId("", "a"), a, Ignored()); }, "get /a", preset},
        {[&](Activation a) { ns->Fingerprint(a, Ignored()); }, "fingerprint", preset},
        {[&](Activation a) { source->Create("abc", FileSpec("/m"), a, Ignored()); }, "create abc FILE /m",
         sources + "abc"},
        {[&](Activation a) { source->Delete("abc", a, Ignored()); }, "delete abc", sources + "abc"},
        {[&](Activation a) { source->Get("abc", a, Ignored()); }, "get abc", sources + "abc"},
        {[&](Activation a) { source->Get("", a, Ignored()); }, "get ", sources},
        {[&](Activation a) { source->List(a, Ignored()); }, "list", preset},
        {[&](Activation a) { source->Reload(std::string("abc"), a, Ignored()); }, "reload abc", preset},
        {[&](Activation a) { source->Reload(boost::none, a, Ignored()); }, "reload unset", preset},
        {[&](Activation a) { source->Fingerprint(std::string("abc"), a, Ignored()); }, "fingerprint abc", preset},
        {[&](Activation a) { source->Fingerprint(boost::none, a, Ignored()); }, "fingerprint unset", preset},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.call);
        // The record is shared by all calls of the fixture, so it is emptied to compare one call
        // at a time.
        impl.seen->calls.clear();
        impl.seen->resources.clear();
        auto activation = AsyncActivation::GetInstance();
        activation->resourceId(preset);
        c.send(activation);
        EXPECT_EQ(impl.seen->calls, std::vector<std::string>{c.call});
        EXPECT_EQ(impl.seen->resources, std::vector<std::string>{c.resource});
        EXPECT_EQ(activation->resourceId(), preset);  // the provider wrote to its own copy
    }
}

TEST_F(CliCalls, ResultsComeBackTyped) {
    Got<CommandIds> commands;
    // The null in place of an activation is accepted, and the other calls in this test rely on
    // that too.
    Client<Command>()->List(boost::none, nullptr, commands.Result());
    ASSERT_TRUE(commands.value);
    ASSERT_EQ(commands.value->size(), 2u);
    EXPECT_EQ(commands.value->front()->name(), "x");  // in the order sent
    EXPECT_EQ(commands.value->back()->name(), "b");

    Got<std::shared_ptr<Command::Info const>> command;
    Client<Command>()->Get(CommandId("a", "b"), nullptr, command.Result());
    ASSERT_TRUE(command.value && *command.value);
    EXPECT_EQ((*command.value)->identity()->name(), "b");
    EXPECT_EQ((*command.value)->formatter()->index, FormatterType::CSV);

    Got<NamespaceIds> namespaces;
    Client<Namespace>()->List(nullptr, namespaces.Result());
    ASSERT_TRUE(namespaces.value);
    EXPECT_EQ(namespaces.value->front()->name(), "a");
    Got<std::shared_ptr<Namespace::Info const>> ns;
    Client<Namespace>()->Get(NamespaceId("", "a"), nullptr, ns.Result());
    ASSERT_TRUE(ns.value && *ns.value);
    // The path "a" was derived from the requested name by the implementation, so this covers the
    // way there and back.
    EXPECT_EQ((*ns.value)->children().front()->path(), "a");

    Got<std::shared_ptr<Source::Info const>> source;
    Client<Source>()->Get("s", nullptr, source.Result());
    ASSERT_TRUE(source.value && *source.value);
    EXPECT_EQ((*source.value)->type().index, SourceType::REMOTE);
    EXPECT_EQ((*source.value)->address(), std::string("h:s"));
    Got<std::list<std::string>> sources;
    Client<Source>()->List(nullptr, sources.Result());
    ASSERT_TRUE(sources.value);
    EXPECT_EQ(*sources.value, (std::list<std::string>{"s2", "s1"}));
    Got<std::string> fingerprint;
    Client<Source>()->Fingerprint(boost::none, nullptr, fingerprint.Result());
    // The unset identifier crossed the whole path as unset, since the implementation answers "all"
    // for that case alone or when asked for it by name.
    EXPECT_EQ(fingerprint.value, std::string("all"));
    Got<std::string> commandFingerprint;
    Client<Command>()->Fingerprint(nullptr, commandFingerprint.Result());
    EXPECT_EQ(commandFingerprint.value, std::string("cf"));

    // Progress reports pass while the call is open, then the one answer.
    Got<CommandIds> slow;
    Client<Command>()->List(std::string("slow"), nullptr, slow.Result());
    // Two reports on the way and the final answer make three. The answer was sent without a
    // progress of its own and still arrives with {0, 1, 1}.
    ASSERT_EQ(slow.progress.size(), 3u);
    EXPECT_EQ(slow.progress[0], (Progress{0, 1, 3}));
    EXPECT_EQ(slow.progress[1], (Progress{0, 2, 3}));
    EXPECT_EQ(slow.progress[2], (Progress{0, 1, 1}));
    EXPECT_EQ(slow.finals, 1);
    EXPECT_TRUE(slow.value);
}

TEST_F(CliCalls, DeclaredErrorsReachTheClient) {
    // The last identifier has an empty error name, which stands for success: the loop then expects
    // a value instead of an error.
    for (auto const& [id, error] : std::vector<std::pair<std::string, std::string>>{
             {"exists", kExists}, {"bad", kInvalid}, {"gone", kNotFound}, {"fine", ""}}) {
        SCOPED_TRACE(id);
        Got<Ruxa::Void> got;
        Client<Source>()->Create(id, FileSpec("/m"), nullptr, got.Result());
        EXPECT_EQ(got.finals, 1);
        EXPECT_EQ(got.ErrorName(), error);
        EXPECT_EQ(static_cast<bool>(got.value), error.empty());
    }
    Got<CommandIds> missing;
    Client<Command>()->List(std::string("gone"), nullptr, missing.Result());
    EXPECT_EQ(missing.ErrorName(), kNotFound);
}

// A peer's input: undeclared set optionals are refused in name order, after the operation.
TEST_F(CliCalls, UndeclaredSetOptionalsInAPeersInputAreRefused) {
    auto input = Struct("in", {{"zeta", Opt(Str("z"))}, {"alpha", Opt(Str("a"))}});
    // Sent as a raw value and not through the client stub, because a peer may add fields that the
    // typed client call has no parameter for. The path is left out, which is allowed since it is
    // optional.
    auto refused = Send("command", "list", input);
    ASSERT_TRUE(refused && refused->error());
    EXPECT_EQ(refused->error()->name(), kInvalid);
    std::string const inputClass = kScope + "CommandSvc::ListMethod::Input";
    EXPECT_EQ(MessageIds(refused->error()), (std::vector<std::string>{"ruxa.invoke.invalid.input",
                                                                      "ruxa.data.compound.field.extra",
                                                                      "ruxa.data.compound.field.extra"}));
    // The first line holds the operation, the other two the input class with the refused field.
    // "zeta" was put in first, but "alpha" is reported first.
    EXPECT_EQ(MessageArgs(refused->error()), (std::vector<std::string>{"[\"" + kScope + "CommandSvc::List\"]",
                                                                       "[\"" + inputClass + "\", \"alpha\", \"\"]",
                                                                       "[\"" + inputClass + "\", \"zeta\", \"\"]"}));
    // The refusal comes before the implementation is called, so nothing may have been recorded.
    EXPECT_TRUE(impl.seen->calls.empty());

    // Undeclared fields of other kinds pass silently.
    auto accepted = Send("command", "list", Struct("in", {{"zeta", Unset()}, {"alpha", Str("a")}}));
    ASSERT_TRUE(accepted);
    EXPECT_TRUE(accepted->success()) << Text(accepted->error());
    // Exactly one entry, because the refused call above left none. The undeclared fields do not
    // disturb the path, which is seen as unset.
    EXPECT_EQ(impl.seen->calls, std::vector<std::string>{"list unset"});

    // An operation without parameters checks no undeclared fields at all.
    auto parameterless = Send("namespace", "list", input);
    ASSERT_TRUE(parameterless);
    // This is the same input that command list refused a few lines above.
    EXPECT_TRUE(parameterless->success()) << Text(parameterless->error());
}

// Command get, namespace get and source create check their structure parameter in the filter.
TEST_F(CliCalls, StructureParametersAreChecked) {
    std::string const spec = kCli + "source.create_spec";
    // Serves both the command and the namespace, since their identities have the same two fields.
    // The set optional "x" is what gets refused.
    auto extraIdentity = Struct("i", {{"path", Str("p")}, {"name", Str("n")}, {"x", Opt(Str("1"))}});
    struct Case {
        char const* service;
        char const* operation;
        ValuePtr input;
        // An empty list also changes what the loop expects: a success and one recorded call,
        // instead of an error and none.
        std::vector<std::string> ids;  // after the summary; none when accepted
        std::vector<std::string> args;  // of every message
    };
    std::vector<Case> const cases{
        {"command",
         "get",
         Struct("in", {{"identity", extraIdentity}}),
         {"ruxa.data.compound.field.extra"},
         {"[\"" + kScope + "CommandSvc::Get\"]", "[\"" + kScope + "CommandSvc::Identity\", \"x\", \"\"]"}},
        {"namespace",
         "get",
         Struct("in", {{"identity", extraIdentity}}),
         {"ruxa.data.compound.field.extra"},
         {"[\"" + kScope + "Namespace_Svc::Get\"]", "[\"" + kScope + "Namespace_Svc::Identity\", \"x\", \"\"]"}},
        {"source",
         "create",
         Struct("in",
                {{"source_id", Str("s")}, {"spec", Struct(spec, {{"description", Str("d")}, {"type", Str("NEWER")}})}}),
         {"ruxa.data.union.missing.tag.field"},
         {"[\"" + kScope + "SourceSvc::Create\"]", "[\"type\"]"}},
        {"source",
         "create",
         Struct("in",
                {{"source_id", Str("s")}, {"spec", Struct(spec, {{"description", Str("d")}, {"type", Str("FILE")}})}}),
         {"ruxa.data.union.invalid.case.state.isnotset.short"},
         {"[\"" + kScope + "SourceSvc::Create\"]", "[\"" + spec + "\", \"filepath\"]"}},
        {"command", "get", Struct("in", {{"identity", Struct("i", {{"path", Str("p")}, {"name", Str("n")}})}}), {}, {}},
        // Kept as decided: one harmless undeclared field of the input ends the check, so a `spec` of
        // a type this side does not know reaches the implementation.
        {"source",
         "create",
         Struct("in", {{"source_id", Str("s")},
                       {"spec", Struct(spec, {{"description", Str("d")}, {"type", Str("NEWER")}})},
                       {"note", Str("n")}}),
         {},
         {}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.service) + "." + c.operation + " " + Text(c.input));
        impl.seen->calls.clear();
        auto answer = Send(c.service, c.operation, c.input);
        ASSERT_TRUE(answer);
        if (c.ids.empty()) {
            EXPECT_TRUE(answer->success()) << Text(answer->error());
            EXPECT_EQ(impl.seen->calls.size(), 1u);
            continue;
        }
        EXPECT_TRUE(impl.seen->calls.empty());
        ASSERT_TRUE(answer->error());
        EXPECT_EQ(answer->error()->name(), kInvalid);
        // The summary is the same for each refused case, so the rows list just what follows it.
        std::vector<std::string> ids{"ruxa.invoke.invalid.input"};
        ids.insert(ids.end(), c.ids.begin(), c.ids.end());
        EXPECT_EQ(MessageIds(answer->error()), ids);
        EXPECT_EQ(MessageArgs(answer->error()), c.args);
    }
    // The record was emptied at the start of each pass, so what is left belongs to the last case.
    // It shows that the unknown type arrived with its text and without a path.
    EXPECT_EQ(impl.seen->calls, std::vector<std::string>{"create s NEWER unset"});
}

TEST_F(CliCalls, AClientInputThatDoesNotConvertIsRefusedAndNeverSent) {
    struct Case {
        char const* what;
        // Hands back the error and reports the number of answers through the reference. The result
        // object lives inside the lambda, so both must be taken out before it ends.
        std::function<std::shared_ptr<ErrorValue const>(int&)> call;
        std::string missing;
    };
    auto command = Client<Command>();
    auto ns = Client<Namespace>();
    auto source = Client<Source>();
    std::vector<Case> const cases{
        {"command get",
         [&](int& finals) {
             Got<std::shared_ptr<Command::Info const>> got;
             command->Get(nullptr, nullptr, got.Result());
             finals = got.finals;
             return got.error;
         },
         kCli + "command.identity"},
        {"namespace get",
         [&](int& finals) {
             Got<std::shared_ptr<Namespace::Info const>> got;
             ns->Get(nullptr, nullptr, got.Result());
             finals = got.finals;
             return got.error;
         },
         kCli + "namespace.identity"},
        {"source create",
         [&](int& finals) {
             Got<Ruxa::Void> got;
             source->Create("s", nullptr, nullptr, got.Result());
             finals = got.finals;
             return got.error;
         },
         kCli + "source.create_spec"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int finals = 0;
        auto const error = c.call(finals);  // answered before the call returned
        EXPECT_EQ(finals, 1);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), kInvalid);
        // There is no "ruxa.invoke.invalid.input" summary here, unlike in a refusal by the
        // provider. The input fails while it is being converted, before validation can add one.
        EXPECT_EQ(MessageIds(error), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
        EXPECT_EQ(MessageArgs(error), std::vector<std::string>{"[\"" + c.missing + "\"]"});
    }
    EXPECT_TRUE(impl.seen->calls.empty());
}

TEST_F(CliCalls, NullCoreStubsAndInvokersMeanTheServiceIsUnavailable) {
    std::string const unavailable = "com.zelkor.ruxa.std.errors.service_unavailable";
    // Two ways to have no connection: no core stub at all, and a core stub without an invoker.
    // Both must lead to an answer and not to a null being followed.
    for (auto const& core :
         {std::shared_ptr<Ruxa::Stub::AsyncApiStub>(), Ruxa::Stub::AsyncApiStub::GetInstance(nullptr)}) {
        Got<CommandIds> commands;
        Command::AsyncServiceStub::GetInstance(core)->List(boost::none, nullptr, commands.Result());
        EXPECT_EQ(commands.ErrorName(), unavailable);
        Got<NamespaceIds> namespaces;
        Namespace::AsyncServiceStub::GetInstance(core)->List(nullptr, namespaces.Result());
        EXPECT_EQ(namespaces.ErrorName(), unavailable);
        Got<Ruxa::Void> create;
        Source::AsyncServiceStub::GetInstance(core)->Create("s", FileSpec("/m"), nullptr, create.Result());
        EXPECT_EQ(create.ErrorName(), unavailable);
        // The input is converted first: one that does not convert is refused as such.
        Got<std::shared_ptr<Command::Info const>> refused;
        // With the same broken connection, a null identity gives invalid_argument and not
        // service_unavailable, so the order of the two checks is visible to callers.
        Command::AsyncServiceStub::GetInstance(core)->Get(nullptr, nullptr, refused.Result());
        EXPECT_EQ(refused.ErrorName(), kInvalid);
    }
    EXPECT_TRUE(impl.seen->calls.empty());
}

TEST(CliClient, AnOutputThatDoesNotConvertIsAnInvalidArgumentWithTheReasons) {
    // This invoker answers with whatever output it was last given, which lets the test send a
    // client outputs that a correct provider would not produce. The stub shares it, so setting the
    // output below takes effect on the next call.
    auto const fixed = std::make_shared<FixedInvoker>();
    auto const stub = Ruxa::Stub::AsyncApiStub::GetInstance(fixed);
    // One function for each kind of result under test. It returns a shared pointer to the error,
    // which stays valid after the result object is gone.
    auto commands = [&] {
        Got<CommandIds> got;
        Command::AsyncServiceStub::GetInstance(stub)->List(boost::none, nullptr, got.Result());
        return got.error;
    };
    auto ns = [&] {
        Got<std::shared_ptr<Namespace::Info const>> got;
        Namespace::AsyncServiceStub::GetInstance(stub)->Get(NamespaceId("", "a"), nullptr, got.Result());
        return got.error;
    };
    auto source = [&] {
        Got<std::shared_ptr<Source::Info const>> got;
        Source::AsyncServiceStub::GetInstance(stub)->Get("s", nullptr, got.Result());
        return got.error;
    };
    struct Case {
        char const* what;
        ValuePtr output;
        std::function<std::shared_ptr<ErrorValue const>()> call;
        std::vector<std::string> ids;
        std::vector<std::string> args;
    };
    std::vector<Case> const cases{
        {"texts for identities", Strings({"a"}), commands, {"ruxa.data.bad.cast2"},
         {"[\"20\", \"SharedPtr<" + kCli + "command.identity>\"]"}},
        {"a text for identities", Str("x"), commands, {"ruxa.data.bad.cast1"}, {"[\"x\"]"}},
        {"a namespace without its identity", Struct("n", {{"description", Str("")}, {"children", List({})}}), ns,
         {"ruxa.data.compound.field.missing"}, {}},
        {"a number for a source", Int(3), source, {"ruxa.data.invalid.type"}, {"[]"}}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be set before the call, since the answer is read from the invoker during the call.
        fixed->output = c.output;
        auto const error = c.call();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), kInvalid);
        EXPECT_EQ(MessageIds(error), c.ids);
        // One row has no expected arguments and is compared by its identifiers alone.
        if (!c.args.empty()) {
            EXPECT_EQ(MessageArgs(error), c.args);
        }
    }
}

TEST_F(CliCalls, AProviderOutputThatDoesNotConvertIsAnInternalErrorWithoutReasons) {
    Got<std::shared_ptr<Command::Info const>> command;
    // The name "broken" makes the implementation answer with a command that has no identity.
    Client<Command>()->Get(CommandId("a", "broken"), nullptr, command.Result());
    EXPECT_EQ(command.ErrorName(), kInternal);
    // The client is told that something went wrong inside the provider, but not what. When the
    // client itself cannot convert an output, the test before this one expects the reasons to be
    // listed.
    EXPECT_TRUE(MessageIds(command.error).empty());
    EXPECT_EQ(command.finals, 1);
    Got<std::shared_ptr<Source::Info const>> source;
    // The identifier "null" makes the implementation answer with a null pointer as its value,
    // which has to end like the command without identity.
    Client<Source>()->Get("null", nullptr, source.Result());
    EXPECT_EQ(source.ErrorName(), kInternal);
    EXPECT_TRUE(MessageIds(source.error).empty());
    EXPECT_FALSE(source.value);
}

// The result filter of a package result type on its own: an identity list with a hole in it.
TEST(CliResultFilter, AListWithANullIdentityIsAnInternalError) {
    std::vector<std::string> seen;
    // Reduces a report to one text: an error as its name and number of messages, an output as its
    // rendering, and anything else as "progress".
    auto report = [&seen](boost::optional<ValuePtr> const& output, std::shared_ptr<ErrorValue const> const& error,
                          Progress const&, auto&&) {
        seen.push_back(error ? error->name() + " " + std::to_string(MessageIds(error).size())
                             : output ? Text(*output) : "progress");
    };
    Ruxa::Provider::AsyncApiMethodResultFilter<NamespaceIds> filter(report, AsyncActivation::GetInstance());
    // Neither a value nor an error, so this passes through and leaves the filter open for an
    // answer.
    filter(boost::none, nullptr, boost::none, Progress{0, 1, 2});
    // The first identity is fine and the second is null. The list as a whole fails to convert, no
    // partial list gets out, and the error that replaces it counts as the answer.
    filter(NamespaceIds{NamespaceId("", "a"), nullptr}, nullptr, boost::none, Progress{});
    filter(NamespaceIds{}, nullptr, boost::none, Progress{});  // after the answer: dropped
    // Two entries for three calls. The " 0" is the number of messages, so the internal error
    // arrives without reasons, and the empty list sent last left no trace.
    EXPECT_EQ(seen, (std::vector<std::string>{"progress", kInternal + " 0"}));
}

}  // namespace
