#include "engine/GifFrameQuantizer.h"

#include "engine/OctreeQuantizer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace engine {
namespace {

constexpr int kCellShift = 4; // 16 x 16 x 16 cells of 16 levels per channel
constexpr int kCellsPerAxis = 256 >> kCellShift;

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

inline int axisMin(int v, int lo, int hi) {
    return v < lo ? lo - v : (v > hi ? v - hi : 0);
}
inline int axisMax(int v, int lo, int hi) {
    return std::max(std::abs(v - lo), std::abs(v - hi));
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
    OctreeQuantizer quantizer(256);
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
    std::vector<PaletteColor> colors = quantizer.palette();
    for (size_t i = 0; i < colors.size() && i < 256; ++i) {
        m_palette[i * 3] = colors[i].r;
        m_palette[i * 3 + 1] = colors[i].g;
        m_palette[i * 3 + 2] = colors[i].b;
    }
    palette = m_palette;
    m_cellStart.fill(-1);
    m_candidates.clear();

    // Map every pixel and spread its error onto the pixels not yet visited.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t i = static_cast<size_t>(y) * width + x;
            uint8_t* rgb = &m_rgb[i * 3];
            int index = m_opaque[i] ? nearestIndex(rgb[0], rgb[1], rgb[2]) : kTransparentIndex;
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

int GifFrameQuantizer::nearestIndex(int r, int g, int b) {
    int cell = ((r >> kCellShift) * kCellsPerAxis + (g >> kCellShift)) * kCellsPerAxis + (b >> kCellShift);
    int count = 0;
    const uint8_t* candidates = cellCandidates(cell, count);
    int best = 0;
    int bestDistance = INT_MAX;
    for (int k = 0; k < count; ++k) {
        int index = candidates[k];
        const uint8_t* p = &m_palette[index * 3];
        int dr = r - p[0], dg = g - p[1], db = b - p[2];
        int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = index;
            if (distance == 0) break;
        }
    }
    return best;
}

// The entries that can be nearest to some colour of the cell, in index order: those whose
// distance to the cell's box is at most the smallest farthest-corner distance of any entry.
const uint8_t* GifFrameQuantizer::cellCandidates(int cell, int& count) {
    if (m_cellStart[cell] < 0) {
        int rc = cell / (kCellsPerAxis * kCellsPerAxis), gc = (cell / kCellsPerAxis) % kCellsPerAxis,
            bc = cell % kCellsPerAxis;
        int lo[3] = {rc << kCellShift, gc << kCellShift, bc << kCellShift};
        int nearest[256];
        int bound = INT_MAX;
        for (int index = 0; index < 256; ++index) {
            if (index == kTransparentIndex) continue;
            int near = 0, far = 0;
            for (int c = 0; c < 3; ++c) {
                int v = m_palette[index * 3 + c];
                int hi = lo[c] + (1 << kCellShift) - 1;
                int dn = axisMin(v, lo[c], hi), df = axisMax(v, lo[c], hi);
                near += dn * dn;
                far += df * df;
            }
            nearest[index] = near;
            bound = std::min(bound, far);
        }
        m_cellStart[cell] = static_cast<int32_t>(m_candidates.size());
        for (int index = 0; index < 256; ++index)
            if (index != kTransparentIndex && nearest[index] <= bound)
                m_candidates.push_back(static_cast<uint8_t>(index));
        m_cellCount[cell] = static_cast<uint16_t>(m_candidates.size() - m_cellStart[cell]);
    }
    count = m_cellCount[cell];
    return m_candidates.data() + m_cellStart[cell];
}

} // namespace engine
