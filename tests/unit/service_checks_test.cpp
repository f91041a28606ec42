// The service machinery where a fault changes what a caller receives and nothing fails: the
// method definition a signal publishes, the localizers the answers are converted with, and the
// end of a streamed answer as the implementation sees it.
#include <gtest/gtest.h>

#include <ruxa/core/l10n.h>
#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_errors.h>

#include "services.h"
#include "values.h"

namespace {

using namespace Com::Zelkor::Ruxa::Example::Quotas;
namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Com::Zelkor::Ruxa::Std::LocalizableMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Core::MethodResult;
using Ruxa::Data::ErrorValue;
using Ruxa::Data::ValuePtr;
using Ruxa::Provider::AsyncApiMethod;
using Ruxa::Provider::AsyncApiMethodSignal;
using namespace RuxaTest;
using Activation = std::shared_ptr<AsyncActivation> const&;

std::string const kQuota = "com.zelkor.ruxa.example.quotas.quota";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// Answers get("missing") with a native error whose message carries no text of its own, so the
// conversion renders it; records the localizer every call was given.
class Quotas final : public QuotaSvc::AsyncServiceInterface {
public:
    std::vector<Ruxa::L10n::Localizer const*> localizers;

    void Get(std::string const& user, Activation a, Ruxa::AsyncResult<std::shared_ptr<QuotaInfo const>> const& r) override {
        localizers.push_back(a->requestLocalizer().localizer.get());
        if (user != "missing") return r(std::make_shared<QuotaInfo const>(user, 1, std::set<std::string>{}));
        auto error = std::make_shared<Errors::NotFound>();
        error->messages({std::make_shared<LocalizableMessage const>("quota.missing", "", std::list<std::string>{})});
        r(boost::none, nullptr, Ruxa::Data::NativeError(std::shared_ptr<Errors::NotFound const>(error)), Progress{});
    }
    void List(Activation, Ruxa::AsyncResult<std::list<std::string>> const& r) override { r(std::list<std::string>{}); }
    void Reserve(std::string const&, int64_t const&, boost::optional<std::string> const&, Activation,
                 Ruxa::AsyncResult<Ruxa::Void> const& r) override {
        r(Ruxa::Void{});
    }
    void Update(std::shared_ptr<QuotaInfo const> const& info, Activation,
                Ruxa::AsyncResult<std::shared_ptr<QuotaInfo const>> const& r) override {
        r(info);
    }
};

Ruxa::L10n::RequestLocalizer InLanguage(char const* tag) {
    auto spec = std::make_shared<Ruxa::L10n::LocaleSpec>();
    std::error_code ec;
    spec->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference(tag, ec);
    return {std::make_shared<Ruxa::L10n::Localizer const>(), spec};
}

// The texts of an error value's first message: "default|localized".
std::string FirstMessage(std::shared_ptr<ErrorValue const> const& error) {
    if (!error || !error->messages() || error->messages()->values().empty()) return "none";
    auto const& fields = static_cast<Ruxa::Data::CompoundValue const&>(*error->messages()->values().front()).fields();
    return Text(fields.at("default_message")) + "|" + Text(fields.at("localized"));
}

TEST(ServiceSignals, TheMethodDefinitionNamesTheOperationWithItsInputAndOutput) {
    auto const bound = QuotaSvc::AsyncServiceBinder::BindImplementation(nullptr);
    auto const interface = std::make_shared<Ruxa::Core::InterfaceIdentifier const>(kQuota);
    struct Case {
        char const* operation;
        char const* params;
        std::string output;
    };
    for (auto const& c : {Case{"get", "user:string", "com.zelkor.ruxa.example.quotas.quota_info"},
                          Case{"list", "", "list<string>"}}) {
        SCOPED_TRACE(c.operation);
        auto const definition = bound->method(c.operation)->definition(interface);
        ASSERT_TRUE(definition && definition->identifier());
        EXPECT_EQ(definition->identifier()->name(), c.operation);
        EXPECT_EQ(definition->identifier()->interfaceIdentifier(), interface);
        EXPECT_EQ(Params(definition->inputDefinition()), c.params);
        EXPECT_EQ(Shape(definition->outputDefinition()), c.output);
    }
}

class Localizing : public InProcessCalls {
protected:
    Localizing() : InProcessCalls("com.zelkor.ruxa.example.quotas.") {}
    void SetUp() override {
        Ruxa::L10n::RegisterBundle("en", {{"quota.missing", "No quota"}});
        Ruxa::L10n::RegisterBundle("de", {{"quota.missing", "Kein Kontingent"}});
        Register({QuotaSvc::AsyncServiceBinder::BindImplementation(impl, given)});
    }
    void TearDown() override { Ruxa::L10n::ClearBundles(); }

