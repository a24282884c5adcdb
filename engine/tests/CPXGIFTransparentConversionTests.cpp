/*
 * Tests CPXGIFTransparentConversion::convertBytes, which copies a GIF byte stream and returns how
 * many images it read. It clears each graphic control extension's transparency flag and sets the
 * colour-table entry at the transparent index to white. The checks use a two-frame file from the
 * PXGIF writer, hand-built one-pixel files, every truncation of such a file and corrupted blocks.
 * They also cover the file-based PXGIF::GIFWithBackground2 wrapper.
 */
#include "engine/tests/GifTestReader.h"

#include "engine/CPXGIFTransparentConversion.h"
#include "engine/PXGIF.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A sticker GIF of two 5 x 3 frames, half transparent, from the writer.
std::vector<uint8_t> stickerGif(const TempDir& dir) {
    std::vector<PXGIFFrame> frames;
    for (int f = 0; f < 2; ++f) {
        PXGIFFrame frame {std::vector<uint8_t>(5 * 3 * 4, 0), 5, 3};
        // Even pixels get alpha 255 and a red value that differs per frame, while odd pixels stay
        // fully transparent.
        for (int i = 0; i < 15; i += 2) {
            frame.argb[i * 4] = 255;
            frame.argb[i * 4 + 1] = static_cast<uint8_t>(40 * f + i * 9);
        }
        frames.push_back(frame);
    }
    PXGIF writer;
    auto path = dir / "s.gif";
    EXPECT_TRUE(writer.saveFrames(
        2,
        [&](size_t i, PXGIFFrame& frame) {
            frame = frames[i];
            return true;
        },
        path.string(), 8, 5, 3));
    return readBytes(path);
}

std::vector<uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// A minimal GIF with a 2-entry global table and one image with a 2-entry local table.
std::vector<uint8_t> tinyGif(const char* version, uint8_t transparent) {
    std::vector<uint8_t> gif = bytesOf(std::string("GIF") + version);
    // Standard GIF layout: a 1 x 1 screen with a two-entry global table, then a control extension
    // whose packed byte 0x01 sets the transparency flag. After that come a 1 x 1 image with a
    // two-entry local table, LZW data in one two-byte sub-block, its terminator and the 0x3B
    // trailer.
    const uint8_t rest[] = {1, 0, 1, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6, // screen, global table
        0x21, 0xF9, 4, 0x01, 0, 0, transparent, 0, // control extension
        0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 9, 9, 9, 8, 8, 8, // image, local table
        2, 2, 0x44, 0x01, 0, 0x3B};
    gif.insert(gif.end(), std::begin(rest), std::end(rest));
    return gif;
}

} // namespace

TEST(CPXGIFTransparentConversionTests, OpaqueCopyDiffersOnlyInControlFlagsAndTransparentEntries) {
    TempDir dir;
    std::vector<uint8_t> gif = stickerGif(dir);
    std::vector<uint8_t> copy;
    ASSERT_EQ(2, CPXGIFTransparentConversion::convertBytes(gif, copy));
    ASSERT_EQ(gif.size(), copy.size());

    // Find each frame's control extension and local table in the original.
    std::vector<size_t> expectedChanges;
    // Skips the 13-byte header and screen descriptor, the 768-byte global table and 19 more bytes
    // the writer puts before the first control extension.
    size_t offset = 13 + 768 + 19;
    for (int frame = 0; frame < 2; ++frame) {
        ASSERT_EQ(0x21, gif[offset]);
        ASSERT_EQ(0x09, gif[offset + 3]);
        // Packed byte 0x09 holds disposal 2 plus the transparency flag, and the copy keeps the
        // disposal, 0x08, while dropping the flag.
        EXPECT_EQ(0x08, copy[offset + 3]);
        expectedChanges.push_back(offset + 3);
        // The local table follows the 8-byte control extension and the 10-byte image descriptor,
        // and its entry 127 must end up white.
        size_t table = offset + 8 + 10;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(255, copy[table + 127 * 3 + c]);
            if (gif[table + 127 * 3 + c] != 255) expectedChanges.push_back(table + 127 * 3 + c);
        }
        // Past the 768-byte local table and the LZW code-size byte, data sub-blocks are skipped by
        // their length bytes up to the zero terminator.
        offset = table + 768 + 1;
        while (gif[offset] != 0)
            offset += gif[offset] + 1;
        ++offset;
    }
    std::vector<size_t> changes;
    for (size_t i = 0; i < gif.size(); ++i)
        if (gif[i] != copy[i]) changes.push_back(i);
    EXPECT_EQ(expectedChanges, changes);
}

