#pragma once
// What one fuzz input exercises. Its first two bytes pick a target: a generated type (its
// conversions both ways, its definition and the check against it, validation under both
// policies) or an operation of a bound service (called through the in-process invoker, so the
// core's input check, the input filter, the implementation and the result filter all run). The
// third byte picks how the implementation answers (Mode); the rest is the value, and for an
// operation a second value the implementation may answer with.
//
// Beside what the sanitizers see, these faults are findings: a call answered other than once;
// an input the definition refuses that runs the implementation; an answer that reaches the
// client as other than it must (Mismatch); and the conversion faults ExerciseType names.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <ruxa/core/catalogue.h>
#include <ruxa/testing/all.h>

#include "carried.h"
#include "codec.h"
#include "types.h"

namespace RuxaFuzz {

using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::ValuePtr;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;

template <class Packages>
struct Gather;
template <class... Package>
struct Gather<std::tuple<Package...>> {
    using Types = RuxaTest::Concat<typename Package::Types...>;
    using Services = RuxaTest::Concat<typename Package::Services...>;
    using Enumerations = RuxaTest::Concat<typename Package::Enumerations...>;
};

// Every service of every package, and every enumeration and annotation class.
using AllServices = Gather<Ruxa::Testing::AllPackages>::Services;
using AllEnumerations = Gather<Ruxa::Testing::AllPackages>::Enumerations;

// A fault the sanitizers cannot see: say what it is and stop, so libFuzzer keeps the input.
[[noreturn]] inline void Finding(std::string const& what) {
    // Written whole: a text from the input may hold a NUL.
    std::fputs("==FINDING== ", stderr);
    std::fwrite(what.data(), 1, what.size(), stderr);
    std::fputs("\n", stderr);
    std::abort();
}

// Every name the bindings know: wire names of types and services, field names, enumeration
// texts, operation names and the words of the value form. In a fixed order, so that a word's
// index in an input means the same word in every build of the same schemas.
inline std::vector<std::string> const& Dictionary() {
    static std::vector<std::string> const words = [] {
        std::vector<std::string> out{"map-entry", "key", "value", "unknownFields", "messages", "",
                                     Ruxa::Data::TypeInfo<Ruxa::OperationInput>::name()};
        RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
            out.push_back(Ruxa::Data::TypeInfo<T>::name());
            std::apply([&](auto const&... m) { (out.push_back(m.name), ...); }, Ruxa::Data::Fields<T>::members);
        });
        RuxaTest::ForEachType<AllEnumerations>([&]<class E>() {
            for (char const* const* v = E::Strings::values; *v; ++v) out.push_back(*v);
        });
        RuxaTest::ForEachType<AllServices>([&]<class S>() {
            out.push_back(Ruxa::Data::TypeInfo<typename S::AsyncServiceInterface>::name());
            RuxaTest::ForEachType<typename Ruxa::Testing::Operations<S>::Methods>(
                [&]<class M>() { out.push_back(M::methodName()); });
        });
        std::vector<std::string> unique;
        std::set<std::string> seen;
        for (auto const& w : out)
            if (seen.insert(w).second) unique.push_back(w);
        return unique;
    }();
    return words;
}
inline WordIndex const& DictionaryIndex() {
    static WordIndex const index = IndexOf(Dictionary());
    return index;
}
inline SharedNames const& DictionaryNames() {
    static SharedNames const names = NamesOf(Dictionary());
    return names;
}

// How full a sample is: plain (required fields present, optional ones unset, lists empty), or
// rich: an undeclared field in every structure, every plain text one no enumeration names, opaque
// values void, and down to `levels` levels optional fields set and lists, sets and maps of three
// elements, the strings of a set and the keys of a map out of order. With `texts`, every
// primitive is held as a text the core reads it from (a date-time with a fraction of two digits).
struct Fill {
    bool rich = false;
    int levels = 0;
    bool texts = false;
    Fill Below() const { return {rich, levels > 0 ? levels - 1 : 0, texts}; }
};

// The dictionary words a definition takes (an is-one-of string's test, a union's cases), found by
// testing every word in turn. A mutator samples and changes the same definitions over and over,
// so it keeps them here. Only for definitions that outlive the memo: they are known by address.
class WordMemo {
public:
    template <class Accepts>
    std::vector<std::string const*> const& Words(Ruxa::Data::DataDefinition const* definition, Accepts const& accepts) {
        auto [it, added] = words_.try_emplace(definition);
        if (added)
            for (auto const& word : Dictionary())
                if (accepts(word)) it->second.push_back(&word);
        return it->second;
    }

private:
    std::unordered_map<Ruxa::Data::DataDefinition const*, std::vector<std::string const*>> words_;
};

// The first dictionary word `accepts` takes, or null; through `memo` where one is given.
template <class Accepts>
std::string const* FirstWord(Ruxa::Data::DataDefinition const* definition, WordMemo* memo, Accepts const& accepts) {
    if (memo) {
        auto const& words = memo->Words(definition, accepts);
        return words.empty() ? nullptr : words.front();
    }
    for (auto const& word : Dictionary())
        if (accepts(word)) return &word;
    return nullptr;
}

