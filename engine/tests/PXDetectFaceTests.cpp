/*
 * Tests PXDetectFace against a recording face library installed as the shared library and a faked
 * device model value. The tests cover several paths: rotation of a strided plane for each
 * orientation, which mode and model set up the camera detector, and how records found in a turned
 * and scaled plane are mapped back into frame coordinates. They also cover the choice of the
 * largest face, the refusal of bad planes and records, the still-photo path with eye landmarks,
 * and the platform detector on real photos. SetUp gives every test a fresh library and model, and
 * TearDown detaches both so no test sees another's recordings.
 */
#include "engine/PXDetectFace.h"

#include "RecordingFaceLibrary.h"

#include "kit/media/SystemInfo.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Plays a device model and installs a recording library for one test.
class PXDetectFaceTests : public ::testing::Test {
protected:
    // The library is installed before any detector exists because setDetectMode(0) calls into it.
    // With this model value, mode 0 creates the camera detector; the mode test shows that another
    // value leaves the library untouched.
    void SetUp() override {
        library = std::make_shared<RecordingFaceLibrary>();
        engine::FaceDetectionLibrary::setShared(library);
        SystemInfo::setValueForName("hw.machine", "iPhone6,2");
    }
    // Dropping the shared library here keeps each test's recorded calls and preset faces from
    // reaching the next test.
    void TearDown() override {
        engine::FaceDetectionLibrary::setShared(nullptr);
        SystemInfo::setValueForName("hw.machine", "");
    }

    // Builds a tightly packed one-byte plane with stride equal to width and runs the camera path
    // on it. The pixel value does not matter, because the recording library answers with its
    // preset faces.
    std::vector<PXFaceFeature> frame(
        PXDetectFace& detector, int width, int height, int orientation, bool front) {
        std::vector<uint8_t> plane(static_cast<size_t>(width) * height, 77);
        return detector.featuresInDataWithFacepp(plane.data(), width, height, width, orientation, front);
    }

    // Shared with the engine through setShared. Tests preset faces, eyes and statuses on it, then
    // read back the calls and the size of the plane it was given.
    std::shared_ptr<RecordingFaceLibrary> library;
};

// Runs rotation on a 3 x 2 plane with a stride of 4, then trims the buffer to the new width times
// height so only the result is compared. For orientations that do nothing, the trim keeps one
// padding byte, giving 1, 2, 3, 0xEE, 4, 5.
std::vector<uint8_t> rotated(int orientation, int& width, int& height) {
    // 3 x 2 pixels in rows 4 bytes apart; the fourth byte of each row is padding.
    std::vector<uint8_t> plane = {1, 2, 3, 0xEE, 4, 5, 6, 0xEE};
    width = 3;
    height = 2;
    PXDetectFace::rotation(plane.data(), &width, &height, 4, orientation);
    plane.resize(static_cast<size_t>(width) * height);
    return plane;
}

// The rows 1 2 3 / 4 5 6 become columns for 1, and are turned the other way for 2. Orientation 3
// swaps the rows, 4 and 5 only drop the row padding, and 6 reverses every byte. Orientations 7 and
// 0 leave the buffer and its size untouched.
TEST_F(PXDetectFaceTests, RotationRearrangesEveryOrientation) {
    const struct {
        int orientation;
        int width, height;
        std::vector<uint8_t> plane;
    } cases[] = {
        {1, 2, 3, {1, 4, 2, 5, 3, 6}},
        {2, 2, 3, {6, 3, 5, 2, 4, 1}},
        {3, 3, 2, {4, 5, 6, 1, 2, 3}},
        {4, 3, 2, {1, 2, 3, 4, 5, 6}},
        {5, 3, 2, {1, 2, 3, 4, 5, 6}},
        {6, 3, 2, {6, 5, 4, 3, 2, 1}},
        {7, 3, 2, {1, 2, 3, 0xEE, 4, 5}},
        {0, 3, 2, {1, 2, 3, 0xEE, 4, 5}},
    };
    for (const auto& c : cases) {
        int width = 0, height = 0;
        EXPECT_EQ(rotated(c.orientation, width, height), c.plane) << c.orientation;
        EXPECT_EQ(width, c.width) << c.orientation;
        EXPECT_EQ(height, c.height) << c.orientation;
    }
}

