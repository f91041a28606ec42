/*
 * Serves an example quota service, a canceller for its slow calls, and the services by which the
 * provider describes itself. BindExampleProvider ties them together: it makes the service objects
 * around shared state, computes the description from the bound services, and then registers each
 * of them under a handle of its own. The introspection services read the Catalog at every call and
 * so follow what is registered, while the metamodel services read one Description, filled once. A
 * slow reservation waits in PendingCalls until it is cancelled or a handle that closes them is
 * released. Code that takes a mutex lets it go before answering, since a client's callback may
 * call back in.
 */
#include "provider.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <sstream>
#include <vector>

namespace Example {
namespace {

using Introspection::OperationSvc;
using DataType = OperationSvc::DataDefinitionEnumerations::DataType;
using Definition = OperationSvc::DataDefinition;

// Makes an error of the standard type E in the form that a result's error takes. The text becomes
// one localizable message under the id "example.error" without arguments, the native error
// receives it as a list of one, and the adapter turns the native object into a value. Both the
// quota service and the describing services report their errors through this.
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
    // The cast is not checked, so E must be a type that the adapter turns into an ErrorValue. A
    // value left null stays null through the cast, and that is what ErrorOrInternal tests for.
    return std::static_pointer_cast<Ruxa::Data::ErrorValue const>(value);
}

// Gives the kind that introspection reports for a runtime definition; Describe and OptionFor both
// go by it. The mapping loses detail: a union case is shown as OPTIONAL, and a type without a case
// of its own as STRING. A definition type added to the runtime would therefore show up as STRING
// until it gets a case here.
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

namespace {

// The error to answer calls with, or internal_server_error, made as the library loads, when
// there is no memory to make it.
template <class E>
std::shared_ptr<Ruxa::Data::ErrorValue const> ErrorOrInternal(char const* text) {
    // The text comes in as a char pointer so that the std::string ErrorOf takes is made within
    // this try, where a lack of memory for it is caught as well. A null error also ends in the
    // fallback. An exception other than bad_alloc goes on to the caller.
    try {
        if (auto error = ErrorOf<E>(text)) return error;
    } catch (std::bad_alloc const&) {
    }
    return Ruxa::Core::InternalServerErrorResult()->error();
}

// Answers each call, whatever a client's callback throws: no one else holds them any more. The
// first exception goes on to the caller then (any further one is dropped).
template <class Calls>
void AnswerEach(Calls const& calls, std::shared_ptr<Ruxa::Data::ErrorValue const> const& error) {
    // Holds the first exception until the loop is over. With three calls of which the first two
    // throw, the third is still answered, the first exception is rethrown at the end and the
    // second is lost.
    std::exception_ptr thrown;
    for (auto const& call : calls) {
        try {
            call.second.error(error);
        } catch (...) {
            if (!thrown) thrown = std::current_exception();
        }
    }
    if (thrown) std::rethrow_exception(thrown);
}

}  // namespace

// Keeps a call under its activation's identifier to be answered later by Cancel or Close. Once the
// calls are closed nothing is kept any more, and the call is answered here at once with
// ServiceUnavailable.
void PendingCalls::Add(std::string const& activation, Ruxa::AsyncResult<Ruxa::Void> const& result) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The test and the insertion share one lock with Close. A call is thus either in the map
        // when Close takes it over, or it finds closed_ set; it cannot slip in between and stay
        // unanswered. The error is given after the block, when the lock is released.
        if (!closed_) {
            calls_.emplace(activation, result);
            return;
        }
    }
    result.error(ErrorOrInternal<Com::Zelkor::Ruxa::Std::Errors::ServiceUnavailable>("The service was unbound."));
}

// True when at least one call was kept under the activation and has been answered with Canceled,
// false when none was. If a client's callback throws, the exception leaves this method, but only
// after all the calls taken out were answered.
bool PendingCalls::Cancel(std::string const& activation) {
    // The calls' own nodes move here: taking them out takes no memory, so a call is either still
    // kept or in hand to be answered.
    Calls cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The range covers all calls kept under the identifier. The iterator has to step on before
        // its node is extracted: afterwards it would point to an element that is no longer in
        // calls_, and could not lead to the next one.
        auto [first, last] = calls_.equal_range(activation);
        while (first != last) cancelled.insert(cancelled.end(), calls_.extract(first++));
    }
    if (cancelled.empty()) return false;
    // Answered outside the lock: a client's callback may start another call.
    AnswerEach(cancelled, ErrorOrInternal<Com::Zelkor::Ruxa::Std::Errors::Canceled>("The call was cancelled."));
    return true;
}

// Ends the keeping of calls for good and answers those that are left. It may run more than once,
// as the handles of two services lead here: the second run finds an empty map and answers nothing.
void PendingCalls::Close() noexcept {
    Calls left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Setting the flag and emptying the map are one step under the lock, which is what Add
        // relies on. The swap moves no single call and takes no memory, so this part cannot fail
        // halfway.
        closed_ = true;
        left.swap(calls_);
    }
    // An exception that left this noexcept method would end the program, and it runs while a
    // handle is being released, where no caller could take it. What a client's callback throws is
    // dropped here, after AnswerEach has gone through all the calls.
    try {
        AnswerEach(left, ErrorOrInternal<Com::Zelkor::Ruxa::Std::Errors::ServiceUnavailable>("The service was unbound."));
    } catch (...) {
    }
}

// The number of calls waiting at this moment; another thread may add or cancel one before the
// caller looks at it.
std::size_t PendingCalls::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

// Knows exactly two users, spelled in lower case; another name, the empty one included, is
// answered with NotFound. The names are repeated in List, so a user added in one place has to be
// added in the other.
void QuotaProvider::Get(std::string const& user, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                        Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) {
    if (user != "ada" && user != "grace") {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No quota for " + user + "."));
        return;
    }
    // The second figure is 7 for "ada" and 2 for "grace"; the set {"ssd"} and the limit of 10 are
    // the same for both. The object is made anew for each call, so nothing is shared between
    // answers.
    auto info = std::make_shared<Quotas::QuotaInfo>(user, user == "ada" ? 7 : 2, std::set<std::string>{"ssd"});
    info->limit(int64_t{10});
    result(info);
}

void QuotaProvider::List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                         Ruxa::AsyncResult<std::list<std::string>> const& result) {
    result.progress({1, 2, 1});
    result(std::list<std::string>{"ada", "grace"});
}

// Answers in one of three ways and stores no reservation, so a later Get gives the same figures as
// before. The user's name is not looked at: a reservation for an unknown user succeeds as well.
void QuotaProvider::Reserve(std::string const&, int64_t const& amount, boost::optional<std::string> const& note,
                            std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                            Ruxa::AsyncResult<Ruxa::Void> const& result) {
    // Comes before the look at the note, so that a call with the amount 0 and the note "slow" is
    // refused at once and is not kept waiting. The smallest amount that passes is 1.
    if (amount <= 0) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::InvalidArgument>("The amount must be positive."));
        return;
    }
    // An absent note compares unequal to a string, so it needs no test of its own. The comparison
    // is exact: "Slow" or "slow " is answered right away like other notes.
    if (note == std::string("slow")) {
        // The method returns without an answer. The call stays open until the ActivationManager
        // cancels this activation's identifier or the pending calls are closed; if they are closed
        // already, Add answers it itself.
        pending_->Add(activation->id(), result);
        return;
    }
    result(Ruxa::Void{});
}

