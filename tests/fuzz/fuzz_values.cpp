// Values a peer might send, from fuzzer bytes: nothing may crash, leak or corrupt, every call
// is answered once and as its implementation answered, and what a value converted through a
// type carried comes back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "targets.h"

namespace {

RuxaFuzz::Targets& Instance() {
    static RuxaFuzz::Targets targets;
    return targets;
}

// What the run covered: per kind of target, the inputs and how far they went, and the targets
// no input reached.
void Report() {
    using RuxaFuzz::Kind;
    auto const& targets = Instance().all();
    auto const& reached = Instance().reached();
    auto const& implemented = Instance().implemented();
    std::size_t count[2] = {}, hit[2] = {}, ran = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto const k = static_cast<std::size_t>(targets[i].kind);
        ++count[k];
        hit[k] += reached[i] > 0;
        ran += implemented[i] > 0;
    }
    auto const& types = Instance().tally(Kind::Type);
    auto const& operations = Instance().tally(Kind::Operation);
    std::fprintf(stderr,
                 "coverage: types: %zu inputs, %zu of %zu types reached; %zu accepted by the definition, %zu "
                 "refused by the conversion, %zu converted, %zu converted back, %zu valid\n",
                 types.inputs, hit[0], count[0], types.accepted, types.inputs - types.converted, types.converted,
                 types.back, types.valid);
    std::fprintf(stderr,
                 "coverage: operations: %zu inputs, %zu of %zu operations reached, %zu ran their implementation; "
                 "%zu refused before it, %zu ran it; %zu answered with a result, %zu with an error\n",
                 operations.inputs, hit[1], count[1], ran, operations.refused, operations.ran, operations.results,
                 operations.errors);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (reached[i] == 0) {
            std::fprintf(stderr, "coverage: not reached: %s\n", targets[i].name.c_str());
        } else if (targets[i].kind == Kind::Operation && implemented[i] == 0) {
            std::fprintf(stderr, "coverage: implementation not run: %s\n", targets[i].name.c_str());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Instance();
    std::atexit(Report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    auto const outcome = Instance().Run(data, size);
    if (!outcome.finding.empty()) RuxaFuzz::Finding(outcome.finding);
    return 0;
}