// Whether an is-one-of string may be `word`.
inline bool Takes(Ruxa::Data::IsOneOfDefinition const& definition, std::string const& word) {
    return !definition.test() || definition.test()(word);
}

// A value that the definition accepts, filled as `fill` says, with is-one-of strings set to a
// dictionary word the test takes. Null for a definition no finite value fits.
inline ValuePtr Sample(DefinitionPtr const& definition, Fill fill = {}, WordMemo* memo = nullptr, int depth = 0) {
    using namespace Ruxa::Data;
    if (!definition || depth > 64) return nullptr;
    bool const several = fill.rich && fill.levels > 0;
    if (fill.texts) {
        switch (definition->type()) {
            case DefinitionType::VOID: return StringValue::GetInstance("");
            case DefinitionType::BOOLEAN: return StringValue::GetInstance(fill.rich ? "true" : "false");
            case DefinitionType::LONG: return StringValue::GetInstance(fill.rich ? "-40" : "+7");
            case DefinitionType::DOUBLE: return StringValue::GetInstance(fill.rich ? "2.5e-3" : "-0.5");
            case DefinitionType::DATE_TIME: return StringValue::GetInstance("2026-01-01T10:00:00.50Z");
            default: break;
        }
    }
    switch (definition->type()) {
        case DefinitionType::VOID: return VoidValue::GetInstance();
        case DefinitionType::BOOLEAN: return DataValue::Create<bool>(fill.rich);
        case DefinitionType::LONG: return DataValue::Create<int64_t>(fill.rich ? -40 : 0);
        case DefinitionType::DOUBLE: return DataValue::Create<double>(fill.rich ? 2.5 : 0.0);
        case DefinitionType::DATE_TIME: return DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2026, 1, 1));
        case DefinitionType::STRING: return StringValue::GetInstance(fill.rich ? "no-such-name" : "");
        case DefinitionType::OPAQUE:
            // Rich: the void value, which an opaque holds by default.
            if (fill.rich) return VoidValue::GetInstance();
            return StringValue::GetInstance("");
        case DefinitionType::DYNAMIC_STRUCTURE: return StructValue::GetInstance("dynamic");
        case DefinitionType::LIST: {
            auto list = ListValue::GetInstance();
            if (!several) return list;
            auto const& element = static_cast<ListDefinition const&>(*definition).element();
            if (element && element->type() == DefinitionType::STRUCTURE &&
                static_cast<StructDefinition const&>(*element).name() == "map-entry") {
                auto mapped = static_cast<StructDefinition const&>(*element).field("value");
                for (char const* key : {"k2", "k0", "k1"}) {
                    auto value = Sample(mapped, fill.Below(), memo, depth + 1);
                    if (!value) return nullptr;
                    auto entry = StructValue::GetInstance("map-entry");
                    entry->SetField("key", StringValue::GetInstance(key));
                    entry->SetField("value", value);
                    list->values().push_back(entry);
                }
                return list;
            }
            for (char const* text : {"c-text", "a-text", "b-text"}) {
                ValuePtr value = element && element->type() == DefinitionType::STRING
                                     ? StringValue::GetInstance(text)
                                     : Sample(element, fill.Below(), memo, depth + 1);
                if (!value) return nullptr;
                list->values().push_back(value);
            }
            return list;
        }
        case DefinitionType::OPTIONAL: {
            if (several) {
                if (auto value = Sample(static_cast<OptionalDefinition const&>(*definition).element(), fill.Below(),
                                        memo, depth + 1))
                    return OptionalValue::GetInstance(value);
            }
            return OptionalValue::GetInstance();
        }
        case DefinitionType::UNION_CASE: return OptionalValue::GetInstance();
        case DefinitionType::IS_ONE_OF: {
            auto const& d = static_cast<IsOneOfDefinition const&>(*definition);
            std::string const* word = FirstWord(&d, memo, [&](std::string const& w) { return Takes(d, w); });
            return word ? StringValue::GetInstance(*word) : nullptr;
        }
        case DefinitionType::STRUCTURE_REF:
            return Sample(static_cast<StructRefDefinition const&>(*definition).targetDefinition(), fill, memo,
                          depth + 1);
        case DefinitionType::STRUCTURE:
        case DefinitionType::ERROR: {
            auto const& s = static_cast<StructDefinition const&>(*definition);
            std::shared_ptr<CompoundValue> out;
            if (definition->type() == DefinitionType::ERROR)
                out = ErrorValue::GetInstance(s.name());
            else
                out = StructValue::GetInstance(s.name());
            std::vector<std::pair<std::string, UnionCaseDefinition const*>> cases;
            for (auto const& [name, field] : s.fields()) {
                auto value = Sample(field, fill, memo, depth + 1);
                if (!value) return nullptr;
                out->SetField(name, value);
                if (field->type() == DefinitionType::UNION_CASE)
                    cases.emplace_back(name, static_cast<UnionCaseDefinition const*>(field.get()));
            }
            if (fill.rich) out->SetField("undeclared-" + std::to_string(depth), StringValue::GetInstance("kept"));
            // A union: the first known tag that some case needs, with the cases it selects set.
            auto const selects = [&](std::string const& word) {
                for (auto const& [name, u] : cases)
                    if (u->caseTest() && u->caseTest()(word)) return true;
                return false;
            };
            if (std::string const* word = cases.empty() ? nullptr : FirstWord(definition.get(), memo, selects)) {
                for (auto const& [name, u] : cases) {
                    if (!u->caseTest() || !u->caseTest()(*word)) continue;
                    auto element = Sample(u->element(), fill.Below(), memo, depth + 1);
                    if (!element) return nullptr;
                    out->SetField(name, OptionalValue::GetInstance(element));
                }
                auto const& tag = cases.front().second->tagField();
                ValuePtr text = StringValue::GetInstance(*word);
                auto const it = s.fields().find(tag);
                if (it != s.fields().end() && it->second && it->second->type() == DefinitionType::OPTIONAL)
                    text = OptionalValue::GetInstance(text);
                out->SetField(tag, text);
            }
            return out;
        }
    }
    return nullptr;
}