// Answers with the very quota it was given and keeps nothing of it: a Get after an Update still
// returns the fixed figures.
void QuotaProvider::Update(std::shared_ptr<Quotas::QuotaInfo const> const& info,
                           std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                           Ruxa::AsyncResult<std::shared_ptr<Quotas::QuotaInfo const>> const& result) {
    result(info);
}

// Cancels through the PendingCalls it shares with the quota service. Only a slow reservation is
// ever kept there, so the identifier of a call that was already answered gets NotFound: cancelling
// the same call twice gives success the first time and NotFound the second.
void ActivationManager::Cancel(std::string const& activationId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                               Ruxa::AsyncResult<Ruxa::Void> const& result) {
    bool found = false;
    try {
        found = pending_->Cancel(activationId);
    } catch (...) {
        // Only a cancelled call's client throws there, once every call was answered: the cancel
        // succeeded. The exception goes on to the invoker once the canceller has its answer.
        result(Ruxa::Void{});
        throw;
    }
    if (!found) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No running call " + activationId + "."));
        return;
    }
    result(Ruxa::Void{});
}

// Notes a service under its interface's name. A service added under a name already present
// replaces the earlier entry, so registering a service again after its release makes it visible
// again.
void Catalog::Add(std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> const& handle,
                  std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> const& interface) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The entry holds neither pointer strongly, as the expired and lock calls on them in Find
    // show. The catalogue therefore keeps no service alive, and it notices the end of a
    // registration by the handle running out.
    interfaces_[interface->identifier()->name()] = Entry{handle, interface};
}

// Gives the interface of a service that is still registered, or null. The pointer returned is a
// strong one and keeps the interface alive for as long as the caller holds it.
std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> Catalog::Find(std::string const& id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = interfaces_.find(id);
    // The handle decides whether the service counts as registered, because the interface itself
    // may live on in someone else's hands. What is returned is the interface and not the handle: a
    // caller that held the handle would put off the end of the registration.
    if (it == interfaces_.end() || it->second.handle.expired()) return nullptr;
    return it->second.interface.lock();
}

// Lists the services whose handle still lives. Entries that have run out are passed over but stay
// in the map, so the map may be larger than the set returned.
std::set<std::string> Catalog::Services() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::set<std::string> ids;
    for (auto const& [id, entry] : interfaces_)
        if (!entry.handle.expired()) ids.insert(id);
    return ids;
}

// Turns a runtime definition into the form that introspection sends, going down through its parts.
// A list of optional strings becomes LIST, whose element is OPTIONAL, whose element is STRING.
// Types without parts end the descent with their kind alone. The outcome consists of new objects
// and holds nothing of the definition.
std::shared_ptr<Definition const> Describe(Ruxa::Data::DataDefinition const& definition) {
    using T = Ruxa::Data::DefinitionType;
    auto out = std::make_shared<Definition>(KindOf(definition.type()));
    switch (definition.type()) {
        case T::STRUCTURE:
        case T::ERROR: {
            auto const& s = static_cast<Ruxa::Data::StructDefinition const&>(definition);
            out->name(s.name());
            std::map<std::string, std::shared_ptr<Definition const>> fields;
            // A field without a definition is left out of the description, so that the recursive
            // call has something to dereference.
            for (auto const& [name, field] : s.fields())
                if (field) fields.emplace(name, Describe(*field));
            out->fields(fields);
            break;
        }
        // Only the name is given, and the structure behind it is not followed. The descent ends
        // here, so a structure that is mentioned by reference is not written out within another
        // one.
        case T::STRUCTURE_REF:
            out->name(static_cast<Ruxa::Data::StructRefDefinition const&>(definition).name());
            break;
        case T::LIST:
            out->elementDefinition(Describe(*static_cast<Ruxa::Data::ListDefinition const&>(definition).element()));
            break;
        case T::OPTIONAL:
            out->elementDefinition(Describe(*static_cast<Ruxa::Data::OptionalDefinition const&>(definition).element()));
            break;
        // KindOf reports a union case as OPTIONAL, so it gets an element like an optional does. A
        // client sees no difference between the two.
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
    // The identifiers come sorted out of a set, so the text does not depend on the order in which
    // the services were registered. With no service registered it is empty.
    for (auto const& id : catalog_->Services()) checksum += std::to_string(std::hash<std::string>{}(id) % 97);
    result(std::make_shared<Introspection::ProviderSvc::Info const>(id_, checksum));
}

namespace {

// The names of a registered service's operations. The interface is let go before the caller
// answers: the client's callback may unregister the service and ask again.
boost::optional<std::set<std::string>> OperationsOf(Catalog const& catalog, std::string const& id) {
    auto const interface = catalog.Find(id);
    // None stands for a service that is not registered, which the callers answer with NotFound. A
    // registered service without operations gives an empty set instead, and that is a proper
    // answer.
    if (!interface) return boost::none;
    std::set<std::string> operations;
    for (auto const& m : interface->methods()) operations.insert(m->methodName());
    return operations;
}

}  // namespace

void ServiceIntrospection::List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                Ruxa::AsyncResult<std::set<std::string>> const& result) {
    result(catalog_->Services());
}

void ServiceIntrospection::Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                               Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>> const& result) {
    auto const operations = OperationsOf(*catalog_, id);
    if (!operations) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No service " + id + "."));
        return;
    }
    result(std::make_shared<Introspection::ServiceSvc::Info const>(*operations));
}

void OperationIntrospection::List(std::string const& serviceId, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                  Ruxa::AsyncResult<std::set<std::string>> const& result) {
    auto operations = OperationsOf(*catalog_, serviceId);
    if (!operations) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No service " + serviceId + "."));
        return;
    }
    result(std::move(*operations));
}

// Describes one operation by its input, its output and the errors it declares. An unknown service
// and an unknown operation of a known service end in the same NotFound, as both leave `info`
// empty.
void OperationIntrospection::Get(std::string const& serviceId, std::string const& operationId,
                                 std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                                 Ruxa::AsyncResult<std::shared_ptr<OperationSvc::Info const>> const& result) {
    // The service and its operation are let go before the answer, as in the others above.
    std::shared_ptr<OperationSvc::Info const> info;
    // The interface and the method live only within these nested conditions, so both are released
    // by the time the result is given below. `info` can outlast them because Describe copies what
    // it needs into objects of its own.
    if (auto const interface = catalog_->Find(serviceId)) {
        if (auto const method = interface->method(operationId)) {
            std::list<std::shared_ptr<Definition const>> errors;
            for (auto const& e : method->errorDefinitions())
                if (e) errors.push_back(Describe(*e));
            info = std::make_shared<OperationSvc::Info const>(Describe(*method->inputDefinition()),
                                                              Describe(*method->outputDefinition()), errors);
        }
    }
    if (!info) {
        result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>("No operation " + serviceId + "." + operationId + "."));
        return;
    }
    result(info);
}

// ---- The metamodel: how the provider describes itself ----

using Builtin = Metamodel::TypeEnumerations::BuiltinType;
using Category = Metamodel::TypeEnumerations::Category;
using Generic = Metamodel::GenericInstantiationEnumerations::GenericType;

// This and the next two functions make the three forms of a metamodel type. Each sets the category
// together with the one member that belongs to it, here builtinType; a reader goes by the
// category, so the two have to be changed together.
MetaTypePtr BuiltinType(Builtin::EnumType builtin) {
    return std::make_shared<Metamodel::Type const>(Metamodel::Type(Category::BUILTIN).builtinType(Builtin(builtin)));
}

