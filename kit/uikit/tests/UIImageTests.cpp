/*
 * Exercises UIImage and the image codec beneath it. The tests cover ARGB round trips through PNG
 * and JPEG, GIF and BMP decoding, and size probing from headers. They also cover refusal of broken
 * or oversized files, named-image lookup with its scale suffix, cache and tall-screen variants,
 * and drawing with orientation and stretchable caps. Fixtures are built in memory: GIFs through
 * giflib with an output callback, BMPs and an empty-scan JPEG by hand. Some are then patched byte
 * by byte to claim huge sizes. Tests that point the main bundle at a temporary directory, or
 * change the cache or tall-screen switches, set them back at their end.
 */
#include "tests/support/AddressSpaceLimit.h"

#include "kit/foundation/NSBundle.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/uikit/ImageDrawing.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "tests/support/TempDir.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Wraps ARGB bytes, alpha first, as a scale-1 image with the given orientation.
std::shared_ptr<UIImage> imageFromARGB(const std::vector<uint8_t>& argb, int width, int height,
    UIImageOrientation orientation = UIImageOrientation::Up) {
    return UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), width, height), 1, orientation);
}

// The buffer is sized from the bitmap's pixel width and height, not the oriented point size.
std::vector<uint8_t> argbOf(const UIImage& image) {
    std::vector<uint8_t> out(size_t(image.cgImage()->width()) * image.cgImage()->height() * 4);
    image.cgImage()->copyARGB(out.data());
    return out;
}

// An opaque test pattern whose every pixel differs.
std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> argb(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &argb[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // Alpha is 255, red and green step by 40 per column and row, and blue is 100 + x + y.
            p[0] = 255;
            p[1] = uint8_t(x * 40);
            p[2] = uint8_t(y * 40);
            p[3] = uint8_t(100 + x + y);
        }
    }
    return argb;
}

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Collects giflib's encoded output in memory; EGifOpen stores the writer as the file's UserData,
// which the callback reads back.
struct GifWriter {
    std::vector<uint8_t> bytes;
    static int write(GifFileType* file, const GifByteType* data, int length) {
        auto* self = static_cast<GifWriter*>(file->UserData);
        self->bytes.insert(self->bytes.end(), data, data + length);
        return length;
    }
};

// Two 2 x 1 frames over a 4-colour table: red/green, then blue/transparent, delays 10 and 20.
std::vector<uint8_t> twoFrameGif() {
    GifWriter writer;
    int error = 0;
    GifFileType* file = EGifOpen(&writer, GifWriter::write, &error);
    GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colors);
    EGifPutScreenDesc(file, 2, 1, 2, 0, map);
    GifByteType frames[2][2] = {{0, 1}, {2, 3}};
    for (int i = 0; i < 2; ++i) {
        // Delays are in hundredths of a second, 10 then 20, and only the second frame marks index
        // 3 as transparent.
        GraphicsControlBlock gcb {
            DISPOSAL_UNSPECIFIED, false, 10 * (i + 1), i == 1 ? 3 : NO_TRANSPARENT_COLOR};
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, ext);
        EGifPutImageDesc(file, 0, 0, 2, 1, false, nullptr);
        EGifPutLine(file, frames[i], 2);
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return writer.bytes;
}

// Writes a 24-bit uncompressed BMP: a 14-byte file header and a 40-byte info header, then rows
// padded to a multiple of four bytes. A positive height means bottom-up rows, so the caller
// supplies the bottom row first. For width 1 the stride is (3 + 3) / 4 * 4 = 4, one padding byte
// per row.
std::vector<uint8_t> bmp24(int width, int height, const std::vector<uint8_t>& bgrBottomUp) {
    int stride = (width * 3 + 3) / 4 * 4;
    std::vector<uint8_t> b(54, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, uint32_t(54 + stride * height));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x)
            b.push_back(bgrBottomUp[size_t(y * width * 3 + x)]);
        for (int p = width * 3; p < stride; ++p)
            b.push_back(0);
    }
    return b;
}

// Bitwise reflected CRC-32, the checksum PNG chunks carry, used to re-sign a patched header so
// that only the claimed size is wrong.
uint32_t crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

} // namespace

