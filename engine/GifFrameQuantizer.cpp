#include "engine/GifFrameQuantizer.h"

#include "engine/OctreeQuantizer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>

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
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    m_flatCopy.resize(pixels * 4);
    flattenAndCount(argb.data(), pixels, m_flatCopy.data());
    run(width, height, indexes, palette);
}

void GifFrameQuantizer::quantizeInPlace(std::span<uint8_t> argb, int width, int height,
    std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette) {
    flattenAndCount(argb.data(), static_cast<size_t>(width) * static_cast<size_t>(height), argb.data());
    run(width, height, indexes, palette);
}

void GifFrameQuantizer::run(
    int width, int height, std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette) {
    preparePalette();
    palette = m_palette;
    diffuse(width, height, indexes);
}

// Flattens onto white (kept as 0x00RRGGBB words, with kTransparentFlag for alpha 0) into out,
// which may be argb itself, and feeds the opaque pixels to the octree.
void GifFrameQuantizer::flattenAndCount(const uint8_t* argb, size_t pixels, uint8_t* out) {
    const auto& flat = flattenTable().values;
    m_octree.reset();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = argb + i * 4;
        const uint8_t a = p[0];
        const uint8_t r = flat[a][p[1]], g = flat[a][p[2]], b = flat[a][p[3]];
        const uint32_t value = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | b
            | (a == 0 ? kTransparentFlag : 0u);
        std::memcpy(out + i * 4, &value, 4);
        if (a != 0) m_octree.addColor(r, g, b);
    }
    m_flat = out;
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
        m_red[i] = m_palette[i * 3];
        m_green[i] = m_palette[i * 3 + 1];
        m_blue[i] = m_palette[i * 3 + 2];
        m_palette16[i * 4] = m_palette[i * 3 + 2];
        m_palette16[i * 4 + 1] = m_palette[i * 3 + 1];
        m_palette16[i * 4 + 2] = m_palette[i * 3];
        m_palette16[i * 4 + 3] = 0;
    }
    for (size_t level = 0; level < kLevels; ++level) {
        const size_t perAxis = 256u >> kCellShifts[level];
        m_cells[level].assign(perAxis * perAxis * perAxis, CellList {});
    }
    std::fill(m_cacheKeys.begin(), m_cacheKeys.end(), 0u);
    m_candidateColors.clear();
    m_candidateIndexes.clear();
    for (int i = 0; i < 256; ++i) {
        if (i == kTransparentIndex)
            addCandidate(1e6f, 1e6f, 1e6f, static_cast<uint8_t>(i));
        else
            addCandidate(m_red[i], m_green[i], m_blue[i], static_cast<uint8_t>(i));
    }
    m_everyEntry = {0, 256};
    prepareClearances();
}

// One row of flattened colours as blue, green, red, 0 in 16-bit lanes.
void GifFrameQuantizer::loadRow(int y, int width, int16_t* row) const {
    const size_t first = static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
        __m128i packed
            = _mm_cvtsi32_si128(static_cast<int>(flatPixel(first + static_cast<size_t>(x)) & 0xFFFFFFu));
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(row + x * 4), _mm_unpacklo_epi8(packed, _mm_setzero_si128()));
    }
}

