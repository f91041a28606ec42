// Message builders, localizable messages, the localizing conversion and relocalisation.
#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>

#include <ruxa/data/localizable.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_introspection.h>

#include "support.h"
#include "values.h"

namespace {

using namespace Ruxa::L10n;
using Com::Zelkor::Ruxa::Std::LocalizationParamEnumerations;
using Ruxa::BaseMessage;
using Ruxa::MsgArgument;
using Ruxa::NamedMessageBuilder;
using Ruxa::PositionalMessageBuilder;
using H = LocalizableMessageHelpers;
using namespace RuxaTest;

// gtest builds a new fixture for each test, so SetUp runs before each one. A test that registers
// further texts does so on top of these bundles, and TearDown clears what it added before the next
// test starts.
class Localization : public testing::Test {
protected:
    void SetUp() override {
        // "empty" has an empty pattern: it renders without an error, yet gives no text. The other
        // ids are chosen so that a rendering shows which pattern and which arguments it used.
        RegisterBundle("en", {{"greeting", "Hello {name}, {count} new"},
                              {"positional", "{0} then {1}"},
                              {"plain", "No arguments"},
                              {"empty", ""},
                              {"outer", "outer({inner})"},
                              {"inner", "inner {x}"}});
        // German turns the two positions round, so "a" and "b" give "b nach a" and a test can see
        // that the pattern was applied, not just a word swapped. The other English ids have no
        // German text here; a test that needs one registers it itself.
        RegisterBundle("de", {{"greeting", "Hallo {name}, {count} neu"}, {"positional", "{1} nach {0}"}});
    }
    void TearDown() override { ClearBundles(); }

    // The request asks for "de-CH" while the bundle is registered as "de", so each German text
    // expected below also depends on the region falling back to its language.
    static RequestLocalizer German() {
        auto spec = std::make_shared<LocaleSpec>();
        std::error_code ec;
        spec->messageLocale = LocaleHelpers::MakeLanguagePreference("de-CH", ec);
        return {std::make_shared<Localizer const>(), spec};
    }
    // The spec names no locale at all. The texts expected for this request are the English ones,
    // which makes it the default-settings case as well.
    static RequestLocalizer English() {
        return {std::make_shared<Localizer const>(), std::make_shared<LocaleSpec const>()};
    }
};

// Declared ahead because the two comparisons call each other: a builder compares its arguments,
// and a NAMED argument compares the builder it holds.
bool SameArgument(MsgArgument const& a, MsgArgument const& b);

// Equal means the same id and the same arguments under the same names, down through nested
// builders. What the builder holds besides id and args is not compared.
bool SameBuilder(NamedMessageBuilder const& a, NamedMessageBuilder const& b) {
    // The size check must come before the loop: the loop tests only the first iterator against its
    // end and steps the second along with it, so a shorter second list would be read past its end.
    if (a.id != b.id || a.args.size() != b.args.size()) return false;
    for (auto i = a.args.begin(), j = b.args.begin(); i != a.args.end(); ++i, ++j)
        if (i->first != j->first || !SameArgument(i->second, j->second)) return false;
    return true;
}

bool SameArgument(MsgArgument const& a, MsgArgument const& b) {
    // Kinds are compared first, so the switch below can read the same member from both sides. An
    // integer 2 and a text "2" are therefore different arguments.
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case MsgArgument::INTEGER: return a.integer == b.integer;
        case MsgArgument::DOUBLE: return a.number == b.number && a.precision == b.precision;
        case MsgArgument::STRING: return a.text == b.text;
        case MsgArgument::DATE_TIME: return a.dateTime == b.dateTime && a.dateTimeFormat == b.dateTimeFormat;
        // Both sides are dereferenced unchecked, so a NAMED argument compared here must hold a
        // builder.
        case MsgArgument::NAMED: return SameBuilder(*a.named, *b.named);
        // A kind without a case of its own is unequal even to itself. A test that compares such an
        // argument fails instead of passing without having compared anything.
        default: return false;
    }
}

