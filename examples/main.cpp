// What the library does, end to end, as far as it goes today.
#include <iostream>
#include <list>

#include <ruxa/packages/example_quotas.h>

#include "provider.h"
#include <ruxa/std_bindings.h>

namespace Std = Com::Zelkor::Ruxa::Std;
namespace Quotas = Com::Zelkor::Ruxa::Example::Quotas;

namespace {

void Section(char const* title) { std::cout << "\n== " << title << '\n'; }

using Info = std::shared_ptr<Quotas::QuotaInfo const>;
namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;

// Shows what crosses the boundary in both directions.
class TracingInvoker final : public Ruxa::Stub::Invoker {
public:
    explicit TracingInvoker(std::shared_ptr<Ruxa::Core::InProcessInvoker> inner) : inner_(std::move(inner)) {}
    void Invoke(std::shared_ptr<Ruxa::Core::MethodIdentifier const> const& method, Ruxa::Data::ValuePtr const& input,
                std::shared_ptr<Ruxa::Core::AsyncActivation> const& activation,
                Ruxa::Core::AsyncApiResultCb const& callback) override {
        std::cout << "  -> " << method->fullName() << ' ' << input->ToString() << '\n';
        inner_->Invoke(method, input, activation,
                       [callback](std::shared_ptr<Ruxa::Core::MethodResult const> const& result,
                                  Ruxa::Progress const& progress, Ruxa::Core::AsyncApiResultCb::Continuation&& next) {
                           if (!result) {
                               std::cout << "  <- progress " << progress.first << '/' << progress.second << '\n';
                           } else if (result->error()) {
                               std::cout << "  <- " << result->error()->ToString() << '\n';
                           } else if (result->output()) {
                               std::cout << "  <- " << result->output()->ToString() << '\n';
                           }
                           callback(result, progress, std::move(next));
                       });
    }

private:
    std::shared_ptr<Ruxa::Core::InProcessInvoker> inner_;
};

template <class T>
Ruxa::AsyncResult<T> Print(char const* what) {
    return typename Ruxa::AsyncResult<T>::Callback(
        [what](boost::optional<T> const& value, std::shared_ptr<Ruxa::Data::ErrorValue const> const& error,
               Ruxa::Progress const& progress) {
            if (error) {
                std::cout << "  client: " << what << " failed with " << error->name() << '\n';
            } else if (value) {
                std::cout << "  client: " << what << " succeeded\n";
            } else {
                std::cout << "  client: " << what << " progress " << progress.first << '/' << progress.second << '\n';
            }
        });
}

}  // namespace

