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

std::vector<std::size_t>& Implemented() {
    static std::vector<std::size_t> counts(Instance().all().size());
    return counts;
}

// What the run covered: inputs per kind of target, and the targets no input reached.
void Report() {
    auto const& targets = Instance().all();
    auto const& reached = Instance().reached();
    std::size_t inputs[2] = {0, 0}, kinds[2] = {0, 0}, implemented = 0, operations = 0;
    std::vector<std::string> missed, unimplemented;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        auto const k = static_cast<std::size_t>(targets[i].kind);
        inputs[k] += reached[i];
        ++kinds[k];
        if (reached[i] == 0) missed.push_back(targets[i].name);
        if (targets[i].kind == RuxaFuzz::Kind::Operation) {
            ++operations;
            if (Implemented()[i] > 0) {
                ++implemented;
            } else {
                unimplemented.push_back(targets[i].name);
            }
        }
    }
    std::fprintf(stderr, "coverage: %zu inputs reached %zu types, %zu inputs reached %zu operations\n", inputs[0],
                 kinds[0], inputs[1], kinds[1]);
    std::fprintf(stderr, "coverage: %zu of %zu operations ran their implementation\n", implemented, operations);
    std::fprintf(stderr, "coverage: %zu targets reached by no input\n", missed.size());
    for (auto const& name : missed) std::fprintf(stderr, "coverage: not reached: %s\n", name.c_str());
    for (auto const& name : unimplemented) std::fprintf(stderr, "coverage: implementation not run: %s\n", name.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Instance();
    Implemented();
    std::atexit(Report);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    auto& targets = Instance();
    if (targets.Run(data, size)) ++Implemented()[targets.Select(data, size)];
    return 0;
}
