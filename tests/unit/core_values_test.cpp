#include <cstdint>

#include <gtest/gtest.h>

#include <ruxa/core/values.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support.h"
#include "values.h"

namespace {

using namespace Ruxa::Data;
using Ruxa::BaseMessage;
using RuxaTest::List;
using RuxaTest::Str;
using RuxaTest::Text;

TEST(Values, KindsAreTheFixedOnes) {
    EXPECT_EQ(static_cast<int>(StringValue::GetInstance("x")->type()), 5);
    EXPECT_EQ(static_cast<int>(ErrorValue::GetInstance("e")->type()), 6);
    EXPECT_EQ(static_cast<int>(OptionalValue::GetInstance()->type()), 7);
    EXPECT_EQ(static_cast<int>(ListValue::GetInstance(ListValue::STRUCTURES)->type()), 8);
    EXPECT_EQ(static_cast<int>(StructValue::GetInstance("s")->type()), 9);
    EXPECT_EQ(static_cast<int>(ListValueString::GetInstance()->type()), 20);
}

// Records which visit a value calls.
struct Recorder final : ValueVisitor {
    std::string seen;
    void VisitVoid(std::shared_ptr<VoidValue const> const&) override { seen += "void "; }
    void VisitBoolean(std::shared_ptr<BooleanValue const> const&) override { seen += "bool "; }
    void VisitInteger(std::shared_ptr<IntegerValue const> const&) override { seen += "int "; }
    void VisitDouble(std::shared_ptr<DoubleValue const> const&) override { seen += "double "; }
    void VisitDateTime(std::shared_ptr<DateTimeValue const> const&) override { seen += "datetime "; }
    void VisitString(std::shared_ptr<StringValue const> const&) override { seen += "string "; }
    void VisitStringList(std::shared_ptr<ListValueString const> const&) override { seen += "strings "; }
    void VisitReserved7(std::shared_ptr<DataValue const> const&) override { seen += "r7 "; }
    void VisitOptional(std::shared_ptr<OptionalValue const> const&) override { seen += "optional "; }
    void VisitList(std::shared_ptr<ListValue const> const&) override { seen += "list "; }
    void VisitReserved10(std::shared_ptr<DataValue const> const&) override {}
    void VisitReserved11(std::shared_ptr<DataValue const> const&) override {}
    void VisitReserved12(std::shared_ptr<DataValue const> const&) override {}
    void VisitReserved13(std::shared_ptr<DataValue const> const&) override {}
    void VisitReserved14(std::shared_ptr<DataValue const> const&) override {}
    void VisitReserved15(std::shared_ptr<DataValue const> const&) override {}
    void VisitCompound(std::shared_ptr<CompoundValue const> const& c) override { seen += "compound:" + c->name() + " "; }
};

TEST(Values, AcceptCallsTheVisitOfTheOwnKindOnce) {
    Recorder r;
    std::vector<ValuePtr> values = {VoidValue::GetInstance(),
                                    DataValue::Create(true),
                                    DataValue::Create<int64_t>(1),
                                    DataValue::Create(1.5),
                                    DataValue::Create(Ruxa::DateTime()),
                                    StringValue::GetInstance("s"),
                                    ListValueString::GetInstance(),
                                    OptionalValue::GetInstance(),
                                    ListValue::GetInstance(),
                                    StructValue::GetInstance("a"),
                                    ErrorValue::GetInstance("e")};
    for (auto const& v : values) v->accept(r);
    EXPECT_EQ(r.seen, "void bool int double datetime string strings optional list compound:a compound:e ");
}

TEST(Values, GetFieldReportsAbsentFields) {
    auto s = StructValue::GetInstance("s");
    s->SetField("a", StringValue::GetInstance("x"));
    std::list<BaseMessage> messages;
    ValuePtr out;
    EXPECT_TRUE(s->GetField("a", out, messages));
    EXPECT_EQ(out->ToString(), "x");
    EXPECT_FALSE(s->GetField("b", out, messages));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.front().args.front(), "b");
}

