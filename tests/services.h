#pragma once
// Helpers shared by the tests of generated packages: messages an error carries, definitions by
// their shape, result objects a test does not look at, a peer that answers anything, and calls
// to a package's services in process.

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/core/calls.h>
#include <ruxa/data/bindings.h>
#include <ruxa/services/bindings.h>

#include "values.h"

namespace RuxaTest {

// An operation of the test's own, described by nothing: only its name and what it does.
class BareMethod : public Ruxa::Provider::AsyncApiMethod {
public:
    explicit BareMethod(std::string name) : name_(std::move(name)) {}
    std::string const& methodName() const override { return name_; }
    std::shared_ptr<Ruxa::Core::MethodDefinition> definition(
        std::shared_ptr<Ruxa::Core::InterfaceIdentifier const> const&) const override {
        return nullptr;
    }
    Ruxa::Data::DefinitionPtr inputDefinition() const override { return nullptr; }
    Ruxa::Data::DefinitionPtr outputDefinition() const override { return nullptr; }
    std::list<Ruxa::Data::DefinitionPtr> const& errorDefinitions() const override { return none_; }
    std::list<Ruxa::Data::DefinitionPtr> errorDefinitionList() const override { return none_; }

private:
    std::string const name_;
    std::list<Ruxa::Data::DefinitionPtr> const none_{};
};

// The ids and the printed arguments of the messages an error value carries.
inline std::vector<std::string> MessageIds(std::shared_ptr<Ruxa::Data::ErrorValue const> const& error) {
    std::vector<std::string> ids;
    if (error && error->messages())
        for (auto const& m : error->messages()->values())
            ids.push_back(Text(static_cast<Ruxa::Data::CompoundValue const&>(*m).fields().at("id")));
    return ids;
}

inline std::vector<std::string> MessageArgs(std::shared_ptr<Ruxa::Data::ErrorValue const> const& error) {
    std::vector<std::string> args;
    if (error && error->messages())
        for (auto const& m : error->messages()->values())
            args.push_back(Text(static_cast<Ruxa::Data::CompoundValue const&>(*m).fields().at("args")));
    return args;
}

// Stands in for any result object whose outcome a test does not look at.
struct Ignored {
    template <class T>
    operator Ruxa::AsyncResult<T>() const {  // NOLINT: converts to whatever the call takes
        return typename Ruxa::AsyncResult<T>::Callback([](auto const&, auto const&, auto const&) {});
    }
};

// Answers every call with a fixed output value, as a misbehaving peer might.
struct FixedInvoker final : Ruxa::Stub::Invoker {
    Ruxa::Data::ValuePtr output;
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const&, Ruxa::Data::ValuePtr const&,
                std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                Ruxa::Core::AsyncApiResultCb const& callback) override {
        callback(Ruxa::Core::MethodResult::GetInstance(output), Ruxa::Progress{}, {});
    }
};

// A package's services called in process: what a test registers with the invoker, reached
// through typed stubs or by raw values, as a peer sends them.
class InProcessCalls : public testing::Test {
protected:
    // `prefix`: the package's service identifiers up to the service's own name.
    explicit InProcessCalls(std::string prefix) : prefix_(std::move(prefix)) {}

    void Register(std::vector<std::shared_ptr<Ruxa::Provider::AsyncApiInterface>> const& interfaces) {
        for (auto const& interface : interfaces) invoker->Register(interface);
    }

    // Sends a raw input value, as a peer might; the final outcome, or null when none came.
    std::shared_ptr<Ruxa::Core::MethodResult const> Send(std::string const& service, std::string const& operation,
                                                         Ruxa::Data::ValuePtr const& input) {
        std::shared_ptr<Ruxa::Core::MethodResult const> answer;
        auto id = Ruxa::Core::MethodIdentifier::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>(prefix_ + service), operation);
        invoker->Invoke(id, input, Ruxa::Core::AsyncActivation::GetInstance(), [&answer](auto const& r, auto const&, auto&&) {
            if (r) answer = r;
        });
        return answer;
    }

    template <class Svc>
    std::shared_ptr<typename Svc::AsyncServiceStub> Client() {
        return Svc::AsyncServiceStub::GetInstance(stub);
    }

    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);

