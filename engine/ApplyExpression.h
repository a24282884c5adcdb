#pragma once

#include "engine/CPXFaceWarp.h"

#include <cstdint>
#include <span>

namespace engine {

/// Which landmarks steer a pass: the mouth, the image-left eye area (A) or its mirror (B).
enum class LandmarkSet { Mouth, EyeA, EyeB };

/// The point a stroke starts from: a point of the set, or the x of the first with the mean y
/// of the two.
struct StrokeBase {
    int first {0};
    int second {-1}; // -1: the base is the set point itself
};

/// One brush stroke of a pass, in units of the pass rectangle (y downwards).
struct ExpressionStroke {
    StrokeBase base;
    float startX {0};
    float startY {0};
    float endX {0};
    float endY {0};
};

/// The stroke lists of the five expressions.
enum class StrokeList { M1, M2, E1, E1Mirrored, E2A, E2B, E3, E3Mirrored };

std::span<const int> landmarkSetIndices(LandmarkSet set);
std::span<const ExpressionStroke> strokeList(StrokeList list);

/// The rectangle a pass works on, as placed from the landmarks; rw or rh 0 means no pass.
struct PassRectangle {
    int left {0};
    int top {0};
    int rw {0};
    int rh {0};
};
PassRectangle passRectangle(int width, int height, const float* landmarks, LandmarkSet set);

/// Deforms one facial area of an ARGB buffer in place with the warp engine. pointCount is the
/// length of landmarks in points (77). Any thread; the engine and buffer are the caller's.
void ApplyExpressionPass(CPXFaceWarp& warp, uint8_t* argb, int width, int height, const float* landmarks,
    int pointCount, LandmarkSet set, std::span<const ExpressionStroke> strokes, float strength);

/// Runs the passes of expression 1 to 5 in order; any other value changes nothing.
void ApplyExpression(CPXFaceWarp& warp, uint8_t* argb, int width, int height, const float* landmarks,
    int pointCount, int expression);

} // namespace engine
