// The typed asynchronous result: progress, one outcome, then a trap.
#include <map>
#include <memory>
#include <stdexcept>

#include <gtest/gtest.h>

#include <ruxa/services/async_result.h>

#include "values.h"

namespace {

using Ruxa::AsyncResult;
using Ruxa::Progress;
using Ruxa::Data::ErrorValue;

struct Seen {
    int calls = 0;
    boost::optional<int64_t> last;
    std::shared_ptr<ErrorValue const> error;
    Progress progress{9, 9, 9};
    bool native = false;
};

AsyncResult<int64_t> Recording(Seen& seen) {
    return AsyncResult<int64_t>::Callback(
        [&seen](boost::optional<int64_t> const& r, std::shared_ptr<ErrorValue const> const& e, Progress const& p) {
            ++seen.calls;
            seen.last = r;
            seen.error = e;
            seen.progress = p;
        });
}

TEST(AsyncResults, ProgressThenOneOutcomeThenATrap) {
    Seen seen;
    auto result = Recording(seen);
    result.progress({1, 4, 2});
    result.progress({2, 4, 3});
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.progress, (Progress{2, 4, 3}));
    EXPECT_FALSE(seen.last);
    auto error = ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out");
    result.error(error);
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.error, error);
    EXPECT_EQ(seen.progress, Progress{});
    EXPECT_DEATH(result(int64_t{1}), "");
    EXPECT_DEATH(result.progress({0, 2, 1}), "");
}

TEST(AsyncResults, CopiesCompleteOnTheirOwn) {
    Seen seen;
    auto original = Recording(seen);
    auto copy = original;
    copy(int64_t{5});
    original(int64_t{6});
    EXPECT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.last, int64_t{6});
    EXPECT_DEATH(copy(int64_t{7}), "");
}

TEST(AsyncResults, TheFullCallbackSeesNativeErrorsAndTheShortOneDoesNot) {
    Seen seen;
    AsyncResult<Ruxa::Void> full{AsyncResult<Ruxa::Void>::FullCallback(
        [&seen](auto const& r, auto const& e, boost::optional<Ruxa::Data::NativeError> const& n, Progress const& p) {
            ++seen.calls;
            seen.native = n.has_value();
            seen.progress = p;
            EXPECT_TRUE(r.has_value());
            EXPECT_FALSE(e);
        })};
    full(Ruxa::Void{});
    EXPECT_EQ(seen.calls, 1);
    EXPECT_FALSE(seen.native);

    Seen shortSeen;
    auto brief = Recording(shortSeen);
    brief(boost::none, nullptr, Ruxa::Data::NativeError(), Progress{0, 3, 1});
    brief(int64_t{1});  // the full report left the object armed
    EXPECT_EQ(shortSeen.calls, 2);
}

TEST(AsyncResults, WithoutACallbackEveryReportThrowsAndAThrowingCallbackLeavesItArmed) {
    AsyncResult<int64_t> empty{AsyncResult<int64_t>::Callback()};
    EXPECT_THROW(empty.progress({}), std::bad_function_call);
    EXPECT_THROW(empty(int64_t{1}), std::bad_function_call);

    int calls = 0;
    AsyncResult<int64_t> throwing{AsyncResult<int64_t>::Callback([&calls](auto const&, auto const&, auto const&) {
        if (++calls == 1) throw std::runtime_error("first");
    })};
    EXPECT_THROW(throwing(int64_t{1}), std::runtime_error);
    throwing(int64_t{2});
    EXPECT_EQ(calls, 2);
}

// An answer whose value cannot be copied for a reason of its own: the exception reaches the
// implementation before anything is delivered, and the object is still armed for the answer it
// gives next.
struct Refusing {
    bool refuse = false;
    Refusing() = default;
    Refusing(Refusing const& other) : refuse(other.refuse) {
        if (refuse) throw std::runtime_error("copy refused");
    }
    Refusing& operator=(Refusing const&) = default;
};

template <class Result>
void ACopyThatThrowsLeavesItArmed() {
    int calls = 0;
    Result const result{typename Result::Callback([&calls](auto const&, auto const&, auto const&) { ++calls; })};
    Refusing refused;
    refused.refuse = true;
    EXPECT_THROW(result(refused), std::runtime_error);
    EXPECT_EQ(calls, 0);
    result(Refusing{});
    EXPECT_EQ(calls, 1);
}

TEST(AsyncResults, AValueWhoseCopyThrowsLeavesTheObjectArmed) {
    ACopyThatThrowsLeavesItArmed<AsyncResult<Refusing>>();
    ACopyThatThrowsLeavesItArmed<Ruxa::AsyncStreamResult<Refusing>>();
}

// A completion callback that releases its object, or assigns another over it, and then throws:
// nothing is put back into the object, and the exception reaches the reporter.
template <class Result>
void ReleasedOrReplacedAndThrowing() {
    std::map<int, Result> pending;
    pending.emplace(1, Result(typename Result::Callback([&pending](auto const&, auto const&, auto const&) {
                        pending.erase(1);
                        throw std::runtime_error("after its release");
                    })));
    EXPECT_THROW(pending.at(1)(int64_t{1}), std::runtime_error);
    EXPECT_TRUE(pending.empty());

    int first = 0;
    int replacement = 0;
    std::map<int, Result> held;
    held.emplace(1, Result(typename Result::Callback([&](auto const&, auto const&, auto const&) {
                     ++first;
                     held.at(1) = Result(typename Result::Callback(
                         [&replacement](auto const&, auto const&, auto const&) { ++replacement; }));
                     throw std::runtime_error("after its replacement");
                 })));
    EXPECT_THROW(held.at(1)(int64_t{1}), std::runtime_error);
    held.at(1)(int64_t{2});
    EXPECT_EQ(first, 1);
    EXPECT_EQ(replacement, 1);
}

