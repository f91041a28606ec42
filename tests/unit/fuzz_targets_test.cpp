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

// Run stops the process on a call answered twice or never, and on a round trip that changes a
// value; these tests see the rest.
TEST(FuzzTargets, EveryOperationsSeedRunsItsImplementationOnceInEveryMode) {
    Targets targets;
    auto const error = RuxaFuzz::Sample(RuxaFuzz::DefinitionOf<Com::Zelkor::Ruxa::Std::Errors::NotFound>());
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& t = targets.all()[i];
        if (t.kind != Kind::Operation) continue;
        auto const input = RuxaFuzz::Sample(t.definition);
        ASSERT_TRUE(input) << t.name;
        std::string const declared =
            t.errors.empty() ? "com.zelkor.ruxa.std.errors.not_found"
                             : static_cast<Ruxa::Data::StructDefinition const&>(*t.errors.front()).name();
        for (uint8_t mode = 0; mode < 6; ++mode) {
            SCOPED_TRACE(t.name + " mode " + std::to_string(mode));
            auto const bytes = Targets::Encode(i, mode, {input, mode < 4 ? RuxaFuzz::Sample(t.output) : error});
            auto const outcome = targets.Run(bytes.data(), bytes.size());
            ASSERT_TRUE(outcome.reached);
            EXPECT_EQ(t.name.substr(t.name.rfind(' ') + 1), *outcome.reached);
            ASSERT_TRUE(outcome.result);
            switch (mode) {
                case 0:
                case 1:
                case 3:  // a valid result, made or read from the second value
                    EXPECT_TRUE(outcome.result->success()) << RuxaTest::Text(outcome.result->error());
                    break;
                case 2:  // a declared error, or "not found" where none is declared
                case 4:  // the second value as the error, an undeclared one
                case 5:  // the second value as a native error
                    ASSERT_FALSE(outcome.result->success());
                    EXPECT_EQ(outcome.result->error()->name(),
                              mode == 2 ? declared : std::string("com.zelkor.ruxa.std.errors.not_found"));
                    break;
            }
        }
    }
}

TEST(FuzzTargets, EveryTypesSeedIsAcceptedValidAndSurvivesTwoRoundTrips) {
    Targets targets;
    for (auto const& t : targets.all()) {
        if (t.kind != Kind::Type) continue;
        auto const value = RuxaFuzz::Sample(t.definition);
        ASSERT_TRUE(value) << t.name;
        std::list<Ruxa::BaseMessage> messages;
        EXPECT_TRUE(Ruxa::Data::CheckValue(*t.definition, value, messages)) << t.name << ": " << RuxaTest::Text(value);
        EXPECT_EQ(t.exercise(value), RuxaFuzz::Stage::Valid) << t.name << ": " << RuxaTest::Text(value);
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
        RuxaFuzz::Encoder encoder(RuxaFuzz::Dictionary());
        encoder.Value(value);
        RuxaFuzz::Decoder decoder(encoder.bytes().data(), encoder.bytes().size(), RuxaFuzz::Dictionary());
        EXPECT_EQ(Text(decoder.Value()), Text(value));
        EXPECT_TRUE(decoder.Done());
    }
}

}  // namespace
