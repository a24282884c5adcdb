#include "kit/media/FaceModels.h"

#include "TestPhotos.h"
#include "tests/support/TempDir.h"

#include <dlib/array2d.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/image_transforms.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// A tiny 68-point model as dlib's trainer would make one: three levels of six trees.
struct SmallModel {
    dlib::matrix<float, 0, 1> initial;
    std::vector<std::vector<dlib::impl::regression_tree>> forests;
    std::vector<std::vector<dlib::vector<float, 2>>> pixels;

    SmallModel() {
        initial.set_size(136);
        forests.resize(3);
        pixels.resize(3);
        for (long i = 0; i < 68; ++i)
            initial(2 * i) = static_cast<float>(i % 8) / 8,
                        initial(2 * i + 1) = static_cast<float>(i / 8) / 9;
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(-0.2f, 1.2f), step(-0.01f, 0.01f);
        for (size_t c = 0; c < forests.size(); ++c) {
            for (int p = 0; p < 20; ++p)
                pixels[c].push_back({unit(random), unit(random)});
            for (int t = 0; t < 6; ++t) {
                dlib::impl::regression_tree tree;
                for (int s = 0; s < 7; ++s)
                    tree.splits.push_back({static_cast<unsigned long>(random() % 20),
                        static_cast<unsigned long>(random() % 20), step(random) * 2000});
                for (int l = 0; l < 8; ++l) {
                    dlib::matrix<float, 0, 1> leaf(136);
                    for (long k = 0; k < 136; ++k)
                        leaf(k) = step(random);
                    tree.leaf_values.push_back(leaf);
                }
                forests[c].push_back(tree);
            }
        }
    }
    dlib::shape_predictor predictor() const { return dlib::shape_predictor(initial, forests, pixels); }
};

