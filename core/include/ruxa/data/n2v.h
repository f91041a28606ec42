#pragma once
// Native-to-value conversion: the adapt functions of built-in and container types, the compound
// helper that fills structure and error values, and the typed entries.

#include <array>
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include <ruxa/core/adapters.h>
#include <ruxa/core/catalogue.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/format/message.h>

namespace Ruxa::Data {

using N2V = NativeToValueAdapter;

// A type no specialisation converts (see NoBinding).
template <class T, class Enable>
NativeToValueAdapter::AdaptFn NativeToValueAdapter::AdaptMethod<T, Enable>::Get(T const*) {
    static_assert(NoBinding<T>, "NativeToValueAdapter has no conversion for this type: it converts the native "
                                "types listed in ruxa/data/native.h");
    return nullptr;
}

template <class T, class Enable>
void NativeToValueAdapter::AdaptMethod<T, Enable>::Adapt(NativeConstPtr const&, ValuePtr* const&, Deque&,
                                                         std::list<BaseMessage>&) {
    static_assert(NoBinding<T>, "NativeToValueAdapter has no conversion for this type: it converts the native "
                                "types listed in ruxa/data/native.h");
}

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

// A type's wire name, made once and shared by all its values. The text is the core's and never
// destroyed, so a value that outlives static destruction, or the library that made it, still has
// its name.
template <class T>
CompoundValue::SharedName SharedTypeName() {
    static std::string const* const text = PermanentText(TypeInfo<T>::name());
    return PermanentName(text);
}

namespace N2V_internal {

// The value of each name of E, bare and as a set optional: converting an enumeration value this
// side knows makes nothing. The values are the core's permanent ones, one per name for the
// program; the table holds plain pointers to them, so it needs neither the heap nor a destructor:
// a library unloaded and loaded again (a plugin) leaves nothing behind, and a call during static
// destruction still finds them.
template <class E, bool Optional = false>
ValuePtr EnumNameValue(int32_t index) {
    static std::array<DataValue const*, E::count + 1> const values = [] {
        std::array<DataValue const*, E::count + 1> made{};
        for (std::size_t i = 0; i < made.size(); ++i) {
            ValuePtr name = PermanentString(E::Strings::values[i]);
            if constexpr (Optional) name = PermanentOptional(name);
            made[i] = name.get();
        }
        return made;
    }();
    return ValuePtr(std::shared_ptr<void>(), values[static_cast<std::size_t>(index)]);
}

// True for an enumeration value that EnumNameValue holds: any but an unknown one with a text.
template <class E>
bool IsNamed(E const& value) {
    return EnumIndexOf<E>(value.index) < E::count || value.text.empty();
}

// Parts whose conversion may be a leaf: it makes the value at once, queues nothing and cannot
// fail. Whether it is depends on the object (an unset optional always is).
template <class T>
inline constexpr bool MayBeLeaf = IsPrimitive<T> || IsEnumeration<T> || IsOptionalField<T> || IsHolder<T> ||
                                  std::is_same_v<T, std::list<std::string>> || std::is_same_v<T, std::set<std::string>>;

template <class T>
bool IsLeaf(T const& native) {
    if constexpr (!MayBeLeaf<T>) {
        return false;
    } else if constexpr (IsOptionalField<T>) {
        return !native || IsLeaf<typename ElementOf<T>::type>(*native);
    } else if constexpr (IsHolder<T>) {
        return static_cast<bool>(native.value);
    } else if constexpr (std::is_same_v<T, DateTime>) {
        // An impossible date is left to its entry, which refuses it.
        return native.IsValid();
    } else {
        return true;
    }
}

// What the part's adapt function does, for a part that IsLeaf.
template <class T>
void ConvertLeaf(T const& native, ValuePtr* slot) {
    if constexpr (IsPrimitive<T>) {
        *slot = DataValue::Create<T>(native);
    } else if constexpr (IsEnumeration<T>) {
        // The name, or the kept text of an unknown value.
        if (IsNamed(native)) {
            *slot = EnumNameValue<T>(EnumIndexOf<T>(native.index));
        } else {
            *slot = StringValue::GetInstance(std::string(EnumWireName<T>(native)));
        }
    } else if constexpr (IsOptionalField<T>) {
        // Every unset optional is the same immutable value, so none is made.
        if (!native) {
            *slot = OptionalValue::GetUnsetInstance();
            return;
        }
        using X = typename ElementOf<T>::type;
        if constexpr (IsEnumeration<X>) {
            if (IsNamed(*native)) {
                *slot = EnumNameValue<X, true>(EnumIndexOf<X>(native->index));
                return;
            }
        }
        if constexpr (MayBeLeaf<X>) {
            auto value = OptionalValue::GetInstance();
            ValuePtr* held = &value->value(nullptr);
            *slot = std::move(value);
            ConvertLeaf<X>(*native, held);
        }
    } else if constexpr (IsHolder<T>) {
        *slot = native.value;
    } else if constexpr (std::is_same_v<T, std::list<std::string>>) {
        auto value = ListValueString::GetInstance();
        value->Store(native);
        *slot = std::move(value);
    } else if constexpr (std::is_same_v<T, std::set<std::string>>) {
        auto value = ListValueString::GetInstance();
        value->values().assign(native.begin(), native.end());
        *slot = std::move(value);
    }
}

// Converts a part whose queued entry would be the very next one to run. Running that entry's
// work now gives the same result in the same order, and saves queueing it. Structures and
// hand-written conversions are still queued: that is what keeps any depth off the stack. So are
// the parts that would fail, which then fail in their turn.
template <class T>
void ConvertNext(T const& native, ValuePtr* slot, Deque& work) {
    if (IsLeaf<T>(native)) {
        if constexpr (MayBeLeaf<T>) ConvertLeaf<T>(native, slot);
    } else if constexpr (IsOptionalField<T>) {
        // Set, with a payload that is no leaf: the payload's entry would run next.
        auto value = OptionalValue::GetInstance();
        ValuePtr* held = &value->value(nullptr);
        *slot = std::move(value);
        ConvertNext<typename ElementOf<T>::type>(*native, held, work);
    } else if constexpr (IsSharedStructure<T>) {
        if (native) {
            ConvertNext<typename ElementOf<T>::type>(*native, slot, work);
        } else {
            NativeToValueAdapter::PushEntry<T>(&native, slot, work);
        }
    } else {
        NativeToValueAdapter::PushEntry<T>(&native, slot, work);
    }
}

// Queues a part's entry. A set pointer to a structure queues the structure's own entry in the
// same place: the pointer's entry would only have queued that one when it ran, and it would run
// next. An unset pointer keeps its entry, which fails in its turn.
template <class T>
void Queue(T const& native, ValuePtr* slot, Deque& work) {
    if constexpr (IsSharedStructure<T>) {
        using X = typename ElementOf<T>::type;
        if constexpr (!MayBeLeaf<X> && !IsOptionalField<X> && !IsSharedStructure<X>) {
            if (native) {
                NativeToValueAdapter::PushEntry<X>(&*native, slot, work);
                return;
            }
        }
    }
    NativeToValueAdapter::PushEntry<T>(&native, slot, work);
}

}  // namespace N2V_internal

// Stops the conversion at a missing value: the message, then no further entry runs.
inline void FailConversion(Deque& work, std::list<BaseMessage>& messages, std::string const& id,
                           std::string const& argument) {
    RaiseMessage(messages, id, argument);
    work.clear();
}

// Fills a structure or error value: made at once, one queued entry per field, and stored into
// the slot when the helper ends.
template <class S>
class NativeToValueAdapter::CompoundHelper {
public:
    CompoundHelper(std::string const& name, ValuePtr* const& out, Deque& work)
        : value_(S::GetInstance(name)), out_(out), work_(&work) {}
    CompoundHelper(CompoundValue::SharedName const& name, ValuePtr* const& out, Deque& work)
        : value_(S::GetInstance(name)), out_(out), work_(&work) {}
    // With room for `fields` fields in the value's own allocation.
    CompoundHelper(CompoundValue::SharedName const& name, std::size_t fields, ValuePtr* const& out, Deque& work)
        : value_(S::GetInstance(name, fields)), out_(out), work_(&work) {}
    // The value is handed to the slot at the end rather than shared with it from the start:
    // nothing reads the slot while the fields are queued, and a move takes no reference count.
    ~CompoundHelper() { *out_ = std::move(value_); }
    CompoundHelper(CompoundHelper const&) = delete;
    CompoundHelper& operator=(CompoundHelper const&) = delete;

