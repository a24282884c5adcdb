#include "kit/imagecodec/ImageCodec.h"

#include "kit/imagecodec/ImageFormats.h"
#include "kit/imagecodec/Shrinker.h"
#include "kit/imagecodec/tests/GeneratedPng.h"
#include "tests/support/GeneratedGif.h"
#include "tests/support/JpegRows.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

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
    return testsupport::writeJpegRows(options, [&pixel](int, std::vector<uint8_t>& row) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = pixel[i % pixel.size()];
    });
}

TEST(ImageCodecTests, CmykAndYcckJpegsDecodeToTheirColour) {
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
        const auto bytes = jpegOf({16, 8, 4, JCS_CMYK, c.stored, c.adobe}, c.samples);
        auto decoded = ImageCodec::decode(bytes);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        ASSERT_EQ(decoded->bitmap->width(), 16) << c.name;
        const uint32_t p = decoded->bitmap->pixels()[8 * 16 / 2];
        EXPECT_NEAR(int(redOf(p)), 255, 6) << c.name;
        EXPECT_NEAR(int(greenOf(p)), 0, 6) << c.name;
        EXPECT_NEAR(int(blueOf(p)), 0, 6) << c.name;
    }
}

TEST(ImageCodecTests, JpegBeyondTheCapDecodesAtLibjpegsOwnReducedScale) {
    // 24000 pixels wide passes the side cap; half of it does not.
    const auto wide = jpegOf({24000, 16}, {200, 100, 50});
    auto decoded = ImageCodec::decode(wide);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->bitmap->width(), 12000);
    EXPECT_EQ(decoded->bitmap->height(), 8);
    const uint32_t p = decoded->bitmap->pixels()[100];
    EXPECT_NEAR(int(redOf(p)), 200, 4);
    EXPECT_NEAR(int(blueOf(p)), 50, 4);
}

TEST(ImageCodecTests, RefusalsNameTheirReason) {
    const auto photo = jpegOf({64, 64}, {10, 120, 240, 30, 200, 90, 250, 0});
    ASSERT_TRUE(ImageCodec::decode(photo));
    auto headerOnly = photo;
    // Frame header sides of 65000: even an eighth stays beyond the cap.
    for (size_t i = 2; i + 9 < headerOnly.size(); ++i)
        if (headerOnly[i] == 0xFF && headerOnly[i + 1] == 0xC0) {
            headerOnly[i + 5] = headerOnly[i + 7] = 0xFD;
            headerOnly[i + 6] = headerOnly[i + 8] = 0xE8;
            break;
        }
    // Cut halfway through the scan, after its header.
    size_t scan = 0;
    for (size_t i = 2; i + 1 < photo.size() && !scan; ++i)
        if (photo[i] == 0xFF && photo[i + 1] == 0xDA) scan = i;
    ASSERT_GT(scan, 0u);
    const std::vector<uint8_t> truncated(photo.begin(), photo.begin() + long((scan + photo.size()) / 2));
    const auto twoComponents = jpegOf({8, 8, 2, JCS_UNKNOWN, JCS_UNKNOWN}, {1, 2});
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {headerOnly, "jpeg: too large (65000 x 65000, more than 160000000 pixels)"},
        {truncated, "jpeg: damaged: the data ends before the picture does"},
        {std::vector<uint8_t>(photo.begin(), photo.begin() + 20), "jpeg: damaged"},
        {twoComponents, "jpeg: unsupported colour space (2 components)"},
    };
    for (const auto& [bytes, message] : cases) {
        auto decoded = ImageCodec::decode(bytes);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error().message.substr(0, message.size()), message);
        // Only the size is the picture's cost; any copy of the others may be whole.
        EXPECT_EQ(ImageCodec::isRefusedForCost(decoded.error()), &bytes == &cases[0].first) << message;
    }
}

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> progressiveJpeg(int width, int height) {
    testsupport::JpegRowsOptions options(width, height);
    options.progressive = true;
    return testsupport::writeJpegRows(options, [](int y, std::vector<uint8_t>& row) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = uint8_t(i * 7 + size_t(y) * 3);
    });
}

