// Every error value the call machinery makes on its own, on either side of a call, reaches the
// client in a form that reads into the error's own class and into the errors' base class.
#include <functional>

#include <gtest/gtest.h>

#include <ruxa/data/localizable.h>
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
    // Must be set before a client calls Get, since calling an empty std::function throws
    // std::bad_function_call. It is replaced for each case.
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
        // Echoes its input. Both Update cases below expect an invalid argument error, so a call
        // that got as far as this would come back without one and fail the case.
        result(info);
    }
};

// What a client holds once it has read an error value into class E.
struct Read {
    bool ok = false;
    std::vector<std::string> ids;  // of the messages, in their order
    // Stays empty when there are no messages or the first one is null.
    std::string first;             // the first message's text
    std::list<BaseMessage> problems;
};

// Reads the error as a client would, into a default-constructed E. Being a function template, each
// instantiation is a plain function whose address can sit in a table, which is how the cases below
// name their own class at run time.
template <class E>
Read ReadInto(ErrorPtr const& error) {
    Read read;
    E native;
    read.ok = Ruxa::Data::ValueToNativeAdapter::Adapt(error, &native, read.problems);
    auto const& messages = native.messages();
    // A null message is written as "null", so it shows up as a difference in the ids instead of
    // being dereferenced.
    for (auto const& m : messages) read.ids.push_back(m ? m->id() : "null");
    if (!messages.empty() && messages.front()) read.first = messages.front()->defaultMessage();
    return read;
}

// A native error of class E that does not convert: its one message is null.
template <class E>
Ruxa::Data::NativeError WithANullMessage() {
    // Built through a non-const pointer because messages has to be set, then handed over as a
    // pointer to const. The null entry is stored here without complaint from this code; it matters
    // only once the error is converted for the call.
    auto error = std::make_shared<E>();
    error->messages({nullptr});
    return Ruxa::Data::NativeError(std::shared_ptr<E const>(error));
}

class CallErrors : public InProcessCalls {
protected:
    // The prefix completes the short service name given to Send: "quota" with operation "nope" is
    // expected in the error text as com.zelkor.ruxa.example.quotas.quota.nope.
    CallErrors() : InProcessCalls("com.zelkor.ruxa.example.quotas.") {}
    // Binds the same object that Answering steers later, so a case changes the provider's
    // behaviour by setting its answer and never has to register again. Each test gets a new
    // fixture and so a new provider.
    void SetUp() override { Register({QuotaSvc::AsyncServiceBinder::BindImplementation(provider)}); }

    // A client whose core stub calls through `invoker`.
    static std::shared_ptr<QuotaSvc::AsyncServiceStub> ClientOf(std::shared_ptr<Ruxa::Stub::Invoker> invoker) {
        // A null invoker is let through on purpose: one case passes nullptr and expects
        // service_unavailable as the answer.
        return QuotaSvc::AsyncServiceStub::GetInstance(Ruxa::Stub::AsyncApiStub::GetInstance(std::move(invoker)));
    }
    // The final error a client of Get receives through `client`.
    static ErrorPtr ThroughStub(std::shared_ptr<QuotaSvc::AsyncServiceStub> const& client) {
        // Captured by reference and returned straight after Get, so the callback has to have run
        // by the time Get returns. That holds for a call answered in process, on the caller's
        // stack.
        ErrorPtr received;
        client->Get("ada", nullptr, Ruxa::AsyncResult<Info>::Callback([&received](auto const&, auto const& e, auto const&) {
                        // Values and progress reports are ignored. A call that ends in a value
                        // therefore returns null, which the caller must check before using the
                        // error.
                        if (e) received = e;
                    }));
        return received;
    }
    // The same, with the provider answering as `answer` says.
    ErrorPtr Answering(std::function<void(Ruxa::AsyncResult<Info> const&)> answer) {
        // Has to come before the call, because Get runs the answer as part of it. The function
        // stays in place until the next case replaces it.
        provider->answer = std::move(answer);
        return ThroughStub(Client<QuotaSvc>());
    }
    // The same, with the provider reporting `native`.
    ErrorPtr Reporting(Ruxa::Data::NativeError const& native) {
        // Captures native by value, so the stored answer does not depend on the caller's object.
        // Result and error value are both left empty, which makes the native error the one thing
        // reported.
        return Answering([native](auto const& result) { result(boost::none, nullptr, native, Progress{}); });
    }
    // The error a peer that sends `input` to `operation` receives.
    ErrorPtr Sending(std::string const& operation, ValuePtr const& input) {
        // Sends a raw value without the typed stub, so a case can send what the typed classes
        // could not express, such as an integer for the user or an operation that does not exist.
        // Gives null when there is no answer.
        auto const answer = Send("quota", operation, input);
        return answer ? answer->error() : nullptr;
    }

