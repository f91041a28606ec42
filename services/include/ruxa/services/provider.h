#pragma once
// The provider side of every service: the method signal the core runtime calls, the method
// filter that converts the input and calls the implementation, and the result filter that
// converts the implementation's answer back.

#include <functional>
#include <list>
#include <memory>
#include <new>
#include <string>

#include <ruxa/core/calls.h>
#include <ruxa/data/n2v.h>
#include <ruxa/data/v2n.h>
#include <ruxa/data/validator.h>
#include <ruxa/format/export.h>
#include <ruxa/services/async_result.h>

namespace Ruxa::Provider {

inline char const* const INVALID_ARGUMENT = "com.zelkor.ruxa.std.errors.invalid_argument";
inline char const* const INTERNAL_SERVER_ERROR = "com.zelkor.ruxa.std.errors.internal_server_error";

// The one implementation of the core's method object: refuses calls while unconnected, has the
// input checked against its definition, and checks every answer before it leaves.
class RUXA_STD_API AsyncApiMethodSignal final : public AsyncApiMethod,
                                                public std::enable_shared_from_this<AsyncApiMethodSignal> {
public:
    using Handler = std::function<void(Data::ValuePtr const&, std::shared_ptr<Core::AsyncActivation> const&,
                                       ResultCb const&)>;

    // Forwards one call's reports to the core's callback, checked; only the first final answer
    // passes, later ones vanish.
    struct RUXA_STD_API ValidateResultWrapper {
        std::shared_ptr<AsyncApiMethodSignal> signal;
        Core::AsyncApiResultCb callback;

        void operator()(boost::optional<Data::ValuePtr> const& output, std::shared_ptr<Data::ErrorValue const> const& error,
                        Progress const& progress, ResultCb::Continuation&& next);

    private:
        Core::AsyncApiResultCb TakeFinal();
    };

    static std::shared_ptr<AsyncApiMethodSignal> GetInstance(std::string const& name, Data::DefinitionPtr const& input,
                                                             Data::DefinitionPtr const& output,
                                                             std::list<Data::DefinitionPtr> const& errors,
                                                             std::shared_ptr<L10n::Localizer> const& localizer);

    // Connected once, by the method builder, before the signal reaches the core runtime.
    Handler handler;

    std::string const& methodName() const override { return name_; }
    std::shared_ptr<Core::MethodDefinition> definition(
        std::shared_ptr<Core::InterfaceIdentifier const> const& interface) const override;
    Data::DefinitionPtr inputDefinition() const override { return input_; }
    Data::DefinitionPtr outputDefinition() const override { return output_; }
    std::list<Data::DefinitionPtr> const& errorDefinitions() const override { return errors_; }
    std::list<Data::DefinitionPtr> errorDefinitionList() const override { return errors_; }
    void Invoke(Data::ValuePtr const& input, std::shared_ptr<Core::AsyncActivation> const& activation,
                Core::AsyncApiResultCb const& callback) const override;
    ~AsyncApiMethodSignal() override;

private:
    // Signals live only in shared pointers, made by GetInstance.
    struct Key {};

public:
    AsyncApiMethodSignal(Key, std::string name, Data::DefinitionPtr input, Data::DefinitionPtr output,
                         std::list<Data::DefinitionPtr> errors, std::shared_ptr<L10n::Localizer> localizer);

private:
    std::string name_;
    Data::DefinitionPtr input_;
    Data::DefinitionPtr output_;
    std::list<Data::DefinitionPtr> errors_;
    std::shared_ptr<L10n::Localizer> localizer_;
};

// Answers a call at once with "invalid argument" and the reasons. A list passed as an rvalue is
// used up, each message freed once its value is made.
inline void RefuseInput(AsyncApiMethod::ResultCb const& resultCb, std::list<BaseMessage>&& messages) {
    resultCb.report(boost::none, Data::ErrorValue::GetInstance(INVALID_ARGUMENT, std::move(messages)), Progress{}, {});
}
inline void RefuseInput(AsyncApiMethod::ResultCb const& resultCb, std::list<BaseMessage> const& messages) {
    RefuseInput(resultCb, std::list<BaseMessage>(messages));
}

// Converts the implementation's answer into a value or an error value.
template <class R>
class AsyncApiMethodResultFilter {
public:
    using Stream = AsyncStreamResult<R>;
    using Continuation = std::function<void(OptionalPtr<Stream>)>;

    AsyncApiMethodResultFilter(AsyncApiMethod::ResultCb::Function report, std::shared_ptr<Core::AsyncActivation> activation)
        : report_(std::move(report)), activation_(std::move(activation)) {}

    void operator()(boost::optional<R> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                    boost::optional<Data::NativeError> const& nativeError, Progress const& progress) {
        (*this)(result, error, nativeError, progress, Continuation());
    }

