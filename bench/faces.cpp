// Face geometry: detection, the landmark search, the face image list and the model load.
#include "tests/support/GroupPhotos.h"

#include "engine/LocateFaceLandmarks.h"
#include "engine/PXDetectFace.h"
#include "engine/UIImage+ImageData.h"
#include "engine/UIImage+ImageProccess.h"
#include "tests/support/JpegRows.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/media/CIDetector.h"
#include "kit/media/FaceModels.h"
#include "tools/preview/PreviewPhoto.h"

#include <benchmark/benchmark.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <jpeglib.h>
#include <string>
#include <time.h>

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

// Plain dlib as its own users call it: the photo's grey plane, reduced with dlib to the size our
// mode searches, and the frontal detector with the same model.
struct PlainDlib {
    dlib::frontal_face_detector detector {dlib::get_frontal_face_detector()};
    dlib::shape_predictor shapes; // loaded by withShapes()

    // The 68 points of each face as well, which our search also answers (its eyes).
    void withShapes() { dlib::deserialize(media::ShapeModel::defaultPath()) >> shapes; }

    // From a photo's own bitmap, which is where our search starts too.
    size_t detect(const CGImage& bitmap, int maxSide, bool shaped = false) {
        dlib::array2d<unsigned char> gray(bitmap.height(), bitmap.width());
        const uint32_t* p = bitmap.pixels();
        for (long y = 0; y < gray.nr(); ++y)
            for (long x = 0; x < gray.nc(); ++x, ++p)
                gray[y][x] = static_cast<unsigned char>(
                    (redOf(*p) * 77 + greenOf(*p) * 150 + blueOf(*p) * 29 + 128) >> 8);
        return search(gray, maxSide, 0, shaped);
    }

    // From ARGB bytes.
    size_t detect(const std::vector<uint8_t>& argb, int width, int height, int maxSide, int upsample = 0) {
        dlib::array2d<unsigned char> gray(height, width);
        const uint8_t* p = argb.data();
        for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x, p += 4)
                gray[y][x] = static_cast<unsigned char>((p[1] * 77 + p[2] * 150 + p[3] * 29 + 128) >> 8);
        return search(gray, maxSide, upsample, false);
    }

    size_t search(dlib::array2d<unsigned char>& gray, int maxSide, int upsample, bool shaped) {
        const long longer = std::max(gray.nc(), gray.nr());
        if (longer > maxSide) {
            dlib::array2d<unsigned char> small(gray.nr() * maxSide / longer, gray.nc() * maxSide / longer);
            dlib::resize_image(gray, small);
            dlib::swap(gray, small);
        }
        for (int i = 0; i < upsample; ++i)
            dlib::pyramid_up(gray);
        const std::vector<dlib::rectangle> faces = detector(gray);
        if (shaped)
            for (const dlib::rectangle& face : faces)
                benchmark::DoNotOptimize(shapes(gray, face));
        return faces.size();
    }
};