TEST(Values, SetFieldReplacesInPlace) {
    auto s = StructValue::GetInstance("s");
    s->SetField("a", StringValue::GetInstance("1"));
    ValuePtr* slot = &s->fields()["a"];
    s->SetField("a", StringValue::GetInstance("2"));
    EXPECT_EQ(slot, &s->fields()["a"]);
    EXPECT_EQ((*slot)->ToString(), "2");
    EXPECT_EQ(s->fields().size(), 1u);
}

TEST(Values, FieldsAreOrderedByteWise) {
    auto s = StructValue::GetInstance("s");
    for (char const* n : {"b", "a", "B", "\xc3\xa9", "ab"}) s->SetField(n, VoidValue::GetInstance());
    std::string order;
    for (auto const& f : s->fields()) order += f.first + ",";
    EXPECT_EQ(order, "B,a,ab,b,\xc3\xa9,");
}

// The inline comparison takes eight bytes at a time: a difference inside a word, past it, in the
// tail, in a high byte, or only in length must order as std::string does.
TEST(Values, NameComparisonIsStringOrder) {
    std::vector<std::string> const names = {
        "", "a", "ab", "abcdefg", "abcdefgh", "abcdefghi", "abcdefgz", "abcdefhh", "bbcdefgh",
        "abcdefghabcdefgh", "abcdefghabcdefgi", "abcdefghabcdefghx", "generic_instantiation",
        "generic_instantiatioo", "\xc3\xa9", "abcdefg\xc3", "abcdefg\x01", std::string("abc\0defgh", 9),
        std::string("abc\0defgi", 9), "ABCDEFGH"};
    auto sign = [](int c) { return (c > 0) - (c < 0); };
    for (auto const& a : names) {
        for (auto const& b : names) {
            EXPECT_EQ(sign(CompareNames(a, b)), sign(a.compare(b))) << '"' << a << "\" vs \"" << b << '"';
            EXPECT_EQ(NameOrder{}(a, b), a < b);
        }
    }
}

// A structure's field nodes come from blocks of its own, the first of them made apart or in the
// value's own allocation; a slot must stay put while the map grows past a block, and a copy
// of the map must not live in the value's blocks.
TEST(Values, FieldSlotsStayPutAndCopiesStandAlone) {
    static std::string const* const name = new std::string("s");
    std::vector<std::function<std::shared_ptr<CompoundValue>()>> const makers = {
        [] { return StructValue::GetInstance("s"); },
        [] { return StructValue::GetInstance(PermanentName(name), 2); },
        [] { return ErrorValue::GetInstance(PermanentName(name), 0); },
        [] { return ErrorValue::GetInstance(PermanentName(name), 500); },
    };
    for (std::size_t m = 0; m < makers.size(); ++m) {
        auto s = makers[m]();
        ValuePtr* first = &s->fields()["m000"];
        ValuePtr* second = &s->fields()["m001"];
        for (int i = 2; i < 60; ++i) s->SetField("m" + std::string(i < 10 ? "00" : "0") + std::to_string(i), Str("x"));
        for (int i = 10; i < 30; ++i) s->fields().erase("m0" + std::to_string(i));
        for (int i = 10; i < 30; ++i) s->SetField("n" + std::to_string(i), Str("again"));
        *first = Str("first");
        *second = Str("second");
        EXPECT_EQ(s->fields().size(), 60u) << m;
        EXPECT_EQ(Text(s->fields().at("m000")), "first") << m;
        EXPECT_EQ(Text(s->fields().at("m001")), "second") << m;
        EXPECT_EQ(Text(s->fields().at("n29")), "again") << m;
        CompoundValue::Fields copy = s->fields();
        s.reset();
        EXPECT_EQ(copy.size(), 60u) << m;
        EXPECT_EQ(Text(copy.at("m001")), "second") << m;
    }
    for (std::size_t const room : {std::size_t{0}, std::size_t{3}, std::size_t{1000}}) {
        auto list = ListValue::GetInstance(ListValue::STRUCTURES, room);
        for (int i = 0; i < 50; ++i) list->values().push_back(Str(std::to_string(i)));
        ListValue::Elements elements = list->values();
        list.reset();
        EXPECT_EQ(elements.size(), 50u) << room;
        EXPECT_EQ(Text(elements.back()), "49") << room;
    }
}

