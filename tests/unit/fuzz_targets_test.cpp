// The fuzz target's own machinery: the selector reaches every generated type and every
// operation of every service, the seeds are values their targets accept (so every operation's
// implementation runs from its seed, answered once in every answer mode), and the codec
// carries values, long texts and dictionary words through unchanged; the comparison reads texts
// for primitives itself; the mutator keeps what it decodes, and most values valid.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/mutator.h"
#include "fuzz/targets.h"
#include "values.h"

namespace {

using Ruxa::Data::ValuePtr;
using RuxaFuzz::Kind;
using RuxaFuzz::Targets;
using RuxaTest::Concat;
using RuxaTest::ForEachType;

TEST(FuzzTargets, TheSelectorReachesEveryTypeAndEveryOperationOfEveryService) {
    Targets targets;
    std::set<std::string> types, operations;
    for (auto const& t : targets.all()) (t.kind == Kind::Type ? types : operations).insert(t.name);
    EXPECT_EQ(types.size(), std::tuple_size_v<RuxaTest::AllTypes>);

    // The reliability tests' list of types leaves out no package the build generates.
    EXPECT_EQ(std::tuple_size_v<RuxaTest::AllTypes>,
              std::tuple_size_v<RuxaFuzz::Gather<Ruxa::Testing::AllPackages>::Types>);

    std::set<std::string> expected;
    std::size_t services = 0;
    ForEachType<RuxaFuzz::AllServices>([&]<class S>() {
        ++services;
        auto const id = Ruxa::Data::TypeInfo<typename S::AsyncServiceInterface>::name();
        ForEachType<typename Ruxa::Testing::Operations<S>::Methods>(
            [&]<class M>() { expected.insert(id + ' ' + M::methodName()); });
    });
    EXPECT_EQ(operations, expected);
    EXPECT_GE(services, 34u);  // the metadata packages' 29, introspection's 3, activation and the example's quotas
    EXPECT_GE(operations.size(), 79u);

    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const input = Targets::Encode(i, 0, {});
        ASSERT_EQ(targets.Select(input.data(), input.size()), i);
    }
    // Any two bytes pick some target; a short input picks one too.
    uint8_t const high[] = {0xff, 0xff};
    EXPECT_LT(targets.Select(high, 2), targets.all().size());
    EXPECT_EQ(targets.Select(nullptr, 0), 0u);
}

// Run reports as a finding what the sanitizers cannot see (a call answered other than once, an
// answer that reaches the client as other than it must, what a round trip lost); these tests
// see that the seeds raise none, and what each answer mode must give the client.
TEST(FuzzTargets, EveryOperationsSeedRunsItsImplementationOnceInEveryMode) {
    using namespace RuxaFuzz;
    Targets targets;
    auto const error = Sample(DefinitionOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>());
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& t = targets.all()[i];
        if (t.kind != Kind::Operation) continue;
        auto const input = Sample(t.definition);
        ASSERT_TRUE(input) << t.name;
        std::string const declared =
            t.errors.empty() ? kNotFound : static_cast<Ruxa::Data::StructDefinition const&>(*t.errors.front()).name();
        // Every answer mode, called directly and through the typed stub; a native error held by
        // its own class and by the standard errors' base.
        for (uint8_t variant = 0; variant < 4 * kModes; ++variant) {
            auto const mode = static_cast<uint8_t>(variant % kModes);
            if (AsBase(variant) && mode != kFuzzedNativeError) continue;
            SCOPED_TRACE(t.name + " mode " + std::to_string(variant));
            bool const errs = mode == kFuzzedError || mode == kFuzzedNativeError;
            auto const bytes = Targets::Encode(i, variant, {input, errs ? error : Sample(t.output)});
            auto const outcome = targets.Run(bytes.data(), bytes.size());
            EXPECT_EQ(outcome.finding, "");
            ASSERT_TRUE(outcome.reached);
            EXPECT_EQ(t.name.substr(t.name.rfind(' ') + 1), *outcome.reached);
            ASSERT_TRUE(outcome.result);
            switch (mode) {
                case kResult:
                case kProgressThenResult:
                case kFuzzedResult:  // a valid result, made or read from the second value
                case kThrowAfterAnswer:
                    EXPECT_TRUE(outcome.result->success()) << RuxaTest::Text(outcome.result->error());
                    break;
                default:
                    ASSERT_FALSE(outcome.result->success());
                    EXPECT_EQ(outcome.result->error()->name(),
                              mode == kDeclaredError || mode == kProgressThenError ? declared
                              : mode == kThrowBeforeAnswer                         ? std::string(kInternalError)
                                                                                   : std::string(kNotFound));
            }
        }
        // A rich input, with its primitives as values and as texts, and a rich result read from
        // the second value; the implementation receives all it was sent, through the stub too.
        for (bool const texts : {false, true}) {
            auto const rich = Targets::RichSample(t.definition, Targets::kMaxInput - Targets::kHeader - 1, texts);
            ASSERT_TRUE(rich) << t.name;
            for (uint8_t const mode : {uint8_t{kFuzzedResult}, uint8_t{kFuzzedResult + kModes}}) {
                auto const bytes = Targets::Encode(i, mode, {rich, Targets::RichSample(t.output, 2048, texts)});
                auto const outcome = targets.Run(bytes.data(), bytes.size());
                EXPECT_EQ(outcome.finding, "") << t.name;
                EXPECT_TRUE(outcome.reached) << t.name << ": " << RuxaTest::Text(outcome.result->error());
            }
        }
    }
}

