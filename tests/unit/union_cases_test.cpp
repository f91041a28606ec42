// The unions of every package: a case its tag does not select, given the empty text or a null
// slot, is read alike by the definition check, the conversion and the validators.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/packages/metadata.h>
#include <ruxa/packages/metadata_authentication.h>
#include <ruxa/packages/metadata_cli.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/metadata_privilege.h>
#include <ruxa/packages/metadata_routing.h>
#include <ruxa/packages/std_interposition.h>
#include <ruxa/packages/std_introspection.h>

#include "services.h"
#include "values.h"

namespace {

using Ruxa::BaseMessage;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::V2N;
using Ruxa::Data::Validator;
using namespace RuxaTest;
namespace Md = Com::Zelkor::Ruxa::Metadata;
namespace Mm = Com::Zelkor::Ruxa::Metadata::Metamodel;

using Fields = std::vector<std::pair<std::string, ValuePtr>>;

// One row of the union table, with the class under test hidden behind std::function members. Cases
// for unrelated native classes can then sit in one vector and go through the same loop. Case<T>
// fills in the members, and T survives only inside the stored lambdas.
struct UnionCase {
    // Names the package, the class, the selected tag and then the case under test. The test puts
    // it in its trace, which is how a failure in the shared loop is tied to its row.
    std::string what;
    // Comes from Describe<T>, so the check runs against the definition of the same class that
    // converts and readsUnset convert into.
    DefinitionPtr definition;
    // The union's value with the unselected case holding `slot`.
    std::function<ValuePtr(ValuePtr const& slot)> with;
    // Reads a value into the class: whether it converted, and then whether it is valid with the
    // case unset.
    std::function<bool(ValuePtr const&)> converts;
    // Returns void because it uses ASSERT_TRUE, which needs a void function. It reports its
    // failures to gtest itself, whereas converts hands its outcome back to the caller.
    std::function<void(ValuePtr const&)> readsUnset;
};

// Builds the row for class T. `fields` must hold the tag and whatever the selected case needs,
// `field` names one case the tag does not select, and `isSet` tells whether that case holds a
// value in a converted T. T has to be given explicitly, since a lambda passed as `isSet` does not
// let the compiler deduce it.
template <class T>
UnionCase Case(std::string what, Fields fields, std::string field, std::function<bool(T const&)> isSet) {
    UnionCase c;
    c.what = std::move(what);
    c.definition = Describe<T>();
    // Captures copies, because the row outlives this function's parameters. Each call builds a new
    // structure, so the value made for the empty text and the one made for the null slot share no
    // fields container.
    c.with = [fields, field](ValuePtr const& slot) -> ValuePtr {
        auto value = Ruxa::Data::StructValue::GetInstance(TypeInfo<T>::name());
        for (auto const& [name, v] : fields) value->SetField(name, v);
        // The slot goes in exactly as given, not wrapped by Opt as the selected cases are. Str("")
        // therefore puts a bare text where an optional is declared, and nullptr leaves a field
        // that is present but has no value behind it.
        value->SetField(field, slot);
        return value;
    };
    // Gives just the outcome of the conversion. The partly filled native and the messages are
    // dropped, so a caller that cares about message ids must take them from the definition check.
    c.converts = [](ValuePtr const& value) {
        T native;
        std::list<BaseMessage> messages;
        return V2N::Adapt(value, &native, messages);
    };
    // Runs the conversion and then the default validators on its result, with one message list for
    // both. The emptiness check below therefore also catches a conversion that succeeds but leaves
    // a message.
    c.readsUnset = [isSet](ValuePtr const& value) {
        T native;
        std::list<BaseMessage> messages;
        // A fatal failure here leaves this lambda, not the test that called it: the remaining
        // expectations on an unconverted native are skipped, while the caller goes on to its null
        // slot half.
        ASSERT_TRUE(V2N::Adapt(value, &native, messages)) << Text(value);
        EXPECT_TRUE(Validator::isValid(native, Validator::DEFAULT, messages)) << Text(value);
        EXPECT_TRUE(messages.empty()) << (messages.empty() ? "" : messages.front().id);
        // Acceptance alone is not enough: a conversion that stored an empty string in the
        // unselected case would have to be caught here, through the native's own accessor.
        EXPECT_FALSE(isSet(native));
    };
    return c;
}

// A nested metamodel type with its tag and matching case filled in, for rows whose selected case
// holds a type. Being complete itself, it leaves the slot under test as the one unusual part of
// the row.
ValuePtr BuiltinLong() { return Struct("t", {{"category", Str("BUILTIN")}, {"builtin_type", Opt(Str("LONG"))}}); }
// The same idea for constants: a complete LONG primitive holding 1, used as a list element and as
// the selected primitive case of ConstantValue.
ValuePtr PrimitiveLong() { return Struct("p", {{"type", Str("LONG")}, {"long_value", Opt(Int(1))}}); }

// Lists the rows. A class with several unselected cases gets a row for each one tested: SourceInfo
// of type FILE appears once for remote_addr and once for msg_protocol. A new union needs a row
// here to be covered by the first test.
std::vector<UnionCase> Unions() {
    using Pv = Md::Privilege::SourceSvc;
    using Rt = Md::Routing::SourceSvc;
    using Cl = Md::Cli::SourceSvc;
    using Au = Md::Authentication::SourceSvc;
    using Ms = Mm::SourceSvc;
    using Com::Zelkor::Ruxa::Std::Interposition::InvocationResult;
    using Com::Zelkor::Ruxa::Std::Introspection::OperationSvc;
    // These two field sets fit both the CreateSpec and the Info classes of the source services, so
    // the rows share them. Each fills the case its tag selects and leaves the other one out, for
    // Case to add.
    Fields const file = {{"description", Str("d")}, {"type", Str("FILE")}, {"filepath", Opt(Str("/etc/privileges"))}};
    Fields const remote = {{"description", Str("d")}, {"type", Str("REMOTE")}, {"address", Opt(Str("host:1"))}};
    // Generic lambdas, so one serves every class with an accessor of that name. The cast turns the
    // optional into a bool that says whether it holds a value; the content does not matter.
    auto address = [](auto const& s) { return static_cast<bool>(s.address()); };
    auto filepath = [](auto const& s) { return static_cast<bool>(s.filepath()); };
    // Taking the first row: the fields are description "d", type FILE and filepath
    // "/etc/privileges", and with(Str("")) adds address as "". The converted spec must then have
    // no address. Where a tag needs no case at all, as DataDefinition LONG, the fields hold just
    // the tag.
    return {
        Case<Md::SourceCreateSpec>("metadata SourceCreateSpec FILE, address", file, "address", address),
        Case<Md::SourceInfo>("metadata SourceInfo FILE, remote_addr",
                             {{"type", Str("FILE")}, {"file_name", Opt(Str("f"))}}, "remote_addr",
                             [](auto const& s) { return static_cast<bool>(s.remoteAddr()); }),
        Case<Md::SourceInfo>("metadata SourceInfo FILE, msg_protocol",
                             {{"type", Str("FILE")}, {"file_name", Opt(Str("f"))}}, "msg_protocol",
                             [](auto const& s) { return static_cast<bool>(s.msgProtocol()); }),
        Case<Md::SourceInfo>("metadata SourceInfo REMOTE, file_name",
                             {{"type", Str("REMOTE")}, {"remote_addr", Opt(Str("h"))}, {"msg_protocol", Opt(Str("p"))}},
                             "file_name", [](auto const& s) { return static_cast<bool>(s.fileName()); }),
        Case<Pv::CreateSpec>("privilege CreateSpec FILE, address", file, "address", address),
        Case<Pv::CreateSpec>("privilege CreateSpec REMOTE, filepath", remote, "filepath", filepath),
        Case<Pv::Info>("privilege Info FILE, address", file, "address", address),
        Case<Rt::CreateSpec>("routing CreateSpec FILE, address", file, "address", address),
        Case<Rt::Info>("routing Info REMOTE, filepath", remote, "filepath", filepath),
        Case<Cl::CreateSpec>("cli CreateSpec REMOTE, filepath", remote, "filepath", filepath),
        Case<Cl::Info>("cli Info FILE, address", file, "address", address),
        Case<Au::CreateSpec>("authentication CreateSpec FILE, address", file, "address", address),
        Case<Au::Info>("authentication Info REMOTE, filepath", remote, "filepath", filepath),
        Case<Md::Authentication::AuthenticationInfo>(
            "authentication AuthenticationInfo SESSIONLESS, session_manager",
            {{"scheme_type", Str("SESSIONLESS")}, {"scheme", Str("basic")}}, "session_manager",
            [](auto const& s) { return static_cast<bool>(s.sessionManager()); }),
        Case<Ms::CreateSpec>("metamodel CreateSpec FILE, address", file, "address", address),
        Case<Ms::Info>("metamodel Info REMOTE, filepath", remote, "filepath", filepath),
        Case<Mm::Type>("metamodel Type BUILTIN, user_defined_type",
                       {{"category", Str("BUILTIN")}, {"builtin_type", Opt(Str("LONG"))}}, "user_defined_type",
                       [](auto const& s) { return static_cast<bool>(s.userDefinedType()); }),
        Case<Mm::Type>("metamodel Type BUILTIN, generic_instantiation",
                       {{"category", Str("BUILTIN")}, {"builtin_type", Opt(Str("LONG"))}}, "generic_instantiation",
                       [](auto const& s) { return static_cast<bool>(s.genericInstantiation()); }),
        Case<Mm::GenericInstantiation>("metamodel GenericInstantiation LIST, map_key_type",
                                       {{"generic_type", Str("LIST")}, {"element_type", Opt(BuiltinLong())}},
                                       "map_key_type", [](auto const& s) { return static_cast<bool>(s.mapKeyType()); }),
        Case<Mm::GenericInstantiation>(
            "metamodel GenericInstantiation MAP, element_type",
            {{"generic_type", Str("MAP")},
             {"map_key_type", Opt(BuiltinLong())},
             {"map_value_type", Opt(BuiltinLong())}},
            "element_type", [](auto const& s) { return static_cast<bool>(s.elementType()); }),
        Case<Mm::PrimitiveValue>("metamodel PrimitiveValue STRING, long_value",
                                 {{"type", Str("STRING")}, {"string_value", Opt(Str("s"))}}, "long_value",
                                 [](auto const& s) { return static_cast<bool>(s.longValue()); }),
        Case<Mm::PrimitiveValue>("metamodel PrimitiveValue LONG, boolean_value",
                                 {{"type", Str("LONG")}, {"long_value", Opt(Int(1))}}, "boolean_value",
                                 [](auto const& s) { return static_cast<bool>(s.booleanValue()); }),
        Case<Mm::PrimitiveValue>("metamodel PrimitiveValue LONG, string_value",
                                 {{"type", Str("LONG")}, {"long_value", Opt(Int(1))}}, "string_value",
                                 [](auto const& s) { return static_cast<bool>(s.stringValue()); }),
        Case<Mm::ConstantValue>("metamodel ConstantValue LIST, primitive_value",
                                {{"category", Str("LIST")}, {"list_value", Opt(List({PrimitiveLong()}))}},
                                "primitive_value", [](auto const& s) { return static_cast<bool>(s.primitiveValue()); }),
        Case<Mm::ConstantValue>(
            "metamodel ConstantValue PRIMITIVE, list_value",
            {{"category", Str("PRIMITIVE")}, {"primitive_value", Opt(PrimitiveLong())}},
            "list_value", [](auto const& s) { return static_cast<bool>(s.listValue()); }),
        Case<Mm::ElementValue>("metamodel ElementValue LONG, list_value",
                               {{"type", Str("LONG")}, {"long_value", Opt(Int(1))}}, "list_value",
                               [](auto const& s) { return static_cast<bool>(s.listValue()); }),
        Case<Mm::ElementValue>("metamodel ElementValue STRING, structure_id",
                               {{"type", Str("STRING")}, {"string_value", Opt(Str("s"))}}, "structure_id",
                               [](auto const& s) { return static_cast<bool>(s.structureId()); }),
        Case<Mm::ElementValue>("metamodel ElementValue LONG, structure_ids",
                               {{"type", Str("LONG")}, {"long_value", Opt(Int(1))}}, "structure_ids",
                               [](auto const& s) { return static_cast<bool>(s.structureIds()); }),
        Case<InvocationResult>("interposition InvocationResult NORMAL_RESULT, error",
                               {{"result_type", Str("NORMAL_RESULT")}, {"output", Opt(Int(7))}}, "error",
                               [](auto const& s) { return static_cast<bool>(s.error()); }),
        Case<InvocationResult>("interposition InvocationResult ERROR_RESULT, output",
                               {{"result_type", Str("ERROR_RESULT")}, {"error", Opt(Struct("e", {}))}}, "output",
                               [](auto const& s) { return static_cast<bool>(s.output()); }),
        Case<OperationSvc::DataDefinition>("introspection DataDefinition LONG, name", {{"type", Str("LONG")}}, "name",
                                           [](auto const& s) { return static_cast<bool>(s.name()); }),
        Case<OperationSvc::DataDefinition>(
            "introspection DataDefinition STRUCTURE, element_definition",
            {{"type", Str("STRUCTURE")}, {"name", Opt(Str("n"))}, {"fields", Opt(Entries({}))}}, "element_definition",
            [](auto const& s) { return static_cast<bool>(s.elementDefinition()); }),
        Case<OperationSvc::DataDefinition>(
            "introspection DataDefinition LIST, fields",
            {{"type", Str("LIST")}, {"element_definition", Opt(Struct("d", {{"type", Str("LONG")}}))}}, "fields",
            [](auto const& s) { return static_cast<bool>(s.fields()); }),
    };
}

// The empty text is no value, as for any optional: the check, the conversion and the validators
// all accept it. A null slot is no value of any kind: the conversion refuses it, and so does the
// check, before it.
TEST(UnionCases, AnUnselectedCaseGivenTheEmptyTextIsUnsetAndANullSlotIsRefused) {
    for (auto const& c : Unions()) {
        SCOPED_TRACE(c.what);
        // The definition is dereferenced below, so a null one ends the test here rather than
        // crashing it.
        ASSERT_TRUE(c.definition);
        std::list<BaseMessage> messages;
        auto const empty = c.with(Str(""));
        EXPECT_TRUE(Ruxa::Data::CheckValue(*c.definition, empty, messages)) << Text(empty);
        // Checked besides the result, since a check could accept the value and still leave a
        // message.
        EXPECT_EQ(Ids(messages), std::vector<std::string>{});
        c.readsUnset(empty);

        // Drops anything the empty text half left behind, so that the exact comparison below sees
        // only what the null slot produced.
        messages.clear();
        auto const null = c.with(nullptr);
        EXPECT_FALSE(Ruxa::Data::CheckValue(*c.definition, null, messages));
        // Compares the whole list: one null slot must give exactly one message, not a second one
        // from a later rule about the union.
        EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.definition.kind.mismatch"});
        // Calls the conversion directly, without the check in front of it, to show that it refuses
        // the null slot by itself.
        EXPECT_FALSE(c.converts(null));
    }
}

// A source service that records the CreateSpec its Create receives.
template <class Svc>
class Sources final : public Svc::AsyncServiceInterface {
public:
    using Activation = std::shared_ptr<Ruxa::Core::AsyncActivation>;
    // Null until Create runs, which is how the free function Create below tells a call that
    // arrived from one refused earlier.
    std::shared_ptr<typename Svc::CreateSpec const> spec;

