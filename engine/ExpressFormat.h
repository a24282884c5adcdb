#pragma once

// The express template file, in one place: the reader, the template compiler and the test
// writers all take its layout and limits from here.
//
// Every number is a 32-bit little-endian word:
//   version, slot count, result count, delay (hundredths of a second),
//   [version 2 and later: one flag byte, non-zero when the face lies on top],
//   op count, then the ops: a code followed by that op's argument words (opLayout()).
// Slots are numbered 1..slot count; slots 1..result count hold the sticker's frames.

#include <cstddef>
#include <cstdint>

namespace engine::express {

enum class OpCode : int32_t {
    Copy = 0, // dst, src (src 0 empties dst)
    Free = 1, // slot
    Picture = 2, // dst, byte count, then that many bytes of a PNG, JPEG, GIF or BMP file
    Mask = 3, // dst, src, mask
    Composite = 4, // dst, over, base, x, y
    Scale = 5, // dst, src, flag (0), size
    Rotate = 6, // slot, angle in degrees as a 32-bit float
    Nop = 7,
    Face = 8, // 8 + face image index: dst
};

/// The highest version read; later versions are refused.
constexpr int32_t kVersion = 2;
/// The first version with the flag byte after the delay.
constexpr int32_t kFlagByteVersion = 2;
/// Face images 0 (the photo) to 5 (the expressions): op codes Face .. Face + 5.
constexpr int32_t kFaceImageCount = 6;
constexpr int32_t kLastFaceCode = static_cast<int32_t>(OpCode::Face) + kFaceImageCount - 1;

/// How the words after an op code read. Unknown codes take no arguments.
struct OpLayout {
    int words {0}; // argument words after the code
    int slots {0}; // how many of them, from the first, are slot numbers
    bool angleLast {false}; // the last word is a float (Rotate)
    bool bytesFollow {false}; // the last word counts the bytes that follow (Picture)
};

constexpr OpLayout opLayout(int32_t code) {
    switch (static_cast<OpCode>(code)) {
    case OpCode::Copy:
        return {2, 2};
    case OpCode::Free:
        return {1, 1};
    case OpCode::Picture:
        return {2, 1, false, true};
    case OpCode::Mask:
        return {3, 3};
    case OpCode::Composite:
        return {5, 3};
    case OpCode::Scale:
        return {4, 2};
    case OpCode::Rotate:
        return {2, 1, true};
    default:
        return code >= static_cast<int32_t>(OpCode::Face) && code <= kLastFaceCode ? OpLayout {1, 1}
                                                                                   : OpLayout {};
    }
}

/// Whether the reader keeps an op of this code (Nop and unknown codes do nothing).
constexpr bool opRuns(int32_t code) {
    return code >= 0 && code <= kLastFaceCode && code != static_cast<int32_t>(OpCode::Nop);
}

/// What a reader accepts at most; a template beyond any of these is refused whole.
constexpr int32_t kMaxSlots = 1024;
constexpr int32_t kMaxOps = 65536;
constexpr size_t kMaxFileBytes = size_t {32} << 20;
constexpr size_t kMaxPictureBytes = size_t {16} << 20;
constexpr size_t kMaxPixelBytes = size_t {256} << 20; // all slot buffers together while it runs
/// Longer delays are clamped to what a GIF frame can carry.
constexpr int32_t kMaxDelay = 0xFFFF;

} // namespace engine::express
