// What a conversion costs: the bindings' adapters next to a hand-written nlohmann::json mapping of
// the same shapes, so a regression shows up as a ratio rather than as a bare number.
//
// Every timed iteration also frees what it produced (the value, the JSON document or the native
// object): a caller pays for that too, and it keeps both sides measured the same way. The inputs
// are made once per program and kept (see Input).
#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <ruxa/packages/std.h>

#include "support.h"

// Heap allocations made on this thread, so each run can report how many one item costs: the
// figure that explains most of the time. A thread-local count keeps the overhead to an add. The
// other benchmark sources of this program read it too (declared there).
namespace Bench {
thread_local std::uint64_t allocations = 0;
}  // namespace Bench
using Bench::allocations;

// Besides the count, the bytes in use and their peak, while a benchmark asks for them (Bench::
// Bytes): both sides of a block are measured by malloc_usable_size, so they cancel exactly.
namespace Bench {
thread_local Bytes bytes;
}  // namespace Bench

// Kept out of line so that the compiler pairs each delete with a call to new rather than with
// the malloc inside it.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++allocations;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) throw std::bad_alloc();
    if (Bench::Bytes& b = Bench::bytes; b.counting) {
        b.inUse += static_cast<std::int64_t>(malloc_usable_size(p));
        if (b.inUse > b.peak) b.peak = b.inUse;
    }
    return p;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept {
    if (Bench::Bytes& b = Bench::bytes; b.counting && p) b.inUse -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}
