// Every error value the call machinery makes on its own, on either side of a call, reaches the
// client in a form that reads into the error's own class and into the errors' base class.
#include <functional>

#include <gtest/gtest.h>

#include <ruxa/packages/example_quotas.h>
#include <ruxa/packages/std_errors.h>

#include "services.h"
#include "values.h"

namespace {

namespace Errors = Com::Zelkor::Ruxa::Std::Errors;
using namespace Com::Zelkor::Ruxa::Example::Quotas;
using Ruxa::BaseMessage;
using Ruxa::Progress;
using Ruxa::Core::AsyncActivation;
using Ruxa::Data::ErrorValue;
using namespace RuxaTest;

using Info = std::shared_ptr<QuotaInfo const>;
using ErrorPtr = std::shared_ptr<ErrorValue const>;

// Get answers as the case in hand says; the other operations are not called.
class Steered final : public QuotaSvc::AsyncServiceInterface {
public:
    std::function<void(Ruxa::AsyncResult<Info> const&)> answer;

    void Get(std::string const&, std::shared_ptr<AsyncActivation> const&,
             Ruxa::AsyncResult<Info> const& result) override {
        answer(result);
    }
    void List(std::shared_ptr<AsyncActivation> const&, Ruxa::AsyncResult<std::list<std::string>> const& result) override {
        result(std::list<std::string>{});
    }
    void Reserve(std::string const&, int64_t const&, boost::optional<std::string> const&,
                 std::shared_ptr<AsyncActivation> const&, Ruxa::AsyncResult<Ruxa::Void> const& result) override {
        result(Ruxa::Void{});
    }
    void Update(Info const& info, std::shared_ptr<AsyncActivation> const&,
                Ruxa::AsyncResult<Info> const& result) override {
        result(info);
    }
};

// What a client holds once it has read an error value into class E.
struct Read {
    bool ok = false;
    std::vector<std::string> ids;  // of the messages, in their order
    std::string first;             // the first message's text
    std::list<BaseMessage> problems;
};

template <class E>
Read ReadInto(ErrorPtr const& error) {
    Read read;
    E native;
    read.ok = Ruxa::Data::ValueToNativeAdapter::Adapt(error, &native, read.problems);
    auto const& messages = native.messages();
    for (auto const& m : messages) read.ids.push_back(m ? m->id() : "null");
    if (!messages.empty() && messages.front()) read.first = messages.front()->defaultMessage();
    return read;
}

// A native error of class E that does not convert: its one message is null.
template <class E>
Ruxa::Data::NativeError WithANullMessage() {
    auto error = std::make_shared<E>();
    error->messages({nullptr});
    return Ruxa::Data::NativeError(std::shared_ptr<E const>(error));
}

class CallErrors : public InProcessCalls {
protected:
    CallErrors() : InProcessCalls("com.zelkor.ruxa.example.quotas.") {}
    void SetUp() override { Register({QuotaSvc::AsyncServiceBinder::BindImplementation(provider)}); }

    // A client whose core stub calls through `invoker`.
    static std::shared_ptr<QuotaSvc::AsyncServiceStub> ClientOf(std::shared_ptr<Ruxa::Stub::Invoker> invoker) {
        return QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(std::move(invoker)));
    }
    // The final error a client of Get receives through `client`.
    static ErrorPtr ThroughStub(std::shared_ptr<QuotaSvc::AsyncServiceStub> const& client) {
        ErrorPtr received;
        client->Get("ada", nullptr, Ruxa::AsyncResult<Info>::Callback([&received](auto const&, auto const& e, auto const&) {
                        if (e) received = e;
                    }));
        return received;
    }
    // The same, with the provider answering as `answer` says.
    ErrorPtr Answering(std::function<void(Ruxa::AsyncResult<Info> const&)> answer) {
        provider->answer = std::move(answer);
        return ThroughStub(Client<QuotaSvc>());
    }
    // The same, with the provider reporting `native`.
    ErrorPtr Reporting(Ruxa::Data::NativeError const& native) {
        return Answering([native](auto const& result) { result(boost::none, nullptr, native, Progress{}); });
    }
    // The error a peer that sends `input` to `operation` receives.
    ErrorPtr Sending(std::string const& operation, ValuePtr const& input) {
        auto const answer = Send("quota", operation, input);
        return answer ? answer->error() : nullptr;
    }

    std::shared_ptr<Steered> provider = std::make_shared<Steered>();
};

