// The only file that includes dlib: its headers are heavy and its templates want -O3.
#include "kit/media/FaceModels.h"

#include "kit/foundation/Log.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <mutex>

#include <dlfcn.h>

#ifndef ZEPA_DLIB_SHAPE_MODEL
#define ZEPA_DLIB_SHAPE_MODEL "/usr/share/dlib/shape_predictor_68_face_landmarks.dat"
#endif

namespace media {

namespace {

// A plane seen through dlib's generic image interface: the detector, the shape predictor and
// the chip cutter read the caller's pixels without a copy.
struct PlaneImage {
    const uint8_t* data {nullptr};
    long width {0};
    long height {0};
    long bytesPerRow {0};
};

long num_rows(const PlaneImage& image) {
    return image.height;
}
long num_columns(const PlaneImage& image) {
    return image.width;
}
long width_step(const PlaneImage& image) {
    return image.bytesPerRow;
}
const void* image_data(const PlaneImage& image) {
    return image.data;
}

PlaneImage planeImage(GrayPlaneView plane) {
    return {plane.data, plane.width, plane.height, plane.bytesPerRow};
}

} // namespace

} // namespace media

template <> struct dlib::image_traits<media::PlaneImage> { using pixel_type = unsigned char; };

namespace media {

namespace {

// dlib's BLAS is OpenBLAS, whose threads spin for a while after every call; the matrices of
// the shape predictor are far too small to gain from them.
void keepBlasOnOneThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        using SetThreads = void (*)(int);
        if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(1);
    });
}

// The second look: the box's surroundings turned level and scaled so that the box fills half of
// the chip, the size of the detector's 80-pixel window. Only the two pyramid levels where such a
// face can be are searched, which keeps the look a small part of the first search's cost.
constexpr long kChipSide = 160;
constexpr int kChipPyramidLevels = 2;

} // namespace

struct FaceDetectorModel::Impl {
    std::mutex lock;
    dlib::frontal_face_detector detector {dlib::get_frontal_face_detector()};
    dlib::frontal_face_detector chipDetector {limitedTo(detector, kChipPyramidLevels)};
    std::map<int, dlib::frontal_face_detector> limited; // by their number of levels

    dlib::frontal_face_detector& detectorOf(int levels) {
        if (levels <= 0) return detector;
        auto found = limited.find(levels);
        if (found == limited.end()) found = limited.emplace(levels, limitedTo(detector, levels)).first;
        return found->second;
    }

    static dlib::frontal_face_detector limitedTo(
        const dlib::frontal_face_detector& full, unsigned long levels) {
        dlib::frontal_face_detector::image_scanner_type scanner;
        scanner.copy_configuration(full.get_scanner());
        scanner.set_max_pyramid_levels(static_cast<unsigned long>(levels));
        std::vector<dlib::frontal_face_detector::feature_vector_type> weights;
        for (unsigned long i = 0; i < full.num_detectors(); ++i)
            weights.push_back(full.get_w(i));
        return dlib::frontal_face_detector(scanner, full.get_overlap_tester(), weights);
    }
};

FaceDetectorModel::FaceDetectorModel()
    : m_impl(std::make_shared<Impl>()) {
    keepBlasOnOneThread();
}

FaceDetectorModel& FaceDetectorModel::shared() {
    static FaceDetectorModel* model = new FaceDetectorModel(); // lives until the process ends
    return *model;
}

