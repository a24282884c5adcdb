#include "engine/GifFrameQuantizer.h"

#include "engine/OctreeQuantizer.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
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

inline uint8_t clampChannel(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

} // namespace

uint8_t GifFrameQuantizer::flattenOntoWhite(uint8_t alpha, uint8_t value) {
    return flattenTable().values[alpha][value];
}

void GifFrameQuantizer::quantize(std::span<const uint8_t> argb, int width, int height,
    std::span<uint8_t> indexes, std::array<uint8_t, 768>& palette) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    m_rgb.resize(pixels * 3);
    m_opaque.resize(pixels);
    const auto& flat = flattenTable().values;

    // Flatten onto white and feed the opaque pixels to the quantiser.
    OctreeQuantizer& quantizer = m_octree;
    quantizer.reset();
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = &argb[i * 4];
        uint8_t a = p[0];
        uint8_t* rgb = &m_rgb[i * 3];
        rgb[0] = flat[a][p[1]];
        rgb[1] = flat[a][p[2]];
        rgb[2] = flat[a][p[3]];
        m_opaque[i] = a != 0;
        if (a != 0) quantizer.addColor(rgb[0], rgb[1], rgb[2]);
    }

    for (int i = 0; i < 256; ++i)
        m_palette[i * 3] = m_palette[i * 3 + 1] = m_palette[i * 3 + 2] = static_cast<uint8_t>(i);
    std::vector<PaletteColor>& colors = m_colors;
    quantizer.palette(colors);
    for (size_t i = 0; i < colors.size() && i < 256; ++i) {
        m_palette[i * 3] = colors[i].r;
        m_palette[i * 3 + 1] = colors[i].g;
        m_palette[i * 3 + 2] = colors[i].b;
    }
    palette = m_palette;
    for (int i = 0; i < 256; ++i) {
        m_red[i] = m_palette[i * 3];
        m_green[i] = m_palette[i * 3 + 1];
        m_blue[i] = m_palette[i * 3 + 2];
    }
    m_cells.fill({});
    m_candidateColors.clear();
    m_candidateIndexes.clear();

    // Map every pixel and spread its error onto the pixels not yet visited.
    int lastColour = -1, lastIndex = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t i = static_cast<size_t>(y) * width + x;
            uint8_t* rgb = &m_rgb[i * 3];
            int index = kTransparentIndex;
            if (m_opaque[i]) {
                const int colour = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
                if (colour != lastColour) {
                    lastColour = colour;
                    lastIndex = nearestIndex(rgb[0], rgb[1], rgb[2]);
                }
                index = lastIndex;
            }
            indexes[i] = static_cast<uint8_t>(index);
            int diff[3] = {rgb[0] - m_palette[index * 3], rgb[1] - m_palette[index * 3 + 1],
                rgb[2] - m_palette[index * 3 + 2]};
            if (diff[0] == 0 && diff[1] == 0 && diff[2] == 0) continue;
            auto spread = [&](int nx, int ny, int weight) {
                if (nx < 0 || nx >= width || ny >= height) return;
                uint8_t* n = &m_rgb[(static_cast<size_t>(ny) * width + nx) * 3];
                for (int c = 0; c < 3; ++c)
                    n[c] = clampChannel(n[c] + ((weight * diff[c]) >> 4));
            };
            spread(x + 1, y, 7);
            spread(x - 1, y + 1, 2);
            spread(x, y + 1, 4);
            spread(x + 1, y + 1, 1);
        }
    }
}

// Candidates are kept in groups of four (four reds, four greens, four blues), padded with
// entries too far away to be chosen.
int GifFrameQuantizer::nearestIndex(int r, int g, int b) {
    int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
    const CellList& list = cellCandidates(cell);
    const float* group = &m_candidateColors[list.start * 3];
    const int groups = list.count / 4;
    alignas(16) float distances[256];
    const __m128 vr = _mm_set1_ps(static_cast<float>(r)), vg = _mm_set1_ps(static_cast<float>(g)),
                 vb = _mm_set1_ps(static_cast<float>(b));
    __m128 smallest = _mm_set1_ps(1e30f);
    for (int k = 0; k < groups; ++k, group += 12) {
        __m128 dr = _mm_sub_ps(vr, _mm_loadu_ps(group));
        __m128 dg = _mm_sub_ps(vg, _mm_loadu_ps(group + 4));
        __m128 db = _mm_sub_ps(vb, _mm_loadu_ps(group + 8));
        __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        _mm_store_ps(distances + k * 4, d);
        smallest = _mm_min_ps(smallest, d);
    }
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(2, 3, 0, 1)));
    smallest = _mm_min_ps(smallest, _mm_shuffle_ps(smallest, smallest, _MM_SHUFFLE(1, 0, 3, 2)));
    // Candidates are in index order: the first one at the smallest distance has the first index.
    for (int k = 0; k < groups; ++k) {
        int mask = _mm_movemask_ps(_mm_cmpeq_ps(_mm_load_ps(distances + k * 4), smallest));
        if (mask)
            return m_candidateIndexes[list.start + k * 4 + std::countr_zero(static_cast<unsigned>(mask))];
    }
    return m_candidateIndexes[list.start];
}

// The entries that can be nearest to some colour of the cell, in index order: those whose
// distance to the cell's box is at most the smallest farthest-corner distance of any entry.
// Distances of whole numbers below 2^24 are exact in single precision.
const GifFrameQuantizer::CellList& GifFrameQuantizer::cellCandidates(int cell) {
    CellList& list = m_cells[cell];
    if (list.start >= 0) return list;
    constexpr float kSide = (1 << kCellShift) - 1;
    const float lo[3] = {float((cell / (kCellsPerAxis * kCellsPerAxis)) << kCellShift),
        float(((cell / kCellsPerAxis) % kCellsPerAxis) << kCellShift),
        float((cell % kCellsPerAxis) << kCellShift)};
    const float* channels[3] = {m_red.data(), m_green.data(), m_blue.data()};
    alignas(16) float nearest[256], farthest[256];
    for (int index = 0; index < 256; index += 4) {
        __m128 near = _mm_setzero_ps(), far = _mm_setzero_ps();
        for (int c = 0; c < 3; ++c) {
            __m128 v = _mm_load_ps(channels[c] + index);
            __m128 low = _mm_set1_ps(lo[c]), high = _mm_set1_ps(lo[c] + kSide);
            __m128 dn = _mm_max_ps(_mm_max_ps(_mm_sub_ps(low, v), _mm_sub_ps(v, high)), _mm_setzero_ps());
            __m128 df = _mm_max_ps(_mm_sub_ps(v, low), _mm_sub_ps(high, v));
            near = _mm_add_ps(near, _mm_mul_ps(dn, dn));
            far = _mm_add_ps(far, _mm_mul_ps(df, df));
        }
        _mm_store_ps(nearest + index, near);
        _mm_store_ps(farthest + index, far);
    }
    farthest[kTransparentIndex] = 1e30f;
    float bound = 1e30f;
    for (float f : farthest)
        bound = std::min(bound, f);

    list.start = static_cast<int32_t>(m_candidateIndexes.size());
    int count = 0;
    for (int index = 0; index < 256; ++index) {
        if (index == kTransparentIndex || nearest[index] > bound) continue;
        addCandidate(static_cast<float>(m_red[index]), static_cast<float>(m_green[index]),
            static_cast<float>(m_blue[index]), static_cast<uint8_t>(index));
        ++count;
    }
    for (; count % 4 != 0; ++count)
        addCandidate(1e6f, 1e6f, 1e6f, 0);
    list.count = count;
    return list;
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
