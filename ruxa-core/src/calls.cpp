#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <ruxa/core/calls.h>
#include <ruxa/core/catalogue.h>

#include "kinds.h"

namespace Ruxa {
namespace Core {

std::shared_ptr<MethodIdentifier const> MethodIdentifier::GetInstance(
    std::shared_ptr<InterfaceIdentifier const> const& interface, std::string const& name) {
    return std::make_shared<MethodIdentifier const>(interface, name);
}

std::string MethodIdentifier::fullName() const { return (interface_ ? interface_->name() + "." : std::string()) + name_; }

std::shared_ptr<MethodDefinition> MethodDefinition::GetInstance(std::shared_ptr<MethodIdentifier const> const& method,
                                                                Data::DefinitionPtr const& input,
                                                                Data::DefinitionPtr const& output) {
    return std::make_shared<MethodDefinition>(method, input, output);
}

std::shared_ptr<MethodResult const> MethodResult::GetInstance(Data::ValuePtr output) {
    return std::make_shared<MethodResult const>(std::move(output), nullptr, false);
}

std::shared_ptr<MethodResult const> MethodResult::GetErrorInstance(std::shared_ptr<Data::ErrorValue const> error) {
    return std::make_shared<MethodResult const>(nullptr, std::move(error), false);
}

std::shared_ptr<MethodResult const> MethodResult::GetTerminationInstance() {
    return std::make_shared<MethodResult const>(nullptr, nullptr, true);
}

std::shared_ptr<Data::ErrorValue const> StandardError(std::string const& name, std::list<BaseMessage> const& messages) {
    return Data::ErrorValue::GetInstance(name, messages);
}

std::shared_ptr<MethodResult const> const& InternalServerErrorResult() {
    // Held for the program's life, so no exit order can release it under a late answer.
    static auto const* const made = new std::shared_ptr<MethodResult const>(
        MethodResult::GetErrorInstance(StandardError("com.zelkor.ruxa.std.errors.internal_server_error")));
    return *made;
}

namespace {

// Made as the library loads: the first call to run out of memory must not have to make it.
[[maybe_unused]] auto const& kInternalServerErrorMade = InternalServerErrorResult();

// One call's reports on their way to the client: each receiver (the call's callback, and one per
// element of a streamed answer asked for) gets progress, then one final outcome, then nothing.
// The reports of all of them pass through one queue and reach the client one at a time, in
// order, with no lock held while its callback runs. A report made while a callback of the call
// runs, from inside it (a nested call that answers this one, a request for the next element)
// or from another thread, is only queued: the reporter returns at once and whoever is
// delivering delivers it after the callback returns. So nothing a running callback uses is
// replaced under it, no two calls can wait on each other, and a stream pulled from its own
// callback runs in flat stack.
class Reports final : public std::enable_shared_from_this<Reports> {
public:
    struct Receiver;
    // A report in the queue.
    struct Entry {
        std::shared_ptr<Receiver> receiver;
        std::shared_ptr<MethodResult const> result;
        Progress progress;
        AsyncApiResultCb::Continuation next;
        Entry* later = nullptr;  // the one queued after it
    };
    struct Receiver {
        explicit Receiver(AsyncApiResultCb cb) : callback(std::move(cb)) {}
        AsyncApiResultCb const callback;
        bool finished = false;  // a final outcome is queued; under the queue's mutex
        // The place of its final outcome in the queue, made with it: queuing a final outcome
        // takes no memory, so a call that ran out of memory can still be answered.
        Entry last;
    };

    ~Reports() {
        // Whoever queues delivers, or leaves it to a delivery under way, so nothing is left
        // here; should anything be, it is freed and its receiver let go.
        while (head_) Take();
    }

