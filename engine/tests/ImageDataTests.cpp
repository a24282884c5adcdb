/*
 * Tests the pixel conversions in UIImageImageData and the drawing helpers in CorePublicClass.
 * Images are built from ARGB byte buffers and re-tagged with an orientation. They then pass
 * through imageWithScaleWidth or imageWithMaxLength, which must yield upright copies with
 * truncated sizes, and are read back through ARGBData, or through PNGImageData, which gives
 * straight-alpha colour. The CorePublicClass tests cover border drawing, context sizing, resizing,
 * and loading filter textures from a bundle path.
 */
#include "engine/CorePublicClass.h"
#include "engine/UIImage+ImageData.h"
#include "kit/foundation/NSBundle.h"
#include "tests/support/TempDir.h"
#include "tests/support/UprightPlacements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace UIImageImageData;

std::vector<uint8_t> opaquePattern(int w, int h) {
    std::vector<uint8_t> argb(size_t(w * h) * 4);
    for (int i = 0; i < w * h; ++i) {
        argb[size_t(i) * 4] = 255;
        // The bytes wrap modulo 256 (i * 17), so the small images used here have every pixel
        // different.
        argb[size_t(i) * 4 + 1] = uint8_t(i * 17);
        argb[size_t(i) * 4 + 2] = uint8_t(255 - i * 5);
        argb[size_t(i) * 4 + 3] = uint8_t(i);
    }
    return argb;
}

std::shared_ptr<UIImage> withOrientation(
    const std::shared_ptr<UIImage>& image, UIImageOrientation orientation) {
    // Reuses the same bitmap with scale 1 and a new orientation tag; only the way the pixels are
    // to be read changes.
    return UIImage::imageWithCGImage(image->cgImage(), 1, orientation);
}

} // namespace

TEST(ImageDataTests, AllEightOrientationsComeOutUpright) {
    // A 3 x 2 image with every pixel different; expected placement in upright (top-left) pixels.
    const int w = 3, h = 2;
    auto image = imageWithARGBData(opaquePattern(w, h), w, h);
    const auto& cases = uprightPlacementsOf3x2();
    for (const auto& c : cases) {
        // Scale 1 on both axes asks only for the upright redraw; c.x and c.y give where source
        // pixel (col, r) must land.
        auto upright = imageWithScaleWidth(*withOrientation(image, c.orientation), 1, 1);
        ASSERT_TRUE(upright) << int(c.orientation);
        ASSERT_EQ(upright->cgImage()->width(), c.uprightWidth) << int(c.orientation);
        EXPECT_EQ(upright->imageOrientation(), UIImageOrientation::Up);
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col)
                EXPECT_EQ(
                    upright->cgImage()->pixelAt(c.x(col, r), c.y(col, r)), image->cgImage()->pixelAt(col, r))
                    << "orientation " << int(c.orientation) << " pixel " << col << "," << r;
    }
    // Orientation values outside the eight answer nil instead of raising.
    EXPECT_FALSE(imageWithScaleWidth(*withOrientation(image, UIImageOrientation(9)), 1, 1));
    EXPECT_FALSE(imageWithMaxLength(*withOrientation(image, UIImageOrientation(-1)), 10));
}

TEST(ImageDataTests, SizesTruncateAsSpecifiedInSinglePrecision) {
    auto blank
        = [](int w, int h) { return imageWithARGBData(std::vector<uint8_t>(size_t(w * h) * 4, 255), w, h); };
    auto tall = withOrientation(blank(1936, 2592), UIImageOrientation::Right);
    // Orientation Right makes the upright image 2592 x 1936. The expected 959 shows 2592 times the
    // float scale 960 / 2592 landing just under 960 and truncating; 1936 times the same scale is
    // about 717.04, so 717.
    auto shrunk = imageWithMaxLength(*tall, 960);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk->size(), CGSizeMake(959, 717));

    auto half = imageWithScaleWidth(*blank(101, 51), 0.5f, 0.5f);
    // 101 * 0.5 = 50.5 and 51 * 0.5 = 25.5, which truncate to 50 and 25.
    EXPECT_EQ(half->size(), CGSizeMake(50, 25));

    // Never enlarged, but still an upright copy with the same pixels.
    auto photo = imageWithARGBData(opaquePattern(48, 64), 48, 64);
    auto same = imageWithMaxLength(*photo, 960);
    ASSERT_TRUE(same);
    EXPECT_NE(same.get(), photo.get());
    EXPECT_EQ(ARGBData(*same), ARGBData(*photo));
    // 48 * 0.001 truncates to a width of 0, which gives null.
    EXPECT_FALSE(imageWithScaleWidth(*photo, 0.001f, 1));
}

TEST(ImageDataTests, TransparentAreasComeBackWhite) {
    std::vector<uint8_t> argb = {0, 0, 0, 0, 255, 10, 20, 30};
    auto out = ARGBData(*imageWithScaleWidth(*imageWithARGBData(argb, 2, 1), 1, 1));
    // The fully transparent pixel becomes opaque white; the opaque pixel keeps its bytes.
    EXPECT_EQ(out, (std::vector<uint8_t> {255, 255, 255, 255, 255, 10, 20, 30}));
}

TEST(ImageDataTests, StraightAlphaIsTheTruncatedQuotientForEveryAlphaAndColour) {
    // Every alpha against every colour value, above the alpha too.
    std::vector<uint8_t> argb;
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; v += 3)
            argb.insert(argb.end(), {uint8_t(a), uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)});
    // The image is 86 columns wide because v runs 0, 3, ..., 255, with one row for each of the 256
    // alpha values.
    auto image = imageWithARGBData(argb, 86, 256);
    ASSERT_TRUE(image);
    std::vector<uint8_t> expected = argb;
    // The expected straight colour is c * 255 / a, truncated and capped at 255, and 0 when alpha
    // is 0: a = 128 and c = 64 give 127.5, so 127.
    for (size_t i = 0; i < expected.size(); i += 4)
        for (size_t c = 1; c < 4; ++c)
            expected[i + c] = expected[i] == 0 ? 0 : uint8_t(std::min(255u, argb[i + c] * 255u / argb[i]));
    EXPECT_EQ(PNGImageData(*image), expected);
}

