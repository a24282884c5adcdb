// Face geometry: detection, the landmark search, the face image list and the model load.
#include "engine/LocateFaceLandmarks.h"
#include "engine/PXDetectFace.h"
#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/media/FaceModels.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::shared_ptr<UIImage> portrait() {
    static auto image
        = UIImage::imageWithContentsOfFile(std::string(ZEPA_TEST_DATA_DIR) + "/photos/astronaut.png");
    return image;
}

// The portrait scaled to width x height (stretched), as a camera still of that size.
std::shared_ptr<UIImage> portraitOfSize(int width, int height) {
    auto image = portrait();
    if (!image) return nullptr;
    return UIImageImageData::imageWithScaleWidth(*image, static_cast<float>(width) / image->size().width,
        static_cast<float>(height) / image->size().height);
}

CGRect faceRectOf(const UIImage& image) {
    PXDetectFace detector;
    detector.setDetectMode(1);
    auto faces = detector.featuresInImage(image);
    if (faces.empty()) return {};
    const CGRect b = faces.front().bounds;
    const double side = std::max(b.size.width, b.size.height) * 1.6;
    CGRect rect {
        {b.origin.x + b.size.width / 2 - side / 2, b.origin.y + b.size.height / 2 - side / 2}, {side, side}};
    rect.origin.x = std::max(0.0, rect.origin.x);
    rect.origin.y = std::max(0.0, rect.origin.y);
    rect.size.width = std::min(rect.size.width, image.size().width - rect.origin.x);
    rect.size.height = std::min(rect.size.height, image.size().height - rect.origin.y);
    return rect;
}

void BM_DetectFaces480x640(benchmark::State& state) {
    auto photo = portraitOfSize(480, 640);
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    PXDetectFace detector;
    detector.setDetectMode(static_cast<int>(state.range(0)));
    detector.featuresInImage(*photo); // builds the models
    size_t found = 0;
    for (auto _ : state)
        found = detector.featuresInImage(*photo).size();
    state.counters["faces"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectFaces480x640)->Arg(1)->Arg(2)->ArgNames({"mode"})->Unit(benchmark::kMillisecond);

void BM_LocateFaceLandmarks(benchmark::State& state) {
    auto photo = portrait();
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    const CGRect rect = faceRectOf(*photo);
    const auto argb = UIImageImageData::ARGBData(*photo);
    const int width = static_cast<int>(photo->size().width);
    const int w = static_cast<int>(rect.size.width), h = static_cast<int>(rect.size.height);
    const int x0 = static_cast<int>(rect.origin.x), y0 = static_cast<int>(rect.origin.y);
    std::vector<uint8_t> plane(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &argb[(static_cast<size_t>(y0 + y) * width + x0 + x) * 4];
            plane[static_cast<size_t>(y) * w + x]
                = static_cast<uint8_t>(0.3 * p[1] + 0.6 * p[2] + 0.1 * p[3]);
        }
    float points[154];
    LocateFaceLandmarks(plane.data(), w, h, 0, 0, w, h, points); // loads the model
    for (auto _ : state) {
        LocateFaceLandmarks(plane.data(), w, h, 0, 0, w, h, points);
        benchmark::DoNotOptimize(points);
    }
    state.SetLabel(std::to_string(w) + "x" + std::to_string(h) + " plane");
}
BENCHMARK(BM_LocateFaceLandmarks)->Unit(benchmark::kMillisecond);

void BM_ImageListExpress240x320(benchmark::State& state) {
    auto photo = portraitOfSize(240, 320);
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    // The face of the full portrait, scaled: at this size it is below the detector's window.
    const CGRect full = faceRectOf(*portrait());
    const double sx = 240 / portrait()->size().width, sy = 320 / portrait()->size().height;
    const CGRect rect {
        {full.origin.x * sx, full.origin.y * sy}, {full.size.width * sx, full.size.height * sy}};
    if (rect.size.width < 1 || rect.size.height < 1) {
        state.SkipWithError("no face found");
        return;
    }
    UIImageImageProccess::imageListExpress(photo, rect); // loads the model
    for (auto _ : state)
        benchmark::DoNotOptimize(UIImageImageProccess::imageListExpress(photo, rect));
}
BENCHMARK(BM_ImageListExpress240x320)->Unit(benchmark::kMillisecond);

void BM_ShapeModelLoad(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(media::ShapeModel::load(media::ShapeModel::defaultPath()));
}
BENCHMARK(BM_ShapeModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
