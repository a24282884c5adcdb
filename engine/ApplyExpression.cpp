/*
 * Bends a face in an ARGB buffer toward one of five expressions. ApplyExpression picks a list of
 * passes by number. Each pass boxes one landmark set with passRectangle and expresses the set's
 * points as fractions of that box. It then turns a stroke list into strokes on a 144 x 72
 * CPXFaceWarp grid and resamples the box region from a copy of the buffer. Passes share one warp
 * object, which each resets and reinitialises, and run in order on the same pixels. Later passes
 * therefore work on earlier results, while every box still comes from the unchanged landmarks.
 */
#include "engine/ApplyExpression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace engine {

namespace {

// Landmarks are read as (x, y) float pairs; the sets reach index 76, so 77 pairs must be present.
constexpr int kPointCount = 77;
constexpr int kGridWidth = 144;
constexpr int kGridHeight = 72;
constexpr int kFalloffLength = 1000;
constexpr int kStrokeRadius = 22;
// The box starts 15% of the points' extent before their minimum and spans 1.3 times the extent, so
// it also ends 15% past the maximum: x from 100 to 200 gives left 85 and width 130.
constexpr double kBoxMargin = 0.15;
constexpr double kBoxGrowth = 1.3;
// Box fractions -0.22 to 1.22 map onto the grid: (1.22 + 0.22) x 100 = 144 columns and x 50 = 72
// rows, matching kGridWidth and kGridHeight.
constexpr float kGridMargin = 0.22f;
constexpr float kCellsPerWidth = 100.0f;
constexpr float kCellsPerHeight = 50.0f;

// Landmark indices per set. Strokes name positions in these lists, not landmark numbers, so P(9)
// on the mouth set means landmark 68.
constexpr int kMouthSet[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76};
constexpr int kEyeSetA[] = {16, 17, 18, 19, 20, 21, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};
constexpr int kEyeSetB[] = {23, 24, 25, 26, 27, 22, 28, 40, 41, 42, 43, 44, 45, 46, 47, 39};

// A stroke based on one position, with -1 marking the second as absent. P(k, l) bases the stroke's
// y on the midpoint of two positions, while x comes from k alone.
constexpr StrokeBase P(int k) {
    return {k, -1};
}
constexpr StrokeBase P(int k, int l) {
    return {k, l};
}

// Offsets are fractions of the pass box added to the base point; the largest position used, 17,
// stays inside the 18-entry mouth set.
constexpr ExpressionStroke kM1[] = {
    {P(0), 0, 0, -0.04f, -0.1f},
    {P(1), 0, 0, -0.015f, 0.03f},
    {P(2), 0, 0, -0.005f, 0.045f},
    {P(3), 0, 0, 0, 0.055f},
    {P(4), 0, 0, 0.005f, 0.045f},
    {P(5), 0, 0, 0.015f, 0.03f},
    {P(6), 0, 0, 0.04f, -0.1f},
    {P(7), 0, 0, 0, -0.012f},
    {P(8), 0, 0, 0, 0.018f},
    {P(9), 0, 0, 0, -0.012f},
    {P(10), 0, 0, 0, -0.012f},
    {P(11), 0, 0, 0, 0.018f},
    {P(12), 0, 0, 0, -0.012f},
    {P(13), 0, 0, 0, -0.06f},
    {P(14), 0, 0, 0, -0.04f},
    {P(16), 0, 0, 0, -0.04f},
    {P(17), 0, 0, 0, -0.06f},
    {P(9, 10), -0.05f, 0, -0.05f, 0.061f},
    {P(7, 12), 0.05f, 0, 0.05f, 0.061f},
    {P(1), -0.03f, 0.02f, -0.03f, 0.065f},
    {P(5), 0.03f, 0.02f, 0.03f, 0.065f},
};

constexpr ExpressionStroke kM2[] = {
    {P(0), 0, 0, -0.015f, 0.05f},
    {P(1), 0, 0, -0.005f, 0.03f},
    {P(2), 0, 0, 0, 0.02f},
    {P(3), 0, 0, 0, 0.015f},
    {P(4), 0, 0, 0, 0.02f},
    {P(5), 0, 0, 0.005f, 0.03f},
    {P(6), 0, 0, 0.015f, 0.05f},
    {P(7), 0, 0, 0, -0.01f},
    {P(8), 0, 0, 0, -0.02f},
    {P(9), 0, 0, 0, -0.01f},
    {P(10), 0, 0, 0, -0.01f},
    {P(11), 0, 0, 0, -0.02f},
    {P(12), 0, 0, 0, -0.01f},
    {P(13), 0, 0, 0, -0.035f},
    {P(14), 0, 0, 0, -0.045f},
    {P(15), 0, 0, 0, -0.06f},
    {P(16), 0, 0, 0, -0.045f},
    {P(17), 0, 0, 0, -0.035f},
    {P(9, 10), -0.05f, 0, -0.05f, -0.01f},
    {P(7, 12), 0.05f, 0, 0.05f, -0.01f},
    {P(1), -0.03f, 0.02f, -0.03f, 0.025f},
    {P(5), 0.03f, 0.02f, 0.03f, 0.025f},
};

// Used on eye sets of 16 entries, where the positions used, up to 14, are in range.
constexpr ExpressionStroke kE1[] = {
    {P(7), 0, 0, 0, 0.05f},
    {P(8), 0, 0, 0, 0.08f},
    {P(9), 0, 0, 0, 0.1f},
    {P(10), 0, 0, 0, 0.14f},
    {P(11), 0, 0, 0, 0.05f},
    {P(12), 0, 0, 0, -0.06f},
    {P(13), 0, 0, 0, 0.02f},
    {P(14), 0, 0, 0, -0.05f},
    {P(8), 0.03f, 0, 0.03f, 0.13f},
    {P(11), -0.03f, -0.01f, -0.03f, 0.11f},
};

constexpr ExpressionStroke kE2A[] = {
    {P(0), 0, 0, 0, -0.005f},
    {P(1), 0, 0, 0, -0.04f},
    {P(2), 0, 0, 0, -0.1f},
    {P(3), 0, 0, 0, -0.04f},
    {P(4), 0, 0, 0, -0.005f},
    {P(5), 0, 0, 0, 0.15f},
    {P(6), 0, 0, 0, -0.005f},
    {P(12), 0, 0, 0.015f, 0},
    {P(13), 0, 0, 0.01f, 0},
    {P(14), 0, 0, 0.021f, 0},
    {P(0), 0.05f, 0, 0.05f, 0.055f},
    {P(4), 0.05f, 0, 0.05f, 0.055f},
    {P(1), 0.02f, 0, 0.02f, 0.025f},
    {P(3), 0.02f, 0, 0.02f, 0.025f},
};

// Written out instead of mirrored: besides the negated x offsets, some entries differ from kE2A,
// such as the sign of the last value in the first entry.
constexpr ExpressionStroke kE2B[] = {
    {P(0), 0, 0, 0, 0.005f},
    {P(1), 0, 0, 0, -0.04f},
    {P(2), 0, 0, 0, -0.1f},
    {P(3), 0, 0, 0, -0.04f},
    {P(4), 0, 0, 0, 0.005f},
    {P(5), 0, 0, 0, 0.15f},
    {P(6), 0, 0, 0, -0.005f},
    {P(12), 0, 0, -0.015f, 0},
    {P(13), 0, 0, -0.01f, 0},
    {P(14), 0, 0, -0.021f, 0},
    {P(0), -0.05f, 0, -0.05f, 0.055f},
    {P(4), -0.05f, 0, -0.05f, 0.055f},
    {P(1), -0.02f, 0, -0.02f, 0.025f},
    {P(3), -0.02f, 0, -0.02f, 0.025f},
};

constexpr ExpressionStroke kE3[] = {
    {P(0), 0, 0, 0, -0.05f},
    {P(4), 0, 0, 0, -0.05f},
    {P(5), 0, 0, 0, -0.1f},
    {P(8), 0, 0, 0, -0.025f},
    {P(9), 0, 0, 0, 0.025f},
    {P(10), 0, 0, 0, 0.09f},
    {P(12), 0, 0, 0, -0.08f},
    {P(13), 0, 0, 0, 0.02f},
    {P(14), 0, 0, 0, -0.05f},
    {P(8), 0.03f, 0, 0.03f, 0.04f},
    {P(11), -0.03f, -0.01f, -0.03f, 0.03f},
    {P(0), 0.03f, 0, 0.03f, -0.02f},
};

// Copies each stroke with startX and endX negated, building the opposite-side version of a list at
// compile time.
template <size_t N> constexpr std::array<ExpressionStroke, N> mirrored(const ExpressionStroke (&list)[N]) {
    std::array<ExpressionStroke, N> out {};
    for (size_t i = 0; i < N; ++i) {
        out[i] = list[i];
        out[i].startX = -list[i].startX;
        out[i].endX = -list[i].endX;
    }
    return out;
}

constexpr auto kE1Mirrored = mirrored(kE1);
constexpr auto kE3Mirrored = mirrored(kE3);

// One warp of a landmark set with a stroke list at a given strength.
struct Pass {
    LandmarkSet set;
    StrokeList strokes;
    float strength;
};

} // namespace

