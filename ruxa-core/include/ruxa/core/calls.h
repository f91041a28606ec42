#pragma once
// The call machinery of the core runtime: identities of services and operations, method
// results and callbacks, the client stub with its invoker, the provider's method and interface
// objects, the checks of inputs, outputs and errors against definitions, and an invoker that
// calls providers in the same process.

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include <boost/optional.hpp>

#include <ruxa/core/activation.h>
#include <ruxa/core/adapters.h>
#include <ruxa/core/definitions.h>
#include <ruxa/core/export.h>
#include <ruxa/core/values.h>

namespace Ruxa::Core {

class RUXA_CORE_API InterfaceIdentifier {
public:
    explicit InterfaceIdentifier(std::string name) : name_(std::move(name)) {}
    std::string const& name() const { return name_; }

private:
    std::string name_;
};

class RUXA_CORE_API MethodIdentifier {
public:
    static std::shared_ptr<MethodIdentifier const> GetInstance(std::shared_ptr<InterfaceIdentifier const> const& interface,
                                                                std::string const& name);
    MethodIdentifier(std::shared_ptr<InterfaceIdentifier const> interface, std::string name)
        : interface_(std::move(interface)), name_(std::move(name)) {}
    std::shared_ptr<InterfaceIdentifier const> const& interfaceIdentifier() const { return interface_; }
    std::string const& name() const { return name_; }
    // "service.identifier.operation", for messages and logs.
    std::string fullName() const;

private:
    std::shared_ptr<InterfaceIdentifier const> interface_;
    std::string name_;
};

class RUXA_CORE_API MethodDefinition {
public:
    static std::shared_ptr<MethodDefinition> GetInstance(std::shared_ptr<MethodIdentifier const> const& method,
                                                         Data::DefinitionPtr const& input,
                                                         Data::DefinitionPtr const& output);
    MethodDefinition(std::shared_ptr<MethodIdentifier const> method, Data::DefinitionPtr input, Data::DefinitionPtr output)
        : method_(std::move(method)), input_(std::move(input)), output_(std::move(output)) {}
    std::shared_ptr<MethodIdentifier const> const& identifier() const { return method_; }
    Data::DefinitionPtr const& inputDefinition() const { return input_; }
    Data::DefinitionPtr const& outputDefinition() const { return output_; }

private:
    std::shared_ptr<MethodIdentifier const> method_;
    Data::DefinitionPtr input_;
    Data::DefinitionPtr output_;
};

// The outcome of one call: an output, an error, or the end of a streamed answer.
class RUXA_CORE_API MethodResult {
public:
    static std::shared_ptr<MethodResult const> GetInstance(Data::ValuePtr output);
    static std::shared_ptr<MethodResult const> GetErrorInstance(std::shared_ptr<Data::ErrorValue const> error);
    static std::shared_ptr<MethodResult const> GetTerminationInstance();

    bool success() const { return !error_; }
    bool terminated() const { return terminated_; }
    Data::ValuePtr const& output() const { return output_; }
    std::shared_ptr<Data::ErrorValue const> const& error() const { return error_; }

    MethodResult(Data::ValuePtr output, std::shared_ptr<Data::ErrorValue const> error, bool terminated)
        : output_(std::move(output)), error_(std::move(error)), terminated_(terminated) {}

private:
    Data::ValuePtr output_;
    std::shared_ptr<Data::ErrorValue const> error_;
    bool terminated_;
};

// The untyped result callback of a call: a null method result is a progress report; the
// continuation asks for the next element of a streamed answer.
class RUXA_CORE_API AsyncApiResultCb {
public:
    using Continuation = std::function<void(std::shared_ptr<AsyncApiResultCb>)>;
    using Function = std::function<void(std::shared_ptr<MethodResult const> const&, Progress const&, Continuation&&)>;

    AsyncApiResultCb() = default;
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, AsyncApiResultCb>>>
    AsyncApiResultCb(F&& f) : function_(std::forward<F>(f)) {}  // NOLINT: implicit by design