// Refers to a structure or an enumeration by its identifier and does not hold its description. The
// resource type tells which of the two it is, and AddService uses it to pick out the structures
// among the operations' results.
MetaTypePtr UserDefinedType(std::string const& resourceType, std::string const& id) {
    auto type = std::make_shared<Metamodel::UserDefinedType const>(resourceType, id);
    return std::make_shared<Metamodel::Type const>(Metamodel::Type(Category::USER_DEFINED).userDefinedType(type));
}

// `element` has two roles. For a map from strings to numbers it is the key type, string, and
// `value` is the number type; for the other generic types, such as a list, it is the element type
// and `value` is not looked at.
MetaTypePtr GenericType(Generic::EnumType generic, MetaTypePtr const& element, MetaTypePtr const& value) {
    Metamodel::GenericInstantiation instance(generic);
    if (generic == Generic::MAP) {
        instance.mapKeyType(element).mapValueType(value);
    } else {
        instance.elementType(element);
    }
    return std::make_shared<Metamodel::Type const>(Metamodel::Type(Category::GENERIC).genericInstantiation(
        std::make_shared<Metamodel::GenericInstantiation const>(instance)));
}

MetaFields::value_type FieldOf(std::string const& name, MetaTypePtr const& type) {
    return std::make_shared<Metamodel::FieldInfo const>(name, type, NoMetadata{}, "");
}

namespace {

using Ruxa::Data::DataDefinition;
using Ruxa::Data::DefinitionType;
using Ruxa::Data::StructDefinition;
using Call = std::shared_ptr<Ruxa::Core::AsyncActivation> const&;

std::shared_ptr<Ruxa::Data::ErrorValue const> NotFound(std::string const& text) {
    return ErrorOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>(text);
}

// Hashes the text of the component in its value form and writes the hash in hexadecimal. A
// component that gives no value hashes the empty text. The standard promises equal results of
// std::hash only within one run of a program, so fingerprints from different runs should not be
// relied on to match.
std::string Fingerprint(Metamodel::ComponentInfo const& info) {
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(info, &value, problems);
    std::ostringstream text;
    text << std::hex << std::hash<std::string>{}(value ? value->ToString() : std::string());
    return text.str();
}

// Gathers a Description in a fixed order: the constructor sees all components, Add takes them one
// by one, and Finish puts the packages and components together. Describing a service or structure
// records the types it mentions in met_, and Add works through those that out_ does not have yet.
// The order of the Add calls matters, since a package belongs to the first component that needs
// it.
class Describer {
public:
    // The packages of all services are noted before the first Add. PackageOf can then recognise a
    // type of a package that only a later component binds, and does not have to guess the package
    // from the type's name.
    explicit Describer(std::vector<Component> const& components) {
        for (auto const& component : components)
            for (auto const& service : component.services) servicePackages_.insert(service.package);
    }

    void Add(Component const& component) {
        for (auto const& bound : component.services) AddService(component.id, bound);
        // Describing a structure may meet further ones. What an earlier component met is its own,
        // and so is a type met in a package an earlier component needed.
        for (bool more = true; more;) {
            // Each pass describes one structure and starts over from the beginning, because a type
            // met on the way may sort before the current one. A described identifier is skipped,
            // so structures that refer to each other do not keep the loop going. It ends with the
            // first pass that finds nothing new.
            more = false;
            for (auto const& [id, structure] : met_.structures) {
                if (out_.structures.count(id)) continue;
                AddStructure(component.id, id, structure);
                more = true;
                break;  // describing it may have added to the map
            }
        }
        // Runs after the structures, when all types that the component leads to have been met.
        // Describing an enumeration adds nothing to met_, so a single pass is enough.
        for (auto const& [id, e] : met_.enumerations) {
            if (out_.enumerations.count(id)) continue;
            std::list<std::shared_ptr<Metamodel::EnumerationValueInfo const>> values;
            for (auto const& value : e.values)
                values.push_back(std::make_shared<Metamodel::EnumerationValueInfo const>(value, NoMetadata{}, ""));
            auto info = std::make_shared<Metamodel::EnumerationInfo const>(ShortName(id), values, NoMetadata{}, "");
            // The same object goes to two places: into its package, from which Finish builds the
            // PackageInfo, and into out_, where the enumeration service finds it by identifier and
            // where the test above sees that it is done. Structures and services are stored in the
            // same way.
            Package(PackageOf(id), component.id).enumerations[id] = info;
            out_.enumerations[id] = info;
        }
        components_.push_back(component);
    }

    // Ends the work and moves the Description out, so the Describer is not to be used afterwards.
    // It has to come after the last Add, since a package takes over its draft as it stands now.
    Description Finish() {
        for (auto const& [id, draft] : packages_) {
            // PackageOf accepts only a package that is shorter than the name, so a package is not
            // taken for its own. Where no known package begins it,
            // "com.zelkor.ruxa.example.quotas" has "com.zelkor.ruxa.example" before its last part,
            // and its short name is "quotas".
            out_.packages[id] = std::make_shared<Metamodel::PackageInfo const>(
                ShortName(id), draft.structures, draft.enumerations, draft.services, NoMetadata{}, "");
        }
        // Comes after the packages because a component holds the finished PackageInfo objects. The
        // fingerprint in turn is computed from the finished component, with its packages included.
        for (auto const& component : components_) {
            Description::ById<Metamodel::PackageInfo> packages;
            for (auto const& [id, draft] : packages_)
                if (draft.component == component.id) packages[id] = out_.packages[id];
            auto info = std::make_shared<Metamodel::ComponentInfo const>(component.id, packages, NoMetadata{},
                                                                         component.documentation);
            out_.components[component.id] = std::make_shared<Metamodel::ComponentData const>(info, Fingerprint(*info));
        }
        return std::move(out_);
    }

private:
    // A package while it is filled; it belongs to the first component that needs it.
    struct Draft {
        std::string component;
        Description::ById<Metamodel::StructureInfo> structures;
        Description::ById<Metamodel::EnumerationInfo> enumerations;
        Description::ById<Metamodel::ServiceInfo> services;
    };

    Draft& Package(std::string const& id, std::string const& component) {
        // Only the request that creates the draft sets the owner. If "example" needs a package
        // first and "description" puts a type into it later, the type joins the same draft and the
        // package stays with "example".
        auto [it, added] = packages_.try_emplace(id);
        if (added) it->second.component = component;
        return it->second;
    }

    // The package whose identifier begins the name, of those known so far (those of the bound
    // services and of the types described before), or else the name without its last part.
    std::string PackageOf(std::string const& name) const {
        // The longest package that fits wins: with "a.b" and "a.b.c" both known, the name
        // "a.b.c.d" belongs to "a.b.c". The order in which the candidates are looked at makes no
        // difference.
        std::string best;
        auto consider = [&](std::string const& p) {
            // The name must go on with a dot right after the package. Without that test "a.quota"
            // would claim "a.quotas.info", whose beginning it merely shares.
            bool const begins = name.size() > p.size() && name.compare(0, p.size(), p) == 0 && name[p.size()] == '.';
            if (begins && p.size() > best.size()) best = p;
        };
        for (auto const& p : servicePackages_) consider(p);
        for (auto const& entry : packages_) consider(entry.first);
        // Without a known package the name is cut at its last dot, so "a.b.info" gives "a.b". A
        // name without a dot comes back whole, because rfind gives npos; ShortName then sees two
        // equal lengths and returns the name unchanged.
        return best.empty() ? name.substr(0, name.rfind('.')) : best;
    }

