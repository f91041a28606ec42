#pragma once
// An example provider: the quota service, the activation service that cancels its slow calls,
// and the introspection services describing whatever the provider has bound.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_activation.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_introspection.h>

namespace Example {

namespace Quotas = Com::Zelkor::Ruxa::Example::Quotas;
namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;
namespace Activation = Com::Zelkor::Ruxa::Std::Activation;

// Calls that are still running, by activation identifier, so they can be cancelled.
class PendingCalls {
public:
    void Add(std::string const& activation, Ruxa::AsyncResult<Ruxa::Void> const& result);
    // Completes the call with "canceled"; false when no such call runs.
    bool Cancel(std::string const& activation);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Ruxa::AsyncResult<Ruxa::Void>> calls_;
};

class QuotaProvider final : public Quotas::QuotaSvc::AsyncServiceInterface {
public:
    explicit QuotaProvider(std::shared_ptr<PendingCalls> pending) : pending_(std::move(pending)) {}

    void Get(std::string const& user, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) override;
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override;
    // A reservation with the note "slow" waits until it is cancelled.
    void Reserve(std::string const& user, int64_t const& amount, boost::optional<std::string> const& note,
                 std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                 Ruxa::AsyncResult<Ruxa::Void> const& result) override;
    void Update(std::shared_ptr<Quotas::QuotaInfo const> const& info,
                std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) override;

private:
    std::shared_ptr<PendingCalls> pending_;
};

class ActivationManager final : public Activation::ActivationManagerSvc::AsyncServiceInterface {
public:
    explicit ActivationManager(std::shared_ptr<PendingCalls> pending) : pending_(std::move(pending)) {}
    void Cancel(std::string const& activationId, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override;

private:
    std::shared_ptr<PendingCalls> pending_;
};

// Describes the bound services from their own method objects. It holds them weakly: the
// introspection services it serves are among them.
class Catalog {
public:
    void Add(std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> interface);
    std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> Find(std::string const& id) const;
    std::set<std::string> Services() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::weak_ptr<Ruxa::Provider::AsyncApiInterface const>> interfaces_;
};

// A definition of the core runtime in its introspection form.
std::shared_ptr<Introspection::OperationSvc::DataDefinition const> Describe(Ruxa::Data::DataDefinition const& definition);

class ProviderIntrospection final : public Introspection::ProviderSvc::AsyncServiceInterface {
public:
    ProviderIntrospection(std::string id, std::shared_ptr<Catalog> catalog) : id_(std::move(id)), catalog_(std::move(catalog)) {}
    void Get(std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>> const& result) override;

private:
    std::string id_;
    std::shared_ptr<Catalog> catalog_;
};

class ServiceIntrospection final : public Introspection::ServiceSvc::AsyncServiceInterface {
public:
    explicit ServiceIntrospection(std::shared_ptr<Catalog> catalog) : catalog_(std::move(catalog)) {}
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override;
    void Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>> const& result) override;

private:
    std::shared_ptr<Catalog> catalog_;
};

class OperationIntrospection final : public Introspection::OperationSvc::AsyncServiceInterface {
public:
    explicit OperationIntrospection(std::shared_ptr<Catalog> catalog) : catalog_(std::move(catalog)) {}
    void List(std::string const& serviceId, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override;
    void Get(std::string const& serviceId, std::string const& operationId,
             std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<Introspection::OperationSvc::Info const>> const& result) override;

private:
    std::shared_ptr<Catalog> catalog_;
};

// Binds every service of the example provider and registers it with `invoker`.
void BindExampleProvider(Ruxa::Core::InProcessInvoker& invoker, std::string const& providerId);

}  // namespace Example