template <class T>
DefinitionPtr DefinitionOf() {
    DefinitionPtr definition;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<T>(&definition);
    return definition;
}

// What the client of a call must receive: a result, or an error (the very value, where the
// implementation's answer decides it, or only its name).
struct Expected {
    bool set = false;
    bool success = false;
    ValuePtr value;    // the result's value, or the error value
    std::string name;  // the error's name, where only the name is known
};

// The input the fuzzer mutates, as the implementation of a called operation sees it, and what
// the call did with it.
struct Input {
    uint8_t mode = 0;
    ValuePtr sent;                         // the value the call was given
    ValuePtr answer;                       // a second value, for the implementation to answer with
    std::string received;                  // what the implementation's parameters lack of what was sent
    std::string const* reached = nullptr;  // the operation whose implementation ran
    int finals = 0;                        // the final answers the bound operation gave
    Expected expected;                     // what the implementation's answer must reach the client as
};

inline Input& Current() {
    static Input input;
    return input;
}

// The ways an implementation answers, picked by the input's mode byte: its remainder by kModes.
// The quotient's lowest bit sends the call through the service's typed client stub, the next one
// gives a native error through the standard errors' base class; the rest picks which declared
// error, where one is reported.
enum Mode : uint8_t {
    kResult,               // a valid result
    kProgressThenResult,   // progress, then a valid result
    kDeclaredError,        // one of the errors it declares ("not found" where it declares none)
    kFuzzedResult,         // the second value, read as its result type (a valid result if it is not one)
    kFuzzedError,          // the second value as its error value, if it is one
    kFuzzedNativeError,    // a native error read from the second value (a valid result if it is not one)
    kThrowBeforeAnswer,    // throws without answering
    kThrowAfterAnswer,     // a valid result, then throws
    kProgressThenError,    // progress, then a declared error
    kModes
};
inline bool ThroughStub(uint8_t mode) { return (mode / kModes & 1) != 0; }
inline bool AsBase(uint8_t mode) { return (mode / kModes & 2) != 0; }
inline std::size_t ErrorChoice(uint8_t mode) { return static_cast<std::size_t>(mode / kModes / 4); }

inline char const* const kInternalError = "com.zelkor.ruxa.std.errors.internal_server_error";
inline char const* const kNotFound = "com.zelkor.ruxa.std.errors.not_found";

struct Thrown : std::exception {
    char const* what() const noexcept override { return "thrown by the fuzzed implementation"; }
};

// The standard errors an implementation may give as native errors, by wire name: reads a value
// into one, held through its own class or through the standard errors' base, and gives the value
// the error converts back into (null where it does not).
struct NativeErrorKind {
    std::string name;
    DefinitionPtr definition;
    bool (*read)(ValuePtr const& value, bool asBase, Ruxa::Data::NativeError& out, ValuePtr& converted,
                 std::list<Ruxa::BaseMessage>& messages);
};

template <class E>
bool ReadNativeError(ValuePtr const& value, bool asBase, Ruxa::Data::NativeError& out, ValuePtr& converted,
                     std::list<Ruxa::BaseMessage>& messages) {
    auto native = std::make_shared<E>();
    if (!Ruxa::Data::ValueToNativeAdapter::Adapt(value, native.get(), messages)) return false;
    std::list<Ruxa::BaseMessage> ignored;
    if (!Ruxa::Data::NativeToValueAdapter::Adapt(*native, &converted, ignored)) converted = nullptr;
    out = asBase ? Ruxa::Data::NativeError(std::shared_ptr<Errors::Error const>(native))
                 : Ruxa::Data::NativeError(std::shared_ptr<E const>(native));
    return true;
}

