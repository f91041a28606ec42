// What the library does when memory runs out: deep structures and message builders are released
// on a small stack even with no memory left for the release's work list (what nothing else holds
// is freed, whole; what another owner holds stays as it was), a message is whole or not made at
// all, and a client whose answer cannot be read is still answered. This program has its own
// operator new, which can be told to fail.
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/data/localizable.h>
#include <ruxa/format/message.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/std.h>
#include <ruxa/packages/std_errors.h>
#include <ruxa/packages/std_introspection.h>
#include <ruxa/packages/test_chains.h>
#include <ruxa/services/stub.h>

#include "provider.h"
#include "services.h"
#include "support.h"

namespace {

// Blocks made and not yet freed, on every thread.
std::atomic<long> gLive{0};
// How many more allocations this thread may make; negative for no limit.
thread_local long tAllowed = -1;
// How many allocations this thread makes before one fails, once; negative for none.
thread_local long tFailAfter = -1;
// How many allocations `tAllowed` has refused on this thread.
thread_local long tRefused = 0;
// The C heap refuses this thread too (what the C library takes for itself comes from there).
thread_local bool tNoCHeap = false;
// The C heap's blocks count against `tAllowed` too, as operator new's do.
thread_local bool tCHeapCounts = false;

}  // namespace

// A sanitizer's heap is its own, and keeps no blocks for later: the C heap is refused only
// without one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define RUXA_TEST_OWN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define RUXA_TEST_OWN_HEAP 1
#endif
#ifndef RUXA_TEST_OWN_HEAP
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* calloc(std::size_t count, std::size_t size) {
    if (tNoCHeap) return nullptr;
    if (tCHeapCounts && tAllowed == 0) {
        ++tRefused;
        return nullptr;
    }
    if (tCHeapCounts && tAllowed > 0) --tAllowed;
    return __libc_calloc(count, size);
}
#endif

void* operator new(std::size_t size) {
    if (tAllowed == 0) {
        ++tRefused;
        throw std::bad_alloc();
    }
    if (tAllowed > 0) --tAllowed;
    if (tFailAfter == 0) {
        tFailAfter = -1;
        throw std::bad_alloc();
    }
    if (tFailAfter > 0) --tFailAfter;
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    gLive.fetch_add(1, std::memory_order_relaxed);
    return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
    if (!p) return;
    gLive.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

using namespace Com::Zelkor::Ruxa::Std;
namespace Meta = Com::Zelkor::Ruxa::Metadata::Metamodel;

using RuxaTest::kSmallStack;
constexpr int kDepth = RuxaTest::kNativeDepth;

// Releases what `release` drops on a small stack, with `allowed` allocations left to it (the
// release's work list gets that many blocks, then no more).
void ReleaseWithout(long allowed, std::function<void()> const& release) {
    RuxaTest::RunOnStack(kSmallStack, [&] {
        tAllowed = allowed;
        release();
        tAllowed = -1;
    });
}

// LocalizationParam.l -> NestedLocalizableMessage.params -> LocalizationParam ..., each message's
// parameters `p` (the chain) and `side`, a short chain of `side` levels, ending in "leaf".
std::shared_ptr<LocalizationParam const> Chain(int depth, int side = 0) {
    auto leaf = std::make_shared<LocalizationParam>();
    leaf->s(std::string("leaf"));
    std::shared_ptr<LocalizationParam const> current = leaf;
    for (int i = 0; i < depth; ++i) {
        std::map<std::string, std::shared_ptr<LocalizationParam const>> params{{"p", current}};
        if (side) params.emplace("side", Chain(side));
        auto nested = std::make_shared<NestedLocalizableMessage>("level");
        nested->params(params);
        auto param = std::make_shared<LocalizationParam>();
        param->l(std::shared_ptr<NestedLocalizableMessage const>(nested));
        current = param;
    }
    return current;
}

// The same structure as a conversion makes it from a peer's value: the structures a release
// may take apart in place.
// Made on a thread of its own, whose blocks kept for later go with it: what this thread holds is
// then the structure alone.
template <class T>
std::shared_ptr<T const> AsReceived(std::function<std::shared_ptr<T const>()> const& make) {
    std::shared_ptr<T> received;
    RuxaTest::RunOnStack(std::size_t{8} << 20, [&] {
        Ruxa::Data::ValuePtr value;
        std::list<Ruxa::BaseMessage> messages;
        EXPECT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(*make(), &value, messages));
        received = Ruxa::Data::MakeNative<T>();
        EXPECT_TRUE(Ruxa::Data::ValueToNativeAdapter::Adapt(value, received.get(), messages));
    });
    return received;
}

int ChainDepth(std::shared_ptr<LocalizationParam const> param) {
    int depth = 0;
    for (; param->l(); ++depth) param = param->l()->params()->at("p");
    return param->s() && *param->s() == "leaf" ? depth : -1;
}

// A map type nested `depth` levels through its value type, each level's key type a map of
// strings: two slots of a structure in turn, the first taken apart before the second.
std::shared_ptr<Meta::Type const> MapTypes(int depth) {
    auto builtin = [] {
        auto t = std::make_shared<Meta::Type>(Meta::TypeEnumerations::Category::BUILTIN);
        t->builtinType(Meta::TypeEnumerations::BuiltinType(Meta::TypeEnumerations::BuiltinType::STRING));
        return std::shared_ptr<Meta::Type const>(t);
    };
    auto map = [](std::shared_ptr<Meta::Type const> key, std::shared_ptr<Meta::Type const> value) {
        auto g = std::make_shared<Meta::GenericInstantiation>(
            Meta::GenericInstantiationEnumerations::GenericType::MAP);
        g->mapKeyType(key).mapValueType(value);
        auto t = std::make_shared<Meta::Type>(Meta::TypeEnumerations::Category::GENERIC);
        t->genericInstantiation(std::shared_ptr<Meta::GenericInstantiation const>(g));
        return std::shared_ptr<Meta::Type const>(t);
    };
    auto current = builtin();
    for (int i = 0; i < depth; ++i) current = map(map(builtin(), builtin()), current);
    return current;
}

struct NativeCase {
    char const* what;
    long allowed;
    int side;
};

