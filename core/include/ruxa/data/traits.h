#pragma once
// Classification of native field types, shared by the three adapters and the validators.

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>

#include <boost/optional.hpp>

#include <ruxa/core/types.h>
#include <ruxa/data/native.h>

namespace Ruxa::Data {

template <class T>
inline constexpr bool IsPrimitive = std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, double> ||
                                    std::is_same_v<T, std::string> || std::is_same_v<T, DateTime> ||
                                    std::is_same_v<T, Void>;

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
struct ElementOf {};
template <class T>
struct ElementOf<boost::optional<T>> {
    using type = T;
};
template <class T>
struct ElementOf<OptionalPtr<T const>> {
    using type = T;
};
template <class T>
struct ElementOf<std::shared_ptr<T const>> {
    using type = T;
};

}  // namespace Ruxa::Data
