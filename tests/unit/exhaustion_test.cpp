// A call that runs out of memory is still answered, once, on either side, and the process goes on.
// Each run is a child process whose address space is capped at what it uses plus a budget.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include <ruxa/packages/std_introspection.h>

#include "services.h"
#include "values.h"

// Sanitizers reserve terabytes of address space: a cap on it means nothing there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RUXA_TEST_NO_ADDRESS_CAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RUXA_TEST_NO_ADDRESS_CAP 1
#endif

namespace {

using namespace Com::Zelkor::Ruxa::Std::Introspection;
using namespace RuxaTest;
using Ruxa::Data::ErrorValue;

constexpr std::size_t kMB = std::size_t{1} << 20;
std::string const kInvalid = "com.zelkor.ruxa.std.errors.invalid_argument";
std::string const kInternal = "com.zelkor.ruxa.std.errors.internal_server_error";

// The bytes of address space this process takes now.
std::size_t AddressSpace() {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
    std::fclose(statm);
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child whose address space may grow by `budget`; the child exits with what
// `body` returns. The wait status, as waitpid gives it.
int InChild(std::size_t budget, std::function<int()> const& body) {
    std::fflush(nullptr);
    pid_t const pid = fork();
    if (pid == 0) {
        rlim_t const cap = AddressSpace() + budget;
        rlimit const limit{cap, cap};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// Exit codes of a run: answered once, by one of `names`; or how it went wrong.
constexpr int kAnsweredOnce = 0;
constexpr int kNotAnswered = 10;
constexpr int kAnsweredTwice = 11;
constexpr int kOtherAnswer = 12;
int Verdict(int answers, std::string const& name, std::set<std::string> const& names) {
    if (answers == 0) return kNotAnswered;
    if (answers > 1) return kAnsweredTwice;
    return names.count(name) ? kAnsweredOnce : kOtherAnswer;
}

std::string Describe(int status) {
    if (status < 0) return "no child";
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

class OutOfMemory : public InProcessCalls {
protected:
    OutOfMemory() : InProcessCalls("com.zelkor.ruxa.std.introspection.") {}
    void SetUp() override {
#ifdef RUXA_TEST_NO_ADDRESS_CAP
        GTEST_SKIP() << "a sanitizer reserves address space beyond any cap";
#endif
    }
    // Each budget in a child of its own: every run must end normally, answered once.
    void Sweep(std::initializer_list<std::size_t> budgets, std::function<int()> const& body) {
        for (std::size_t const mb : budgets) {
            int const status = InChild(mb * kMB, body);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kAnsweredOnce)
                << "budget " << mb << " MB: " << Describe(status);
        }
    }
};

// A service whose operations answer nothing: the calls here never reach it.
class Silent final : public ServiceSvc::AsyncServiceInterface {
public:
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const&) override {}
    void Get(std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<std::shared_ptr<ServiceSvc::Info const>> const&) override {}
};

// A peer's input with 300,000 undeclared fields holding set optionals: refused with one message
// a field, which needs several times the input. Too little memory for the refusal must still give
// an answer (internal_server_error), never an end of the process; enough gives the refusal.
TEST_F(OutOfMemory, AProviderThatCannotBuildItsRefusalStillAnswers) {
    Register({ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Silent>())});
    constexpr int kFields = 300000;
    auto input = Struct("operation-input", {{"id", Str("s")}});
    char name[16];
    for (int i = 0; i < kFields; ++i) {
        std::snprintf(name, sizeof name, "x%07d", i);
        input->SetField(name, Opt(Str("")));
    }
    Sweep({40, 150, 300, 450, 550, 700, 850, 1000, 1100}, [&] {
        int answers = 0;
        std::string received;
        auto id = Ruxa::Core::MethodIdentifier::GetInstance(
            std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.introspection.service"), "get");
        invoker->Invoke(id, input, Ruxa::Core::AsyncActivation::GetInstance(), [&](auto const& r, auto const&, auto&&) {
            if (!r) return;
            ++answers;
            received = r->error() ? r->error()->name() : "a value";
        });
        return Verdict(answers, received, {kInvalid, kInternal});
    });
}

// A provider answers List with 1,000,000 texts, well formed; the client has too little memory to
// read them. The call is finished for the invoker by then, so only the stub can still answer.
TEST_F(OutOfMemory, AClientThatCannotReadAnAnswerReceivesOneError) {
    std::set<std::string> texts;
    char text[64];
    for (int i = 0; i < 1000000; ++i) {
        std::snprintf(text, sizeof text, "com.zelkor.ruxa.example.services.service_%07d", i);
        texts.insert(texts.end(), text);
    }
    ValuePtr answer;
    std::list<Ruxa::BaseMessage> messages;
    ASSERT_TRUE(Ruxa::Data::NativeToValueAdapter::Adapt(texts, &answer, messages));
    texts.clear();
    auto signal = Ruxa::Provider::AsyncApiMethodSignal::GetInstance(
        "list", nullptr, ServiceSvc::ListMethod::outputDef(), {}, std::make_shared<Ruxa::L10n::Localizer>());
    signal->handler = [answer](auto const&, auto const&, Ruxa::Provider::AsyncApiMethod::ResultCb const& cb) {
        cb.report(answer, nullptr, Ruxa::Progress{}, {});
    };
    Register({Ruxa::Provider::AsyncApiInterface::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.introspection.service"),
        {signal})});
    auto client = Client<ServiceSvc>();
    Sweep({5, 25, 50, 100, 150, 200, 300, 400}, [&] {
        int answers = 0;
        std::string received;
        client->List(nullptr, Ruxa::AsyncResult<std::set<std::string>>::Callback(
                                  [&](auto const& value, auto const& error, auto const&) {
                                      ++answers;
                                      if (value) received = value->size() == 1000000 ? "the texts" : "a part";
                                      if (error) received = error->name();
                                  }));
        return Verdict(answers, received, {"the texts", kInternal});
    });
}

}  // namespace
