// The fuzz target's own machinery: the selector reaches every generated type and every
// operation of every service, the seeds are values their targets accept (so every operation's
// implementation runs from its seed, answered once in every answer mode), and the codec
// carries values, long texts and dictionary words through unchanged.
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "fuzz/targets.h"
#include "values.h"

namespace {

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
        for (uint8_t mode = 0; mode < kModes; ++mode) {
            SCOPED_TRACE(t.name + " mode " + std::to_string(mode));
            bool const errs = mode == kFuzzedError || mode == kFuzzedNativeError;
            auto const bytes = Targets::Encode(i, mode, {input, errs ? error : Sample(t.output)});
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
        // A rich input, and a rich result read from the second value.
        auto const rich = Targets::RichSample(t.definition, Targets::kMaxInput - Targets::kHeader - 1);
        ASSERT_TRUE(rich) << t.name;
        auto const bytes = Targets::Encode(i, kFuzzedResult, {rich, Targets::RichSample(t.output, 2048)});
        auto const outcome = targets.Run(bytes.data(), bytes.size());
        EXPECT_EQ(outcome.finding, "") << t.name;
        EXPECT_TRUE(outcome.reached) << t.name << ": " << RuxaTest::Text(outcome.result->error());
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
    }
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
        RuxaFuzz::Encoder encoder(RuxaFuzz::Dictionary());
        encoder.Value(value);
        RuxaFuzz::Decoder decoder(encoder.bytes().data(), encoder.bytes().size(), RuxaFuzz::Dictionary());
        EXPECT_EQ(Text(decoder.Value()), Text(value));
        EXPECT_TRUE(decoder.Done());
    }
}

}  // namespace
