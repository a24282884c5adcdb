/*
 * Checks engine::stackBlur, which blurs an 8-bit plane in place, against a plain per-pixel
 * reference. One row is worked by hand, and random planes over many sizes and radii must match the
 * reference byte for byte. Uniform white and invalid arguments are checked last.
 */
#include "engine/StackBlur.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The blur's formula, pixel by pixel: rows first, then columns of the row result.
std::vector<uint8_t> naiveBlur(const std::vector<uint8_t>& in, int w, int h, int r) {
    auto pass = [&](const std::vector<uint8_t>& src, bool horizontal) {
        std::vector<uint8_t> out(src.size());
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                long sum = 0;
                for (int k = -r; k <= r; ++k) {
                    int sx = horizontal ? std::clamp(x + k, 0, w - 1) : x;
                    int sy = horizontal ? y : std::clamp(y + k, 0, h - 1);
                    // Triangle weights r+1-|k|, and taps past an edge clamp to the border pixel.
                    sum += long(r + 1 - std::abs(k)) * src[size_t(sy * w + sx)];
                }
                // The weights sum to (r+1)^2; for r = 2 that is 1+2+3+2+1 = 9, and integer
                // division truncates.
                out[size_t(y * w + x)] = uint8_t(sum / ((r + 1) * (r + 1)));
            }
        }
        return out;
    };
    // The column pass reads the rounded row result, so truncation happens after each pass, as it
    // must to match exactly.
    return pass(pass(in, true), false);
}

} // namespace

TEST(StackBlurTests, WorkedExampleOfOneRow) {
    std::vector<uint8_t> plane = {0, 0, 255, 0, 0};
    engine::stackBlur(plane.data(), 5, 1, 2);
    // With r = 2 the centre gets 3*255/9 = 85, its neighbours 2*255/9 = 56 and the ends 255/9 =
    // 28. With height 1 the column pass clamps every tap to the same row and leaves values
    // unchanged.
    EXPECT_EQ(plane, (std::vector<uint8_t> {28, 56, 85, 56, 28}));
}

TEST(StackBlurTests, MatchesNaiveFormulaOnRandomAndTinyPlanes) {
    // A fixed seed makes failures repeatable. Widths and heights of 1 and radii larger than the
    // plane exercise the clamping paths.
    std::mt19937 random(7);
    const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {1, 7}, {3, 40}, {37, 23}, {64, 64}};
    for (int radius : {1, 2, 3, 8, 16, 20}) {
        for (auto [w, h] : sizes) {
            std::vector<uint8_t> plane(size_t(w * h));
            for (auto& v : plane)
                v = uint8_t(random());
            auto expected = naiveBlur(plane, w, h, radius);
            engine::stackBlur(plane.data(), w, h, radius);
            EXPECT_EQ(plane, expected) << "radius " << radius << " size " << w << "x" << h;
        }
    }
}

TEST(StackBlurTests, ExtremesStayInRangeAndBadArgumentsChangeNothing) {
    std::vector<uint8_t> white(50 * 30, 255);
    engine::stackBlur(white.data(), 50, 30, 20);
    // A full-white plane must stay at 255: 255 times the weight sum, divided by that sum, gives
    // 255 back with no overflow or rounding down.
    EXPECT_TRUE(std::all_of(white.begin(), white.end(), [](uint8_t v) { return v == 255; }));

    std::vector<uint8_t> plane = {1, 2, 3};
    engine::stackBlur(plane.data(), 3, 1, 0);
    engine::stackBlur(plane.data(), 0, 1, 2);
    engine::stackBlur(nullptr, 3, 1, 2);
    // A radius of 0, a width of 0 and a null plane each leave the input untouched.
    EXPECT_EQ(plane, (std::vector<uint8_t> {1, 2, 3}));
}
