#pragma once
// Mutates a fuzz input as a value rather than as bytes: decodes it, changes its value tree and
// encodes it again. Byte mutations rarely keep a value valid (growing a list by one structure
// needs its count and a whole element changed together), so most changes here are made where
// the target's definition says what fits: an element of the element's definition, a declared
// field's own kind of value, an is-one-of text the test takes, a primitive in one of the text
// forms the core reads it from. Some changes are meant to break the value (a field of any kind, a
// required one dropped), and a share of the inputs is left to libFuzzer's byte mutations, so
// values that do not decode cleanly are still tried.

#include <cfloat>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "targets.h"

namespace RuxaFuzz {

// splitmix64: a mutation's choices follow from libFuzzer's seed alone.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ull + 1) {}
    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::size_t Below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(Next() % n); }
    bool Percent(unsigned p) { return Next() % 100 < p; }
    template <class C>
    auto const& Pick(C const& c) {
        auto it = c.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(Below(c.size())));
        return *it;
    }

private:
    uint64_t state_;
};

// What a mutator did, for the coverage lines.
struct MutationTally {
    std::size_t bytes = 0;        // left to libFuzzer's byte mutations
    std::size_t structural = 0;   // value-tree mutations
    std::size_t aimedValid = 0;   // of those, meant to stay valid
    std::size_t keptValid = 0;    // of those, accepted by the definition
    std::size_t crossOvers = 0;
};

class Mutator {
public:
    explicit Mutator(Targets const& targets) : targets_(targets) {
        using namespace Ruxa::Data;
        notFound_ = DefinitionOf<Errors::NotFound>();
    }

    MutationTally const& tally() const { return tally_; }

    // The mutated input, at most `maxSize` bytes; empty where byte mutations should take it.
    std::vector<uint8_t> Mutate(uint8_t const* data, std::size_t size, std::size_t maxSize, unsigned seed) {
        Random random(seed);
        if (size < Targets::kHeader || random.Percent(kBytesPercent)) {
            ++tally_.bytes;
            return {};
        }
        return Structural(data, size, maxSize, random, nullptr);
    }

    // The first input with a subtree of the second grafted in where its definition fits.
    std::vector<uint8_t> CrossOver(uint8_t const* a, std::size_t aSize, uint8_t const* b, std::size_t bSize,
                                   std::size_t maxSize, unsigned seed) {
        Random random(seed);
        if (aSize < Targets::kHeader || bSize < Targets::kHeader) return {};
        ++tally_.crossOvers;
        Other other{b, bSize};
        return Structural(a, aSize, maxSize, random, &other);
    }

    // Where a decoded value is changed: the slot that holds it, and its definition (null where
    // none is known, as for an undeclared field's value).
    struct Site {
        ValuePtr* slot;
        Ruxa::Data::DataDefinition const* definition;
    };

    // The input as decoded: the header (selector, mode) and the values that follow it.
    struct Parsed {
        uint8_t header[Targets::kHeader] = {};
        std::size_t target = 0;
        ValuePtr values[2];
        int count = 1;  // a type's input carries one value, an operation's two
    };

    // A cross-over's other input, decoded only when a graft first takes from it.
    struct Other {
        Other(uint8_t const* d, std::size_t n) : data(d), size(n) {}
        uint8_t const* data;
        std::size_t size;
        bool read = false;
        Parsed parsed;
    };

    Parsed Parse(uint8_t const* data, std::size_t size) const {
        Parsed p;
        for (std::size_t i = 0; i < Targets::kHeader; ++i) p.header[i] = i < size ? data[i] : 0;
        p.target = targets_.Select(data, size);
        if (targets_.all()[p.target].kind == Kind::Operation) p.count = 2;
        std::size_t const skip = std::min(size, Targets::kHeader);
        Decoder decoder(data + skip, size - skip, DictionaryNames());
        p.values[0] = decoder.Value();
        if (p.count == 2) p.values[1] = decoder.Value();
        return p;
    }

    static std::vector<uint8_t> Encode(Parsed const& p) {
        Encoder encoder(DictionaryIndex());
        for (uint8_t b : p.header) encoder.Byte(b);
        for (int i = 0; i < p.count; ++i) encoder.Value(p.values[i]);
        return encoder.bytes();
    }

