/*
 * Checks three codecs against known outputs: Base64 encoding and strict decoding, MD5 and
 * HMAC-SHA1 digests written as hex, and formatting a time in seconds as local date text under a
 * pattern.
 */
#include "kit/foundation/Base64.h"
#include "kit/foundation/DateFormat.h"
#include "kit/foundation/Digest.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

TEST(CodecTests, Base64FollowsTheStandardVectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    // Every vector must round-trip: encoding the plain text gives the expected text, and decoding
    // that text gives the plain bytes back.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(Base64::encode(std::string_view(plain)), encoded);
        auto decoded = Base64::decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    const std::vector<uint8_t> binary {0xFB, 0xFF, 0x00};
    EXPECT_EQ(Base64::encode(binary), "+/8A");
    // A line break inside the text is skipped when decoding. The bad inputs have short padding,
    // too much padding, data after padding, a byte outside the alphabet, or padding first.
    EXPECT_EQ(Base64::decode("Zm9v\nYmFy"), (std::vector<uint8_t> {'f', 'o', 'o', 'b', 'a', 'r'}));
    for (const char* bad : {"Zg=", "Z===", "Zg=a", "Zm9v!A==", "=Zg="})
        EXPECT_FALSE(Base64::decode(bad)) << bad;
}

TEST(CodecTests, Md5AndHmacMatchKnownDigests) {
    EXPECT_EQ(Digest::md5Hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::md5Hex(std::string_view("The quick brown fox jumps over the lazy dog")),
        "9e107d9d372bb6826bd81d3542a419d6");
    // HexCase::Upper selects capital hex digits; the calls above show the default is lowercase.
    EXPECT_EQ(
        Digest::md5Hex(std::string_view("abc"), Digest::HexCase::Upper), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(Digest::md5Hex(std::string_view("中文")), "a7bac2239fcdcb3a067903d8077c4a07");
    auto hmac = Digest::hmacSha1("key", "The quick brown fox jumps over the lazy dog");
    EXPECT_EQ(Digest::hex(hmac), "de7c9b85b8b78aa6bc8a7a36f70a90701c9db4d9");
}

TEST(CodecTests, FormatsLocalDates) {
    // TZ is saved and restored around the test so the fixed zone does not reach later tests; tzset
    // makes the C library pick up each change.
    const char* saved = std::getenv("TZ");
    std::string old = saved ? saved : "";
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // 2023-11-14T22:13:20.250Z is 2023-11-15 06:13:20 in Shanghai.
    const double when = 1'700'000'000.25;
    EXPECT_EQ(formatLocalDate(when, "yyyyMMdd"), "20231115");
    EXPECT_EQ(formatLocalDate(when, "yyyy-MM-dd HH:mm:ss.SSS"), "2023-11-15 06:13:20.250");
    // h is the 12-hour clock without padding, a is the AM/PM marker, and EEE is the short weekday.
    EXPECT_EQ(formatLocalDate(when, "yy/M/d h a EEE"), "23/11/15 6 AM Wed");
    // Text inside single quotes is copied as it stands, and two quotes in a row give one quote.
    EXPECT_EQ(formatLocalDate(when, "'at' HH'h' ''"), "at 06h '");
    if (saved)
        ::setenv("TZ", old.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
