#pragma once
// Value-to-native conversion: the compound helper that opens structure and error values, the
// field readers, the adapt functions of built-in and container types and the two visitors.
//
// Every failure appends a message and clears the work stack, so no conversion that stopped
// early reports success.

#include <array>
#include <cstring>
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

// A type no specialisation reads into (see NoBinding).
template <class T, class Enable>
ValueToNativeAdapter::AdaptFn ValueToNativeAdapter::AdaptMethod<T, Enable>::Get(T const*) {
    static_assert(NoBinding<T>, "ValueToNativeAdapter has no conversion into this type: it converts into the "
                                "native types listed in ruxa/data/native.h");
    return nullptr;
}

template <class T, class Enable>
void ValueToNativeAdapter::AdaptMethod<T, Enable>::Adapt(ValuePtr const&, NativePtr const&, WorkStack&,
                                                         std::list<BaseMessage>&) {
    static_assert(NoBinding<T>, "ValueToNativeAdapter has no conversion into this type: it converts into the "
                                "native types listed in ruxa/data/native.h");
}

inline void RaiseInvalidType(std::list<BaseMessage>& messages) { RaiseMessage(messages, "ruxa.data.invalid.type"); }

// Fails the run: the message, then no further entry runs.
inline void FailInvalidType(WorkStack& work, std::list<BaseMessage>& messages) {
    RaiseInvalidType(messages);
    work.clear();
}

namespace V2N_internal {
// The source of a queued entry, as a pointer that owns nothing: every value a run reads belongs
// to the tree the caller holds until the run ends, so a reference count per entry buys nothing.
// A holder keeps the value it is given, so its entry holds a counted one; so does an optional
// holder's, whose payload may be the entry's own source (a bare value in place of an optional).
template <class T>
constexpr bool KeepsSource() {
    if constexpr (IsHolder<T>) {
        return true;
    } else if constexpr (IsOptionalField<T>) {
        return KeepsSource<typename ElementOf<T>::type>();
    } else {
        return false;
    }
}

template <class T>
ValuePtr Borrow(ValuePtr const& value) {
    if constexpr (KeepsSource<T>()) {
        return value;
    } else {
        return ValuePtr(std::shared_ptr<void>(), value.get());
    }
}
}  // namespace V2N_internal

template <class T>
bool ValueToNativeAdapter::PushEntry(ValuePtr const& value, NativePtr native, WorkStack& work,
                                     std::list<BaseMessage>& messages) {
    // An empty slot, field, element or payload from a peer is a wrong value, never a crash.
    if (!value) {
        FailInvalidType(work, messages);
        return false;
    }
    work.push_back({V2N_internal::Borrow<T>(value), AdaptMethod<T>::Get(static_cast<T const*>(nullptr)), native});
    return true;
}

