// What goes out comes back: round trips through every generated type, from values made from the
// type's own definition, and from native objects.
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "types.h"
#include "values.h"

namespace {

using namespace Ruxa::Data;
using RuxaTest::Text;

// Makes a value in the form the native-to-value side produces, from a definition. Strings are
// never empty (an empty enumeration text comes back as "_UNKNOWN"), map keys are unique and an
// error's type code is always set.
class CanonicalValues {
public:
    // Equal seeds give equal value sequences within one build, so the seed alone reproduces a
    // failing value.
    explicit CanonicalValues(uint32_t seed) : random_(seed) {}

    // Walks the definition recursively and builds a matching value. Depth grows by one at each
    // nested Make call; past 6, optionals come out unset and lists empty, which is what ends a
    // type that refers back to itself through either of them.
    ValuePtr Make(DataDefinition const& d, int depth = 0) {
        switch (d.type()) {
            case DefinitionType::VOID: return VoidValue::GetInstance();
            case DefinitionType::BOOLEAN: return DataValue::Create<bool>(Pick(2) == 1);
            // Pick(1000) yields 0 to 999, so the result runs from -500 to 499 and covers negative
            // numbers and zero.
            case DefinitionType::LONG: return DataValue::Create<int64_t>(static_cast<int64_t>(Pick(1000)) - 500);
            // Eighths have an exact binary form, for example 999 / 8 = 124.875, so no rounding can
            // make the compared texts differ.
            case DefinitionType::DOUBLE: return DataValue::Create<double>(static_cast<double>(Pick(1000)) / 8);
            case DefinitionType::DATE_TIME:
                // Only the month varies, from 1 to 12; day 3 exists in each of them.
                return DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2020, 1 + static_cast<int>(Pick(12)), 3, 4, 5, 6, 7));
            case DefinitionType::STRING:
            case DefinitionType::IS_ONE_OF: return StringValue::GetInstance(Word());
            case DefinitionType::OPAQUE: return DataValue::Create<int64_t>(42);
            case DefinitionType::DYNAMIC_STRUCTURE: return RuxaTest::Struct("dyn", {{"k", RuxaTest::Str(Word())}});
            case DefinitionType::OPTIONAL:
            case DefinitionType::UNION_CASE: {
                auto const& element = d.type() == DefinitionType::OPTIONAL
                                          ? static_cast<OptionalDefinition const&>(d).element()
                                          : static_cast<UnionCaseDefinition const&>(d).element();
                // At depth 7 the first test already decides, so no random number is drawn. Above
                // that, about half of the optionals are left unset.
                if (depth > 6 || Pick(2) == 0) return OptionalValue::GetInstance();
                return OptionalValue::GetInstance(Make(*element, depth + 1));
            }
            case DefinitionType::LIST: {
                auto const& l = static_cast<ListDefinition const&>(d);
                auto const& element = *l.element();
                // Gives 0, 1 or 2 elements, so empty lists are covered at any depth.
                std::size_t const n = depth > 6 ? 0 : Pick(3);
                if (element.type() == DefinitionType::STRING) {
                    // Lists and sets of strings travel as string lists; sets come back sorted.
                    std::set<std::string> words;
                    while (words.size() < n) words.insert(Word());
                    // The std::set has removed duplicates and sorted the words, so the same
                    // definition serves for a list and a set. Filling it ends because n is at most
                    // 2 and Word has more distinct words than that.
                    auto strings = ListValueString::GetInstance();
                    for (auto const& w : words) strings->Append(w);
                    return strings;
                }
                // The type test must come first: the cast to StructDefinition is valid only once
                // it has passed.
                bool const map = element.type() == DefinitionType::STRUCTURE &&
                                 static_cast<StructDefinition const&>(element).name() == "map-entry";
                auto list = ListValue::GetInstance(map ? ListValue::MAP_ENTRIES : ListValue::STRUCTURES);
                for (std::size_t i = 0; i < n; ++i) {
                    if (map) {
                        auto entry = StructValue::GetInstance("map-entry");
                        // The index makes keys unique and ascending, k0 then k1, so a container
                        // ordered by key keeps the entry order.
                        entry->SetField("key", StringValue::GetInstance("k" + std::to_string(i)));
                        entry->SetField("value", Make(*static_cast<StructDefinition const&>(element).field("value"), depth + 1));
                        list->values().push_back(entry);
                    } else {
                        list->values().push_back(Make(element, depth + 1));
                    }
                }
                return list;
            }
            case DefinitionType::STRUCTURE_REF:
                // Following a reference counts as a level too, so a cycle of references reaches
                // the depth limit.
                return Make(*static_cast<StructRefDefinition const&>(d).targetDefinition(), depth + 1);
            case DefinitionType::STRUCTURE:
            case DefinitionType::ERROR: {
                auto const& s = static_cast<StructDefinition const&>(d);
                std::shared_ptr<CompoundValue> value =
                    d.type() == DefinitionType::ERROR ? std::shared_ptr<CompoundValue>(ErrorValue::GetInstance(s.name()))
                                                      : StructValue::GetInstance(s.name());
                // Fields draw from the one generator in the order of s.fields(), so reordering
                // them changes the values a seed gives. For an error this loop may leave
                // error_type unset, hence the override has to come after it.
                for (auto const& [name, field] : s.fields()) value->SetField(name, Make(*field, depth + 1));
                // An error always carries its type code: an unset one keeps the class's own.
                if (d.type() == DefinitionType::ERROR)
                    value->SetField("error_type", OptionalValue::GetInstance(StringValue::GetInstance(Word())));
                return value;
            }
        }
        // Reached only for a definition type that has no case above.
        return nullptr;
    }

