// Clients call providers end to end through the in-process invoker.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_errors.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Example::Quotas;
using Ruxa::BaseMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Data::ErrorValue;
using namespace RuxaTest;

using Info = std::shared_ptr<QuotaInfo const>;

// A provider whose answers the tests steer.
class Quotas final : public QuotaSvc::AsyncServiceInterface {
public:
    // Atomic because one provider instance is called from several client threads at once in the
    // threaded test; the refusal tests read it to prove that no method body ran.
    std::atomic<int> calls{0};
    std::string lastResource;
    // Guards writes to lastResource, which concurrent Get calls would otherwise race on. The test
    // that reads the string does so without the lock, after its single call has been answered.
    std::mutex mutex;
    // Set by the "throws-then-answers" branch of Get. It must be joined before the provider is
    // destroyed or the branch runs again, since destroying or overwriting a joinable std::thread
    // terminates the process.
    std::thread late;
    // Holds back the late thread until the test opens it. The test must install a fresh future
    // before the call, because Get copies the gate into the thread.
    std::shared_future<void> gate;

    // The user name selects the behaviour: each special name triggers one way of answering, and
    // any other name gets a normal QuotaInfo with 7 used and a limit of 10.
    void Get(std::string const& user, std::shared_ptr<AsyncActivation> const& activation,
             Ruxa::AsyncResult<Info> const& result) override {
        ++calls;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The activation is dereferenced without a check although many tests pass null for it,
            // so this relies on the layers between client and provider supplying one.
            lastResource = activation->resourceId();
        }
        if (user == "nobody") {
            result(boost::none, nullptr,
                   Ruxa::Data::NativeError(std::make_shared<Com::Zelkor::Ruxa::Std::Errors::NotFound const>()),
                   Progress{});
            return;
        }
        if (user == "reports-twice") {
            // The full report leaves the object armed; the spent result filter drops what follows.
            auto const notFound =
                Ruxa::Data::NativeError(std::make_shared<Com::Zelkor::Ruxa::Std::Errors::NotFound const>());
            // Two identical errors followed by a value: if the filter let the later answers
            // through, the test would see more than one final outcome and a set value.
            result(boost::none, nullptr, notFound, Progress{});
            result(boost::none, nullptr, notFound, Progress{});
            result(std::make_shared<QuotaInfo const>(user, 1, std::set<std::string>{}));
            return;
        }
        if (user == "complete-progress") {
            // Progress whose third counter equals its second ends a streamed answer.
            result.progress(Progress{});
            return;
        }
        if (user == "null") {
            // The answer is present but holds a null pointer, which differs from giving no answer.
            // The caller sees an internal server error.
            result(Info());
            return;
        }
        if (user == "answers-then-throws") {
            result(std::make_shared<QuotaInfo const>(user, 1, std::set<std::string>{}));
            // The answer has already been delivered here, so the exception must not turn into a
            // second outcome.
            throw std::runtime_error("after the answer");
        }
        if (user == "throws-then-answers") {
            // Keeps a copy of its result object and answers from another thread after throwing.
            late = std::thread([result, user, gate = gate] {
                // Everything the thread uses is captured by copy, because Get has left through the
                // throw by the time it runs.
                gate.wait();  // until the throw has been answered
                result.progress({1, 1, 1});
                result(std::make_shared<QuotaInfo const>(user, 1, std::set<std::string>{}));
            });
            // An int is not derived from std::exception, so the code that turns throws into errors
            // has to cope with arbitrary types as well.
            throw 42;
        }
        if (user == "later") {
            // Answer from another thread, after the call returned; arguments are copied.
            std::thread([result, user] { result(std::make_shared<QuotaInfo const>(user, 1, std::set<std::string>{})); })
                .detach();
            return;
        }
        // Built as a mutable object because the limit is set afterwards; it becomes a pointer to
        // const when passed to the result.
        auto info = std::make_shared<QuotaInfo>(user, 7, std::set<std::string>{"b", "a"});
        info->limit(int64_t{10});
        result(info);
    }
    void List(std::shared_ptr<AsyncActivation> const&, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        ++calls;
        // Neither report is complete: the third counter is 1 and then 2, while the second stays at
        // 3. Both therefore pass as progress and leave the call open for the list that follows.
        result.progress({1, 3, 1});
        result.progress({2, 3, 2});
        result(std::list<std::string>{"ada", "grace"});
    }
    void Reserve(std::string const&, int64_t const& amount, boost::optional<std::string> const&,
                 std::shared_ptr<AsyncActivation> const&, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        ++calls;
        // A negative amount is refused with an error value built by name, unlike Get, which wraps
        // a typed native error. The return keeps the success answers below from following it.
        if (amount < 0) {
            result.error(ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument"));
            return;
        }
        // A second answer through a copy of the result object never reaches the client.
        auto copy = result;
        result(Ruxa::Void{});
        copy(Ruxa::Void{});
    }
    void Update(Info const& info, std::shared_ptr<AsyncActivation> const&, Ruxa::AsyncResult<Info> const& result) override {
        ++calls;
        // Echoes the pointer unchanged, so a test can compare what comes back with what it sent.
        result(info);
    }
};