    void operator()(std::shared_ptr<MethodResult const> const& result, Progress const& progress,
                    Continuation&& next) const {
        function_(result, progress, std::move(next));
    }
    explicit operator bool() const { return static_cast<bool>(function_); }

private:
    Function function_;
};

}  // namespace Ruxa::Core

namespace Ruxa::Data {

// A native error reported by an implementation. The converter is taken from the error's own
// dynamic type when it is made, so the core runtime can convert it without knowing its class,
// with the address of the part it converts: in a class derived from a generated error, that
// part need not be where the whole object is.
class NativeError {
public:
    std::shared_ptr<Specializable const> error;
    NativeConstPtr object = nullptr;
    NativeToValueAdapter::AdaptFn toValue = nullptr;

    NativeError() = default;
    template <class E>
    explicit NativeError(std::shared_ptr<E const> const& e)
        : error(e), object(e ? e->nativeObject() : nullptr), toValue(e ? e->nativeToValueMethod() : nullptr) {}
};

struct RUXA_CORE_API NativeErrorHelper {
    // The error a report stands for: the error value when there is one, else the native error
    // converted with `localizer` ("internal server error" when it does not convert: no
    // converter, no object, or a failed conversion); null only when the report carries neither.
    static std::shared_ptr<ErrorValue const> GetError(std::shared_ptr<ErrorValue const> const& error,
                                                      boost::optional<NativeError> const& native,
                                                      L10n::RequestLocalizer const& localizer);
};

// Checks a value against a definition, without recursion. Undeclared fields pass with any value
// but none (an empty slot); a structure value's name is not compared.
RUXA_CORE_API bool CheckValue(DataDefinition const& definition, ValuePtr const& value, std::list<BaseMessage>& messages);
// The same for a reported error value, which may lack fields of its definition.
RUXA_CORE_API bool CheckErrorValue(DataDefinition const& definition, ValuePtr const& value,
                                   std::list<BaseMessage>& messages);

}  // namespace Ruxa::Data

namespace Ruxa::Stub {

// Makes calls for client stubs: its second virtual operation performs one call, reporting
// progress any number of times and then one method result, from any thread.
class RUXA_CORE_API Invoker {
public:
    virtual ~Invoker();
    virtual void Invoke(std::shared_ptr<Core::MethodIdentifier const> const& method, Data::ValuePtr const& input,
                        std::shared_ptr<Core::AsyncActivation> const& activation,
                        Core::AsyncApiResultCb const& callback) = 0;
};

class RUXA_CORE_API AsyncApiStub {
public:
    static std::shared_ptr<AsyncApiStub> GetInstance(std::shared_ptr<Invoker> invoker,
                                                     std::shared_ptr<Core::AsyncActivation> defaultActivation = nullptr);
    AsyncApiStub(std::shared_ptr<Invoker> invoker, std::shared_ptr<Core::AsyncActivation> defaultActivation);

    std::shared_ptr<Invoker> const& invoker() const { return invoker_; }
    std::shared_ptr<Core::AsyncActivation> const& defaultActivation() const { return defaultActivation_; }

    // Calls with the caller's activation, or a fresh duplicate of the default one. Without an
    // invoker the call is answered "service unavailable".
    void Invoke(std::shared_ptr<Core::MethodIdentifier const> const& method, Data::ValuePtr const& input,
                std::shared_ptr<Core::AsyncActivation> const& activation, Core::AsyncApiResultCb const& callback) const;

private:
    std::shared_ptr<Invoker> invoker_;
    std::shared_ptr<Core::AsyncActivation> defaultActivation_;
};

}  // namespace Ruxa::Stub

namespace Ruxa::Provider {

// One operation of a bound service, as the core runtime calls it.
class RUXA_CORE_API AsyncApiMethod {
public:
    // The provider-side report of one call: output, error, progress and continuation. Calling
    // it with an output or an error empties it.
    struct RUXA_CORE_API ResultCb {
        using Continuation = std::function<void(std::shared_ptr<ResultCb>)>;
        using Function = std::function<void(boost::optional<Data::ValuePtr> const&,
                                            std::shared_ptr<Data::ErrorValue const> const&, Progress const&,
                                            Continuation&&)>;
        Function report;

