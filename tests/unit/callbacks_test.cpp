// What a client's callback may do while it runs, through the in-process invoker: start calls
// that answer or cancel its own call, cancel another call that is answered at the same time, and
// ask for the next element of a streamed answer. Reports that arrive meanwhile wait until it
// returns, and no lock is held while it runs.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_activation.h>

#include "services.h"
#include "support.h"
#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Example::Quotas;
namespace Activation = Com::Zelkor::Ruxa::Std::Activation;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Data::ErrorValue;
using RuxaTest::Text;

using Names = std::list<std::string>;
std::string const kCanceled = "com.zelkor.ruxa.std.errors.canceled";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// Ends the process when a test outlives its bound: a deadlock then fails the run instead of
// hanging it.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds bound)
        : thread_([this, bound] {
              std::unique_lock lock(mutex_);
              if (!released_.wait_for(lock, bound, [this] { return done_; })) {
                  std::fprintf(stderr, "still running after %llds: deadlocked\n",
                               static_cast<long long>(bound.count()));
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        released_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool done_ = false;
    std::thread thread_;
};

// Result objects kept by the identifier of their call's activation, as a provider whose calls
// can be cancelled keeps them. Whoever takes one answers it outside the lock.
template <class R>
class Kept {
public:
    void Keep(std::string const& id, Ruxa::AsyncResult<R> const& result) {
        std::lock_guard lock(mutex_);
        calls_.emplace(id, result);
    }
    std::optional<Ruxa::AsyncResult<R>> Take(std::string const& id) {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(id);
        if (it == calls_.end()) return std::nullopt;
        std::optional<Ruxa::AsyncResult<R>> taken(std::move(it->second));
        calls_.erase(it);
        return taken;
    }
    // A copy to report on; the kept one stays.
    std::optional<Ruxa::AsyncResult<R>> Copy(std::string const& id) {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(id);
        if (it == calls_.end()) return std::nullopt;
        return it->second;
    }
    void Clear() {
        std::multimap<std::string, Ruxa::AsyncResult<R>> released;
        std::lock_guard lock(mutex_);
        released.swap(calls_);
    }

private:
    std::mutex mutex_;
    std::multimap<std::string, Ruxa::AsyncResult<R>> calls_;
};

// List keeps its call (and reports progress on it when `progressAtOnce`); Reserve answers the
// kept listing whose activation identifier is its user, or, with the note "hedged", keeps its
// own call and answers it from a worker thread.
class Provider final : public QuotaSvc::AsyncServiceInterface {
public:
    Kept<Names> listings;
    Kept<Ruxa::Void> reservations;
    bool progressAtOnce = true;
    // Hedged reservations: workers released together, each answering through a copy of its own.
    bool progressFirst = false;
    std::latch* gate = nullptr;
    std::vector<std::thread> workers;
    std::function<void()> onDestroy;

    ~Provider() override {
        if (onDestroy) onDestroy();
    }

    void Get(std::string const& user, std::shared_ptr<AsyncActivation> const&,
             Ruxa::AsyncResult<std::shared_ptr<QuotaInfo const>> const& result) override {
        result(std::make_shared<QuotaInfo const>(user, 0, std::set<std::string>{}));
    }
    void List(std::shared_ptr<AsyncActivation> const& activation, Ruxa::AsyncResult<Names> const& result) override {
        listings.Keep(activation->id(), result);
        if (progressAtOnce) result.progress({1, 10, 1});
    }
    void Reserve(std::string const& user, int64_t const&, boost::optional<std::string> const& note,
                 std::shared_ptr<AsyncActivation> const& activation,
                 Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        if (note == std::string("hedged")) {
            reservations.Keep(activation->id(), result);
            workers.emplace_back([result, gate = gate, progress = progressFirst] {
                gate->arrive_and_wait();
                if (progress) result.progress({1, 2, 1});
                result(Ruxa::Void{});
            });
            return;
        }
        if (auto listing = listings.Take(user)) (*listing)(Names{"answered"});
        result(Ruxa::Void{});
    }
    void Update(std::shared_ptr<QuotaInfo const> const& info, std::shared_ptr<AsyncActivation> const&,
                Ruxa::AsyncResult<std::shared_ptr<QuotaInfo const>> const& result) override {
        result(info);
    }
};

// Cancels what the provider keeps under the identifier: each call answered "canceled".
class Manager final : public Activation::ActivationManagerSvc::AsyncServiceInterface {
public:
    explicit Manager(std::shared_ptr<Provider> provider) : provider_(std::move(provider)) {}
    void Cancel(std::string const& id, std::shared_ptr<AsyncActivation> const&,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        auto const canceled = ErrorValue::GetInstance(kCanceled, std::list<Ruxa::BaseMessage>{});
        if (auto listing = provider_->listings.Take(id)) listing->error(canceled);
        if (auto reservation = provider_->reservations.Take(id)) reservation->error(canceled);
        result(Ruxa::Void{});
    }

private:
    std::shared_ptr<Provider> provider_;
};

class Callbacks : public RuxaTest::InProcessCalls {
protected:
    Callbacks() : InProcessCalls("") {}
    void SetUp() override {
        invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(provider));
        invoker->Register(Activation::ActivationManagerSvc::AsyncServiceBinder::BindImplementation(
            std::make_shared<Manager>(provider)));
    }
    void TearDown() override {
        provider->listings.Clear();
        provider->reservations.Clear();
    }

public:  // for the cases' nested steps
    // A thread that reports while a callback runs.
    struct Elsewhere {
        std::thread thread;
        std::mutex mutex;
        std::condition_variable returned;
        bool done = false;
    } elsewhere;
    std::shared_ptr<Provider> provider = std::make_shared<Provider>();
    std::shared_ptr<QuotaSvc::AsyncServiceStub> quotas = Client<QuotaSvc>();
    std::shared_ptr<Activation::ActivationManagerSvc::AsyncServiceStub> manager =
        Client<Activation::ActivationManagerSvc>();
};

// A listing's progress callback makes a call that answers the listing itself, and then reads what
// it captured. That answer reaches the client after the callback returns: first the progress,
// then the callback's own last step, then the one final answer.
TEST_F(Callbacks, AnAnswerMadeFromTheProgressCallbackArrivesAfterItReturns) {
    struct Case {
        char const* what;
        bool progressAtOnce;  // else the call is still pending when Invoke returns, and main reports it
        // The nested step, given the listing's activation identifier.
        std::function<void(Callbacks&, std::string const&)> nested;
        char const* final;
    };
    auto const cancel = [](Callbacks& self, std::string const& id) {
        self.manager->Cancel(id, nullptr, RuxaTest::Ignored{});
    };
    auto const answerKept = [](Callbacks& self, std::string const& id) {
        self.quotas->Reserve(id, 1, boost::none, nullptr, RuxaTest::Ignored{});
    };
    // Cancels from another thread and waits until that thread's report has returned; the
    // thread is joined once the call has returned.
    auto const cancelElsewhere = [](Callbacks& self, std::string const& id) {
        auto& other = self.elsewhere;
        other.thread = std::thread([&other, &self, id] {
            self.manager->Cancel(id, nullptr, RuxaTest::Ignored{});
            std::lock_guard lock(other.mutex);
            other.done = true;
            other.returned.notify_all();
        });
        std::unique_lock lock(other.mutex);
        // Bounded: a reporter that waits for this callback would never return.
        EXPECT_TRUE(other.returned.wait_for(lock, std::chrono::seconds(10), [&] { return other.done; }))
            << "the other thread's report waited for the running callback";
    };
    for (auto const& c : {Case{"cancelled from the progress callback", true, cancel, "canceled"},
                          Case{"a nested call answers a kept copy", true, answerKept, "value answered"},
                          Case{"pending after Invoke returned", false, cancel, "canceled"},
                          Case{"a final answer from another thread", true, cancelElsewhere, "canceled"}}) {
        SCOPED_TRACE(c.what);
        provider->progressAtOnce = c.progressAtOnce;
        auto const activation = AsyncActivation::GetInstance();
        std::string const label = "the listing call, a label long enough to live on the heap";
        std::vector<std::string> events;
        quotas->List(activation, Ruxa::AsyncResult<Names>::Callback(
                                     [&, label, id = activation->id()](auto const& v, auto const& e, Progress const& p) {
                                         if (v || e) {
                                             events.push_back(std::string("final ") +
                                                              (e ? (e->name() == kCanceled ? "canceled" : e->name())
                                                                 : "value " + v->front()));
                                             return;
                                         }
                                         events.push_back("progress " + std::to_string(p.first) + "/" +
                                                          std::to_string(p.second));
                                         c.nested(*this, id);
                                         events.push_back("after the nested step: " + label);
                                     }));
        if (!c.progressAtOnce) {
            ASSERT_TRUE(events.empty());
            auto copy = provider->listings.Copy(activation->id());
            ASSERT_TRUE(copy);
            copy->progress({1, 10, 1});
        }
        if (elsewhere.thread.joinable()) elsewhere.thread.join();
        EXPECT_EQ(events, (std::vector<std::string>{"progress 1/10", "after the nested step: " + label,
                                                    std::string("final ") + c.final}));
    }
}

// An exception thrown by a client's callback goes back to whoever reported, through the
// implementation. During Invoke it leaves the implementation, and the invoker catches it like any
// other: a call without a final answer yet is answered "internal server error". Reported later
// from the implementation's own thread, the report throws it there. Reports queued behind the
// callback that threw are still delivered.
TEST_F(Callbacks, AClientCallbacksExceptionGoesToWhoeverReports) {
    enum class Throw { never, onProgress, onFinal };
    struct Case {
        char const* what;
        bool empty;            // the client's callback is empty
        Throw thrown;
        bool cancelOnProgress;  // the progress callback cancels its own call first
        bool later;            // the call is answered after Invoke returned, with a value
        std::vector<std::string> events;
        char const* reportThrows;  // what the implementation's later report throws, "" for nothing
    };
    std::string const internal = "final " + kInternal;
    for (auto const& c :
         {Case{"on progress, during Invoke", false, Throw::onProgress, false, false, {"progress", internal}, ""},
          Case{"on progress, with its own cancellation queued", false, Throw::onProgress, true, false,
               {"progress", "final canceled"}, ""},
          Case{"on the final answer, during Invoke", false, Throw::onFinal, true, false, {"progress", "final canceled"},
               ""},
          Case{"on the final answer, from the implementation's thread", false, Throw::onFinal, false, true,
               {"final value late"}, "client"},
          Case{"an empty callback, from the implementation's thread", true, Throw::never, false, true, {},
               "bad_function_call"}}) {
        SCOPED_TRACE(c.what);
        provider->progressAtOnce = !c.later;
        auto const activation = AsyncActivation::GetInstance();
        std::vector<std::string> events;
        auto const callback = [&, id = activation->id()](auto const& v, auto const& e, Progress const&) {
            if (v || e) {
                events.push_back(std::string("final ") +
                                 (e ? (e->name() == kCanceled ? "canceled" : e->name()) : "value " + v->front()));
                if (c.thrown == Throw::onFinal) throw std::runtime_error("client");
                return;
            }
            events.push_back("progress");
            if (c.cancelOnProgress) manager->Cancel(id, nullptr, RuxaTest::Ignored{});
            if (c.thrown == Throw::onProgress) throw std::runtime_error("client");
        };
        EXPECT_NO_THROW(quotas->List(activation, c.empty ? Ruxa::AsyncResult<Names>::Callback()
                                                         : Ruxa::AsyncResult<Names>::Callback(callback)));
        if (c.later) {
            auto copy = provider->listings.Take(activation->id());
            ASSERT_TRUE(copy);
            std::string thrown;
            try {
                (*copy)(Names{"late"});
            } catch (std::bad_function_call const&) {
                thrown = "bad_function_call";
            } catch (std::runtime_error const& e) {
                thrown = e.what();
            }
            EXPECT_EQ(thrown, c.reportThrows);
        }
        EXPECT_EQ(events, c.events);
    }
}

// Hedged calls: two slow reservations answered at the same moment from two worker threads, and
// whichever the client hears of first cancels the other, which the provider answers through
// the copy it kept. No call waits for the other's callback, and each is answered once.
TEST_F(Callbacks, HedgedCallsThatCancelEachOtherAreEachAnsweredOnce) {
    struct Case {
        char const* what;
        bool progressFirst;  // the first answer is progress, and the client cancels on it
        bool clientMutex;    // the client cancels while holding a mutex of its own, which its progress callback takes
    };
    Watchdog watchdog(std::chrono::seconds(120));
    constexpr int kRounds = 1000;
    for (auto const& c : {Case{"cancelled on the final answer", false, false},
                          Case{"cancelled on progress", true, false},
                          Case{"cancelled on progress under the client's mutex", true, true}}) {
        SCOPED_TRACE(c.what);
        provider->progressFirst = c.progressFirst;
        std::mutex clientMutex;
        int wrong = 0;
        for (int round = 0; round < kRounds; ++round) {
            struct Call {
                std::shared_ptr<AsyncActivation> activation = AsyncActivation::GetInstance();
                std::atomic<int> finals{0};
                std::atomic<int> progress{0};
            };
            Call a, b;
            std::atomic<int> cancels{0};
            std::atomic<int> cancelAnswers{0};
            auto const hedge = [&](Call& self, Call& other) {
                return Ruxa::AsyncResult<Ruxa::Void>::Callback([&](auto const& v, auto const& e, auto const&) {
                    bool const final = v || e;
                    ++(final ? self.finals : self.progress);
                    if (final == c.progressFirst) return;
                    std::unique_lock lock(clientMutex, std::defer_lock);
                    if (c.clientMutex) lock.lock();
                    ++cancels;
                    manager->Cancel(other.activation->id(), nullptr,
                                    Ruxa::AsyncResult<Ruxa::Void>::Callback(
                                        [&cancelAnswers](auto const&, auto const&, auto const&) { ++cancelAnswers; }));
                });
            };
            std::latch gate(2);
            provider->gate = &gate;
            quotas->Reserve("ada", 1, std::string("hedged"), a.activation, hedge(a, b));
            quotas->Reserve("ada", 2, std::string("hedged"), b.activation, hedge(b, a));
            for (auto& worker : provider->workers) worker.join();
            provider->workers.clear();
            provider->reservations.Clear();
            if (a.finals != 1 || b.finals != 1 || cancelAnswers != cancels || a.progress > 1 || b.progress > 1) {
                ++wrong;
                ADD_FAILURE() << "round " << round << ": finals " << a.finals << " and " << b.finals << ", progress "
                              << a.progress << " and " << b.progress << ", " << cancelAnswers << " of " << cancels
                              << " cancellations answered";
                break;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// The invoker releases an interface it replaces or removes after its own lock: the
// implementation's destructor, the program's code, may use the invoker.
TEST(InvokerInterfaces, AnImplementationTheInvokerReleasesMayUseIt) {
    Watchdog watchdog(std::chrono::seconds(60));
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    for (bool const remove : {false, true}) {
        SCOPED_TRACE(remove ? "unregistered" : "replaced");
        bool destroyed = false;
        auto provider = std::make_shared<Provider>();
        provider->onDestroy = [&destroyed, invoker = invoker.get()] {
            invoker->Unregister("com.zelkor.ruxa.example.quotas.none");
            destroyed = true;
        };
        invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(provider));
        provider.reset();
        if (remove) {
            invoker->Unregister("com.zelkor.ruxa.example.quotas.quota");
        } else {
            invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Provider>()));
        }
        EXPECT_TRUE(destroyed);
    }
}

// A method's name is the program's code too (a method may be the program's own class): the
// invoker asks for it with no lock held, so it may register, or take a lock of the program's
// that the program holds while it registers.
TEST(InvokerInterfaces, AMethodsNameIsAskedWithNoLockHeld) {
    Watchdog watchdog(std::chrono::seconds(60));
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    auto const id = std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.named");
    struct Named final : RuxaTest::BareMethod {
        Named() : BareMethod("op") {}
        std::function<void()> asked;
        std::string const& methodName() const override {
            if (asked) asked();
            return BareMethod::methodName();
        }
        void Invoke(Ruxa::Data::ValuePtr const&, std::shared_ptr<AsyncActivation> const&,
                    Ruxa::Core::AsyncApiResultCb const& callback) const override {
            callback(Ruxa::Core::MethodResult::GetInstance(Ruxa::Data::StringValue::GetInstance(std::string("done"))),
                     Progress{}, {});
        }
    };
    auto const method = std::make_shared<Named>();
    auto const interface = Ruxa::Provider::AsyncApiInterface::GetInstance(id, {method});
    invoker->Register(interface);
    int registered = 0;
    method->asked = [&] {
        if (registered++ == 0) invoker->Register(interface);
    };
    std::string answer;
    invoker->Invoke(Ruxa::Core::MethodIdentifier::GetInstance(id, "op"), nullptr, AsyncActivation::GetInstance(),
                    [&answer](auto const& r, auto const&, auto&&) { answer = r ? Text(r->output()) : "none"; });
    EXPECT_EQ(answer, "done");
    EXPECT_GE(registered, 1);
}

// A streamed answer of numbers, made by a hand-written handler: element i is the number i,
// produced when the client asks for it; after `last` comes the end of the stream. Asked for
// element `throwAt`, the producer throws.
class Counter {
public:
    using Stream = Ruxa::AsyncStreamResult<int64_t>;
    int64_t last = 0;
    int64_t throwAt = -1;

    std::shared_ptr<Ruxa::Provider::AsyncApiInterface> Interface() {
        auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance(
            "count", nullptr, Ruxa::Data::DataDefinition::Create<int64_t>(), {}, std::make_shared<Ruxa::L10n::Localizer>());
        signal->handler = [this](auto const&, std::shared_ptr<AsyncActivation> const& activation,
                                 Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
            Stream first(Stream::StreamCallback(Ruxa::Provider::AsyncApiMethodResultFilter<int64_t>(cb.report, activation)));
            first(int64_t{0}, nullptr, boost::none, Progress{}, After(0));
        };
        return Ruxa::Provider::AsyncApiInterface::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.counter"), {signal});
    }

private:
    Stream::Continuation After(int64_t i) {
        return [this, i](Ruxa::OptionalPtr<Stream> next) {
            if (!next) return;
            if (i + 1 == throwAt) throw std::runtime_error("while producing an element");
            if (i == last) {
                next->progress(Progress{});  // complete progress: the end of the stream
                return;
            }
            (*next)(i + 1, nullptr, boost::none, Progress{}, After(i + 1));
        };
    }
};

// What a client of the counter receives: each element's text or error name, and "end".
struct Pull {
    std::vector<std::string> seen;
    std::int64_t numbers = 0;  // elements that held the number expected next
    bool keepTexts = true;
    Ruxa::Core::AsyncApiResultCb::Continuation kept;  // for a client that asks after its callback
    bool fromCallback = true;

    Ruxa::Core::AsyncApiResultCb Element() {
        return [this](std::shared_ptr<Ruxa::Core::MethodResult const> const& r, Progress const&,
                      Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
            if (!r) return;
            if (r->terminated()) {
                seen.push_back("end");
            } else if (r->error()) {
                seen.push_back(r->error()->name() + (next ? " with a continuation" : ""));
            } else {
                std::string const text = Text(r->output());
                if (text == std::to_string(numbers)) ++numbers;
                if (keepTexts) seen.push_back(text);
            }
            if (!next) return;
            if (!fromCallback) {
                kept = std::move(next);
                return;
            }
            next(std::make_shared<Ruxa::Core::AsyncApiResultCb>(Element()));
        };
    }
    void Start(Ruxa::Core::InProcessInvoker& invoker) {
        auto const method = Ruxa::Core::MethodIdentifier::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.counter"), "count");
        invoker.Invoke(method, nullptr, AsyncActivation::GetInstance(), Element());
        while (kept) {
            auto next = std::move(kept);
            kept = nullptr;
            next(std::make_shared<Ruxa::Core::AsyncApiResultCb>(Element()));
        }
    }
};

// What the implementation throws while it produces a further element answers that element and
// ends the stream; it never comes out of the client's request for the element.
TEST(Streams, AnExceptionWhileAnElementIsProducedAnswersThatElement) {
    Counter counter;
    counter.last = 5;
    counter.throwAt = 1;
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(counter.Interface());
    for (bool const fromCallback : {true, false}) {
        SCOPED_TRACE(fromCallback ? "asked for from the callback" : "asked for after the callback returned");
        Pull pull;
        pull.fromCallback = fromCallback;
        EXPECT_NO_THROW(pull.Start(*invoker));
        EXPECT_EQ(pull.seen, (std::vector<std::string>{"0", kInternal}));
    }
}

// A provider keeps the report of a streamed element (the pointer the library hands its
// continuation) and answers it later; the element's client callback, run within that answer, has
// the provider drop what it keeps, as a cancellation would. Nothing then touches the report.
TEST(Streams, AKeptReportReleasedByTheAnswerItGivesIsLeftAlone) {
    using ResultCb = Ruxa::Provider::AsyncApiMethod::ResultCb;
    std::shared_ptr<ResultCb> kept;
    auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance("op", nullptr, nullptr, {}, nullptr);
    signal->handler = [&kept](auto const&, auto const&, ResultCb const& cb) {
        cb.report(Ruxa::Data::ValuePtr(Ruxa::Data::StringValue::GetInstance(std::string("first"))), nullptr, Progress{},
                  [&kept](std::shared_ptr<ResultCb> next) { kept = std::move(next); });
    };
    auto const id = std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.kept");
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(Ruxa::Provider::AsyncApiInterface::GetInstance(id, {signal}));
    std::vector<std::string> seen;
    invoker->Invoke(Ruxa::Core::MethodIdentifier::GetInstance(id, "op"), nullptr, AsyncActivation::GetInstance(),
                    [&](auto const& r, auto const&, Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
                        seen.push_back(r ? Text(r->output()) : "none");
                        if (!next) return;
                        next(std::make_shared<Ruxa::Core::AsyncApiResultCb>(
                            [&](auto const& r2, auto const&, auto&&) {
                                seen.push_back(r2 ? Text(r2->output()) : "none");
                                kept.reset();
                            }));
                    });
    ASSERT_TRUE(kept);
    std::shared_ptr<ResultCb> const& answering = kept;  // the provider answers through what it keeps
    (*answering)(Ruxa::Data::ValuePtr(Ruxa::Data::StringValue::GetInstance(std::string("second"))), nullptr,
                 Progress{}, {});
    EXPECT_FALSE(kept);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RUXA_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(RUXA_TEST_SANITIZED)
// The sanitizers make each element many times dearer; this is still a hundred times what the
// small stack held when each element nested in the one before.
constexpr int64_t kElements = 50000;
#else
constexpr int64_t kElements = 1000000;
#endif

// Each element asked for from the callback of the one before: the next is delivered after that
// callback returns, so the stack stays flat at any length.
TEST(Streams, AStreamPulledFromItsOwnCallbackRunsOnASmallStack) {
    Counter counter;
    counter.last = kElements - 1;
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(counter.Interface());
    Pull pull;
    pull.keepTexts = false;
    RuxaTest::RunOnStack(256 * 1024, [&] { pull.Start(*invoker); });
    EXPECT_EQ(pull.numbers, kElements);
    EXPECT_EQ(pull.seen, std::vector<std::string>{"end"});
}

// Hedged work on a streamed answer: two workers each hold a copy of one element's result object
// and both answer it, one after the other or at the same moment. Element i is the number i from
// the first copy and i + 100 from the second; after element 11 the stream ends. The operation
// "once" does not stream: the call's own result object is copied the same way.
class Hedged {
public:
    using Stream = Ruxa::AsyncStreamResult<int64_t>;
    using Result = Ruxa::AsyncResult<int64_t>;
    enum Step { kProgress, kValue, kError };
    static constexpr int64_t kLast = 11;
    static inline std::string const kFirstError = "com.zelkor.ruxa.std.errors.not_found";
    static inline std::string const kSecondError = kCanceled;

    int64_t copied = 0;          // the element answered through two copies
    std::vector<Step> steps[2];  // what each copy reports, in order
    bool atOnce = false;         // the copies report from two threads started together

    std::shared_ptr<Ruxa::Provider::AsyncApiInterface> Interface() {
        auto const signal = [this](std::string const& name, bool streams) {
            auto s = Ruxa::Provider::AsyncApiMethodSignal::GetInstance(
                name, nullptr, Ruxa::Data::DataDefinition::Create<int64_t>(), {},
                std::make_shared<Ruxa::L10n::Localizer>());
            s->handler = [this, streams](auto const&, std::shared_ptr<AsyncActivation> const& activation,
                                         Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
                Ruxa::Provider::AsyncApiMethodResultFilter<int64_t> filter(cb.report, activation);
                if (streams)
                    Answer(Stream(Stream::StreamCallback(filter)), 0);
                else
                    Answer(Result(Result::FullCallback(filter)), 0);
            };
            return s;
        };
        return Ruxa::Provider::AsyncApiInterface::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.hedged"),
            {signal("count", true), signal("once", false)});
    }
    // What the provider's reports threw back at it.
    std::vector<std::string> Thrown() {
        std::lock_guard lock(mutex_);
        return thrown_;
    }

private:
    template <class Object>
    void Answer(Object const& object, int64_t i) {
        if constexpr (std::is_same_v<Object, Stream>) {
            if (i != copied) {
                object(i, nullptr, boost::none, Progress{}, After(i));
                return;
            }
        }
        Object const copies[2] = {object, object};
        if (!atOnce) {
            for (int which : {0, 1}) Report(copies[which], which, i);
            return;
        }
        std::latch start(2);
        std::vector<std::thread> workers;
        for (int which : {0, 1})
            workers.emplace_back([&, which] {
                start.arrive_and_wait();
                Report(copies[which], which, i);
            });
        for (auto& worker : workers) worker.join();
    }
    template <class Object>
    void Report(Object const& copy, int which, int64_t i) {
        for (Step const step : steps[which]) {
            try {
                if (step == kProgress) {
                    copy.progress(Progress{1, 2, 1});
                } else if (step == kError) {
                    copy.error(ErrorValue::GetInstance(which == 0 ? kFirstError : kSecondError,
                                                       std::list<Ruxa::BaseMessage>{}));
                } else if constexpr (std::is_same_v<Object, Stream>) {
                    copy(i + 100 * which, nullptr, boost::none, Progress{}, After(i));
                } else {
                    copy(i + 100 * which);
                }
            } catch (std::bad_function_call const&) {
                Throw("std::bad_function_call");
            } catch (...) {
                Throw("an exception");
            }
        }
    }
    void Throw(std::string what) {
        std::lock_guard lock(mutex_);
        thrown_.push_back(std::move(what));
    }
    Stream::Continuation After(int64_t i) {
        return [this, i](Ruxa::OptionalPtr<Stream> next) {
            if (!next) return;
            if (i == kLast)
                next->progress(Progress{});  // complete progress: the end of the stream
            else
                Answer(*next, i + 1);
        };
    }

    std::mutex mutex_;
    std::vector<std::string> thrown_;
};

// Copies of the first, second and tenth element's result object, and of the call's own, answer
// with values, errors and progress: the client hears each element once, as its first answer, and
// no progress after it; the later answer and any report after it are dropped, and no report throws
// into the provider.
TEST(Streams, CopiesOfAnElementsResultObjectAnswerOnTheirOwn) {
    struct Case {
        char const* what;
        std::vector<Hedged::Step> first, second;
        bool atOnce;
        // What the client may hear of the element copied, one list per outcome the race allows:
        // "value" is the first copy's, "other value" the second's, then error names.
        std::vector<std::vector<std::string>> heard;
    };
    Case const cases[] = {
        {"a value, then the other copy's value", {Hedged::kValue}, {Hedged::kValue}, false, {{"value"}}},
        {"a value, then the other copy's progress and error",
         {Hedged::kValue},
         {Hedged::kProgress, Hedged::kError},
         false,
         {{"value"}}},
        {"an error, then the other copy's progress and value",
         {Hedged::kError},
         {Hedged::kProgress, Hedged::kValue},
         false,
         {{Hedged::kFirstError}}},
        {"progress and a value, then the same from the other copy",
         {Hedged::kProgress, Hedged::kValue},
         {Hedged::kProgress, Hedged::kValue},
         false,
         {{"progress", "value"}}},
        {"progress and a value from both copies at once",
         {Hedged::kProgress, Hedged::kValue},
         {Hedged::kProgress, Hedged::kValue},
         true,
         {{"value"}, {"other value"}}},
        {"a value and an error at once", {Hedged::kValue}, {Hedged::kError}, true, {{"value"}, {Hedged::kSecondError}}},
    };
    struct Copied {
        char const* what;
        char const* operation;
        int64_t element;
    };
    Copied const copiedAt[] = {{"the call's own result object", "once", 0},
                               {"the first element's", "count", 0},
                               {"the second element's", "count", 1},
                               {"the tenth element's", "count", 9}};
    Watchdog watchdog(std::chrono::seconds(120));
    for (auto const& at : copiedAt) {
        bool const streams = std::string(at.operation) == "count";
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(at.what) + ": " + c.what);
            // Whether a value or an error won, what the client hears of the whole call, the
            // element copied spelled out and its progress left out where two threads race.
            auto const expected = [&](std::vector<std::string> const& heard) {
                std::vector<std::string> all;
                auto const entry = [&all](int64_t element, std::string const& what) {
                    all.push_back(std::to_string(element) + ": " + what);
                };
                for (int64_t i = 0; i < at.element; ++i) entry(i, std::to_string(i));
                bool const continues = heard.back() == "value" || heard.back() == "other value";
                for (auto const& h : heard) {
                    if (c.atOnce && h == "progress") continue;
                    entry(at.element, h == "value"         ? std::to_string(at.element)
                                      : h == "other value" ? std::to_string(at.element + 100)
                                                           : h);
                }
                if (!streams || !continues) return all;
                for (int64_t i = at.element + 1; i <= Hedged::kLast; ++i) entry(i, std::to_string(i));
                entry(Hedged::kLast + 1, "end");
                return all;
            };
            int const rounds = c.atOnce ? 100 : 1;
            std::map<std::vector<std::string>, int> outcomes;  // what the client heard, and how often
            for (int round = 0; round < rounds; ++round) {
                Hedged hedged;
                hedged.copied = at.element;
                hedged.steps[0] = c.first;
                hedged.steps[1] = c.second;
                hedged.atOnce = c.atOnce;
                auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
                invoker->Register(hedged.Interface());
                std::vector<std::string> heard;
                bool progressAfter = false;  // progress came after its element's final answer
                std::function<Ruxa::Core::AsyncApiResultCb(int64_t)> element = [&](int64_t i) {
                    return Ruxa::Core::AsyncApiResultCb(
                        [&, i, finished = std::make_shared<bool>(false)](
                            std::shared_ptr<Ruxa::Core::MethodResult const> const& r, Progress const&,
                            Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
                            std::string const prefix = std::to_string(i) + ": ";
                            if (!r) {
                                progressAfter = progressAfter || *finished;
                                if (!c.atOnce) heard.push_back(prefix + "progress");
                                return;
                            }
                            *finished = true;
                            heard.push_back(prefix + (r->terminated() ? "end"
                                                  : r->error()    ? r->error()->name()
                                                                  : Text(r->output())));
                            if (next) next(std::make_shared<Ruxa::Core::AsyncApiResultCb>(element(i + 1)));
                        });
                };
                EXPECT_NO_THROW(invoker->Invoke(
                    Ruxa::Core::MethodIdentifier::GetInstance(
                        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.hedged"), at.operation),
                    nullptr, AsyncActivation::GetInstance(), element(0)));
                EXPECT_EQ(hedged.Thrown(), std::vector<std::string>{});
                EXPECT_FALSE(progressAfter);
                ++outcomes[heard];
                if (HasFailure()) break;
            }
            for (auto const& [heard, times] : outcomes) {
                bool allowed = false;
                for (auto const& h : c.heard) allowed = allowed || heard == expected(h);
                EXPECT_TRUE(allowed) << "heard " << testing::PrintToString(heard) << " " << times << " times";
            }
        }
    }
}

// A localizer the program gives an activation may be its own class, whose destructor uses the
// activation: the one replaced is released after the activation's lock.
TEST(ActivationLocalizers, OneReplacedMayUseTheActivation) {
    struct UsesTheActivation final : Ruxa::L10n::Localizer {
        std::shared_ptr<AsyncActivation> activation;
        std::string* seen = nullptr;
        ~UsesTheActivation() override { *seen = activation->resourceId(); }
    };
    std::string seen;
    auto activation = AsyncActivation::GetInstance();
    activation->resourceId("r1");
    RuxaTest::ReturnsWithin(std::chrono::seconds(30), "replacing an activation's localizer", [&] {
        auto mine = std::make_shared<UsesTheActivation>();
        mine->activation = activation;
        mine->seen = &seen;
        activation->localizer(std::shared_ptr<Ruxa::L10n::Localizer const>(std::move(mine)));
        activation->localizer(std::make_shared<Ruxa::L10n::Localizer const>());
    });
    EXPECT_EQ(seen, "r1");
}

}  // namespace