TEST(UIImageTests, IdentityRoundTripKeepsEveryByte) {
    // Colour above alpha, such as 200 under alpha 10, must come back unchanged from the plain
    // round trip.
    std::vector<uint8_t> argb = {10, 200, 255, 3, 0, 9, 9, 9, 255, 1, 2, 3, 128, 64, 32, 16};
    auto image = imageFromARGB(argb, 2, 2);
    EXPECT_EQ(argbOf(*image), argb);
    EXPECT_EQ(image->size(), CGSizeMake(2, 2));
}

TEST(UIImageTests, SizeFollowsOrientationAndScale) {
    auto bitmap = CGImage::createWithARGB(pattern(4, 2).data(), 4, 2);
    // Right at scale 2 swaps 4 x 2 to 2 x 4 and halves it to 1 x 2 points; DownMirrored keeps the
    // sides.
    EXPECT_EQ(UIImage::imageWithCGImage(bitmap, 2, UIImageOrientation::Right)->size(), CGSizeMake(1, 2));
    EXPECT_EQ(
        UIImage::imageWithCGImage(bitmap, 1, UIImageOrientation::DownMirrored)->size(), CGSizeMake(4, 2));
}

TEST(UIImageTests, PngRoundTripAndClampOfColourAboveAlpha) {
    std::vector<uint8_t> argb = {255, 1, 2, 3, 0, 0, 0, 0, 128, 64, 0, 128, 128, 200, 0, 0};
    auto png = UIImagePNGRepresentation(*imageFromARGB(argb, 2, 2));
    ASSERT_FALSE(png.empty());
    auto decoded = UIImage::imageWithData(png);
    ASSERT_TRUE(decoded);
    auto back = argbOf(*decoded);
    // The first two pixels, one opaque and one all zero, come back byte for byte; the
    // half-transparent pixel may shift by one.
    EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 8),
        std::vector<uint8_t>(argb.begin(), argb.begin() + 8));
    EXPECT_EQ(back[8], 128);
    EXPECT_NEAR(back[9], 64, 1);
    EXPECT_NEAR(back[11], 128, 1);
    // Red 200 over alpha 128 is not premultiplied: it saturates to full red, never wraps.
    EXPECT_EQ(back[12], 128);
    EXPECT_EQ(back[13], 128);
}

TEST(UIImageTests, JpegCarriesOrientationAndQuality) {
    auto image = imageFromARGB(pattern(8, 4), 8, 4, UIImageOrientation::Right);
    auto high = UIImageJPEGRepresentation(*image, 0.9);
    auto low = UIImageJPEGRepresentation(*image, 0.1);
    ASSERT_FALSE(high.empty());
    // Lower quality must give fewer bytes, and the orientation travels in the file: the bitmap
    // stays 8 wide while the size reads 4 x 8.
    EXPECT_LT(low.size(), high.size());
    auto decoded = UIImage::imageWithData(high);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->imageOrientation(), UIImageOrientation::Right);
    EXPECT_EQ(decoded->cgImage()->width(), 8);
    EXPECT_EQ(decoded->size(), CGSizeMake(4, 8));
    auto back = argbOf(*decoded);
    EXPECT_EQ(back[0], 255);
    EXPECT_NEAR(back[3], 100, 25);
}

TEST(UIImageTests, GifFirstFrameAndAnimatedFrames) {
    auto gif = twoFrameGif();
    auto first = UIImage::imageWithData(gif);
    ASSERT_TRUE(first);
    EXPECT_EQ(argbOf(*first), (std::vector<uint8_t> {255, 255, 0, 0, 255, 0, 255, 0}));
    auto frames = UIImage::animatedFramesWithGIFData(gif);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_DOUBLE_EQ(frames[0].delay, 0.1);
    EXPECT_DOUBLE_EQ(frames[1].delay, 0.2);
    // The transparent index leaves the first frame's green showing through.
    EXPECT_EQ(argbOf(*frames[1].image), (std::vector<uint8_t> {255, 0, 0, 255, 255, 0, 255, 0}));
}

