/*
 * Tests ApplyExpression and its single-pass helpers on synthetic pictures. They cover the pass
 * rectangle derived from one landmark set's box and the area a pass may redraw. They check that
 * degenerate landmarks and out-of-range expression numbers change nothing, and that the five
 * expressions differ, repeat exactly and leave alpha alone. They also check how the expressions
 * behave under a left-right mirror. Each run works on a copy of the picture, with a fresh
 * CPXFaceWarp or a deliberately shared one.
 */
#include "engine/ApplyExpression.h"

#include "FaceFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace engine;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;

std::vector<float> face() {
    return fixtures::meanFace(120.5f, 150.25f, 0.9f);
}

std::vector<uint8_t> expressed(
    const std::vector<uint8_t>& picture, const std::vector<float>& landmarks, int expression) {
    std::vector<uint8_t> out = picture;
    CPXFaceWarp warp;
    ApplyExpression(warp, out.data(), kWidth, kHeight, landmarks.data(), 77, expression);
    return out;
}

// Average absolute byte difference, which expects both buffers to be the same size; the bytes
// promote to int before subtracting, so abs sees negative values.
double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

// Landmarks whose given set forms a box of width x height pixels at (minX, minY).
std::vector<float> boxLandmarks(LandmarkSet set, float minX, float minY, float width, float height) {
    std::vector<float> points(154, 0.0f);
    const auto indices = landmarkSetIndices(set);
    for (size_t k = 0; k < indices.size(); ++k) {
        // Point k sits at column k % 3 of left, middle and right, and at row k % 2 of top and
        // bottom. Three points therefore already span the full box: k 0 at (minX, minY), k 1 at
        // (minX + width/2, minY + height) and k 2 at (minX + width, minY). Points outside the set
        // stay at 0, 0.
        points[2 * indices[k]] = minX + width * static_cast<float>(k % 3) / 2;
        points[2 * indices[k] + 1] = minY + height * static_cast<float>(k % 2);
    }
    return points;
}

TEST(ApplyExpressionTests, PassRectangleOfTheWorkedMouthBox) {
    const auto points = boxLandmarks(LandmarkSet::Mouth, 200.4f, 300.7f, 100, 40);
    const PassRectangle rect = passRectangle(480, 640, points.data(), LandmarkSet::Mouth);
    // For a 100 x 40 mouth box at (200.4, 300.7), the rectangle is expected to start at (185, 294)
    // and measure 130 x 52, larger than the box on every side.
    EXPECT_EQ(rect.left, 185);
    EXPECT_EQ(rect.top, 294);
    EXPECT_EQ(rect.rw, 130);
    EXPECT_EQ(rect.rh, 52);

    // The pass redraws only inside [156, 343) x [282, 357).
    const auto picture = fixtures::texturedPicture(480, 640);
    std::vector<uint8_t> out = picture;
    CPXFaceWarp warp;
    ApplyExpressionPass(
        warp, out.data(), 480, 640, points.data(), 77, LandmarkSet::Mouth, strokeList(StrokeList::M1), 1.0f);
    int changed = 0;
    for (int y = 0; y < 640; ++y) {
        for (int x = 0; x < 480; ++x) {
            const size_t at = (static_cast<size_t>(y) * 480 + x) * 4;
            if (std::equal(&out[at], &out[at + 4], &picture[at])) continue;
            ++changed;
            ASSERT_TRUE(x >= 156 && x < 343 && y >= 282 && y < 357) << x << "," << y;
        }
    }
    // Requiring over a thousand changed pixels keeps the bounds check from passing on a pass that
    // draws nothing.
    EXPECT_GT(changed, 1000);
}

TEST(ApplyExpressionTests, BoxAtThePhotoEdgeStopsOnePixelInside) {
    const auto points = boxLandmarks(LandmarkSet::EyeB, 400, 500, 70, 30);
    const PassRectangle rect = passRectangle(480, 640, points.data(), LandmarkSet::EyeB);
    // The 70 x 30 eye box at (400, 500) with its margin would pass the 480-pixel width, so left
    // plus width is cut to stop at 479 rather than 480.
    EXPECT_EQ(rect.left, 389);
    EXPECT_EQ(rect.rw, 480 - 1 - 389);
    EXPECT_EQ(rect.rh, 39);
    const auto corner = boxLandmarks(LandmarkSet::EyeA, 2, 3, 50, 20);
    const PassRectangle atOrigin = passRectangle(480, 640, corner.data(), LandmarkSet::EyeA);
    // A box near the origin clamps the rectangle's corner to (0, 0) instead of going negative.
    EXPECT_EQ(atOrigin.left, 0);
    EXPECT_EQ(atOrigin.top, 0);
}

