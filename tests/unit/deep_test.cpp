// Conversions run as work lists: their depth costs no stack.
#include <gtest/gtest.h>

#include <ruxa/packages/std.h>

#include "support.h"
#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using Ruxa::BaseMessage;
using namespace RuxaTest;

constexpr int kDepth = 100000;
constexpr std::size_t kSmallStack = 256 * 1024;

// LocalizationParam.l -> NestedLocalizableMessage.params["p"] -> LocalizationParam ...
std::shared_ptr<LocalizationParam const> DeepParam(int depth) {
    auto leaf = std::make_shared<LocalizationParam>();
    leaf->s(std::string("leaf"));
    std::shared_ptr<LocalizationParam const> current = leaf;
    for (int i = 0; i < depth; ++i) {
        auto nested = std::make_shared<NestedLocalizableMessage>("level");
        nested->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", current}});
        auto param = std::make_shared<LocalizationParam>();
        param->l(std::shared_ptr<NestedLocalizableMessage const>(nested));
        current = param;
    }
    return current;
}

TEST(DeepValues, BothConversionsRunOnASmallStack) {
    auto native = DeepParam(kDepth);
    ValuePtr value;
    std::shared_ptr<LocalizationParam> back;
    bool toValue = false;
    bool toNative = false;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        std::list<BaseMessage> messages;
        toValue = Ruxa::Data::NativeToValueAdapter::Adapt(*native, &value, messages);
        back = std::make_shared<LocalizationParam>();
        toNative = Ruxa::Data::ValueToNativeAdapter::Adapt(value, back.get(), messages);
        value.reset();  // dynamic values are released without recursion too
    });
    EXPECT_TRUE(toValue);
    EXPECT_TRUE(toNative);
    // The far end survived the trip.
    std::shared_ptr<LocalizationParam const> walk = back;
    int depth = 0;
    while (walk->l()) {
        walk = walk->l()->params()->at("p");
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(*walk->s(), "leaf");
    // Native objects free member by member: release them where the stack is large.
    RuxaTest::RunOnStack(512u * 1024 * 1024, [&] {
        walk.reset();
        back.reset();
        native.reset();
    });
}

}  // namespace