TEST(UIImageTests, BmpBottomUpRows) {
    // Bottom row blue, top row red (BGR bytes).
    auto bmp = bmp24(1, 2, {255, 0, 0, 0, 0, 255});
    auto image = UIImage::imageWithData(bmp);
    ASSERT_TRUE(image);
    EXPECT_EQ(argbOf(*image), (std::vector<uint8_t> {255, 255, 0, 0, 255, 0, 0, 255}));
}

TEST(UIImageTests, PixelSizeComesFromTheHeaderOfEachFormat) {
    // The orientation is written ahead of the frame header, so the size reader must step over that
    // segment; the expected size is the stored 7 x 3, not the oriented one.
    auto exif
        = UIImageJPEGRepresentation(*imageFromARGB(pattern(7, 3), 7, 3, UIImageOrientation::Right), 0.9);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int64_t width, height; // 0: no size
    } cases[] = {
        {"png", UIImagePNGRepresentation(*imageFromARGB(pattern(5, 3), 5, 3)), 5, 3},
        {"jpeg after its exif segment", exif, 7, 3},
        {"gif canvas", twoFrameGif(), 2, 1},
        {"bmp bottom-up", bmp24(1, 2, {255, 0, 0, 0, 0, 255}), 1, 2},
        {"jpeg cut before its frame header", std::vector<uint8_t>(exif.begin(), exif.begin() + 20), 0, 0},
        {"png without its header chunk", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}, 0, 0},
        {"no picture", {1, 2, 3}, 0, 0},
    };
    for (const auto& c : cases) {
        const auto size = ImageCodec::pixelSize(c.bytes);
        ASSERT_EQ(size.has_value(), c.width > 0) << c.what;
        if (!size) continue;
        EXPECT_EQ(size->width, c.width) << c.what;
        EXPECT_EQ(size->height, c.height) << c.what;
    }
}

TEST(UIImageTests, BrokenTruncatedAndOversizedFilesAnswerNil) {
    auto png = UIImagePNGRepresentation(*imageFromARGB(pattern(16, 16), 16, 16));
    auto jpeg = UIImageJPEGRepresentation(*imageFromARGB(pattern(16, 16), 16, 16), 0.9);
    auto gif = twoFrameGif();

    auto hugePng = png; // IHDR claims 30000 x 30000, with a valid checksum
    // Bytes 16 to 19 are the IHDR width, after the 8-byte signature, 4-byte length and 4-byte
    // type; the same four bytes are then copied into the height. The CRC covers the type and 13
    // data bytes from offset 12 and is written big-endian at 29.
    hugePng[16] = 0, hugePng[17] = 0, hugePng[18] = 0x75, hugePng[19] = 0x30;
    std::memcpy(&hugePng[20], &hugePng[16], 4);
    uint32_t crc = crc32(&hugePng[12], 17);
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = uint8_t(crc >> (24 - 8 * i));

    auto hugeJpeg = jpeg; // the frame header claims 65000 x 65000
    // Offsets 5 to 8 after the frame marker are the big-endian height and width, patched as in the
    // codec tests.
    for (size_t i = 2; i + 9 < hugeJpeg.size(); ++i) {
        if (hugeJpeg[i] == 0xFF && hugeJpeg[i + 1] == 0xC0) {
            hugeJpeg[i + 5] = hugeJpeg[i + 7] = 0xFD;
            hugeJpeg[i + 6] = hugeJpeg[i + 8] = 0xE8;
            break;
        }
    }
    auto hugeGif = gif;
    // Bytes 6 to 9 are the GIF screen's little-endian width and height, here both 0xFFFF.
    hugeGif[6] = hugeGif[7] = hugeGif[8] = hugeGif[9] = 0xFF;
    auto corruptJpeg = jpeg;
    // Everything from a third of the way in up to the last two bytes becomes 0xFF, so the file
    // still ends as it did.
    for (size_t i = jpeg.size() / 3; i < jpeg.size() - 2; ++i)
        corruptJpeg[i] = 0xFF;
    auto bmp = bmp24(4, 4, std::vector<uint8_t>(48, 7));
    // A 4 x 4 BMP has 12-byte rows and 48 pixel bytes; dropping the last 10 leaves the final row
    // short of what the header claims.
    auto truncatedBmp = std::vector<uint8_t>(bmp.begin(), bmp.end() - 10);

    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"empty", {}},
        {"random", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"png header only", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2))},
        {"oversized png", hugePng},
        {"truncated jpeg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
        {"oversized jpeg", hugeJpeg},
        {"gif header only", std::vector<uint8_t>(gif.begin(), gif.begin() + 13)},
        {"oversized gif", hugeGif},
        {"truncated bmp", truncatedBmp},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_FALSE(UIImage::imageWithData(bytes)) << name;
        // Every case must also yield no animation frames, GIF or not.
        EXPECT_TRUE(UIImage::animatedFramesWithGIFData(bytes).empty()) << name;
    }
    // A corrupt body may still decode as grey blocks, but it must come back without harm.
    (void)UIImage::imageWithData(corruptJpeg);
}

