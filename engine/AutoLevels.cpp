/*
 * Stretches the contrast of a buffer in place. A first pass builds one histogram per colour
 * channel, skipping the alpha byte of 4-byte pixels. The clipped low and high levels are combined
 * across channels and widened, and a second pass maps every colour byte through one shared
 * 256-entry table.
 */
#include "engine/AutoLevels.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace engine {

namespace {

using Histogram = std::array<uint32_t, 256>;

// Returns the first level at which the running count from the dark end passes clip, or 255 only if
// the counts never pass it.
int lowLevel(const Histogram& histogram, uint32_t clip) {
    uint32_t count = 0;
    for (int level = 0; level < 256; ++level) {
        count += histogram[size_t(level)];
        if (count > clip) return level;
    }
    return 255;
}

// Mirrors lowLevel from the bright end, returning 0 only if the counts never pass clip.
int highLevel(const Histogram& histogram, uint32_t clip) {
    uint32_t count = 0;
    for (int level = 255; level >= 0; --level) {
        count += histogram[size_t(level)];
        if (count > clip) return level;
    }
    return 0;
}

} // namespace

void autoLevels(uint8_t* buffer, int width, int height, int rowBytes) {
    if (!buffer || width <= 0 || height <= 0 || rowBytes < width) return;
    const int pixelBytes = rowBytes / width;
    // A padded row, where rowBytes / width is neither 4 nor 1, is refused and left unchanged.
    if (pixelBytes != 4 && pixelBytes != 1) return;
    const int firstChannel = pixelBytes == 4 ? 1 : 0, channels = pixelBytes == 4 ? 3 : 1;
    const uint32_t n = uint32_t(width) * uint32_t(height);
    // Holds about 0.3 % of the pixels, rounded: 100000 pixels give 300, while up to 166 pixels
    // give 0, so the first and last occupied levels are taken.
    const auto clip = uint32_t(float(n) * 0.003f + 0.5f);

    Histogram histograms[3] {};
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = buffer + std::ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += pixelBytes)
            for (int c = 0; c < channels; ++c)
                ++histograms[c][p[firstChannel + c]];
    }
    // Taking the lowest low and the highest high over the channels means that no channel is
    // clipped harder than its own histogram allows.
    int lo = 255, hi = 0;
    for (int c = 0; c < channels; ++c) {
        lo = std::min(lo, lowLevel(histograms[c], clip));
        hi = std::max(hi, highLevel(histograms[c], clip));
    }
    // Holding lo at 50 or less and hi at 200 or more keeps hi - lo at 150 or more, so step is at
    // most 1.7 and is never a division by zero.
    lo = std::min(lo, 50);
    hi = std::max(hi, 200);

    std::array<uint8_t, 256> table {};
    const float step = 255.0f / float(hi - lo);
    float level = 0;
    for (int v = 0; v < 256; ++v) {
        if (v <= lo) {
            table[size_t(v)] = 0;
        } else if (v >= hi) {
            table[size_t(v)] = 255;
        } else {
            // Levels strictly between lo and hi climb by step from lo + 1. With lo 50 and hi 200,
            // level 51 maps to 2, level 199 maps to 253, and 200 and above map to 255.
            level += step;
            table[size_t(v)] = uint8_t(int(level + 0.4f));
        }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* p = buffer + std::ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += pixelBytes)
            for (int c = 0; c < channels; ++c)
                p[firstChannel + c] = table[p[firstChannel + c]];
    }
}

} // namespace engine