// Collects what a client's result object receives.
template <class T>
struct Outcome {
    // Held while a report is recorded and while Wait checks for the end. ErrorName and MessageIds
    // do not take it, so call them once the outcome is final.
    std::mutex mutex;
    std::condition_variable done;
    std::vector<Progress> progress;
    // When T is itself a pointer, as with Info, a set value can still hold null. Tests therefore
    // check both the optional and the pointer before dereferencing.
    boost::optional<T> value;
    std::shared_ptr<ErrorValue const> error;
    // The condition Wait tests, so that an answer arriving before the wait begins is not lost and
    // a spurious wake-up does not end it.
    bool finished = false;

    // The callback captures this object's address, so the Outcome must outlive every report of the
    // call it was passed to.
    Ruxa::AsyncResult<T> Result() {
        return typename Ruxa::AsyncResult<T>::Callback(
            [this](boost::optional<T> const& r, std::shared_ptr<ErrorValue const> const& e, Progress const& p) {
                std::lock_guard<std::mutex> lock(mutex);
                // A report with neither value nor error is progress and leaves the outcome open.
                // Later final reports would overwrite earlier ones, so this type cannot reveal a
                // duplicate answer; tests that care count finals themselves.
                if (!r && !e) {
                    progress.push_back(p);
                    return;
                }
                value = r;
                error = e;
                finished = true;
                // Notifying under the lock matters: a waiter cannot return from Wait, and perhaps
                // destroy this object, until the notification has been made.
                done.notify_all();
            });
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex);
        // On timeout the assertion records a failure and returns from Wait alone; the calling test
        // carries on with an unfinished outcome.
        ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [this] { return finished; }));
    }
    std::string ErrorName() const { return error ? error->name() : ""; }
    std::vector<std::string> MessageIds() const {
        std::vector<std::string> ids;
        // No error, or an error without a message list, gives an empty list, so comparing with an
        // empty vector does not by itself show that an error arrived.
        if (!error || !error->messages()) return ids;
        for (auto const& m : error->messages()->values()) {
            // The cast is unchecked and relies on each message being a structure with an "id"
            // field.
            auto const& f = static_cast<Ruxa::Data::CompoundValue const&>(*m).fields();
            ids.push_back(Text(f.at("id")));
        }
        return ids;
    }
};

