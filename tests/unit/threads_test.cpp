// What the README says may be shared between threads, shared: in each test several threads use
// one object at the same time. Under ThreadSanitizer any unsynchronised access fails the test.
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <ruxa/data/localizable.h>
#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/metadata_metamodel.h>
#include <ruxa/packages/std_introspection.h>

#include "provider.h"
#include "values.h"

namespace {

namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;
namespace Metamodel = Com::Zelkor::Ruxa::Metadata::Metamodel;
using namespace Com::Zelkor::Ruxa::Example::Quotas;
using Ruxa::BaseMessage;
using Ruxa::Data::NativeToValueAdapter;
using Ruxa::Data::ValuePtr;
using Ruxa::Data::ValueToNativeAdapter;
using RuxaTest::Text;
using Info = std::shared_ptr<QuotaInfo const>;
using ProviderInfo = std::shared_ptr<Introspection::ProviderSvc::Info const>;

constexpr int kThreads = 6;
constexpr int kRounds = 60;

// Runs `body(thread)` on kThreads threads released together, so their work overlaps.
template <class F>
void OnThreads(F const& body) {
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&go, &body, t] {
            while (!go) std::this_thread::yield();
            body(t);
        });
    go = true;
    for (auto& thread : threads) thread.join();
}

// Answers from the call's own activation; "nobody" with a native standard error.
class Quotas final : public QuotaSvc::AsyncServiceInterface {
    void Get(std::string const& user, std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
             Ruxa::AsyncResult<Info> const& result) override {
        if (user == "nobody") {
            result(boost::none, nullptr, Ruxa::Data::NativeError(std::make_shared<Errors::NotFound const>()), {});
            return;
        }
        // The resource the binding set on this call's activation: another call's would show here
        // if calls shared one.
        result(std::make_shared<QuotaInfo const>(activation->resourceId(), 1, std::set<std::string>{"ssd"}));
    }
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        result.progress({1, 2, 1});
        result(std::list<std::string>{"ada"});
    }
    void Reserve(std::string const&, int64_t const&, boost::optional<std::string> const&,
                 std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                 Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        result(Ruxa::Void{});
    }
    void Update(Info const& info, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
                Ruxa::AsyncResult<Info> const& result) override {
        result(info);
    }
};

class Provider final : public Introspection::ProviderSvc::AsyncServiceInterface {
    void Get(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<ProviderInfo> const& result) override {
        result(std::make_shared<Introspection::ProviderSvc::Info const>("threads", "1"));
    }
};

// One invoker, one core stub, one service stub per service, one bound interface and one client
// activation serve every thread, while another thread binds and unbinds a second service on the
// same invoker. Every call gets exactly its own outcome.
TEST(Threads, OneInvokerStubAndBindingServeManyThreads) {
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    auto bound = QuotaSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Quotas>());
    invoker->Register(bound);
    auto core = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    auto quotas = QuotaSvc::AsyncServiceStub::GetInstance(core);
    auto providers = Introspection::ProviderSvc::AsyncServiceStub::GetInstance(core);
    auto const shared = Ruxa::Core::AsyncActivation::GetInstance();

    std::atomic<bool> stop{false};
    std::thread binder([&] {
        auto provider =
            Introspection::ProviderSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Provider>());
        while (!stop) {
            invoker->Register(provider);
            invoker->Unregister("com.zelkor.ruxa.std.introspection.provider");
        }
    });

    std::atomic<int> good{0};
    OnThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            std::string const user = "user" + std::to_string(t) + "-" + std::to_string(i);
            int outcomes = 0;
            bool right = false;
            quotas->Get(user, shared,
                        Ruxa::AsyncResult<Info>::Callback([&](auto const& info, auto const& error, auto const&) {
                            ++outcomes;
                            right = !error && info && (*info)->user() == "com.zelkor.ruxa.example.user." + user;
                        }));
            quotas->Get("nobody", i % 2 ? shared : nullptr,
                        Ruxa::AsyncResult<Info>::Callback([&](auto const&, auto const& error, auto const&) {
                            ++outcomes;
                            Errors::NotFound notFound;
                            std::list<BaseMessage> messages;
                            right = right && error && error->name() == Ruxa::Data::TypeInfo<Errors::NotFound>::name() &&
                                    ValueToNativeAdapter::Adapt(error, &notFound, messages);
                        }));
            // Bound or not at this moment: either the answer or "operation not found", once.
            providers->Get(nullptr, Ruxa::AsyncResult<ProviderInfo>::Callback([&](auto const& info, auto const& error,
                                                                                 auto const&) {
                ++outcomes;
                right = right && (info ? (*info)->id() == "threads"
                                       : error && error->name() == "com.zelkor.ruxa.std.errors.operation_not_found");
            }));
            if (right && outcomes == 3) ++good;
        }
    });
    stop = true;
    binder.join();
    EXPECT_EQ(good, kThreads * kRounds);
    EXPECT_TRUE(shared->resourceId().empty());  // every call wrote to its own copy
}

