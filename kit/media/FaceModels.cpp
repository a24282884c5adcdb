// The only file that includes dlib: its headers are heavy and its templates want -O3.
#include "kit/media/FaceModels.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/revision.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// The compact form: a 64-byte header, then every table the prediction reads, each starting on a
// 64-byte boundary, in the machine's own byte order: the initial shape, then for each cascade
// level its counts, splits, trees, feature anchors, feature offsets and leaves. The file ends on
// a 64-byte boundary too.
constexpr char kCompactMagic[8] = {'Z', 'E', 'P', 'A', 'S', 'H', 'P', '\n'};
constexpr uint32_t kCompactVersion = 1;
constexpr uint32_t kByteOrderMark = 0x01020304;
constexpr size_t kCompactAlign = 64;

struct CompactHeader {
    char magic[8];
    uint32_t version;
    uint32_t byteOrder;
    uint64_t fileSize;
    uint64_t sourceSize; // the model file it was made from
    int64_t sourceModified; // nanoseconds since the epoch
    uint64_t digest; // of every byte after the header
    uint32_t shapeSize;
    uint32_t levelCount;
    uint16_t splitBytes;
    uint16_t treeBytes;
    uint32_t reserved;
};
static_assert(sizeof(CompactHeader) == kCompactAlign);

struct CompactLevel {
    uint64_t splitCount;
    uint64_t treeCount;
    uint64_t featureCount;
    uint64_t leafFloats;
};

size_t alignedUp(size_t at) {
    return (at + kCompactAlign - 1) / kCompactAlign * kCompactAlign;
}

// A digest of whole 64-byte blocks, eight lanes of xxHash's round: quick enough to check the
// whole form at every start. It finds damage, not tampering; the file is the build's own.
class BlockDigest {
public:
    void add(const std::byte* data, size_t size) {
        for (size_t at = 0; at + kCompactAlign <= size; at += kCompactAlign) {
            for (size_t lane = 0; lane < 8; ++lane) {
                uint64_t word;
                std::memcpy(&word, data + at + lane * 8, 8);
                m_lanes[lane] = std::rotl(m_lanes[lane] + word * kPrime2, 31) * kPrime1;
            }
            m_bytes += kCompactAlign;
        }
    }
    uint64_t value() const {
        uint64_t out = m_bytes * kPrime1;
        for (uint64_t lane : m_lanes)
            out = std::rotl(out ^ lane, 27) * kPrime1 + kPrime2;
        out ^= out >> 33;
        out *= kPrime2;
        return out ^ (out >> 29);
    }

private:
    static constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
    static constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
    uint64_t m_lanes[8] {1, 2, 3, 4, 5, 6, 7, 8};
    uint64_t m_bytes {0};
};

int64_t modifiedNanoseconds(const struct stat& status) {
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// A read-only mapping of a whole file, unmapped with its owner.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (m_data) ::munmap(m_data, m_size);
    }

    bool map(int fd, size_t size) {
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) return false;
        m_data = data;
        m_size = size;
        return true;
    }
    const std::byte* data() const { return static_cast<const std::byte*>(m_data); }
    size_t size() const { return m_size; }

private:
    void* m_data {nullptr};
    size_t m_size {0};
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd) { }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool readAt(int fd, void* out, size_t size, size_t offset) {
    auto* bytes = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        offset += static_cast<size_t>(got);
    }
    return true;
}

// The tables of the compact form, taken one after another from its bytes after the header.
class CompactReader {
public:
    CompactReader(const std::byte* data, size_t size)
        : m_data(data)
        , m_size(size) { }

    template <typename T> const T* take(size_t count) {
        m_at = alignedUp(m_at);
        if (m_at > m_size || count > (m_size - m_at) / sizeof(T))
            throw dlib::serialization_error("the file is cut");
        const T* table = reinterpret_cast<const T*>(m_data + m_at);
        m_at += count * sizeof(T);
        return table;
    }
    template <typename T> T copy() {
        T value;
        std::memcpy(&value, take<std::byte>(sizeof(T)), sizeof(T));
        return value;
    }
    // Whether every table has been taken: the header's counts (outside the digest) then
    // described the whole file.
    bool atEnd() const { return alignedUp(m_at) == m_size; }

private:
    const std::byte* m_data;
    size_t m_size;
    size_t m_at {0};
};