// Wires typed stub, API stub, in-process invoker, binder and provider together. GoogleTest builds
// a new fixture for each test, so the provider's call counter starts at zero every time.
class Calls : public testing::Test {
protected:
    void SetUp() override {
        invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
        invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(provider));
        client = QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    }

    // Sends a raw input value, as a peer might.
    void Send(std::string const& operation, ValuePtr const& input, Outcome<Ruxa::Data::ValuePtr>& outcome) {
        // Building the identifier by hand bypasses the typed stub, so its client-side conversion
        // cannot refuse the input first and the provider-side checks are what gets tested.
        auto id = Ruxa::Core::MethodIdentifier::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.example.quotas.quota"), operation);
        invoker->Invoke(id, input, AsyncActivation::GetInstance(),
                        [&outcome](std::shared_ptr<Ruxa::Core::MethodResult const> const& r, Progress const&, auto&&) {
                            // A null method result is a progress report, which is ignored here.
                            if (!r) return;
                            outcome.error = r->error();
                            if (r->success()) outcome.value = r->output();
                            outcome.finished = true;
                        });
    }

    // Kept by the fixture so that tests can steer and inspect the same object the binder calls.
    // The initializer runs before SetUp, which needs it.
    std::shared_ptr<Quotas> provider = std::make_shared<Quotas>();
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker;
    std::shared_ptr<QuotaSvc::AsyncServiceStub> client;
};

TEST_F(Calls, ASuccessfulCallAndItsResourceIdentifier) {
    Outcome<Info> outcome;
    auto activation = AsyncActivation::GetInstance();
    client->Get("ada", activation, outcome.Result());
    // Checked without waiting: this branch of Get answers before it returns, and the invoker is
    // expected to deliver that on the calling thread.
    ASSERT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.value && *outcome.value);
    EXPECT_EQ((*outcome.value)->used(), 7);
    EXPECT_EQ((*outcome.value)->limit(), int64_t{10});
    // The provider inserted "b" before "a", but a std::set compares in sorted order, so insertion
    // order plays no part.
    EXPECT_EQ((*outcome.value)->labels(), (std::set<std::string>{"a", "b"}));
    // The identifier is derived from the user argument: "ada" becomes the last segment after the
    // resource type's name.
    EXPECT_EQ(provider->lastResource, "com.zelkor.ruxa.example.user.ada");
    EXPECT_TRUE(activation->resourceId().empty());  // the provider wrote to its own copy
}

TEST_F(Calls, ProgressReportsComeBeforeTheResult) {
    Outcome<std::list<std::string>> outcome;
    client->List(nullptr, outcome.Result());
    EXPECT_EQ(outcome.progress, (std::vector<Progress>{{1, 3, 1}, {2, 3, 2}}));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(*outcome.value, (std::list<std::string>{"ada", "grace"}));
}

