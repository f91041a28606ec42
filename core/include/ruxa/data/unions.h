#pragma once
// Unions: a structure whose tag field (an enumeration) decides which of its optional case
// fields hold a value. The field table marks each case field with the annotation class that
// lists the tag names needing it.

#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>

#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/format/message.h>

namespace Ruxa::Data {

// A union case field in a structure's field table: the tag names that need it, and the name of
// its union's tag.
template <class T, class M, class CaseNames, class TagNames>
struct UnionCase {
    char const* name;
    char const* accessor;
    M T::*pointer;
    using Type = M;
    using Cases = CaseNames;
    using Tags = TagNames;
};

template <class M>
concept UnionCaseMember = requires { typename M::Cases; };

// A string field whose text must be one of the names of `Values`, its is-one-of annotation.
template <class T, class M, class Values_>
struct IsOneOf {
    char const* name;
    M T::*pointer;
    using Type = M;
    using Values = Values_;
};

template <class M>
concept IsOneOfMember = requires { typename M::Values; };

// Every is-one-of field holds one of its texts; the first that does not is reported.
template <class T>
bool CheckOneOf(T const& native, std::list<BaseMessage>& messages) {
    bool valid = true;
    std::apply(
        [&](auto const&... member) {
            auto check = [&](auto const& m) {
                using Member = std::decay_t<decltype(m)>;
                if constexpr (IsOneOfMember<Member>) {
                    if (!valid) return;
                    auto const& text = native.*(m.pointer);
                    if (!IsAnyEnumValue<typename Member::Values>()(text)) {
                        RaiseMessage(messages, "ruxa.data.structure.isoneof.value.invalid", text);
                        valid = false;
                    }
                }
            };
            (check(member), ...);
            (void)check;
        },
        Fields<T>::members);
    return valid;
}

template <class F>
bool IsFieldSet(F const& field) {
    return static_cast<bool>(field);
}

template <class X>
struct IsCollectionT : std::false_type {};
template <class X>
struct IsCollectionT<std::list<X>> : std::true_type {};
template <class X>
struct IsCollectionT<std::set<X>> : std::true_type {};
template <class V>
struct IsCollectionT<std::map<std::string, V>> : std::true_type {};

// The tag must name a case; each case field must be set exactly when the tag selects it, except
// that a collection may stay unset. The first violation is reported.
template <class T>
bool CheckUnion(T const& native, std::list<BaseMessage>& messages) {
    if constexpr (requires { Fields<T>::unionTag; }) {
        auto const& tag = native.*(Fields<T>::unionTag.pointer);
        using Tag = std::decay_t<decltype(tag)>;
        if (EnumIndexOf<Tag>(tag.index) == Tag::count) {
            RaiseMessage(messages, "ruxa.data.union.missing.tag.field", Fields<T>::unionTagAccessor);
            return false;
        }
        std::string const tagName = EnumToString(tag);
        bool valid = true;
        std::apply(
            [&](auto const&... member) {
                auto check = [&](auto const& m) {
                    using Member = std::decay_t<decltype(m)>;
                    if constexpr (UnionCaseMember<Member>) {
                        if (!valid) return;
                        using Cases = typename Member::Cases;
                        using Payload = typename ElementOf<typename Member::Type>::type;
                        bool const selected = EnumNameIndex<Cases>(tagName) < Cases::count;
                        bool const set = IsFieldSet(native.*(m.pointer));
                        if (!selected && set) {
                            RaiseMessage(messages, "ruxa.data.union.invalid.case.state.isset.short",
                                         TypeInfo<T>::name(), m.accessor);
                            valid = false;
                        } else if (selected && !set && !IsCollectionT<Payload>::value) {
                            RaiseMessage(messages, "ruxa.data.union.invalid.case.state.isnotset.short",
                                         TypeInfo<T>::name(), m.accessor);
                            valid = false;
                        }
                    }
                };
                (check(member), ...);
                (void)check;
            },
            Fields<T>::members);
        return valid;
    } else {
        (void)native;
        (void)messages;
        return true;
    }
}

}  // namespace Ruxa::Data
