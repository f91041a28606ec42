// Builds against the installed headers and libraries only: a provider bound and called in
// process, and a message raised and carried in an error value.
#include <iostream>

#include <ruxa/std_bindings.h>

namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;

namespace {

class Provider final : public Introspection::ProviderSvc::AsyncServiceInterface {
    void Get(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>> const& result) override {
        result(std::make_shared<Introspection::ProviderSvc::Info const>("my-provider", "1"));
    }
};

}  // namespace

int main() {
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(Introspection::ProviderSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Provider>()));
    auto client =
        Introspection::ProviderSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(invoker));
    std::string id;
    client->Get(nullptr, Ruxa::AsyncResult<std::shared_ptr<Introspection::ProviderSvc::Info const>>::Callback(
                             [&id](auto const& info, auto const&, Ruxa::Progress const&) {
                                 if (info) id = (*info)->id();
                             }));

    std::list<Ruxa::BaseMessage> messages;
    Ruxa::RaiseMessage(messages, "ruxa.data.bad.cast1", std::string("x"));
    auto error = Ruxa::Data::ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.invalid_argument", messages);
    if (id != "my-provider" || messages.size() != 1 || messages.front().args.front() != "x" || !error->messages()) {
        std::cerr << "consumer: unexpected result\n";
        return 1;
    }
    std::cout << "consumer: provider " << id << "; " << error->ToString() << '\n';
    return 0;
}