    // The definition value `i` of an input is read against.
    Ruxa::Data::DataDefinition const* DefinitionOfValue(Parsed const& p, int i) const {
        Target const& target = targets_.all()[p.target];
        if (i == 0) return target.definition.get();
        switch (p.header[2] % kModes) {
            case kFuzzedResult: return target.output.get();
            case kFuzzedError: {
                // The declared error it names, or one of them.
                std::string const name = CompoundName(p.values[1].get());
                for (auto const& e : target.errors)
                    if (e && static_cast<Ruxa::Data::StructDefinition const&>(*e).name() == name) return e.get();
                if (!target.errors.empty()) return target.errors.front().get();
                return notFound_.get();
            }
            case kFuzzedNativeError: return NativeErrorDefinition(CompoundName(p.values[1].get()));
            default: return nullptr;
        }
    }

    // Every site of a value, its definition followed where the value fits it.
    static void Sites(ValuePtr* root, Ruxa::Data::DataDefinition const* definition, std::vector<Site>& out) {
        using namespace Ruxa::Data;
        std::vector<Site> stack{{root, definition}};
        while (!stack.empty() && out.size() < kMaxSites) {
            Site const site = stack.back();
            stack.pop_back();
            out.push_back(site);
            DataValue const* v = site.slot->get();
            if (!v) continue;
            auto* mutableValue = const_cast<DataValue*>(v);
            DataDefinition const* d = Resolve(site.definition);
            DefinitionType const t = d ? d->type() : DefinitionType::OPAQUE;
            if (t == DefinitionType::OPTIONAL || t == DefinitionType::UNION_CASE) {
                DataDefinition const* element = Element(d);
                if (v->type() == DataType::OPTIONAL) {
                    auto* o = static_cast<OptionalValue*>(mutableValue);
                    if (o->isSet()) stack.push_back({&o->value(o->value()), element});
                } else {
                    // A bare payload, read as the optional's.
                    Site bare{site.slot, element};
                    out.push_back(bare);
                    Children(bare, Resolve(element), stack);
                }
                continue;
            }
            if (!d && v->type() == DataType::OPTIONAL) {
                auto* o = static_cast<OptionalValue*>(mutableValue);
                if (o->isSet()) stack.push_back({&o->value(o->value()), nullptr});
                continue;
            }
            Children(site, d, stack);
        }
    }

private:
    static constexpr unsigned kBytesPercent = 15;       // inputs left to byte mutations
    static constexpr unsigned kAimValidPercent = 85;    // structural mutations meant to stay valid
    static constexpr std::size_t kMaxSites = 4000;
    static constexpr int kTries = 6;
    // Past this length an input's lists and sets grow less often than they shrink: a value's cost
    // grows with its length, and lengths otherwise drift up to the longest allowed.
    static constexpr std::size_t kCrowded = 1024;

    static void Children(Site const& site, Ruxa::Data::DataDefinition const* d, std::vector<Site>& stack) {
        using namespace Ruxa::Data;
        DataValue const* v = site.slot->get();
        auto* mutableValue = const_cast<DataValue*>(v);
        if (v->type() == DataType::LIST) {
            DataDefinition const* element = d && d->type() == DefinitionType::LIST ? Element(d) : nullptr;
            for (auto& e : static_cast<ListValue*>(mutableValue)->values()) stack.push_back({&e, element});
        } else if (IsCompoundKind(v->type())) {
            auto const* s = d && (d->type() == DefinitionType::STRUCTURE || d->type() == DefinitionType::ERROR)
                                ? static_cast<StructDefinition const*>(d)
                                : nullptr;
            for (auto& [name, value] : static_cast<CompoundValue*>(mutableValue)->fields()) {
                DataDefinition const* field = nullptr;
                if (s) {
                    auto const it = s->fields().find(name);
                    if (it != s->fields().end()) field = it->second.get();
                }
                stack.push_back({&value, field});
            }
        }
    }