    // The name below its package: "quota_info", "source.create_spec".
    std::string ShortName(std::string const& id) const {
        // For "a.b.info" in the package "a.b" the text starts at position 3 + 1, just past the
        // dot, and gives "info". The answer depends on the packages known at the time of the call,
        // as PackageOf does.
        auto const package = PackageOf(id);
        return id.size() > package.size() ? id.substr(package.size() + 1) : id;
    }

    void AddService(std::string const& component, BoundService const& bound) {
        auto const& id = bound.interface->identifier()->name();
        // The operations as the generated code declares them: a definition lists the parameters
        // by name, and shows sets as lists and enumerations as strings.
        auto const operations = bound.operations(met_);
        // Collects the structures that model the service's resource type from the results of its
        // operations. The operations have to be fetched before, which also records their types in
        // met_ for the loop in Add.
        if (!bound.resourceType.empty()) {
            for (auto const& [name, operation] : operations) {
                // Null when an operation returns a builtin or a generic type. An operation
                // returning a list of structures therefore adds no model, while one returning the
                // structure itself does. The resource type tested next keeps enumerations out.
                auto const& user = operation->output()->type()->userDefinedType();
                if (user && user->resourceType() == Metamodel::StructureSvc::Constants::RESOURCE_TYPE)
                    out_.resources[bound.resourceType].insert(user->resourceId());
            }
        }
        // Of a service's constants only its resource type is described: the generated code keeps
        // a list of its operations, not of its constants.
        std::map<std::string, std::shared_ptr<Metamodel::ConstantInfo const>> constants;
        if (!bound.resourceType.empty()) {
            Metamodel::PrimitiveValue text(Metamodel::PrimitiveValueEnumerations::Type::STRING);
            text.stringValue(bound.resourceType);
            Metamodel::ConstantValue value(Metamodel::ConstantValueEnumerations::Category::PRIMITIVE);
            value.primitiveValue(std::make_shared<Metamodel::PrimitiveValue const>(text));
            constants["RESOURCE_TYPE"] = std::make_shared<Metamodel::ConstantInfo const>(
                BuiltinType(Builtin::STRING), std::make_shared<Metamodel::ConstantValue const>(value),
                "The resource type of the service's operations.");
            out_.resources[bound.resourceType];  // listed even when no operation returns a model of it
        }
        auto info = std::make_shared<Metamodel::ServiceInfo const>(
            ShortName(id), operations, Description::ById<Metamodel::StructureInfo>{},
            Description::ById<Metamodel::EnumerationInfo>{}, constants, NoMetadata{}, "");
        // The package is the one the service was bound with and is not worked out from its name,
        // unlike those of structures and enumerations.
        Package(bound.package, component).services[id] = info;
        out_.services[id] = info;
    }

    // Asking the structure for its fields may record further types in met_, which is why Add
    // starts its search over after each call. `component` matters only when the structure's
    // package has no draft yet.
    void AddStructure(std::string const& component, std::string const& id, MetTypes::Structure const& structure) {
        auto const kind = structure.error ? Metamodel::StructureInfoEnumerations::Type::ERROR
                                          : Metamodel::StructureInfoEnumerations::Type::STRUCTURE;
        auto info = std::make_shared<Metamodel::StructureInfo const>(
            ShortName(id), kind, Description::ById<Metamodel::EnumerationInfo>{},
            std::map<std::string, std::shared_ptr<Metamodel::ConstantInfo const>>{}, structure.fields(met_),
            NoMetadata{}, "");
        Package(PackageOf(id), component).structures[id] = info;
        out_.structures[id] = info;
    }

    std::set<std::string> servicePackages_;
    std::map<std::string, Draft> packages_;
    // Types recorded by all components so far; it is not cleared between them. What is still to be
    // described is the difference between this and out_, and so a type met by two components is
    // described once, for the first.
    MetTypes met_;
    std::vector<Component> components_;
    Description out_;
};

// The list and get operations of the package, service, structure and enumeration services.
template <class Svc, class Info>
class Lookup final : public Svc::AsyncServiceInterface {
public:
    using Elements = Description::ById<Info> Description::*;
    // `elements` names the map of the Description to serve, and that choice is all that sets the
    // package, service, structure and enumeration services apart.
    Lookup(std::shared_ptr<Description const> description, Elements elements)
        : description_(std::move(description)), elements_(elements) {}