// The whole picture counts, however small it decodes: libjpeg scales a JPEG as it reads, but a
// progressive one keeps the coefficients of every block until its last scan (the checked-in
// file: 144 bytes whose one scan claims 32000 x 32000, 5.7 GiB of coefficients).
TEST(ImageCodecTests, EveryDecodeRefusesFromTheHeaderWhatTheWholePictureCosts) {
    const auto claiming = fileBytes(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg");
    ASSERT_EQ(claiming.size(), 144u);
    const auto baseline = jpegOf({64, 64}, {10, 120, 240});
    const auto progressive = progressiveJpeg(64, 64);
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string reason;
    } cases[] = {
        {"checked-in progressive file", claiming,
            "jpeg: too large (32000 x 32000, more than 160000000 pixels)"},
        {"progressive, within the pixels", testsupport::jpegClaimingSize(progressive, 8000, 6000),
            "jpeg: 8000 x 6000 in several scans needs 137 MiB of coefficients, more than 128 MiB"},
        {"baseline claiming more pixels", testsupport::jpegClaimingSize(baseline, 16000, 12000),
            "jpeg: too large (16000 x 12000, more than 160000000 pixels)"},
        // Sides whose product passes what 64 bits hold: the count saturates.
        {"png claiming four billion wide",
            fileBytes(testDataDir() / "malformed" / "picture-png-claims-four-billion-wide.png"),
            "png: too large (4278202486 x 2722638870, more than 160000000 pixels)"},
    };
    for (const Case& c : cases) {
        auto cost = ImageCodec::admit(c.bytes);
        ASSERT_FALSE(cost) << c.name;
        EXPECT_EQ(cost.error().message, c.reason) << c.name;
        auto whole = ImageCodec::decode(c.bytes);
        ASSERT_FALSE(whole) << c.name;
        EXPECT_EQ(whole.error().message, c.reason) << c.name;
        auto shrunk = ImageCodec::decode(c.bytes, 64);
        ASSERT_FALSE(shrunk) << c.name;
        EXPECT_EQ(shrunk.error().message, c.reason) << c.name;
        for (const auto* refused : {&cost.error(), &whole.error(), &shrunk.error()})
            EXPECT_TRUE(ImageCodec::isRefusedForCost(*refused)) << c.name;
    }
    // A caller with a tighter budget asks with its own limits.
    const auto page = testsupport::jpegClaimingSize(progressive, 2000, 2000);
    ASSERT_TRUE(ImageCodec::admit(page));
    auto tight = ImageCodec::admit(page, {.maxCoefficientBytes = 4 << 20});
    ASSERT_FALSE(tight);
    EXPECT_EQ(tight.error().message,
        "jpeg: 2000 x 2000 in several scans needs 11 MiB of coefficients, more "
        "than 4 MiB");
}

// pixelSize walked the JPEG markers itself and gave up at a stray byte before the frame header,
// where libjpeg, and so admit() and every decode, read on (the checked-in file: 6000 x 6000). A
// page then laid such a picture out at the size it was shrunk to. Both read one header now.
TEST(ImageCodecTests, PixelSizeReadsTheHeaderAsAdmitDoes) {
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const auto stripes = [](int, uint8_t* rgba) { std::fill(rgba, rgba + 4 * 30, uint8_t(200)); };
    const std::string gif("GIF89a\x40\x01\xc8\x00\x80\x00\x00", 13);
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t width, height;
        bool interlaced;
        bool decodesWholeAtAHundredPixels;
    } cases[] = {
        {"jpeg, a stray byte before its frame",
            fileBytes(testDataDir() / "malformed" / "picture-jpeg-stray-byte-before-frame-6000x6000.jpg"),
            6000, 6000, false, false},
        {"png, rows in order", bytesOf(generatedPng(30, 20, stripes)), 30, 20, false, false},
        {"png, interlaced: shrunk as its passes come", bytesOf(generatedPng(30, 20, stripes, true)), 30, 20,
            true, false},
        {"gif, the screen", bytesOf(gif), 320, 200, false, true},
    };
    for (const Case& c : cases) {
        const auto cost = ImageCodec::admit(c.bytes);
        ASSERT_TRUE(cost) << c.name << ": " << cost.error().message;
        EXPECT_EQ(cost->size.width, c.width) << c.name;
        EXPECT_EQ(cost->size.height, c.height) << c.name;
        EXPECT_EQ(cost->interlaced, c.interlaced) << c.name;
        const auto size = ImageCodec::pixelSize(c.bytes);
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(size->width, c.width) << c.name;
        EXPECT_EQ(size->height, c.height) << c.name;
        EXPECT_EQ(ImageCodec::decodesWhole(*cost, 100), c.decodesWholeAtAHundredPixels) << c.name;
        EXPECT_FALSE(ImageCodec::decodesWhole(*cost, cost->size.count()))
            << c.name << ": the result is whole";
    }
}

