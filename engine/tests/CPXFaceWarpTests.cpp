/*
 * Tests CPXFaceWarp, a grid of source coordinates that starts as the identity. Init sizes the grid
 * and a falloff table, Push and Stroke displace nodes around a centre, and Resample redraws a
 * destination rectangle by sampling the source, via SampleBilinear, where each node points. Most
 * checks compare the sourceX and sourceY arrays, indexed as row x 144 + column, against a fresh
 * identity grid or a hand-built equivalent.
 */
#include "engine/CPXFaceWarp.h"

#include "FaceFixtures.h"

#include <gtest/gtest.h>

namespace {

// A 144 x 72 grid with a 1000-entry falloff table, returned by value; a failed Init is recorded
// against the calling test.
CPXFaceWarp readyWarp() {
    CPXFaceWarp warp;
    EXPECT_TRUE(warp.Init(144, 72, 1000));
    return warp;
}

TEST(CPXFaceWarpTests, FalloffRunsFromOneToZero) {
    CPXFaceWarp warp;
    ASSERT_TRUE(warp.Init(144, 72, 1000));
    ASSERT_EQ(warp.falloff().size(), 1000u);
    EXPECT_FLOAT_EQ(warp.falloff()[0], 1.0f);
    // The table falls monotonically from 1 at entry 0 to 0 at entry 999, passing about 0.32
    // halfway.
    EXPECT_NEAR(warp.falloff()[999], 0.0f, 1e-6f);
    EXPECT_NEAR(warp.falloff()[500], 0.32f, 0.005f);
    for (size_t i = 1; i < 1000; ++i)
        EXPECT_LE(warp.falloff()[i], warp.falloff()[i - 1]);
    // An untouched node holds its own coordinates: node (7, 5) at index 5 x 144 + 7.
    EXPECT_EQ(warp.sourceX()[5 * 144 + 7], 7.0f);
    EXPECT_EQ(warp.sourceY()[5 * 144 + 7], 5.0f);
}

TEST(CPXFaceWarpTests, InitRefusesGridsAndTablesTooSmallToInterpolate) {
    // Either grid dimension below 2, a one-entry falloff table, and zero or negative sizes are all
    // refused.
    const int cases[][3] = {{1, 72, 1000}, {144, 1, 1000}, {144, 72, 1}, {0, 0, 0}, {-3, 72, 1000}};
    for (const auto& c : cases) {
        CPXFaceWarp warp;
        EXPECT_FALSE(warp.Init(c[0], c[1], c[2]));
        EXPECT_FALSE(warp.isReady());
        // Nothing below may touch missing arrays.
        warp.Stroke(0, 0, 10, 10, 22, 1.0f);
        std::vector<uint8_t> source(16 * 4, 9), destination(16 * 4, 1);
        warp.Resample(source.data(), destination.data(), 4, 4, 4, 0, 4, 0, 4);
        EXPECT_EQ(destination, std::vector<uint8_t>(16 * 4, 1));
    }
}

TEST(CPXFaceWarpTests, IdentityGridRedrawsPixelsExceptTheLastColumnAndRow) {
    const int W = 144, H = 72;
    const std::vector<uint8_t> source = fixtures::texturedPicture(W, H);
    std::vector<uint8_t> destination(source.size(), 0);
    CPXFaceWarp warp = readyWarp();
    warp.Resample(source.data(), destination.data(), W, H, 4, 0, W, 0, H);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint8_t* s = &source[(y * W + x) * 4];
            const uint8_t* d = &destination[(y * W + x) * 4];
            EXPECT_EQ(d[0], 0) << "alpha is not written";
            if (x < W - 1 && y < H - 1) {
                ASSERT_TRUE(s[1] == d[1] && s[2] == d[2] && s[3] == d[3]) << x << "," << y;
            } else {
                uint8_t expected[3];
                // The last column and row must match a sample taken just short of the far pixel,
                // at W - 1.0001 or H - 1.0001.
                const float sx = x == W - 1 ? W - 1.0001f : static_cast<float>(x);
                const float sy = y == H - 1 ? H - 1.0001f : static_cast<float>(y);
                CPXFaceWarp::SampleBilinear(
                    source.data(), W, H, 4, sx, sy, expected[0], expected[1], expected[2]);
                ASSERT_TRUE(expected[0] == d[1] && expected[1] == d[2] && expected[2] == d[3])
                    << x << "," << y;
            }
        }
    }
}

