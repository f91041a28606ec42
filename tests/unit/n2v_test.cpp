// Native objects to dynamic values.
#include <gtest/gtest.h>

#include <ruxa/packages/std.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using DateTimeFormat = LocalizationParamEnumerations::DateTimeFormat;
using Ruxa::BaseMessage;
using Ruxa::Data::NativeToValueAdapter;
using namespace RuxaTest;

template <class T>
ValuePtr ToValue(T const& native, std::list<BaseMessage>& messages, bool expectOk = true) {
    ValuePtr out;
    EXPECT_EQ(NativeToValueAdapter::Adapt(native, &out, messages), expectOk) << (messages.empty() ? "" : messages.front().text);
    return out;
}

template <class T>
ValuePtr ToValue(T const& native) {
    std::list<BaseMessage> messages;
    return ToValue(native, messages);
}

TEST(NativeToValue, OnlySetOptionalsHoldValues) {
    LocalizationParam p;
    p.s(std::string("text"));
    EXPECT_EQ(Text(ToValue(p)),
              "com.zelkor.ruxa.std.localization_param{d: unset, dt: unset, format: unset, i: unset, l: unset, "
              "precision: unset, s: optional(\"text\")}");
}

TEST(NativeToValue, EveryFieldKind) {
    LocalizationParam p;
    p.dt(Ruxa::DateTime(2026, 1, 2, 3, 4, 5, 6)).i(int64_t{-7}).d(0.5).precision(int64_t{2});
    p.format(DateTimeFormat(DateTimeFormat::LONG_DATE));
    p.l(std::make_shared<NestedLocalizableMessage const>("nested"));
    EXPECT_EQ(Text(ToValue(p)),
              "com.zelkor.ruxa.std.localization_param{d: optional(0.5), dt: optional(2026-01-02T03:04:05.006Z), "
              "format: optional(\"LONG_DATE\"), i: optional(-7), "
              "l: optional(com.zelkor.ruxa.std.nested_localizable_message{id: \"nested\", params: unset}), "
              "precision: optional(2), s: unset}");
}

TEST(NativeToValue, EnumerationNames) {
    struct Case {
        DateTimeFormat format;
        char const* text;
    };
    for (auto const& [format, text] : {Case{DateTimeFormat(), "_UNKNOWN"}, Case{DateTimeFormat(std::string("NEWER")), "NEWER"},
                                       Case{DateTimeFormat(DateTimeFormat::FULL_TIME), "FULL_TIME"}}) {
        LocalizationParam p;
        p.format(format);
        auto value = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(ToValue(p));
        EXPECT_EQ(Text(value->fields().at("format")), std::string("optional(\"") + text + "\")");
    }
}

// A kept text goes out whole: cut at a NUL, "FILE\0x" would leave as a name of its own.
TEST(NativeToValue, UnknownEnumerationTextsGoOutWhole) {
    std::string const received("SHORT_DATE\0x", 12);
    LocalizationParam in;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(Ruxa::Data::ValueToNativeAdapter::Adapt(
        Struct("com.zelkor.ruxa.std.localization_param", {{"format", Opt(Str(received))}}), &in, messages));
    ASSERT_TRUE(in.format());
    EXPECT_EQ(in.format()->index, DateTimeFormat::count);
    auto value = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(ToValue(in));
    auto const& held = static_cast<Ruxa::Data::OptionalValue const&>(*value->fields().at("format")).value();
    EXPECT_EQ(static_cast<Ruxa::Data::StringValue const&>(*held).value(), received);
}

TEST(NativeToValue, MapsBecomeSortedMapEntries) {
    std::map<std::string, std::shared_ptr<LocalizationParam const>> params;
    auto two = std::make_shared<LocalizationParam>();
    two->s(std::string("2"));
    auto one = std::make_shared<LocalizationParam>();
    one->s(std::string("1"));
    params["b"] = two;
    params["a"] = one;
    NestedLocalizableMessage n("id");
    n.params(params);
    auto value = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(ToValue(n));
    auto optional = std::static_pointer_cast<Ruxa::Data::OptionalValue const>(value->fields().at("params"));
    ASSERT_TRUE(optional->isSet());
    auto list = std::static_pointer_cast<Ruxa::Data::ListValue const>(optional->value());
    EXPECT_EQ(list->kind(), Ruxa::Data::ListValue::MAP_ENTRIES);
    ASSERT_EQ(list->values().size(), 2u);
    auto first = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(list->values().front());
    EXPECT_EQ(first->name(), "map-entry");
    EXPECT_EQ(Text(first->fields().at("key")), "a");
    EXPECT_EQ(first->fields().size(), 2u);

    n.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{});
    EXPECT_EQ(Text(ToValue(n)), "com.zelkor.ruxa.std.nested_localizable_message{id: \"id\", params: optional([])}");
}

TEST(NativeToValue, NullNestedStructureFailsTheConversion) {
    LocalizableMessage m("id", "text", {});
    m.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"a", nullptr}});
    std::list<BaseMessage> messages;
    ToValue(m, messages, false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().id, "ruxa.data.unset.non.optional.field");
    EXPECT_EQ(messages.front().args.front(), "com.zelkor.ruxa.std.localization_param");
}

TEST(NativeToValue, StringListsKeepOrderAndSetsSort) {
    LocalizableMessage m("id", "text", {"b", "a"});
    auto value = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(ToValue(m));
    EXPECT_EQ(Text(value->fields().at("args")), "[\"b\", \"a\"]");
    EXPECT_EQ(Text(ToValue(std::set<std::string>{"b", "a"})), "[\"a\", \"b\"]");
    EXPECT_EQ(Text(ToValue(std::list<std::string>{})), "[]");
}

TEST(NativeToValue, UnknownFieldsAreCopiedAndShared) {
    DynamicID id("t", "i");
    auto zone = Str("z");
    id.unknownFields = Struct("unknownFields", {{"zone", zone}});
    auto value = std::static_pointer_cast<Ruxa::Data::CompoundValue const>(ToValue(id));
    EXPECT_EQ(Text(value), "com.zelkor.ruxa.std.dynamic_ID{id: \"i\", type: \"t\", zone: \"z\"}");
    EXPECT_EQ(value->fields().at("zone"), zone);

    AuthenticationScheme scheme;
    scheme.unknownFields = Struct("unknownFields", {{"zone", zone}});
    EXPECT_EQ(Text(ToValue(scheme)), "com.zelkor.ruxa.std.authentication_scheme{}");
}

TEST(NativeToValue, HoldersShareOrFail) {
    Ruxa::Data::Opaque opaque(Int(5));
    EXPECT_EQ(ToValue(opaque), opaque.value);
    Ruxa::Data::DynamicStructure moved;
    Ruxa::Data::DynamicStructure taken = std::move(moved);
    std::list<BaseMessage> messages;
    ToValue(moved, messages, false);  // NOLINT: converting the moved-from holder is the point
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().id, "ruxa.data.unset.field");
    EXPECT_EQ(messages.front().args.front(), "DynamicStructure");
}

TEST(NativeToValue, ListOfNestedStructuresWithANullElement) {
    std::list<std::shared_ptr<LocalizableMessage const>> list{
        std::make_shared<LocalizableMessage const>("a", "", std::list<std::string>{}), nullptr,
        std::make_shared<LocalizableMessage const>("c", "", std::list<std::string>{})};
    std::list<BaseMessage> messages;
    ToValue(list, messages, false);
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.unset.non.optional.field"});
    EXPECT_EQ(messages.front().args.front(), "com.zelkor.ruxa.std.localizable_message");
}

}  // namespace
