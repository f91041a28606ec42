// The std package's native classes, type information, identifier-field maps and validators.
#include <gtest/gtest.h>

#include <ruxa/packages/std.h>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using DateTimeFormat = LocalizationParamEnumerations::DateTimeFormat;
using Ruxa::BaseMessage;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::Validator;
using namespace RuxaTest;

TEST(Enumerations, OutOfRangeValuesAreUnknown) {
    // Indexes 0 to 11 stand for the named constants and 12 is the slot for unknown. The default
    // value, 12 itself, and numbers on either side of the range (-1, 13, and 99 or -5 cast to the
    // enum type) must all end at 12, so code can index the name table without checking bounds.
    for (DateTimeFormat const& f : {DateTimeFormat(), DateTimeFormat(13), DateTimeFormat(-1), DateTimeFormat(12),
                                   DateTimeFormat(static_cast<DateTimeFormat::EnumType>(99)),
                                   DateTimeFormat(static_cast<DateTimeFormat::EnumType>(-5))}) {
        EXPECT_EQ(f.index, 12);
        EXPECT_TRUE(f.text.empty());
        EXPECT_STREQ(Ruxa::EnumToString(f), "_UNKNOWN");
    }
    // The other side of the bound: 11 is the last index kept as given.
    EXPECT_EQ(DateTimeFormat(DateTimeFormat::LONG_DATE).index, 2);
    EXPECT_EQ(DateTimeFormat(11).index, 11);
}

TEST(Enumerations, TextsAndNames) {
    // Constructing from a string does no lookup. Even a real constant's name leaves the index at
    // 12 and is merely kept as text, which EnumToString then returns in place of "_UNKNOWN". Only
    // EnumFromString turns the same name into index 0.
    DateTimeFormat kept(std::string("SHORT_DATE"));
    EXPECT_EQ(kept.index, 12);
    EXPECT_STREQ(Ruxa::EnumToString(kept), "SHORT_DATE");
    EXPECT_EQ(Ruxa::EnumFromString<DateTimeFormat>("SHORT_DATE").index, 0);

    // The lookup is case-sensitive. A name it does not find is kept in text, so the received
    // spelling is not lost.
    auto lower = Ruxa::EnumFromString<DateTimeFormat>("long_date");
    EXPECT_EQ(lower.index, 12);
    EXPECT_EQ(lower.text, "long_date");
    // The unknown name itself is the exception: its text is dropped, which makes the result equal
    // in index and text to a default-constructed value.
    auto unknown = Ruxa::EnumFromString<DateTimeFormat>("_UNKNOWN");
    EXPECT_EQ(unknown.index, 12);
    EXPECT_TRUE(unknown.text.empty());
    // The table has one entry per index, with the unknown name at 12, and a null pointer after it
    // as the end mark.
    EXPECT_STREQ(DateTimeFormat::Strings::values[12], "_UNKNOWN");
    EXPECT_EQ(DateTimeFormat::Strings::values[13], nullptr);
    EXPECT_EQ(TypeInfo<DateTimeFormat>::name(), "com.zelkor.ruxa.std.localization_param.date_time_format");
}

TEST(NativeClasses, DefaultsAndConstructors) {
    LocalizableMessage m("id", "text", {"a"});
    EXPECT_FALSE(m.params());
    EXPECT_FALSE(m.localized());
    EXPECT_EQ(m.args().front(), "a");
    EXPECT_FALSE(m.unknownFields);
    // Joining the getters with || means a single optional that starts out set fails the check.
    LocalizationParam p;
    EXPECT_FALSE(p.s() || p.dt() || p.i() || p.d() || p.l() || p.format() || p.precision());
    EXPECT_EQ(DynamicID("t", "i").type(), "t");
    EXPECT_STREQ(AuthenticationScheme::Constants::OAUTH_ACCESS_TOKEN, "com.zelkor.ruxa.std.security.oauth");
    EXPECT_STREQ(AuthenticationScheme::Constants::USER_PASSWORD, "com.zelkor.ruxa.std.security.user_pass");

    // These two wrappers never start with a null value: one holds a void value, the other a
    // structure without fields, so a default instance can be dereferenced.
    Ruxa::Data::Opaque opaque;
    ASSERT_TRUE(opaque.value);
    EXPECT_EQ(opaque.value->type(), Ruxa::Data::DataType::VOID);
    Ruxa::Data::DynamicStructure dynamic;
    ASSERT_TRUE(dynamic.value);
    EXPECT_EQ(dynamic.value->name(), "emptyDynStr");
    EXPECT_TRUE(dynamic.value->fields().empty());
}

TEST(NativeClasses, CopiesShareUnknownFieldsAndMovesTakeThem) {
    DynamicID a("t", "i");
    a.unknownFields = Ruxa::Data::StructValue::GetInstance("unknownFields");
    DynamicID b = a;
    // Pointers are compared here, not contents: the copy refers to the same structure of unknown
    // fields.
    EXPECT_EQ(a.unknownFields, b.unknownFields);
    // The copy b was made before the move, so it still holds the pointer that c must have received
    // once a has given it up.
    DynamicID c = std::move(a);
    EXPECT_FALSE(a.unknownFields);  // NOLINT: moved-from state is part of the contract
    EXPECT_TRUE(a.type().empty());  // NOLINT
    EXPECT_EQ(c.unknownFields, b.unknownFields);

    // A moved-from structure keeps its optional nested objects.
    LocalizationParam p;
    p.l(std::make_shared<NestedLocalizableMessage const>("nested"));
    LocalizationParam q = std::move(p);
    EXPECT_TRUE(p.l());  // NOLINT
    EXPECT_EQ(p.l(), q.l());
}

