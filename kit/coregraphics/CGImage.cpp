/*
 * Builds immutable CGImage bitmaps from bytes, from word vectors or from large buffers a decoder
 * has filled, and hands their pixels back as bytes, as crops or as a Cairo surface. Every factory
 * checks the size with sizeIsAcceptable before it allocates or takes pixels, and returns nullptr
 * on refusal. Whichever storage member owns the pixels, m_data points into it, and all reads go
 * through m_data.
 */
#include "kit/coregraphics/CGImage.h"

#include <cmath>

// m_pixels is declared before m_data, so it has already been moved in when its data() is read; a
// moved vector keeps its buffer.
CGImage::CGImage(std::vector<uint32_t> pixels, int width, int height)
    : m_pixels(std::move(pixels))
    , m_data(m_pixels.data())
    , m_width(width)
    , m_height(height) { }

CGImage::CGImage(LargeBuffer<uint32_t> pixels, int width, int height)
    : m_written(std::move(pixels))
    , m_data(m_written.get())
    , m_width(width)
    , m_height(height) { }

// The count is computed in size_t after the size check, so it cannot overflow: 20000 x 2000 gives
// 40,000,000 words.
LargeBuffer<uint32_t> CGImage::unclearedPixels(int width, int height) {
    if (!sizeIsAcceptable(width, height)) return nullptr;
    return makeLargeBuffer<uint32_t>(size_t(width) * size_t(height));
}

std::shared_ptr<const CGImage> CGImage::createWithWrittenPixels(
    LargeBuffer<uint32_t> pixels, int width, int height) {
    // A null buffer, as unclearedPixels returns when memory is short, gives nullptr rather than an
    // image over no memory.
    if (!pixels || !sizeIsAcceptable(width, height)) return nullptr;
    return std::make_shared<const CGImage>(std::move(pixels), width, height);
}

bool CGImage::sizeIsAcceptable(int64_t width, int64_t height) {
    // Taking int64_t keeps width * height exact: the sides are checked first, and 20000 x 20000
    // fits easily.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

std::shared_ptr<const CGImage> CGImage::createWithARGB(
    const uint8_t* argb, int width, int height, size_t rowBytes) {
    if (!argb || !sizeIsAcceptable(width, height)) return nullptr;
    // A rowBytes above width x 4 skips the padding at the end of each source row.
    if (rowBytes == 0) rowBytes = size_t(width) * 4;
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = argb + size_t(y) * rowBytes;
        uint32_t* d = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x, s += 4)
            d[x] = packARGB(s[0], s[1], s[2], s[3]);
    }
    return std::make_shared<const CGImage>(std::move(pixels), width, height);
}

std::shared_ptr<const CGImage> CGImage::createWithPixels(
    std::vector<uint32_t> pixels, int width, int height) {
    // The vector must hold exactly width x height words; a longer or shorter one is refused, not
    // trimmed.
    if (!sizeIsAcceptable(width, height) || pixels.size() != size_t(width) * size_t(height)) return nullptr;
    return std::make_shared<const CGImage>(std::move(pixels), width, height);
}

// out must have room for width x height x 4 bytes; they come out as A, R, G, B whatever the host
// byte order.
void CGImage::copyARGB(uint8_t* out) const {
    for (size_t i = 0, n = size_t(m_width) * size_t(m_height); i < n; ++i) {
        const uint32_t p = m_data[i];
        out[0] = alphaOf(p);
        out[1] = redOf(p);
        out[2] = greenOf(p);
        out[3] = blueOf(p);
        out += 4;
    }
}

std::shared_ptr<const CGImage> CGImage::createWithImageInRect(CGRect rect) const {
    // A rectangle that is not numbers would reach the int conversions below.
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width)
        || !std::isfinite(rect.size.height))
        return nullptr;
    // Rounding outwards before clipping: (0.5, 0.5, 1, 0.2) becomes (0, 0, 2, 1).
    rect = CGRectIntegral(rect);
    // Clipping to the bounds keeps the int conversions and row copies in range; a rectangle off
    // the image becomes CGRectZero, which counts as empty.
    rect = CGRectIntersection(rect, CGRectMake(0, 0, m_width, m_height));
    if (CGRectIsEmpty(rect)) return nullptr;
    int x0 = int(rect.origin.x), y0 = int(rect.origin.y);
    int w = int(rect.size.width), h = int(rect.size.height);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        // Each output row takes w words from column x0 of source row y0 + y.
        const uint32_t* s = m_data + size_t(y0 + y) * size_t(m_width) + size_t(x0);
        std::copy(s, s + w, pixels.begin() + ptrdiff_t(y) * w);
    }
    return std::make_shared<const CGImage>(std::move(pixels), w, h);
}

cairo_surface_t* CGImage::createCairoSurface() const {
    // Cairo only reads from a source surface, so the const memory is safe to lend.
    auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(m_data));
    // The stride is the tight packing of the pixels, width x 4 bytes, as they are stored.
    return cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, m_width, m_height, m_width * 4);
}