// The work watcher said it heard of every decode but heard of admits: a web page read each
// header on the main thread, and the watcher counted a decode there. Refusals are returned, not
// logged: the caller names the picture in its one line.
TEST(ImageCodecTests, TheWorkWatcherHearsOfDecodesNotOfAdmits) {
    const std::string png = plainPng(40, 30, 1, 2, 3);
    const std::vector<uint8_t> bytes(png.begin(), png.end());
    const std::string gifText("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff\x2c\x00\x00\x00\x00"
                              "\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
        35);
    const std::vector<uint8_t> gif(gifText.begin(), gifText.end());
    std::vector<int64_t> heard;
    ImageCodec::setWorkWatcher(
        [&](ImageCodec::Format, const ImageCodec::PixelSize& size) { heard.push_back(size.count()); });
    testing::internal::CaptureStderr();
    const auto cost = ImageCodec::admit(bytes);
    ASSERT_TRUE(cost);
    EXPECT_TRUE(heard.empty()) << "an admit is no decode";
    EXPECT_TRUE(ImageCodec::decode(bytes));
    EXPECT_TRUE(ImageCodec::decode(bytes, 100));
    EXPECT_TRUE(ImageCodec::decodeAdmitted(bytes, *cost, 100));
    EXPECT_TRUE(ImageCodec::decodeGifFrames(gif));
    EXPECT_FALSE(ImageCodec::decode(bytes, {.maxPixels = 100}));
    EXPECT_FALSE(ImageCodec::decode(std::vector<uint8_t>(40, 'x')));
    const std::string log = testing::internal::GetCapturedStderr();
    ImageCodec::setWorkWatcher(nullptr);
    EXPECT_EQ(heard, (std::vector<int64_t> {1200, 1200, 1200, 1}))
        << "one for each decode, none for refusals";
    EXPECT_EQ(log, "");
}

// Only a JPEG of several scans keeps its coefficients: 4:2:0 sampling rounds the blocks of the
// brightness up to pairs (126 x 88) and keeps two colour planes of 63 x 44 blocks, 128 bytes each.
TEST(ImageCodecTests, AdmittedPicturesReportWhatTheyCost) {
    auto progressive = ImageCodec::admit(progressiveJpeg(1000, 700));
    ASSERT_TRUE(progressive) << progressive.error().message;
    EXPECT_EQ(progressive->format, ImageCodec::Format::JPEG);
    EXPECT_EQ(progressive->size.width, 1000);
    EXPECT_EQ(progressive->size.height, 700);
    EXPECT_EQ(progressive->coefficientBytes, (126 * 88 + 2 * 63 * 44) * 128);
    auto baseline = ImageCodec::admit(jpegOf({1000, 700}, {1, 2, 3}));
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->coefficientBytes, 0);
    const std::string png = plainPng(300, 200, 1, 2, 3);
    auto picture = ImageCodec::admit(std::span(reinterpret_cast<const uint8_t*>(png.data()), png.size()));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->format, ImageCodec::Format::PNG);
    EXPECT_EQ(picture->size.count(), 300 * 200);
}

// What slips past the header check stops at libjpeg's own memory limit, cleanly: a progressive
// picture asks for its coefficients at once, a baseline one decodes within a few rows.
TEST(ImageCodecTests, LibjpegStopsAtItsMemoryLimit) {
    const int64_t limit = 1 << 20;
    const auto progressive = progressiveJpeg(1024, 1024); // 3 MiB of coefficients
    auto stopped
        = ImageCodec::formats::decodeJPEG(progressive, CGImage::kMaxPixels, CGImage::kMaxPixels, limit);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "jpeg: needs more than 1 MiB to decode");
    EXPECT_TRUE(ImageCodec::isRefusedForCost(stopped.error()));
    auto baseline = ImageCodec::formats::decodeJPEG(
        jpegOf({1024, 1024}, {9, 8, 7}), CGImage::kMaxPixels, CGImage::kMaxPixels, limit);
    ASSERT_TRUE(baseline) << baseline.error().message;
    EXPECT_EQ(baseline->bitmap->width(), 1024);
    auto underTheDefault = ImageCodec::decode(progressive);
    ASSERT_TRUE(underTheDefault) << underTheDefault.error().message;
}

