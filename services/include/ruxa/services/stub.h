#pragma once
// The client side of every service: the call helper of the stub operations and the wrapper
// that turns each report of the core runtime into a report on the caller's typed result.

#include <list>
#include <memory>
#include <new>
#include <string>

#include <ruxa/core/calls.h>
#include <ruxa/data/n2v.h>
#include <ruxa/data/v2n.h>
#include <ruxa/services/async_result.h>

namespace Ruxa::Stub {

inline char const* const INVALID_ARGUMENT = "com.zelkor.ruxa.std.errors.invalid_argument";
inline char const* const SERVICE_UNAVAILABLE = "com.zelkor.ruxa.std.errors.service_unavailable";
inline char const* const INTERNAL_SERVER_ERROR = "com.zelkor.ruxa.std.errors.internal_server_error";

struct AsyncResultWrapper {
    // Holds a copy of the caller's result object, so each call completes its own copy.
    template <class T, class Result>
    struct ResultWrapper {
        Result result;

        void operator()(std::shared_ptr<Core::MethodResult const> const& report, Progress const& progress,
                        Core::AsyncApiResultCb::Continuation&&) const {
            if (!report) {
                result.progress(progress);
                return;
            }
            if (!report->success()) {
                result.error(report->error());
                return;
            }
            T native{};
            std::list<BaseMessage> messages;
            std::shared_ptr<Data::ErrorValue const> refusal;
            try {
                if (!Data::ValueToNativeAdapter::Adapt(report->output(), &native, messages))
                    refusal = Data::ErrorValue::GetInstance(INVALID_ARGUMENT, std::move(messages));
            } catch (std::bad_alloc const&) {
                // The call is already finished for the invoker, which would drop an error of its
                // own: this is the only answer the caller can still get, and the one made in
                // advance needs no memory. What the conversion or the refusal made is freed first.
                native = T{};
                messages.clear();
                result.error(Core::InternalServerErrorResult()->error());
                return;
            }
            if (refusal) {
                result.error(refusal);
                return;
            }
            result(std::move(native));
        }
    };
};

// One stub operation: the input converted with a fresh localizer and default locale settings,
// then handed to the core stub. An input that does not convert is answered at once and sent
// nowhere; a missing core stub means the service cannot be reached.
template <class R, class Input>
void CallOperation(std::shared_ptr<AsyncApiStub> const& stub, std::string const& interfaceName,
                   std::string const& methodName, Input const& input,
                   std::shared_ptr<Core::AsyncActivation> const& activation, AsyncResult<R> const& result) {
    auto interface = std::make_shared<Core::InterfaceIdentifier const>(interfaceName);
    auto method = Core::MethodIdentifier::GetInstance(interface, methodName);
    Data::ValuePtr value;
    std::list<BaseMessage> messages;
    if (!Data::NativeToValueAdapter::Adapt(input, &value, messages)) {
        result.error(Data::ErrorValue::GetInstance(INVALID_ARGUMENT, std::move(messages)));
        return;
    }
    if (!stub) {
        // With an empty message list, so that it reads into its class like every other answer.
        result.error(Data::ErrorValue::GetInstance(SERVICE_UNAVAILABLE, std::list<BaseMessage>{}));
        return;
    }
    stub->Invoke(method, value, activation,
                 Core::AsyncApiResultCb(AsyncResultWrapper::ResultWrapper<R, AsyncResult<R>>{result}));
}

}  // namespace Ruxa::Stub