    static Ruxa::Data::DataDefinition const* Resolve(Ruxa::Data::DataDefinition const* d) {
        using namespace Ruxa::Data;
        // A reference's target lives as long as the definition that refers to it.
        for (int hops = 0; d && d->type() == DefinitionType::STRUCTURE_REF && hops < 8; ++hops)
            d = static_cast<StructRefDefinition const&>(*d).targetDefinition().get();
        return d && d->type() == DefinitionType::STRUCTURE_REF ? nullptr : d;
    }
    static Ruxa::Data::DataDefinition const* Element(Ruxa::Data::DataDefinition const* d) {
        using namespace Ruxa::Data;
        switch (d->type()) {
            case DefinitionType::LIST: return static_cast<ListDefinition const&>(*d).element().get();
            case DefinitionType::OPTIONAL: return static_cast<OptionalDefinition const&>(*d).element().get();
            case DefinitionType::UNION_CASE: return static_cast<UnionCaseDefinition const&>(*d).element().get();
            default: return nullptr;
        }
    }
    static bool IsMap(Ruxa::Data::DataDefinition const* d) {
        using namespace Ruxa::Data;
        DataDefinition const* e = d && d->type() == DefinitionType::LIST ? Resolve(Element(d)) : nullptr;
        return e && e->type() == DefinitionType::STRUCTURE && static_cast<StructDefinition const&>(*e).name() == "map-entry";
    }
    static std::string CompoundName(Ruxa::Data::DataValue const* v) {
        return v && Ruxa::Data::IsCompoundKind(v->type()) ? static_cast<Ruxa::Data::CompoundValue const&>(*v).name()
                                                          : std::string();
    }
    // The native error a fuzzed answer is read as: the standard error it names, or "not found".
    static Ruxa::Data::DataDefinition const* NativeErrorDefinition(std::string const& name) {
        for (auto const& kind : NativeErrors())
            if (kind.name == name) return kind.definition.get();
        return NativeErrors().front().definition.get();
    }

