// Values a peer might send, from fuzzer bytes: nothing may crash, leak or corrupt, every call
// is answered once and as its implementation answered, and what a value converted through a
// type carried comes back. Inputs are mutated mostly as values (mutator.h), partly as bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mutator.h"
#include "targets.h"

namespace {

// Built on the first call and kept for the whole run, so the counters that Report prints add up
// over all inputs.
RuxaFuzz::Targets& Instance() {
    static RuxaFuzz::Targets targets;
    return targets;
}

// The mutator keeps a reference to the targets, so building it calls Instance() first. Statics are
// destroyed in reverse order, which leaves the targets alive for as long as the mutator.
RuxaFuzz::Mutator& Mutations() {
    static RuxaFuzz::Mutator mutator(Instance());
    return mutator;
}

// A percentage: 1 of 8 gives 12.5. With a whole of 0, as when no input was of that kind, it gives
// 0.0 instead of dividing by zero.
double Share(std::size_t part, std::size_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// What the run covered: per kind of target, the inputs and how far they went, and the targets
// no input reached; how the inputs were mutated, and the longest.
void Report() {
    using RuxaFuzz::Kind;
    auto const& targets = Instance().all();
    auto const& reached = Instance().reached();
    auto const& implemented = Instance().implemented();
    // Indexed by the number of the target's kind. The lines printed below read slot 0 as types and
    // slot 1 as operations, so a reordered or third Kind needs changes here too.
    std::size_t count[2] = {}, hit[2] = {}, ran = 0;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto const k = static_cast<std::size_t>(targets[i].kind);
        ++count[k];
        // Adds 0 or 1, so a target reached 50 times still counts once.
        hit[k] += reached[i] > 0;
        ran += implemented[i] > 0;
    }
    auto const& types = Instance().tally(Kind::Type);
    auto const& operations = Instance().tally(Kind::Operation);
    std::fprintf(stderr,
                 "coverage: types: %zu inputs, %zu of %zu types reached; %zu accepted by the definition (%.1f%%), "
                 "%zu refused by the conversion, %zu converted, %zu converted back, %zu valid\n",
                 types.inputs, hit[0], count[0], types.accepted, Share(types.accepted, types.inputs),
                 types.inputs - types.converted, types.converted, types.back, types.valid);
    std::fprintf(stderr,
                 "coverage: operations: %zu inputs, %zu of %zu operations reached, %zu ran their implementation; "
                 "%zu refused before it, %zu ran it (%.1f%%); %zu answered with a result, %zu with an error; "
                 "%zu called through the typed stub\n",
                 operations.inputs, hit[1], count[1], ran, operations.refused, operations.ran,
                 Share(operations.ran, operations.inputs), operations.results, operations.errors,
                 operations.stubbed);
    // Cross-overs go through the same tree changes, so each is counted among the value mutations
    // as well.
    auto const& m = Mutations().tally();
    std::fprintf(stderr,
                 "coverage: mutations: %zu of values, %zu of bytes, %zu cross-overs; of the value mutations %zu "
                 "meant to stay valid, %zu did; inputs up to %zu bytes\n",
                 m.structural, m.bytes, m.crossOvers, m.aimedValid, m.keptValid,
                 std::max(types.longest, operations.longest));
    for (std::size_t i = 0; i < targets.size(); ++i) {
        // A target gets one line at most: an operation no input reached is not also listed as not
        // run.
        if (reached[i] == 0) {
            std::fprintf(stderr, "coverage: not reached: %s\n", targets[i].name.c_str());
        } else if (targets[i].kind == Kind::Operation && implemented[i] == 0) {
            std::fprintf(stderr, "coverage: implementation not run: %s\n", targets[i].name.c_str());
        }
    }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t maxSize);

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
    auto const mutated = Mutations().Mutate(data, size, maxSize, seed);
    // Empty when the input is shorter than the header, falls in the share kept for byte mutations,
    // or yields no result that fits in maxSize. Any other result is at most maxSize long, so the
    // copy below fits the buffer.
    if (mutated.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, mutated.data(), mutated.size());
    return mutated.size();
}

extern "C" std::size_t LLVMFuzzerCustomCrossOver(uint8_t const* data1, std::size_t size1, uint8_t const* data2,
                                                 std::size_t size2, uint8_t* out, std::size_t maxOutSize,
                                                 unsigned int seed) {
    auto const crossed = Mutations().CrossOver(data1, size1, data2, size2, maxOutSize, seed);
    // Returning 0 tells libFuzzer that this cross-over made nothing, and it tries another
    // mutation.
    if (crossed.empty()) return 0;
    std::memcpy(out, crossed.data(), crossed.size());
    return crossed.size();
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Both statics must be complete before Report is registered: exit handlers and static
    // destructors run in reverse order, so Report still finds them alive.
    Instance();
    Mutations();
    std::atexit(Report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    auto const outcome = Instance().Run(data, size);
    if (!outcome.finding.empty()) RuxaFuzz::Finding(outcome.finding);
    return 0;
}