TEST(FuzzTargets, EveryTypesSeedsAreAcceptedAndComeBackWithAllTheyCarried) {
    Targets targets;
    for (auto const& t : targets.all()) {
        if (t.kind != Kind::Type) continue;
        SCOPED_TRACE(t.name);
        auto const value = RuxaFuzz::Sample(t.definition);
        ASSERT_TRUE(value);
        auto const plain = t.exercise(value);
        EXPECT_TRUE(plain.accepted) << RuxaTest::Text(value);
        EXPECT_EQ(plain.stage, RuxaFuzz::Stage::Valid) << RuxaTest::Text(value);
        EXPECT_EQ(plain.finding, "");
        // Several elements per list, undeclared fields, unknown names: converted back all the same.
        auto const rich = Targets::RichSample(t.definition, Targets::kMaxInput - Targets::kHeader);
        ASSERT_TRUE(rich);
        auto const full = t.exercise(rich);
        EXPECT_TRUE(full.accepted) << RuxaTest::Text(rich);
        EXPECT_GE(full.stage, RuxaFuzz::Stage::RoundTripped) << RuxaTest::Text(rich);
        EXPECT_EQ(full.finding, "");
        // The same with every primitive held as a text.
        auto const texts = Targets::RichSample(t.definition, Targets::kMaxInput - Targets::kHeader, true);
        ASSERT_TRUE(texts);
        auto const read = t.exercise(texts);
        EXPECT_TRUE(read.accepted) << RuxaTest::Text(texts);
        EXPECT_EQ(read.finding, "");
    }
}

