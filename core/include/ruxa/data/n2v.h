#pragma once
// Native-to-value conversion: the adapt functions of built-in and container types, the compound
// helper that fills structure and error values, and the typed entries.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <ruxa/core/adapters.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/format/message.h>

namespace Ruxa::Data {

using N2V = NativeToValueAdapter;

template <class T>
bool NativeToValueAdapter::Adapt(T const& native, ValuePtr* const& out, std::list<BaseMessage>& messages,
                                 L10n::RequestLocalizer const& localizer) {
    return Adapt(static_cast<NativeConstPtr>(&native), AdaptMethod<T>::Get(&native), out, messages, localizer);
}

template <class T>
bool NativeToValueAdapter::Adapt(T const& native, ValuePtr* const& out, std::list<BaseMessage>& messages) {
    L10n::RequestLocalizer const localizer{std::make_shared<L10n::Localizer const>(),
                                           std::make_shared<L10n::LocaleSpec const>()};
    return Adapt(native, out, messages, localizer);
}

// Fills a structure or error value: made and stored into the slot at once, then one queued
// entry per field.
template <class S>
class NativeToValueAdapter::CompoundHelper {
public:
    CompoundHelper(std::string const& name, ValuePtr* const& out, Deque& work)
        : value_(S::GetInstance(name)), work_(&work) {
        *out = value_;
    }

    template <class T>
    void AddFields(T const* native);

    template <class F>
    void AddField(std::string const& name, F const& field) {
        ValuePtr& slot = value_->fields()[name];
        PushEntry<F>(&field, &slot, *work_);
    }

    // Copies the undeclared fields the native object kept, sharing their values.
    void AddUnknownFields(BaseNative const& native) {
        if (!native.unknownFields) return;
        for (auto const& [name, value] : native.unknownFields->fields()) value_->SetField(name, value);
    }

    std::shared_ptr<S> const& value() const { return value_; }

private:
    std::shared_ptr<S> value_;
    Deque* work_;
};

// The field walk every generated AddFields<T> runs: each declared field in declared order, then
// the undeclared ones.
template <class S, class T>
void AddFieldsOf(NativeToValueAdapter::CompoundHelper<S>& helper, T const& native) {
    std::apply([&](auto const&... member) { (helper.AddField(member.name, native.*(member.pointer)), ...); },
               Fields<T>::members);
    if constexpr (std::tuple_size_v<decltype(Fields<T>::members)> > 0) helper.AddUnknownFields(native);
}

// Structures and errors: the adapt function behind each generated AdaptMethod<T>::Get.
template <class T>
void StructureToValue(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
    using S = std::conditional_t<std::is_base_of_v<Specializable, T>, ErrorValue, StructValue>;
    NativeToValueAdapter::CompoundHelper<S> helper(TypeInfo<T>::name(), out, work);
    helper.AddFields(static_cast<T const*>(native));
}

// Stops the conversion at a missing value: the message, then no further entry runs.
inline void FailConversion(Deque& work, std::list<BaseMessage>& messages, std::string const& id,
                           std::string const& argument) {
    RaiseMessage(messages, id, argument);
    work.clear();
}

// Primitives.
template <class T>
struct NativeToValueAdapter::AdaptMethod<T, std::enable_if_t<IsPrimitive<T>>> {
    static AdaptFn Get(T const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
        *out = DataValue::Create<T>(*static_cast<T const*>(native));
    }
};

// Enumerations: the name, or the kept text of an unknown value.
template <class E>
struct NativeToValueAdapter::AdaptMethod<E, std::enable_if_t<IsEnumeration<E>>> {
    static AdaptFn Get(E const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
        *out = StringValue::GetInstance(std::string(EnumToString<E>(*static_cast<E const*>(native))));
    }
};

template <class X>
struct NativeToValueAdapter::AdaptMethod<boost::optional<X>> {
    static AdaptFn Get(boost::optional<X> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto const& optional = *static_cast<boost::optional<X> const*>(native);
        auto value = OptionalValue::GetInstance();
        *out = value;
        if (optional) PushEntry<X>(&*optional, &value->value(nullptr), work);
    }
};

template <class X>
struct NativeToValueAdapter::AdaptMethod<OptionalPtr<X const>> {
    static AdaptFn Get(OptionalPtr<X const> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto const& pointer = *static_cast<OptionalPtr<X const> const*>(native);
        auto value = OptionalValue::GetInstance();
        *out = value;
        if (pointer) PushEntry<X>(pointer.get(), &value->value(nullptr), work);
    }
};

// A required nested structure: its value goes into the same slot.
template <class X>
struct NativeToValueAdapter::AdaptMethod<std::shared_ptr<X const>> {
    static AdaptFn Get(std::shared_ptr<X const> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work,
                      std::list<BaseMessage>& messages) {
        auto const& pointer = *static_cast<std::shared_ptr<X const> const*>(native);
        if (!pointer) {
            FailConversion(work, messages, "ruxa.data.unset.non.optional.field", TypeInfo<X>::name());
            return;
        }
        PushEntry<X>(pointer.get(), out, work);
    }
};

template <class X>
struct NativeToValueAdapter::AdaptMethod<std::list<X>> {
    static AdaptFn Get(std::list<X> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto const& list = *static_cast<std::list<X> const*>(native);
        if constexpr (std::is_same_v<X, std::string>) {
            auto value = ListValueString::GetInstance();
            value->Store(list);
            *out = std::move(value);
        } else {
            auto value = ListValue::GetInstance(ListValue::STRUCTURES);
            auto& elements = value->values();
            for (auto const& element : list) {
                elements.emplace_back();
                PushEntry<X>(&element, &elements.back(), work);
            }
            *out = std::move(value);
        }
    }
};

template <>
struct NativeToValueAdapter::AdaptMethod<std::set<std::string>> {
    static AdaptFn Get(std::set<std::string> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
        auto value = ListValueString::GetInstance();
        for (auto const& s : *static_cast<std::set<std::string> const*>(native)) value->Append(s);
        *out = std::move(value);
    }
};

// One "map-entry" structure: "key" and then "value" queued into its fields.
template <class V>
std::shared_ptr<StructValue> AdaptMapEntry(Deque& work, std::pair<std::string const, V> const& element) {
    auto entry = StructValue::GetInstance("map-entry");
    NativeToValueAdapter::PushEntry<std::string>(&element.first, &entry->fields()["key"], work);
    NativeToValueAdapter::PushEntry<V>(&element.second, &entry->fields()["value"], work);
    return entry;
}

template <class V>
struct NativeToValueAdapter::AdaptMethod<std::map<std::string, V>> {
    static AdaptFn Get(std::map<std::string, V> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto value = ListValue::GetInstance(ListValue::MAP_ENTRIES);
        *out = value;
        for (auto const& element : *static_cast<std::map<std::string, V> const*>(native))
            value->values().push_back(AdaptMapEntry<V>(work, element));
    }
};

template <class H>
struct NativeToValueAdapter::AdaptMethod<H, std::enable_if_t<IsHolder<H>>> {
    static AdaptFn Get(H const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work,
                      std::list<BaseMessage>& messages) {
        auto const& holder = *static_cast<H const*>(native);
        if (!holder.value) {
            FailConversion(work, messages, "ruxa.data.unset.field",
                           std::is_same_v<H, Opaque> ? "Opaque" : "DynamicStructure");
            return;
        }
        *out = holder.value;
    }
};

}  // namespace Ruxa::Data