// Each chain released with no memory at all, and with a few blocks and then none: the part of it
// another owner holds is still whole, and once that goes too every block it took has come back.
TEST(DeepValuesWithoutMemory, StructuresAreReleasedWholeAndWhatOthersHoldIsKept) {
    // A conversion makes the names it shares once, for good: made here, they are not counted.
    AsReceived<LocalizationParam>([] { return Chain(2, 2); });
    AsReceived<Meta::Type>([] { return MapTypes(2); });
    for (auto const& c : {NativeCase{"a chain, no memory", 0, 0}, NativeCase{"a chain, a few blocks", 3, 0},
                          NativeCase{"a chain with side chains, no memory", 0, 2},
                          NativeCase{"a chain with side chains, a few blocks", 3, 2}}) {
        SCOPED_TRACE(c.what);
        int const depth = c.side ? kDepth / 8 : kDepth;
        long const before = gLive.load();
        auto chain = AsReceived<LocalizationParam>([&] { return Chain(depth, c.side); });
        // The lower half is held here too.
        std::shared_ptr<LocalizationParam const> lower = chain;
        for (int i = 0; i < depth / 2; ++i) lower = lower->l()->params()->at("p");
        ReleaseWithout(c.allowed, [&] { chain.reset(); });
        EXPECT_EQ(ChainDepth(lower), depth - depth / 2);
        ReleaseWithout(c.allowed, [&] { lower.reset(); });
        EXPECT_EQ(gLive.load(), before);
    }
    // Two slots of one structure, with no memory.
    long const before = gLive.load();
    auto types = AsReceived<Meta::Type>([] { return MapTypes(kDepth / 4); });
    ReleaseWithout(0, [&] { types.reset(); });
    EXPECT_EQ(gLive.load(), before);
}

// A structure reached through an alias (a pointer with another owner's count) or through a
// pointer with a deleter of its own is only let go: the chain it leads to, held elsewhere, stays.
TEST(DeepValuesWithoutMemory, StructuresReachedThroughAnotherOwnersPointerAreKept) {
    struct Holder {
        std::shared_ptr<LocalizationParam const> param;
    };
    auto const kept = AsReceived<LocalizationParam>([] { return Chain(1000); });
    for (bool const alias : {true, false}) {
        SCOPED_TRACE(alias ? "an alias" : "a deleter that does nothing");
        auto holder = std::make_shared<Holder>(Holder{kept});
        auto through = alias ? std::shared_ptr<LocalizationParam const>(holder, holder->param.get())
                             : std::shared_ptr<LocalizationParam const>(kept.get(), [](LocalizationParam const*) {});
        holder.reset();
        auto nested = std::make_shared<NestedLocalizableMessage>("top");
        nested->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", std::move(through)}});
        auto top = std::make_shared<LocalizationParam>();
        top->l(std::shared_ptr<NestedLocalizableMessage const>(std::move(nested)));
        ReleaseWithout(0, [&] { top.reset(); });
        EXPECT_EQ(ChainDepth(kept), 1000);
    }
}

// A peer's deep message made into a builder and back into a message, as a provider passes a
// peer's message on: what the library made of it is released whole with no memory left.
// The first block a thread keeps for later may come from a release with no memory left at all:
// keeping it takes none, and the thread ends normally, every block back.
// A chain of one structure type through its own list or map members: the deep part in a list
// after a short sibling, or in a map after a short entry, or each in turn.
enum class Through { List, Map, Both };
std::shared_ptr<RuxaTest::Chains::Node const> NodeChain(int depth, Through through) {
    using RuxaTest::Chains::Node;
    auto leaf = [] {
        auto n = std::make_shared<Node>();
        n->label(std::string("leaf"));
        return std::shared_ptr<Node const>(n);
    };
    std::shared_ptr<Node const> current = leaf();
    for (int i = 0; i < depth; ++i) {
        auto above = std::make_shared<Node>();
        if (through == Through::List || (through == Through::Both && i % 2 == 0))
            above->children({leaf(), std::move(current)});
        else
            above->named({{"a", leaf()}, {"b", std::move(current)}});
        current = std::move(above);
    }
    return current;
}

int NodeDepth(std::shared_ptr<RuxaTest::Chains::Node const> node) {
    int depth = 0;
    for (; !node->label(); ++depth) node = node->children().empty() ? node->named().at("b") : node->children().back();
    return *node->label() == "leaf" ? depth : -1;
}

// A structure whose nested structures sit in list or map members is taken apart through them too.
TEST(DeepValuesWithoutMemory, StructuresNestedThroughListsAndMapsAreReleasedWhole) {
    AsReceived<RuxaTest::Chains::Node>([] { return NodeChain(2, Through::Both); });
    for (auto const& [what, through] : {std::pair{"through list members", Through::List},
                                        std::pair{"through map members", Through::Map},
                                        std::pair{"through each in turn", Through::Both}}) {
        SCOPED_TRACE(what);
        long const before = gLive.load();
        auto chain = AsReceived<RuxaTest::Chains::Node>([through = through] { return NodeChain(kDepth, through); });
        ASSERT_EQ(NodeDepth(chain), kDepth);
        ReleaseWithout(0, [&] { chain.reset(); });
        EXPECT_EQ(gLive.load(), before);
    }
}

// Blocks freed as a thread ends, once its kept blocks are gone (here from a thread-specific value
// of the program's own, released after them), go back to the heap: nothing is kept for a thread
// that no longer runs.
TEST(DeepValuesWithoutMemory, BlocksFreedAfterAThreadsListsWentAreNotKept) {
    if (!Ruxa::Data::Storage::KeepsBlocks()) GTEST_SKIP() << "blocks are not kept under a memory checker";
    struct Late {
        std::shared_ptr<LocalizationParam const> held;
        int rounds = 0;
    };
    static pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void* p) {
                                     auto* late = static_cast<Late*>(p);
                                     // The lists go in the first round, whatever the order of the
                                     // keys: this one asks for a second.
                                     if (late->rounds++ == 0) {
                                         pthread_setspecific(key, late);
                                         return;
                                     }
                                     late->held.reset();
                                 }),
              0);
    AsReceived<LocalizationParam>([] { return Chain(2); });
    long const before = gLive.load();
    {
        Late late;
        late.held = AsReceived<LocalizationParam>([] { return Chain(1000); });
        std::thread([&late] {
            // A block kept first, so that the thread's lists are in use when it ends.
            Ruxa::Data::MakeNative<LocalizationParam>()->s(std::string("a text long enough to be a block of its own"));
            pthread_setspecific(key, &late);
        }).join();
        EXPECT_EQ(late.rounds, 2);
        EXPECT_FALSE(late.held);
    }
    pthread_key_delete(key);
    EXPECT_EQ(gLive.load(), before);
}

