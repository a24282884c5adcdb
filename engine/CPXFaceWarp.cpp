/*
 * Implements a mesh warp whose grid stores, for each node, the source position it shows. Init
 * fills the falloff table and the identity grid, and every other call returns early until it has
 * succeeded. Push deforms a disc of nodes by looking up displaced positions in the current grid,
 * and Stroke chains pushes along a segment. Resample maps each pixel of a rectangle into grid
 * units, reads the source position there through Lookup and samples the picture bilinearly with
 * SampleBilinear.
 */
#include "engine/CPXFaceWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Positions at or past the last node (or pixel) are held just inside it so that the right and
// lower neighbours always exist.
float clampBelowLast(float value, int size) {
    // With size 8, any value at or above 7 becomes 6.9999. Truncation then gives 6, and index 7 is
    // still there to blend with. Negative values become 0.
    const float upper = static_cast<float>(size) - 1.0001f;
    if (value >= static_cast<float>(size - 1)) value = upper;
    if (value < 0) value = 0;
    return value;
}

} // namespace

// Once the vectors are emptied, isReady is false, so Push, Lookup and Resample do nothing until
// the next Init.
void CPXFaceWarp::Reset() {
    m_falloff = {};
    m_sourceX = {};
    m_sourceY = {};
    m_scratchX = {};
    m_scratchY = {};
}

bool CPXFaceWarp::Init(int gridWidth, int gridHeight, int tableLength) {
    // Calling Reset first means a refused Init leaves the engine empty rather than half-built.
    Reset();
    if (gridWidth < 2 || gridHeight < 2 || tableLength < 2) return false;
    m_gridWidth = gridWidth;
    m_gridHeight = gridHeight;
    m_falloff.resize(static_cast<size_t>(tableLength));
    for (int i = 0; i < tableLength; ++i) {
        // The table falls from 1 at t 0 to 0 at t 1. At t 0.25 the square root is 0.5, cos(pi/2)
        // is 0, and 0.5^0.7 gives about 0.62. Push indexes the table by squared distance over
        // squared radius.
        const float t = static_cast<float>(i) / static_cast<float>(tableLength - 1);
        m_falloff[i] = std::pow((std::cos(kPi * std::sqrt(t)) + 1.0f) * 0.5f, 0.7f);
    }
    const size_t nodes = static_cast<size_t>(gridWidth) * static_cast<size_t>(gridHeight);
    m_sourceX.resize(nodes);
    m_sourceY.resize(nodes);
    m_scratchX.resize(nodes);
    m_scratchY.resize(nodes);
    // Each node starts by pointing at itself, so Resample copies the rectangle unchanged until a
    // push moves something.
    for (int gy = 0; gy < gridHeight; ++gy) {
        for (int gx = 0; gx < gridWidth; ++gx) {
            m_sourceX[static_cast<size_t>(gy) * gridWidth + gx] = static_cast<float>(gx);
            m_sourceY[static_cast<size_t>(gy) * gridWidth + gx] = static_cast<float>(gy);
        }
    }
    return true;
}

void CPXFaceWarp::Stroke(int x0, int y0, int x1, int y1, int radius, float strength) {
    const int dx = x1 - x0;
    const int dy = y1 - y0;
    // Pieces are at most 0.3 radius long, so each push moves content only a fraction of its own
    // disc.
    const double step = 0.3 * radius;
    // A move no longer than one piece on both axes is done as a single push.
    if (!(std::abs(dx) > step) && !(std::abs(dy) > step)) {
        Push(x0, y0, dx, dy, radius, strength, 0);
        return;
    }
    // With radius 10, step is 3: dx 12 gives n 4, stepX 3 and pushes from x 0, 3, 6 and 9.
    const int n = static_cast<int>(std::max(std::abs(dx), std::abs(dy)) / step);
    const float stepX = static_cast<float>(dx) / static_cast<float>(n);
    const float stepY = static_cast<float>(dy) / static_cast<float>(n);
    int x = x0;
    int y = y0;
    for (int i = 0; i < n; ++i) {
        // Each piece ends on a whole node, truncated toward zero, and the next piece starts from
        // there.
        const int nx = static_cast<int>(static_cast<float>(x) + stepX);
        const int ny = static_cast<int>(static_cast<float>(y) + stepY);
        Push(x, y, nx - x, ny - y, radius, strength, 0);
        x = nx;
        y = ny;
    }
}

