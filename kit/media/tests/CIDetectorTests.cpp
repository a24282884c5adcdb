/*
 * Runs the face detector end to end on a loaded portrait, a cat photo and seeded group scenes,
 * checking how many faces it reports, where the boxes and eyes fall in bottom-left-origin
 * coordinates, and the exact values it returns. Helpers wrap RGBA buffers as images and derive
 * variants of one photo by turning, stretching or re-storing it under an orientation, so each test
 * can predict where the face should land. For group scenes, the placements returned by the pasting
 * helper are the ground truth that reported boxes are matched against. A final helper prints
 * results at full precision so whole searches can be compared bit for bit.
 */
#include "kit/media/CIDetector.h"
#include "kit/media/FaceModels.h"

#include "TestPhotos.h"
#include "tests/support/GroupPhotos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Wraps a loaded photo as an RGBA8 image whose row stride is width * 4, so the photo's pixels must
// be packed with no row padding.
std::shared_ptr<CIImage> imageOf(const TestPhoto& photo) {
    return CIImage::imageWithBitmap(
        photo.rgba.data(), photo.width, photo.height, photo.width * 4, CIImage::PixelFormat::RGBA8);
}

// The same wrapper for the group helpers' buffer type, so a composed scene can be searched
// directly.
std::shared_ptr<CIImage> imageOf(const grouphotos::Rgba& photo) {
    return CIImage::imageWithBitmap(
        photo.pixels.data(), photo.width, photo.height, photo.width * 4, CIImage::PixelFormat::RGBA8);
}

// Converts a loaded photo into the group helpers' buffer type so it can be pasted as the source of
// heads.
grouphotos::Rgba rgbaOf(const TestPhoto& photo) {
    return {photo.rgba, photo.width, photo.height};
}

// Both accuracy settings, for the tests that expect the same outcome from either search.
constexpr std::string_view kAccuracies[] = {CIDetectorAccuracyLow, CIDetectorAccuracyHigh};

TEST(CIDetectorTests, OnlyFaceTypeMakesADetector) {
    EXPECT_TRUE(CIDetector::detectorOfType(CIDetectorTypeFace));
    // Any type name other than the face constant yields no detector.
    EXPECT_FALSE(CIDetector::detectorOfType("CIDetectorTypeText"));
}

TEST(CIDetectorTests, NullImageAnswersNilAndBadBitmapsMakeNoImage) {
    auto detector = CIDetector::detectorOfType(CIDetectorTypeFace);
    // A null image gives an empty optional, which is different from a search that ran and found
    // nothing.
    EXPECT_FALSE(detector->featuresInImage(nullptr).has_value());
    std::vector<uint8_t> pixels(16 * 4);
    // A 4 x 4 RGBA8 bitmap needs a stride of at least 4 * 4 = 16 bytes. Zero width, a 15-byte
    // stride and a null pixel pointer each make no image, and only the exact 16-byte stride
    // succeeds.
    EXPECT_FALSE(CIImage::imageWithBitmap(pixels.data(), 0, 4, 16, CIImage::PixelFormat::RGBA8));
    EXPECT_FALSE(CIImage::imageWithBitmap(pixels.data(), 4, 4, 15, CIImage::PixelFormat::RGBA8));
    EXPECT_FALSE(CIImage::imageWithBitmap(nullptr, 4, 4, 16, CIImage::PixelFormat::RGBA8));
    EXPECT_TRUE(CIImage::imageWithBitmap(pixels.data(), 4, 4, 16, CIImage::PixelFormat::RGBA8));
}

TEST(CIDetectorTests, FindsOneFaceWithEyesInAPortraitBottomLeftOrigin) {
    TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    for (auto accuracy : {CIDetectorAccuracyLow, CIDetectorAccuracyHigh}) {
        auto detector = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)});
        auto faces = detector->featuresInImage(imageOf(photo));
        ASSERT_TRUE(faces.has_value());
        ASSERT_EQ(faces->size(), 1u) << accuracy;
        const CIFaceFeature& face = faces->front();
        // The face lies in the upper half of the picture, so its bottom-left origin is high.
        EXPECT_GT(face.bounds.origin.y, photo.height / 2.0);
        // A lower bound on the width, so a box around a small part of the face would fail.
        EXPECT_GT(face.bounds.size.width, 80);
        ASSERT_TRUE(face.hasLeftEyePosition && face.hasRightEyePosition);
        // The test expects the left eye to have the smaller x.
        EXPECT_LT(face.leftEyePosition.x, face.rightEyePosition.x);
        for (const CIFeaturePoint& eye : {face.leftEyePosition, face.rightEyePosition}) {
            EXPECT_GT(eye.x, face.bounds.origin.x);
            EXPECT_LT(eye.x, face.bounds.origin.x + face.bounds.size.width);
            // Each eye must lie inside the box horizontally and in its upper half. With a
            // bottom-left origin, the upper half runs from origin.y + height / 2 to origin.y +
            // height.
            EXPECT_GT(eye.y, face.bounds.origin.y + face.bounds.size.height / 2);
            EXPECT_LT(eye.y, face.bounds.origin.y + face.bounds.size.height);
        }
    }
}

