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
#include <tuple>
#include <type_traits>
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
    // Keeps the call; once the calls are closed, answers it at once with "service_unavailable".
    void Add(std::string const& activation, Ruxa::AsyncResult<Ruxa::Void> const& result);
    // Completes every call under the identifier with "canceled", or with internal_server_error
    // when no memory is left to make that; false when none runs. Nothing of its own fails: what
    // comes out of it is a client's callback's exception. Each call is answered all the same,
    // and the first such exception is rethrown then.
    bool Cancel(std::string const& activation);
    // The services through which the calls run or are cancelled are unbound: answers every call
    // kept with "service_unavailable" (internal_server_error without memory), and each later one
    // as it comes. What a client's callback throws here is dropped: no one is left to take it.
    void Close() noexcept;
    std::size_t size() const;

private:
    using Calls = std::multimap<std::string, Ruxa::AsyncResult<Ruxa::Void>>;

    mutable std::mutex mutex_;
    Calls calls_;
    bool closed_ = false;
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

// Describes the bound services from their own method objects. Each service is registered through
// a handle that only the invoker keeps, so the handle lives exactly as long as the registration;
// the catalogue holds handles and interfaces weakly, since the introspection services it serves
// are among them, and a service is listed while its handle lives, whoever still holds the
// interface.
class Catalog {
public:
    void Add(std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> const& handle,
             std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> const& interface);
    // The interface while it is registered, else null.
    std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> Find(std::string const& id) const;
    std::set<std::string> Services() const;

private:
    struct Entry {
        std::weak_ptr<Ruxa::Provider::AsyncApiInterface const> handle;
        std::weak_ptr<Ruxa::Provider::AsyncApiInterface const> interface;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> interfaces_;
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

using MetaTypePtr = std::shared_ptr<Metamodel::Type const>;
using BuiltinKind = Metamodel::TypeEnumerations::BuiltinType::EnumType;
using GenericKind = Metamodel::GenericInstantiationEnumerations::GenericType::EnumType;
using NoMetadata = std::map<std::string, std::shared_ptr<Metamodel::ElementMap const>>;
using MetaFields = std::list<std::shared_ptr<Metamodel::FieldInfo const>>;
using MetaOperations = std::map<std::string, std::shared_ptr<Metamodel::OperationInfo const>>;

MetaTypePtr BuiltinType(BuiltinKind builtin);
// A structure or an enumeration, by the resource type of its kind and its wire name.
MetaTypePtr UserDefinedType(std::string const& resourceType, std::string const& id);
// A list, optional or set of `element`, or a map from `element` to `value`.
MetaTypePtr GenericType(GenericKind generic, MetaTypePtr const& element, MetaTypePtr const& value = nullptr);
MetaFields::value_type FieldOf(std::string const& name, MetaTypePtr const& type);

// The structures and enumerations that described types name, for the description to cover in
// their turn, by wire name.
struct MetTypes {
    struct Structure {
        bool error;
        MetaFields (*fields)(MetTypes&);
    };
    std::map<std::string, Structure> structures;
    std::map<std::string, Enumeration> enumerations;
};

// A native type of the generated code in the metamodel's terms. Its definition would show a set
// as a list and an enumeration as a string; the native type tells them apart.
template <class T, class = void>
struct MetaType;

template <class T>
MetaTypePtr MetaTypeOf(MetTypes& met) {
    return MetaType<T>::Get(met);
}

// A structure's fields, or an operation input's parameters, in the order its field table gives
// them: the order in which they are declared.
template <class S>
MetaFields FieldsOf(MetTypes& met) {
    MetaFields fields;
    std::apply(
        [&](auto const&... m) {
            (fields.push_back(FieldOf(m.name, MetaTypeOf<typename std::decay_t<decltype(m)>::Type>(met))), ...);
        },
        Ruxa::Data::Fields<S>::members);
    return fields;
}

template <BuiltinKind B>
struct MetaBuiltin {
    static MetaTypePtr Get(MetTypes&) { return BuiltinType(B); }
};
template <> struct MetaType<Ruxa::Void> : MetaBuiltin<BuiltinKind::VOID> {};
template <> struct MetaType<bool> : MetaBuiltin<BuiltinKind::BOOLEAN> {};
template <> struct MetaType<int64_t> : MetaBuiltin<BuiltinKind::LONG> {};
template <> struct MetaType<double> : MetaBuiltin<BuiltinKind::DOUBLE> {};
template <> struct MetaType<std::string> : MetaBuiltin<BuiltinKind::STRING> {};
template <> struct MetaType<Ruxa::DateTime> : MetaBuiltin<BuiltinKind::DATE_TIME> {};
template <> struct MetaType<Ruxa::Data::Opaque> : MetaBuiltin<BuiltinKind::OPAQUE> {};
template <> struct MetaType<Ruxa::Data::DynamicStructure> : MetaBuiltin<BuiltinKind::DYNAMIC_STRUCTURE> {};

template <class E>
struct MetaType<E, std::enable_if_t<std::is_base_of_v<Ruxa::Enum, E>>> {
    static MetaTypePtr Get(MetTypes& met) {
        auto const id = Ruxa::Data::TypeInfo<E>::name();
        met.enumerations.try_emplace(id, EnumerationOf<E>());
        return UserDefinedType(Metamodel::EnumerationSvc::Constants::RESOURCE_TYPE, id);
    }
};

template <class S>
struct MetaType<std::shared_ptr<S const>> {
    static MetaTypePtr Get(MetTypes& met) {
        auto const id = Ruxa::Data::TypeInfo<S>::name();
        bool const error = std::is_base_of_v<Ruxa::Data::Specializable, S>;
        met.structures.try_emplace(id, MetTypes::Structure{error, &FieldsOf<S>});
        return UserDefinedType(Metamodel::StructureSvc::Constants::RESOURCE_TYPE, id);
    }
};

template <class G, GenericKind K>
struct MetaGeneric {
    static MetaTypePtr Get(MetTypes& met) { return GenericType(K, MetaTypeOf<typename G::value_type>(met)); }
};
template <class T>
struct MetaType<std::list<T>> : MetaGeneric<std::list<T>, GenericKind::LIST> {};
template <class T>
struct MetaType<std::set<T>> : MetaGeneric<std::set<T>, GenericKind::SET> {};
template <class T>
struct MetaType<boost::optional<T>> : MetaGeneric<boost::optional<T>, GenericKind::OPTIONAL> {};
template <class S>
struct MetaType<Ruxa::OptionalPtr<S const>> {
    static MetaTypePtr Get(MetTypes& met) {
        return GenericType(GenericKind::OPTIONAL, MetaTypeOf<std::shared_ptr<S const>>(met));
    }
};
template <class T>
struct MetaType<std::map<std::string, T>> {
    static MetaTypePtr Get(MetTypes& met) {
        return GenericType(GenericKind::MAP, MetaTypeOf<std::string>(met), MetaTypeOf<T>(met));
    }
};

// An operation as its generated code declares it: its parameters in their places, its result
// and its declared errors in order.
template <class Method, class Input, class Result, class... Errors>
std::shared_ptr<Metamodel::OperationInfo const> OperationOf(Ruxa::Provider::Operation<Method, Input, Result, Errors...>*,
                                                            MetTypes& met) {
    MetaFields params;
    if constexpr (!std::is_same_v<Input, Ruxa::OperationInput>) params = FieldsOf<Input>(met);
    std::list<std::shared_ptr<Metamodel::ErrorInfo const>> errors;
    (..., (MetaTypeOf<std::shared_ptr<Errors const>>(met),
           errors.push_back(std::make_shared<Metamodel::ErrorInfo const>(Ruxa::Data::TypeInfo<Errors>::name(), ""))));
    auto output = std::make_shared<Metamodel::OperationResultInfo const>(MetaTypeOf<Result>(met), NoMetadata{}, "");
    return std::make_shared<Metamodel::OperationInfo const>(Method::methodName(), params, output, errors, NoMetadata{},
                                                            "");
}

template <class... Ops>
MetaOperations OperationsIn(std::tuple<Ops...>*, MetTypes& met) {
    MetaOperations operations;
    (operations.emplace(Ops::Descriptor::methodName(), OperationOf(static_cast<Ops*>(nullptr), met)), ...);
    return operations;
}

template <class Svc>
MetaOperations OperationsOf(MetTypes& met) {
    return OperationsIn(static_cast<typename Ruxa::Provider::Operations<Svc>::Methods*>(nullptr), met);
}

// A bound service, with the package it belongs to, the resource type its operations are about
// (empty when it has none), and its operations as its generated code declares them.
struct BoundService {
    std::string package;
    std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> interface;
    std::string resourceType;
    MetaOperations (*operations)(MetTypes&);
};

// Binds `implementation` (null for a service without operations) as a service of `package`.
template <class Svc>
BoundService Bound(std::string package, std::shared_ptr<typename Svc::AsyncServiceInterface> const& implementation,
                   std::string resourceType = "") {
    return {std::move(package), Svc::AsyncServiceBinder::BindImplementation(implementation), std::move(resourceType),
            &OperationsOf<Svc>};
}

// A component of the provider: what it is for and the services it is made of. A package belongs
// to the first component whose services' types need it, and that component describes it whole,
// with the types a later component meets in it: the package service gives one description a
// package.
struct Component {
    std::string id;
    std::string documentation;
    std::vector<BoundService> services;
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

// Describes the components from what their services really offer: the generated code of each
// bound operation gives its parameters in their places, its result and its errors, and leads to
// the structures and enumerations those name, field by field. A type belongs to the known package whose identifier begins its name, or else
// to the package its name names without its last part.
Description Describe(std::vector<Component> const& components);

// Binds every service of the example provider and registers it with `invoker`. When the quota
// service or the activation manager is unregistered, or replaced by binding again, the calls
// still running are answered "service_unavailable", and so is each slow reservation made after.
void BindExampleProvider(Ruxa::Core::InProcessInvoker& invoker, std::string const& providerId);

}  // namespace Example
