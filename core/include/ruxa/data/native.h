#pragma once
// The shapes every generated native class stands on: the base that keeps undeclared fields,
// the polymorphic base of errors, holders of dynamic values, optional nested structures and
// the enumeration rules.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/logic/tribool.hpp>
#include <boost/optional.hpp>

#include <ruxa/core/adapters.h>
#include <ruxa/core/types.h>
#include <ruxa/core/values.h>
#include <ruxa/format/export.h>

namespace Ruxa {

// A shared pointer to a constant nested structure; null means unset. Construction from an
// rvalue shares rather than steals, so a moved-from structure keeps its optional nested objects.
template <class T>
class OptionalPtr : public std::shared_ptr<T> {
public:
    OptionalPtr() = default;
    OptionalPtr(std::nullptr_t) {}                                        // NOLINT: implicit by design
    OptionalPtr(std::shared_ptr<T> const& p) : std::shared_ptr<T>(p) {}   // NOLINT
    template <class U>
    OptionalPtr(std::shared_ptr<U> const& p) : std::shared_ptr<T>(p) {}   // NOLINT
    OptionalPtr(OptionalPtr const&) = default;
    OptionalPtr(OptionalPtr&& other) noexcept : std::shared_ptr<T>(other) {}
    OptionalPtr& operator=(OptionalPtr const&) = default;
    OptionalPtr& operator=(OptionalPtr&& other) noexcept {
        std::shared_ptr<T>::operator=(std::move(other));
        return *this;
    }
    ~OptionalPtr() = default;

    bool isSet() const { return static_cast<bool>(*this); }
};

// The index of an enumeration value: names 0 to count-1, count for unknown.
template <class E>
int32_t EnumIndexOf(int64_t v) {
    return v >= 0 && v <= E::count ? static_cast<int32_t>(v) : E::count;
}

// The index of a name of E (case matters): 0 to count-1 for its names, count for "_UNKNOWN",
// count+1 for a text that is none of them.
template <class E>
int32_t EnumNameIndex(std::string_view text) {
    // The names with their lengths, measured once rather than at every comparison. In place and
    // with no destructor: a library unloaded and loaded again (a plugin) leaves nothing behind,
    // and a call during static destruction still finds them.
    static std::array<std::string_view, E::count + 1> const names = [] {
        std::array<std::string_view, E::count + 1> made;
        for (std::size_t i = 0; i < made.size(); ++i) made[i] = E::Strings::values[i];
        return made;
    }();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() == text.size() && Data::CompareNames(names[i], text) == 0) {
            auto const index = static_cast<int32_t>(i);
            return index < E::count ? index : E::count;
        }
    }
    return E::count + 1;
}

// Parses a name exactly (case matters); "_UNKNOWN" gives the unknown value without a text, and
// a name this side does not know gives the unknown value keeping the text.
template <class E>
E EnumFromString(std::string const& text) {
    int32_t const index = EnumNameIndex<E>(text);
    return index <= E::count ? E(index) : E(text);
}

// What assigning EnumFromString(text) does, without the temporary.
template <class E>
void AssignEnumFromString(E& target, std::string const& text) {
    int32_t const index = EnumNameIndex<E>(text);
    if (index <= E::count) {
        target.index = index;
        target.text.clear();
    } else {
        target = E(text);
    }
}

// The name of a value: the kept text of an unknown value, "_UNKNOWN" when it has none.
template <class E>
char const* EnumToString(E const& value) {
    int32_t const i = EnumIndexOf<E>(value.index);
    if (i == E::count && !value.text.empty()) return value.text.c_str();
    return E::Strings::values[i];
}

// The name as it goes on the wire: like EnumToString, but the kept text whole, so a text with a
// NUL in it is never cut to a name this side knows.
template <class E>
std::string_view EnumWireName(E const& value) {
    int32_t const i = EnumIndexOf<E>(value.index);
    if (i == E::count && !value.text.empty()) return value.text;
    return E::Strings::values[i];
}

// True when the text is one of the names of E (the is-one-of check).
template <class E>
struct IsAnyEnumValue {
    bool operator()(std::string const& text) const { return EnumNameIndex<E>(text) < E::count; }
};