TEST(UIImageTests, ImageNamedTakesRetinaScaleAndSharesWhileHeld) {
    TempDir dir;
    writeFile(dir / "icon@2x.png", UIImagePNGRepresentation(*imageFromARGB(pattern(2, 4), 2, 4)));
    NSBundle::setMainBundlePath(dir.path());
    auto icon = UIImage::imageNamed("icon");
    // The name with the @2x suffix and extension resolves to the same file, and while the first
    // image is held the same object comes back.
    EXPECT_EQ(UIImage::imageNamed("icon@2x.png").get(), icon.get()); // shared while held
    ASSERT_TRUE(icon);
    // The @2x file gives scale 2, so the 2 x 4 bitmap measures 1 x 2 points; a missing name and a
    // path leaving the bundle both give null.
    EXPECT_EQ(icon->scale(), 2);
    EXPECT_EQ(icon->size(), CGSizeMake(1, 2));
    EXPECT_FALSE(UIImage::imageNamed("missing"));
    EXPECT_FALSE(UIImage::imageNamed("../icon"));
    NSBundle::setMainBundlePath(testBundleDir());
}

TEST(UIImageTests, ImageNamedKeepsDecodedPicturesWithinABudgetLeastRecentlyUsedOut) {
    TempDir dir;
    for (const char* name : {"a.png", "b.png", "c.png"})
        writeFile(dir / name, UIImagePNGRepresentation(*imageFromARGB(pattern(4, 4), 4, 4))); // 64 bytes
    NSBundle::setMainBundlePath(dir.path());
    // A 128-byte limit holds exactly two 4 x 4 pictures at 4 bytes a pixel. The weak pointers show
    // what the cache alone keeps alive once the test's handles are dropped.
    UIImage::setNamedImageCacheLimit(128);
    auto weakOf = [](const char* name) { return std::weak_ptr<UIImage>(UIImage::imageNamed(name)); };

    // Nobody holds them, yet redraws find them decoded.
    auto a = weakOf("a.png");
    auto b = weakOf("b.png");
    EXPECT_FALSE(a.expired());
    EXPECT_FALSE(b.expired());
    EXPECT_EQ(UIImage::imageNamed("a.png").get(), a.lock().get());
    // "a" was used last, so "b" makes room for "c".
    auto c = weakOf("c.png");
    EXPECT_FALSE(a.expired());
    EXPECT_TRUE(b.expired());
    EXPECT_FALSE(c.expired());
    EXPECT_LE(UIImage::namedImageCacheBytes(), 128u);

    // A file written anew under the same name is read again.
    writeFile(dir / "a.png", UIImagePNGRepresentation(*imageFromARGB(pattern(2, 1), 2, 1)));
    // The new file is 2 x 1, so width 2 proves the fresh bytes were decoded rather than the cached
    // 4 x 4 picture returned.
    auto replaced = UIImage::imageNamed("a.png");
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->cgImage()->width(), 2);

    // A picture larger than the whole budget is not kept once let go.
    UIImage::setNamedImageCacheLimit(32);
    // Under a 32-byte limit the 64-byte picture is dropped as soon as its only strong handle, the
    // temporary inside weakOf, goes away.
    EXPECT_TRUE(weakOf("b.png").expired());
    UIImage::setNamedImageCacheLimit(UIImage::kNamedImageCacheBudget);
    NSBundle::setMainBundlePath(testBundleDir());
}