namespace {

// Adds an error share to one pixel of a working row, keeping each channel in 0..255.
inline void addShare(int16_t* pixel, __m128i share) {
    __m128i value = _mm_add_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel)), share);
    value = _mm_min_epi16(_mm_max_epi16(value, _mm_setzero_si128()), _mm_set1_epi16(255));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pixel), value);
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
    for (int top = 0; top < height; top += kRowsAtOnce) {
        const int count = std::min(kRowsAtOnce, height - top);
        for (int j = 1; j <= count && top + j < height; ++j)
            loadRow(top + j, width, rows[static_cast<size_t>(j)]);
        for (int step = 0; step < width + 2 * (count - 1); ++step)
            for (int j = 0; j < count; ++j) {
                const int x = step - 2 * j;
                if (x < 0 || x >= width) continue;
                int16_t* current = rows[static_cast<size_t>(j)];
                int16_t* next = rows[static_cast<size_t>(j) + 1];
                const size_t at
                    = static_cast<size_t>(top + j) * static_cast<size_t>(width) + static_cast<size_t>(x);
                const __m128i value = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(current + x * 4));
                int index = kTransparentIndex;
                if (!(flatPixel(at) & kTransparentFlag)) {
                    const int colour = _mm_cvtsi128_si32(_mm_packus_epi16(value, value)) & 0xFFFFFF;
                    if (colour != lastColour[static_cast<size_t>(j)]) {
                        lastColour[static_cast<size_t>(j)] = colour;
                        if (!isSurelyNearest(value, lastIndex[static_cast<size_t>(j)]))
                            lastIndex[static_cast<size_t>(j)] = nearestIndex(colour);
                    }
                    index = lastIndex[static_cast<size_t>(j)];
                }
                indexes[at] = static_cast<uint8_t>(index);
                const __m128i diff = _mm_sub_epi16(value,
                    _mm_loadl_epi64(
                        reinterpret_cast<const __m128i*>(&m_palette16[static_cast<size_t>(index) * 4])));
                if (_mm_cvtsi128_si64(diff) == 0) continue;
                addShare(current + (x + 1) * 4, _mm_srai_epi16(_mm_mullo_epi16(diff, _mm_set1_epi16(7)), 4));
                addShare(next + (x - 1) * 4, _mm_srai_epi16(_mm_slli_epi16(diff, 1), 4));
                addShare(next + x * 4, _mm_srai_epi16(_mm_slli_epi16(diff, 2), 4));
                addShare(next + (x + 1) * 4, _mm_srai_epi16(diff, 4));
            }
        std::swap(rows[0], rows[static_cast<size_t>(count)]);
    }
}

// Whether the entry is the one nearest to the colour without a search: when the colour lies
// within half the distance from the entry to every other entry, every other entry is farther.
bool GifFrameQuantizer::isSurelyNearest(__m128i colour, int index) const {
    const __m128i diff = _mm_sub_epi16(colour,
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&m_palette16[static_cast<size_t>(index) * 4])));
    const __m128i squares = _mm_madd_epi16(diff, diff);
    const int distance = _mm_cvtsi128_si32(squares) + _mm_cvtsi128_si32(_mm_srli_si128(squares, 4));
    return 4 * distance < m_clearance[static_cast<size_t>(index)];
}

// Per entry, the squared distance to the nearest other entry that can be chosen, measured
// against the whole palette's candidate list (where entry 127 lies out of reach).
void GifFrameQuantizer::prepareClearances() {
    const float* palette = &m_candidateColors[static_cast<size_t>(m_everyEntry.start) * 3];
    for (int i = 0; i < 256; ++i) {
        const __m128 r = _mm_set1_ps(m_red[i]), g = _mm_set1_ps(m_green[i]), b = _mm_set1_ps(m_blue[i]);
        const __m128i self = _mm_set1_epi32(i);
        __m128i position = _mm_setr_epi32(0, 1, 2, 3);
        __m128 nearest = _mm_set1_ps(1e30f);
        const float* group = palette;
        for (int k = 0; k < 256; k += 4, group += 12) {
            const __m128 dr = _mm_sub_ps(r, _mm_loadu_ps(group)), dg = _mm_sub_ps(g, _mm_loadu_ps(group + 4)),
                         db = _mm_sub_ps(b, _mm_loadu_ps(group + 8));
            __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
            d = _mm_or_ps(d, _mm_castsi128_ps(_mm_cmpeq_epi32(position, self))); // itself: not a number
            nearest = _mm_min_ps(d, nearest); // a NaN in the first operand yields the second
            position = _mm_add_epi32(position, _mm_set1_epi32(4));
        }
        nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(2, 3, 0, 1)));
        nearest = _mm_min_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(1, 0, 3, 2)));
        m_clearance[static_cast<size_t>(i)]
            = i == kTransparentIndex ? 0 : static_cast<int>(std::min(_mm_cvtss_f32(nearest), 1e9f));
    }
}

