#pragma once

#include <cstdint>

namespace templatec {

// The interpreter refuses templates beyond these; the compiler refuses them first so that a bad
// source fails the build rather than a user's sticker.
constexpr int kMaxSlotCount = 64;
constexpr int kMaxOpCount = 65536;
constexpr int64_t kMaxFileBytes = 32 * 1024 * 1024;
constexpr int32_t kMaxEmbeddedBytes = 8 * 1024 * 1024;
constexpr int64_t kMaxPixelBytes = 64 * 1024 * 1024;
constexpr int kMaxDelay = 65535; // hundredths of a second; what a GIF frame can carry

// Face images and the head mask as the camera hands them over.
constexpr int kFaceWidth = 240;
constexpr int kFaceHeight = 320;

} // namespace templatec