private:
    // The distribution includes both ends, so the result is 0 to n - 1. n must be at least 1,
    // since 0 - 1 would wrap around to the largest size.
    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    std::string Word() {
        // Mixes words that resemble type or result names with a space and non-ASCII bytes. Keep
        // every entry non-empty, and keep at least two distinct ones, or the loop that fills
        // string lists could not finish.
        static char const* const words[] = {"LIST", "STRUCTURE", "LONG_DATE", "NOT_FOUND", "x", "NORMAL_RESULT",
                                            "ERROR_RESULT", "a b", "\xc3\xa9t\xc3\xa9"};
        return words[Pick(sizeof words / sizeof *words)];
    }

    std::mt19937 random_;
};

template <class T>
DefinitionPtr DefinitionOf() {
    DefinitionPtr d;
    NativeToDefinitionAdapter::Adapt<T>(&d);
    return d;
}

// Uses EXPECT_TRUE because the fatal ASSERT macros need a function that returns void.
template <class T>
std::string ToValueText(T const& native) {
    ValuePtr value;
    std::list<Ruxa::BaseMessage> messages;
    EXPECT_TRUE(NativeToValueAdapter::Adapt(native, &value, messages)) << TypeInfo<T>::name();
    return Text(value);
}

TEST(RoundTrips, ValuesComeBackEqualThroughEveryType) {
    // A failed ASSERT in here returns from this call of the lambda only, not from the whole test.
    RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
        auto definition = DefinitionOf<T>();
        for (uint32_t seed = 0; seed < 40; ++seed) {
            // A new generator per seed keeps each round independent of the ones before it.
            CanonicalValues make(seed);
            ValuePtr value = make.Make(*definition);
            T native;
            std::list<Ruxa::BaseMessage> messages;
            ASSERT_TRUE(ValueToNativeAdapter::Adapt(value, &native, messages))
                << TypeInfo<T>::name() << ": " << Text(value) << (messages.empty() ? "" : " " + messages.front().text);
            // Compares the printed texts, since the two values are separate objects behind
            // pointers.
            EXPECT_EQ(ToValueText(native), Text(value)) << TypeInfo<T>::name();
        }
    });
}

// Starts from a native object: its text must survive one more trip through a value and back. Seeds
// 100 to 119 don't overlap those of the test above.
TEST(RoundTrips, NativesComeBackTheSameTwice) {
    RuxaTest::ForEachType<RuxaTest::AllTypes>([&]<class T>() {
        auto definition = DefinitionOf<T>();
        for (uint32_t seed = 100; seed < 120; ++seed) {
            CanonicalValues make(seed);
            T native;
            std::list<Ruxa::BaseMessage> messages;
            ASSERT_TRUE(ValueToNativeAdapter::Adapt(make.Make(*definition), &native, messages));
            std::string const first = ToValueText(native);
            ValuePtr value;
            ASSERT_TRUE(NativeToValueAdapter::Adapt(native, &value, messages));
            T again;
            ASSERT_TRUE(ValueToNativeAdapter::Adapt(value, &again, messages));
            EXPECT_EQ(ToValueText(again), first) << TypeInfo<T>::name();
        }
    });
}

// Eight threads read the same value and the same native object at once, while each writes only to
// its own locals.
TEST(RoundTrips, SharedConstantValuesConvertOnManyThreadsAtOnce) {
    auto definition = DefinitionOf<RuxaTest::Std::LocalizableMessage>();
    CanonicalValues make(7);
    ValuePtr const shared = make.Make(*definition);
    RuxaTest::Std::LocalizableMessage native;
    std::list<Ruxa::BaseMessage> messages;
    ASSERT_TRUE(ValueToNativeAdapter::Adapt(shared, &native, messages));
    // Computed before any thread starts, so the threads only read it.
    std::string const expected = ToValueText(native);
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Captures by reference, so the threads must be joined before these locals go out of
        // scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                RuxaTest::Std::LocalizableMessage local;
                std::list<Ruxa::BaseMessage> m;
                ValuePtr out;
                if (ValueToNativeAdapter::Adapt(shared, &local, m) && NativeToValueAdapter::Adapt(native, &out, m) &&
                    Text(out) == expected)
                    ++good;
            }
        });
    }
    // Joining first means every increment is in before the total is checked: 8 threads times 200
    // rounds is 1600.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good, 8 * 200);
}

}  // namespace