    template <class T>
    void AddFields(T const* native);

    template <class F>
    void AddField(std::string const& name, F const& field) {
        PushEntry<F>(&field, &value_->fields()[name], *work_);
    }
    template <class F>
    void AddField(char const* name, F const& field) {
        PushEntry<F>(&field, &value_->fields().try_emplace(name).first->second, *work_);
    }

    // Copies the undeclared fields the native object kept, sharing their values. A declared
    // field of the same name that is already converted keeps its value: its entry would have
    // run after this copy and replaced it. A kept field with an empty slot is not written: its
    // entry fails the conversion in its turn.
    void AddUnknownFields(BaseNative const& native) {
        if (!native.unknownFields) return;
        auto& fields = value_->fields();
        for (auto const& [name, value] : native.unknownFields->fields()) {
            if (!value) {
                work_->push_back({&name, &FailUnsetField, nullptr});
                continue;
            }
            auto [it, inserted] = fields.try_emplace(name, value);
            if (!inserted && !it->second) it->second = value;
        }
    }

    Deque& work() const { return *work_; }
    std::shared_ptr<S> const& value() const { return value_; }

private:
    // The entry of an undeclared field kept without a value; its source is the field's name.
    static void FailUnsetField(NativeConstPtr const& name, ValuePtr* const&, Deque& work,
                               std::list<BaseMessage>& messages) {
        FailConversion(work, messages, "ruxa.data.unset.field", *static_cast<std::string const*>(name));
    }

