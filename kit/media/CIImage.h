#pragma once

#include "kit/coregraphics/CGImage.h"

#include <cstdint>
#include <memory>
#include <vector>

/// An immutable picture handed to the kit's image analysis. Keeps only the luminance of the
/// pixels it was made from (the face detector needs nothing else). Any queue.
class CIImage {
public:
    enum class PixelFormat {
        Gray8, // one byte per pixel
        RGBA8, // bytes red, green, blue, alpha
        BGRA8, // bytes blue, green, red, alpha (camera frames)
        ARGB8, // bytes alpha, red, green, blue (the engine's buffers)
    };

    /// A copy of a bitmap; null when the size is not positive, bytesPerRow is too small for a
    /// row or pixels is null.
    static std::shared_ptr<CIImage> imageWithBitmap(
        const uint8_t* pixels, int width, int height, int bytesPerRow, PixelFormat format);

    /// The image of a bitmap; null for a null bitmap.
    static std::shared_ptr<CIImage> imageWithCGImage(const std::shared_ptr<const CGImage>& bitmap);

    int width() const { return m_width; }
    int height() const { return m_height; }
    /// width x height bytes, rows top first, width bytes apart.
    const std::vector<uint8_t>& luminance() const { return m_luminance; }

private:
    CIImage(int width, int height, std::vector<uint8_t> luminance)
        : m_width(width)
        , m_height(height)
        , m_luminance(std::move(luminance)) { }

    int m_width {0};
    int m_height {0};
    std::vector<uint8_t> m_luminance;
};
