// The metadata.authentication package: its types, conversions, definitions and validators, and
// its five services end to end.
#include <functional>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include <ruxa/packages/metadata_authentication.h>
#include <ruxa/packages/std_errors.h>

#include "services.h"
#include "values.h"

namespace {

namespace Auth = Com::Zelkor::Ruxa::Metadata::Authentication;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Auth::AuthenticationInfo;
using Auth::ComponentData;
using Auth::ComponentInfo;
using Auth::OperationInfo;
using Auth::PackageInfo;
using Auth::ServiceInfo;
using Auth::SourceSvc;
using Ruxa::BaseMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::DefinitionType;
using Ruxa::Data::ErrorValue;
using Ruxa::Data::N2D;
using Ruxa::Data::N2V;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using namespace RuxaTest;
using SchemeType = Auth::AuthenticationInfoEnumerations::SchemeType;
using SourceType = Com::Zelkor::Ruxa::Metadata::SourceType;
using OptionalInfo = Ruxa::OptionalPtr<ComponentInfo const>;

// Ends in a dot so that a bare name can follow it: kPrefix + "source.info" is the wire name of the
// source structure. The fixture below also hands it to InProcessCalls, and the tests then name a
// service by its last part alone, as in Send("source", "create", ...).
std::string const kPrefix = "com.zelkor.ruxa.metadata.authentication.";
// The C++ spelling of the same package. Messages about undeclared fields and refused inputs name
// the C++ class, as in kNs + "ComponentInfo", while messages about union cases and null references
// name the wire type under kPrefix. Mixing the two up makes an expected message fail.
std::string const kNs = "::Com::Zelkor::Ruxa::Metadata::Authentication::";

// A message as the tests compare it: its id and its arguments.
struct Msg {
    // The key of the message, such as "ruxa.data.bad.cast1". The tests compare keys and not
    // wording, so the text a user would read can change without touching them.
    std::string id;
    std::vector<std::string> args;
    // Compares the id and then the arguments in order. A vector of Msg compared with == therefore
    // also fixes the order in which messages were reported and how many there were.
    bool operator==(Msg const&) const = default;
};
// GoogleTest finds this by argument lookup, so it has to stay in the same namespace as Msg;
// without it a failed comparison would print the raw bytes of the object. A message M with the
// arguments a and b prints as M("a" "b" ), with a space after the last one.
void PrintTo(Msg const& m, std::ostream* os) {
    *os << m.id << "(";
    for (auto const& a : m.args) *os << '"' << a << "\" ";
    *os << ")";
}

// Keeps the id and the arguments and drops the second string a BaseMessage is made with, so that
// string plays no part in a comparison.
std::vector<Msg> Msgs(std::list<BaseMessage> const& messages) {
    std::vector<Msg> out;
    for (auto const& m : messages) out.push_back({m.id, {m.args.begin(), m.args.end()}});
    return out;
}

// The messages an error value carries.
std::vector<Msg> Msgs(std::shared_ptr<ErrorValue const> const& error) {
    std::vector<Msg> out;
    // A null error and an error without messages both give an empty list. An empty result
    // therefore does not show that there was an error at all; a test that expects an error without
    // details checks its name as well.
    if (!error || !error->messages()) return out;
    for (auto const& m : error->messages()->values()) {
        // The casts are unchecked. They rely on a message inside an error value being a structure
        // whose "args" field is a list of strings, the form in which the library writes its
        // messages.
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*m).fields();
        auto const& args = static_cast<Ruxa::Data::ListValueString const&>(*fields.at("args")).values();
        out.push_back({Text(fields.at("id")), {args.begin(), args.end()}});
    }
    return out;
}

// For cases where the kind of failure matters and its arguments do not. The order and the number
// of the messages are still compared.
std::vector<std::string> IdsOf(std::vector<Msg> const& messages) {
    std::vector<std::string> ids;
    for (auto const& m : messages) ids.push_back(m.id);
    return ids;
}

// The value must be a non-null structure or error, as the cast is unchecked. ToValue returns null
// when a conversion fails, so pass its result on only for natives that are known to convert.
ValuePtr Field(ValuePtr const& value, std::string const& name) {
    return static_cast<Ruxa::Data::CompoundValue const&>(*value).fields().at(name);
}

// Gives an empty list for a null structure as well as for one without fields, so a test that has
// to tell them apart checks the pointer first. The names come in the order in which the structure
// keeps its fields, which the tests expect to be name order.
std::vector<std::string> FieldNames(std::shared_ptr<Ruxa::Data::StructValue> const& value) {
    std::vector<std::string> names;
    if (value)
        for (auto const& [name, v] : value->fields()) names.push_back(name);
    return names;
}

// Takes a map keyed by strings. The names come out in the map's order and not in the order of
// insertion: entries read as b, a are listed as a, b.
template <class M>
std::vector<std::string> Keys(M const& map) {
    std::vector<std::string> keys;
    for (auto const& [key, v] : map) keys.push_back(key);
    return keys;
}

// Native to value: the value when the conversion succeeds, else null; the messages either way.
template <class T>
ValuePtr ToValue(T const& native, std::vector<Msg>* messages = nullptr) {
    ValuePtr value;
    std::list<BaseMessage> list;
    // A conversion may not fail silently or succeed with complaints: the returned flag and the
    // empty message list have to agree. Because this is checked here, a caller that looks only at
    // the messages also learns whether the conversion worked.
    bool const ok = N2V::Adapt(native, &value, list);
    EXPECT_EQ(ok, list.empty());
    if (messages) *messages = Msgs(list);
    // On failure the caller gets null even if the converter had already stored something in
    // `value`, so no test can go on with half a result.
    return ok ? value : nullptr;
}

// Value to native into `out`; the messages.
template <class T>
std::vector<Msg> FromValue(ValuePtr const& value, T& out) {
    // `out` is left as the reader left it, also on failure. Several tests depend on that: they
    // give it a recognisable content first and then look at which parts were overwritten before
    // the reading stopped.
    std::list<BaseMessage> list;
    bool const ok = V2N::Adapt(value, &out, list);
    EXPECT_EQ(ok, list.empty());
    return Msgs(list);
}

// `messages` is taken by value so that a caller can start the list with an earlier message and see
// where the validator puts its own. Unlike in the conversions, the verdict and the messages are
// compared separately, because a validator can refuse an object without a word, as it does for a
// ComponentData without its `info`.
template <class T>
std::vector<Msg> Check(T const& native, Validator::Policy policy, bool expected, std::list<BaseMessage> messages = {}) {
    EXPECT_EQ(Validator::isValid(native, policy, messages), expected);
    return Msgs(messages);
}

// Walks the table up to its null entry, so the table must end in one; NameTables checks that for
// SchemeType. The "_UNKNOWN" entry stands before the null and is part of the result, although
// `count` leaves it out.
template <class E>
std::vector<std::string> NamesTable() {
    std::vector<std::string> names;
    for (int i = 0; E::Strings::values[i] != nullptr; ++i) names.push_back(E::Strings::values[i]);
    return names;
}

// Uses the name the reader itself gives to the structure of undeclared fields. With no fields it
// still returns a structure and not null, a difference that decides the verdict under the policy
// EXTRA_FIELDS.
std::shared_ptr<Ruxa::Data::StructValue> Unknown(std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
    return Struct("unknownFields", fields);
}

// Without `manager` the session manager stays unset, which is not the same as an empty one. No
// combination is refused here, so a sessionless scheme with a manager, or a session aware one
// without, can be built for the validation tests.
std::shared_ptr<AuthenticationInfo const> Scheme(SchemeType type, std::string const& scheme,
                                                 char const* manager = nullptr) {
    auto info = std::make_shared<AuthenticationInfo>(type, scheme);
    if (manager) info->sessionManager(std::string(manager));
    return info;
}

// A component with one package, service and operation, each with its schemes.
std::shared_ptr<ComponentData const> SampleComponent() {
    // Built from the inside out, since each level holds pointers to const objects that must be
    // complete when they are put in. The path to the innermost scheme is pkg, svc, op, and the
    // package itself has no schemes, so the sample also covers an empty list.
    auto operation = std::make_shared<OperationInfo const>(
        std::list<std::shared_ptr<AuthenticationInfo const>>{Scheme(SchemeType::SESSION_AWARE, "token", "sm")});
    auto service = std::make_shared<ServiceInfo const>(
        std::list<std::shared_ptr<AuthenticationInfo const>>{Scheme(SchemeType::SESSIONLESS, "basic")},
        std::map<std::string, std::shared_ptr<OperationInfo const>>{{"op", operation}});
    auto package = std::make_shared<PackageInfo const>(
        std::list<std::shared_ptr<AuthenticationInfo const>>{},
        std::map<std::string, std::shared_ptr<ServiceInfo const>>{{"svc", service}});
    auto info = std::make_shared<ComponentInfo const>(
        std::map<std::string, std::shared_ptr<PackageInfo const>>{{"pkg", package}});
    return std::make_shared<ComponentData const>(info, "fp");
}

// T is SourceSvc::Info or SourceSvc::CreateSpec, which share the constructor of description and
// type and the chained setters. The description is "d" throughout. Whether the type agrees with
// the two optional fields is not looked at, so broken unions can be made with it.
template <class T>
std::shared_ptr<T const> Source(SourceType type, boost::optional<std::string> filepath,
                                boost::optional<std::string> address) {
    auto source = std::make_shared<T>("d", type);
    source->filepath(filepath).address(address);
    return source;
}

// ---------------------------------------------------------------------------------------------
// Enumerations and annotation classes

TEST(AuthenticationEnumerations, IntegersAndEnumeratorsOutOfRangeAreUnknown) {
    struct Case {
        SchemeType value;
        int32_t index;
    };
    // The index 2 is both the number of declared enumerators and the place of "_UNKNOWN" in the
    // name table. Whatever lies outside 0 and 1 ends there: 3, -1 and the smallest int all give 2,
    // and so does an object made without a value.
    for (auto const& c : std::vector<Case>{{SchemeType(), 2},
                                           {SchemeType(0), 0},
                                           {SchemeType(1), 1},
                                           {SchemeType(2), 2},
                                           {SchemeType(3), 2},
                                           {SchemeType(-1), 2},
                                           {SchemeType(std::numeric_limits<int>::min()), 2},
                                           {SchemeType(SchemeType::SESSION_AWARE), 1},
                                           // Clamped, so that no name lookup reads past the table.
                                           {SchemeType(static_cast<SchemeType::EnumType>(7)), 2},
                                           {SchemeType(static_cast<SchemeType::EnumType>(-3)), 2}}) {
        EXPECT_EQ(c.value.index, c.index);
        EXPECT_TRUE(c.value.text.empty());
        // The conversion back to the enumeration gives the clamped index and not the number passed
        // in: made from 7, the object converts to 2.
        EXPECT_EQ(static_cast<SchemeType::EnumType>(c.value), c.index);
    }
    // With an empty text the name comes from the table at the stored index. That is why the
    // clamping matters here: 7 has become 2, which is an entry of the table.
    EXPECT_STREQ(Ruxa::EnumToString(SchemeType()), "_UNKNOWN");
    EXPECT_STREQ(Ruxa::EnumToString(SchemeType(static_cast<SchemeType::EnumType>(7))), "_UNKNOWN");

    // A text is kept, never looked up.
    SchemeType kept(std::string("SESSION_AWARE"));
    // An object made from a text is unknown even when the text is the name of an enumerator, since
    // only EnumFromString looks names up. Printing prefers the kept text, so this object looks
    // like SESSION_AWARE in its wire form and yet fails validation, which goes by the index.
    EXPECT_EQ(kept.index, 2);
    EXPECT_EQ(kept.text, "SESSION_AWARE");
    EXPECT_STREQ(Ruxa::EnumToString(kept), "SESSION_AWARE");
}

// The match is on the whole text, with case and blanks counted. A name that does not match is no
// error: it is kept, so that a value unknown to this program can be passed on unchanged.
TEST(AuthenticationEnumerations, NamesAreParsedExactly) {
    struct Case {
        std::string text;
        int32_t index;
        // What `text` holds after parsing. It stays empty for the two known names and also for
        // "_UNKNOWN" and the empty string; for other input it is the input itself.
        char const* kept;
        char const* name;
    };
    // The empty string is the one input here that does not come back: it parses to index 2 without
    // a text and then prints as "_UNKNOWN". "sessionless" also gets index 2, but its text is kept
    // and printed.
    for (auto const& c : std::vector<Case>{{"SESSIONLESS", 0, "", "SESSIONLESS"},
                                           {"SESSION_AWARE", 1, "", "SESSION_AWARE"},
                                           {"sessionless", 2, "sessionless", "sessionless"},
                                           {"SESSIONLESS ", 2, "SESSIONLESS ", "SESSIONLESS "},
                                           {"SESSION", 2, "SESSION", "SESSION"},
                                           {"_UNKNOWN", 2, "", "_UNKNOWN"},
                                           {"", 2, "", "_UNKNOWN"}}) {
        SCOPED_TRACE(c.text);
        auto const value = Ruxa::EnumFromString<SchemeType>(c.text);
        EXPECT_EQ(value.index, c.index);
        EXPECT_EQ(value.text, c.kept);
        EXPECT_STREQ(Ruxa::EnumToString(value), c.name);
    }
    // A case enumeration knows just the tag values under which its field may be set. REMOTE is a
    // proper source type, but for the file path it is unknown: index 1, one past the single name,
    // with the text kept.
    auto const file = Ruxa::EnumFromString<SourceSvc::InfoAnnotations::FilepathUnionCases>("FILE");
    EXPECT_EQ(file.index, 0);
    auto const remote = Ruxa::EnumFromString<SourceSvc::InfoAnnotations::FilepathUnionCases>("REMOTE");
    EXPECT_EQ(remote.index, 1);
    EXPECT_EQ(remote.text, "REMOTE");
}

