/*
 * Exercises the face-landmark and expression pipeline on a real portrait and on synthetic planes.
 * For the portrait, CIDetector finds a face, faceRectOf widens the box, and the photo and
 * rectangle then go to imageInitFace, which returns 154 landmark floats, or to imageListExpress,
 * which returns six images. Other tests feed empty, outside, clipped and fractional rectangles, or
 * call LocateFaceLandmarks directly on raw planes, to pin down how a rectangle is cut to the
 * photo. The last test runs imageListExpress on two threads at once and compares the results with
 * a single-thread run.
 */
#include "engine/LocateFaceLandmarks.h"
#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"

#include "kit/media/CIDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

// Loads a file from the photos folder under the ZEPA_TEST_DATA_DIR directory; callers assert that
// the result is non-null before using it.
std::shared_ptr<UIImage> photo(const char* name) {
    return UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/" + name);
}

// The face rectangle the way the app's face finder hands it on: the detector's box turned to a
// top-left origin, enlarged and kept inside the photo.
CGRect faceRectOf(const UIImage& image) {
    auto detector
        = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(CIDetectorAccuracyLow)});
    auto faces = detector->featuresInImage(CIImage::imageWithCGImage(image.cgImage()));
    if (!faces || faces->empty()) return {};
    const CGRect b = faces->front().bounds;
    const double height = image.size().height;
    // Example: a 100 x 120 detector box gives a 216-pixel square.
    const double side = std::max(b.size.width, b.size.height) * 1.8;
    const double cx = b.origin.x + b.size.width / 2;
    // The detector's y runs up from the bottom, so the centre row is flipped. A photo 512 high
    // with box y 300 and height 100 gives cy = 512 - 300 - 50 = 162.
    const double cy = height - b.origin.y - b.size.height / 2;
    // Clamping the origin at 0 shifts the square rather than shrinking it, so near an edge the
    // face is no longer centred; the next two lines trim the far sides to the photo.
    CGRect rect {{std::max(0.0, cx - side / 2), std::max(0.0, cy - side / 2)}, {side, side}};
    rect.size.width = std::min(rect.size.width, image.size().width - rect.origin.x);
    rect.size.height = std::min(rect.size.height, height - rect.origin.y);
    return rect;
}

// Holds the bounding box and centroid of a run of landmarks. The min and max start at opposite
// extremes so that the first point replaces them.
struct Region {
    float minX {1e9f}, maxX {-1e9f}, minY {1e9f}, maxY {-1e9f}, cx {0}, cy {0};
};

Region region(const std::vector<float>& points, int first, int last) {
    Region r;
    for (int i = first; i <= last; ++i) {
        r.minX = std::min(r.minX, points[2 * i]);
        r.maxX = std::max(r.maxX, points[2 * i]);
        r.minY = std::min(r.minY, points[2 * i + 1]);
        r.maxY = std::max(r.maxY, points[2 * i + 1]);
        // Each coordinate is divided by the point count before it is added, so cx and cy end as
        // means. An empty range (last < first) leaves the sentinels in place and a centroid of 0.
        r.cx += points[2 * i] / static_cast<float>(last - first + 1);
        r.cy += points[2 * i + 1] / static_cast<float>(last - first + 1);
    }
    return r;
}

