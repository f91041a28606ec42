#pragma once
// The typed result of an asynchronous operation: progress reports, then one outcome. After the
// outcome the object is a trap: any further report ends the process, since a second answer to
// one call is a fault in the code that gives it.

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include <boost/optional.hpp>

#include <ruxa/core/calls.h>
#include <ruxa/core/shared.h>
#include <ruxa/data/native.h>

namespace Ruxa {

namespace Detail {

// A callback held for a result object. Each object holds its own (a copy clones it), and a
// delivery holds the one it calls until it returns, so replacing it meanwhile frees nothing that
// is running.
template <class Function>
std::shared_ptr<Function const> HoldCallback(Function function) {
    return function ? std::make_shared<Function const>(std::move(function)) : nullptr;
}

template <class Function>
std::shared_ptr<Function const> CloneCallback(std::shared_ptr<Function const> const& held) {
    return held ? std::make_shared<Function const>(*held) : nullptr;
}

// A delivery under way, as its result object knows it: the object's destructor, or an
// assignment over it, marks every delivery of it gone, so that none writes into an object its
// callback released or replaced.
struct Delivery {
    Delivery* outer;  // a delivery of the same object further up the stack, or null
    bool gone = false;
};

inline void EndDeliveries(Delivery*& innermost) noexcept {
    for (Delivery* d = innermost; d; d = d->outer) d->gone = true;
    innermost = nullptr;
}

// What both result objects' deliveries do: end the process on a disarmed object, hold both
// callbacks until the call returns, disarm the object first on a completion, and put them back
// if the callback throws, unless it released or replaced the object. `call` gets the short
// callback, or null and the other one.
template <class Short, class Other, class Disarm, class Call>
void DeliverHeld(std::shared_ptr<Short const>& shortSlot, std::shared_ptr<Other const>& otherSlot, bool& disarmed,
                 Delivery*& innermost, bool completes, Disarm const& disarm, Call const& call) {
    if (disarmed) std::terminate();  // a second answer is a fault in the code that gives it
    auto const callback = shortSlot;
    auto const other = otherSlot;
    if (!callback && !other) throw std::bad_function_call();
    if (completes) disarm();
    Delivery delivery{innermost};
    innermost = &delivery;
    try {
        call(callback.get(), other.get());
    } catch (...) {
        if (!delivery.gone) {
            innermost = delivery.outer;
            if (completes) {
                shortSlot = callback;
                otherSlot = other;
                disarmed = false;
            }
        }
        throw;
    }
    if (!delivery.gone) innermost = delivery.outer;
}

// The value of a completion, copied or moved in, or none when there is no memory for it (the
// caller then completes with the answer made in advance for that). What else T's constructor
// throws goes to the caller, the object still armed.
template <class T, class V>
boost::optional<T> ValueForAnswer(V&& value) {
    boost::optional<T> made;
    try {
        made.emplace(std::forward<V>(value));
    } catch (std::bad_alloc const&) {
    }
    return made;
}

}  // namespace Detail

// Marks a completed result so that any further report ends the process, and lets its callbacks
// go. A mark rather than a stand-in callback: disarming takes no memory, and a disarmed object
// holds no code or data of the library that disarmed it, which may be a plugin unloaded since.
// A callback that is still running (a report made from inside it completed the object) is
// released when it returns, not under it.
struct AsyncResultTerminateCbPolicy {
    template <class Result>
    static void Disarm(Result const& result) {
        result.disarmed_ = true;
        result.callback_ = nullptr;
        result.fullCallback_ = nullptr;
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

    AsyncResult(Callback callback) : callback_(Detail::HoldCallback(std::move(callback))) {}  // NOLINT: implicit by design
    AsyncResult(FullCallback callback) : fullCallback_(Detail::HoldCallback(std::move(callback))) {}  // NOLINT
    AsyncResult(AsyncResult const& other)
        : callback_(Detail::CloneCallback(other.callback_)),
          fullCallback_(Detail::CloneCallback(other.fullCallback_)),
          disarmed_(other.disarmed_) {}
    // A delivery under way stays with the object it started on.
    AsyncResult(AsyncResult&& other) noexcept
        : callback_(std::move(other.callback_)),
          fullCallback_(std::move(other.fullCallback_)),
          disarmed_(std::exchange(other.disarmed_, false)) {}
    AsyncResult& operator=(AsyncResult const& other) {
        if (this != &other) *this = AsyncResult(other);
        return *this;
    }
    AsyncResult& operator=(AsyncResult&& other) noexcept {
        if (this == &other) return *this;
        Detail::EndDeliveries(delivery_);
        callback_ = std::move(other.callback_);
        fullCallback_ = std::move(other.fullCallback_);
        disarmed_ = std::exchange(other.disarmed_, false);
        return *this;
    }
    ~AsyncResult() { Detail::EndDeliveries(delivery_); }

    // Completes with an error.
    void error(std::shared_ptr<Data::ErrorValue const> const& error) const {
        Deliver(boost::none, error, boost::none, Progress{}, true);
    }
    // Reports progress; the object stays armed.
    void progress(Progress const& progress) const { Deliver(boost::none, nullptr, boost::none, progress); }
    // Completes with a value; with no memory to copy it, with internal_server_error.
    void operator()(T const& value) const { Complete(Detail::ValueForAnswer<T>(value)); }
    // The same, moving the value in: a large answer is not held twice.
    void operator()(T&& value) const { Complete(Detail::ValueForAnswer<T>(std::move(value))); }
    // Forwards a whole report, a native error included; the object stays armed.
    void operator()(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                    boost::optional<Data::NativeError> const& nativeError, Progress const& progress) const {
        Deliver(result, error, nativeError, progress);
    }

private:
    friend Policy;

    void Complete(boost::optional<T> const& value) const {
        if (value)
            Deliver(value, nullptr, boost::none, Progress{}, true);
        else
            error(Core::InternalServerErrorResult()->error());
    }

    // The callback called is held here until it returns: a report made from inside it may
    // complete this object, which replaces it. A completion disarms the object before its
    // callback runs, so a report made from inside that callback ends the process. The callback
    // may release the object on its own thread; another thread may release it once the report
    // that runs the callback has returned, as with any object whose member is still running. A
    // callback that throws leaves the object armed.
    void Deliver(boost::optional<T> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                 boost::optional<Data::NativeError> const& nativeError, Progress const& progress,
                 bool completes = false) const {
        Detail::DeliverHeld(callback_, fullCallback_, disarmed_, delivery_, completes,
                            [this] { Policy::Disarm(*this); },
                            [&](Callback const* callback, FullCallback const* full) {
                                if (callback)
                                    (*callback)(result, error, progress);
                                else
                                    (*full)(result, error, nativeError, progress);
                            });
    }

    // Null when the object was made from an empty callback.
    mutable std::shared_ptr<Callback const> callback_;
    mutable std::shared_ptr<FullCallback const> fullCallback_;
    mutable bool disarmed_ = false;  // completed: any further report ends the process
    mutable Detail::Delivery* delivery_ = nullptr;  // the innermost delivery under way
};

struct AsyncStreamResultTerminateCbPolicy {
    template <class Result>
    static void Disarm(Result const& result) {
        result.disarmed_ = true;
        result.callback_ = nullptr;
        result.streamCallback_ = nullptr;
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

    AsyncStreamResult(Callback callback) : callback_(Detail::HoldCallback(std::move(callback))) {}  // NOLINT
    AsyncStreamResult(StreamCallback callback) : streamCallback_(Detail::HoldCallback(std::move(callback))) {}  // NOLINT
    AsyncStreamResult(AsyncStreamResult const& other)
        : callback_(Detail::CloneCallback(other.callback_)),
          streamCallback_(Detail::CloneCallback(other.streamCallback_)),
          disarmed_(other.disarmed_) {}
    AsyncStreamResult(AsyncStreamResult&& other) noexcept
        : callback_(std::move(other.callback_)),
          streamCallback_(std::move(other.streamCallback_)),
          disarmed_(std::exchange(other.disarmed_, false)) {}
    AsyncStreamResult& operator=(AsyncStreamResult const& other) {
        if (this != &other) *this = AsyncStreamResult(other);
        return *this;
    }
    AsyncStreamResult& operator=(AsyncStreamResult&& other) noexcept {
        if (this == &other) return *this;
        Detail::EndDeliveries(delivery_);
        callback_ = std::move(other.callback_);
        streamCallback_ = std::move(other.streamCallback_);
        disarmed_ = std::exchange(other.disarmed_, false);
        return *this;
    }
    ~AsyncStreamResult() { Detail::EndDeliveries(delivery_); }

    void error(std::shared_ptr<Data::ErrorValue const> const& error) const {
        Deliver(boost::none, error, boost::none, Progress{}, {}, true);
    }
    void progress(Progress const& progress) const { Deliver(boost::none, nullptr, boost::none, progress, {}); }
    // Completes with a value; with no memory to copy it, with internal_server_error.
    void operator()(T const& value) const {
        auto copy = Detail::ValueForAnswer<T>(value);
        if (copy)
            Deliver(copy, nullptr, boost::none, Progress{}, {}, true);
        else
            error(Core::InternalServerErrorResult()->error());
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
                 Continuation&& next, bool completes = false) const {
        // Held until it returns, and disarmed first on a completion, as in AsyncResult.
        Detail::DeliverHeld(callback_, streamCallback_, disarmed_, delivery_, completes,
                            [this] { Policy::Disarm(*this); },
                            [&](Callback const* callback, StreamCallback const* stream) {
                                if (callback)
                                    (*callback)(result, error, progress);
                                else
                                    (*stream)(result, error, nativeError, progress, std::move(next));
                            });
    }

    // Null when the object was made from an empty callback.
    mutable std::shared_ptr<Callback const> callback_;
    mutable std::shared_ptr<StreamCallback const> streamCallback_;
    mutable bool disarmed_ = false;  // completed: any further report ends the process
    mutable Detail::Delivery* delivery_ = nullptr;  // the innermost delivery under way
};

}  // namespace Ruxa
