/*
 * Moves pixels between images and ARGB byte buffers. premultipliedPixels copies the bitmap as
 * stored, straightPixels divides colour by alpha pixel by pixel, and imageWithARGB wraps bytes
 * back into an image.
 */
#include "engine/ARGBPixels.h"

#include <algorithm>

namespace engine {

ARGBPixels premultipliedPixels(const UIImage& image) {
    ARGBPixels out;
    const auto& bitmap = image.cgImage();
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return out;
    out.width = bitmap->width();
    out.height = bitmap->height();
    // The product is taken in size_t, so a large bitmap does not overflow int before the resize.
    out.bytes.resize(static_cast<size_t>(out.width) * out.height * 4);
    bitmap->copyARGB(out.bytes.data());
    return out;
}

ARGBPixels straightPixels(const CGImage& bitmap) {
    ARGBPixels out;
    straightPixels(bitmap, out);
    return out;
}

void straightPixels(const CGImage& bitmap, ARGBPixels& out) {
    out.width = bitmap.width();
    out.height = bitmap.height();
    size_t count = static_cast<size_t>(out.width) * out.height;
    // Resizing keeps the vector's capacity, so reusing out for same-sized bitmaps avoids a new
    // allocation.
    out.bytes.resize(count * 4);
    const uint32_t* pixels = bitmap.pixels();
    for (size_t i = 0; i < count; ++i) {
        uint32_t p = pixels[i];
        uint8_t* q = &out.bytes[i * 4];
        // Example: alpha 128 with premultiplied red 64 gives 64 x 255 / 128 = 127, with the 127.5
        // truncated.
        unsigned a = alphaOf(p);
        q[0] = static_cast<uint8_t>(a);
        // Zero alpha carries no colour and would divide by zero, so the pixel becomes all zeros.
        if (a == 0) {
            q[1] = q[2] = q[3] = 0;
            continue;
        }
        // Colour above its alpha (kept as given) still fits a byte after the division.
        q[1] = static_cast<uint8_t>(std::min(255u, redOf(p) * 255u / a));
        q[2] = static_cast<uint8_t>(std::min(255u, greenOf(p) * 255u / a));
        q[3] = static_cast<uint8_t>(std::min(255u, blueOf(p) * 255u / a));
    }
}

std::shared_ptr<UIImage> imageWithARGB(const uint8_t* argb, int width, int height) {
    if (!argb || width <= 0 || height <= 0) return nullptr;
    auto bitmap = CGImage::createWithARGB(argb, width, height);
    if (!bitmap) return nullptr;
    return UIImage::imageWithCGImage(std::move(bitmap));
}

} // namespace engine
