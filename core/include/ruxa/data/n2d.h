#pragma once
// Native-to-definition conversion: the work stack with its per-run definition cache, and the
// builders of built-in, container and named types.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <ruxa/core/adapters.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/data/unions.h>

namespace Ruxa::Data {

using N2D = NativeToDefinitionAdapter;

// A type no specialisation describes (see NoBinding).
template <class T, class Enable>
NativeToDefinitionAdapter::AdaptFn NativeToDefinitionAdapter::AdaptMethod<T, Enable>::Get() {
    static_assert(NoBinding<T>, "NativeToDefinitionAdapter has no definition for this type: it describes the "
                                "native types listed in ruxa/data/native.h");
    return nullptr;
}

// What an entry needs beyond its function: the slot or field map a finisher reads, the name and
// cache key of the type it builds, or the reference it resolves.
struct NativeToDefinitionAdapter::SrcType {
    std::shared_ptr<DefinitionPtr> element;
    std::shared_ptr<FieldDefinitions> fields;
    std::string name;
    std::shared_ptr<StructRefDefinition> structRef;
    std::uintptr_t key = 0;
};

namespace N2D_internal {

using Entry = BasicAdaptEntry<NativeToDefinitionAdapter::SrcType, DefinitionPtr*, std::list<BaseMessage> const,
                              StackMapCnt>;

// The work stack (taken from the back; references are resolved from the front, so last) and
// the definitions built in this run, by type.
class StackMapCnt {
public:
    std::deque<Entry> stack;
    std::map<std::uintptr_t, DefinitionPtr> cache;

    // The stored definition and true when the key is present (null while the type is built).
    std::pair<DefinitionPtr, bool> Find(std::uintptr_t key) const {
        auto it = cache.find(key);
        if (it == cache.end()) return {nullptr, false};
        return {it->second, true};
    }
    void Set(std::uintptr_t key, DefinitionPtr const& definition) { cache[key] = definition; }
};

}  // namespace N2D_internal

template <class T>
void NativeToDefinitionAdapter::Adapt(DefinitionPtr* const& out) {
    std::list<BaseMessage> const messages;
    Adapt(AdaptMethod<T>::Get(), out, messages);
}

template <class T>
void NativeToDefinitionAdapter::PushEntry(SrcType const& source, DefinitionPtr* out, N2D_internal::StackMapCnt& work) {
    work.stack.push_back({source, AdaptMethod<T>::Get(), out});
}

// Collects the field definitions of one structure or error.
template <class S>
class NativeToDefinitionAdapter::CompoundHelper {
public:
    explicit CompoundHelper(N2D_internal::StackMapCnt& work)
        : fields_(std::make_shared<FieldDefinitions>()), work_(&work) {}

    template <class T>
    void AddFields();

    template <class F>
    void AddField(std::string const& name) {
        DefinitionPtr& slot = (*fields_)[name];
        PushEntry<F>(SrcType{}, &slot, *work_);
    }

    // A union case field: its payload's definition inside a union-case definition, which stands
    // for the whole optional field.
    template <class F, class Tags, class Cases>
    void AddUnionField(std::string const& name);

    // An is-one-of field: its definition takes the place of the string's.
    template <class Values>
    void AddOneOfField(std::string const& name);

    void Finish(std::string const& name, std::uintptr_t const& key, DefinitionPtr* const& out) {
        work_->stack.push_back({SrcType{nullptr, fields_, name, nullptr, key}, &BuildDefinition, out});
    }