TEST(ApplyExpressionTests, FlatSetsChangeNothing) {
    const auto picture = fixtures::texturedPicture(kWidth, kHeight);
    // A failed search leaves every point at the rectangle origin.
    std::vector<float> collapsed(154);
    for (int i = 0; i < 77; ++i)
        collapsed[2 * i] = 30, collapsed[2 * i + 1] = 40;
    // Points on one vertical line: each point sets both the box's minimum and maximum.
    std::vector<float> vertical = face();
    for (int i = 0; i < 77; ++i)
        vertical[2 * i] = 100.5f;
    // Each expression must return the picture unchanged for both a zero-area and a zero-width
    // landmark set.
    for (int expression = 1; expression <= 5; ++expression) {
        EXPECT_EQ(expressed(picture, collapsed, expression), picture) << expression;
        EXPECT_EQ(expressed(picture, vertical, expression), picture) << expression;
    }
    // Expression numbers outside 1 to 5 are no-ops.
    EXPECT_EQ(expressed(picture, face(), 0), picture);
    EXPECT_EQ(expressed(picture, face(), 6), picture);
}

TEST(ApplyExpressionTests, ExpressionsAreDistinctRepeatableAndKeepAlpha) {
    auto picture = fixtures::texturedPicture(kWidth, kHeight);
    // Alpha bytes get a varying pattern, so any write to them shows in the check below.
    for (size_t i = 0; i < picture.size(); i += 4)
        picture[i] = static_cast<uint8_t>(i / 4 % 251);
    std::vector<std::vector<uint8_t>> results;
    for (int expression = 1; expression <= 5; ++expression) {
        auto out = expressed(picture, face(), expression);
        EXPECT_EQ(out, expressed(picture, face(), expression)) << "no state between calls";
        EXPECT_NE(out, picture) << expression;
        for (size_t i = 0; i < out.size(); i += 4)
            ASSERT_EQ(out[i], picture[i]);
        for (const auto& earlier : results)
            EXPECT_NE(out, earlier) << expression;
        results.push_back(std::move(out));
    }
    // One engine reused for every expression gives the same pixels as a fresh one each time.
    CPXFaceWarp shared;
    for (int expression = 1; expression <= 5; ++expression) {
        auto out = picture;
        ApplyExpression(shared, out.data(), kWidth, kHeight, face().data(), 77, expression);
        EXPECT_EQ(out, results[expression - 1]);
    }
}

TEST(ApplyExpressionTests, MirroringCommutesWithSymmetricExpressions) {
    const auto picture = fixtures::smoothPicture(kWidth, kHeight);
    const auto mirroredPicture = fixtures::mirroredPicture(picture, kWidth, kHeight);
    const auto landmarks = face();
    const auto mirroredLandmarks = fixtures::mirroredLandmarks(landmarks, kWidth);
    auto mirrorOfExpressed = [&](int expression) {
        return fixtures::mirroredPicture(expressed(picture, landmarks, expression), kWidth, kHeight);
    };
    // The warps are placed on whole grid cells, so a mirrored run may differ by a cell's
    // rounding (about a fifth of the change on these slow waves); it must stay far closer than
    // the expression's own change.
    for (int expression : {1, 2, 4}) {
        const auto mirrorFirst = expressed(mirroredPicture, mirroredLandmarks, expression);
        const double change = meanDifference(mirrorFirst, mirroredPicture);
        const double mismatch = meanDifference(mirrorFirst, mirrorOfExpressed(expression));
        EXPECT_LT(mismatch, change * 0.35) << expression;
    }
    // Expression 3 nudges the two inner eye corners in opposite directions; expression 5 winks
    // the image-left eye, which on the mirrored photo is the image-right one.
    const auto three = expressed(mirroredPicture, mirroredLandmarks, 3);
    EXPECT_LT(meanDifference(three, mirrorOfExpressed(3)), meanDifference(three, mirroredPicture) * 0.35);
    // Replaying expression 5 by hand on the mirrored photo, as the mirrored eye strokes on EyeB
    // and then the M1 mouth pass, should match the mirror of expression 5.
    auto wink = mirroredPicture;
    CPXFaceWarp warp;
    ApplyExpressionPass(warp, wink.data(), kWidth, kHeight, mirroredLandmarks.data(), 77, LandmarkSet::EyeB,
        strokeList(StrokeList::E1Mirrored), 1.0f);
    ApplyExpressionPass(warp, wink.data(), kWidth, kHeight, mirroredLandmarks.data(), 77, LandmarkSet::Mouth,
        strokeList(StrokeList::M1), 1.0f);
    const auto five = mirrorOfExpressed(5);
    EXPECT_LT(meanDifference(wink, five), meanDifference(wink, mirroredPicture) * 0.35);
    // Plain expression 5 on the mirrored photo must stray more than twice as far, which shows the
    // wink is one-sided.
    EXPECT_GT(meanDifference(expressed(mirroredPicture, mirroredLandmarks, 5), five),
        meanDifference(wink, five) * 2);
}

} // namespace