// Every standard error; "not found" first, the one a value that names none is read as.
inline std::vector<NativeErrorKind> const& NativeErrors() {
    static std::vector<NativeErrorKind> const kinds = [] {
        std::vector<NativeErrorKind> out{{Ruxa::Data::TypeInfo<Errors::NotFound>::name(),
                                          DefinitionOf<Errors::NotFound>(), &ReadNativeError<Errors::NotFound>}};
        RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
            if constexpr (std::is_base_of_v<Errors::Error, T> && !std::is_abstract_v<T> &&
                          !std::is_same_v<T, Errors::NotFound>)
                out.push_back({Ruxa::Data::TypeInfo<T>::name(), DefinitionOf<T>(), &ReadNativeError<T>});
        });
        return out;
    }();
    return kinds;
}
inline NativeErrorKind const& NativeErrorNamed(ValuePtr const& value) {
    if (value && Ruxa::Data::IsCompoundKind(value->type())) {
        auto const& name = static_cast<Ruxa::Data::CompoundValue const&>(*value).name();
        for (auto const& kind : NativeErrors())
            if (kind.name == name) return kind;
    }
    return NativeErrors().front();
}

// The parameters an implementation received, as the operation's input value.
template <class Method, class... Params>
ValuePtr Received(std::list<Ruxa::BaseMessage>& messages, Params const&... params) {
    if constexpr (requires { typename Method::Input; }) {
        using In = typename Method::Input;
        static_assert(std::tuple_size_v<decltype(Ruxa::Data::Fields<In>::members)> == sizeof...(Params));
        In in;
        auto const refs = std::forward_as_tuple(params...);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((in.*(std::get<I>(Ruxa::Data::Fields<In>::members).pointer) = std::get<I>(refs)), ...);
        }(std::index_sequence_for<Params...>{});
        ValuePtr value;
        if (!Ruxa::Data::NativeToValueAdapter::Adapt(in, &value, messages)) return nullptr;
        return value;
    } else {
        return nullptr;
    }
}

// How every bound operation answers, and what each answer must reach the client as.
struct Answer {
    template <class Method, class Result, class... Params>
    void operator()(Ruxa::AsyncResult<Result> const& result, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                    Params const&... params) const {
        static std::string const name = Method::methodName();
        Input& input = Current();
        input.reached = &name;
        if constexpr (sizeof...(Params) > 0) {
            // What the implementation received is what was sent.
            std::list<Ruxa::BaseMessage> problems;
            ValuePtr const received = Received<Method>(problems, params...);
            static DefinitionPtr const definition = Method::inputDef();
            if (!received) {
                // A required structure sent as the empty string holds unset required structures.
                if (!(Compare(*definition, input.sent).forms & kEmptyStructure))
                    input.received = "its parameters do not convert back: " +
                                     (problems.empty() ? std::string() : problems.back().id);
            } else if (Carried const carried = Compare(*definition, input.sent, received, false); !carried.loss.empty()) {
                input.received = "its parameters lack what was sent: " + carried.loss;
            }
        }
        Expected& expected = input.expected;
        expected.set = true;
        std::list<Ruxa::BaseMessage> messages;
        auto const declaredError = [&]() -> std::shared_ptr<Ruxa::Data::ErrorValue const> {
            auto const& declared = Declared<Method>();
            if (declared.empty()) {
                expected.name = kNotFound;
                return Ruxa::Core::StandardError(kNotFound);
            }
            auto const& error = declared[ErrorChoice(input.mode) % declared.size()];
            expected.value = error;
            return error;
        };
        switch (input.mode % kModes) {
            case kProgressThenResult: result.progress(Ruxa::Progress{1, 2, 0}); break;
            case kProgressThenError: result.progress(Ruxa::Progress{1, 2, 0}); [[fallthrough]];
            case kDeclaredError: return result.error(declaredError());
            case kFuzzedResult:
                if constexpr (!std::is_same_v<Result, Ruxa::Void>) {
                    Result fuzzed{};
                    if (Ruxa::Data::ValueToNativeAdapter::Adapt(input.answer, &fuzzed, messages)) {
                        // The binder converts it, and the core checks it against the output's definition.
                        ValuePtr value;
                        if (Ruxa::Data::NativeToValueAdapter::Adapt(fuzzed, &value, messages) &&
                            Ruxa::Data::CheckValue(*Method::outputDef(), value, messages)) {
                            expected.success = true;
                            expected.value = value;
                        } else {
                            expected.name = kInternalError;
                        }
                        return result(fuzzed);
                    }
                }
                break;
            case kFuzzedError:
                if (input.answer && input.answer->type() == Ruxa::Data::DataType::ERROR) {
                    auto const error = std::static_pointer_cast<Ruxa::Data::ErrorValue const>(input.answer);
                    Expect(Method::errorDefs(), error);
                    return result.error(error);
                }
                expected.name = kInternalError;
                return result.error(Ruxa::Core::StandardError(kInternalError));
            case kFuzzedNativeError: {
                // Read as the standard error the value names, held through its own class or the base.
                Ruxa::Data::NativeError native;
                ValuePtr value;
                if (NativeErrorNamed(input.answer).read(input.answer, AsBase(input.mode), native, value, messages)) {
                    if (value && value->type() == Ruxa::Data::DataType::ERROR) {
                        Expect(Method::errorDefs(), std::static_pointer_cast<Ruxa::Data::ErrorValue const>(value));
                    } else {
                        expected.name = kInternalError;
                    }
                    return result(boost::none, nullptr, native, Ruxa::Progress{});
                }
                break;
            }
            case kThrowBeforeAnswer:
                // The invoker answers for it.
                expected.name = kInternalError;
                throw Thrown();
            case kThrowAfterAnswer:
                expected.success = true;
                expected.value = ValidValue<Method, Result>();
                result(Valid<Method, Result>());
                throw Thrown();
            default: break;
        }
        expected.success = true;
        expected.value = ValidValue<Method, Result>();
        result(Valid<Method, Result>());
    }

