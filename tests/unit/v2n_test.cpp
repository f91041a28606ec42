// Dynamic values to native objects.
#include <gtest/gtest.h>

#include <ruxa/packages/std.h>

#include <boost/optional/optional_io.hpp>

#include <thread>

#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Std;
using DateTimeFormat = LocalizationParamEnumerations::DateTimeFormat;
using Ruxa::BaseMessage;
using Ruxa::Data::ValueToNativeAdapter;
using namespace RuxaTest;

// Every test goes through this wrapper. Messages are appended and never cleared here, so a test
// that reuses one list across calls has to clear it before it checks the ids of the next failure.
template <class T>
bool FromValue(ValuePtr const& value, T& native, std::list<BaseMessage>& messages) {
    return ValueToNativeAdapter::Adapt(value, &native, messages);
}

// A value with the three fields a LocalizableMessage is read from in these tests; leaving out
// default_message makes the read fail, as MissingRequiredFieldStopsTheRun shows. The extra fields
// are set after these three.
ValuePtr Message(std::initializer_list<std::pair<std::string, ValuePtr>> extra = {}) {
    auto m = Struct("com.zelkor.ruxa.std.localizable_message",
                    {{"id", Str("m.id")}, {"default_message", Str("text")}, {"args", Strings({"a"})}});
    for (auto const& [n, v] : extra) m->SetField(n, v);
    return m;
}

TEST(ValueToNative, StructureFieldsAndUnknownFields) {
    NestedLocalizableMessage n;
    std::list<BaseMessage> messages;
    auto x = Str("x");
    // The structure's name is not matched against the target's type, so "whatever" reads as well
    // as any other. The unset params leaves its member empty, while x and zz, which the target
    // does not declare, make up the two unknown fields.
    ASSERT_TRUE(FromValue(Struct("whatever", {{"id", Str("n")}, {"params", Unset()}, {"x", x}, {"zz", Int(1)}}), n,
                          messages));
    EXPECT_EQ(n.id(), "n");
    EXPECT_FALSE(n.params());
    ASSERT_TRUE(n.unknownFields);
    EXPECT_EQ(n.unknownFields->name(), "unknownFields");
    EXPECT_EQ(n.unknownFields->fields().size(), 2u);
    // Compares pointers: the unknown field holds the very value that was passed in, not a
    // converted copy.
    EXPECT_EQ(n.unknownFields->fields().at("x"), x);

    LocalizationParam p;
    // The undeclared names sort on both sides of the declared d, so unknown fields are picked up
    // before a known one as well as after it.
    ASSERT_TRUE(FromValue(Struct("p", {{"a", Str("1")}, {"d", Dbl(2.5)}, {"e", Str("3")}}), p, messages));
    EXPECT_EQ(p.d(), 2.5);
    ASSERT_TRUE(p.unknownFields);
    std::string names;
    // Joining the names checks two things at once: d is not among the unknown fields, and the
    // others come out in the order a, e.
    for (auto const& f : p.unknownFields->fields()) names += f.first;
    EXPECT_EQ(names, "ae");

    // An object that already holds unknown fields is added to.
    auto existing = p.unknownFields;
    ASSERT_TRUE(FromValue(Struct("p", {{"q", Str("4")}}), p, messages));
    EXPECT_EQ(p.unknownFields, existing);
    // The fields a and e from the run before, plus q. A second read into the same object therefore
    // adds up rather than starting afresh.
    EXPECT_EQ(existing->fields().size(), 3u);

    AuthenticationScheme scheme;
    // With this target the field a neither fails the read nor is kept: it succeeds, and
    // unknownFields stays empty.
    ASSERT_TRUE(FromValue(Struct("s", {{"a", Str("1")}}), scheme, messages));
    EXPECT_FALSE(scheme.unknownFields);
    // The list was shared by all four reads, so none of them reported anything.
    EXPECT_TRUE(messages.empty());
}