    void List(Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        std::list<std::string> ids;
        for (auto const& element : All()) ids.push_back(element.first);
        result(ids);
    }
    void Get(std::string const& id, Call, Ruxa::AsyncResult<std::shared_ptr<Info const>> const& result) override {
        // Both calls of All refer to the same map, so the iterator can be compared with its end.
        // This holds because All returns a reference; a copy returned from it would give iterators
        // into different maps.
        auto const it = All().find(id);
        if (it == All().end()) return result.error(NotFound("Nothing is known as " + id + "."));
        result(it->second);
    }

private:
    // The map is looked up at each call. The Description is still empty when these services are
    // made and is filled by assignment to the same object, so the pointer kept here sees the
    // contents. No lock is taken, which needs the Description to stay unchanged once calls can
    // come.
    Description::ById<Info> const& All() const { return (*description_).*elements_; }
    std::shared_ptr<Description const> description_;
    Elements elements_;
};

class Components final : public Metamodel::ComponentSvc::AsyncServiceInterface {
public:
    explicit Components(std::shared_ptr<Description const> description) : description_(std::move(description)) {}
    void List(Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        std::list<std::string> ids;
        for (auto const& component : description_->components) ids.push_back(component.first);
        result(ids);
    }
    void Get(std::string const& id, Call,
             Ruxa::AsyncResult<std::shared_ptr<Metamodel::ComponentData const>> const& result) override {
        auto const it = description_->components.find(id);
        if (it == description_->components.end()) return result.error(NotFound("No component " + id + "."));
        result(it->second);
    }
    // Returns the fingerprint stored when the component was described, without computing it again.
    // It is the same text that Get returns within the component's data, so a client can compare it
    // before fetching the rest.
    void Fingerprint(std::string const& id, Call, Ruxa::AsyncResult<std::string> const& result) override {
        auto const it = description_->components.find(id);
        if (it == description_->components.end()) return result.error(NotFound("No component " + id + "."));
        result(it->second->fingerprint());
    }

private:
    std::shared_ptr<Description const> description_;
};

class Operations final : public Metamodel::Service::OperationSvc::AsyncServiceInterface {
public:
    explicit Operations(std::shared_ptr<Description const> description) : description_(std::move(description)) {}
    void List(std::string const& serviceId, Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        auto const it = description_->services.find(serviceId);
        if (it == description_->services.end()) return result.error(NotFound("No service " + serviceId + "."));
        std::list<std::string> ids;
        for (auto const& operation : it->second->operations()) ids.push_back(operation.first);
        result(ids);
    }
    void Get(std::string const& serviceId, std::string const& operationId, Call,
             Ruxa::AsyncResult<std::shared_ptr<Metamodel::OperationInfo const>> const& result) override {
        auto const service = description_->services.find(serviceId);
        if (service != description_->services.end()) {
            auto const& operations = service->second->operations();
            if (auto const it = operations.find(operationId); it != operations.end()) return result(it->second);
        }
        // Reached both for an unknown service and for an unknown operation of a known one. List
        // above tells only the first of these, since it takes no operation.
        result.error(NotFound("No operation " + operationId + " of " + serviceId + "."));
    }

private:
    std::shared_ptr<Description const> description_;
};

// One object serves two services, which is why it is bound twice. The overloads of List differ in
// their first parameter: without an identifier the resource types are listed, with one the models
// of that type.
class Resources final : public Metamodel::ResourceSvc::AsyncServiceInterface,
                        public Metamodel::Resource::ModelSvc::AsyncServiceInterface {
public:
    explicit Resources(std::shared_ptr<Description const> description) : description_(std::move(description)) {}
    // The resource types.
    void List(Call, Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        std::set<std::string> types;
        for (auto const& resource : description_->resources) types.insert(resource.first);
        result(types);
    }
    // The structures that model one of them.
    void List(std::string const& resourceId, Call, Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        auto const it = description_->resources.find(resourceId);
        if (it == description_->resources.end()) return result.error(NotFound("No resource type " + resourceId + "."));
        // The set may be empty: AddService enters a service's resource type even when none of its
        // operations returns a model of it. Only a type that no service has is answered with
        // NotFound.
        result(it->second);
    }

private:
    std::shared_ptr<Description const> description_;
};

class HiddenServices final : public Metamodel::Service::HiddenSvc::AsyncServiceInterface {
public:
    void List(Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        result(std::list<std::string>{});  // this provider hides nothing
    }
};

// The sources metadata is read from. The example keeps them in memory and reads nothing. Each
// operation takes what it needs under the lock and answers after releasing it: a client's
// callback may call the service again.
class Sources final : public Metamodel::SourceSvc::AsyncServiceInterface {
public:
    void Create(std::string const& sourceId, std::shared_ptr<Metamodel::SourceSvc::CreateSpec const> const& spec, Call,
                Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        // The filter does not always check the `spec` (see the interface), so check it here.
        if (!spec || !Complete(*spec)) {
            return result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::InvalidArgument>(
                "A file source needs a file path and no address, a remote one an address and no file path."));
        }
        // The stored object is put together before the lock is taken, so the lock covers only the
        // insertion. The path and the address are both copied; Complete has made sure that just
        // one of them is present.
        Metamodel::SourceSvc::Info info(spec->description(), spec->type());
        info.filepath(spec->filepath()).address(spec->address());
        bool added = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Looking for the identifier and adding the source are one step, so of two calls that
            // create the same source at once only one succeeds. An existing source is left as it
            // is, and the other call gets AlreadyExists.
            added = sources_.try_emplace(sourceId, std::make_shared<Metamodel::SourceSvc::Info const>(info)).second;
        }
        if (!added) {
            return result.error(ErrorOf<Com::Zelkor::Ruxa::Std::Errors::AlreadyExists>("The source " + sourceId + " exists."));
        }
        result(Ruxa::Void{});
    }
    void Delete(std::string const& sourceId, Call, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        bool erased = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            erased = sources_.erase(sourceId) != 0;
        }
        if (!erased) return result.error(NotFound("No source " + sourceId + "."));
        result(Ruxa::Void{});
    }
    void Get(std::string const& sourceId, Call,
             Ruxa::AsyncResult<std::shared_ptr<Metamodel::SourceSvc::Info const>> const& result) override {
        // The pointer is copied under the lock and used after it. It keeps the source's
        // description alive even if another call deletes the source before the answer is given.
        std::shared_ptr<Metamodel::SourceSvc::Info const> info;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (auto const it = sources_.find(sourceId); it != sources_.end()) info = it->second;
        }
        if (!info) return result.error(NotFound("No source " + sourceId + "."));
        result(info);
    }
    void List(Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        std::list<std::string> ids;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto const& source : sources_) ids.push_back(source.first);
        }
        result(ids);
    }
    // Without a source identifier: every source.
    void Reload(boost::optional<std::string> const& sourceId, Call, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        // Stays true when no identifier is given, so reloading everything succeeds even without a
        // source. With an identifier only its presence is checked, under the lock.
        bool known = true;
        if (sourceId) {
            std::lock_guard<std::mutex> lock(mutex_);
            known = sources_.count(*sourceId) != 0;
        }
        if (!known) return result.error(NotFound("No source " + *sourceId + "."));
        result(Ruxa::Void{});
    }
    void Fingerprint(boost::optional<std::string> const& sourceId, Call,
                     Ruxa::AsyncResult<std::string> const& result) override {
        std::string text;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Each source adds its identifier, description and path or address: "s" with the
            // description "d" and the path "/f" gives "s=d;/f". The map keeps the sources sorted,
            // so the order in which they were created does not change the text.
            for (auto const& [id, info] : sources_) {
                if (sourceId && id != *sourceId) continue;
                text += id + '=' + info->description() + ';' + info->filepath().value_or("") + info->address().value_or("");
            }
        }
        // A source that was found adds at least "=" and ";", so an empty text means that the
        // identifier is unknown. Without an identifier an empty text only means that there are no
        // sources, and its hash is a proper answer.
        if (sourceId && text.empty()) return result.error(NotFound("No source " + *sourceId + "."));
        std::ostringstream fingerprint;
        fingerprint << std::hex << std::hash<std::string>{}(text);
        result(fingerprint.str());
    }

private:
    // A file has its path and no address; a remote source the other way round.
    static bool Complete(Metamodel::SourceSvc::CreateSpec const& spec) {
        // Exactly one of the two members must be present, and the type says which. Only presence
        // is tested, so an empty path counts as given. A type other than these two is refused.
        switch (spec.type()) {
            case Com::Zelkor::Ruxa::Metadata::SourceType::FILE: return spec.filepath() && !spec.address();
            case Com::Zelkor::Ruxa::Metadata::SourceType::REMOTE: return spec.address() && !spec.filepath();
            default: return false;
        }
    }

    // Guards sources_. The objects in the map are const, so once a pointer to one has been copied
    // out it can be read without the lock.
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Metamodel::SourceSvc::Info const>> sources_;
};


// The rest of the quota service's metadata. Each kind describes the packages, services and
// operations of the "example" component by their identifiers; operations by their names.

// A fingerprint of a structure: a hash of its wire form, so it changes whenever the structure does.
template <class T>
std::string FingerprintOf(T const& native) {
    // Follows the same steps as the Fingerprint of a metamodel component above, for metadata of
    // other types: value form, text, hash, hexadecimal. A structure that gives no value hashes the
    // empty text.
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(native, &value, problems);
    std::ostringstream fingerprint;
    fingerprint << std::hex << std::hash<std::string>{}(value ? value->ToString() : std::string());
    return fingerprint.str();
}