    static void BuildDefinition(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                                std::list<BaseMessage> const&) {
        *out = S::GetInstance(source.name, *source.fields);
        work.Set(source.key, *out);
    }

private:
    std::shared_ptr<FieldDefinitions> fields_;
    N2D_internal::StackMapCnt* work_;
};

// Only the generated structures and errors have fields to describe.
template <class S>
template <class T>
void NativeToDefinitionAdapter::CompoundHelper<S>::AddFields() {
    static_assert(NoBinding<T>, "CompoundHelper::AddFields is defined for the generated structures and errors only");
}

template <class S, class T>
void DescribeFieldsOf(NativeToDefinitionAdapter::CompoundHelper<S>& helper) {
    std::apply(
        [&](auto const&... member) {
            auto describe = [&](auto const& m) {
                using Member = std::decay_t<decltype(m)>;
                if constexpr (UnionCaseMember<Member>) {
                    helper.template AddUnionField<typename Member::Type, typename Member::Tags,
                                                  typename Member::Cases>(m.name);
                } else if constexpr (IsOneOfMember<Member>) {
                    helper.template AddOneOfField<typename Member::Values>(m.name);
                } else {
                    helper.template AddField<typename Member::Type>(m.name);
                }
            };
            (describe(member), ...);
            (void)describe;
        },
        Fields<T>::members);
}

template <class T>
void NativeToDefinitionAdapter::AdaptCompound(SrcType const&, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                                              std::list<BaseMessage> const&, std::uintptr_t key) {
    auto [definition, found] = work.Find(key);
    if (found && definition) {
        *out = definition;
        return;
    }
    if (found) {
        auto reference = StructRefDefinition::GetInstance(TypeInfo<T>::name());
        *out = reference;
        work.stack.push_front({SrcType{nullptr, nullptr, {}, reference, key}, &ResolveStructRef, nullptr});
        return;
    }
    work.Set(key, nullptr);
    using S = std::conditional_t<std::is_base_of_v<Specializable, T>, ErrorDefinition, StructDefinition>;
    CompoundHelper<S> helper(work);
    helper.Finish(TypeInfo<T>::name(), key, out);
    helper.template AddFields<T>();
}

// The adapt function behind each generated AdaptMethod<T>::Get of a structure or error.
template <class T>
void StructureDefinition(NativeToDefinitionAdapter::SrcType const& source, DefinitionPtr* const& out,
                         N2D_internal::StackMapCnt& work, std::list<BaseMessage> const& messages) {
    // The cache key is a writable object of the type's own: a linker may fold the identical
    // adapt functions of two types of one shape into one address, but never two such objects.
    static char key = 0;
    NativeToDefinitionAdapter::AdaptCompound<T>(source, out, work, messages, reinterpret_cast<std::uintptr_t>(&key));
}

template <class T>
struct NativeToDefinitionAdapter::AdaptMethod<T, std::enable_if_t<IsPrimitive<T> || IsHolder<T>>> {
    static AdaptFn Get() { return &Adapt; }
    static void Adapt(SrcType const&, DefinitionPtr* const& out, N2D_internal::StackMapCnt&,
                      std::list<BaseMessage> const&) {
        *out = DataDefinition::Create<T>();
    }
};

template <class E>
struct NativeToDefinitionAdapter::AdaptMethod<E, std::enable_if_t<IsEnumeration<E>>> {
    static AdaptFn Get() { return AdaptMethod<std::string>::Get(); }
};

template <class T>
struct NativeToDefinitionAdapter::AdaptMethod<std::shared_ptr<T const>> {
    static AdaptFn Get() { return AdaptMethod<T>::Get(); }
};

// Optionals and lists: the finisher first, then the element on top of it, into a fresh slot.
template <class T>
void WrapElement(NativeToDefinitionAdapter::SrcType const& source, DefinitionPtr* const& out,
                 N2D_internal::StackMapCnt& work, NativeToDefinitionAdapter::AdaptFn finisher) {
    auto slot = std::make_shared<DefinitionPtr>();
    work.stack.push_back({NativeToDefinitionAdapter::SrcType{slot, nullptr, {}, nullptr, 0}, finisher, out});
    NativeToDefinitionAdapter::PushEntry<T>(source, slot.get(), work);
}

template <class Tags, class Cases>
void BuildUnionCaseDefinition(NativeToDefinitionAdapter::SrcType const& source, DefinitionPtr* const& out,
                              N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = UnionCaseDefinition::GetInstance(*source.element, Tags::Strings::values[0], UnionCaseAnyEnumValue<Cases>());
}

template <class F, class Tags, class Cases>
void UnionCaseFieldDefinition(NativeToDefinitionAdapter::SrcType const& source, DefinitionPtr* const& out,
                              N2D_internal::StackMapCnt& work, std::list<BaseMessage> const&) {
    WrapElement<typename ElementOf<F>::type>(source, out, work, &BuildUnionCaseDefinition<Tags, Cases>);
}

template <class S>
template <class F, class Tags, class Cases>
void NativeToDefinitionAdapter::CompoundHelper<S>::AddUnionField(std::string const& name) {
    DefinitionPtr& slot = (*fields_)[name];
    work_->stack.push_back({SrcType{}, &UnionCaseFieldDefinition<F, Tags, Cases>, &slot});
}

template <class Values>
void IsOneOfFieldDefinition(NativeToDefinitionAdapter::SrcType const&, DefinitionPtr* const& out,
                            N2D_internal::StackMapCnt&, std::list<BaseMessage> const&) {
    *out = IsOneOfDefinition::GetInstance(IsAnyEnumValue<Values>());
}

template <class S>
template <class Values>
void NativeToDefinitionAdapter::CompoundHelper<S>::AddOneOfField(std::string const& name) {
    DefinitionPtr& slot = (*fields_)[name];
    work_->stack.push_back({SrcType{}, &IsOneOfFieldDefinition<Values>, &slot});
}

template <class X>
struct NativeToDefinitionAdapter::AdaptMethod<boost::optional<X>> {
    static AdaptFn Get() { return &Adapt; }
    static void Adapt(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                      std::list<BaseMessage> const&) {
        WrapElement<X>(source, out, work, &BuildOptionalDefinition);
    }
};

template <class X>
struct NativeToDefinitionAdapter::AdaptMethod<OptionalPtr<X const>> {
    static AdaptFn Get() { return &Adapt; }
    static void Adapt(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                      std::list<BaseMessage> const&) {
        WrapElement<X>(source, out, work, &BuildOptionalDefinition);
    }
};

template <class X>
struct NativeToDefinitionAdapter::AdaptMethod<std::list<X>> {
    static AdaptFn Get() { return &Adapt; }
    static void Adapt(SrcType const& source, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                      std::list<BaseMessage> const&) {
        WrapElement<X>(source, out, work, &BuildListDefinition);
    }
};

template <>
struct NativeToDefinitionAdapter::AdaptMethod<std::set<std::string>> {
    static AdaptFn Get() { return AdaptMethod<std::list<std::string>>::Get(); }
};

template <class V>
struct NativeToDefinitionAdapter::AdaptMethod<std::map<std::string, V>> {
    static AdaptFn Get() { return &Adapt; }
    static void Adapt(SrcType const&, DefinitionPtr* const& out, N2D_internal::StackMapCnt& work,
                      std::list<BaseMessage> const&) {
        auto fields = std::make_shared<FieldDefinitions>();
        work.stack.push_back({SrcType{nullptr, fields, {}, nullptr, 0}, &BuildMapDefinition, out});
        PushEntry<std::string>(SrcType{}, &(*fields)["key"], work);
        PushEntry<V>(SrcType{}, &(*fields)["value"], work);
    }
};

}  // namespace Ruxa::Data
