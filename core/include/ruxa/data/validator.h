#pragma once
// Validation of native objects.
//
// Under policy 1 a validator reports each undeclared field that holds a set optional value.
// When the object carries undeclared fields at all, that report is the whole verdict: the
// type's own checks (unions, nested structures, type codes) are not made, so that a value from
// a newer peer, which this side cannot judge, is not refused for what it does not understand.
// A package may instead go on with its own checks once that report has found nothing.
// On the provider side the input has been checked against its definition before this.

#include <list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <ruxa/core/adapters.h>
#include <ruxa/data/native.h>
#include <ruxa/data/traits.h>
#include <ruxa/data/unions.h>
#include <ruxa/format/message.h>

namespace Ruxa::Data {

// Pointers of every kind, which isValid refuses with a message of their own.
template <class T>
struct IsAnyPointerT : std::bool_constant<std::is_pointer_v<T>> {};
template <class T>
struct IsAnyPointerT<std::shared_ptr<T>> : std::true_type {};
template <class T>
struct IsAnyPointerT<OptionalPtr<T>> : std::true_type {};

// The generated structures, errors and operation inputs specialise isValid; nothing else has a
// check (see NoBinding), least of all a pointer to one of them.
template <class T>
bool Validator::isValid(T const&, Policy, std::list<BaseMessage>&) {
    static_assert(!IsAnyPointerT<T>::value, "Validator::isValid checks a structure, not a pointer to one: "
                                            "pass the object it points to (*pointer) once it is known to be set");
    static_assert(IsAnyPointerT<T>::value || NoBinding<T>,
                  "Validator::isValid checks only the generated structures, errors and operation inputs");
    return false;
}

// The extra-field check: true when no undeclared field holds a set optional value.
inline bool CheckExtraFields(BaseNative const& native, char const* className, std::list<BaseMessage>& messages) {
    bool valid = true;
    for (auto const& [name, value] : native.unknownFields->fields()) {
        if (value && value->type() == DataType::OPTIONAL && static_cast<OptionalValue const&>(*value).isSet()) {
            RaiseMessage(messages, "ruxa.data.compound.field.extra", className, name, "");
            valid = false;
        }
    }
    return valid;
}

// Every required nested structure is present and valid, in declared order; the first that is
// not decides.
template <class T>
bool CheckNested(T const& native, Validator::Policy policy, std::list<BaseMessage>& messages) {
    bool valid = true;
    std::apply(
        [&](auto const&... member) {
            auto check = [&](auto const& field) {
                using F = std::decay_t<decltype(field)>;
                if constexpr (IsSharedStructure<F>) {
                    if (!valid) return;
                    if (!field || !Validator::isValid(*field, policy, messages)) valid = false;
                }
            };
            (check(native.*(member.pointer)), ...);
            (void)check;
        },
        Fields<T>::members);
    return valid;
}

// What a package's validators do under policy 1 once the extra-field check has passed: end
// there (the verdict is the check's), or go on with the type's own checks, as if the object had
// no undeclared fields.
enum class AfterExtraFields { Verdict, OwnChecks };

// Under policy 1 with undeclared fields: false when the extra-field check fails; true when
// its verdict is the whole answer; empty when the own checks follow.
template <class T>
std::optional<bool> ExtraFieldVerdict(T const& native, Validator::Policy policy, std::list<BaseMessage>& messages,
                                      AfterExtraFields after) {
    if (policy != Validator::EXTRA_FIELDS || !native.unknownFields) return std::nullopt;
    if (!CheckExtraFields(native, Fields<T>::className, messages)) return false;
    if (after == AfterExtraFields::Verdict) return true;
    return std::nullopt;
}

// The validator behind each generated Validator::isValid<T>.
template <class T>
bool ValidateStructure(T const& native, Validator::Policy policy, std::list<BaseMessage>& messages,
                       AfterExtraFields after = AfterExtraFields::Verdict) {
    if (auto verdict = ExtraFieldVerdict(native, policy, messages, after)) return *verdict;
    return CheckUnion(native, messages) && CheckOneOf(native, messages) && CheckNested(native, policy, messages);
}

// The validator behind each operation input's Validator::isValid<T>: under policy 1, the
// extra-field check, summed up first in the list as an invalid input of the named operation.
// Inputs whose structure parameters must be valid themselves (`nested`) check those too.
template <class T>
bool ValidateInput(T const& native, Validator::Policy policy, std::list<BaseMessage>& messages, char const* operation,
                   bool nested = false, AfterExtraFields after = AfterExtraFields::Verdict) {
    bool valid = true;
    if (auto verdict = ExtraFieldVerdict(native, policy, messages, after)) {
        valid = *verdict;
    } else if (nested) {
        valid = CheckNested(native, policy, messages);
    }
    if (!valid) RaiseMessageFront(messages, "ruxa.invoke.invalid.input", operation);
    return valid;
}

// The validator behind each generated error's Validator::isValid<T>: the error must hold its
// own type code (`code`), or any when `code` is negative. A mismatch adds no message.
template <class T>
bool ValidateError(T const& native, Validator::Policy policy, std::list<BaseMessage>& messages, int32_t code,
                   AfterExtraFields after = AfterExtraFields::Verdict) {
    if (auto verdict = ExtraFieldVerdict(native, policy, messages, after)) return *verdict;
    if (code < 0) return true;
    return native.errorType() && native.errorType()->index == code;
}

}  // namespace Ruxa::Data