void CPXFaceWarp::Push(int cx, int cy, int dx, int dy, int radius, float strength, int mode) {
    // Modes outside 0 to 4 change nothing.
    if (!isReady() || mode < 0 || mode > 4) return;
    const int W = m_gridWidth;
    const int H = m_gridHeight;
    const int N = static_cast<int>(m_falloff.size());
    cx = std::clamp(cx, 0, W - 1);
    cy = std::clamp(cy, 0, H - 1);
    // The window is clipped to the grid. For cy 2, radius 5 and H 20, rows 0 through 7 are
    // visited; for cy 18, rows 13 through 19.
    const int rowFirst = cy - std::min(cy, radius);
    const int rowLast = cy + std::min(radius + 1, H - cy) - 1;
    const int colFirst = cx - std::min(cx, radius);
    const int colLast = cx + std::min(radius + 1, W - cx) - 1;
    const long long r2 = static_cast<long long>(radius) * radius;

    for (int gy = rowFirst; gy <= rowLast; ++gy) {
        for (int gx = colFirst; gx <= colLast; ++gx) {
            const size_t node = static_cast<size_t>(gy) * W + gx;
            const int ox = gx - cx;
            const int oy = gy - cy;
            const long long d2 = static_cast<long long>(ox) * ox + static_cast<long long>(oy) * oy;
            // Nodes in the window but outside the disc copy their own value into scratch, so the
            // commit loop below leaves them unchanged.
            if (d2 >= r2) {
                m_scratchX[node] = m_sourceX[node];
                m_scratchY[node] = m_sourceY[node];
                continue;
            }
            const float t = static_cast<float>(d2) / static_cast<float>(r2);
            // Because d2 < r2, t stays below 1, and the index stays below N - 1, inside the table.
            const float w = m_falloff[static_cast<size_t>(t * static_cast<float>(N - 1))] * strength;
            float px = 0;
            float py = 0;
            switch (mode) {
            // Each node shows what lay w times (dx, dy) behind it, so content moves along (dx,
            // dy). At the centre with strength 1, the shift is the full (dx, dy).
            case 0:
                px = static_cast<float>(gx) - w * static_cast<float>(dx);
                py = static_cast<float>(gy) - w * static_cast<float>(dy);
                break;
            // Sampling nearer the centre enlarges the content. With w 1, a node 5 cells right of
            // centre reads from 0.5 cells nearer. Mode 2 reads farther out and shrinks it.
            case 1: {
                const double a = 0.1 * w;
                px = static_cast<float>(gx - a * ox);
                py = static_cast<float>(gy - a * oy);
                break;
            }
            case 2: {
                const double a = 0.1 * w;
                px = static_cast<float>(gx + a * ox);
                py = static_cast<float>(gy + a * oy);
                break;
            }
            // The offset is turned a quarter turn, so modes 3 and 4 twist the content in opposite
            // senses by up to half the offset.
            case 3: {
                const double a = 0.5 * w;
                px = static_cast<float>(gx + a * oy);
                py = static_cast<float>(gy - a * ox);
                break;
            }
            default: {
                const double a = 0.5 * w;
                px = static_cast<float>(gx - a * oy);
                py = static_cast<float>(gy + a * ox);
                break;
            }
            }
            // Lookup reads m_source, which this loop leaves untouched because it writes into
            // scratch. Every node is therefore displaced relative to the grid as it was before
            // this push.
            const auto [sx, sy] = Lookup(px, py);
            m_scratchX[node] = sx;
            m_scratchY[node] = sy;
        }
    }
    // The window is committed only after every new position has been computed.
    for (int gy = rowFirst; gy <= rowLast; ++gy) {
        for (int gx = colFirst; gx <= colLast; ++gx) {
            const size_t node = static_cast<size_t>(gy) * W + gx;
            m_sourceX[node] = m_scratchX[node];
            m_sourceY[node] = m_scratchY[node];
        }
    }
}

std::pair<float, float> CPXFaceWarp::Lookup(float gx, float gy) const {
    // Without a grid the position itself is returned, as the identity grid would give.
    if (!isReady()) return {gx, gy};
    const int W = m_gridWidth;
    gx = clampBelowLast(gx, W);
    gy = clampBelowLast(gy, m_gridHeight);
    const int x0 = static_cast<int>(gx);
    const int y0 = static_cast<int>(gy);
    const float fx = gx - static_cast<float>(x0);
    const float fy = gy - static_cast<float>(y0);
    const size_t n00 = static_cast<size_t>(y0) * W + x0;
    // n10 is the node one row below n00, and the clamping above guarantees that it and n00 + 1
    // exist.
    const size_t n10 = n00 + W;
    auto interpolate = [&](const std::vector<float>& g) {
        const float a = g[n00] + fx * (g[n00 + 1] - g[n00]);
        const float b = g[n10] + fx * (g[n10 + 1] - g[n10]);
        return a + fy * (b - a);
    };
    return {interpolate(m_sourceX), interpolate(m_sourceY)};
}