// Which schemes a call may authenticate with. The example reads them as a client should: an
// operation's own entry when it has one (an empty list: no authentication), otherwise its
// service's schemes, otherwise its package's.
std::shared_ptr<Authentication::ComponentInfo const> QuotaAuthentication(std::string const& package,
                                                                         std::string const& service) {
    using Scheme = Authentication::AuthenticationInfo;
    using SchemeType = Authentication::AuthenticationInfoEnumerations::SchemeType;
    using Schemes = std::list<std::shared_ptr<Scheme const>>;
    auto const session = std::make_shared<Scheme const>(
        Scheme(SchemeType::SESSION_AWARE, "com.zelkor.ruxa.example.session_token")
            .sessionManager(std::string("com.zelkor.ruxa.example.session")));
    auto const password = std::make_shared<Scheme const>(SchemeType::SESSIONLESS, "com.zelkor.ruxa.example.user_password");
    // "get" may use either scheme, while the empty entry of "list" means that it needs none.
    // "reserve" and "update" have no entry here, which is different from an empty one: for them a
    // client looks further out.
    std::map<std::string, std::shared_ptr<Authentication::OperationInfo const>> const operations{
        {"get", std::make_shared<Authentication::OperationInfo const>(Schemes{session, password})},
        {"list", std::make_shared<Authentication::OperationInfo const>(Schemes{})}};
    // The service names no schemes of its own. "reserve" and "update" therefore come to the
    // package's list below, where the session scheme is the only one.
    auto const quota = std::make_shared<Authentication::ServiceInfo const>(Schemes{}, operations);
    auto const quotas = std::make_shared<Authentication::PackageInfo const>(
        Schemes{session}, std::map<std::string, std::shared_ptr<Authentication::ServiceInfo const>>{{service, quota}});
    return std::make_shared<Authentication::ComponentInfo const>(
        std::map<std::string, std::shared_ptr<Authentication::PackageInfo const>>{{package, quotas}});
}

// A package's privileges apply to each of its operations, which may require more; an update
// that sets a limit requires one more again.
std::shared_ptr<Privilege::ComponentInfo const> QuotaPrivileges(std::string const& package, std::string const& service) {
    using Names = std::list<std::string>;
    using Paths = std::list<std::shared_ptr<Privilege::PrivilegeInfo const>>;
    auto const requiring = [](Names const& privileges, Paths const& paths = {}) {
        return std::make_shared<Privilege::OperationInfo const>(privileges, paths);
    };
    // The privileges add up from the package inwards. "get" and "list" need just Quotas.Read from
    // the package, "reserve" needs Quotas.Manage as well, and an "update" with info.limit set
    // needs Quotas.Read, Quotas.Manage and Quotas.SetLimits. An empty list here thus does not mean
    // that an operation is free to call.
    auto const quota = std::make_shared<Privilege::ServiceInfo const>(
        std::map<std::string, std::shared_ptr<Privilege::OperationInfo const>>{
            {"get", requiring({})},
            {"list", requiring({})},
            {"reserve", requiring({"Quotas.Manage"})},
            {"update", requiring({"Quotas.Manage"},
                                 {std::make_shared<Privilege::PrivilegeInfo const>("info.limit", Names{"Quotas.SetLimits"})})}});
    auto const quotas = std::make_shared<Privilege::PackageInfo const>(
        Names{"Quotas.Read"}, std::map<std::string, std::shared_ptr<Privilege::ServiceInfo const>>{{service, quota}});
    return std::make_shared<Privilege::ComponentInfo const>(
        std::map<std::string, std::shared_ptr<Privilege::PackageInfo const>>{{package, quotas}});
}

// Calls about one user go where that user's quota is kept: they route by the parameter that
// names the user, a resource of the service's resource type. The rest may go anywhere.
std::shared_ptr<Routing::ComponentInfo const> QuotaRouting(std::string const& package, std::string const& service,
                                                           std::string const& resourceType) {
    using Hints = std::list<std::string>;
    using IdTypes = std::map<std::string, std::string>;
    auto const anywhere = std::make_shared<Routing::RoutingInfo const>("", "any", Hints{}, IdTypes{});
    // The path stands twice in the routing information: as the parameter to route by, and as the
    // key under which the resource type of its value is found. Both come from one argument, so
    // they cannot differ.
    auto const byUser = [&](std::string const& path, Hints const& hints) {
        return std::make_shared<Routing::OperationInfo const>(
            std::make_shared<Routing::RoutingInfo const>(path, "resource", hints, IdTypes{{path, resourceType}}));
    };
    // The path of "update" goes through its structure parameter to the user within it, while "get"
    // and "reserve" take the user directly. The hint "writes" marks the two operations meant to
    // change a quota, and "list" names no user and so may go anywhere.
    auto const quota = std::make_shared<Routing::ServiceInfo const>(
        anywhere, std::map<std::string, std::shared_ptr<Routing::OperationInfo const>>{
                      {"get", byUser("user", {})},
                      {"list", std::make_shared<Routing::OperationInfo const>(anywhere)},
                      {"reserve", byUser("user", {"writes"})},
                      {"update", byUser("info.user", {"writes"})}});
    auto const quotas = std::make_shared<Routing::PackageInfo const>(
        anywhere, std::map<std::string, std::shared_ptr<Routing::ServiceInfo const>>{{service, quota}});
    return std::make_shared<Routing::ComponentInfo const>(
        std::map<std::string, std::shared_ptr<Routing::PackageInfo const>>{{package, quotas}});
}

// The option for one parameter of an operation: its name with dashes, its first letter, and
// its type as the definition gives it.
std::shared_ptr<Cli::CommandSvc::OptionInfo const> OptionFor(std::string const& name, DataDefinition const& field,
                                                             std::string const& description) {
    using GenericType = Cli::CommandSvc::GenericType;
    // Stays NONE for a plain parameter, whose own type is then reported. For an optional or a list
    // one layer is taken off: an optional string is reported as OPTIONAL with the type of a
    // string. A deeper layer is not opened, so a list of lists has "list" as its element type.
    GenericType generic = GenericType::NONE;
    DataDefinition const* element = &field;
    if (field.type() == DefinitionType::OPTIONAL) {
        generic = GenericType::OPTIONAL;
        element = static_cast<Ruxa::Data::OptionalDefinition const&>(field).element().get();
    } else if (field.type() == DefinitionType::LIST) {
        generic = GenericType::LIST;
        element = static_cast<Ruxa::Data::ListDefinition const&>(field).element().get();
    }
    std::string type = Ruxa::EnumToString(DataType(KindOf(element->type())));
    // The characters pass through unsigned char because tolower is not defined for the negative
    // values that a plain char may have.
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    // Only the long option gets dashes: a parameter "user_id" is offered as "user-id", while the
    // option still carries the name "user_id" that the operation knows.
    std::string longOption = name;
    std::replace(longOption.begin(), longOption.end(), '_', '-');
    Cli::CommandSvc::OptionInfo option(longOption, name, description, type, generic);
    // The letters tell a command's options apart only while its parameters begin with different
    // ones, as user, amount and note do.
    option.shortOption(name.substr(0, 1));
    return std::make_shared<Cli::CommandSvc::OptionInfo const>(option);
}