    // The callback the provider side reports to for `receiver`.
    AsyncApiResultCb Reporter(std::shared_ptr<Receiver> receiver) {
        return AsyncApiResultCb([self = shared_from_this(), receiver = std::move(receiver)](
                                    std::shared_ptr<MethodResult const> const& result, Progress const& progress,
                                    AsyncApiResultCb::Continuation&& next) {
            self->Report(receiver, result, progress, std::move(next));
        });
    }

    // A callback of the client that throws does not stop the queue: every report queued is
    // still delivered, and the first exception is then rethrown to the reporter that delivered
    // (later ones are dropped). A report only queued therefore never throws.
    void Report(std::shared_ptr<Receiver> const& receiver, std::shared_ptr<MethodResult const> const& result,
                Progress const& progress, AsyncApiResultCb::Continuation&& next) {
        // Made before the lock: the client's request for the next element comes back here.
        AsyncApiResultCb::Continuation ask;
        std::shared_ptr<MethodResult const> const* outcome = &result;
        if (next) {
            try {
                ask = Ask(std::move(next));
            } catch (std::bad_alloc const&) {
                // No memory to ask for more with: a final answer becomes the one made in advance,
                // which ends the call; progress is the reporter's to lose, unless it would have
                // been dropped anyway.
                if (!result) {
                    if (Finished(*receiver)) return;
                    throw;
                }
                outcome = &InternalServerErrorResult();
            }
        }
        // Progress gets a place of its own, made before the lock too; a final outcome has its
        // receiver's.
        std::unique_ptr<Entry> place;
        if (!result) {
            try {
                place = std::make_unique<Entry>();
            } catch (std::bad_alloc const&) {
                if (Finished(*receiver)) return;
                throw;
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (receiver->finished) return;
            Entry* const entry = result ? &receiver->last : place.release();
            entry->receiver = receiver;
            entry->result = *outcome;
            entry->progress = progress;
            entry->next = std::move(ask);
            (tail_ ? tail_->later : head_) = entry;
            tail_ = entry;
            if (result) receiver->finished = true;
            if (delivering_) return;
            delivering_ = true;
        }
        // Whatever a callback releases (the last copy of the provider's result object, say), the
        // queue lives until it is drained.
        auto const self = shared_from_this();
        std::exception_ptr thrown;
        for (;;) {
            Entry entry;
            {
                std::lock_guard lock(mutex_);
                if (!head_) {
                    delivering_ = false;
                    break;
                }
                entry = Take();
            }
            try {
                entry.receiver->callback(entry.result, entry.progress, std::move(entry.next));
            } catch (...) {
                if (!thrown) thrown = std::current_exception();
            }
        }
        if (thrown) std::rethrow_exception(thrown);
    }

private:
    bool Finished(Receiver const& receiver) {
        std::lock_guard lock(mutex_);
        return receiver.finished;
    }

    // The first report, out of the queue; its own place freed, a receiver's emptied (which lets
    // the receiver go).
    Entry Take() noexcept {
        Entry* const first = head_;
        head_ = first->later;
        if (!head_) tail_ = nullptr;
        Entry taken{std::move(first->receiver), std::move(first->result), first->progress, std::move(first->next)};
        if (first != &taken.receiver->last) delete first;
        return taken;
    }

    // The continuation the client gets: the next element's reports come through this queue, and
    // what the implementation throws while it produces the element answers that element.
    AsyncApiResultCb::Continuation Ask(AsyncApiResultCb::Continuation next) {
        return [self = shared_from_this(), next = std::move(next)](std::shared_ptr<AsyncApiResultCb> callback) {
            if (!callback) {
                try {
                    next(nullptr);
                } catch (...) {
                    // The client asked for nothing more: there is no element to answer.
                }
                return;
            }
            auto receiver = std::make_shared<Receiver>(*callback);
            try {
                next(std::make_shared<AsyncApiResultCb>(self->Reporter(receiver)));
            } catch (...) {
                self->Report(receiver, InternalServerErrorResult(), Progress{}, {});
            }
        };
    }

    std::mutex mutex_;
    Entry* head_ = nullptr;  // the queue, in order, under the mutex
    Entry* tail_ = nullptr;
    bool delivering_ = false;
};

}  // namespace

void InProcessInvoker::Register(std::shared_ptr<Provider::AsyncApiInterface const> const& interface) {
    if (!interface || !interface->identifier()) return;
    // The interface replaced is released after the lock: its implementation's destructor is
    // the program's code, and may register or call.
    std::shared_ptr<Provider::AsyncApiInterface const> replaced = interface;
    std::unique_lock lock(mutex_);
    std::swap(interfaces_[interface->identifier()->name()], replaced);
}

void InProcessInvoker::Unregister(std::string const& identifier) {
    std::shared_ptr<Provider::AsyncApiInterface const> removed;  // released after the lock, as above
    std::unique_lock lock(mutex_);
    auto it = interfaces_.find(identifier);
    if (it == interfaces_.end()) return;
    removed = std::move(it->second);
    interfaces_.erase(it);
}

void InProcessInvoker::Invoke(std::shared_ptr<MethodIdentifier const> const& method, Data::ValuePtr const& input,
                              std::shared_ptr<AsyncActivation> const& activation, AsyncApiResultCb const& callback) {
    std::shared_ptr<Provider::AsyncApiMethod const> target;
    if (method && method->interfaceIdentifier()) {
        // Only the interface is looked up under the lock: its methods' names are the program's
        // code, which may register or take locks of its own.
        std::shared_ptr<Provider::AsyncApiInterface const> interface;
        {
            std::shared_lock lock(mutex_);
            auto it = interfaces_.find(method->interfaceIdentifier()->name());
            if (it != interfaces_.end()) interface = it->second;
        }
        if (interface) target = interface->method(method->name());
    }
    if (!target) {
        std::string const name = method ? method->fullName() : std::string();
        callback(MethodResult::GetErrorInstance(StandardError("com.zelkor.ruxa.std.errors.operation_not_found",
                                                              {Catalogue::MakeMessage(Catalogue::OPERATION_NOT_FOUND, {name})})),
                 Progress{}, {});
        return;
    }
    // The provider writes to its own copy, never to an activation the client may share.
    auto own = activation ? activation->Dup() : AsyncActivation::GetInstance();
    // Whatever the implementation does (answers twice through copies of its result object,
    // answers and then throws, throws and answers later from another thread), the client gets
    // one final outcome, and no progress after it.
    auto const reports = std::make_shared<Reports>();
    auto const receiver = std::make_shared<Reports::Receiver>(callback);
    AsyncApiResultCb const guarded = reports->Reporter(receiver);
    try {
        target->Invoke(input, own, guarded);
    } catch (...) {
        // What an implementation throws must not unwind into the client: the call fails.
        reports->Report(receiver, InternalServerErrorResult(), Progress{}, {});
    }
}

}  // namespace Core

namespace Stub {

Invoker::~Invoker() = default;

std::shared_ptr<AsyncApiStub> AsyncApiStub::GetInstance(std::shared_ptr<Invoker> invoker,
                                                        std::shared_ptr<Core::AsyncActivation> defaultActivation) {
    return std::make_shared<AsyncApiStub>(std::move(invoker), std::move(defaultActivation));
}

AsyncApiStub::AsyncApiStub(std::shared_ptr<Invoker> invoker, std::shared_ptr<Core::AsyncActivation> defaultActivation)
    : invoker_(std::move(invoker)),
      defaultActivation_(defaultActivation ? std::move(defaultActivation) : Core::AsyncActivation::GetInstance()) {}

void AsyncApiStub::Invoke(std::shared_ptr<Core::MethodIdentifier const> const& method, Data::ValuePtr const& input,
                          std::shared_ptr<Core::AsyncActivation> const& activation,
                          Core::AsyncApiResultCb const& callback) const {
    if (!invoker_) {
        callback(Core::MethodResult::GetErrorInstance(
                     Core::StandardError("com.zelkor.ruxa.std.errors.service_unavailable")),
                 Progress{}, {});
        return;
    }
    auto const& defaults = defaultActivation_ ? defaultActivation_ : Core::AsyncActivation::GetInstance();
    invoker_->Invoke(method, input, activation ? activation : defaults->Dup(), callback);
}

}  // namespace Stub

namespace Provider {

void AsyncApiMethod::ResultCb::operator()(boost::optional<Data::ValuePtr> const& output,
                                          std::shared_ptr<Data::ErrorValue const> const& error,
                                          Progress const& progress, Continuation&& next) {
    if (!output.has_value() && !error) {
        report(output, error, progress, std::move(next));
        return;
    }
    // Emptied before the answer goes out: the client's callback, run within it, may free this
    // object (a provider that drops what it keeps for the call), and the answer is given once
    // even if the report throws.
    Function const taken = std::move(report);
    report = nullptr;
    taken(output, error, progress, std::move(next));
}

AsyncApiMethod::~AsyncApiMethod() = default;

std::shared_ptr<AsyncApiInterface> AsyncApiInterface::GetInstance(std::shared_ptr<Core::InterfaceIdentifier const> const& id,
                                                                  Methods const& methods) {
    return std::make_shared<AsyncApiInterface>(id, methods);
}

std::shared_ptr<AsyncApiMethod const> AsyncApiInterface::method(std::string const& name) const {
    for (auto const& m : methods_)
        if (m && m->methodName() == name) return m;
    return nullptr;
}

bool ApiMethodHelper::ValidateInput(std::string const&, Data::DefinitionPtr const& definition,
                                    Data::ValuePtr const& input, std::shared_ptr<Core::MethodResult const>& result) {
    std::list<BaseMessage> messages;
    if (!definition || Data::CheckValue(*definition, input, messages)) return true;
    result = Core::MethodResult::GetErrorInstance(
        Core::StandardError("com.zelkor.ruxa.std.errors.invalid_argument", messages));
    return false;
}

std::shared_ptr<Core::MethodResult const> ApiMethodHelper::ValidateOutput(std::string const&,
                                                                          Data::DefinitionPtr const& definition,
                                                                          Data::ValuePtr const& output) {
    std::list<BaseMessage> messages;
    if (!definition || Data::CheckValue(*definition, output, messages)) return Core::MethodResult::GetInstance(output);
    return Core::MethodResult::GetErrorInstance(
        Core::StandardError("com.zelkor.ruxa.std.errors.internal_server_error", messages));
}

std::shared_ptr<Core::MethodResult const> ApiMethodHelper::ValidateError(
    std::string const&, std::list<Data::DefinitionPtr> const& definitions,
    std::shared_ptr<Data::ErrorValue const> const& error) {
    for (auto const& d : definitions) {
        if (!d || d->type() != Data::DefinitionType::ERROR) continue;
        if (static_cast<Data::ErrorDefinition const&>(*d).name() != error->name()) continue;
        std::list<BaseMessage> messages;
        if (Data::CheckErrorValue(*d, error, messages)) break;
        return Core::MethodResult::GetErrorInstance(
            Core::StandardError("com.zelkor.ruxa.std.errors.internal_server_error", messages));
    }
    return Core::MethodResult::GetErrorInstance(error);
}

}  // namespace Provider

namespace Data {

std::shared_ptr<ErrorValue const> NativeErrorHelper::GetError(std::shared_ptr<ErrorValue const> const& error,
                                                              boost::optional<NativeError> const& native,
                                                              L10n::RequestLocalizer const& localizer) {
    if (error) return error;
    if (!native) return nullptr;
    ValuePtr value;
    std::list<BaseMessage> messages;
    // A native error reported is an error whether or not it converts: one without a converter
    // or an object fails the call like one whose conversion fails.
    bool const converted = native->object && native->toValue &&
                           NativeToValueAdapter::Adapt(native->object, native->toValue, &value, messages, localizer);
    if (!converted || !value || value->type() != DataType::ERROR) {
        // A native error that does not convert still fails the call. A failed conversion may
        // have left a partial value in the slot (a null where a message was): never pass it on.
        return Core::StandardError("com.zelkor.ruxa.std.errors.internal_server_error", messages);
    }
    return std::static_pointer_cast<ErrorValue const>(value);
}

namespace {

std::string DefinitionText(DataDefinition const& d) {
    std::string text = d.ToString();
    if (text.size() <= 120) return text;
    // Cut before a character, never inside one: back over the continuation bytes (10xxxxxx).
    std::size_t cut = 117;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text + "...";
}

std::string KindText(DataValue const* value) { return value ? KindName(value->type()) : "null"; }

// One part of the value waiting to be checked. It owns nothing: the value checked holds all its
// parts, and the walk's reference table holds every target, until the check ends.
struct Check {
    DataDefinition const* definition;
    DataValue const* value;
    // For a structure's fields: the structure, whose tag a union case reads, and the field's name,
    // which a refusal names (a value may be shared by several fields, so it cannot tell).
    CompoundValue const* owner;
    std::string const* field = nullptr;
};

// The targets of the references a walk has met, each locked once: a reference holds its target
// only weakly, and a model repeats a few references thousands of times.
class References {
public:
    // Null when the target has expired.
    DataDefinition const* Target(StructRefDefinition const& reference) {
        auto const key = reinterpret_cast<std::uintptr_t>(&reference);
        // A multiplicative hash: definitions made one after another lie at regular distances.
        Slot& slot = slots_[(key * 0x9E3779B97F4A7C15u) >> 58];
        if (slot.reference == &reference) return slot.target;
        DefinitionPtr target = reference.targetDefinition();
        if (!target) return nullptr;
        slot = {&reference, target.get()};
        kept_.push_back(std::move(target));
        return slot.target;
    }

private:
    struct Slot {
        StructRefDefinition const* reference = nullptr;
        DataDefinition const* target = nullptr;
    };
    std::array<Slot, 64> slots_{};  // indexed by the hash's top six bits
    // Owns every target handed out; one that two references share may be here twice.
    std::vector<DefinitionPtr> kept_;
};

bool IsPrimitiveDefinition(DefinitionType t) {
    return t == DefinitionType::BOOLEAN || t == DefinitionType::LONG || t == DefinitionType::DOUBLE ||
           t == DefinitionType::DATE_TIME || t == DefinitionType::VOID;
}

bool PrimitiveMatches(DefinitionType t, DataValue const& value, DataType kind) {
    if (kind == DataType::STRING) {
        std::list<BaseMessage> ignored;
        ValuePtr const text(std::shared_ptr<void>(), &value);
        switch (t) {
            case DefinitionType::BOOLEAN: {
                bool b;
                return DataValue::ToPrimitive<bool>(text, b, ignored);
            }
            case DefinitionType::LONG: {
                int64_t i;
                return DataValue::ToPrimitive<int64_t>(text, i, ignored);
            }
            case DefinitionType::DOUBLE: {
                double d;
                return DataValue::ToPrimitive<double>(text, d, ignored);
            }
            case DefinitionType::DATE_TIME: {
                DateTime dt;
                return DataValue::ToPrimitive<DateTime>(text, dt, ignored);
            }
            default: {
                Void v;
                return DataValue::ToPrimitive<Void>(text, v, ignored);
            }
        }
    }
    switch (t) {
        case DefinitionType::BOOLEAN: return kind == DataType::BOOLEAN;
        case DefinitionType::LONG: return kind == DataType::INTEGER;
        case DefinitionType::DOUBLE: return kind == DataType::DOUBLE;
        case DefinitionType::DATE_TIME: return kind == DataType::DATE_TIME;
        default: return kind == DataType::VOID;
    }
}

bool IsEmptyString(DataValue const& value, DataType kind) {
    return kind == DataType::STRING && static_cast<StringValue const&>(value).value().empty();
}

bool IsMapEntryList(ListDefinition const& list) {
    auto const& e = list.element();
    return e && e->type() == DefinitionType::STRUCTURE && static_cast<StructDefinition const&>(*e).name() == "map-entry";
}

}  // namespace

namespace {

// `partialRoot`: the root structure may lack fields (error values are reported with what their
// reporter knows); what it carries must still match.
bool Walk(DataDefinition const& root, ValuePtr const& rootValue, std::list<BaseMessage>& messages, bool partialRoot) {
    BlockStack<Check> pending;
    References references;
    pending.push_back({&root, rootValue.get(), nullptr});
    auto fail = [&](DataDefinition const& d, DataValue const* v) {
        messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_KIND_MISMATCH, {DefinitionText(d), KindText(v)}));
        return false;
    };
    while (!pending.empty()) {
        Check const check = pending.back();
        pending.pop_back();
        DataDefinition const& d = *check.definition;
        DataValue const* const v = check.value;
        DefinitionType const t = d.type();
        if (t == DefinitionType::UNION_CASE) {
            auto const& u = static_cast<UnionCaseDefinition const&>(d);
            // Read as the conversion reads it: a null slot is no value, and an unset optional
            // or the empty text leaves the case unset.
            if (!v) return fail(d, v);
            DataType const kind = v->type();
            bool const set = kind == DataType::OPTIONAL ? static_cast<OptionalValue const&>(*v).isSet()
                                                        : !IsEmptyString(*v, kind);
            if (set && check.owner && u.caseTest()) {
                std::string tag;
                auto it = check.owner->fields().find(u.tagField());
                if (it != check.owner->fields().end() && it->second) {
                    DataValue const* tagValue = it->second.get();
                    if (tagValue->type() == DataType::OPTIONAL)
                        tagValue = static_cast<OptionalValue const&>(*tagValue).value().get();
                    if (tagValue && tagValue->type() == DataType::STRING)
                        tag = static_cast<StringValue const&>(*tagValue).value();
                }
                if (!u.caseTest()(tag)) {
                    messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_CASE_UNEXPECTED, {*check.field}));
                    return false;
                }
            }
            if (!set) continue;
            DataValue const* payload = kind == DataType::OPTIONAL ? static_cast<OptionalValue const&>(*v).value().get() : v;
            if (u.element()) pending.push_back({u.element().get(), payload, nullptr});
            continue;
        }
        if (!v) return fail(d, v);
        DataType const kind = v->type();
        switch (t) {
            case DefinitionType::STRING:
                if (kind != DataType::STRING) return fail(d, v);
                break;
            case DefinitionType::IS_ONE_OF: {
                auto const& test = static_cast<IsOneOfDefinition const&>(d).test();
                if (kind != DataType::STRING) return fail(d, v);
                auto const& text = static_cast<StringValue const&>(*v).value();
                if (test && !test(text)) {
                    messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_VALUE_NOT_ALLOWED, {text}));
                    return false;
                }
                break;
            }
            case DefinitionType::OPAQUE: break;
            case DefinitionType::DYNAMIC_STRUCTURE:
                if (!IsCompoundKind(kind)) return fail(d, v);
                break;
            case DefinitionType::OPTIONAL: {
                auto const& element = static_cast<OptionalDefinition const&>(d).element();
                if (kind == DataType::OPTIONAL) {
                    auto const& o = static_cast<OptionalValue const&>(*v);
                    if (o.isSet() && element) pending.push_back({element.get(), o.value().get(), nullptr});
                } else if (element && !(IsEmptyString(*v, kind) && element->type() != DefinitionType::STRING)) {
                    pending.push_back({element.get(), v, nullptr});
                }
                break;
            }
            case DefinitionType::LIST: {
                auto const& list = static_cast<ListDefinition const&>(d);
                auto const& element = list.element();
                if (kind == DataType::LIST) {
                    if (element)
                        for (auto const& e : static_cast<ListValue const&>(*v).values())
                            pending.push_back({element.get(), e.get(), nullptr});
                } else if (kind == DataType::STRING_LIST) {
                    if (!element || element->type() != DefinitionType::STRING) return fail(d, v);
                } else if (IsCompoundKind(kind) && IsMapEntryList(list)) {
                    auto mapped = static_cast<StructDefinition const&>(*element).field("value");
                    if (mapped)
                        for (auto const& [name, field] : static_cast<CompoundValue const&>(*v).fields())
                            pending.push_back({mapped.get(), field.get(), nullptr});
                } else if (kind != DataType::STRING) {
                    return fail(d, v);
                }
                break;
            }
            case DefinitionType::STRUCTURE:
            case DefinitionType::ERROR: {
                if (IsEmptyString(*v, kind)) break;
                if (!IsCompoundKind(kind)) return fail(d, v);
                auto const& s = static_cast<StructDefinition const&>(d);
                auto const& compound = static_cast<CompoundValue const&>(*v);
                // Both maps are in the same byte order: one pass over the value's fields finds
                // every declared one, and steps over each undeclared one. An undeclared field may
                // hold any value, as an opaque one may; an empty slot is no value there either.
                auto const& present = compound.fields();
                auto it = present.begin();
                auto undeclared = [&]() { return it->second || fail(*DataDefinition::Create<Opaque>(), nullptr); };
                for (auto const& [name, field] : s.fields()) {
                    if (!field) continue;
                    int order = 1;
                    while (it != present.end() && (order = CompareNames(it->first, name)) < 0) {
                        if (!undeclared()) return false;
                        ++it;
                    }
                    if (it == present.end() || order != 0) {
                        if (field->type() == DefinitionType::OPTIONAL || field->type() == DefinitionType::UNION_CASE ||
                            (partialRoot && &d == &root))
                            continue;
                        messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_FIELD_MISSING, {s.name(), name}));
                        return false;
                    }
                    pending.push_back({field.get(), it->second.get(), &compound, &it->first});
                    ++it;
                }
                for (; it != present.end(); ++it)
                    if (!undeclared()) return false;
                break;
            }
            case DefinitionType::STRUCTURE_REF: {
                auto const& reference = static_cast<StructRefDefinition const&>(d);
                DataDefinition const* target = references.Target(reference);
                if (!target) {
                    // Nothing can be checked below it: that is no pass.
                    messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_REFERENCE_EXPIRED, {reference.name()}));
                    return false;
                }
                pending.push_back({target, v, nullptr});
                break;
            }
            case DefinitionType::DATE_TIME:
                if (kind == DataType::DATE_TIME) {
                    // A date its own text could not stand for (a 13th month, a 30th of February) is
                    // refused, as that text is.
                    DateTime const& date = static_cast<DateTimeValue const&>(*v).value();
                    if (date.IsValid()) break;
                    messages.push_back(Catalogue::MakeMessage(Catalogue::DEFINITION_VALUE_NOT_ALLOWED, {date.ToString()}));
                    return false;
                }
                if (!PrimitiveMatches(t, *v, kind)) return fail(d, v);
                break;
            default:
                if (IsPrimitiveDefinition(t) && !PrimitiveMatches(t, *v, kind)) return fail(d, v);
                break;
        }
    }
    return true;
}

}  // namespace

bool CheckValue(DataDefinition const& definition, ValuePtr const& value, std::list<BaseMessage>& messages) {
    return Walk(definition, value, messages, false);
}

bool CheckErrorValue(DataDefinition const& definition, ValuePtr const& value, std::list<BaseMessage>& messages) {
    return Walk(definition, value, messages, true);
}

}  // namespace Data
}  // namespace Ruxa