// Takes a builder through a message and back. It holds one argument of each kind that SameArgument
// can compare, with a second date-time for the unknown format, so a field lost on the way shows in
// the final comparison.
TEST_F(Localization, NamedBuilderComesBackEqual) {
    auto inner = std::make_shared<NamedMessageBuilder>("inner");
    inner->put("x", int64_t{1});
    NamedMessageBuilder builder("greeting");
    builder.put("count", int64_t{3}).put("name", "Ada").put("ratio", 0.25, 2);
    builder.put("when", Ruxa::DateTime(2026, 12, 27, 8, 30), DateTimeFormat::FULL_DATE_TIME);
    builder.put("late", Ruxa::DateTime(2026, 1, 1), static_cast<DateTimeFormat>(40));
    builder.args.emplace("nested", MsgArgument(std::shared_ptr<NamedMessageBuilder const>(inner)));

    std::error_code ec;
    // English() lends only its localizer here; the locale comes from the spec passed beside it.
    // That is why the default text is English and the localized one German, although the call
    // names both requests.
    auto message = H::formatMessage(*English().localizer, builder, *German().localeSpec, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(message->id(), "greeting");
    EXPECT_EQ(message->defaultMessage(), "Hello Ada, 3 new");
    EXPECT_EQ(message->localized(), std::string("Hallo Ada, 3 neu"));
    // A named message carries its arguments as typed parameters and leaves the list of rendered
    // args empty. A positional message does the reverse, as the next test shows.
    EXPECT_TRUE(message->args().empty());
    ASSERT_TRUE(message->params());
    auto const& params = *message->params();
    EXPECT_EQ(*params.at("ratio")->d(), 0.25);
    EXPECT_EQ(*params.at("ratio")->precision(), 2);
    EXPECT_EQ(params.at("when")->format()->index, LocalizationParamEnumerations::DateTimeFormat::FULL_DATE_TIME);
    EXPECT_EQ(params.at("late")->format()->index, 12);
    EXPECT_EQ(params.at("nested")->l()->id(), "inner");

    // Format 40 comes back as the unknown format, 12.
    builder.args.at("late").dateTimeFormat = 12;
    // The nested builder is part of this comparison: "inner" must come back with its x = 1,
    // because SameBuilder follows NAMED arguments down.
    EXPECT_TRUE(SameBuilder(H::NamedMsgBuilderFromLocalizableMessage(*message), builder));
}

TEST_F(Localization, PositionalBuildersAndNestedPositionals) {
    PositionalMessageBuilder builder("positional", "", {MsgArgument(std::string("a")), MsgArgument(int64_t{2})});
    std::error_code ec;
    auto message = H::formatMessage(English(), builder, ec);
    // Positional arguments are stored as already rendered texts, so their kinds are lost: the
    // integer 2 becomes "2". The builder rebuilt further down can therefore only hold STRING
    // arguments.
    EXPECT_EQ(message->args(), (std::list<std::string>{"a", "2"}));
    EXPECT_EQ(message->defaultMessage(), "a then 2");
    EXPECT_FALSE(message->params());

    auto back = H::PositionalMsgBuilderFromLocalizableMessage(*message);
    ASSERT_EQ(back.args.size(), 2u);
    EXPECT_EQ(back.args[1].kind, MsgArgument::STRING);
    EXPECT_EQ(back.args[1].text, "2");

    // A nested message has no list of args, only parameters. A positional builder nested this way
    // keeps its id and loses its arguments, and a later rendering of it will lack them.
    auto nested = H::formatNestedMessage(*English().localizer,
                                         std::make_shared<PositionalMessageBuilder const>(builder), LocaleSpec(), ec);
    EXPECT_EQ(nested->id(), "positional");
    EXPECT_FALSE(nested->params());
    // A named builder without arguments leaves the parameters unset; it does not set an empty map.
    auto empty = H::formatNestedMessage(*English().localizer, std::make_shared<NamedMessageBuilder const>("inner"),
                                        LocaleSpec(), ec);
    EXPECT_FALSE(empty->params());
}

// One code is passed through all three calls. The first two must leave it clear, and the third
// must set it and still return a message.
TEST_F(Localization, FailuresOnlySetTheCode) {
    std::error_code ec;
    auto plain = H::formatMessage(English(), NamedMessageBuilder("plain"), ec);
    EXPECT_FALSE(plain->params());
    EXPECT_EQ(plain->localized(), std::string("No arguments"));

    // A pattern that renders to nothing counts as no localized text but is not an error. An unset
    // text alone therefore does not tell a caller that the rendering failed; only the code does.
    auto empty = H::formatMessage(English(), NamedMessageBuilder("empty"), ec);
    EXPECT_FALSE(empty->localized());
    EXPECT_FALSE(ec);

    // The second argument is a nested message without a text: every argument is still rendered.
    auto unknown = std::make_shared<PositionalMessageBuilder const>("no.such.id", "", std::vector<MsgArgument>{});
    // The failing argument stands in the middle on purpose: "3" after it must still be rendered,
    // and the failed one must keep its place as an empty text, so that later positions do not
    // shift.
    PositionalMessageBuilder three("positional", "",
                                   {MsgArgument(std::string("a")), MsgArgument(unknown), MsgArgument(int64_t{3})});
    auto message = H::formatMessage(English(), three, ec);
    EXPECT_TRUE(ec);
    // The code is the one the rendering itself gave, from the locale category, and is not replaced
    // by one of the L10nError codes.
    EXPECT_EQ(&ec.category(), &GetLocaleCategory());
    EXPECT_EQ(message->args(), (std::list<std::string>{"a", "", "3"}));
    EXPECT_FALSE(message->localized());
}

// The failing id sits between two that render. With the stop flag set, the list ends with the
// failing message itself and has 2 entries; without it all 3 are there.
TEST_F(Localization, ConvertMessagesStopsAtTheFirstFailureWhenAsked) {
    std::list<NamedMessageBuilder> builders{NamedMessageBuilder("plain"), NamedMessageBuilder("no.such.id"),
                                            NamedMessageBuilder("plain")};
    for (bool stop : {true, false}) {
        std::error_code ec;
        auto list = H::ConvertMessages(builders, English(), ec, stop);
        ASSERT_TRUE(list);
        // Holds for both passes: when the conversion goes on, the third message renders well, and
        // that success must not wipe out the code of the second.
        EXPECT_TRUE(ec);
        EXPECT_EQ(list->values().size(), stop ? 2u : 3u);
    }
    std::error_code ec;
    // No builders give an empty list value, not a null one, so a caller may read values() without
    // asking first.
    auto none = H::ConvertMessages(std::list<PositionalMessageBuilder>{}, English(), ec, true);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->values().empty());

    // The overload taking an activation uses the localizer set on it. The two results are compared
    // with each other, which shows that both ways lead to the same conversion.
    auto activation = Ruxa::Core::AsyncActivation::GetInstance();
    activation->localizer(German());
    auto viaActivation = H::ConvertMessages(std::list<NamedMessageBuilder>{NamedMessageBuilder("greeting")},
                                            activation, ec, false);
    auto direct = H::ConvertMessages(std::list<NamedMessageBuilder>{NamedMessageBuilder("greeting")}, German(), ec,
                                     false);
    EXPECT_EQ(Text(viaActivation), Text(direct));
}

TEST_F(Localization, ConvertingAMessageFillsItsMissingTexts) {
    // One message before its conversion, and the two texts expected after it. In failedAlready the
    // list of problems handed to the conversion is not empty to begin with.
    struct Case {
        char const* defaultMessage;
        boost::optional<std::string> localized;
        bool failedAlready;
        std::string expectDefault;
        std::string expectLocalized;
    };
    // The default text is rendered with the default settings (English), the localized one
    // for the request (German).
    for (auto const& c : {Case{"", boost::none, false, "Hello Ada, 1 new", "optional(\"Hallo Ada, 1 neu\")"},
                          Case{"own", std::string("mine"), false, "own", "optional(\"mine\")"},
                          // Its own default text is kept though the catalogue has one too.
                          Case{"own", boost::none, false, "own", "optional(\"Hallo Ada, 1 neu\")"},
                          Case{"", std::string("stale"), false, "Hello Ada, 1 new", "optional(\"Hallo Ada, 1 neu\")"},
                          Case{"", boost::none, true, "", "unset"}}) {
        // A localized text counts only beside a default text. Without one both are rendered anew,
        // so "stale" gives way to "Hallo Ada, 1 neu", while "mine" next to "own" is kept.
        LocalizableMessage message("greeting", c.defaultMessage, {});
        message.localized(c.localized);
        message.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{
            {"name", std::make_shared<LocalizationParam>(LocalizationParam().s(std::string("Ada")))},
            {"count", std::make_shared<LocalizationParam>(LocalizationParam().i(int64_t{1}))}});
        std::list<BaseMessage> messages;
        // With a problem already in the list the conversion renders nothing: the default text
        // stays empty and the localized one unset. Code that shares one list among several
        // conversions has to reckon with this.
        if (c.failedAlready) messages.emplace_back("earlier", "", std::list<std::string>{});
        ValuePtr value;
        Ruxa::Data::NativeToValueAdapter::Adapt(message, &value, messages, German());
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
        EXPECT_EQ(Text(fields.at("default_message")), c.expectDefault);
        EXPECT_EQ(Text(fields.at("localized")), c.expectLocalized);
        EXPECT_EQ(message.defaultMessage(), c.defaultMessage);  // the native message is never changed
    }
}