TEST(ImageDataTests, BuffersRoundTripAndStraightAlphaValues) {
    // Includes colour above alpha, which premultiplied data should not hold but sometimes does.
    std::vector<uint8_t> argb = {0, 0, 0, 0, 128, 64, 0, 128, 128, 200, 1, 2, 255, 1, 2, 3};
    auto image = imageWithARGBData(argb, 2, 2);
    ASSERT_TRUE(image);
    EXPECT_EQ(ARGBData(*image), argb);
    // Worked from that rule: (128, 64, 0, 128) gives 127, 0, 255, and (128, 200, 1, 2) gives the
    // cap 255, then 1.99 truncated to 1 and 3.98 truncated to 3.
    EXPECT_EQ(PNGImageData(*image),
        (std::vector<uint8_t> {0, 0, 0, 0, 128, 127, 0, 255, 128, 255, 1, 3, 255, 1, 2, 3}));

    // The size 240.9 x 320.9 truncates to 240 x 320; the buffer is sized for 241 x 321, so it is
    // long enough.
    auto truncated = imageWithARGBData(std::vector<uint8_t>(241 * 321 * 4, 9), CGSizeMake(240.9, 320.9));
    EXPECT_EQ(truncated->size(), CGSizeMake(240, 320));
    EXPECT_FALSE(imageWithARGBData(argb, 3, 2)); // shorter than the size says
    EXPECT_FALSE(imageWithARGBData(argb, 0, 2));
    EXPECT_TRUE(ARGBData(UIImage(nullptr, 1, UIImageOrientation::Up)).empty());
}

TEST(CorePublicClassTests, DrawImageLeavesBlackBorderOfTheOffsets) {
    auto white = imageWithARGBData(std::vector<uint8_t>(10 * 10 * 4, 255), 10, 10);
    // A 10 x 10 white image drawn on a 360 x 360 canvas at offsets 30 fills columns and rows
    // 30..329. The 30-pixel bands on each side stay opaque black (0xFF000000).
    auto canvas = CorePublicClass::DrawImage(*white, CGSizeMake(360, 360), 30, 30);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->size(), CGSizeMake(360, 360));
    const auto& bitmap = *canvas->cgImage();
    for (int i : {0, 29, 330, 359}) {
        EXPECT_EQ(bitmap.pixelAt(i, 180), 0xFF000000u) << i;
        EXPECT_EQ(bitmap.pixelAt(180, i), 0xFF000000u) << i;
    }
    for (int i : {30, 180, 329}) {
        EXPECT_EQ(bitmap.pixelAt(i, 180), 0xFFFFFFFFu) << i;
        EXPECT_EQ(bitmap.pixelAt(180, i), 0xFFFFFFFFu) << i;
    }
}

TEST(CorePublicClassTests, ContextsResizeAndTextures) {
    auto context = CorePublicClass::CreateContext(CGSizeMake(4.9, 2.2));
    ASSERT_TRUE(context);
    // 4.9 x 2.2 truncates to 4 pixels wide, and a row of four 4-byte pixels is 16 bytes.
    EXPECT_EQ(context->width(), 4u);
    EXPECT_EQ(context->bytesPerRow(), 16u);
    EXPECT_FALSE(CorePublicClass::CreateContext(CGSizeMake(0, 5)));
    EXPECT_FALSE(CorePublicClass::CreateContext(CGSizeMake(-3, 5)));

    auto image = imageWithARGBData(opaquePattern(2, 2), 2, 2);
    auto resized = CorePublicClass::ResizeImage(*image, CGSizeMake(4, 6));
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->size(), CGSizeMake(4, 6));
    // The top-left pixel is unchanged, so resizing keeps the image upright rather than flipping
    // it.
    EXPECT_EQ(resized->cgImage()->pixelAt(0, 0), image->cgImage()->pixelAt(0, 0)); // upright

    EXPECT_FALSE(CorePublicClass::GetFilterTexture("no-such-texture.png"));
    // A name containing parent-directory steps returns null, just like a missing file.
    EXPECT_FALSE(CorePublicClass::GetFilterTexture("../../etc/passwd"));
}

TEST(CorePublicClassTests, BuiltTexturesHaveTheFilterShapes) {
    // The bundle path must be set before GetFilterTexture so that the texture names resolve.
    NSBundle::setMainBundlePath(testBundleDir());
    auto dodge = CorePublicClass::GetFilterTexture("PSLinearDodge.png");
    ASSERT_TRUE(dodge);
    ASSERT_EQ(dodge->size(), CGSizeMake(256, 256));
    // Red equals row + column, capped at 255: (10, 20) gives 30 and (200, 100) gives 255.
    for (auto [row, column] : {std::pair {0, 0}, {10, 20}, {200, 100}, {255, 255}})
        EXPECT_EQ(redOf(dodge->cgImage()->pixelAt(column, row)), std::min(255, row + column));
    auto mask = CorePublicClass::GetFilterTexture("FaceMask4.png");
    ASSERT_TRUE(mask);
    EXPECT_EQ(
        redOf(mask->cgImage()->pixelAt(mask->cgImage()->width() / 2, mask->cgImage()->height() / 2)), 255);
    EXPECT_EQ(redOf(mask->cgImage()->pixelAt(0, 0)), 0);
}
