/*
 * Shrinks pictures by a whole factor, averaging each factor x factor square of premultiplied
 * pixels; squares at the right and bottom edges are averaged over only the pixels they hold.
 * ScatteredSums keeps a sum per channel for every result pixel, so pixels may arrive in any order,
 * and make picks the narrowest sum type that cannot overflow. ShrunkCanvas keeps a shrunk copy of
 * a changing canvas and averages again only the squares that a changed rectangle touches. The
 * shrunk functions feed rows in order through Shrinker.
 */
#include "kit/imagecodec/Shrinker.h"

#include <algorithm>
#include <cstdint>

namespace ImageCodec::formats {

namespace {

template <typename Sum> class ScatteredSums final : public ScatteredShrinker {
public:
    ScatteredSums(int width, int height, int factor)
        : ScatteredShrinker(width, height, factor)
        , m_sums(makeLargeBuffer<Sum>(size_t(m_outWidth) * size_t(m_outHeight) * 4)) {
        // A failed allocation leaves m_sums null, which ready() reports, so callers must check it
        // before adding pixels.
        if (m_sums)
            std::fill(m_sums.get(), m_sums.get() + size_t(m_outWidth) * size_t(m_outHeight) * 4, Sum(0));
    }
    bool ready() const override { return bool(m_sums); }

    void addStraightPixels(const uint8_t* rgba, int count, int y, int first, int step) override {
        // y / m_factor picks the result row: with factor 3, picture row 7 adds to result row 2.
        Sum* row = m_sums.get() + size_t(y / m_factor) * size_t(m_outWidth) * 4;
        for (int i = 0, x = first; i < count; ++i, x += step, rgba += 4) {
            Sum* sum = row + size_t(x / m_factor) * 4;
            const uint8_t a = rgba[3];
            sum[0] += a;
            sum[1] += premultiply(rgba[0], a);
            sum[2] += premultiply(rgba[1], a);
            sum[3] += premultiply(rgba[2], a);
        }
    }

    std::vector<uint32_t> takePixels() override {
        std::vector<uint32_t> pixels;
        pixels.reserve(size_t(m_outWidth) * size_t(m_outHeight));
        const Sum* sum = m_sums.get();
        for (int y = 0; y < m_outHeight; ++y) {
            // Bottom squares can hold fewer rows: with height 7 and factor 3, result row 2 gets
            // min(3, 7 - 6) = 1.
            const int rows = std::min(m_factor, m_height - y * m_factor);
            for (int x = 0; x < m_outWidth; ++x, sum += 4) {
                const int columns = std::min(m_factor, m_width - x * m_factor);
                const uint64_t count = uint64_t(rows) * uint64_t(columns);
                // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1)
                // / 2 = 3.
                auto average = [&](int i) { return uint8_t((uint64_t(sum[i]) + count / 2) / count); };
                pixels.push_back(packARGB(average(0), average(1), average(2), average(3)));
            }
        }
        m_sums.reset();
        return pixels;
    }

private:
    LargeBuffer<Sum> m_sums; // A, R, G, B of each pixel of the result
};

} // namespace

std::unique_ptr<ScatteredShrinker> ScatteredShrinker::make(int width, int height, int factor) {
    // This is the largest sum one channel of a square can reach: factor 16 gives 65280, which fits
    // 16 bits, while factor 17 gives 73695 and needs 32.
    const uint64_t largest = uint64_t(factor) * uint64_t(factor) * 255;
    if (largest <= UINT16_MAX) return std::make_unique<ScatteredSums<uint16_t>>(width, height, factor);
    if (largest <= UINT32_MAX) return std::make_unique<ScatteredSums<uint32_t>>(width, height, factor);
    return std::make_unique<ScatteredSums<uint64_t>>(width, height, factor);
}

ShrunkCanvas::ShrunkCanvas(int width, int height, int factor)
    : m_width(width)
    , m_height(height)
    , m_factor(factor)
    , m_outWidth((width + factor - 1) / factor)
    , m_outHeight((height + factor - 1) / factor)
    , m_pixels(makeLargeBuffer<uint32_t>(size_t(m_outWidth) * size_t(m_outHeight))) {
    // Zero is a transparent pixel, so squares that no update has touched read as transparent.
    if (m_pixels) std::fill(m_pixels.get(), m_pixels.get() + size_t(m_outWidth) * size_t(m_outHeight), 0u);
}

void ShrunkCanvas::update(const uint32_t* canvas, int left, int top, int right, int bottom) {
    // The rectangle is clipped to the canvas; one that is empty or wholly off the canvas changes
    // nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, m_width);
    bottom = std::min(bottom, m_height);
    if (left >= right || top >= bottom) return;
    // Each touched square is summed again from the canvas in full, not just its changed pixels, so
    // it matches what Shrinker gives; (bottom - 1) / m_factor is the last square holding a changed
    // row.
    for (int squareY = top / m_factor; squareY <= (bottom - 1) / m_factor; ++squareY) {
        const int y0 = squareY * m_factor, rows = std::min(m_factor, m_height - y0);
        for (int squareX = left / m_factor; squareX <= (right - 1) / m_factor; ++squareX) {
            const int x0 = squareX * m_factor, columns = std::min(m_factor, m_width - x0);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (int y = y0; y < y0 + rows; ++y) {
                const uint32_t* row = canvas + size_t(y) * size_t(m_width) + size_t(x0);
                for (int x = 0; x < columns; ++x) {
                    const uint32_t p = row[x];
                    sum[0] += alphaOf(p);
                    sum[1] += redOf(p);
                    sum[2] += greenOf(p);
                    sum[3] += blueOf(p);
                }
            }
            const uint64_t count = uint64_t(rows) * uint64_t(columns);
            auto average = [&](int i) { return uint8_t((sum[i] + count / 2) / count); };
            m_pixels[size_t(squareY) * size_t(m_outWidth) + size_t(squareX)]
                = packARGB(average(0), average(1), average(2), average(3));
        }
    }
}

std::shared_ptr<const CGImage> ShrunkCanvas::image() const {
    const size_t count = size_t(m_outWidth) * size_t(m_outHeight);
    // Copies the pixels so that later updates leave the returned image unchanged.
    LargeBuffer<uint32_t> copy = CGImage::unclearedPixels(m_outWidth, m_outHeight);
    if (!copy) return nullptr;
    std::copy(m_pixels.get(), m_pixels.get() + count, copy.get());
    return CGImage::createWithWrittenPixels(std::move(copy), m_outWidth, m_outHeight);
}

std::shared_ptr<const CGImage> shrunk(const CGImage& bitmap, int64_t maxPixels) {
    const int factor = shrinkFactor(bitmap.width(), bitmap.height(), maxPixels);
    // A factor of 1 means the bitmap already fits.
    if (factor == 1) return nullptr;
    return shrunk(bitmap.pixels(), bitmap.width(), bitmap.height(), factor);
}

std::shared_ptr<const CGImage> shrunk(const uint32_t* pixels, int width, int height, int factor) {
    Shrinker shrinker(width, height, factor);
    for (int y = 0; y < height; ++y)
        shrinker.addRow(pixels + size_t(y) * size_t(width));
    // The sizes are read before takePixels moves the pixels out, since the evaluation order of
    // arguments is unspecified.
    const int outWidth = shrinker.outWidth(), outHeight = shrinker.outHeight();
    return CGImage::createWithPixels(shrinker.takePixels(), outWidth, outHeight);
}

} // namespace ImageCodec::formats
