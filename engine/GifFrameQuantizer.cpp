#include "engine/GifFrameQuantizer.h"

#include "engine/OctreeQuantizer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <new>

namespace engine {
namespace {

struct FlattenTable {
    FlattenTable() {
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v) {
                if (a == 0) {
                    values[a][v] = 255;
                    continue;
                }
                float alpha = static_cast<float>(a) / 255.0f;
                double sum = (1.0 - static_cast<double>(alpha)) * 255.0 + static_cast<double>(alpha) * v;
                values[a][v] = static_cast<uint8_t>(sum);
            }
    }
    uint8_t values[256][256];
};

const FlattenTable& flattenTable() {
    static const FlattenTable table;
    return table;
}

} // namespace

uint8_t GifFrameQuantizer::flattenOntoWhite(uint8_t alpha, uint8_t value) {
    return flattenTable().values[alpha][value];
}

void GifFrameQuantizer::quantize(std::span<const uint8_t> argb, int width, int height,
    std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette) {
    count(argb.data(), static_cast<size_t>(width) * static_cast<size_t>(height));
    run(width, height, indexes, palette);
}

void GifFrameQuantizer::run(
    int width, int height, std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette) {
    preparePalette();
    palette = m_palette;
    diffuse(width, height, indexes);
}

// Feeds every pixel but the clear ones, flattened onto white, to the octree. The frame is
// flattened again row by row as the dithering reaches it: cheaper than writing and reading a
// flattened copy.
void GifFrameQuantizer::count(const uint8_t* argb, size_t pixels) {
    const auto& flat = flattenTable().values;
    m_octree.reset();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = argb + i * 4;
        const uint8_t a = p[0];
        if (a == 0) continue;
        if (a == 255) // opaque colours stay as they are
            m_octree.addColor(p[1], p[2], p[3]);
        else
            m_octree.addColor(flat[a][p[1]], flat[a][p[2]], flat[a][p[3]]);
    }
    m_argb = argb;
}

// The octree's colours first, the rest of the table a gray ramp; then the search tables.
void GifFrameQuantizer::preparePalette() {
    for (int i = 0; i < 256; ++i)
        m_palette[i * 3] = m_palette[i * 3 + 1] = m_palette[i * 3 + 2] = static_cast<uint8_t>(i);
    m_octree.palette(m_colors);
    for (size_t i = 0; i < m_colors.size() && i < 256; ++i) {
        m_palette[i * 3] = m_colors[i].r;
        m_palette[i * 3 + 1] = m_colors[i].g;
        m_palette[i * 3 + 2] = m_colors[i].b;
    }
    for (int i = 0; i < 256; ++i) {
        m_palette16[i * 4] = m_palette[i * 3 + 2];
        m_palette16[i * 4 + 1] = m_palette[i * 3 + 1];
        m_palette16[i * 4 + 2] = m_palette[i * 3];
        m_palette16[i * 4 + 3] = 0;
    }
    // A new frame number makes every list stale at once; the tables are cleared only when the
    // numbers run out.
    if (!m_cells[0] || ++m_frame == 0) {
        for (size_t level = 0; level < kLevels; ++level) {
            const size_t perAxis = 256u >> kCellShifts[level], cells = perAxis * perAxis * perAxis;
            if (!m_cells[level]) {
                m_cells[level].reset(static_cast<CellList*>(std::calloc(cells, sizeof(CellList))));
                if (!m_cells[level]) throw std::bad_alloc();
            } else {
                std::memset(static_cast<void*>(m_cells[level].get()), 0, cells * sizeof(CellList));
            }
        }
        m_frame = 1;
    }
    m_groups.clear();
    // Room for a photograph's lists from the start: growing by doubling would copy them again
    // and again, into fresh memory each time. Pages are only made as the lists reach them.
    m_groups.reserve(kGroupsReserved);
    std::array<Candidate, 255> every;
    for (int i = 0, n = 0; i < 256; ++i)
        if (i != kTransparentIndex)
            every[static_cast<size_t>(n++)]
                = {m_palette[i * 3], m_palette[i * 3 + 1], m_palette[i * 3 + 2], i};
    addCandidates(every.data(), static_cast<int>(every.size()));
    m_everyEntry = {0, static_cast<uint16_t>(m_groups.size()), m_frame};
}