TEST(UIImageTests, TallScreenCandidatesAndTheirOrder) {
    // Each file is a picture whose width tells which one loaded.
    struct Case {
        const char* what;
        std::vector<const char*> files; // written with widths 1, 2, 3, ...
        const char* asked;
        bool byFile; // imageWithContentsOfFile of <dir>/asked, else imageNamed(asked)
        int tallWidth; // width loaded on the tall screen
        int shortWidth; // width loaded otherwise
    };
    const Case cases[] = {
        {"name: -568h@2x before the extension", {"bg.png", "bg-568h@2x.png"}, "bg.png", false, 2, 1},
        {"name: -568h@2x.png appended", {"bg.png", "bg-568h@2x.png"}, "bg", false, 2, 1},
        {"name: a plain -568h is no candidate", {"bg.png", "bg-568h.png"}, "bg.png", false, 1, 1},
        {"name: -568h before the first @", {"bg@2x.png", "bg-568h@2x.png"}, "bg@2x.png", false, 2, 1},
        {"name: the first dot", {"a.b.png", "a-568h@2x.b.png"}, "a.b.png", false, 2, 1},
        {"name: the name as given without the tall file", {"bg.png"}, "bg.png", false, 1, 1},
        {"file: _ip5@2x first", {"bg.png", "bg-568h@2x.png", "bg_ip5@2x.png"}, "bg.png", true, 3, 1},
        {"file: then -568h@2x", {"bg.png", "bg-568h@2x.png"}, "bg.png", true, 2, 1},
        {"file: a plain -568h is no candidate", {"bg.png", "bg-568h.png"}, "bg.png", true, 1, 1},
        {"file: .png appended to a name without a dot", {"bg", "bg_ip5@2x.png"}, "bg", true, 2, 1},
        {"file: the first dot", {"a.b.png", "a-568h@2x.b.png"}, "a.b.png", true, 2, 1},
    };
    for (const auto& c : cases) {
        TempDir dir;
        int width = 0;
        for (const char* file : c.files) {
            ++width;
            writeFile(dir / file, UIImagePNGRepresentation(*imageFromARGB(pattern(width, 1), width, 1)));
        }
        NSBundle::setMainBundlePath(dir.path());
        for (bool tall : {true, false}) {
            UIImage::setPrefersTallScreenVariants(tall);
            auto image
                = c.byFile ? UIImage::imageWithContentsOfFile(dir / c.asked) : UIImage::imageNamed(c.asked);
            ASSERT_TRUE(image) << c.what;
            EXPECT_EQ(image->cgImage()->width(), tall ? c.tallWidth : c.shortWidth)
                << c.what << (tall ? " (tall)" : " (short)");
        }
        // Reset so the next case, and later tests, start on the short screen.
        UIImage::setPrefersTallScreenVariants(false);
    }
    NSBundle::setMainBundlePath(testBundleDir());
}