namespace V2N_internal {
// Reads a part whose queued entry would be the very next one to run (defined below).
template <class T>
void ReadNext(ValuePtr const& value, T* native, WorkStack& work, std::list<BaseMessage>& messages);
template <class T>
bool IsNoOp(DataValue const& value);
template <class T>
bool ReadIfLeaf(ValuePtr const& value, T* native);
}  // namespace V2N_internal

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
        DataType const kind = source->type();
        if (kind == DataType::STRING) {
            auto const& text = static_cast<StringValue const&>(*source).value();
            if (text.empty()) {
                fallback_ = &source;
            } else {
                RaiseMessage(messages, "ruxa.data.bad.cast1", text);
            }
            return;
        }
        if (IsCompoundKind(kind)) {
            compound_ = static_cast<CompoundValue const*>(source.get());
        } else {
            RaiseInvalidType(messages);
        }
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
        ReadField(name, member, *messages_);
    }
    template <class F>
    void AddField(std::string_view name, F* member) {
        ReadField(name, member, *messages_);
    }
    template <class F>
    void AddField(char const* name, F* member) {
        ReadField(name, member, *messages_);
    }
    template <class F>
    void AddField(std::string const& name, F* member, std::list<BaseMessage>& lookupMessages) {
        ReadField(name, member, lookupMessages);
    }
    template <class F>
    void AddField(std::string_view name, F* member, std::list<BaseMessage>& lookupMessages) {
        ReadField(name, member, lookupMessages);
    }
    template <class F>
    void AddField(char const* name, F* member, std::list<BaseMessage>& lookupMessages) {
        ReadField(name, member, lookupMessages);
    }
    // The lookup itself, by view so that no name becomes a temporary string.
    template <class F>
    void ReadField(std::string_view name, F* member, std::list<BaseMessage>& lookupMessages) {
        if (Failed()) return;
        if (!compound_) {
            if constexpr (TakesFallback<F>) {
                if (fallback_) PushEntry<F>(*fallback_, member, *work_, *messages_);
            }
            return;
        }
        ValuePtr const* value = compound_->FindField(name);
        if (!value) {
            if constexpr (!IsOptionalField<F>) ReportMissing(name, lookupMessages);
            return;
        }
        PushEntry<F>(*value, member, *work_, *messages_);
    }

    // The generated walk's reader: the same checks and messages as AddField, for a field whose
    // slot the caller has found (null when absent), which is kept for the caller to read or
    // queue. False once the walk has failed. Only for a compound source.
    template <class F>
    bool LookUp(std::string_view name, ValuePtr const* value) {
        if (!value) {
            if constexpr (!IsOptionalField<F>) ReportMissing(name, *messages_);
            return !Failed();
        }
        ++found_;
        if (!*value) {
            // What PushEntry does with an empty slot.
            FailInvalidType(*work_, *messages_);
            return false;
        }
        return true;
    }

    CompoundValue const* compound() const { return compound_; }
    WorkStack& work() const { return *work_; }
    std::list<BaseMessage>& messages() const { return *messages_; }
    // The walk is over: what its entries raise from now on they raise in their own turn, and
    // they clear the work themselves where they mean to.
    void Settle() { count_ = messages_->size(); }

    // Moves every field whose name is not in `known` (sorted byte-wise) into `unknownFields`; a
    // structure without declared fields keeps none. An undeclared field with an empty slot is
    // refused as a declared one is, and not kept.
    template <std::size_t N>
    void CollectUnknownFields(std::array<std::string_view, N> const& known,
                              [[maybe_unused]] std::shared_ptr<StructValue>& unknownFields) {
        if (!compound_) return;
        // Every field was one the readers found, each under its own declared name: none is unknown.
        if (found_ == compound_->fields().size()) return;
        std::size_t i = 0;
        for (auto const& [name, value] : compound_->fields()) {
            while (i < N && known[i] < std::string_view(name)) ++i;
            if (i < N && known[i] == std::string_view(name)) {
                ++i;
                continue;
            }
            if (!value) {
                // The first message ends the run; a later one would only repeat that it failed.
                if (!Failed()) FailInvalidType(*work_, *messages_);
                continue;
            }
            if constexpr (N > 0) {
                if (!unknownFields) unknownFields = StructValue::GetInstance(UnknownFieldsName());
                unknownFields->SetField(name, value);
            }
        }
    }

private:
    void ReportMissing(std::string_view name, std::list<BaseMessage>& lookupMessages) const {
        ValuePtr absent;
        compound_->GetField(name, absent, lookupMessages);
    }
    static CompoundValue::SharedName UnknownFieldsName() {
        static std::string const* const name = PermanentText("unknownFields");
        return PermanentName(name);
    }

    // Borrowed: the source outlives the helper, which lives only within the source's own entry,
    // so no reference count is taken per structure.
    CompoundValue const* compound_ = nullptr;
    // The source, when it is the empty string that stands for a default structure.
    ValuePtr const* fallback_ = nullptr;
    WorkStack* work_;
    std::list<BaseMessage>* messages_;
    std::size_t count_;
    // Declared fields the generated walk found, each under a name of its own.
    std::size_t found_ = 0;
};

// Only the generated structures and errors have fields to read.
template <class S>
template <class T>
void ValueToNativeAdapter::CompoundHelper<S>::AddFields(T*) {
    static_assert(NoBinding<T>, "CompoundHelper::AddFields is defined for the generated structures and errors only");
}