void CPXFaceWarp::Resample(const uint8_t* source, uint8_t* destination, int width, int height,
    int bytesPerPixel, int left, int right, int top, int bottom) const {
    // A 1-byte gray picture is refused here, though SampleBilinear accepts one.
    if (!isReady() || !source || !destination || (bytesPerPixel != 3 && bytesPerPixel != 4)) return;
    left = std::max(left, 0);
    right = std::min(right, width);
    top = std::max(top, 0);
    bottom = std::min(bottom, height);
    // The rectangle is clipped to the picture, and one that becomes empty draws nothing.
    if (left >= right || top >= bottom) return;
    const int cols = right - left;
    const int rows = bottom - top;
    const float W = static_cast<float>(m_gridWidth);
    const float H = static_cast<float>(m_gridHeight);
    const int firstChannel = bytesPerPixel == 4 ? 1 : 0;
    for (int y = top; y < bottom; ++y) {
        // The rectangle spans the grid's full width and height. With cols 100 and W 20, column j
        // 50 gives gx 10. On the identity grid X is 10, and sx is left + 50, the same pixel.
        const float gy = static_cast<float>(y - top) * H / static_cast<float>(rows);
        uint8_t* row = destination + (static_cast<size_t>(y) * width + left) * bytesPerPixel;
        for (int j = 0; j < cols; ++j) {
            const float gx = static_cast<float>(j) * W / static_cast<float>(cols);
            const auto [X, Y] = Lookup(gx, gy);
            const float sx = static_cast<float>(left) + X * static_cast<float>(cols) / W;
            const float sy = static_cast<float>(top) + Y * static_cast<float>(rows) / H;
            // Writing from firstChannel keeps the alpha byte of 4-byte pixels.
            uint8_t* pixel = row + static_cast<size_t>(j) * bytesPerPixel + firstChannel;
            SampleBilinear(source, width, height, bytesPerPixel, sx, sy, pixel[0], pixel[1], pixel[2]);
        }
    }
}

void CPXFaceWarp::SampleBilinear(const uint8_t* pixels, int width, int height, int bytesPerPixel, float x,
    float y, uint8_t& out0, uint8_t& out1, uint8_t& out2) {
    if (!pixels || width <= 0 || height <= 0
        || (bytesPerPixel != 1 && bytesPerPixel != 3 && bytesPerPixel != 4))
        return;
    x = clampBelowLast(x, width);
    y = clampBelowLast(y, height);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    // Fractions are kept in 1/256 steps, so the blend below runs in integers.
    const int fx8 = static_cast<int>((x - static_cast<float>(x0)) * 256);
    const int fy8 = static_cast<int>((y - static_cast<float>(y0)) * 256);
    // A one-pixel-wide (or high) picture has no second column (row) to blend with.
    const int x1 = std::min(x0 + 1, width - 1);
    const int y1 = std::min(y0 + 1, height - 1);
    const int firstChannel = bytesPerPixel == 4 ? 1 : 0;
    auto at = [&](int px, int py, int channel) {
        return static_cast<int>(
            pixels[(static_cast<size_t>(py) * width + px) * bytesPerPixel + firstChannel + channel]);
    };
    auto sample = [&](int channel) {
        const int p00 = at(x0, y0, channel);
        const int p01 = at(x1, y0, channel);
        const int p10 = at(x0, y1, channel);
        const int p11 = at(x1, y1, channel);
        // The +128 rounds the result. For p00 100, p01 200 and fx8 128, (25600 + 128 + 12800) >> 8
        // gives 150.
        const int top = ((p00 * 256 + 128 + (p01 - p00) * fx8) >> 8) & 255;
        const int bottom = ((p10 * 256 + 128 + (p11 - p10) * fx8) >> 8) & 255;
        return static_cast<uint8_t>((top * 256 + 128 + (bottom - top) * fy8) >> 8);
    };
    // A gray pixel gives one value for all three outputs.
    if (bytesPerPixel == 1) {
        out0 = out1 = out2 = sample(0);
        return;
    }
    out0 = sample(0);
    out1 = sample(1);
    out2 = sample(2);
}
