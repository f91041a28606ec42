// Values a peer might send, from fuzzer bytes: nothing may crash, leak or corrupt, every call
// is answered once, and a value converted through a type comes back the same the second time.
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

// What the run covered: inputs per kind of target, and the targets no input reached.
void Report() {
    auto const& targets = Instance().all();
    auto const& reached = Instance().reached();
    auto const& implemented = Instance().implemented();
    struct Tally {
        std::size_t inputs = 0, targets = 0, reached = 0, implemented = 0;
    } kinds[2];
    for (std::size_t i = 0; i < targets.size(); ++i) {
        Tally& t = kinds[static_cast<std::size_t>(targets[i].kind)];
        t.inputs += reached[i];
        ++t.targets;
        t.reached += reached[i] > 0;
        t.implemented += implemented[i] > 0;
    }
    auto const& types = kinds[0];
    auto const& operations = kinds[1];
    std::fprintf(stderr, "coverage: types: %zu inputs, %zu of %zu types reached\n", types.inputs, types.reached,
                 types.targets);
    std::fprintf(stderr, "coverage: operations: %zu inputs, %zu of %zu operations reached, %zu ran their implementation\n",
                 operations.inputs, operations.reached, operations.targets, operations.implemented);
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (reached[i] == 0) {
            std::fprintf(stderr, "coverage: not reached: %s\n", targets[i].name.c_str());
        } else if (targets[i].kind == RuxaFuzz::Kind::Operation && implemented[i] == 0) {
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
    Instance().Run(data, size);
    return 0;
}