TEST(CPXFaceWarpTests, PushReachesJustInsideItsRadius) {
    CPXFaceWarp warp = readyWarp();
    // Push (5, 0) with radius 22 at node (70, 36): the centre node must then sample 5 pixels to
    // its left, at x 65.
    warp.Push(70, 36, 5, 0, 22, 1.0f, 0);
    auto moved = [&](int gx, int gy) { return warp.sourceX()[gy * 144 + gx] != static_cast<float>(gx); };
    EXPECT_TRUE(moved(70, 36));
    EXPECT_FLOAT_EQ(warp.sourceX()[36 * 144 + 70], 65.0f);
    // Nodes 21 columns to either side still move and nodes 22 away do not, so the reach stays
    // strictly inside the radius.
    EXPECT_TRUE(moved(91, 36));
    EXPECT_FALSE(moved(92, 36));
    EXPECT_TRUE(moved(49, 36));
    EXPECT_FALSE(moved(48, 36));
}

TEST(CPXFaceWarpTests, PushOutsideTheGridActsAtTheNearestNode) {
    CPXFaceWarp outside = readyWarp();
    CPXFaceWarp edge = readyWarp();
    // A centre at (-10, 200) lies off the 144 x 72 grid and must act exactly like a centre at the
    // nearest node, (0, 71).
    outside.Push(-10, 200, 3, -4, 22, 1.0f, 0);
    edge.Push(0, 71, 3, -4, 22, 1.0f, 0);
    EXPECT_EQ(outside.sourceX(), edge.sourceX());
    EXPECT_EQ(outside.sourceY(), edge.sourceY());
    EXPECT_NE(edge.sourceY(), readyWarp().sourceY());
}

TEST(CPXFaceWarpTests, PushModesAndUnknownMode) {
    const CPXFaceWarp identity = readyWarp();
    for (int mode = 1; mode <= 4; ++mode) {
        CPXFaceWarp warp = readyWarp();
        // Even with zero displacement, each of modes 1 to 4 must change the grid.
        warp.Push(70, 36, 0, 0, 10, 1.0f, mode);
        EXPECT_NE(warp.sourceX(), identity.sourceX()) << mode;
    }
    // Grow samples nearer the centre: a node right of the centre shows content from its left.
    CPXFaceWarp grow = readyWarp();
    grow.Push(70, 36, 0, 0, 10, 1.0f, 1);
    EXPECT_LT(grow.sourceX()[36 * 144 + 75], 75.0f);
    CPXFaceWarp unknown = readyWarp();
    // Mode 7 is unknown and leaves the grid as it was, despite a non-zero displacement.
    unknown.Push(70, 36, 5, 5, 10, 1.0f, 7);
    EXPECT_EQ(unknown.sourceX(), identity.sourceX());
    EXPECT_EQ(unknown.sourceY(), identity.sourceY());
}

TEST(CPXFaceWarpTests, StrokeSplitsLongMovesIntoTruncatedPushes) {
    const CPXFaceWarp identity = readyWarp();
    CPXFaceWarp still = readyWarp();
    still.Stroke(50, 30, 50, 30, 22, 1.0f);
    EXPECT_EQ(still.sourceX(), identity.sourceX());
    EXPECT_EQ(still.sourceY(), identity.sourceY());

    // Step 6.6 cells: 20 cells become three pushes of 6, ending at row 48.
    CPXFaceWarp stroked = readyWarp();
    stroked.Stroke(50, 30, 50, 50, 22, 1.0f);
    CPXFaceWarp pushed = readyWarp();
    // Each push starts where the previous one ended, beginning at the stroke's origin.
    pushed.Push(50, 30, 0, 6, 22, 1.0f, 0);
    pushed.Push(50, 36, 0, 6, 22, 1.0f, 0);
    pushed.Push(50, 42, 0, 6, 22, 1.0f, 0);
    EXPECT_EQ(stroked.sourceX(), pushed.sourceX());
    EXPECT_EQ(stroked.sourceY(), pushed.sourceY());

    // A move within one step is a single push.
    CPXFaceWarp shortStroke = readyWarp();
    // A move of (4, -6) fits within one step, so it is a single push carrying the stroke's
    // strength of 0.5.
    shortStroke.Stroke(50, 30, 54, 24, 22, 0.5f);
    CPXFaceWarp onePush = readyWarp();
    onePush.Push(50, 30, 4, -6, 22, 0.5f, 0);
    EXPECT_EQ(shortStroke.sourceY(), onePush.sourceY());
}

