#include "provider.h"

namespace Example {
namespace {

using Introspection::OperationSvc;
using DataType = OperationSvc::DataDefinitionEnumerations::DataType;
using Definition = OperationSvc::DataDefinition;

template <class E>
std::shared_ptr<Ruxa::Data::ErrorValue const> ErrorOf(std::string const& text) {
    std::list<Ruxa::BaseMessage> messages{Ruxa::BaseMessage("example.error", text, {})};
    auto native = std::make_shared<E>();
    std::list<std::shared_ptr<Com::Zelkor::Ruxa::Std::LocalizableMessage const>> list;
    list.push_back(std::make_shared<Com::Zelkor::Ruxa::Std::LocalizableMessage const>("example.error", text,
                                                                                       std::list<std::string>{}));
    native->messages(list);
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(*native, &value, problems);
    return std::static_pointer_cast<Ruxa::Data::ErrorValue const>(value);
}

DataType::EnumType KindOf(Ruxa::Data::DefinitionType t) {
    using T = Ruxa::Data::DefinitionType;
    switch (t) {
        case T::VOID: return DataType::VOID;
        case T::BOOLEAN: return DataType::BOOLEAN;
        case T::LONG: return DataType::LONG;
        case T::DOUBLE: return DataType::DOUBLE;
        case T::OPAQUE: return DataType::OPAQUE;
        case T::DYNAMIC_STRUCTURE: return DataType::DYNAMIC_STRUCTURE;
        case T::STRUCTURE: return DataType::STRUCTURE;
        case T::ERROR: return DataType::ERROR;
        case T::LIST: return DataType::LIST;
        case T::OPTIONAL:
        case T::UNION_CASE: return DataType::OPTIONAL;
        case T::STRUCTURE_REF: return DataType::STRUCTURE_REF;
        default: return DataType::STRING;  // strings, date-times, restricted strings
    }
}

}  // namespace

void PendingCalls::Add(std::string const& activation, Ruxa::AsyncResult<Ruxa::Void> const& result) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.insert_or_assign(activation, result);
}

bool PendingCalls::Cancel(std::string const& activation) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = calls_.find(activation);
    if (it == calls_.end()) return false;
    auto result = it->second;
    calls_.erase(it);
    lock.unlock();
    result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::Canceled>("The call was cancelled."));
    return true;
}

std::size_t PendingCalls::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void QuotaProvider::Get(std::string const& user, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                        Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) {
    if (user != "ada" && user != "grace") {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No quota for " + user + "."));
        return;
    }
    auto info = std::make_shared<Quotas::QuotaInfo>(user, user == "ada" ? 7 : 2, std::set<std::string>{"ssd"});
    info->limit(int64_t{10});
    result(info);
}

void QuotaProvider::List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                         Ruxa::AsyncResult<std::list<std::string>> const& result) {
    result.progress({1, 2, 1});
    result(std::list<std::string>{"ada", "grace"});
}

void QuotaProvider::Reserve(std::string const&, int64_t const& amount, boost::optional<std::string> const& note,
                            std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                            Ruxa::AsyncResult<Ruxa::Void> const& result) {
    if (amount <= 0) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::InvalidArgument>("The amount must be positive."));
        return;
    }
    if (note == std::string("slow")) {
        pending_->Add(activation->id(), result);
        return;
    }
    result(Ruxa::Void{});
}

void QuotaProvider::Update(std::shared_ptr<Quotas::QuotaInfo const> const& info,
                           std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                           Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) {
    result(info);
}

void ActivationManager::Cancel(std::string const& activationId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                               Ruxa::AsyncResult<Ruxa::Void> const& result) {
    if (!pending_->Cancel(activationId)) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No running call " + activationId + "."));
        return;
    }
    result(Ruxa::Void{});
}

void Catalog::Add(std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> interface) {
    std::lock_guard<std::mutex> lock(mutex_);
    interfaces_[interface->identifier()->name()] = std::move(interface);
}

std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> Catalog::Find(std::string const& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = interfaces_.find(id);
    return it == interfaces_.end() ? nullptr : it->second.lock();
}

std::set<std::string> Catalog::Services() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> ids;
    for (auto const& [id, interface] : interfaces_)
        if (!interface.expired()) ids.insert(id);
    return ids;
}

