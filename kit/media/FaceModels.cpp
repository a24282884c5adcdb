// The only file that includes dlib: its headers are heavy and its templates want -O3.
#include "kit/media/FaceModels.h"

#include "kit/foundation/Log.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <mutex>

#ifndef ZEPA_DLIB_SHAPE_MODEL
#define ZEPA_DLIB_SHAPE_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace media {

namespace {

dlib::array2d<unsigned char> copyPlane(GrayPlaneView plane) {
    dlib::array2d<unsigned char> image(plane.height, plane.width);
    for (int y = 0; y < plane.height; ++y) {
        const uint8_t* row = plane.data + static_cast<size_t>(y) * static_cast<size_t>(plane.bytesPerRow);
        std::copy(row, row + plane.width, &image[y][0]);
    }
    return image;
}

} // namespace

struct FaceDetectorModel::Impl {
    std::mutex lock;
    dlib::frontal_face_detector detector {dlib::get_frontal_face_detector()};
};

FaceDetectorModel::FaceDetectorModel()
    : m_impl(std::make_shared<Impl>()) { }

FaceDetectorModel& FaceDetectorModel::shared() {
    static FaceDetectorModel* model = new FaceDetectorModel(); // lives until the process ends
    return *model;
}

std::vector<FaceBox> FaceDetectorModel::detect(GrayPlaneView plane, double minConfidence, int upsample) {
    std::vector<FaceBox> boxes;
    if (!plane.isValid()) return boxes;
    dlib::array2d<unsigned char> image = copyPlane(plane);
    double scale = 1;
    for (int i = 0; i < upsample; ++i) {
        dlib::pyramid_up(image);
        scale *= 2;
    }
    std::vector<dlib::rect_detection> found;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->detector(image, found, minConfidence);
    }
    for (const auto& d : found) {
        if (d.detection_confidence < minConfidence) continue;
        FaceBox box;
        box.left = static_cast<int>(std::lround(d.rect.left() / scale));
        box.top = static_cast<int>(std::lround(d.rect.top() / scale));
        box.right = static_cast<int>(std::lround((d.rect.right() + 1) / scale));
        box.bottom = static_cast<int>(std::lround((d.rect.bottom() + 1) / scale));
        box.confidence = d.detection_confidence;
        boxes.push_back(box);
    }
    std::stable_sort(boxes.begin(), boxes.end(),
        [](const FaceBox& a, const FaceBox& b) { return a.confidence > b.confidence; });
    return boxes;
}

struct ShapeModel::Impl {
    dlib::shape_predictor predictor;
};

ShapeModel::ShapeModel()
    : m_impl(std::make_unique<Impl>()) { }
ShapeModel::~ShapeModel() = default;

std::string ShapeModel::defaultPath() {
    return ZEPA_DLIB_SHAPE_MODEL;
}

std::unique_ptr<ShapeModel> ShapeModel::load(const std::string& path) {
    std::unique_ptr<ShapeModel> model(new ShapeModel());
    try {
        dlib::deserialize(path) >> model->m_impl->predictor;
    } catch (const std::exception& e) {
        logError("media", "cannot read the face shape model " + path + ": " + e.what());
        return nullptr;
    }
    if (model->m_impl->predictor.num_parts() != 68) {
        logError("media", "the face shape model " + path + " does not have 68 points");
        return nullptr;
    }
    return model;
}

const ShapeModel* ShapeModel::shared() {
    static std::once_flag once;
    static ShapeModel* model = nullptr; // lives until the process ends
    std::call_once(once, [] { model = load(defaultPath()).release(); });
    return model;
}

bool ShapeModel::predict(GrayPlaneView plane, const FaceBox& box, Shape68& points) const {
    if (!plane.isValid() || box.width() <= 0 || box.height() <= 0) return false;
    dlib::array2d<unsigned char> image = copyPlane(plane);
    const dlib::rectangle rect(box.left, box.top, box.right - 1, box.bottom - 1);
    const dlib::full_object_detection shape = m_impl->predictor(image, rect);
    if (shape.num_parts() != 68) return false;
    for (unsigned long i = 0; i < 68; ++i) {
        points[2 * i] = static_cast<float>(shape.part(i).x());
        points[2 * i + 1] = static_cast<float>(shape.part(i).y());
    }
    return true;
}

} // namespace media
