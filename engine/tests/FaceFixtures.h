/*
 * Supplies synthetic landmark and picture inputs for the face tests. A landmark set is 154 floats,
 * x then y for each of 77 points. meanFace scales and places the fixed mean shape, and
 * mirroredLandmarks reflects a set across a picture's vertical axis, using mirrorPartners so that
 * each output slot still holds the point with the same role. mirroredPicture applies the same
 * column flip to ARGB bytes, so a result on a flipped picture can be compared with
 * mirroredLandmarks of the result on the original. The two generated pictures use four bytes per
 * pixel, with alpha first and set to 255.
 */
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace fixtures {

// The mean frontal shape of the 77-point layout: face centre at 0, y down, eye distance ~103.
inline constexpr float kMeanShape[154] = {
    -80.9f,
    -20.1f,
    -81.6f,
    6.4f,
    -79.1f,
    30.9f,
    -73.7f,
    56.8f,
    -54.7f,
    89.3f,
    -25.0f,
    110.2f,
    -0.1f,
    114.8f,
    24.8f,
    110.3f,
    54.5f,
    89.3f,
    73.6f,
    56.8f,
    78.9f,
    30.9f,
    81.4f,
    6.4f,
    80.8f,
    -20.1f,
    37.5f,
    -97.1f,
    -0.1f,
    -104.7f,
    -37.7f,
    -97.1f,
    -32.7f,
    -48.2f,
    -50.1f,
    -48.3f,
    -64.5f,
    -36.1f,
    -49.2f,
    -39.1f,
    -33.5f,
    -38.8f,
    -16.5f,
    -38.5f,
    16.3f,
    -38.5f,
    32.4f,
    -48.2f,
    49.9f,
    -48.3f,
    64.3f,
    -36.1f,
    49.0f,
    -39.1f,
    33.3f,
    -38.8f,
    37.5f,
    -31.5f,
    -37.7f,
    -31.5f,
    -23.6f,
    -19.6f,
    -30.8f,
    -24.9f,
    -38.0f,
    -27.2f,
    -44.7f,
    -25.0f,
    -51.4f,
    -19.8f,
    -44.6f,
    -16.6f,
    -37.9f,
    -15.2f,
    -30.8f,
    -16.5f,
    -37.7f,
    -21.7f,
    37.5f,
    -21.7f,
    23.4f,
    -19.6f,
    30.6f,
    -24.9f,
    37.8f,
    -27.2f,
    44.5f,
    -25.0f,
    51.2f,
    -19.8f,
    44.4f,
    -16.6f,
    37.7f,
    -15.2f,
    30.6f,
    -16.5f,
    11.9f,
    1.7f,
    -0.1f,
    1.7f,
    -12.1f,
    1.7f,
    -13.0f,
    23.3f,
    -0.1f,
    15.5f,
    12.7f,
    23.3f,
    24.8f,
    17.2f,
    19.0f,
    27.4f,
    -0.1f,
    31.0f,
    -19.2f,
    27.4f,
    -25.0f,
    17.2f,
    -31.8f,
    56.1f,
    -19.6f,
    47.4f,
    -7.4f,
    44.3f,
    -0.1f,
    45.5f,
    7.2f,
    44.3f,
    19.4f,
    47.4f,
    31.6f,
    56.1f,
    14.4f,
    53.2f,
    -0.1f,
    53.3f,
    -14.6f,
    53.2f,
    -14.7f,
    59.6f,
    -0.1f,
    61.5f,
    14.5f,
    59.6f,
    23.8f,
    65.4f,
    12.8f,
    70.2f,
    -0.1f,
    71.5f,
    -13.0f,
    70.2f,
    -24.0f,
    65.4f,
};

// The mirror partner of every landmark (itself for points on the centre line).
inline std::array<int, 77> mirrorPartners() {
    // Starts as the identity, so points on the centre line, which are absent from the pair list
    // below, map to themselves.
    std::array<int, 77> partner {};
    for (int i = 0; i < 77; ++i)
        partner[i] = i;
    // Each pair is listed once and no index appears in two pairs, so the finished table is its own
    // inverse: partner[partner[i]] == i for every i.
    const int pairs[][2] = {{0, 12}, {1, 11}, {2, 10}, {3, 9}, {4, 8}, {5, 7}, {13, 15}, {16, 23}, {17, 24},
        {18, 25}, {19, 26}, {20, 27}, {21, 22}, {28, 29}, {30, 40}, {31, 41}, {32, 42}, {33, 43}, {34, 44},
        {35, 45}, {36, 46}, {37, 47}, {38, 39}, {48, 50}, {51, 53}, {54, 58}, {55, 57}, {59, 65}, {60, 64},
        {61, 63}, {66, 68}, {69, 71}, {72, 76}, {73, 75}};
    // Writes both directions of each pair; writing only one would leave the other point mapped to
    // itself.
    for (const auto& p : pairs) {
        partner[p[0]] = p[1];
        partner[p[1]] = p[0];
    }
    return partner;
}

// The mean shape scaled by scale and centred at (cx, cy).
inline std::vector<float> meanFace(float cx, float cy, float scale) {
    std::vector<float> points(154);
    for (int i = 0; i < 77; ++i) {
        // Example: with cx 100 and scale 2, a mean x of -80.9 lands at 100 - 161.8 = -61.8;
        // nothing clamps the points to a picture.
        points[2 * i] = cx + kMeanShape[2 * i] * scale;
        points[2 * i + 1] = cy + kMeanShape[2 * i + 1] * scale;
    }
    return points;
}

// Landmarks of the picture mirrored left to right.
inline std::vector<float> mirroredLandmarks(const std::vector<float>& points, int width) {
    const auto partner = mirrorPartners();
    std::vector<float> out(154);
    for (int i = 0; i < 77; ++i) {
        // Uses width - 1 - x, the same column flip as mirroredPicture, so with width 100 the x
        // value 10 goes to 89. The point is stored in its partner's slot, and since partner is a
        // permutation every slot is written exactly once.
        out[2 * partner[i]] = static_cast<float>(width - 1) - points[2 * i];
        out[2 * partner[i] + 1] = points[2 * i + 1];
    }
    return out;
}

// An opaque ARGB picture with smooth, distinct patterns in each channel.
inline std::vector<uint8_t> texturedPicture(int width, int height) {
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &argb[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 255;
            // The sine-cosine product lies within [-1, 1], so this channel stays in 8..248 and
            // never wraps. Channel 2 is a diagonal ramp that wraps modulo 256, and channel 3 is a
            // checkerboard of 6-pixel cells at 20 or 220.
            p[1] = static_cast<uint8_t>(128 + 120 * std::sin(x * 0.21) * std::cos(y * 0.13));
            p[2] = static_cast<uint8_t>((x * 3 + y * 5) % 256);
            p[3] = static_cast<uint8_t>(((x / 6 + y / 6) % 2) * 200 + 20);
        }
    }
    return argb;
}

// An opaque ARGB picture of slow waves: a shift by a cell of a warp grid changes it little.
inline std::vector<uint8_t> smoothPicture(int width, int height) {
    std::vector<uint8_t> argb(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &argb[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = 255;
            // Uses lower frequencies than texturedPicture and has no ramp or checkerboard, so
            // neighbouring pixels differ only slightly in every channel.
            p[1] = static_cast<uint8_t>(128 + 120 * std::sin(x * 0.11) * std::cos(y * 0.07));
            p[2] = static_cast<uint8_t>(128 + 120 * std::sin(y * 0.09 + 1.0));
            p[3] = static_cast<uint8_t>(128 + 120 * std::cos((x + y) * 0.08));
        }
    }
    return argb;
}

// Flips an ARGB picture left to right: output column x takes all four bytes of input column width
// - 1 - x, and rows are unchanged. argb must hold width * height * 4 bytes.
inline std::vector<uint8_t> mirroredPicture(const std::vector<uint8_t>& argb, int width, int height) {
    std::vector<uint8_t> out(argb.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                out[(static_cast<size_t>(y) * width + x) * 4 + c]
                    = argb[(static_cast<size_t>(y) * width + (width - 1 - x)) * 4 + c];
    return out;
}

} // namespace fixtures