// The detector's compact form: this header, then the detector as dlib serialises it, padded
// with zeros to a 64-byte boundary.
constexpr char kDetectorMagic[8] = {'Z', 'E', 'P', 'A', 'F', 'H', 'D', '\n'};
constexpr uint32_t kDetectorVersion = 1;
constexpr uint32_t kDlibVersion = DLIB_MAJOR_VERSION * 10000 + DLIB_MINOR_VERSION * 100 + DLIB_PATCH_VERSION;
constexpr uint64_t kDetectorMaxBytes = 16 << 20; // dlib's is 155 kB

struct DetectorHeader {
    char magic[8];
    uint32_t version;
    uint32_t dlibVersion; // the dlib whose detector it holds
    uint64_t fileSize;
    uint64_t payloadSize;
    uint64_t digest; // of every byte after the header
    uint64_t reserved[3];
};
static_assert(sizeof(DetectorHeader) == kCompactAlign);

// Writes head and body aside and renames them into place, so that a reader never sees half a
// file (nor two writers' halves).
bool writeWhole(
    const std::string& path, const void* head, size_t headSize, const std::vector<std::byte>& body) {
    const std::string temporary = path + ".part" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(head), static_cast<std::streamsize>(headSize));
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
        out.close();
        if (out && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    }
    std::remove(temporary.c_str());
    return false;
}

// Writes the same tables in the same order.
class CompactWriter {
public:
    template <typename T> void put(const T* table, size_t count) {
        m_bytes.resize(alignedUp(m_bytes.size()));
        const auto* bytes = reinterpret_cast<const std::byte*>(table);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count * sizeof(T));
    }
    std::vector<std::byte> finish() {
        m_bytes.resize(alignedUp(m_bytes.size()));
        return std::move(m_bytes);
    }

private:
    std::vector<std::byte> m_bytes;
};

} // namespace

struct FaceDetectorModel::Impl {
    explicit Impl(dlib::frontal_face_detector full)
        : detector(std::move(full)) { }

    std::mutex lock;
    dlib::frontal_face_detector detector;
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

FaceDetectorModel::FaceDetectorModel(std::shared_ptr<Impl> impl)
    : m_impl(std::move(impl)) {
    keepBlasOnOneThread();
}

FaceDetectorModel& FaceDetectorModel::shared() {
    static FaceDetectorModel* model = [] { // lives until the process ends
        auto found = loadCompact(defaultCompactPath());
        if (found) return found.release();
        return new FaceDetectorModel(std::make_shared<Impl>(dlib::get_frontal_face_detector()));
    }();
    return *model;
}

std::string FaceDetectorModel::defaultCompactPath() {
    return (NSBundle::mainBundle()->bundlePath() / "frontal_face_detector.zfd").string();
}

std::unique_ptr<FaceDetectorModel> FaceDetectorModel::loadCompact(const std::string& path) {
    auto refuse = [&](const std::string& why) {
        logWarning("media", "not using the compact face detector " + path + ": " + why);
        return nullptr;
    };
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat own { };
    if (file.get() < 0 || ::fstat(file.get(), &own) != 0) return refuse("cannot open it");
    if (!S_ISREG(own.st_mode)) return refuse("not a file");
    const auto fileSize = static_cast<uint64_t>(own.st_size);
    if (fileSize < sizeof(DetectorHeader) || fileSize > kDetectorMaxBytes)
        return refuse("not a compact detector");
    std::vector<std::byte> bytes(fileSize);
    if (!readAt(file.get(), bytes.data(), bytes.size(), 0)) return refuse("cut");
    DetectorHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, kDetectorMagic, sizeof kDetectorMagic) != 0)
        return refuse("not a compact detector");
    if (header.version != kDetectorVersion || header.dlibVersion != kDlibVersion)
        return refuse("made for another version");
    if (header.fileSize != fileSize || header.payloadSize > fileSize - sizeof header
        || alignedUp(header.payloadSize) != fileSize - sizeof header)
        return refuse("cut");
    BlockDigest digest;
    digest.add(bytes.data() + sizeof header, fileSize - sizeof header);
    if (digest.value() != header.digest) return refuse("damaged");
    dlib::frontal_face_detector detector;
    try {
        std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.data()) + sizeof header,
            static_cast<size_t>(header.payloadSize)));
        dlib::deserialize(detector, in);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (detector.num_detectors() == 0) return refuse("no detector");
    return std::unique_ptr<FaceDetectorModel>(
        new FaceDetectorModel(std::make_shared<Impl>(std::move(detector))));
}

