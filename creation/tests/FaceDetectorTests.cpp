/*
 * Checks three things about the creation face detector. It crops a photo around a face at a given
 * factor and output size, clamping the crop to the photo. It redraws an image in every orientation
 * into an upright bitmap with the pixels in the right places. It finds no face on a plain picture
 * and a face on a real portrait. Each test calls the detector's static functions directly, with no
 * shared state.
 */
#include "tests/support/UprightPlacements.h"

#include "CreationTestSupport.h"

#include "creation/FaceDetector.h"
#include "kit/media/SystemInfo.h"

#include <cmath>

namespace {

// Compares each of the four fields within 0.01, because the expected crops like 193.333 are
// rounded.
void expectRect(CGRect got, CGRect expected) {
    EXPECT_NEAR(got.origin.x, expected.origin.x, 0.01);
    EXPECT_NEAR(got.origin.y, expected.origin.y, 0.01);
    EXPECT_NEAR(got.size.width, expected.size.width, 0.01);
    EXPECT_NEAR(got.size.height, expected.size.height, 0.01);
}

} // namespace

// The crop takes the face width times the factor, gives it the 240 x 320 output aspect, and
// centres it on the face. The result is then moved, or if needed shrunk, to stay inside the photo.
TEST(FaceDetectorTests, CropAroundAFace) {
    struct Case {
        const char* what;
        CGRect face;
        CGSize photo;
        float factor;
        CGRect expected;
    };
    // Worked numbers: a 100-point face at 1.45 gives 145 wide and 145 * 320 / 240 = 193.333 high,
    // at x = 500 - 72.5 = 427.5. At the left edge, the centre 60 would give x = -12.5, so the crop
    // moves to 0. In the 150 x 150 photo the 193.333 height does not fit, so it shrinks to 150 x
    // 112.5 around the face centre 75, giving x = 18.75.
    const Case cases[] = {
        {"centred, default factor", CGRectMake(450, 450, 100, 100), CGSizeMake(1000, 1000), 1.45f,
            CGRectMake(427.5, 500 - 193.333 / 2, 145, 193.333)},
        {"centred, widened factor", CGRectMake(450, 450, 100, 100), CGSizeMake(1000, 1000), 1.74f,
            CGRectMake(413, 384, 174, 232)},
        {"near the left edge", CGRectMake(10, 450, 100, 100), CGSizeMake(1000, 1000), 1.45f,
            CGRectMake(0, 500 - 193.333 / 2, 145, 193.333)},
        {"near the bottom right", CGRectMake(890, 890, 100, 100), CGSizeMake(1000, 1000), 1.45f,
            CGRectMake(855, 1000 - 193.333, 145, 193.333)},
        {"larger than the photo", CGRectMake(25, 25, 100, 100), CGSizeMake(150, 150), 1.45f,
            CGRectMake(18.75, 0, 112.5, 150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRect(
            FaceDetector::cropRectForFace(c.face, c.photo, CGSizeMake(240, 320), c.factor), c.expected);
    }
    // A face of zero width, or an output of zero height, gives CGRectZero instead of a crop.
    EXPECT_EQ(FaceDetector::cropRectForFace(
                  CGRectMake(0, 0, 0, 10), CGSizeMake(100, 100), CGSizeMake(240, 320), 1.45f),
        CGRectZero);
    EXPECT_EQ(FaceDetector::cropRectForFace(
                  CGRectMake(0, 0, 10, 10), CGSizeMake(100, 100), CGSizeMake(240, 0), 1.45f),
        CGRectZero);
}

TEST(FaceDetectorTests, UprightRedrawTurnsAndMirrorsEveryPixelIntoPlace) {
    // A 3 x 2 picture with every pixel different, so a wrong turn or mirror cannot pass.
    const int w = 3, h = 2;
    std::vector<uint32_t> pattern;
    // Multiplying 0x102030 by 1 to 6 gives six distinct colours with full alpha.
    for (int i = 0; i < w * h; ++i)
        pattern.push_back(0xff000000u | uint32_t(0x102030 * (i + 1)));
    const auto bitmap = CGImage::createWithPixels(pattern, w, h);
    const auto& cases = uprightPlacementsOf3x2();
    for (const auto& c : cases) {
        for (double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << "orientation " << int(c.orientation) << " scale " << scale);
            auto upright
                = FaceDetector::rotateImage(*UIImage::imageWithCGImage(bitmap, scale, c.orientation));
            ASSERT_TRUE(upright);
            EXPECT_EQ(upright->imageOrientation(), UIImageOrientation::Up);
            EXPECT_EQ(upright->scale(), 1);
            ASSERT_EQ(upright->cgImage()->width(), c.uprightWidth);
            // The height follows from the pixel count: 6 / 3 = 2 for the kept shape, 6 / 2 = 3
            // when a quarter turn swaps the sides.
            ASSERT_EQ(upright->cgImage()->height(), w * h / c.uprightWidth);
            for (int r = 0; r < h; ++r)
                for (int col = 0; col < w; ++col)
                    EXPECT_EQ(upright->cgImage()->pixelAt(c.x(col, r), c.y(col, r)), bitmap->pixelAt(col, r))
                        << "pixel " << col << "," << r;
        }
    }

    // The import's correction keeps an upright picture's pixels and drops its scale.
    auto corrected = UIImageCorrect::correct(*UIImage::imageWithCGImage(bitmap, 2));
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->scale(), 1);
    ASSERT_EQ(corrected->cgImage()->width(), w);
    for (int r = 0; r < h; ++r)
        for (int col = 0; col < w; ++col)
            EXPECT_EQ(corrected->cgImage()->pixelAt(col, r), bitmap->pixelAt(col, r));

    // An orientation value outside the enum makes rotateImage return nothing.
    EXPECT_FALSE(
        FaceDetector::rotateImage(*solidImage(8, 8, 0xff000000, 1, static_cast<UIImageOrientation>(42))));
}

TEST(FaceDetectorTests, NoFaceGivesZeroAndThePortraitGivesItsFace) {
    // A plain solid image has no face, so the result is the zero rectangle.
    EXPECT_EQ(FaceDetector::getFaceRect(*solidImage(240, 320), CGSizeMake(240, 320)), CGRectZero);

    auto portrait = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    ASSERT_TRUE(portrait);
    CGRect crop = FaceDetector::getFaceRect(*portrait, portrait->size(), 1.2f);
    EXPECT_GT(crop.size.width, 40);
    EXPECT_GE(crop.origin.x, 0);
    EXPECT_GE(crop.origin.y, 0);
    EXPECT_LE(crop.origin.x + crop.size.width, portrait->size().width + 0.01);
    EXPECT_LE(crop.origin.y + crop.size.height, portrait->size().height + 0.01);
    // The crop is asked for at the portrait's own size, so it must keep the portrait's aspect as
    // well as stay inside it.
    EXPECT_NEAR(crop.size.width / crop.size.height, portrait->size().width / portrait->size().height, 0.01);
}
