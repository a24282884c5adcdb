#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/LargeBuffer.h"

#include <cairo.h>
#include <cstdint>
#include <memory>
#include <vector>

/// An immutable bitmap of premultiplied 8-bit ARGB pixels, held as native 32-bit words
/// (0xAARRGGBB, Cairo's ARGB32 layout). Pixels given to it are kept exactly, even colour values
/// above their alpha. Shared read-only between threads; any queue.
class CGImage : public std::enable_shared_from_this<CGImage> {
public:
    /// Largest accepted side and pixel count; larger images are refused.
    static constexpr int kMaxSide = 20000;
    static constexpr int64_t kMaxPixels = 40'000'000;

    /// A copy of width x height pixels given as bytes A, R, G, B; rowBytes 0 means width x 4.
    /// nullptr when a side is not positive or the image is too large.
    static std::shared_ptr<const CGImage> createWithARGB(
        const uint8_t* argb, int width, int height, size_t rowBytes = 0);
    /// Takes native premultiplied words, width x height of them, rows top-down.
    static std::shared_ptr<const CGImage> createWithPixels(
        std::vector<uint32_t> pixels, int width, int height);
    /// Room for width x height pixels that is not cleared first, for a decoder that writes every
    /// one of them before it hands them to createWithWrittenPixels; nullptr when a side is not
    /// positive, the image is too large or the memory is not there.
    static LargeBuffer<uint32_t> unclearedPixels(int width, int height);
    static std::shared_ptr<const CGImage> createWithWrittenPixels(
        LargeBuffer<uint32_t> pixels, int width, int height);
    static bool sizeIsAcceptable(int64_t width, int64_t height);

    int width() const { return m_width; }
    int height() const { return m_height; }
    const uint32_t* pixels() const { return m_data; }
    uint32_t pixelAt(int x, int y) const { return m_data[size_t(y) * size_t(m_width) + size_t(x)]; }

    /// Writes width x height x 4 bytes A, R, G, B (premultiplied, as held) to out.
    void copyARGB(uint8_t* out) const;
    /// The part of the bitmap in rect (pixels, top-left origin), rounded outwards to whole pixels
    /// and clipped to the bitmap; nullptr when nothing is left.
    std::shared_ptr<const CGImage> createWithImageInRect(CGRect rect) const;
    /// A Cairo surface over this image's memory, for reading only; the caller destroys it and
    /// keeps the image alive meanwhile.
    cairo_surface_t* createCairoSurface() const;

    CGImage(std::vector<uint32_t> pixels, int width, int height);
    CGImage(LargeBuffer<uint32_t> pixels, int width, int height);

private:
    // One of the two holds the pixels.
    std::vector<uint32_t> m_pixels;
    LargeBuffer<uint32_t> m_written;
    const uint32_t* m_data {nullptr};
    int m_width {0};
    int m_height {0};
};

inline uint32_t packARGB(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
}
inline uint8_t alphaOf(uint32_t p) {
    return uint8_t(p >> 24);
}
inline uint8_t redOf(uint32_t p) {
    return uint8_t(p >> 16);
}
inline uint8_t greenOf(uint32_t p) {
    return uint8_t(p >> 8);
}
inline uint8_t blueOf(uint32_t p) {
    return uint8_t(p);
}