// Every text a message carries comes through the localizing conversion and the relocalisation:
// its id, its own default text, its args, its parameters with their nested messages, and the
// fields of a newer peer. Only the localized text is the request's.
TEST_F(Localization, EveryTextAMessageCarriesIsKept) {
    // Registering a locale a second time adds to its texts. The German "positional" from SetUp is
    // still needed for the "y nach x" expected below.
    RegisterBundle("de", {{"outer", "aussen({inner})"}, {"inner", "innen {x}"}});
    using Params = std::map<std::string, std::shared_ptr<LocalizationParam const>>;
    // Built from the inside out: x = 2 goes into "inner", and "inner" becomes the one parameter of
    // "outer". In German that renders as "innen 2" and then "aussen(innen 2)".
    auto nested = std::make_shared<NestedLocalizableMessage>("inner");
    nested->params(Params{{"x", std::make_shared<LocalizationParam>(LocalizationParam().i(int64_t{2}))}});
    LocalizableMessage named("outer", "own text", {});
    named.params(Params{{"inner", std::make_shared<LocalizationParam>(
                                      LocalizationParam().l(std::shared_ptr<NestedLocalizableMessage const>(nested)))}});
    // A field this message type does not know. It must turn up in the converted value among the
    // known ones; fields print in name order, so "note" comes between "localized" and "params".
    named.unknownFields = Struct("unknownFields", {{"note", Str("kept")}});
    LocalizableMessage positional("positional", "mine", {"x", "y"});

    // The beginning of a printed parameter, shared by both levels: d, dt and format are unset in
    // each, and the two differ only from i onwards.
    std::string const param = "com.zelkor.ruxa.std.localization_param{d: unset, dt: unset, format: unset, ";
    // One expectation serves every path below. Both messages bring a default text of their own, so
    // no default is rendered and English appears nowhere, whichever request came first.
    std::vector<std::string> const expected{
        "com.zelkor.ruxa.std.localizable_message{args: [], default_message: \"own text\", id: \"outer\", "
        "localized: optional(\"aussen(innen 2)\"), note: \"kept\", params: optional([map-entry{key: \"inner\", "
        "value: " + param + "i: unset, l: optional(com.zelkor.ruxa.std.nested_localizable_message{id: \"inner\", "
        "params: optional([map-entry{key: \"x\", value: " + param + "i: optional(2), l: unset, precision: unset, "
        "s: unset}}])}), precision: unset, s: unset}}])}",
        "com.zelkor.ruxa.std.localizable_message{args: [\"x\", \"y\"], default_message: \"mine\", "
        "id: \"positional\", localized: optional(\"y nach x\"), params: unset}"};
    // Prints each message of a list value. The cast is unchecked, so what is passed in must be a
    // list.
    auto texts = [](ValuePtr const& list) {
        std::vector<std::string> out;
        for (auto const& m : static_cast<Ruxa::Data::ListValue const&>(*list).values()) out.push_back(Text(m));
        return out;
    };
    std::list<std::shared_ptr<LocalizableMessage const>> const both{std::make_shared<LocalizableMessage const>(named),
                                                                    std::make_shared<LocalizableMessage const>(positional)};
    // Shared by all conversions in this test and checked once at the end. An entry added early
    // would also stop the later conversions from rendering, so the texts would differ as well.
    std::list<BaseMessage> problems;

    // Converted alone, as a list, and as an error's messages.
    std::vector<std::string> alone;
    for (auto const* message : {&named, &positional}) {
        ValuePtr value;
        ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(*message, &value, problems, German()));
        alone.push_back(Text(value));
    }
    EXPECT_EQ(alone, expected);
    ValuePtr list;
    ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(both, &list, problems, German()));
    EXPECT_EQ(texts(list), expected);
    Com::Zelkor::Ruxa::Std::Errors::NotFound error;
    error.messages(both);
    ValuePtr errorValue;
    ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(error, &errorValue, problems, German()));
    EXPECT_EQ(texts(static_cast<Ruxa::Data::ErrorValue const&>(*errorValue).messages()), expected);

    // Relocalized alone, and in an error value first rendered for another request.
    std::vector<std::string> relocalized;
    for (auto const* message : {&named, &positional}) {
        std::error_code ec;
        auto const result = H::RelocalizeLocalizableMessage(*message, German(), ec);
        EXPECT_FALSE(ec) << ec.message();
        ValuePtr value;
        // Converted for English on purpose: a message that has both its texts keeps them. The
        // German text can therefore only come from the relocalisation, and a relocalisation that
        // did nothing would show up as English.
        ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(result, &value, problems, English()));
        relocalized.push_back(Text(value));
    }
    EXPECT_EQ(relocalized, expected);
    ValuePtr english;
    // The same error for an English request, so its values now hold localized texts such as "x
    // then y". The relocalisation has to replace these, where a plain conversion would keep a
    // localized text beside a default one.
    ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(error, &english, problems, English()));
    std::error_code ec;
    auto const again =
        H::RelocalizeError(std::static_pointer_cast<Ruxa::Data::ErrorValue const>(english), German(), ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(texts(again->messages()), expected);
    EXPECT_TRUE(problems.empty());
}

TEST_F(Localization, RelocalizeAMessage) {
    LocalizableMessage message("positional", "", {"x", "y"});
    // The parameters are set but empty. Such a message still has to be rendered from its args, or
    // "{0} then {1}" would find nothing to fill in.
    message.params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{});
    // The code starts out as a failure to show that a successful call clears it. Callers may reuse
    // one variable, but they must read it before the next call.
    std::error_code ec = make_error_code(L10nError::BundleLoadFailed);
    auto result = H::RelocalizeLocalizableMessage(message, German(), ec);
    EXPECT_FALSE(ec);
    // The message came without a default text, so relocalising it renders that too, in English.
    // The message after this one brings "kept", and that is left alone.
    EXPECT_EQ(result.defaultMessage(), "x then y");
    EXPECT_EQ(result.localized(), std::string("y nach x"));

    LocalizableMessage own("positional", "kept", {"x", "y"});
    EXPECT_EQ(H::RelocalizeLocalizableMessage(own, German(), ec).defaultMessage(), "kept");

    LocalizableMessage unknown("no.such.id", "text", {});
    unknown.localized(std::string("old"));
    // When the id has no text, the message comes back as it was with its old localized text, and
    // the code alone says that this text is not the request's.
    auto same = H::RelocalizeLocalizableMessage(unknown, German(), ec);
    EXPECT_TRUE(ec);
    EXPECT_EQ(same.localized(), std::string("old"));
    // Called only for its code: ec still holds the failure from the unknown id, and this success
    // has to clear it.
    H::RelocalizeLocalizableMessage(own, German(), ec);
    EXPECT_FALSE(ec);
}