// The answer for one exact colour is kept in a direct-mapped cache: a dithered frame meets the
// same colours again and again, and a hit gives exactly what the search would.
int GifFrameQuantizer::nearestIndex(int colour) {
    const uint32_t key = static_cast<uint32_t>(colour) | kCacheFilled;
    const uint32_t slot = (key * 2654435761u) >> (32 - kCacheBits);
    if (m_cacheKeys[slot] == key) return m_cacheIndexes[slot];
    int index = searchNearest(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF);
    m_cacheKeys[slot] = key;
    m_cacheIndexes[slot] = static_cast<uint8_t>(index);
    return index;
}

namespace {

// The smaller of the two integers in each lane pair that a shuffle brings together.
inline __m128i smallerOf(__m128i a, __m128i b) {
    const __m128i less = _mm_cmplt_epi32(b, a);
    return _mm_or_si128(_mm_and_si128(less, b), _mm_andnot_si128(less, a));
}

} // namespace

// Candidates are kept in groups of four (four reds, four greens, four blues), padded with
// entries too far away to be chosen. Each lane keeps its own smallest distance and the first
// candidate reaching it; candidates are in index order, so the smallest position among the
// lanes holding the overall smallest distance is the first index at that distance. Distances
// are whole numbers below 2^18, so (distance, position) packs into one integer to compare.
int GifFrameQuantizer::searchNearest(int r, int g, int b) {
    const CellList& list = cellList(kLevels - 1, r, g, b);
    const float* group = &m_candidateColors[static_cast<size_t>(list.start) * 3];
    const int groups = list.count / 4;
    const __m128 vr = _mm_set1_ps(static_cast<float>(r)), vg = _mm_set1_ps(static_cast<float>(g)),
                 vb = _mm_set1_ps(static_cast<float>(b));
    __m128 smallest = _mm_set1_ps(1e30f);
    __m128i position = _mm_setr_epi32(0, 1, 2, 3), chosen = position;
    const __m128i four = _mm_set1_epi32(4);
    for (int k = 0; k < groups; ++k, group += 12) {
        __m128 dr = _mm_sub_ps(vr, _mm_loadu_ps(group));
        __m128 dg = _mm_sub_ps(vg, _mm_loadu_ps(group + 4));
        __m128 db = _mm_sub_ps(vb, _mm_loadu_ps(group + 8));
        __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        __m128i closer = _mm_castps_si128(_mm_cmplt_ps(d, smallest));
        chosen = _mm_or_si128(_mm_and_si128(closer, position), _mm_andnot_si128(closer, chosen));
        smallest = _mm_min_ps(smallest, d);
        position = _mm_add_epi32(position, four);
    }
    // Padding keeps far larger distances than any entry: capped, they still lose.
    const __m128i distance = _mm_cvttps_epi32(_mm_min_ps(smallest, _mm_set1_ps(1 << 20)));
    __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 8), chosen);
    key = smallerOf(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(1, 0, 3, 2)));
    key = smallerOf(key, _mm_shuffle_epi32(key, _MM_SHUFFLE(2, 3, 0, 1)));
    return m_candidateIndexes[static_cast<size_t>(list.start)
        + static_cast<size_t>(_mm_cvtsi128_si32(key) & 0xFF)];
}

// The list of the cell holding (r, g, b) at the given level, made on first use.
const GifFrameQuantizer::CellList& GifFrameQuantizer::cellList(int level, int r, int g, int b) {
    const int shift = kCellShifts[static_cast<size_t>(level)], perAxis = 256 >> shift;
    const CellList& list = m_cells[static_cast<size_t>(level)][static_cast<size_t>(
        ((r >> shift) * perAxis + (g >> shift)) * perAxis + (b >> shift))];
    return list.start >= 0 ? list : cellCandidates(level, r, g, b);
}

