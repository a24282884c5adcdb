/*
 * Builds a one-byte-per-pixel line layer into out, width bytes a row, from an ARGB picture. It
 * first smooths the colour bytes of argb in place through a table, and places a face mask sized
 * from the eye distance. The lightness of each pixel and of its blurred neighbourhood then index a
 * 256 x 256 dodge texture. The result is squared, inverted, scaled by the mask, mapped through the
 * line curve and lightly blurred.
 */
#include "engine/CPXKobuFilter.h"

#include "engine/ComicTables.h"
#include "engine/CorePublicClass.h"
#include "engine/FaceSkinTables.h"
#include "engine/StackBlur.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kSmoothingRadius = 20;
constexpr int kLightnessRadius = 16;
constexpr int kLineRadius = 2;
constexpr int kDodgeSize = 256;

// Built once on first use: entry i is i² / 255 rounded, so 255 stays 255 and 128 becomes 64.
const std::array<uint8_t, 256>& squareCurve() {
    static const std::array<uint8_t, 256> curve = [] {
        std::array<uint8_t, 256> c {};
        for (int i = 0; i < 256; ++i)
            c[size_t(i)] = uint8_t(std::lround(double(i) * i / 255.0));
        return c;
    }();
    return curve;
}

// Rows c, columns v: floor((255 S[c] + (c - S[c]) E[v]) / 255); never negative, as E <= 255.
std::vector<uint8_t> smoothingTable() {
    std::vector<uint8_t> table(256 * 256);
    for (int c = 0; c < 256; ++c) {
        int s = engine::kSmoothingCurve[c];
        for (int v = 0; v < 256; ++v)
            table[size_t(c) * 256 + size_t(v)]
                = uint8_t((255 * s + (c - s) * engine::kSkinKeepWeight[v]) / 255);
    }
    return table;
}

void smooth(uint8_t* argb, int width, int height, int rowBytes) {
    std::vector<uint8_t> blurred(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            blurred[size_t(y) * size_t(width) + size_t(x)] = argb[ptrdiff_t(y) * rowBytes + x * 4 + 2];
    engine::stackBlur(blurred.data(), width, height, kSmoothingRadius);
    const std::vector<uint8_t> table = smoothingTable();
    for (int y = 0; y < height; ++y) {
        uint8_t* p = argb + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += 4) {
            // v is 128 where the pixel equals its blurred neighbourhood. A blurred 140 over a
            // pixel of 100 gives 168.
            int v = std::clamp(int(blurred[size_t(y) * size_t(width) + size_t(x)]) - int(p[2]) + 128, 0, 255);
            for (int c = 1; c < 4; ++c)
                p[c] = table[size_t(p[c]) * 256 + size_t(v)];
        }
    }
}

} // namespace

CPXKobuFilter::Textures CPXKobuFilter::loadTextures() {
    return {CorePublicClass::GetFilterTexture("FaceMask4.png"),
        CorePublicClass::GetFilterTexture("PSLinearDodge.png")};
}

bool CPXKobuFilter::lineAlpha(uint8_t* argb, uint8_t* out, int width, int height, int rowBytes, int leftEyeX,
    int leftEyeY, int rightEyeX, int rightEyeY, const Textures& textures) const {
    if (!argb || !out || width <= 0 || height <= 0 || rowBytes < width * 4) return false;
    // The texture is indexed by lightness row and by the inverted blurred column, so it must be
    // exactly 256 x 256.
    const auto* dodge = textures.linearDodge ? textures.linearDodge->cgImage().get() : nullptr;
    if (!dodge || dodge->width() != kDodgeSize || dodge->height() != kDodgeSize) {
        logWarning("comic", "the dodge texture is missing or not 256 x 256");
        return false;
    }
    // -1 in any coordinate marks the eyes as unknown.
    bool eyesKnown = leftEyeX != -1 && leftEyeY != -1 && rightEyeX != -1 && rightEyeY != -1;

    smooth(argb, width, height, rowBytes);

    // The face mask, centred in a square three eye distances wide. Eyes at one x give no
    // distance to size it by (the square would be empty, or one pixel wide on an odd crop):
    // the mask covers the canvas, as when the eyes are not known.
    int offsetX = 0, offsetY = 0;
    if (eyesKnown) {
        // The side is capped at the picture width. Width 600 and eyes at x 200 and 300 give a side
        // of 300 and an offsetX of 150.
        const int side = int(std::min<int64_t>(width, 3 * std::llabs(int64_t(rightEyeX) - leftEyeX)));
        if (side > 0) {
            offsetX = (width - side) / 2;
            offsetY = (height - side) / 2;
        }
    }
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> mask(count, 0);
    // Without a mask texture, the mask stays 0, and every output byte becomes kLineCurve[0].
    if (textures.faceMask) {
        auto canvas
            = CorePublicClass::DrawImage(*textures.faceMask, CGSizeMake(width, height), offsetX, offsetY);
        // By this point argb has already been smoothed in place.
        if (!canvas) return false;
        const uint32_t* pixels = canvas->cgImage()->pixels();
        for (size_t i = 0; i < count; ++i)
            mask[i] = redOf(pixels[i]);
    }

    std::vector<uint8_t> lightness(count);
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = argb + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < width; ++x, p += 4) {
            // Lightness is the mean of the smallest and largest colour byte.
            auto [lo, hi] = std::minmax({p[1], p[2], p[3]});
            lightness[size_t(y) * size_t(width) + size_t(x)] = uint8_t((lo + hi) / 2);
        }
    }
    std::vector<uint8_t> blurred = lightness;
    engine::stackBlur(blurred.data(), width, height, kLightnessRadius);

    const auto& square = squareCurve();
    const uint32_t* dodgePixels = dodge->pixels();
    for (size_t i = 0; i < count; ++i) {
        uint8_t d = redOf(dodgePixels[size_t(lightness[i]) * kDodgeSize + size_t(255 - blurred[i])]);
        // With d 128, the square is 64, so 191 survives. A mask of 128 halves it to 95 before the
        // line curve.
        out[i] = engine::kLineCurve[(255 - square[d]) * mask[i] / 255];
    }
    // The final small blur softens the line edges in out.
    engine::stackBlur(out, width, height, kLineRadius);
    return true;
}