TEST(AuthenticationEnumerations, NameTables) {
    using Tables = std::vector<std::string>;
    EXPECT_EQ(NamesTable<SchemeType>(), (Tables{"SESSIONLESS", "SESSION_AWARE", "_UNKNOWN"}));
    // `count` leaves "_UNKNOWN" out, so it is also the index that stands for unknown. The table
    // has two more entries than that: "_UNKNOWN" at 2 and the null at 3 that ends the loop in
    // NamesTable.
    EXPECT_EQ(SchemeType::count, 2);
    EXPECT_EQ(SchemeType::Strings::values[3], nullptr);
    EXPECT_EQ(TypeInfo<SchemeType>::name(), kPrefix + "authentication_info.scheme_type");

    struct Case {
        Tables table;
        int32_t count;
        Tables expected;
    };
    // A union brings one enumeration with the names of its tag fields and one for each field that
    // depends on the tag, with the tag values that allow the field. Here each has a single name,
    // hence the count of 1 beside tables of two entries.
    for (auto const& c : std::vector<Case>{{NamesTable<Auth::AuthenticationInfoAnnotations::UnionTags>(),
                                            Auth::AuthenticationInfoAnnotations::UnionTags::count,
                                            {"scheme_type", "_UNKNOWN"}},
                                           {NamesTable<Auth::AuthenticationInfoAnnotations::SessionManagerUnionCases>(),
                                            Auth::AuthenticationInfoAnnotations::SessionManagerUnionCases::count,
                                            {"SESSION_AWARE", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::InfoAnnotations::UnionTags>(),
                                            SourceSvc::InfoAnnotations::UnionTags::count,
                                            {"type", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::InfoAnnotations::FilepathUnionCases>(),
                                            SourceSvc::InfoAnnotations::FilepathUnionCases::count,
                                            {"FILE", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::InfoAnnotations::AddressUnionCases>(),
                                            SourceSvc::InfoAnnotations::AddressUnionCases::count,
                                            {"REMOTE", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::CreateSpecAnnotations::UnionTags>(),
                                            SourceSvc::CreateSpecAnnotations::UnionTags::count,
                                            {"type", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::CreateSpecAnnotations::FilepathUnionCases>(),
                                            SourceSvc::CreateSpecAnnotations::FilepathUnionCases::count,
                                            {"FILE", "_UNKNOWN"}},
                                           {NamesTable<SourceSvc::CreateSpecAnnotations::AddressUnionCases>(),
                                            SourceSvc::CreateSpecAnnotations::AddressUnionCases::count,
                                            {"REMOTE", "_UNKNOWN"}}}) {
        EXPECT_EQ(c.table, c.expected);
        EXPECT_EQ(c.count, 1);
    }
    // Made from the index 0, so the name is read from the table. The tag is given by its wire name
    // "scheme_type"; the messages of the validator call the same field "schemeType".
    EXPECT_STREQ(Ruxa::EnumToString(Auth::AuthenticationInfoAnnotations::UnionTags(0)), "scheme_type");
    EXPECT_EQ(SourceSvc::CreateSpecAnnotations::AddressUnionCases::REMOTE, 0);
    EXPECT_EQ(Auth::AuthenticationInfoAnnotations::SessionManagerUnionCases::SESSION_AWARE, 0);
}

// The case tests match the tag's text, never its index: SESSION_AWARE is 1 as a scheme type but 0
// as a case.
TEST(AuthenticationEnumerations, UnionCaseTestsMatchTheTagText) {
    // The rows of ones and zeros below follow the order of this list: position 0 is
    // "SESSION_AWARE", 5 is "FILE" and 6 is "REMOTE". Inserting a text here shifts every row after
    // it.
    std::vector<std::string> const texts{"SESSION_AWARE", "SESSIONLESS", "session_aware", "_UNKNOWN", "",
                                         "FILE",          "REMOTE",      "FILE "};
    auto results = [&texts](auto test) {
        std::vector<int> out;
        for (auto const& t : texts) {
            // The test answers with a three-state value. The undecided state would count as 0 in
            // the row and look like a refusal, so it is ruled out before the conversion.
            boost::logic::tribool const r = test(t);
            EXPECT_FALSE(boost::logic::indeterminate(r)) << t;
            out.push_back(r ? 1 : 0);
        }
        return out;
    };
    using R = std::vector<int>;
    EXPECT_EQ(
        results(Ruxa::Data::UnionCaseAnyEnumValue<Auth::AuthenticationInfoAnnotations::SessionManagerUnionCases>()),
        (R{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(results(Ruxa::Data::UnionCaseAnyEnumValue<SourceSvc::InfoAnnotations::FilepathUnionCases>()),
              (R{0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(results(Ruxa::Data::UnionCaseAnyEnumValue<SourceSvc::CreateSpecAnnotations::FilepathUnionCases>()),
              (R{0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(results(Ruxa::Data::UnionCaseAnyEnumValue<SourceSvc::InfoAnnotations::AddressUnionCases>()),
              (R{0, 0, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(results(Ruxa::Data::UnionCaseAnyEnumValue<SourceSvc::CreateSpecAnnotations::AddressUnionCases>()),
              (R{0, 0, 0, 0, 0, 0, 1, 0}));
}

// ---------------------------------------------------------------------------------------------
// Native classes and type information

TEST(AuthenticationTypes, WireNames) {
    // Operation inputs have no wire name of their own. They all travel as the general operation
    // input, and what tells them apart is the service and operation the call names.
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    for (auto const& [name, expected] : std::vector<std::pair<std::string, std::string>>{
             {TypeInfo<AuthenticationInfo>::name(), kPrefix + "authentication_info"},
             {TypeInfo<ComponentData>::name(), kPrefix + "component_data"},
             {TypeInfo<ComponentInfo>::name(), kPrefix + "component_info"},
             {TypeInfo<OperationInfo>::name(), kPrefix + "operation_info"},
             {TypeInfo<PackageInfo>::name(), kPrefix + "package_info"},
             {TypeInfo<ServiceInfo>::name(), kPrefix + "service_info"},
             {TypeInfo<SourceSvc::Info>::name(), kPrefix + "source.info"},
             {TypeInfo<SourceSvc::CreateSpec>::name(), kPrefix + "source.create_spec"},
             {TypeInfo<std::shared_ptr<AuthenticationInfo const>>::name(),
              "SharedPtr<" + kPrefix + "authentication_info>"},
             {TypeInfo<Auth::ComponentSvc::AsyncServiceInterface>::name(), kPrefix + "component"},
             {TypeInfo<Auth::PackageSvc::AsyncServiceInterface>::name(), kPrefix + "package"},
             {TypeInfo<Auth::ServiceSvc::AsyncServiceInterface>::name(), kPrefix + "service"},
             {TypeInfo<Auth::Service::OperationSvc::AsyncServiceInterface>::name(), kPrefix + "service.operation"},
             {TypeInfo<SourceSvc::AsyncServiceInterface>::name(), kPrefix + "source"},
             {TypeInfo<Auth::ComponentSvc::GetMethod::Input>::name(), input},
             {TypeInfo<Auth::ComponentSvc::FingerprintMethod::Input>::name(), input},
             {TypeInfo<Auth::PackageSvc::GetMethod::Input>::name(), input},
             {TypeInfo<Auth::ServiceSvc::GetMethod::Input>::name(), input},
             {TypeInfo<Auth::Service::OperationSvc::ListMethod::Input>::name(), input},
             {TypeInfo<Auth::Service::OperationSvc::GetMethod::Input>::name(), input},
             {TypeInfo<SourceSvc::CreateMethod::Input>::name(), input},
             {TypeInfo<SourceSvc::DeleteMethod::Input>::name(), input},
             {TypeInfo<SourceSvc::GetMethod::Input>::name(), input},
             {TypeInfo<SourceSvc::ReloadMethod::Input>::name(), input},
             {TypeInfo<SourceSvc::FingerprintMethod::Input>::name(), input}}) {
        EXPECT_EQ(name, expected);
    }
    // The resource types of the first four services lie outside this package: a component is
    // "com.zelkor.ruxa.component" and not kPrefix + "component", while the source has a type of
    // the package's own. The resource identifiers in the end to end tests are these constants
    // followed by a dot and the identifier.
    for (auto const& [constant, expected] : std::vector<std::pair<std::string, std::string>>{
             {Auth::ComponentSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.component"},
             {Auth::PackageSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.package"},
             {Auth::ServiceSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.service"},
             {Auth::Service::OperationSvc::Constants::RESOURCE_TYPE, "com.zelkor.ruxa.operation"},
             {SourceSvc::Constants::RESOURCE_TYPE, kPrefix + "source"}}) {
        EXPECT_EQ(constant, expected);
    }
}

TEST(AuthenticationTypes, DefaultsConstructorsAndCopies) {
    // The argument has no influence on the result: null and the name of a real scheme type give
    // the same default object.
    for (ValuePtr const& ignored : {ValuePtr(), Str("SESSION_AWARE")}) {
        auto info = TypeInfo<AuthenticationInfo>::defaultInstance(ignored);
        EXPECT_EQ(info->schemeType().index, 2);
        EXPECT_TRUE(info->schemeType().text.empty());
        EXPECT_FALSE(info->sessionManager());
        EXPECT_TRUE(info->scheme().empty());
        EXPECT_FALSE(info->unknownFields);
    }
    // A default ComponentData has no `info`, although the field is required. It can be made, but
    // it neither converts to a value nor passes validation, as the tests further down show.
    EXPECT_FALSE(TypeInfo<ComponentData>::defaultInstance(nullptr)->info());
    EXPECT_TRUE(TypeInfo<ComponentInfo>::defaultInstance(nullptr)->packages().empty());
    auto service = TypeInfo<ServiceInfo>::defaultInstance(nullptr);
    EXPECT_TRUE(service->schemes().empty() && service->operations().empty());
    auto source = TypeInfo<SourceSvc::CreateSpec>::defaultInstance(nullptr);
    // The type starts as unknown and not as the enumerator with the value 0, so a source whose
    // type was forgotten is refused by validation instead of passing for a FILE.
    EXPECT_EQ(source->type().index, 2);
    EXPECT_FALSE(source->filepath() || source->address());
    EXPECT_EQ(TypeInfo<SourceSvc::Info>::defaultInstance(nullptr)->type().index, 2);

    // The required-fields constructor leaves the optional case unset; setters chain.
    AuthenticationInfo aware(SchemeType::SESSION_AWARE, "token");
    EXPECT_FALSE(aware.sessionManager());
    // The overload with an argument sets the field and returns the object; the one without reads
    // it. The chain works on `aware` itself and not on a copy, which the next check confirms.
    EXPECT_EQ(aware.sessionManager(std::string("sm")).scheme("other").scheme(), "other");
    EXPECT_EQ(aware.sessionManager(), std::string("sm"));
    SourceSvc::Info file("d", SourceType::FILE);
    EXPECT_FALSE(file.filepath() || file.address());

    // Copies share nested objects and undeclared fields; replacing an entry in one leaves the other.
    auto scheme = Scheme(SchemeType::SESSIONLESS, "basic");
    // An empty object with an identity of its own: the checks compare pointers, so they show that
    // the copy points at this very service and not at an equal one.
    auto nested = std::make_shared<ServiceInfo const>();
    PackageInfo original({scheme}, {{"svc", nested}});
    // An empty structure instead of none, so that the comparison of pointers below shows sharing
    // and cannot be satisfied by two nulls.
    original.unknownFields = Unknown({});
    PackageInfo copy = original;
    EXPECT_EQ(copy.schemes().front(), scheme);
    EXPECT_EQ(copy.services().at("svc"), nested);
    EXPECT_EQ(copy.unknownFields, original.unknownFields);
    // `auto` makes a copy of the map here. The entry is replaced in that copy and the whole map is
    // then set, so the map held by `original` is not touched.
    auto services = copy.services();
    services["svc"] = std::make_shared<ServiceInfo const>();
    copy.services(services);
    EXPECT_EQ(original.services().at("svc"), nested);
}

// ---------------------------------------------------------------------------------------------
// Native to value

TEST(AuthenticationToValue, StructuresInTheirWireForm) {
    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    // Unknown by index, with the text "X" kept. The converter writes the kept text, so the value
    // carries "X" and not "_UNKNOWN".
    AuthenticationInfo withText(SchemeType(std::string("X")), "");
    AuthenticationInfo extra = *Scheme(SchemeType::SESSIONLESS, "s");
    // The names are picked to fall on both sides of the declared ones: "0first" sorts before
    // "scheme" and "zz" after "session_manager". In the expected text they are merged into the
    // same structure, without a sign that they are undeclared.
    extra.unknownFields = Unknown({{"0first", Str("e")}, {"zz", Opt(Str("f"))}});
    // Left as it is made. Its optional `source_id` is still written, as unset, so the receiver
    // sees the field and not a gap.
    Auth::SourceSvc::ReloadMethod::Input reload;
    Auth::SourceSvc::FingerprintMethod::Input fingerprint;
    fingerprint.sourceId = std::string("x");
    Auth::Service::OperationSvc::GetMethod::Input get;
    get.serviceId = "s";
    get.operationId = "o";
    SourceSvc::CreateMethod::Input create;
    create.sourceId = "id";
    create.spec = Source<SourceSvc::CreateSpec>(SourceType::REMOTE, boost::none, std::string("host"));
    // Given as b and then a. The native map is ordered by key, and the entries of the value follow
    // that order.
    ComponentInfo packages(
        {{"b", std::make_shared<PackageInfo const>()}, {"a", std::make_shared<PackageInfo const>()}});
    std::string const emptyPackage = kPrefix + "package_info{schemes: [], services: []}";

    struct Case {
        char const* what;
        ValuePtr value;
        std::string text;
    };
    // The expected texts list the fields of a structure by name and not by declaration: `scheme`
    // comes before `scheme_type`, though the tag is the first field to be read. A name out of
    // place here would fail the comparison even if the value were right.
    for (auto const& c : std::vector<Case>{
             {"session aware", ToValue(*Scheme(SchemeType::SESSION_AWARE, "s", "sm")),
              kPrefix + "authentication_info{scheme: \"s\", scheme_type: \"SESSION_AWARE\", session_manager: "
                        "optional(\"sm\")}"},
             {"kept text", ToValue(withText),
              kPrefix + "authentication_info{scheme: \"\", scheme_type: \"X\", session_manager: unset}"},
             {"unknown", ToValue(AuthenticationInfo()),
              kPrefix + "authentication_info{scheme: \"\", scheme_type: \"_UNKNOWN\", session_manager: unset}"},
             // Contradictions are validation's business, not conversion's.
             {"sessionless with a manager", ToValue(*Scheme(SchemeType::SESSIONLESS, "s", "sm")),
              kPrefix + "authentication_info{scheme: \"s\", scheme_type: \"SESSIONLESS\", session_manager: "
                        "optional(\"sm\")}"},
             {"undeclared fields", ToValue(extra),
              kPrefix + "authentication_info{0first: \"e\", scheme: \"s\", scheme_type: \"SESSIONLESS\", "
                        "session_manager: unset, "
                        "zz: optional(\"f\")}"},
             {"map in key order", ToValue(packages),
              kPrefix + "component_info{packages: [map-entry{key: \"a\", value: " + emptyPackage +
                  "}, map-entry{key: \"b\", value: " + emptyPackage + "}]}"},
             {"source", ToValue(*Source<SourceSvc::Info>(SourceType::FILE, std::string("/f"), boost::none)),
              kPrefix + "source.info{address: unset, description: \"d\", filepath: optional(\"/f\"), type: \"FILE\"}"},
             {"unknown source type", ToValue(SourceSvc::Info("d", SourceType(std::string("CLOUD")))),
              kPrefix + "source.info{address: unset, description: \"d\", filepath: unset, type: \"CLOUD\"}"},
             {"reload without a source", ToValue(reload), input + "{source_id: unset}"},
             {"fingerprint of a source", ToValue(fingerprint), input + "{source_id: optional(\"x\")}"},
             {"operation get", ToValue(get), input + "{operation_id: \"o\", service_id: \"s\"}"},
             {"create", ToValue(create),
              input + "{source_id: \"id\", spec: " + kPrefix +
                  "source.create_spec{address: optional(\"host\"), description: \"d\", filepath: unset, type: "
                  "\"REMOTE\"}}"},
             {"no optional component", ToValue(OptionalInfo()), "unset"},
             {"an optional component", ToValue(OptionalInfo(std::make_shared<ComponentInfo const>())),
              "optional(" + kPrefix + "component_info{packages: []})"}}) {
        EXPECT_EQ(Text(c.value), c.text) << c.what;
    }

    // Undeclared fields are shared, not copied.
    EXPECT_EQ(Field(ToValue(extra), "zz"), extra.unknownFields->fields().at("zz"));
    // Lists are of kind 1, maps of kind 3, empty or not.
    auto kind = [](ValuePtr const& v) { return static_cast<Ruxa::Data::ListValue const&>(*v).kind(); };
    // Both containers are empty here, so the kind of the list has to come from the declared type
    // of the field and cannot be taken from its elements.
    auto package = ToValue(PackageInfo());
    EXPECT_EQ(kind(Field(package, "schemes")), Ruxa::Data::ListValue::STRUCTURES);
    EXPECT_EQ(kind(Field(package, "services")), Ruxa::Data::ListValue::MAP_ENTRIES);
    EXPECT_EQ(kind(Field(ToValue(packages), "packages")), Ruxa::Data::ListValue::MAP_ENTRIES);
    EXPECT_EQ(kind(Field(ToValue(OperationInfo({Scheme(SchemeType::SESSIONLESS, "s")})), "schemes")),
              Ruxa::Data::ListValue::STRUCTURES);
}

TEST(AuthenticationToValue, ANullReferenceFailsOnceWithItsTypesName) {
    auto unset = [](std::string const& type) {
        // The argument is the wire name of the type the null pointer should have pointed to.
        // Neither the field nor the key of the map entry is named, so a null service in a package
        // is told as "service_info" and nothing else.
        return std::vector<Msg>{{"ruxa.data.unset.non.optional.field", {kPrefix + type}}};
    };
    SourceSvc::CreateMethod::Input create;
    create.sourceId = "id";
    // The null is the second scheme, behind one that converts, inside an operation inside a
    // service. The case that uses it puts two more levels around it and still expects one message,
    // about the innermost type.
    auto deep = std::make_shared<ServiceInfo const>(
        std::list<std::shared_ptr<AuthenticationInfo const>>{},
        std::map<std::string, std::shared_ptr<OperationInfo const>>{
            {"op", std::make_shared<OperationInfo const>(std::list<std::shared_ptr<AuthenticationInfo const>>{
                       Scheme(SchemeType::SESSIONLESS, "s"), nullptr})}});
    struct Case {
        char const* what;
        // A function instead of a finished result, so that the conversion runs inside the loop,
        // where the failure message carries the name of the case.
        std::function<std::vector<Msg>()> convert;
        std::vector<Msg> messages;
    };
    // Copies the native into the returned function, since the temporaries in the table are gone by
    // the time it runs. It also checks that the conversion gave no value, so the loop has just the
    // messages left to compare.
    auto fails = [](auto native) {
        return [native] {
            std::vector<Msg> messages;
            EXPECT_FALSE(ToValue(native, &messages));
            return messages;
        };
    };
    for (auto const& c : std::vector<Case>{
             {"map value", fails(ComponentInfo({{"p", nullptr}})), unset("package_info")},
             {"service", fails(PackageInfo({}, {{"s", nullptr}})), unset("service_info")},
             {"operation", fails(ServiceInfo({}, {{"o", nullptr}})), unset("operation_info")},
             {"two null schemes, one message", fails(OperationInfo({nullptr, nullptr})), unset("authentication_info")},
             {"default component data", fails(ComponentData()), unset("component_info")},
             {"create without a spec", fails(create), unset("source.create_spec")},
             {"a null result", fails(std::shared_ptr<ComponentData const>()), unset("component_data")},
             {"deep in a map",
              fails(
                  ComponentInfo({{"p", std::make_shared<PackageInfo const>(
                                           std::list<std::shared_ptr<AuthenticationInfo const>>{},
                                           std::map<std::string, std::shared_ptr<ServiceInfo const>>{{"s", deep}})}})),
              unset("authentication_info")}}) {
        EXPECT_EQ(c.convert(), c.messages) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Value to native

ValuePtr SchemeValue(std::string const& type, std::string const& scheme) {
    // The name "s" is arbitrary: the reader goes by the fields and does not look at the name of
    // the structure. There is no `session_manager` field at all, which reads as unset, the same as
    // an explicit unset one.
    return Struct("s", {{"scheme_type", Str(type)}, {"scheme", Str(scheme)}});
}
// Both containers are present though empty, so the package itself reads without a message and a
// map test that uses it sees just the failures of the map.
ValuePtr PackageValue() { return Struct("p", {{"schemes", List({})}, {"services", Entries({})}}); }

TEST(AuthenticationFromValue, Structures) {
    struct Case {
        char const* what;
        ValuePtr value;
        std::vector<std::string> ids;
        // Runs after a failed reading too, on the object as far as it was filled. This is how the
        // table states what survives an error and not merely that one was reported.
        std::function<void(AuthenticationInfo const&)> check;
    };
    auto none = [](AuthenticationInfo const&) {};
    // Starts from a complete scheme and adds fields to it. The result is a new structure each
    // time, so the cases cannot influence one another.
    auto full = [](std::initializer_list<std::pair<std::string, ValuePtr>> extra) {
        auto s =
            Struct("com.other.type",
                   {{"scheme_type", Str("SESSION_AWARE")}, {"session_manager", Opt(Str("m"))}, {"scheme", Str("s")}});
        for (auto const& [n, v] : extra) s->SetField(n, v);
        return s;
    };
    std::vector<Case> const cases{
        {"full, whatever its name",
         full({}),
         {},
         [](AuthenticationInfo const& a) {
             EXPECT_EQ(a.schemeType().index, SchemeType::SESSION_AWARE);
             EXPECT_EQ(a.sessionManager(), std::string("m"));
             EXPECT_EQ(a.scheme(), "s");
             // Without undeclared fields the pointer stays null; an empty structure would not do.
             // Under the policy EXTRA_FIELDS a structure that is present, even an empty one,
             // replaces the check of the union.
             EXPECT_FALSE(a.unknownFields);
         }},
        {"no session manager",
         SchemeValue("SESSION_AWARE", "s"),
         {},
         [](AuthenticationInfo const& a) { EXPECT_FALSE(a.sessionManager()); }},
        {"a plain string for the manager",
         Struct("s", {{"scheme_type", Str("SESSION_AWARE")}, {"scheme", Str("s")}, {"session_manager", Str("m")}}),
         {},
         [](AuthenticationInfo const& a) { EXPECT_EQ(a.sessionManager(), std::string("m")); }},
        {"lower case",
         SchemeValue("sessionless", "s"),
         {},
         [](AuthenticationInfo const& a) {
             // Reading accepts a tag it does not know, keeping the text. Refusing it is left to
             // validation, which sees the index 2.
             EXPECT_EQ(a.schemeType().index, 2);
             EXPECT_EQ(a.schemeType().text, "sessionless");
         }},
        {"_UNKNOWN",
         SchemeValue("_UNKNOWN", "s"),
         {},
         [](AuthenticationInfo const& a) {
             EXPECT_EQ(a.schemeType().index, 2);
             EXPECT_TRUE(a.schemeType().text.empty());
         }},
        {"undeclared fields anywhere",
         full({{"a", Str("1")}, {"scheme_a", Str("2")}, {"scheme_z", Str("3")}, {"z", Unset()}}),
         {},
         [](AuthenticationInfo const& a) {
             ASSERT_TRUE(a.unknownFields);
             EXPECT_EQ(a.unknownFields->name(), "unknownFields");
             // The four names fall into each gap between the declared ones: before `scheme`,
             // between it and `scheme_type`, between that and `session_manager`, and after the
             // last. A reader that walked both lists side by side and lost its place would drop
             // one of them. The unset "z" is kept as well.
             EXPECT_EQ(FieldNames(a.unknownFields), (std::vector<std::string>{"a", "scheme_a", "scheme_z", "z"}));
             EXPECT_EQ(a.scheme(), "s");
         }},
        // A missing required field stops the readers after it, but undeclared fields are still kept.
        {"no tag",
         Struct("s", {{"session_manager", Opt(Str("m"))}, {"scheme", Str("s")}, {"zz", Str("z")}}),
         {"ruxa.data.compound.field.missing"},
         [](AuthenticationInfo const& a) {
             // The tag is read first, so its absence leaves the manager and the scheme unread
             // although both were sent. "zz" is still collected, because undeclared fields are
             // gathered apart from that chain.
             EXPECT_FALSE(a.sessionManager());
             EXPECT_TRUE(a.scheme().empty());
             EXPECT_EQ(FieldNames(a.unknownFields), std::vector<std::string>{"zz"});
         }},
        {"a tag that is no text",
         Struct("s", {{"scheme_type", Int(1)}, {"scheme", Str("s")}}),
         {"ruxa.data.value.kind.mismatch"},
         [](AuthenticationInfo const& a) { EXPECT_EQ(a.schemeType().index, 2); }},
        {"empty string: defaults",
         Str(""),
         {},
         [](AuthenticationInfo const& a) {
             // The empty string stands for a structure with nothing in it, and the reading
             // succeeds without a complaint about missing fields. Other text, as in the next case,
             // is a failed cast.
             EXPECT_EQ(a.schemeType().index, 2);
             EXPECT_TRUE(a.schemeType().text.empty());
             EXPECT_FALSE(a.sessionManager());
             EXPECT_FALSE(a.unknownFields);
         }},
        {"other text", Str("abc"), {"ruxa.data.bad.cast1"}, none},
        {"a number", Int(3), {"ruxa.data.invalid.type"}, none},
        {"a list", List({}), {"ruxa.data.invalid.type"}, none},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so that what `check` sees comes from this value and not from
        // the one before.
        AuthenticationInfo native;
        auto const messages = FromValue(c.value, native);
        EXPECT_EQ(IdsOf(messages), c.ids);
        c.check(native);
    }
    AuthenticationInfo cast;
    // The message carries the text that could not be cast, which helps to find the faulty value in
    // a larger input.
    EXPECT_EQ(FromValue(Str("abc"), cast), (std::vector<Msg>{{"ruxa.data.bad.cast1", {"abc"}}}));
}

TEST(AuthenticationFromValue, EmptyStringsAndNestedStructures) {
    // An empty string makes every nested structure a default one, read from the same string.
    ComponentData data;
    EXPECT_TRUE(FromValue(Str(""), data).empty());
    // Here `info` is set, in contrast to ComponentData made by its default constructor: the reader
    // creates the nested object before it reads into it. An object read from an empty string can
    // thus be converted back, while a default one cannot.
    ASSERT_TRUE(data.info());
    EXPECT_TRUE(data.info()->packages().empty());
    EXPECT_TRUE(data.fingerprint().empty());

    SourceSvc::CreateMethod::Input create;
    EXPECT_TRUE(FromValue(Str(""), create).empty());
    EXPECT_TRUE(create.sourceId.empty());
    // The `spec` is a required reference and is created in the same way. Its type is unknown, so
    // this input reads without messages and would still be refused by the validator.
    ASSERT_TRUE(create.spec);
    EXPECT_EQ(create.spec->type().index, 2);
    EXPECT_TRUE(create.spec->type().text.empty());
    EXPECT_TRUE(create.spec->description().empty());
    EXPECT_FALSE(create.spec->filepath() || create.spec->address());

    // A nested structure without its fields is made, then reported.
    ComponentData partial;
    // The inner structure lacks `packages`. That one gap gives one message, and the outer
    // structure adds none of its own about the field `info`.
    EXPECT_EQ(IdsOf(FromValue(Struct("d", {{"info", Struct("i", {})}, {"fingerprint", Str("f")}}), partial)),
              std::vector<std::string>{"ruxa.data.compound.field.missing"});
    EXPECT_TRUE(partial.info());

    // Optional identifiers: absent, set, or a plain string.
    for (auto const& [value, expected] : std::vector<std::pair<ValuePtr, boost::optional<std::string>>>{
             {Struct("in", {}), boost::none},
             {Struct("in", {{"source_id", Unset()}}), boost::none},
             {Struct("in", {{"source_id", Opt(Str("x"))}}), std::string("x")},
             {Struct("in", {{"source_id", Str("x")}}), std::string("x")}}) {
        // Made anew in each round, so that an expected unset identifier is not just left over from
        // the round before, or hidden by it.
        SourceSvc::ReloadMethod::Input reload;
        EXPECT_TRUE(FromValue(value, reload).empty()) << Text(value);
        EXPECT_EQ(reload.sourceId, expected) << Text(value);
    }

    // An input keeps what it does not declare; refusing it is the filter's business.
    Auth::Service::OperationSvc::GetMethod::Input get;
    EXPECT_TRUE(
        FromValue(Struct("in", {{"service_id", Str("s")}, {"operation_id", Str("o")}, {"x", Opt(Str("1"))}}), get)
            .empty());
    EXPECT_EQ(get.serviceId, "s");
    EXPECT_EQ(get.operationId, "o");
    EXPECT_EQ(FieldNames(get.unknownFields), std::vector<std::string>{"x"});
    Auth::ComponentSvc::GetMethod::Input missing;
    // The message names the missing field by its wire name. The structure it was missing from is
    // not told.
    EXPECT_EQ(FromValue(Struct("in", {}), missing),
              (std::vector<Msg>{{"ruxa.data.compound.field.missing", {"component_id"}}}));
}

TEST(AuthenticationFromValue, SchemeLists) {
    struct Case {
        char const* what;
        ValuePtr schemes;
        std::vector<Msg> messages;
        // "untouched" means that the old list was left alone, "" that it was replaced by an
        // element that could not be filled.
        std::vector<std::string> read;  // the schemes read, "" for an element left default
    };
    for (auto const& c :
         std::vector<Case>{{"two structures in order",
                            List({SchemeValue("SESSIONLESS", "1"), SchemeValue("SESSION_AWARE", "2")}),
                            {},
                            {"1", "2"}},
                           {"empty list", List({}), {}, {}},
                           {"empty string", Str(""), {}, {}},
                           {"other text: one element that fails", Str("x"), {{"ruxa.data.bad.cast1", {"x"}}}, {""}},
                           {"strings",
                            Strings({"a"}),
                            {{"ruxa.data.bad.cast2", {"20", "SharedPtr<" + kPrefix + "authentication_info>"}}},
                            {"untouched"}},
                           {"a number", Int(1), {{"ruxa.data.invalid.type", {}}}, {"untouched"}},
                           {"an optional", Opt(List({})), {{"ruxa.data.invalid.type", {}}}, {"untouched"}}}) {
        SCOPED_TRACE(c.what);
        // Starts with one scheme so that a refused list can be told from an emptied one. A number
        // is refused before the old list is cleared, and "untouched" remains; the text "x" is
        // taken for a list of one, so the old content is gone and a default element stands in its
        // place.
        OperationInfo native({Scheme(SchemeType::SESSIONLESS, "untouched")});
        EXPECT_EQ(FromValue(Struct("o", {{"schemes", c.schemes}}), native), c.messages);
        std::vector<std::string> read;
        // A null element would show as "null", so it cannot be mistaken for a scheme with an empty
        // name.
        for (auto const& s : native.schemes()) read.push_back(s ? s->scheme() : "null");
        EXPECT_EQ(read, c.read);
    }
}

TEST(AuthenticationFromValue, IdentifierMaps) {
    auto entry = [](ValuePtr key, ValuePtr value) {
        auto e = Struct("map-entry", {{"key", std::move(key)}});
        // A null `value` gives an entry that has its key and no value field, which is not the same
        // as an entry whose value is unset.
        if (value) e->SetField("value", value);
        return e;
    };
    struct Case {
        char const* what;
        ValuePtr packages;
        std::vector<std::string> ids;
        // What the map holds afterwards. "old" stands for a map that was refused as a whole and
        // kept its content; an empty list, for one that was cleared before its first entry failed
        // or that had nothing to read.
        std::vector<std::string> keys;
    };
    for (auto const& c : std::vector<Case>{
             {"entries", Entries({{"b", PackageValue()}, {"a", PackageValue()}}), {}, {"a", "b"}},
             {"empty list", List({}, Ruxa::Data::ListValue::MAP_ENTRIES), {}, {}},
             {"a structure's fields, whatever its name",
              Struct("x", {{"b", PackageValue()}, {"a", PackageValue()}}),
              {},
              {"a", "b"}},
             {"empty string", Str(""), {}, {}},
             // The first entry stays; the second stops the reading.
             {"duplicate key",
              Entries({{"a", PackageValue()}, {"a", PackageValue()}, {"c", PackageValue()}}),
              {"ruxa.data.duplicate.map.element"},
              {"a"}},
             {"entry without its value", List({entry(Str("a"), nullptr)}), {"ruxa.data.compound.field.missing"}, {}},
             {"entry that is no structure", List({Str("a")}), {"ruxa.data.invalid.type"}, {}},
             {"other text", Str("x"), {"ruxa.data.bad.cast1"}, {"old"}},
             // A kind no map is read from fails, rather than ending without a word.
             {"a number", Int(1), {"ruxa.data.invalid.type"}, {"old"}},
             {"an optional", Opt(Entries({})), {"ruxa.data.invalid.type"}, {"old"}},
             {"an unset optional", Unset(), {"ruxa.data.invalid.type"}, {"old"}},
             {"strings", Strings({"a"}), {"ruxa.data.invalid.type"}, {"old"}}}) {
        SCOPED_TRACE(c.what);
        // The entry "old" shows when the map is cleared: a list or a structure clears it before
        // the entries are read, so an entry without its value leaves the map empty. A number or
        // the text "x" is refused earlier, and "old" survives.
        ComponentInfo native({{"old", std::make_shared<PackageInfo const>()}});
        auto const messages = FromValue(Struct("c", {{"packages", c.packages}}), native);
        EXPECT_EQ(IdsOf(messages), c.ids);
        EXPECT_EQ(Keys(native.packages()), c.keys);
    }
    ComponentInfo duplicate;
    // The argument is the key that came twice. The message does not say which field held the map.
    EXPECT_EQ(
        FromValue(Struct("c", {{"packages", Entries({{"a", PackageValue()}, {"a", PackageValue()}})}}), duplicate),
        (std::vector<Msg>{{"ruxa.data.duplicate.map.element", {"a"}}}));
    ComponentInfo cast;
    EXPECT_EQ(FromValue(Struct("c", {{"packages", Str("x")}}), cast),
              (std::vector<Msg>{{"ruxa.data.bad.cast1", {"x"}}}));

    // The nested maps read alike, down to the schemes.
    ComponentInfo deep;
    auto operations = Entries({{"op", Struct("o", {{"schemes", List({SchemeValue("SESSIONLESS", "s")})}})}});
    // The service has an empty list of schemes and a filled map of operations. Both fields are
    // given because a structure that lacks a required one is refused, which would stop the reading
    // before it got down to the operation.
    auto services = Entries({{"svc", Struct("s", {{"schemes", List({})}, {"operations", operations}})}});
    EXPECT_TRUE(
        FromValue(Struct("c", {{"packages",
                                Entries({{"pkg", Struct("p", {{"schemes", List({})}, {"services", services}})}})}}),
                  deep)
            .empty());
    // `at` throws when a level is missing, which GoogleTest reports as a failure of this test, so
    // a lost entry cannot pass unnoticed.
    EXPECT_EQ(deep.packages().at("pkg")->services().at("svc")->operations().at("op")->schemes().front()->scheme(), "s");
}

TEST(AuthenticationFromValue, OptionalComponentInformation) {
    auto component = [] { return Struct("ci", {{"packages", Entries({{"a", PackageValue()}})}}); };
    struct Case {
        char const* what;
        ValuePtr value;
        std::vector<Msg> messages;
        // Also true after a failure: for "x" and for the number 1 the component was created before
        // the reading gave up. A caller that wants to know whether the optional can be used has to
        // look at the outcome of the conversion and not at isSet.
        bool set;
    };
    // The empty string means unset here, while for a required reference it makes a default object.
    // A bare structure counts as a set optional, so the wrapper may be left out by the sender.
    for (auto const& c : std::vector<Case>{{"unset optional", Unset(), {}, false},
                                           {"empty string", Str(""), {}, false},
                                           {"set optional", Opt(component()), {}, true},
                                           {"bare structure", component(), {}, true},
                                           {"other text", Str("x"), {{"ruxa.data.bad.cast1", {"x"}}}, true},
                                           {"a number", Int(1), {{"ruxa.data.invalid.type", {}}}, true}}) {
        SCOPED_TRACE(c.what);
        OptionalInfo native;
        EXPECT_EQ(FromValue(c.value, native), c.messages);
        EXPECT_EQ(native.isSet(), c.set);
        // After a failed reading the component is there but its content is not settled, so the
        // packages are compared for the successful cases alone.
        if (c.set && c.messages.empty()) {
            EXPECT_EQ(Keys(native->packages()), std::vector<std::string>{"a"});
        }
    }
}

TEST(AuthenticationFromValue, WhatGoesOutComesBack) {
    auto component = SampleComponent();
    // Converts the shared pointer and not the object behind it, the way a provider returns its
    // result. ToValue gives null on failure, and the next line stops the test before that null is
    // used.
    auto value = ToValue(component);
    ASSERT_TRUE(value);
    std::shared_ptr<ComponentData const> back;
    EXPECT_TRUE(FromValue(value, back).empty());
    ASSERT_TRUE(back);
    // Compares the two objects through the text of their values, which covers the whole tree down
    // to the schemes in one step.
    EXPECT_EQ(Text(ToValue(back)), Text(value));
    auto const& scheme =
        *back->info()->packages().at("pkg")->services().at("svc")->operations().at("op")->schemes().front();
    EXPECT_EQ(scheme.schemeType().index, SchemeType::SESSION_AWARE);
    EXPECT_EQ(scheme.sessionManager(), std::string("sm"));

    SourceSvc::CreateMethod::Input create;
    create.sourceId = "id";
    // The type is unknown and the file path is set all the same. Conversion does not judge the
    // union, so both the text "CLOUD" and the path have to come back.
    create.spec = Source<SourceSvc::CreateSpec>(SourceType(std::string("CLOUD")), std::string("/f"), boost::none);
    SourceSvc::CreateMethod::Input createBack;
    EXPECT_TRUE(FromValue(ToValue(create), createBack).empty());
    EXPECT_EQ(createBack.spec->type().text, "CLOUD");
    EXPECT_EQ(createBack.spec->filepath(), std::string("/f"));
}

// ---------------------------------------------------------------------------------------------
// Validation

TEST(AuthenticationValidation, SchemeUnionsAndThePolicyRule) {
    // The two kinds of message name the class differently: a broken union uses the wire name, an
    // extra field the C++ name in `cls`.
    std::string const wire = kPrefix + "authentication_info";
    std::string const cls = kNs + "AuthenticationInfo";
    // Copies the scheme before it sets the undeclared fields, as the base is shared by the cases
    // of the table and const besides.
    auto with = [](std::shared_ptr<AuthenticationInfo const> base, std::shared_ptr<Ruxa::Data::StructValue> unknown) {
        AuthenticationInfo a = *base;
        a.unknownFields = std::move(unknown);
        return a;
    };
    auto broken = Scheme(SchemeType::SESSION_AWARE, "s");  // no manager
    // The first argument is the wire name of the structure, the second the C++ name of the field:
    // "sessionManager", where the wire has "session_manager".
    Msg const notSet{"ruxa.data.union.invalid.case.state.isnotset.short", {wire, "sessionManager"}};
    struct Case {
        char const* what;
        AuthenticationInfo info;
        // DEFAULT checks the union and passes over undeclared fields. EXTRA_FIELDS looks at the
        // undeclared fields when the object has that structure and falls back to the union when it
        // has none.
        Validator::Policy policy;
        bool valid;
        std::vector<Msg> messages;
    };
    // An undeclared field counts as extra when it is an optional that is set: Opt(Str("1")) is
    // refused, while the plain Str("1") and an unset optional are harmless. The scheme without a
    // manager runs through the first six cases, so the verdict changes with the policy and the
    // undeclared fields alone.
    for (auto const& c : std::vector<Case>{
             {"other policy: the union is checked",
              with(broken, Unknown({{"x", Opt(Str("1"))}})),
              Validator::DEFAULT,
              false,
              {notSet}},
             {"policy 1: only the extra field",
              with(broken, Unknown({{"x", Opt(Str("1"))}})),
              Validator::EXTRA_FIELDS,
              false,
              {{"ruxa.data.compound.field.extra", {cls, "x", ""}}}},
             // By design: undeclared fields, even none at all, are the whole verdict.
             {"policy 1, empty undeclared fields", with(broken, Unknown({})), Validator::EXTRA_FIELDS, true, {}},
             {"policy 1, harmless undeclared fields",
              with(broken, Unknown({{"a", Str("1")}, {"b", Unset()}})),
              Validator::EXTRA_FIELDS,
              true,
              {}},
             {"policy 1, no undeclared fields", *broken, Validator::EXTRA_FIELDS, false, {notSet}},
             {"extras in name order",
              with(broken, Unknown({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}})),
              Validator::EXTRA_FIELDS,
              false,
              {{"ruxa.data.compound.field.extra", {cls, "a", ""}}, {"ruxa.data.compound.field.extra", {cls, "b", ""}}}},
             {"tag unknown though its text is a name",
              AuthenticationInfo(SchemeType(std::string("SESSION_AWARE")), "s"),
              Validator::DEFAULT,
              false,
              {{"ruxa.data.union.missing.tag.field", {"schemeType"}}}},
             {"default",
              AuthenticationInfo(),
              Validator::DEFAULT,
              false,
              {{"ruxa.data.union.missing.tag.field", {"schemeType"}}}},
             {"sessionless with a manager",
              *Scheme(SchemeType::SESSIONLESS, "s", "sm"),
              Validator::DEFAULT,
              false,
              {{"ruxa.data.union.invalid.case.state.isset.short", {wire, "sessionManager"}}}},
             {"sessionless", *Scheme(SchemeType::SESSIONLESS, "s"), Validator::DEFAULT, true, {}},
             {"session aware", *Scheme(SchemeType::SESSION_AWARE, "s", "sm"), Validator::EXTRA_FIELDS, true, {}}}) {
        EXPECT_EQ(Check(c.info, c.policy, c.valid), c.messages) << c.what;
    }
}

// Info and CreateSpec carry the same union of type, file path and address, so one table serves
// both. The wire name is the single thing that differs in the messages.
template <class T>
void CheckSourceUnion(std::string const& wire) {
    using F = boost::optional<std::string>;
    F const none;
    F const path = std::string("/f");
    F const host = std::string("h");
    auto isNotSet = [&](char const* f) { return Msg{"ruxa.data.union.invalid.case.state.isnotset.short", {wire, f}}; };
    auto isSet = [&](char const* f) { return Msg{"ruxa.data.union.invalid.case.state.isset.short", {wire, f}}; };
    struct Case {
        SourceType type;
        F filepath;
        F address;
        std::vector<Msg> messages;
    };
    // With an unknown tag neither optional is looked at, and the one message is about the tag
    // itself. With a known tag the field it asks for must be set and the other must not: FILE with
    // a path and a host is refused for its address, REMOTE with both for its file path.
    for (auto const& c : std::vector<Case>{
             {SourceType(), path, none, {{"ruxa.data.union.missing.tag.field", {"type"}}}},
             {SourceType(std::string("FILE")), path, none, {{"ruxa.data.union.missing.tag.field", {"type"}}}},
             {SourceType::FILE, none, host, {isNotSet("filepath")}},  // the first violation only
             {SourceType::FILE, path, host, {isSet("address")}},
             {SourceType::FILE, path, none, {}},
             {SourceType::REMOTE, path, host, {isSet("filepath")}},
             {SourceType::REMOTE, none, none, {isNotSet("address")}},
             {SourceType::REMOTE, none, host, {}}}) {
        SCOPED_TRACE(std::to_string(c.type.index) + " " + (c.filepath ? "filepath " : "") +
                     (c.address ? "address" : ""));
        // The policy is EXTRA_FIELDS, yet the union is checked, because these objects have no
        // undeclared fields. The expected verdict follows from the table: a case without messages
        // is a valid one.
        EXPECT_EQ(Check(*Source<T>(c.type, c.filepath, c.address), Validator::EXTRA_FIELDS, c.messages.empty()),
                  c.messages);
    }
}

TEST(AuthenticationValidation, SourceUnions) {
    CheckSourceUnion<SourceSvc::Info>(kPrefix + "source.info");
    CheckSourceUnion<SourceSvc::CreateSpec>(kPrefix + "source.create_spec");
}

TEST(AuthenticationValidation, NestedStructuresButNeverContainers) {
    // Put into the list before the check, to show that the validator neither clears what it finds
    // there nor adds a message about the missing `info`.
    Msg const earlier{"M", {}};
    // A missing nested structure is invalid without a word.
    EXPECT_EQ(Check(ComponentData(), Validator::DEFAULT, false, {BaseMessage("M", "", {})}), std::vector<Msg>{earlier});

    // The nested structure is checked with the same policy and reported under its own name.
    auto info = std::make_shared<ComponentInfo>();
    // A set optional, so it counts as extra. It sits on the nested component information and not
    // on the outer object, which has no undeclared fields and therefore has its nested structure
    // checked.
    info->unknownFields = Unknown({{"x", Opt(Str("1"))}});
    ComponentData data(info, "fp");
    EXPECT_EQ(Check(data, Validator::EXTRA_FIELDS, false),
              (std::vector<Msg>{{"ruxa.data.compound.field.extra", {kNs + "ComponentInfo", "x", ""}}}));
    // The same data passes under the other policy, which does not look at undeclared fields.
    EXPECT_TRUE(Check(data, Validator::DEFAULT, true).empty());
    // By design: harmless undeclared fields on the outer object skip the nested check.
    ComponentData shielded;
    // This object has no `info` and would be refused otherwise. The plain text "n" is harmless,
    // and the presence of the structure ends the check there.
    shielded.unknownFields = Unknown({{"note", Str("n")}});
    EXPECT_TRUE(Check(shielded, Validator::EXTRA_FIELDS, true).empty());

    // List elements and map values are not visited.
    auto broken = Scheme(SchemeType::SESSION_AWARE, "s");
    // The scheme without its manager would be refused by itself, and the null service cannot even
    // be converted. Both pass here, so a valid verdict on a package says nothing about what its
    // containers hold.
    EXPECT_TRUE(Check(PackageInfo({broken}, {{"s", nullptr}}), Validator::EXTRA_FIELDS, true).empty());
    EXPECT_TRUE(Check(ServiceInfo({broken}, {{"o", nullptr}}), Validator::DEFAULT, true).empty());
    EXPECT_TRUE(Check(OperationInfo({broken, nullptr}), Validator::DEFAULT, true).empty());
    EXPECT_TRUE(Check(ComponentInfo({{"p", nullptr}}), Validator::DEFAULT, true).empty());
    EXPECT_TRUE(Check(*SampleComponent(), Validator::EXTRA_FIELDS, true).empty());

    // The objects are default ones with a single extra field each. The table pairs the messages
    // with the class name expected in them, which for the two source structures includes the
    // service class around them.
    for (auto const& [messages, cls] : std::vector<std::pair<std::vector<Msg>, std::string>>{
             {Check(
                  [] {
                      OperationInfo o;
                      o.unknownFields = Unknown({{"x", Opt(Str("1"))}});
                      return o;
                  }(),
                  Validator::EXTRA_FIELDS, false),
              "OperationInfo"},
             {Check(
                  [] {
                      PackageInfo o;
                      o.unknownFields = Unknown({{"x", Opt(Str("1"))}});
                      return o;
                  }(),
                  Validator::EXTRA_FIELDS, false),
              "PackageInfo"},
             {Check(
                  [] {
                      ServiceInfo o;
                      o.unknownFields = Unknown({{"x", Opt(Str("1"))}});
                      return o;
                  }(),
                  Validator::EXTRA_FIELDS, false),
              "ServiceInfo"},
             {Check(
                  [] {
                      // A default source has an unknown type, which alone would be refused. The
                      // extra field takes the place of that check, so one message is expected and
                      // not two.
                      SourceSvc::Info o;
                      o.unknownFields = Unknown({{"x", Opt(Str("1"))}});
                      return o;
                  }(),
                  Validator::EXTRA_FIELDS, false),
              "SourceSvc::Info"},
             {Check(
                  [] {
                      SourceSvc::CreateSpec o;
                      o.unknownFields = Unknown({{"x", Opt(Str("1"))}});
                      return o;
                  }(),
                  Validator::EXTRA_FIELDS, false),
              "SourceSvc::CreateSpec"}}) {
        EXPECT_EQ(messages, (std::vector<Msg>{{"ruxa.data.compound.field.extra", {kNs + cls, "x", ""}}}));
    }
}

// Every plain input: undeclared set optionals, summed up first, the messages already there kept.
template <class Input>
void CheckPlainInput(std::string const& operation, std::string const& input) {
    SCOPED_TRACE(operation);
    Input in{};
    EXPECT_TRUE(Check(in, Validator::EXTRA_FIELDS, true).empty());  // empty identifiers are valid
    // Given with b before a, and reported as a and then b. The plain c and the unset d are kept in
    // the input but do not count as extra.
    in.unknownFields = Unknown({{"b", Opt(Str("1"))}, {"a", Opt(Str("2"))}, {"c", Str("3")}, {"d", Unset()}});
    EXPECT_TRUE(Check(in, Validator::DEFAULT, true).empty());
    // The seeded message M shows the positions: the summary that the input of the operation is
    // invalid goes to the very front, before what was already there, and the details are added at
    // the end.
    EXPECT_EQ(Check(in, Validator::EXTRA_FIELDS, false, {BaseMessage("M", "", {})}),
              (std::vector<Msg>{{"ruxa.invoke.invalid.input", {kNs + operation}},
                                {"M", {}},
                                {"ruxa.data.compound.field.extra", {kNs + input, "a", ""}},
                                {"ruxa.data.compound.field.extra", {kNs + input, "b", ""}}}));
    // Harmless fields alone leave the input valid and bring no summary either; the summary comes
    // with a refusal.
    in.unknownFields = Unknown({{"c", Str("3")}, {"d", Unset()}});
    EXPECT_TRUE(Check(in, Validator::EXTRA_FIELDS, true).empty());
}

// The two strings are the C++ names of the operation, for the summary, and of its input class, for
// the details. SourceSvc::Create is absent here because its input holds a structure with a union;
// the next test covers it.
TEST(AuthenticationValidation, Inputs) {
    CheckPlainInput<Auth::ComponentSvc::GetMethod::Input>("ComponentSvc::Get", "ComponentSvc::GetMethod::Input");
    CheckPlainInput<Auth::ComponentSvc::FingerprintMethod::Input>("ComponentSvc::Fingerprint",
                                                                  "ComponentSvc::FingerprintMethod::Input");
    CheckPlainInput<Auth::PackageSvc::GetMethod::Input>("PackageSvc::Get", "PackageSvc::GetMethod::Input");
    CheckPlainInput<Auth::ServiceSvc::GetMethod::Input>("ServiceSvc::Get", "ServiceSvc::GetMethod::Input");
    CheckPlainInput<Auth::Service::OperationSvc::ListMethod::Input>("Service::OperationSvc::List",
                                                                    "Service::OperationSvc::ListMethod::Input");
    CheckPlainInput<Auth::Service::OperationSvc::GetMethod::Input>("Service::OperationSvc::Get",
                                                                   "Service::OperationSvc::GetMethod::Input");
    CheckPlainInput<SourceSvc::DeleteMethod::Input>("SourceSvc::Delete", "SourceSvc::DeleteMethod::Input");
    CheckPlainInput<SourceSvc::GetMethod::Input>("SourceSvc::Get", "SourceSvc::GetMethod::Input");
    CheckPlainInput<SourceSvc::ReloadMethod::Input>("SourceSvc::Reload", "SourceSvc::ReloadMethod::Input");
    CheckPlainInput<SourceSvc::FingerprintMethod::Input>("SourceSvc::Fingerprint",
                                                         "SourceSvc::FingerprintMethod::Input");
}

TEST(AuthenticationValidation, TheCreateInputChecksItsCreateSpec) {
    // The summary that heads each refusal in the table. For a missing `spec` it is the whole
    // report, since a missing nested structure is refused without a message of its own.
    Msg const invalid{"ruxa.invoke.invalid.input", {kNs + "SourceSvc::Create"}};
    // The source identifier stays empty in these inputs. That does no harm, as identifiers are not
    // checked for content.
    auto input = [](std::shared_ptr<SourceSvc::CreateSpec const> spec,
                    std::shared_ptr<Ruxa::Data::StructValue> unknown) {
        SourceSvc::CreateMethod::Input in;
        in.spec = std::move(spec);
        in.unknownFields = std::move(unknown);
        return in;
    };
    // A FILE source without a file path, so its union is violated in one place.
    auto broken = Source<SourceSvc::CreateSpec>(SourceType::FILE, boost::none, boost::none);
    auto fine = Source<SourceSvc::CreateSpec>(SourceType::FILE, std::string("/f"), boost::none);
    struct Case {
        char const* what;
        SourceSvc::CreateMethod::Input in;
        Validator::Policy policy;
        std::vector<Msg> messages;  // none: valid
    };
    for (auto const& c : std::vector<Case>{
             {"no spec", input(nullptr, nullptr), Validator::DEFAULT, {invalid}},
             {"no spec, policy 1", input(nullptr, nullptr), Validator::EXTRA_FIELDS, {invalid}},
             {"broken spec",
              input(broken, nullptr),
              Validator::EXTRA_FIELDS,
              {invalid,
               {"ruxa.data.union.invalid.case.state.isnotset.short", {kPrefix + "source.create_spec", "filepath"}}}},
             {"fine spec", input(fine, nullptr), Validator::EXTRA_FIELDS, {}},
             {"extra field",
              input(fine, Unknown({{"x", Opt(Str("1"))}})),
              Validator::EXTRA_FIELDS,
              {invalid, {"ruxa.data.compound.field.extra", {kNs + "SourceSvc::CreateMethod::Input", "x", ""}}}},
             // By design: harmless undeclared fields leave the `spec` unexamined.
             {"harmless undeclared field, broken spec",
              input(broken, Unknown({{"x", Str("1")}})),
              Validator::EXTRA_FIELDS,
              {}},
             {"harmless undeclared field, no spec", input(nullptr, Unknown({})), Validator::EXTRA_FIELDS, {}},
             {"other policy sees the `spec`",
              input(broken, Unknown({{"x", Opt(Str("1"))}})),
              Validator::DEFAULT,
              {invalid,
               {"ruxa.data.union.invalid.case.state.isnotset.short", {kPrefix + "source.create_spec", "filepath"}}}}}) {
        EXPECT_EQ(Check(c.in, c.policy, c.messages.empty()), c.messages) << c.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Definitions and identifier fields

template <class D>
D const& As(DefinitionPtr const& d, DefinitionType type) {
    // Throws instead of recording a failure, because the cast below would be wrong for another
    // kind of definition. The exception ends the test that asked, and its text shows what was
    // found, with "null" for a missing definition.
    if (!d || d->type() != type) throw std::runtime_error("unexpected definition: " + (d ? d->ToString() : "null"));
    return static_cast<D const&>(*d);
}
// Returns a reference into the definition, so the pointer passed in has to be held somewhere for
// as long as the result is used; the tests keep it in a variable of their own or in the definition
// around it.
Ruxa::Data::StructDefinition const& Structure(DefinitionPtr const& d) {
    return As<Ruxa::Data::StructDefinition>(d, DefinitionType::STRUCTURE);
}
DefinitionPtr ElementOf(DefinitionPtr const& d) {
    // Takes the definition out of a list. A map counts as one too: it is defined as a list of
    // entry structures.
    return As<Ruxa::Data::ListDefinition>(d, DefinitionType::LIST).element();
}
// The value definition of a map field.
DefinitionPtr MapValue(DefinitionPtr const& d) {
    // Beyond finding the value, this checks the shape of the entry at each level it is used on:
    // the name "map-entry", two fields and a key that is a string.
    auto const& entry = Structure(ElementOf(d));
    EXPECT_EQ(entry.name(), "map-entry");
    EXPECT_EQ(entry.fields().size(), 2u);
    EXPECT_EQ(entry.field("key")->type(), DefinitionType::STRING);
    return entry.field("value");
}

template <class T>
DefinitionPtr Definition() {
    // Starts a new run each time it is called. Within one run a type that appears again is given
    // the same definition object; two runs share nothing.
    DefinitionPtr d;
    N2D::Adapt<T>(&d);
    return d;
}

TEST(AuthenticationDefinitions, OneSchemeDefinitionPerRun) {
    auto const data = Definition<ComponentData>();
    auto const& d = Structure(data);
    EXPECT_EQ(d.name(), kPrefix + "component_data");
    EXPECT_EQ(d.field("fingerprint")->type(), DefinitionType::STRING);
    auto const info = d.field("info");
    EXPECT_EQ(Structure(info).name(), kPrefix + "component_info");
    // Walks down from component to package, service and operation, since the scheme definition is
    // reachable on three of these levels and the comparison needs all of them.
    auto const package = MapValue(Structure(info).field("packages"));
    auto const service = MapValue(Structure(package).field("services"));
    auto const operation = MapValue(Structure(service).field("operations"));
    EXPECT_EQ(Structure(operation).name(), kPrefix + "operation_info");
    auto const scheme = ElementOf(Structure(operation).field("schemes"));
    // Compares pointers: the schemes of operation, service and package lead to one and the same
    // object. Definitions made anew at each level would have equal texts and fail here.
    EXPECT_EQ(ElementOf(Structure(service).field("schemes")), scheme);
    EXPECT_EQ(ElementOf(Structure(package).field("schemes")), scheme);
    EXPECT_EQ(Structure(scheme).ToString(), "struct " + kPrefix +
                                                "authentication_info{scheme:string,scheme_type:string,session_manager:"
                                                "case<scheme_type,string>}");

    // Nothing is kept between runs.
    auto const again = Definition<ComponentData>();
    // The second run gives other objects with the same content: the pointers differ, also for the
    // nested `info`, while the text and Equals agree.
    EXPECT_NE(again, data);
    EXPECT_NE(Structure(again).field("info"), info);
    EXPECT_EQ(again->ToString(), data->ToString());
    EXPECT_TRUE(again->Equals(*data));
}

TEST(AuthenticationDefinitions, UnionCases) {
    struct Case {
        DefinitionPtr definition;
        char const* field;
        char const* tag;
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    };
    auto const scheme = Definition<AuthenticationInfo>();
    auto const info = Definition<SourceSvc::Info>();
    auto const spec = Definition<SourceSvc::CreateSpec>();
    // The case test takes the text of the tag. Comparing with the index would go wrong, and
    // "_UNKNOWN" is refused although it stands in the name table.
    for (auto const& c : std::vector<Case>{{scheme,
                                            "session_manager",
                                            "scheme_type",
                                            {"SESSION_AWARE"},
                                            {"SESSIONLESS", "_UNKNOWN", "session_aware", ""}},
                                           {info, "filepath", "type", {"FILE"}, {"REMOTE", "_UNKNOWN", "file"}},
                                           {info, "address", "type", {"REMOTE"}, {"FILE", "_UNKNOWN", ""}},
                                           {spec, "filepath", "type", {"FILE"}, {"REMOTE", "_UNKNOWN"}},
                                           {spec, "address", "type", {"REMOTE"}, {"FILE", "_UNKNOWN"}}}) {
        SCOPED_TRACE(c.field);
        auto const& u =
            As<Ruxa::Data::UnionCaseDefinition>(Structure(c.definition).field(c.field), DefinitionType::UNION_CASE);
        EXPECT_EQ(u.tagField(), c.tag);
        ASSERT_TRUE(u.element());
        EXPECT_EQ(u.element()->type(), DefinitionType::STRING);  // no optional around a case
        // A three-state value converts to true in its definite yes alone, so an undecided answer
        // fails here without a check of its own.
        for (auto const& t : c.accepted) EXPECT_TRUE(u.caseTest()(t)) << t;
        for (auto const& t : c.refused) {
            boost::logic::tribool const r = u.caseTest()(t);
            // A refusal has to be a definite no. An undecided answer is neither true nor false, so
            // it is ruled out by name.
            EXPECT_TRUE(!r && !boost::logic::indeterminate(r)) << t;
        }
    }
    // The two source structures are defined alike apart from their names: both list the address
    // first, in name order, and both hang the address and the file path on the same tag `type`.
    for (auto const& [d, name] :
         std::vector<std::pair<DefinitionPtr, std::string>>{{info, "source.info"}, {spec, "source.create_spec"}}) {
        EXPECT_EQ(d->ToString(), "struct " + kPrefix + name +
                                     "{address:case<type,string>,description:string,filepath:case<type,string>,"
                                     "type:string}");
    }
    // An enumeration is a plain string on the wire. Its names are not part of the definition, so a
    // new one needs no change of the definition.
    EXPECT_EQ(Definition<SchemeType>()->type(), DefinitionType::STRING);
    EXPECT_EQ(Definition<OptionalInfo>()->ToString(), "optional<" + Definition<ComponentInfo>()->ToString() + ">");
}

TEST(AuthenticationDefinitions, Inputs) {
    std::string const name = "struct " + TypeInfo<Ruxa::OperationInput>::name();
    EXPECT_EQ(Definition<SourceSvc::ReloadMethod::Input>()->ToString(), name + "{source_id:optional<string>}");
    EXPECT_EQ(Definition<SourceSvc::FingerprintMethod::Input>()->ToString(), name + "{source_id:optional<string>}");
    // Deleting requires its source, so the identifier is a plain string here, while reloading and
    // the fingerprint take an optional one.
    EXPECT_EQ(Definition<SourceSvc::DeleteMethod::Input>()->ToString(), name + "{source_id:string}");
    EXPECT_EQ(Definition<SourceSvc::CreateMethod::Input>()->ToString(),
              name + "{source_id:string,spec:" + Definition<SourceSvc::CreateSpec>()->ToString() + "}");
    EXPECT_EQ(Definition<Auth::Service::OperationSvc::GetMethod::Input>()->ToString(),
              name + "{operation_id:string,service_id:string}");
    // Alike in name and field, yet two types: cached apart.
    EXPECT_EQ(Definition<Auth::ComponentSvc::GetMethod::Input>()->ToString(), name + "{component_id:string}");
    EXPECT_EQ(Definition<Auth::ComponentSvc::FingerprintMethod::Input>()->ToString(), name + "{component_id:string}");
    // Compares the cached definitions by pointer, as their texts are equal and could not tell one
    // shared entry from two.
    EXPECT_NE(N2D::AdaptMethod<Auth::ComponentSvc::GetMethod::Input>::Get(),
              N2D::AdaptMethod<Auth::ComponentSvc::FingerprintMethod::Input>::Get());
}

TEST(AuthenticationDefinitions, IdentifierFields) {
    struct Case {
        std::shared_ptr<Ruxa::Metadata::StructInfo> info;
        // Made by a second call with the same type, for the check at the end of the loop that each
        // call builds a new object.
        std::shared_ptr<Ruxa::Metadata::StructInfo> again;
        char const* name;
        char const* field;
        char const* resource;
    };
    for (auto const& c : std::vector<Case>{
             {Ruxa::Metadata::StructInfo::Create<ComponentInfo>(), Ruxa::Metadata::StructInfo::Create<ComponentInfo>(),
              "ComponentInfo", "packages", "com.zelkor.ruxa.package"},
             {Ruxa::Metadata::StructInfo::Create<PackageInfo>(), Ruxa::Metadata::StructInfo::Create<PackageInfo>(),
              "PackageInfo", "services", "com.zelkor.ruxa.service"},
             {Ruxa::Metadata::StructInfo::Create<ServiceInfo>(), Ruxa::Metadata::StructInfo::Create<ServiceInfo>(),
              "ServiceInfo", "operations", "com.zelkor.ruxa.operation"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info->kind, 0);
        // The name is made of the package prefix and the C++ class name, as in kPrefix +
        // "ComponentInfo". The wire name of the same structure ends in "component_info".
        EXPECT_EQ(c.info->name, kPrefix + c.name);
        EXPECT_FALSE(c.info->extra);
        ASSERT_EQ(Keys(c.info->fields), std::vector<std::string>{c.field});
        auto const& field = *c.info->fields.at(c.field);
        // Only the key of the map is described, as that is what holds an identifier. Its text is
        // the resource type the identifier belongs to: the keys of `packages` are packages.
        ASSERT_EQ(Keys(field.subFields), std::vector<std::string>{"key"});
        EXPECT_EQ(field.subFields.at("key")->text, c.resource);
        EXPECT_FALSE(field.subFields.at("key")->typedByField);
        EXPECT_NE(c.info, c.again);
    }
}

// ---------------------------------------------------------------------------------------------
// Operation descriptors

struct Descriptor {
    // A label for failure messages. It plays no part in the comparisons, unlike `method`, which is
    // the name expected on the wire.
    char const* operation;
    // The four functions are static members of a method class. Kept as plain pointers, they let
    // method classes that have no common base stand in one table.
    std::string (*name)();
    DefinitionPtr (*input)();
    DefinitionPtr (*output)();
    std::list<DefinitionPtr> (*errors)();
    char const* method;
    std::string inputText;
    std::string outputText;
    std::vector<std::string> errorNames;
};

// Takes the functions from M and the expectations from the caller, so a case cannot pair the input
// of one operation with the output of another by mistake.
template <class M>
Descriptor Describe(char const* operation, char const* method, std::string inputText, std::string outputText,
                    std::vector<std::string> errorNames) {
    return {operation, &M::methodName,       &M::inputDef,          &M::outputDef,        &M::errorDefs,
            method,    std::move(inputText), std::move(outputText), std::move(errorNames)};
}

// The order matters. The test of the bindings walks this list in step with the bound services, so
// the entries have to follow the order in which it binds them, component, package, operation,
// service, source, and inside a service the order of its methods.
std::vector<Descriptor> Descriptors() {
    // The text of an input without fields, shared by the listings that take no argument.
    std::string const none = Definition<Ruxa::OperationInput>()->ToString();
    std::string const list = "list<string>";
    std::string const text = "string";
    std::string const nothing = Ruxa::Data::DataDefinition::Create<Ruxa::Void>()->ToString();
    std::vector<std::string> const notFound{"com.zelkor.ruxa.std.errors.not_found"};
    using namespace Auth;
    // Listing components, packages, services or sources declares no error. Listing operations does
    // declare not_found, because it names a service that may not exist. Creating a source declares
    // three, and their order counts in the comparison.
    return {
        Describe<ComponentSvc::ListMethod>("component list", "list", none, list, {}),
        Describe<ComponentSvc::GetMethod>("component get", "get",
                                          Definition<ComponentSvc::GetMethod::Input>()->ToString(),
                                          Definition<ComponentData>()->ToString(), notFound),
        Describe<ComponentSvc::FingerprintMethod>("component fingerprint", "fingerprint",
                                                  Definition<ComponentSvc::FingerprintMethod::Input>()->ToString(),
                                                  text, notFound),
        Describe<PackageSvc::ListMethod>("package list", "list", none, list, {}),
        Describe<PackageSvc::GetMethod>("package get", "get", Definition<PackageSvc::GetMethod::Input>()->ToString(),
                                        Definition<PackageInfo>()->ToString(), notFound),
        Describe<Service::OperationSvc::ListMethod>("operation list", "list",
                                                    Definition<Service::OperationSvc::ListMethod::Input>()->ToString(),
                                                    list, notFound),
        Describe<Service::OperationSvc::GetMethod>("operation get", "get",
                                                   Definition<Service::OperationSvc::GetMethod::Input>()->ToString(),
                                                   Definition<OperationInfo>()->ToString(), notFound),
        Describe<ServiceSvc::ListMethod>("service list", "list", none, list, {}),
        Describe<ServiceSvc::GetMethod>("service get", "get", Definition<ServiceSvc::GetMethod::Input>()->ToString(),
                                        Definition<ServiceInfo>()->ToString(), notFound),
        Describe<SourceSvc::CreateMethod>(
            "source create", "create", Definition<SourceSvc::CreateMethod::Input>()->ToString(), nothing,
            {"com.zelkor.ruxa.std.errors.already_exists", "com.zelkor.ruxa.std.errors.invalid_argument",
             "com.zelkor.ruxa.std.errors.not_found"}),
        Describe<SourceSvc::DeleteMethod>("source delete", "delete",
                                          Definition<SourceSvc::DeleteMethod::Input>()->ToString(), nothing, notFound),
        Describe<SourceSvc::GetMethod>("source get", "get", Definition<SourceSvc::GetMethod::Input>()->ToString(),
                                       Definition<SourceSvc::Info>()->ToString(), notFound),
        Describe<SourceSvc::ListMethod>("source list", "list", none, list, {}),
        Describe<SourceSvc::ReloadMethod>("source reload", "reload",
                                          Definition<SourceSvc::ReloadMethod::Input>()->ToString(), nothing, notFound),
        Describe<SourceSvc::FingerprintMethod>("source fingerprint", "fingerprint",
                                               Definition<SourceSvc::FingerprintMethod::Input>()->ToString(), text,
                                               notFound),
    };
}

std::vector<std::string> ErrorNames(std::list<DefinitionPtr> const& errors) {
    std::vector<std::string> names;
    // Goes through As, so a definition of another kind among the errors throws instead of being
    // read as an error.
    for (auto const& e : errors) names.push_back(As<Ruxa::Data::ErrorDefinition>(e, DefinitionType::ERROR).name());
    return names;
}

TEST(AuthenticationServices, Descriptors) {
    for (auto const& d : Descriptors()) {
        SCOPED_TRACE(d.operation);
        EXPECT_EQ(d.name(), d.method);
        auto const input = d.input();
        EXPECT_EQ(input->ToString(), d.inputText);
        EXPECT_NE(d.input(), input);  // built anew on every call
        EXPECT_EQ(d.output()->ToString(), d.outputText);
        EXPECT_EQ(ErrorNames(d.errors()), d.errorNames);
    }
    // The structure is the output itself and is not wrapped in an optional, even though the native
    // result is a pointer. A null result therefore has no form on the wire.
    EXPECT_EQ(Auth::SourceSvc::GetMethod::outputDef()->type(), DefinitionType::STRUCTURE);
    EXPECT_EQ(Auth::SourceSvc::ReloadMethod::outputDef()->type(), DefinitionType::VOID);
}

// ---------------------------------------------------------------------------------------------
// The services end to end

// What the implementations were called with, and the resource each call named.
struct Log {
    // One entry for each call that got as far as an implementation. An empty list thus shows that
    // a request was refused before.
    std::vector<std::string> calls;
    // Addresses for comparison alone; nothing is read through them. They hold no share in the
    // localizers, so a test that compares them keeps its bindings alive meanwhile.
    std::vector<void const*> localizers;
    // Writes the call and the resource it named, as in "package.get(p)
    // @com.zelkor.ruxa.package.p". An activation without a resource leaves nothing behind the @,
    // and a missing activation shows as "none", so the two can be told apart.
    void Add(std::string const& call, std::shared_ptr<AsyncActivation> const& activation) {
        calls.push_back(call + " @" + (activation ? activation->resourceId() : "none"));
        localizers.push_back(activation ? activation->requestLocalizer().localizer.get() : nullptr);
    }
};

// Lets the log show whether an optional identifier arrived at all: boost::none becomes "unset",
// while an empty identifier would show as nothing.
std::string Shown(boost::optional<std::string> const& s) { return s ? *s : "unset"; }

template <class T>
void Answer(Ruxa::AsyncResult<T> const& result, std::string const& id, T const& value) {
    // This identifier asks for a failure. It is reported as a native error without an error value,
    // which leaves it to the runtime to turn it into the declared error the client receives.
    if (id == "missing") {
        result(boost::none, nullptr, Ruxa::Data::NativeError(std::make_shared<Errors::NotFound const>()), Progress{});
        return;
    }
    result(value);
}

// Like the other implementations below, it answers before the method returns. The tests use the
// log and the result right after the call, without waiting.
class Components final : public Auth::ComponentSvc::AsyncServiceInterface {
public:
    explicit Components(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void List(std::shared_ptr<AsyncActivation> const& a,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        log_->Add("component.list()", a);
        result(std::list<std::string>{"c"});
    }
    void Get(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
             Ruxa::AsyncResult<std::shared_ptr<ComponentData const>> const& result) override {
        log_->Add("component.get(" + id + ")", a);
        // The identifier "null" gives a successful answer with a null pointer. That cannot be
        // converted to a value, so it exercises the path where the provider's own result is at
        // fault.
        Answer(result, id, id == "null" ? std::shared_ptr<ComponentData const>() : SampleComponent());
    }
    void Fingerprint(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
                     Ruxa::AsyncResult<std::string> const& result) override {
        log_->Add("component.fingerprint(" + id + ")", a);
        result("fp-" + id);
    }

private:
    std::shared_ptr<Log> log_;
};

class Packages final : public Auth::PackageSvc::AsyncServiceInterface {
public:
    explicit Packages(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void List(std::shared_ptr<AsyncActivation> const& a,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        log_->Add("package.list()", a);
        result(std::list<std::string>{"pkg"});
    }
    void Get(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
             Ruxa::AsyncResult<std::shared_ptr<PackageInfo const>> const& result) override {
        log_->Add("package.get(" + id + ")", a);
        // The sample is a temporary that lives until Answer has returned. The package is handed on
        // as a shared pointer, so a receiver that keeps it does not depend on the sample.
        Answer(result, id, SampleComponent()->info()->packages().at("pkg"));
    }

private:
    std::shared_ptr<Log> log_;
};

class Operations final : public Auth::Service::OperationSvc::AsyncServiceInterface {
public:
    explicit Operations(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void List(std::string const& service, std::shared_ptr<AsyncActivation> const& a,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        log_->Add("operation.list(" + service + ")", a);
        result(std::list<std::string>{"op"});
    }
    void Get(std::string const& service, std::string const& operation, std::shared_ptr<AsyncActivation> const& a,
             Ruxa::AsyncResult<std::shared_ptr<OperationInfo const>> const& result) override {
        log_->Add("operation.get(" + service + "," + operation + ")", a);
        // Whether the operation is missing is decided by the service identifier. The operation
        // identifier becomes the name of the scheme, by which the client side can see that it
        // arrived in the right place.
        Answer(result, service,
               std::make_shared<OperationInfo const>(
                   std::list<std::shared_ptr<AuthenticationInfo const>>{Scheme(SchemeType::SESSIONLESS, operation)}));
    }

private:
    std::shared_ptr<Log> log_;
};

class Services final : public Auth::ServiceSvc::AsyncServiceInterface {
public:
    explicit Services(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void List(std::shared_ptr<AsyncActivation> const& a,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        log_->Add("service.list()", a);
        result(std::list<std::string>{"svc"});
    }
    void Get(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
             Ruxa::AsyncResult<std::shared_ptr<ServiceInfo const>> const& result) override {
        log_->Add("service.get(" + id + ")", a);
        // An empty service is enough, as the tests of this operation look at the logged call and
        // not at the content.
        Answer(result, id, std::make_shared<ServiceInfo const>());
    }

private:
    std::shared_ptr<Log> log_;
};

class Sources final : public SourceSvc::AsyncServiceInterface {
public:
    explicit Sources(std::shared_ptr<Log> log) : log_(std::move(log)) {}
    void Create(std::string const& id, std::shared_ptr<SourceSvc::CreateSpec const> const& spec,
                std::shared_ptr<AsyncActivation> const& a, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        // Logs the file path and not the whole `spec`: "null" stands for no `spec` at all, "unset"
        // for one without a path. The second appears where a broken `spec` is let through by a
        // harmless undeclared field.
        log_->Add("source.create(" + id + "," + (spec ? Shown(spec->filepath()) : "null") + ")", a);
        result(Ruxa::Void{});
    }
    void Delete(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        log_->Add("source.delete(" + id + ")", a);
        result(Ruxa::Void{});
    }
    void Get(std::string const& id, std::shared_ptr<AsyncActivation> const& a,
             Ruxa::AsyncResult<std::shared_ptr<SourceSvc::Info const>> const& result) override {
        log_->Add("source.get(" + id + ")", a);
        // Builds the path from the identifier, so f comes back as "/f" and the client can tell
        // that its own identifier was used.
        Answer(result, id, Source<SourceSvc::Info>(SourceType::FILE, "/" + id, boost::none));
    }
    void List(std::shared_ptr<AsyncActivation> const& a,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        log_->Add("source.list()", a);
        result(std::list<std::string>{"src"});
    }
    void Reload(boost::optional<std::string> const& id, std::shared_ptr<AsyncActivation> const& a,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        log_->Add("source.reload(" + Shown(id) + ")", a);
        result(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const& id, std::shared_ptr<AsyncActivation> const& a,
                     Ruxa::AsyncResult<std::string> const& result) override {
        log_->Add("source.fingerprint(" + Shown(id) + ")", a);
        result("fp-" + Shown(id));
    }

private:
    std::shared_ptr<Log> log_;
};

// Collects what a client's result object receives.
template <class T>
struct Got {
    // Counts outcomes, so a test can demand that there was exactly one; `value` and `error` keep
    // just the latest.
    int finals = 0;
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    // The callback holds `this`, so the object must outlive the result and its copies and must not
    // be moved in the meantime. The tests keep it in a local variable that lasts beyond the call.
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback([this](auto const& v, auto const& e, auto const&) {
            // A report with neither a value nor an error value is taken for progress and not
            // counted.
            if (!v && !e) return;
            ++finals;
            value = v;
            error = e;
        });
    }
    // Gives an empty name when there was no error, so a comparison with an expected name fails
    // cleanly instead of reading through a null pointer.
    std::string ErrorName() const { return error ? error->name() : ""; }
};

template <class T>
Ruxa::AsyncResult<T> Ignore() {
    // The callback does nothing, but it has to be there: a result object made without one throws
    // when it is completed, which would upset the call under test.
    return typename Ruxa::AsyncResult<T>::Callback([](auto const&, auto const&, auto const&) {});
}

// The five services, bound and reachable through their stubs.
class AuthenticationCalls : public InProcessCalls {
protected:
    AuthenticationCalls() : InProcessCalls(kPrefix) {}
    // The stubs below are members and exist before this runs. That is no obstacle, since the
    // services have to be registered by the time of the first call and not when a stub is made.
    void SetUp() override {
        invoker->Register(
            Auth::ComponentSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Components>(log)));
        invoker->Register(Auth::PackageSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Packages>(log)));
        invoker->Register(
            Auth::Service::OperationSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Operations>(log)));
        invoker->Register(Auth::ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Services>(log)));
        invoker->Register(SourceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Sources>(log)));
    }

    // One log for all five implementations, so a call that went to the wrong service shows up as
    // well.
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Auth::ComponentSvc::AsyncServiceStub> components = Client<Auth::ComponentSvc>();
    std::shared_ptr<Auth::PackageSvc::AsyncServiceStub> packages = Client<Auth::PackageSvc>();
    std::shared_ptr<Auth::Service::OperationSvc::AsyncServiceStub> operations = Client<Auth::Service::OperationSvc>();
    std::shared_ptr<Auth::ServiceSvc::AsyncServiceStub> services = Client<Auth::ServiceSvc>();
    std::shared_ptr<SourceSvc::AsyncServiceStub> sources = Client<SourceSvc>();
};

TEST_F(AuthenticationCalls, EveryOperationReachesItsImplementationWithItsResource) {
    // The provider works on a copy of this activation, resource identifier included: operations
    // that name no resource leave it as it was.
    auto activation = AsyncActivation::GetInstance();
    // A marker that no operation would set: where the log shows "@before", the operation left the
    // resource alone.
    activation->resourceId("before");
    auto spec = Source<SourceSvc::CreateSpec>(SourceType::FILE, std::string("/f"), boost::none);
    std::string const source = kPrefix + "source.";
    struct Case {
        std::function<void()> call;
        std::string logged;
    };
    using Names = std::list<std::string>;
    // The resource is the type, a dot and the identifier, so an empty identifier leaves the dot at
    // the end. Both calls on operations name the service as their resource, even get, which has an
    // operation identifier too. Reload and fingerprint of a source name none, whether or not an
    // identifier is given.
    for (auto const& c : std::vector<Case>{
             {[&] { components->List(activation, Ignore<Names>()); }, "component.list() @before"},
             {[&] { components->Get("c", activation, Ignore<std::shared_ptr<ComponentData const>>()); },
              "component.get(c) @com.zelkor.ruxa.component.c"},
             {[&] { components->Get("", activation, Ignore<std::shared_ptr<ComponentData const>>()); },
              "component.get() @com.zelkor.ruxa.component."},
             // Joined as they are, dots and all.
             {[&] { components->Get("x.y", activation, Ignore<std::shared_ptr<ComponentData const>>()); },
              "component.get(x.y) @com.zelkor.ruxa.component.x.y"},
             {[&] { components->Fingerprint("c", activation, Ignore<std::string>()); },
              "component.fingerprint(c) @com.zelkor.ruxa.component.c"},
             {[&] { packages->List(activation, Ignore<Names>()); }, "package.list() @before"},
             {[&] { packages->Get("p", activation, Ignore<std::shared_ptr<PackageInfo const>>()); },
              "package.get(p) @com.zelkor.ruxa.package.p"},
             {[&] { operations->List("s", activation, Ignore<Names>()); },
              "operation.list(s) @com.zelkor.ruxa.service.s"},
             {[&] { operations->Get("s", "o", activation, Ignore<std::shared_ptr<OperationInfo const>>()); },
              "operation.get(s,o) @com.zelkor.ruxa.service.s"},
             {[&] { services->List(activation, Ignore<Names>()); }, "service.list() @before"},
             {[&] { services->Get("s", activation, Ignore<std::shared_ptr<ServiceInfo const>>()); },
              "service.get(s) @com.zelkor.ruxa.service.s"},
             {[&] { sources->Create("f", spec, activation, Ignore<Ruxa::Void>()); },
              "source.create(f,/f) @" + source + "f"},
             {[&] { sources->Delete("f", activation, Ignore<Ruxa::Void>()); }, "source.delete(f) @" + source + "f"},
             {[&] { sources->Get("f", activation, Ignore<std::shared_ptr<SourceSvc::Info const>>()); },
              "source.get(f) @" + source + "f"},
             {[&] { sources->List(activation, Ignore<Names>()); }, "source.list() @before"},
             {[&] { sources->Reload(boost::none, activation, Ignore<Ruxa::Void>()); }, "source.reload(unset) @before"},
             {[&] { sources->Reload(std::string("x"), activation, Ignore<Ruxa::Void>()); }, "source.reload(x) @before"},
             {[&] { sources->Fingerprint(boost::none, activation, Ignore<std::string>()); },
              "source.fingerprint(unset) @before"},
             {[&] { sources->Fingerprint(std::string("x"), activation, Ignore<std::string>()); },
              "source.fingerprint(x) @before"}}) {
        log->calls.clear();
        c.call();
        // Compares the whole list, so a call that reached an implementation twice, or a second one
        // besides, fails too.
        EXPECT_EQ(log->calls, std::vector<std::string>{c.logged});
    }
    EXPECT_EQ(activation->resourceId(), "before");  // the client's own activation is never written
}

TEST_F(AuthenticationCalls, ResultsAndErrorsComeBack) {
    Got<std::shared_ptr<ComponentData const>> component;
    components->Get("c", nullptr, component.Result());
    // Two questions in one: whether there was a value, and whether the pointer in it is set. The
    // next line needs both.
    ASSERT_TRUE(component.value && *component.value);
    EXPECT_EQ(Text(ToValue(*component.value)), Text(ToValue(SampleComponent())));

    Got<std::shared_ptr<SourceSvc::Info const>> source;
    sources->Get("f", nullptr, source.Result());
    ASSERT_TRUE(source.value && *source.value);
    EXPECT_EQ((*source.value)->type().index, SourceType::FILE);
    EXPECT_EQ((*source.value)->filepath(), std::string("/f"));

    Got<std::shared_ptr<OperationInfo const>> operation;
    operations->Get("s", "o", nullptr, operation.Result());
    ASSERT_TRUE(operation.value && *operation.value);
    // The scheme was named after the operation identifier, so this shows that the service and
    // operation identifiers were not swapped on the way.
    EXPECT_EQ((*operation.value)->schemes().front()->scheme(), "o");

    Got<std::list<std::string>> list;
    operations->List("s", nullptr, list.Result());
    ASSERT_TRUE(list.value);
    EXPECT_EQ(*list.value, std::list<std::string>{"op"});
    Got<std::string> fingerprint;
    sources->Fingerprint(boost::none, nullptr, fingerprint.Result());
    // The unset identifier travelled as such: the implementation saw boost::none and answered with
    // "fp-unset".
    EXPECT_EQ(fingerprint.value, std::string("fp-unset"));
    Got<Ruxa::Void> created;
    sources->Create("f", Source<SourceSvc::CreateSpec>(SourceType::REMOTE, boost::none, std::string("h")), nullptr,
                    created.Result());
    EXPECT_TRUE(created.value);

    // A declared error, merged from the implementation's native error.
    Got<std::shared_ptr<PackageInfo const>> missing;
    packages->Get("missing", nullptr, missing.Result());
    // The implementation gave a native error alone. The client gets an error value with the wire
    // name of that error, which the operation declares.
    EXPECT_EQ(missing.ErrorName(), "com.zelkor.ruxa.std.errors.not_found");
    EXPECT_EQ(missing.finals, 1);

    // A result that does not convert is the provider's fault, told without details.
    Got<std::shared_ptr<ComponentData const>> null;
    components->Get("null", nullptr, null.Result());
    EXPECT_EQ(null.ErrorName(), "com.zelkor.ruxa.std.errors.internal_server_error");
    // The name alone could come with details of the failed conversion. An empty list shows that
    // they stay on the provider's side.
    EXPECT_TRUE(Msgs(null.error).empty());
    EXPECT_EQ(null.finals, 1);
}

TEST_F(AuthenticationCalls, APeersInputIsCheckedBeforeTheImplementationRuns) {
    // The inputs are sent with zz before aa; the messages come in name order. The plain field sent
    // beside them in one case is not expected here, as it does not count as extra.
    auto extra = [](char const* cls) {
        return std::vector<Msg>{{"ruxa.data.compound.field.extra", {kNs + cls, "aa", ""}},
                                {"ruxa.data.compound.field.extra", {kNs + cls, "zz", ""}}};
    };
    // Puts the summary for the operation in front of the details, the order in which the validator
    // of an input reports them.
    auto refused = [](char const* operation, std::vector<Msg> rest) {
        rest.insert(rest.begin(), Msg{"ruxa.invoke.invalid.input", {kNs + operation}});
        return rest;
    };
    // Gives a `spec` its required description, so that the reading succeeds and what is left to
    // find wrong is the union.
    auto spec = [](std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
        auto s = Struct("spec", {{"description", Str("d")}});
        for (auto const& [n, v] : fields) s->SetField(n, v);
        return s;
    };
    struct Case {
        char const* what;
        char const* service;
        char const* operation;
        ValuePtr input;
        std::vector<Msg> messages;  // none: accepted
        // For the accepted cases alone. Where the operation names no resource, nothing follows the
        // @, as these requests do not bring one along.
        std::string logged;
    };
    for (auto const& c : std::vector<Case>{
             {"service get with extra fields", "service", "get",
              Struct("in",
                     {{"service_id", Str("s")}, {"zz", Opt(Str("1"))}, {"aa", Opt(Str("2"))}, {"plain", Str("p")}}),
              refused("ServiceSvc::Get", extra("ServiceSvc::GetMethod::Input")), ""},
             {"operation get with extra fields", "service.operation", "get",
              Struct(
                  "in",
                  {{"service_id", Str("s")}, {"operation_id", Str("o")}, {"zz", Opt(Str("1"))}, {"aa", Opt(Str("2"))}}),
              refused("Service::OperationSvc::Get", extra("Service::OperationSvc::GetMethod::Input")), ""},
             {"create with extra fields", "source", "create",
              Struct("in", {{"source_id", Str("f")},
                            {"spec", spec({{"type", Str("FILE")}, {"filepath", Opt(Str("/f"))}})},
                            {"zz", Opt(Str("1"))},
                            {"aa", Opt(Str("2"))}}),
              refused("SourceSvc::Create", extra("SourceSvc::CreateMethod::Input")), ""},
             {"create with a case left unset", "source", "create",
              Struct("in", {{"source_id", Str("f")}, {"spec", spec({{"type", Str("FILE")}})}}),
              refused("SourceSvc::Create", {{"ruxa.data.union.invalid.case.state.isnotset.short",
                                             {kPrefix + "source.create_spec", "filepath"}}}),
              ""},
             // By design: a harmless undeclared field on the input leaves the `spec` unexamined.
             {"create with a harmless field and a broken spec",
              "source",
              "create",
              Struct("in", {{"source_id", Str("f")}, {"spec", spec({{"type", Str("FILE")}})}, {"note", Str("n")}}),
              {},
              "source.create(f,unset) @" + kPrefix + "source.f"},
             {"reload without a source", "source", "reload", Struct("in", {}), {}, "source.reload(unset) @"},
             {"fingerprint with a harmless field",
              "source",
              "fingerprint",
              Struct("in", {{"note", Unset()}}),
              {},
              "source.fingerprint(unset) @"},
             {"a list", "component", "list", Struct("in", {}), {}, "component.list() @"}}) {
        SCOPED_TRACE(c.what);
        log->calls.clear();
        // Sends a raw value instead of going through a stub. A stub writes its input from the
        // native type, which would not let a test choose the fields freely like this.
        auto const answer = Send(c.service, c.operation, c.input);
        ASSERT_TRUE(answer);
        if (c.messages.empty()) {
            EXPECT_TRUE(answer->success()) << Text(answer->error());
            EXPECT_EQ(log->calls, std::vector<std::string>{c.logged});
        } else {
            ASSERT_FALSE(answer->success());
            EXPECT_EQ(answer->error()->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
            EXPECT_EQ(Msgs(answer->error()), c.messages);
            // The refusal has to come before the implementation is called, and not merely before
            // its answer is sent.
            EXPECT_TRUE(log->calls.empty());
        }
    }

    // A case set against its tag is refused by the definition check, before the filter.
    log->calls.clear();
    auto const against = Send("source", "create",
                              Struct("in", {{"source_id", Str("f")},
                                            {"spec", spec({{"type", Str("REMOTE")}, {"filepath", Opt(Str("/f"))}})}}));
    ASSERT_TRUE(against && !against->success());
    EXPECT_EQ(against->error()->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
    // The message differs from that of the union check and has no summary in front, which shows
    // that another step refused it. The opposite case, a FILE without its path, passes that step
    // and is caught by the filter, with the summary.
    EXPECT_EQ(Msgs(against->error()), (std::vector<Msg>{{"ruxa.data.definition.case.unexpected", {"filepath"}}}));
    EXPECT_TRUE(log->calls.empty());
}

TEST_F(AuthenticationCalls, TheBindingsListTheOperationsInSlotOrder) {
    auto const descriptors = Descriptors();
    // Moves on through all the bindings and is not set back between services. One operation too
    // many or too few in a service therefore shifts the comparison for those after it.
    auto d = descriptors.begin();
    struct Case {
        std::shared_ptr<Ruxa::Provider::AsyncApiInterface> bound;
        char const* service;
        std::vector<std::string> methods;
    };
    // The services are listed in the order of Descriptors(). Changing one of the two lists means
    // changing the other.
    for (auto const& c : std::vector<Case>{
             {Auth::ComponentSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Components>(log)),
              "component",
              {"list", "get", "fingerprint"}},
             {Auth::PackageSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Packages>(log)),
              "package",
              {"list", "get"}},
             {Auth::Service::OperationSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Operations>(log)),
              "service.operation",
              {"list", "get"}},
             {Auth::ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Services>(log),
                                                                       std::make_shared<Ruxa::L10n::Localizer>()),
              "service",
              {"list", "get"}},
             {SourceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Sources>(log)),
              "source",
              {"create", "delete", "get", "list", "reload", "fingerprint"}}}) {
        SCOPED_TRACE(c.service);
        EXPECT_EQ(c.bound->identifier()->name(), kPrefix + c.service);
        std::vector<std::string> methods;
        for (auto const& m : c.bound->methods()) {
            methods.push_back(m->methodName());
            // Each signal carries its own operation's definitions.
            ASSERT_NE(d, descriptors.end());
            EXPECT_EQ(m->methodName(), d->method) << d->operation;
            EXPECT_EQ(m->inputDefinition()->ToString(), d->inputText) << d->operation;
            EXPECT_EQ(m->outputDefinition()->ToString(), d->outputText) << d->operation;
            EXPECT_EQ(ErrorNames(m->errorDefinitions()), d->errorNames) << d->operation;
            // One step for each signal. The check at the top of the loop keeps the iterator from
            // being read at the end of the list if a binding had more operations than are
            // described.
            ++d;
        }
        EXPECT_EQ(methods, c.methods);
    }
    // Nothing may be left over: the bindings hold 3, 2, 2, 2 and 6 operations, the 15 entries of
    // the list.
    EXPECT_EQ(d, descriptors.end());

    // The binding keeps the implementation alive, and no longer than itself.
    auto implementation = std::make_shared<Sources>(log);
    // Watches the object without keeping it alive. After the local pointer is reset the binding is
    // the sole owner, so the object goes when the binding goes.
    std::weak_ptr<Sources> watch = implementation;
    auto bound = SourceSvc::AsyncServiceBinder::BindImplementation(implementation);
    implementation.reset();
    EXPECT_FALSE(watch.expired());
    bound.reset();
    EXPECT_TRUE(watch.expired());
}

// Calls one signal of a bound interface directly, as the core runtime does.
std::shared_ptr<Ruxa::Core::MethodResult const> Call(Ruxa::Provider::AsyncApiMethod const& method,
                                                     ValuePtr const& input) {
    std::shared_ptr<Ruxa::Core::MethodResult const> answer;
    // `answer` is captured by reference, so the signal must report before Invoke returns, which
    // the implementations here do. Reports without a result are progress and are skipped. If no
    // result came at all, the function returns null.
    method.Invoke(input, AsyncActivation::GetInstance(), [&answer](auto const& r, Progress const&, auto&&) {
        if (r) answer = r;
    });
    return answer;
}

TEST_F(AuthenticationCalls, SignalsShareTheirBindingsLocalizer) {
    // One implementation for three bindings, so a difference between the localizers in the log
    // stems from the binding and not from the implementation.
    auto const sourcesImpl = std::make_shared<Sources>(log);
    auto const first = SourceSvc::AsyncServiceBinder::BindImplementation(sourcesImpl);
    auto const second = SourceSvc::AsyncServiceBinder::BindImplementation(sourcesImpl);
    auto const given = std::make_shared<Ruxa::L10n::Localizer>();
    auto const third = SourceSvc::AsyncServiceBinder::BindImplementation(sourcesImpl, given);
    // Three calls for each binding, in the same order. The log then holds the first binding's
    // localizers at 0 to 2, the second's at 3 to 5 and the third's at 6 to 8. The calls that
    // follow this loop add to the log, so the positions are checked before them.
    for (auto const& bound : {first, second, third}) {
        ASSERT_TRUE(Call(*bound->method("list"), Struct("in", {}))->success());
        ASSERT_TRUE(Call(*bound->method("reload"), Struct("in", {}))->success());
        ASSERT_TRUE(Call(*bound->method("delete"), Struct("in", {{"source_id", Str("f")}}))->success());
    }
    auto const& l = log->localizers;
    ASSERT_EQ(l.size(), 9u);
    EXPECT_TRUE(l[0] && l[0] == l[1] && l[1] == l[2]);  // one fresh localizer per binding
    EXPECT_TRUE(l[3] == l[4] && l[4] == l[5]);
    // A localizer shared by all bindings that were given none would pass the two checks above;
    // this one shows that each has its own.
    EXPECT_NE(l[0], l[3]);
    EXPECT_TRUE(l[6] == given.get() && l[7] == given.get() && l[8] == given.get());

    // The exported builders make connected signals of their own.
    auto const operationsImpl = std::make_shared<Operations>(log);
    // Takes a pointer to the member to be called, the object to call it on and the localizer, and
    // returns a single signal outside of any bound interface.
    auto const get = Auth::Service::OperationSvc::AsyncServiceBinderHelper::GetMethodBuilder{}(
        &Auth::Service::OperationSvc::AsyncServiceInterface::Get, operationsImpl, given);
    EXPECT_EQ(get->methodName(), "get");
    log->calls.clear();
    EXPECT_TRUE(Call(*get, Struct("in", {{"service_id", Str("s")}, {"operation_id", Str("o")}}))->success());
    // The resource is set although the signal was called directly with a new activation, so it is
    // the signal that derives it from the input and not the client stub.
    EXPECT_EQ(log->calls, std::vector<std::string>{"operation.get(s,o) @com.zelkor.ruxa.service.s"});
    auto const fingerprint = SourceSvc::AsyncServiceBinderHelper::FingerprintMethodBuilder{}(
        &SourceSvc::AsyncServiceInterface::Fingerprint, sourcesImpl, given);
    auto const answer = Call(*fingerprint, Struct("in", {{"source_id", Opt(Str("x"))}}));
    ASSERT_TRUE(answer->success());
    EXPECT_EQ(Text(answer->output()), "fp-x");
    auto const unconnected = SourceSvc::AsyncServiceBinderHelper::FingerprintMethodBuilder{}(
        &SourceSvc::AsyncServiceInterface::Fingerprint, nullptr, given);
    // Without an implementation the signal can still be built and called. It answers with an error
    // and not with a crash.
    EXPECT_EQ(IdsOf(Msgs(Call(*unconnected, Struct("in", {}))->error())),
              std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
}

TEST_F(AuthenticationCalls, NullPointersNeverCrash) {
    // No implementation: the signals stay unconnected.
    auto unbound = std::make_shared<Ruxa::Core::InProcessInvoker>();
    // Binding null is allowed, and the services are still registered. The calls below thus find
    // their service and operation and fail at the signal, not for an unknown service.
    unbound->Register(Auth::ComponentSvc::AsyncServiceBinder::BindImplementation(nullptr));
    unbound->Register(Auth::PackageSvc::AsyncServiceBinder::BindImplementation(nullptr));
    unbound->Register(Auth::Service::OperationSvc::AsyncServiceBinder::BindImplementation(nullptr));
    unbound->Register(Auth::ServiceSvc::AsyncServiceBinder::BindImplementation(nullptr));
    unbound->Register(SourceSvc::AsyncServiceBinder::BindImplementation(nullptr));
    auto const unboundStub = Ruxa::Stub::AsyncApiStub::GetInstance(unbound);
    // A null core stub, from which the typed stubs are made all the same. Such a stub reports the
    // error through the result object, as an ordinary outcome.
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> const none;

    // Each call, through the unbound provider and through a stub without a core stub.
    struct Case {
        char const* what;
        // Takes the core stub as an argument, so the same call can be made on both paths. It
        // returns the error after checking that there was exactly one outcome.
        std::function<std::shared_ptr<ErrorValue const>(std::shared_ptr<Ruxa::Stub::AsyncApiStub> const&)> call;
    };
    // Turns a generic lambda into a function on a core stub. The capture by value keeps a copy, as
    // the lambdas in the table are temporaries.
    auto run = [](auto call) { return [call](std::shared_ptr<Ruxa::Stub::AsyncApiStub> const& s) { return call(s); }; };
    for (auto const& c : std::vector<Case>{
             {"component list", run([](auto const& s) {
                  Got<std::list<std::string>> got;
                  Auth::ComponentSvc::AsyncServiceStub::GetInstance(s)->List(nullptr, got.Result());
                  EXPECT_EQ(got.finals, 1);
                  return got.error;
              })},
             {"package get", run([](auto const& s) {
                  Got<std::shared_ptr<PackageInfo const>> got;
                  Auth::PackageSvc::AsyncServiceStub::GetInstance(s)->Get("p", nullptr, got.Result());
                  EXPECT_EQ(got.finals, 1);
                  return got.error;
              })},
             {"operation get", run([](auto const& s) {
                  Got<std::shared_ptr<OperationInfo const>> got;
                  Auth::Service::OperationSvc::AsyncServiceStub::GetInstance(s)->Get("s", "o", nullptr, got.Result());
                  EXPECT_EQ(got.finals, 1);
                  return got.error;
              })},
             {"service get", run([](auto const& s) {
                  Got<std::shared_ptr<ServiceInfo const>> got;
                  Auth::ServiceSvc::AsyncServiceStub::GetInstance(s)->Get("s", nullptr, got.Result());
                  EXPECT_EQ(got.finals, 1);
                  return got.error;
              })},
             {"source reload", run([](auto const& s) {
                  Got<Ruxa::Void> got;
                  SourceSvc::AsyncServiceStub::GetInstance(s)->Reload(boost::none, nullptr, got.Result());
                  EXPECT_EQ(got.finals, 1);
                  return got.error;
              })}}) {
        SCOPED_TRACE(c.what);
        // The request reaches the provider, and there is no implementation behind the signal. To
        // the client this is an internal error, with the reason attached.
        auto const unconnected = c.call(unboundStub);
        ASSERT_TRUE(unconnected);
        EXPECT_EQ(unconnected->name(), "com.zelkor.ruxa.std.errors.internal_server_error");
        EXPECT_EQ(IdsOf(Msgs(unconnected)), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
        // Here nothing was sent at all, which has another name: the service is unavailable. A
        // caller can thus tell a provider that is broken from one that is not reachable.
        auto const unavailable = c.call(none);
        ASSERT_TRUE(unavailable);
        EXPECT_EQ(unavailable->name(), "com.zelkor.ruxa.std.errors.service_unavailable");
    }
}

// Keeps what a stub sends and answers only when told to.
struct HoldingInvoker final : Ruxa::Stub::Invoker {
    struct Sent {
        std::string service;
        std::string operation;
        ValuePtr input;
        std::shared_ptr<AsyncActivation> activation;
        // A copy of the callback, so it may be called long after Invoke has returned. One test
        // uses this to answer after the caller has already completed its own result object.
        Ruxa::Core::AsyncApiResultCb callback;
    };
    std::vector<Sent> sent;
    ValuePtr answer;  // answered at once when set
    // Records the request first and answers afterwards, so whatever the callback does, it finds
    // the request in the list.
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const& method, ValuePtr const& input,
                std::shared_ptr<AsyncActivation> const& activation,
                Ruxa::Core::AsyncApiResultCb const& callback) override {
        sent.push_back({method->interfaceIdentifier()->name(), method->name(), input, activation, callback});
        if (answer) callback(Ruxa::Core::MethodResult::GetInstance(answer), Progress{}, {});
    }
};

TEST(AuthenticationClient, WhatTheStubsSend) {
    auto holding = std::make_shared<HoldingInvoker>();
    // Given to the stub as the activation for calls that bring none. The checks below compare with
    // it to see whether it was sent itself or a duplicate.
    auto defaultActivation = AsyncActivation::GetInstance();
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(holding, defaultActivation);
    auto components = Auth::ComponentSvc::AsyncServiceStub::GetInstance(stub);
    auto packages = Auth::PackageSvc::AsyncServiceStub::GetInstance(stub);
    auto operations = Auth::Service::OperationSvc::AsyncServiceStub::GetInstance(stub);
    auto services = Auth::ServiceSvc::AsyncServiceStub::GetInstance(stub);
    auto sources = SourceSvc::AsyncServiceStub::GetInstance(stub);
    EXPECT_EQ(sources->apiStub(), stub);

    std::string const input = TypeInfo<Ruxa::OperationInput>::name();
    // The text of an input without fields. The listings have no argument and still send this
    // structure and not a null value.
    std::string const none = Text(ToValue(Ruxa::OperationInput{}));
    using Names = std::list<std::string>;
    struct Case {
        std::function<void()> call;
        std::string service;
        char const* operation;
        std::string sent;
    };
    auto spec = Source<SourceSvc::CreateSpec>(SourceType::FILE, std::string("/f"), boost::none);
    // The expected inputs list their fields by name, so `operation_id` comes before `service_id`
    // although the call takes the service first. Optional identifiers show as unset or
    // optional("x").
    for (auto const& c :
         std::vector<Case>{{[&] { components->List(nullptr, Ignore<Names>()); }, "component", "list", none},
                           {[&] { components->Get("c", nullptr, Ignore<std::shared_ptr<ComponentData const>>()); },
                            "component", "get", input + "{component_id: \"c\"}"},
                           {[&] { components->Fingerprint("c", nullptr, Ignore<std::string>()); }, "component",
                            "fingerprint", input + "{component_id: \"c\"}"},
                           {[&] { packages->List(nullptr, Ignore<Names>()); }, "package", "list", none},
                           {[&] { packages->Get("p", nullptr, Ignore<std::shared_ptr<PackageInfo const>>()); },
                            "package", "get", input + "{package_id: \"p\"}"},
                           {[&] { operations->List("s", nullptr, Ignore<Names>()); }, "service.operation", "list",
                            input + "{service_id: \"s\"}"},
                           {[&] { operations->Get("s", "o", nullptr, Ignore<std::shared_ptr<OperationInfo const>>()); },
                            "service.operation", "get", input + "{operation_id: \"o\", service_id: \"s\"}"},
                           {[&] { services->List(nullptr, Ignore<Names>()); }, "service", "list", none},
                           {[&] { services->Get("s", nullptr, Ignore<std::shared_ptr<ServiceInfo const>>()); },
                            "service", "get", input + "{service_id: \"s\"}"},
                           {[&] { sources->Create("f", spec, nullptr, Ignore<Ruxa::Void>()); }, "source", "create",
                            input + "{source_id: \"f\", spec: " + Text(ToValue(spec)) + "}"},
                           {[&] { sources->Delete("f", nullptr, Ignore<Ruxa::Void>()); }, "source", "delete",
                            input + "{source_id: \"f\"}"},
                           {[&] { sources->Get("f", nullptr, Ignore<std::shared_ptr<SourceSvc::Info const>>()); },
                            "source", "get", input + "{source_id: \"f\"}"},
                           {[&] { sources->List(nullptr, Ignore<Names>()); }, "source", "list", none},
                           {[&] { sources->Reload(boost::none, nullptr, Ignore<Ruxa::Void>()); }, "source", "reload",
                            input + "{source_id: unset}"},
                           {[&] { sources->Fingerprint(std::string("x"), nullptr, Ignore<std::string>()); }, "source",
                            "fingerprint", input + "{source_id: optional(\"x\")}"}}) {
        holding->sent.clear();
        c.call();
        // Stops the test unless exactly one request was recorded; the line after it reads the
        // first and would have nothing to read otherwise.
        ASSERT_EQ(holding->sent.size(), 1u) << c.sent;
        auto const& sent = holding->sent.front();
        EXPECT_EQ(sent.service, kPrefix + c.service);
        EXPECT_EQ(sent.operation, c.operation);
        EXPECT_EQ(Text(sent.input), c.sent);
        // Without an activation of its own, a call gets a duplicate of the default one.
        ASSERT_TRUE(sent.activation);
        // Another object with the same id: the calls belong to one activation, but a change made
        // during one call does not reach the default or the calls after it.
        EXPECT_NE(sent.activation, defaultActivation);
        EXPECT_EQ(sent.activation->id(), defaultActivation->id());
    }

    // A caller's activation is sent as it is.
    holding->sent.clear();
    auto own = AsyncActivation::GetInstance();
    services->List(own, Ignore<Names>());
    // The very same pointer and not a duplicate, so the caller's activation must be able to bear
    // what happens to it during the call.
    EXPECT_EQ(holding->sent.at(0).activation, own);

    // The call completes a copy of the caller's result object: the caller's own stays armed.
    holding->sent.clear();
    int finals = 0;
    auto const result =
        Ruxa::AsyncResult<Names>(Ruxa::AsyncResult<Names>::Callback([&finals](auto const& v, auto const&, auto const&) {
            if (v) ++finals;
        }));
    sources->List(nullptr, result);
    ASSERT_EQ(holding->sent.size(), 1u);
    // The caller completes its own object while the request is still open, and `finals` becomes 1.
    // That spends this object and not the copy inside the pending call.
    result(Names{"mine"});
    EXPECT_EQ(finals, 1);
    // The late answer completes the copy, and `finals` becomes 2. Had the call kept the same
    // object, this would have been a second completion, which ends the process.
    holding->sent.front().callback(Ruxa::Core::MethodResult::GetInstance(Strings({"src"})), Progress{}, {});
    EXPECT_EQ(finals, 2);
}

TEST(AuthenticationClient, InputsAndOutputsThatDoNotConvert) {
    auto holding = std::make_shared<HoldingInvoker>();
    auto stub = Ruxa::Stub::AsyncApiStub::GetInstance(holding);

    // Refused before the call returns, and never sent.
    Got<Ruxa::Void> create;
    // The `spec` is null and has no wire form, so the input fails to convert on the client's side.
    // The outcome is there when Create returns, through the result object and not as an exception.
    SourceSvc::AsyncServiceStub::GetInstance(stub)->Create("f", nullptr, nullptr, create.Result());
    EXPECT_EQ(create.finals, 1);
    EXPECT_EQ(create.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");
    EXPECT_EQ(Msgs(create.error),
              (std::vector<Msg>{{"ruxa.data.unset.non.optional.field", {kPrefix + "source.create_spec"}}}));
    EXPECT_TRUE(holding->sent.empty());

    // An answer that is not the result type is an invalid argument, with the reasons.
    struct Case {
        char const* what;
        // What the invoker answers with, regardless of the request. It is a well-formed value, but
        // not one that can be read as the result of the operation.
        ValuePtr answer;
        std::function<std::shared_ptr<ErrorValue const>()> call;
        std::vector<Msg> messages;
    };
    // Binds the stub to a call, so that the table can hold functions without arguments. The
    // request goes out when the loop calls them, after the answer has been put in place.
    auto call = [stub](auto get) { return [stub, get] { return get(stub); }; };
    // The messages are those of the reader, as if the value had been read directly: a text is a
    // bad cast with the text itself, a number an invalid type without arguments, and an empty
    // structure a missing field with its name.
    for (auto const& c : std::vector<Case>{
             {"component",
              Str("not a component"),
              call([](auto const& s) {
                  Got<std::shared_ptr<ComponentData const>> got;
                  Auth::ComponentSvc::AsyncServiceStub::GetInstance(s)->Get("c", nullptr, got.Result());
                  return got.error;
              }),
              {{"ruxa.data.bad.cast1", {"not a component"}}}},
             {"package",
              Int(1),
              call([](auto const& s) {
                  Got<std::shared_ptr<PackageInfo const>> got;
                  Auth::PackageSvc::AsyncServiceStub::GetInstance(s)->Get("p", nullptr, got.Result());
                  return got.error;
              }),
              {{"ruxa.data.invalid.type", {}}}},
             {"operation",
              Struct("o", {}),
              call([](auto const& s) {
                  Got<std::shared_ptr<OperationInfo const>> got;
                  Auth::Service::OperationSvc::AsyncServiceStub::GetInstance(s)->Get("s", "o", nullptr, got.Result());
                  return got.error;
              }),
              {{"ruxa.data.compound.field.missing", {"schemes"}}}},
             {"service",
              Struct("s", {{"schemes", List({})}, {"operations", Int(2)}}),
              call([](auto const& s) {
                  Got<std::shared_ptr<ServiceInfo const>> got;
                  Auth::ServiceSvc::AsyncServiceStub::GetInstance(s)->Get("s", nullptr, got.Result());
                  return got.error;
              }),
              {{"ruxa.data.invalid.type", {}}}},
             {"source",
              Str("x"),
              call([](auto const& s) {
                  Got<std::shared_ptr<SourceSvc::Info const>> got;
                  SourceSvc::AsyncServiceStub::GetInstance(s)->Get("f", nullptr, got.Result());
                  return got.error;
              }),
              {{"ruxa.data.bad.cast1", {"x"}}}}}) {
        SCOPED_TRACE(c.what);
        // Has to be set before the call: the invoker then answers inside Invoke, and the error is
        // in place when the call returns.
        holding->answer = c.answer;
        auto const error = c.call();
        ASSERT_TRUE(error);
        // The client is told why its answer could not be read. A provider whose own result does
        // not convert reports an internal error instead and gives no reasons.
        EXPECT_EQ(error->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
        EXPECT_EQ(Msgs(error), c.messages);
    }
}

}  // namespace
