// Conversions run as work lists: their depth costs no stack.
#include <gtest/gtest.h>

#include <ruxa/data/localizable.h>
#include <ruxa/packages/std.h>

#include "support.h"
#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using Ruxa::BaseMessage;
using namespace RuxaTest;

constexpr int kDepth = 100000;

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
    RuxaTest::RunOnStack(kSmallStack, [&] {
        walk.reset();
        back.reset();
        native.reset();
    });
}

// The same chain as a peer would send it, converted, then released.
TEST(DeepValues, NativesOfAnyDepthAreReleasedOnASmallStack) {
    ValuePtr value = Struct("com.zelkor.ruxa.std.localization_param", {{"s", Opt(Str("leaf"))}});
    for (int i = 0; i < kNativeDepth; ++i) {
        auto nested = Struct("com.zelkor.ruxa.std.nested_localizable_message",
                             {{"id", Str("level")}, {"params", Opt(Entries({{"p", value}}))}});
        value = Struct("com.zelkor.ruxa.std.localization_param", {{"l", Opt(nested)}});
    }
    bool converted = false;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        LocalizationParam native;
        std::list<BaseMessage> messages;
        converted = Ruxa::Data::ValueToNativeAdapter::Adapt(value, &native, messages);
        value.reset();
        // `native` goes out of scope here, on this stack.
    });
    EXPECT_TRUE(converted);
    EXPECT_EQ(Ruxa::Data::Release::Active(), nullptr);
    // A shared part of a chain is released by its last owner, wherever that is.
    auto chain = DeepParam(kNativeDepth);
    std::shared_ptr<LocalizationParam const> middle = chain;
    for (int i = 0; i < kNativeDepth / 2; ++i) middle = middle->l()->params()->at("p");
    RuxaTest::RunOnStack(kSmallStack, [&] { chain.reset(); });
    RuxaTest::RunOnStack(kSmallStack, [&] { middle.reset(); });
}

// The levels below a parameter value in a chain of DeepParam's shape: "l", its "params", their "p".
int Depth(ValuePtr param) {
    auto field = [](ValuePtr const& value, char const* name) -> ValuePtr const& {
        return static_cast<Ruxa::Data::CompoundValue const&>(*value).fields().at(name);
    };
    auto held = [](ValuePtr const& optional) -> ValuePtr const& {
        return static_cast<Ruxa::Data::OptionalValue const&>(*optional).value();
    };
    auto first = [&](ValuePtr const& params) -> ValuePtr const& {
        return field(static_cast<Ruxa::Data::ListValue const&>(*held(params)).values().front(), "value");
    };
    int depth = 0;
    for (; held(field(param, "l")); ++depth) param = first(field(held(field(param, "l")), "params"));
    return depth;
}

// Rendering a message rebuilds it as message builders. A message too deep to render, whose text
// names its parameter at every level, comes through as it was, from a peer's error value and from
// a native message. Rendered a stack frame a level, 50,000 levels would overflow the small stack
// at any frame size over 5 bytes; more would only cost memory, as the message is held here as
// values, as natives and as the relocalised copy at once.
constexpr int kMessageDepth = 50000;