// A value's element list and field map keep their nodes in the value's own storage. Every way
// of taking one out that compiles (a copy, a move, either assignment, from either accessor) must
// give a container of its own that is still whole after the value is gone; moves and swaps that
// would take the nodes along do not compile (compile/refused.cpp).
TEST(Values, ContainersTakenOutOutliveTheirValue) {
    using Elements = ListValue::Elements;
    using Fields = CompoundValue::Fields;
    struct Taker {
        char const* form;
        std::function<Elements(ListValue&)> elements;
        std::function<Fields(CompoundValue&)> fields;
    };
    std::vector<Taker> const takers = {
        {"copy", [](ListValue& v) { Elements e = v.values(); return e; },
         [](CompoundValue& v) { Fields f = v.fields(); return f; }},
        {"move", [](ListValue& v) { Elements e = std::move(v.values()); return e; },
         [](CompoundValue& v) { Fields f = std::move(v.fields()); return f; }},
        {"copy assignment", [](ListValue& v) { Elements e; e = v.values(); return e; },
         [](CompoundValue& v) { Fields f; f = v.fields(); return f; }},
        {"move assignment", [](ListValue& v) { Elements e; e = std::move(v.values()); return e; },
         [](CompoundValue& v) { Fields f; f = std::move(v.fields()); return f; }},
        {"constant move", [](ListValue& v) { Elements e = std::move(std::as_const(v).values()); return e; },
         [](CompoundValue& v) { Fields f = std::move(std::as_const(v).fields()); return f; }},
        {"constant move assignment", [](ListValue& v) { Elements e; e = std::move(std::as_const(v).values()); return e; },
         [](CompoundValue& v) { Fields f; f = std::move(std::as_const(v).fields()); return f; }},
    };
    static std::string const* const name = new std::string("s");
    // Without room (the arena's own blocks), with room for a few, with room for all.
    std::vector<std::function<std::shared_ptr<ListValue>()>> const lists = {
        [] { return ListValue::GetInstance(ListValue::GENERIC); },
        [] { return ListValue::GetInstance(ListValue::GENERIC, 3); },
        [] { return ListValue::GetInstance(ListValue::GENERIC, 1000); },
    };
    std::vector<std::function<std::shared_ptr<CompoundValue>()>> const compounds = {
        [] { return StructValue::GetInstance("s"); },
        [] { return StructValue::GetInstance(PermanentName(name), 3); },
        [] { return ErrorValue::GetInstance(PermanentName(name), 500); },
    };
    std::string const letters = "abcdefghijkl";
    for (auto const& taker : takers) {
        for (std::size_t m = 0; m < lists.size(); ++m) {
            auto list = lists[m]();
            for (char const c : letters) list->values().push_back(Str(std::string(1, c)));
            Elements taken = taker.elements(*list);
            list.reset();
            std::string seen;
            for (auto const& e : taken) seen += Text(e);
            EXPECT_EQ(seen, "abcdefghijkl") << taker.form << ", list " << m;
            taken.push_back(Str("m"));
            taken.pop_front();
            EXPECT_EQ(Text(taken.front()) + Text(taken.back()), "bm") << taker.form << ", list " << m;
        }
        for (std::size_t m = 0; m < compounds.size(); ++m) {
            auto compound = compounds[m]();
            for (char const c : letters) compound->SetField(std::string(1, c), Str(std::string(1, c - 'a' + 'A')));
            Fields taken = taker.fields(*compound);
            compound.reset();
            std::string seen;
            for (auto const& [field, value] : taken) seen += field + Text(value);
            EXPECT_EQ(seen, "aAbBcCdDeEfFgGhHiIjJkKlL") << taker.form << ", structure " << m;
            taken["m"] = Str("M");
            taken.erase("a");
            EXPECT_EQ(taken.begin()->first + taken.rbegin()->first, "bm") << taker.form << ", structure " << m;
        }
    }
}