TEST_F(Localization, RelocalizeAnError) {
    std::error_code ec;
    auto bare = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
    // An error without messages has nothing to render, so the very same object comes back. A null
    // error likewise comes back as null, without a crash.
    EXPECT_EQ(H::RelocalizeError(bare, German(), ec), bare);
    EXPECT_FALSE(ec);
    EXPECT_EQ(H::RelocalizeError(nullptr, German(), ec), nullptr);

    auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
    // Kept in a variable so that the pointer can be compared later: the relocalised error must
    // share its other fields with the original, not hold copies that merely look alike.
    auto data = Str("data");
    error->SetField("data", data);
    std::list<std::shared_ptr<LocalizableMessage const>> messages{
        std::make_shared<LocalizableMessage const>("positional", "", std::list<std::string>{"1", "2"}),
        std::make_shared<LocalizableMessage const>("no.such.id", "text", std::list<std::string>{})};
    ValuePtr list;
    std::list<BaseMessage> problems;
    ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(messages, &list, problems));
    error->SetField("messages", list);

    auto result = H::RelocalizeError(error, German(), ec);
    // The result is a new object. Values are shared through pointers, so changing the given error
    // in place would change it for its other holders too.
    ASSERT_NE(result, error);
    EXPECT_EQ(result->name(), error->name());
    EXPECT_EQ(result->fields().at("data"), data);
    // The first message renders and the second does not. The failure is reported, but both stay in
    // the list: one with its German text, the other with the text it came with.
    EXPECT_EQ(ec.value(), static_cast<int>(LocaleError::UnknownMessageId));
    auto const& values = result->messages()->values();
    ASSERT_EQ(values.size(), 2u);
    auto const& first = static_cast<Ruxa::Data::CompoundValue const&>(*values.front()).fields();
    EXPECT_EQ(Text(first.at("localized")), "optional(\"2 nach 1\")");
    auto const& second = static_cast<Ruxa::Data::CompoundValue const&>(*values.back()).fields();
    EXPECT_EQ(Text(second.at("default_message")), "text");

    // A messages field that does not convert: code 7 and the error itself.
    auto broken = Ruxa::Data::ErrorValue::GetInstance("e");
    broken->SetField("messages", List({Str("not a message")}));
    // Still set by the unknown id above; cleared so that the code checked next is known to come
    // from the broken error.
    ec.clear();
    EXPECT_EQ(H::RelocalizeError(broken, German(), ec), broken);
    EXPECT_EQ(ec, make_error_code(L10nError::ErrorValueLocalizationFailed));
    EXPECT_EQ(ec.message(), "Failed to localize ErrorValue");
}

// A message whose parameter "v" nests the message `levels` times, the innermost one's "v" being
// the text `leaf`.
LocalizableMessage NestedMessage(std::string const& id, int levels, std::string const& leaf) {
    using Params = std::map<std::string, std::shared_ptr<LocalizationParam const>>;
    // The chain is built from the inside out: param starts as the leaf, and each pass wraps it in
    // one more message. With two levels of "({v})" around "leaf", the outermost message adds the
    // third pair, giving "(((leaf)))".
    auto param = std::make_shared<LocalizationParam const>(LocalizationParam().s(leaf));
    for (int i = 0; i < levels; ++i) {
        auto nested = std::make_shared<NestedLocalizableMessage>(id);
        nested->params(Params{{"v", param}});
        param = std::make_shared<LocalizationParam const>(
            LocalizationParam().l(std::shared_ptr<NestedLocalizableMessage const>(nested)));
    }
    // The message brings its default text along, so no default has to be rendered and the tests
    // using it see the effect of the caps on the localized text alone.
    LocalizableMessage message(id, "as sent", {});
    message.params(Params{{"v", param}});
    return message;
}

// A rendering stops at 64 nested messages and at 65,536 bytes of text; a message past either is
// left as it came, with its own code. A text naming its argument twice doubles at each level.
TEST_F(Localization, RenderingCapsNestingAndText) {
    // Each pattern strains one limit: "paren" grows slowly and tests the nesting, "twice" doubles
    // its text, "flat" passes a text through unchanged, and "joined" names its argument twice
    // without adding a byte.
    RegisterBundle("en", {{"paren", "({v})"}, {"twice", "{v} ({v})"}, {"flat", "{v}"}, {"joined", "{v}{v}"}});
    // "x (x)", and each level around it "<t> (<t>)": 2^(levels + 3) - 3 bytes.
    auto twice = [](int levels) {
        // The start is 5 bytes, which is 2^3 - 3, and each pass turns n bytes into 2n + 3. After
        // 13 passes that is 2^16 - 3 = 65,533; one more would be 131,069.
        std::string text = "x (x)";
        for (int i = 0; i < levels; ++i) text = text + " (" + text + ")";
        return text;
    };
    struct Case {
        char const* what;
        char const* id;
        int levels;
        std::string leaf;
        std::string text;  // empty: no text, the message left as it came
        std::error_code ec;
    };
    for (auto const& c : {
             Case{"a few levels", "paren", 2, "leaf", "(((leaf)))", {}},
             Case{"nested to the cap", "paren", 64, "leaf", std::string(65, '(') + "leaf" + std::string(65, ')'), {}},
             Case{"a level past the cap", "paren", 65, "leaf", "", LocaleError::NestingTooDeep},
             Case{"doubling to just under the cap", "twice", 13, "x", twice(13), {}},
             Case{"doubling far past the cap", "twice", 40, "x", "", LocaleError::TextTooLong},
             Case{"a text at the cap", "flat", 0, std::string(65536, 'y'), std::string(65536, 'y'), {}},
             Case{"a text a byte past it", "flat", 0, std::string(65537, 'y'), "", LocaleError::TextTooLong},
             // Each level names its argument twice and adds no text of its own.
             Case{"doubling nothing at the cap", "joined", 64, "", "", {}},
         }) {
        SCOPED_TRACE(c.what);
        // The cap counts the nested messages, not the outermost one, so 64 levels render with 65
        // pairs of parentheses. The "joined" case can only finish if an argument named twice is
        // not rendered twice: 65 such patterns would otherwise mean 2^65 renderings.
        auto const message = NestedMessage(c.id, c.levels, c.leaf);
        std::error_code ec;
        auto const result = H::RelocalizeLocalizableMessage(message, English(), ec);
        EXPECT_EQ(ec, c.ec);
        EXPECT_EQ(result.id(), c.id);
        // Compares pointers: the parameters come back shared with the message that was given,
        // whether it rendered or not.
        EXPECT_EQ(result.params()->at("v"), message.params()->at("v"));
        EXPECT_EQ(result.defaultMessage(), "as sent");
        // An empty expected text stands for two outcomes, a rendering that was stopped and one
        // that gave nothing. Both leave the localized text unset; the code checked above tells
        // them apart.
        if (c.text.empty()) {
            EXPECT_EQ(result.localized(), boost::none);
        } else {
            EXPECT_EQ(result.localized(), c.text);
        }
        // The conversion renders the same way, and leaves a message it cannot render as it came.
        ValuePtr value;
        std::list<BaseMessage> problems;
        ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(message, &value, problems, English()));
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
        EXPECT_EQ(Text(fields.at("default_message")), "as sent");
        EXPECT_EQ(Text(fields.at("localized")), c.text.empty() ? "unset" : "optional(\"" + c.text + "\")");
    }
    // Keeps the "just under the cap" case honest: 65,533 bytes is 3 below the cap, so the case
    // would lose its point if the pattern or the number of levels were changed.
    EXPECT_EQ(twice(13).size(), 65533u);
    EXPECT_EQ(make_error_code(LocaleError::TextTooLong).message(), "The rendered text of the message is too long.");
}

