// Walks any bytes as a GIF for the opaque copy.

#include "engine/CPXGIFTransparentConversion.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    (void)CPXGIFTransparentConversion::convertBytes({data, size}, out);
    return 0;
}