// The default mode is -1, and mode 1 makes no library calls. Mode 0 creates the detector and its
// result, then sets a size option and a mode flag; leaving the scope destroys both, detector
// first.
TEST_F(PXDetectFaceTests, CameraHandlesOnlyInModeZeroOnIPhone6) {
    {
        PXDetectFace detector;
        EXPECT_EQ(detector.detectMode(), -1);
        detector.setDetectMode(1);
        EXPECT_TRUE(library->calls.empty());
        detector.setDetectMode(0);
        EXPECT_EQ(library->calls,
            (std::vector<std::string> {
                "createDetector", "createResult", "setSizeOption 40 1024", "setModeFlag 1"}));
        // Cleared before the detector goes out of scope so that the next check sees only the
        // destroy calls.
        library->calls.clear();
    }
    EXPECT_EQ(library->calls, (std::vector<std::string> {"destroyDetector 1", "destroyResult 2"}));

    // Under another model value, mode 0 creates nothing, and a camera frame then yields no faces.
    SystemInfo::setValueForName("hw.machine", "iPhone7,1");
    library->calls.clear();
    PXDetectFace other;
    other.setDetectMode(0);
    EXPECT_TRUE(library->calls.empty());
    EXPECT_TRUE(frame(other, 640, 480, 1, false).empty());
}

TEST_F(PXDetectFaceTests, CameraFrameIsTurnedScaledAndMappedBack) {
    PXDetectFace detector;
    detector.setDetectMode(0);
    library->faces = {{100, 50, 200, 150}};
    const auto faces = frame(detector, 640, 480, 1, false);
    // The 640 x 480 frame is turned to 480 x 640 and shrunk by 1.5 before detection. 480 / 1.5 =
    // 320, and 640 / 1.5 ≈ 426.7 arrives as 426.
    EXPECT_EQ(library->detectedWidth, 320);
    EXPECT_EQ(library->detectedHeight, 426);
    ASSERT_EQ(faces.size(), 1u);
    // Scale 1.5 into the 480 x 640 plane: (150, 75, 150, 150); back in the 640 x 480 frame
    // with the origin at its bottom-left.
    EXPECT_EQ(faces[0].bounds, (CGRect {{75, 180}, {150, 150}}));
    // The camera path reports no eye positions, and faceRect keeps the only face.
    EXPECT_FALSE(faces[0].hasLeftEyePosition || faces[0].hasRightEyePosition);
    EXPECT_EQ(detector.faceRect(), faces[0].bounds);
}

TEST_F(PXDetectFaceTests, CameraFacesMapBackForEachOrientation) {
    // A 320 x 240 frame and a record (10, 20)-(40, 60) of the scaled plane. Turned (1, 2), the
    // plane is 240 x 320 and the scale 0.75: (7, 15, 22, 30); otherwise (10, 20, 30, 40).
    const struct {
        int orientation;
        CGRect expected;
    } cases[] = {
        {1, {{15, 240 - 7 - 22}, {30, 22}}},
        {2, {{320 - 15 - 30, 7}, {30, 22}}},
        {4, {{10, 240 - 20 - 40}, {30, 40}}},
        {5, {{10, 240 - 20 - 40}, {30, 40}}},
        {6, {{320 - 10 - 30, 20}, {30, 40}}},
        {3, {{10, 20}, {30, 40}}},
        {9, {{10, 20}, {30, 40}}},
    };
    // Tracing the expectations: 1 swaps the axes and flips y against the 240 height, and 2 swaps
    // them and flips x against 320. Orientations 4 and 5 flip y only, and 6 flips x only.
    // Orientations 3 and 9 return the scaled record unchanged.
    for (const auto& c : cases) {
        PXDetectFace detector;
        detector.setDetectMode(0);
        library->faces = {{10, 20, 40, 60}};
        const auto faces = frame(detector, 320, 240, c.orientation, true);
        ASSERT_EQ(faces.size(), 1u) << c.orientation;
        EXPECT_EQ(faces[0].bounds, c.expected) << c.orientation;
    }
}

