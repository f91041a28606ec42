// The example provider as its services are unregistered or bound again: its introspection
// describes only what is registered when it answers, and no call it keeps is left where nothing
// can answer it.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "provider.h"

namespace {

namespace Quotas = Example::Quotas;
namespace Introspection = Example::Introspection;
namespace Activation = Example::Activation;

std::string const kQuota = "com.zelkor.ruxa.example.quotas.quota";
std::string const kManager = "com.zelkor.ruxa.std.activation.activation_manager";
std::string const kValue = "value";
std::string const kNotFound = "com.zelkor.ruxa.std.errors.not_found";
std::string const kCanceled = "com.zelkor.ruxa.std.errors.canceled";
std::string const kNoOperation = "com.zelkor.ruxa.std.errors.operation_not_found";
std::string const kUnavailable = "com.zelkor.ruxa.std.errors.service_unavailable";

// A result object whose final answer goes to `done`, as "value" or the error's name.
template <class T>
Ruxa::AsyncResult<T> To(std::function<void(std::string const&)> done) {
    return typename Ruxa::AsyncResult<T>::Callback([done = std::move(done)](auto const& v, auto const& e, auto const&) {
        if (v) done(kValue);
        if (e) done(e->name());
    });
}

struct Bound {
    Bound() { Example::BindExampleProvider(*invoker, "test-provider"); }
    template <class Svc>
    std::shared_ptr<typename Svc::AsyncServiceStub> Of() const {
        return Svc::AsyncServiceStub::GetInstance(stub);
    }
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::shared_ptr<Ruxa::Stub::AsyncApiStub> stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    std::shared_ptr<Ruxa::Core::AsyncActivation> slow = Ruxa::Core::AsyncActivation::GetInstance();
};

// What each entry point that describes the quota service says of it now: the service listed or
// not, Get, the operations' List and Get, and a call of the service itself.
std::vector<std::string> Described(Bound const& b) {
    std::vector<std::string> said;
    auto const add = [&said](std::string const& s) { said.push_back(s); };
    b.Of<Introspection::ServiceSvc>()->List(nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback(
                                                         [&](auto const& v, auto const&, auto const&) {
                                                             said.push_back(!v ? "no answer" : v->count(kQuota) ? "listed" : "unlisted");
                                                         }));
    b.Of<Introspection::ServiceSvc>()->Get(kQuota, nullptr, To<std::shared_ptr<Introspection::ServiceSvc::Info const>>(add));
    b.Of<Introspection::OperationSvc>()->List(kQuota, nullptr, To<std::set<std::string>>(add));
    b.Of<Introspection::OperationSvc>()->Get(kQuota, "get", nullptr,
                                              To<std::shared_ptr<Introspection::OperationSvc::Info const>>(add));
    b.Of<Quotas::QuotaSvc>()->Get("ada", nullptr, To<std::shared_ptr<Quotas::QuotaInfo const>>(add));
    return said;
}

std::vector<std::string> const kRegistered{"listed", kValue, kValue, kValue, kValue};
std::vector<std::string> const kUnregistered{"unlisted", kNotFound, kNotFound, kNotFound, kNoOperation};

// The provider's checksum, which changes with the set of services.
std::string Checksum(Bound const& b) {
    std::string checksum = "no answer";
    b.Of<Introspection::ProviderSvc>()->Get(nullptr, Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>>::Callback(
                                                         [&](auto const& v, auto const&, auto const&) {
                                                             if (v) checksum = (*v)->checksum();
                                                         }));
    return checksum;
}

// The quota service unregistered from the callback of each introspection call about it: every
// entry point then says it is gone, while that first call is still being answered.
TEST(ExampleUnbinding, AServiceUnregisteredFromAnIntrospectionCallbackIsDescribedNoMore) {
    using Start = std::function<void(Bound const&, std::function<void(std::string const&)> const&)>;
    struct Case {
        char const* what;
        Start start;
    };
    Case const cases[] = {
        {"service get",
         [](Bound const& b, auto const& done) {
             b.Of<Introspection::ServiceSvc>()->Get(kQuota, nullptr, To<std::shared_ptr<Introspection::ServiceSvc::Info const>>(done));
         }},
        {"operation list",
         [](Bound const& b, auto const& done) { b.Of<Introspection::OperationSvc>()->List(kQuota, nullptr, To<std::set<std::string>>(done)); }},
        {"operation get",
         [](Bound const& b, auto const& done) {
             b.Of<Introspection::OperationSvc>()->Get(kQuota, "reserve", nullptr,
                                                       To<std::shared_ptr<Introspection::OperationSvc::Info const>>(done));
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        Bound b;
        EXPECT_EQ(Described(b), kRegistered);
        std::string const before = Checksum(b);
        std::vector<std::string> first;
        std::vector<std::string> inside;
        std::string checksum;
        c.start(b, [&](std::string const& outcome) {
            first.push_back(outcome);
            b.invoker->Unregister(kQuota);
            inside = Described(b);
            checksum = Checksum(b);
        });
        EXPECT_EQ(first, std::vector<std::string>{kValue});
        EXPECT_EQ(inside, kUnregistered);
        EXPECT_NE(checksum, before);
        EXPECT_EQ(Described(b), kUnregistered);
    }
}

// Threads keep asking about the quota service, and hold on in their callbacks, while it is
// unregistered: once Unregister has returned, every entry point says it is gone.
TEST(ExampleUnbinding, AServiceUnregisteredWhileOtherThreadsDescribeItIsDescribedNoMore) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Bound b;
        std::atomic<bool> stop{false};
        std::atomic<int> asked{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                auto const linger = [&](std::string const&) {
                    asked.fetch_add(1);
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                };
                while (!stop.load()) {
                    switch (t % 3) {
                        case 0:
                            b.Of<Introspection::ServiceSvc>()->Get(kQuota, nullptr,
                                                                    To<std::shared_ptr<Introspection::ServiceSvc::Info const>>(linger));
                            break;
                        case 1: b.Of<Introspection::OperationSvc>()->List(kQuota, nullptr, To<std::set<std::string>>(linger)); break;
                        default:
                            b.Of<Introspection::OperationSvc>()->Get(kQuota, "get", nullptr,
                                                                      To<std::shared_ptr<Introspection::OperationSvc::Info const>>(linger));
                    }
                }
            });
        }
        while (asked.load() < 4 * kThreads) std::this_thread::yield();
        b.invoker->Unregister(kQuota);
        std::vector<std::string> const said = Described(b);
        stop = true;
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(said, kUnregistered);
    }
}