std::shared_ptr<Definition const> Describe(Ruxa::Data::DataDefinition const& definition) {
    using T = Ruxa::Data::DefinitionType;
    auto out = std::make_shared<Definition>(KindOf(definition.type()));
    switch (definition.type()) {
        case T::STRUCTURE:
        case T::ERROR: {
            auto const& s = static_cast<Ruxa::Data::StructDefinition const&>(definition);
            out->name(s.name());
            std::map<std::string, std::shared_ptr<Definition const>> fields;
            for (auto const& [name, field] : s.fields())
                if (field) fields.emplace(name, Describe(*field));
            out->fields(fields);
            break;
        }
        case T::STRUCTURE_REF:
            out->name(static_cast<Ruxa::Data::StructRefDefinition const&>(definition).name());
            break;
        case T::LIST:
            out->elementDefinition(Describe(*static_cast<Ruxa::Data::ListDefinition const&>(definition).element()));
            break;
        case T::OPTIONAL:
            out->elementDefinition(Describe(*static_cast<Ruxa::Data::OptionalDefinition const&>(definition).element()));
            break;
        case T::UNION_CASE:
            out->elementDefinition(Describe(*static_cast<Ruxa::Data::UnionCaseDefinition const&>(definition).element()));
            break;
        default: break;
    }
    return out;
}

void ProviderIntrospection::Get(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>> const& result) {
    // The checksum changes whenever the set of services does.
    std::string checksum;
    for (auto const& id : catalog_->Services()) checksum += std::to_string(std::hash<std::string>{}(id) % 97);
    result(std::make_shared<Introspection::ProviderSvc::Info const>(id_, checksum));
}

void ServiceIntrospection::List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                Ruxa::AsyncResult<std::set<std::string>> const& result) {
    result(catalog_->Services());
}

void ServiceIntrospection::Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                               Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>> const& result) {
    auto interface = catalog_->Find(id);
    if (!interface) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No service " + id + "."));
        return;
    }
    std::set<std::string> operations;
    for (auto const& m : interface->methods()) operations.insert(m->methodName());
    result(std::make_shared<Introspection::ServiceSvc::Info const>(operations));
}

void OperationIntrospection::List(std::string const& serviceId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                  Ruxa::AsyncResult<std::set<std::string>> const& result) {
    auto interface = catalog_->Find(serviceId);
    if (!interface) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No service " + serviceId + "."));
        return;
    }
    std::set<std::string> operations;
    for (auto const& m : interface->methods()) operations.insert(m->methodName());
    result(operations);
}

void OperationIntrospection::Get(std::string const& serviceId, std::string const& operationId,
                                 std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                 Ruxa::AsyncResult<std::shared_ptr<OperationSvc::Info const>> const& result) {
    auto interface = catalog_->Find(serviceId);
    auto method = interface ? interface->method(operationId) : nullptr;
    if (!method) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No operation " + serviceId + "." + operationId + "."));
        return;
    }
    std::list<std::shared_ptr<Definition const>> errors;
    for (auto const& e : method->errorDefinitions())
        if (e) errors.push_back(Describe(*e));
    result(std::make_shared<OperationSvc::Info const>(Describe(*method->inputDefinition()),
                                                      Describe(*method->outputDefinition()), errors));
}

void BindExampleProvider(Ruxa::Core::InProcessInvoker& invoker, std::string const& providerId) {
    auto pending = std::make_shared<PendingCalls>();
    auto catalog = std::make_shared<Catalog>();
    std::vector<std::shared_ptr<Ruxa::Provider::AsyncApiInterface>> bound{
        Quotas::QuotaSvc::AsyncServiceBinder::BindImplementation(std::make_shared<QuotaProvider>(pending)),
        Activation::ActivationManagerSvc::AsyncServiceBinder::BindImplementation(
            std::make_shared<ActivationManager>(pending)),
        Introspection::ProviderSvc::AsyncServiceBinder::BindImplementation(
            std::make_shared<ProviderIntrospection>(providerId, catalog)),
        Introspection::ServiceSvc::AsyncServiceBinder::BindImplementation(
            std::make_shared<ServiceIntrospection>(catalog)),
        Introspection::OperationSvc::AsyncServiceBinder::BindImplementation(
            std::make_shared<OperationIntrospection>(catalog))};
    for (auto const& interface : bound) {
        catalog->Add(interface);
        invoker.Register(interface);
    }
}

}  // namespace Example