TEST(CPXFaceWarpTests, SampleBilinearWeightsAndPixelSizes) {
    // Two columns, 0 then 255, in every format.
    const uint8_t gray[] = {0, 255, 0, 255};
    uint8_t a = 1, b = 1, c = 1;
    CPXFaceWarp::SampleBilinear(gray, 2, 2, 1, 0, 0, a, b, c);
    EXPECT_EQ((std::array<int, 3> {a, b, c}), (std::array<int, 3> {0, 0, 0}));
    CPXFaceWarp::SampleBilinear(gray, 2, 2, 1, 1, 0, a, b, c);
    EXPECT_EQ(a, 254) << "the last column is sampled 255/256 of the way";
    CPXFaceWarp::SampleBilinear(gray, 2, 2, 1, 0.5f, 0, a, b, c);
    EXPECT_EQ(a, 128);

    const uint8_t argb[] = {9, 10, 20, 30, 9, 110, 120, 130};
    // With four bytes per pixel, byte 0 (alpha) is skipped and bytes 1 to 3 are returned; with
    // three bytes per pixel, bytes 0 to 2 are returned.
    CPXFaceWarp::SampleBilinear(argb, 2, 1, 4, 0, 0, a, b, c);
    EXPECT_EQ((std::array<int, 3> {a, b, c}), (std::array<int, 3> {10, 20, 30}));
    const uint8_t rgb[] = {10, 20, 30, 110, 120, 130};
    CPXFaceWarp::SampleBilinear(rgb, 2, 1, 3, 0, 0, a, b, c);
    EXPECT_EQ((std::array<int, 3> {a, b, c}), (std::array<int, 3> {10, 20, 30}));
    a = b = c = 7;
    // Two bytes per pixel is unsupported and leaves the outputs at their earlier value of 7.
    CPXFaceWarp::SampleBilinear(argb, 2, 1, 2, 0, 0, a, b, c);
    EXPECT_EQ((std::array<int, 3> {a, b, c}), (std::array<int, 3> {7, 7, 7}));
    // A one-pixel picture has no neighbour to read.
    CPXFaceWarp::SampleBilinear(argb, 1, 1, 4, 3, 3, a, b, c);
    EXPECT_EQ((std::array<int, 3> {a, b, c}), (std::array<int, 3> {10, 20, 30}));
}

TEST(CPXFaceWarpTests, ResampleClampsItsRectangleAndRefusesOtherPixelSizes) {
    const int W = 40, H = 30;
    const std::vector<uint8_t> source = fixtures::texturedPicture(W, H);
    CPXFaceWarp warp = readyWarp();
    warp.Push(72, 36, 30, 10, 22, 1.0f, 0);
    for (int bytesPerPixel : {1, 2, 5}) {
        std::vector<uint8_t> destination(source.size(), 3);
        // Resample refuses pixel sizes 1, 2 and 5 and writes nothing.
        warp.Resample(source.data(), destination.data(), W, H / 2, bytesPerPixel, 0, W, 0, H / 2);
        EXPECT_EQ(destination, std::vector<uint8_t>(source.size(), 3)) << bytesPerPixel;
    }
    std::vector<uint8_t> destination(source.size(), 3);
    // The range x -50 to 20, y 10 to 500 is clamped to the 40 x 30 picture, leaving columns 20
    // onward and rows 0 to 9 untouched; byte 0 keeps its fill everywhere.
    warp.Resample(source.data(), destination.data(), W, H, 4, -50, 20, 10, 500);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const bool inside = x < 20 && y >= 10;
            const uint8_t* d = &destination[(y * W + x) * 4];
            EXPECT_EQ(d[0], 3);
            if (!inside) {
                ASSERT_TRUE(d[1] == 3 && d[2] == 3 && d[3] == 3) << x << "," << y;
            }
        }
    }
    std::vector<uint8_t> untouched(source.size(), 3);
    // An empty column range, 30 to 30, writes nothing.
    warp.Resample(source.data(), untouched.data(), W, H, 4, 30, 30, 0, H);
    EXPECT_EQ(untouched, std::vector<uint8_t>(source.size(), 3));
}

} // namespace