    // An error value reaches the client as it is, unless it is one the operation declares and
    // its definition refuses: then the call fails instead.
    static void Expect(std::list<DefinitionPtr> const& declared, std::shared_ptr<Ruxa::Data::ErrorValue const> const& error) {
        Expected& expected = Current().expected;
        expected.value = error;
        for (auto const& d : declared) {
            if (!d || static_cast<Ruxa::Data::StructDefinition const&>(*d).name() != error->name()) continue;
            std::list<Ruxa::BaseMessage> messages;
            if (!Ruxa::Data::CheckErrorValue(*d, error, messages)) {
                expected.value = nullptr;
                expected.name = kInternalError;
            }
            return;
        }
    }

    // A result the operation's output definition accepts, made once, and its value.
    template <class Method, class Result>
    static Result const& Valid() {
        static Result const valid = [] {
            Result out{};
            if constexpr (!std::is_same_v<Result, Ruxa::Void>) {
                std::list<Ruxa::BaseMessage> messages;
                if (!Ruxa::Data::ValueToNativeAdapter::Adapt(Sample(Method::outputDef()), &out, messages))
                    Finding("no valid result for " + Method::methodName());
            }
            return out;
        }();
        return valid;
    }
    template <class Method, class Result>
    static ValuePtr const& ValidValue() {
        static ValuePtr const value = [] {
            ValuePtr out;
            std::list<Ruxa::BaseMessage> messages;
            if (!Ruxa::Data::NativeToValueAdapter::Adapt(Valid<Method, Result>(), &out, messages))
                Finding("the valid result of " + Method::methodName() + " does not convert");
            return out;
        }();
        return value;
    }

    // An error value for each error the operation declares, made once.
    template <class Method>
    static std::vector<std::shared_ptr<Ruxa::Data::ErrorValue const>> const& Declared() {
        static auto const declared = [] {
            std::vector<std::shared_ptr<Ruxa::Data::ErrorValue const>> out;
            for (auto const& definition : Method::errorDefs()) {
                auto const error = Sample(definition);
                if (!error || error->type() != Ruxa::Data::DataType::ERROR)
                    Finding("no value for an error of " + Method::methodName());
                out.push_back(std::static_pointer_cast<Ruxa::Data::ErrorValue const>(error));
            }
            return out;
        }();
        return declared;
    }
};

// The value's text form, cut short for a report.
inline std::string Shown(ValuePtr const& v) {
    std::string text = v ? v->ToString() : "null";
    return text.size() > 8000 ? text.substr(0, 8000) + "..." : text;
}

// How far a value went through a type: refused by its conversion into the type, converted into
// it, converted back twice, and converted back twice with the object valid as well.
enum class Stage { Refused, Converted, RoundTripped, Valid };

struct Exercised {
    bool accepted = false;  // by the type's definition
    Stage stage = Stage::Refused;
    std::string finding;  // a fault the sanitizers cannot see; empty when there is none
};