TEST_F(Calls, ErrorsComeBackAsErrorValues) {
    Outcome<Info> native;
    client->Get("nobody", nullptr, native.Result());
    EXPECT_EQ(native.ErrorName(), "com.zelkor.ruxa.std.errors.not_found");
    // The typed error was created without setting error_type, so the text also shows that the
    // conversion to an error value filled it in, as a set optional.
    EXPECT_EQ(Text(native.error->fields().at("error_type")), "optional(\"NOT_FOUND\")");

    Outcome<Ruxa::Void> plain;
    client->Reserve("ada", -1, boost::none, nullptr, plain.Result());
    EXPECT_EQ(plain.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");

    int answers = 0;
    // Uses a counter instead of an Outcome because an Outcome would silently overwrite its value.
    // Reserve answers twice for amount 1, and the count must still be 1.
    client->Reserve("ada", 1, std::string("note"), nullptr,
                    Ruxa::AsyncResult<Ruxa::Void>::Callback([&answers](auto const& v, auto const&, auto const&) {
                        if (v) ++answers;
                    }));
    EXPECT_EQ(answers, 1);

    Outcome<Info> null;
    client->Get("null", nullptr, null.Result());
    EXPECT_EQ(null.ErrorName(), "com.zelkor.ruxa.std.errors.internal_server_error");
    // The error's name is reported, but it carries no message explaining the null.
    EXPECT_TRUE(null.MessageIds().empty());
}

// What the README says of the reporting forms: a second answer after a final full report is
// dropped without a word, and a complete progress report ends a call that does not stream.
TEST_F(Calls, AfterAFinalFullReportNothingPassesAndCompleteProgressEndsTheCall) {
    struct Case {
        char const* user;
        char const* error;
        std::vector<std::string> ids;
    };
    for (auto const& c : {Case{"reports-twice", "com.zelkor.ruxa.std.errors.not_found", {}},
                          Case{"complete-progress", "com.zelkor.ruxa.std.errors.invalid_argument",
                               {"ruxa.data.invalid.type"}}}) {
        SCOPED_TRACE(c.user);
        // Finals and progress are counted separately so that a leaked extra report shows up
        // instead of replacing the first one.
        int finals = 0;
        int progress = 0;
        Outcome<Info> outcome;
        client->Get(c.user, nullptr, Ruxa::AsyncResult<Info>::Callback([&](auto const& v, auto const& e, auto const&) {
                        if (!v && !e) {
                            ++progress;
                            return;
                        }
                        ++finals;
                        outcome.value = v;
                        outcome.error = e;
                    }));
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(progress, 0);
        // The "reports-twice" provider ends with a value, so a set value here would mean the
        // filter let its third report through.
        EXPECT_FALSE(outcome.value);
        EXPECT_EQ(outcome.ErrorName(), c.error);
        EXPECT_EQ(outcome.MessageIds(), c.ids);
    }
}

// One final outcome per call, whatever the implementation does around a throw.
TEST_F(Calls, AThrowingImplementationStillAnswersOnce) {
    struct Case {
        char const* user;
        char const* error;  // the one outcome: this error, or the value when empty
    };
    for (auto const& c : {Case{"answers-then-throws", ""},
                          Case{"throws-then-answers", "com.zelkor.ruxa.std.errors.internal_server_error"}}) {
        SCOPED_TRACE(c.user);
        // The order below matters: the call returns with the throw already answered, then the gate
        // opens, then the late thread is joined, and only then are the counts read.
        std::promise<void> open;
        provider->gate = open.get_future().share();
        // Atomic because the callback could be entered from the provider's late thread as well as
        // from this one.
        std::atomic<int> finals{0};
        std::atomic<int> progress{0};
        std::string error;
        client->Get(c.user, nullptr,
                    Ruxa::AsyncResult<Info>::Callback([&](auto const& v, auto const& e, auto const&) {
                        if (!v && !e) {
                            ++progress;
                            return;
                        }
                        ++finals;
                        // Left empty when a value arrives, which is how the first case states its
                        // expected outcome.
                        if (e) error = e->name();
                    }));
        // Must come before the join, since the late thread waits on this gate and joining first
        // would hang.
        open.set_value();
        // Joining makes sure the late reports have been attempted before the counts are checked,
        // and that the callback's references to these locals are no longer used. The first case
        // starts no thread, hence the joinable test.
        if (provider->late.joinable()) provider->late.join();
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(progress, 0);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(Calls, AnInputThatDoesNotConvertIsNeverSent) {
    Outcome<Info> outcome;
    // The null structure cannot be converted to an input value, so the stub answers by itself. The
    // unchanged call counter below shows the provider was not reached.
    client->Update(nullptr, nullptr, outcome.Result());
    EXPECT_EQ(outcome.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");
    EXPECT_EQ(outcome.MessageIds(), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    EXPECT_EQ(provider->calls, 0);

    Outcome<Info> fine;
    // The counterpart with a real object shows that the refusal came from the null and not from
    // the operation.
    client->Update(std::make_shared<QuotaInfo const>("x", 2, std::set<std::string>{}), nullptr, fine.Result());
    EXPECT_EQ((*fine.value)->user(), "x");
}

TEST_F(Calls, ThePeersInputIsCheckedBeforeTheImplementationRuns) {
    // Undeclared fields holding set optional values are refused, summed up first.
    auto input = Struct("in", {{"user", Str("ada")}, {"zz", Opt(Str("1"))}, {"aa", Opt(Str("2"))}, {"plain", Str("ok")}});
    Outcome<ValuePtr> refused;
    Send("get", input, refused);
    EXPECT_EQ(refused.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");
    // Three messages for four fields: one summary, then one each for "aa" and "zz". "user" is
    // declared, and "plain" is undeclared but not an optional, so neither adds a message.
    EXPECT_EQ(refused.MessageIds(), (std::vector<std::string>{"ruxa.invoke.invalid.input", "ruxa.data.compound.field.extra",
                                                              "ruxa.data.compound.field.extra"}));
    // The summary comes first and names the native method whose input was refused.
    auto const& first = static_cast<Ruxa::Data::CompoundValue const&>(*refused.error->messages()->values().front());
    EXPECT_EQ(Text(first.fields().at("args")), "[\"::Com::Zelkor::Ruxa::Example::Quotas::QuotaSvc::Get\"]");

    // The definition check comes first: a missing parameter never reaches the filter.
    Outcome<ValuePtr> missing;
    Send("get", Struct("in", {}), missing);
    EXPECT_EQ(missing.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");
    EXPECT_EQ(missing.MessageIds(), std::vector<std::string>{"ruxa.data.definition.field.missing"});

    Outcome<ValuePtr> wrong;
    // The field is present but holds an integer where the definition asks for a string, which
    // gives a different message from an absent field.
    Send("get", Struct("in", {{"user", Int(1)}}), wrong);
    EXPECT_EQ(wrong.MessageIds(), std::vector<std::string>{"ruxa.data.definition.kind.mismatch"});

    Outcome<ValuePtr> unknown;
    Send("nothing", Struct("in", {}), unknown);
    EXPECT_EQ(unknown.ErrorName(), "com.zelkor.ruxa.std.errors.operation_not_found");
    // Covers all four calls above: none of them reached the provider.
    EXPECT_EQ(provider->calls, 0);

    Outcome<ValuePtr> accepted;
    // Undeclared fields alone are no reason to refuse: an unset optional and a plain string both
    // pass. Only the set optionals in the first input made the difference.
    Send("get", Struct("in", {{"user", Str("ada")}, {"unset", Unset()}, {"plain", Str("ok")}}), accepted);
    EXPECT_TRUE(accepted.value);
}

TEST_F(Calls, NullPointersNeverCrash) {
    Outcome<Info> noStub;
    // GetInstance still returns a usable stub for a null argument, so the problem reaches the
    // caller as an error through the normal callback. The next case repeats this one layer further
    // down.
    QuotaSvc::AsyncServiceStub::GetInstance(nullptr)->Get("ada", nullptr, noStub.Result());
    EXPECT_EQ(noStub.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");

    Outcome<Info> noInvoker;
    QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(nullptr))
        ->Get("ada", nullptr, noInvoker.Result());
    EXPECT_EQ(noInvoker.ErrorName(), "com.zelkor.ruxa.std.errors.service_unavailable");

    // No implementation: the signals stay unconnected.
    invoker->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(nullptr));
    Outcome<Info> unconnected;
    // The client built in SetUp is reused, so this also shows that registering again for the same
    // interface takes effect for existing stubs.
    client->Get("ada", nullptr, unconnected.Result());
    EXPECT_EQ(unconnected.ErrorName(), "com.zelkor.ruxa.std.errors.internal_server_error");
    EXPECT_EQ(unconnected.MessageIds(), std::vector<std::string>{"ruxa.provider.method.signal.not.connected"});
}

// Answers every call with a fixed output value, as a misbehaving peer might.
struct FixedInvoker final : Ruxa::Stub::Invoker {
    ValuePtr output;
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const&, ValuePtr const&,
                std::shared_ptr<AsyncActivation> const&, Ruxa::Core::AsyncApiResultCb const& callback) override {
        // Answers at once with a successful result, whatever the operation or input, and offers no
        // continuation. The output must be set before the first call.
        callback(Ruxa::Core::MethodResult::GetInstance(output), Progress{}, {});
    }
};

TEST_F(Calls, AnOutputThatDoesNotConvertIsAnInvalidArgument) {
    auto fixed = std::make_shared<FixedInvoker>();
    // A string where the client expects a quota structure, so the failure arises while the stub
    // converts the answer. The fixture's provider takes no part.
    fixed->output = Str("not a quota");
    Outcome<Info> outcome;
    QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(fixed))->Get("ada", nullptr, outcome.Result());
    EXPECT_EQ(outcome.ErrorName(), "com.zelkor.ruxa.std.errors.invalid_argument");
    EXPECT_EQ(outcome.MessageIds(), std::vector<std::string>{"ruxa.data.bad.cast1"});
}

TEST_F(Calls, InputsAreValidUnderOtherPoliciesAndWithoutUndeclaredFields) {
    QuotaSvc::UpdateMethod::Input input;  // a null structure parameter is the definition check's to refuse
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Ruxa::Data::Validator::isValid(input, Ruxa::Data::Validator::DEFAULT, messages));
    // The same kind of field that the provider refuses, a set optional nobody declared, placed
    // directly in the typed input.
    input.unknownFields = Struct("unknownFields", {{"x", Opt(Str("1"))}});
    EXPECT_TRUE(Ruxa::Data::Validator::isValid(input, Ruxa::Data::Validator::DEFAULT, messages));
    // The list is shared by all the checks, so it has to be empty here for the messages below to
    // belong to the last one.
    EXPECT_TRUE(messages.empty());
    // Only this policy looks at undeclared fields: the input just accepted under DEFAULT now
    // fails, with a summary and one message for "x".
    EXPECT_FALSE(Ruxa::Data::Validator::isValid(input, Ruxa::Data::Validator::EXTRA_FIELDS, messages));
    EXPECT_EQ(Ids(messages), (std::vector<std::string>{"ruxa.invoke.invalid.input", "ruxa.data.compound.field.extra"}));
}

// The method signal alone: what reaches the core for each kind of report.
TEST(MethodSignal, AnswersAreCheckedAndOnlyTheFirstFinalOnePasses) {
    auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance(
        "get", nullptr, Ruxa::Data::DataDefinition::Create<std::string>(), {}, std::make_shared<Ruxa::L10n::Localizer>());
    Ruxa::Provider::AsyncApiMethod::ResultCb::Function report;
    signal->handler = [&report](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
        // Copies the report function out so the test can call it after the handler has returned,
        // as an asynchronous implementation would.
        report = cb.report;
    };
    struct Seen {
        std::shared_ptr<Ruxa::Core::MethodResult const> result;
        Progress progress;
        bool continued;
    };
    std::vector<Seen> seen;
    // Each call starts afresh: the record is cleared and the handler stores a new report function,
    // so a spent answer from the previous round does not block the next.
    auto invoke = [&] {
        seen.clear();
        signal->Invoke(Str("in"), nullptr, [&seen](auto const& r, Progress const& p, auto&& next) {
            // Notes whether a continuation was offered instead of keeping it; the test needs no
            // more than that.
            seen.push_back({r, p, static_cast<bool>(next)});
        });
    };

    invoke();
    report(boost::none, nullptr, Progress{0, 3, 1}, {});
    report(Ruxa::Data::ValuePtr(Str("out")), nullptr, Progress{}, [](auto) {});
    report(Ruxa::Data::ValuePtr(Str("again")), nullptr, Progress{}, {});
    // Three reports went in and two came out: the progress {0, 3, 1} and the first value. The
    // second value came after a final answer and was dropped.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].result);
    EXPECT_EQ(seen[0].progress, (Progress{0, 3, 1}));
    ASSERT_TRUE(seen[1].result);
    EXPECT_EQ(Text(seen[1].result->output()), "out");
    EXPECT_TRUE(seen[1].continued);

    invoke();
    // Gives a value, an error and a continuation together. The error wins and the continuation is
    // discarded, so the stream cannot go on after a failure.
    report(Ruxa::Data::ValuePtr(Str("out")), ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out"), Progress{},
           [](auto) {});
    report(Ruxa::Data::ValuePtr(Str("late")), nullptr, Progress{}, {});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].result->error()->name(), "com.zelkor.ruxa.std.errors.timed_out");
    EXPECT_FALSE(seen[0].continued);

    invoke();
    report(boost::none, nullptr, Progress{}, {});
    ASSERT_EQ(seen.size(), 1u);
    // A default Progress without value or error counts as complete, so it arrives as a final,
    // terminated result and not as a progress report.
    EXPECT_TRUE(seen[0].result->terminated());

    // An output that does not match the definition becomes an internal server error.
    invoke();
    // The signal was created with a string output definition, so an integer does not match.
    report(Ruxa::Data::ValuePtr(Int(1)), nullptr, Progress{}, {});
    EXPECT_EQ(seen[0].result->error()->name(), "com.zelkor.ruxa.std.errors.internal_server_error");
    EXPECT_NE(&signal->errorDefinitions(), nullptr);
}

// The signal checks a peer's input against the operation's definition before anything else
// sees it: the filter behind it reads and validates less than the definition says (it leaves
// nested structures in optional fields alone), so a refused input must stop here.
TEST(MethodSignal, ARefusedInputNeverRunsTheImplementation) {
    using namespace Ruxa::Data;
    // Two constraints sit inside an optional field, a kind check on "n" and a restricted text for
    // "kind", so the refused inputs can show that the check goes below the top level.
    auto const nested = StructDefinition::GetInstance(
        "nested", {{"n", DataDefinition::Create<int64_t>()},
                   {"kind", IsOneOfDefinition::GetInstance([](std::string const& t) { return t == "A"; })}});
    auto const input = StructDefinition::GetInstance(
        "in", {{"user", DataDefinition::Create<std::string>()}, {"more", OptionalDefinition::GetInstance(nested)}});
    auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance("get", input, DataDefinition::Create<std::string>(),
                                                                    {}, std::make_shared<Ruxa::L10n::Localizer>());
    int runs = 0;
    signal->handler = [&runs](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
        ++runs;
        cb.report(ValuePtr(Str("out")), nullptr, Progress{}, {});
    };
    auto call = [&](ValuePtr const& value) {
        // Returning the local list right after Invoke works because the handler and the refusals
        // both answer before Invoke returns.
        std::vector<std::shared_ptr<Ruxa::Core::MethodResult const>> answers;
        signal->Invoke(value, nullptr, [&answers](auto const& r, Progress const&, auto&&) {
            if (r) answers.push_back(r);
        });
        return answers;
    };
    auto const more = [](ValuePtr n, std::string const& kind) {
        return Opt(Struct("nested", {{"n", std::move(n)}, {"kind", Str(kind)}}));
    };
    // (what is wrong, the input)
    std::vector<std::pair<std::string, ValuePtr>> const refused{
        {"no input", nullptr},
        {"not a structure", Str("ada")},
        {"a required field missing", Struct("in", {})},
        {"a field of the wrong kind", Struct("in", {{"user", Int(1)}})},
        {"a nested field of the wrong kind", Struct("in", {{"user", Str("ada")}, {"more", more(Str("x"), "A")}})},
        {"a nested text that is not one of its texts", Struct("in", {{"user", Str("ada")}, {"more", more(Int(1), "B")}})},
    };
    for (auto const& [what, value] : refused) {
        SCOPED_TRACE(what);
        auto const answers = call(value);
        // A refusal must still answer the caller, and exactly once; silence would leave a client
        // waiting.
        ASSERT_EQ(answers.size(), 1u);
        ASSERT_TRUE(answers[0]->error());
        EXPECT_EQ(answers[0]->error()->name(), "com.zelkor.ruxa.std.errors.invalid_argument");
    }
    EXPECT_EQ(runs, 0);

    // Differs from the last refused input only in "kind", "A" instead of "B", so the refusal there
    // is due to that text alone.
    auto const accepted = call(Struct("in", {{"user", Str("ada")}, {"more", more(Int(1), "A")}}));
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(accepted.size(), 1u);
    EXPECT_EQ(Text(accepted[0]->output()), "out");
}

TEST_F(Calls, DescriptorsDescribeTheOperations) {
    EXPECT_EQ(QuotaSvc::GetMethod::methodName(), "get");
    EXPECT_EQ(QuotaSvc::GetMethod::inputDef()->ToString(),
              "struct " + Ruxa::Data::TypeInfo<Ruxa::OperationInput>::name() + "{user:string}");
    EXPECT_EQ(QuotaSvc::ListMethod::inputDef()->ToString(),
              "struct " + Ruxa::Data::TypeInfo<Ruxa::OperationInput>::name() + "{}");
    EXPECT_EQ(QuotaSvc::ReserveMethod::outputDef()->type(), Ruxa::Data::DefinitionType::VOID);
    auto errors = QuotaSvc::ReserveMethod::errorDefs();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(static_cast<Ruxa::Data::ErrorDefinition const&>(*errors.front()).name(),
              "com.zelkor.ruxa.std.errors.not_found");
    EXPECT_TRUE(QuotaSvc::ListMethod::errorDefs().empty());
    EXPECT_EQ(Ruxa::Data::TypeInfo<QuotaSvc::AsyncServiceInterface>::name(), "com.zelkor.ruxa.example.quotas.quota");

    auto bound = QuotaSvc::AsyncServiceBinder::BindImplementation(provider);
    std::vector<std::string> names;
    for (auto const& m : bound->methods()) names.push_back(m->methodName());
    // The comparison is ordered, so the bound methods must keep this sequence as well as these
    // names.
    EXPECT_EQ(names, (std::vector<std::string>{"get", "list", "reserve", "update"}));
}

TEST_F(Calls, ManyThreadsCallOneProviderThroughOneStub) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread index is captured by value because the loop changes it while the threads run;
        // the rest is shared by reference and stays alive until the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                Outcome<Info> outcome;
                std::string const user = (i % 3 == 0 ? "later" : "user") + std::to_string(t);
                client->Get(user, nullptr, outcome.Result());
                // The outcome is local to this iteration and its callback holds its address, so
                // the loop must not move on before the answer has arrived.
                outcome.Wait();
                // Comparing the user catches answers delivered to the wrong call, since each
                // thread uses names ending in its own index.
                if (outcome.value && *outcome.value && (*outcome.value)->user() == user) ++good;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // With 8 threads making 200 calls each, 1600 correct answers are expected; a lost or mixed-up
    // one lowers the count.
    EXPECT_EQ(good, kThreads * kCalls);
}

}  // namespace

