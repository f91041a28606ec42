#pragma once
// What every fuzzed value goes through: conversion into each generated type and back, the
// check against the type's definition, validation, and a provider's method filters.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "provider.h"
#include "types.h"

namespace RuxaFuzz {

// Field names, type names and enumeration values, so fuzzed structures hit real fields.
inline std::vector<std::string> const& Dictionary() {
    static std::vector<std::string> const words = [] {
        std::vector<std::string> out{"map-entry", "key", "value", "unknownFields", "messages", ""};
        RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
            out.push_back(Ruxa::Data::TypeInfo<T>::name());
            std::apply([&](auto const&... m) { (out.push_back(m.name), ...); }, Ruxa::Data::Fields<T>::members);
        });
        for (char const* v : {"LIST", "OPTIONAL", "STRUCTURE", "STRUCTURE_REF", "ERROR", "STRING", "NORMAL_RESULT",
                              "ERROR_RESULT", "NOT_FOUND", "LONG_DATE", "_UNKNOWN"})
            out.push_back(v);
        std::vector<std::string> unique;
        for (auto const& w : out) {
            bool seen = false;
            for (auto const& u : unique) seen = seen || u == w;
            if (!seen && unique.size() < 128) unique.push_back(w);
        }
        return unique;
    }();
    return words;
}

// Converts the value into T and, when that works, back; checks and validates along the way.
template <class T>
void ExerciseType(ValuePtr const& value) {
    T native;
    std::list<Ruxa::BaseMessage> messages;
    bool const converted = Ruxa::Data::ValueToNativeAdapter::Adapt(value, &native, messages);
    Ruxa::Data::DefinitionPtr definition;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<T>(&definition);
    std::list<Ruxa::BaseMessage> checks;
    Ruxa::Data::CheckValue(*definition, value, checks);
    if (!converted) return;
    Ruxa::Data::Validator::isValid(native, Ruxa::Data::Validator::EXTRA_FIELDS, messages);
    Ruxa::Data::Validator::isValid(native, Ruxa::Data::Validator::DEFAULT, messages);
    ValuePtr back;
    Ruxa::Data::NativeToValueAdapter::Adapt(native, &back, messages);
    if (back) (void)back->ToString();
}

// A provider with every bound service, called with the value as each operation's input.
class Provider {
public:
    Provider() {
        invoker_ = std::make_shared<Ruxa::Core::InProcessInvoker>();
        Example::BindExampleProvider(*invoker_, "fuzz");
        for (char const* service : {"com.zelkor.ruxa.example.quotas.quota", "com.zelkor.ruxa.std.activation.activation_manager",
                                    "com.zelkor.ruxa.std.introspection.provider",
                                    "com.zelkor.ruxa.std.introspection.service",
                                    "com.zelkor.ruxa.std.introspection.operation"}) {
            auto interface = std::make_shared<Ruxa::Core::InterfaceIdentifier const>(service);
            for (char const* op : {"get", "list", "reserve", "update", "cancel"})
                methods_.push_back(Ruxa::Core::MethodIdentifier::GetInstance(interface, op));
        }
    }

    void Call(ValuePtr const& value) {
        for (auto const& method : methods_) {
            invoker_->Invoke(method, value, Ruxa::Core::AsyncActivation::GetInstance(),
                             [](std::shared_ptr<Ruxa::Core::MethodResult const> const& result, Ruxa::Progress const&,
                                auto&&) {
                                 if (result && result->error()) (void)result->error()->ToString();
                             });
        }
    }

private:
    std::shared_ptr<Ruxa::Core::InProcessInvoker> invoker_;
    std::vector<std::shared_ptr<Ruxa::Core::MethodIdentifier const>> methods_;
};

inline void Exercise(ValuePtr const& value) {
    static Provider provider;
    RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() { ExerciseType<T>(value); });
    // Standard errors held only as their base convert by their dynamic type.
    for (std::shared_ptr<Com::Zelkor::Ruxa::Std::Errors::Error> error :
         {std::shared_ptr<Com::Zelkor::Ruxa::Std::Errors::Error>(std::make_shared<Com::Zelkor::Ruxa::Std::Errors::Canceled>()),
          std::make_shared<Com::Zelkor::Ruxa::Std::Errors::Error>()}) {
        std::list<Ruxa::BaseMessage> messages;
        Ruxa::Data::ValueToNativeAdapter::Adapt(value, error->valueToNativeMethod(), dynamic_cast<void*>(error.get()),
                                                messages);
    }
    (void)(value ? value->ToString() : std::string());
    provider.Call(value);
}

}  // namespace RuxaFuzz