// The shared unset optional, and values made permanent, own nothing: taking and dropping them
// counts nothing, releasing a value that holds them leaves them whole, and they still visit.
TEST(Values, PermanentValuesOwnNothing) {
    ValuePtr const& unset = OptionalValue::GetUnsetInstance();
    EXPECT_EQ(unset.get(), OptionalValue::GetUnsetInstance().get());
    EXPECT_EQ(unset.use_count(), 0);
    ValuePtr name = PermanentValue(Str("NAME"));
    EXPECT_EQ(name.use_count(), 0);
    {
        auto holder = StructValue::GetInstance("h");
        holder->SetField("a", unset);
        holder->SetField("b", name);
        holder->SetField("c", List({unset, name}));
    }
    EXPECT_FALSE(std::static_pointer_cast<OptionalValue const>(unset)->isSet());
    EXPECT_EQ(Text(name), "NAME");
    Recorder r;
    unset->accept(r);
    name->accept(r);
    EXPECT_EQ(r.seen, "optional string ");
}

TEST(Values, OptionalValueSlotKeepsItsAddress) {
    auto o = OptionalValue::GetInstance();
    EXPECT_FALSE(o->isSet());
    ValuePtr& slot = o->value(nullptr);
    EXPECT_TRUE(o->isSet());
    slot = StringValue::GetInstance("held");
    EXPECT_EQ(o->value()->ToString(), "held");
}

TEST(Values, PrimitivesReadTheirOwnKindAndParseStrings) {
    std::list<BaseMessage> m;
    int64_t i = 0;
    EXPECT_TRUE(DataValue::Value<int64_t>(DataValue::Create<int64_t>(-5), i, m));
    EXPECT_EQ(i, -5);
    EXPECT_FALSE(DataValue::Value<int64_t>(StringValue::GetInstance("12"), i, m));
    EXPECT_TRUE(DataValue::ToPrimitive<int64_t>(StringValue::GetInstance("12"), i, m));
    EXPECT_EQ(i, 12);
    EXPECT_EQ(m.size(), 1u);

    struct Bad {
        ValuePtr value;
        bool parse;
    };
    for (auto const& [value, parse] : {Bad{StringValue::GetInstance("12x"), true}, Bad{StringValue::GetInstance(""), true},
                                       Bad{StringValue::GetInstance("99999999999999999999"), true},
                                       Bad{DataValue::Create(true), true}, Bad{nullptr, true}, Bad{nullptr, false}}) {
        std::list<BaseMessage> messages;
        int64_t out = 0;
        EXPECT_FALSE(parse ? DataValue::ToPrimitive<int64_t>(value, out, messages)
                           : DataValue::Value<int64_t>(value, out, messages));
        EXPECT_EQ(messages.size(), 1u);
    }

    bool b = false;
    EXPECT_TRUE(DataValue::ToPrimitive<bool>(StringValue::GetInstance("true"), b, m));
    EXPECT_TRUE(b);
    double d = 0;
    EXPECT_TRUE(DataValue::ToPrimitive<double>(StringValue::GetInstance("2.5"), d, m));
    EXPECT_EQ(d, 2.5);
    Ruxa::DateTime t;
    EXPECT_TRUE(DataValue::ToPrimitive<Ruxa::DateTime>(StringValue::GetInstance("2026-12-27T10:20:30.5Z"), t, m));
    EXPECT_EQ(t, Ruxa::DateTime(2026, 12, 27, 10, 20, 30, 500));
    EXPECT_FALSE(DataValue::ToPrimitive<Ruxa::DateTime>(StringValue::GetInstance("2026-02-30T00:00:00Z"), t, m));
}