    // Initialized with the fixture object, hence before SetUp binds it.
    std::shared_ptr<Steered> provider = std::make_shared<Steered>();
};

// A quota value as a peer sends it.
ValuePtr Quota(ValuePtr labels) {
    // Only the labels vary. Passing Strings({"a", "a"}) gives a list of strings that is well
    // formed as a value but holds a duplicate, which the set on the native side must refuse.
    return Struct("com.zelkor.ruxa.example.quotas.quota_info", {{"user", Str("ada")}, {"used", Int(1)}, {"labels", labels}});
}

// Runs one table of cases. Each makes a single error, whose name is checked first; the error is
// then read twice, into its own class and into the base, and both readings must give the same
// message ids.
TEST_F(CallErrors, EveryErrorTheLibraryMakesReadsIntoItsClassAndTheBase) {
    std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
    std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";
    std::string const kUnavailable = "com.zelkor.ruxa.std.errors.service_unavailable";
    std::string const kNotFound = "com.zelkor.ruxa.std.errors.operation_not_found";
    std::string const kKind = "ruxa.data.definition.kind.mismatch";
    std::string const kUnset = "ruxa.data.unset.non.optional.field";

    struct Case {
        char const* what;
        // Delayed, so that the error is made inside the loop, under the trace that names the case.
        std::function<ErrorPtr()> call;
        std::string name;
        Read (*own)(ErrorPtr const&);  // reads into the error's own class
        std::vector<std::string> ids;
        // An empty text is not compared. The declared error its definition refuses uses this: its
        // id is checked although its text is left open.
        std::string first;  // the first message's text, where it has one
    };
    std::vector<Case> const cases{
        {"no implementation bound",
         [&] {
             // A separate invoker, so the provider bound in SetUp plays no part. The service is
             // registered here but has no implementation behind it, unlike the later case where
             // the invoker has no service at all.
             auto empty = std::make_shared<Ruxa::Core::InProcessInvoker>();
             empty->Register(QuotaSvc::AsyncServiceBinder::BindImplementation(nullptr));
             return ThroughStub(ClientOf(empty));
         },
         kInternal, ReadInto<Errors::InternalServerError>, {"ruxa.provider.method.signal.not.connected"},
         "The operation is not connected to an implementation."},
        {"an input that does not convert, at the client",
         [&] {
             // The null info passed to Update cannot be turned into the required structure. The
             // callback stores whatever error it gets, so a value would leave this null and fail
             // the case.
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
                 // Built as a value, since the typed NotFound class holds a list of messages and
                 // could not carry the integer 1 in that field. It goes out through the error
                 // callback, not as a native error.
                 auto error = ErrorValue::GetInstance("com.zelkor.ruxa.std.errors.not_found");
                 error->SetField("messages", Int(1));
                 result.error(error);
             });
         },
         kInternal, ReadInto<Errors::InternalServerError>, {kKind}, ""},
        {"an answer the stub cannot read into the result type",
         [&] {
             // Answers with fixed output and no provider, so the failure can come only from the
             // client's side, where a string is read as a quota. That is why invalid_argument is
             // expected here, while a provider's bad result gives internal_server_error.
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
             // Reports the integer 1 against the string definition given to GetInstance above,
             // which should give the kind mismatch "Expected string but found a value of kind
             // integer."
             signal->handler = [](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
                 cb.report(ValuePtr(Int(1)), nullptr, Progress{}, {});
             };
             ErrorPtr received;
             signal->Invoke(Str("in"), nullptr, [&received](auto const& r, auto const&, auto&&) {
                 // At this level the callback receives one method result instead of a separate
                 // value and error, so the error is taken out only when the result reports
                 // failure.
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
        // Stops the test here, because the lines after it dereference the error.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->name(), c.name);
        // Both readings are made before the body runs. The base must give the same ids in the same
        // order as the own class, so a client that knows only the base loses no message.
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
    // Gives no function at all, as opposed to a converter that runs and fails. The last case of
    // the test below covers that other kind.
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
    // Shared by the first two cases, which differ only in their progress.
    Ruxa::Data::NativeError const noConverter(std::make_shared<Unconvertible const>());
    for (auto const& c : {Case{"a class without a converter, with progress", noConverter, {0, 2, 1}},
                          Case{"a class without a converter, with the default progress", noConverter, Progress{}},
                          Case{"a native error that holds nothing", Ruxa::Data::NativeError(), {0, 2, 1}},
                          Case{"a conversion that fails, with progress", WithANullMessage<Errors::NotFound>(), {0, 2, 1}}}) {
        SCOPED_TRACE(c.what);
        // Holds c by reference, so it is good for this turn of the loop only. The next turn
        // replaces it before calling Get again.
        provider->answer = [&c](auto const& result) { result(boost::none, nullptr, c.native, c.progress); };
        std::vector<std::string> finals;
        int progress = 0;
        Client<QuotaSvc>()->Get("ada", nullptr, Ruxa::AsyncResult<Info>::Callback([&](auto const& v, auto const& e, auto const&) {
                                    // Neither a value nor an error means a progress report. These
                                    // are counted apart from final answers, so that one slipping
                                    // out before the error is noticed.
                                    if (!v && !e) {
                                        ++progress;
                                        return;
                                    }
                                    // A value is recorded too, so a call wrongly answered with
                                    // success shows in the comparison below.
                                    finals.push_back(e ? e->name() : "a value");
                                    if (e) {
                                        EXPECT_TRUE(ReadInto<Errors::InternalServerError>(e).ok);
                                    }
                                }));
        // Comparing the whole list checks the number of answers as well as the name: no answer
        // gives an empty list, and a second one gives two entries.
        EXPECT_EQ(finals, std::vector<std::string>{"com.zelkor.ruxa.std.errors.internal_server_error"});
        EXPECT_EQ(progress, 0);
    }
}

// A message as a client reads it: id, default text, args, localized text and what its
// parameters carry, nested ones included.
template <class Params>
std::string ParamsShown(Params const& params) {
    // No parameters and an empty map both give "". Otherwise each entry starts with a space, as in
    // " n=i:1". No message in these tests has more than one parameter per level, so the map's
    // order does not affect the comparison.
    if (!params) return "";
    std::string shown;
    for (auto const& [name, p] : *params) {
        shown += " " + name + "=";
        if (!p) {
            shown += "null";
        } else if (p->s()) {
            shown += "s:" + *p->s();
        } else if (p->dt()) {
            // The prefix tells a real date from its text: "dt:2024-02-29T00:00:00.000Z:LONG_DATE"
            // here, against "s:2023-02-29T00:00:00.000Z" for one carried as a string. The format
            // is added only if set.
            shown += "dt:" + p->dt()->ToString() + (p->format() ? std::string(":") + Ruxa::EnumToString(*p->format()) : "");
        } else if (p->i()) {
            shown += "i:" + std::to_string(*p->i());
        } else if (p->l()) {
            // Recurses into the nested message, giving for instance " w=l:app.when(
            // v=s:2023-02-29T00:00:00.000Z )".
            shown += "l:" + p->l()->id() + "(" + ParamsShown(p->l()->params()) + " )";
        }
    }
    return shown;
}

// Puts a whole message on one line so that a plain string comparison covers every part. A
// positional message reads "app.pos.plain | plain 1 | [1] | plain 1 |", ending at the bar because
// it has no parameters.
std::string Shown(Com::Zelkor::Ruxa::Std::LocalizableMessage const& m) {
    std::string args;
    for (auto const& a : m.args()) args += "[" + a + "]";
    // "unset" keeps a missing localized text distinct from an empty one.
    return m.id() + " | " + m.defaultMessage() + " | " + args + " | " + (m.localized() ? *m.localized() : "unset") +
           " |" + ParamsShown(m.params());
}

// What one way of making the messages gave: the code, the error's name where there is one, and
// the messages read back (or why they could not be).
struct Outcome {
    std::error_code ec;
    // Empty for the ways that give a bare list.
    std::string name;
    std::vector<std::string> messages;
};

// A missing or unreadable list becomes an entry in messages, so it fails the comparison with its
// reason shown.
Outcome FromList(std::shared_ptr<Ruxa::Data::ListValue const> const& list, std::error_code ec) {
    Outcome out{ec, "", {}};
    std::list<Com::Zelkor::Ruxa::Std::LocalizableMessage> read;
    std::list<BaseMessage> problems;
    if (!list) {
        out.messages.push_back("no list");
    } else if (!Ruxa::Data::ValueToNativeAdapter::Adapt(ValuePtr(list), &read, problems)) {
        out.messages.push_back("unreadable: " + Text(list));
    }
    // Runs after a failed read too, so messages read before the failure are still shown.
    for (auto const& m : read) out.messages.push_back(Shown(m));
    return out;
}

// Reads into NotFound whatever the error's name is; the name is kept in the outcome and checked
// separately. With no error the name is "no error" and there are no messages.
Outcome FromError(ErrorPtr const& error, std::error_code ec) {
    Outcome out{ec, error ? error->name() : std::string("no error"), {}};
    Errors::NotFound native;
    std::list<BaseMessage> problems;
    if (error && !Ruxa::Data::ValueToNativeAdapter::Adapt(error, &native, problems))
        out.messages.push_back("unreadable: " + Text(error));
    for (auto const& m : native.messages()) out.messages.push_back(m ? Shown(*m) : "null");
    return out;
}

// A date-time that cannot be a value, in a message made from a builder, named or positional,
// alone or nested in another: the message goes as its text, which is what every format renders
// it as, and every message of the list reaches the reader whole, whichever way it is made and
// sent. A real date stays a date.
TEST_F(CallErrors, AMessageWithAnImpossibleDateArrivesWholeWhicheverWayItIsMade) {
    using Ruxa::DateTime;
    using Ruxa::MsgArgument;
    using Ruxa::NamedMessageBuilder;
    using Ruxa::PositionalMessageBuilder;
    using Ruxa::L10n::DateTimeFormat;
    namespace L10n = Ruxa::L10n;
    using H = L10n::LocalizableMessageHelpers;
    // Bundles are shared by the process, so they are cleared at the end of the test. The checks in
    // between are all EXPECT, which lets a failure carry on to that clean-up; an ASSERT would
    // return before it.
    L10n::RegisterBundle("en", {{"app.when", "due {v}"},
                                {"app.plain", "plain {n}"},
                                {"app.at", "at {w}"},
                                {"app.pos.when", "due {0}"},
                                {"app.pos.plain", "plain {0}"},
                                {"app.pos.at", "at {0}"}});
    struct Date {
        DateTime date;
        char const* text;      // the date as every format renders it, and as its parameter carries it
        char const* rendered;  // in the long date format
        bool real;
    };
    // 2023 is not a leap year, there is no month 13, and 10000 needs a fifth year digit. For these
    // three the rendered text equals the plain text; only the last, a true leap day, takes the
    // long format.
    Date const dates[] = {
        {DateTime(2023, 2, 29), "2023-02-29T00:00:00.000Z", "2023-02-29T00:00:00.000Z", false},
        {DateTime(2024, 13, 1), "2024-13-01T00:00:00.000Z", "2024-13-01T00:00:00.000Z", false},
        {DateTime(10000, 1, 1), "10000-01-01T00:00:00.000Z", "10000-01-01T00:00:00.000Z", false},
        {DateTime(2024, 2, 29), "2024-02-29T00:00:00.000Z", "29 February 2024", true},
    };
    // The values index formNames, so both must keep the same order.
    enum Form { NAMED, NAMED_NESTED, POSITIONAL, POSITIONAL_NESTED };
    char const* const formNames[] = {"named", "named, nested", "positional", "positional, nested"};
    L10n::RequestLocalizer const english{std::make_shared<L10n::Localizer const>(),
                                         std::make_shared<L10n::LocaleSpec const>()};
    for (auto const& d : dates) {
        for (Form const form : {NAMED, NAMED_NESTED, POSITIONAL, POSITIONAL_NESTED}) {
            SCOPED_TRACE(std::string(d.text) + ", " + formNames[form]);
            auto when = std::make_shared<NamedMessageBuilder>("app.when");
            when->put("v", d.date, DateTimeFormat::LONG_DATE);
            // An impossible date is expected as a string parameter without a format, a real one as
            // a date with its format.
            std::string const param = d.real ? std::string("v=dt:") + d.text + ":LONG_DATE" : std::string("v=s:") + d.text;
            std::string const due = std::string("due ") + d.rendered;
            // The builders, and the middle message as the reader must see it.
            std::list<NamedMessageBuilder> named(3, NamedMessageBuilder("app.plain"));
            std::list<PositionalMessageBuilder> positional;
            std::string middle;
            bool const isNamed = form == NAMED || form == NAMED_NESTED;
            if (isNamed) {
                // The first and last messages carry 1 and 3, so a list that stops at the middle
                // message, drops it or changes the order cannot match.
                named.front().put("n", int64_t{1});
                named.back().put("n", int64_t{3});
                auto it = std::next(named.begin());
                if (form == NAMED) {
                    *it = *when;
                    middle = "app.when | " + due + " |  | " + due + " | " + param;
                } else {
                    // Turns the plain middle builder into one whose argument w is the whole date
                    // message.
                    it->id = "app.at";
                    it->args.emplace("w", MsgArgument(std::shared_ptr<NamedMessageBuilder const>(when)));
                    middle = "app.at | at " + due + " |  | at " + due + " | w=l:app.when( " + param + " )";
                }
            } else {
                // The positional list is built front to back, with the middle message added
                // between 1 and 3.
                positional.emplace_back("app.pos.plain", "", std::vector<MsgArgument>{MsgArgument(int64_t{1})});
                if (form == POSITIONAL) {
                    positional.emplace_back("app.pos.when", "",
                                            std::vector<MsgArgument>{MsgArgument(d.date, DateTimeFormat::LONG_DATE)});
                    // Positional messages show the rendered date as an argument in brackets and
                    // have no parameters, so the date's type is not visible here.
                    middle = std::string("app.pos.when | ") + due + " | [" + d.rendered + "] | " + due + " |";
                } else {
                    // The outer message is positional but the nested one is the named builder,
                    // which arrives as its finished text, for example "[due
                    // 2023-02-29T00:00:00.000Z]".
                    positional.emplace_back(
                        "app.pos.at", "",
                        std::vector<MsgArgument>{MsgArgument(std::shared_ptr<NamedMessageBuilder const>(when))});
                    middle = "app.pos.at | at " + due + " | [" + due + "] | at " + due + " |";
                }
                positional.emplace_back("app.pos.plain", "", std::vector<MsgArgument>{MsgArgument(int64_t{3})});
            }
            std::vector<std::string> const expected =
                isNamed ? std::vector<std::string>{"app.plain | plain 1 |  | plain 1 | n=i:1", middle,
                                                   "app.plain | plain 3 |  | plain 3 | n=i:3"}
                        : std::vector<std::string>{"app.pos.plain | plain 1 | [1] | plain 1 |", middle,
                                                   "app.pos.plain | plain 3 | [3] | plain 3 |"};

            // Each way of making the list: ConvertMessages with the stop flag clear and set, and
            // through an activation; formatMessage, with the conversion a provider's native error
            // goes through; and a whole call whose provider reports that native error.
            auto activation = Ruxa::Core::AsyncActivation::GetInstance();
            // The same localizer as in the direct calls, so both routes must give the same texts.
            activation->localizer(english);
            // Generic in via, which is either the localizer or the activation. Each call starts
            // with a clear error code.
            auto convert = [&](auto const& via, bool stop) {
                std::error_code ec;
                auto const list = isNamed ? H::ConvertMessages(named, via, ec, stop) : H::ConvertMessages(positional, via, ec, stop);
                return FromList(list, ec);
            };
            // One code is passed to all three formatMessage calls and goes into both outcomes made
            // from the native error.
            std::error_code formatted;
            auto native = std::make_shared<Errors::NotFound>();
            std::list<std::shared_ptr<Com::Zelkor::Ruxa::Std::LocalizableMessage const>> messages;
            if (isNamed) {
                for (auto const& b : named) messages.push_back(H::formatMessage(english, b, formatted));
            } else {
                for (auto const& b : positional) messages.push_back(H::formatMessage(english, b, formatted));
            }
            native->messages(messages);
            Ruxa::Data::NativeError const error{std::shared_ptr<Errors::NotFound const>(native)};
            // All five ways run while this array is built, before any is checked. The last sends
            // the error through the bound provider and the client stub.
            std::pair<char const*, Outcome> const ways[] = {
                {"ConvertMessages", convert(english, false)},
                {"ConvertMessages, stop set", convert(english, true)},
                {"ConvertMessages, through an activation", convert(activation, false)},
                {"formatMessage and the native error's conversion",
                 FromError(Ruxa::Data::NativeErrorHelper::GetError(nullptr, error, english), formatted)},
                {"a whole call", FromError(Reporting(error), formatted)},
            };
            for (auto const& [way, outcome] : ways) {
                SCOPED_TRACE(way);
                EXPECT_FALSE(outcome.ec) << outcome.ec.message();
                // True when the way's name does not begin with "ConvertMessages", that is, for the
                // two ways that produce an error with a name.
                if (std::string(way).rfind("ConvertMessages", 0) != 0) {
                    EXPECT_EQ(outcome.name, "com.zelkor.ruxa.std.errors.not_found");
                }
                // One expectation for all five ways, so they are held to agree with each other as
                // well as with the text.
                EXPECT_EQ(outcome.messages, expected);
            }
        }
    }
    L10n::ClearBundles();
}

}  // namespace
