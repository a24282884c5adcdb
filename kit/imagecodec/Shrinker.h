#pragma once

#include "kit/coregraphics/LargeBuffer.h"
#include "kit/imagecodec/ImageCodec.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace ImageCodec::formats {

// The smallest whole factor that brings a picture within `maxPixels`.
inline int shrinkFactor(int64_t width, int64_t height, int64_t maxPixels) {
    maxPixels = std::max<int64_t>(maxPixels, 1);
    int64_t factor = 1;
    while (((width + factor - 1) / factor) * ((height + factor - 1) / factor) > maxPixels)
        ++factor;
    return int(factor);
}

// Averages the premultiplied pixels of each factor x factor square, a band of rows at a time:
// rows are added as they come and a row of the result is written once its band is complete.
class Shrinker {
public:
    Shrinker(int width, int height, int factor)
        : m_width(width)
        , m_height(height)
        , m_factor(factor)
        , m_outWidth((width + factor - 1) / factor)
        , m_outHeight((height + factor - 1) / factor)
        , m_sums(size_t(m_outWidth) * 4, 0) {
        m_pixels.reserve(size_t(m_outWidth) * size_t(m_outHeight));
    }

    // One row of packed premultiplied pixels.
    void addRow(const uint32_t* row) {
        for (int x = 0; x < m_width; ++x) {
            uint64_t* sum = &m_sums[size_t(x / m_factor) * 4];
            const uint32_t p = row[x];
            sum[0] += alphaOf(p);
            sum[1] += redOf(p);
            sum[2] += greenOf(p);
            sum[3] += blueOf(p);
        }
        finishRow();
    }
    // One row of straight R, G, B, A bytes.
    void addStraightRow(const uint8_t* rgba) {
        for (int x = 0; x < m_width; ++x, rgba += 4) {
            uint64_t* sum = &m_sums[size_t(x / m_factor) * 4];
            const uint8_t a = rgba[3];
            sum[0] += a;
            sum[1] += premultiply(rgba[0], a);
            sum[2] += premultiply(rgba[1], a);
            sum[3] += premultiply(rgba[2], a);
        }
        finishRow();
    }

    int outWidth() const { return m_outWidth; }
    int outHeight() const { return m_outHeight; }
    std::vector<uint32_t> takePixels() { return std::move(m_pixels); }

private:
    void finishRow() {
        ++m_row;
        if (m_row % m_factor != 0 && m_row != m_height) return;
        const int rows = m_row % m_factor == 0 ? m_factor : m_row % m_factor;
        for (int x = 0; x < m_outWidth; ++x) {
            const int columns = std::min(m_factor, m_width - x * m_factor);
            const uint64_t count = uint64_t(rows) * uint64_t(columns);
            uint64_t* sum = &m_sums[size_t(x) * 4];
            auto average = [&](int i) { return uint8_t((sum[i] + count / 2) / count); };
            m_pixels.push_back(packARGB(average(0), average(1), average(2), average(3)));
            std::fill(sum, sum + 4, uint64_t(0));
        }
    }

    int m_width, m_height, m_factor, m_outWidth, m_outHeight;
    int m_row {0};
    std::vector<uint64_t> m_sums; // A, R, G, B of each column of the result
    std::vector<uint32_t> m_pixels;
};

// The same averages of a picture whose pixels come in any order (an interlaced PNG's passes):
// a sum a channel is kept for every pixel of the result rather than for one row of it, and each
// pixel of the picture is added to its square as it comes.
class ScatteredShrinker {
public:
    virtual ~ScatteredShrinker() = default;
    // The smallest sums that hold a square of `factor` x `factor` pixels of 255.
    static std::unique_ptr<ScatteredShrinker> make(int width, int height, int factor);

    // `count` pixels of straight R, G, B, A bytes on row y, at columns first, first + step, ...
    virtual void addStraightPixels(const uint8_t* rgba, int count, int y, int first, int step) = 0;
    virtual std::vector<uint32_t> takePixels() = 0;
    // Whether its sums got their memory.
    virtual bool ready() const = 0;

    int outWidth() const { return m_outWidth; }
    int outHeight() const { return m_outHeight; }

protected:
    ScatteredShrinker(int width, int height, int factor)
        : m_width(width)
        , m_height(height)
        , m_factor(factor)
        , m_outWidth((width + factor - 1) / factor)
        , m_outHeight((height + factor - 1) / factor) { }

    int m_width, m_height, m_factor, m_outWidth, m_outHeight;
};

/// The copy shrunk by `factor` of a canvas that changes a rectangle at a time (an animation's
/// frames), each square averaged as Shrinker averages it: a change is carried to the squares it
/// touches only, so that keeping a frame costs its rectangle and the shrunk copy, never the
/// whole canvas. It starts as a canvas of transparent pixels.
class ShrunkCanvas {
public:
    ShrunkCanvas(int width, int height, int factor);
    // Whether its pixels got their memory.
    bool ready() const { return bool(m_pixels); }
    // Averages again the squares that hold any of the canvas's pixels in [left, right) x [top,
    // bottom), reading them from `canvas` (width x height packed premultiplied pixels).
    void update(const uint32_t* canvas, int left, int top, int right, int bottom);
    // The shrunk pixels as a bitmap of their own.
    std::shared_ptr<const CGImage> image() const;

private:
    int m_width, m_height, m_factor, m_outWidth, m_outHeight;
    LargeBuffer<uint32_t> m_pixels;
};

/// The bitmap shrunk to fit `maxPixels`; nullptr when it fits already.
std::shared_ptr<const CGImage> shrunk(const CGImage& bitmap, int64_t maxPixels);
/// Packed premultiplied pixels, width x height of them, shrunk by `factor`.
std::shared_ptr<const CGImage> shrunk(const uint32_t* pixels, int width, int height, int factor);

} // namespace ImageCodec::formats