    void operator()(boost::optional<R> const& result, std::shared_ptr<Data::ErrorValue const> const& error,
                    boost::optional<Data::NativeError> const& nativeError, Progress const& progress,
                    Continuation&& next) {
        std::shared_ptr<Data::ErrorValue const> merged;
        Data::ValuePtr value;
        AsyncApiMethod::ResultCb::Continuation converter;
        try {
            merged = Data::NativeErrorHelper::GetError(error, nativeError, ErrorLocalizer());
            std::list<BaseMessage> messages;
            if (!merged && result && !Data::NativeToValueAdapter::Adapt(*result, &value, messages, RequestLocalizer())) {
                // The conversion's messages are not passed on, but the list is there: the client
                // reads the error into its class, which needs one.
                merged = Data::ErrorValue::GetInstance(INTERNAL_SERVER_ERROR, std::list<BaseMessage>{});
            }
            if (!merged && result && next) converter = StreamConverter(std::move(next), activation_);
        } catch (std::bad_alloc const&) {
            // No memory to convert the answer: the call still gets one, and the implementation
            // is not the one to learn of it.
            value = nullptr;
            converter = nullptr;
            merged = Core::InternalServerErrorResult()->error();
        }
        if (merged) {
            TakeFinal()(boost::none, merged, progress, {});
            return;
        }
        if (!result) {
            report_(boost::none, nullptr, progress, {});
            return;
        }
        TakeFinal()(value, nullptr, progress, std::move(converter));
    }

private:
    L10n::RequestLocalizer RequestLocalizer() const {
        return activation_ ? activation_->requestLocalizer()
                           : L10n::RequestLocalizer{std::make_shared<L10n::Localizer const>(),
                                                    std::make_shared<L10n::LocaleSpec const>()};
    }
    L10n::RequestLocalizer ErrorLocalizer() const {
        return activation_ ? activation_->GetErrorRequestLocalizer() : RequestLocalizer();
    }
    // Swaps in a report that does nothing: after the first final answer nothing more passes.
    AsyncApiMethod::ResultCb::Function TakeFinal() {
        auto taken = std::move(report_);
        report_ = [](auto const&...) {};
        return taken;
    }
    // Wraps the next element's report in a stream result for the implementation. The report
    // holds its own copy of the element's ResultCb, so each copy of the stream result carries
    // one and completes on its own, as copies of the call's result object do: a final answer
    // empties only the copy it went through, and what reaches the client after the first is
    // the core's to drop.
    static AsyncApiMethod::ResultCb::Continuation StreamConverter(Continuation next,
                                                                  std::shared_ptr<Core::AsyncActivation> activation) {
        return [next = std::move(next), activation](std::shared_ptr<AsyncApiMethod::ResultCb> resultCb) {
            if (!resultCb) {
                next(OptionalPtr<Stream>());
                return;
            }
            AsyncApiMethod::ResultCb::Function report = [element = *resultCb](auto const& output, auto const& error,
                                                                               auto const& progress,
                                                                               auto&& continuation) mutable {
                element(output, error, progress, std::move(continuation));
            };
            next(OptionalPtr<Stream>(std::make_shared<Stream>(
                typename Stream::StreamCallback(AsyncApiMethodResultFilter(std::move(report), activation)))));
        };
    }

    AsyncApiMethod::ResultCb::Function report_;
    std::shared_ptr<Core::AsyncActivation> activation_;
};

// Selects the filter that converts the whole input structure and calls the method lambda.
struct DirectFilterBinder {};

template <class L, class R, class Input, class Binder = DirectFilterBinder>
class AsyncApiMethodFilter {
public:
    explicit AsyncApiMethodFilter(L lambda) : lambda_(std::move(lambda)) {}

    void operator()(Data::ValuePtr const& value, std::shared_ptr<Core::AsyncActivation> const& activation,
                    AsyncApiMethod::ResultCb const& resultCb) const {
        std::list<BaseMessage> messages;
        // The converted input is gone before a refusal is built: what it kept of a peer's
        // undeclared fields is not held beside the messages about them.
        if (Accepted(value, activation, resultCb, messages)) return;
        RefuseInput(resultCb, std::move(messages));
    }

private:
    // Converts and checks the input and, when it passes, calls the implementation: true. False
    // with the reasons in `messages` when it does not.
    bool Accepted(Data::ValuePtr const& value, std::shared_ptr<Core::AsyncActivation> const& activation,
                  AsyncApiMethod::ResultCb const& resultCb, std::list<BaseMessage>& messages) const {
        if constexpr (std::is_same_v<Input, OperationInput>) {
            OperationInput input;
            if (!Data::ValueToNativeAdapter::Adapt(value, Data::ValueToNativeAdapter::AdaptMethod<OperationInput>::Get(),
                                                   &input, messages) ||
                !input.present)
                return false;
            Call(input, activation, resultCb);
        } else {
            Input input;
            if (!Data::ValueToNativeAdapter::Adapt(value, &input, messages) ||
                !Data::Validator::isValid(input, Data::Validator::EXTRA_FIELDS, messages))
                return false;
            Call(input, activation, resultCb);
        }
        return true;
    }

    void Call(Input const& input, std::shared_ptr<Core::AsyncActivation> const& activation,
              AsyncApiMethod::ResultCb const& resultCb) const {
        AsyncResult<R> result(
            typename AsyncResult<R>::FullCallback(AsyncApiMethodResultFilter<R>(resultCb.report, activation)));
        lambda_(input, activation, result);
    }

    L lambda_;
};

// What every generated method builder does: the signal with the operation's name and
// definitions, connected to a filter around the lambda unless there is no implementation.
template <class Method, class R, class Input, class L>
std::shared_ptr<AsyncApiMethodSignal> MakeMethodSignal(L lambda, bool connect,
                                                       std::shared_ptr<L10n::Localizer> const& localizer) {
    auto signal = AsyncApiMethodSignal::GetInstance(Method::methodName(), Method::inputDef(), Method::outputDef(),
                                                    Method::errorDefs(), localizer);
    if (connect) signal->handler = AsyncApiMethodFilter<L, R, Input>(std::move(lambda));
    return signal;
}

// The localizer of a binding made without one.
inline std::shared_ptr<L10n::Localizer> FreshLocalizer() { return std::make_shared<L10n::Localizer>(); }

}  // namespace Ruxa::Provider
