#pragma once
// An example provider: the quota service, the activation service that cancels its slow calls,
// the introspection services describing whatever the provider has bound, and the metamodel
// services, through which it describes its components, packages, services, operations,
// structures and enumerations, and manages the sources of metadata. The component services of
// the authentication, privilege and routing packages, and the command and namespace services
// of the command-line package, publish the rest of the quota service's metadata.

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/metadata_authentication.h>
#include <ruxa/packages/metadata_cli.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/metadata_privilege.h>
#include <ruxa/packages/metadata_routing.h>
#include <ruxa/packages/std_activation.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_introspection.h>

namespace Example {

namespace Quotas = Com::Zelkor::Ruxa::Example::Quotas;
namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;
namespace Activation = Com::Zelkor::Ruxa::Std::Activation;
namespace Metamodel = Com::Zelkor::Ruxa::Metadata::Metamodel;
namespace Authentication = Com::Zelkor::Ruxa::Metadata::Authentication;
namespace Privilege = Com::Zelkor::Ruxa::Metadata::Privilege;
namespace Routing = Com::Zelkor::Ruxa::Metadata::Routing;
namespace Cli = Com::Zelkor::Ruxa::Metadata::Cli;

// Calls that are still running, by activation identifier, so they can be cancelled. Several calls
// may share one identifier: every call made without an activation carries the default one's.
class PendingCalls {
public:
    void Add(std::string const& activation, Ruxa::AsyncResult<Ruxa::Void> const& result);
    // Completes every call under the identifier with "canceled"; false when none runs. Each call
    // is answered, whatever a client's callback throws; the first such exception is then rethrown.
    bool Cancel(std::string const& activation);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::multimap<std::string, Ruxa::AsyncResult<Ruxa::Void>> calls_;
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

// The provider's description of itself, in the metamodel's terms.

// A bound service, with the package it belongs to and the resource type its operations are
// about (empty when it has none).
struct BoundService {
    std::string package;
    std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> interface;
    std::string resourceType;
};

// An enumeration: its wire name and its values.
struct Enumeration {
    std::string id;
    std::list<std::string> values;
};

// An enumeration as its generated class knows it.
template <class E>
Enumeration EnumerationOf() {
    Enumeration e{Ruxa::Data::TypeInfo<E>::name(), {}};
    for (int32_t i = 0; i < E::count; ++i) e.values.emplace_back(E::Strings::values[i]);
    return e;
}

// A component of the provider: what it is for, the services it is made of, and the
// enumerations its types use (a definition shows an enumeration as a plain string, so these
// are named here).
struct Component {
    std::string id;
    std::string documentation;
    std::vector<BoundService> services;
    std::vector<Enumeration> enumerations;
};

// What the metamodel services serve, by identifier.
struct Description {
    template <class Info>
    using ById = std::map<std::string, std::shared_ptr<Info const>>;
    ById<Metamodel::ComponentData> components;
    ById<Metamodel::PackageInfo> packages;
    ById<Metamodel::ServiceInfo> services;
    ById<Metamodel::StructureInfo> structures;
    ById<Metamodel::EnumerationInfo> enumerations;
    // The structures each resource type is modelled by: what its services' operations return.
    std::map<std::string, std::set<std::string>> resources;
};

// Describes the components from what their services really offer: the definitions of each bound
// operation give its parameters, result and errors, and lead to the structures those mention,
// field by field. A type belongs to the known package whose identifier begins its name, or else
// to the package its name names without its last part.
Description Describe(std::vector<Component> const& components);

// Binds every service of the example provider and registers it with `invoker`.
void BindExampleProvider(Ruxa::Core::InProcessInvoker& invoker, std::string const& providerId);

}  // namespace Example
