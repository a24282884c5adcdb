#pragma once

#include <cstdint>

/// Locates the 77 landmarks of the face inside (faceX, faceY, faceWidth, faceHeight) of a gray
/// plane (rows top first, width bytes apart) and writes them to points as (x, y) pairs in plane
/// pixels, each held inside the plane. A non-empty plane always yields a shape; an empty one
/// yields zeros. Any thread: searches are serialised, and the shape model is built once per
/// process on first use.
void LocateFaceLandmarks(const uint8_t* plane, int width, int height, int faceX, int faceY, int faceWidth,
    int faceHeight, float points[154]);

namespace engine {

/// The 77-point layout of 68 points in the iBUG 300-W markup (both as x, y pairs).
void landmarks77FromShape68(const float shape68[136], float points77[154]);

} // namespace engine
