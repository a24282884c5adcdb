/*
 * Builds CIImages by reducing pixels to one luminance byte each: from a bitmap of gray, RGBA, BGRA
 * or ARGB bytes, or from a CGImage's packed 32-bit pixels. The image stores only that plane,
 * packed width bytes per row.
 */
#include "kit/media/CIImage.h"

namespace {

// The weights sum to 256, so the shift divides by 256 and the added 128 rounds; white (255, 255,
// 255) gives (255 × 256 + 128) >> 8 = 255.
uint8_t luma(int r, int g, int b) {
    return static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
}

} // namespace

std::shared_ptr<CIImage> CIImage::imageWithBitmap(
    const uint8_t* pixels, int width, int height, int bytesPerRow, PixelFormat format) {
    const int bytesPerPixel = format == PixelFormat::Gray8 ? 1 : 4;
    // A row must hold width whole pixels: RGBA at width 100 needs bytesPerRow of at least 400.
    if (!pixels || width <= 0 || height <= 0 || bytesPerRow / bytesPerPixel < width) return nullptr;
    std::vector<uint8_t> gray(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        // Source rows lie bytesPerRow apart, so any row padding is skipped; output rows are
        // packed.
        const uint8_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(bytesPerRow);
        uint8_t* out = gray.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + x * bytesPerPixel;
            switch (format) {
            case PixelFormat::Gray8:
                out[x] = p[0];
                break;
            case PixelFormat::RGBA8:
                out[x] = luma(p[0], p[1], p[2]);
                break;
            case PixelFormat::BGRA8:
                out[x] = luma(p[2], p[1], p[0]);
                break;
            case PixelFormat::ARGB8:
                out[x] = luma(p[1], p[2], p[3]);
                break;
            }
        }
    }
    return std::shared_ptr<CIImage>(new CIImage(width, height, std::move(gray)));
}

std::shared_ptr<CIImage> CIImage::imageWithCGImage(const std::shared_ptr<const CGImage>& bitmap) {
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return nullptr;
    const size_t count = static_cast<size_t>(bitmap->width()) * static_cast<size_t>(bitmap->height());
    std::vector<uint8_t> gray(count);
    const uint32_t* pixels = bitmap->pixels();
    // The CGImage's pixels are read as width × height words, one per pixel, with channels taken by
    // redOf, greenOf and blueOf.
    for (size_t i = 0; i < count; ++i)
        gray[i] = luma(redOf(pixels[i]), greenOf(pixels[i]), blueOf(pixels[i]));
    return std::shared_ptr<CIImage>(new CIImage(bitmap->width(), bitmap->height(), std::move(gray)));
}