// The comparison reads a text sent for a primitive itself, not with the core's parser, so that a
// text the core misreads is a change.
TEST(FuzzTargets, TheComparisonReadsPrimitiveTextsItself) {
    using namespace RuxaFuzz::Carry_internal;
    struct Date {
        char const* text;
        int year, month, day, hour, minute, second, millisecond;
    };
    for (auto const& d : std::vector<Date>{{"2026-01-01T10:00:00Z", 2026, 1, 1, 10, 0, 0, 0},
                                           {"2026-01-01T10:00:00.5Z", 2026, 1, 1, 10, 0, 0, 500},
                                           {"2026-01-01T10:00:00.50Z", 2026, 1, 1, 10, 0, 0, 500},
                                           {"2026-01-01T10:00:00.05Z", 2026, 1, 1, 10, 0, 0, 50},
                                           {"2026-01-01t10:00:00.123z", 2026, 1, 1, 10, 0, 0, 123},
                                           {"2024-02-29T23:59:60.999Z", 2024, 2, 29, 23, 59, 60, 999},
                                           {"0000-12-31T00:00:00Z", 0, 12, 31, 0, 0, 0, 0}}) {
        Ruxa::DateTime t;
        ASSERT_TRUE(ReadText(d.text, t)) << d.text;
        EXPECT_EQ((std::vector<int>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond}),
                  (std::vector<int>{d.year, d.month, d.day, d.hour, d.minute, d.second, d.millisecond}))
            << d.text;
    }
    for (char const* text : {"2023-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2026-04-31T00:00:00Z",
                             "2026-01-01T24:00:00Z", "2026-01-01T10:00:61Z", "2026-01-01T10:00:00.Z",
                             "2026-01-01T10:00:00.1234Z", "2026-01-01T10:00:00", "2026-01-01 10:00:00Z",
                             "2026-1-01T10:00:00Z", "2026-01-01T10:00:00Zx"}) {
        Ruxa::DateTime t;
        EXPECT_FALSE(ReadText(text, t)) << text;
    }
    struct Integer {
        char const* text;
        int64_t value;
    };
    for (auto const& [text, value] : std::vector<Integer>{{"0", 0}, {"+7", 7}, {"-0", 0}, {"007", 7},
                                                          {"9223372036854775807", INT64_MAX},
                                                          {"-9223372036854775808", INT64_MIN}}) {
        int64_t n = 1;
        ASSERT_TRUE(ReadText(text, n)) << text;
        EXPECT_EQ(n, value) << text;
        // The core reads these as the comparison does.
        std::list<Ruxa::BaseMessage> messages;
        n = 1;
        EXPECT_TRUE(Ruxa::Data::DataValue::ToPrimitive<int64_t>(RuxaTest::Str(text), n, messages) && n == value) << text;
    }
    for (char const* text : {"", "+", "-", "9223372036854775808", " 1", "1 ", "0x10", "+-1", "1.0"}) {
        int64_t n;
        EXPECT_FALSE(ReadText(text, n)) << text;
        std::list<Ruxa::BaseMessage> messages;
        EXPECT_FALSE(Ruxa::Data::DataValue::ToPrimitive<int64_t>(RuxaTest::Str(text), n, messages)) << text;
    }
    struct Real {
        char const* text;
        double value;
    };
    for (auto const& [text, value] : std::vector<Real>{{"2.5", 2.5}, {"-0.5", -0.5}, {"1e3", 1000.0}, {"1E-2", 0.01},
                                                       {".5", 0.5}, {"Infinity", HUGE_VAL}, {"-Infinity", -HUGE_VAL}}) {
        double x = 0;
        ASSERT_TRUE(ReadText(text, x)) << text;
        EXPECT_EQ(x, value) << text;
    }
    double x = 0;
    EXPECT_TRUE(ReadText("NaN", x) && std::isnan(x));
    EXPECT_TRUE(ReadText("-0", x) && x == 0 && std::signbit(x));
    for (char const* text : {"", " 1", "1e400", "-1e400", "1.5x"}) EXPECT_FALSE(ReadText(text, x)) << text;
    bool b = false;
    EXPECT_TRUE(ReadText("true", b) && b);
    EXPECT_TRUE(ReadText("false", b) && !b);
    EXPECT_FALSE(ReadText("True", b));

    // A text read as another value than it stands for is a change; read as it stands, none.
    using namespace RuxaTest;
    auto const when = Ruxa::Data::DataDefinition::Create<Ruxa::DateTime>();
    auto const date = [](int ms) {
        return Ruxa::Data::DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2026, 1, 1, 10, 0, 0, ms));
    };
    EXPECT_EQ(RuxaFuzz::Compare(*when, Str("2026-01-01T10:00:00.50Z"), date(500)).loss, "");
    EXPECT_NE(RuxaFuzz::Compare(*when, Str("2026-01-01T10:00:00.50Z"), date(50)).loss, "");
    auto const count = Ruxa::Data::DataDefinition::Create<int64_t>();
    EXPECT_EQ(RuxaFuzz::Compare(*count, Str("-12"), Int(-12)).loss, "");
    EXPECT_NE(RuxaFuzz::Compare(*count, Str("-12"), Int(12)).loss, "");
}