// The photo turned by degrees about its centre (nearest pixel, white outside).
TestPhoto turned(const TestPhoto& photo, double degrees) {
    TestPhoto out = photo;
    // Works backwards from each output pixel to the source pixel it shows, so the turned picture
    // has no holes. At 0 degrees c = 1 and s = 0, so sx = x and sy = y and the photo is copied
    // unchanged.
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const double cx = photo.width / 2.0, cy = photo.height / 2.0;
    for (int y = 0; y < photo.height; ++y) {
        for (int x = 0; x < photo.width; ++x) {
            const int sx = static_cast<int>(std::lround(cx + (x - cx) * c - (y - cy) * s));
            const int sy = static_cast<int>(std::lround(cy + (x - cx) * s + (y - cy) * c));
            // Pixels are row-major at four bytes each. The cast to size_t happens before the
            // multiply, so the offset is computed in the wider type.
            uint8_t* p = &out.rgba[(static_cast<size_t>(y) * photo.width + x) * 4];
            // Any output pixel whose source falls outside the photo becomes opaque white.
            if (sx < 0 || sy < 0 || sx >= photo.width || sy >= photo.height)
                std::fill_n(p, 4, 255);
            else
                std::copy_n(&photo.rgba[(static_cast<size_t>(sy) * photo.width + sx) * 4], 4, p);
        }
    }
    return out;
}

TEST(CIDetectorTests, RejectsTheLargerFalseCandidateOfAPortrait) {
    TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    // Just below its own threshold the detector sees a second box, larger than the face.
    auto image = imageOf(photo);
    // Calls the model directly on the luminance plane, given as data, width, height and a row
    // stride equal to the width, with a threshold of -0.1 to expose candidates the detector itself
    // would drop.
    const auto candidates = media::FaceDetectorModel::shared().detect(
        {image->luminance().data(), image->width(), image->height(), image->width()}, -0.1);
    // Exactly two candidates are expected, the second wider than the first; this is the wider box
    // the detector must reject.
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_GT(candidates[1].width(), candidates[0].width());

    // At -12, 0 and +12 degrees the high-accuracy detector must still report only one face, so the
    // rejection does not depend on the photo being upright.
    for (double degrees : {-12.0, 0.0, 12.0}) {
        const auto faces = CIDetector::detectorOfType(
            CIDetectorTypeFace, {.accuracy = std::string(CIDetectorAccuracyHigh)})
                               ->featuresInImage(imageOf(turned(photo, degrees)));
        ASSERT_TRUE(faces.has_value());
        ASSERT_EQ(faces->size(), 1u) << degrees;
        // The face, not the suit: its top edge lies in the upper third.
        EXPECT_GT(faces->front().bounds.origin.y + faces->front().bounds.size.height, photo.height * 2 / 3.0)
            << degrees;
    }
}

TEST(CIDetectorTests, ResultsStayInTheImagesOwnCoordinatesForEveryOrientation) {
    TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    auto detector = CIDetector::detectorOfType(CIDetectorTypeFace);
    // The detector is made with default options, so the same detector is used for both searches
    // below.
    const auto upright = detector->featuresInImage(imageOf(photo));
    ASSERT_EQ(upright->size(), 1u);
    // Stored turned a quarter clockwise (EXIF 8 turns it back): the face moves to the left.
    TestPhoto stored = photo;
    // Source pixel (x, y) is written to row x, column W - 1 - y. For example, the top-left pixel
    // (0, 0) lands in the top-right corner at (W - 1, 0).
    for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x)
            std::copy_n(&photo.rgba[(static_cast<size_t>(y) * photo.width + x) * 4], 4,
                &stored.rgba[(static_cast<size_t>(x) * photo.width + (photo.width - 1 - y)) * 4]);
    // Orientation 8 is passed with the stored pixels, and the results are expected in the stored
    // image's own coordinates rather than the upright ones.
    const auto found = detector->featuresInImage(imageOf(stored), {.imageOrientation = 8});
    ASSERT_EQ(found->size(), 1u);
    const CGRect a = upright->front().bounds;
    const CGRect b = found->front().bounds;
    // Upright top-left (x, y) lands at stored top-left (W - y - h, x); bottom-left origins here.
    const double uprightTop = photo.height - a.origin.y - a.size.height;
    EXPECT_NEAR(b.origin.x, photo.width - uprightTop - a.size.height, 2);
    // The stored box's top edge, recomputed the same way, must equal the upright box's left x,
    // within 2 pixels.
    EXPECT_NEAR(photo.height - b.origin.y - b.size.height, a.origin.x, 2);
    // A quarter turn swaps the sides, so the stored width must match the upright height.
    EXPECT_NEAR(b.size.width, a.size.height, 2);
}