TEST(FaceImagesTests, LandmarksFallOnTheFaceOfAPortrait) {
    auto astronaut = photo("astronaut.png");
    ASSERT_TRUE(astronaut);
    const CGRect rect = faceRectOf(*astronaut);
    // Guards against a missed detection, because faceRectOf returns a zero rectangle when no face
    // is found.
    ASSERT_GT(rect.size.width, 100);
    const std::vector<float> points = UIImageImageProccess::imageInitFace(*astronaut, rect);
    ASSERT_EQ(points.size(), 154u);
    for (int i = 0; i < 77; ++i) {
        EXPECT_GE(points[2 * i], rect.origin.x);
        EXPECT_LE(points[2 * i], rect.origin.x + rect.size.width);
        EXPECT_GE(points[2 * i + 1], rect.origin.y);
        EXPECT_LE(points[2 * i + 1], rect.origin.y + rect.size.height);
    }
    // Ranges are inclusive: set A is points 30 to 38 (nine points) and set B is points 40 to 47
    // (eight points).
    const Region eyeA = region(points, 30, 38);
    const Region eyeB = region(points, 40, 47);
    const Region mouth = region(points, 59, 76);
    const Region brows = region(points, 16, 27);
    const Region forehead = region(points, 13, 15);
    const Region outline = region(points, 0, 12);
    EXPECT_LT(eyeA.maxX, eyeB.minX) << "eye set A is the image-left eye";
    EXPECT_GT(mouth.minY, eyeA.maxY);
    EXPECT_GT(mouth.minY, eyeB.maxY);
    // Image y grows downward, so a smaller maxY means higher in the picture.
    EXPECT_LT(forehead.maxY, brows.minY);
    EXPECT_GT(mouth.cx, eyeA.cx);
    EXPECT_LT(mouth.cx, eyeB.cx);
    EXPECT_LT(outline.minX, eyeA.minX);
    EXPECT_GT(outline.maxX, eyeB.maxX);
    // Eye set B is the mirror of set A: pupil, inner and outer corners.
    EXPECT_LT(points[2 * 38], points[2 * 30]) << "image-left eye: pupil left of the inner corner";
    EXPECT_GT(points[2 * 39], points[2 * 40]) << "image-right eye: pupil right of the inner corner";
    EXPECT_LT(points[2 * 34], points[2 * 30]);
    EXPECT_GT(points[2 * 44], points[2 * 40]);
}

TEST(FaceImagesTests, FaceImageListOfAPortrait) {
    auto astronaut = photo("astronaut.png");
    ASSERT_TRUE(astronaut);
    const auto list = UIImageImageProccess::imageListExpress(astronaut, faceRectOf(*astronaut));
    ASSERT_EQ(list.size(), 6u);
    const auto original = UIImageImageData::ARGBData(*astronaut);
    std::vector<std::vector<uint8_t>> pixels;
    for (const auto& image : list) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size().width, astronaut->size().width);
        EXPECT_EQ(image->size().height, astronaut->size().height);
        EXPECT_EQ(image->scale(), 1);
        pixels.push_back(UIImageImageData::ARGBData(*image));
    }
    // Only entry 0 must equal the untouched photo; every later entry must differ from every other
    // entry.
    EXPECT_EQ(pixels[0], original) << "entry 0 is the photo, byte for byte";
    // Compares each unordered pair once, which makes 15 comparisons for six images.
    for (size_t i = 1; i < pixels.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(pixels[i], pixels[j]) << i << " and " << j;
}

TEST(FaceImagesTests, EmptyRectanglesAndPhotos) {
    auto astronaut = photo("astronaut.png");
    ASSERT_TRUE(astronaut);
    // A zero-width rectangle returns six pointers to the very same image object, because EXPECT_EQ
    // on shared_ptr compares addresses.
    const auto same = UIImageImageProccess::imageListExpress(astronaut, CGRect {{10, 20}, {0, 50}});
    ASSERT_EQ(same.size(), 6u);
    for (const auto& image : same)
        EXPECT_EQ(image, astronaut);
    // A null photo gives an empty list rather than six null entries.
    EXPECT_TRUE(UIImageImageProccess::imageListExpress(nullptr, CGRect {{0, 0}, {5, 5}}).empty());

    // A rectangle wholly outside the photo leaves no plane: every point sits at the clipped
    // origin, and the expressions have nothing to move.
    const auto outside = UIImageImageProccess::imageInitFace(*astronaut, CGRect {{600, 700}, {50, 50}});
    ASSERT_EQ(outside.size(), 154u);
    for (size_t i = 0; i < outside.size(); i += 2) {
        EXPECT_EQ(outside[i], 512);
        EXPECT_EQ(outside[i + 1], 512);
    }
    const auto unchanged = UIImageImageProccess::imageListExpress(astronaut, CGRect {{600, 700}, {50, 50}});
    ASSERT_EQ(unchanged.size(), 6u);
    // Only entry 3 is checked for staying equal to the photo.
    EXPECT_EQ(UIImageImageData::ARGBData(*unchanged[3]), UIImageImageData::ARGBData(*astronaut));

    // A rectangle reaching past the photo is clipped; the points stay on the photo.
    const auto clipped = UIImageImageProccess::imageInitFace(*astronaut, CGRect {{140.7, -20.2}, {600, 260}});
    ASSERT_EQ(clipped.size(), 154u);
    for (size_t i = 0; i < clipped.size(); i += 2) {
        // The lower bound 140 shows the fractional x origin 140.7 truncated, and the bound 239
        // comes from -20.2 + 260 = 239.8 truncated.
        EXPECT_GE(clipped[i], 140);
        EXPECT_LE(clipped[i], 511);
        EXPECT_LE(clipped[i + 1], 239);
    }
}