// The comparison looks through the forms a conversion may change, and sees what it loses.
TEST(FuzzTargets, TheComparisonSeesWhatARoundTripLost) {
    using namespace RuxaTest;
    using namespace Ruxa::Data;
    auto const item = StructDefinition::GetInstance("item", {{"n", DataDefinition::Create<int64_t>()}});
    auto const definition = StructDefinition::GetInstance(
        "holder", {{"items", ListDefinition::GetInstance(item)},
                   {"names", ListDefinition::GetInstance(DataDefinition::Create<std::string>())},
                   {"map", ListDefinition::GetInstance(StructDefinition::GetInstance(
                               "map-entry", {{"key", DataDefinition::Create<std::string>()},
                                             {"value", DataDefinition::Create<double>()}}))},
                   {"maybe", OptionalDefinition::GetInstance(DataDefinition::Create<std::string>())},
                   {"when", DataDefinition::Create<bool>()},
                   {"kind", DataDefinition::Create<std::string>()}});
    auto holder = [](ValuePtr items, ValuePtr names, ValuePtr map, ValuePtr maybe, ValuePtr when, ValuePtr kind,
                     std::initializer_list<std::pair<std::string const, ValuePtr>> extra = {}) {
        auto s = Struct("holder", {{"items", std::move(items)}, {"names", std::move(names)}, {"map", std::move(map)},
                                   {"maybe", std::move(maybe)}, {"when", std::move(when)}, {"kind", std::move(kind)}});
        for (auto const& [name, value] : extra) s->SetField(name, value);
        return ValuePtr(s);
    };
    auto items = [](std::initializer_list<int64_t> ns) {
        auto l = ListValue::GetInstance();
        for (auto n : ns) l->values().push_back(Struct("item", {{"n", Int(n)}}));
        return ValuePtr(l);
    };
    // What went in: a set's texts out of order, a map as a compound, a bare optional payload, a
    // boolean as text, an unknown name and an undeclared field.
    auto const in = holder(items({1, 2, 3}), List({Str("b"), Str("a")}), Struct("m", {{"y", Dbl(2)}, {"x", Dbl(1)}}),
                           Str("set"), Str("true"), Str("NOT_A_NAME"), {{"later", Opt(Int(5))}});
    auto const back = holder(items({1, 2, 3}), Strings({"a", "b"}),
                             Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")), Bool(true), Str("NOT_A_NAME"),
                             {{"later", Opt(Int(5))}});
    EXPECT_EQ(RuxaFuzz::Compare(*definition, in, back).loss, "");

    // (what was lost, what came back)
    std::vector<std::pair<std::string, ValuePtr>> const lost{
        {"an element of a list of structures",
         holder(items({1, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"a nested value",
         holder(items({1, 2, 4}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"a text of a set",
         holder(items({1, 2, 3}), Strings({"a"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"a map entry",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}}), Opt(Str("set")), Bool(true),
                Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"an optional's payload",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Unset(), Bool(true),
                Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"a parsed primitive",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(false), Str("NOT_A_NAME"), {{"later", Opt(Int(5))}})},
        {"an unknown name written as a known one",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("_UNKNOWN"), {{"later", Opt(Int(5))}})},
        {"an undeclared field",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("NOT_A_NAME"))},
        {"an undeclared field's value",
         holder(items({1, 2, 3}), Strings({"a", "b"}), Entries({{"x", Dbl(1)}, {"y", Dbl(2)}}), Opt(Str("set")),
                Bool(true), Str("NOT_A_NAME"), {{"later", Opt(Int(6))}})},
    };
    for (auto const& [what, came] : lost) EXPECT_NE(RuxaFuzz::Compare(*definition, in, came).loss, "") << what;

    // The forms that excuse a conversion's refusal are found without a value to compare with.
    auto const forms = RuxaFuzz::Compare(*definition, holder(Str("one"), Strings({}), Str(""), Unset(), Bool(true),
                                                             Str("")))
                           .forms;
    EXPECT_EQ(forms, unsigned{RuxaFuzz::kOneStringList});
    EXPECT_EQ(RuxaFuzz::Compare(*item, Str("")).forms, unsigned{RuxaFuzz::kEmptyStructure});
}

// Values held unchanged are compared in place, level by level: every difference their text forms
// show, and a kind changed where the text would not show it.
TEST(FuzzTargets, HeldValuesAreTheSameOnlyWhenNothingChanged) {
    using namespace RuxaTest;
    using Ruxa::Data::ListValue;
    auto const date = [](int ms) { return Ruxa::Data::DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2026, 1, 1, 10, 0, 0, ms)); };
    double nan1 = std::nan(""), nan2;
    uint64_t bits;
    std::memcpy(&bits, &nan1, sizeof bits);
    bits ^= 1;  // another payload
    std::memcpy(&nan2, &bits, sizeof nan2);
    auto const deep = [](ValuePtr leaf) { return List({Struct("s", {{"a", Opt(List({leaf}))}})}); };
    struct Row {
        char const* what;
        ValuePtr a, b;
        bool same;
    };
    std::vector<Row> const rows{
        {"nothing", nullptr, nullptr, true},
        {"nothing and void", nullptr, Ruxa::Data::VoidValue::GetInstance(), false},
        {"an integer", Int(5), Int(5), true},
        {"another integer", Int(5), Int(-5), false},
        {"an integer as a double of its value", List({Int(5)}), List({Dbl(5)}), false},
        {"two NaNs", Dbl(nan1), Dbl(nan2), true},
        {"zero and its negative", Dbl(0.0), Dbl(-0.0), false},
        {"a boolean", Bool(true), Bool(false), false},
        {"a date's milliseconds", date(500), date(50), false},
        {"a text", Str("a"), Str("b"), false},
        {"a text and its empty", Str("a"), Str(""), false},
        {"texts in another order", Strings({"a", "b"}), Strings({"b", "a"}), false},
        {"texts with one more", Strings({"a"}), Strings({"a", ""}), false},
        {"a list's kind", List({Int(1)}, ListValue::GENERIC), List({Int(1)}, ListValue::PRIMITIVES), true},
        {"a list with one more", List({Int(1)}), List({Int(1), Int(1)}), false},
        {"a set optional and an unset one", Opt(Int(1)), Unset(), false},
        {"a structure's name", Struct("s", {{"x", Int(1)}}), Struct("t", {{"x", Int(1)}}), false},
        {"a field's name", Struct("s", {{"x", Int(1)}}), Struct("s", {{"y", Int(1)}}), false},
        {"a field more", Struct("s", {{"x", Int(1)}}), Struct("s", {{"x", Int(1)}, {"y", Int(1)}}), false},
        {"a structure and an error", Struct("s", {}), Ruxa::Data::ErrorValue::GetInstance("s"), false},
        {"a deep value", deep(Str("x")), deep(Str("x")), true},
        {"a deep value changed", deep(Str("x")), deep(Str("y")), false},
    };
    for (auto const& row : rows) {
        EXPECT_EQ(RuxaFuzz::Carry_internal::Same(row.a.get(), row.b.get()), row.same) << row.what;
        EXPECT_EQ(RuxaFuzz::Carry_internal::Same(row.b.get(), row.a.get()), row.same) << row.what;
    }
}