// A builder nested past the cap makes a message without a text, as one whose text is too long
// does: never the text of the levels above the part that could not be rendered.
TEST_F(Localization, MessagesMadeFromBuildersTooDeepHaveNoText) {
    // These are the ids under which the nested arguments made by MessageChain are rendered; the
    // outermost builder below uses them too, so the whole chain comes out as parentheses around
    // "leaf".
    RegisterBundle("en", {{"core.test.named", "({v})"}, {"core.test.positional", "({0})"}});
    auto const paren = [](std::size_t pairs) { return std::string(pairs, '(') + "leaf" + std::string(pairs, ')'); };
    auto const tooDeep = make_error_code(LocaleError::NestingTooDeep);
    struct Case {
        char const* what;
        bool named;
        int levels;
        std::string text;  // default and localized; empty: neither
        // Holds the argument's own text, which has one pair fewer than the message: 64 against 65.
        // If the chain is too deep the entry is still there but empty, so the number of args stays
        // right.
        std::list<std::string> args;
        std::error_code ec;
    };
    for (auto const& c : {
             Case{"named, 64 below", true, 64, paren(65), {}, {}},
             Case{"named, 65 below", true, 65, "", {}, tooDeep},
             Case{"positional, 64 below", false, 64, paren(65), {paren(64)}, {}},
             Case{"positional, 65 below", false, 65, "", {""}, tooDeep},
         }) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::shared_ptr<LocalizableMessage> message;
        // Both builders are made in every pass and only one is used. The chain hangs below the
        // builder, so `levels` counts the messages nested in it, as it does in the cap.
        NamedMessageBuilder named("core.test.named");
        named.args.emplace("v", MessageChain(true, c.levels));
        PositionalMessageBuilder const positional("core.test.positional", "", {MessageChain(false, c.levels)});
        if (c.named) {
            message = H::formatMessage(English(), named, ec);
        } else {
            message = H::formatMessage(English(), positional, ec);
        }
        EXPECT_EQ(ec, c.ec);
        EXPECT_EQ(message->defaultMessage(), c.text);
        if (c.text.empty()) {
            EXPECT_EQ(message->localized(), boost::none);
        } else {
            EXPECT_EQ(message->localized(), c.text);
        }
        EXPECT_EQ(message->args(), c.args);
        // As the peer gets it from ConvertMessages: the same texts, none where the rendering stopped.
        ec = {};
        auto const list = c.named ? H::ConvertMessages(std::list<NamedMessageBuilder>{named}, English(), ec, false)
                                  : H::ConvertMessages(std::list<PositionalMessageBuilder>{positional}, English(), ec, false);
        EXPECT_EQ(ec, c.ec);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->values().size(), 1u);
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*list->values().front()).fields();
        EXPECT_EQ(Text(fields.at("default_message")), c.text);
        EXPECT_EQ(Text(fields.at("localized")), c.text.empty() ? "unset" : "optional(\"" + c.text + "\")");
    }
}

// Each text of a message ConvertMessages gives the peer is judged by its own rendering: one that
// stopped is empty, whatever the other rendering's code, and one rendered whole is kept whole.
TEST_F(Localization, ConvertMessagesJudgesEachTextByItsOwnRendering) {
    // 40,000 bytes fit under the cap of 65,536 once but not twice. "x{0}" gives 40,001 and
    // renders; "{0}{0}" would give 80,000 and is stopped.
    std::string const big(40000, 'y');
    RegisterBundle("en", {{"core.test.two", "{0}-{1}"}, {"core.test.long", "x{0}"}, {"core.test.positional", "({0})"}});
    // German names an argument the message lacks, and doubles the long one past the cap.
    RegisterBundle("de", {{"core.test.two", "{0}{9}"}, {"core.test.long", "{0}{0}"}});
    struct Case {
        char const* what;
        PositionalMessageBuilder builder;
        std::string defaultText;
        // In the first case the default fails for its depth and the localized text for a missing
        // argument, and the latter code is the one reported. The code therefore cannot tell which
        // text is usable, so each has to be checked by itself.
        std::error_code ec;
    };
    for (auto const& c : {
             Case{"the default stopped, the localized failed otherwise",
                  PositionalMessageBuilder("core.test.two", "", {MsgArgument(std::string("A")), MessageChain(false, 65)}),
                  "", LocaleError::MissingArgument},
             Case{"only the localized too long",
                  PositionalMessageBuilder("core.test.long", "", {MsgArgument(big)}), "x" + big, LocaleError::TextTooLong},
         }) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        auto const list = H::ConvertMessages(std::list<PositionalMessageBuilder>{c.builder}, German(), ec, false);
        EXPECT_EQ(ec, c.ec);
        ASSERT_TRUE(list);
        ASSERT_EQ(list->values().size(), 1u);
        auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*list->values().front()).fields();
        // In the second case the 40,001-byte default must arrive whole although the reported code
        // is TextTooLong: that code belongs to the localized text.
        EXPECT_EQ(Text(fields.at("default_message")), c.defaultText);
        EXPECT_EQ(Text(fields.at("localized")), "unset");
    }
}

// A named or positional argument may hold no builder. It is not followed: it renders as an empty
// text, with no code, and as a parameter with nothing set.
TEST_F(Localization, AnArgumentHoldingNoBuilderIsNotFollowed) {
    NamedMessageBuilder named("greeting");
    // The argument is of the named kind, but its pointer is null. Code that follows nested
    // builders has to test the pointer, not only the kind.
    named.args.emplace("name", MsgArgument(std::shared_ptr<NamedMessageBuilder const>()));
    named.put("count", int64_t{3});
    std::error_code ec;
    auto message = H::formatMessage(English(), named, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(message->defaultMessage(), "Hello , 3 new");
    EXPECT_EQ(message->localized(), std::string("Hello , 3 new"));
    ASSERT_TRUE(message->params());
    // The empty argument keeps its place among the parameters: "name" is still there beside
    // "count", only with none of its fields set.
    ASSERT_EQ(message->params()->size(), 2u);
    auto const& none = *message->params()->at("name");
    EXPECT_FALSE(none.s() || none.dt() || none.i() || none.d() || none.l() || none.format() || none.precision());
    EXPECT_EQ(message->params()->at("count")->i(), int64_t{3});

    // Both kinds of empty pointer, named and positional. Each renders as an empty text, so "{0}
    // then {1}" leaves just " then ", and the args keep two entries.
    PositionalMessageBuilder const positional(
        "positional", "",
        {MsgArgument(std::shared_ptr<NamedMessageBuilder const>()),
         MsgArgument(std::shared_ptr<PositionalMessageBuilder const>())});
    message = H::formatMessage(English(), positional, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_EQ(message->defaultMessage(), " then ");
    EXPECT_EQ(message->localized(), std::string(" then "));
    EXPECT_EQ(message->args(), (std::list<std::string>{"", ""}));

    // As a nested message's argument, and converted to the value a peer receives.
    auto outer = std::make_shared<NamedMessageBuilder>("outer");
    outer->args.emplace("inner", MsgArgument(std::shared_ptr<NamedMessageBuilder const>()));
    // One level further down the same holds: the parameter "inner" exists, but no nested message
    // is made for it.
    auto const nested = H::formatNestedMessage(*English().localizer, outer, LocaleSpec(), ec);
    EXPECT_FALSE(ec) << ec.message();
    ASSERT_TRUE(nested->params());
    EXPECT_FALSE(nested->params()->at("inner")->l());
    auto const values = H::ConvertMessages(std::list<NamedMessageBuilder>{named}, English(), ec, true);
    EXPECT_FALSE(ec) << ec.message();
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->values().size(), 1u);
}

// The texts of one message wherever it ends up, and the code the entry point reported.
struct Outcome {
    std::string defaultText;
    std::string localized;  // "unset" when there is none
    std::error_code ec;
};

// EXPECT_EQ needs this, and the operator below it for printing a failure.
bool operator==(Outcome const& a, Outcome const& b) {
    return a.defaultText == b.defaultText && a.localized == b.localized && a.ec == b.ec;
}

std::ostream& operator<<(std::ostream& out, Outcome const& o) {
    // The texts can be 65,536 bytes long, so only their beginnings are printed. The size of the
    // default text is given because two long texts may differ only after the part shown.
    return out << "{" << o.defaultText.size() << " bytes \"" << o.defaultText.substr(0, 60) << "\", "
               << o.localized.substr(0, 70) << ", " << o.ec.message() << "}";
}

// Writes the localized text the way Text prints an optional value, so that an outcome from a
// native message equals one from a converted message.
Outcome Of(LocalizableMessage const& m, std::error_code ec) {
    return {m.defaultMessage(), m.localized() ? "optional(\"" + *m.localized() + "\")" : "unset", ec};
}

// For a converted message. The value must be a compound one with both fields present: the cast is
// unchecked, and at() throws if a field is not there.
Outcome Of(ValuePtr const& value, std::error_code ec) {
    auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*value).fields();
    auto text = fields.at("default_message")->ToString();  // a string value prints as its text
    return {text, Text(fields.at("localized")), ec};
}

namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Com::Zelkor::Ruxa::Std::Introspection::ServiceSvc;

// A provider whose every Get is answered "not found" with the message it makes from a builder
// for the call's own request localizer.
template <class Builder>
class Refusing final : public ServiceSvc::AsyncServiceInterface {
public:
    explicit Refusing(Builder builder) : builder_(std::move(builder)) {}
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        result(std::set<std::string>{});
    }
    void Get(std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<std::shared_ptr<ServiceSvc::Info const>> const& result) override {
        // The code is dropped: a provider sends its error even when the message could not be
        // rendered. What the client should then see is for the caller of EveryEntryPoint to state.
        std::error_code ec;
        auto error = std::make_shared<Errors::NotFound>();
        error->messages({H::formatMessage(activation->requestLocalizer(), builder_, ec)});
        // There is no output and no error value; the error is handed over in its native form, so
        // that its conversion happens on the way back to the client and is tested with it.
        result(boost::none, nullptr, Ruxa::Data::NativeError(std::shared_ptr<Errors::NotFound const>(error)), {});
    }

private:
    Builder builder_;
};

// Every entry point that makes or renders a message from `builder` for the request's locale,
// each with its outcome; `ec` is what the rendering itself reports. A positional message's args
// are what formatMessage gave.
template <class Builder>
std::vector<std::pair<std::string, Outcome>> EveryEntryPoint(Builder const& builder, RequestLocalizer const& request,
                                                             std::error_code const& ec, std::list<std::string>* args) {
    std::vector<std::pair<std::string, Outcome>> out;
    // Reused for each entry point and reset before each, so every outcome carries the code of its
    // own call.
    std::error_code code;
    auto const message = H::formatMessage(request, builder, code);
    out.emplace_back("formatMessage", Of(*message, code));
    // Null for a named builder, whose message carries parameters and has no args to look at.
    if (args) *args = message->args();

    // Between two messages that render: the stop flag takes the first two only.
    Builder const fine = [] {
        // Has to be decided at compile time. The branches return different types, and an ordinary
        // if would leave the lambda without a single return type.
        if constexpr (std::is_same_v<Builder, NamedMessageBuilder>) {
            NamedMessageBuilder greeting("greeting");
            greeting.put("name", "Ada").put("count", int64_t{1});
            return greeting;
        } else {
            return PositionalMessageBuilder("positional", "", {MsgArgument(std::string("a")), MsgArgument(std::string("b"))});
        }
    }();
    // Used twice: for the ConvertMessages overloads that take an activation, and at the end for
    // the whole call, where the provider finds the request's localizer on it.
    auto activation = Ruxa::Core::AsyncActivation::GetInstance();
    activation->localizer(request);
    for (bool const stop : {false, true}) {
        for (bool const viaActivation : {false, true}) {
            code = {};
            std::list<Builder> const builders{fine, builder, fine};
            auto const list = viaActivation ? H::ConvertMessages(builders, activation, code, stop)
                                            : H::ConvertMessages(builders, request, code, stop);
            std::string const what = std::string("ConvertMessages") + (viaActivation ? " via the activation" : "") +
                                     (stop ? ", stop" : "");
            // The builder under test comes second, so stopping at its failure leaves 2 messages;
            // without the flag, or if it renders, there are 3. A wrong list is recorded with an
            // empty localized text, which no expected outcome has, so the test fails and names the
            // entry point.
            if (!list || list->values().size() != (stop && ec ? 2u : 3u)) {
                out.emplace_back(what, Outcome{"wrong list", "", code});
                continue;
            }
            // Second in the list in either case. When the conversion does not stop, the code must
            // have outlived the third message, which renders well.
            out.emplace_back(what, Of(*std::next(list->values().begin()), code));
        }
    }

    // A provider's native error, converted as the call machinery converts it; and with a copy.
    for (bool const copy : {false, true}) {
        Errors::NotFound error;
        // A text that was left out because an argument failed must not be made after all during
        // conversion, where the args hold only an empty or cut text. A copy of the message has to
        // behave just like the message itself.
        error.messages({copy ? std::make_shared<LocalizableMessage const>(*message) : message});
        ValuePtr value;
        std::list<BaseMessage> problems;
        bool const converted = Ruxa::Data::NativeToValueAdapter::Adapt(error, &value, problems, request);
        auto const messages = converted ? std::static_pointer_cast<Ruxa::Data::ErrorValue const>(value)->messages()
                                        : nullptr;
        // The conversion reports no code of its own here, so the expected one is filled in and the
        // comparison rests on the two texts.
        out.emplace_back(copy ? "a native error, a copy of the message" : "a native error",
                         messages ? Of(messages->values().front(), ec) : Outcome{"not converted", "", {}});
    }

    // Rendered again for the same request: no better than it was made.
    code = {};
    // A second rendering must not appear to succeed where the first failed: both the texts and the
    // code are expected to be the same as before.
    auto const again = H::RelocalizeLocalizableMessage(std::shared_ptr<LocalizableMessage const>(message), request, code);
    out.emplace_back("RelocalizeLocalizableMessage", Of(*again, code));

    // A whole call, whose client reads the message.
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Refusing<Builder>>(builder)));
    auto client = ServiceSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    // Stays like this if the callback is not run or the error is not the expected one, and then
    // matches no expected outcome.
    Outcome called{"no answer", "", {}};
    // The callback writes to locals by reference, and `called` is read straight after this call.
    // That relies on the in-process call having answered by the time Get returns.
    client->Get("x", activation,
                Ruxa::AsyncResult<std::shared_ptr<ServiceSvc::Info const>>::Callback(
                    [&](auto const&, auto const& error, Ruxa::Progress const&) {
                        Errors::NotFound notFound;
                        std::list<BaseMessage> problems;
                        if (error && Ruxa::Data::ValueToNativeAdapter::Adapt(error, &notFound, problems) &&
                            notFound.messages().size() == 1)
                            called = Of(*notFound.messages().front(), ec);
                    }));
    out.emplace_back("a whole call", called);
    return out;
}