// The calling thread's processor time of the work: on a busy machine the wall clock also counts
// the time other programs hold the core, which lands on either side at random. Both sides run
// on this thread alone (BLAS is kept to one thread).
double millisecondsOf(const std::function<void()>& work) {
    auto now = [] {
        timespec time {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
        return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
    };
    const double start = now();
    work();
    return now() - start;
}

// Ours and plain dlib in turns on the same photo, so both see the same load; the ratio is ours
// over dlib's.
void BM_DetectFacesAgainstDlib480x640(benchmark::State& state) {
    auto photo = portraitOfSize(480, 640);
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    const int mode = static_cast<int>(state.range(0));
    PXDetectFace detector;
    detector.setDetectMode(mode);
    PlainDlib plain;
    plain.withShapes();
    detector.featuresInImage(*photo); // builds the models
    double ours = 0, theirs = 0, theirsShaped = 0;
    size_t ourFaces = 0, theirFaces = 0;
    long turn = 0;
    const int maxSide = mode == 1 ? 512 : 1024;
    for (auto _ : state) {
        // Both sides start from the photo's bitmap and make their grey plane from it. Each goes
        // first every other turn, so neither always follows the other's use of the caches.
        auto runOurs
            = [&] { ours += millisecondsOf([&] { ourFaces = detector.featuresInImage(*photo).size(); }); };
        auto runTheirs = [&] {
            theirs += millisecondsOf([&] { theirFaces = plain.detect(*photo->cgImage(), maxSide); });
        };
        if (++turn % 2) {
            runOurs();
            runTheirs();
        } else {
            runTheirs();
            runOurs();
        }
        theirsShaped += millisecondsOf([&] { plain.detect(*photo->cgImage(), maxSide, true); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["dlib_ms"] = theirs / n;
    state.counters["ratio"] = ours / theirs;
    state.counters["dlib_shaped_ms"] = theirsShaped / n;
    state.counters["ratio_shaped"] = ours / theirsShaped;
    state.counters["faces"] = static_cast<double>(ourFaces);
    state.counters["dlib_faces"] = static_cast<double>(theirFaces);
}
BENCHMARK(BM_DetectFacesAgainstDlib480x640)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"mode"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3)
    ->UseRealTime();

// The 68-point shape step alone, ours and dlib's predictor with the same model in turns, on the
// face of the 480 x 640 portrait reduced as the low-accuracy search sees it.
void BM_ShapeAgainstDlib(benchmark::State& state) {
    auto photo = portraitOfSize(480, 640);
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    PlainDlib plain;
    plain.withShapes();
    const auto argb = UIImageImageData::ARGBData(*photo);
    dlib::array2d<unsigned char> gray(640, 480), small(512, 384);
    const uint8_t* p = argb.data();
    for (long y = 0; y < 640; ++y)
        for (long x = 0; x < 480; ++x, p += 4)
            gray[y][x] = static_cast<unsigned char>((p[1] * 77 + p[2] * 150 + p[3] * 29 + 128) >> 8);
    dlib::resize_image(gray, small);
    const media::GrayPlaneView plane {&small[0][0], 384, 512, static_cast<int>(dlib::width_step(small))};
    const auto boxes = media::FaceDetectorModel::shared().detect(plane, 0.0);
    const media::ShapeModel* ours = media::ShapeModel::shared();
    if (boxes.empty() || !ours) {
        state.SkipWithError("no face or no shape model");
        return;
    }
    const media::FaceBox& box = boxes.front();
    const dlib::rectangle rect(box.left, box.top, box.right - 1, box.bottom - 1);
    media::Shape68 points {};
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        mine += millisecondsOf([&] { benchmark::DoNotOptimize(ours->predict(plane, box, points)); });
        theirs += millisecondsOf([&] { benchmark::DoNotOptimize(plain.shapes(small, rect)); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = mine / n;
    state.counters["dlib_ms"] = theirs / n;
    state.counters["ratio"] = mine / theirs;
}
BENCHMARK(BM_ShapeAgainstDlib)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 500 x 375 group photo of six faces of 40 to 50 pixels: the first search finds none (or, in
// high accuracy, only some, at its smallest size), so the photo is searched again at twice its
// size. Beside it, plain dlib with one upsampling (what the second search is measured against)
// and our first search alone.
void BM_GroupPhotoRetry500x375(benchmark::State& state) {
    auto source = portrait();
    if (!source) {
        state.SkipWithError("no test photo");
        return;
    }
    const auto argb = UIImageImageData::ARGBData(*source);
    grouphotos::Rgba face {std::vector<uint8_t>(argb.size()), static_cast<int>(source->size().width),
        static_cast<int>(source->size().height)};
    for (size_t i = 0; i < argb.size(); i += 4)
        face.pixels[i] = argb[i + 1], face.pixels[i + 1] = argb[i + 2], face.pixels[i + 2] = argb[i + 3],
        face.pixels[i + 3] = 255;
    grouphotos::Rgba scene = grouphotos::scene(1);
    grouphotos::pasteRow(scene, face, grouphotos::kAstronautFace, {40, 45, 50, 40, 45, 50}, 6);
    std::vector<uint8_t> sceneArgb(scene.pixels.size());
    for (size_t i = 0; i < sceneArgb.size(); i += 4)
        sceneArgb[i] = 255, sceneArgb[i + 1] = scene.pixels[i], sceneArgb[i + 2] = scene.pixels[i + 1],
        sceneArgb[i + 3] = scene.pixels[i + 2];
    auto photo = UIImageImageData::imageWithARGBData(sceneArgb, scene.width, scene.height);
    PXDetectFace detector;
    detector.setDetectMode(static_cast<int>(state.range(0)));
    PlainDlib plain;
    auto image = CIImage::imageWithCGImage(photo->cgImage());
    const media::GrayPlaneView plane {
        image->luminance().data(), image->width(), image->height(), image->width()};
    detector.featuresInImage(*photo);
    double ours = 0, first = 0, theirs = 0;
    size_t ourFaces = 0, theirFaces = 0;
    for (auto _ : state) {
        ours += millisecondsOf([&] { ourFaces = detector.featuresInImage(*photo).size(); });
        first += millisecondsOf([&] { media::FaceDetectorModel::shared().detect(plane, 0.0); });
        theirs += millisecondsOf(
            [&] { theirFaces = plain.detect(sceneArgb, scene.width, scene.height, 4096, 1); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["first_search_ms"] = first / n;
    state.counters["retry_ms"] = (ours - first) / n;
    state.counters["dlib_up1_ms"] = theirs / n;
    state.counters["faces"] = static_cast<double>(ourFaces);
    state.counters["dlib_up1_faces"] = static_cast<double>(theirFaces);
}
BENCHMARK(BM_GroupPhotoRetry500x375)
    ->Arg(1)
    ->Arg(2)
    ->ArgNames({"mode"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The portrait centred on grey in a JPEG of width x height (nearest pixel), written row by row.
std::vector<uint8_t> portraitJpeg(int width, int height) {
    auto image = portrait();
    if (!image) return {};
    const auto argb = UIImageImageData::ARGBData(*image);
    const int pw = static_cast<int>(image->size().width), ph = static_cast<int>(image->size().height);
    const double scale = static_cast<double>(ph) / height;
    const int left = (width - static_cast<int>(pw / scale)) / 2;
    return testsupport::writeJpegRows(
        testsupport::JpegRowsOptions(width, height), [&](int y, std::vector<uint8_t>& row) {
            const int sy = std::min(ph - 1, static_cast<int>(y * scale));
            for (int x = 0; x < width; ++x) {
                const int sx = static_cast<int>((x - left) * scale);
                if (x < left || sx >= pw) continue;
                const uint8_t* p = &argb[(static_cast<size_t>(sy) * pw + sx) * 4];
                std::copy_n(p + 1, 3, &row[static_cast<size_t>(x) * 3]);
            }
        });
}

// A line of /proc/self/status in MiB ("VmHWM", "VmRSS").
double statusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024;
    return 0;
}

// The road of a 48-megapixel phone photo: decode (at half size), find the face, cut the photo and
// make its six face images. Peak memory is the process's high-water mark, reset before each run.
void BM_Road48MegapixelJpeg(benchmark::State& state) {
    const std::vector<uint8_t> jpeg = portraitJpeg(8064, 6048);
    if (jpeg.empty()) {
        state.SkipWithError("no test photo");
        return;
    }
    double peak = 0, before = 0;
    bool found = true;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";
        before = statusMiB("VmRSS");
        auto image = UIImage::imageWithData(jpeg);
        found = image && PreviewPhoto::make(*image).hasValue();
        peak = std::max(peak, statusMiB("VmHWM"));
    }
    if (!found) state.SkipWithError("no face in the large photo");
    state.counters["peak_MiB"] = peak;
    state.counters["rss_before_MiB"] = before;
    state.counters["jpeg_MiB"] = static_cast<double>(jpeg.size()) / (1 << 20);
}
BENCHMARK(BM_Road48MegapixelJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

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

// The machine's load over the last minute, printed beside the timings it colours.
void noteLoadAverage(benchmark::State& state) {
    double load[1] {};
    if (getloadavg(load, 1) == 1) state.counters["load_avg"] = load[0];
}

// The model file as dlib wrote it, read whole.
void BM_ShapeModelLoad(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(media::ShapeModel::load(media::ShapeModel::defaultPath()));
    noteLoadAverage(state);
}
BENCHMARK(BM_ShapeModelLoad)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The compact form the build puts in the bundle (the file in the page cache, as at a second
// start): its header and digest checked and the file mapped. Goal: under 200 ms.
void BM_ShapeModelLoadCompact(benchmark::State& state) {
    const std::string path = std::string(ZEPA_BUNDLE_DIR) + "/shape_predictor_68.zsm";
    for (auto _ : state) {
        auto model = media::ShapeModel::loadCompact(path, media::ShapeModel::defaultPath());
        if (!model) {
            state.SkipWithError("no usable compact model in the bundle (build the bundle target)");
            return;
        }
        benchmark::DoNotOptimize(model);
    }
    noteLoadAverage(state);
}
BENCHMARK(BM_ShapeModelLoadCompact)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compact form loaded and its first shape found: the mapping reads the leaves only as
// predictions reach them, so the first one pays for what the load did not.
void BM_ShapeModelLoadCompactAndFirstShape(benchmark::State& state) {
    const std::string path = std::string(ZEPA_BUNDLE_DIR) + "/shape_predictor_68.zsm";
    auto photo = portraitOfSize(384, 512);
    if (!photo) {
        state.SkipWithError("no test photo");
        return;
    }
    const auto argb = UIImageImageData::ARGBData(*photo);
    std::vector<uint8_t> gray(argb.size() / 4);
    for (size_t i = 0; i < gray.size(); ++i) {
        const uint8_t* p = &argb[i * 4];
        gray[i] = static_cast<uint8_t>((p[1] * 77 + p[2] * 150 + p[3] * 29 + 128) >> 8);
    }
    const media::GrayPlaneView plane {gray.data(), 384, 512, 384};
    const auto boxes = media::FaceDetectorModel::shared().detect(plane, 0.0);
    if (boxes.empty()) {
        state.SkipWithError("no face");
        return;
    }
    media::Shape68 points {};
    for (auto _ : state) {
        auto model = media::ShapeModel::loadCompact(path, media::ShapeModel::defaultPath());
        if (!model) {
            state.SkipWithError("no usable compact model in the bundle (build the bundle target)");
            return;
        }
        benchmark::DoNotOptimize(model->predict(plane, boxes.front(), points));
    }
    noteLoadAverage(state);
}
BENCHMARK(BM_ShapeModelLoadCompactAndFirstShape)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