    std::shared_ptr<S> value_;
    ValuePtr* out_;
    Deque* work_;
};

// Only the generated structures and errors have fields to add.
template <class S>
template <class T>
void NativeToValueAdapter::CompoundHelper<S>::AddFields(T const*) {
    static_assert(NoBinding<T>, "CompoundHelper::AddFields is defined for the generated structures and errors only");
}

// The fields a structure value of the object will have: the declared ones and those it kept.
template <class T>
std::size_t ValueFieldCount(T const& native) {
    return FieldOrder<T>::count + (native.unknownFields ? native.unknownFields->fields().size() : 0);
}

// The field walk every generated AddFields<T> runs: each declared field in declared order, then
// the undeclared ones.
//
// The loop would run the queued fields last first, so the fields at the end that are leaves are
// converted now, last first; of the others, the last is converted as the next entry and the rest
// are queued in declared order. That is the order of the plain walk, and it leaves the same
// slots empty when a conversion fails. The empty slots go in first, in sorted order, each at the
// end of the value's fields, so placing them needs no search.
template <class S, class T>
void AddFieldsOf(NativeToValueAdapter::CompoundHelper<S>& helper, T const& native) {
    using Order = FieldOrder<T>;
    static_assert(Order::distinct, "a structure declares a field name twice");
    constexpr std::size_t count = Order::count;
    if constexpr (count > 0) {
        auto& fields = helper.value()->fields();
        std::array<ValuePtr*, count> slots{};
        for (std::size_t const i : Order::sorted)
            slots[i] = &fields.emplace_hint(fields.end(), std::string(Order::views[i]), ValuePtr())->second;
        Deque& work = helper.work();
        auto field = [&](auto index) -> auto const& {
            return native.*(std::get<decltype(index)::value>(Fields<T>::members).pointer);
        };
        // The number of fields before the trailing leaves.
        std::size_t rest = count;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            auto leaf = [&](auto index) {
                constexpr std::size_t i = count - 1 - decltype(index)::value;
                auto const& member = field(std::integral_constant<std::size_t, i>{});
                if (rest != i + 1 || !N2V_internal::IsLeaf(member)) return;
                using F = std::remove_cv_t<std::remove_reference_t<decltype(member)>>;
                if constexpr (N2V_internal::MayBeLeaf<F>) N2V_internal::ConvertLeaf<F>(member, slots[i]);
                rest = i;
            };
            (leaf(std::integral_constant<std::size_t, I>{}), ...);
            auto other = [&](auto index) {
                constexpr std::size_t i = decltype(index)::value;
                auto const& member = field(index);
                using F = std::remove_cv_t<std::remove_reference_t<decltype(member)>>;
                if (i + 1 < rest) {
                    N2V_internal::Queue<F>(member, slots[i], work);
                } else if (i + 1 == rest) {
                    N2V_internal::ConvertNext<F>(member, slots[i], work);
                }
            };
            (other(std::integral_constant<std::size_t, I>{}), ...);
        }(std::make_index_sequence<count>{});
        helper.AddUnknownFields(native);
    }
}

// Structures and errors: the adapt function behind each generated AdaptMethod<T>::Get.
template <class T>
void StructureToValue(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
    using S = std::conditional_t<std::is_base_of_v<Specializable, T>, ErrorValue, StructValue>;
    auto const& object = *static_cast<T const*>(native);
    NativeToValueAdapter::CompoundHelper<S> helper(SharedTypeName<T>(), ValueFieldCount(object), out, work);
    helper.AddFields(&object);
}