TEST(DeepValues, MessagesOfAnyDepthAreRenderedOnASmallStack) {
    Ruxa::L10n::RegisterBundle("en", {{"level", "({p})"}});
    Ruxa::L10n::RequestLocalizer const localizer{std::make_shared<Ruxa::L10n::Localizer const>(),
                                                 std::make_shared<Ruxa::L10n::LocaleSpec const>()};
    using H = Ruxa::L10n::LocalizableMessageHelpers;
    auto const nestingTooDeep = make_error_code(Ruxa::L10n::LocaleError::NestingTooDeep);

    ValuePtr chain = Struct("com.zelkor.ruxa.std.localization_param", {{"s", Opt(Str("leaf"))}});
    for (int i = 0; i < kMessageDepth; ++i) {
        auto nested = Struct("com.zelkor.ruxa.std.nested_localizable_message",
                             {{"id", Str("level")}, {"params", Opt(Entries({{"p", chain}}))}});
        chain = Struct("com.zelkor.ruxa.std.localization_param", {{"l", Opt(nested)}});
    }
    auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
    error->SetField("messages", List({Struct("com.zelkor.ruxa.std.localizable_message",
                                             {{"id", Str("level")},
                                              {"default_message", Str("as sent")},
                                              {"args", Strings({})},
                                              {"params", Opt(Entries({{"p", chain}}))},
                                              {"localized", Unset()}})}));
    chain.reset();
    std::error_code ec;
    std::shared_ptr<Ruxa::Data::ErrorValue const> result;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        result = H::RelocalizeError(error, localizer, ec);
        error.reset();
    });
    EXPECT_EQ(ec, nestingTooDeep);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->messages()->values().size(), 1u);
    auto const& message = static_cast<Ruxa::Data::CompoundValue const&>(*result->messages()->values().front());
    EXPECT_EQ(Text(message.fields().at("id")), "level");
    EXPECT_EQ(Text(message.fields().at("default_message")), "as sent");
    EXPECT_EQ(Text(message.fields().at("localized")), "unset");
    auto const& params = static_cast<Ruxa::Data::OptionalValue const&>(*message.fields().at("params")).value();
    EXPECT_EQ(Depth(static_cast<Ruxa::Data::CompoundValue const&>(
                        *static_cast<Ruxa::Data::ListValue const&>(*params).values().front())
                        .fields()
                        .at("value")),
              kMessageDepth);
    RuxaTest::RunOnStack(kSmallStack, [&] { result.reset(); });

    // A native message converts as a provider's answer or error would, rendered on the way.
    LocalizableMessage native("level", "as sent", {});
    native.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", DeepParam(kMessageDepth)}});
    ValuePtr value;
    bool adapted = false;
    std::error_code own;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        std::list<BaseMessage> messages;
        adapted = Ruxa::Data::NativeToValueAdapter::Adapt(native, &value, messages, localizer);
        H::RelocalizeLocalizableMessage(native, localizer, own);
    });
    EXPECT_TRUE(adapted);
    EXPECT_EQ(own, nestingTooDeep);
    ASSERT_NE(value, nullptr);
    auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
    EXPECT_EQ(Text(fields.at("default_message")), "as sent");
    EXPECT_EQ(Text(fields.at("localized")), "unset");
    RuxaTest::RunOnStack(kSmallStack, [&] {
        value.reset();
        native = LocalizableMessage();
    });
    Ruxa::L10n::ClearBundles();
}

// Builders made from a message of any depth, or by a program, are released without recursion.
TEST(DeepValues, MessageBuildersOfAnyDepthAreReleasedOnASmallStack) {
    using H = Ruxa::L10n::LocalizableMessageHelpers;
    LocalizableMessage message("level", "", {});
    message.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", DeepParam(kNativeDepth)}});
    int depth = 0;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        auto const builder = H::NamedMsgBuilderFromLocalizableMessage(message);
        for (auto const* b = &builder; b->args.count("p") && b->args.at("p").named; b = b->args.at("p").named.get())
            ++depth;
    });
    EXPECT_EQ(depth, kNativeDepth);
    RuxaTest::RunOnStack(kSmallStack, [&] { message = LocalizableMessage(); });

    // Named and positional builders in turn, each held by the argument of the one above it.
    Ruxa::MsgArgument argument(std::string("leaf"));
    for (int i = 0; i < kNativeDepth; ++i) {
        if (i % 2) {
            auto named = std::make_shared<Ruxa::NamedMessageBuilder>("level");
            named->args.emplace("p", std::move(argument));
            argument = Ruxa::MsgArgument(std::shared_ptr<Ruxa::NamedMessageBuilder const>(named));
        } else {
            argument = Ruxa::MsgArgument(std::make_shared<Ruxa::PositionalMessageBuilder const>(
                "level", "", std::vector<Ruxa::MsgArgument>{std::move(argument)}));
        }
    }
    std::weak_ptr<Ruxa::NamedMessageBuilder const> const top = argument.named;
    RuxaTest::RunOnStack(kSmallStack, [&] { argument = Ruxa::MsgArgument(); });
    EXPECT_TRUE(top.expired());
}