// A "quotas" namespace with a command for each operation of the quota service that takes plain
// values (update takes a whole structure, which a command line does not give): an option per
// parameter, and for a structure result the columns of a table.
std::shared_ptr<Cli::ComponentInfo const> QuotaCommands(Ruxa::Provider::AsyncApiInterface const& service) {
    using Command = Cli::CommandSvc;
    // This table also decides which operations become commands: one whose name is missing here is
    // skipped below, as "update" is. A new operation of the service needs an entry to get a
    // command.
    std::map<std::string, std::string> const commands{{"get", "Shows the quota of a user."},
                                                      {"list", "Lists the users that have a quota."},
                                                      {"reserve", "Reserves storage for a user."}};
    std::map<std::string, std::string> const options{{"user", "The user's name."},
                                                     {"amount", "How many gigabytes to reserve."},
                                                     {"note", "A note kept with the reservation."}};
    std::list<std::shared_ptr<Command::Info const>> infos;
    for (auto const& method : service.methods()) {
        auto const description = commands.find(method->methodName());
        if (description == commands.end()) continue;
        std::list<std::shared_ptr<Command::OptionInfo const>> optionInfos;
        // The options come from the operation's definition, in the order its fields have there. A
        // parameter without a text in `options` is described by its own name, so a new parameter
        // still gets an option.
        if (auto const input = method->inputDefinition(); input && input->type() == DefinitionType::STRUCTURE)
            for (auto const& [name, field] : static_cast<StructDefinition const&>(*input).fields())
                if (field) optionInfos.push_back(OptionFor(name, *field, options.count(name) ? options.at(name) : name));
        std::list<std::shared_ptr<Command::OutputInfo const>> outputs;
        if (auto const output = method->outputDefinition(); output && output->type() == DefinitionType::STRUCTURE) {
            auto const& structure = static_cast<StructDefinition const&>(*output);
            std::list<std::shared_ptr<Command::OutputFieldInfo const>> columns;
            for (auto const& [name, field] : structure.fields()) {
                std::string title = name;
                title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
                columns.push_back(std::make_shared<Command::OutputFieldInfo const>(name, title));
            }
            // Added only for a structure result. For "list", which returns names, and "reserve",
            // which returns nothing, `outputs` stays empty, and the formatter below is chosen by
            // that: a table for "get", the simple form for the other two.
            outputs.push_back(std::make_shared<Command::OutputInfo const>(structure.name(), columns));
        }
        // The path "quotas" has to match the name of the namespace made below, since a command is
        // found by its namespace's path and its own name.
        Command::Info info(std::make_shared<Command::Identity const>("quotas", method->methodName()),
                           description->second, service.identifier()->name(), method->methodName(), optionInfos, outputs);
        info.formatter(Command::FormatterType(outputs.empty() ? Command::FormatterType::SIMPLE : Command::FormatterType::TABLE));
        infos.push_back(std::make_shared<Command::Info const>(info));
    }
    auto const quotas = std::make_shared<Cli::Namespace_Svc::Info const>(
        std::make_shared<Cli::Namespace_Svc::Identity const>("", "quotas"), "Storage quotas of users.",
        std::list<std::shared_ptr<Cli::Namespace_Svc::Identity const>>{});
    return std::make_shared<Cli::ComponentInfo const>(std::list<std::shared_ptr<Cli::Namespace_Svc::Info const>>{quotas},
                                                      infos);
}

// The component service of the authentication, privilege and routing packages: each serves its
// own kind of metadata of a component.
template <class Svc, class Data>
class ComponentParts final : public Svc::AsyncServiceInterface {
public:
    // Takes the metadata of one component, and computes its fingerprint once. `info` must not be
    // null, as it is dereferenced for the fingerprint. The type Info is deduced from the argument,
    // so the class needs only the service and data types to be named.
    template <class Info>
    ComponentParts(std::string const& componentId, std::shared_ptr<Info const> const& info)
        : data_{{componentId, std::make_shared<Data const>(info, FingerprintOf(*info))}} {}

    void List(Call, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        std::list<std::string> ids;
        for (auto const& component : data_) ids.push_back(component.first);
        result(ids);
    }
    void Get(std::string const& id, Call, Ruxa::AsyncResult<std::shared_ptr<Data const>> const& result) override {
        auto const it = data_.find(id);
        if (it == data_.end()) return result.error(NotFound("No component " + id + "."));
        result(it->second);
    }
    void Fingerprint(std::string const& id, Call, Ruxa::AsyncResult<std::string> const& result) override {
        auto const it = data_.find(id);
        if (it == data_.end()) return result.error(NotFound("No component " + id + "."));
        result(it->second->fingerprint());
    }

private:
    // Filled by the constructor and not changed afterwards, so the operations read it without a
    // lock.
    std::map<std::string, std::shared_ptr<Data const>> data_;
};

// The command and namespace services, over the command-line metadata. Namespaces and commands are
// named by the path of their namespace and their own name.
class CommandLine final : public Cli::CommandSvc::AsyncServiceInterface, public Cli::Namespace_Svc::AsyncServiceInterface {
public:
    explicit CommandLine(std::shared_ptr<Cli::ComponentInfo const> info)
        : info_(std::move(info)), fingerprint_(FingerprintOf(*info_)) {}

    // The commands of one namespace, or without a path every command.
    void List(boost::optional<std::string> const& path, Call,
              Ruxa::AsyncResult<std::list<std::shared_ptr<Cli::CommandSvc::Identity const>>> const& result) override {
        std::list<std::shared_ptr<Cli::CommandSvc::Identity const>> ids;
        for (auto const& command : info_->commands())
            if (!path || command->identity()->path() == *path) ids.push_back(command->identity());
        // With a path, finding no command means that the namespace is unknown, since a path is
        // looked for only among the commands. Without a path an empty list is a proper answer.
        if (path && ids.empty()) return result.error(NotFound("No namespace " + *path + "."));
        result(ids);
    }
    void Get(std::shared_ptr<Cli::CommandSvc::Identity const> const& identity, Call,
             Ruxa::AsyncResult<std::shared_ptr<Cli::CommandSvc::Info const>> const& result) override {
        // Looks through the commands one after the other and compares path and name, as the
        // identities are objects and not keys of a map. The first match is answered.
        for (auto const& command : info_->commands())
            if (Same(*command->identity(), *identity)) return result(command);
        result.error(NotFound("No command " + identity->path() + ' ' + identity->name() + "."));
    }
    void List(Call, Ruxa::AsyncResult<std::list<std::shared_ptr<Cli::Namespace_Svc::Identity const>>> const& result) override {
        std::list<std::shared_ptr<Cli::Namespace_Svc::Identity const>> ids;
        for (auto const& space : info_->namespaces()) ids.push_back(space->identity());
        result(ids);
    }
    void Get(std::shared_ptr<Cli::Namespace_Svc::Identity const> const& identity, Call,
             Ruxa::AsyncResult<std::shared_ptr<Cli::Namespace_Svc::Info const>> const& result) override {
        for (auto const& space : info_->namespaces())
            if (Same(*space->identity(), *identity)) return result(space);
        result.error(NotFound("No namespace " + identity->name() + "."));
    }
    // Of commands and namespaces alike.
    void Fingerprint(Call, Ruxa::AsyncResult<std::string> const& result) override { result(fingerprint_); }

private:
    // A template because commands and namespaces have separate identity types, which share only
    // these two members. The values are compared, so an identity sent by a client matches the
    // stored one although it is another object.
    template <class Identity>
    static bool Same(Identity const& a, Identity const& b) {
        return a.path() == b.path() && a.name() == b.name();
    }

    // Has to stay declared before fingerprint_: members are initialised in the order of their
    // declaration, and the fingerprint is computed from info_, the constructor's argument having
    // been moved away by then.
    std::shared_ptr<Cli::ComponentInfo const> info_;
    std::string fingerprint_;
};