TEST(TypeInformation, NamesAndDefaultInstances) {
    EXPECT_EQ(TypeInfo<AuthenticationScheme>::name(), "com.zelkor.ruxa.std.authentication_scheme");
    // The type name keeps the capitals of "ID" while the rest is lower case with underscores.
    EXPECT_EQ(TypeInfo<DynamicID>::name(), "com.zelkor.ruxa.std.dynamic_ID");
    EXPECT_EQ(TypeInfo<LocalizableMessage>::name(), "com.zelkor.ruxa.std.localizable_message");
    EXPECT_EQ(TypeInfo<LocalizationParam>::name(), "com.zelkor.ruxa.std.localization_param");
    EXPECT_EQ(TypeInfo<NestedLocalizableMessage>::name(), "com.zelkor.ruxa.std.nested_localizable_message");
    // Each call makes a new object, whether the argument is null or a value, so callers do not
    // share a default instance.
    auto first = TypeInfo<DynamicID>::defaultInstance(nullptr);
    auto second = TypeInfo<DynamicID>::defaultInstance(Bool(true));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->id().empty());
}

TEST(TypeInformation, DynamicIdFieldMap) {
    auto a = Ruxa::Metadata::StructInfo::Create<DynamicID>();
    auto b = Ruxa::Metadata::StructInfo::Create<DynamicID>();
    EXPECT_NE(a, b);
    // The structure information uses the C++ spelling of the class, unlike the name from TypeInfo.
    EXPECT_EQ(a->name, "com.zelkor.ruxa.std.DynamicID");
    EXPECT_EQ(a->kind, 0);
    EXPECT_FALSE(a->extra);
    ASSERT_EQ(a->fields.size(), 1u);
    auto const& id = *a->fields.at("id");
    // With typedByField set, text is the name of a sibling field holding the identifier's type:
    // for DynamicID("t", "i"), the type of "i" is read from type, giving "t".
    EXPECT_TRUE(id.typedByField);
    EXPECT_EQ(id.text, "type");
    EXPECT_TRUE(id.subFields.empty());
    EXPECT_EQ(b->fields.at("id")->text, "type");

    // For a map the outer entry stays empty and the fixed identifier type sits on the "key"
    // sub-field.
    auto map = Ruxa::Metadata::MakeMapKeyFieldInfo("com.zelkor.ruxa.package");
    EXPECT_FALSE(map->typedByField);
    EXPECT_TRUE(map->text.empty());
    EXPECT_EQ(map->subFields.at("key")->text, "com.zelkor.ruxa.package");
}

TEST(Validation, ExtraFieldCheck) {
    DynamicID id("t", "i");
    // The list starts with a message so that the checks below can show that validation appends and
    // does not clear it.
    std::list<BaseMessage> messages{BaseMessage("earlier", "", {})};
    EXPECT_TRUE(Validator::isValid(id, Validator::EXTRA_FIELDS, messages));

    // Only optionals that hold a value count as extra, here "zz" and "aa". The plain string, the
    // structure, the unset optional and the null pointer are passed over.
    id.unknownFields = Struct("unknownFields", {{"zz", Opt(Str("set"))},
                                                {"aa", Opt(Int(1))},
                                                {"plain", Str("x")},
                                                {"nested", Struct("s", {})},
                                                {"unset", Unset()},
                                                {"null", nullptr}});
    EXPECT_TRUE(Validator::isValid(id, Validator::DEFAULT, messages));
    // A policy value other than EXTRA_FIELDS, even one cast from an arbitrary number, leaves
    // unknown fields unchecked and adds no message.
    EXPECT_TRUE(Validator::isValid(id, static_cast<Validator::Policy>(7), messages));
    EXPECT_EQ(messages.size(), 1u);

    EXPECT_FALSE(Validator::isValid(id, Validator::EXTRA_FIELDS, messages));
    // One earlier message plus one for each extra field. They come in name order, "aa" before
    // "zz", although "zz" was listed first.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages.front().id, "earlier");
    auto it = std::next(messages.begin());
    EXPECT_EQ(it->id, "ruxa.data.compound.field.extra");
    EXPECT_EQ(it->args, (std::list<std::string>{"::Com::Zelkor::Ruxa::Std::DynamicID", "aa", ""}));
    EXPECT_EQ(std::next(it)->args, (std::list<std::string>{"::Com::Zelkor::Ruxa::Std::DynamicID", "zz", ""}));

    LocalizableMessage harmless;
    // Having unknown fields is not enough to fail: none of these is a set optional.
    harmless.unknownFields = Struct("unknownFields", {{"plain", Str("x")}, {"unset", Unset()}});
    EXPECT_TRUE(Validator::isValid(harmless, Validator::EXTRA_FIELDS, messages));
    EXPECT_EQ(messages.size(), 3u);
}

TEST(Validation, NestedMessagesAreNotWalked) {
    auto nested = std::make_shared<NestedLocalizableMessage>("n");
    // This field would be refused on the validated object itself. Held by the nested message it
    // goes unnoticed, so a true result for p says nothing about what l() points to.
    nested->unknownFields = Struct("unknownFields", {{"x", Opt(Str("set"))}});
    LocalizationParam p;
    p.l(std::shared_ptr<NestedLocalizableMessage const>(nested));
    std::list<BaseMessage> messages;
    EXPECT_TRUE(Validator::isValid(p, Validator::EXTRA_FIELDS, messages));
    EXPECT_TRUE(messages.empty());
}

}  // namespace
