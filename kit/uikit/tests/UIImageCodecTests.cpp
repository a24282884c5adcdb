/*
 * Feeds pictures through UIImageCodec::decode and checks either the decoded pixels or the error
 * message. JPEGs come from a libjpeg-backed helper; PNGs come from the kit's own encoder. The JPEG
 * cases cover CMYK and YCCK storage, a picture decoded at reduced scale, and bytes patched or cut
 * so decoding must fail with a named reason. The PNG case requires the fast and default
 * compression levels to decode to identical pixels.
 */
#include "kit/uikit/UIImageCodec.h"

#include "tests/support/JpegRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

// Describes one generated JPEG; the defaults write three-component RGB input stored as YCbCr, with
// no Adobe marker.
struct JpegFixture {
    int width {0};
    int height {0};
    int components {3};
    J_COLOR_SPACE input {JCS_RGB};
    J_COLOR_SPACE stored {JCS_YCbCr};
    bool adobe {false};
};

// A JPEG of one sample value per component (every pixel the same), in colour spaces the kit's
// encoder never writes.
std::vector<uint8_t> jpegOf(const JpegFixture& fixture, const std::vector<uint8_t>& pixel) {
    testsupport::JpegRowsOptions options(fixture.width, fixture.height);
    options.components = fixture.components;
    options.input = fixture.input;
    options.stored = fixture.stored;
    options.adobeMarker = fixture.adobe;
    options.quality = 95;
    // Each row is filled by cycling through the given samples, so with as many samples as
    // components every pixel is identical.
    return testsupport::writeJpegRows(options, [&pixel](int, std::vector<uint8_t>& row) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = pixel[i % pixel.size()];
    });
}

TEST(UIImageCodecTests, CmykAndYcckJpegsDecodeToTheirColour) {
    // Inks for red: no cyan, full magenta and yellow, no black. Adobe's files store them inverted.
    const std::vector<uint8_t> inks {0, 255, 255, 0};
    const std::vector<uint8_t> inverted {255, 0, 0, 255};
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe;
        std::vector<uint8_t> samples;
    };
    const Case cases[] = {
        {"plain cmyk", JCS_CMYK, false, inks},
        {"adobe cmyk", JCS_CMYK, true, inverted},
        {"adobe ycck", JCS_YCCK, true, inverted},
    };
    for (const Case& c : cases) {
        // The input is always CMYK inks; only the stored colour space and the marker vary, with
        // inverted samples wherever the Adobe marker is written.
        const auto bytes = jpegOf({16, 8, 4, JCS_CMYK, c.stored, c.adobe}, c.samples);
        auto decoded = UIImageCodec::decode(bytes);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        ASSERT_EQ(decoded->bitmap->width(), 16) << c.name;
        // Index 8 * 16 / 2 = 64 is column 0 of row 4, the middle row of the 16 x 8 picture; a
        // tolerance of 6 absorbs JPEG loss.
        const uint32_t p = decoded->bitmap->pixels()[8 * 16 / 2];
        EXPECT_NEAR(int(redOf(p)), 255, 6) << c.name;
        EXPECT_NEAR(int(greenOf(p)), 0, 6) << c.name;
        EXPECT_NEAR(int(blueOf(p)), 0, 6) << c.name;
    }
}

TEST(UIImageCodecTests, JpegBeyondTheCapDecodesAtLibjpegsOwnReducedScale) {
    // 24000 pixels wide passes the side cap; half of it does not.
    const auto wide = jpegOf({24000, 16}, {200, 100, 50});
    auto decoded = UIImageCodec::decode(wide);
    ASSERT_TRUE(decoded) << decoded.error().message;
    // Both sides shrink together, so the 16-row picture comes back 8 rows high.
    EXPECT_EQ(decoded->bitmap->width(), 12000);
    EXPECT_EQ(decoded->bitmap->height(), 8);
    const uint32_t p = decoded->bitmap->pixels()[100];
    EXPECT_NEAR(int(redOf(p)), 200, 4);
    EXPECT_NEAR(int(blueOf(p)), 50, 4);
}

TEST(UIImageCodecTests, RefusalsNameTheirReason) {
    const auto photo = jpegOf({64, 64}, {10, 120, 240, 30, 200, 90, 250, 0});
    ASSERT_TRUE(UIImageCodec::decode(photo));
    auto headerOnly = photo;
    // Frame header sides of 65000: even an eighth stays beyond the cap.
    for (size_t i = 2; i + 9 < headerOnly.size(); ++i)
        if (headerOnly[i] == 0xFF && headerOnly[i + 1] == 0xC0) {
            // Offsets 5 to 8 after the 0xFFC0 marker hold the frame's big-endian height then
            // width. The search starts past the start-of-image marker and stops while i + 8 is
            // still in range.
            headerOnly[i + 5] = headerOnly[i + 7] = 0xFD;
            headerOnly[i + 6] = headerOnly[i + 8] = 0xE8;
            break;
        }
    // Cut halfway through the scan, after its header.
    size_t scan = 0;
    // 0xFFDA opens the first scan; the cut keeps half of the bytes between it and the end of the
    // file.
    for (size_t i = 2; i + 1 < photo.size() && !scan; ++i)
        if (photo[i] == 0xFF && photo[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    const std::vector<uint8_t> truncated(photo.begin(), photo.begin() + long((scan + photo.size()) / 2));
    const auto twoComponents = jpegOf({8, 8, 2, JCS_UNKNOWN, JCS_UNKNOWN}, {1, 2});
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {headerOnly, "jpeg: too large (65000 x 65000)"},
        {truncated, "jpeg: damaged: the data ends before the picture does"},
        {std::vector<uint8_t>(photo.begin(), photo.begin() + 20), "jpeg: damaged"},
        {twoComponents, "jpeg: unsupported colour space (2 components)"},
    };
    for (const auto& [bytes, message] : cases) {
        auto decoded = UIImageCodec::decode(bytes);
        ASSERT_FALSE(decoded) << message;
        // Only the leading part of each message is compared, so the decoder may append detail
        // after the named reason.
        EXPECT_EQ(decoded.error().message.substr(0, message.size()), message);
    }
}

} // namespace

TEST(UIImageCodecTests, FastPngDecodesToTheSamePixelsAsTheSmallOne) {
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 12 * 7; ++i) {
        uint32_t alpha = (i % 3 == 0) ? 0u : (i % 3 == 1 ? 0x80u : 0xffu);
        uint32_t level = std::min<uint32_t>(alpha, static_cast<uint32_t>(i * 3));
        // Alpha cycles through 0, 0x80 and 0xFF, and red and blue never exceed alpha. For i = 4,
        // alpha 0x80 and level min(128, 12) = 12 give green 6 and blue 128 - 4 = 124.
        pixels.push_back(alpha << 24 | level << 16 | (level / 2) << 8 | (alpha - level / 3));
    }
    auto bitmap = CGImage::createWithPixels(pixels, 12, 7);
    ASSERT_TRUE(bitmap);
    auto small = UIImageCodec::encodePNG(*bitmap);
    auto fast = UIImageCodec::encodePNG(*bitmap, UIImageCodec::PNGCompression::Fast);
    ASSERT_TRUE(small && fast);
    auto a = UIImageCodec::decode(*small);
    auto b = UIImageCodec::decode(*fast);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->bitmap->width(), 12);
    ASSERT_EQ(b->bitmap->width(), 12);
    ASSERT_EQ(b->bitmap->height(), 7);
    for (int i = 0; i < 12 * 7; ++i)
        EXPECT_EQ(a->bitmap->pixels()[i], b->bitmap->pixels()[i]) << i;
}
