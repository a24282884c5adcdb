#pragma once

#include "kit/coregraphics/CGImage.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>

/// How many pixels of the picture are of the colour (0xRRGGBB).
inline int pixelsOfColour(const UIImage& image, uint32_t colour) {
    const auto& bitmap = *image.cgImage();
    int count = 0;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            count += (bitmap.pixelAt(x, y) & 0xffffff) == colour;
    return count;
}
