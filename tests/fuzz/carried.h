#pragma once
// What a value carried, and its type keeps, must come back: a value from a peer compared with the
// value its native object converted back into, guided by the type's definition. Every declared
// field's value, every undeclared field and its value, every text (an unknown enumeration name
// among them) and every element of a list, set or map must be there.
//
// The conversions may change a value's form without losing what it carried, and the comparison
// looks through these forms:
// - a structure's name, an error's kind and a list's kind: the type writes its own;
// - an optional field absent, unset or held as the bare empty string: unset, all three;
// - an optional's payload held bare rather than inside an optional value;
// - a string where a list is expected: the empty one is the empty list, any other one element;
// - a map as a compound's fields, or as "map-entry" structures in any order: its entries by key;
// - a set's distinct strings, in any order: written in order;
// - a string where a boolean, a number, a date or void is expected: the value it stands for,
//   read here, not by the core's parser, so that a misread text is a change;
// - an error's type unset: its own type;
// - the empty string for an enumeration: its unknown value, which has no text and is written
//   "_UNKNOWN" (the definition does not tell an enumeration from a string, so any text may).
//
// One loss the design allows is let pass: a structure that declares no fields keeps none of the
// undeclared fields it is sent (see Structure).
//
// Some forms the definition check lets through are read in a way the design allows to lose, or
// are refused by the conversion after the check took them. The walk reports each such form it
// meets, so that a caller excuses only what they explain (see Form).

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ruxa/core/definitions.h>
#include <ruxa/core/values.h>

