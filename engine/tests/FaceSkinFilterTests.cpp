/*
 * Checks engine::autoLevels and the face skin filter against hand-worked values and a step-by-step
 * reference. The reference levels the picture, blurs its green plane with a radius-8 triangular
 * kernel, sets j = blurred - green + 128 clamped to 0..255, and maps each colour byte through
 * skinValue using that pixel's j. The filter's output must match this reference byte for byte.
 */
#include "engine/FaceSkinTables.h"

#include "engine/AutoLevels.h"
#include "engine/StackBlur.h"
#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> argbOf(const UIImage& image) {
    return UIImageImageData::ARGBData(image);
}

// The filter's per-pixel rule, written out with plain arithmetic.
uint8_t skinValue(int c, int j) {
    int curve = engine::kSkinToneCurve[c];
    // Computes curve + weight * (c - curve) / 255 with a single integer division of the whole
    // numerator, which truncates toward zero.
    return uint8_t((curve * 255 + engine::kSkinKeepWeight[j] * (c - curve)) / 255);
}

std::vector<uint8_t> grayImage(int w, int h, uint8_t value) {
    std::vector<uint8_t> argb(size_t(w * h) * 4, value);
    // Every fourth byte is alpha and is reset to 255, so the gray picture is opaque.
    for (size_t i = 0; i < argb.size(); i += 4)
        argb[i] = 255;
    return argb;
}

void setGray(std::vector<uint8_t>& argb, int w, int x, int y, uint8_t value) {
    uint8_t* p = &argb[size_t(y * w + x) * 4];
    p[1] = p[2] = p[3] = value;
}

} // namespace

TEST(AutoLevelsTests, WorkedStretchFromFiftyToTwoHundred) {
    // 121 pixels with values 60..180 in every channel.
    std::vector<uint8_t> argb;
    for (int v = 60; v <= 180; ++v)
        for (int c : {255, v, v, v})
            argb.push_back(uint8_t(c));
    engine::autoLevels(argb.data(), 121, 1, 121 * 4);
    auto levelOf = [&](int v) { return argb[size_t(v - 60) * 4 + 1]; };
    // The expected values fit the line (v - 50) * 255 / 150, truncated: 60 gives 17, 125 gives
    // 127.5 and so 127, and 180 gives 221.
    EXPECT_EQ(levelOf(125), 127);
    EXPECT_EQ(levelOf(60), 17);
    EXPECT_EQ(levelOf(180), 221);
    EXPECT_EQ(argb[0], 255); // alpha stays
}

TEST(AutoLevelsTests, ClipIgnoresTheDarkestThreeTenthsOfAPercent) {
    // 1000 pixels: t = 3. Three outliers at 0 are clipped; four at 10 are not.
    for (auto [outliers, expectedLow] : {std::pair {3, 50}, std::pair {4, 10}}) {
        std::vector<uint8_t> plane(1000, 120);
        for (int i = 0; i < outliers; ++i)
            plane[size_t(i)] = uint8_t(expectedLow == 50 ? 0 : 10);
        plane[999] = 250;
        plane[998] = 250;
        plane[997] = 250;
        plane[996] = 250; // four at 250: the high end is 250
        // The 1000-byte buffer is passed as a single row of width 1000 with a 1000-byte stride.
        engine::autoLevels(plane.data(), 1000, 1, 1000);
        // 120 maps to (120 - lo) steps of 255 / (250 - lo).
        float a = 0, step = 255.0f / float(250 - expectedLow);
        // Adds the step in float once per level above lo, then adds 0.4 and truncates. For lo 10
        // the step is exactly 1.0625, and 110 steps give 116.875, so 117. For lo 50 the step is
        // 1.275, and 70 steps give about 89.25, so 89.
        for (int v = expectedLow + 1; v <= 120; ++v)
            a += step;
        EXPECT_EQ(plane[500], uint8_t(int(a + 0.4f))) << outliers;
        EXPECT_EQ(plane[999], 255);
    }
}