    // Keeps the shared pointer before answering, so the spec stays readable after the invocation
    // has ended.
    void Create(std::string const&, std::shared_ptr<typename Svc::CreateSpec const> const& s, Activation const&,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        spec = s;
        result(Ruxa::Void{});
    }
    // This and the overrides after it return fixed successful answers; the calls made in this file
    // go to create alone.
    void Delete(std::string const&, Activation const&, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        result(Ruxa::Void{});
    }
    void Get(std::string const&, Activation const&,
             Ruxa::AsyncResult<std::shared_ptr<typename Svc::Info const>> const& result) override {
        result(std::make_shared<typename Svc::Info const>("d", Md::SourceType(Md::SourceType::FILE)));
    }
    void List(Activation const&, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        result(std::list<std::string>{});
    }
    void Reload(boost::optional<std::string> const&, Activation const&,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        result(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const&, Activation const&,
                     Ruxa::AsyncResult<std::string> const& result) override {
        result(std::string("f"));
    }
};

// A copy of what arrived, free of the Svc type so that one test body can compare every service.
// `ran` separates a call that never arrived from one that arrived with both cases unset.
struct Created {
    bool ran = false;
    boost::optional<std::string> filepath, address;
};

// Sends one raw Create input to the package's source service; what its implementation received.
template <class Svc>
Created Create(std::string const& service, ValuePtr const& spec,
               std::shared_ptr<Ruxa::Core::MethodResult const>& answer) {
    // A new implementation and invoker for each call, so a spec recorded by an earlier call cannot
    // make a refused one look as if it had run.
    auto const impl = std::make_shared<Sources<Svc>>();
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(Svc::AsyncServiceBinder::BindImplementation(impl));
    auto const id = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>(service), "create");
    // The caller passes the same variable to several calls. Without the reset, a call that
    // delivered no result would appear to have the previous call's answer.
    answer.reset();
    // The input is written as a raw value and goes to the invoker without a client stub, which
    // lets the slot carry a bare empty text or a null.
    auto const input = Struct("in", {{"source_id", Str("s")}, {"spec", spec}});
    // Reports without a result are skipped, so they cannot overwrite the answer with null. The
    // recorded spec is read right after this call, which relies on the invocation being finished
    // when Invoke returns; Sources answers within its own methods.
    invoker->Invoke(id, input, Ruxa::Core::AsyncActivation::GetInstance(), [&answer](auto const& r, auto const&, auto&&) {
        if (r) answer = r;
    });
    Created created;
    if (impl->spec) created = {true, impl->spec->filepath(), impl->spec->address()};
    return created;
}

// Every operation that takes a union: the empty text in its unselected case reaches the
// implementation as an unset case; a null slot there is refused before it.
TEST(UnionCases, ACreateSpecWithAnEmptyUnselectedCaseReachesTheImplementationUnset) {
    using Creator = Created (*)(std::string const&, ValuePtr const&, std::shared_ptr<Ruxa::Core::MethodResult const>&);
    // Pairs a service id with the Create instantiation for its class. The instantiations share one
    // signature, so plain function pointers are enough to loop over different services; id and
    // class must belong together.
    struct Service {
        char const* id;
        Creator create;
    };
    for (auto const& s : {Service{"com.zelkor.ruxa.metadata.privilege.source", &Create<Md::Privilege::SourceSvc>},
                          Service{"com.zelkor.ruxa.metadata.routing.source", &Create<Md::Routing::SourceSvc>},
                          Service{"com.zelkor.ruxa.metadata.cli.source", &Create<Md::Cli::SourceSvc>},
                          Service{"com.zelkor.ruxa.metadata.authentication.source",
                                  &Create<Md::Authentication::SourceSvc>},
                          Service{"com.zelkor.ruxa.metadata.metamodel.source", &Create<Mm::SourceSvc>}}) {
        SCOPED_TRACE(s.id);
        std::shared_ptr<Ruxa::Core::MethodResult const> answer;
        // A spec of `type` with its case `field` set and the other case holding `slot`.
        auto const spec = [](char const* type, char const* field, char const* set, char const* other, ValuePtr slot) {
            // The selected case is wrapped as an optional, while `slot` goes in untouched, as in
            // the table of the first test.
            return Struct("spec",
                          {{"description", Str("d")}, {"type", Str(type)}, {field, Opt(Str(set))}, {other, slot}});
        };
        Created const file = s.create(s.id, spec("FILE", "filepath", "/etc/privileges", "address", Str("")), answer);
        // Fatal, because the next line dereferences the answer.
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->success()) << Text(answer->error());
        EXPECT_TRUE(file.ran);
        EXPECT_EQ(file.filepath, std::string("/etc/privileges"));
        // Compared with boost::none, so an optional holding an empty string would fail: the
        // implementation must see no address, not an empty one.
        EXPECT_EQ(file.address, boost::none);

        // The mirror image, with address selected and filepath empty, so both cases of every
        // service's spec take a turn as the unselected one.
        Created const remote = s.create(s.id, spec("REMOTE", "address", "host:1", "filepath", Str("")), answer);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->success()) << Text(answer->error());
        EXPECT_TRUE(remote.ran);
        EXPECT_EQ(remote.filepath, boost::none);
        EXPECT_EQ(remote.address, std::string("host:1"));

        Created const null = s.create(s.id, spec("FILE", "filepath", "/etc/privileges", "address", nullptr), answer);
        // Requires an error as well as an answer, since the lines below dereference it.
        ASSERT_TRUE(answer && answer->error());
        EXPECT_EQ(answer->error()->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
        // The same id that the definition check gives for a null slot in the first test, here
        // carried inside the error the caller receives.
        EXPECT_EQ(MessageIds(answer->error()), std::vector<std::string>{"ruxa.data.definition.kind.mismatch"});
        // The error alone would not show where the call stopped; this shows that no spec was
        // handed to the implementation.
        EXPECT_FALSE(null.ran);
    }
}

}  // namespace