        ResultCb() = default;
        template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, ResultCb>>>
        ResultCb(F&& f) : report(std::forward<F>(f)) {}  // NOLINT: implicit by design

        void operator()(boost::optional<Data::ValuePtr> const& output, std::shared_ptr<Data::ErrorValue const> const& error,
                        Progress const& progress, Continuation&& next);
    };

    virtual std::string const& methodName() const = 0;
    virtual std::shared_ptr<Core::MethodDefinition> definition(
        std::shared_ptr<Core::InterfaceIdentifier const> const& interface) const = 0;
    virtual Data::DefinitionPtr inputDefinition() const = 0;
    virtual Data::DefinitionPtr outputDefinition() const = 0;
    virtual std::list<Data::DefinitionPtr> const& errorDefinitions() const = 0;
    virtual std::list<Data::DefinitionPtr> errorDefinitionList() const = 0;
    virtual void Invoke(Data::ValuePtr const& input, std::shared_ptr<Core::AsyncActivation> const& activation,
                        Core::AsyncApiResultCb const& callback) const = 0;
    virtual ~AsyncApiMethod();
};

class RUXA_CORE_API AsyncApiInterface {
public:
    using Methods = std::list<std::shared_ptr<AsyncApiMethod const>>;
    static std::shared_ptr<AsyncApiInterface> GetInstance(std::shared_ptr<Core::InterfaceIdentifier const> const& id,
                                                          Methods const& methods);
    AsyncApiInterface(std::shared_ptr<Core::InterfaceIdentifier const> id, Methods methods)
        : id_(std::move(id)), methods_(std::move(methods)) {}

    std::shared_ptr<Core::InterfaceIdentifier const> const& identifier() const { return id_; }
    Methods const& methods() const { return methods_; }
    std::shared_ptr<AsyncApiMethod const> method(std::string const& name) const;

private:
    std::shared_ptr<Core::InterfaceIdentifier const> id_;
    Methods methods_;
};

// Checks of what crosses the provider boundary against the operation's definitions.
struct RUXA_CORE_API ApiMethodHelper {
    // False with `result` holding the refusal ("invalid argument" with the reasons).
    static bool ValidateInput(std::string const& method, Data::DefinitionPtr const& definition,
                              Data::ValuePtr const& input, std::shared_ptr<Core::MethodResult const>& result);
    // The output as a result, or "internal server error" with the reasons.
    static std::shared_ptr<Core::MethodResult const> ValidateOutput(std::string const& method,
                                                                    Data::DefinitionPtr const& definition,
                                                                    Data::ValuePtr const& output);
    // The error as a result; a declared error whose fields do not match its definition becomes
    // "internal server error" with the reasons. Undeclared errors pass unchanged.
    static std::shared_ptr<Core::MethodResult const> ValidateError(std::string const& method,
                                                                   std::list<Data::DefinitionPtr> const& definitions,
                                                                   std::shared_ptr<Data::ErrorValue const> const& error);
};

}  // namespace Ruxa::Provider

namespace Ruxa::Core {

// Calls providers bound in the same process: dispatches by service identifier and operation
// name. Each call gets its own duplicate of the caller's activation.
class RUXA_CORE_API InProcessInvoker final : public Stub::Invoker {
public:
    void Register(std::shared_ptr<Provider::AsyncApiInterface const> const& interface);
    void Unregister(std::string const& identifier);

    void Invoke(std::shared_ptr<MethodIdentifier const> const& method, Data::ValuePtr const& input,
                std::shared_ptr<AsyncActivation> const& activation, AsyncApiResultCb const& callback) override;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::shared_ptr<Provider::AsyncApiInterface const>> interfaces_;
};

// The error value the core runtime answers with on its own.
RUXA_CORE_API std::shared_ptr<Data::ErrorValue const> StandardError(std::string const& name,
                                                                   std::list<BaseMessage> const& messages = {});

// internal_server_error with no messages, as a call's final outcome: what a call is answered with
// when memory ran out for anything better. Made once as the library loads and never changed, so
// answering with it takes no memory; its error() is the error value alone.
RUXA_CORE_API std::shared_ptr<MethodResult const> const& InternalServerErrorResult();

}  // namespace Ruxa::Core
