#pragma once
// Builds dynamic values concisely, so fixtures read like the values they stand for.

#include <initializer_list>
#include <string>
#include <utility>

#include <boost/optional/optional_io.hpp>

#include <ruxa/core/values.h>

namespace RuxaTest {

using Ruxa::Data::ValuePtr;

inline ValuePtr Str(std::string const& s) { return Ruxa::Data::StringValue::GetInstance(s); }
inline ValuePtr Int(int64_t i) { return Ruxa::Data::DataValue::Create<int64_t>(i); }
inline ValuePtr Dbl(double d) { return Ruxa::Data::DataValue::Create<double>(d); }
inline ValuePtr Bool(bool b) { return Ruxa::Data::DataValue::Create<bool>(b); }
inline ValuePtr Unset() { return Ruxa::Data::OptionalValue::GetInstance(); }
inline ValuePtr Opt(ValuePtr held) { return Ruxa::Data::OptionalValue::GetInstance(std::move(held)); }

inline std::shared_ptr<Ruxa::Data::StructValue> Struct(std::string const& name,
                                                       std::initializer_list<std::pair<std::string, ValuePtr>> fields) {
    auto s = Ruxa::Data::StructValue::GetInstance(name);
    for (auto const& [n, v] : fields) s->SetField(n, v);
    return s;
}

inline ValuePtr List(std::initializer_list<ValuePtr> elements,
                     Ruxa::Data::ListValue::Kind kind = Ruxa::Data::ListValue::STRUCTURES) {
    auto l = Ruxa::Data::ListValue::GetInstance(kind);
    for (auto const& e : elements) l->values().push_back(e);
    return l;
}

inline ValuePtr Strings(std::initializer_list<std::string> strings) {
    auto l = Ruxa::Data::ListValueString::GetInstance();
    for (auto const& s : strings) l->Append(s);
    return l;
}

// The "map-entry" form of a map.
inline ValuePtr Entries(std::initializer_list<std::pair<std::string, ValuePtr>> entries) {
    auto l = Ruxa::Data::ListValue::GetInstance(Ruxa::Data::ListValue::MAP_ENTRIES);
    for (auto const& [k, v] : entries) l->values().push_back(Struct("map-entry", {{"key", Str(k)}, {"value", v}}));
    return l;
}

inline std::string Text(ValuePtr const& v) { return v ? v->ToString() : "null"; }

inline std::vector<std::string> Ids(std::list<Ruxa::BaseMessage> const& messages) {
    std::vector<std::string> ids;
    for (auto const& m : messages) ids.push_back(m.id);
    return ids;
}

}  // namespace RuxaTest