// A quota value as a peer sends it.
ValuePtr Quota(ValuePtr labels) {
    return Struct("com.zelkor.ruxa.example.quotas.quota_info", {{"user", Str("ada")}, {"used", Int(1)}, {"labels", labels}});
}

TEST_F(CallErrors, EveryErrorTheLibraryMakesReadsIntoItsClassAndTheBase) {
    std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
    std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";
    std::string const kUnavailable = "com.zelkor.ruxa.std.errors.service_unavailable";
    std::string const kNotFound = "com.zelkor.ruxa.std.errors.operation_not_found";
    std::string const kKind = "ruxa.data.definition.kind.mismatch";
    std::string const kUnset = "ruxa.data.unset.non.optional.field";

    struct Case {
        char const* what;
        std::function<ErrorPtr()> call;
        std::string name;
        Read (*own)(ErrorPtr const&);  // reads into the error's own class
        std::vector<std::string> ids;
        std::string first;  // the first message's text, where it has one
    };
    std::vector<Case> const cases{
        {"no implementation bound",
         [&] {
             auto empty = std::make_shared<Ruxa::Core::InProcessInvoker>();
             empty->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(nullptr));
             return ThroughStub(ClientOf(empty));
         },
         kInternal, ReadInto<Errors::InternalServerError>, {"ruxa.provider.method.signal.not.connected"},
         "The operation is not connected to an implementation."},
        {"an input that does not convert, at the client",
         [&] {
             ErrorPtr received;
             Client<QuotaSvc>()->Update(
                 nullptr, nullptr,
                 Ruxa::AsyncResult<Info>::Callback([&](auto const&, auto const& e, auto const&) { received = e; }));
             return received;
         },
         kInvalid, ReadInto<Errors::InvalidArgument>, {kUnset},
         "A required structure of type com.zelkor.ruxa.example.quotas.quota_info is not set."},
        {"an input that does not convert, at the provider",
         [&] { return Sending("update", Struct("in", {{"info", Quota(Strings({"a", "a"}))}})); }, kInvalid,
         ReadInto<Errors::InvalidArgument>, {"ruxa.data.duplicate.set.element"},
         "The set element 'a' occurs more than once."},
        {"an input its definition refuses", [&] { return Sending("get", Struct("in", {{"user", Int(1)}})); }, kInvalid,
         ReadInto<Errors::InvalidArgument>, {kKind}, "Expected string but found a value of kind integer."},
        {"an input the validators refuse",
         [&] { return Sending("get", Struct("in", {{"user", Str("ada")}, {"extra", Opt(Str("1"))}})); }, kInvalid,
         ReadInto<Errors::InvalidArgument>, {"ruxa.invoke.invalid.input", "ruxa.data.compound.field.extra"},
         "Invalid input for operation ::Com::Zelkor::Ruxa::Example::Quotas::QuotaSvc::Get."},
        {"a complete progress report, for an operation that does not stream",
         [&] { return Answering([](auto const& result) { result.progress(Progress{}); }); }, kInvalid,
         ReadInto<Errors::InvalidArgument>, {"ruxa.data.invalid.type"}, "The value is of an invalid type."},
        {"an implementation that throws", [&] { return Answering([](auto const&) { throw std::runtime_error("no"); }); },
         kInternal, ReadInto<Errors::InternalServerError>, {}, ""},
        {"a result that does not convert", [&] { return Answering([](auto const& result) { result(Info()); }); },
         kInternal, ReadInto<Errors::InternalServerError>, {}, ""},
        {"a declared error that does not convert", [&] { return Reporting(WithANullMessage<Errors::NotFound>()); },
         kInternal, ReadInto<Errors::InternalServerError>, {kUnset},
         "A required structure of type com.zelkor.ruxa.std.localizable_message is not set."},
        {"a declared error its definition refuses",
         [&] {
             return Answering([](auto const& result) {
                 auto error = ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
                 error->SetField("messages", Int(1));
                 result.error(error);
             });
         },
         kInternal, ReadInto<Errors::InternalServerError>, {kKind}, ""},
        {"an answer the stub cannot read into the result type",
         [&] {
             auto fixed = std::make_shared<FixedInvoker>();
             fixed->output = Str("not a quota");
             return ThroughStub(ClientOf(fixed));
         },
         kInvalid, ReadInto<Errors::InvalidArgument>, {"ruxa.data.bad.cast1"},
         "Cannot convert the string value 'not a quota' to a structure or map."},
        {"a service the invoker does not have",
         [&] { return ThroughStub(ClientOf(std::make_shared<Ruxa::Core::InProcessInvoker>())); }, kNotFound,
         ReadInto<Errors::OperationNotFound>, {"ruxa.invoke.operation.not.found"},
         "The operation com.zelkor.ruxa.example.quotas.quota.get is not offered here."},
        {"an operation the service does not have", [&] { return Sending("nope", Struct("in", {})); }, kNotFound,
         ReadInto<Errors::OperationNotFound>, {"ruxa.invoke.operation.not.found"},
         "The operation com.zelkor.ruxa.example.quotas.quota.nope is not offered here."},
        {"a service stub without a core stub",
         [] { return ThroughStub(QuotaSvc::AsyncServiceStub::GetInstance(nullptr)); }, kUnavailable,
         ReadInto<Errors::ServiceUnavailable>, {}, ""},
        {"a core stub without an invoker", [] { return ThroughStub(ClientOf(nullptr)); },
         kUnavailable, ReadInto<Errors::ServiceUnavailable>, {}, ""},
        {"an undeclared native error that does not convert",
         [&] { return Reporting(WithANullMessage<Errors::Unauthenticated>()); },
         kInternal, ReadInto<Errors::InternalServerError>, {kUnset},
         "A required structure of type com.zelkor.ruxa.std.localizable_message is not set."},
        {"a result its definition refuses, at the operation's signal",
         [] {
             // Typed results convert into what their definition takes, so this is sent as a value.
             auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance(
                 "get", nullptr, Ruxa::Data::DataDefinition::Create<std::string>(), {},
                 std::make_shared<Ruxa::L10n::Localizer>());
             signal->handler = [](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
                 cb.report(ValuePtr(Int(1)), nullptr, Progress{}, {});
             };
             ErrorPtr received;
             signal->Invoke(Str("in"), nullptr, [&received](auto const& r, auto const&, auto&&) {
                 if (r && !r->success()) received = r->error();
             });
             return received;
         },
         kInternal, ReadInto<Errors::InternalServerError>, {kKind},
         "Expected string but found a value of kind integer."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        ErrorPtr const error = c.call();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), c.name);
        for (auto const& [into, read] :
             {std::pair{"its own class", c.own(error)}, std::pair{"the base", ReadInto<Errors::Error>(error)}}) {
            SCOPED_TRACE(into);
            EXPECT_TRUE(read.ok) << (read.problems.empty() ? "" : read.problems.front().text);
            EXPECT_EQ(read.ids, c.ids);
            if (!c.first.empty()) {
                EXPECT_EQ(read.first, c.first);
            }
        }
    }
}