// Converts the value into T and, when that works, validates it and converts it back twice.
// Beside what the sanitizers see, these are faults:
// - a value the definition accepts that does not convert into T and back, but in the forms
//   Compare names for that, and only for the failure each form explains (an empty string read as
//   a structure explains a required nested structure left unset, nothing else);
// - what such a value carried that does not come back (Compare);
// - a value made by a conversion that does not convert back, or that a second round trip changes;
// - a value the definition accepts whose round trip the definition refuses, but where it held the
//   empty string for a structure, whose empty texts an is-one-of may refuse;
// - validation whose verdict, under either policy, the round trip changes.
// An object read from a value the definition refuses need not convert back, nor be valid; and a
// valid object may hold an optional nested structure that does not convert, since validation
// leaves the structures in lists, maps and optional fields alone.
template <class T>
Exercised ExerciseType(ValuePtr const& value) {
    using Ruxa::Data::Validator;
    static DefinitionPtr const definition = DefinitionOf<T>();
    Exercised out;
    std::list<Ruxa::BaseMessage> checks;
    out.accepted = Ruxa::Data::CheckValue(*definition, value, checks);
    if constexpr (std::is_base_of_v<Errors::Error, T>) {
        // A standard error held only as its base converts by its dynamic type.
        std::shared_ptr<Errors::Error> base = std::make_shared<T>();
        std::list<Ruxa::BaseMessage> ignored;
        Ruxa::Data::ValueToNativeAdapter::Adapt(value, base->valueToNativeMethod(), base->nativeObject(),
                                                ignored);
    }
    std::string const type = Ruxa::Data::Fields<T>::className;
    auto const said = [](std::list<Ruxa::BaseMessage> const& messages) {
        return messages.empty() ? std::string("no message") : messages.back().id;
    };
    // What an empty string read as a structure explains: a required nested structure left unset,
    // and an empty text that an is-one-of refuses. Nothing else.
    auto const unsetNested = [&](std::list<Ruxa::BaseMessage> const& messages) {
        return said(messages) == "ruxa.data.unset.non.optional.field";
    };
    auto const emptyText = [&](std::list<Ruxa::BaseMessage> const& messages) {
        return said(messages) == Ruxa::Catalogue::DEFINITION_VALUE_NOT_ALLOWED;
    };
    // The forms that explain a failure, found only when one needs explaining.
    auto const excused = [&](unsigned forms) { return (Compare(*definition, value).forms & forms) != 0; };
    T native;
    std::list<Ruxa::BaseMessage> messages;
    if (!Ruxa::Data::ValueToNativeAdapter::Adapt(value, &native, messages)) {
        if (out.accepted && !excused(kOneStringList | kNotAStructure | kEmptyCaseSlot | kRepeated))
            out.finding = "a value the definition of " + type + " accepts does not convert into it: " + said(messages) +
                          "\n  the value: " + Shown(value);
        return out;
    }
    out.stage = Stage::Converted;
    std::list<Ruxa::BaseMessage> verdict;
    bool const strict = Validator::isValid(native, Validator::EXTRA_FIELDS, verdict);
    bool const valid = Validator::isValid(native, Validator::DEFAULT, verdict);
    ValuePtr first;
    if (!Ruxa::Data::NativeToValueAdapter::Adapt(native, &first, messages)) {
        if (out.accepted && !(unsetNested(messages) && excused(kEmptyStructure)))
            out.finding = "a value the definition of " + type + " accepts does not convert back: " + said(messages) +
                          "\n  the value: " + Shown(value);
        return out;
    }
    // What a conversion made converts again, to the same value.
    T again;
    ValuePtr second;
    if (!Ruxa::Data::ValueToNativeAdapter::Adapt(first, &again, messages) ||
        !Ruxa::Data::NativeToValueAdapter::Adapt(again, &second, messages)) {
        out.finding = "the value made from a " + type + " does not convert back: " + said(messages);
        return out;
    }
    if (!Carry_internal::Same(first.get(), second.get())) {
        out.finding = "a second round trip through " + type + " changed\n  " + Shown(first) + "\ninto\n  " + Shown(second);
        return out;
    }
    out.stage = valid ? Stage::Valid : Stage::RoundTripped;
    verdict.clear();
    if (Validator::isValid(again, Validator::EXTRA_FIELDS, verdict) != strict ||
        Validator::isValid(again, Validator::DEFAULT, verdict) != valid) {
        out.finding = "a round trip through " + type + " changed whether it is valid";
        return out;
    }
    if (!out.accepted) return out;
    Carried const carried = Compare(*definition, value, first);
    if (!carried.loss.empty()) {
        out.finding = "a round trip through " + type + " lost what the value carried: " + carried.loss;
        return out;
    }
    checks.clear();
    if (!Ruxa::Data::CheckValue(*definition, first, checks) && !(emptyText(checks) && (carried.forms & kEmptyStructure)))
        out.finding = "the definition of " + type + " refuses the round trip of a value it accepts: " + said(checks);
    return out;
}

enum class Kind { Type, Operation };

struct Target {
    Kind kind;
    std::string name;                        // a type's native name, or "service-identifier operation"
    Exercised (*exercise)(ValuePtr const&);  // types
    std::shared_ptr<Ruxa::Core::MethodIdentifier const> method;  // operations
    DefinitionPtr definition;           // what a valid value of the target looks like
    DefinitionPtr output;               // operations: what a valid result looks like
    std::list<DefinitionPtr> errors;    // operations: the errors they declare
};

// Stands between the invoker and a bound operation and counts the operation's final answers:
// the invoker passes on only the first, so a second would go unseen behind it.
class Counted final : public Ruxa::Provider::AsyncApiMethod {
public:
    explicit Counted(std::shared_ptr<AsyncApiMethod const> method) : method_(std::move(method)) {}
    std::string const& methodName() const override { return method_->methodName(); }
    std::shared_ptr<Ruxa::Core::MethodDefinition> definition(
        std::shared_ptr<Ruxa::Core::InterfaceIdentifier const> const& interface) const override {
        return method_->definition(interface);
    }
    DefinitionPtr inputDefinition() const override { return method_->inputDefinition(); }
    DefinitionPtr outputDefinition() const override { return method_->outputDefinition(); }
    std::list<DefinitionPtr> const& errorDefinitions() const override { return method_->errorDefinitions(); }
    std::list<DefinitionPtr> errorDefinitionList() const override { return method_->errorDefinitionList(); }
    void Invoke(ValuePtr const& input, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::Core::AsyncApiResultCb const& callback) const override {
        method_->Invoke(input, activation,
                        [callback](std::shared_ptr<Ruxa::Core::MethodResult const> const& result,
                                   Ruxa::Progress const& progress, Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
                            if (result) ++Current().finals;
                            callback(result, progress, std::move(next));
                        });
    }

private:
    std::shared_ptr<AsyncApiMethod const> method_;
};