TEST(UIImageTests, DrawInRectAppliesOrientation) {
    // A 3 x 2 bitmap tagged Right shows as 2 x 3: bitmap column 0 becomes the top row, right to left.
    auto bitmapArgb = pattern(3, 2);
    auto image = imageFromARGB(bitmapArgb, 3, 2, UIImageOrientation::Right);
    UIGraphicsBeginImageContextWithOptions(image->size(), false, 1);
    image->drawInRect(CGRectMake(0, 0, 2, 3));
    auto upright = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(upright);
    ASSERT_EQ(upright->cgImage()->width(), 2);
    auto source = CGImage::createWithARGB(bitmapArgb.data(), 3, 2);
    // For y = 0, x = 0 takes source (0, 1) and x = 1 takes source (0, 0), so the top row reads
    // bitmap column 0 from the bottom up.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(upright->cgImage()->pixelAt(x, y), source->pixelAt(y, 1 - x)) << x << "," << y;
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

TEST(UIImageTests, AnimatedGifStopsAtTheMemoryBudget) {
    // A 4000 x 4000 screen with 1 x 1 frames: each frame holds a whole canvas, so only a few fit.
    auto gif = twoFrameGif();
    // The screen's little-endian width and height at bytes 6 to 9 become 4000 each, while the
    // frames keep their own small size.
    gif[6] = 0xA0, gif[7] = 0x0F, gif[8] = 0xA0, gif[9] = 0x0F;
    // The 13-byte header and 12-byte colour table are kept once. The body is both frames with
    // their extensions, without the trailing ';' terminator. It is repeated four times, giving
    // eight frames, before one terminator closes the file.
    std::vector<uint8_t> body(gif.begin() + 13 + 12, gif.end() - 1); // both frames with their extensions
    std::vector<uint8_t> many(gif.begin(), gif.begin() + 13 + 12);
    for (int i = 0; i < 4; ++i)
        many.insert(many.end(), body.begin(), body.end());
    many.push_back(';');
    auto frames = UIImage::animatedFramesWithGIFData(many);
    EXPECT_EQ(frames.size(), 4u); // 64M pixels / 16M a frame
    EXPECT_TRUE(UIImage::imageWithData(many));
}

TEST(UIImageTests, AnimatedGifStopsAtTheFrameCap) {
    // A 1 x 1 canvas costs almost nothing a frame, so the frame count is what bounds the work.
    GifWriter writer;
    int error = 0;
    GifFileType* file = EGifOpen(&writer, GifWriter::write, &error);
    GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(file, 1, 1, 1, 0, map);
    const size_t count = ImageCodec::kMaxGifFrames * 3;
    for (size_t i = 0; i < count; ++i) {
        // Frame i uses colour index i % 2, red or blue, so the colour of the last kept frame shows
        // which frames survived.
        GifByteType pixel = GifByteType(i % 2);
        EGifPutImageDesc(file, 0, 0, 1, 1, false, nullptr);
        EGifPutLine(file, &pixel, 1);
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);

    auto frames = ImageCodec::decodeGifFrames(writer.bytes);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), ImageCodec::kMaxGifFrames);
    EXPECT_EQ(frames->back().bitmap->pixelAt(0, 0), 0xFF0000FFu); // the last kept frame is blue
}

