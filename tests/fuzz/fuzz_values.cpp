// Values a peer might send, from fuzzer bytes: nothing may crash, leak or corrupt.
#include <cstddef>
#include <cstdint>

#include "codec.h"
#include "exercise.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, std::size_t size) {
    RuxaFuzz::Decoder decoder(data, size, RuxaFuzz::Dictionary());
    RuxaFuzz::Exercise(decoder.Value());
    return 0;
}