TEST(FaceImagesTests, PlaneIsCutAtTheTruncatedRectangle) {
    // A featureless photo: the locator starts from the middle of the plane it is given, so the
    // shape shows where the plane was cut.
    std::vector<uint8_t> argb(480 * 640 * 4, 200);
    // A 480 x 640 plane with every byte set to 200, alpha included, so the photo is opaque and
    // flat.
    auto blank = UIImageImageData::imageWithARGBData(argb, 480, 640);
    ASSERT_TRUE(blank);
    // The origin 100.7, 80.2 truncates to 100, 80 and the size 200.9 x 240.5 truncates to 200 x
    // 240, which gives the bounds 100..299 and 80..319 checked below.
    const auto points = UIImageImageProccess::imageInitFace(*blank, CGRect {{100.7, 80.2}, {200.9, 240.5}});
    ASSERT_EQ(points.size(), 154u);
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < points.size(); i += 2) {
        EXPECT_GE(points[i], 100);
        EXPECT_LE(points[i], 100 + 199);
        EXPECT_GE(points[i + 1], 80);
        EXPECT_LE(points[i + 1], 80 + 239);
        // Dividing each coordinate by 77 as it is added makes meanX and meanY the centroid
        // directly.
        meanX += points[i] / 77;
        meanY += points[i + 1] / 77;
    }
    // The centroid should sit near the centre of the cut plane, (100 + 100, 80 + 120); y gets the
    // wider tolerance.
    EXPECT_NEAR(meanX, 100 + 100, 10);
    EXPECT_NEAR(meanY, 80 + 120, 30);
}

TEST(FaceImagesTests, LocatorOnEmptyAndFeaturelessPlanes) {
    float points[154];
    // Prefilled with 3 so that the check below can tell the null call wrote zeros rather than
    // leaving the buffer alone.
    std::fill_n(points, 154, 3.0f);
    LocateFaceLandmarks(nullptr, 0, 0, 0, 0, 0, 0, points);
    EXPECT_TRUE(std::all_of(points, points + 154, [](float v) { return v == 0; }));
    // A plane with no face still yields a shape, held inside the plane.
    std::vector<uint8_t> flat(100 * 100, 128);
    // A flat 100 x 100 plane of 128 has nothing to find, yet the shape must be non-zero and must
    // lie within 0..99 on both axes.
    LocateFaceLandmarks(flat.data(), 100, 100, 0, 0, 100, 100, points);
    EXPECT_FALSE(std::all_of(points, points + 154, [](float v) { return v == 0; }));
    for (int i = 0; i < 77; ++i) {
        EXPECT_GE(points[2 * i], 0);
        EXPECT_LE(points[2 * i], 99);
        EXPECT_GE(points[2 * i + 1], 0);
        EXPECT_LE(points[2 * i + 1], 99);
    }
}

TEST(FaceImagesTests, TwoThreadsMakeTheSameListsAsOne) {
    auto astronaut = photo("astronaut.png");
    ASSERT_TRUE(astronaut);
    const CGRect rect = faceRectOf(*astronaut);
    const auto reference = UIImageImageProccess::imageListExpress(astronaut, rect);
    ASSERT_EQ(reference.size(), 6u);
    std::vector<std::shared_ptr<UIImage>> lists[2];
    // Both lambdas capture by reference, but each writes only its own slot of lists, and both
    // joins finish before lists is read.
    std::thread first([&] { lists[0] = UIImageImageProccess::imageListExpress(astronaut, rect); });
    std::thread second([&] { lists[1] = UIImageImageProccess::imageListExpress(astronaut, rect); });
    first.join();
    second.join();
    for (const auto& list : lists) {
        ASSERT_EQ(list.size(), 6u);
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(UIImageImageData::ARGBData(*list[i]), UIImageImageData::ARGBData(*reference[i])) << i;
    }
}

} // namespace
