#include <gtest/gtest.h>

#include <ruxa/core/definitions.h>

namespace {

using namespace Ruxa::Data;

DefinitionPtr Str() { return DataDefinition::Create<std::string>(); }

TEST(Definitions, BuiltinsAreSharedConstants) {
    EXPECT_EQ(DataDefinition::Create<std::string>(), DataDefinition::Create<std::string>());
    EXPECT_EQ(DataDefinition::Create<int64_t>()->type(), DefinitionType::LONG);
    EXPECT_EQ(DataDefinition::Create<Ruxa::Data::Opaque>()->type(), DefinitionType::OPAQUE);
    EXPECT_EQ(DataDefinition::Create<Ruxa::Data::DynamicStructure>()->type(), DefinitionType::DYNAMIC_STRUCTURE);
}

TEST(Definitions, TextFormIsCanonical) {
    auto s = StructDefinition::GetInstance(
        "com.x.s", {{"b", OptionalDefinition::GetInstance(ListDefinition::GetInstance(DataDefinition::Create<int64_t>()))},
                    {"a", Str()},
                    {"r", StructRefDefinition::GetInstance("com.x.s")}});
    EXPECT_EQ(s->ToString(), "struct com.x.s{a:string,b:optional<list<long>>,r:ref<com.x.s>}");
    EXPECT_EQ(ErrorDefinition::GetInstance("com.x.e", {})->ToString(), "error com.x.e{}");
    auto u = UnionCaseDefinition::GetInstance(Str(), "type", [](std::string const&) { return boost::logic::tribool(true); });
    EXPECT_EQ(u->ToString(), "case<type,string>");
}

TEST(Definitions, StructuralEquality) {
    auto make = [](char const* name, DefinitionPtr field) { return StructDefinition::GetInstance(name, {{"f", field}}); };
    EXPECT_TRUE(make("a", Str())->Equals(*make("a", Str())));
    EXPECT_FALSE(make("a", Str())->Equals(*make("b", Str())));
    EXPECT_FALSE(make("a", Str())->Equals(*make("a", DataDefinition::Create<bool>())));
    EXPECT_FALSE(make("a", Str())->Equals(*ErrorDefinition::GetInstance("a", {{"f", Str()}})));
    EXPECT_FALSE(make("a", Str())->Equals(*StructDefinition::GetInstance("a", {{"g", Str()}})));
    EXPECT_TRUE(StructRefDefinition::GetInstance("a")->Equals(*StructRefDefinition::GetInstance("a")));
    EXPECT_FALSE(ListDefinition::GetInstance(Str())->Equals(*OptionalDefinition::GetInstance(Str())));
}

TEST(Definitions, ReferencesHoldTheirTargetWeakly) {
    std::weak_ptr<DataDefinition const> watch;
    {
        auto ref = StructRefDefinition::GetInstance("com.x.node");
        auto node = StructDefinition::GetInstance("com.x.node", {{"next", OptionalDefinition::GetInstance(ref)}});
        ref->targetDefinition(node);
        EXPECT_EQ(ref->targetDefinition(), node);
        EXPECT_TRUE(ref->resolved());
        watch = node;
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