TEST(Values, TextForm) {
    auto s = StructValue::GetInstance("com.x.s");
    s->SetField("name", StringValue::GetInstance("a \"b\""));
    auto list = ListValue::GetInstance(ListValue::STRUCTURES);
    list->values().push_back(DataValue::Create<int64_t>(1));
    list->values().push_back(OptionalValue::GetInstance());
    s->SetField("list", list);
    auto strings = ListValueString::GetInstance();
    strings->Append("x");
    s->SetField("strings", strings);
    s->SetField("opt", OptionalValue::GetInstance(DataValue::Create(true)));
    s->SetField("empty", nullptr);
    EXPECT_EQ(s->ToString(), "com.x.s{empty: null, list: [1, unset], name: \"a \\\"b\\\"\", opt: optional(true), "
                             "strings: [\"x\"]}");
    EXPECT_EQ(StringValue::GetInstance("plain")->ToString(), "plain");
}

// Inside a value, texts are quoted: the named escapes, every other byte below 0x20 as \u00XX,
// all else as it is. An error's text form says that it is one.
TEST(Values, TextFormOfTextsAndErrors) {
    EXPECT_EQ(Text(RuxaTest::List({Str(std::string("\x01\x1f\x20\x7f\t\n\r\"\\", 9)), Str("")})),
              "[\"\\u0001\\u001f \x7f\\t\\n\\r\\\"\\\\\", \"\"]");
    EXPECT_EQ(Text(ErrorValue::GetInstance("com.x.e")), "error com.x.e{}");
    EXPECT_EQ(Text(StructValue::GetInstance("com.x.s")), "com.x.s{}");
    auto error = ErrorValue::GetInstance("com.x.e");
    error->SetField("inner", StructValue::GetInstance("com.x.s"));
    EXPECT_EQ(Text(error), "error com.x.e{inner: com.x.s{}}");
}

// Every date-time writes its milliseconds in three digits.
TEST(Values, DateTimeTextForm) {
    struct Case {
        Ruxa::DateTime value;
        char const* text;
    };
    for (auto const& c : {Case{Ruxa::DateTime(2026, 1, 2, 3, 4, 5, 7), "2026-01-02T03:04:05.007Z"},
                          Case{Ruxa::DateTime(999, 12, 31, 23, 59, 60, 40), "0999-12-31T23:59:60.040Z"},
                          Case{Ruxa::DateTime(2026, 6, 30, 12, 0, 0, 999), "2026-06-30T12:00:00.999Z"},
                          Case{Ruxa::DateTime(), "1970-01-01T00:00:00.000Z"},
                          // Not valid, and written whole all the same: the text a refusal quotes.
                          Case{Ruxa::DateTime(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN),
                               "-2147483648--2147483648--2147483648T-2147483648:-2147483648:-2147483648.-2147483648Z"}}) {
        EXPECT_EQ(c.value.ToString(), c.text);
        EXPECT_EQ(Text(DataValue::Create(c.value)), c.text);
    }
}

TEST(Values, ErrorValueCarriesMessagesAsLocalizableMessages) {
    std::list<BaseMessage> messages{BaseMessage("id.one", "text one", {"a"})};
    auto e = ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found", messages);
    ASSERT_TRUE(e->messages());
    ASSERT_EQ(e->messages()->values().size(), 1u);
    EXPECT_EQ(e->messages()->values().front()->ToString(),
              "com.zelkor.ruxa.std.localizable_message{args: [\"a\"], default_message: \"text one\", id: \"id.one\", "
              "localized: unset, params: unset}");
    EXPECT_FALSE(ErrorValue::GetInstance("e")->messages());
}

