/*
 * Checks the image helpers by using bitmaps in which each pixel's colour records where it came
 * from. Red is the column and green is the row, both modulo 256, with full alpha. A pixel read
 * from a cropped, split, scaled or rotated result can therefore be traced back to its source
 * position. Sizes are compared in pixels of the backing CGImage, apart from the point size and
 * scale check for 2x images.
 */
#include "Utilities/UIImage+Resize.h"
#include "Utilities/UIImage+Tensile.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Opaque image whose pixel colour encodes its column and row.
std::shared_ptr<UIImage> coordinates(int w, int h, UIImageOrientation orientation = UIImageOrientation::Up) {
    // Four bytes per pixel in ARGB order. The uint8_t casts wrap, so column 300 is stored as red
    // 44.
    std::vector<uint8_t> argb(size_t(w * h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &argb[size_t(y * w + x) * 4];
            p[0] = 255, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = 0;
        }
    }
    return UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), w, h), 1, orientation);
}

CGSize pixelSize(const UIImage& image) {
    return CGSizeMake(image.cgImage()->width(), image.cgImage()->height());
}

} // namespace

using namespace UIImageResize;

// An even width of 100 gives two 50-column halves, and the right half starts at column 50. An odd
// width of 101 gives two 51-column halves, both containing column 50.
TEST(UIImageResizeTests, SplitHalvesKeepTheMiddleColumnOfOddWidths) {
    auto even = split(*coordinates(100, 4));
    ASSERT_EQ(even.size(), 2u);
    EXPECT_EQ(pixelSize(*even[0]), CGSizeMake(50, 4));
    EXPECT_EQ(redOf(even[1]->cgImage()->pixelAt(0, 0)), 50);

    auto odd = split(*coordinates(101, 4));
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(pixelSize(*odd[0]), CGSizeMake(51, 4));
    EXPECT_EQ(pixelSize(*odd[1]), CGSizeMake(51, 4));
    EXPECT_EQ(redOf(odd[1]->cgImage()->pixelAt(0, 0)), 50);

    // A 2x resource halves in pixels and stays 2x.
    auto retina = UIImage::imageWithCGImage(coordinates(100, 4)->cgImage(), 2);
    auto halves = split(*retina);
    ASSERT_EQ(halves.size(), 2u);
    // The 100-pixel 2x image splits into 50-pixel halves that keep scale 2, so each half measures
    // 25 x 2 points.
    EXPECT_EQ(pixelSize(*halves[1]), CGSizeMake(50, 4));
    EXPECT_EQ(halves[1]->scale(), 2);
    EXPECT_EQ(halves[1]->size(), CGSizeMake(25, 2));
    EXPECT_EQ(redOf(halves[1]->cgImage()->pixelAt(0, 0)), 50);
}

TEST(UIImageResizeTests, PixelBudgetThumbnails) {
    auto small = coordinates(200, 300);
    // 200 x 300 is 60,000 pixels, within the 80,000 budget, so the same image object comes back.
    EXPECT_EQ(scaleWithPixlNum(small, 80000).get(), small.get()); // not recompressed

    struct Case {
        int w, h;
        CGSize expected;
    };
    for (const Case& c :
        {Case {1000, 1000, {80, 80}}, Case {1200, 300, {267, 88}}, Case {300, 1200, {88, 267}}}) {
        auto thumb = scaleWithPixlNum(coordinates(c.w, c.h), 80000);
        ASSERT_TRUE(thumb) << c.w << "x" << c.h;
        EXPECT_EQ(pixelSize(*thumb), c.expected) << c.w << "x" << c.h;
    }
    // The wide case is the middle of the picture: crop column 133 is drawn column 177, which
    // shows source column 600 (red 600 mod 256 = 88).
    auto wide = scaleWithPixlNum(coordinates(1200, 300), 80000);
    EXPECT_NEAR(redOf(wide->cgImage()->pixelAt(133, 44)), 88, 12);
}

