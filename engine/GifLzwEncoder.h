#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace engine {

/// Variable-length LZW for GIF image data with a minimum code size of 8: a clear code first, a
/// clear code again once the table holds 4096 codes, the end code last, all packed into data
/// sub-blocks of at most 254 bytes followed by the block terminator. Any queue: plain function.
class GifLzwEncoder {
public:
    /// Appends the minimum code size byte, the sub-blocks and the terminator to out.
    static void encode(std::span<const uint8_t> indexes, std::vector<uint8_t>& out);
};

} // namespace engine