bool FaceDetectorModel::writeCompact(const std::string& path) {
    const std::string serialised = dlib::get_serialized_frontal_faces();
    const auto* begin = reinterpret_cast<const std::byte*>(serialised.data());
    std::vector<std::byte> body(begin, begin + serialised.size());
    body.resize(alignedUp(body.size()));
    DetectorHeader header {};
    std::memcpy(header.magic, kDetectorMagic, sizeof kDetectorMagic);
    header.version = kDetectorVersion;
    header.dlibVersion = kDlibVersion;
    header.fileSize = sizeof header + body.size();
    header.payloadSize = serialised.size();
    BlockDigest digest;
    digest.add(body.data(), body.size());
    header.digest = digest.value();
    if (writeWhole(path, &header, sizeof header, body)) return true;
    logError("media", "cannot write the compact face detector " + path);
    return false;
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
// adds each tree's leaf as soon as it reaches it; the leaves (65 MB in all) are far from the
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
        uint32_t firstSplit; // a full binary tree, level by level, in its level's splits
        uint32_t splitCount;
        uint64_t firstLeaf; // in its level's leaves: splitCount + 1 leaves of a whole shape each
    };
    // The trees of one cascade level; their splits lie one after another, so that walking the
    // trees in order reads them as one stream. The tables are the model file's, read into
    // ownLevels, or the mapped compact form's.
    struct Level {
        const Split* splits {nullptr};
        size_t splitCount {0};
        const Tree* trees {nullptr};
        size_t treeCount {0};
        const float* leaves {nullptr};
        size_t leafFloats {0};
    };
    struct OwnLevel {
        std::vector<Split> splits;
        std::vector<Tree> trees;
        std::vector<float> leaves;
    };

    dlib::matrix<float, 0, 1> initialShape;
    std::vector<Level> levels;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<dlib::vector<float, 2>>> deltas;
    std::vector<OwnLevel> ownLevels;
    MappedFile mapped;

    // The file as dlib writes its shape_predictor, read tree by tree so that the leaves are
    // copied once. Throws on a file that is cut or does not hold a shape model.
    void read(std::istream& in) {
        int version = 0;
        dlib::deserialize(version, in);
        if (version != 1) throw dlib::serialization_error("unknown shape model version");
        dlib::deserialize(initialShape, in);
        const long size = initialShape.size();
        if (size <= 0 || size % 2 != 0) throw dlib::serialization_error("no shape");
        ownLevels.resize(countOf(in));
        dlib::matrix<float, 0, 1> leaf;
        std::vector<dlib::impl::split_feature> splits;
        for (OwnLevel& level : ownLevels) {
            level.trees.resize(countOf(in));
            for (Tree& tree : level.trees) {
                dlib::deserialize(splits, in);
                if (level.splits.size() + splits.size() > UINT32_MAX)
                    throw dlib::serialization_error("too many splits");
                tree.firstSplit = static_cast<uint32_t>(level.splits.size());
                tree.splitCount = static_cast<uint32_t>(splits.size());
                for (const dlib::impl::split_feature& split : splits) {
                    if (split.idx1 > UINT16_MAX || split.idx2 > UINT16_MAX)
                        throw dlib::serialization_error("feature out of range");
                    level.splits.push_back(
                        {static_cast<uint16_t>(split.idx1), static_cast<uint16_t>(split.idx2), split.thresh});
                }
                const unsigned long leaves = countOf(in);
                if (leaves != splits.size() + 1) throw dlib::serialization_error("not a full tree");
                // The trees of a level are alike: room for all of them at the first.
                if (level.leaves.empty())
                    level.leaves.reserve(level.trees.size() * leaves * static_cast<size_t>(size));
                tree.firstLeaf = level.leaves.size();
                for (unsigned long i = 0; i < leaves; ++i) {
                    dlib::deserialize(leaf, in);
                    if (leaf.size() != size) throw dlib::serialization_error("leaf of another shape");
                    level.leaves.insert(level.leaves.end(), leaf.begin(), leaf.end());
                }
            }
        }
        dlib::deserialize(anchors, in);
        dlib::deserialize(deltas, in);
        for (const OwnLevel& level : ownLevels)
            levels.push_back({level.splits.data(), level.splits.size(), level.trees.data(),
                level.trees.size(), level.leaves.data(), level.leaves.size()});
        check();
    }

    // The compact form's tables after its header, used where they lie.
    void readCompact(const std::byte* data, size_t size, const CompactHeader& header) {
        CompactReader reader(data, size);
        const float* initial = reader.take<float>(header.shapeSize);
        initialShape.set_size(header.shapeSize);
        std::copy(initial, initial + header.shapeSize, initialShape.begin());
        for (uint32_t i = 0; i < header.levelCount; ++i) {
            const auto counts = reader.copy<CompactLevel>();
            Level level;
            level.splitCount = counts.splitCount;
            level.splits = reader.take<Split>(counts.splitCount);
            level.treeCount = counts.treeCount;
            level.trees = reader.take<Tree>(counts.treeCount);
            const uint32_t* anchorTable = reader.take<uint32_t>(counts.featureCount);
            const float* deltaTable = reader.take<float>(2 * counts.featureCount);
            level.leafFloats = counts.leafFloats;
            level.leaves = reader.take<float>(counts.leafFloats);
            anchors.emplace_back(anchorTable, anchorTable + counts.featureCount);
            auto& offsets = deltas.emplace_back();
            offsets.reserve(counts.featureCount);
            for (size_t f = 0; f < counts.featureCount; ++f)
                offsets.emplace_back(deltaTable[2 * f], deltaTable[2 * f + 1]);
            levels.push_back(level);
        }
        if (!reader.atEnd()) throw dlib::serialization_error("tables the header does not count");
        check();
    }

    std::vector<std::byte> compactTables() const {
        CompactWriter writer;
        writer.put(initialShape.begin(), static_cast<size_t>(initialShape.size()));
        for (size_t i = 0; i < levels.size(); ++i) {
            const Level& level = levels[i];
            const CompactLevel counts {level.splitCount, level.treeCount, deltas[i].size(), level.leafFloats};
            writer.put(&counts, 1);
            writer.put(level.splits, level.splitCount);
            writer.put(level.trees, level.treeCount);
            std::vector<uint32_t> anchorTable(anchors[i].begin(), anchors[i].end());
            writer.put(anchorTable.data(), anchorTable.size());
            std::vector<float> deltaTable;
            for (const auto& delta : deltas[i])
                deltaTable.insert(deltaTable.end(), {delta.x(), delta.y()});
            writer.put(deltaTable.data(), deltaTable.size());
            writer.put(level.leaves, level.leafFloats);
        }
        return writer.finish();
    }

    // Every index the prediction follows must be inside what it indexes.
    void check() const {
        const long size = initialShape.size();
        if (size <= 0 || size % 2 != 0) throw dlib::serialization_error("no shape");
        if (anchors.size() != levels.size() || deltas.size() != levels.size())
            throw dlib::serialization_error("levels do not match");
        for (size_t i = 0; i < levels.size(); ++i) {
            const Level& level = levels[i];
            const size_t features = deltas[i].size();
            if (anchors[i].size() != features) throw dlib::serialization_error("features do not match");
            for (unsigned long anchor : anchors[i])
                if (anchor >= static_cast<unsigned long>(size / 2))
                    throw dlib::serialization_error("anchor out of range");
            for (size_t s = 0; s < level.splitCount; ++s)
                if (level.splits[s].first >= features || level.splits[s].second >= features)
                    throw dlib::serialization_error("feature out of range");
            for (size_t t = 0; t < level.treeCount; ++t) {
                const Tree& tree = level.trees[t];
                if (uint64_t(tree.firstSplit) + tree.splitCount > level.splitCount)
                    throw dlib::serialization_error("split out of range");
                const uint64_t leafFloats = (uint64_t(tree.splitCount) + 1) * static_cast<uint64_t>(size);
                if (tree.firstLeaf > level.leafFloats || level.leafFloats - tree.firstLeaf < leafFloats)
                    throw dlib::serialization_error("leaf out of range");
            }
        }
    }

    static unsigned long countOf(std::istream& in) {
        unsigned long count = 0;
        dlib::deserialize(count, in);
        return count;
    }

    // The leaf the tree reaches with these feature pixels.
    static const float* leafOf(
        const Level& level, const Tree& tree, const std::vector<float>& features, long size) {
        const Split* own = level.splits + tree.firstSplit;
        size_t i = 0;
        while (i < tree.splitCount) {
            const Split& split = own[i];
            i = features[split.first] - features[split.second] > split.threshold ? 2 * i + 1 : 2 * i + 2;
        }
        return level.leaves + tree.firstLeaf + (i - tree.splitCount) * static_cast<size_t>(size);
    }

    // Adds the leaves of a level's trees to the shape, in the trees' order.
    static void addLeaves(const Level& level, const std::vector<float>& features, float* shape, long size) {
        constexpr size_t kAhead = 16; // leaves in flight
        const float* pending[kAhead];
        const size_t bytes = static_cast<size_t>(size) * sizeof(float);
        const size_t count = level.treeCount;
        for (size_t t = 0; t < count + kAhead; ++t) {
            if (t >= kAhead) {
                const float* leaf = pending[t % kAhead];
                for (long k = 0; k < size; ++k)
                    shape[k] += leaf[k];
            }
            if (t < count) {
                const float* leaf = leafOf(level, level.trees[t], features, size);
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

std::string ShapeModel::defaultCompactPath() {
    return (NSBundle::mainBundle()->bundlePath() / "shape_predictor_68.zsm").string();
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

std::unique_ptr<ShapeModel> ShapeModel::loadCompact(const std::string& path, const std::string& sourcePath) {
    keepBlasOnOneThread();
    auto refuse = [&](const std::string& why) {
        logWarning("media", "not using the compact face shape model " + path + ": " + why);
        return nullptr;
    };
    struct stat source { };
    if (::stat(sourcePath.c_str(), &source) != 0) return refuse("no model file " + sourcePath);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat own { };
    if (file.get() < 0 || ::fstat(file.get(), &own) != 0) return refuse("cannot open it");
    if (!S_ISREG(own.st_mode)) return refuse("not a file");
    const auto fileSize = static_cast<uint64_t>(own.st_size);
    CompactHeader header {};
    if (fileSize < sizeof header || !readAt(file.get(), &header, sizeof header, 0)) return refuse("cut");
    if (std::memcmp(header.magic, kCompactMagic, sizeof kCompactMagic) != 0)
        return refuse("not a compact model");
    if (header.version != kCompactVersion || header.byteOrder != kByteOrderMark
        || header.splitBytes != sizeof(Impl::Split) || header.treeBytes != sizeof(Impl::Tree))
        return refuse("made for another version or machine");
    if (header.fileSize != fileSize || fileSize % kCompactAlign != 0) return refuse("cut");
    if (header.sourceSize != static_cast<uint64_t>(source.st_size)
        || header.sourceModified != modifiedNanoseconds(source))
        return refuse("made from another model file");
    // Read through once for the digest; the mapping then loads only the leaves predictions reach.
    BlockDigest digest;
    std::vector<std::byte> chunk(1 << 20);
    for (uint64_t at = sizeof header; at < fileSize; at += chunk.size()) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(chunk.size(), fileSize - at));
        if (!readAt(file.get(), chunk.data(), length, at)) return refuse("cut");
        digest.add(chunk.data(), length);
    }
    if (digest.value() != header.digest) return refuse("damaged");
    std::unique_ptr<ShapeModel> model(new ShapeModel());
    Impl& impl = *model->m_impl;
    if (!impl.mapped.map(file.get(), fileSize)) return refuse("cannot map it");
    try {
        impl.readCompact(impl.mapped.data() + sizeof header, fileSize - sizeof header, header);
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (impl.parts() != 68) return refuse("does not have 68 points");
    return model;
}

bool ShapeModel::writeCompact(const std::string& sourcePath, const std::string& path) {
    struct stat source { };
    if (::stat(sourcePath.c_str(), &source) != 0) {
        logError("media", "no face shape model " + sourcePath);
        return false;
    }
    const std::unique_ptr<ShapeModel> model = load(sourcePath);
    if (!model) return false;
    const Impl& impl = *model->m_impl;
    const std::vector<std::byte> tables = impl.compactTables();
    CompactHeader header {};
    std::memcpy(header.magic, kCompactMagic, sizeof kCompactMagic);
    header.version = kCompactVersion;
    header.byteOrder = kByteOrderMark;
    header.fileSize = sizeof header + tables.size();
    header.sourceSize = static_cast<uint64_t>(source.st_size);
    header.sourceModified = modifiedNanoseconds(source);
    BlockDigest digest;
    digest.add(tables.data(), tables.size());
    header.digest = digest.value();
    header.shapeSize = static_cast<uint32_t>(impl.initialShape.size());
    header.levelCount = static_cast<uint32_t>(impl.levels.size());
    header.splitBytes = sizeof(Impl::Split);
    header.treeBytes = sizeof(Impl::Tree);
    if (writeWhole(path, &header, sizeof header, tables)) return true;
    logError("media", "cannot write the compact face shape model " + path);
    return false;
}

const ShapeModel* ShapeModel::shared() {
    static std::once_flag once;
    static ShapeModel* model = nullptr; // lives until the process ends
    std::call_once(once, [] {
        auto found = loadCompact(defaultCompactPath(), defaultPath());
        if (!found) found = load(defaultPath());
        model = found.release();
    });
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