// A slow reservation, then its services unbound in each way: the call is answered once, with
// service_unavailable, and nothing of it is kept (its client's callback is released); a later
// slow reservation, where the quota service is still bound, is answered at once the same.
TEST(ExampleUnbinding, ACallKeptWhenItsServicesAreUnboundIsAnswered) {
    struct Case {
        char const* what;
        std::function<void(std::unique_ptr<Bound>&)> unbind;
        std::string answer;  // what the slow reservation is answered
        std::string cancel;  // what a cancel through the invoker answers then
        std::string later;   // what a slow reservation made then answers
    };
    Case const cases[] = {
        // As a call is answered once cancelled.
        {"cancelled",
         [](auto& b) {
             b->template Of<Activation::ActivationManagerSvc>()->Cancel(b->slow->id(), nullptr, To<Ruxa::Void>([](auto const&) {}));
         },
         kCanceled, kNotFound, ""},
        {"the quota service unregistered", [](auto& b) { b->invoker->Unregister(kQuota); }, kUnavailable, kNotFound, kNoOperation},
        {"the activation manager unregistered", [](auto& b) { b->invoker->Unregister(kManager); }, kUnavailable, kNoOperation, kUnavailable},
        // The new binding has its own calls, and none runs there.
        {"the provider bound again", [](auto& b) { Example::BindExampleProvider(*b->invoker, "again"); }, kUnavailable, kNotFound, ""},
        {"the invoker released", [](auto& b) { b.reset(); }, kUnavailable, "", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = std::make_unique<Bound>();
        auto const activation = b->slow;
        std::vector<std::string> answers;
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> const held = token;
        b->Of<Quotas::QuotaSvc>()->Reserve(
            "ada", 1, std::string("slow"), activation,
            To<Ruxa::Void>([&answers, kept = std::move(token)](std::string const& outcome) { answers.push_back(outcome); }));
        ASSERT_TRUE(answers.empty());
        c.unbind(b);
        EXPECT_EQ(answers, std::vector<std::string>{c.answer});
        EXPECT_TRUE(held.expired()) << "the call's client callback is still held";
        if (!b) continue;
        std::vector<std::string> cancel;
        b->Of<Activation::ActivationManagerSvc>()->Cancel(
            activation->id(), nullptr, To<Ruxa::Void>([&](std::string const& o) { cancel.push_back(o); }));
        EXPECT_EQ(cancel, std::vector<std::string>{c.cancel});
        if (c.later.empty()) continue;
        std::vector<std::string> later;
        b->Of<Quotas::QuotaSvc>()->Reserve(
            "ada", 1, std::string("slow"), activation, To<Ruxa::Void>([&](std::string const& o) { later.push_back(o); }));
        EXPECT_EQ(later, std::vector<std::string>{c.later});
    }
}

}  // namespace
