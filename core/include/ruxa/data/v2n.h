#pragma once
// Value-to-native conversion: the compound helper that opens structure and error values, the
// field readers, the adapt functions of built-in and container types and the two visitors.
//
// Every failure appends a message and clears the work stack, so no conversion that stopped
// early reports success.

#include <array>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <ruxa/core/adapters.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/format/message.h>

namespace Ruxa::Data {

using V2N = ValueToNativeAdapter;
using WorkStack = V2N_internal::StackMapCnt;

inline void RaiseInvalidType(std::list<BaseMessage>& messages) { RaiseMessage(messages, "ruxa.data.invalid.type"); }

// Fails the run: the message, then no further entry runs.
inline void FailInvalidType(WorkStack& work, std::list<BaseMessage>& messages) {
    RaiseInvalidType(messages);
    work.clear();
}

template <class T>
void ValueToNativeAdapter::PushEntry(ValuePtr const& value, NativePtr native, WorkStack& work,
                                     std::list<BaseMessage>& messages) {
    // An empty slot, field, element or payload from a peer is a wrong value, never a crash.
    if (!value) {
        FailInvalidType(work, messages);
        return;
    }
    work.push_back({value, AdaptMethod<T>::Get(static_cast<T const*>(nullptr)), native});
}

// The casts: the same object when its kind is one of the target's, null otherwise.
template <class T>
struct KindsOf;
template <>
struct KindsOf<StringValue> {
    static bool Accepts(DataType t) { return t == DataType::STRING; }
};
template <>
struct KindsOf<OptionalValue> {
    static bool Accepts(DataType t) { return t == DataType::OPTIONAL; }
};
template <>
struct KindsOf<ListValue> {
    static bool Accepts(DataType t) { return t == DataType::LIST; }
};
template <>
struct KindsOf<StructValue> {
    static bool Accepts(DataType t) { return t == DataType::STRUCTURE; }
};
template <>
struct KindsOf<ListValueString> {
    static bool Accepts(DataType t) { return t == DataType::STRING_LIST; }
};
template <>
struct KindsOf<CompoundValue> {
    static bool Accepts(DataType t) { return IsCompoundKind(t); }
};

template <class T>
std::shared_ptr<T const> TryCast(ValuePtr const& value) {
    if (!value || !KindsOf<T>::Accepts(value->type())) return nullptr;
    return std::static_pointer_cast<T const>(value);
}

template <class T>
std::shared_ptr<T const> CastValue(ValuePtr const& value, std::list<BaseMessage>& messages) {
    auto cast = TryCast<T>(value);
    if (!cast) RaiseInvalidType(messages);
    return cast;
}

// Reads a string the way the string adapter does: a string value's text, any other kind
// through the core's own reading.
inline bool ReadString(ValuePtr const& value, std::string& out, std::list<BaseMessage>& messages) {
    if (!value) {
        RaiseInvalidType(messages);
        return false;
    }
    return value->type() == DataType::STRING ? DataValue::ToPrimitive<std::string>(value, out, messages)
                                             : DataValue::Value<std::string>(value, out, messages);
}

template <class T>
bool ValueToNativeAdapter::Adapt(ValuePtr const& value, T* native, std::list<BaseMessage>& messages) {
    if constexpr (IsPrimitive<T>) {
        if (!value) {
            RaiseInvalidType(messages);
            return false;
        }
        return value->type() == DataType::STRING ? DataValue::ToPrimitive<T>(value, *native, messages)
                                                  : DataValue::Value<T>(value, *native, messages);
    } else {
        return Adapt(value, AdaptMethod<T>::Get(native), static_cast<NativePtr>(native), messages);
    }
}

// Opens a structure or error value for its fields. The first message raised while it is open
// ends the whole run.
template <class S>
class ValueToNativeAdapter::CompoundHelper {
public:
    CompoundHelper(ValuePtr const& source, WorkStack& work, std::list<BaseMessage>& messages)
        : work_(&work), messages_(&messages), count_(messages.size()) {
        if (!source) {
            RaiseInvalidType(messages);
            return;
        }
        if (source->type() == DataType::STRING) {
            auto const& text = static_cast<StringValue const&>(*source).value();
            if (text.empty()) {
                fallback_ = std::static_pointer_cast<StringValue const>(source);
            } else {
                RaiseMessage(messages, "ruxa.data.bad.cast1", text);
            }
            return;
        }
        compound_ = CastValue<CompoundValue>(source, messages);
    }
    ~CompoundHelper() {
        if (Failed()) work_->clear();
    }
    CompoundHelper(CompoundHelper const&) = delete;
    CompoundHelper& operator=(CompoundHelper const&) = delete;