// A container the program lends through a pointer whose deleter frees nothing (a constant of
// its own) keeps what it holds when what holds it goes, whichever container held it.
TEST(Values, AValueLentThroughAPointerOfItsOwnKeepsWhatItHolds) {
    StructValue structure(std::string("constant"));
    structure.SetField("a", StringValue::GetInstance(std::string("kept")));
    ListValue list(ListValue::GENERIC);
    list.values().push_back(StringValue::GetInstance(std::string("kept")));
    OptionalValue optional;
    optional.value(StringValue::GetInstance(std::string("kept")));
    auto const lend = [](DataValue const& constant) { return ValuePtr(&constant, [](DataValue const*) {}); };
    struct Holder {
        char const* what;
        std::function<ValuePtr(ValuePtr)> hold;
    };
    Holder const holders[] = {
        {"a list", [](ValuePtr v) -> ValuePtr {
             auto l = ListValue::GetInstance();
             l->values().push_back(std::move(v));
             return l;
         }},
        {"a structure", [](ValuePtr v) -> ValuePtr {
             auto s = StructValue::GetInstance(std::string("holder"));
             s->SetField("lent", std::move(v));
             return s;
         }},
        {"an optional", [](ValuePtr v) -> ValuePtr { return OptionalValue::GetInstance(std::move(v)); }},
    };
    for (auto const& holder : holders) {
        SCOPED_TRACE(holder.what);
        for (DataValue const* constant : {static_cast<DataValue const*>(&structure),
                                          static_cast<DataValue const*>(&list),
                                          static_cast<DataValue const*>(&optional)}) {
            ValuePtr held = holder.hold(holder.hold(lend(*constant)));
            held.reset();
        }
    }
    EXPECT_EQ(Text(lend(structure)), "constant{a: \"kept\"}");
    EXPECT_EQ(Text(lend(list)), "[\"kept\"]");
    EXPECT_EQ(Text(lend(optional)), "optional(\"kept\")");
}

// A value nested far deeper than any recursive walk survives.
// With `beside`, each level's structure also holds a small list in a field before the chain's,
// so a release walks into it and must come back for the chain.
// A chain of `depth` lists of one structure each, the structure's optional `next` leading on;
// `beside`, when set, names a small list each structure also holds, sorting before the chain
// ("a") or after it ("z"): the walk must come back to a structure whichever side it is on.
ValuePtr DeepValue(int depth, char const* beside = nullptr) {
    ValuePtr v = StringValue::GetInstance("leaf");
    for (int i = 0; i < depth; ++i) {
        auto s = StructValue::GetInstance("n");
        if (beside) {
            auto small = ListValue::GetInstance();
            small->values().push_back(StringValue::GetInstance("x"));
            s->SetField(beside, std::move(small));
        }
        s->SetField("next", OptionalValue::GetInstance(std::move(v)));
        auto l = ListValue::GetInstance();
        l->values().push_back(std::move(s));
        v = std::move(l);
    }
    return v;
}

TEST(Values, DeepValuesPrintAndReleaseWithoutRecursion) {
    // On a thread with a small stack: a recursive walk would overflow it.
    struct Case {
        char const* beside;
        char const* head;
    };
    for (Case const& c : {Case{nullptr, "[n{next: opt"}, Case{"a", "[n{a: [\"x\"],"}, Case{"z", "[n{next: opt"}}) {
        SCOPED_TRACE(c.beside ? std::string("a list beside the chain, as ") + c.beside : "the chain alone");
        std::string head;
        bool done = false;
        RuxaTest::RunOnStack(256 * 1024, [&] {
            ValuePtr v = DeepValue(200000, c.beside);
            head = v->ToString().substr(0, 12);
            v.reset();
            done = true;
        });
        EXPECT_TRUE(done);
        EXPECT_EQ(head, c.head);
    }
}

// A release takes apart in place only what nothing else holds. A pointer that aliases another
// owner counts that owner: the value it points at may still be held elsewhere, and stays whole.
TEST(Values, AReleaseLeavesAValueHeldThroughAnAliasWhole) {
    ValuePtr const inner = List({List({Str("a")}), Str("b")});
    ValuePtr alias(std::make_shared<int>(0), inner.get());
    {
        ValuePtr outer = List({alias});
        alias.reset();
    }
    EXPECT_EQ(Text(inner), "[[\"a\"], \"b\"]");
}

}  // namespace