// A native object graph whose parts are shared: one component's description in the metamodel.
std::shared_ptr<Metamodel::ComponentData const> Component() {
    Example::Component quotas{
        "quotas", "Quotas.",
        {Example::Bound<QuotaSvc>("com.zelkor.ruxa.example.quotas", nullptr, QuotaSvc::Constants::RESOURCE_TYPE)}};
    return Example::Describe({quotas}).components.begin()->second;
}

std::string ValueText(Metamodel::ComponentData const& native) {
    ValuePtr value;
    std::list<BaseMessage> messages;
    EXPECT_TRUE(NativeToValueAdapter::Adapt(native, &value, messages));
    return Text(value);
}

// One native object, and its copies, which share its parts, converted, checked, described and
// dropped on many threads.
TEST(Threads, OneNativeConvertsOnManyThreads) {
    auto const native = Component();
    std::string const expected = ValueText(*native);
    std::atomic<int> good{0};
    OnThreads([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            Metamodel::ComponentData const copy = *native;
            std::list<BaseMessage> messages;
            Ruxa::Data::DefinitionPtr definition;
            Ruxa::Data::NativeToDefinitionAdapter::Adapt<Metamodel::ComponentData>(&definition);
            ValuePtr value;
            if (NativeToValueAdapter::Adapt(*native, &value, messages) && Text(value) == expected &&
                ValueText(copy) == expected &&
                Ruxa::Data::Validator::isValid(*native, Ruxa::Data::Validator::DEFAULT, messages) &&
                Ruxa::Data::CheckValue(*definition, value, messages))
                ++good;
        }
    });
    EXPECT_EQ(good, kThreads * kRounds);
}

// One value, and one definition, used on many threads: converted to natives and back, checked
// and printed. What each thread made is dropped on another thread, as values handed between
// threads are.
TEST(Threads, OneValueConvertsToNativesOnManyThreads) {
    ValuePtr shared;
    std::list<BaseMessage> messages;
    ASSERT_TRUE(NativeToValueAdapter::Adapt(*Component(), &shared, messages));
    std::string const expected = Text(shared);
    Ruxa::Data::DefinitionPtr definition;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<Metamodel::ComponentData>(&definition);

    std::vector<std::vector<ValuePtr>> made(kThreads);
    std::atomic<int> good{0};
    OnThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            auto native = std::make_shared<Metamodel::ComponentData>();
            std::list<BaseMessage> m;
            ValuePtr again;
            if (ValueToNativeAdapter::Adapt(shared, native.get(), m) &&
                Ruxa::Data::CheckValue(*definition, shared, m) && Text(shared) == expected &&
                NativeToValueAdapter::Adapt(*native, &again, m) && Text(again) == expected)
                ++good;
            made[static_cast<std::size_t>(t)].push_back(again);
        }
    });
    EXPECT_EQ(good, kThreads * kRounds);
    made.clear();
}

// A part of a value that another thread read and then let go is taken apart when the value is
// released, after that thread's reads: nothing orders the two but the part's count, which the
// release reads. Under ThreadSanitizer a release that took the part apart before ordering itself
// after those reads fails the test.
TEST(Threads, APartAnotherThreadReadAndLetGoIsTakenApartAfterItsReads) {
    using RuxaTest::List;
    using RuxaTest::Opt;
    using RuxaTest::Str;
    using RuxaTest::Struct;
    auto const generic = Ruxa::Data::ListValue::GENERIC;
    struct Part {
        char const* what;
        std::function<ValuePtr()> make;
        char const* text;
    };
    Part const parts[] = {
        {"a structure", [&] { return Struct("s", {{"a", List({Str("x")}, generic)}, {"b", Opt(Str("y"))}}); },
         "s{a: [\"x\"], b: optional(\"y\")}"},
        {"a list", [&] { return List({Struct("t", {{"c", Opt(List({Str("z")}, generic))}})}); },
         "[t{c: optional([\"z\"])}]"},
        {"an optional", [&] { return Opt(Struct("u", {{"d", List({Str("w")}, generic)}})); },
         "optional(u{d: [\"w\"]})"},
    };
    struct Holder {
        char const* what;
        std::function<ValuePtr(ValuePtr)> make;
    };
    Holder const holders[] = {
        {"first in a list", [&](ValuePtr p) { return List({std::move(p), List({Str("k")}, generic)}, generic); }},
        {"last in a list", [&](ValuePtr p) { return List({List({Str("k")}, generic), std::move(p)}, generic); }},
        {"between two fields of a structure",
         [&](ValuePtr p) {
             return Struct("o", {{"a", List({Str("k")}, generic)}, {"m", std::move(p)}, {"z", List({Str("k")}, generic)}});
         }},
    };
    for (auto const& part : parts) {
        for (auto const& holder : holders) {
            SCOPED_TRACE(std::string(part.what) + ", " + holder.what);
            for (int round = 0; round < 5; ++round) {
                ValuePtr shared = part.make();
                ValuePtr whole = holder.make(shared);
                std::weak_ptr<Ruxa::Data::DataValue const> const watch = shared;
                std::string read;
                std::thread reader([&read, mine = std::move(shared)]() mutable {
                    read = Text(mine);
                    mine.reset();
                });
                while (watch.use_count() > 1) std::this_thread::yield();
                whole.reset();
                reader.join();
                EXPECT_EQ(read, part.text);
                EXPECT_TRUE(watch.expired());
            }
        }
    }
}