// What one input did: for a type, whether its definition accepted the value and how far it
// went; for an operation, the operation whose implementation ran (null when the call was
// answered before it) and the call's outcome. And a fault the sanitizers cannot see, if any.
struct Outcome {
    bool accepted = false;
    Stage stage = Stage::Refused;
    std::string const* reached = nullptr;
    std::shared_ptr<Ruxa::Core::MethodResult const> result;
    std::string finding;
};

// How far the inputs of one kind of target went: for types, accepted by the definition,
// converted into the type, converted back, and valid; for operations, refused before the
// implementation, run, and answered with a result or an error.
struct Tally {
    std::size_t inputs = 0, accepted = 0, converted = 0, back = 0, valid = 0;
    std::size_t refused = 0, ran = 0, results = 0, errors = 0, stubbed = 0;
    std::size_t longest = 0;  // the longest input, in bytes
};

// What the client received, against what the implementation's answer must reach it as.
inline std::string Mismatch(Expected const& expected, Ruxa::Core::MethodResult const& result) {
    if (!expected.set) return "the implementation ran but did not say how it answered";
    if (expected.success) {
        if (!result.success()) return "a valid result reached the client as the error " + Shown(result.error());
        if (!Carry_internal::Same(expected.value.get(), result.output().get()))
            return "the result " + Shown(expected.value) + " reached the client as " + Shown(result.output());
        return {};
    }
    if (result.success()) return "an error reached the client as the result " + Shown(result.output());
    if (expected.value ? !Carry_internal::Same(expected.value.get(), result.error().get())
                       : result.error()->name() != expected.name)
        return "the error " + (expected.value ? Shown(expected.value) : expected.name) + " reached the client as " +
               Shown(result.error());
    return {};
}

// A provider with every service of every package bound, and the list of targets.
class Targets {
public:
    static constexpr std::size_t kHeader = 3;  // selector (two bytes, big-endian) and mode
    static constexpr std::size_t kMaxInput = 4096;  // the longest input scripts/fuzz lets libFuzzer try