TEST(UIImageResizeTests, ResizedImageToSizeIsUprightCoverAndCentreCrop) {
    // A 40 x 20 bitmap tagged Right is 20 wide and 40 tall upright; 10 x 10 covers at scale 1/2.
    auto image = coordinates(40, 20, UIImageOrientation::Right);
    // The target is truncated to whole pixels: 10.7 x 10.2 becomes 10 x 10. Upright, the source is
    // 20 x 40, and scale 1/2 gives 10 x 20. Centring a 10-row crop on that drops (20 - 10) / 2 = 5
    // rows from the top.
    auto resized = resizedImageToSize(*image, CGSizeMake(10.7, 10.2));
    ASSERT_TRUE(resized);
    EXPECT_EQ(pixelSize(*resized), CGSizeMake(10, 10));
    EXPECT_EQ(resized->imageOrientation(), UIImageOrientation::Up);
    // Upright (x, y) shows bitmap column y, row 19 - x; the crop starts 5 rows down at scale 1/2.
    uint32_t centre = resized->cgImage()->pixelAt(5, 5);
    // Worked values: red about 2 × 10 + 0.5 = 20.5 and green about 19 − 10 − 0.5 = 8.5. The 1.5
    // tolerance allows for filtering.
    EXPECT_NEAR(redOf(centre), 2 * (5 + 5) + 0.5, 1.5);
    EXPECT_NEAR(greenOf(centre), 19 - 2 * 5 - 0.5, 1.5);

    // A raw orientation value of 8 is rejected by both helpers, which return null.
    EXPECT_FALSE(resizedImageToSize(*coordinates(4, 4, UIImageOrientation(8)), CGSizeMake(2, 2)));
    EXPECT_FALSE(thumbnail(*coordinates(4, 4, UIImageOrientation(8)), CGSizeMake(2, 2), true));
}

TEST(UIImageResizeTests, BoxThumbnailCutsOnlyWhenAsked) {
    auto image = coordinates(200, 100);
    // Into a 50 x 50 box, the 200 x 100 image is cut to 50 x 50 when cropping is asked for.
    // Without cropping it is scaled until the short side fits, giving 100 x 50. A zero height
    // keeps the aspect ratio, so a width of 50 gives height 25.
    EXPECT_EQ(pixelSize(*thumbnail(*image, CGSizeMake(50, 50), true)), CGSizeMake(50, 50));
    EXPECT_EQ(pixelSize(*thumbnail(*image, CGSizeMake(50, 50), false)), CGSizeMake(100, 50));
    EXPECT_EQ(pixelSize(*thumbnail(*image, CGSizeMake(50, 0), true)), CGSizeMake(50, 25));
    auto wechat = weixinThumbnail(*coordinates(600, 400));
    ASSERT_TRUE(wechat);
    // weixinThumbnail halves a 600 x 400 image to 300 x 200.
    EXPECT_EQ(pixelSize(*wechat), CGSizeMake(300, 200));
}

TEST(UIImageResizeTests, FillTileScaleAndTensile) {
    // Two pixels: an opaque dark grey one and a fully transparent one.
    std::vector<uint8_t> argb = {255, 10, 10, 10, 0, 0, 0, 0};
    auto image = UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), 2, 1));
    auto filled = imageByFilledWithColor(*image, UIColor(1, 0, 0, 1));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->size(), CGSizeMake(2, 1));
    // The fill replaces colour but keeps alpha, so the opaque pixel becomes solid red and the
    // transparent pixel stays transparent.
    EXPECT_EQ(filled->cgImage()->pixelAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(alphaOf(filled->cgImage()->pixelAt(filled->cgImage()->width() - 1, 0)), 0);

    auto tiled = carvelBuiltImage(*coordinates(2, 2), CGSizeMake(5, 3));
    ASSERT_TRUE(tiled);
    // Tiling a 2 x 2 image over 5 x 3 repeats it from the origin, so (4, 2) shows source pixel (4
    // mod 2, 2 mod 2) = (0, 0).
    EXPECT_EQ(tiled->cgImage()->pixelAt(4, 2), coordinates(2, 2)->cgImage()->pixelAt(0, 0));
    EXPECT_EQ(pixelSize(*scaleWithFloat(*coordinates(10, 6), 0.5)), CGSizeMake(5, 3));

    auto tensile = UIImageTensile::tensileImage(*coordinates(21, 9));
    // Default caps are half the size, truncated: 21 / 2 gives 10 and 9 / 2 gives 4.
    EXPECT_EQ(tensile->leftCapWidth(), 10);
    EXPECT_EQ(tensile->topCapHeight(), 4);
    auto capped = UIImageTensile::tensileImageWithCapSize(*coordinates(21, 9), CGSizeMake(5.9, 3.2));
    // Explicit cap sizes are truncated too: 5.9 gives 5 and 3.2 gives 3.
    EXPECT_EQ(capped->leftCapWidth(), 5);
    EXPECT_EQ(capped->topCapHeight(), 3);
}