namespace RuxaFuzz {

enum Form : unsigned {
    // The empty string for a structure: a structure of its fields' defaults, in which required
    // nested structures are unset (it does not convert back) and texts are empty (which an
    // is-one-of refuses). Nothing it carried is lost: it carried nothing.
    kEmptyStructure = 1u << 0,
    // A non-empty string where a list or map is expected: the check takes any string there, and
    // does not read it as the one element the conversion reads it as (nor refuse it as a map).
    kOneStringList = 1u << 1,
    // A map entry held as an error value or as the empty string: the check takes either there,
    // the conversion only a structure.
    kNotAStructure = 1u << 2,
    // A union case field present with no value: the check takes it as absent, the conversion
    // refuses the empty slot.
    kEmptyCaseSlot = 1u << 3,
    // A map key, or a text of what may be a set, given twice: the check does not look for
    // repeats, the conversion refuses them.
    kRepeated = 1u << 4,
};

struct Carried {
    unsigned forms = 0;  // the Form bits the value held
    std::string loss;    // what did not come back, and where; empty when everything did
};

namespace Carry_internal {

using namespace Ruxa::Data;

inline bool IsEmptyString(DataValue const* v) {
    return v && v->type() == DataType::STRING && static_cast<StringValue const&>(*v).value().empty();
}

// An optional held unset, or as the bare empty string.
inline bool Unset(DataValue const* v) {
    return !v || IsEmptyString(v) || (v->type() == DataType::OPTIONAL && !static_cast<OptionalValue const&>(*v).isSet());
}

inline bool IsText(DefinitionType t) { return t == DefinitionType::STRING || t == DefinitionType::IS_ONE_OF; }

// Doubles as their text form tells them apart: every NaN alike, zero from its negative.
inline bool SameDouble(double a, double b) { return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0; }

template <class V>
bool SameScalar(DataValue const& x, DataValue const& y) {
    return static_cast<V const&>(x).value() == static_cast<V const&>(y).value();
}

// Two values that must be the same, as held unchanged (opaque, dynamic, undeclared): the same
// kind at every level, and what their text forms show (a list's kind is not shown; every NaN is
// written alike). Compared in place, as this runs for most inputs: no text is made.
inline bool Same(DataValue const* a, DataValue const* b) {
    std::vector<std::pair<DataValue const*, DataValue const*>> pending{{a, b}};
    while (!pending.empty()) {
        auto const [x, y] = pending.back();
        pending.pop_back();
        if (x == y) continue;
        if (!x || !y || x->type() != y->type()) return false;
        bool same = true;
        switch (x->type()) {
            case DataType::VOID: break;
            case DataType::BOOLEAN: same = SameScalar<BooleanValue>(*x, *y); break;
            case DataType::INTEGER: same = SameScalar<IntegerValue>(*x, *y); break;
            case DataType::DOUBLE:
                same = SameDouble(static_cast<DoubleValue const&>(*x).value(), static_cast<DoubleValue const&>(*y).value());
                break;
            case DataType::DATE_TIME: same = SameScalar<DateTimeValue>(*x, *y); break;
            case DataType::STRING: same = SameScalar<StringValue>(*x, *y); break;
            case DataType::STRING_LIST:
                same = static_cast<ListValueString const&>(*x).values() == static_cast<ListValueString const&>(*y).values();
                break;
            case DataType::OPTIONAL: {
                auto const& o = static_cast<OptionalValue const&>(*x);
                auto const& p = static_cast<OptionalValue const&>(*y);
                if (o.isSet() != p.isSet()) return false;
                if (o.isSet()) pending.emplace_back(o.value().get(), p.value().get());
                break;
            }
            case DataType::LIST: {
                auto const& l = static_cast<ListValue const&>(*x).values();
                auto const& m = static_cast<ListValue const&>(*y).values();
                if (l.size() != m.size()) return false;
                for (auto i = l.begin(), j = m.begin(); i != l.end(); ++i, ++j) pending.emplace_back(i->get(), j->get());
                break;
            }
            default: {
                auto const& c = static_cast<CompoundValue const&>(*x);
                auto const& d = static_cast<CompoundValue const&>(*y);
                if (c.name() != d.name() || c.fields().size() != d.fields().size()) return false;
                for (auto i = c.fields().begin(), j = d.fields().begin(); i != c.fields().end(); ++i, ++j) {
                    if (i->first != j->first) return false;
                    pending.emplace_back(i->second.get(), j->second.get());
                }
            }
        }
        if (!same) return false;
    }
    return true;
}

// The core's parsers are not asked how to read a text: a misread text must show as a change.
// These read the forms the core takes, with the C library's own readers for numbers and a plain
// reading of the date-time form; false where a text is none of them.
inline bool ReadText(std::string const& text, bool& out) {
    if (text != "true" && text != "false") return false;
    out = text == "true";
    return true;
}
inline bool ReadText(std::string const& text, int64_t& out) {
    // An optional sign, then decimal digits only: strtoll would skip spaces and take "0x".
    std::size_t const digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (digits == text.size()) return false;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    errno = 0;
    long long const n = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    out = n;
    return true;
}
inline bool ReadText(std::string const& text, double& out) {
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") {
        out = text == "NaN" ? std::nan("") : text[0] == '-' ? -HUGE_VAL : HUGE_VAL;
        return true;
    }
    // strtod takes more forms than the core (spaces, a plus sign, hexadecimal); only what both
    // take is ever compared. A number beyond the range is refused; one below it reads as strtod
    // rounds it.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || text.find('\0') != std::string::npos)
        return false;
    char* end = nullptr;
    errno = 0;
    double const d = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    if (errno == ERANGE && std::isinf(d)) return false;
    out = d;
    return true;
}
// YYYY-MM-DDThh:mm:ss[.f{1,3}]Z, the T and the Z in either case: a real date of years 0 to
// 9999, a second up to 60 (a leap second), a fraction of one to three digits, in tenths,
// hundredths or thousandths.
inline bool ReadText(std::string const& text, Ruxa::DateTime& out) {
    auto number = [&](std::size_t at, std::size_t n, int& value) {
        if (at + n > text.size()) return false;
        value = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    auto is = [&](std::size_t at, char a, char b = 0) { return at < text.size() && (text[at] == a || (b && text[at] == b)); };
    int year, month, day, hour, minute, second, fraction = 0;
    if (!number(0, 4, year) || !is(4, '-') || !number(5, 2, month) || !is(7, '-') || !number(8, 2, day) ||
        !is(10, 'T', 't') || !number(11, 2, hour) || !is(13, ':') || !number(14, 2, minute) || !is(16, ':') ||
        !number(17, 2, second))
        return false;
    std::size_t at = 19;
    if (is(at, '.')) {
        std::size_t digits = 0;
        while (digits < 4 && at + 1 + digits < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 1 + digits])))
            ++digits;
        if (digits == 0 || digits > 3 || !number(at + 1, digits, fraction)) return false;
        for (std::size_t i = digits; i < 3; ++i) fraction *= 10;
        at += 1 + digits;
    }
    if (!is(at, 'Z', 'z') || at + 1 != text.size()) return false;
    static int const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap) || hour > 23 ||
        minute > 59 || second > 60)
        return false;
    out = Ruxa::DateTime(year, month, day, hour, minute, second, fraction);
    return true;
}