// One row of colours flattened onto white as blue, green, red, 0 in 16-bit lanes. Four opaque
// pixels at a time only change places; others go through the table.
void GifFrameQuantizer::loadRow(int y, int width, int16_t* row) const {
    const auto& flat = flattenTable().values;
    const uint8_t* p = m_argb + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    const __m128i opaque = _mm_set1_epi32(0xFF), colour = _mm_set1_epi64x(0x0000FFFFFFFFFFFF);
    int x = 0;
    for (; x + 4 <= width; x += 4, p += 16, row += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, opaque), opaque)) == 0xFFFF) {
            const __m128i low = _mm_unpacklo_epi8(pixels, _mm_setzero_si128());
            const __m128i high = _mm_unpackhi_epi8(pixels, _mm_setzero_si128());
            auto order = [&](__m128i lanes) { // a, r, g, b to b, g, r, 0
                lanes = _mm_shufflelo_epi16(lanes, _MM_SHUFFLE(0, 1, 2, 3));
                return _mm_and_si128(_mm_shufflehi_epi16(lanes, _MM_SHUFFLE(0, 1, 2, 3)), colour);
            };
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), order(low));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 8), order(high));
            continue;
        }
        for (int i = 0; i < 4; ++i) {
            const uint8_t a = p[i * 4];
            row[i * 4] = flat[a][p[i * 4 + 3]];
            row[i * 4 + 1] = flat[a][p[i * 4 + 2]];
            row[i * 4 + 2] = flat[a][p[i * 4 + 1]];
            row[i * 4 + 3] = 0;
        }
    }
    for (; x < width; ++x, p += 4, row += 4) {
        const uint8_t a = p[0];
        row[0] = flat[a][p[3]];
        row[1] = flat[a][p[2]];
        row[2] = flat[a][p[1]];
        row[3] = 0;
    }
}

namespace {

inline __m128i clampChannels(__m128i value) {
    return _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Adds an error share to one pixel of a working row, keeping each channel in 0..255.
inline void addShare(int16_t* pixel, __m128i share) {
    const __m128i value = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)), share);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel), clampChannels(value));
}

// The same for two neighbouring pixels at once, each with its own share.
inline void addShares(int16_t* pixels, __m128i shares) {
    const __m128i value = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels)), shares);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), clampChannels(value));
}

} // namespace