    bool Failed() const { return messages_->size() != count_; }

    template <class T>
    void AddFields(T* native);

    // The field reader: optional fields may be absent; required ones report their absence; a
    // required nested structure or enumeration is built from an empty string source.
    template <class F>
    void AddField(std::string const& name, F* member) {
        AddField(name, member, *messages_);
    }
    template <class F>
    void AddField(std::string const& name, F* member, std::list<BaseMessage>& lookupMessages) {
        if (Failed()) return;
        if (!compound_) {
            if constexpr (TakesFallback<F>) {
                if (fallback_) PushEntry<F>(fallback_, member, *work_, *messages_);
            }
            return;
        }
        ValuePtr value;
        if constexpr (IsOptionalField<F>) {
            std::list<BaseMessage> scratch;
            if (!compound_->GetField(name, value, scratch)) return;
        } else {
            if (!compound_->GetField(name, value, lookupMessages)) return;
        }
        PushEntry<F>(value, member, *work_, *messages_);
    }

    // Moves every field whose name is not in `known` (sorted byte-wise) into `unknownFields`.
    template <std::size_t N>
    void CollectUnknownFields(std::array<std::string_view, N> const& known, std::shared_ptr<StructValue>& unknownFields) {
        if (!compound_) return;
        std::size_t i = 0;
        for (auto const& [name, value] : compound_->fields()) {
            while (i < N && known[i] < std::string_view(name)) ++i;
            if (i < N && known[i] == std::string_view(name)) {
                ++i;
                continue;
            }
            if (!unknownFields) unknownFields = StructValue::GetInstance("unknownFields");
            unknownFields->SetField(name, value);
        }
    }

private:
    std::shared_ptr<CompoundValue const> compound_;
    std::shared_ptr<StringValue const> fallback_;
    WorkStack* work_;
    std::list<BaseMessage>* messages_;
    std::size_t count_;
};

// The field walk every generated AddFields<T> runs.
template <class S, class T>
void ReadFieldsOf(ValueToNativeAdapter::CompoundHelper<S>& helper, T& native) {
    std::apply([&](auto const&... member) { (helper.AddField(member.name, &(native.*(member.pointer))), ...); },
               Fields<T>::members);
    if constexpr (Fields<T>::known.size() > 0) helper.CollectUnknownFields(Fields<T>::known, native.unknownFields);
}

template <class T>
void StructureFromValue(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                        std::list<BaseMessage>& messages) {
    using S = std::conditional_t<std::is_base_of_v<Specializable, T>, ErrorValue, StructValue>;
    ValueToNativeAdapter::CompoundHelper<S> helper(value, work, messages);
    if (!helper.Failed()) helper.AddFields(static_cast<T*>(native));
}

// What a string value means where a container is expected.
template <class C>
struct AdaptString;

template <class T>
struct ValueToNativeAdapter::AdaptMethod<T, std::enable_if_t<IsPrimitive<T>>> {
    static AdaptFn Get(T const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        T& target = *static_cast<T*>(native);
        bool const ok = value->type() == DataType::STRING ? DataValue::ToPrimitive<T>(value, target, messages)
                                                          : DataValue::Value<T>(value, target, messages);
        if (!ok) work.clear();
    }
};

template <class E>
struct ValueToNativeAdapter::AdaptMethod<E, std::enable_if_t<IsEnumeration<E>>> {
    static AdaptFn Get(E const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        std::string text;
        if (!DataValue::Value<std::string>(value, text, messages)) {
            work.clear();
            return;
        }
        *static_cast<E*>(native) = EnumFromString<E>(text);
    }
};

template <>
struct ValueToNativeAdapter::AdaptMethod<Opaque> {
    static AdaptFn Get(Opaque const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack&, std::list<BaseMessage>&) {
        static_cast<Opaque*>(native)->value = value;
    }
};

// Only a structure value is held as a dynamic structure: anything else behind a structure
// pointer would be misread by whoever uses it.
template <>
struct ValueToNativeAdapter::AdaptMethod<DynamicStructure> {
    static AdaptFn Get(DynamicStructure const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        auto structure = CastValue<StructValue>(value, messages);
        if (!structure) {
            work.clear();
            return;
        }
        static_cast<DynamicStructure*>(native)->value = std::move(structure);
    }
};

template <class X>
struct ValueToNativeAdapter::AdaptMethod<std::shared_ptr<X const>> {
    static AdaptFn Get(std::shared_ptr<X const> const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        auto object = TypeInfo<X>::defaultInstance(value);
        X* raw = object.get();
        *static_cast<std::shared_ptr<X const>*>(native) = std::move(object);
        PushEntry<X>(value, raw, work, messages);
    }
};

// The name of a list's element type in a cast report.
template <class X>
std::string ElementTypeName() {
    if constexpr (IsSharedStructure<X>) {
        return "SharedPtr<" + TypeInfo<typename ElementOf<X>::type>::name() + ">";
    } else {
        return TypeInfo<X>::name();
    }
}

template <class X>
void ReportBadCast(ValuePtr const& value, NativePtr const&, WorkStack& work, std::list<BaseMessage>& messages) {
    RaiseMessage(messages, "ruxa.data.bad.cast2", static_cast<int>(value->type()), ElementTypeName<X>());
    work.clear();
}

template <class X>
struct ValueToNativeAdapter::AdaptMethod<std::list<X>> {
    static AdaptFn Get(std::list<X> const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        auto& list = *static_cast<std::list<X>*>(native);
        DataType const kind = value->type();
        if (kind == DataType::STRING) {
            AdaptString<std::list<X>>::Read(static_cast<StringValue const&>(*value), value, list, work, messages);
            return;
        }
        if constexpr (std::is_same_v<X, std::string>) {
            if (kind == DataType::LIST) {
                list.clear();
                for (auto const& element : static_cast<ListValue const&>(*value).values()) {
                    list.emplace_back();
                    PushEntry<std::string>(element, &list.back(), work, messages);
                }
                return;
            }
            auto strings = CastValue<ListValueString>(value, messages);
            if (!strings) {
                work.clear();
                return;
            }
            list = strings->values();
        } else {
            if (kind == DataType::STRING_LIST) {
                ReportBadCast<X>(value, native, work, messages);
                return;
            }
            auto elements = CastValue<ListValue>(value, messages);
            if (!elements) {
                work.clear();
                return;
            }
            list.clear();
            for (auto const& element : elements->values()) {
                list.emplace_back();
                PushEntry<X>(element, &list.back(), work, messages);
            }
        }
    }
};

template <>
struct ValueToNativeAdapter::AdaptMethod<std::set<std::string>> {
    static AdaptFn Get(std::set<std::string> const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages);
};

// Optional fields and map fields are read by visitors, since several kinds of value stand for them.
class PayloadVisitor : public ValueVisitor {
public:
    void VisitVoid(std::shared_ptr<VoidValue const> const& v) override { Other(v); }
    void VisitBoolean(std::shared_ptr<BooleanValue const> const& v) override { Other(v); }
    void VisitInteger(std::shared_ptr<IntegerValue const> const& v) override { Other(v); }
    void VisitDouble(std::shared_ptr<DoubleValue const> const& v) override { Other(v); }
    void VisitDateTime(std::shared_ptr<DateTimeValue const> const& v) override { Other(v); }
    void VisitString(std::shared_ptr<StringValue const> const& v) override { Other(v); }
    void VisitStringList(std::shared_ptr<ListValueString const> const& v) override { Other(v); }
    void VisitReserved7(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitOptional(std::shared_ptr<OptionalValue const> const& v) override { Other(v); }
    void VisitList(std::shared_ptr<ListValue const> const& v) override { Other(v); }
    void VisitReserved10(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitReserved11(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitReserved12(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitReserved13(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitReserved14(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitReserved15(std::shared_ptr<DataValue const> const& v) override { Other(v); }
    void VisitCompound(std::shared_ptr<CompoundValue const> const& v) override { Other(v); }

protected:
    virtual void Other(ValuePtr const& value) = 0;
};

// Engages an optional target with a default payload: a fresh object for an OptionalPtr.
template <class T, class Opt>
struct Emplacer;
template <class T>
struct Emplacer<T, boost::optional<T>> {
    static T* Emplace(boost::optional<T>& target) {
        target = T();
        return &*target;
    }
};
template <class T>
struct Emplacer<T, OptionalPtr<T const>> {
    static T* Emplace(OptionalPtr<T const>& target) {
        auto object = TypeInfo<T>::defaultInstance(nullptr);
        T* raw = object.get();
        target = std::move(object);
        return raw;
    }
};

template <class T, class Opt>
class ValueToNativeAdapter::OptionalVisitor final : public PayloadVisitor {
public:
    OptionalVisitor(NativePtr const& target, WorkStack& work, std::list<BaseMessage>& messages)
        : target_(target), work_(work), messages_(messages) {}

    static T* Emplace(Opt& target) { return Emplacer<T, Opt>::Emplace(target); }

    void VisitOptional(std::shared_ptr<OptionalValue const> const& value) override {
        if (!value->isSet()) return;
        EmplaceAndPush(value->value());
    }

private:
    void Other(ValuePtr const& value) override { EmplaceAndPush(value); }
    void EmplaceAndPush(ValuePtr const& payload) {
        T* destination = Emplace(*static_cast<Opt*>(target_));
        PushEntry<T>(payload, destination, work_, messages_);
    }

    NativePtr const& target_;
    WorkStack& work_;
    std::list<BaseMessage>& messages_;
};

template <class Opt>
struct OptionalAdapter {
    using T = typename ElementOf<Opt>::type;
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        if (value->type() == DataType::STRING) {
            AdaptString<Opt>::Read(static_cast<StringValue const&>(*value), value, *static_cast<Opt*>(native), work,
                                   messages);
            return;
        }
        ValueToNativeAdapter::OptionalVisitor<T, Opt> visitor(native, work, messages);
        value->accept(visitor);
    }
};

template <class X>
struct ValueToNativeAdapter::AdaptMethod<boost::optional<X>> {
    static AdaptFn Get(boost::optional<X> const* = nullptr) { return &OptionalAdapter<boost::optional<X>>::Adapt; }
};

template <class X>
struct ValueToNativeAdapter::AdaptMethod<OptionalPtr<X const>> {
    static AdaptFn Get(OptionalPtr<X const> const* = nullptr) { return &OptionalAdapter<OptionalPtr<X const>>::Adapt; }
};

template <class M>
class ValueToNativeAdapter::MapVisitor final : public PayloadVisitor {
public:
    using V = typename M::mapped_type;

    MapVisitor(NativePtr const& target, WorkStack& work, std::list<BaseMessage>& messages)
        : target_(target), work_(work), messages_(messages) {}

    bool handled() const { return handled_; }

    void VisitList(std::shared_ptr<ListValue const> const& list) override {
        auto& map = *static_cast<M*>(target_);
        map.clear();
        for (auto const& element : list->values()) {
            auto entry = CastValue<StructValue>(element, messages_);
            if (!entry) return;
            ValuePtr key;
            ValuePtr mapped;
            if (!entry->GetField("key", key, messages_) || !entry->GetField("value", mapped, messages_)) return;
            std::string text;
            if (!ReadString(key, text, messages_)) return;
            if (!InsertEntry(map, text, mapped, [&] { return key->ToString(); })) return;
        }
        handled_ = true;
    }

    void VisitCompound(std::shared_ptr<CompoundValue const> const& compound) override {
        handled_ = true;
        auto& map = *static_cast<M*>(target_);
        map.clear();
        for (auto const& field : compound->fields())
            InsertEntry(map, field.first, field.second, [&] { return field.first; });
    }

private:
    // Inserts the key with a default value and queues the value's conversion into it.
    template <class KeyText>
    bool InsertEntry(M& map, std::string const& key, ValuePtr const& value, KeyText keyText) {
        auto [it, inserted] = map.try_emplace(key);
        if (!inserted) {
            RaiseMessage(messages_, "ruxa.data.duplicate.map.element", keyText());
            return false;
        }
        PushEntry<V>(value, &it->second, work_, messages_);
        return true;
    }
    void Other(ValuePtr const&) override {}

    NativePtr const& target_;
    WorkStack& work_;
    std::list<BaseMessage>& messages_;
    bool handled_ = false;
};

template <class V>
struct ValueToNativeAdapter::AdaptMethod<std::map<std::string, V>> {
    using M = std::map<std::string, V>;
    static AdaptFn Get(M const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        if (value->type() == DataType::STRING) {
            AdaptString<M>::Read(static_cast<StringValue const&>(*value), value, *static_cast<M*>(native), work,
                                 messages);
            return;
        }
        auto const before = messages.size();
        MapVisitor<M> visitor(native, work, messages);
        value->accept(visitor);
        if (!visitor.handled()) {
            // A kind no map is read from is a wrong value; a stopped list has said why already.
            if (messages.size() == before) RaiseInvalidType(messages);
            work.clear();
        }
    }
};

// Strings where containers are expected: the empty string is the empty container (or an unset
// optional); any other text is one element, a set optional, or a cast failure.
template <class X>
struct AdaptString<std::list<X>> {
    static void Read(StringValue const& string, ValuePtr const& value, std::list<X>& list, WorkStack& work,
                     std::list<BaseMessage>& messages) {
        list.clear();
        if (string.value().empty()) return;
        list.emplace_back();
        ValueToNativeAdapter::PushEntry<X>(value, &list.back(), work, messages);
    }
};

template <class V>
struct AdaptString<std::map<std::string, V>> {
    static void Read(StringValue const& string, ValuePtr const&, std::map<std::string, V>& map, WorkStack& work,
                     std::list<BaseMessage>& messages) {
        if (string.value().empty()) {
            map.clear();
            return;
        }
        RaiseMessage(messages, "ruxa.data.bad.cast1", string.value());
        work.clear();
    }
};

template <class Opt>
struct OptionalString {
    using T = typename ElementOf<Opt>::type;
    static void Read(StringValue const& string, ValuePtr const& value, Opt& target, WorkStack& work,
                     std::list<BaseMessage>& messages) {
        if (string.value().empty()) return;
        T* destination = ValueToNativeAdapter::OptionalVisitor<T, Opt>::Emplace(target);
        ValueToNativeAdapter::PushEntry<T>(value, destination, work, messages);
    }
};
template <class X>
struct AdaptString<boost::optional<X>> : OptionalString<boost::optional<X>> {};
template <class X>
struct AdaptString<OptionalPtr<X const>> : OptionalString<OptionalPtr<X const>> {};

}  // namespace Ruxa::Data
