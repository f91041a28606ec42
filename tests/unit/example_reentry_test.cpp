// The example provider called again from a client's callback: users copy it, so each of its
// services must answer outside its own locks.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "provider.h"
#include "support.h"

namespace {

namespace Quotas = Example::Quotas;
namespace Introspection = Example::Introspection;
namespace Activation = Example::Activation;
namespace Metamodel = Example::Metamodel;
namespace Cli = Example::Cli;
using Ruxa::Core::AsyncActivation;
using Done = std::function<void(std::string const&)>;

std::string const kValue = "value";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kExists = "com.zelkor.ruxa.std.errors.already_exists";

// A result object for any call: its final answer goes to `done`, as "value" or the error's name.
struct Answer {
    Done done;
    template <class T>
    operator Ruxa::AsyncResult<T>() const {  // NOLINT: converts to whatever the call takes
        return typename Ruxa::AsyncResult<T>::Callback([done = done](auto const& v, auto const& e, auto const&) {
            if (v) done(kValue);
            if (e) done(e->name());
        });
    }
};

// The example provider, with a source "s" and a slow reservation under `slow` to act on.
struct Provider {
    Provider() {
        Example::BindExampleProvider(*invoker, "test-provider");
        Of<Metamodel::SourceSvc>()->Create("s", RemoteSpec(), nullptr, Answer{[this](auto const& o) { setup.push_back(o); }});
        Of<Quotas::QuotaSvc>()->Reserve("ada", 1, std::string("slow"), slow,
                                        Answer{[this](auto const& o) { setup.push_back(o); }});
    }
    // The slow reservation is answered, so that nothing it holds outlives the provider.
    ~Provider() { Of<Activation::ActivationManagerSvc>()->Cancel(slow->id(), nullptr, Answer{[](auto const&) {}}); }
    template <class Svc>
    std::shared_ptr<typename Svc::AsyncServiceStub> Of() const {
        return Svc::AsyncServiceStub::GetInstance(stub);
    }
    static std::shared_ptr<Metamodel::SourceSvc::CreateSpec const> RemoteSpec() {
        return std::make_shared<Metamodel::SourceSvc::CreateSpec const>(
            Metamodel::SourceSvc::CreateSpec("r", Com::Zelkor::Ruxa::Metadata::SourceType::REMOTE)
                .address(std::string("h:1")));
    }

    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    std::shared_ptr<AsyncActivation> slow = AsyncActivation::GetInstance();
    std::vector<std::string> setup;  // what the source's creation, and later the reservation, were answered
};

// One operation of one service, the service named below "com.zelkor.ruxa.". `call` starts it;
// `first` is what the call is answered, `again` what the same call made from its callback is.
struct Case {
    std::string service;
    std::string operation;
    std::function<void(Provider const&, Answer const&)> call;
    std::string first = kValue;
    std::string again = kValue;
};

std::vector<Case> Cases() {
    using P = Provider const&;
    using A = Answer const&;
    std::string const quota = "com.zelkor.ruxa.example.quotas.quota";
    auto const commandId = std::make_shared<Cli::CommandSvc::Identity const>("quotas", "get");
    auto const namespaceId = std::make_shared<Cli::Namespace_Svc::Identity const>("", "quotas");
    auto const info = std::make_shared<Quotas::QuotaInfo const>("ada", 7, std::set<std::string>{"ssd"});
    return {
        {"example.quotas.quota", "get", [](P p, A a) { p.Of<Quotas::QuotaSvc>()->Get("ada", nullptr, a); }},
        {"example.quotas.quota", "list", [](P p, A a) { p.Of<Quotas::QuotaSvc>()->List(nullptr, a); }},
        {"example.quotas.quota", "reserve",
         [](P p, A a) { p.Of<Quotas::QuotaSvc>()->Reserve("ada", 1, boost::none, nullptr, a); }},
        {"example.quotas.quota", "update", [info](P p, A a) { p.Of<Quotas::QuotaSvc>()->Update(info, nullptr, a); }},
        // Cancelled once; the second time nothing runs under the identifier.
        {"std.activation.activation_manager", "cancel",
         [](P p, A a) { p.Of<Activation::ActivationManagerSvc>()->Cancel(p.slow->id(), nullptr, a); }, kValue, kNotFound},

        {"std.introspection.provider", "get", [](P p, A a) { p.Of<Introspection::ProviderSvc>()->Get(nullptr, a); }},
        {"std.introspection.service", "list", [](P p, A a) { p.Of<Introspection::ServiceSvc>()->List(nullptr, a); }},
        {"std.introspection.service", "get", [quota](P p, A a) { p.Of<Introspection::ServiceSvc>()->Get(quota, nullptr, a); }},
        {"std.introspection.operation", "list",
         [quota](P p, A a) { p.Of<Introspection::OperationSvc>()->List(quota, nullptr, a); }},
        {"std.introspection.operation", "get",
         [quota](P p, A a) { p.Of<Introspection::OperationSvc>()->Get(quota, "get", nullptr, a); }},

        {"metadata.metamodel.component", "list", [](P p, A a) { p.Of<Metamodel::ComponentSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.component", "get", [](P p, A a) { p.Of<Metamodel::ComponentSvc>()->Get("example", nullptr, a); }},
        {"metadata.metamodel.component", "fingerprint",
         [](P p, A a) { p.Of<Metamodel::ComponentSvc>()->Fingerprint("example", nullptr, a); }},
        {"metadata.metamodel.package", "list", [](P p, A a) { p.Of<Metamodel::PackageSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.package", "get",
         [](P p, A a) { p.Of<Metamodel::PackageSvc>()->Get("com.zelkor.ruxa.example.quotas", nullptr, a); }},
        {"metadata.metamodel.service", "list", [](P p, A a) { p.Of<Metamodel::ServiceSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.service", "get", [quota](P p, A a) { p.Of<Metamodel::ServiceSvc>()->Get(quota, nullptr, a); }},
        {"metadata.metamodel.service.operation", "list",
         [quota](P p, A a) { p.Of<Metamodel::Service::OperationSvc>()->List(quota, nullptr, a); }},
        {"metadata.metamodel.service.operation", "get",
         [quota](P p, A a) { p.Of<Metamodel::Service::OperationSvc>()->Get(quota, "get", nullptr, a); }},
        {"metadata.metamodel.structure", "list", [](P p, A a) { p.Of<Metamodel::StructureSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.structure", "get",
         [](P p, A a) { p.Of<Metamodel::StructureSvc>()->Get("com.zelkor.ruxa.example.quotas.quota_info", nullptr, a); }},
        {"metadata.metamodel.enumeration", "list", [](P p, A a) { p.Of<Metamodel::EnumerationSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.enumeration", "get",
         [](P p, A a) { p.Of<Metamodel::EnumerationSvc>()->Get("com.zelkor.ruxa.std.errors.error.type", nullptr, a); }},
        {"metadata.metamodel.resource", "list", [](P p, A a) { p.Of<Metamodel::ResourceSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.resource.model", "list",
         [](P p, A a) { p.Of<Metamodel::Resource::ModelSvc>()->List("com.zelkor.ruxa.example.user", nullptr, a); }},
        {"metadata.metamodel.service.hidden", "list",
         [](P p, A a) { p.Of<Metamodel::Service::HiddenSvc>()->List(nullptr, a); }},
        // The source "t" is new the first time; "s" is gone the second.
        {"metadata.metamodel.source", "create",
         [](P p, A a) { p.Of<Metamodel::SourceSvc>()->Create("t", Provider::RemoteSpec(), nullptr, a); }, kValue, kExists},
        {"metadata.metamodel.source", "delete", [](P p, A a) { p.Of<Metamodel::SourceSvc>()->Delete("s", nullptr, a); },
         kValue, kNotFound},
        {"metadata.metamodel.source", "get", [](P p, A a) { p.Of<Metamodel::SourceSvc>()->Get("s", nullptr, a); }},
        {"metadata.metamodel.source", "list", [](P p, A a) { p.Of<Metamodel::SourceSvc>()->List(nullptr, a); }},
        {"metadata.metamodel.source", "reload",
         [](P p, A a) { p.Of<Metamodel::SourceSvc>()->Reload(std::string("s"), nullptr, a); }},
        {"metadata.metamodel.source", "fingerprint",
         [](P p, A a) { p.Of<Metamodel::SourceSvc>()->Fingerprint(std::string("s"), nullptr, a); }},

        {"metadata.authentication.component", "list",
         [](P p, A a) { p.Of<Example::Authentication::ComponentSvc>()->List(nullptr, a); }},
        {"metadata.authentication.component", "get",
         [](P p, A a) { p.Of<Example::Authentication::ComponentSvc>()->Get("example", nullptr, a); }},
        {"metadata.authentication.component", "fingerprint",
         [](P p, A a) { p.Of<Example::Authentication::ComponentSvc>()->Fingerprint("example", nullptr, a); }},
        {"metadata.privilege.component", "list", [](P p, A a) { p.Of<Example::Privilege::ComponentSvc>()->List(nullptr, a); }},
        {"metadata.privilege.component", "get",
         [](P p, A a) { p.Of<Example::Privilege::ComponentSvc>()->Get("example", nullptr, a); }},
        {"metadata.privilege.component", "fingerprint",
         [](P p, A a) { p.Of<Example::Privilege::ComponentSvc>()->Fingerprint("example", nullptr, a); }},
        {"metadata.routing.component", "list", [](P p, A a) { p.Of<Example::Routing::ComponentSvc>()->List(nullptr, a); }},
        {"metadata.routing.component", "get",
         [](P p, A a) { p.Of<Example::Routing::ComponentSvc>()->Get("example", nullptr, a); }},
        {"metadata.routing.component", "fingerprint",
         [](P p, A a) { p.Of<Example::Routing::ComponentSvc>()->Fingerprint("example", nullptr, a); }},

        {"metadata.cli.command", "list", [](P p, A a) { p.Of<Cli::CommandSvc>()->List(std::string("quotas"), nullptr, a); }},
        {"metadata.cli.command", "get", [commandId](P p, A a) { p.Of<Cli::CommandSvc>()->Get(commandId, nullptr, a); }},
        {"metadata.cli.command", "fingerprint", [](P p, A a) { p.Of<Cli::CommandSvc>()->Fingerprint(nullptr, a); }},
        {"metadata.cli.namespace", "list", [](P p, A a) { p.Of<Cli::Namespace_Svc>()->List(nullptr, a); }},
        {"metadata.cli.namespace", "get", [namespaceId](P p, A a) { p.Of<Cli::Namespace_Svc>()->Get(namespaceId, nullptr, a); }},
        {"metadata.cli.namespace", "fingerprint", [](P p, A a) { p.Of<Cli::Namespace_Svc>()->Fingerprint(nullptr, a); }},
    };
}

// Each operation, called again from its own callback, is answered both times, each once. A
// service that answers under its lock hangs there, so each case runs under a watchdog. The
// answers are looked at once everything has returned: the second may come before or after the
// first callback ends.
TEST(ExampleProvider, EachOperationMayBeCalledAgainFromItsCallback) {
    for (auto const& c : Cases()) {
        std::string const name = c.service + "." + c.operation;
        SCOPED_TRACE(name);
        Provider provider;
        ASSERT_EQ(provider.setup, std::vector<std::string>{kValue});
        std::vector<std::string> first;
        std::vector<std::string> again;
        RuxaTest::ReturnsWithin(std::chrono::seconds(30), name + " called from its own callback", [&] {
            c.call(provider, Answer{[&](std::string const& outcome) {
                       first.push_back(outcome);
                       if (first.size() == 1) c.call(provider, Answer{[&](std::string const& o) { again.push_back(o); }});
                   }});
        });
        EXPECT_EQ(first, std::vector<std::string>{c.first});
        EXPECT_EQ(again, std::vector<std::string>{c.again});
    }
}

// The table has a case for every operation the example provider binds, as its introspection
// services list them.
TEST(ExampleProvider, TheReentryTableCoversEveryOperation) {
    std::set<std::string> cases;
    for (auto const& c : Cases()) cases.insert("com.zelkor.ruxa." + c.service + "." + c.operation);
    Provider provider;
    auto const introspection = provider.Of<Introspection::ServiceSvc>();
    boost::optional<std::set<std::string>> services;
    introspection->List(nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback(
                                     [&](auto const& v, auto const&, auto const&) { services = v; }));
    ASSERT_TRUE(services);
    std::set<std::string> bound;
    for (auto const& service : *services) {
        std::shared_ptr<Introspection::ServiceSvc::Info const> info;
        introspection->Get(service, nullptr,
                           Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>>::Callback(
                               [&](auto const& v, auto const&, auto const&) {
                                   if (v) info = *v;
                               }));
        ASSERT_TRUE(info) << service;
        for (auto const& operation : info->operations()) bound.insert(service + "." + operation);
    }
    EXPECT_EQ(bound.size(), 47u);
    EXPECT_EQ(cases, bound);
}

}  // namespace