// Maps every pixel and spreads its error (7, 2, 4 and 1 sixteenths, each share clamped into
// the neighbour at once) onto the pixels not yet visited. Each pixel waits for the choice of the
// one before it, so a few rows run at once, each two pixels behind the row above: a pixel then
// still gets its shares in the order of a row-by-row walk (the three from above before the one
// from its left), and the processor overlaps the rows' searches. Working rows with a pixel of
// padding at each end take the shares that fall outside the frame.
void GifFrameQuantizer::diffuse(int width, int height, std::span<uint8_t> indexes) {
    const size_t stride = (static_cast<size_t>(width) + 2) * 4;
    m_rows.assign(stride * (kRowsAtOnce + 1), 0);
    std::array<int16_t*, kRowsAtOnce + 1> rows;
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = m_rows.data() + i * stride + 4;
    loadRow(0, width, rows[0]);
    std::array<int, kRowsAtOnce> lastColour, lastIndex;
    lastColour.fill(-1);
    lastIndex.fill(0);
    std::array<size_t, kRowsAtOnce> rowStart {};
    auto pixel = [&](int j, int x) __attribute__((always_inline)) {
        int16_t* current = rows[static_cast<size_t>(j)];
        int16_t* next = rows[static_cast<size_t>(j) + 1];
        const size_t at = rowStart[static_cast<size_t>(j)] + static_cast<size_t>(x);
        const __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(current + x * 4));
        int index = kTransparentIndex;
        if (m_argb[at * 4] != 0) {
            const int colour = _mm_cvtsi128_si32(_mm_packus_epi16(value, value)) & 0xFFFFFF;
            if (colour != lastColour[static_cast<size_t>(j)]) {
                lastColour[static_cast<size_t>(j)] = colour;
                lastIndex[static_cast<size_t>(j)] = nearestIndex(value, colour);
            }
            index = lastIndex[static_cast<size_t>(j)];
        }
        indexes[at] = static_cast<uint8_t>(index);
        const __m128i diff = _mm_sub_epi16(value,
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m_palette16[static_cast<size_t>(index) * 4])));
        if (_mm_cvtsi128_si64(diff) == 0) return;
        addShare(current + (x + 1) * 4, _mm_srai_epi16(_mm_mullo_epi16(diff, _mm_set1_epi16(7)), 4));
        addShares(next + (x - 1) * 4,
            _mm_unpacklo_epi64(
                _mm_srai_epi16(_mm_slli_epi16(diff, 1), 4), _mm_srai_epi16(_mm_slli_epi16(diff, 2), 4)));
        addShare(next + (x + 1) * 4, _mm_srai_epi16(diff, 4));
    };
    for (int top = 0; top < height; top += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, height - top);
        for (int j = 1; j <= count && top + j < height; ++j)
            loadRow(top + j, width, rows[static_cast<size_t>(j)]);
        for (int j = 0; j < count; ++j)
            rowStart[static_cast<size_t>(j)] = static_cast<size_t>(top + j) * static_cast<size_t>(width);
        auto someRows = [&](int step) {
            for (int j = 0; j < count; ++j) {
                const int x = step - 2 * j;
                if (x >= 0 && x < width) pixel(j, x);
            }
        };
        // Where every row has a pixel, the rows go unrolled, without bounds to check.
        const int fullFrom = count == kRowsAtOnce ? 2 * (kRowsAtOnce - 1) : width;
        int step = 0;
        for (; step < std::min(fullFrom, width); ++step)
            someRows(step);
        for (; step < width; ++step) {
#pragma GCC unroll 4
            for (int j = 0; j < kRowsAtOnce; ++j)
                pixel(j, step - 2 * j);
        }
        for (; step < width + 2 * (count - 1); ++step)
            someRows(step);
        std::swap(rows[0], rows[static_cast<size_t>(count)]);
    }
}

namespace {

// The far colour of the padding entries: farther from every colour than any real entry, and
// small enough that its key below stays positive.
constexpr int kFarAway = 1500;
constexpr int32_t kKeyBase = 1 << 23; // the smallest normal float's bits

} // namespace

// The nearest entry to the colour (blue, green, red, 0 in 16-bit lanes; packed 0x00RRGGBB), the
// first index among equals. Each key holds the squared distance above the entry's index, so the
// smallest key is the answer. The groups store each index plus kKeyBase, which keeps every key a
// normal positive float (distances stay below 2^23 even to the padding): such floats order as
// their bits do, so the single-instruction float minimum picks the smallest key.
int GifFrameQuantizer::nearestIndex(__m128i colour, int packed) {
    constexpr int level = kLevels - 1, shift = kCellShifts[level], perAxis = 256 >> shift;
    const int r = packed >> 16, g = (packed >> 8) & 0xFF, b = packed & 0xFF;
    const CellList* list = &m_cells[level][static_cast<size_t>(
        ((r >> shift) * perAxis + (g >> shift)) * perAxis + (b >> shift))];
    if (list->frame != m_frame) list = &cellCandidates(level, r, g, b);
    const __m128i redGreen = _mm_shuffle_epi32(_mm_shufflelo_epi16(colour, _MM_SHUFFLE(1, 2, 1, 2)), 0);
    const __m128i blue = _mm_shuffle_epi32(_mm_and_si128(colour, _mm_setr_epi32(0xFFFF, 0, 0, 0)), 0);
    __m128 smallest = _mm_set1_ps(std::numeric_limits<float>::max());
    const Group* group = &m_groups[static_cast<size_t>(list->start)];
    for (int k = 0; k < list->count; ++k, ++group) {
        const __m128i rg = _mm_sub_epi16(
            redGreen, _mm_load_si128(reinterpret_cast<const __m128i*>(group->redGreen.data())));
        const __m128i bb
            = _mm_sub_epi16(blue, _mm_load_si128(reinterpret_cast<const __m128i*>(group->blue.data())));
        const __m128i distance = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(bb, bb));
        const __m128i key = _mm_add_epi32(_mm_slli_epi32(distance, 8),
            _mm_load_si128(reinterpret_cast<const __m128i*>(group->index.data())));
        smallest = _mm_min_ps(smallest, _mm_castsi128_ps(key));
    }
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(_mm_castps_si128(smallest)) & 0xFF;
}