    std::shared_ptr<Quotas> impl = std::make_shared<Quotas>();
    std::shared_ptr<Ruxa::L10n::Localizer> given = std::make_shared<Ruxa::L10n::Localizer>();
};

// A native error is rendered for the error's locale where the caller set one, else for the
// request's; the default text is always the default locale's.
TEST_F(Localizing, ANativeErrorIsRenderedWithTheErrorLocalizer) {
    struct Case {
        char const* what;
        char const* request;
        char const* error;  // none when null
        std::string texts;
    };
    for (auto const& c : {Case{"the request's locale alone", "de-CH", nullptr, "No quota|optional(\"Kein Kontingent\")"},
                          Case{"an error locale beside it", "en", "de-CH", "No quota|optional(\"Kein Kontingent\")"},
                          Case{"an error locale over the request's", "de-CH", "en", "No quota|optional(\"No quota\")"}}) {
        SCOPED_TRACE(c.what);
        auto activation = AsyncActivation::GetInstance();
        activation->localizer(InLanguage(c.request));
        if (c.error) activation->errorLocalizer(InLanguage(c.error));
        std::shared_ptr<ErrorValue const> error;
        Client<QuotaSvc>()->Get("missing", activation,
                                Ruxa::AsyncResult<std::shared_ptr<QuotaInfo const>>::Callback(
                                    [&error](auto const&, auto const& e, auto const&) { error = e; }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), "com.zelkor.ruxa.std.errors.not_found");
        EXPECT_EQ(FirstMessage(error), c.texts);
    }
}

// The binding's localizer reaches the implementation whether the caller brought an activation
// or not.
TEST_F(Localizing, TheBindingsLocalizerReachesEveryCall) {
    auto const get = QuotaSvc::AsyncServiceBinder::BindImplementation(impl, given)->method("get");
    for (auto const& activation : {AsyncActivation::GetInstance(), std::shared_ptr<AsyncActivation>()}) {
        std::shared_ptr<MethodResult const> answer;
        get->Invoke(Struct("in", {{"user", Str("ada")}}), activation,
                    [&answer](auto const& r, auto const&, auto&&) { answer = r; });
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->success());
    }
    EXPECT_EQ(impl->localizers, (std::vector<Ruxa::L10n::Localizer const*>{given.get(), given.get()}));
}

// A streamed answer through the signal: the core's request for the next element reaches the
// implementation as a checked result object, and the core's "no more" reaches it as a null one.
TEST(ServiceSignals, TheNextElementOfAStreamIsAskedForThroughTheSignal) {
    auto signal = AsyncApiMethodSignal::GetInstance("watch", nullptr, Ruxa::Data::DataDefinition::Create<std::string>(),
                                                    {}, std::make_shared<Ruxa::L10n::Localizer>());
    std::vector<bool> asked;  // per request for an element: whether a result object came with it
    std::shared_ptr<AsyncApiMethod::ResultCb> following;
    signal->handler = [&](auto const&, auto const&, AsyncApiMethod::ResultCb const& cb) {
        cb.report(ValuePtr(Str("first")), nullptr, Progress{}, [&](std::shared_ptr<AsyncApiMethod::ResultCb> next) {
            asked.push_back(static_cast<bool>(next));
            if (next) following = next;
        });
    };
    Ruxa::Core::AsyncApiResultCb::Continuation more;
    std::vector<std::string> seen;
    signal->Invoke(Str("in"), nullptr, [&](auto const& r, Progress const&, auto&& next) {
        seen.push_back(r ? (r->error() ? r->error()->name() : Text(r->output())) : "progress");
        if (next) more = std::move(next);
    });
    ASSERT_TRUE(more);
    more(nullptr);
    std::vector<std::string> next;
    more(std::make_shared<Ruxa::Core::AsyncApiResultCb>([&next](auto const& r, Progress const&, auto&&) {
        next.push_back(r ? (r->error() ? r->error()->name() : Text(r->output())) : "progress");
    }));
    EXPECT_EQ(seen, std::vector<std::string>{"first"});
    EXPECT_EQ(asked, (std::vector<bool>{false, true}));
    ASSERT_TRUE(following);
    // The element is checked against the output definition like the first.
    following->report(ValuePtr(Int(2)), nullptr, Progress{}, {});
    EXPECT_EQ(next, std::vector<std::string>{kInternal});
}

// A stream element answered with an error ends the stream: the core gets no continuation with
// it, whether the output definition refused the element or its conversion failed.
TEST(ServiceSignals, AStreamElementAnsweredWithAnErrorCarriesNoContinuation) {
    using Info = std::shared_ptr<QuotaInfo const>;
    using Stream = Ruxa::AsyncStreamResult<Info>;
    struct Case {
        char const* what;
        Ruxa::Data::DefinitionPtr output;  // the signal's output definition
        Info element;
        std::string reached;  // the error's name, or the output's user
        bool continued;
    };
    auto const ada = std::make_shared<QuotaInfo const>("ada", 1, std::set<std::string>{});
    for (auto const& c : {Case{"refused by the output definition", Ruxa::Data::DataDefinition::Create<std::string>(),
                               ada, kInternal, false},
                          Case{"does not convert", QuotaSvc::GetMethod::outputDef(), nullptr, kInternal, false},
                          Case{"valid", QuotaSvc::GetMethod::outputDef(), ada, "ada", true}}) {
        SCOPED_TRACE(c.what);
        auto signal = AsyncApiMethodSignal::GetInstance("watch", nullptr, c.output, {},
                                                        std::make_shared<Ruxa::L10n::Localizer>());
        signal->handler = [&c](auto const&, auto const& activation, AsyncApiMethod::ResultCb const& cb) {
            using Filter = Ruxa::Provider::AsyncApiMethodResultFilter<Info>;
            Stream stream(Stream::StreamCallback(Filter(cb.report, activation)));
            stream(c.element, nullptr, boost::none, Progress{}, [](Ruxa::OptionalPtr<Stream>) {});
        };
        std::vector<std::string> reached;
        std::vector<bool> continued;
        signal->Invoke(Str("in"), nullptr, [&](auto const& r, Progress const&, auto&& next) {
            if (!r) return;
            if (r->error()) {
                reached.push_back(r->error()->name());
            } else {
                reached.push_back(Text(static_cast<Ruxa::Data::CompoundValue const&>(*r->output()).fields().at("user")));
            }
            continued.push_back(static_cast<bool>(next));
        });
        EXPECT_EQ(reached, std::vector<std::string>{c.reached});
        EXPECT_EQ(continued, std::vector<bool>{c.continued});
    }
}

}  // namespace
