#pragma once

#include "kit/coregraphics/CGImage.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

/// Width x height pixels of 4 bytes A, R, G, B, rows top-down, either alpha convention.
struct ARGBPixels {
    std::vector<uint8_t> bytes;
    int width {0};
    int height {0};
};

/// The bitmap's pixels as premultiplied ARGB, bitmap size (orientation not applied); empty for
/// an image without bitmap. Any queue.
ARGBPixels premultipliedPixels(const UIImage& image);
/// The bitmap's pixels with straight alpha: colour x 255 / alpha, truncated; 0 where alpha is 0.
ARGBPixels straightPixels(const CGImage& bitmap);
/// The same into out, whose buffer is reused.
void straightPixels(const CGImage& bitmap, ARGBPixels& out);
/// An image (scale 1, up) holding a copy of the bytes read as premultiplied ARGB; nullptr for a
/// size without pixels.
std::shared_ptr<UIImage> imageWithARGB(const uint8_t* argb, int width, int height);

} // namespace engine