TEST(CIDetectorTests, FindsNoFaceInACatPhoto) {
    TestPhoto photo = TestPhoto::load("chelsea.png");
    ASSERT_FALSE(photo.empty());
    for (auto accuracy : {CIDetectorAccuracyLow, CIDetectorAccuracyHigh}) {
        auto detector = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)});
        auto faces = detector->featuresInImage(imageOf(photo));
        // The search still succeeds and returns a value; only the list is expected to be empty.
        ASSERT_TRUE(faces.has_value());
        EXPECT_TRUE(faces->empty()) << accuracy;
    }
}

// The photo stretched to width x height (nearest pixel).
TestPhoto stretched(const TestPhoto& photo, int width, int height) {
    TestPhoto out = photo;
    out.width = width, out.height = height;
    // The copy keeps the source's other fields, and only the pixel buffer is resized to the new
    // dimensions.
    out.rgba.resize(static_cast<size_t>(width) * height * 4);
    // Nearest pixel by integer division: row y reads source row y * H / height, and column x reads
    // source column x * W / width. For example, when the width is doubled, column 5 reads source
    // column 5 / 2 = 2.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            std::copy_n(&photo.rgba[(static_cast<size_t>(y * photo.height / height) * photo.width
                                        + x * photo.width / width)
                            * 4],
                4, &out.rgba[(static_cast<size_t>(y) * width + x) * 4]);
    return out;
}

// A 480 x 640 still: the low-accuracy search sees its face at the smallest size it can box, and
// the face is clear enough that no larger search follows. Its box and eyes must still be the
// face's, in either accuracy.
TEST(CIDetectorTests, PortraitFaceAtTheSmallestSearchedSizeIsBoxedWithItsEyes) {
    const TestPhoto source = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(source.empty());
    const TestPhoto photo = stretched(source, 480, 640);
    // Scale factors that carry the known face position of the source photo into the stretched
    // photo's coordinates.
    const double sx = 480.0 / source.width, sy = 640.0 / source.height;
    const double faceX = grouphotos::kAstronautFace.centreX * sx;
    const double faceY = 640 - grouphotos::kAstronautFace.centreY * sy; // bottom-left origin
    const double faceWidth = grouphotos::kAstronautFace.width * sx;
    for (std::string_view accuracy : kAccuracies) {
        SCOPED_TRACE(accuracy);
        const auto faces = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)})
                               ->featuresInImage(imageOf(photo));
        ASSERT_TRUE(faces.has_value());
        ASSERT_EQ(faces->size(), 1u);
        const CIFaceFeature& face = faces->front();
        // The box centre must lie within 15% of the face width horizontally and 30% vertically,
        // and the box width must be between 0.85 and 1.3 times the face width.
        EXPECT_NEAR(face.bounds.origin.x + face.bounds.size.width / 2, faceX, faceWidth * 0.15);
        EXPECT_NEAR(face.bounds.origin.y + face.bounds.size.height / 2, faceY, faceWidth * 0.3);
        EXPECT_GT(face.bounds.size.width, faceWidth * 0.85);
        EXPECT_LT(face.bounds.size.width, faceWidth * 1.3);
        ASSERT_TRUE(face.hasLeftEyePosition && face.hasRightEyePosition);
        // The eyes must fall on either side of the known face centre, with the left eye to the
        // left.
        EXPECT_LT(face.leftEyePosition.x, faceX);
        EXPECT_GT(face.rightEyePosition.x, faceX);
        EXPECT_GT(face.leftEyePosition.y, face.bounds.origin.y + face.bounds.size.height / 2);
    }
}