// For the back camera, orientation 3 must act as 5 and 4 as 6 on the front camera. Comparing a
// with b after the calls checks that the plane was rearranged in place the same way. iota fills
// the plane with wrapping byte values so that any different layout would show.
TEST_F(PXDetectFaceTests, BackCameraTakesThreeAsFiveAndFourAsSix) {
    for (auto [given, meant] : {std::pair {3, 5}, std::pair {4, 6}}) {
        std::vector<uint8_t> a(320 * 240), b(320 * 240);
        std::iota(a.begin(), a.end(), 0);
        b = a;
        PXDetectFace back, front;
        back.setDetectMode(0);
        front.setDetectMode(0);
        library->faces = {{10, 20, 40, 60}};
        const auto backFaces = back.featuresInDataWithFacepp(a.data(), 320, 240, 320, given, false);
        const auto frontFaces = front.featuresInDataWithFacepp(b.data(), 320, 240, 320, meant, true);
        EXPECT_EQ(a, b) << given;
        ASSERT_EQ(backFaces.size(), 1u);
        EXPECT_EQ(backFaces[0].bounds, frontFaces[0].bounds) << given;
    }
}

// The areas are 100 x 100 = 10000 and 120 x 90 = 10800, so the second face wins. With equal areas,
// the earlier record is kept.
TEST_F(PXDetectFaceTests, LargestFaceAndRightEdgeCut) {
    PXDetectFace detector;
    detector.setDetectMode(0);
    library->faces = {{0, 0, 100, 100}, {150, 0, 270, 90}};
    auto faces = frame(detector, 320, 240, 5, true);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(detector.faceRect(), faces[1].bounds) << "10800 beats 10000";
    library->faces = {{0, 0, 100, 100}, {150, 0, 250, 100}};
    faces = frame(detector, 320, 240, 5, true);
    EXPECT_EQ(detector.faceRect(), faces[0].bounds) << "equal areas keep the first";

    // A record reaching x = 330 on a 320-wide plane is cut so that its right edge ends at 319.
    library->faces = {{250, 10, 330, 60}};
    faces = frame(detector, 320, 240, 5, true);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0].bounds.origin.x + faces[0].bounds.size.width, 319);
}

// Zero or negative sizes, or a stride below width, are rejected before the library is called. A
// null plane gives no faces either.
TEST_F(PXDetectFaceTests, BadPlanesAndRecordsGiveNoFaces) {
    PXDetectFace detector;
    detector.setDetectMode(0);
    library->faces = {{10, 10, 50, 50}};
    std::vector<uint8_t> plane(64 * 64, 1);
    const int bad[][3] = {{0, 64, 64}, {64, 0, 64}, {-8, 64, 64}, {64, -1, 64}, {64, 64, 63}};
    for (const auto& b : bad) {
        library->calls.clear();
        EXPECT_TRUE(detector.featuresInDataWithFacepp(plane.data(), b[0], b[1], b[2], 1, false).empty());
        EXPECT_TRUE(library->calls.empty());
    }
    EXPECT_TRUE(detector.featuresInDataWithFacepp(nullptr, 64, 64, 64, 1, false).empty());
    // Records beyond the plane, inverted or of no size.
    library->faces = {{400, 10, 450, 50}, {10, 300, 50, 350}, {50, 50, 10, 10}, {20, 20, 20, 40}};
    EXPECT_TRUE(frame(detector, 320, 240, 5, true).empty());
    EXPECT_EQ(detector.faceRect(), CGRectZero);
    // When the library does not report a count, even a valid record gives no faces.
    library->reportsCount = false;
    library->faces = {{10, 10, 50, 50}};
    EXPECT_TRUE(frame(detector, 320, 240, 5, true).empty());
}

