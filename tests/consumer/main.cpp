// A first program: a provider and a client of one service in the same process, a native object
// converted to a dynamic value and back, a malformed value refused, and a standard error read
// back by the client as its own class.
#include <iostream>

#include <ruxa/packages/std_introspection.h>

namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using Com::Zelkor::Ruxa::Std::LocalizableMessage;
using Com::Zelkor::Ruxa::Std::Introspection::ServiceSvc;
using Ruxa::Data::NativeToValueAdapter;
using Ruxa::Data::TypeInfo;
using Ruxa::Data::ValueToNativeAdapter;
using InfoPtr = std::shared_ptr<ServiceSvc::Info const>;

// The provider: it knows one service and answers "not found" for any other.
class Services final : public ServiceSvc::AsyncServiceInterface {
public:
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const& result) override {
        result(std::set<std::string>{"com.example.greeter"});
    }
    void Get(std::string const& id, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<InfoPtr> const& result) override {
        if (id == "com.example.greeter") {
            result(std::make_shared<ServiceSvc::Info const>(std::set<std::string>{"greet"}));
            return;
        }
        Errors::NotFound error;
        error.messages({std::make_shared<LocalizableMessage const>(
            "example.unknown.service", "No service " + id + ".", std::list<std::string>{id})});
        result(boost::none, nullptr,
               Ruxa::Data::NativeError(std::make_shared<Errors::NotFound const>(error)), {});
    }
};

int main() {
    bool ok = true;

    // A native object becomes a dynamic value, the form data crosses the wire in, and back.
    ServiceSvc::Info native(std::set<std::string>{"greet", "wave"});
    Ruxa::Data::ValuePtr value;
    std::list<Ruxa::BaseMessage> messages;
    ok &= NativeToValueAdapter::Adapt(native, &value, messages);
    ServiceSvc::Info back;
    ok &= ValueToNativeAdapter::Adapt(value, &back, messages);
    ok &= back.operations() == native.operations();
    std::cout << "as a value: " << value->ToString() << '\n';

    // A value from a peer is never trusted: one of the wrong kind is refused, with reasons.
    auto malformed = Ruxa::Data::StructValue::GetInstance(TypeInfo<ServiceSvc::Info>::name());
    malformed->SetField("operations", Ruxa::Data::DataValue::Create<int64_t>(7));
    std::list<Ruxa::BaseMessage> reasons;  // a fresh list: this refusal's reasons alone
    ok &= !ValueToNativeAdapter::Adapt(malformed, &back, reasons) && !reasons.empty();
    for (Ruxa::BaseMessage const& message : reasons)
        std::cout << "refused: " << message.id << ": " << message.text << '\n';

    // The provider is bound to an invoker; the client calls it through the service's stub.
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    auto provider = std::make_shared<Services>();
    invoker->Register(ServiceSvc::AsyncServiceBinder::BindImplementation(provider));
    auto core = Ruxa::Stub::AsyncApiStub::GetInstance(invoker);
    auto client = ServiceSvc::AsyncServiceStub::GetInstance(core);

    for (std::string const id : {"com.example.greeter", "com.example.other"}) {
        client->Get(id, nullptr, Ruxa::AsyncResult<InfoPtr>::Callback(
            [&ok, id](auto const& info, auto const& error, Ruxa::Progress const&) {
                if (info) {
                    std::cout << id << ": offers " << *(*info)->operations().begin() << '\n';
                    return;
                }
                // An error arrives as a value; its name tells the class to read it into.
                Errors::NotFound notFound;
                std::list<Ruxa::BaseMessage> problems;
                ok &= error && error->name() == TypeInfo<Errors::NotFound>::name() &&
                      ValueToNativeAdapter::Adapt(error, &notFound, problems);
                if (ok) {
                    auto const& reason = *notFound.messages().front();
                    std::cout << id << ": not found: " << reason.defaultMessage() << '\n';
                }
            }));
    }

    std::cout << (ok ? "all as expected\n" : "unexpected result\n");
    return ok ? 0 : 1;
}
