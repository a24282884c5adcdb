#pragma once

#include "engine/ExpressFormat.h"

#include <cstdint>

namespace templatec {

// The compiler refuses what the reader would refuse, so that a bad source fails the build rather
// than a user's sticker; slots, pictures and pixel memory get tighter budgets than the reader's,
// so that every sticker we ship stays small.
constexpr int kMaxSlotCount = 64;
constexpr int kMaxOpCount = engine::express::kMaxOps;
constexpr int64_t kMaxFileBytes = static_cast<int64_t>(engine::express::kMaxFileBytes);
// A source is text of a few pages; the pictures it names are files of their own.
constexpr uint64_t kMaxSourceBytes = 4 * 1024 * 1024;
constexpr int32_t kMaxEmbeddedBytes = 8 * 1024 * 1024;
constexpr int64_t kMaxPixelBytes = 64 * 1024 * 1024;
constexpr int kMaxDelay = engine::express::kMaxDelay;
constexpr int kFaceImageCount = engine::express::kFaceImageCount;

static_assert(kMaxSlotCount <= engine::express::kMaxSlots);
static_assert(static_cast<size_t>(kMaxEmbeddedBytes) <= engine::express::kMaxPictureBytes);
static_assert(static_cast<size_t>(kMaxPixelBytes) <= engine::express::kMaxPixelBytes);

// Face images and the head mask as the camera hands them over.
constexpr int kFaceWidth = 240;
constexpr int kFaceHeight = 320;

} // namespace templatec