// The field walk every generated AddFields<T> runs.
//
// The lookups come first, in declared order, with the checks and messages of AddField. Then the
// entries AddField would have queued are dealt with in the order the loop would run them: the
// trailing ones that are leaves are read now, last first; of the others, those that would do
// nothing are dropped, the last is read as the next entry and the rest are queued in declared
// order. Every target is then written when, and only when, the plain walk would have written it.
template <class S, class T>
void ReadFieldsOf(ValueToNativeAdapter::CompoundHelper<S>& helper, T& native) {
    using Order = FieldOrder<T>;
    // CollectUnknownFields counts on each reader looking up a name of its own.
    static_assert(Order::distinct, "a structure declares a field name twice");
    constexpr std::size_t count = Order::count;
    if constexpr (count > 0) {
        CompoundValue const* compound = helper.compound();
        if (!compound) {
            std::apply([&](auto const&... member) { (helper.AddField(member.name, &(native.*(member.pointer))), ...); },
                       Fields<T>::members);
        } else {
            // Both the declared names and the compound's fields are sorted: one pass over the
            // fields finds every declared one, where a search per name would compare several.
            std::array<ValuePtr const*, count> values{};
            {
                auto const& fields = compound->fields();
                auto it = fields.begin();
                auto const end = fields.end();
                // Unrolled over the declared names in byte order, each compared as the constant it
                // is: a present field costs a length test and a few word compares.
                [&]<std::size_t... K>(std::index_sequence<K...>) {
                    auto find = [&](auto k) {
                        constexpr std::size_t i = Order::sorted[decltype(k)::value];
                        constexpr std::string_view name = Order::views[i];
                        while (it != end) {
                            std::string const& key = it->first;
                            if (key.size() == name.size() && std::memcmp(key.data(), name.data(), name.size()) == 0) {
                                values[i] = &it->second;
                                return ++it != end;
                            }
                            if (CompareNames(key, name) > 0) return true;  // absent
                            ++it;  // an undeclared field
                        }
                        return false;
                    };
                    (find(std::integral_constant<std::size_t, K>{}) && ...);
                }(std::make_index_sequence<count>{});
            }
            auto target = [&](auto index) { return &(native.*(std::get<decltype(index)::value>(Fields<T>::members).pointer)); };
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                bool const found = (helper.template LookUp<FieldType<T, I>>(Order::views[I], values[I]) && ...);
                if (!found) return;
                // The number of entries before the trailing leaves.
                std::size_t rest = count;
                auto leaf = [&](auto index) {
                    constexpr std::size_t i = count - 1 - decltype(index)::value;
                    if (rest != i + 1) return;
                    if (!values[i] || V2N_internal::ReadIfLeaf(*values[i], target(std::integral_constant<std::size_t, i>{})))
                        rest = i;
                };
                (leaf(std::integral_constant<std::size_t, I>{}), ...);
                auto other = [&](auto index) {
                    constexpr std::size_t i = decltype(index)::value;
                    if (i >= rest || !values[i]) return;
                    auto* member = target(index);
                    using F = std::remove_pointer_t<decltype(member)>;
                    if (i + 1 == rest) {
                        V2N_internal::ReadNext<F>(*values[i], member, helper.work(), helper.messages());
                    } else if (!V2N_internal::IsNoOp<F>(**values[i])) {
                        helper.work().push_back({V2N_internal::Borrow<F>(*values[i]), V2N::AdaptMethod<F>::Get(static_cast<F const*>(nullptr)), member});
                    }
                };
                (other(std::integral_constant<std::size_t, I>{}), ...);
                helper.Settle();
            }(std::make_index_sequence<count>{});
        }
    }
    helper.CollectUnknownFields(Fields<T>::known, native.unknownFields);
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
        // A name is read in place; any other kind fails as the core's reading of a string does.
        if (value->type() == DataType::STRING) {
            AssignEnumFromString(*static_cast<E*>(native), static_cast<StringValue const&>(*value).value());
            return;
        }
        std::string text;
        if (!DataValue::Value<std::string>(value, text, messages)) {
            work.clear();
            return;
        }
        AssignEnumFromString(*static_cast<E*>(native), text);
    }
};