TEST(FuzzTargets, TheCodecCarriesValuesUnchanged) {
    using namespace RuxaTest;
    ValuePtr deep = Str("bottom");
    for (int i = 0; i < 500; ++i) deep = i % 2 ? Opt(deep) : List({deep});
    auto wide = Ruxa::Data::ListValue::GetInstance(Ruxa::Data::ListValue::MAP_ENTRIES);
    for (int i = 0; i < 255; ++i) wide->values().push_back(Struct("map-entry", {{"key", Str("k")}, {"value", Int(i)}}));
    std::string const word = RuxaFuzz::Dictionary().back();
    for (ValuePtr const& value : std::vector<ValuePtr>{
             deep, wide, Str(std::string(5000, 'x')), Str(std::string(64, 'y')), Str(word),
             Struct(word, {{"map-entry", Strings({"a", word, std::string(63, 'z')})}, {"b", Dbl(-0.5)}, {"c", Bool(true)}}),
             Opt(Int(-7)), Unset(), nullptr,
             Ruxa::Data::DataValue::Create<Ruxa::DateTime>(Ruxa::DateTime(2026, 12, 28, 23, 59, 58, 990)),
             Ruxa::Data::ErrorValue::GetInstance(word), Ruxa::Data::VoidValue::GetInstance()}) {
        RuxaFuzz::Encoder encoder(RuxaFuzz::DictionaryIndex());
        encoder.Value(value);
        RuxaFuzz::Decoder decoder(encoder.bytes().data(), encoder.bytes().size(), RuxaFuzz::DictionaryNames());
        EXPECT_EQ(Text(decoder.Value()), Text(value));
        EXPECT_TRUE(decoder.Done());
    }
}