// One localizer and one set of locale settings render on many threads while texts are
// registered for other messages.
TEST(Threads, OneLocalizerRendersOnManyThreads) {
    Ruxa::L10n::RegisterBundle("en", {{"threads.quota", "{user} has used {used} GB"}});
    Ruxa::L10n::RegisterBundle("fr", {{"threads.quota", "{user} a utilisé {used} Go"}});
    auto locale = std::make_shared<Ruxa::L10n::LocaleSpec>();
    std::error_code ec;
    locale->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference("fr-CA, en", ec);
    ASSERT_FALSE(ec);
    Ruxa::L10n::RequestLocalizer const request{std::make_shared<Ruxa::L10n::Localizer const>(), locale};
    Ruxa::NamedMessageBuilder builder("threads.quota");
    builder.put("user", "Ada").put("used", int64_t{7});

    std::atomic<bool> stop{false};
    std::thread registrar([&] {
        for (int i = 0; !stop; ++i)
            Ruxa::L10n::RegisterBundle("fr", {{"threads.other." + std::to_string(i % 16), "x"}});
    });
    std::atomic<int> good{0};
    OnThreads([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            std::error_code code;
            auto message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, code);
            // Converted without its text: the conversion renders it with the same localizer.
            Com::Zelkor::Ruxa::Std::LocalizableMessage bare(message->id(), message->defaultMessage(), {});
            bare.params(message->params());
            ValuePtr value;
            std::list<BaseMessage> messages;
            if (!code && message->defaultMessage() == "Ada has used 7 GB" &&
                message->localized() == std::string("Ada a utilisé 7 Go") &&
                NativeToValueAdapter::Adapt(bare, &value, messages, request) &&
                Text(value).find("localized: optional(\"Ada a utilisé 7 Go\")") != std::string::npos)
                ++good;
        }
    });
    stop = true;
    registrar.join();
    EXPECT_EQ(good, kThreads * kRounds);
}

// The process's default locale changed over and over while another thread renders with fresh
// default settings, as every client call makes them. The names are longer than a string keeps in
// place, so a reader left with a view into a replaced one reads freed memory.
TEST(Threads, DefaultsChangeWhileAnotherThreadRenders) {
    struct Defaults {
        char const* locale;
        char const* zone;
        char const* text;
    };
    Defaults const sets[] = {{"de-AT-x-changing-defaults", "+01:00", "Grüß Gott"},
                             {"fr-CA-x-changing-defaults", "-05:00", "Bonjour"}};
    for (auto const& set : sets) Ruxa::L10n::RegisterBundle(set.locale, {{"threads.defaults", set.text}});
    auto const localizer = std::make_shared<Ruxa::L10n::Localizer const>();
    Ruxa::NamedMessageBuilder const builder("threads.defaults");
    Ruxa::L10n::LocaleHelpers::SetDefaults(sets[0].locale, sets[0].locale, sets[0].zone);

    std::atomic<bool> rendering{false};
    std::atomic<bool> stop{false};
    int rendered = 0;
    int right = 0;
    std::thread renderer([&] {
        auto isRight = [&](std::string const& text) { return text == sets[0].text || text == sets[1].text; };
        while (!stop) {
            Ruxa::L10n::RequestLocalizer const request{localizer, std::make_shared<Ruxa::L10n::LocaleSpec const>()};
            std::error_code ec;
            auto const message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, ec);
            ++rendered;
            if (!ec && isRight(message->defaultMessage()) && message->localized() &&
                isRight(*message->localized()))
                ++right;
            rendering = true;
        }
    });
    while (!rendering) std::this_thread::yield();
    for (int i = 0; i < 20000; ++i) {
        auto const& set = sets[i % 2];
        Ruxa::L10n::LocaleHelpers::SetDefaults(set.locale, set.locale, set.zone);
    }
    stop = true;
    renderer.join();
    Ruxa::L10n::LocaleHelpers::SetDefaults("en", "en", "UTC");
    EXPECT_GT(rendered, 0);
    EXPECT_EQ(right, rendered);
}

}  // namespace