// Values outside the enumerators give an empty span.
std::span<const int> landmarkSetIndices(LandmarkSet set) {
    switch (set) {
    case LandmarkSet::Mouth:
        return kMouthSet;
    case LandmarkSet::EyeA:
        return kEyeSetA;
    case LandmarkSet::EyeB:
        return kEyeSetB;
    }
    return {};
}

std::span<const ExpressionStroke> strokeList(StrokeList list) {
    switch (list) {
    case StrokeList::M1:
        return kM1;
    case StrokeList::M2:
        return kM2;
    case StrokeList::E1:
        return kE1;
    case StrokeList::E1Mirrored:
        return kE1Mirrored;
    case StrokeList::E2A:
        return kE2A;
    case StrokeList::E2B:
        return kE2B;
    case StrokeList::E3:
        return kE3;
    case StrokeList::E3Mirrored:
        return kE3Mirrored;
    }
    return {};
}

// Minimum and maximum start at opposite corners of the picture, so any landmark inside it updates
// them, and coordinates are truncated to int. Left and top are clamped at 0, and a box that would
// reach the right or bottom edge is cut to end at width - 1 or height - 1. For example, left 85
// and width 130 on a 200-wide picture gives 199 - 85 = 114.
PassRectangle passRectangle(int width, int height, const float* landmarks, LandmarkSet set) {
    int minX = width - 1;
    int minY = height - 1;
    int maxX = 0;
    int maxY = 0;
    for (int index : landmarkSetIndices(set)) {
        const float x = landmarks[2 * index];
        const float y = landmarks[2 * index + 1];
        if (x < static_cast<float>(minX)) minX = static_cast<int>(x);
        if (x > static_cast<float>(maxX)) maxX = static_cast<int>(x);
        if (y < static_cast<float>(minY)) minY = static_cast<int>(y);
        if (y > static_cast<float>(maxY)) maxY = static_cast<int>(y);
    }
    const int bw = maxX - minX;
    const int bh = maxY - minY;
    PassRectangle rect;
    const double left = minX - kBoxMargin * bw;
    const double top = minY - kBoxMargin * bh;
    rect.left = left > 0 ? static_cast<int>(left) : 0;
    rect.top = top > 0 ? static_cast<int>(top) : 0;
    rect.rw
        = rect.left + kBoxGrowth * bw >= width ? width - 1 - rect.left : static_cast<int>(kBoxGrowth * bw);
    rect.rh
        = rect.top + kBoxGrowth * bh >= height ? height - 1 - rect.top : static_cast<int>(kBoxGrowth * bh);
    return rect;
}