    Targets() {
        RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
            targets_.push_back(
                {Kind::Type, Ruxa::Data::Fields<T>::className, &ExerciseType<T>, nullptr, DefinitionOf<T>(), nullptr, {}});
        });
        RuxaTest::ForEachType<AllServices>([&]<class S>() {
            auto bound = S::AsyncServiceBinder::BindImplementation(
                std::make_shared<Ruxa::Testing::Answering<S, Answer>>(Answer{}));
            Ruxa::Provider::AsyncApiInterface::Methods counted;
            for (auto const& m : bound->methods()) {
                counted.push_back(std::make_shared<Counted const>(m));
                targets_.push_back({Kind::Operation, bound->identifier()->name() + ' ' + m->methodName(), nullptr,
                                    Ruxa::Core::MethodIdentifier::GetInstance(bound->identifier(), m->methodName()),
                                    m->inputDefinition(), m->outputDefinition(), m->errorDefinitionList()});
            }
            invoker_->Register(Ruxa::Provider::AsyncApiInterface::GetInstance(bound->identifier(), counted));
            // The same service again, bound to its typed client stub, which calls the first: a call
            // made here crosses the stub, so its reading of the answer is checked too.
            relay_->Register(S::AsyncServiceBinder::BindImplementation(
                S::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker_))));
        });
        reached_.resize(targets_.size());
        implemented_.resize(targets_.size());
    }

    std::vector<Target> const& all() const { return targets_; }
    // Per target: the inputs that picked it, and for an operation those that ran its implementation.
    std::vector<std::size_t> const& reached() const { return reached_; }
    std::vector<std::size_t> const& implemented() const { return implemented_; }
    // Per kind of target, how far its inputs went.
    Tally const& tally(Kind kind) const { return tallies_[static_cast<std::size_t>(kind)]; }

    // The target an input picks, and the input that picks target `i` with `mode` and `values`.
    std::size_t Select(uint8_t const* data, std::size_t size) const {
        std::size_t const high = size > 0 ? data[0] : 0, low = size > 1 ? data[1] : 0;
        return (high << 8 | low) % targets_.size();
    }
    static std::vector<uint8_t> Encode(std::size_t i, uint8_t mode, std::vector<ValuePtr> const& values) {
        Encoder encoder(DictionaryIndex());
        for (uint8_t b : {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), mode}) encoder.Byte(b);
        for (auto const& v : values) encoder.Value(v);
        return encoder.bytes();
    }
    // The richest sample of the definition (Fill) whose bytes take at most `room`; null if none fits.
    static ValuePtr RichSample(DefinitionPtr const& definition, std::size_t room, bool texts = false) {
        for (int levels = 3; levels >= 0; --levels) {
            ValuePtr value = Sample(definition, Fill{true, levels, texts});
            Encoder encoder(DictionaryIndex());
            encoder.Value(value);
            if (value && encoder.bytes().size() <= room) return value;
        }
        return nullptr;
    }

    Outcome Run(uint8_t const* data, std::size_t size) {
        std::size_t const picked = Select(data, size);
        Target const& target = targets_[picked];
        Tally& tally = tallies_[static_cast<std::size_t>(target.kind)];
        ++reached_[picked];
        ++tally.inputs;
        tally.longest = std::max(tally.longest, size);
        std::size_t const skip = size < kHeader ? size : kHeader;
        Decoder decoder(data + skip, size - skip, DictionaryNames());
        ValuePtr const value = decoder.Value();
        // The text form of whatever came in, for one input in four: by its length, so that an
        // input always runs the same code.
        if (size % 4 == 0) (void)(value ? value->ToString() : std::string());
        Outcome outcome;
        if (target.kind == Kind::Type) {
            Exercised const exercised = target.exercise(value);
            outcome.accepted = exercised.accepted;
            outcome.stage = exercised.stage;
            outcome.finding = exercised.finding;
            tally.accepted += exercised.accepted;
            tally.converted += exercised.stage >= Stage::Converted;
            tally.back += exercised.stage >= Stage::RoundTripped;
            tally.valid += exercised.stage == Stage::Valid;
            return outcome;
        }
        std::list<Ruxa::BaseMessage> checks;
        outcome.accepted = !target.definition || Ruxa::Data::CheckValue(*target.definition, value, checks);
        Input& input = Current();
        input = Input{};
        input.mode = size > 2 ? data[2] : 0;
        input.sent = value;
        input.answer = decoder.Value();
        int answers = 0;
        bool const stubbed = ThroughStub(input.mode);
        tally.stubbed += stubbed;
        (stubbed ? relay_ : invoker_)->Invoke(target.method, value, Ruxa::Core::AsyncActivation::GetInstance(),
                         [&](std::shared_ptr<Ruxa::Core::MethodResult const> const& result, Ruxa::Progress const&,
                             auto&&) {
                             if (!result) return;
                             ++answers;
                             outcome.result = result;
                             if (result->error()) (void)result->error()->ToString();
                         });
        outcome.reached = input.reached;
        // An implementation that throws before it answers gives the bound operation no answer:
        // the invoker gives the client one. Through the stub, the stub's own bound operation
        // answers an input it refuses, and the stub calls the first only with one it took. What the stub writes of it the first may still
        // refuse: an empty text read as an enumeration's unknown value is written "_UNKNOWN", an
        // empty text for a union's case field is written unset, and the check took either.
        int const finals =
            outcome.reached ? (input.mode % kModes == kThrowBeforeAnswer ? 0 : 1) : (stubbed ? 0 : 1);
        bool const defaulted = stubbed && !outcome.reached && input.finals == 1;
        if (answers != 1 || (input.finals != finals && !defaulted)) {
            outcome.finding = target.name + " answered " + std::to_string(input.finals) + " times, and the client " +
                              std::to_string(answers) + " times" + (stubbed ? ", through the stub" : "") +
                              (outcome.result && outcome.result->error()
                                   ? "; the client received " + Shown(outcome.result->error())
                                   : std::string()) +
                              "\n  the value: " + Shown(value);
        } else if (outcome.reached && !input.received.empty()) {
            outcome.finding = target.name + " ran its implementation, and " + input.received;
        } else if (outcome.reached && !outcome.accepted) {
            outcome.finding = target.name + " ran its implementation on an input its definition refuses: " +
                              (checks.empty() ? std::string() : checks.back().id);
        } else if (!outcome.reached && outcome.result->success()) {
            outcome.finding = target.name + " succeeded without running its implementation";
        } else if (outcome.reached) {
            std::string const mismatch = Mismatch(input.expected, *outcome.result);
            if (!mismatch.empty())
                outcome.finding = target.name + " in answer mode " + std::to_string(input.mode % kModes) +
                                  (stubbed ? ", through the stub" : "") + (AsBase(input.mode) ? ", as the base" : "") +
                                  ": " + mismatch;
        }
        if (outcome.reached) {
            ++implemented_[picked];
            ++tally.ran;
        } else {
            ++tally.refused;
        }
        (outcome.result && outcome.result->success() ? tally.results : tally.errors) += 1;
        input = Input{};
        return outcome;
    }

private:
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker_ = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::shared_ptr<Ruxa::Core::InProcessInvoker> relay_ = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::vector<Target> targets_;
    std::vector<std::size_t> reached_, implemented_;
    Tally tallies_[2];
};

}  // namespace RuxaFuzz
