/*
 * Answers at compile time what shape a field type has, so that templates can choose a branch or a
 * specialisation by it. The pointer and container tests match one spelling of a type and are false
 * for the rest, a const-qualified wrapper included. ElementOf then gives the type inside a
 * wrapper, while FieldOrder turns the Fields<T>::members tuple into name tables and a sorted
 * index. It all works on types and constants, so no state is kept at run time.
 */
#pragma once
// Classification of native field types, shared by the three adapters and the validators.

#include <array>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <boost/optional.hpp>

#include <ruxa/core/types.h>
#include <ruxa/data/native.h>

namespace Ruxa::Data {

// Exact matches only: int or float is not a primitive here, since nothing is converted before the
// test.
template <class T>
inline constexpr bool IsPrimitive = std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                                    std::is_same_v<T, std::string> || std::is_same_v<T, DateTime> ||
                                    std::is_same_v<T, Void>;

// std::is_base_of_v also holds for Enum itself, so the second test leaves just the types derived
// from it.
template <class T>
inline constexpr bool IsEnumeration = std::is_base_of_v<Enum, T> && !std::is_same_v<T, Enum>;

template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<boost::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool IsBoostOptional = IsOptionalT<T>::value;

template <class T>
struct IsOptionalPtrT : std::false_type {};
template <class T>
struct IsOptionalPtrT<OptionalPtr<T>> : std::true_type {};
template <class T>
inline constexpr bool IsOptionalPtr = IsOptionalPtrT<T>::value;

template <class T>
inline constexpr bool IsOptionalField = IsBoostOptional<T> || IsOptionalPtr<T>;

template <class T>
struct IsSharedPtrT : std::false_type {};
// The pointee must be const: a std::shared_ptr<X> to a mutable X does not count as a shared
// structure.
template <class T>
struct IsSharedPtrT<std::shared_ptr<T const>> : std::true_type {};
template <class T>
inline constexpr bool IsSharedStructure = IsSharedPtrT<T>::value;

// Required fields that an empty string stands in for: a default nested object, or the unknown
// enumeration value with an empty text.
template <class T>
inline constexpr bool TakesFallback = IsSharedStructure<T> || IsEnumeration<T>;

template <class T>
inline constexpr bool IsHolder = std::is_same_v<T, Opaque> || std::is_same_v<T, DynamicStructure>;

template <class T>
struct IsStdListT : std::false_type {};
template <class T>
struct IsStdListT<std::list<T>> : std::true_type {};
template <class T>
inline constexpr bool IsStdList = IsStdListT<T>::value;

template <class T>
struct IsStringMapT : std::false_type {};
// The key must be std::string with the default comparator; a map ordered otherwise does not match.
template <class V>
struct IsStringMapT<std::map<std::string, V>> : std::true_type {};
template <class T>
inline constexpr bool IsStringMap = IsStringMapT<T>::value;

// Left empty so that asking for the type of anything but the three wrappers below fails to
// compile; lists and maps are among those without one.
template <class T>
struct ElementOf {};
template <class T>
struct ElementOf<boost::optional<T>> {
    using type = T;
};
// Drops the const, so OptionalPtr<X const> gives X, which a conversion can create and fill.
template <class T>
struct ElementOf<OptionalPtr<T const>> {
    using type = T;
};
template <class T>
struct ElementOf<std::shared_ptr<T const>> {
    using type = T;
};

// The type of T's I-th declared field.
template <class T, std::size_t I>
using FieldType = typename std::tuple_element_t<I, std::remove_cv_t<decltype(Fields<T>::members)>>::Type;

// The declared fields of T: their wire names in declared order, and the declared indices in the
// byte-wise order of the names, which is the order of a compound value's fields.
template <class T>
struct FieldOrder {
    static constexpr std::size_t count = std::tuple_size_v<std::remove_cv_t<decltype(Fields<T>::members)>>;
    static constexpr std::array<char const*, count> names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<char const*, count>{std::get<I>(Fields<T>::members).name...};
    }(std::make_index_sequence<count>{});
    static constexpr std::array<std::string_view, count> views = [] {
        std::array<std::string_view, count> out{};
        for (std::size_t i = 0; i < count; ++i) out[i] = names[i];
        return out;
    }();
    // A field's rank is the number of names smaller than its own. For names {"size", "id", "name"}
    // the ranks are 2, 0 and 1, so sorted is {1, 2, 0}. Equal names would share a rank and leave a
    // slot unwritten, so this is a reliable order only where distinct is true.
    static constexpr std::array<std::size_t, count> sorted = [] {
        std::array<std::size_t, count> out{};
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t rank = 0;
            for (std::size_t j = 0; j < count; ++j)
                if (views[j] < views[i]) ++rank;
            out[rank] = i;
        }
        return out;
    }();
    // Compares each pair once; with no fields or one it is true. ReadFieldsOf asserts it before
    // relying on sorted.
    static constexpr bool distinct = [] {
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t j = i + 1; j < count; ++j)
                if (views[i] == views[j]) return false;
        return true;
    }();
};

}  // namespace Ruxa::Data