void ApplyExpressionPass(CPXFaceWarp& warp, uint8_t* argb, int width, int height, const float* landmarks,
    int pointCount, LandmarkSet set, std::span<const ExpressionStroke> strokes, float strength) {
    // Needs at least 77 points; any missing input makes the pass do nothing.
    if (!argb || !landmarks || width <= 0 || height <= 0 || pointCount < kPointCount) return;
    // Points far off the picture (or not numbers) would overflow the integer boxes below.
    const float far = 4.0f * static_cast<float>(std::max(width, height));
    // All 77 points are checked, not only the set's, and the negated comparison also catches NaN,
    // for which <= is false.
    for (int i = 0; i < 2 * kPointCount; ++i)
        if (!(std::fabs(landmarks[i]) <= far)) return;
    const PassRectangle rect = passRectangle(width, height, landmarks, set);
    // A box with no width or height, such as one from points sharing one x, leaves the pixels
    // unchanged.
    if (rect.rw <= 0 || rect.rh <= 0) return;
    // A failed Init also leaves the pixels untouched.
    warp.Reset();
    if (!warp.Init(kGridWidth, kGridHeight, kFalloffLength)) return;

    const std::span<const int> indices = landmarkSetIndices(set);
    std::vector<float> xs(indices.size());
    std::vector<float> ys(indices.size());
    for (size_t k = 0; k < indices.size(); ++k) {
        // Set points become fractions of the box: 0 at its left or top edge, 1 at left + rw or top
        // + rh.
        xs[k] = (landmarks[2 * indices[k]] - static_cast<float>(rect.left)) / static_cast<float>(rect.rw);
        ys[k] = (landmarks[2 * indices[k] + 1] - static_cast<float>(rect.top)) / static_cast<float>(rect.rh);
    }
    // Fraction 0 maps to cell 22 and 1 to cell 122 horizontally, and to 11 and 61 vertically, so
    // strokes slightly outside the box still land on the grid.
    auto toCellX = [](float x) { return static_cast<int>((x + kGridMargin) * kCellsPerWidth); };
    auto toCellY = [](float y) { return static_cast<int>((y + kGridMargin) * kCellsPerHeight); };
    for (const ExpressionStroke& stroke : strokes) {
        // base.first indexes xs, the set's own points, which is why stroke positions are positions
        // within the set.
        const float baseX = xs[stroke.base.first];
        const float baseY = stroke.base.second < 0 ? ys[stroke.base.first]
                                                   : (ys[stroke.base.first] + ys[stroke.base.second]) * 0.5f;
        // Each stroke runs from base plus start offset to base plus end offset, with a fixed
        // radius of 22 cells and the pass strength.
        warp.Stroke(toCellX(baseX + stroke.startX), toCellY(baseY + stroke.startY),
            toCellX(baseX + stroke.endX), toCellY(baseY + stroke.endY), kStrokeRadius, strength);
    }

    // Resample reads from this snapshot while writing into argb, so its source keeps the pixels as
    // they were before this pass.
    const std::vector<uint8_t> copy(
        argb, argb + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    const float left = static_cast<float>(rect.left);
    const float top = static_cast<float>(rect.top);
    const float rw = static_cast<float>(rect.rw);
    const float rh = static_cast<float>(rect.rh);
    // The resampled region is the box widened by 22% on every side, the same span the warp grid
    // covers; 1.22 is 1 + kGridMargin.
    warp.Resample(copy.data(), argb, width, height, 4, static_cast<int>(left - kGridMargin * rw),
        static_cast<int>(left + 1.22f * rw), static_cast<int>(top - kGridMargin * rh),
        static_cast<int>(top + 1.22f * rh));
}

void ApplyExpression(CPXFaceWarp& warp, uint8_t* argb, int width, int height, const float* landmarks,
    int pointCount, int expression) {
    // Each table lists its passes in running order. Expressions 2 and 4 give EyeB a mirrored list,
    // expression 3 uses the separately written E2A and E2B, and expression 5 warps only EyeA
    // besides the mouth.
    static constexpr Pass kExpression1[] = {{LandmarkSet::Mouth, StrokeList::M1, 1.0f}};
    static constexpr Pass kExpression2[]
        = {{LandmarkSet::EyeA, StrokeList::E1, 0.9f}, {LandmarkSet::EyeB, StrokeList::E1Mirrored, 0.9f}};
    static constexpr Pass kExpression3[] = {{LandmarkSet::EyeA, StrokeList::E2A, 1.0f},
        {LandmarkSet::EyeB, StrokeList::E2B, 1.0f}, {LandmarkSet::Mouth, StrokeList::M2, 1.0f}};
    static constexpr Pass kExpression4[] = {{LandmarkSet::EyeA, StrokeList::E3, 1.0f},
        {LandmarkSet::EyeB, StrokeList::E3Mirrored, 1.0f}, {LandmarkSet::Mouth, StrokeList::M2, 1.0f}};
    static constexpr Pass kExpression5[]
        = {{LandmarkSet::EyeA, StrokeList::E1, 1.0f}, {LandmarkSet::Mouth, StrokeList::M1, 1.0f}};
    std::span<const Pass> passes;
    switch (expression) {
    case 1:
        passes = kExpression1;
        break;
    case 2:
        passes = kExpression2;
        break;
    case 3:
        passes = kExpression3;
        break;
    case 4:
        passes = kExpression4;
        break;
    case 5:
        passes = kExpression5;
        break;
    // Any other number, including 0, changes nothing.
    default:
        return;
    }
    // Every pass recomputes its box from the same landmarks, which the warps do not move.
    for (const Pass& pass : passes)
        ApplyExpressionPass(warp, argb, width, height, landmarks, pointCount, pass.set,
            strokeList(pass.strokes), pass.strength);
}

} // namespace engine
