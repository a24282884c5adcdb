/*
 * Resizes one 8-bit plane into another by bilinear interpolation, blending four neighbouring
 * source values for each destination value; equal sizes take a straight byte copy instead.
 */
#include "engine/ResizeGrayImage.h"

#include <algorithm>
#include <cstring>

void ResizeGrayImage(
    const uint8_t* source, uint8_t* destination, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    // Null pointers or a non-positive side leave the destination untouched.
    if (!source || !destination || srcWidth <= 0 || srcHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return;
    if (srcWidth == dstWidth && srcHeight == dstHeight) {
        std::memcpy(destination, source, static_cast<size_t>(srcWidth) * static_cast<size_t>(srcHeight));
        return;
    }
    const float sx = static_cast<float>(srcWidth) / static_cast<float>(dstWidth);
    const float sy = static_cast<float>(srcHeight) / static_cast<float>(dstHeight);
    auto P = [&](int row, int col) {
        return static_cast<float>(source[static_cast<size_t>(row) * srcWidth + col]);
    };
    // Destination pixel centres map back to source position (j + 0.5) x sy - 0.5; for 2 source
    // columns into 4, x runs -0.25, 0.25, 0.75, 1.25: the first is held at 0, and the last reads
    // column 1 twice.
    float y = sy * 0.5f - 0.5f;
    for (int j = 0; j < dstHeight; ++j, y += sy) {
        // Upscaling starts half a destination pixel before the first source pixel: hold it there.
        const float cy = std::max(y, 0.0f);
        const int y0 = static_cast<int>(cy);
        const float fy = cy - static_cast<float>(y0);
        const int y1 = std::min(y0 + 1, srcHeight - 1);
        float x = sx * 0.5f - 0.5f;
        uint8_t* out = destination + static_cast<size_t>(j) * dstWidth;
        for (int i = 0; i < dstWidth; ++i, x += sx) {
            const float cx = std::max(x, 0.0f);
            const int x0 = static_cast<int>(cx);
            const float fx = cx - static_cast<float>(x0);
            const int x1 = std::min(x0 + 1, srcWidth - 1);
            const float top = (1 - fx) * P(y0, x0) + fx * P(y0, x1);
            const float bottom = (1 - fx) * P(y1, x0) + fx * P(y1, x1);
            const float value = (1 - fy) * top + fy * bottom;
            // The blended value is truncated, not rounded: 127.9 stores 127.
            out[i] = static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
        }
    }
}