// A class of a program's own that gives no converter.
struct Unconvertible final : Ruxa::Data::Specializable {
    Ruxa::Data::NativeToValueAdapter::AdaptFn nativeToValueMethod() const override { return nullptr; }
    Ruxa::Data::ValueToNativeAdapter::AdaptFn valueToNativeMethod() const override { return nullptr; }
};

// A native error is an error whether or not it converts: the call is answered once, with an
// internal server error, whatever progress comes with it.
TEST_F(CallErrors, ANativeErrorThatDoesNotConvertAnswersTheCallWhateverTheProgress) {
    struct Case {
        char const* what;
        Ruxa::Data::NativeError native;
        Progress progress;
    };
    Ruxa::Data::NativeError const noConverter(std::make_shared<Unconvertible const>());
    for (auto const& c : {Case{"a class without a converter, with progress", noConverter, {0, 2, 1}},
                          Case{"a class without a converter, with the default progress", noConverter, Progress{}},
                          Case{"a native error that holds nothing", Ruxa::Data::NativeError(), {0, 2, 1}},
                          Case{"a conversion that fails, with progress", WithANullMessage<Errors::NotFound>(), {0, 2, 1}}}) {
        SCOPED_TRACE(c.what);
        provider->answer = [&c](auto const& result) { result(boost::none, nullptr, c.native, c.progress); };
        std::vector<std::string> finals;
        int progress = 0;
        Client<QuotaSvc>()->Get("ada", nullptr, Ruxa::AsyncResult<Info>::Callback([&](auto const& v, auto const& e, auto const&) {
                                    if (!v && !e) {
                                        ++progress;
                                        return;
                                    }
                                    finals.push_back(e ? e->name() : "a value");
                                    if (e) {
                                        EXPECT_TRUE(ReadInto<Errors::InternalServerError>(e).ok);
                                    }
                                }));
        EXPECT_EQ(finals, std::vector<std::string>{"com.zelkor.ruxa.std.errors.internal_server_error"});
        EXPECT_EQ(progress, 0);
    }
}

}  // namespace