TEST(AsyncResults, ACallbackThatReleasesOrReplacesItsObjectAndThrowsLeavesItAlone) {
    ReleasedOrReplacedAndThrowing<AsyncResult<int64_t>>();
    ReleasedOrReplacedAndThrowing<Ruxa::AsyncStreamResult<int64_t>>();
}

// A streamed element's result object keeps the same rules: progress leaves it armed, its outcome
// spends it.
TEST(AsyncStreamResults, ProgressThenOneOutcomeThenATrap) {
    using Stream = Ruxa::AsyncStreamResult<int64_t>;
    std::vector<std::string> seen;
    Stream result{Stream::Callback([&seen](boost::optional<int64_t> const& r, std::shared_ptr<ErrorValue const> const& e,
                                           Progress const& p) {
        seen.push_back(e ? e->name() : r ? std::to_string(*r) : "progress " + std::to_string(p.third));
    })};
    result.progress({0, 3, 1});
    result.progress({0, 3, 2});
    result(int64_t{7});
    EXPECT_EQ(seen, (std::vector<std::string>{"progress 1", "progress 2", "7"}));
    EXPECT_DEATH(result(int64_t{8}), "");
    EXPECT_DEATH(result.progress({0, 3, 3}), "");

    seen.clear();
    Stream failing{Stream::Callback([&seen](auto const&, auto const& e, auto const&) { seen.push_back(e ? e->name() : "-"); })};
    failing.progress({0, 2, 1});
    failing.error(ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.timed_out"));
    EXPECT_EQ(seen, (std::vector<std::string>{"-", "com.zelkor.ruxa.std.errors.timed_out"}));
    EXPECT_DEATH(failing.progress({0, 2, 2}), "");
}

}  // namespace

namespace {

// What a callback records while it runs. Kept outside it: a callback freed under itself could
// not be trusted to read its own captures.
std::vector<std::string> steps;
bool captureReleased = false;

// A callback that completes its own result object from inside a progress report, as an invoker
// of a program's own may deliver it, and then records whether what it captured is still held.
template <class Result, class Callback>
Callback CompletingItself(std::shared_ptr<Result>& result) {
    std::shared_ptr<void> const capture(nullptr, [](void*) { captureReleased = true; });
    return [&result, capture](auto const& r, auto const& e, auto const&... rest) {
        (void)e;
        ((void)rest, ...);
        if (r) {
            steps.push_back("value");
            return;
        }
        steps.push_back("progress");
        (*result)(int64_t{1});
        steps.push_back(captureReleased ? "released under the callback" : "held");
    };
}

// Makes a result object from such a callback and reports progress on it.
template <class Result, class Callback>
void CompleteInsideProgress() {
    std::shared_ptr<Result> result;
    result = std::make_shared<Result>(CompletingItself<Result, Callback>(result));
    result->progress({1, 2, 1});
}

// The callback a completion replaces is released when the callback returns, not under it.
TEST(AsyncResults, ACompletionFromInsideTheCallbackReleasesItAfterItReturns) {
    using Stream = Ruxa::AsyncStreamResult<int64_t>;
    struct Case {
        char const* what;
        void (*run)();
    };
    for (auto const& c : {Case{"the short callback", CompleteInsideProgress<AsyncResult<int64_t>, AsyncResult<int64_t>::Callback>},
                          Case{"the full callback", CompleteInsideProgress<AsyncResult<int64_t>, AsyncResult<int64_t>::FullCallback>},
                          Case{"a stream result's short callback", CompleteInsideProgress<Stream, Stream::Callback>},
                          Case{"a stream result's stream callback", CompleteInsideProgress<Stream, Stream::StreamCallback>}}) {
        SCOPED_TRACE(c.what);
        steps.clear();
        captureReleased = false;
        c.run();
        EXPECT_EQ(steps, (std::vector<std::string>{"progress", "value", "held"}));
        EXPECT_TRUE(captureReleased);
    }
}

// A completion disarms the object before its callback runs: the callback may release the object
// (a provider that keeps its calls in a map and drops one as it is answered), and a report made
// from inside it on the same object is a second answer, which ends the process.
TEST(AsyncResults, ACompletionsCallbackMayReleaseTheObjectAndCannotAnswerAgain) {
    std::map<int, AsyncResult<int64_t>> kept;
    int finals = 0;
    auto dropOwn = [&](auto const&, auto const&, Progress const&) {
        ++finals;
        kept.erase(1);
    };
    kept.emplace(1, AsyncResult<int64_t>::Callback(dropOwn));
    kept.at(1)(int64_t{42});  // under AddressSanitizer, a write to the freed object is a failure
    EXPECT_EQ(finals, 1);
    EXPECT_TRUE(kept.empty());
    kept.emplace(1, AsyncResult<int64_t>::Callback(dropOwn));
    kept.at(1).error(ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.canceled"));
    EXPECT_EQ(finals, 2);

    std::shared_ptr<AsyncResult<int64_t>> result;
    int answers = 0;
    auto answerAgain = [&](auto const&, auto const&, Progress const&) {
        if (++answers == 1) result->error(nullptr);
    };
    result = std::make_shared<AsyncResult<int64_t>>(AsyncResult<int64_t>::Callback(answerAgain));
    EXPECT_DEATH((*result)(int64_t{1}), "");
    using Stream = Ruxa::AsyncStreamResult<int64_t>;
    std::shared_ptr<Stream> stream;
    stream = std::make_shared<Stream>(Stream::Callback([&](auto const&, auto const&, Progress const&) {
        if (++answers == 1) (*stream)(2);
    }));
    EXPECT_DEATH((*stream)(int64_t{1}), "");
}

}  // namespace
