/*
 * Checks the bytes TemplateWriter lays out: a header of 32-bit little-endian words for version,
 * slot count, result count and delay, followed in version 2 by one faceOnTop byte, then the op
 * count and the ops as 32-bit words. The flag byte puts every later word at an odd offset, which
 * intAt reads byte by byte.
 */
#include "tools/templatec/TemplateWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using templatec::TemplateHeader;
using templatec::TemplateWriter;

namespace {

int32_t intAt(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<int32_t>(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8
        | uint32_t(bytes[at + 2]) << 16 | uint32_t(bytes[at + 3]) << 24);
}

} // namespace

TEST(TemplateWriterTests, VersionTwoPutsFlagByteBeforeUnalignedOpCount) {
    TemplateWriter writer({.version = 2, .slotCount = 5, .resultCount = 3, .delay = 8, .faceOnTop = true});
    writer.face(4, 2);
    writer.rotate(4, -12.5f);
    auto bytes = writer.bytes();
    // 17 header bytes, then the count, face as code and slot, and rotate as code, slot and the
    // float's bits.
    ASSERT_EQ(bytes.size(), 17u + 4 + 8 + 12);
    EXPECT_EQ(intAt(bytes, 0), 2);
    EXPECT_EQ(intAt(bytes, 4), 5);
    EXPECT_EQ(intAt(bytes, 8), 3);
    EXPECT_EQ(intAt(bytes, 12), 8);
    EXPECT_EQ(bytes[16], 1);
    EXPECT_EQ(intAt(bytes, 17), 2); // op count
    EXPECT_EQ(intAt(bytes, 21), 10); // face image 2 is code 10
    EXPECT_EQ(intAt(bytes, 25), 4);
    EXPECT_EQ(intAt(bytes, 29), 6);
    EXPECT_EQ(intAt(bytes, 33), 4);
    EXPECT_EQ(std::bit_cast<float>(intAt(bytes, 37)), -12.5f);
}

TEST(TemplateWriterTests, VersionOneHasNoFlagByte) {
    TemplateWriter writer({.version = 1, .slotCount = 2, .resultCount = 1, .delay = 10, .faceOnTop = true});
    writer.copy(1, 0);
    auto bytes = writer.bytes();
    ASSERT_EQ(bytes.size(), 20u + 12);
    EXPECT_EQ(intAt(bytes, 16), 1);
    EXPECT_EQ(intAt(bytes, 20), 0);
    EXPECT_EQ(intAt(bytes, 24), 1);
    EXPECT_EQ(intAt(bytes, 28), 0);
}

TEST(TemplateWriterTests, PictureCarriesLengthThenBytesAndCountCanLie) {
    TemplateWriter writer({.version = 2, .slotCount = 3, .resultCount = 1, .delay = 10});
    const uint8_t payload[] = {9, 8, 7};
    writer.picture(2, payload);
    writer.setOpCount(7);
    auto bytes = writer.bytes();
    // 21 bytes up to the ops, then picture as code, slot and length, then the 3 payload bytes; the
    // count says 7 although only one op follows.
    ASSERT_EQ(bytes.size(), 21u + 12 + 3);
    EXPECT_EQ(intAt(bytes, 17), 7);
    EXPECT_EQ(intAt(bytes, 21), 2);
    EXPECT_EQ(intAt(bytes, 25), 2);
    EXPECT_EQ(intAt(bytes, 29), 3);
    EXPECT_EQ(std::memcmp(bytes.data() + 33, payload, 3), 0);
}
