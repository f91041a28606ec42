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

std::vector<uint8_t> InputFor(std::size_t target, uint8_t mode, std::vector<Ruxa::Data::ValuePtr> const& values) {
    RuxaFuzz::Encoder encoder(RuxaFuzz::Dictionary());
    for (auto b : Targets::Header(target, mode)) encoder.Byte(b);
    for (auto const& v : values) encoder.Value(v);
    return encoder.bytes();
}

TEST(FuzzTargets, TheSelectorReachesEveryTypeAndEveryOperationOfEveryService) {
    Targets targets;
    std::set<std::string> types, operations;
    for (auto const& t : targets.all()) (t.kind == Kind::Type ? types : operations).insert(t.name);
    EXPECT_EQ(types.size(), std::tuple_size_v<RuxaTest::AllTypes>);

    std::set<std::string> expected;
    std::size_t services = 0;
    ForEachType<RuxaFuzz::AllServices>([&]<class S>() {
        ++services;
        auto const id = Ruxa::Data::TypeInfo<typename S::AsyncServiceInterface>::name();
        ForEachType<typename Ruxa::Testing::Answering<S, int>::Methods>(
            [&]<class M>() { expected.insert(id + ' ' + M::methodName()); });
    });
    EXPECT_EQ(operations, expected);
    EXPECT_GE(services, 34u);  // the metadata packages' 29, introspection's 3, activation and the example's quotas
    EXPECT_GE(operations.size(), 79u);

    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const header = Targets::Header(i, 0);
        ASSERT_EQ(targets.Select(header.data(), header.size()), i);
    }
    // Any two bytes pick some target; a short input picks one too.
    uint8_t const high[] = {0xff, 0xff};
    EXPECT_LT(targets.Select(high, 2), targets.all().size());
    EXPECT_EQ(targets.Select(nullptr, 0), 0u);
}

TEST(FuzzTargets, EveryOperationsSeedRunsItsImplementationOnceInEveryMode) {
    Targets targets;
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& t = targets.all()[i];
        if (t.kind != Kind::Operation) continue;
        auto const input = RuxaFuzz::Sample(t.definition);
        ASSERT_TRUE(input) << t.name;
        for (uint8_t mode = 0; mode < 6; ++mode) {
            auto const bytes = InputFor(i, mode, {input, RuxaFuzz::Sample(t.output)});
            // Run stops the process on an answer given twice or never.
            std::string const* reached = targets.Run(bytes.data(), bytes.size());
            ASSERT_TRUE(reached) << t.name << " mode " << int(mode);
            EXPECT_EQ(t.name.substr(t.name.rfind(' ') + 1), *reached);
        }
    }
}

TEST(FuzzTargets, EveryTypesSeedIsAcceptedAndSurvivesTwoRoundTrips) {
    Targets targets;
    for (std::size_t i = 0; i < targets.all().size(); ++i) {
        auto const& t = targets.all()[i];
        if (t.kind != Kind::Type) continue;
        auto const value = RuxaFuzz::Sample(t.definition);
        ASSERT_TRUE(value) << t.name;
        std::list<Ruxa::BaseMessage> messages;
        EXPECT_TRUE(Ruxa::Data::CheckValue(*t.definition, value, messages)) << t.name << ": " << RuxaTest::Text(value);
        t.exercise(value);  // stops the process on a round trip that changes the value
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
             Opt(Int(-7)), Unset(), nullptr}) {
        RuxaFuzz::Encoder encoder(RuxaFuzz::Dictionary());
        encoder.Value(value);
        RuxaFuzz::Decoder decoder(encoder.bytes().data(), encoder.bytes().size(), RuxaFuzz::Dictionary());
        EXPECT_EQ(Text(decoder.Value()), Text(value));
        EXPECT_TRUE(decoder.Done());
    }
}

}  // namespace