TEST(DeepValuesWithoutMemory, AThreadsFirstReleaseTakesNoMemory) {
    long const before = gLive.load();
    {
        // Made on a thread of its own, whose blocks kept for later go with it.
        std::shared_ptr<LocalizationParam const> held;
        std::thread([&held] {
            auto param = Ruxa::Data::MakeNative<LocalizationParam>();
            param->s(std::string("a text long enough to be a block of its own"));
            held = std::move(param);
        }).join();
        std::thread([&held] {
            tAllowed = 0;
            tNoCHeap = true;
            held.reset();
            tNoCHeap = false;
            tAllowed = -1;
        }).join();
        EXPECT_FALSE(held);
    }
    EXPECT_EQ(gLive.load(), before);
}

TEST(DeepValuesWithoutMemory, AMessageMadeFromAPeersMessageIsReleasedWhole) {
    // Made on a thread of its own, whose blocks kept for later go with it.
    auto const passedOn = [](int depth) {
        std::shared_ptr<LocalizableMessage> made;
        RuxaTest::RunOnStack(std::size_t{8} << 20, [&] {
            auto const received = AsReceived<LocalizableMessage>([depth] {
                auto m = std::make_shared<LocalizableMessage>("top", "", std::list<std::string>{});
                m->params(std::map<std::string, std::shared_ptr<LocalizationParam const>>{{"p", Chain(depth)}});
                return std::shared_ptr<LocalizableMessage const>(m);
            });
            auto const builder = Ruxa::L10n::LocalizableMessageHelpers::NamedMsgBuilderFromLocalizableMessage(*received);
            std::error_code ec;
            made = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(Ruxa::L10n::Localizer(), builder,
                                                                        Ruxa::L10n::LocaleSpec(), ec);
        });
        return made;
    };
    passedOn(2);  // what the first rendering makes once for the program is made by now
    long const before = gLive.load();
    auto made = passedOn(kDepth / 10);
    ASSERT_TRUE(made && made->params());
    EXPECT_EQ(ChainDepth(made->params()->at("p")), kDepth / 10);
    ReleaseWithout(0, [&] { made.reset(); });
    EXPECT_EQ(gLive.load(), before);
}

// Named and positional builders in turn, each the argument of the one above it, with `width`
// arguments a builder: the chain's in the middle, the others short chains of their own, and the
// first and last arguments holding a builder in both slots.
Ruxa::MsgArgument Builders(int depth, std::size_t width) {
    Ruxa::MsgArgument argument(std::string("leaf"));
    auto both = [] {
        Ruxa::MsgArgument a = RuxaTest::MessageChain(true, 2);
        a.positional = RuxaTest::MessageChain(false, 2).positional;
        return a;
    };
    for (int i = 0; i < depth; ++i) {
        std::vector<Ruxa::MsgArgument> args;
        for (std::size_t k = 0; k < width; ++k) args.push_back(k == width / 2 ? std::move(argument) : both());
        if (i % 2) {
            auto named = Ruxa::MakeBuilder<Ruxa::NamedMessageBuilder>("level");
            for (std::size_t k = 0; k < width; ++k) named->args.emplace("a" + std::to_string(k), std::move(args[k]));
            argument = Ruxa::MsgArgument(std::shared_ptr<Ruxa::NamedMessageBuilder const>(named));
        } else {
            argument = Ruxa::MsgArgument(std::shared_ptr<Ruxa::PositionalMessageBuilder const>(
                Ruxa::MakeBuilder<Ruxa::PositionalMessageBuilder>("level", std::string(), std::move(args))));
        }
    }
    return argument;
}

// The builders below `argument` along the chain, or -1 when its end is not the leaf.
int BuilderDepth(Ruxa::MsgArgument const* argument, std::size_t width) {
    int depth = 0;
    for (;; ++depth) {
        if (argument->named) {
            argument = &argument->named->args.at("a" + std::to_string(width / 2));
        } else if (argument->positional) {
            argument = &argument->positional->args.at(width / 2);
        } else {
            return argument->text == "leaf" ? depth : -1;
        }
    }
}

