/*
 * Carries a call from the core runtime to the connected handler and its answers back. Invoke
 * answers at once when no handler is connected or the input fails its definition; otherwise the
 * handler gets a ResultCb built around a ValidateResultWrapper. That wrapper checks each answer
 * against the signal's definitions, forwards plain progress unchanged and gives up its callback
 * with the final answer. In a stream, the next element gets a new wrapper over the same signal, so
 * it is checked the same way.
 */
#include <new>

#include <ruxa/format/message.h>
#include <ruxa/services/provider.h>

namespace Ruxa::Provider {

AsyncApiMethodSignal::AsyncApiMethodSignal(Key, std::string name, Data::DefinitionPtr input, Data::DefinitionPtr output,
                                           std::list<Data::DefinitionPtr> errors,
                                           std::shared_ptr<L10n::Localizer> localizer)
    : name_(std::move(name)), input_(std::move(input)), output_(std::move(output)), errors_(std::move(errors)),
      localizer_(std::move(localizer)) {}

AsyncApiMethodSignal::~AsyncApiMethodSignal() = default;

std::shared_ptr<AsyncApiMethodSignal> AsyncApiMethodSignal::GetInstance(std::string const& name,
                                                                        Data::DefinitionPtr const& input,
                                                                        Data::DefinitionPtr const& output,
                                                                        std::list<Data::DefinitionPtr> const& errors,
                                                                        std::shared_ptr<L10n::Localizer> const& localizer) {
    return std::make_shared<AsyncApiMethodSignal>(Key{}, name, input, output, errors, localizer);
}

std::shared_ptr<Core::MethodDefinition> AsyncApiMethodSignal::definition(
    std::shared_ptr<Core::InterfaceIdentifier const> const& interface) const {
    return Core::MethodDefinition::GetInstance(Core::MethodIdentifier::GetInstance(interface, name_), input_, output_);
}

void AsyncApiMethodSignal::Invoke(Data::ValuePtr const& input, std::shared_ptr<Core::AsyncActivation> const& activation,
                                  Core::AsyncApiResultCb const& callback) const {
    // The handler is empty when MakeMethodSignal was told not to connect.
    if (!handler) {
        std::list<BaseMessage> messages{Message<CoreTag>("ruxa.provider.method.signal.not.connected")};
        callback(Core::MethodResult::GetErrorInstance(Data::ErrorValue::GetInstance(INTERNAL_SERVER_ERROR, messages)),
                 Progress{}, {});
        return;
    }
    std::shared_ptr<Core::MethodResult const> refusal;
    // On failure the refusal is already filled in and goes straight to the callback, past the
    // wrapper.
    if (!ApiMethodHelper::ValidateInput(name_, input_, input, refusal)) {
        callback(refusal, Progress{}, {});
        return;
    }
    // Every layer below may rely on an activation, whoever called.
    auto const call = activation ? activation : Core::AsyncActivation::GetInstance();
    // Must come before the handler runs, because the result filter takes its localizers from this
    // activation. A caller's own activation is changed here, not a copy.
    call->localizer(std::shared_ptr<L10n::Localizer const>(localizer_));
    // The wrapper shares ownership of the signal, so an answer that arrives after Invoke has
    // returned can still read the name and definitions.
    auto self = std::const_pointer_cast<AsyncApiMethodSignal>(shared_from_this());
    ResultCb resultCb(ValidateResultWrapper{self, callback});
    handler(input, call, resultCb);
}

// The callback is replaced before the taken one is called, so a report made from inside that call
// already meets the empty one.
Core::AsyncApiResultCb AsyncApiMethodSignal::ValidateResultWrapper::TakeFinal() {
    Core::AsyncApiResultCb taken = std::move(callback);
    callback = Core::AsyncApiResultCb([](auto const&...) {});
    return taken;
}

void AsyncApiMethodSignal::ValidateResultWrapper::operator()(boost::optional<Data::ValuePtr> const& output,
                                                             std::shared_ptr<Data::ErrorValue const> const& error,
                                                             Progress const& progress, ResultCb::Continuation&& next) {
    // With neither output nor error, second 3 and third 10 pass as progress and keep the callback;
    // 10 and 10 fall through to the termination below.
    if (!error && !output && progress.second != progress.third) {
        callback(nullptr, progress, {});
        return;
    }
    std::shared_ptr<Core::MethodResult const> result;
    Core::AsyncApiResultCb::Continuation converter;
    try {
        // An error wins when an output comes with it.
        if (error) {
            result = ApiMethodHelper::ValidateError(signal->methodName(), signal->errorDefinitions(), error);
        } else if (output) {
            result = ApiMethodHelper::ValidateOutput(signal->methodName(), signal->outputDefinition(), *output);
            // An output the definition refuses ends the stream with its error, as any error does.
            if (next && result->success()) {
                converter = [next = std::move(next), owner = signal](std::shared_ptr<Core::AsyncApiResultCb> core) {
                    if (!next) return;
                    if (!core) {
                        next(nullptr);
                        return;
                    }
                    // Built on the element's own callback, since this answer uses up the current
                    // one.
                    next(std::make_shared<ResultCb>(ValidateResultWrapper{owner, *core}));
                };
            }
        } else {
            result = Core::MethodResult::GetTerminationInstance();
        }
    } catch (std::bad_alloc const&) {
        // No memory to check the answer or to wrap it: the call is still answered, once.
        converter = nullptr;
        result = Core::InternalServerErrorResult();
    }
    // Outside the try, so that a bad_alloc thrown by the receiver does not lead to a second
    // answer.
    TakeFinal()(result, progress, std::move(converter));
}

}  // namespace Ruxa::Provider