// Primitives. A date that DateTime::IsValid refuses is never written: its text could not be read
// back, so it stops the conversion with the message that text gets when read.
template <class T>
struct NativeToValueAdapter::AdaptMethod<T, std::enable_if_t<IsPrimitive<T>>> {
    static AdaptFn Get(T const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, [[maybe_unused]] Deque& work,
                      [[maybe_unused]] std::list<BaseMessage>& messages) {
        T const& value = *static_cast<T const*>(native);
        if constexpr (std::is_same_v<T, DateTime>) {
            if (!value.IsValid()) {
                messages.push_back(Catalogue::MakeMessage(Catalogue::VALUE_PARSE_FAILED, {value.ToString(), "date-time"}));
                work.clear();
                return;
            }
        }
        N2V_internal::ConvertLeaf<T>(value, out);
    }
};

// Enumerations: the name, or the kept text of an unknown value.
template <class E>
struct NativeToValueAdapter::AdaptMethod<E, std::enable_if_t<IsEnumeration<E>>> {
    static AdaptFn Get(E const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
        N2V_internal::ConvertLeaf<E>(*static_cast<E const*>(native), out);
    }
};

// An optional: the shared unset value, or a set one whose payload's entry runs next.
template <class X>
struct NativeToValueAdapter::AdaptMethod<boost::optional<X>> {
    static AdaptFn Get(boost::optional<X> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        N2V_internal::ConvertNext<boost::optional<X>>(*static_cast<boost::optional<X> const*>(native), out, work);
    }
};

template <class X>
struct NativeToValueAdapter::AdaptMethod<OptionalPtr<X const>> {
    static AdaptFn Get(OptionalPtr<X const> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        N2V_internal::ConvertNext<OptionalPtr<X const>>(*static_cast<OptionalPtr<X const> const*>(native), out,
                                                        work);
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
        N2V_internal::ConvertNext<X>(*pointer, out, work);
    }
};

template <class X>
struct NativeToValueAdapter::AdaptMethod<std::list<X>> {
    static AdaptFn Get(std::list<X> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto const& list = *static_cast<std::list<X> const*>(native);
        if constexpr (std::is_same_v<X, std::string>) {
            N2V_internal::ConvertLeaf<std::list<X>>(list, out);
        } else {
            auto value = ListValue::GetInstance(ListValue::STRUCTURES, list.size());
            auto& elements = value->values();
            for (auto const& element : list) {
                elements.emplace_back();
                N2V_internal::Queue<X>(element, &elements.back(), work);
            }
            *out = std::move(value);
        }
    }
};

template <>
struct NativeToValueAdapter::AdaptMethod<std::set<std::string>> {
    static AdaptFn Get(std::set<std::string> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque&, std::list<BaseMessage>&) {
        N2V_internal::ConvertLeaf<std::set<std::string>>(*static_cast<std::set<std::string> const*>(native), out);
    }
};

// One "map-entry" structure: "key" and then "value" queued into its fields. For the map's last
// entry (`last`), the value's entry would be the very next to run, so it is converted now.
template <class V>
std::shared_ptr<StructValue> AdaptMapEntry(Deque& work, std::pair<std::string const, V> const& element,
                                           bool last = false) {
    static std::string const* const name = PermanentText("map-entry");
    auto entry = StructValue::GetInstance(PermanentName(name), 2);
    auto& fields = entry->fields();
    // "key" sorts before "value", so each slot goes in at the end without a search.
    auto key = fields.emplace_hint(fields.end(), "key", ValuePtr());
    auto value = fields.emplace_hint(fields.end(), "value", ValuePtr());
    NativeToValueAdapter::PushEntry<std::string>(&element.first, &key->second, work);
    if (last) {
        N2V_internal::ConvertNext<V>(element.second, &value->second, work);
    } else {
        N2V_internal::Queue<V>(element.second, &value->second, work);
    }
    return entry;
}

template <class V>
struct NativeToValueAdapter::AdaptMethod<std::map<std::string, V>> {
    static AdaptFn Get(std::map<std::string, V> const* = nullptr) { return &Adapt; }
    static void Adapt(NativeConstPtr const& native, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
        auto const& map = *static_cast<std::map<std::string, V> const*>(native);
        auto value = ListValue::GetInstance(ListValue::MAP_ENTRIES, map.size());
        auto& elements = value->values();
        *out = std::move(value);
        // Only the loop calls this, so what it queues last runs next.
        for (auto it = map.begin(); it != map.end(); ++it)
            elements.push_back(AdaptMapEntry<V>(work, *it, std::next(it) == map.end()));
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