TEST(CPXGIFTransparentConversionTests, VersionsUpTo89aPass) {
    // Versions 87a and 89a are read, while 90a reads no image but still yields the copied header.
    for (auto [version, images] : {std::pair {"87a", 1}, std::pair {"89a", 1}, std::pair {"90a", 0}}) {
        std::vector<uint8_t> copy;
        EXPECT_EQ(images, CPXGIFTransparentConversion::convertBytes(tinyGif(version, 0), copy)) << version;
        EXPECT_GE(copy.size(), 6u);
    }
}

TEST(CPXGIFTransparentConversionTests, BrokenStreamsStopWithoutReadingPastTheEnd) {
    std::vector<uint8_t> good = tinyGif("89a", 1);
    std::vector<uint8_t> copy;
    ASSERT_EQ(1, CPXGIFTransparentConversion::convertBytes(good, copy));
    // The control extension's transparent index 1 whitens local entry 1 only.
    const uint8_t table[] = {9, 9, 9, 255, 255, 255};
    // Offset 37 is the start of the local table: 6 header bytes, 7 screen, 6 global table, 8
    // control extension and 10 image descriptor.
    EXPECT_EQ(0, std::memcmp(copy.data() + 6 + 7 + 6 + 8 + 10, table, 6));

    // Every cut of the file ends cleanly; the image counts once its data is complete.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut)), out;
        int images = CPXGIFTransparentConversion::convertBytes(part, out);
        // Only the cut that drops just the trailer counts the image, and the output never exceeds
        // the bytes given.
        EXPECT_EQ(cut >= good.size() - 1 ? 1 : 0, images) << cut;
        EXPECT_LE(out.size(), cut);
    }

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int images;
    };
    std::vector<uint8_t> unknownLabel = good, unknownBlock = good, smallTable = tinyGif("89a", 127),
                         hugeTable = good;
    // Byte 20 is the extension label after the 0x21 at byte 19, and overwriting byte 19 makes an
    // unknown block type.
    unknownLabel[20] = 0x99;
    unknownBlock[19] = 0x42;
    hugeTable[10] = 0x87; // a global table of 256 entries that the file does not hold
    for (const Case& c : {Case {"not a gif", bytesOf("PNG89a"), 0}, Case {"unknown label", unknownLabel, 0},
             Case {"unknown block", unknownBlock, 0}, Case {"index past a small table", smallTable, 1},
             Case {"table past the end", hugeTable, 0}}) {
        std::vector<uint8_t> out;
        EXPECT_EQ(c.images, CPXGIFTransparentConversion::convertBytes(c.bytes, out)) << c.name;
    }
}

TEST(CPXGIFTransparentConversionTests, CopyThroughWorkingFilesLeavesNothingBehind) {
    TempDir gifDir, tmp;
    std::vector<uint8_t> gif = stickerGif(gifDir), expected;
    CPXGIFTransparentConversion::convertBytes(gif, expected);
    // The wrapper works through files in tmp and must return exactly what convertBytes gives,
    // leaving tmp empty.
    auto copy = PXGIF::GIFWithBackground2(gif, tmp.path());
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(expected, *copy);
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));

    // A broken file answers the part copied before the stop.
    auto broken = PXGIF::GIFWithBackground2(bytesOf("GIF90a and more"), tmp.path());
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(bytesOf("GIF90a"), *broken);

    // A working directory that does not exist yields no result at all.
    EXPECT_FALSE(PXGIF::GIFWithBackground2(gif, tmp / "missing").has_value());
}