    // What a subtree must be to be grafted at a site, as a number: a structure by its name, a
    // list or an optional by its element, a primitive by its kind. Made for every site of a
    // cross-over's other input, so it makes no text.
    static uint64_t Fit(Ruxa::Data::DataDefinition const* d) {
        using namespace Ruxa::Data;
        auto const mix = [](uint64_t a, uint64_t b) { return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2)); };
        d = Resolve(d);
        if (!d) return 0;
        switch (d->type()) {
            case DefinitionType::STRUCTURE:
            case DefinitionType::ERROR:
                return mix(1, std::hash<std::string>{}(static_cast<StructDefinition const&>(*d).name()));
            case DefinitionType::LIST:
            case DefinitionType::OPTIONAL:
            case DefinitionType::UNION_CASE: return mix(static_cast<uint64_t>(d->type()) + 2, Fit(Element(d)));
            default: return static_cast<uint64_t>(d->type()) + 2;
        }
    }
    // The sites of value `i` of an input, in a list kept for its room: valid until the next call.
    std::vector<Site> const& SitesOf(Parsed& p, int i) {
        sites_.clear();
        Sites(&p.values[i], DefinitionOfValue(p, i), sites_);
        return sites_;
    }
    // A pool of subtrees seen in inputs, by what their definition is, to graft elsewhere.
    void Remember(Parsed& p, Random& random) {
        if (!random.Percent(20)) return;
        int const i = static_cast<int>(random.Below(static_cast<std::size_t>(p.count)));
        auto const& sites = SitesOf(p, i);
        Site const site = random.Pick(sites);
        if (!site.definition || !*site.slot) return;
        Encoder encoder(DictionaryIndex());
        encoder.Value(*site.slot);
        if (encoder.bytes().size() > 1024) return;
        auto& kept = pool_[Fit(site.definition)];
        if (kept.size() < 16)
            kept.push_back(encoder.bytes());
        else
            kept[random.Below(kept.size())] = encoder.bytes();
    }
    static ValuePtr Copy(ValuePtr const& v) {
        Encoder encoder(DictionaryIndex());
        encoder.Value(v);
        Decoder decoder(encoder.bytes().data(), encoder.bytes().size(), DictionaryNames());
        return decoder.Value();
    }

    std::vector<uint8_t> Structural(uint8_t const* data, std::size_t size, std::size_t maxSize, Random& random,
                                    Other* other) {
        ++tally_.structural;
        crowded_ = size > kCrowded;
        bool const aimValid = random.Percent(kAimValidPercent);
        tally_.aimedValid += aimValid;
        std::vector<uint8_t> last;
        bool refused = false;  // the value as it came, by its definition
        for (int attempt = 0; attempt < kTries; ++attempt) {
            Parsed p = Parse(data, size);
            if (attempt == 0 && !other) Remember(p, random);
            Target const& target = targets_.all()[p.target];
            // A value its definition refused before the change is seldom accepted after one: its
            // retries are made afresh.
            if (aimValid && attempt == 1) refused = !Valid(target, p.values[0]);
            // Now and then another answer mode, or the value made afresh from the definition.
            if (target.kind == Kind::Operation && random.Percent(3)) p.header[2] = static_cast<uint8_t>(random.Next());
            bool const repair = aimValid && (refused || attempt == kTries - 1);
            if (repair) p.values[0] = Sample(target.definition, RandomFill(random), &memo_);
            int const changes = random.Percent(70) ? 1 : 2 + static_cast<int>(random.Below(3));
            for (int c = 0; c < changes; ++c) {
                // An operation's answer is changed where the mode reads it.
                int const i = p.count == 2 && DefinitionOfValue(p, 1) && random.Percent(35) ? 1 : 0;
                auto const& sites = SitesOf(p, i);
                if (sites.empty()) continue;
                Change(random.Pick(sites), random, aimValid, other);
            }
            auto bytes = Encode(p);
            if (bytes.size() > maxSize) continue;
            if (!aimValid) return bytes;
            if (Valid(target, p.values[0])) {
                ++tally_.keptValid;
                return bytes;
            }
            last = std::move(bytes);
        }
        return last;
    }

    static bool Valid(Target const& target, ValuePtr const& value) {
        std::list<Ruxa::BaseMessage> messages;
        return !target.definition || Ruxa::Data::CheckValue(*target.definition, value, messages);
    }

    static Fill RandomFill(Random& random) { return Fill{random.Percent(50), static_cast<int>(random.Below(3))}; }

    // One change at one site.
    void Change(Site site, Random& random, bool aimValid, Other* other) {
        using namespace Ruxa::Data;
        ValuePtr& slot = *site.slot;
        DataDefinition const* const d = Resolve(site.definition);
        DefinitionType const t = d ? d->type() : DefinitionType::OPAQUE;
        bool const primitive = t == DefinitionType::BOOLEAN || t == DefinitionType::LONG ||
                               t == DefinitionType::DOUBLE || t == DefinitionType::DATE_TIME ||
                               t == DefinitionType::VOID;
        unsigned const roll = static_cast<unsigned>(random.Below(100));
        // Made afresh from the definition.
        if (d && roll < 8) {
            if (ValuePtr fresh = Fresh(d, random))
                slot = fresh;
            return;
        }
        // A subtree of the same definition from another input (most often in a cross-over).
        if (roll < (other ? 50u : 16u)) {
            if (ValuePtr graft = Graft(site, random, other)) {
                slot = graft;
                return;
            }
        }
        // Any kind of value: meant to break it.
        if (!aimValid && roll < 24) {
            slot = AnyValue(random);
            return;
        }
        DataValue const* v = slot.get();
        if (!v) {
            if (d) slot = Fresh(d, random);
            return;
        }
        auto* mutableValue = const_cast<DataValue*>(v);
        if (primitive && (v->type() == DataType::STRING || random.Percent(30))) {
            slot = StringValue::GetInstance(PrimitiveText(t, v, random, aimValid));
            return;
        }
        switch (v->type()) {
            case DataType::LIST: return ChangeList(*static_cast<ListValue*>(mutableValue), d, random, other);
            case DataType::STRING_LIST: return ChangeTexts(*static_cast<ListValueString*>(mutableValue), d, random);
            case DataType::STRING: slot = StringValue::GetInstance(NewText(d, random)); return;
            case DataType::INTEGER:
                slot = DataValue::Create<int64_t>(NewInteger(static_cast<IntegerValue const&>(*v).value(), random));
                return;
            case DataType::DOUBLE:
                slot = DataValue::Create<double>(NewDouble(static_cast<DoubleValue const&>(*v).value(), random));
                return;
            case DataType::BOOLEAN:
                slot = DataValue::Create<bool>(!static_cast<BooleanValue const&>(*v).value());
                return;
            case DataType::DATE_TIME: slot = DataValue::Create<Ruxa::DateTime>(CodableDate(random)); return;
            case DataType::OPTIONAL: {
                auto const& o = static_cast<OptionalValue const&>(*v);
                DataDefinition const* element = d ? Element(d) : nullptr;
                if (o.isSet() && random.Percent(50)) {
                    // Unset, or the payload held bare.
                    slot = random.Percent(60) ? ValuePtr(OptionalValue::GetInstance()) : o.value();
                } else if (element || !o.isSet()) {
                    ValuePtr held = Element(element, random);
                    slot = OptionalValue::GetInstance(held);
                }
                return;
            }
            case DataType::STRUCTURE:
            case DataType::ERROR:
                return ChangeCompound(*static_cast<CompoundValue*>(mutableValue), d, random, aimValid, other);
            default:
                if (d) slot = Fresh(d, random);
                return;
        }
    }

    // The other input's sites and what their definitions are, found once for every graft.
    std::vector<std::pair<uint64_t, ValuePtr const*>> const& OtherSites(Other& other) {
        if (!other.read) {
            other.read = true;
            other.parsed = Parse(other.data, other.size);
            otherSites_.clear();
            std::vector<Site> sites;
            for (int i = 0; i < other.parsed.count; ++i)
                Sites(&other.parsed.values[i], DefinitionOfValue(other.parsed, i), sites);
            for (auto const& site : sites)
                if (*site.slot) otherSites_.emplace_back(Fit(site.definition), site.slot);
        }
        return otherSites_;
    }

    ValuePtr Graft(Site const& site, Random& random, Other* other) {
        if (other && random.Percent(70) && !OtherSites(*other).empty()) {
            uint64_t const fit = Fit(site.definition);
            std::vector<ValuePtr const*> fitting;
            for (auto const& [f, slot] : otherSites_)
                if (f == fit) fitting.push_back(slot);
            if (!fitting.empty()) return Copy(*random.Pick(fitting));
            if (random.Percent(20)) return Copy(*random.Pick(otherSites_).second);
        }
        auto const it = pool_.find(Fit(site.definition));
        if (it == pool_.end() || it->second.empty()) return nullptr;
        auto const& bytes = random.Pick(it->second);
        Decoder decoder(bytes.data(), bytes.size(), DictionaryNames());
        return decoder.Value();
    }

    ValuePtr Element(Ruxa::Data::DataDefinition const* element, Random& random) {
        using namespace Ruxa::Data;
        if (!element) return AnyValue(random);
        return Fresh(element, random);
    }
    // A value the definition accepts, made afresh.
    ValuePtr Fresh(Ruxa::Data::DataDefinition const* d, Random& random) {
        using namespace Ruxa::Data;
        return Sample(std::shared_ptr<DataDefinition const>(std::shared_ptr<void>(), d), RandomFill(random), &memo_);
    }

    // In a list or set of values or texts: an element at random, and a place at random to insert
    // at (its end among them).
    template <class C>
    static typename C::iterator Any(C& values, Random& random) {
        return std::next(values.begin(), static_cast<std::ptrdiff_t>(random.Below(values.size())));
    }
    template <class C>
    static typename C::iterator Place(C& values, Random& random) {
        return std::next(values.begin(), static_cast<std::ptrdiff_t>(random.Below(values.size() + 1)));
    }

    // Of the changes to a list or set, the percent that add an element.
    unsigned Growing() const { return crowded_ ? 15 : 40; }

    void ChangeList(Ruxa::Data::ListValue& list, Ruxa::Data::DataDefinition const* d, Random& random, Other* other) {
        using namespace Ruxa::Data;
        auto& values = list.values();
        DataDefinition const* element = d && d->type() == DefinitionType::LIST ? Element(d) : nullptr;
        bool const map = IsMap(d);
        unsigned const roll = static_cast<unsigned>(random.Below(100));
        if (values.empty() || roll < Growing()) {
            // Add an element: a new one, or a copy of one there, at any place.
            ValuePtr added;
            if (!values.empty() && random.Percent(35)) {
                added = Copy(*Any(values, random));
                if (map && random.Percent(80)) added = Rekeyed(added, random);
            } else if (map) {
                auto entry = StructValue::GetInstance("map-entry");
                entry->SetField("key", StringValue::GetInstance(Key(random)));
                auto const* s = static_cast<StructDefinition const*>(Resolve(element));
                entry->SetField("value", Element(s->field("value").get(), random));
                added = entry;
            } else if (other && random.Percent(30)) {
                added = Graft({nullptr, element}, random, other);
            }
            if (!added) added = Element(element, random);
            if (values.size() < 255) values.insert(Place(values, random), added);
            return;
        }
        if (roll < 70) {
            values.erase(Any(values, random));
            return;
        }
        if (roll < 85) {
            // Two elements swap places.
            std::swap(*Any(values, random), *Any(values, random));
            return;
        }
        // An element given twice.
        if (values.size() < 255) values.insert(Place(values, random), *Any(values, random));
    }

    ValuePtr Rekeyed(ValuePtr const& entry, Random& random) {
        using namespace Ruxa::Data;
        if (!entry || !IsCompoundKind(entry->type())) return entry;
        auto copy = std::const_pointer_cast<DataValue>(entry);
        static_cast<CompoundValue&>(*copy).SetField("key", StringValue::GetInstance(Key(random)));
        return copy;
    }
    std::string Key(Random& random) {
        if (random.Percent(50)) return random.Pick(Dictionary());
        return "k" + std::to_string(random.Below(1000));
    }

    void ChangeTexts(Ruxa::Data::ListValueString& list, Ruxa::Data::DataDefinition const* d, Random& random) {
        using namespace Ruxa::Data;
        auto& values = list.values();
        DataDefinition const* element = d && d->type() == DefinitionType::LIST ? Resolve(Element(d)) : nullptr;
        unsigned const roll = static_cast<unsigned>(random.Below(100));
        if (values.empty() || roll < Growing()) {
            if (values.size() < 255) values.insert(Place(values, random), NewText(element, random));
        } else if (roll < 65) {
            values.erase(Any(values, random));
        } else if (roll < 80) {
            *Any(values, random) = NewText(element, random);
        } else if (roll < 90) {
            std::swap(*Any(values, random), *Any(values, random));
        } else if (values.size() < 255) {
            values.insert(Place(values, random), *Any(values, random));
        }
    }

    // The text of a structure's union tag, bare or in an optional; empty where it holds none.
    static std::string TagText(Ruxa::Data::CompoundValue const& c, std::string const& tag) {
        using namespace Ruxa::Data;
        auto const it = c.fields().find(tag);
        DataValue const* v = it == c.fields().end() ? nullptr : it->second.get();
        if (v && v->type() == DataType::OPTIONAL) v = static_cast<OptionalValue const&>(*v).value().get();
        return v && v->type() == DataType::STRING ? static_cast<StringValue const&>(*v).value() : std::string();
    }

    void ChangeCompound(Ruxa::Data::CompoundValue& c, Ruxa::Data::DataDefinition const* d, Random& random,
                        bool aimValid, Other* other) {
        using namespace Ruxa::Data;
        auto const* s = d && (d->type() == DefinitionType::STRUCTURE || d->type() == DefinitionType::ERROR)
                            ? static_cast<StructDefinition const*>(d)
                            : nullptr;
        unsigned const roll = static_cast<unsigned>(random.Below(100));
        if (s && roll < 10) {
            // An unselected union case given the empty text, which reads as unset.
            std::vector<std::string const*> unselected;
            for (auto const& [name, field] : s->fields()) {
                if (!field || field->type() != DefinitionType::UNION_CASE) continue;
                auto const& u = static_cast<UnionCaseDefinition const&>(*field);
                if (u.caseTest() && !u.caseTest()(TagText(c, u.tagField()))) unselected.push_back(&name);
            }
            if (!unselected.empty()) {
                c.SetField(*random.Pick(unselected), StringValue::GetInstance(std::string()));
                return;
            }
        }
        if (s && roll < 35) {
            // A declared field added or made afresh.
            if (s->fields().empty()) return;
            auto const& [name, field] = random.Pick(s->fields());
            c.SetField(name, Element(field.get(), random));
            return;
        }
        if (roll < 60) {
            // An undeclared field, which a structure keeps among its unknown fields.
            std::string name = random.Percent(50) ? random.Pick(Dictionary()) : "x-" + std::to_string(random.Below(100));
            if (s && s->fields().count(name)) name += "-x";
            ValuePtr value = other && random.Percent(30) ? Graft({nullptr, nullptr}, random, other) : nullptr;
            c.SetField(name, value ? value : AnyValue(random));
            return;
        }
        if (c.fields().empty()) return;
        // A field dropped: an optional or undeclared one where the value is meant to stay valid.
        std::vector<std::string const*> droppable;
        for (auto const& [name, value] : c.fields()) {
            DataDefinition const* field = nullptr;
            if (s)
                if (auto const it = s->fields().find(name); it != s->fields().end()) field = Resolve(it->second.get());
            bool const optional = !field || field->type() == DefinitionType::OPTIONAL ||
                                  field->type() == DefinitionType::UNION_CASE;
            if (!aimValid || optional) droppable.push_back(&name);
        }
        if (droppable.empty()) return;
        std::string const name = *random.Pick(droppable);
        c.fields().erase(name);
    }

    // A value of any kind, small.
    ValuePtr AnyValue(Random& random) {
        using namespace Ruxa::Data;
        switch (random.Below(9)) {
            case 0: return nullptr;
            case 1: return VoidValue::GetInstance();
            case 2: return DataValue::Create<bool>(random.Percent(50));
            case 3: return DataValue::Create<int64_t>(NewInteger(0, random));
            case 4: return DataValue::Create<double>(NewDouble(1, random));
            case 5: return DataValue::Create<Ruxa::DateTime>(CodableDate(random));
            case 6: return OptionalValue::GetInstance(StringValue::GetInstance(NewText(nullptr, random)));
            case 7: return StructValue::GetInstance(random.Pick(Dictionary()));
            default: return StringValue::GetInstance(NewText(nullptr, random));
        }
    }

    // A text for a string or is-one-of definition: a dictionary word (one the test takes), the
    // empty text, or a changed one.
    std::string NewText(Ruxa::Data::DataDefinition const* d, Random& random) {
        using namespace Ruxa::Data;
        if (d && d->type() == DefinitionType::IS_ONE_OF && random.Percent(85)) {
            auto const& words = Accepted(static_cast<IsOneOfDefinition const&>(*d));
            if (!words.empty()) return *random.Pick(words);
        }
        switch (random.Below(8)) {
            case 0:
            case 1: return std::string();
            case 2: return std::string(1 + random.Below(300), static_cast<char>('a' + random.Below(26)));
            case 3: {
                std::string text = random.Pick(Dictionary());
                text.insert(random.Below(text.size() + 1), 1, static_cast<char>(random.Next()));
                return text;
            }
            case 4: return std::to_string(static_cast<int64_t>(random.Next() % 2000) - 1000);
            default: return random.Pick(Dictionary());
        }
    }
    std::vector<std::string const*> const& Accepted(Ruxa::Data::IsOneOfDefinition const& d) {
        return memo_.Words(&d, [&](std::string const& word) { return Takes(d, word); });
    }

    static int64_t NewInteger(int64_t n, Random& random) {
        switch (random.Below(9)) {
            case 0: return n == INT64_MIN ? n : -n;
            case 1: return static_cast<int64_t>(static_cast<uint64_t>(n) + 1);
            case 2: return static_cast<int64_t>(static_cast<uint64_t>(n) - 1);
            case 3: return INT64_MAX;
            case 4: return INT64_MIN;
            case 5: return static_cast<int64_t>(static_cast<uint64_t>(n) << (1 + random.Below(32)));
            case 6: return n >> (1 + random.Below(62));
            case 7: return static_cast<int64_t>(random.Below(21)) - 10;
            default: return static_cast<int64_t>(random.Next());
        }
    }
    static double NewDouble(double x, Random& random) {
        static double const special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1e21, -1e-7, DBL_MAX, -DBL_MAX,
                                         DBL_MIN, 4.9406564584124654e-324, std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         std::numeric_limits<double>::quiet_NaN(), 9007199254740993.0};
        switch (random.Below(5)) {
            case 0: return -x;
            case 1: return x * std::pow(10.0, static_cast<double>(random.Below(41)) - 20);
            case 2: return std::nextafter(x, random.Percent(50) ? HUGE_VAL : -HUGE_VAL);
            default: return special[random.Below(sizeof special / sizeof *special)];
        }
    }
    // A date the codec carries as a date-time value (it carries other dates as texts).
    static Ruxa::DateTime CodableDate(Random& random) {
        return Ruxa::DateTime(2000 + static_cast<int>(random.Below(50)), 1 + static_cast<int>(random.Below(12)),
                              1 + static_cast<int>(random.Below(28)), static_cast<int>(random.Below(24)),
                              static_cast<int>(random.Below(60)), static_cast<int>(random.Below(60)),
                              static_cast<int>(random.Below(100)) * 10);
    }

    // A primitive written as a text the core reads it from, in one of its forms; where the value
    // need not stay valid, sometimes a text that is not one.
    static std::string PrimitiveText(Ruxa::Data::DefinitionType t, Ruxa::Data::DataValue const* v, Random& random,
                                     bool aimValid) {
        using namespace Ruxa::Data;
        char buffer[96];
        bool const wrong = !aimValid && random.Percent(25);
        switch (t) {
            case DefinitionType::BOOLEAN: {
                if (wrong) return random.Pick(std::vector<std::string>{"True", "1", "", "yes", "false "});
                bool b = random.Percent(50);
                if (v->type() == DataType::BOOLEAN) b = static_cast<BooleanValue const&>(*v).value();
                return b ? "true" : "false";
            }
            case DefinitionType::LONG: {
                if (wrong)
                    return random.Pick(std::vector<std::string>{"9223372036854775808", "-9223372036854775809", "",
                                                                "1.0", " 1", "1 ", "0x10", "--1", "+-1", "+"});
                int64_t n = v->type() == DataType::INTEGER ? static_cast<IntegerValue const&>(*v).value()
                                                            : NewInteger(0, random);
                if (random.Percent(30)) n = NewInteger(n, random);
                std::string text = std::to_string(n);
                switch (random.Below(4)) {
                    case 0:
                        if (n >= 0) text = "+" + text;
                        break;
                    case 1: text.insert(text[0] == '-' ? 1 : 0, std::string(1 + random.Below(3), '0')); break;
                    default: break;
                }
                return text;
            }
            case DefinitionType::DOUBLE: {
                if (wrong)
                    return random.Pick(std::vector<std::string>{"1e400", "-1e999", "", "+1.5", " 1", "1.5 ", "0x1p3",
                                                                "nan ", "Inf", "1e", ".", "-", "1..2"});
                double x = v->type() == DataType::DOUBLE ? static_cast<DoubleValue const&>(*v).value()
                                                          : NewDouble(1, random);
                if (random.Percent(30)) x = NewDouble(x, random);
                if (std::isnan(x)) return "NaN";
                if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
                static char const* const formats[] = {"%.17g", "%g", "%.3e", "%.17E", "%.1f", "%.0f", "%a"};
                std::size_t const f = random.Below(6);  // %a: a form the core does not take
                std::snprintf(buffer, sizeof buffer, formats[aimValid ? f : random.Below(7)], x);
                std::string text = buffer;
                // "0.5" as ".5", and "5.0" as "5.".
                if (random.Percent(10) && text.rfind("0.", 0) == 0) text.erase(0, 1);
                return text;
            }
            case DefinitionType::DATE_TIME: {
                // Any real date and time, leap days and a leap second among them, with a fraction
                // of any length the core takes.
                static int const years[] = {0, 1, 1600, 1900, 1970, 2000, 2024, 2026, 2100, 9999};
                int const year = random.Percent(50) ? years[random.Below(10)] : static_cast<int>(random.Below(10000));
                int const month = 1 + static_cast<int>(random.Below(12));
                static int const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
                int const last = days[month - 1] + (month == 2 && leap);
                int day = random.Percent(30) ? last : 1 + static_cast<int>(random.Below(static_cast<std::size_t>(last)));
                int hour = static_cast<int>(random.Below(24)), minute = static_cast<int>(random.Below(60));
                int second = random.Percent(5) ? 60 : static_cast<int>(random.Below(60));
                if (wrong) {
                    switch (random.Below(3)) {
                        case 0: day = last + 1; break;
                        case 1: hour = 24; break;
                        default: second = 61; break;
                    }
                }
                char const separator = random.Percent(90) ? 'T' : 't';
                char const z = random.Percent(90) ? 'Z' : 'z';
                std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d%c%02d:%02d:%02d", year, month, day, separator, hour,
                              minute, second);
                std::string text = buffer;
                std::size_t const digits = random.Below(wrong ? 6 : 4);
                if (digits > 0) {
                    text += '.';
                    for (std::size_t i = 0; i < digits; ++i) text += static_cast<char>('0' + random.Below(10));
                }
                return text + z;
            }
            default: return wrong ? "x" : "";
        }
    }

    Targets const& targets_;
    DefinitionPtr notFound_;
    MutationTally tally_;
    std::unordered_map<uint64_t, std::vector<std::vector<uint8_t>>> pool_;
    std::vector<std::pair<uint64_t, ValuePtr const*>> otherSites_;  // of the cross-over's other input
    WordMemo memo_;  // for the targets' definitions, which live as long as the mutator
    std::vector<Site> sites_;  // SitesOf's
    bool crowded_ = false;  // the input being mutated is longer than kCrowded
};

}  // namespace RuxaFuzz