// A picture of more pixels than allowed decodes shrunk by a whole factor, each square averaged,
// the squares at the right and bottom edges from the pixels they hold.
TEST(ImageCodecTests, PicturesDecodeShrunkToAPixelCount) {
    // Black and white columns: squares of two columns average to grey.
    const auto stripes = [](int width) {
        return [width](int, uint8_t* rgba) {
            for (int x = 0; x < width; ++x, rgba += 4) {
                rgba[0] = rgba[1] = rgba[2] = x % 2 ? 255 : 0;
                rgba[3] = 255;
            }
        };
    };
    const std::string huge = plainPng(6324, 6324, 255, 0, 0);
    const std::string photo48 = plainPng(8000, 6000, 0, 255, 0); // more than one bitmap holds
    const std::string striped = generatedPng(301, 201, stripes(301));
    const std::string interlaced = generatedPng(301, 201, stripes(301), true);
    const std::string interlacedLarge = generatedPng(
        5000, 4000,
        [](int, uint8_t* rgba) {
            for (int x = 0; x < 5000; ++x, rgba += 4) {
                rgba[0] = rgba[3] = 255;
                rgba[1] = rgba[2] = 0;
            }
        },
        true);
    ASSERT_GT(5000 * 4000, ImageCodec::kMaxWholeDecodePixels);
    const std::string seeThrough = plainPng(400, 300, 0, 0, 255, 128);
    const auto photo = jpegOf({4000, 3000}, {200, 100, 50});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t maxPixels;
        int width, height;
        uint32_t first, last; // pixels at the top left and bottom right
    };
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const Case cases[] = {
        {"6324 square into 20 x 20", bytesOf(huge), 400, 20, 20, 0xffff0000, 0xffff0000},
        {"48 MP tenfold smaller", bytesOf(photo48), 480'000, 800, 600, 0xff00ff00, 0xff00ff00},
        {"stripes halved", bytesOf(striped), 151 * 101, 151, 101, 0xff808080, 0xff000000},
        {"interlaced stripes halved", bytesOf(interlaced), 151 * 101, 151, 101, 0xff808080, 0xff000000},
        {"interlaced, more than is ever decoded whole", bytesOf(interlacedLarge), 400, 22, 18, 0xffff0000,
            0xffff0000},
        {"half transparent, premultiplied", bytesOf(seeThrough), 1200, 40, 30, 0x80000080, 0x80000080},
        {"fits: as it is", bytesOf(striped), 301 * 201, 301, 201, 0xff000000, 0xff000000},
        {"jpeg by libjpeg's eighth, then halved", photo, 100'000, 250, 188, 0, 0},
    };
    for (const Case& c : cases) {
        auto decoded = ImageCodec::decode(c.bytes, c.maxPixels);
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        const CGImage& bitmap = *decoded->bitmap;
        EXPECT_EQ(bitmap.width(), c.width) << c.name;
        EXPECT_EQ(bitmap.height(), c.height) << c.name;
        EXPECT_LE(int64_t(bitmap.width()) * bitmap.height(), c.maxPixels) << c.name;
        // The decode says what it shrank from, as the header does.
        const auto whole = ImageCodec::pixelSize(c.bytes);
        ASSERT_TRUE(whole) << c.name;
        EXPECT_EQ(decoded->wholeSize.width, whole->width) << c.name;
        EXPECT_EQ(decoded->wholeSize.height, whole->height) << c.name;
        if (c.first == 0) { // a JPEG's colours come near
            EXPECT_NEAR(int(redOf(bitmap.pixelAt(5, 5))), 200, 4) << c.name;
            EXPECT_NEAR(int(blueOf(bitmap.pixelAt(5, 5))), 50, 4) << c.name;
            continue;
        }
        EXPECT_EQ(bitmap.pixelAt(0, 0), c.first) << c.name;
        EXPECT_EQ(bitmap.pixelAt(bitmap.width() - 1, bitmap.height() - 1), c.last) << c.name;
    }
}

TEST(ImageCodecTests, ShrunkDecodingRefusesWhatItCannotReadOrHold) {
    const std::string huge = plainPng(6324, 6324, 255, 0, 0);
    std::vector<uint8_t> cut(huge.begin(), huge.begin() + long(huge.size() / 2));
    // A bitmap file header claiming 5000 x 5000 pixels: decoded whole, it would take 100 MB.
    std::vector<uint8_t> bmp(54, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    bmp[14] = 40;
    bmp[18] = bmp[22] = 0x88;
    bmp[19] = bmp[23] = 0x13;
    bmp[26] = 1;
    bmp[28] = 32;
    // A PNG header beyond the bitmap cap: 30000 x 30000.
    std::vector<uint8_t> vast(huge.begin(), huge.begin() + 33);
    vast[16] = vast[20] = 0;
    vast[17] = vast[21] = 0;
    vast[18] = vast[22] = 0x75;
    vast[19] = vast[23] = 0x30;
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {cut, "png: the data ends before the picture does"},
        {bmp, "bmp: too large to decode whole"},
        {vast, "png: too large (30000 x 30000, more than 160000000 pixels)"},
        {std::vector<uint8_t>(40, 'x'), "unknown image format"},
    };
    for (const auto& [bytes, message] : cases) {
        auto decoded = ImageCodec::decode(bytes, 10'000);
        ASSERT_FALSE(decoded) << message;
        EXPECT_EQ(decoded.error().message, message);
    }
}

} // namespace

// A picture shown small is refused from its header beyond the caller's source budget, whatever its
// format; within it, it decodes towards the shown size, and what is decoded whole before the
// shrink never passes that budget.
TEST(ImageCodecTests, ShownSmallRefusesFromTheHeaderWhatPassesTheSourceBudget) {
    auto bytesOf = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const auto striped = [](int width) {
        return [width](int, uint8_t* rgba) {
            for (int x = 0; x < width; ++x, rgba += 4) {
                rgba[0] = rgba[1] = rgba[2] = x % 2 ? 255 : 0;
                rgba[3] = 255;
            }
        };
    };
    const auto fileBytes = [](const char* name) {
        std::ifstream in(std::string(ZEPA_TEST_DATA_DIR) + "/malformed/" + name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    constexpr int64_t kSource = 1'000'000;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string refusal; // empty: decodes within 10 000 pixels, this wide
        int width {0};
    };
    const Case cases[] = {
        {"png of 6324 square", fileBytes("packet-icon-6324x6324.png"),
            "png: too large (6324 x 6324, more than 1000000 pixels)"},
        {"interlaced png just over", bytesOf(generatedPng(1001, 1000, striped(1001), true)),
            "png: too large (1001 x 1000, more than 1000000 pixels)"},
        {"jpeg libjpeg could scale", jpegOf({1001, 1000}, {200, 100, 50}),
            "jpeg: too large (1001 x 1000, more than 1000000 pixels)"},
        {"png at the budget", bytesOf(plainPng(1000, 1000, 0, 255, 0)), "", 100},
        {"interlaced png at the budget", bytesOf(generatedPng(1000, 1000, striped(1000), true)), "", 100},
        {"jpeg at the budget: libjpeg's eighth, halved", jpegOf({1000, 1000}, {200, 100, 50}), "", 63},
    };
    for (const Case& c : cases) {
        auto decoded = ImageCodec::decode(c.bytes, 10'000, kSource);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(decoded) << c.name;
            EXPECT_EQ(decoded.error().message, c.refusal) << c.name;
            continue;
        }
        ASSERT_TRUE(decoded) << c.name << ": " << decoded.error().message;
        EXPECT_LE(int64_t(decoded->bitmap->width()) * decoded->bitmap->height(), 10'000) << c.name;
        EXPECT_EQ(decoded->bitmap->width(), c.width) << c.name;
    }
}

TEST(ImageCodecTests, FastPngDecodesToTheSamePixelsAsTheSmallOne) {
    std::vector<uint32_t> pixels;
    for (int i = 0; i < 12 * 7; ++i) {
        uint32_t alpha = (i % 3 == 0) ? 0u : (i % 3 == 1 ? 0x80u : 0xffu);
        uint32_t level = std::min<uint32_t>(alpha, static_cast<uint32_t>(i * 3));
        pixels.push_back(alpha << 24 | level << 16 | (level / 2) << 8 | (alpha - level / 3));
    }
    auto bitmap = CGImage::createWithPixels(pixels, 12, 7);
    ASSERT_TRUE(bitmap);
    auto small = ImageCodec::encodePNG(*bitmap);
    auto fast = ImageCodec::encodePNG(*bitmap, ImageCodec::PNGCompression::Fast);
    ASSERT_TRUE(small && fast);
    auto a = ImageCodec::decode(*small);
    auto b = ImageCodec::decode(*fast);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->bitmap->width(), 12);
    ASSERT_EQ(b->bitmap->width(), 12);
    ASSERT_EQ(b->bitmap->height(), 7);
    for (int i = 0; i < 12 * 7; ++i)
        EXPECT_EQ(a->bitmap->pixels()[i], b->bitmap->pixels()[i]) << i;
}

// An interlaced PNG was decoded whole before it was shrunk, 64 MB for 4000 x 4000 however small
// it was shown. Its passes now go straight to their squares: the result is the one its rows in
// order give, at every size and factor, edges and transparency too.
TEST(ImageCodecTests, AnInterlacedPngShrinksToWhatItsRowsInOrderGive) {
    const auto pattern = [](int width) {
        return [width](int y, uint8_t* rgba) {
            for (int x = 0; x < width; ++x, rgba += 4) {
                rgba[0] = uint8_t(x * 37 + y * 11);
                rgba[1] = uint8_t(x * 5 + y * 71);
                rgba[2] = uint8_t(x ^ y);
                rgba[3] = uint8_t(255 - (x + y) % 97);
            }
        };
    };
    const struct Case {
        int width, height;
        int64_t maxPixels;
    } cases[] = {{2, 2, 1}, {9, 3, 4}, {37, 23, 100}, {301, 201, 5000}, {640, 480, 300}, {100, 100, 1}};
    for (const Case& c : cases) {
        const std::string rows = generatedPng(c.width, c.height, pattern(c.width));
        const std::string passes = generatedPng(c.width, c.height, pattern(c.width), true);
        const auto expected = ImageCodec::decode(std::vector<uint8_t>(rows.begin(), rows.end()), c.maxPixels);
        const auto decoded
            = ImageCodec::decode(std::vector<uint8_t>(passes.begin(), passes.end()), c.maxPixels);
        ASSERT_TRUE(expected && decoded) << c.width << " x " << c.height;
        const CGImage &a = *expected->bitmap, &b = *decoded->bitmap;
        ASSERT_EQ(a.width(), b.width()) << c.width << " x " << c.height;
        ASSERT_EQ(a.height(), b.height()) << c.width << " x " << c.height;
        EXPECT_LE(int64_t(b.width()) * b.height(), c.maxPixels);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                differing += a.pixelAt(x, y) != b.pixelAt(x, y);
        EXPECT_EQ(differing, 0) << c.width << " x " << c.height << " into " << c.maxPixels;
    }
}

// A GIF was counted by its screen: one of 25 KB with a 10 x 10 screen and one frame of 6000 x 6000
// counted 100 pixels, and every decode held the frame's 36 million before it read a pixel. Every
// frame's header is read now: a frame larger than the screen counts, on every decode, and one past
// the caller's budget is refused before any of it is decoded (the watcher hears of no decode).
TEST(ImageCodecTests, AGifCountsItsLargestFrameWhereItPassesTheScreen) {
    using testsupport::generatedGif;
    const auto bytesOf
        = [](const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); };
    const std::string hugeFrame = generatedGif(10, 10, {{.width = 6000, .height = 6000}});
    ASSERT_LT(hugeFrame.size(), 30'000u);
    const std::string laterFrame
        = generatedGif(10, 10, {{.width = 10, .height = 10}, {.width = 3000, .height = 2000, .colour = 1}});
    const std::string farOff
        = generatedGif(10, 10, {{.left = 60000, .top = 60000, .width = 2000, .height = 2000, .colour = 2}});
    std::string cut = generatedGif(10, 10, {{.width = 2000, .height = 1500}});
    cut.resize(50);
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t frameWidth, frameHeight;
        int frames;
    } cases[] = {
        {"one frame of 6000 x 6000", bytesOf(hugeFrame), 6000, 6000, 1},
        {"a small frame, then a large one", bytesOf(laterFrame), 3000, 2000, 2},
        {"a frame far off the screen", bytesOf(farOff), 2000, 2000, 1},
        {"cut short after its frame's header", bytesOf(cut), 2000, 1500, 1},
    };
    std::vector<int64_t> heard;
    ImageCodec::setWorkWatcher(
        [&](ImageCodec::Format, const ImageCodec::PixelSize& size) { heard.push_back(size.count()); });
    for (const Case& c : cases) {
        const auto cost = ImageCodec::admit(c.bytes);
        ASSERT_TRUE(cost) << c.name;
        EXPECT_EQ(cost->size.count(), 100) << c.name;
        EXPECT_EQ(cost->largestFrame.width, c.frameWidth) << c.name;
        EXPECT_EQ(cost->largestFrame.height, c.frameHeight) << c.name;
        EXPECT_EQ(cost->frames, c.frames) << c.name;
        const int64_t framePixels = c.frameWidth * c.frameHeight;
        EXPECT_EQ(cost->sourcePixels(), framePixels) << c.name;
        EXPECT_TRUE(ImageCodec::decodesWhole(*cost, 100)) << c.name;

        const std::string refusal = "gif: a frame too large (" + std::to_string(c.frameWidth) + " x "
            + std::to_string(c.frameHeight) + " on a screen of 10 x 10, more than 1000000 pixels)";
        const auto shownSmall = ImageCodec::decode(c.bytes, 100, 1'000'000);
        ASSERT_FALSE(shownSmall) << c.name;
        EXPECT_EQ(shownSmall.error().message, refusal) << c.name;
        const auto limited = ImageCodec::decode(c.bytes, {.maxPixels = 1'000'000});
        ASSERT_FALSE(limited) << c.name;
        EXPECT_EQ(limited.error().message, refusal) << c.name;
        const auto animation = ImageCodec::decodeGifFrames(c.bytes, 1'000'000);
        ASSERT_FALSE(animation) << c.name;
        EXPECT_EQ(animation.error().message, refusal) << c.name;
    }
    // Past what any decode holds whole before it shrinks: refused before it is read.
    const auto page = ImageCodec::decode(bytesOf(hugeFrame), 100);
    ImageCodec::setWorkWatcher(nullptr);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().message, "gif: too large to decode whole");
    EXPECT_EQ(heard, (std::vector<int64_t> {100})) << "only the last decode started, and refused at once";
}

