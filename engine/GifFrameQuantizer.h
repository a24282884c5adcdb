#pragma once

#include "engine/OctreeQuantizer.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <emmintrin.h>
#include <memory>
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
    // Four palette entries as the search reads them: red and green pairs, blue and zero pairs
    // (so one multiply-add per pair of channels sums the squares) and the entries' indexes, each
    // above a base that the search explains.
    struct alignas(16) Group {
        std::array<int16_t, 8> redGreen;
        std::array<int16_t, 8> blue;
        std::array<int32_t, 4> index;
    };
    // All zero bytes make a list no frame has made, so the tables start as untouched zero pages.
    struct CellList {
        int32_t start {0}; // first group
        uint16_t count {0}; // groups
        uint16_t frame {0}; // the frame the list was made for, from 1 on
    };
    struct FreeCells {
        void operator()(CellList* cells) const { std::free(cells); }
    };
    struct Candidate {
        int r, g, b, index;
    };

    void count(const uint8_t* argb, size_t pixels);
    void run(int width, int height, std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette);
    void preparePalette();
    void loadRow(int y, int width, int16_t* row) const;
    void diffuse(int width, int height, std::span<uint8_t> indexes);
    // The per-pixel search, kept in the dithering loop so the compiler schedules it with the rest.
    [[gnu::always_inline]] inline int nearestIndex(__m128i colour, int packed);
    [[gnu::noinline]] const CellList& cellCandidates(int level, int r, int g, int b);
    void buildCell(CellList parent, int shift, int r, int g, int b, CellList& list);
    void addCandidates(const Candidate* candidates, int count);

    OctreeQuantizer m_octree {256};
    std::vector<PaletteColor> m_colors;
    const uint8_t* m_argb {nullptr}; // the frame being quantised
    static constexpr int kRowsAtOnce = 4; // rows the diffusion walks together
    std::vector<int16_t> m_rows; // the working rows of the diffusion
    std::array<uint8_t, 768> m_palette {};
    alignas(16) std::array<int16_t, 256 * 4> m_palette16 {}; // blue, green, red, 0
    // Candidate lists per colour cell, coarse to fine: each level's cells split those of the level
    // before, and a cell's list is made from its parent's.
    static constexpr int kLevels = 3;
    static constexpr std::array<int, kLevels> kCellShifts {6, 5, 4}; // cells of 64, 32, then 16 levels
    std::array<std::unique_ptr<CellList[], FreeCells>, kLevels> m_cells;
    uint16_t m_frame {0}; // lists of other frames are stale
    CellList m_everyEntry; // the whole palette but entry 127
    std::vector<Group> m_groups;
    static constexpr size_t kGroupsReserved = 1 << 15;
};

} // namespace engine