const GifFrameQuantizer::CellList& GifFrameQuantizer::cellCandidates(int level, int r, int g, int b) {
    const int shift = kCellShifts[static_cast<size_t>(level)], perAxis = 256 >> shift;
    CellList& list = m_cells[static_cast<size_t>(level)][static_cast<size_t>(
        ((r >> shift) * perAxis + (g >> shift)) * perAxis + (b >> shift))];
    if (list.start < 0)
        buildCell(level == 0 ? m_everyEntry : cellCandidates(level - 1, r, g, b), shift, r, g, b, list);
    return list;
}

// The entries that can be nearest to some colour of the cell, in index order: those whose
// distance to the cell's box is at most the smallest farthest-corner distance of any entry.
// They all lie in the parent cell's list (which holds the entry of that smallest distance too),
// so only those are looked at. Distances of whole numbers below 2^24 are exact in single
// precision.
void GifFrameQuantizer::buildCell(CellList parent, int shift, int r, int g, int b, CellList& list) {
    const int side = (1 << shift) - 1;
    const int low[3] = {r >> shift << shift, g >> shift << shift, b >> shift << shift};
    __m128 lows[3], highs[3];
    for (int c = 0; c < 3; ++c) {
        lows[c] = _mm_set1_ps(static_cast<float>(low[c]));
        highs[c] = _mm_set1_ps(static_cast<float>(low[c] + side));
    }
    alignas(16) float nearest[256];
    __m128 bound = _mm_set1_ps(1e30f);
    const float* group = &m_candidateColors[static_cast<size_t>(parent.start) * 3];
    for (int k = 0; k < parent.count; k += 4, group += 12) {
        __m128 near = _mm_setzero_ps(), far = _mm_setzero_ps();
        for (int c = 0; c < 3; ++c) {
            const __m128 v = _mm_loadu_ps(group + c * 4);
            const __m128 below = _mm_sub_ps(lows[c], v), above = _mm_sub_ps(v, highs[c]);
            const __m128 n = _mm_max_ps(_mm_max_ps(below, above), _mm_setzero_ps());
            const __m128 f = _mm_max_ps(_mm_sub_ps(v, lows[c]), _mm_sub_ps(highs[c], v));
            near = _mm_add_ps(near, _mm_mul_ps(n, n));
            far = _mm_add_ps(far, _mm_mul_ps(f, f));
        }
        _mm_store_ps(nearest + k, near);
        bound = _mm_min_ps(bound, far);
    }
    bound = _mm_min_ps(bound, _mm_shuffle_ps(bound, bound, _MM_SHUFFLE(2, 3, 0, 1)));
    bound = _mm_min_ps(bound, _mm_shuffle_ps(bound, bound, _MM_SHUFFLE(1, 0, 3, 2)));

    // Copied out first: adding may move the parent's candidates.
    alignas(16) float colours[256][3];
    uint8_t indexes[256];
    int count = 0;
    for (int k = 0; k < parent.count; k += 4) {
        unsigned within
            = static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(_mm_load_ps(nearest + k), bound)));
        for (; within != 0; within &= within - 1, ++count) {
            const size_t at = static_cast<size_t>(parent.start + k + std::countr_zero(within));
            const float* source = &m_candidateColors[(at / 4) * 12 + at % 4];
            colours[count][0] = source[0];
            colours[count][1] = source[4];
            colours[count][2] = source[8];
            indexes[count] = m_candidateIndexes[at];
        }
    }
    list.start = static_cast<int32_t>(m_candidateIndexes.size());
    for (int i = 0; i < count; ++i)
        addCandidate(colours[i][0], colours[i][1], colours[i][2], indexes[i]);
    for (; count % 4 != 0; ++count)
        addCandidate(1e6f, 1e6f, 1e6f, 0);
    list.count = count;
}

void GifFrameQuantizer::addCandidate(float r, float g, float b, uint8_t index) {
    size_t position = m_candidateIndexes.size();
    if (position % 4 == 0) m_candidateColors.resize(m_candidateColors.size() + 12);
    float* group = &m_candidateColors[(position / 4) * 12];
    group[position % 4] = r;
    group[4 + position % 4] = g;
    group[8 + position % 4] = b;
    m_candidateIndexes.push_back(index);
}

} // namespace engine
