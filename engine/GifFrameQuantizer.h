#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace engine {

/// Turns one straight-alpha ARGB frame into a 256-entry palette and one index per pixel: the
/// frame is flattened onto white, an octree palette is built from its opaque pixels, and every
/// pixel gets its nearest palette entry with error diffusion; transparent pixels get index 127.
/// Keeps its working buffers between frames of one file. Any queue: one owner.
class GifFrameQuantizer {
public:
    static constexpr uint8_t kTransparentIndex = 127;

    /// argb holds width x height pixels; indexes receives width x height bytes and palette
    /// 256 R, G, B triples.
    void quantize(std::span<const uint8_t> argb, int width, int height, std::span<uint8_t> indexes,
        std::array<uint8_t, 768>& palette);

    /// The flattening onto white of one channel value under alpha a (1..255): a/255 in single
    /// precision, the sum in double precision, truncated.
    static uint8_t flattenOntoWhite(uint8_t alpha, uint8_t value);

private:
    int nearestIndex(int r, int g, int b);
    const uint8_t* cellCandidates(int cell, int& count);

    std::vector<uint8_t> m_rgb; // the frame's current colours, changed by the diffusion
    std::vector<uint8_t> m_opaque; // 1 where the flattened pixel is opaque
    std::array<uint8_t, 768> m_palette {};
    std::array<int32_t, 4096> m_cellStart {};
    std::array<uint16_t, 4096> m_cellCount {};
    std::vector<uint8_t> m_candidates;
};

} // namespace engine