namespace Data {

// The native types: the primitives (bool, int64_t, double, std::string, DateTime, Void), the
// holders Opaque and DynamicStructure, the generated structures, errors, operation inputs and
// enumerations, and std::list<X>, std::set<std::string>, std::map<std::string, X>,
// boost::optional<X>, std::shared_ptr<X const> and OptionalPtr<X const> of native types X.
// The primary templates of the adapters, the validator, TypeInfo and StructInfo::Create have
// definitions only in their specialisations for these. Their own definitions, here and beside
// each adapter, assert NoBinding, which no type meets: a call for any other type fails to
// compile with a message saying so, instead of leaving the linker an undefined symbol.
template <class...>
inline constexpr bool NoBinding = false;

template <class T>
std::string TypeInfo<T>::name() {
    static_assert(NoBinding<T>, "TypeInfo has no wire name for this type: only the generated structures, errors, "
                                "enumerations and service interfaces have one");
    return {};
}

template <class T>
std::shared_ptr<T> TypeInfo<T>::defaultInstance(ValuePtr const&) {
    static_assert(NoBinding<T>, "TypeInfo has no default instance for this type: only the generated structures "
                                "and errors have one");
    return nullptr;
}

// A constant type is described as the type itself.
template <class T>
struct TypeInfo<T const> {
    static std::string name() { return TypeInfo<T>::name(); }
    static std::shared_ptr<T const> defaultInstance(ValuePtr const& value) { return TypeInfo<T>::defaultInstance(value); }
};

// A shared structure, as reports name list elements and other holders of one.
template <class T>
struct TypeInfo<std::shared_ptr<T const>> {
    static std::string name() { return "SharedPtr<" + TypeInfo<T>::name() + ">"; }
};

template <class T>
std::shared_ptr<T> MakeNative();

// Base of every generated structure: the fields a received value carried that the class does
// not declare, kept so that nothing a newer peer sends is lost.
class BaseNative {
public:
    std::shared_ptr<StructValue> unknownFields;

    BaseNative() = default;
    // A copy is another object: it was not made where this one was.
    BaseNative(BaseNative const& other) : unknownFields(other.unknownFields) {}
    BaseNative(BaseNative&& other) noexcept : unknownFields(std::move(other.unknownFields)) {}
    BaseNative& operator=(BaseNative const& other) {
        unknownFields = other.unknownFields;
        return *this;
    }
    BaseNative& operator=(BaseNative&& other) noexcept {
        unknownFields = std::move(other.unknownFields);
        return *this;
    }
    ~BaseNative() = default;

    // The count a conversion made this structure with, or none for one made elsewhere: a shared
    // pointer with this owner is one of the structure's own, not an alias of something else.
    std::weak_ptr<void const> const& madeWith() const noexcept { return madeWith_; }

private:
    template <class T>
    friend std::shared_ptr<T> MakeNative();
    std::weak_ptr<void const> madeWith_;
};

// Base of objects converted by their dynamic type (the errors).
class RUXA_STD_API Specializable : public BaseNative {
public:
    virtual NativeToValueAdapter::AdaptFn nativeToValueMethod() const = 0;
    virtual ValueToNativeAdapter::AdaptFn valueToNativeMethod() const = 0;
    virtual ~Specializable();
    // The address the hooks' functions read and fill: this object's part of the class whose
    // functions the hooks give. A class derived from that one may place it anywhere, so neither
    // `this` here nor the most derived object's address will do in general; the generated classes
    // give their own. The default, the most derived object, serves a class of a program's own
    // whose hooks take that.
    virtual void const* nativeObject() const { return dynamic_cast<void const*>(this); }
    virtual void* nativeObject() { return dynamic_cast<void*>(this); }

    Specializable() = default;
    Specializable(Specializable const&) = default;
    Specializable& operator=(Specializable const&) = default;
};

// Holds any dynamic value unchanged.
class RUXA_STD_API Opaque {
public:
    std::shared_ptr<DataValue const> value;

    Opaque();
    explicit Opaque(std::shared_ptr<DataValue const> v) : value(std::move(v)) {}
};

// Holds a structure value of unspecified type, or an error value (a failed call's error, say),
// as it came: its kind, name and fields.
class RUXA_STD_API DynamicStructure {
public:
    std::shared_ptr<CompoundValue const> value;

    DynamicStructure();
    explicit DynamicStructure(std::shared_ptr<CompoundValue const> v) : value(std::move(v)) {}
};

// The per-type field table that the generator writes for every structure: its members with
// their wire names, the names sorted byte-wise, and the qualified native name.
template <class T>
struct Fields;

template <class T, class M>
struct Member {
    char const* name;
    M T::*pointer;
    using Type = M;
};

// Union checks: a structure's tag field and, per case field, the tag names that need it.
// Used through `std::function<boost::logic::tribool(std::string const&)>` in definitions.
template <class Cases>
struct UnionCaseAnyEnumValue {
    boost::logic::tribool operator()(std::string const& tag) const {
        return EnumNameIndex<Cases>(tag) < Cases::count;
    }
};

}  // namespace Data
}  // namespace Ruxa
