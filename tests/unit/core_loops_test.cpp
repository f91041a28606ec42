#include <gtest/gtest.h>

#include <ruxa/core/adapters.h>

#include <memory>
#include <vector>

namespace {

using namespace Ruxa::Data;
using Ruxa::BaseMessage;

std::string order;

// Each entry appends its tag and queues its children, so the order of the tags is the drain order.
struct Node {
    char tag;
    std::vector<Node> children;
};

void NodeToValue(Ruxa::NativeConstPtr const& src, ValuePtr* const& out, Deque& work, std::list<BaseMessage>&) {
    auto const& node = *static_cast<Node const*>(src);
    order += node.tag;
    *out = StringValue::GetInstance(std::string(1, node.tag));
    for (auto const& child : node.children) work.push_back({&child, &NodeToValue, out});
}

TEST(WorkLoops, NativeToValueDrainsLastInFirstOut) {
    Node root{'r', {{'a', {{'c', {}}}}, {'b', {}}}};
    ValuePtr out;
    std::list<BaseMessage> messages;
    Ruxa::L10n::RequestLocalizer localizer{std::make_shared<Ruxa::L10n::Localizer>(),
                                           std::make_shared<Ruxa::L10n::LocaleSpec>()};
    order.clear();
    EXPECT_TRUE(NativeToValueAdapter::Adapt(&root, &NodeToValue, &out, messages, localizer));
    EXPECT_EQ(order, "rbac");
}

void ClearSilently(Ruxa::NativeConstPtr const&, ValuePtr* const&, Deque& work, std::list<BaseMessage>&) { work.clear(); }
void ClearSilentlyFromValue(ValuePtr const&, Ruxa::NativePtr const&, V2N_internal::StackMapCnt& work,
                            std::list<BaseMessage>&) {
    work.clear();
}

TEST(WorkLoops, ClearedWorkIsAFailureEvenWithoutAMessage) {
    ValuePtr out;
    std::list<BaseMessage> messages;
    Ruxa::L10n::RequestLocalizer localizer{std::make_shared<Ruxa::L10n::Localizer>(),
                                           std::make_shared<Ruxa::L10n::LocaleSpec>()};
    EXPECT_FALSE(NativeToValueAdapter::Adapt(nullptr, &ClearSilently, &out, messages, localizer));
    EXPECT_FALSE(ValueToNativeAdapter::Adapt(StringValue::GetInstance("x"), &ClearSilentlyFromValue, nullptr, messages));
    EXPECT_TRUE(messages.empty());
}

void ValueToOrder(ValuePtr const& value, Ruxa::NativePtr const& target, V2N_internal::StackMapCnt& work,
                  std::list<BaseMessage>& messages) {
    auto& s = *static_cast<std::string*>(target);
    if (value->type() == DataType::LIST) {
        for (auto const& e : static_cast<ListValue const&>(*value).values()) work.push_back({e, &ValueToOrder, target});
        return;
    }
    std::string text;
    if (!DataValue::Value<std::string>(value, text, messages)) {
        work.clear();
        return;
    }
    s += text;
}

TEST(WorkLoops, ValueToNativeRunsEveryEntryAndStopsOnAMessage) {
    auto list = ListValue::GetInstance();
    for (char const* t : {"a", "b", "c"}) list->values().push_back(StringValue::GetInstance(t));
    std::string out;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(ValueToNativeAdapter::Adapt(list, &ValueToOrder, &out, messages));
    EXPECT_EQ(out, "cba");

    list->values().push_front(DataValue::Create(true));
    out.clear();
    EXPECT_FALSE(ValueToNativeAdapter::Adapt(list, &ValueToOrder, &out, messages));
    EXPECT_EQ(messages.size(), 1u);
}

// The work lists grow in blocks: the order must survive block edges, a list that shrinks and
// grows again around an edge, and destruction with elements still in it.
TEST(WorkLoops, BlockStackIsLastInFirstOutAcrossBlocks) {
    auto counted = std::make_shared<int>(0);
    {
        BlockStack<std::shared_ptr<int>> stack;
        std::vector<int> expected;
        auto push = [&](int v) {
            stack.push_back(std::make_shared<int>(v));
            expected.push_back(v);
        };
        for (int i = 0; i < 1000; ++i) push(i);
        for (int round = 0; round < 3; ++round) {
            for (int i = 0; i < 70; ++i) {
                ASSERT_EQ(*stack.back(), expected.back());
                stack.pop_back();
                expected.pop_back();
            }
            for (int i = 0; i < 50; ++i) push(10000 + i);
        }
        ASSERT_EQ(stack.size(), expected.size());
        while (!stack.empty()) {
            ASSERT_EQ(*stack.back(), expected.back());
            stack.pop_back();
            expected.pop_back();
        }
        for (int i = 0; i < 300; ++i) stack.push_back(counted);
        EXPECT_EQ(counted.use_count(), 301);
        stack.clear();
        EXPECT_EQ(counted.use_count(), 1);
        for (int i = 0; i < 300; ++i) stack.push_back(counted);
    }
    EXPECT_EQ(counted.use_count(), 1);
}

TEST(WorkLoops, OperationInputHooks) {
    EXPECT_FALSE(TypeInfo<Ruxa::OperationInput>::name().empty());
    ValuePtr out;
    std::list<BaseMessage> messages;
    Ruxa::OperationInput input;
    Ruxa::L10n::RequestLocalizer localizer{std::make_shared<Ruxa::L10n::Localizer>(),
                                           std::make_shared<Ruxa::L10n::LocaleSpec>()};
    EXPECT_TRUE(NativeToValueAdapter::Adapt(&input, NativeToValueAdapter::AdaptMethod<Ruxa::OperationInput>::Get(),
                                            &out, messages, localizer));
    ASSERT_TRUE(out);
    EXPECT_EQ(static_cast<CompoundValue const&>(*out).name(), TypeInfo<Ruxa::OperationInput>::name());
    EXPECT_TRUE(ValueToNativeAdapter::Adapt(out, ValueToNativeAdapter::AdaptMethod<Ruxa::OperationInput>::Get(),
                                            &input, messages));
    EXPECT_FALSE(ValueToNativeAdapter::Adapt(DataValue::Create(true),
                                             ValueToNativeAdapter::AdaptMethod<Ruxa::OperationInput>::Get(), &input,
                                             messages));
}

// An operation without parameters takes any structure or the empty text, and nothing else.
TEST(WorkLoops, OperationInputTakesStructuresAndTheEmptyTextOnly) {
    struct Case {
        char const* what;
        ValuePtr value;
        bool taken;
    };
    for (auto const& c : {Case{"the empty text", StringValue::GetInstance(""), true},
                          Case{"a text", StringValue::GetInstance("x"), false},
                          Case{"another structure", StructValue::GetInstance("com.x.other"), true},
                          Case{"an error", ErrorValue::GetInstance("com.x.e"), true},
                          Case{"an unset optional", OptionalValue::GetInstance(), false},
                          Case{"no value", nullptr, false}}) {
        Ruxa::OperationInput input;
        std::list<BaseMessage> messages;
        EXPECT_EQ(ValueToNativeAdapter::Adapt(c.value, ValueToNativeAdapter::AdaptMethod<Ruxa::OperationInput>::Get(),
                                              &input, messages),
                  c.taken)
            << c.what;
        EXPECT_EQ(messages.empty(), c.taken) << c.what;
    }
}

}  // namespace
