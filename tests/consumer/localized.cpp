// Localization: a provider's message rendered in the locale its client asked for, from a bundle
// of texts the program registers.
#include <iostream>

#include <ruxa/packages/std_introspection.h>

namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Com::Zelkor::Ruxa::Std::LocalizableMessage;
using Com::Zelkor::Ruxa::Std::Introspection::ServiceSvc;
using InfoPtr = std::shared_ptr<ServiceSvc::Info const>;

// The provider knows no service: every Get is answered "not found", with a message whose text
// takes the service's identifier as its argument.
class Services final : public ServiceSvc::AsyncServiceInterface {
public:
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        result(std::set<std::string>{});
    }
    void Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<InfoPtr> const& result) override {
        auto error = std::make_shared<Errors::NotFound>();
        error->messages({std::make_shared<LocalizableMessage const>(
            "example.unknown.service", "No service " + id + ".", std::list<std::string>{id})});
        result(boost::none, nullptr, Ruxa::Data::NativeError(std::shared_ptr<Errors::NotFound const>(error)), {});
    }
};

int main() {
    // A bundle per locale: message id to text; "{0}" is the message's first argument.
    Ruxa::L10n::RegisterBundle("de", {{"example.unknown.service", "Kein Dienst {0}."}});

    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Services>()));
    auto client = ServiceSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));

    bool ok = true;
    for (char const* languages : {"de-CH, en", "fr"}) {
        // The request's locale travels with its activation: locale settings whose message locale
        // is the client's language preference, in a request localizer.
        auto locale = std::make_shared<Ruxa::L10n::LocaleSpec>();
        std::error_code ec;
        locale->messageLocale = Ruxa::L10n::LocaleHelpers::MakeLanguagePreference(languages, ec);
        ok &= !ec;
        auto activation = Ruxa::Core::AsyncActivation::GetInstance();
        activation->localizer(Ruxa::L10n::RequestLocalizer{std::make_shared<Ruxa::L10n::Localizer const>(), locale});

        client->Get("com.example.greeter", activation, Ruxa::AsyncResult<InfoPtr>::Callback(
            [&ok, languages](auto const&, auto const& error, Ruxa::Progress const&) {
                Errors::NotFound notFound;
                std::list<Ruxa::BaseMessage> problems;
                ok &= error && Ruxa::Data::ValueToNativeAdapter::Adapt(error, &notFound, problems);
                if (!ok) return;
                // The text rendered for the request's locale; unset where no bundle has it.
                auto const& message = *notFound.messages().front();
                std::cout << languages << ": " << message.defaultMessage() << " / "
                          << message.localized().value_or("(no text for this locale)") << '\n';
            }));
    }
    return ok ? 0 : 1;
}