// A message whose nested message cannot be rendered in the request's locale gets no localized
// text from any entry point: no text is made from an argument whose own rendering failed, nor
// from the empty or cut text such an argument leaves in a positional message's args.
TEST_F(Localization, NoTextIsMadeFromAnArgumentThatFailed) {
    RegisterBundle("en", {{"app.outer", "Cannot open <{0}>."}, {"app.outer.named", "Cannot open <{file}>."},
                          {"app.file", "file {0}"}, {"app.file.named", "file {name}"},
                          {"app.gap", "gap {0}"}, {"app.gap.named", "gap {name}"},
                          {"app.bad", "bad {0}"}, {"app.bad.named", "bad {name}"},
                          {"app.long", "{0}"}, {"app.long.named", "{name}"},
                          {"core.test.positional", "({0})"}, {"core.test.named", "({v})"}});
    // No German text for the file; German names an argument the nested message lacks, leaves a
    // brace open, and doubles its argument.
    RegisterBundle("de", {{"app.outer", "Kann <{0}> nicht öffnen."}, {"app.outer.named", "Kann <{file}> nicht öffnen."},
                          {"app.gap", "Lücke {1}"}, {"app.gap.named", "Lücke {nom}"},
                          {"app.bad", "schlecht {0"}, {"app.bad.named", "schlecht {name"},
                          {"app.long", "{0}{0}"}, {"app.long.named", "{name}{name}"},
                          {"core.test.positional", "({0})"}, {"core.test.named", "({v})"}});
    // Long enough to fit once in English and to pass the cap when German doubles it: 40,000 bytes
    // against 80,000. That gives a message with a default text but no localized one.
    std::string const big(40000, 'y');
    // Each case nests the same message in both styles, so that positional and named messages can
    // be held to a single expected outcome.
    auto const positional = [](char const* id, std::string const& text) {
        return MsgArgument(std::make_shared<PositionalMessageBuilder const>(id, "", std::vector<MsgArgument>{MsgArgument(text)}));
    };
    auto const named = [](char const* id, std::string const& text) {
        auto builder = std::make_shared<NamedMessageBuilder>(id);
        builder->put("name", text);
        return MsgArgument(std::shared_ptr<NamedMessageBuilder const>(builder));
    };
    struct Case {
        char const* what;
        MsgArgument nestedPositional, nestedNamed;
        std::string defaultText;  // in English, where the nested message renders
        std::string localized;    // "unset" or the German text
        // A failed argument may leave part of a text behind: "Lücke {1}" with a single argument
        // stops after "Lücke ". Put into the outer pattern it would read like a finished sentence,
        // which is why the localized text has to stay unset.
        std::list<std::string> args;  // the positional message's, in German
        std::error_code ec;
    };
    for (auto const& c : {
             Case{"the nested message renders", positional("app.long", "ab"), named("app.long.named", "ab"),
                  "Cannot open <ab>.", "optional(\"Kann <abab> nicht öffnen.\")", {"abab"}, {}},
             Case{"no German text for the nested id", positional("app.file", "a.txt"), named("app.file.named", "a.txt"),
                  "Cannot open <file a.txt>.", "unset", {""}, LocaleError::UnknownMessageId},
             Case{"the nested pattern names an argument it lacks", positional("app.gap", "A"), named("app.gap.named", "A"),
                  "Cannot open <gap A>.", "unset", {"Lücke "}, LocaleError::MissingArgument},
             Case{"the nested pattern is bad", positional("app.bad", "A"), named("app.bad.named", "A"),
                  "Cannot open <bad A>.", "unset", {"schlecht "}, LocaleError::BadPattern},
             Case{"the nested text too long", positional("app.long", big), named("app.long.named", big),
                  "Cannot open <" + big + ">.", "unset", {""}, LocaleError::TextTooLong},
             Case{"nested too deep", MessageChain(false, 65), MessageChain(true, 65), "", "unset", {""},
                  LocaleError::NestingTooDeep},
         }) {
        SCOPED_TRACE(c.what);
        // The default text is judged apart from the localized one: the English text is expected
        // whole in every case but the last, where the nesting is too deep in either language.
        Outcome const expected{c.defaultText, c.localized, c.ec};
        std::list<std::string> args;
        for (auto const& [entry, outcome] :
             EveryEntryPoint(PositionalMessageBuilder("app.outer", "", {c.nestedPositional}), German(), c.ec, &args))
            EXPECT_EQ(outcome, expected) << "positional, " << entry;
        EXPECT_EQ(args, c.args);
        NamedMessageBuilder outer("app.outer.named");
        outer.args.emplace("file", c.nestedNamed);
        for (auto const& [entry, outcome] : EveryEntryPoint(outer, German(), c.ec, nullptr))
            EXPECT_EQ(outcome, expected) << "named, " << entry;
    }
}