// The mutator decodes an input, changes the value and encodes it again: whatever bytes decode to,
// the encoder writes bytes that decode to the same value.
TEST(FuzzTargets, TheEncoderWritesWhatAnyBytesDecodeTo) {
    auto const decoded = [](std::vector<uint8_t> const& bytes) {
        RuxaFuzz::Decoder decoder(bytes.data(), bytes.size(), RuxaFuzz::DictionaryNames());
        return decoder.Value();
    };
    std::vector<std::vector<uint8_t>> inputs{
        {},
        {12 * 3 + 3, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},  // a kind past the twelve, an integer
        {5, 255, 255, 255, 255, 255, 255, 255},                       // a date of bytes out of range
        {8, 7, 3, 2, 1},                                              // a list cut short
        {11, 2, 0xff, 0xff, 0x45},                                    // a word past the dictionary, a literal cut short
        {9, 0x7f, 2, 1, 'a', 6, 0, 1, 'a', 2, 1},                     // a field given twice
        {7, 3, 7, 2, 6, 0x41, 0x00},                                  // optionals, a long literal of no bytes
        {4, 0x7f, 0xf8, 0, 0, 0, 0, 0, 1},                            // a NaN with a payload
    };
    RuxaFuzz::Random random(29);
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> bytes(random.Below(200));
        for (auto& b : bytes) b = static_cast<uint8_t>(random.Next());
        inputs.push_back(std::move(bytes));
    }
    for (auto const& bytes : inputs) {
        ValuePtr const value = decoded(bytes);
        RuxaFuzz::Encoder encoder(RuxaFuzz::DictionaryIndex());
        encoder.Value(value);
        ValuePtr const again = decoded(encoder.bytes());
        ASSERT_EQ(RuxaTest::Text(again), RuxaTest::Text(value));
        if (value && value->type() == Ruxa::Data::DataType::DOUBLE) {
            double const a = static_cast<Ruxa::Data::DoubleValue const&>(*value).value();
            double const b = static_cast<Ruxa::Data::DoubleValue const&>(*again).value();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
        }
    }
}

// Most value mutations are meant to keep an input valid for its target, and nearly all of those
// do; the rest are meant to break it, and some do. Validity is checked here, not taken from the
// mutator; the mutator's tally only says which kind each mutation was.
// Mutates, for every target, the value `valueOf` gives it (none: the target is skipped) `count`
// times, each with a seed of its own: with the same few for every target, whether a mutation is
// aimed, and which change it makes, would be the same for them all. Tells `seen`, of each
// mutation not left to byte mutations, whether it was meant to stay valid, whether the target's
// definition accepts what came out, and what came out with its definition.
template <class ValueOf, class Seen>
void MutateEveryTarget(unsigned count, ValueOf const& valueOf, Seen const& seen) {
    Targets targets;
    RuxaFuzz::Mutator mutator(targets);
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& t = targets.all()[i];
        ValuePtr const value = valueOf(t);
        if (!value) continue;
        auto const seed = Targets::Encode(i, 0, {value, nullptr});
        for (unsigned n = 0; n < count; ++n) {
            std::size_t const aimedBefore = mutator.tally().aimedValid;
            unsigned const own = static_cast<unsigned>(i) * count + n;
            auto const mutated = mutator.Mutate(seed.data(), seed.size(), Targets::kMaxInput, own * 7919 + 1);
            if (mutated.empty()) continue;  // left to byte mutations
            ASSERT_LE(mutated.size(), Targets::kMaxInput);
            auto const parsed = mutator.Parse(mutated.data(), mutated.size());
            ASSERT_EQ(parsed.target, i);
            std::list<Ruxa::BaseMessage> messages;
            seen(mutator.tally().aimedValid > aimedBefore,
                 !t.definition || Ruxa::Data::CheckValue(*t.definition, parsed.values[0], messages), parsed.values[0],
                 t.definition.get());
        }
    }
}

TEST(FuzzTargets, ValueMutationsMeantToStayValidDo) {
    std::size_t tried = 0, aimed = 0, aimedValid = 0, unaimedRefused = 0;
    MutateEveryTarget(
        12,
        [](RuxaFuzz::Target const& t) {
            auto rich = Targets::RichSample(t.definition, 1500);
            if (!rich) ADD_FAILURE() << "no rich sample of " << t.name;
            return rich;
        },
        [&](bool meantValid, bool valid, ValuePtr const&, Ruxa::Data::DataDefinition const*) {
            ++tried;
            if (meantValid) {
                ++aimed;
                aimedValid += valid;
            } else {
                unaimedRefused += !valid;
            }
        });
    ASSERT_GT(tried, 0u);
    EXPECT_GE(aimed * 10, tried * 7) << aimed << " of " << tried << " meant to stay valid";
    EXPECT_GE(aimedValid * 100, aimed * 95) << aimedValid << " of " << aimed << " stayed valid";
    EXPECT_GE(unaimedRefused * 10, tried - aimed) << unaimedRefused << " of " << tried - aimed << " meant to break";
}