// The names of the files in a folder, sorted.
std::vector<std::string> filesIn(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct BrokenFile {
    const char* name;
    std::string bytes;
};

// A compact file with `patch` written over it at `at`.
std::string patched(std::string bytes, size_t at, const std::string& patch) {
    bytes.replace(at, patch.size(), patch);
    return bytes;
}

// What both compact forms must refuse, whatever their header says after its magic and version.
std::vector<BrokenFile> brokenAnyway(const std::string& bytes) {
    return {{"empty", ""}, {"cut in the header", bytes.substr(0, 40)},
        {"cut by a block", bytes.substr(0, bytes.size() - 64)}, {"longer", bytes + std::string(64, '\0')},
        {"another magic", patched(bytes, 0, "X")}, {"another version", patched(bytes, 8, "\2")}};
}

// A tiny 68-point model written by dlib: ours reads it and predicts as dlib does; the same model
// with a tree that reads a feature pixel it does not have is refused, as are a cut file and an
// unknown version.
TEST(ShapeModelTests, ReadsSmallModelsAndRefusesBrokenOnes) {
    const TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    const Gray gray = grayOf(photo);
    SmallModel source;
    auto& forests = source.forests;
    const TempDir dir;
    auto save = [&](const dlib::shape_predictor& predictor, const std::string& name) {
        const std::string path = dir / name;
        dlib::serialize(path) << predictor;
        return path;
    };
    const dlib::shape_predictor small = source.predictor();
    auto model = media::ShapeModel::load(save(small, "small.dat"));
    ASSERT_TRUE(model);
    expectSameShapes(*model, small, gray,
        {{200, 90, 260, 160}, {180, 70, 280, 190}, {-20, -20, 40, 40}, {400, 400, 560, 560}});

    forests[1][2].splits[3].idx2 = 20;
    EXPECT_FALSE(media::ShapeModel::load(save(source.predictor(), "far.dat")));

    const std::string bytes = readAll(dir / "small.dat");
    std::ofstream(dir / "cut.dat", std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    EXPECT_FALSE(media::ShapeModel::load(dir / "cut.dat"));
    // The version comes first: a length byte, then the number 1.
    ASSERT_EQ(bytes.substr(0, 2), std::string("\1\1"));
    std::ofstream(dir / "version.dat", std::ios::binary) << "\1\2" + bytes.substr(2);
    EXPECT_FALSE(media::ShapeModel::load(dir / "version.dat"));
    EXPECT_FALSE(media::ShapeModel::load(dir / "missing.dat"));
}

// Every float of both models' shapes for each box, compared bit for bit.
void expectIdenticalShapes(const media::ShapeModel& model, const media::ShapeModel& reference,
    const Gray& gray, const std::vector<media::FaceBox>& boxes) {
    for (const media::FaceBox& box : boxes) {
        SCOPED_TRACE(testing::Message()
            << "box " << box.left << "," << box.top << " to " << box.right << "," << box.bottom);
        media::Shape68 points {}, expected {};
        ASSERT_TRUE(model.predict(gray.view(), box, points));
        ASSERT_TRUE(reference.predict(gray.view(), box, expected));
        EXPECT_EQ(std::memcmp(points.data(), expected.data(), sizeof points), 0);
    }
}

// The compact form of the installed model predicts what the model file does to the last bit:
// for the faces of the test photos, random boxes, and boxes so large that the points keep
// nearly every bit of the model's sums.
TEST(ShapeModelTests, CompactFormPredictsAsTheModelFile) {
    const TempDir dir;
    const std::string compact = dir / "shape.zsm";
    ASSERT_TRUE(media::ShapeModel::writeCompact(media::ShapeModel::defaultPath(), compact));
    const auto mapped = media::ShapeModel::loadCompact(compact, media::ShapeModel::defaultPath());
    ASSERT_TRUE(mapped);
    const auto read = media::ShapeModel::load(media::ShapeModel::defaultPath());
    ASSERT_TRUE(read);
    std::mt19937 random(23);
    size_t faces = 0;
    for (const char* name : {"astronaut.png", "chelsea.png"}) {
        SCOPED_TRACE(name);
        const TestPhoto photo = TestPhoto::load(name);
        ASSERT_FALSE(photo.empty());
        const Gray gray = grayOf(photo);
        const int w = gray.width, h = gray.height;
        std::vector<media::FaceBox> boxes = media::FaceDetectorModel::shared().detect(gray.view(), -0.5);
        faces += boxes.size();
        constexpr int kHuge = 1 << 24;
        boxes.insert(boxes.end(),
            {{0, 0, w, h}, {-kHuge / 2, -kHuge / 2, kHuge / 2, kHuge / 2},
                {w / 3 - kHuge, h / 2 - kHuge, w / 3 + kHuge, h / 2 + kHuge}});
        for (int i = 0; i < 60; ++i) {
            const int side = std::uniform_int_distribution<int>(20, std::min(w, h))(random);
            const int left = std::uniform_int_distribution<int>(-side / 4, w - side * 3 / 4)(random);
            const int top = std::uniform_int_distribution<int>(-side / 4, h - side * 3 / 4)(random);
            boxes.push_back({left, top, left + side, top + side + side / 8});
        }
        expectIdenticalShapes(*mapped, *read, gray, boxes);
    }
    EXPECT_GT(faces, 0u);
}

// The compact form of a small model is used while it matches its model file; once the model
// file changes, or when the form is cut, damaged or made for another layout, it is refused and
// nothing crashes.
TEST(ShapeModelTests, CompactFormIsRefusedWhenStaleCutOrDamaged) {
    const TestPhoto photo = TestPhoto::load("astronaut.png");
    ASSERT_FALSE(photo.empty());
    const Gray gray = grayOf(photo);
    const TempDir dir;
    const std::string source = dir / "small.dat";
    const dlib::shape_predictor small = SmallModel().predictor();
    dlib::serialize(source) << small;
    const std::string compact = dir / "small.zsm";
    ASSERT_TRUE(media::ShapeModel::writeCompact(source, compact));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"small.dat", "small.zsm"}));
    const auto model = media::ShapeModel::loadCompact(compact, source);
    ASSERT_TRUE(model);
    expectSameShapes(*model, small, gray,
        {{200, 90, 260, 160}, {180, 70, 280, 190}, {-20, -20, 40, 40}, {400, 400, 560, 560}});

    // The header: magic 0-7, version 8, byte order 12, file size 16, model file size 24 and
    // time 32, digest 40, shape size 48, level count 52; the tables follow from 64, the leaves
    // of the last level last.
    const std::string bytes = readAll(compact);
    ASSERT_GT(bytes.size(), 1024u);
    auto with = [&](size_t at, const std::string& patch) { return patched(bytes, at, patch); };
    std::vector<BrokenFile> broken = brokenAnyway(bytes);
    broken.insert(broken.end(),
        {
            {"cut by a byte", bytes.substr(0, bytes.size() - 1)},
            {"another byte order", with(12, "\1\2\3\4")},
            {"damaged leaf",
                with(bytes.size() - 100, std::string(1, static_cast<char>(bytes[bytes.size() - 100] ^ 1)))},
            {"damaged initial shape", with(64, std::string(1, static_cast<char>(bytes[64] ^ 0x40)))},
            {"more levels", with(52, std::string("\xff\xff\0\0", 4))},
            {"one level fewer", with(52, std::string("\2\0\0\0", 4))},
            {"longer shape", with(48, std::string("\xff\xff\xff\x7f", 4))},
            {"shorter shape", with(48, std::string("\x02\0\0\0", 4))},
        });
    for (const auto& file : broken) {
        SCOPED_TRACE(file.name);
        const std::string path = dir / "broken.zsm";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
        EXPECT_FALSE(media::ShapeModel::loadCompact(path, source));
    }
    EXPECT_FALSE(media::ShapeModel::loadCompact(dir / "missing.zsm", source));
    EXPECT_FALSE(media::ShapeModel::loadCompact(dir.path().string(), source));
    EXPECT_FALSE(media::ShapeModel::loadCompact(compact, dir / "missing.dat"));

    // A model file changed since (here only its time) makes the form stale until it is made again.
    std::filesystem::last_write_time(
        source, std::filesystem::last_write_time(source) + std::chrono::seconds(2));
    EXPECT_FALSE(media::ShapeModel::loadCompact(compact, source));
    ASSERT_TRUE(media::ShapeModel::writeCompact(source, compact));
    EXPECT_TRUE(media::ShapeModel::loadCompact(compact, source));

    // A model file that cannot be read leaves no form behind, and the old one stays whole.
    std::ofstream(dir / "cut.dat", std::ios::binary) << readAll(source).substr(0, 500);
    EXPECT_FALSE(media::ShapeModel::writeCompact(dir / "cut.dat", dir / "cut.zsm"));
    EXPECT_EQ(filesIn(dir), (std::vector<std::string> {"broken.zsm", "cut.dat", "small.dat", "small.zsm"}));
    EXPECT_FALSE(media::ShapeModel::writeCompact(source, dir / "no-such-folder" / "small.zsm"));
}