// A builder reached through an alias, or lent through a pointer whose deleter frees nothing, is
// only let go: the builders it leads to, held elsewhere, stay.
TEST(DeepValuesWithoutMemory, BuildersReachedThroughAnotherOwnersPointerAreKept) {
    struct Holder {
        std::shared_ptr<Ruxa::NamedMessageBuilder const> builder;
    };
    Ruxa::NamedMessageBuilder lent("lent");
    lent.args.emplace("a0", Builders(1000, 1));
    struct Case {
        char const* what;
        Ruxa::MsgArgument const* kept;  // what stays, 1,000 levels deep
        std::function<std::shared_ptr<Ruxa::NamedMessageBuilder const>()> pointer;
    };
    Ruxa::MsgArgument const chain = Builders(1000, 1);
    Case const cases[] = {
        {"an alias", &chain,
         [&chain] {
             auto holder = std::make_shared<Holder>(Holder{chain.named});
             return std::shared_ptr<Ruxa::NamedMessageBuilder const>(holder, holder->builder.get());
         }},
        {"lent, with a deleter that frees nothing", &lent.args.at("a0"),
         [&lent] { return std::shared_ptr<Ruxa::NamedMessageBuilder const>(&lent, [](auto const*) {}); }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        auto top = Ruxa::MakeBuilder<Ruxa::NamedMessageBuilder>("top");
        top->args.emplace("a0", Ruxa::MsgArgument(c.pointer()));
        ReleaseWithout(0, [&] { top.reset(); });
        EXPECT_EQ(BuilderDepth(c.kept, 1), 1000);
    }
}

TEST(DeepValuesWithoutMemory, BuildersAreReleasedWholeAndWhatOthersHoldIsKept) {
    struct Case {
        char const* what;
        long allowed;
        std::size_t width;
    };
    for (auto const& c : {Case{"one argument each, no memory", 0, 1}, Case{"one argument each, a few blocks", 3, 1},
                          Case{"three arguments each, no memory", 0, 3},
                          Case{"three arguments each, a few blocks", 3, 3}}) {
        SCOPED_TRACE(c.what);
        int const depth = c.width > 1 ? kDepth / 16 : kDepth;
        long const before = gLive.load();
        Ruxa::MsgArgument top = Builders(depth, c.width);
        // A builder half way down is held here too.
        Ruxa::MsgArgument const* walk = &top;
        for (int i = 0; i < depth / 2; ++i)
            walk = walk->named ? &walk->named->args.at("a" + std::to_string(c.width / 2))
                               : &walk->positional->args.at(c.width / 2);
        Ruxa::MsgArgument lower = *walk;
        ReleaseWithout(c.allowed, [&] { top = Ruxa::MsgArgument(); });
        EXPECT_EQ(BuilderDepth(&lower, c.width), depth - depth / 2);
        ReleaseWithout(c.allowed, [&] { lower = Ruxa::MsgArgument(); });
        EXPECT_EQ(gLive.load(), before);
    }
}

// A message made while memory runs out is whole, or not made: the allocation that fails comes
// at each place in turn.
TEST(WithoutMemory, AMessageIsWholeOrNotMadeAtAll) {
    std::string const name = "::Com::Zelkor::Ruxa::Std::Introspection::ServiceSvc::GetMethod::Input";
    int failures = 0;
    for (long k = 0; k < 100; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        std::string text;
        std::list<std::string> args;
        tFailAfter = k;
        try {
            Ruxa::BaseMessage message("ruxa.data.compound.field.extra", "Structure {} carries the undeclared field '{}'.",
                                      name, std::string("x0"));
            bool const failed = tFailAfter < 0;
            tFailAfter = -1;
            if (!failed) break;  // nothing failed: every place has been tried
            text = message.text;
            args = message.args;
        } catch (std::bad_alloc const&) {
            tFailAfter = -1;
            ++failures;
            continue;
        }
        ++failures;
        EXPECT_EQ(text, "Structure " + name + " carries the undeclared field 'x0'.");
        EXPECT_EQ(args, (std::list<std::string>{name, "x0"}));
    }
    tFailAfter = -1;
    EXPECT_GT(failures, 3);
}

// A client's stub reads an answer that is a text where an `Info` is due, and refuses it. With
// the allocation that fails at each place in turn, its caller is answered once, with the refusal
// or with internal_server_error, and nothing leaves the stub: the call is already finished for the
// invoker, which would drop an error of its own.
TEST(WithoutMemory, AClientThatCannotRefuseAnAnswerIsStillAnswered) {
    using Info = Com::Zelkor::Ruxa::Std::Introspection::ServiceSvc::Info;
    using Result = Ruxa::AsyncResult<std::shared_ptr<Info const>>;
    std::string const invalid = "com.zelkor.ruxa.std.errors.invalid_argument";
    std::string const internal = "com.zelkor.ruxa.std.errors.internal_server_error";
    auto const report = Ruxa::Core::MethodResult::GetInstance(Ruxa::Data::StringValue::GetInstance(std::string("not an info")));
    int failures = 0;
    bool refusedWhole = false;
    for (long k = 0; k < 1000; ++k) {
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        int answers = 0;
        std::string name;
        long left = -2;  // what was left of the countdown when the answer came: negative once it failed
        Result const result{Result::Callback([&](auto const&, auto const& error, auto const&) {
            left = tFailAfter;
            tFailAfter = -1;
            ++answers;
            name = error ? error->name() : "a value";
        })};
        Ruxa::Stub::AsyncResultWrapper::ResultWrapper<std::shared_ptr<Info const>, Result> const wrapper{result};
        // Once whole first, so that each round starts from the same blocks kept for later and
        // the k-th allocation is the same one each time.
        Result const warmUp{Result::Callback([](auto const&, auto const&, auto const&) {})};
        Ruxa::Stub::AsyncResultWrapper::ResultWrapper<std::shared_ptr<Info const>, Result>{warmUp}(report, Ruxa::Progress{},
                                                                                                  {});
        bool escaped = false;
        tFailAfter = k;
        try {
            wrapper(report, Ruxa::Progress{}, {});
        } catch (std::bad_alloc const&) {
            escaped = true;
        }
        if (answers == 0) left = tFailAfter;
        tFailAfter = -1;
        bool const failed = left < 0;
        EXPECT_FALSE(escaped);
        EXPECT_EQ(answers, 1);
        EXPECT_TRUE(name == invalid || name == internal) << name;
        if (!failed) {
            refusedWhole = true;
            break;  // the whole refusal: no failure came
        }
        ++failures;
    }
    EXPECT_TRUE(refusedWhole);
    EXPECT_GT(failures, 3);
}

// A result object's first completion, for a type no result object had before, takes no memory:
// disarming it needs none.
TEST(WithoutMemory, AResultObjectCompletesWithoutMemory) {
    struct Unseen {
        int v;
    };
    int sum = 0;
    auto const add = [&sum](auto const& v, auto const&, auto const&) { sum += v ? v->v : 100; };
    Ruxa::AsyncResult<Unseen> const result{Ruxa::AsyncResult<Unseen>::Callback(add)};
    Ruxa::AsyncStreamResult<Unseen> const element{Ruxa::AsyncStreamResult<Unseen>::Callback(add)};
    std::function<void()> const complete = [&] {
        result(Unseen{1});
        element(Unseen{2});
    };
    tRefused = 0;
    tAllowed = 0;
    try {
        complete();
    } catch (std::bad_alloc const&) {
    }
    tAllowed = -1;
    EXPECT_EQ(tRefused, 0);
    EXPECT_EQ(sum, 3);
}

// Keeps the report of each call it is given, for the test to answer.
class Keeps final : public RuxaTest::BareMethod {
public:
    Keeps() : BareMethod("keep") {}
    void Invoke(Ruxa::Data::ValuePtr const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                Ruxa::Core::AsyncApiResultCb const& callback) const override {
        kept = callback;
    }
    mutable Ruxa::Core::AsyncApiResultCb kept;
};

// A report after a call's final answer is dropped, from whichever copy of the reporter, even
// when there is no memory left to queue it (which would be needed only to deliver it).
TEST(WithoutMemory, AReportAfterTheFinalAnswerIsDroppedWithoutMemory) {
    auto const method = std::make_shared<Keeps>();
    auto const id = std::make_shared<Ruxa::Core::InterfaceIdentifier const>("test.keeps");
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(Ruxa::Provider::AsyncApiInterface::GetInstance(id, {method}));
    struct Case {
        char const* what;
        bool withContinuation;
    };
    for (Case const c : {Case{"progress", false}, Case{"progress with a way to more", true}}) {
        SCOPED_TRACE(c.what);
        int reports = 0;
        invoker->Invoke(Ruxa::Core::MethodIdentifier::GetInstance(id, "keep"), nullptr,
                        Ruxa::Core::AsyncActivation::GetInstance(), [&reports](auto const&, auto const&, auto&&) { ++reports; });
        auto const reporter = method->kept;
        reporter(Ruxa::Core::MethodResult::GetInstance(RuxaTest::Str("done")), Ruxa::Progress{}, {});
        Ruxa::Core::AsyncApiResultCb::Continuation more;
        if (c.withContinuation) more = [](std::shared_ptr<Ruxa::Core::AsyncApiResultCb>) {};
        bool threw = false;
        tAllowed = 0;
        try {
            reporter(nullptr, Ruxa::Progress{1, 2, 0}, std::move(more));
        } catch (std::bad_alloc const&) {
            threw = true;
        }
        tAllowed = -1;
        EXPECT_FALSE(threw);
        EXPECT_EQ(reports, 1);
        method->kept = nullptr;
    }
}

// A value that takes memory to be moved as well as copied (it has no move of its own), answered
// with no memory left, by reference or moved: the call is answered with internal_server_error.
TEST(WithoutMemory, AnAnswerThatCannotBeMadeIsAnInternalServerError) {
    struct Heavy {
        std::string text = std::string(64, 'x');
        Heavy() = default;
        Heavy(Heavy const& other) : text(other.text) {}
    };
    std::string const internal = "com.zelkor.ruxa.std.errors.internal_server_error";
    int internals = 0;
    int others = 0;
    auto const record = [&](auto const& v, auto const& e, auto const&) {
        if (!v && e && e->name() == internal)
            ++internals;
        else
            ++others;
    };
    Ruxa::AsyncResult<Heavy> const byReference{Ruxa::AsyncResult<Heavy>::Callback(record)};
    Ruxa::AsyncResult<Heavy> const moved{Ruxa::AsyncResult<Heavy>::Callback(record)};
    Ruxa::AsyncStreamResult<Heavy> const element{Ruxa::AsyncStreamResult<Heavy>::Callback(record)};
    Heavy const kept;
    Heavy movable;
    bool threw = false;
    tAllowed = 0;
    try {
        byReference(kept);
        moved(std::move(movable));
        element(kept);
    } catch (std::bad_alloc const&) {
        threw = true;
    }
    tAllowed = -1;
    EXPECT_FALSE(threw);
    EXPECT_EQ(internals, 3);
    EXPECT_EQ(others, 0);
}

// Says that a call reached the provider's side, then hands it to the binding's method.
class Entered final : public Ruxa::Provider::AsyncApiMethod {
public:
    Entered(std::shared_ptr<Ruxa::Provider::AsyncApiMethod const> inner, bool& entered)
        : inner_(std::move(inner)), entered_(entered) {}
    std::string const& methodName() const override { return inner_->methodName(); }
    std::shared_ptr<Ruxa::Core::MethodDefinition> definition(
        std::shared_ptr<Ruxa::Core::InterfaceIdentifier const> const& interface) const override {
        return inner_->definition(interface);
    }
    Ruxa::Data::DefinitionPtr inputDefinition() const override { return inner_->inputDefinition(); }
    Ruxa::Data::DefinitionPtr outputDefinition() const override { return inner_->outputDefinition(); }
    std::list<Ruxa::Data::DefinitionPtr> const& errorDefinitions() const override { return inner_->errorDefinitions(); }
    std::list<Ruxa::Data::DefinitionPtr> errorDefinitionList() const override { return inner_->errorDefinitionList(); }
    void Invoke(Ruxa::Data::ValuePtr const& input, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::Core::AsyncApiResultCb const& callback) const override {
        entered_ = true;
        inner_->Invoke(input, activation, callback);
    }

private:
    std::shared_ptr<Ruxa::Provider::AsyncApiMethod const> inner_;
    bool& entered_;
};

// Get answers with an info: at once, or for the id "later" when asked after the call returned,
// or by throwing for the id "throw". List answers with two names.
class Answering final : public Introspection::ServiceSvc::AsyncServiceInterface {
public:
    using InfoResult = Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>>;
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        if (listLater) {
            pendingNames_ = std::make_shared<Ruxa::AsyncResult<std::set<std::string>>>(result);
            return;
        }
        result(std::set<std::string>{"com.zelkor.ruxa.example.first", "com.zelkor.ruxa.example.second"});
    }
    void Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             InfoResult const& result) override {
        if (id == "throw") throw std::runtime_error("the implementation failed");
        auto info = std::make_shared<Introspection::ServiceSvc::Info const>(std::set<std::string>{"get", "list"});
        if (id != "later") {
            result(info);
            return;
        }
        pendingInfo_ = std::move(info);
        pending_ = std::make_shared<InfoResult>(result);
    }
    // Answers the call kept for later, if one is; what it makes was made with the call.
    void AnswerPending() {
        auto const pending = std::move(pending_);
        if (pending) (*pending)(pendingInfo_);
        // Answered with names it keeps: the result object copies them.
        auto const names = std::move(pendingNames_);
        if (names) (*names)(keptNames_);
    }
    // The result object of the call kept for later, for the test to answer.
    std::shared_ptr<InfoResult> TakePending() { return std::move(pending_); }
    bool listLater = false;