// What the invoker keeps of a service: the service's interface under a handle of its own, which
// nothing else holds, so that its release is the end of the registration. It closes `pending`
// (when given) then: the calls kept there are answered rather than left where nothing can reach
// them, and released, which breaks their cycle (a kept result object holds its operation's
// method object, which holds the implementation, which holds the calls).
std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> Handle(
    std::shared_ptr<Ruxa::Provider::AsyncApiInterface const> const& interface, std::shared_ptr<PendingCalls> pending) {
    // Makes a second owner count for the same object. The deleter does not delete the interface;
    // it runs when the last copy of the handle goes, and until then its `inner` keeps the
    // interface alive through the original count. `mutable` lets the deleter reset what it
    // captured.
    return {interface.get(),
            [inner = interface, pending = std::move(pending)](Ruxa::Provider::AsyncApiInterface const*) mutable noexcept {
                // Closing comes first, while `inner` still holds the interface and through it the
                // implementation. Close does not throw, which this noexcept deleter needs. A
                // handle made without `pending` just lets the interface go.
                if (pending) pending->Close();
                // The handle's control block, and so this deleter, lives on while the catalogue
                // watches it, and the catalogue is held by services among these.
                pending.reset();
                inner.reset();
            }};
}

}  // namespace

// Describes all components together. The Describer has to see the whole list before the first Add,
// and the order of the list decides which component a shared package goes to.
Description Describe(std::vector<Component> const& components) {
    Describer describer(components);
    for (auto const& component : components) describer.Add(component);
    return describer.Finish();
}

// Goes in a fixed order: first the shared state, then the services around it, then the Description
// assigned into the object they already hold, and registration last. Registering earlier would let
// a call read the Description while it is being filled, and its readers take no lock.
void BindExampleProvider(Ruxa::Core::InProcessInvoker& invoker, std::string const& providerId) {
    namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
    // One object for the QuotaProvider, which adds calls, and the ActivationManager, which cancels
    // them. With one each, a cancel would find nothing.
    auto pending = std::make_shared<PendingCalls>();
    auto catalog = std::make_shared<Catalog>();
    // Filled below, once everything is bound, and read-only from then on.
    auto description = std::make_shared<Description>();
    auto resources = std::make_shared<Resources>(description);

    std::string const quotas = "com.zelkor.ruxa.example.quotas";
    std::string const introspection = "com.zelkor.ruxa.std.introspection";
    std::string const metamodel = "com.zelkor.ruxa.metadata.metamodel";
    std::string const authentication = "com.zelkor.ruxa.metadata.authentication";
    std::string const privilege = "com.zelkor.ruxa.metadata.privilege";
    std::string const routing = "com.zelkor.ruxa.metadata.routing";
    std::string const cli = "com.zelkor.ruxa.metadata.cli";
    Component example{
        "example",
        "Storage quotas of users, and the cancelling of slow reservations.",
        {Bound<Quotas::QuotaSvc>(quotas, std::make_shared<QuotaProvider>(pending),
          Quotas::QuotaSvc::Constants::RESOURCE_TYPE),
         Bound<Activation::ActivationManagerSvc>("com.zelkor.ruxa.std.activation",
                                                 std::make_shared<ActivationManager>(pending))}};
    // The rest of the quota service's metadata, one part of each kind for the component.
    auto const& quota = *example.services.front().interface;
    auto const quotaService = quota.identifier()->name();
    auto const commandLine = std::make_shared<CommandLine>(QuotaCommands(quota));
    Component self{
        "description",
        "How the provider describes itself: the introspection services, the metamodel, and its "
        "authentication, privilege, routing and command-line metadata.",
        {Bound<Introspection::ProviderSvc>(introspection,
              std::make_shared<ProviderIntrospection>(providerId, catalog)),
         Bound<Introspection::ServiceSvc>(introspection, std::make_shared<ServiceIntrospection>(catalog)),
         Bound<Introspection::OperationSvc>(introspection,
              std::make_shared<OperationIntrospection>(catalog)),
         Bound<Metamodel::ComponentSvc>(metamodel, std::make_shared<Components>(description),
          Metamodel::ComponentSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::PackageSvc>(metamodel,
              std::make_shared<Lookup<Metamodel::PackageSvc, Metamodel::PackageInfo>>(description, &Description::packages),
          Metamodel::PackageSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::ServiceSvc>(metamodel,
              std::make_shared<Lookup<Metamodel::ServiceSvc, Metamodel::ServiceInfo>>(description, &Description::services),
          Metamodel::ServiceSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::Service::OperationSvc>(metamodel, std::make_shared<Operations>(description),
          Metamodel::Service::OperationSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::StructureSvc>(metamodel,
              std::make_shared<Lookup<Metamodel::StructureSvc, Metamodel::StructureInfo>>(description,
                                                                                         &Description::structures),
          Metamodel::StructureSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::EnumerationSvc>(metamodel,
              std::make_shared<Lookup<Metamodel::EnumerationSvc, Metamodel::EnumerationInfo>>(
                  description, &Description::enumerations),
          Metamodel::EnumerationSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::ResourceSvc>(metamodel, resources,
          Metamodel::ResourceSvc::Constants::RESOURCE_TYPE),
         Bound<Metamodel::Resource::ModelSvc>(metamodel, resources),
         Bound<Metamodel::Service::HiddenSvc>(metamodel, std::make_shared<HiddenServices>()),
         Bound<Metamodel::SourceSvc>(metamodel, std::make_shared<Sources>(),
          Metamodel::SourceSvc::Constants::RESOURCE_TYPE),
         // Names for users of the bindings; it has no operations and needs no implementation.
         Bound<Metamodel::MetadataIdentifierSvc>(metamodel, nullptr),
         Bound<Authentication::ComponentSvc>(authentication,
              std::make_shared<ComponentParts<Authentication::ComponentSvc, Authentication::ComponentData>>(
                  example.id, QuotaAuthentication(quotas, quotaService)),
          Authentication::ComponentSvc::Constants::RESOURCE_TYPE),
         Bound<Privilege::ComponentSvc>(privilege,
              std::make_shared<ComponentParts<Privilege::ComponentSvc, Privilege::ComponentData>>(
                  example.id, QuotaPrivileges(quotas, quotaService)),
          Privilege::ComponentSvc::Constants::RESOURCE_TYPE),
         Bound<Routing::ComponentSvc>(routing,
              std::make_shared<ComponentParts<Routing::ComponentSvc, Routing::ComponentData>>(
                  example.id, QuotaRouting(quotas, quotaService, Quotas::QuotaSvc::Constants::RESOURCE_TYPE)),
          Routing::ComponentSvc::Constants::RESOURCE_TYPE),
         Bound<Cli::CommandSvc>(cli, commandLine),
         Bound<Cli::Namespace_Svc>(cli, commandLine)}};

    *description = Describe({example, self});
    // The pending calls can be answered only while both the quota service and the activation
    // manager are registered: the release of either's handle answers them.
    std::set<Ruxa::Provider::AsyncApiInterface const*> const answering{example.services[0].interface.get(),
                                                                       example.services[1].interface.get()};
    // Goes through both components, so the services that describe the provider are registered, and
    // described, like the quota service itself.
    for (auto const* component : {&example, &self}) {
        for (auto const& service : component->services) {
            // Only the two services in `answering` get the pending calls; releasing another
            // service's handle closes nothing. The local handle goes out of scope with each turn
            // of the loop, so it does not prolong a registration.
            auto const handle = Handle(service.interface, answering.count(service.interface.get()) ? pending : nullptr);
            // The catalogue comes first, so that a call that arrives as soon as the invoker knows
            // the service already finds it listed. The catalogue only watches the handle, so what
            // the invoker does with it decides how long the service counts as registered.
            catalog->Add(handle, service.interface);
            invoker.Register(handle);
        }
    }
}

}  // namespace Example