// The compact detector is dlib's own: the same boxes and scores, to the last bit, on the photos
// at the plane's size and doubled.
TEST(FaceDetectorModelTests, CompactFormFindsWhatDlibsDetectorFinds) {
    const TempDir dir;
    const std::string compact = dir / "detector.zfd";
    ASSERT_TRUE(media::FaceDetectorModel::writeCompact(compact));
    EXPECT_EQ(filesIn(dir), std::vector<std::string> {"detector.zfd"});
    const auto model = media::FaceDetectorModel::loadCompact(compact);
    ASSERT_TRUE(model);
    dlib::frontal_face_detector reference = dlib::get_frontal_face_detector();
    size_t faces = 0;
    for (const char* name : {"astronaut.png", "chelsea.png"}) {
        SCOPED_TRACE(name);
        const TestPhoto photo = TestPhoto::load(name);
        ASSERT_FALSE(photo.empty());
        const Gray gray = grayOf(photo);
        for (int upsample : {0, 1}) {
            SCOPED_TRACE(upsample);
            const std::vector<media::FaceBox> boxes = model->detect(gray.view(), -1, upsample);
            dlib::array2d<unsigned char> image = arrayOf(gray);
            if (upsample) dlib::pyramid_up(image);
            std::vector<dlib::rect_detection> expected;
            reference(image, expected, -1);
            std::stable_sort(expected.begin(), expected.end(),
                [](const auto& a, const auto& b) { return a.detection_confidence > b.detection_confidence; });
            ASSERT_EQ(boxes.size(), expected.size());
            const double scale = upsample ? 2 : 1;
            for (size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_EQ(boxes[i].confidence, expected[i].detection_confidence);
                EXPECT_EQ(boxes[i].left, std::lround(expected[i].rect.left() / scale));
                EXPECT_EQ(boxes[i].bottom, std::lround((expected[i].rect.bottom() + 1) / scale));
            }
            faces += boxes.size();
        }
    }
    EXPECT_GT(faces, 0u);
}

// A compact detector that is cut, damaged, made with another dlib or not one at all is refused.
TEST(FaceDetectorModelTests, CompactFormIsRefusedWhenCutOrDamaged) {
    const TempDir dir;
    const std::string compact = dir / "detector.zfd";
    ASSERT_TRUE(media::FaceDetectorModel::writeCompact(compact));
    // The header: magic 0-7, version 8, dlib version 12, file size 16, payload size 24, digest
    // 32; dlib's serialised detector from 64.
    const std::string bytes = readAll(compact);
    ASSERT_GT(bytes.size(), 4096u);
    auto with = [&](size_t at, const std::string& patch) { return patched(bytes, at, patch); };
    std::vector<BrokenFile> broken = brokenAnyway(bytes);
    broken.insert(broken.end(),
        {
            {"another dlib", with(12, std::string(1, static_cast<char>(bytes[12] + 1)))},
            {"longer payload", with(24, std::string("\xff\xff\xff\x7f", 4))},
            {"damaged", with(3000, std::string(1, static_cast<char>(bytes[3000] ^ 4)))},
        });
    for (const auto& file : broken) {
        SCOPED_TRACE(file.name);
        const std::string path = dir / "broken.zfd";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << file.bytes;
        EXPECT_FALSE(media::FaceDetectorModel::loadCompact(path));
    }
    EXPECT_FALSE(media::FaceDetectorModel::loadCompact(dir / "missing.zfd"));
    EXPECT_FALSE(media::FaceDetectorModel::loadCompact(dir.path().string()));
    EXPECT_FALSE(media::FaceDetectorModel::writeCompact(dir / "no-such-folder" / "detector.zfd"));
}

} // namespace
