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
    struct CellList {
        int32_t start {-1}; // first candidate, -1 until the cell is first used
        int32_t count {0}; // a multiple of four
    };

    int nearestIndex(int r, int g, int b);
    const CellList& cellCandidates(int cell);
    void addCandidate(float r, float g, float b, uint8_t index);

    std::vector<uint8_t> m_rgb; // the frame's current colours, changed by the diffusion
    std::vector<uint8_t> m_opaque; // 1 where the flattened pixel is opaque
    std::array<uint8_t, 768> m_palette {};
    alignas(16) std::array<float, 256> m_red {};
    alignas(16) std::array<float, 256> m_green {};
    alignas(16) std::array<float, 256> m_blue {};
    std::array<CellList, 4096> m_cells {};
    std::vector<float> m_candidateColors; // groups of 4 reds, 4 greens, 4 blues
    std::vector<uint8_t> m_candidateIndexes;
};

} // namespace engine