void operator delete[](void* p) noexcept { ::operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { ::operator delete(p); }

namespace {

namespace Std = Com::Zelkor::Ruxa::Std;
using Ruxa::BaseMessage;
using Ruxa::Data::DefinitionPtr;
using Ruxa::Data::NativeToDefinitionAdapter;
using Ruxa::Data::NativeToValueAdapter;
using Ruxa::Data::ValuePtr;
using Ruxa::Data::ValueToNativeAdapter;
using Json = nlohmann::json;

// ---- The shapes, as bindings objects ----

using Params = std::map<std::string, std::shared_ptr<Std::LocalizationParam const>>;

std::string Key(std::size_t i) {
    // Zero-padded so the map's order is the order they were made in.
    std::string digits = std::to_string(i);
    return "p" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

// The localized text the message carries, so that converting it measures the conversion: with a
// default text and a localized one, the localizing step of a LocalizableMessage's conversion has
// nothing to render and returns at once.
constexpr char const* kLocalized = "A message with one, two and three";

// Every param has a string; every third an integer and every fifth a double as well.
Std::LocalizableMessage WideMessage(std::size_t n) {
    Std::LocalizableMessage m("bench.wide.message", "A message with {0}, {1} and {2}", {"one", "two", "three"});
    m.localized(std::string(kLocalized));
    Params params;
    for (std::size_t i = 0; i < n; ++i) {
        auto p = std::make_shared<Std::LocalizationParam>();
        p->s(std::string("value number ") + std::to_string(i));
        if (i % 3 == 0) p->i(static_cast<int64_t>(i));
        if (i % 5 == 0) p->d(static_cast<double>(i) * 0.5);
        params.emplace(Key(i), std::move(p));
    }
    m.params(params);
    return m;
}

// LocalizationParam.l -> NestedLocalizableMessage.params["p"] -> LocalizationParam ...
std::shared_ptr<Std::LocalizationParam const> DeepParam(std::size_t depth) {
    auto leaf = std::make_shared<Std::LocalizationParam>();
    leaf->s(std::string("leaf"));
    std::shared_ptr<Std::LocalizationParam const> current = leaf;
    for (std::size_t i = 0; i < depth; ++i) {
        auto nested = std::make_shared<Std::NestedLocalizableMessage>("level");
        nested->params(Params{{"p", current}});
        auto param = std::make_shared<Std::LocalizationParam>();
        param->l(std::shared_ptr<Std::NestedLocalizableMessage const>(nested));
        current = param;
    }
    return current;
}

using Bench::Localizer;
using Bench::ToValue;

// ---- The reference: plain structures with the same fields ----

namespace Ref {

struct LocalizationParam;
using Params = std::map<std::string, std::shared_ptr<LocalizationParam const>>;

struct NestedLocalizableMessage {
    std::string id;
    std::optional<Params> params;
};

struct LocalizationParam {
    std::optional<std::string> s;
    std::optional<std::string> dt;  // ISO text; never set here
    std::optional<std::int64_t> i;
    std::optional<double> d;
    std::shared_ptr<NestedLocalizableMessage const> l;
    std::optional<std::string> format;  // the enumeration's name; never set here
    std::optional<std::int64_t> precision;
};

struct LocalizableMessage {
    std::string id;
    std::string defaultMessage;
    std::list<std::string> args;
    std::optional<Params> params;
    std::optional<std::string> localized;
};

// Every declared field is written, null when unset, as the value form carries every field.
template <class T>
void Put(Json& j, char const* name, std::optional<T> const& field) {
    if (field) {
        j[name] = *field;
    } else {
        j[name] = nullptr;
    }
}

// An absent field reads as unset, as an optional field of a structure value does.
template <class T>
void Take(Json const& j, char const* name, std::optional<T>& field) {
    auto it = j.find(name);
    if (it != j.end() && !it->is_null()) field = it->template get<T>();
}

void to_json(Json& j, LocalizationParam const& p);
void from_json(Json const& j, LocalizationParam& p);

// A map is an array of {"key", "value"} objects, mirroring the value form's "map-entry"
// structures rather than using a JSON object keyed by the map's keys.
Json ParamsToJson(Params const& params) {
    Json entries = Json::array();
    for (auto const& [key, param] : params) {
        if (!param) throw std::invalid_argument("unset param");
        Json entry = Json::object();
        entry["key"] = key;
        entry["value"] = *param;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Params ParamsFromJson(Json const& j) {
    Params params;
    for (auto const& entry : j) {
        auto param = std::make_shared<LocalizationParam>();
        from_json(entry.at("value"), *param);
        if (!params.try_emplace(entry.at("key").get<std::string>(), std::move(param)).second)
            throw std::invalid_argument("duplicate map key");
    }
    return params;
}

void to_json(Json& j, NestedLocalizableMessage const& m) {
    j = Json::object();
    j["id"] = m.id;
    if (m.params) {
        j["params"] = ParamsToJson(*m.params);
    } else {
        j["params"] = nullptr;
    }
}

void from_json(Json const& j, NestedLocalizableMessage& m) {
    j.at("id").get_to(m.id);
    auto it = j.find("params");
    if (it != j.end() && !it->is_null()) m.params = ParamsFromJson(*it);
}

void to_json(Json& j, LocalizationParam const& p) {
    j = Json::object();
    Put(j, "s", p.s);
    Put(j, "dt", p.dt);
    Put(j, "i", p.i);
    Put(j, "d", p.d);
    if (p.l) {
        j["l"] = *p.l;
    } else {
        j["l"] = nullptr;
    }
    Put(j, "format", p.format);
    Put(j, "precision", p.precision);
}

void from_json(Json const& j, LocalizationParam& p) {
    Take(j, "s", p.s);
    Take(j, "dt", p.dt);
    Take(j, "i", p.i);
    Take(j, "d", p.d);
    auto it = j.find("l");
    if (it != j.end() && !it->is_null()) {
        auto nested = std::make_shared<NestedLocalizableMessage>();
        from_json(*it, *nested);
        p.l = std::move(nested);
    }
    Take(j, "format", p.format);
    Take(j, "precision", p.precision);
}

void to_json(Json& j, LocalizableMessage const& m) {
    j = Json::object();
    j["id"] = m.id;
    j["default_message"] = m.defaultMessage;
    j["args"] = m.args;
    if (m.params) {
        j["params"] = ParamsToJson(*m.params);
    } else {
        j["params"] = nullptr;
    }
    Put(j, "localized", m.localized);
}

void from_json(Json const& j, LocalizableMessage& m) {
    j.at("id").get_to(m.id);
    j.at("default_message").get_to(m.defaultMessage);
    j.at("args").get_to(m.args);
    auto it = j.find("params");
    if (it != j.end() && !it->is_null()) m.params = ParamsFromJson(*it);
    Take(j, "localized", m.localized);
}

LocalizableMessage WideMessage(std::size_t n) {
    LocalizableMessage m{"bench.wide.message", "A message with {0}, {1} and {2}", {"one", "two", "three"}, Params{},
                         std::string(kLocalized)};
    for (std::size_t i = 0; i < n; ++i) {
        auto p = std::make_shared<LocalizationParam>();
        p->s = std::string("value number ") + std::to_string(i);
        if (i % 3 == 0) p->i = static_cast<std::int64_t>(i);
        if (i % 5 == 0) p->d = static_cast<double>(i) * 0.5;
        m.params->emplace(Key(i), std::move(p));
    }
    return m;
}

std::shared_ptr<LocalizationParam const> DeepParam(std::size_t depth) {
    auto leaf = std::make_shared<LocalizationParam>();
    leaf->s = "leaf";
    std::shared_ptr<LocalizationParam const> current = leaf;
    for (std::size_t i = 0; i < depth; ++i) {
        auto nested = std::make_shared<NestedLocalizableMessage>();
        nested->id = "level";
        nested->params = Params{{"p", current}};
        auto param = std::make_shared<LocalizationParam>();
        param->l = std::move(nested);
        current = param;
    }
    return current;
}

}  // namespace Ref

std::size_t Size(benchmark::State const& state) { return static_cast<std::size_t>(state.range(0)); }

// An input, made the first time a benchmark asks for it and kept until the program ends. The
// harness calls each benchmark function several times; an input made again after the last one
// was freed lands wherever the free lists put it, and a deep input scattered that way took up
// to twice as long to read, on either side, from one call to the next. Each call site has its
// own store, as each has its own `make`.
template <class T, class Make>
T const& Input(benchmark::State const& state, Make make) {
    static std::map<std::size_t, std::unique_ptr<T const>> made;
    auto& slot = made[Size(state)];
    if (!slot) slot = std::make_unique<T const>(make(Size(state)));
    return *slot;
}

// Items per second and heap allocations per item (a param, a level, or a whole definition) of
// the timed loop; made just before the loop, stopped just after it.
class Counting {
public:
    Counting(benchmark::State& state, std::int64_t itemsPerIteration)
        : state_(state), perIteration_(itemsPerIteration), start_(allocations) {}
    explicit Counting(benchmark::State& state) : Counting(state, state.range(0)) {}
    void Stop() {
        auto const made = allocations - start_;
        auto const items = static_cast<std::int64_t>(state_.iterations()) * perIteration_;
        state_.SetItemsProcessed(items);
        if (items > 0) state_.counters["allocs/item"] = static_cast<double>(made) / static_cast<double>(items);
    }

private:
    benchmark::State& state_;
    std::int64_t perIteration_;
    std::uint64_t start_;
};

// The depth reached by following l.params["p"]; checks that a deep result is whole.
template <class P, class Step>
std::size_t DepthOf(std::shared_ptr<P const> p, Step step) {
    std::size_t depth = 0;
    while (auto next = step(*p)) {
        p = next;
        ++depth;
    }
    return depth;
}

std::size_t DepthOfNative(Std::LocalizationParam const& root) {
    if (!root.l()) return 0;
    return 1 + DepthOf(root.l()->params()->at("p"), [](Std::LocalizationParam const& p) {
               return p.l() ? p.l()->params()->at("p") : nullptr;
           });
}

std::size_t DepthOfRef(Ref::LocalizationParam const& root) {
    if (!root.l) return 0;
    return 1 + DepthOf(root.l->params->at("p"), [](Ref::LocalizationParam const& p) {
               return p.l ? p.l->params->at("p") : nullptr;
           });
}

// ---- Wide: one message with N params ----

void BM_Wide_ToValue(benchmark::State& state) {
    auto const& native = Input<Std::LocalizableMessage>(state, WideMessage);
    auto const& localizer = Localizer();
    std::list<BaseMessage> messages;
    Counting counting(state);
    for (auto _ : state) {
        ValuePtr out;
        bool const ok = NativeToValueAdapter::Adapt(native, &out, messages, localizer);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.get());
    }
    if (!messages.empty()) state.SkipWithError("conversion to a value failed");
    counting.Stop();
}

void BM_Wide_ToValue_Json(benchmark::State& state) {
    auto const& native = Input<Ref::LocalizableMessage>(state, Ref::WideMessage);
    Counting counting(state);
    for (auto _ : state) {
        Json out = native;
        benchmark::DoNotOptimize(out);
    }
    counting.Stop();
}

void BM_Wide_FromValue(benchmark::State& state) {
    auto const& value = Input<ValuePtr>(state, [](std::size_t n) { return ToValue(WideMessage(n)); });
    std::list<BaseMessage> messages;
    {
        Std::LocalizableMessage check;
        if (!ValueToNativeAdapter::Adapt(value, &check, messages) || check.params()->size() != Size(state))
            state.SkipWithError("conversion from a value failed");
    }
    Counting counting(state);
    for (auto _ : state) {
        Std::LocalizableMessage native;
        bool const ok = ValueToNativeAdapter::Adapt(value, &native, messages);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(native);
    }
    if (!messages.empty()) state.SkipWithError("conversion from a value failed");
    counting.Stop();
}

void BM_Wide_FromValue_Json(benchmark::State& state) {
    auto const& json = Input<Json>(state, [](std::size_t n) { return Json(Ref::WideMessage(n)); });
    if (json.get<Ref::LocalizableMessage>().params->size() != Size(state))
        state.SkipWithError("conversion from JSON failed");
    Counting counting(state);
    for (auto _ : state) {
        auto native = json.get<Ref::LocalizableMessage>();
        benchmark::DoNotOptimize(native);
    }
    counting.Stop();
}

// ---- Release: freeing the wide message, the reference's plain structures beside it ----
//
// Each iteration frees a fresh message made outside the timed part, so only the release is
// timed (manual time: pausing the harness's timer costs more than a small release).

template <class Make>
void ReleaseLoop(benchmark::State& state, Make make) {
    for (auto _ : state) {
        auto message = std::make_optional(make(Size(state)));
        auto const start = std::chrono::steady_clock::now();
        message.reset();
        auto const stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Wide_Release(benchmark::State& state) { ReleaseLoop(state, WideMessage); }
void BM_Wide_Release_Json(benchmark::State& state) { ReleaseLoop(state, Ref::WideMessage); }

// The release half of a conversion to a value alone: each iteration converts the kept input
// outside the timed part and frees what it made, the value or the JSON document, timed.
template <class Convert>
void ReleaseConvertedLoop(benchmark::State& state, Convert convert) {
    for (auto _ : state) {
        auto made = std::make_optional(convert());
        auto const start = std::chrono::steady_clock::now();
        made.reset();
        auto const stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_Wide_ReleaseValue(benchmark::State& state) {
    auto const& native = Input<Std::LocalizableMessage>(state, WideMessage);
    ReleaseConvertedLoop(state, [&] { return ToValue(native); });
}
void BM_Wide_ReleaseValue_Json(benchmark::State& state) {
    auto const& native = Input<Ref::LocalizableMessage>(state, Ref::WideMessage);
    ReleaseConvertedLoop(state, [&] { return Json(native); });
}

// ---- Deep: D levels of param -> nested message -> param ----
//
// The native input is built once and outlives the loop; freeing a native object recurses once
// per level, and D stays at 10000 so that is safe on the default 8 MiB stack.

void BM_Deep_ToValue(benchmark::State& state) {
    auto const& native = Input<std::shared_ptr<Std::LocalizationParam const>>(state, DeepParam);
    auto const& localizer = Localizer();
    std::list<BaseMessage> messages;
    Counting counting(state);
    for (auto _ : state) {
        ValuePtr out;
        bool const ok = NativeToValueAdapter::Adapt(*native, &out, messages, localizer);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(out.get());
    }
    if (!messages.empty()) state.SkipWithError("conversion to a value failed");
    counting.Stop();
}

// nlohmann::json converts by recursion, a few frames per level. At D = 10000 the reference needs
// between 4 and 5 MiB of stack in this build (reading back is the deeper of the two), so it fits
// the default 8 MiB and runs at every depth ours does; about twice as deep would overflow it.
void BM_Deep_ToValue_Json(benchmark::State& state) {
    auto const& native = Input<std::shared_ptr<Ref::LocalizationParam const>>(state, Ref::DeepParam);
    Counting counting(state);
    for (auto _ : state) {
        Json out = *native;
        benchmark::DoNotOptimize(out);
    }
    counting.Stop();
}

void BM_Deep_ReleaseValue(benchmark::State& state) {
    auto const& native = Input<std::shared_ptr<Std::LocalizationParam const>>(state, DeepParam);
    ReleaseConvertedLoop(state, [&] { return ToValue(*native); });
}
void BM_Deep_ReleaseValue_Json(benchmark::State& state) {
    auto const& native = Input<std::shared_ptr<Ref::LocalizationParam const>>(state, Ref::DeepParam);
    ReleaseConvertedLoop(state, [&] { return Json(*native); });
}

void BM_Deep_FromValue(benchmark::State& state) {
    auto const& value = Input<ValuePtr>(state, [](std::size_t n) { return ToValue(*DeepParam(n)); });
    std::list<BaseMessage> messages;
    {
        Std::LocalizationParam check;
        if (!ValueToNativeAdapter::Adapt(value, &check, messages) || DepthOfNative(check) != Size(state))
            state.SkipWithError("conversion from a value failed");
    }
    Counting counting(state);
    for (auto _ : state) {
        Std::LocalizationParam native;
        bool const ok = ValueToNativeAdapter::Adapt(value, &native, messages);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(native);
    }
    if (!messages.empty()) state.SkipWithError("conversion from a value failed");
    counting.Stop();
}

void BM_Deep_FromValue_Json(benchmark::State& state) {
    auto const& json = Input<Json>(state, [](std::size_t n) { return Json(*Ref::DeepParam(n)); });
    if (DepthOfRef(json.get<Ref::LocalizationParam>()) != Size(state))
        state.SkipWithError("conversion from JSON failed");
    Counting counting(state);
    for (auto _ : state) {
        auto native = json.get<Ref::LocalizationParam>();
        benchmark::DoNotOptimize(native);
    }
    counting.Stop();
}

// ---- Definitions ----

template <class T>
void BM_Definition(benchmark::State& state) {
    Counting counting(state, 1);
    for (auto _ : state) {
        DefinitionPtr out;
        NativeToDefinitionAdapter::Adapt<T>(&out);
        benchmark::DoNotOptimize(out.get());
    }
    counting.Stop();
}

}  // namespace

BENCHMARK(BM_Wide_ToValue)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Wide_ToValue_Json)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Wide_FromValue)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Wide_FromValue_Json)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_Wide_Release)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(BM_Wide_Release_Json)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(BM_Wide_ReleaseValue)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(BM_Wide_ReleaseValue_Json)->Arg(10)->Arg(100)->Arg(1000)->UseManualTime();
BENCHMARK(BM_Deep_ToValue)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Deep_ToValue_Json)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Deep_ReleaseValue)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();
BENCHMARK(BM_Deep_ReleaseValue_Json)->Arg(100)->Arg(1000)->Arg(10000)->UseManualTime();
BENCHMARK(BM_Deep_FromValue)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Deep_FromValue_Json)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_Definition<Std::LocalizableMessage>)->Name("BM_Definition_LocalizableMessage");
BENCHMARK(BM_Definition<Std::LocalizationParam>)->Name("BM_Definition_LocalizationParam");

BENCHMARK_MAIN();