// Every frame of an animation was kept whole however small it was shown. Kept frames are shrunk,
// all by one factor, towards the size asked for a frame and towards their share of the total.
TEST(ImageCodecTests, AnimationFramesAreKeptShrunk) {
    std::vector<testsupport::GifFrameSpec> specs;
    for (int i = 0; i < 4; ++i)
        specs.push_back({.width = 1000, .height = 1000, .colour = i, .delay = 5 * (i + 1)});
    const std::string file = testsupport::generatedGif(1000, 1000, specs);
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    const struct Case {
        const char* name;
        ImageCodec::KeptFrames kept;
        int side;
    } cases[] = {
        {"whole", {}, 1000},
        {"towards a frame's pixels", {.framePixels = 300'000}, 500},
        {"towards a share of the total", {.framePixels = 300'000, .totalPixels = 600'000}, 334},
        {"the total alone", {.totalPixels = 40'000}, 100},
    };
    for (const Case& c : cases) {
        const auto frames = ImageCodec::decodeGifFrames(bytes, 4'000'000, c.kept);
        ASSERT_TRUE(frames) << c.name;
        ASSERT_EQ(frames->size(), 4u) << c.name;
        for (int i = 0; i < 4; ++i) {
            const CGImage& bitmap = *(*frames)[size_t(i)].bitmap;
            EXPECT_EQ(bitmap.width(), c.side) << c.name;
            EXPECT_EQ(bitmap.height(), c.side) << c.name;
            EXPECT_EQ(bitmap.pixelAt(c.side - 1, c.side - 1), testsupport::generatedGifPixel(i)) << c.name;
            EXPECT_DOUBLE_EQ((*frames)[size_t(i)].scale, c.side / 1000.0) << c.name;
            EXPECT_DOUBLE_EQ((*frames)[size_t(i)].delay, 0.05 * (i + 1)) << c.name;
        }
    }
}

// Each frame of an animation kept shrunk was painted on the whole canvas and the whole canvas
// shrunk again: a shop icon of 23 KB, a 2000 x 2000 canvas and 1,000 frames of one pixel, took
// about 10 s (bench_web_images decodes one). Only the squares under a frame are averaged again
// now; what a frame keeps is still the whole canvas shrunk, whatever earlier frames left behind.
TEST(ImageCodecTests, FramesKeptShrunkAreTheirWholeCanvasShrunkWhateverTheFramesLeave) {
    const std::vector<testsupport::GifFrameSpec> specs {
        {.width = 10, .height = 7, .colour = 0},
        {.left = 4, .top = 1, .width = 3, .height = 2, .colour = 1, .disposal = 2},
        {.left = 8, .top = 5, .width = 4, .height = 4, .colour = 2, .disposal = 3}, // past a corner
        {.left = 1, .top = 0, .width = 1, .height = 1, .colour = 3, .disposal = 3},
        {.left = 2, .top = 2, .width = 5, .height = 4, .colour = 2, .disposal = 2},
        {.left = 30, .top = 30, .width = 2, .height = 2, .colour = 1}, // beside the canvas
        {.left = 5, .top = 3, .width = 2, .height = 3, .colour = 3},
    };
    const std::string file = testsupport::generatedGif(10, 7, specs);
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    const auto whole = ImageCodec::decodeGifFrames(bytes);
    // Squares of 3 x 3, cut short along the right and bottom edges.
    const auto kept
        = ImageCodec::decodeGifFrames(bytes, ImageCodec::kMaxAnimationPixels, {.framePixels = 12});
    ASSERT_TRUE(whole && kept);
    ASSERT_EQ(whole->size(), specs.size());
    ASSERT_EQ(kept->size(), specs.size());
    // What the frames leave: the second's rectangle cleared, the third's put back as it was.
    EXPECT_EQ((*whole)[3].bitmap->pixelAt(5, 1), 0u);
    EXPECT_EQ((*whole)[3].bitmap->pixelAt(9, 6), testsupport::generatedGifPixel(0));
    EXPECT_EQ((*whole)[4].bitmap->pixelAt(1, 0), testsupport::generatedGifPixel(0));
    for (size_t i = 0; i < specs.size(); ++i) {
        const CGImage& canvas = *(*whole)[i].bitmap;
        const auto expected
            = ImageCodec::formats::shrunk(canvas.pixels(), canvas.width(), canvas.height(), 3);
        const CGImage& frame = *(*kept)[i].bitmap;
        ASSERT_EQ(frame.width(), 4) << i;
        ASSERT_EQ(frame.height(), 3) << i;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(frame.pixelAt(x, y), expected->pixelAt(x, y))
                    << "frame " << i << " at " << x << ", " << y;
    }

    // Such a shop icon keeps every frame, each within its share of two stills of the cell.
    std::vector<testsupport::GifFrameSpec> dots;
    for (int i = 0; i < int(ImageCodec::kMaxGifFrames); ++i)
        dots.push_back({.left = (i * 37) % 2000, .top = (i * 53) % 2000, .colour = i % 4});
    const std::string icon = testsupport::generatedGif(2000, 2000, dots);
    EXPECT_LT(icon.size(), 30'000u);
    const std::vector<uint8_t> iconBytes(icon.begin(), icon.end());
    const auto frames = ImageCodec::decodeGifFrames(iconBytes, 4'000'000, {409'600, 819'200});
    ASSERT_TRUE(frames);
    EXPECT_EQ(frames->size(), ImageCodec::kMaxGifFrames);
    EXPECT_EQ(frames->back().bitmap->width(), 28) << "819 pixels a frame at most";
    EXPECT_EQ(frames->back().bitmap->height(), 28);
}