const GifFrameQuantizer::CellList& GifFrameQuantizer::cellCandidates(int level, int r, int g, int b) {
    const int shift = kCellShifts[static_cast<size_t>(level)], perAxis = 256 >> shift;
    CellList& list = m_cells[static_cast<size_t>(level)][static_cast<size_t>(
        ((r >> shift) * perAxis + (g >> shift)) * perAxis + (b >> shift))];
    if (list.frame != m_frame) {
        const CellList parent = level == 0 ? m_everyEntry : cellCandidates(level - 1, r, g, b);
        buildCell(parent, shift, r, g, b, list);
    }
    return list;
}

// The entries that can be nearest to some colour of the cell, in index order. The entry whose
// farthest corner is nearest (the best) bounds them: an entry whose nearest point of the cell
// lies farther than that, or which is farther than the best from every corner of the cell (the
// difference of the two squared distances is linear in the colour), is never chosen there.
// They all lie in the parent cell's list, so only those are looked at.
void GifFrameQuantizer::buildCell(CellList parent, int shift, int r, int g, int b, CellList& list) {
    const int side = (1 << shift) - 1;
    const int low[3] = {r >> shift << shift, g >> shift << shift, b >> shift << shift};
    // Red and green in pairs, blue beside a zero, as in the groups; the zero lanes stay zero.
    const __m128i lowRG = _mm_set1_epi32((low[1] << 16) | low[0]), lowB = _mm_set1_epi32(low[2]);
    const __m128i highRG = _mm_set1_epi32(((low[1] + side) << 16) | (low[0] + side)),
                  highB = _mm_set1_epi32(low[2] + side);
    const __m128i zero = _mm_setzero_si128();
    alignas(16) std::array<int32_t, 256> nearest, farthest;
    __m128i bound = _mm_set1_epi32(INT_MAX);
    const Group* groups = &m_groups[static_cast<size_t>(parent.start)];
    for (int k = 0; k < parent.count; ++k) {
        const __m128i rg = _mm_load_si128(reinterpret_cast<const __m128i*>(groups[k].redGreen.data()));
        const __m128i bb = _mm_load_si128(reinterpret_cast<const __m128i*>(groups[k].blue.data()));
        const __m128i nearRG
            = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(lowRG, rg), _mm_sub_epi16(rg, highRG)), zero);
        const __m128i nearB
            = _mm_max_epi16(_mm_max_epi16(_mm_sub_epi16(lowB, bb), _mm_sub_epi16(bb, highB)), zero);
        const __m128i farRG = _mm_max_epi16(_mm_sub_epi16(rg, lowRG), _mm_sub_epi16(highRG, rg));
        const __m128i farB = _mm_max_epi16(_mm_sub_epi16(bb, lowB), _mm_sub_epi16(highB, bb));
        const __m128i near = _mm_add_epi32(_mm_madd_epi16(nearRG, nearRG), _mm_madd_epi16(nearB, nearB));
        const __m128i far = _mm_add_epi32(_mm_madd_epi16(farRG, farRG), _mm_madd_epi16(farB, farB));
        _mm_store_si128(reinterpret_cast<__m128i*>(&nearest[static_cast<size_t>(k * 4)]), near);
        _mm_store_si128(reinterpret_cast<__m128i*>(&farthest[static_cast<size_t>(k * 4)]), far);
        const __m128i less = _mm_cmplt_epi32(far, bound);
        bound = _mm_or_si128(_mm_and_si128(less, far), _mm_andnot_si128(less, bound));
    }
    alignas(16) std::array<int32_t, 4> lanes;
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), bound);
    const int32_t smallest = std::min(std::min(lanes[0], lanes[1]), std::min(lanes[2], lanes[3]));
    int best = 0;
    while (farthest[static_cast<size_t>(best)] != smallest)
        ++best;
    const Group& bestGroup = groups[best / 4];
    const int slot = best % 4;
    const int16_t fr = bestGroup.redGreen[static_cast<size_t>(slot * 2)],
                  fg = bestGroup.redGreen[static_cast<size_t>(slot * 2 + 1)],
                  fb = bestGroup.blue[static_cast<size_t>(slot * 2)];
    const __m128i bestRG = _mm_set1_epi32((fg << 16) | static_cast<uint16_t>(fr)), bestB = _mm_set1_epi32(fb);
    const __m128i bestSquare = _mm_set1_epi32(fr * fr + fg * fg + fb * fb);
    const __m128i sides = _mm_set1_epi32((side << 16) | side), sideB = _mm_set1_epi32(side);
    const __m128i limit = _mm_set1_epi32(smallest);

    std::array<Candidate, 256> kept;
    int count = 0;
    for (int k = 0; k < parent.count; ++k) {
        const Group& group = groups[k];
        const __m128i rg = _mm_load_si128(reinterpret_cast<const __m128i*>(group.redGreen.data()));
        const __m128i bb = _mm_load_si128(reinterpret_cast<const __m128i*>(group.blue.data()));
        // |e|^2 - |f|^2 - 2 (d . low + side * sum of the positive parts of d), d = e - f: the
        // smallest difference of the squared distances over the cell.
        const __m128i dRG = _mm_sub_epi16(rg, bestRG), dB = _mm_sub_epi16(bb, bestB);
        const __m128i square = _mm_add_epi32(_mm_madd_epi16(rg, rg), _mm_madd_epi16(bb, bb));
        const __m128i toLow = _mm_add_epi32(_mm_madd_epi16(dRG, lowRG), _mm_madd_epi16(dB, lowB));
        const __m128i toHigh = _mm_add_epi32(
            _mm_madd_epi16(_mm_max_epi16(dRG, zero), sides), _mm_madd_epi16(_mm_max_epi16(dB, zero), sideB));
        const __m128i gap = _mm_sub_epi32(
            _mm_sub_epi32(square, bestSquare), _mm_slli_epi32(_mm_add_epi32(toLow, toHigh), 1));
        const __m128i near
            = _mm_load_si128(reinterpret_cast<const __m128i*>(&nearest[static_cast<size_t>(k * 4)]));
        const __m128i keep = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpgt_epi32(near, limit), _mm_cmpgt_epi32(gap, zero)), _mm_set1_epi32(-1));
        for (unsigned mask = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(keep))); mask != 0;
             mask &= mask - 1) {
            const size_t i = static_cast<size_t>(std::countr_zero(mask));
            kept[static_cast<size_t>(count++)] = {group.redGreen[i * 2], group.redGreen[i * 2 + 1],
                group.blue[i * 2], group.index[i] - kKeyBase};
        }
    }
    list.start = static_cast<int32_t>(m_groups.size());
    addCandidates(kept.data(), count);
    list.count = static_cast<uint16_t>(static_cast<int32_t>(m_groups.size()) - list.start);
    list.frame = m_frame;
}

// Appends the candidates in groups of four, the last one padded with entries out of reach.
void GifFrameQuantizer::addCandidates(const Candidate* candidates, int count) {
    for (int at = 0; at < count; at += 4) {
        Group group {};
        for (int i = 0; i < 4; ++i) {
            const Candidate c
                = at + i < count ? candidates[at + i] : Candidate {kFarAway, kFarAway, kFarAway, 0};
            group.redGreen[static_cast<size_t>(i * 2)] = static_cast<int16_t>(c.r);
            group.redGreen[static_cast<size_t>(i * 2 + 1)] = static_cast<int16_t>(c.g);
            group.blue[static_cast<size_t>(i * 2)] = static_cast<int16_t>(c.b);
            group.index[static_cast<size_t>(i)] = kKeyBase + c.index;
        }
        m_groups.push_back(group);
    }
}

} // namespace engine
