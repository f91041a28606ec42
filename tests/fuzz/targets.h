#pragma once
// What one fuzz input exercises. Its first two bytes pick a target: a generated type (its
// conversions both ways, its definition and the check against it, validation under both
// policies) or an operation of a bound service (called through the in-process invoker, so the
// core's input check, the input filter, the implementation and the result filter all run). The
// third byte picks how the implementation answers; the rest is the value, and for an operation
// a second value the implementation may answer with.
//
// Beside what the sanitizers see, these faults stop the run: a call answered twice or never,
// and the conversion faults ExerciseType names.

#include <cstdio>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include <ruxa/testing/all.h>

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
    std::fprintf(stderr, "==FINDING== %s\n", what.c_str());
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

// A small value that the definition accepts: required fields present, optional ones unset,
// lists empty, is-one-of strings set to a dictionary word the test takes. Null for a definition
// no finite value fits.
inline ValuePtr Sample(DefinitionPtr const& definition, int depth = 0) {
    using namespace Ruxa::Data;
    if (!definition || depth > 64) return nullptr;
    switch (definition->type()) {
        case DefinitionType::VOID: return VoidValue::GetInstance();
        case DefinitionType::BOOLEAN: return DataValue::Create<bool>(false);
        case DefinitionType::LONG: return DataValue::Create<int64_t>(0);
        case DefinitionType::DOUBLE: return DataValue::Create<double>(0.0);
        case DefinitionType::DATE_TIME: return DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2026, 1, 1));
        case DefinitionType::STRING:
        case DefinitionType::OPAQUE: return StringValue::GetInstance("");
        case DefinitionType::DYNAMIC_STRUCTURE: return StructValue::GetInstance("dynamic");
        case DefinitionType::LIST: return ListValue::GetInstance();
        case DefinitionType::OPTIONAL:
        case DefinitionType::UNION_CASE: return OptionalValue::GetInstance();
        case DefinitionType::IS_ONE_OF: {
            auto const& test = static_cast<IsOneOfDefinition const&>(*definition).test();
            for (auto const& word : Dictionary())
                if (!test || test(word)) return StringValue::GetInstance(word);
            return nullptr;
        }
        case DefinitionType::STRUCTURE_REF:
            return Sample(static_cast<StructRefDefinition const&>(*definition).targetDefinition(), depth + 1);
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
                auto value = Sample(field, depth + 1);
                if (!value) return nullptr;
                out->SetField(name, value);
                if (field->type() == DefinitionType::UNION_CASE)
                    cases.emplace_back(name, static_cast<UnionCaseDefinition const*>(field.get()));
            }
            // A union: the first known tag that some case needs, with the cases it selects set.
            for (auto const& word : Dictionary()) {
                if (cases.empty()) break;
                bool selected = false;
                for (auto const& [name, u] : cases) {
                    if (!u->caseTest() || !u->caseTest()(word)) continue;
                    auto element = Sample(u->element(), depth + 1);
                    if (!element) return nullptr;
                    out->SetField(name, OptionalValue::GetInstance(element));
                    selected = true;
                }
                if (selected) {
                    auto const& tag = cases.front().second->tagField();
                    ValuePtr text = StringValue::GetInstance(word);
                    auto const it = s.fields().find(tag);
                    if (it != s.fields().end() && it->second && it->second->type() == DefinitionType::OPTIONAL)
                        text = OptionalValue::GetInstance(text);
                    out->SetField(tag, text);
                    break;
                }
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

// The input the fuzzer mutates, as the implementation of a called operation sees it, and what
// the call did with it.
struct Input {
    uint8_t mode = 0;
    ValuePtr answer;                       // a second value, for the implementation to answer with
    std::string const* reached = nullptr;  // the operation whose implementation ran
    int finals = 0;                        // the final answers the bound operation gave
};

inline Input& Current() {
    static Input input;
    return input;
}

// How every bound operation answers, picked by the input's mode byte: a valid result, progress
// and then one, a declared error (the rest of the byte picks which), the fuzzed second value as
// its result or as its error, or a native error read from that value.
struct Answer {
    template <class Method, class Result, class... Params>
    void operator()(Ruxa::AsyncResult<Result> const& result, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                    Params const&...) const {
        static std::string const name = Method::methodName();
        Input& input = Current();
        input.reached = &name;
        std::list<Ruxa::BaseMessage> messages;
        switch (input.mode % 6) {
            case 1: result.progress(Ruxa::Progress{1, 2, 0}); break;
            case 2: {
                auto const& declared = Declared<Method>();
                if (declared.empty())
                    return result.error(Ruxa::Core::StandardError("com.zelkor.ruxa.std.errors.not_found"));
                return result.error(declared[static_cast<std::size_t>(input.mode / 6) % declared.size()]);
            }
            case 3:
                if constexpr (!std::is_same_v<Result, Ruxa::Void>) {
                    Result fuzzed{};
                    if (Ruxa::Data::ValueToNativeAdapter::Adapt(input.answer, &fuzzed, messages)) return result(fuzzed);
                }
                break;
            case 4:
                if (input.answer && input.answer->type() == Ruxa::Data::DataType::ERROR)
                    return result.error(std::static_pointer_cast<Ruxa::Data::ErrorValue const>(input.answer));
                return result.error(Ruxa::Core::StandardError("com.zelkor.ruxa.std.errors.internal_server_error"));
            case 5: {
                auto native = std::make_shared<Errors::NotFound>();
                if (Ruxa::Data::ValueToNativeAdapter::Adapt(input.answer, native.get(), messages))
                    return result(boost::none, nullptr, Ruxa::Data::NativeError(std::shared_ptr<Errors::NotFound const>(native)),
                                  Ruxa::Progress{});
                break;
            }
            default: break;
        }
        result(Valid<Method, Result>());
    }

    // A result the operation's output definition accepts, made once.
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

// How far a value went through a type: refused, converted into it, converted back twice, and
// converted back twice with the object valid as well.
enum class Stage { Refused, Converted, RoundTripped, Valid };

// Converts the value into T and, when that works, validates it and converts it back twice.
// Beside what the sanitizers see, a value made by a conversion that does not convert back, or
// comes back different from a second round trip, is a fault.
template <class T>
Stage ExerciseType(ValuePtr const& value) {
    static DefinitionPtr const definition = DefinitionOf<T>();
    std::list<Ruxa::BaseMessage> checks;
    Ruxa::Data::CheckValue(*definition, value, checks);
    if constexpr (std::is_base_of_v<Errors::Error, T>) {
        // A standard error held only as its base converts by its dynamic type.
        std::shared_ptr<Errors::Error> base = std::make_shared<T>();
        std::list<Ruxa::BaseMessage> ignored;
        Ruxa::Data::ValueToNativeAdapter::Adapt(value, base->valueToNativeMethod(), dynamic_cast<void*>(base.get()),
                                                ignored);
    }
    std::string const type = Ruxa::Data::Fields<T>::className;
    T native;
    std::list<Ruxa::BaseMessage> messages;
    if (!Ruxa::Data::ValueToNativeAdapter::Adapt(value, &native, messages)) return Stage::Refused;
    std::list<Ruxa::BaseMessage> verdict;
    Ruxa::Data::Validator::isValid(native, Ruxa::Data::Validator::EXTRA_FIELDS, verdict);
    verdict.clear();
    bool const valid = Ruxa::Data::Validator::isValid(native, Ruxa::Data::Validator::DEFAULT, verdict);
    // An object read from a value need not convert back, nor be valid: an empty string stands for
    // an empty structure, whose required nested structures are unset, and validation leaves the
    // structures in lists, maps and optional fields alone. What a conversion made must, though.
    ValuePtr first;
    if (!Ruxa::Data::NativeToValueAdapter::Adapt(native, &first, messages)) return Stage::Converted;
    // What a conversion made converts again, to the same value.
    T again;
    ValuePtr second;
    if (!Ruxa::Data::ValueToNativeAdapter::Adapt(first, &again, messages) ||
        !Ruxa::Data::NativeToValueAdapter::Adapt(again, &second, messages))
        Finding("the value made from a " + type + " does not convert back: " + messages.back().id);
    std::string const a = first->ToString(), b = second->ToString();
    if (a != b) Finding("a second round trip through " + type + " changed\n  " + a + "\ninto\n  " + b);
    return valid ? Stage::Valid : Stage::RoundTripped;
}

enum class Kind { Type, Operation };

struct Target {
    Kind kind;
    std::string name;                   // a type's native name, or "service-identifier operation"
    Stage (*exercise)(ValuePtr const&);  // types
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

// What one input did: the type's stage, or the operation whose implementation ran (null when
// the call was answered before it) and the call's outcome.
struct Outcome {
    Stage stage = Stage::Refused;
    std::string const* reached = nullptr;
    std::shared_ptr<Ruxa::Core::MethodResult const> result;
};

// A provider with every service of every package bound, and the list of targets.
class Targets {
public:
    static constexpr std::size_t kHeader = 3;  // selector (two bytes, big-endian) and mode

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
        });
        reached_.resize(targets_.size());
        implemented_.resize(targets_.size());
    }

    std::vector<Target> const& all() const { return targets_; }
    // Per target: the inputs that picked it, and for an operation those that ran its implementation.
    std::vector<std::size_t> const& reached() const { return reached_; }
    std::vector<std::size_t> const& implemented() const { return implemented_; }

    // The target an input picks, and the input that picks target `i` with `mode` and `values`.
    std::size_t Select(uint8_t const* data, std::size_t size) const {
        std::size_t const high = size > 0 ? data[0] : 0, low = size > 1 ? data[1] : 0;
        return (high << 8 | low) % targets_.size();
    }
    static std::vector<uint8_t> Encode(std::size_t i, uint8_t mode, std::vector<ValuePtr> const& values) {
        Encoder encoder(Dictionary());
        for (uint8_t b : {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), mode}) encoder.Byte(b);
        for (auto const& v : values) encoder.Value(v);
        return encoder.bytes();
    }

    Outcome Run(uint8_t const* data, std::size_t size) {
        std::size_t const picked = Select(data, size);
        Target const& target = targets_[picked];
        ++reached_[picked];
        std::size_t const skip = size < kHeader ? size : kHeader;
        Decoder decoder(data + skip, size - skip, Dictionary());
        ValuePtr const value = decoder.Value();
        (void)(value ? value->ToString() : std::string());
        Outcome outcome;
        if (target.kind == Kind::Type) {
            outcome.stage = target.exercise(value);
            return outcome;
        }
        Input& input = Current();
        input = Input{};
        input.mode = size > 2 ? data[2] : 0;
        input.answer = decoder.Value();
        int answers = 0;
        invoker_->Invoke(target.method, value, Ruxa::Core::AsyncActivation::GetInstance(),
                         [&](std::shared_ptr<Ruxa::Core::MethodResult const> const& result, Ruxa::Progress const&,
                             auto&&) {
                             if (!result) return;
                             ++answers;
                             outcome.result = result;
                             if (result->error()) (void)result->error()->ToString();
                         });
        if (answers != 1 || input.finals != 1)
            Finding(target.name + " answered " + std::to_string(input.finals) + " times, and the client " +
                    std::to_string(answers) + " times");
        outcome.reached = input.reached;
        if (outcome.reached) ++implemented_[picked];
        input = Input{};
        return outcome;
    }

private:
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker_ = std::make_shared<Ruxa::Core::InProcessInvoker>();
    std::vector<Target> targets_;
    std::vector<std::size_t> reached_, implemented_;
};

}  // namespace RuxaFuzz