// A primitive held as its own kind, or as a text read independently of the core.
template <class T>
bool Parse(DataValue const* in, T& out) {
    if (in->type() == DataType::STRING) return ReadText(static_cast<StringValue const&>(*in).value(), out);
    std::list<Ruxa::BaseMessage> ignored;
    ValuePtr const v(std::shared_ptr<void>(), in);
    return DataValue::Value<T>(v, out, ignored);
}

inline bool SameText(DataValue const* in, DataValue const* out) {
    if (out->type() != DataType::STRING) return false;
    auto const& went = static_cast<StringValue const&>(*in).value();
    auto const& came = static_cast<StringValue const&>(*out).value();
    return went == came || (went.empty() && came == "_UNKNOWN");
}

// A primitive read from `in` (its own kind, or a string it parses from) against `out`.
inline bool SamePrimitive(DefinitionType t, DataValue const* in, DataValue const* out) {
    switch (t) {
        case DefinitionType::BOOLEAN: {
            bool a = false, b = false;
            return Parse(in, a) && Parse(out, b) && a == b;
        }
        case DefinitionType::LONG: {
            int64_t a = 0, b = 0;
            return Parse(in, a) && Parse(out, b) && a == b;
        }
        case DefinitionType::DOUBLE: {
            double a = 0, b = 0;
            return Parse(in, a) && Parse(out, b) && SameDouble(a, b);
        }
        case DefinitionType::DATE_TIME: {
            Ruxa::DateTime a, b;
            return Parse(in, a) && Parse(out, b) && a.year == b.year && a.month == b.month && a.day == b.day &&
                   a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond;
        }
        default: return out->type() == DataType::VOID;
    }
}

class Walk {
public:
    Carried Run(DataDefinition const& definition, DataValue const* in, DataValue const* out, bool keepsUndeclared) {
        keepsUndeclared_ = keepsUndeclared;
        trail_.push_back({&definition, in, out, -1, {"the value"}});
        pending_.push_back(0);
        while (!pending_.empty() && result_.loss.empty()) {
            int const at = pending_.back();
            pending_.pop_back();
            Step(at);
        }
        return std::move(result_);
    }

private:
    // A step from a part to one within it, written out only where a loss is told: "element 2",
    // "field 'name'". A name is a definition's or the value's own, which outlive the walk.
    struct Label {
        static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        char const* what;
        std::size_t index = kNone;  // an element's, written after `what`
        bool named = false;         // a field's or an entry's `name`, quoted after `what`
        std::string_view name = {};

        static Label Element(std::size_t i) { return {"element", i}; }
        static Label Named(char const* what, std::string_view name) { return {what, kNone, true, name}; }
        std::string Text() const {
            std::string out = what;
            if (index != kNone) out += ' ' + std::to_string(index);
            if (named) out.append(" '").append(name).append("'");
            return out;
        }
    };

    struct Part {
        DataDefinition const* definition;
        DataValue const* in;
        DataValue const* out;  // null when only the forms are looked for
        int parent;
        Label step;
    };

    void Push(int parent, DataDefinition const* d, DataValue const* in, DataValue const* out, Label step) {
        if (!d) return;
        trail_.push_back({d, in, out, parent, step});
        pending_.push_back(static_cast<int>(trail_.size()) - 1);
    }

