// Native types to data definitions.
#include <gtest/gtest.h>

#include <ruxa/packages/std.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using namespace Ruxa::Data;

template <class T>
DefinitionPtr Describe() {
    DefinitionPtr out;
    NativeToDefinitionAdapter::Adapt<T>(&out);
    return out;
}

std::shared_ptr<StructDefinition const> AsStruct(DefinitionPtr const& d) {
    EXPECT_TRUE(d && (d->type() == DefinitionType::STRUCTURE || d->type() == DefinitionType::ERROR));
    return std::static_pointer_cast<StructDefinition const>(d);
}

DefinitionPtr Element(DefinitionPtr const& d) {
    if (d->type() == DefinitionType::OPTIONAL) return static_cast<OptionalDefinition const&>(*d).element();
    return static_cast<ListDefinition const&>(*d).element();
}

TEST(Definitions, StdTypes) {
    EXPECT_EQ(Describe<AuthenticationScheme>()->ToString(), "struct com.zelkor.ruxa.std.authentication_scheme{}");
    EXPECT_EQ(Describe<DynamicID>()->ToString(), "struct com.zelkor.ruxa.std.dynamic_ID{id:string,type:string}");
    EXPECT_EQ(Describe<LocalizationParam>()->ToString(),
              "struct com.zelkor.ruxa.std.localization_param{d:optional<double>,dt:optional<date-time>,"
              "format:optional<string>,i:optional<long>,l:optional<struct com.zelkor.ruxa.std.nested_localizable_message{"
              "id:string,params:optional<list<struct map-entry{key:string,value:ref<com.zelkor.ruxa.std.localization_param>}>>}>,"
              "precision:optional<long>,s:optional<string>}");
    auto message = AsStruct(Describe<LocalizableMessage>());
    std::string names;
    for (auto const& f : message->fields()) names += f.first + " ";
    EXPECT_EQ(names, "args default_message id localized params ");
    EXPECT_EQ(Describe<LocalizationParamEnumerations::DateTimeFormat>(), DataDefinition::Create<std::string>());
}

TEST(Definitions, RecursiveTypesResolveToTheRootDefinition) {
    auto param = AsStruct(Describe<LocalizationParam>());
    auto nested = AsStruct(Element(param->field("l")));
    auto entry = AsStruct(Element(Element(nested->field("params"))));
    auto value = entry->field("value");
    ASSERT_EQ(value->type(), DefinitionType::STRUCTURE_REF);
    auto const& ref = static_cast<StructRefDefinition const&>(*value);
    EXPECT_EQ(ref.name(), "com.zelkor.ruxa.std.localization_param");
    EXPECT_EQ(ref.targetDefinition(), param);
}

TEST(Definitions, FirstUseIsBuiltAndTheReferenceStandsDeeper) {
    auto message = AsStruct(Describe<LocalizableMessage>());
    auto entry = AsStruct(Element(Element(message->field("params"))));
    auto param = AsStruct(entry->field("value"));
    EXPECT_EQ(param->name(), "com.zelkor.ruxa.std.localization_param");
    auto nested = AsStruct(Element(param->field("l")));
    auto inner = AsStruct(Element(Element(nested->field("params"))));
    ASSERT_EQ(inner->field("value")->type(), DefinitionType::STRUCTURE_REF);
    EXPECT_EQ(static_cast<StructRefDefinition const&>(*inner->field("value")).targetDefinition(), param);
    EXPECT_NE(entry, inner);  // each map field builds its own "map-entry"
}

TEST(Definitions, EachRunBuildsAfresh) {
    auto a = Describe<DynamicID>();
    auto b = Describe<DynamicID>();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a->Equals(*b));
    EXPECT_EQ(Describe<std::string>(), DataDefinition::Create<std::string>());
    EXPECT_EQ(Describe<std::set<std::string>>()->ToString(), "list<string>");
    EXPECT_TRUE(Describe<std::list<std::string>>()->Equals(*Describe<std::set<std::string>>()));
    EXPECT_EQ(Describe<Ruxa::Void>()->type(), DefinitionType::VOID);
    EXPECT_EQ(Describe<Ruxa::OperationInput>()->ToString(),
              "struct " + TypeInfo<Ruxa::OperationInput>::name() + "{}");
}

TEST(Definitions, RecursiveDefinitionsDoNotLeak) {
    std::weak_ptr<DataDefinition const> watch;
    {
        auto param = Describe<LocalizationParam>();
        watch = param;
    }
    EXPECT_TRUE(watch.expired());
}

}  // namespace