// A value its definition refuses is not retried change by change (a change seldom mends it): it
// is made afresh, and what comes out of a mutation meant to stay valid is accepted all the same.
TEST(FuzzTargets, ValueMutationsMeantToStayValidMendARefusedValue) {
    std::size_t aimed = 0, aimedValid = 0;
    MutateEveryTarget(
        4,
        [](RuxaFuzz::Target const& t) {
            ValuePtr const refused = Ruxa::Data::DataValue::Create<int64_t>(7);
            std::list<Ruxa::BaseMessage> checks;
            bool const taken = !t.definition || Ruxa::Data::CheckValue(*t.definition, refused, checks);
            return taken ? ValuePtr() : refused;
        },
        [&](bool meantValid, bool valid, ValuePtr const&, Ruxa::Data::DataDefinition const*) {
            if (!meantValid) return;
            ++aimed;
            aimedValid += valid;
        });
    ASSERT_GT(aimed, 100u);
    EXPECT_GE(aimedValid * 100, aimed * 95) << aimedValid << " of " << aimed << " came out valid";
}

// Calls `fn` with the fields of each union structure a value carries and each of its case fields.
template <class Fn>
void ForEachUnionCase(ValuePtr value, Ruxa::Data::DataDefinition const* definition, Fn const& fn) {
    using namespace Ruxa::Data;
    std::vector<RuxaFuzz::Mutator::Site> sites;
    RuxaFuzz::Mutator::Sites(&value, definition, sites);
    for (auto const& site : sites) {
        DataDefinition const* d = site.definition;
        while (d && d->type() == DefinitionType::STRUCTURE_REF)
            d = static_cast<StructRefDefinition const&>(*d).targetDefinition().get();
        DataValue const* v = site.slot->get();
        if (!d || d->type() != DefinitionType::STRUCTURE || !v || !IsCompoundKind(v->type())) continue;
        for (auto const& [name, field] : static_cast<StructDefinition const&>(*d).fields())
            if (field && field->type() == DefinitionType::UNION_CASE)
                fn(static_cast<CompoundValue const&>(*v).fields(), name,
                   static_cast<UnionCaseDefinition const&>(*field));
    }
}

// Whether a value holds, in a union it carries, a case its tag does not select given the empty text.
bool HoldsAnEmptyUnselectedCase(ValuePtr const& value, Ruxa::Data::DataDefinition const* definition) {
    using namespace Ruxa::Data;
    bool holds = false;
    ForEachUnionCase(value, definition, [&](auto const& fields, std::string const& name, UnionCaseDefinition const& u) {
        auto const it = fields.find(name);
        if (it == fields.end() || !it->second || it->second->type() != DataType::STRING ||
            !static_cast<StringValue const&>(*it->second).value().empty())
            return;
        std::string tag;
        if (auto const t = fields.find(u.tagField()); t != fields.end() && t->second) {
            DataValue const* text = t->second.get();
            if (text->type() == DataType::OPTIONAL) text = static_cast<OptionalValue const&>(*text).value().get();
            if (text && text->type() == DataType::STRING) tag = static_cast<StringValue const&>(*text).value();
        }
        if (u.caseTest() && !u.caseTest()(tag)) holds = true;
    });
    return holds;
}

// Among the mutations meant to keep a value valid: a case its union's tag does not select given
// the empty text, which reads as unset. Every value that came out holding one is accepted.
TEST(FuzzTargets, AnUnselectedUnionCaseGivenTheEmptyTextStaysValid) {
    std::size_t holding = 0, accepted = 0;
    MutateEveryTarget(
        40,
        [](RuxaFuzz::Target const& t) {
            // Only the targets whose values carry a union.
            ValuePtr rich = Targets::RichSample(t.definition, 1500);
            bool unions = false;
            ForEachUnionCase(rich, t.definition.get(), [&](auto const&, auto const&, auto const&) { unions = true; });
            return unions ? rich : ValuePtr();
        },
        [&](bool, bool valid, ValuePtr const& value, Ruxa::Data::DataDefinition const* definition) {
            if (!HoldsAnEmptyUnselectedCase(value, definition)) return;
            ++holding;
            accepted += valid;
        });
    EXPECT_GE(holding, 12u);
    EXPECT_EQ(accepted, holding);
}

}  // namespace