    void Lose(int at, std::string const& what) {
        std::vector<Label const*> steps;
        for (int i = at; i >= 0; i = trail_[static_cast<std::size_t>(i)].parent)
            steps.push_back(&trail_[static_cast<std::size_t>(i)].step);
        std::string where;
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) where += (where.empty() ? "" : " / ") + (*it)->Text();
        Part const& p = trail_[static_cast<std::size_t>(at)];
        auto shown = [](DataValue const* v) {
            std::string text = v ? v->ToString() : "null";
            return text.size() > 8000 ? text.substr(0, 8000) + "..." : text;
        };
        result_.loss = what + " at " + where + "\n  went in:    " + shown(p.in) + "\n  came back:  " + shown(p.out);
    }

    DataDefinition const* Resolve(DataDefinition const* d) {
        while (d && d->type() == DefinitionType::STRUCTURE_REF) {
            auto target = static_cast<StructRefDefinition const&>(*d).targetDefinition();
            d = target.get();
            kept_.push_back(std::move(target));
        }
        return d;
    }

    DataValue const* Made(std::string const& text) {
        made_.push_back(StringValue::GetInstance(text));
        return made_.back().get();
    }

    static bool Repeats(std::vector<DataValue const*> const& elements) {
        std::vector<std::string_view> texts;
        for (auto const* v : elements)
            if (v && v->type() == DataType::STRING) texts.push_back(static_cast<StringValue const&>(*v).value());
        std::sort(texts.begin(), texts.end());
        return std::adjacent_find(texts.begin(), texts.end()) != texts.end();
    }

    // A list's elements as values, whichever kind holds them.
    std::vector<DataValue const*> Elements(DataValue const* v) {
        std::vector<DataValue const*> out;
        if (v->type() == DataType::LIST) {
            for (auto const& e : static_cast<ListValue const&>(*v).values()) out.push_back(e.get());
        } else if (v->type() == DataType::STRING_LIST) {
            for (auto const& s : static_cast<ListValueString const&>(*v).values()) out.push_back(Made(s));
        }
        return out;
    }

    void Step(int at) {
        Part const p = trail_[static_cast<std::size_t>(at)];
        DataDefinition const* const d = Resolve(p.definition);
        if (!d) return;
        DataValue const* const in = p.in;
        DataValue const* const out = p.out;
        bool const compare = out != nullptr;
        DefinitionType const t = d->type();
        if (t == DefinitionType::OPTIONAL || t == DefinitionType::UNION_CASE) {
            DefinitionPtr const& element = t == DefinitionType::OPTIONAL
                                               ? static_cast<OptionalDefinition const&>(*d).element()
                                               : static_cast<UnionCaseDefinition const&>(*d).element();
            DataValue const* payload = in;
            if (!in) {
                result_.forms |= kEmptyCaseSlot;
                return;
            }
            if (in->type() == DataType::OPTIONAL) {
                auto const& o = static_cast<OptionalValue const&>(*in);
                payload = o.isSet() ? o.value().get() : nullptr;
            } else if (IsEmptyString(in)) {
                payload = nullptr;
            }
            if (!compare) {
                if (payload) Push(at, element.get(), payload, nullptr, {"its payload"});
                return;
            }
            if (out->type() != DataType::OPTIONAL) return Lose(at, "an optional came back as another kind");
            auto const& o = static_cast<OptionalValue const&>(*out);
            if (!payload) {
                if (o.isSet()) Lose(at, "an unset optional came back set");
                return;
            }
            if (!o.isSet() || !o.value()) return Lose(at, "a set optional came back unset");
            Push(at, element.get(), payload, o.value().get(), {"its payload"});
            return;
        }
        if (!in) return;
        switch (t) {
            case DefinitionType::STRING:
            case DefinitionType::IS_ONE_OF:
                if (compare && !SameText(in, out)) Lose(at, "a text came back changed");
                return;
            case DefinitionType::OPAQUE:
                if (compare && !Same(in, out)) Lose(at, "an opaque value came back changed");
                return;
            case DefinitionType::DYNAMIC_STRUCTURE:
                if (compare && !Same(in, out)) Lose(at, "a dynamic structure came back changed");
                return;
            case DefinitionType::LIST: return List(at, static_cast<ListDefinition const&>(*d));
            case DefinitionType::STRUCTURE:
            case DefinitionType::ERROR: return Structure(at, static_cast<StructDefinition const&>(*d));
            default:
                if (compare && !SamePrimitive(t, in, out)) Lose(at, "a primitive came back changed");
                return;
        }
    }

    void List(int at, ListDefinition const& list) {
        Part const p = trail_[static_cast<std::size_t>(at)];
        DataDefinition const* const element = Resolve(list.element().get());
        if (!element) return;
        bool const map = element->type() == DefinitionType::STRUCTURE &&
                         static_cast<StructDefinition const&>(*element).name() == "map-entry";
        // What went in, as elements; a non-empty string is one.
        std::vector<DataValue const*> in;
        if (p.in->type() == DataType::STRING) {
            if (!IsEmptyString(p.in)) {
                result_.forms |= kOneStringList;
                in.push_back(p.in);
            }
        } else if (!map || !IsCompoundKind(p.in->type())) {
            in = Elements(p.in);
        }
        if (map) return Map(at, static_cast<StructDefinition const&>(*element), in);
        if (IsText(element->type()) && Repeats(in)) result_.forms |= kRepeated;
        if (!p.out) {
            for (std::size_t i = 0; i < in.size(); ++i) Push(at, element, in[i], nullptr, Label::Element(i));
            return;
        }
        if (p.out->type() != DataType::LIST && p.out->type() != DataType::STRING_LIST)
            return Lose(at, "a list came back as another kind");
        std::vector<DataValue const*> const out = Elements(p.out);
        if (IsText(element->type())) {
            auto texts = [](std::vector<DataValue const*> const& values) {
                std::vector<std::string> all;
                for (auto const* v : values)
                    all.push_back(v && v->type() == DataType::STRING ? static_cast<StringValue const&>(*v).value()
                                                                       : std::string("\x01(no text)"));
                return all;
            };
            std::vector<std::string> went = texts(in);
            std::vector<std::string> const came = texts(out);
            if (went == came) return;
            // A set: its distinct texts, in order.
            std::sort(went.begin(), went.end());
            if (went == came && std::adjacent_find(came.begin(), came.end()) == came.end()) return;
            return Lose(at, "a list of " + std::to_string(in.size()) + " texts came back as " +
                                std::to_string(out.size()) + " other or reordered ones");
        }
        if (in.size() != out.size())
            return Lose(at, "a list of " + std::to_string(in.size()) + " came back with " + std::to_string(out.size()));
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (!out[i]) return Lose(at, "element " + std::to_string(i) + " came back empty");
            Push(at, element, in[i], out[i], Label::Element(i));
        }
    }

    void Map(int at, StructDefinition const& entry, std::vector<DataValue const*> const& elements) {
        Part const p = trail_[static_cast<std::size_t>(at)];
        DataDefinition const* const mapped = entry.field("value").get();
        auto text = [](DataValue const* v) -> std::string const* {
            return v && v->type() == DataType::STRING ? &static_cast<StringValue const&>(*v).value() : nullptr;
        };
        // What went in, by key: a compound's fields, or "map-entry" structures.
        std::map<std::string_view, DataValue const*> in;  // keys within the value
        if (IsCompoundKind(p.in->type())) {
            for (auto const& [name, value] : static_cast<CompoundValue const&>(*p.in).fields()) in[name] = value.get();
        } else if (p.in->type() == DataType::STRING) {
            return;  // the empty map, or one the conversion refuses (kOneStringList)
        } else {
            for (auto const* e : elements) {
                if (e && e->type() != DataType::STRUCTURE) result_.forms |= kNotAStructure;
                if (!e || !IsCompoundKind(e->type())) continue;
                auto const& c = static_cast<CompoundValue const&>(*e);
                ValuePtr const* key = c.FindField("key");
                ValuePtr const* value = c.FindField("value");
                std::string const* k = key ? text(key->get()) : nullptr;
                if (k && value && !in.emplace(std::string_view(*k), value->get()).second) result_.forms |= kRepeated;
            }
        }
        if (!p.out) {
            for (auto const& [key, value] : in) Push(at, mapped, value, nullptr, Label::Named("entry", key));
            return;
        }
        if (p.out->type() != DataType::LIST) return Lose(at, "a map came back as another kind");
        std::map<std::string_view, DataValue const*> out;
        for (auto const* e : Elements(p.out)) {
            if (!e || e->type() != DataType::STRUCTURE) return Lose(at, "a map entry came back as another kind");
            auto const& c = static_cast<CompoundValue const&>(*e);
            ValuePtr const* key = c.FindField("key");
            ValuePtr const* value = c.FindField("value");
            std::string const* k = key ? text(key->get()) : nullptr;
            if (!k || !value || !*value) return Lose(at, "a map entry came back incomplete");
            out[std::string_view(*k)] = value->get();
        }
        if (in.size() != out.size())
            return Lose(at, "a map of " + std::to_string(in.size()) + " entries came back with " +
                                std::to_string(out.size()));
        for (auto const& [key, value] : in) {
            auto const it = out.find(key);
            if (it == out.end()) return Lose(at, "the map entry '" + std::string(key) + "' is lost");
            Push(at, mapped, value, it->second, Label::Named("entry", key));
        }
    }

    void Structure(int at, StructDefinition const& s) {
        Part const p = trail_[static_cast<std::size_t>(at)];
        if (IsEmptyString(p.in)) {
            result_.forms |= kEmptyStructure;
            return;
        }
        if (!IsCompoundKind(p.in->type())) return;
        auto const& in = static_cast<CompoundValue const&>(*p.in);
        if (p.out && !IsCompoundKind(p.out->type())) return Lose(at, "a structure came back as another kind");
        auto const* out = p.out ? static_cast<CompoundValue const*>(p.out) : nullptr;
        for (auto const& [name, field] : s.fields()) {
            ValuePtr const* went = in.FindField(name);
            if (!went || !field) continue;
            // An error left without its type takes its own.
            if (s.type() == DefinitionType::ERROR && name == "error_type" && Unset(went->get())) continue;
            if (!*went) {
                if (field->type() == DefinitionType::UNION_CASE) result_.forms |= kEmptyCaseSlot;
                continue;
            }
            if (!out) {
                Push(at, field.get(), went->get(), nullptr, Label::Named("field", name));
                continue;
            }
            ValuePtr const* came = out->FindField(name);
            if (!came || !*came) return Lose(at, "the declared field '" + name + "' is lost");
            Push(at, field.get(), went->get(), came->get(), Label::Named("field", name));
        }
        // A loss the design allows: a structure that declares no fields has empty conversions,
        // which keep none of the undeclared fields it is sent.
        if (!out || s.fields().empty() || (at == 0 && !keepsUndeclared_)) return;
        // Undeclared fields come back as they went, and none comes back that did not go.
        for (auto const& [name, value] : in.fields()) {
            if (s.fields().count(name)) continue;
            ValuePtr const* came = out->FindField(name);
            if (!came) return Lose(at, "the undeclared field '" + name + "' is lost");
            if (!Same(value.get(), came->get())) return Lose(at, "the undeclared field '" + name + "' came back changed");
        }
        for (auto const& [name, value] : out->fields())
            if (!s.fields().count(name) && !in.FindField(name))
                return Lose(at, "the field '" + name + "' came back though it did not go");
    }

    std::vector<Part> trail_;
    std::vector<int> pending_;
    std::vector<ValuePtr> made_;
    std::vector<DefinitionPtr> kept_;
    bool keepsUndeclared_ = true;
    Carried result_;
};

}  // namespace Carry_internal

// Compares `in`, a value the definition check accepts, with `out`, what its native object
// converted back into. With no `out`, only the forms `in` holds are found. An operation's
// parameters keep no undeclared field of its input: `keepsUndeclared` false looks past those of
// the outermost structure.
inline Carried Compare(Ruxa::Data::DataDefinition const& definition, Ruxa::Data::ValuePtr const& in,
                       Ruxa::Data::ValuePtr const& out = nullptr, bool keepsUndeclared = true) {
    return Carry_internal::Walk().Run(definition, in.get(), out.get(), keepsUndeclared);
}

}  // namespace RuxaFuzz
