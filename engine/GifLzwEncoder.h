#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace engine {

/// Variable-length LZW for GIF image data with a minimum code size of 8: a clear code first, a
/// clear code again once the table holds 4096 codes, the end code last, all packed into data
/// sub-blocks of at most 254 bytes followed by the block terminator. Keeps its string table and
/// packing buffer from one image to the next. Any queue: one owner.
class GifLzwEncoder {
public:
    GifLzwEncoder();
    ~GifLzwEncoder();
    GifLzwEncoder(const GifLzwEncoder&) = delete;
    GifLzwEncoder& operator=(const GifLzwEncoder&) = delete;

    /// Appends the minimum code size byte, the sub-blocks and the terminator to out.
    void append(std::span<const uint8_t> indexes, std::vector<uint8_t>& out);
    /// The same with an encoder of its own.
    static void encode(std::span<const uint8_t> indexes, std::vector<uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace engine