private:
    std::shared_ptr<Ruxa::AsyncResult<std::set<std::string>>> pendingNames_;
    std::set<std::string> const keptNames_{"com.zelkor.ruxa.example.first", "com.zelkor.ruxa.example.second"};
    std::shared_ptr<InfoResult> pending_;
    std::shared_ptr<Introspection::ServiceSvc::Info const> pendingInfo_;
};

class RunningOut : public RuxaTest::InProcessCalls {
protected:
    RunningOut() : InProcessCalls("com.zelkor.ruxa.std.introspection.") {
        auto bound = Introspection::ServiceSvc::AsyncServiceBinder::BindImplementation(implementation);
        Ruxa::Provider::AsyncApiInterface::Methods methods;
        for (auto const& m : bound->methods()) methods.push_back(std::make_shared<Entered>(m, entered));
        Register({Ruxa::Provider::AsyncApiInterface::GetInstance(bound->identifier(), methods)});
        // An operation that keeps its report and answers later with a first element and a way to
        // the next, as a stream does.
        auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance("next", nullptr, nullptr, {},
                                                                        std::make_shared<Ruxa::L10n::Localizer>());
        signal->handler = [this](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
            kept = std::make_shared<Ruxa::Provider::AsyncApiMethod::ResultCb>(cb);
        };
        Register({Ruxa::Provider::AsyncApiInterface::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.example.stream"),
            {std::make_shared<Entered>(signal, entered)})});
    }
    // Answers the streamed call kept, if one is: an element made in advance, and a way to the next
    // element that holds nothing.
    void AnswerStream() {
        auto const report = std::move(kept);
        if (report) (*report)(element, nullptr, Ruxa::Progress{}, [](auto const&) {});
    }
    // What the calls were answered, recorded without taking memory (the error is copied): how
    // many times, the last error, and whether a value was the one asked for.
    struct Answers {
        int count = 0;
        bool value = false;
        std::shared_ptr<Ruxa::Data::ErrorValue const> error;
        void operator()(bool withValue, std::shared_ptr<Ruxa::Data::ErrorValue const> const& e) {
            ++count;
            value = withValue;
            error = e;
        }
        void Clear() {
            count = 0;
            value = false;
            error = nullptr;
        }
        // The last answer: its error's name, or whether its value was the one asked for.
        std::string Got() const { return error ? error->name() : value ? "a value" : "a wrong value"; }
    };

    std::shared_ptr<Answering> const implementation = std::make_shared<Answering>();
    std::shared_ptr<Ruxa::Provider::AsyncApiMethod::ResultCb> kept;
    Ruxa::Data::ValuePtr const element = RuxaTest::Str("first");
    bool entered = false;
    Answers answers;
    // A get's answer, the service's info with its two operations; an invoker's raw answer.
    Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>> const onInfo{
        Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>>::Callback(
            [this](auto const& v, auto const& e, auto const&) { answers(v && *v && (*v)->operations().size() == 2, e); })};
    Ruxa::Core::AsyncApiResultCb const onRaw{[this](auto const& r, auto const&, auto&&) {
        if (r) answers(r->success(), r->error());
    }};
};

