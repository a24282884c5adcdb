#include "engine/PXEncoder.h"

#include <gtest/gtest.h>

TEST(PXEncoderTests, StandardKnownAnswers) {
    struct Case {
        uint64_t key, plain, cipher;
    };
    const Case cases[] = {
        {0x133457799BBCDFF1, 0x0123456789ABCDEF, 0x85E813540F0AB405},
        {0x0E329232EA6D0D73, 0x8787878787878787, 0x0000000000000000},
        {0x0101010101010101, 0x8000000000000000, 0x95F8A5E5DD31D900}, // variable plaintext
        {0x0101010101010101, 0x0000000000000001, 0x166B40B44ABA4BD6},
        {0x8001010101010101, 0x0000000000000000, 0x95A8D72813DAA94D}, // variable key
        {0x0123456789ABCDEF, 0x4E6F772069732074, 0x3FA40E8A984D4815}, // "Now is t"
    };
    for (const auto& c : cases)
        EXPECT_EQ(PXEncoder::encipherBlock(c.plain, c.key), c.cipher) << std::hex << c.key;
    // Parity bits are ignored: flipping the low bit of every key byte changes nothing.
    EXPECT_EQ(PXEncoder::encipherBlock(0x0123456789ABCDEF, 0x123456789ABCDEF0),
        PXEncoder::encipherBlock(0x0123456789ABCDEF, 0x133557799BBDDFF1));
}

TEST(PXEncoderTests, TextIsZeroPaddedEcbHex) {
    const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(PXEncoder::DESEncipherString("Now is t", key), "3fa40e8a984d4815");

    std::string nine = PXEncoder::DESEncipherString("Now is th", key);
    ASSERT_EQ(nine.size(), 32u);
    EXPECT_EQ(nine.substr(0, 16), "3fa40e8a984d4815");
    // The second block is "h" and seven zero bytes.
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx",
        static_cast<unsigned long long>(PXEncoder::encipherBlock(0x6800000000000000, 0x0123456789ABCDEF)));
    EXPECT_EQ(nine.substr(16), expected);

    EXPECT_EQ(PXEncoder::DESEncipherString("Now is the time", key).substr(0, 16),
        PXEncoder::DESEncipherString("Now is t!!", key).substr(0, 16));
    EXPECT_EQ(PXEncoder::DESEncipherString("", key), "0000000000000000");
    EXPECT_EQ(PXEncoder::DESEncipherString("abc", nullptr), "0000000000000000");
    EXPECT_EQ(PXEncoder::DESEncipherString("123456789", nullptr), std::string(32, '0'));
    // The text ends at its first zero byte.
    EXPECT_EQ(PXEncoder::DESEncipherString(std::string_view("Now is t\0junk", 13), key), "3fa40e8a984d4815");
    // UTF-8: two Chinese characters are six bytes, one block.
    EXPECT_EQ(PXEncoder::DESEncipherString("中文", key).size(), 16u);
}