namespace {

// A progressive greyscale JPEG of the given size whose every scan is empty.
std::vector<uint8_t> jpegWithEmptyScans(int width, int height, int scans) {
    std::vector<uint8_t> out {0xFF, 0xD8};
    // Appends a marker segment whose big-endian length counts its own two length bytes plus the
    // payload.
    auto segment = [&](uint8_t marker, std::vector<uint8_t> payload) {
        const size_t length = payload.size() + 2;
        out.insert(out.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        out.insert(out.end(), payload.begin(), payload.end());
    };
    // The quantization table: one byte for 8-bit precision and table 0, then 64 entries of 1.
    std::vector<uint8_t> quantization(65, 1);
    quantization[0] = 0;
    segment(0xDB, quantization);
    // Byte 0 selects DC table 0, bytes 1 to 16 count codes by length, and byte 17 is the single
    // symbol.
    std::vector<uint8_t> huffman(18, 0);
    huffman[1] = 1; // one code of one bit, for symbol 0
    segment(0xC4, huffman);
    // A progressive frame header: 8-bit samples, big-endian height and width, one component with
    // id 1, sampling 1 by 1, and quantization table 0.
    segment(
        0xC2, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 1, 1, 0x11, 0});
    for (int i = 0; i < scans; ++i)
        segment(0xDA, {1, 1, 0, 0, 0, 0});
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace

TEST(UIImageTests, ProgressiveJpegWithEndlessScansIsRefused) {
    // A few empty scans are only a grey picture.
    auto few = ImageCodec::decode(jpegWithEmptyScans(16, 16, 5));
    ASSERT_TRUE(few);
    EXPECT_EQ(few->bitmap->width(), 16);

    // Ten thousand empty scans over a 6000 x 6000 picture, each a pass over the whole of it.
    auto endless = ImageCodec::decode(jpegWithEmptyScans(6000, 6000, 10000));
    // The refusal must name scans as its reason; a 64 x 64 picture with as many scans is refused
    // as well.
    ASSERT_FALSE(endless);
    EXPECT_NE(endless.error().message.find("scans"), std::string::npos) << endless.error().message;
    EXPECT_FALSE(UIImage::imageWithData(jpegWithEmptyScans(64, 64, 10000)));
}

// The checked-in 144-byte progressive JPEG claims 32000 x 32000: decoded at an eighth of that, it
// kept 5.7 GiB of coefficients for half a minute. A file and its data alike are refused from the
// header, the reason in the log. The child running it has its memory capped: a decoder that
// tried would fail there, for another reason.
TEST(UIImageTests, APictureThatWouldCostGigabytesIsRefusedFromItsHeader) {
    // The threadsafe style starts the child as a fresh run of the test binary rather than a bare
    // fork, and the address-space cap then applies only to that child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto path = testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 144u);
    // The child exits 0 only when both the file and its bytes are refused, and the pattern
    // requires the logged warning to give the pixel limit and the file's path.
    EXPECT_EXIT(
        {
            limitAddressSpace(uint64_t(2) << 30);
            const bool refused = !UIImage::imageWithContentsOfFile(path) && !UIImage::imageWithData(bytes);
            std::exit(refused ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "warning \\[image\\] jpeg: too large \\(32000 x 32000, more than 160000000 pixels\\), in "
        "[^ ]*picture-progressive-32000x32000.jpg");
}

TEST(UIImageTests, StretchedImageHasNoSeamsWhereItsSlicesJoin) {
    // An opaque 11 x 9 point picture at scale 2, caps 5 and 4: any pixel inside the drawn
    // rectangle that is not the picture's colour is a seam between slices.
    const int width = 22, height = 18;
    // Every pixel is the same ARGB colour; 22 x 18 pixels at scale 2 make the 11 x 9 point
    // picture.
    std::vector<uint8_t> argb(size_t(width * height * 4));
    for (size_t i = 0; i < argb.size(); i += 4) {
        argb[i] = 255;
        argb[i + 1] = 255;
        argb[i + 2] = 107;
        argb[i + 3] = 91;
    }
    auto image = UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), width, height), 2)
                     ->stretchableImageWithLeftCapWidth(5, 4);
    const CGRect rects[] = {
        CGRectMake(0, 0, 60, 40), CGRectMake(3.25, 2.75, 50.3, 31.7), // joins inside pixels both ways
        CGRectMake(1.5, 0.5, 41.1, 23.45), CGRectMake(0.3, 0.3, 8.2, 6.1), // smaller than the caps: squeezed
    };
    for (const CGRect& rect : rects) {
        // The 64 x 44 point context at scale 2 is 128 x 88 pixels, room for the largest rectangle,
        // which ends at 60 x 40 points.
        UIGraphicsBeginImageContextWithOptions(CGSizeMake(64, 44), false, 2);
        ImageDrawing::drawImage(*image, rect);
        auto drawn = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ASSERT_TRUE(drawn);
        const auto& pixels = *drawn->cgImage();
        // For the second rectangle the checked pixels are columns ceil(6.5) = 7 up to floor(107.1)
        // = 107 and rows ceil(5.5) = 6 up to floor(68.9) = 68, with both ends excluded.
        int seams = 0;
        // Whole pixels inside the rectangle; its own edges may be partly covered.
        for (int y = int(std::ceil(rect.origin.y * 2)); y < int(std::floor(CGRectGetMaxY(rect) * 2)); ++y)
            for (int x = int(std::ceil(rect.origin.x * 2)); x < int(std::floor(CGRectGetMaxX(rect) * 2)); ++x)
                seams += pixels.pixelAt(x, y) != packARGB(255, 255, 107, 91);
        EXPECT_EQ(seams, 0) << rect.origin.x << "," << rect.origin.y << " " << rect.size.width << "x"
                            << rect.size.height;
    }
}