int main() {
    Section("Positional formatting");
    std::cout << Ruxa::Format("{2}, {1}!", std::string("world"), "Hello") << '\n';
    std::cout << Ruxa::Format("[{1:5}] [{1:-5}] [{1:05}] [{1:x}]", 255) << '\n';

    Section("Messages raised by a conversion, inside an error value as it crosses the wire");
    std::list<Ruxa::BaseMessage> messages;
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast1", std::string("not a structure"));
    Ruxa::RaiseMessageFront(messages, "ruxa.invoke.invalid.input", "::Com::Zelkor::Ruxa::Std::Example::Get");
    for (auto const& m : messages) std::cout << m.id << ": " << m.text << '\n';
    std::cout << Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", messages)->ToString()
              << '\n';

    Section("A std value converted both ways");
    Std::DynamicID id("com.zelkor.ruxa.package", "com.zelkor.ruxa.std");
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> problems;
    Ruxa::Data::NativeToValueAdapter::Adapt(id, &value, problems);
    std::cout << "to value:   " << value->ToString() << '\n';
    // A newer peer adds a field this side does not declare: it is kept, not lost.
    auto received = std::static_pointer_cast<Ruxa::Data::StructValue const>(value);
    auto newer = Ruxa::Data::StructValue::GetInstance(received->name());
    for (auto const& [name, field] : received->fields()) newer->SetField(name, field);
    newer->SetField("zone", Ruxa::Data::StringValue::GetInstance("eu-1"));
    Std::DynamicID back;
    Ruxa::Data::ValueToNativeAdapter::Adapt(newer, &back, problems);
    std::cout << "to native:  type=" << back.type() << " id=" << back.id()
              << " unknown fields=" << back.unknownFields->ToString() << '\n';
    Ruxa::Data::ValuePtr again;
    Ruxa::Data::NativeToValueAdapter::Adapt(back, &again, problems);
    std::cout << "and back:   " << again->ToString() << '\n';
    Ruxa::Data::DefinitionPtr definition;
    Ruxa::Data::NativeToDefinitionAdapter::Adapt<Std::DynamicID>(&definition);
    std::cout << "definition: " << definition->ToString() << '\n';

    Section("Default locale settings");
    Ruxa::L10n::LocaleSpec locale;
    std::cout << "message locale: " << locale.messageLocale.tags().front()
              << ", format locale: " << locale.formatLocale.tags().front() << ", time zone: " << locale.timezone.name()
              << '\n';

    Section("A localized message");
    Ruxa::L10n::RegisterBundle("en", {{"example.quota", "{user} has used {used} of {quota} GB (as of {when})"}});
    Ruxa::L10n::RegisterBundle("fr", {{"example.quota", "{user} a utilisé {used} sur {quota} Go (au {when})"}});
    Ruxa::NamedMessageBuilder builder("example.quota");
    builder.put("user", "Ada").put("used", 7.5, 1).put("quota", int64_t{10});
    builder.put("when", Ruxa::DateTime(2026, 12, 27, 9, 30), Ruxa::L10n::DateTimeFormat::MED_DATE);
    auto french = std::make_shared<Ruxa::L10n::LocaleSpec>();
    std::error_code ec;
    french->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference("fr-CA, en", ec);
    Ruxa::L10n::RequestLocalizer request{std::make_shared<Ruxa::L10n::Localizer const>(), french};
    auto message = Ruxa::L10n::LocalizableMessageHelpers::formatMessage(request, builder, ec);
    std::cout << "default:   " << message->defaultMessage() << '\n';
    std::cout << "localized: " << message->localized().value_or("(none)") << '\n';
    Ruxa::Data::NativeToValueAdapter::Adapt(*message, &value, problems, request);
    std::cout << "on the wire: " << value->ToString() << '\n';

    Section("A client calls a provider, in process");
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    Example::BindExampleProvider(*invoker, "example-provider");
    auto core = Ruxa::Stub::AsyncApiStub::GetInstance(std::make_shared<TracingInvoker>(invoker));
    auto client = Quotas::QuotaSvc::AsyncServiceStub::GetInstance(core);

    std::cout << "A successful call:\n";
    client->Get("ada", nullptr, Print<Info>("Get(ada)"));
    std::cout << "Progress reports before the result:\n";
    client->List(nullptr, Print<std::list<std::string>>("List"));
    std::cout << "A call answered with a standard error:\n";
    client->Get("nobody", nullptr, Print<Info>("Get(nobody)"));
    std::cout << "A call whose input fails to convert (a required structure is missing), never sent:\n";
    client->Update(nullptr, nullptr, Print<Info>("Update(null)"));

    Section("What the provider offers, asked through its introspection services");
    auto quiet = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    auto providers = Introspection::ProviderSvc::AsyncServiceStub::GetInstance(quiet);
    auto services = Introspection::ServiceSvc::AsyncServiceStub::GetInstance(quiet);
    auto operations = Introspection::OperationSvc::AsyncServiceStub::GetInstance(quiet);
    providers->Get(nullptr, Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>>::Callback(
                                [](auto const& info, auto const&, auto const&) {
                                    if (info) std::cout << "provider " << (*info)->id() << ", checksum " << (*info)->checksum() << '\n';
                                }));
    std::set<std::string> offered;
    services->List(nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback([&](auto const& ids, auto const&, auto const&) {
        if (ids) offered = *ids;
    }));
    for (auto const& service : offered) {
        std::cout << "service " << service << '\n';
        std::set<std::string> names;
        operations->List(service, nullptr,
                         Ruxa::AsyncResult<std::set<std::string>>::Callback([&](auto const& ids, auto const&, auto const&) {
                             if (ids) names = *ids;
                         }));
        for (auto const& name : names) std::cout << "  operation " << name << '\n';
    }
    operations->Get("com.zelkor.ruxa.example.quotas.quota", "reserve", nullptr,
                    Ruxa::AsyncResult<std::shared_ptr<Introspection::OperationSvc::Info const>>::Callback(
                        [](auto const& info, auto const& error, auto const&) {
                            if (!info) {
                                std::cout << "operation info failed: " << (error ? error->name() : "?") << '\n';
                                return;
                            }
                            Ruxa::Data::ValuePtr wire;
                            std::list<Ruxa::BaseMessage> ignored;
                            Ruxa::Data::NativeToValueAdapter::Adapt((*info)->inputDefinition(), &wire, ignored);
                            std::cout << "reserve's input definition, as it crossed the wire:\n  " << wire->ToString() << '\n';
                            auto const& output = *(*info)->outputDefinition();
                            std::cout << "reserve's output: " << Ruxa::EnumToString(output.type()) << ", "
                                      << (*info)->errorDefinitions().size() << " declared errors\n";
                        }));

    Section("Cancelling a running call through the activation service");
    auto activation = Ruxa::Core::AsyncActivation::GetInstance();
    client->Reserve("ada", 5, std::string("slow"), activation, Print<Ruxa::Void>("Reserve(slow)"));
    std::cout << "  (the reservation is still running; cancelling " << activation->id() << ")\n";
    auto manager = Com::Zelkor::Ruxa::Std::Activation::ActivationManagerSvc::AsyncServiceStub::GetInstance(core);
    manager->Cancel(activation->id(), nullptr, Print<Ruxa::Void>("Cancel"));
    manager->Cancel("no-such-call", nullptr, Print<Ruxa::Void>("Cancel(no-such-call)"));
    return problems.empty() && !ec ? 0 : 1;
}
