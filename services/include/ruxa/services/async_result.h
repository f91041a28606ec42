#pragma once
// The typed result of an asynchronous operation: progress reports, then one outcome. After the
// outcome the object is a trap: any further report ends the process, since a second answer to
// one call is a fault in the code that gives it.

#include <exception>
#include <functional>
#include <memory>

#include <boost/optional.hpp>

#include <ruxa/core/calls.h>
#include <ruxa/core/shared.h>
#include <ruxa/data/native.h>

namespace Ruxa {

// Replaces both callbacks of a completed result by ones that end the process.
struct AsyncResultTerminateCbPolicy {
    template <class Result>
    static void Disarm(Result const& result) {
        result.callback_ = [](auto const&...) { std::terminate(); };
        result.fullCallback_ = [](auto const&...) { std::terminate(); };
    }
};

template <class T, class Policy = AsyncResultTerminateCbPolicy>
class AsyncResult {
public:
    using Callback = std::function<void(boost::optional<T> const&, std::shared_ptr<Data::ErrorValue const> const&,
                                        Progress const&)>;
    using FullCallback =
        std::function<void(boost::optional<T> const&, std::shared_ptr<Data::ErrorValue const> const&,
                           boost::optional<Data::NativeError> const&, Progress const&)>;

    AsyncResult(Callback callback) : callback_(std::move(callback)) {}          // NOLINT: implicit by design
    AsyncResult(FullCallback callback) : fullCallback_(std::move(callback)) {}  // NOLINT

    // Completes with an error.
    void error(std::shared_ptr<Data::ErrorValue const> const& error) const {
        Deliver(boost::none, error, boost::none, Progress{});
        Policy::Disarm(*this);
    }
    // Reports progress; the object stays armed.
    void progress(Progress const& progress) const { Deliver(boost::none, nullptr, boost::none, progress); }
    // Completes with a value.
    void operator()(T const& value) const {
        Deliver(boost::optional<T>(value), nullptr, boost::none, Progress{});
        Policy::Disarm(*this);
    }
    // Forwards a whole report, a native error included; the object stays armed.
    void operator()(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                    boost::optional<Data::NativeError> const& nativeError, Progress const& progress) const {
        Deliver(result, error, nativeError, progress);
    }

private:
    friend Policy;

    void Deliver(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                 boost::optional<Data::NativeError> const& nativeError, Progress const& progress) const {
        if (callback_) {
            callback_(result, error, progress);
        } else if (fullCallback_) {
            fullCallback_(result, error, nativeError, progress);
        } else {
            throw std::bad_function_call();
        }
    }

    mutable Callback callback_;
    mutable FullCallback fullCallback_;
};

struct AsyncStreamResultTerminateCbPolicy {
    template <class Result>
    static void Disarm(Result const& result) {
        result.callback_ = [](auto const&...) { std::terminate(); };
        result.streamCallback_ = [](auto&&...) { std::terminate(); };
    }
};

// One further element of a streamed answer; its full callback also takes the continuation that
// asks for the element after it.
template <class T, class Policy = AsyncStreamResultTerminateCbPolicy>
class AsyncStreamResult {
public:
    using Continuation = std::function<void(OptionalPtr<AsyncStreamResult>)>;
    using Callback = std::function<void(boost::optional<T> const&, std::shared_ptr<Data::ErrorValue const> const&,
                                        Progress const&)>;
    using StreamCallback =
        std::function<void(boost::optional<T> const&, std::shared_ptr<Data::ErrorValue const> const&,
                           boost::optional<Data::NativeError> const&, Progress const&, Continuation&&)>;

    AsyncStreamResult(Callback callback) : callback_(std::move(callback)) {}                   // NOLINT
    AsyncStreamResult(StreamCallback callback) : streamCallback_(std::move(callback)) {}       // NOLINT

    void error(std::shared_ptr<Data::ErrorValue const> const& error) const {
        Deliver(boost::none, error, boost::none, Progress{}, {});
        Policy::Disarm(*this);
    }
    void progress(Progress const& progress) const { Deliver(boost::none, nullptr, boost::none, progress, {}); }
    void operator()(T const& value) const {
        Deliver(boost::optional<T>(value), nullptr, boost::none, Progress{}, {});
        Policy::Disarm(*this);
    }
    // A value with the continuation for the next element.
    void operator()(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                    boost::optional<Data::NativeError> const& nativeError, Progress const& progress,
                    Continuation&& next) const {
        Deliver(result, error, nativeError, progress, std::move(next));
    }

private:
    friend Policy;

    void Deliver(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                 boost::optional<Data::NativeError> const& nativeError, Progress const& progress,
                 Continuation&& next) const {
        if (callback_) {
            callback_(result, error, progress);
        } else if (streamCallback_) {
            streamCallback_(result, error, nativeError, progress, std::move(next));
        } else {
            throw std::bad_function_call();
        }
    }

    mutable Callback callback_;
    mutable StreamCallback streamCallback_;
};

}  // namespace Ruxa