// An 800 x 600 photo in mode 1 is detected at half size, 400 x 300, so every record doubles. The
// second record, (700, 500)-(900, 800), is cut to the last pixel, giving 99 x 99. Eyes double too:
// (500, -3) becomes (1000, -6), which is clamped to (799, 0). The y axis keeps its top-left
// origin, with no flip.
TEST_F(PXDetectFaceTests, StillPhotoThroughTheOutsideLibrary) {
    std::vector<uint8_t> argb(800 * 600 * 4, 255);
    auto photo = UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), 800, 600));
    ASSERT_TRUE(photo);
    PXDetectFace detector;
    detector.setDetectMode(1);
    library->faces = {{10, 20, 110, 170}, {350, 250, 450, 400}};
    library->eyes = {50, 60, 500, -3};
    auto faces = detector.featuresInImageWithFacepp(*photo);
    EXPECT_EQ(library->detectedWidth, 400);
    EXPECT_EQ(library->detectedHeight, 300);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].bounds, (CGRect {{20, 40}, {200, 300}}));
    EXPECT_EQ(faces[1].bounds, (CGRect {{700, 500}, {800 - 700 - 1, 600 - 500 - 1}}));
    ASSERT_TRUE(faces[0].hasLeftEyePosition && faces[0].hasRightEyePosition);
    EXPECT_EQ(faces[0].leftEyePosition, (CGPoint {100, 120}));
    EXPECT_EQ(faces[0].rightEyePosition, (CGPoint {799, 0}));
    EXPECT_EQ(detector.faceRect(), faces[0].bounds);
    const std::vector<std::string> expectedStart
        = {"createDetector", "createResult", "createLandmarkDetector", "createLandmarkResult",
            "setSizeOption 60 1024", "setModeFlag 0", "detect 400x300"};
    // Still mode sets up landmark handles beside the detector and uses a different size option and
    // a mode flag of 0. The landmark result is the last thing released.
    EXPECT_EQ(std::vector<std::string>(library->calls.begin(), library->calls.begin() + 7), expectedStart);
    EXPECT_EQ(library->calls.back(), "destroyLandmarkResult 4");

    // A nonzero landmark status keeps the faces but drops their eye positions.
    library->landmarkStatus = 1;
    faces = detector.featuresInImageWithFacepp(*photo);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_FALSE(faces[0].hasLeftEyePosition || faces[0].hasRightEyePosition);
}

// platform() returns the model value. Once that value is cleared, it returns something else that
// is not empty.
TEST_F(PXDetectFaceTests, PlatformIsTheDeviceModel) {
    PXDetectFace detector;
    EXPECT_EQ(detector.platform(), "iPhone6,2");
    SystemInfo::setValueForName("hw.machine", "");
    EXPECT_FALSE(detector.platform().empty());
    EXPECT_NE(detector.platform(), "iPhone6,2");
}

// Uses the platform detector on real photos, with a top-left origin. The eye lies in the upper
// half of the face, and leftEye matches the feature's eye.
TEST_F(PXDetectFaceTests, StillPhotosThroughThePlatformDetector) {
    auto astronaut
        = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
    auto cat = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/chelsea.png");
    ASSERT_TRUE(astronaut && cat);
    PXDetectFace detector;
    detector.setDetectMode(1);
    auto faces = detector.featuresInImage(*astronaut);
    ASSERT_EQ(faces.size(), 1u);
    const CGRect face = faces[0].bounds;
    // Top-left origin: the face is in the upper part of the portrait.
    EXPECT_LT(face.origin.y, 150);
    EXPECT_GT(face.origin.y + face.size.height, 100);
    ASSERT_TRUE(faces[0].hasLeftEyePosition && faces[0].hasRightEyePosition);
    EXPECT_GT(faces[0].leftEyePosition.y, face.origin.y);
    EXPECT_LT(faces[0].leftEyePosition.y, face.origin.y + face.size.height / 2);
    EXPECT_EQ(detector.faceRect(), face);
    EXPECT_EQ(detector.leftEye(), faces[0].leftEyePosition);

    // A photo without a face gives no features and resets faceRect to CGRectZero.
    EXPECT_TRUE(detector.featuresInImage(*cat).empty());
    EXPECT_EQ(detector.faceRect(), CGRectZero);
}

} // namespace