// Where a structure is due, an empty string counts as a success that leaves the target as it was.
// Any other string fails with bad.cast1 and carries its text as the argument. A list is no string
// at all, so it fails with invalid.type and no arguments.
TEST(ValueToNative, StringLeniencyForStructures) {
    std::list<BaseMessage> messages;
    DynamicID id("old", "old");
    ASSERT_TRUE(FromValue(Str(""), id, messages));
    EXPECT_EQ(id.type(), "old");  // nothing is read from the empty string
    EXPECT_FALSE(id.unknownFields);

    LocalizableMessage m;
    EXPECT_FALSE(FromValue(Str("x"), m, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().id, "ruxa.data.bad.cast1");
    EXPECT_EQ(messages.front().args.front(), "x");
    EXPECT_TRUE(m.id().empty());

    messages.clear();
    EXPECT_FALSE(FromValue(List({}), m, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"});
    EXPECT_TRUE(messages.front().args.empty());
}

// A structure's fields are queued before they are converted, so a required field found missing
// fails the read with nothing assigned. Here id and localized are present and would convert, yet
// both stay empty, and the single message names default_message.
TEST(ValueToNative, MissingRequiredFieldStopsTheRun) {
    auto value = Struct("m", {{"id", Str("present")}, {"args", Strings({})}, {"localized", Opt(Str("l"))}});
    LocalizableMessage m;
    std::list<BaseMessage> messages;
    EXPECT_FALSE(FromValue(value, m, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().args.front(), "default_message");
    EXPECT_TRUE(m.id().empty());  // its queued entry was dropped
    EXPECT_FALSE(m.localized());
}

TEST(ValueToNative, OptionalFields) {
    struct Case {
        ValuePtr value;
        boost::optional<int64_t> expected;
    };
    // An optional integer is empty for an unset value and for an empty string. The payload may
    // come wrapped, as in Opt(Int(7)), or bare, as in Int(7), and a string is parsed, so "12"
    // gives 12.
    for (auto const& [value, expected] : {Case{Unset(), boost::none}, Case{Opt(Int(7)), int64_t{7}},
                                          Case{Int(7), int64_t{7}}, Case{Str(""), boost::none},
                                          Case{Str("12"), int64_t{12}}}) {
        // A fresh target for each case, so a value read by one case cannot pass for the result of
        // the next.
        LocalizationParam p;
        std::list<BaseMessage> messages;
        ASSERT_TRUE(FromValue(Struct("p", {{"i", value}}), p, messages)) << Text(value);
        EXPECT_EQ(p.i(), expected) << Text(value);
    }

    // An engaged target is reset to the default before its new payload; a failing payload leaves it engaged.
    boost::optional<std::string> s = std::string("old");
    std::list<BaseMessage> messages;
    // The payload is an integer, which a string is not read from, so the failure comes after the
    // target was reset.
    EXPECT_FALSE(FromValue(Opt(Int(1)), s, messages));
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "");
}

TEST(ValueToNative, OptionalPtrReceivesANewObject) {
    LocalizationParam p;
    // The member points to a const object that others may share, so a read has to replace the
    // pointer instead of writing into the object.
    auto before = std::make_shared<NestedLocalizableMessage const>("before");
    p.l(before);
    std::list<BaseMessage> messages;
    ASSERT_TRUE(FromValue(Struct("p", {{"l", Opt(Struct("n", {{"id", Str("after")}}))}}), p, messages));
    ASSERT_TRUE(p.l());
    // The old object is still owned by before, so a new one cannot land at its address: different
    // pointers prove that a new object was made.
    EXPECT_NE(p.l(), before);
    EXPECT_EQ(p.l()->id(), "after");

    // A non-empty string is refused for a structure behind an optional pointer just as it is for a
    // structure read directly.
    EXPECT_FALSE(FromValue(Struct("p", {{"l", Str("x")}}), p, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast1"});
}

// Nested structures come from blocks that the freeing thread keeps for the next of their size. An
// object made on one thread must outlive that thread's blocks and be freed anywhere.
TEST(ValueToNative, StructureStorageServesItsSizeAgainAndOutlivesItsThread) {
    namespace Storage = Ruxa::Data::Storage;
    // Sizes are rounded up to multiples of sixteen: 100 becomes 7 * 16 = 112, so a request for 112
    // bytes can be served by the block just freed.
    void* first = Storage::Allocate(100);
    Storage::Free(first, 100);
    void* again = Storage::Allocate(112);  // the same sixteen-byte class
    // Where blocks are not kept, the heap may return any address, so the two pointers are compared
    // only when they are.
    if (Storage::KeepsBlocks()) {
        EXPECT_EQ(again, first);
    }
    // Freed with the size of the latest request. It may be the block first asked for as 100 bytes,
    // which is in the same class.
    Storage::Free(again, 112);
    // One byte above the largest kept size, to take the path for blocks too big to be kept. Free
    // is given the same size as Allocate.
    void* large = Storage::Allocate(Storage::kLargestBlock + 1);
    Storage::Free(large, Storage::kLargestBlock + 1);

    std::shared_ptr<NestedLocalizableMessage const> kept;
    std::thread([&] {
        for (int i = 0; i < 1000; ++i) {
            LocalizationParam p;
            std::list<BaseMessage> messages;
            // An ASSERT inside the lambda returns only from the lambda, so after a failure here
            // the test still goes on to the checks below the join.
            ASSERT_TRUE(FromValue(Struct("p", {{"l", Opt(Struct("n", {{"id", Str(std::to_string(i))}}))}}), p,
                                  messages));
            kept = p.l();  // frees the one before, on this thread
        }
    }).join();
    // The thread that made this object has ended by now, and its kept blocks with it, but the
    // object must still be readable.
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->id(), "999");
    // The last reference goes here, so the block is freed on a different thread from the one that
    // allocated it.
    kept.reset();
}

TEST(ValueToNative, Enumerations) {
    struct Case {
        ValuePtr value;
        int32_t index;
        char const* text;
    };
    // Names are matched by case: LONG_DATE gives its index 2, while long_date is not recognised,
    // so it gets index 12 and its text is kept. "_UNKNOWN" and the empty string also give 12, but
    // keep no text.
    for (auto const& [value, index, text] : {Case{Str("LONG_DATE"), 2, ""}, Case{Str("long_date"), 12, "long_date"},
                                             Case{Str("_UNKNOWN"), 12, ""}, Case{Str(""), 12, ""}}) {
        // The target starts at a real constant, so the empty string has to overwrite it. A
        // structure read from an empty string keeps its old fields instead.
        DateTimeFormat f(DateTimeFormat::FULL_DATE);
        std::list<BaseMessage> messages;
        ASSERT_TRUE(FromValue(value, f, messages));
        EXPECT_EQ(f.index, index) << Text(value);
        EXPECT_EQ(f.text, text);
    }
    DateTimeFormat f;
    std::list<BaseMessage> messages;
    // An index is not accepted in place of a name, even though 2 is the index of LONG_DATE.
    EXPECT_FALSE(FromValue(Int(2), f, messages));
    EXPECT_EQ(messages.size(), 1u);
}

TEST(ValueToNative, ListsAndSetsOfStrings) {
    std::list<BaseMessage> messages;
    std::list<std::string> list{"old"};
    // A read replaces the list's contents: "old" is gone afterwards.
    ASSERT_TRUE(FromValue(Strings({"a", "b"}), list, messages));
    EXPECT_EQ(list, (std::list<std::string>{"a", "b"}));
    ASSERT_TRUE(FromValue(List({Str("c"), Str("d")}), list, messages));
    EXPECT_EQ(list, (std::list<std::string>{"c", "d"}));
    // A non-empty string is read as a list of one, and an empty string as an empty list, not as a
    // list holding one empty text.
    ASSERT_TRUE(FromValue(Str("x"), list, messages));
    EXPECT_EQ(list, (std::list<std::string>{"x"}));
    ASSERT_TRUE(FromValue(Str(""), list, messages));
    EXPECT_TRUE(list.empty());
    EXPECT_FALSE(FromValue(Struct("s", {}), list, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"});

    std::set<std::string> set;
    messages.clear();
    // A repeated element fails the read and is named in the message, yet the set still ends up
    // holding each distinct element.
    EXPECT_FALSE(FromValue(Strings({"a", "b", "a"}), set, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.duplicate.set.element"});
    EXPECT_EQ(messages.front().args.front(), "a");
    EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
    messages.clear();
    EXPECT_FALSE(FromValue(List({Str("a"), Str("a")}), set, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.duplicate.set.element"});
    messages.clear();
    ASSERT_TRUE(FromValue(Str("x"), set, messages));
    EXPECT_EQ(set, std::set<std::string>{"x"});
}

TEST(ValueToNative, ListsOfStructures) {
    std::list<std::shared_ptr<LocalizableMessage const>> list;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(FromValue(List({Message(), Message()}), list, messages));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.front()->id(), "m.id");

    // The elements are texts where structures are due. The second argument of the message names
    // the element type that was wanted.
    EXPECT_FALSE(FromValue(Strings({"a"}), list, messages));
    ASSERT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast2"});
    EXPECT_EQ(messages.front().args,
              (std::list<std::string>{"20", "SharedPtr<com.zelkor.ruxa.std.localizable_message>"}));
    EXPECT_EQ(list.size(), 2u);  // left as it was

    messages.clear();
    // Unlike a list of strings, a list of structures does not take a single string as its one
    // element.
    EXPECT_FALSE(FromValue(Str("x"), list, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.bad.cast1"});
}

using Params = std::map<std::string, std::shared_ptr<LocalizationParam const>>;

// A parameter value with only s set; its text tells the entries of a map apart.
ValuePtr Param(char const* s) { return Struct("p", {{"s", Opt(Str(s))}}); }

TEST(ValueToNative, MapsFromEntriesAndFromCompounds) {
    Params params;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(FromValue(Entries({{"a", Param("1")}, {"b", Param("2")}}), params, messages));
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(*params.at("b")->s(), "2");

    // Entries with extra fields or another name read the same.
    auto odd = List({Struct("other", {{"key", Str("k")}, {"value", Param("v")}, {"extra", Int(1)}})});
    // The new entry replaces the two read before, so the size is 1 and not 3.
    ASSERT_TRUE(FromValue(odd, params, messages));
    EXPECT_EQ(params.size(), 1u);

    // A structure can be read as a map too: each field's name becomes a key and its value the
    // mapped value.
    ASSERT_TRUE(FromValue(Struct("compound", {{"b", Param("2")}, {"a", Param("1")}}), params, messages));
    EXPECT_EQ(params.size(), 2u);
    ASSERT_TRUE(FromValue(List({}), params, messages));
    EXPECT_TRUE(params.empty());
    // An empty string reads as an empty map, without a message.
    ASSERT_TRUE(FromValue(Str(""), params, messages));
    EXPECT_TRUE(messages.empty());
}

TEST(ValueToNative, MapFailures) {
    struct Case {
        ValuePtr value;
        char const* id;
    };
    // Each value must fail with exactly one message. An entry lacking its key and one lacking its
    // value report the same id. An unset value is refused here, although an optional field accepts
    // it as empty.
    for (auto const& [value, id] :
         {Case{Entries({{"a", Param("1")}, {"a", Param("2")}}), "ruxa.data.duplicate.map.element"},
          Case{List({Str("not an entry")}), "ruxa.data.invalid.type"},
          Case{List({Struct("map-entry", {{"value", Param("1")}})}), "ruxa.data.compound.field.missing"},
          Case{List({Struct("map-entry", {{"key", Str("k")}})}), "ruxa.data.compound.field.missing"},
          Case{Str("x"), "ruxa.data.bad.cast1"},
          // A kind no map is read from fails with a message of its own.
          Case{Int(1), "ruxa.data.invalid.type"}, Case{Unset(), "ruxa.data.invalid.type"}}) {
        Params params{{"old", nullptr}};
        std::list<BaseMessage> messages;
        EXPECT_FALSE(FromValue(value, params, messages)) << Text(value);
        EXPECT_EQ(Ids(messages), std::vector<std::string>{id}) << Text(value);
    }
    Params params;
    std::list<BaseMessage> messages;
    // A key is inserted before its value is converted, so the second "a" ends the run while the
    // first still maps to a null pointer.
    EXPECT_FALSE(FromValue(Entries({{"a", Param("1")}, {"a", Param("2")}}), params, messages));
    EXPECT_EQ(messages.front().args.front(), "a");
    ASSERT_EQ(params.size(), 1u);  // the first key stays, with its default value
}

TEST(ValueToNative, NullValuesFromAPeerAreInvalidTypes) {
    auto nullField = Struct("m", {{"id", nullptr}, {"default_message", Str("")}, {"args", Strings({})}});
    // The first element is sound, so the failure can come only from the null after it.
    auto nullElement = List({Message(), nullptr});
    // An optional with a null payload is a failure, not another way to say unset.
    auto nullPayload = Struct("p", {{"s", Opt(nullptr)}});
    auto nullMapValue = Entries({{"a", nullptr}});
    auto nullKey = List({Struct("map-entry", {{"key", nullptr}, {"value", Param("1")}})});
    std::list<BaseMessage> messages;
    LocalizableMessage m;
    EXPECT_FALSE(FromValue(nullField, m, messages));
    std::list<std::shared_ptr<LocalizableMessage const>> list;
    EXPECT_FALSE(FromValue(nullElement, list, messages));
    LocalizationParam p;
    EXPECT_FALSE(FromValue(nullPayload, p, messages));
    Params params;
    EXPECT_FALSE(FromValue(nullMapValue, params, messages));
    EXPECT_FALSE(FromValue(nullKey, params, messages));
    EXPECT_FALSE(FromValue(ValuePtr(), m, messages));
    std::string s;
    EXPECT_FALSE(FromValue(ValuePtr(), s, messages));
    // Seven reads failed into one shared list, so seven equal ids mean one message from each,
    // whether the null was a field, an element, a payload, a map value, a key or the whole value.
    EXPECT_EQ(Ids(messages), std::vector<std::string>(7, "ruxa.data.invalid.type"));
}

// An empty slot ends the whole run: nothing after it in its list, structure or entries is read,
// queued or inserted, so the one message is the slot's own.
TEST(ValueToNative, AnEmptySlotEndsTheRun) {
    using Messages = std::list<std::shared_ptr<LocalizableMessage const>>;
    using Texts = std::list<std::string>;
    struct Case {
        char const* name;
        ValuePtr value;
        char const* target;                 // "messages", "texts" or "map"
        std::vector<std::string> mapKeys;  // what the map holds after the run
    };
    // What follows each null could not be read either: Str("x") alone gives bad.cast1 for a
    // structure. A run that went on would therefore leave a second message or, in the maps, the
    // keys "b" and "c".
    for (auto const& c : {Case{"a list of messages", List({nullptr, Str("x")}), "messages", {}},
                          Case{"a structure into a map", Struct("s", {{"a", nullptr}, {"b", Str("x")}, {"c", Str("y")}}),
                               "map", {"a"}},
                          Case{"entries into a map", Entries({{"a", nullptr}, {"b", Str("x")}}), "map", {"a"}},
                          Case{"a list of texts", List({nullptr, Bool(true)}), "texts", {}}}) {
        std::list<BaseMessage> messages;
        // Copied into a std::string so that the comparisons below look at the text and not at the
        // addresses of two literals.
        std::string const target = c.target;
        if (target == "messages") {
            Messages list;
            EXPECT_FALSE(FromValue(c.value, list, messages)) << c.name;
        } else if (target == "texts") {
            Texts list;
            EXPECT_FALSE(FromValue(c.value, list, messages)) << c.name;
        } else {
            Params params;
            EXPECT_FALSE(FromValue(c.value, params, messages)) << c.name;
            std::vector<std::string> keys;
            for (auto const& [key, param] : params) {
                keys.push_back(key);
                // The key was inserted before its null value was met, so it stays with an empty
                // pointer.
                EXPECT_FALSE(param) << c.name << ": " << key;
            }
            EXPECT_EQ(keys, c.mapKeys) << c.name;
        }
        EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"}) << c.name;
    }
}

TEST(ValueToNative, Holders) {
    std::list<BaseMessage> messages;
    Ruxa::Data::Opaque opaque;
    auto list = List({});
    // An Opaque takes the value as it is, unconverted: the pointer it holds is the one passed in.
    ASSERT_TRUE(FromValue(list, opaque, messages));
    EXPECT_EQ(opaque.value, list);

    Ruxa::Data::DynamicStructure dynamic;
    auto structure = Struct("s", {});
    ASSERT_TRUE(FromValue(structure, dynamic, messages));
    EXPECT_EQ(dynamic.value, structure);
    // Anything but a structure would be misread behind the structure pointer.
    EXPECT_FALSE(FromValue(list, dynamic, messages));
    EXPECT_EQ(Ids(messages), std::vector<std::string>{"ruxa.data.invalid.type"});
    // The refused list did not displace the structure held from the read before.
    EXPECT_EQ(dynamic.value, structure);
}

TEST(ValueToNative, Primitives) {
    std::list<BaseMessage> messages;
    int64_t i = 0;
    // A string is parsed when an integer is due, so "12" gives 12, while "x" below is no number
    // and fails.
    ASSERT_TRUE(FromValue(Str("12"), i, messages));
    EXPECT_EQ(i, 12);
    ASSERT_TRUE(FromValue(Int(13), i, messages));
    EXPECT_EQ(i, 13);
    EXPECT_FALSE(FromValue(Str("x"), i, messages));
}

}  // namespace