// Rendering one argument stops at the same length as rendering a message does, whatever the
// argument's kind: no text past 65,536 bytes, and TextTooLong.
TEST_F(Localization, AnArgumentsTextHasTheCapOfAMessagesText) {
    // Both languages have the same patterns, which add nothing, so the default text, the localized
    // text and the argument's own rendering must all be the same and one expected text covers
    // them.
    RegisterBundle("en", {{"core.test.flat", "{v}"}, {"core.test.flat0", "{0}"}});
    RegisterBundle("de", {{"core.test.flat", "{v}"}, {"core.test.flat0", "{0}"}});
    auto const tooLong = make_error_code(LocaleError::TextTooLong);
    auto const inNamed = [](std::string const& text) {
        auto builder = std::make_shared<NamedMessageBuilder>("core.test.flat");
        builder->put("v", text);
        return MsgArgument(std::shared_ptr<NamedMessageBuilder const>(builder));
    };
    auto const inPositional = [](std::string const& text) {
        return MsgArgument(std::make_shared<PositionalMessageBuilder const>("core.test.flat0", "",
                                                                            std::vector<MsgArgument>{MsgArgument(text)}));
    };
    struct Case {
        char const* what;
        MsgArgument argument;
        std::string text;  // the rendering; empty: none
        std::error_code ec;
        // Set for a nested positional message, which behaves differently when it is rendered a
        // second time inside a named one.
        bool positionalMessage = false;
    };
    // The integer is written as a subtraction because its positive counterpart does not fit in 64
    // bits. 1e22 is exact as a double, so its hundred decimals are all zeros. The date-time is
    // rendered for the German request and still expected with English names.
    std::vector<Case> cases{
        {"an integer", MsgArgument(int64_t{-9223372036854775807 - 1}), "-9223372036854775808", {}},
        {"a double with a hundred decimals", MsgArgument(1e22, 100), "1" + std::string(22, '0') + "." + std::string(100, '0'), {}},
        {"a date-time", MsgArgument(Ruxa::DateTime(2024, 1, 15, 12, 0, 0, 0), DateTimeFormat::FULL_DATE_TIME),
         "Monday, 15 January 2024 12:00:00 UTC", {}},
    };
    // Exactly at the cap, one byte past it, and 1,048,576 bytes. The first must come out whole;
    // for the other two no cut text is allowed, only an empty one with the code.
    for (std::size_t const size : {std::size_t{65536}, std::size_t{65537}, std::size_t{1} << 20}) {
        std::string const text(size, 'x');
        std::string const expected = size <= 65536 ? text : std::string();
        std::error_code const ec = size <= 65536 ? std::error_code() : tooLong;
        cases.push_back({"a text", MsgArgument(text), expected, ec});
        cases.push_back({"a named message", inNamed(text), expected, ec});
        cases.push_back({"a positional message", inPositional(text), expected, ec, true});
    }
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(c.text.size()) + " bytes expected");
        std::error_code ec;
        // The argument is rendered alone first, then through a positional and a named pattern. The
        // cap has to hold at each place, since an argument can be rendered without any message
        // around it.
        EXPECT_EQ(c.argument.format(*German().localizer, *German().localeSpec, ec), c.text);
        EXPECT_EQ(ec, c.ec) << "MsgArgument::format";
        ec = {};
        EXPECT_EQ(German().localizer->formatString(PositionalMessageBuilder("core.test.flat0", "", {c.argument}),
                                                  *German().localeSpec, ec),
                  c.text);
        EXPECT_EQ(ec, c.ec) << "formatString, positional";
        NamedMessageBuilder named("core.test.flat");
        named.args.emplace("v", c.argument);
        ec = {};
        EXPECT_EQ(German().localizer->formatString(named, *German().localeSpec, ec), c.text);
        EXPECT_EQ(ec, c.ec) << "formatString, named";

        // A text is either there in both languages or in neither, so the default text and the
        // localized one follow from the same string.
        Outcome const expected{c.text, c.text.empty() ? "unset" : "optional(\"" + c.text + "\")", c.ec};
        std::list<std::string> args;
        for (auto const& [entry, outcome] :
             EveryEntryPoint(PositionalMessageBuilder("core.test.flat0", "", {c.argument}), German(), c.ec, &args))
            EXPECT_EQ(outcome, expected) << "positional, " << entry;
        EXPECT_EQ(args, std::list<std::string>{c.text});  // never an over-long text to the peer
        for (auto const& [entry, outcome] : EveryEntryPoint(named, German(), c.ec, nullptr)) {
            // A named message carries a nested positional one by its id alone: rendered again, it
            // lacks its argument, and the message is left as it was.
            bool const lacking = c.positionalMessage && entry == "RelocalizeLocalizableMessage";
            // For the two over-long sizes, too, the second rendering reports MissingArgument and
            // not TextTooLong: the long text was the nested message's argument, and that did not
            // travel with it.
            Outcome const want =
                lacking ? Outcome{expected.defaultText, expected.localized, LocaleError::MissingArgument} : expected;
            EXPECT_EQ(outcome, want) << "named, " << entry;
        }
    }
}

TEST(LocalizationCategory, NamesAndTexts) {
    auto const& category = GetL10nCategory();
    EXPECT_STREQ(category.name(), "Ruxa Localization Error");
    EXPECT_EQ(category.message(7), "Failed to localize ErrorValue");
    EXPECT_EQ(category.message(1), "Requested locale not supported");
    // 0 and 8 have no text of their own and get the general one, so asking for the message of an
    // unknown number is allowed.
    EXPECT_EQ(category.message(0), "localization error");
    EXPECT_EQ(category.message(8), "localization error");
}

TEST(LocalizationParams, PreferenceOrderNullsAndDepth) {
    std::map<std::string, std::shared_ptr<LocalizationParam const>> params;
    // Both a text and an integer are set, and only one can become the argument; the text is
    // preferred.
    params["both"] = std::make_shared<LocalizationParam>(LocalizationParam().s(std::string("t")).i(int64_t{1}));
    params["null"] = nullptr;
    params["none"] = std::make_shared<LocalizationParam>();
    LocalizationParam nullNested;
    auto nested = std::make_shared<NestedLocalizableMessage>("n");
    // A null parameter one level down, to show that nested messages are treated like the outermost
    // one.
    nested->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"x", nullptr}});
    nullNested.l(std::shared_ptr<NestedLocalizableMessage const>(nested));
    params["nested"] = std::make_shared<LocalizationParam>(nullNested);
    LocalizableMessage message("id", "", {});
    message.params(params);
    auto builder = H::NamedMsgBuilderFromLocalizableMessage(message);
    // Four parameters go in and two come out: the null one and the one with nothing set give no
    // argument. "nested" stays, because it does hold a message, even though that message ends up
    // without arguments.
    ASSERT_EQ(builder.args.size(), 2u);
    EXPECT_EQ(builder.args.at("both").kind, MsgArgument::STRING);
    EXPECT_TRUE(builder.args.at("nested").named->args.empty());

    // Nesting from a peer can be deep; rebuilding the builders does not recurse. Native objects
    // and builders free member by member, so this runs where the stack is large.
    int depth = 0;
    RuxaTest::RunOnStack(512u * 1024 * 1024, [&] {
        std::shared_ptr<LocalizationParam const> current = std::make_shared<LocalizationParam>();
        // Far past the 64 levels at which a rendering stops: rebuilding builders has no such cap
        // and must manage whatever depth a message has.
        for (int i = 0; i < 20000; ++i) {
            auto n = std::make_shared<NestedLocalizableMessage>("level");
            n->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", current}});
            current = std::make_shared<LocalizationParam>(
                LocalizationParam().l(std::shared_ptr<NestedLocalizableMessage const>(n)));
        }
        auto deep = H::NestedBuilderFromLocalizationParam(current->l());
        depth = 1;
        // The count starts at 1 for the outermost builder and grows with each step inwards. The
        // innermost "p" had nothing set and so gave no argument; the walk ends there after 19,999
        // steps. count() is asked first because at() would throw on the absent name.
        for (auto const* b = deep.get(); b->args.count("p") && b->args.at("p").named; b = b->args.at("p").named.get())
            ++depth;
    });
    EXPECT_EQ(depth, 20000);
}

}  // namespace