// A deep builder, as one made from a peer's message can be, turned back into a
// message and into a list of message values: its parameters are kept to the bottom.
TEST(DeepValues, MessagesAreMadeFromBuildersOfAnyDepthOnASmallStack) {
    using H = Ruxa::L10n::LocalizableMessageHelpers;
    Ruxa::L10n::RequestLocalizer const localizer{std::make_shared<Ruxa::L10n::Localizer const>(),
                                                 std::make_shared<Ruxa::L10n::LocaleSpec const>()};
    auto builder = std::make_shared<Ruxa::NamedMessageBuilder>("level");
    builder->put("p", std::string("leaf"));
    for (int i = 0; i < kNativeDepth; ++i) {
        auto above = std::make_shared<Ruxa::NamedMessageBuilder>("level");
        above->args.emplace("p", Ruxa::MsgArgument(std::shared_ptr<Ruxa::NamedMessageBuilder const>(builder)));
        builder = std::move(above);
    }
    std::shared_ptr<LocalizableMessage> message;
    std::shared_ptr<Ruxa::Data::ListValue const> values;
    RuxaTest::RunOnStack(kSmallStack, [&] {
        std::error_code ec;
        message = H::formatMessage(localizer, *builder, ec);
        std::error_code own;
        values = H::ConvertMessages(std::list<Ruxa::NamedMessageBuilder>{*builder}, localizer, own, false);
        builder.reset();
    });
    ASSERT_NE(message, nullptr);
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->values().size(), 1u);
    int depth = 0;
    std::shared_ptr<LocalizationParam const> param = message->params()->at("p");
    for (; param->l(); ++depth) param = param->l()->params()->at("p");
    EXPECT_EQ(depth, kNativeDepth);
    EXPECT_EQ(param->s(), boost::optional<std::string>("leaf"));
    RuxaTest::RunOnStack(kSmallStack, [&] {
        param.reset();
        message.reset();
        values.reset();
    });
}

// One level of a chain a peer's decoder might build: a container holding the level below.
ValuePtr ListOf(ValuePtr inner, int) { return List({std::move(inner)}); }
ValuePtr StructureOf(ValuePtr inner, int) { return Struct("com.x.node", {{"next", std::move(inner)}}); }
ValuePtr ErrorOf(ValuePtr inner, int) {
    auto e = Ruxa::Data::ErrorValue::GetInstance("com.x.failure");
    e->SetField("cause", std::move(inner));
    return e;
}
ValuePtr OptionalOf(ValuePtr inner, int) { return Opt(std::move(inner)); }
ValuePtr EntryOf(ValuePtr inner, int) { return Entries({{"k", std::move(inner)}}); }
// Each of the above in turn.
ValuePtr MixedOf(ValuePtr inner, int level) {
    static constexpr ValuePtr (*kLinks[])(ValuePtr, int) = {ListOf, StructureOf, ErrorOf, OptionalOf, EntryOf};
    return kLinks[level % 5](std::move(inner), level);
}

// Each level a container held directly by the one above it: none may be released one stack
// frame a level.
TEST(DeepValues, ChainsOfEveryContainerAreReleasedOnASmallStack) {
    using Link = ValuePtr (*)(ValuePtr, int);
    for (auto const& [what, link] : {std::pair<char const*, Link>{"lists in lists", ListOf},
                                     std::pair<char const*, Link>{"structures in fields", StructureOf},
                                     std::pair<char const*, Link>{"error values in fields", ErrorOf},
                                     std::pair<char const*, Link>{"a mixed chain", MixedOf}}) {
        SCOPED_TRACE(what);
        ValuePtr value = Str("leaf");
        std::weak_ptr<Ruxa::Data::DataValue const> const leaf = value;
        for (int i = 0; i < kNativeDepth; ++i) value = link(std::move(value), i);
        RuxaTest::RunOnStack(kSmallStack, [&] { value.reset(); });
        EXPECT_TRUE(leaf.expired());  // the whole chain went, down to its far end
    }
}

}  // namespace
