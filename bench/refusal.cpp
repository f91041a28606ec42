// What refusing an input costs in memory: a peer sends std.introspection's ServiceSvc.get input
// with `id` and N undeclared fields, each a set optional of an empty text, and the provider
// refuses it with one message a field. The figure is the heap the call takes at its peak beyond
// the input itself, against the input's own size; the answer is held until the call returns.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>

#include <benchmark/benchmark.h>

#include <ruxa/core/calls.h>
#include <ruxa/packages/std_introspection.h>

#include "support.h"

namespace {

namespace Introspection = Com::Zelkor::Ruxa::Std::Introspection;

// The refusal comes before the implementation, which is never called.
class Silent final : public Introspection::ServiceSvc::AsyncServiceInterface {
public:
    void List(std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
              Ruxa::AsyncResult<std::set<std::string>> const&) override {}
    void Get(std::string const&, std::shared_ptr<Ruxa::Core::AsyncActivation> const&,
             Ruxa::AsyncResult<std::shared_ptr<Introspection::ServiceSvc::Info const>> const&) override {}
};

void BM_Refusal_Memory(benchmark::State& state) {
    auto invoker = std::make_shared<Ruxa::Core::InProcessInvoker>();
    invoker->Register(Introspection::ServiceSvc::AsyncServiceBinder::BindImplementation(std::make_shared<Silent>()));
    auto const method = Ruxa::Core::MethodIdentifier::GetInstance(
        std::make_shared<Ruxa::Core::InterfaceIdentifier const>("com.zelkor.ruxa.std.introspection.service"), "get");
    auto const fields = state.range(0);
    Bench::Bytes& bytes = Bench::bytes;
    double input = 0;
    double beyond = 0;
    std::size_t messages = 0;
    for (auto _ : state) {
        bytes = {true, 0, 0};
        auto value = Ruxa::Data::StructValue::GetInstance(std::string("operation-input"));
        value->SetField("id", Ruxa::Data::StringValue::GetInstance(std::string("s")));
        char name[24];
        for (std::int64_t i = 0; i < fields; ++i) {
            std::snprintf(name, sizeof name, "x%07lld", static_cast<long long>(i));
            value->SetField(name, Ruxa::Data::OptionalValue::GetInstance(Ruxa::Data::StringValue::GetInstance(std::string())));
        }
        Ruxa::Data::ValuePtr const in = std::move(value);
        std::int64_t const made = bytes.inUse;
        bytes.peak = made;
        std::shared_ptr<Ruxa::Core::MethodResult const> answer;
        invoker->Invoke(method, in, nullptr, [&answer](auto const& r, auto const&, auto&&) {
            if (r) answer = r;
        });
        std::int64_t const peak = bytes.peak;
        bytes.counting = false;
        auto const list = answer && answer->error() ? answer->error()->messages() : nullptr;
        messages = list ? list->values().size() : 0;
        input = static_cast<double>(made);
        beyond = static_cast<double>(peak - made);
    }
    if (messages != static_cast<std::size_t>(fields) + 1) state.SkipWithError("the input was not refused field by field");
    state.counters["input_MB"] = input / 1e6;
    state.counters["beyond_MB"] = beyond / 1e6;
    state.counters["beyond/input"] = beyond / input;
}

}  // namespace

BENCHMARK(BM_Refusal_Memory)->Arg(100000)->Arg(300000)->Iterations(1)->Unit(benchmark::kMillisecond);