// Memory runs out for good at each allocation in turn (every one from the k-th on fails), through
// a whole call: the typed stub, the invoker, the binding, the implementation and back. A call
// that cannot even be placed throws std::bad_alloc to its caller before the provider's side sees
// it; one that reached the provider is answered exactly once, with its own answer or with
// internal_server_error, and nothing reaches the caller but that answer, nor an implementation
// that answers after the call returned.
TEST_F(RunningOut, ACallThatReachedTheProviderIsAnsweredOnce) {
    std::string const internal = "com.zelkor.ruxa.std.errors.internal_server_error";
    auto const client = Client<Introspection::ServiceSvc>();
    auto const id = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.introspection.service"), "get");
    auto const streamId = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.example.stream"), "next");
    // A peer's input with undeclared fields: refused, one message a field.
    auto refused = RuxaTest::Struct("operation-input", {{"id", RuxaTest::Str("s")}});
    for (char const* name : {"x0", "x1", "x2"}) refused->SetField(name, RuxaTest::Opt(RuxaTest::Str("")));
    Ruxa::Data::ValuePtr const input = refused;

    Ruxa::AsyncResult<std::set<std::string>> const onNames{Ruxa::AsyncResult<std::set<std::string>>::Callback(
        [&](auto const& v, auto const& e, auto const&) { answers(v && v->size() == 2, e); })};
    auto const activation = Ruxa::Core::AsyncActivation::GetInstance();

    struct Case {
        char const* what;
        std::function<void()> call;
        char const* answer;  // the error of a whole answer, or null for a value
    };
    Case const cases[] = {
        {"get, answered with an info", [&] { client->Get("s", nullptr, onInfo); }, nullptr},
        {"list, answered with two names", [&] { client->List(nullptr, onNames); }, nullptr},
        {"get, answered after the call returned",
         [&] {
             client->Get("later", nullptr, onInfo);
             implementation->AnswerPending();
         },
         nullptr},
        {"list, answered after the call returned with names the implementation keeps",
         [&] {
             implementation->listLater = true;
             client->List(nullptr, onNames);
             implementation->AnswerPending();
             implementation->listLater = false;
         },
         nullptr},
        {"a stream's first element, answered after the call returned",
         [&] {
             invoker->Invoke(streamId, nullptr, activation, onRaw);
             AnswerStream();
         },
         nullptr},
        {"get, whose implementation throws", [&] { client->Get("throw", nullptr, onInfo); },
         "com.zelkor.ruxa.std.errors.internal_server_error"},
        {"get, with undeclared fields, refused", [&] { invoker->Invoke(id, input, activation, onRaw); },
         "com.zelkor.ruxa.std.errors.invalid_argument"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        int failures = 0;
        bool whole = false;
        for (long k = 0; k < 2000 && !whole; ++k) {
            // Once whole first, so that each round starts from the same blocks kept for later.
            c.call();
            answers.Clear();
            entered = false;
            bool escaped = false;
            tRefused = 0;
            tAllowed = k;
            try {
                c.call();
            } catch (std::bad_alloc const&) {
                escaped = true;
            }
            tAllowed = -1;
            whole = tRefused == 0;
            if (escaped) {
                EXPECT_FALSE(entered) << "failing from allocation " << k << ": the provider had the call";
                EXPECT_EQ(answers.count, 0) << "failing from allocation " << k;
            } else {
                EXPECT_TRUE(entered) << "failing from allocation " << k;
                ASSERT_EQ(answers.count, 1) << "failing from allocation " << k;
                std::string const got = answers.Got();
                std::string const own = c.answer ? c.answer : "a value";
                if (whole)
                    EXPECT_EQ(got, own);
                else
                    EXPECT_TRUE(got == own || got == internal) << "failing from allocation " << k << ": " << got;
            }
            failures += !whole;
        }
        EXPECT_TRUE(whole);
        EXPECT_GT(failures, 10);
    }
}

// The example provider's cancel, with memory running out at each allocation in turn from the
// cancel's start, for good or for that allocation alone: every reservation cancelled is answered once, with canceled or
// internal_server_error, and the canceller is told the truth. Its Void means every call was
// answered; internal_server_error leaves each call answered or still running, for a later cancel
// to reach; a cancel that could not be placed leaves them running. Nothing is lost: a later
// cancel with memory finds exactly the calls still running.
TEST(WithoutMemory, TheExamplesCancelAnswersEachCallOnce) {
    std::string const canceled = "com.zelkor.ruxa.std.errors.canceled";
    std::string const internal = "com.zelkor.ruxa.std.errors.internal_server_error";
    std::string const notFound = "com.zelkor.ruxa.std.errors.not_found";
    auto const invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    Example::BindExampleProvider(*invoker, "test-provider");
    auto const stub = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    auto const quotas = Example::Quotas::QuotaSvc::AsyncServiceStub::GetInstance(stub);
    auto const manager = Example::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(stub);
    // What a call was answered, without taking memory: how many times, and the last error or a value.
    struct Outcome {
        int answers = 0;
        std::shared_ptr<Ruxa::Data::ErrorValue const> error;
        Ruxa::AsyncResult<Ruxa::Void> Result() {
            return Ruxa::AsyncResult<Ruxa::Void>::Callback([this](auto const&, auto const& e, auto const&) {
                ++answers;
                error = e;
            });
        }
        std::string Name() const { return answers == 0 ? "none" : error ? error->name() : "a value"; }
    };
    for (auto const& [calls, once] : {std::pair{1, false}, std::pair{2, false}, std::pair{1, true}, std::pair{2, true}}) {
        SCOPED_TRACE(std::to_string(calls) + " calls under one identifier, " +
                     (once ? "one allocation failing" : "every allocation failing from one on"));
        int failures = 0;
        bool whole = false;
        for (long k = 0; k < 3000 && !whole; ++k) {
            SCOPED_TRACE("failing from allocation " + std::to_string(k));
            // Once whole first, so that each round starts from the same blocks kept for later.
            {
                auto const warm = Ruxa::Core::AsyncActivation::GetInstance();
                Outcome reserved, cancel;
                for (int i = 0; i < calls; ++i) quotas->Reserve("ada", 1, std::string("slow"), warm, reserved.Result());
                manager->Cancel(warm->id(), nullptr, cancel.Result());
                ASSERT_EQ(cancel.Name(), "a value");
            }
            auto const activation = Ruxa::Core::AsyncActivation::GetInstance();
            std::vector<Outcome> reserved(static_cast<std::size_t>(calls));
            for (auto& r : reserved) quotas->Reserve("ada", 1, std::string("slow"), activation, r.Result());
            Outcome cancel;
            auto result = cancel.Result();
            std::string const id = activation->id();
            bool escaped = false;
            tRefused = 0;
            (once ? tFailAfter : tAllowed) = k;
            try {
                manager->Cancel(id, nullptr, result);
            } catch (std::bad_alloc const&) {
                escaped = true;
            }
            whole = once ? tFailAfter >= 0 : tRefused == 0;
            tAllowed = -1;
            tFailAfter = -1;
            failures += !whole;
            int answered = 0;
            for (auto const& r : reserved) {
                EXPECT_LE(r.answers, 1);
                answered += r.answers;
                if (r.answers) {
                    EXPECT_TRUE(r.Name() == canceled || (!whole && r.Name() == internal)) << r.Name();
                }
            }
            if (escaped) {
                EXPECT_EQ(cancel.answers, 0);
                EXPECT_EQ(answered, 0);
            } else {
                ASSERT_EQ(cancel.answers, 1);
                if (whole) {
                    EXPECT_EQ(cancel.Name(), "a value");
                }
                if (cancel.Name() == "a value") {
                    EXPECT_EQ(answered, calls) << "cancelled, yet calls run";
                } else {
                    EXPECT_EQ(cancel.Name(), internal);
                }
                EXPECT_TRUE(answered == 0 || answered == calls) << answered;
            }
            // What still runs, a cancel with memory finds, and answers canceled.
            Outcome again;
            manager->Cancel(id, nullptr, again.Result());
            EXPECT_EQ(again.Name(), answered == calls ? notFound : "a value");
            for (auto const& r : reserved) {
                EXPECT_EQ(r.answers, 1) << "a call lost";
                if (answered == 0) {
                    EXPECT_EQ(r.Name(), canceled);
                }
            }
        }
        EXPECT_TRUE(whole);
        EXPECT_GT(failures, 10);
    }
}

// What a run on a fresh thread came to: answered once; refused to its caller with std::bad_alloc
// before the provider had it, with no answer; or how it went wrong.
enum Outcome : int {
    kAnsweredOnce = 0,
    kWhole = 1,  // answered once with its own answer, no allocation refused
    kRefusedToCaller = 2,
    kNotAnswered = 10,
    kAnsweredTwice = 11,
    kThrownOnceTheProviderHadIt = 12,
    kOtherAnswer = 13,
};

std::string Named(int outcome) {
    switch (outcome) {
        case kAnsweredOnce: return "answered once";
        case kWhole: return "answered whole";
        case kRefusedToCaller: return "std::bad_alloc to the caller";
        case kNotAnswered: return "not answered";
        case kAnsweredTwice: return "answered more than once";
        case kThrownOnceTheProviderHadIt: return "an exception once the provider had the call";
        case kOtherAnswer: return "another answer";
        default: return "exit " + std::to_string(outcome);
    }
}

std::string Describe(int status) {
    if (status < 0) return "no child";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    if (!WIFEXITED(status)) return "status " + std::to_string(status);
    return Named(WEXITSTATUS(status));
}

// Runs `call` on a fresh thread of a child process, with memory refused to that thread from its
// k-th allocation on, operator new's and the C heap's alike (the C library takes blocks of its
// own for what it keeps a thread), then `verdict`, told whether nothing was refused, with memory
// again. The child may end for want of memory: the wait status.
int OnAFreshThread(long k, std::function<void()> const& call, std::function<int(bool whole)> const& verdict) {
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
        int outcome = kNotAnswered;
        std::thread([&] {
            tRefused = 0;
            tCHeapCounts = true;
            tAllowed = k;
            call();
            tAllowed = -1;
            tCHeapCounts = false;
            outcome = verdict(tRefused == 0);
        }).join();
        _exit(outcome);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// A thread's first call, a provider's first answer from a thread of its own, and each way there
// to the default locale settings, with memory refused to that thread from each allocation in
// turn: the thread's first read of a default takes no memory that the process cannot do without.
// Each run is answered once with its own answer or with internal_server_error, or, refused
// before the provider had it, throws std::bad_alloc to its caller and is never answered.
TEST_F(RunningOut, AThreadsFirstCallOrAnswerIsAnsweredOnce) {
    std::string const internal = "com.zelkor.ruxa.std.errors.internal_server_error";
    std::string const notFoundName = "com.zelkor.ruxa.std.errors.not_found";
    auto const client = Client<Introspection::ServiceSvc>();
    auto const id = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.introspection.service"), "get");
    Ruxa::Data::ValuePtr const input = RuxaTest::Struct("operation-input", {{"id", RuxaTest::Str("s")}});
    // A message with no localized text yet: the provider renders it on the thread that answers.
    auto const notFound = std::make_shared<Errors::NotFound>();
    notFound->messages({std::make_shared<LocalizableMessage const>("m.id", "text", std::list<std::string>{"a"})});
    Ruxa::Data::NativeError const nativeError{std::shared_ptr<Errors::NotFound const>(notFound)};
    Ruxa::L10n::RequestLocalizer const request{std::make_shared<Ruxa::L10n::Localizer const>(),
                                               std::make_shared<Ruxa::L10n::LocaleSpec const>()};
    Ruxa::NamedMessageBuilder const builder("m.id");

    bool escaped = false;
    std::shared_ptr<Answering::InfoResult> pending;
    // Only what throws std::bad_alloc is caught: anything else ends the child, and fails the run.
    auto const guarded = [&](std::function<void()> const& call) {
        return [&escaped, call] {
            try {
                call();
            } catch (std::bad_alloc const&) {
                escaped = true;
            }
        };
    };

    struct Case {
        char const* what;
        std::function<void()> place;  // with memory, on the test's thread
        std::function<void()> call;   // on the fresh thread
        char const* answer;           // the error of a whole answer, or null for a value
    };
    Case const cases[] = {
        {"a client's first call", [] {}, guarded([&] { client->Get("s", nullptr, onInfo); }), nullptr},
        {"a call through the invoker with no activation", [] {},
         guarded([&] { invoker->Invoke(id, input, nullptr, onRaw); }), nullptr},
        {"a provider's answer with a native error, from a thread of its own",
         [&] {
             client->Get("later", nullptr, onInfo);
             pending = implementation->TakePending();
         },
         guarded([&] { (*pending)(boost::none, nullptr, nativeError, Ruxa::Progress{}); }), notFoundName.c_str()},
        {"a fresh activation", [] {},
         guarded([&] { answers(Ruxa::Core::AsyncActivation::GetInstance() != nullptr, nullptr); }), nullptr},
        {"default locale settings", [] {},
         guarded([&] { answers(std::make_shared<Ruxa::L10n::LocaleSpec const>() != nullptr, nullptr); }), nullptr},
        {"a message rendered with them", [] {},
         guarded([&] {
             std::error_code ec;
             answers(Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, ec) != nullptr, nullptr);
         }),
         nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string const own = c.answer ? c.answer : "a value";
        auto const verdict = [&](bool whole) -> int {
            if (escaped) return entered || answers.count ? kThrownOnceTheProviderHadIt : kRefusedToCaller;
            if (answers.count == 0) return kNotAnswered;
            if (answers.count > 1) return kAnsweredTwice;
            std::string const got = answers.Got();
            if (got == own) return whole ? kWhole : kAnsweredOnce;
            return !whole && got == internal ? kAnsweredOnce : kOtherAnswer;
        };
        auto const reset = [&] {
            answers.Clear();
            escaped = false;
            entered = false;
        };
        // Once whole first, on a thread of its own, so that each run finds the process as the last.
        c.place();
        reset();
        std::thread(c.call).join();
        EXPECT_EQ(Named(verdict(true)), Named(kWhole));
        reset();
        c.place();
        bool const placed = entered;
        int failures = 0;
        bool whole = false;
        for (long k = 0; k < 2000 && !whole; ++k) {
            reset();
            entered = placed;
            int const status = OnAFreshThread(k, c.call, verdict);
            bool const normal = status >= 0 && WIFEXITED(status) &&
                                (WEXITSTATUS(status) == kAnsweredOnce || WEXITSTATUS(status) == kWhole ||
                                 WEXITSTATUS(status) == kRefusedToCaller);
            if (!normal) {
                ADD_FAILURE() << "memory refused from allocation " << k << ": " << Describe(status);
                break;
            }
            whole = WEXITSTATUS(status) == kWhole;
            failures += !whole;
        }
        EXPECT_TRUE(whole);
        EXPECT_GE(failures, 3) << "runs with memory refused";
        c.call();  // answers what was placed in this process
    }
}

}  // namespace
