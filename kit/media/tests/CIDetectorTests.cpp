#include "kit/media/CIDetector.h"

#include "TestPhotos.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<CIImage> imageOf(const TestPhoto& photo) {
    return CIImage::imageWithBitmap(
        photo.rgba.data(), photo.width, photo.height, photo.width * 4, CIImage::PixelFormat::RGBA8);
}

TEST(CIDetectorTests, OnlyFaceTypeMakesADetector) {
    EXPECT_TRUE(CIDetector::detectorOfType(CIDetectorTypeFace));
    EXPECT_FALSE(CIDetector::detectorOfType("CIDetectorTypeText"));
}

TEST(CIDetectorTests, NullImageAnswersNilAndBadBitmapsMakeNoImage) {
    auto detector = CIDetector::detectorOfType(CIDetectorTypeFace);
    EXPECT_FALSE(detector->featuresInImage(nullptr).has_value());
    std::vector<uint8_t> pixels(16 * 4);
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
        EXPECT_GT(face.bounds.size.width, 80);
        ASSERT_TRUE(face.hasLeftEyePosition && face.hasRightEyePosition);
        EXPECT_LT(face.leftEyePosition.x, face.rightEyePosition.x);
        for (const CIFeaturePoint& eye : {face.leftEyePosition, face.rightEyePosition}) {
            EXPECT_GT(eye.x, face.bounds.origin.x);
            EXPECT_LT(eye.x, face.bounds.origin.x + face.bounds.size.width);
            EXPECT_GT(eye.y, face.bounds.origin.y + face.bounds.size.height / 2);
            EXPECT_LT(eye.y, face.bounds.origin.y + face.bounds.size.height);
        }
    }
}

TEST(CIDetectorTests, FindsNoFaceInACatPhoto) {
    TestPhoto photo = TestPhoto::load("chelsea.png");
    ASSERT_FALSE(photo.empty());
    for (auto accuracy : {CIDetectorAccuracyLow, CIDetectorAccuracyHigh}) {
        auto detector = CIDetector::detectorOfType(CIDetectorTypeFace, {.accuracy = std::string(accuracy)});
        auto faces = detector->featuresInImage(imageOf(photo));
        ASSERT_TRUE(faces.has_value());
        EXPECT_TRUE(faces->empty()) << accuracy;
    }
}

} // namespace