template <>
struct ValueToNativeAdapter::AdaptMethod<Opaque> {
    static AdaptFn Get(Opaque const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack&, std::list<BaseMessage>&) {
        static_cast<Opaque*>(native)->value = value;
    }
};

// A dynamic structure holds a structure or an error value, as the definition check takes
// either: anything else behind its pointer would be misread by whoever uses it.
template <>
struct ValueToNativeAdapter::AdaptMethod<DynamicStructure> {
    static AdaptFn Get(DynamicStructure const* = nullptr) { return &Adapt; }
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        auto structure = CastValue<CompoundValue>(value, messages);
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
        V2N_internal::ReadNext<X>(value, raw, work, messages);
    }
};

template <class X>
void ReportBadCast(ValuePtr const& value, NativePtr const&, WorkStack& work, std::list<BaseMessage>& messages) {
    RaiseMessage(messages, "ruxa.data.bad.cast2", static_cast<int>(value->type()), TypeInfo<X>::name());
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
                    // An empty element ends the run: nothing after it is queued.
                    if (!PushEntry<std::string>(element, &list.back(), work, messages)) return;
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
                if (!PushEntry<X>(element, &list.back(), work, messages)) return;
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
    // What OptionalVisitor does, by a test of the kind: an optional value gives its payload when
    // set, and any other kind is the payload itself.
    static void Adapt(ValuePtr const& value, NativePtr const& native, WorkStack& work,
                      std::list<BaseMessage>& messages) {
        switch (value->type()) {
            case DataType::STRING:
                AdaptString<Opt>::Read(static_cast<StringValue const&>(*value), value, *static_cast<Opt*>(native),
                                       work, messages);
                return;
            case DataType::OPTIONAL: {
                auto const& optional = static_cast<OptionalValue const&>(*value);
                if (optional.isSet()) EmplaceAndPush(optional.value(), native, work, messages);
                return;
            }
            default: EmplaceAndPush(value, native, work, messages);
        }
    }
    static void EmplaceAndPush(ValuePtr const& payload, NativePtr const& native, WorkStack& work,
                               std::list<BaseMessage>& messages) {
        T* destination = ValueToNativeAdapter::OptionalVisitor<T, Opt>::Emplace(*static_cast<Opt*>(native));
        V2N_internal::ReadNext<T>(payload, destination, work, messages);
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

    void VisitList(std::shared_ptr<ListValue const> const& list) override { ReadEntries(*list); }
    void VisitCompound(std::shared_ptr<CompoundValue const> const& compound) override { ReadFields(*compound); }

    // The "map-entry" structures of a list; the first wrong entry stops the reading.
    void ReadEntries(ListValue const& list) {
        auto& map = *static_cast<M*>(target_);
        map.clear();
        auto const& elements = list.values();
        for (auto at = elements.begin(); at != elements.end(); ++at) {
            ValuePtr const& element = *at;
            if (!element || element->type() != DataType::STRUCTURE) {
                RaiseInvalidType(messages_);
                return;
            }
            auto const& entry = static_cast<StructValue const&>(*element);
            ValuePtr const* key = nullptr;
            ValuePtr const* mapped = nullptr;
            // An entry is normally exactly "key" then "value": no search for either.
            auto const& fields = entry.fields();
            if (fields.size() == 2 && CompareNames(fields.begin()->first, "key") == 0 &&
                CompareNames(std::next(fields.begin())->first, "value") == 0) {
                key = &fields.begin()->second;
                mapped = &std::next(fields.begin())->second;
            } else {
                key = Field(entry, "key");
                if (!key) return;
                mapped = Field(entry, "value");
                if (!mapped) return;
            }
            std::string text;
            if (*key && (*key)->type() == DataType::STRING) {
                text = static_cast<StringValue const&>(**key).value();  // what ReadString does with it
            } else if (!ReadString(*key, text, messages_)) {
                return;
            }
            if (!InsertEntry(map, std::move(text), *mapped, [&] { return (*key)->ToString(); },
                             std::next(at) == elements.end()))
                return;
        }
        handled_ = true;
    }

    // A compound's fields, each one an entry.
    void ReadFields(CompoundValue const& compound) {
        handled_ = true;
        auto& map = *static_cast<M*>(target_);
        map.clear();
        auto const& fields = compound.fields();
        for (auto at = fields.begin(); at != fields.end(); ++at)
            if (!InsertEntry(map, at->first, at->second, [&] { return at->first; }, std::next(at) == fields.end()))
                return;
    }

private:
    // Inserts the key with a default value and queues the value's conversion into it. The last
    // entry's value is read at once: the map's adapt function runs only where nothing is queued
    // after it, so that entry would be the very next to run. False once the run has failed.
    template <class Key, class KeyText>
    bool InsertEntry(M& map, Key&& key, ValuePtr const& value, KeyText keyText, bool last) {
        // Entries normally come in key order, so the end is the place to try first.
        auto const before = map.size();
        auto it = map.try_emplace(map.end(), std::forward<Key>(key));
        if (map.size() == before) {
            RaiseMessage(messages_, "ruxa.data.duplicate.map.element", keyText());
            return false;
        }
        if (last) {
            V2N_internal::ReadNext<V>(value, &it->second, work_, messages_);
            return true;
        }
        return PushEntry<V>(value, &it->second, work_, messages_);
    }
    // A field of a map entry, or null after the message that it is missing.
    ValuePtr const* Field(StructValue const& entry, char const* name) {
        if (ValuePtr const* field = entry.FindField(name)) return field;
        ValuePtr absent;
        entry.GetField(name, absent, messages_);
        return nullptr;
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
        // The kinds a map is read from, by a test of the kind; any other through the visitor.
        MapVisitor<M> visitor(native, work, messages);
        DataType const kind = value->type();
        if (kind == DataType::LIST) {
            visitor.ReadEntries(static_cast<ListValue const&>(*value));
        } else if (kind == DataType::STRUCTURE || kind == DataType::ERROR) {
            visitor.ReadFields(static_cast<CompoundValue const&>(*value));
        } else {
            value->accept(visitor);
        }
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

namespace V2N_internal {

// The kind a primitive is stored as; a string value holding its text is parsed instead.
template <class T>
constexpr DataType OwnKind() {
    if constexpr (std::is_same_v<T, bool>) {
        return DataType::BOOLEAN;
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return DataType::INTEGER;
    } else if constexpr (std::is_same_v<T, double>) {
        return DataType::DOUBLE;
    } else if constexpr (std::is_same_v<T, DateTime>) {
        return DataType::DATE_TIME;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return DataType::STRING;
    } else {
        return DataType::VOID;
    }
}

// Types whose entries may run in place of being queued when they are next: none of them is a
// structure, so running one nests no deeper than its type.
template <class T>
inline constexpr bool RunsInPlace = IsPrimitive<T> || IsEnumeration<T> || IsOptionalField<T> || IsSharedStructure<T> ||
                                    IsHolder<T> || IsStdList<T> || IsStringMap<T> ||
                                    std::is_same_v<T, std::set<std::string>>;

// The kind is read once per value and handed on: type() is a virtual call, and one value may be
// tested several times on its way to the target.
template <class T>
bool IsNoOp([[maybe_unused]] DataValue const& value, [[maybe_unused]] DataType kind) {
    // An optional target left as it is: an unset optional value, or the empty string.
    if constexpr (IsOptionalField<T>) {
        if (kind == DataType::OPTIONAL) return !static_cast<OptionalValue const&>(value).isSet();
        if (kind == DataType::STRING) return static_cast<StringValue const&>(value).value().empty();
    }
    return false;
}

template <class T>
bool IsNoOp(DataValue const& value) {
    if constexpr (IsOptionalField<T>) {
        return IsNoOp<T>(value, value.type());
    } else {
        return false;
    }
}

// True when reading the value into T assigns at once, queues nothing and cannot fail.
template <class T>
bool IsLeaf(DataValue const& value, DataType kind) {
    if constexpr (std::is_same_v<T, DateTime>) {
        // An impossible date is left to the adapt function, which refuses it.
        return kind == DataType::DATE_TIME && static_cast<DateTimeValue const&>(value).value().IsValid();
    } else if constexpr (IsPrimitive<T>) {
        return kind == OwnKind<T>();
    } else if constexpr (IsEnumeration<T>) {
        return kind == DataType::STRING;
    } else if constexpr (IsOptionalField<T>) {
        using X = typename ElementOf<T>::type;
        if (IsNoOp<T>(value, kind)) return true;
        if (kind != DataType::OPTIONAL) return IsLeaf<X>(value, kind);
        ValuePtr const& payload = static_cast<OptionalValue const&>(value).value();
        return payload && IsLeaf<X>(*payload, payload->type());
    } else if constexpr (std::is_same_v<T, Opaque>) {
        return true;
    } else if constexpr (std::is_same_v<T, DynamicStructure>) {
        return IsCompoundKind(kind);
    } else if constexpr (std::is_same_v<T, std::list<std::string>>) {
        return kind == DataType::STRING_LIST;
    } else {
        return false;
    }
}

// What the target's adapt function does, for a value of that kind that IsLeaf.
template <class T>
void ReadLeaf(ValuePtr const& value, T* native, [[maybe_unused]] DataType kind) {
    if constexpr (IsPrimitive<T>) {
        if constexpr (std::is_same_v<T, std::string>) {
            *native = static_cast<StringValue const&>(*value).value();
        } else if constexpr (std::is_same_v<T, bool>) {
            *native = static_cast<BooleanValue const&>(*value).value();
        } else if constexpr (std::is_same_v<T, int64_t>) {
            *native = static_cast<IntegerValue const&>(*value).value();
        } else if constexpr (std::is_same_v<T, double>) {
            *native = static_cast<DoubleValue const&>(*value).value();
        } else if constexpr (std::is_same_v<T, DateTime>) {
            *native = static_cast<DateTimeValue const&>(*value).value();
        }
    } else if constexpr (IsEnumeration<T>) {
        AssignEnumFromString(*native, static_cast<StringValue const&>(*value).value());
    } else if constexpr (IsOptionalField<T>) {
        using X = typename ElementOf<T>::type;
        if (IsNoOp<T>(*value, kind)) return;
        if (kind == DataType::OPTIONAL) {
            ValuePtr const& payload = static_cast<OptionalValue const&>(*value).value();
            ReadLeaf<X>(payload, ValueToNativeAdapter::OptionalVisitor<X, T>::Emplace(*native), payload->type());
        } else {
            ReadLeaf<X>(value, ValueToNativeAdapter::OptionalVisitor<X, T>::Emplace(*native), kind);
        }
    } else if constexpr (std::is_same_v<T, Opaque>) {
        native->value = value;
    } else if constexpr (std::is_same_v<T, DynamicStructure>) {
        native->value = std::static_pointer_cast<CompoundValue const>(value);
    } else if constexpr (std::is_same_v<T, std::list<std::string>>) {
        *native = static_cast<ListValueString const&>(*value).values();
    }
}

template <class T>
bool ReadIfLeaf(ValuePtr const& value, T* native) {
    DataType const kind = value->type();
    if (!IsLeaf<T>(*value, kind)) return false;
    ReadLeaf<T>(value, native, kind);
    return true;
}

// Running the entry's adapt function now, when it would be the very next to run, gives the
// same result in the same order and saves queueing it. Structures and hand-written conversions
// are queued all the same: that is what keeps any depth off the stack.
template <class T>
void ReadNext(ValuePtr const& value, T* native, WorkStack& work, std::list<BaseMessage>& messages) {
    // An empty slot fails at once, as PushEntry does.
    if (!value) {
        FailInvalidType(work, messages);
        return;
    }
    if (ReadIfLeaf<T>(value, native)) return;
    auto const adapt = ValueToNativeAdapter::AdaptMethod<T>::Get(static_cast<T const*>(nullptr));
    if constexpr (RunsInPlace<T>) {
        adapt(value, native, work, messages);
    } else {
        work.push_back({Borrow<T>(value), adapt, native});
    }
}

}  // namespace V2N_internal

}  // namespace Ruxa::Data