TEST(FaceSkinFilterTests, WorkedLookupValues) {
    EXPECT_EQ(skinValue(128, 255), 150);
    EXPECT_EQ(skinValue(128, 0), 128);
    EXPECT_EQ(skinValue(128, 128), 139);

    // Black and white halves make the levels the identity; a flat 128 patch keeps j = 128, and a
    // 128 pixel inside a 200 patch is 72 darker than its surroundings: j >= 184 takes A[128].
    const int w = 80, h = 40;
    auto argb = grayImage(w, h, 255);
    // Columns 0 to 9 are black, 10 to 39 are 128, 40 to 69 are 200, and 70 to 79 are white.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            setGray(argb, w, x, y, x < 10 ? 0 : x >= 70 ? 255 : x < 40 ? 128 : 200);
    setGray(argb, w, 55, 20, 128);
    auto photo = UIImageImageData::imageWithARGBData(argb, w, h);
    auto filtered = UIImageImageProccess::imageProcessWithFaceSkinBase(*photo);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(filtered->size(), CGSizeMake(w, h));
    auto out = argbOf(*filtered);
    auto at = [&](int x, int y, int c) { return out[size_t(y * w + x) * 4 + size_t(c)]; };
    // Column 25 is at least 8 pixels from both edges of the 128 patch, so the blurred value equals
    // the pixel and j is exactly 128.
    EXPECT_EQ(at(25, 20, 1), 139);
    EXPECT_EQ(at(25, 20, 0), 255);
    // Through the reference blur at (55, 20): the row pass gives (200 * 72 + 128 * 9) / 81 = 192,
    // and the column pass gives (200 * 72 + 192 * 9) / 81 = 199, so j = 199 - 128 + 128 = 199.
    EXPECT_EQ(at(55, 20, 2), 150);
}

TEST(FaceSkinFilterTests, MatchesNaivePerPixelReference) {
    std::mt19937 random(3);
    const int w = 47, h = 31;
    std::vector<uint8_t> argb(size_t(w * h) * 4);
    for (size_t i = 0; i < argb.size(); i += 4) {
        // About half the pixels are opaque and the rest take a random alpha. Each colour byte is
        // drawn from 0..alpha, so colour never exceeds alpha.
        uint8_t a = uint8_t(random() % 2 ? 255 : random());
        argb[i] = a;
        for (int c = 1; c < 4; ++c)
            argb[i + size_t(c)] = uint8_t(random() % (a + 1u));
    }
    auto photo = UIImageImageData::imageWithARGBData(argb, w, h);

    std::vector<uint8_t> expected = argb;
    engine::autoLevels(expected.data(), w, h, w * 4);
    // Naive radius-8 blur of the green plane.
    std::vector<uint8_t> green(size_t(w * h)), rows(size_t(w * h)), blurred(size_t(w * h));
    for (size_t i = 0; i < green.size(); ++i)
        green[i] = expected[i * 4 + 2];
    const int r = 8;
    for (int pass = 0; pass < 2; ++pass) {
        const auto& src = pass == 0 ? green : rows;
        auto& dst = pass == 0 ? rows : blurred;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum = 0;
                for (int k = -r; k <= r; ++k) {
                    int sx = pass == 0 ? std::clamp(x + k, 0, w - 1) : x;
                    int sy = pass == 0 ? y : std::clamp(y + k, 0, h - 1);
                    // Weights run 1..9..1 and sum to 81, and reads past an edge are clamped to the
                    // border pixel. The expected bytes rely on the integer division truncating
                    // after each pass.
                    sum += (r + 1 - std::abs(k)) * src[size_t(sy * w + sx)];
                }
                dst[size_t(y * w + x)] = uint8_t(sum / 81);
            }
        }
    }
    for (size_t i = 0; i < green.size(); ++i) {
        uint8_t* p = &expected[i * 4];
        // A pixel darker than its blurred surroundings gets a j above 128; the same j is then used
        // for all three colours.
        int j = std::clamp(int(blurred[i]) - int(p[2]) + 128, 0, 255);
        for (int c = 1; c < 4; ++c)
            p[c] = skinValue(p[c], j);
    }
    auto filtered = UIImageImageProccess::imageProcessWithFaceSkinBase(*photo);
    ASSERT_TRUE(filtered);
    EXPECT_EQ(argbOf(*filtered), expected);
}