namespace {

// A streamed answer through the result filter: the value carries a converter, and the converter
// hands the implementation a stream result for the next element.
TEST(ResultFilter, AValueWithAContinuationCarriesAStreamConverter) {
    using Filter = Ruxa::Provider::AsyncApiMethodResultFilter<std::string>;
    using ResultCb = Ruxa::Provider::AsyncApiMethod::ResultCb;
    std::vector<std::string> outputs;
    ResultCb::Continuation converter;
    auto report = [&](boost::optional<ValuePtr> const& output, auto const&, auto const&, ResultCb::Continuation&& next) {
        if (output) outputs.push_back(Text(*output));
        // Kept only when a continuation is present, so a later report without one does not erase
        // it.
        if (next) converter = std::move(next);
    };
    Filter filter(report, AsyncActivation::GetInstance());
    Ruxa::OptionalPtr<Filter::Stream> stream;
    filter(std::string("first"), nullptr, boost::none, Progress{},
           [&stream](Ruxa::OptionalPtr<Filter::Stream> s) { stream = std::move(s); });
    // So far the implementation has received no stream: it is handed over when the receiving side
    // calls the converter with a result callback for the next element.
    ASSERT_TRUE(converter);
    converter(std::make_shared<ResultCb>(report));
    ASSERT_TRUE(stream);
    (*stream)(std::string("second"));
    EXPECT_EQ(outputs, (std::vector<std::string>{"first", "second"}));

    // After its final answer a result filter forwards nothing more.
    filter(std::string("late"), nullptr, boost::none, Progress{});
    // Still the two outputs from before, so "late" was dropped.
    EXPECT_EQ(outputs.size(), 2u);
    // An error never carries a continuation.
    Filter errors(report, AsyncActivation::GetInstance());
    // Cleared first, because the converter left from the streamed answer would otherwise make the
    // check below meaningless.
    converter = nullptr;
    errors(boost::none, ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out"), boost::none, Progress{},
           [](auto) {});
    EXPECT_FALSE(converter);
}

}  // namespace