std::vector<FaceBox> FaceDetectorModel::detect(
    GrayPlaneView plane, double minConfidence, int upsample, int maxPyramidLevels) {
    std::vector<FaceBox> boxes;
    if (!plane.isValid()) return boxes;
    std::vector<dlib::rect_detection> found;
    double scale = 1;
    if (upsample <= 0) {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->detectorOf(maxPyramidLevels)(planeImage(plane), found, minConfidence);
    } else {
        dlib::array2d<unsigned char> image;
        dlib::pyramid_up(planeImage(plane), image, dlib::pyramid_down<2>());
        scale = 2;
        for (int i = 1; i < upsample; ++i) {
            dlib::pyramid_up(image);
            scale *= 2;
        }
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->detectorOf(maxPyramidLevels)(image, found, minConfidence);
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

double FaceDetectorModel::alignedConfidence(
    GrayPlaneView plane, const FaceBox& box, const std::array<float, 136>& shape) {
    constexpr double kNone = -10;
    if (!plane.isValid() || box.width() <= 0 || box.height() <= 0) return kNone;
    double lx = 0, ly = 0, rx = 0, ry = 0;
    for (int i = 0; i < 6; ++i) {
        lx += shape[2 * (36 + i)] / 6, ly += shape[2 * (36 + i) + 1] / 6;
        rx += shape[2 * (42 + i)] / 6, ry += shape[2 * (42 + i) + 1] / 6;
    }
    const double angle = std::atan2(ry - ly, rx - lx);
    const double side = std::max(box.width(), box.height()) * 2.0;
    // Only the part of the plane under the turned square is read (its half diagonal is 0.71
    // of its side), so the cutter never scales or scans the whole plane.
    const double cx = (box.left + box.right) * 0.5, cy = (box.top + box.bottom) * 0.5;
    const double reach = side * 0.75 + 2;
    const long x0 = std::clamp<long>(std::lround(cx - reach), 0, plane.width);
    const long y0 = std::clamp<long>(std::lround(cy - reach), 0, plane.height);
    const long x1 = std::clamp<long>(std::lround(cx + reach), 0, plane.width);
    const long y1 = std::clamp<long>(std::lround(cy + reach), 0, plane.height);
    if (x1 <= x0 || y1 <= y0) return kNone;
    const PlaneImage region {plane.data + y0 * plane.bytesPerRow + x0, x1 - x0, y1 - y0, plane.bytesPerRow};
    const dlib::chip_details details(dlib::centered_drect(dlib::dpoint(cx - x0, cy - y0), side, side),
        dlib::chip_dims(kChipSide, kChipSide), angle);
    dlib::array2d<unsigned char> chip;
    dlib::extract_image_chip(region, details, chip);
    std::vector<dlib::rect_detection> found;
    {
        std::lock_guard<std::mutex> guard(m_impl->lock);
        m_impl->chipDetector(chip, found, -1.0);
    }
    // Only a face where the box was counts: the chip's centre must lie inside it.
    double best = kNone;
    for (const auto& d : found)
        if (d.rect.contains(dlib::point(kChipSide / 2, kChipSide / 2)))
            best = std::max(best, d.detection_confidence);
    return best;
}

// The 68-point model's cascade of regression trees, packed for prediction. dlib's own predictor
// adds each tree's leaf as soon as it reaches it; the leaves (130 MB in all) are far from the
// caches, so it mostly waits for memory. Here the trees of a cascade level, which all read the
// same feature pixels, are walked ahead of the adds and their leaves fetched early; the leaves
// are still added one by one in the model's order, so every sum is the same.
struct ShapeModel::Impl {
    struct Split {
        uint16_t first;
        uint16_t second;
        float threshold;
    };
    struct Tree {
        size_t firstSplit {0}; // a full binary tree, level by level, in its level's splits
        size_t splitCount {0};
        std::vector<float> leaves; // splitCount + 1 leaves of a whole shape each
    };
    // The trees of one cascade level; their splits lie one after another, so that walking the
    // trees in order reads them as one stream.
    struct Level {
        std::vector<Split> splits;
        std::vector<Tree> trees;
    };

    dlib::matrix<float, 0, 1> initialShape;
    std::vector<Level> levels;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;

    // The file as dlib writes its shape_predictor, read tree by tree so that the leaves are
    // copied once. Throws on a file that is cut or does not hold a shape model.
    void read(std::istream& in) {
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1) throw dlib::serialization_error("unknown shape model version");
        dlib::deserialize(initialShape, in);
        const long size = initialShape.size();
        if (size <= 0 || size % 2 != 0) throw dlib::serialization_error("no shape");
        levels.resize(countOf(in));
        dlib::matrix<float, 0, 1> leaf;
        std::vector<dlib::impl::split_feature> splits;
        for (Level& level : levels) {
            level.trees.resize(countOf(in));
            for (Tree& tree : level.trees) {
                dlib::deserialize(splits, in);
                tree.firstSplit = level.splits.size();
                tree.splitCount = splits.size();
                for (const dlib::impl::split_feature& split : splits) {
                    if (split.idx1 > UINT16_MAX || split.idx2 > UINT16_MAX)
                        throw dlib::serialization_error("feature out of range");
                    level.splits.push_back(
                        {static_cast<uint16_t>(split.idx1), static_cast<uint16_t>(split.idx2), split.thresh});
                }
                const unsigned long leaves = countOf(in);
                if (leaves != splits.size() + 1) throw dlib::serialization_error("not a full tree");
                tree.leaves.resize(leaves * static_cast<size_t>(size));
                for (unsigned long i = 0; i < leaves; ++i) {
                    dlib::deserialize(leaf, in);
                    if (leaf.size() != size) throw dlib::serialization_error("leaf of another shape");
                    std::copy(leaf.begin(), leaf.end(), tree.leaves.begin() + static_cast<long>(i * size));
                }
            }
        }
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
        // Every index the prediction follows must be inside what it indexes.
        if (anchors.size() != levels.size() || deltas.size() != levels.size())
            throw dlib::serialization_error("levels do not match");
        for (size_t i = 0; i < levels.size(); ++i) {
            const size_t features = deltas[i].size();
            if (anchors[i].size() != features) throw dlib::serialization_error("features do not match");
            for (unsigned long anchor : anchors[i])
                if (anchor >= static_cast<unsigned long>(size / 2))
                    throw dlib::serialization_error("anchor out of range");
            for (const Split& split : levels[i].splits)
                if (split.first >= features || split.second >= features)
                    throw dlib::serialization_error("feature out of range");
        }
    }

    static unsigned long countOf(std::istream& in) {
        unsigned long count = 0;
        dlib::deserialize(count, in);
        return count;
    }

    // The leaf the tree reaches with these feature pixels.
    static const float* leafOf(
        const Tree& tree, const Split* splits, const std::vector<float>& features, long size) {
        const Split* own = splits + tree.firstSplit;
        size_t i = 0;
        while (i < tree.splitCount) {
            const Split& split = own[i];
            i = features[split.first] - features[split.second] > split.threshold ? 2 * i + 1 : 2 * i + 2;
        }
        return tree.leaves.data() + (i - tree.splitCount) * static_cast<size_t>(size);
    }

    // Adds the leaves of a level's trees to the shape, in the trees' order.
    static void addLeaves(const Level& level, const std::vector<float>& features, float* shape, long size) {
        constexpr size_t kAhead = 16; // leaves in flight
        const float* pending[kAhead];
        const size_t bytes = static_cast<size_t>(size) * sizeof(float);
        const size_t count = level.trees.size();
        for (size_t t = 0; t < count + kAhead; ++t) {
            if (t >= kAhead) {
                const float* leaf = pending[t % kAhead];
                for (long k = 0; k < size; ++k)
                    shape[k] += leaf[k];
            }
            if (t < count) {
                const float* leaf = leafOf(level.trees[t], level.splits.data(), features, size);
                const char* line = reinterpret_cast<const char*>(leaf);
                for (size_t offset = 0; offset < bytes; offset += 64)
                    __builtin_prefetch(line + offset);
                __builtin_prefetch(line + bytes - 1);
                pending[t % kAhead] = leaf;
            }
        }
    }

    template <typename Image>
    dlib::full_object_detection predict(const Image& image, const dlib::rectangle& rect) const {
        dlib::matrix<float, 0, 1> shape = initialShape;
        std::vector<float> features;
        for (size_t level = 0; level < levels.size(); ++level) {
            dlib::impl::extract_feature_pixel_values(
                image, rect, shape, initialShape, anchors[level], deltas[level], features);
            addLeaves(levels[level], features, &shape(0), shape.size());
        }
        const dlib::point_transform_affine toImage = dlib::impl::unnormalizing_tform(rect);
        std::vector<dlib::point> parts(static_cast<size_t>(shape.size() / 2));
        for (size_t i = 0; i < parts.size(); ++i)
            parts[i] = toImage(dlib::impl::location(shape, i));
        return dlib::full_object_detection(rect, parts);
    }

    unsigned long parts() const { return static_cast<unsigned long>(initialShape.size() / 2); }
};

ShapeModel::ShapeModel()
    : m_impl(std::make_unique<Impl>()) { }
ShapeModel::~ShapeModel() = default;

std::string ShapeModel::defaultPath() {
    return ZEPA_DLIB_SHAPE_MODEL;
}

std::unique_ptr<ShapeModel> ShapeModel::load(const std::string& path) {
    keepBlasOnOneThread();
    std::unique_ptr<ShapeModel> model(new ShapeModel());
    try {
        std::ifstream file(path, std::ios::binary);
        if (!file) throw dlib::serialization_error("cannot open the file");
        model->m_impl->read(file);
    } catch (const std::exception& e) {
        logError("media", "cannot read the face shape model " + path + ": " + e.what());
        return nullptr;
    }
    if (model->m_impl->parts() != 68) {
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
    const dlib::rectangle rect(box.left, box.top, box.right - 1, box.bottom - 1);
    const dlib::full_object_detection shape = m_impl->predict(planeImage(plane), rect);
    if (shape.num_parts() != 68) return false;
    for (unsigned long i = 0; i < 68; ++i) {
        points[2 * i] = static_cast<float>(shape.part(i).x());
        points[2 * i + 1] = static_cast<float>(shape.part(i).y());
    }
    return true;
}

} // namespace media