private:
    std::string prefix_;
};

// A structure result by its name, anything else by its text.
inline std::string Shape(Ruxa::Data::DefinitionPtr const& d) {
    using Ruxa::Data::DefinitionType;
    if (!d) return "null";
    if (d->type() == DefinitionType::STRUCTURE || d->type() == DefinitionType::ERROR)
        return static_cast<Ruxa::Data::StructDefinition const&>(*d).name();
    return d->ToString();
}

// The parameters of an input definition, "name:shape" in the definition's order.
inline std::string Params(Ruxa::Data::DefinitionPtr const& d) {
    std::string out;
    for (auto const& [name, field] : static_cast<Ruxa::Data::StructDefinition const&>(*d).fields())
        out += (out.empty() ? "" : ",") + name + ":" + Shape(field);
    return out;
}

// The definition of T, from a run of its own.
template <class T>
Ruxa::Data::DefinitionPtr Describe() {
    Ruxa::Data::DefinitionPtr out;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<T>(&out);
    return out;
}

inline std::shared_ptr<Ruxa::Data::StructDefinition const> AsStruct(Ruxa::Data::DefinitionPtr const& d) {
    EXPECT_TRUE(d && d->type() == Ruxa::Data::DefinitionType::STRUCTURE) << (d ? d->ToString() : "null");
    return std::static_pointer_cast<Ruxa::Data::StructDefinition const>(d);
}

// The element of an optional, list or union-case definition.
inline Ruxa::Data::DefinitionPtr Inner(Ruxa::Data::DefinitionPtr const& d) {
    if (!d) return nullptr;
    if (d->type() == Ruxa::Data::DefinitionType::OPTIONAL) return static_cast<Ruxa::Data::OptionalDefinition const&>(*d).element();
    if (d->type() == Ruxa::Data::DefinitionType::LIST) return static_cast<Ruxa::Data::ListDefinition const&>(*d).element();
    if (d->type() == Ruxa::Data::DefinitionType::UNION_CASE)
        return static_cast<Ruxa::Data::UnionCaseDefinition const&>(*d).element();
    ADD_FAILURE() << "no element in " << d->ToString();
    return nullptr;
}

// The named structures (map entries aside) and the references reachable from a definition,
// each object once; references are not followed.
struct Census {
    std::vector<std::shared_ptr<Ruxa::Data::StructDefinition const>> structures;
    std::vector<std::shared_ptr<Ruxa::Data::StructRefDefinition const>> references;

    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (auto const& s : structures) names.insert(s->name());
        return names;
    }
    std::shared_ptr<Ruxa::Data::StructDefinition const> Find(std::string const& name) const {
        for (auto const& s : structures)
            if (s->name() == name) return s;
        return nullptr;
    }
};

inline Census Count(Ruxa::Data::DefinitionPtr const& root) {
    Census census;
    std::set<Ruxa::Data::DataDefinition const*> seen;
    std::vector<Ruxa::Data::DefinitionPtr> work{root};
    while (!work.empty()) {
        Ruxa::Data::DefinitionPtr d = work.back();
        work.pop_back();
        if (!d || !seen.insert(d.get()).second) continue;
        Ruxa::Data::DefinitionType const t = d->type();
        if (t == Ruxa::Data::DefinitionType::STRUCTURE || t == Ruxa::Data::DefinitionType::ERROR) {
            auto s = std::static_pointer_cast<Ruxa::Data::StructDefinition const>(d);
            if (s->name() != "map-entry") census.structures.push_back(s);
            for (auto const& f : s->fields()) work.push_back(f.second);
        } else if (t == Ruxa::Data::DefinitionType::LIST || t == Ruxa::Data::DefinitionType::OPTIONAL || t == Ruxa::Data::DefinitionType::UNION_CASE) {
            work.push_back(Inner(d));
        } else if (t == Ruxa::Data::DefinitionType::STRUCTURE_REF) {
            census.references.push_back(std::static_pointer_cast<Ruxa::Data::StructRefDefinition const>(d));
        }
    }
    return census;
}

}  // namespace RuxaTest