// Group photos: heads cut from the portrait with faces of 40 to 60 pixels, turned a little and
// blurred, in 500 x 375 scenes, where the first search finds a few faces at its smallest size or
// none.
TEST(CIDetectorTests, FindsEverySmallFaceOfAGroupPhoto) {
    TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    // One scene: the widths of the heads pasted in a row and the angle they are turned by.
    struct Scene {
        std::vector<double> widths;
        double degrees;
    };
    const Scene scenes[] = {
        {{40, 50, 60}, 5},
        {{60, 40, 50, 45}, -6},
        {{40, 45, 50, 55, 60, 40}, 8},
        {{50, 50, 50, 50, 50, 50, 50, 50}, 3},
    };
    // The seed is incremented before each scene is generated, so the scenes use seeds 1 to 4, and
    // the trace shows the seed used.
    uint32_t seed = 0;
    for (const Scene& scene : scenes) {
        grouphotos::Rgba picture = grouphotos::scene(++seed);
        // The returned placements give each head's centre and width in top-down coordinates, and
        // they serve as the expected faces.
        const auto placed = grouphotos::pasteRow(
            picture, rgbaOf(photo), grouphotos::kAstronautFace, scene.widths, scene.degrees);
        for (std::string_view accuracy : kAccuracies) {
            SCOPED_TRACE(testing::Message() << "scene " << seed << ", " << accuracy);
            const auto faces
                = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)})
                      ->featuresInImage(imageOf(picture));
            ASSERT_TRUE(faces.has_value());
            ASSERT_FALSE(faces->empty());
            // Finds a placed head whose centre is within a quarter of its width of the box centre
            // and whose width ratio is between 0.75 and 1.25. For a 40-pixel head, the centre must
            // be within 10 pixels and the reported width between 30 and 50.
            auto placedAt = [&](const CIFaceFeature& f) {
                const double cx = f.bounds.origin.x + f.bounds.size.width / 2;
                // Flips the box centre to top-down coordinates so it can be compared with the
                // placements.
                const double cy = picture.height - f.bounds.origin.y - f.bounds.size.height / 2;
                return std::find_if(placed.begin(), placed.end(), [&](const grouphotos::PlacedFace& face) {
                    const double ratio = f.bounds.size.width / face.width;
                    return std::hypot(cx - face.centreX, cy - face.centreY) < face.width * 0.25
                        && ratio > 0.75 && ratio < 1.25;
                });
            };
            // Every face reported is a pasted one, with a box that fits it, and none is missed.
            for (const CIFaceFeature& f : *faces)
                EXPECT_NE(placedAt(f), placed.end()) << "a face at " << f.bounds.origin.x;
            // The count must match too, so an extra or a missing face fails even when every
            // reported box matches some head.
            EXPECT_EQ(faces->size(), placed.size());
            // Faces are expected in order of non-increasing width.
            for (size_t i = 1; i < faces->size(); ++i)
                EXPECT_GE((*faces)[i - 1].bounds.size.width, (*faces)[i].bounds.size.width);
        }
    }
}

// Every face of a search written out exactly: box, then eyes, in the detector's order.
std::string exactly(const std::vector<CIFaceFeature>& faces) {
    std::string out;
    char text[64];
    auto add = [&](double value) {
        // %.17g prints enough digits to reproduce a double exactly, so a change in the last bit
        // changes the text.
        std::snprintf(text, sizeof text, "%.17g ", value);
        out += text;
    };
    for (const CIFaceFeature& face : faces) {
        add(face.bounds.origin.x), add(face.bounds.origin.y), add(face.bounds.size.width);
        add(face.bounds.size.height);
        // Eyes are printed only when present, so a face that loses an eye yields a shorter record
        // and fails the comparison.
        if (face.hasLeftEyePosition) add(face.leftEyePosition.x), add(face.leftEyePosition.y);
        if (face.hasRightEyePosition) add(face.rightEyePosition.x), add(face.rightEyePosition.y);
        // A separator after each face keeps the faces apart and their order visible in the string.
        out += "| ";
    }
    return out;
}

