#include "kit/media/FaceModels.h"

#include "TestPhotos.h"

#include <dlib/array2d.h>
#include <dlib/image_processing/shape_predictor.h>
#include <gtest/gtest.h>

#include <random>

namespace {

struct Gray {
    std::vector<uint8_t> pixels;
    int width {0};
    int height {0};

    media::GrayPlaneView view() const { return {pixels.data(), width, height, width}; }
};

Gray grayOf(const TestPhoto& photo) {
    Gray out {
        std::vector<uint8_t>(static_cast<size_t>(photo.width) * photo.height), photo.width, photo.height};
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const uint8_t* p = &photo.rgba[i * 4];
        out.pixels[i] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29 + 128) >> 8);
    }
    return out;
}

dlib::array2d<unsigned char> arrayOf(const Gray& gray) {
    dlib::array2d<unsigned char> image(gray.height, gray.width);
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x)
            image[y][x] = gray.pixels[static_cast<size_t>(y) * gray.width + x];
    return image;
}

// Our points against those of dlib's own predictor with the same model, for every box.
void expectSameShapes(const media::ShapeModel& model, const dlib::shape_predictor& reference,
    const Gray& gray, const std::vector<media::FaceBox>& boxes) {
    const auto image = arrayOf(gray);
    for (const media::FaceBox& box : boxes) {
        SCOPED_TRACE(testing::Message()
            << "box " << box.left << "," << box.top << " to " << box.right << "," << box.bottom);
        media::Shape68 points {};
        ASSERT_TRUE(model.predict(gray.view(), box, points));
        const dlib::full_object_detection expected
            = reference(image, dlib::rectangle(box.left, box.top, box.right - 1, box.bottom - 1));
        ASSERT_EQ(expected.num_parts(), 68u);
        for (unsigned long i = 0; i < 68; ++i) {
            EXPECT_EQ(points[2 * i], static_cast<float>(expected.part(i).x())) << "point " << i;
            EXPECT_EQ(points[2 * i + 1], static_cast<float>(expected.part(i).y())) << "point " << i;
        }
    }
}

// The installed model predicts what dlib's predictor does with it, point for point: for the
// faces found, near misses, boxes over fur and background, boxes partly outside the plane and
// tiny ones.
TEST(ShapeModelTests, PredictsThePointsOfTheModelsOwnPredictor) {
    const media::ShapeModel* model = media::ShapeModel::shared();
    ASSERT_TRUE(model);
    dlib::shape_predictor reference;
    dlib::deserialize(media::ShapeModel::defaultPath()) >> reference;
    std::mt19937 random(17);
    for (const char* name : {"astronaut.png", "chelsea.png"}) {
        SCOPED_TRACE(name);
        const TestPhoto photo = TestPhoto::load(name);
        ASSERT_FALSE(photo.empty());
        const Gray gray = grayOf(photo);
        const int w = gray.width, h = gray.height;
        std::vector<media::FaceBox> boxes = media::FaceDetectorModel::shared().detect(gray.view(), -0.5);
        boxes.insert(boxes.end(),
            {{0, 0, w, h}, {-40, -30, 60, 80}, {w - 50, h - 60, w + 70, h + 40},
                {w / 2, h / 2, w / 2 + 1, h / 2 + 1}, {10, h / 3, w - 10, h / 3 + 20}});
        for (int i = 0; i < 40; ++i) {
            const int side = std::uniform_int_distribution<int>(20, std::min(w, h))(random);
            const int left = std::uniform_int_distribution<int>(-side / 4, w - side * 3 / 4)(random);
            const int top = std::uniform_int_distribution<int>(-side / 4, h - side * 3 / 4)(random);
            boxes.push_back({left, top, left + side, top + side + side / 8});
        }
        expectSameShapes(*model, reference, gray, boxes);
    }
}

} // namespace