// Boxes and eyes to the last bit, for photos searched at their own size, reduced a little or
// much, doubled, and looked at again on a larger copy.
TEST(CIDetectorTests, FacesStayExactlyWhereTheyWereFound) {
    const TestPhoto portrait = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(portrait.empty());
    // Scene seed 3 with six heads at 6 degrees; the placements are not needed here, because only
    // the exact output is compared.
    grouphotos::Rgba group = grouphotos::scene(3);
    grouphotos::pasteRow(group, rgbaOf(portrait), grouphotos::kAstronautFace, {40, 45, 50, 40, 45, 50}, 6);
    // Wraps the group buffer as a loaded photo so it can be stretched like the portrait.
    TestPhoto groupPhoto {group.pixels, group.width, group.height};
    struct Case {
        TestPhoto photo;
        std::string_view accuracy;
        std::string expected;
    };
    // Each expected string holds every box and eye coordinate at full precision, so any change to
    // the detector's arithmetic or result order shows up here.
    const Case cases[] = {
        {stretched(portrait, 480, 640), CIDetectorAccuracyLow,
            "166.25 442.5 91.25 91.25 192.08333333333331 511.66666666666663 232.29166666666669 508.75 | "},
        {stretched(portrait, 480, 640), CIDetectorAccuracyHigh,
            "170 441 87 87 191.33333333333334 512 232.16666666666666 509.33333333333337 | "},
        {stretched(portrait, 700, 900), CIDetectorAccuracyLow,
            "230.40201005025128 599.2462311557789 154.77386934673368 154.7738693467337 279.94137353433837 "
            "719.72361809045219 338.86097152428812 715.32663316582921 | "},
        {stretched(portrait, 1200, 1600), CIDetectorAccuracyLow,
            "424 1103 216 216 477.83333333333331 1280.6666666666667 580 1273.3333333333333 | "},
        {stretched(portrait, 1200, 1600), CIDetectorAccuracyHigh,
            "407.8125 1087.5 234.375 234.375 478.125 1280.2083333333335 580.20833333333326 1272.65625 | "},
        {groupPhoto, CIDetectorAccuracyLow,
            "390 71 52 52 404 106.83333333333331 428.66666666666669 108 | 390 255 52 52 407.16666666666669 "
            "297 431.33333333333331 293 | 229 261 44 43 238.83333333333334 293.16666666666669 "
            "260.66666666666669 294.33333333333331 | 61 74 44 43 73.166666666666671 104.33333333333331 "
            "92.833333333333329 105.5 | 229 74 44 43 241.5 108 263.16666666666669 104.33333333333331 | 67 "
            "264 36 36 75.666666666666671 293.66666666666669 94.833333333333329 290.5 | "},
        {groupPhoto, CIDetectorAccuracyHigh,
            "390 71 52 52 404 106.83333333333331 428.66666666666669 108 | 390 255 52 52 407.16666666666669 "
            "297 431.33333333333331 293 | 229 261 44 43 238.83333333333334 293.16666666666669 "
            "260.66666666666669 294.33333333333331 | 61 74 44 43 73.166666666666671 104.33333333333331 "
            "92.833333333333329 105.5 | 229 74 44 43 241.5 108 263.16666666666669 104.33333333333331 | 67 "
            "264 36 36 75.666666666666671 293.66666666666669 94.833333333333329 290.5 | "},
        {stretched(groupPhoto, 2000, 1500), CIDetectorAccuracyLow,
            "1561.25 1007.5 225 225 1628.3333333333335 1186.6666666666667 1725.625 1170.8333333333335 | "
            "1561.25 261.25 225 225 1616.4583333333335 427.70833333333326 1715.4166666666665 "
            "432.08333333333326 | 906.25 1027.5 188.75 187.5 955 1172.2916666666665 1042.9166666666667 "
            "1176.6666666666665 | 906.25 281.25 188.75 187.5 965.625 431.04166666666674 1053.5416666666667 "
            "416.25 | 242.5 281.25 188.75 187.5 293.125 417.08333333333326 371.875 421.25 | 242.5 1027.5 "
            "188.75 187.5 302.70833333333331 1173.75 380.625 1161.25 | "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.width << " x " << c.photo.height << ", " << c.accuracy);
        const auto faces
            = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(c.accuracy)})
                  ->featuresInImage(imageOf(c.photo));
        ASSERT_TRUE(faces.has_value());
        // The comparison is between strings, so the results must match bit for bit.
        EXPECT_EQ(exactly(*faces), c.expected);
    }
}

// The larger second search must not turn animals into faces either.
TEST(CIDetectorTests, FindsNoFaceInAnimalScenes) {
    TestPhoto cat = TestPhoto::load("chelsea.png");
    ASSERT_FALSE(cat.empty());
    // Three rows of cat heads; the last uses larger widths of 120 and 90.
    const std::vector<double> sizes[] = {{40, 50, 60}, {60, 45, 55, 40, 50, 60}, {120, 90}};
    // The seeds run from 101 to 103, so these scenes differ from the group scenes above.
    uint32_t seed = 100;
    for (const auto& widths : sizes) {
        grouphotos::Rgba picture = grouphotos::scene(++seed);
        grouphotos::pasteRow(picture, rgbaOf(cat), grouphotos::kCatHead, widths, 6, true);
        for (std::string_view accuracy : kAccuracies) {
            const auto faces
                = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)})
                      ->featuresInImage(imageOf(picture));
            ASSERT_TRUE(faces.has_value());
            EXPECT_TRUE(faces->empty()) << "scene " << seed << ", " << accuracy;
        }
    }
}

} // namespace
