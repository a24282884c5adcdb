/*
 * Supplies camera frames from image files: open lists one file or a folder's image files and
 * accepts them if at least one starts with a known image signature. nextFrame then walks the list
 * in a loop, decoding a file the first time it is reached, fitting it into the 480 x 640 portrait
 * scene and laying it out as the landscape sensor buffer. Decoded frames stay cached per entry,
 * and a failed file is skipped until its stamp changes. One mutex guards the cursor, the cache and
 * the read count.
 */
#include "kit/media/CameraFrameSource.h"

#include "kit/foundation/Log.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <algorithm>

namespace {

// A larger folder keeps only the first 600 files in sorted order.
constexpr size_t kMaxFolderFrames = 600;
// Enough for every format's signature.
constexpr size_t kHeadBytes = 16;

// The extension match ignores case; content is judged later by sniff.
bool isImageFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(
        ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".bmp" || ext == ".gif";
}

// The picture upright (its orientation applied), filled into the portrait scene size.
std::shared_ptr<UIImage> uprightScene(const UIImage& image) {
    const CGSize scene {CameraFrameSource::kFrameHeight, CameraFrameSource::kFrameWidth};
    const CGSize size = image.size();
    if (size.width <= 0 || size.height <= 0) return nullptr;
    // The larger factor covers the whole scene, and centring crops the overflow: a 1000 x 1000
    // image gets fill 0.64, is drawn 640 x 640 at x = -80, and loses 80 columns on each side.
    const double fill = std::max(scene.width / size.width, scene.height / size.height);
    const CGSize drawn {size.width * fill, size.height * fill};
    UIGraphicsBeginImageContextWithOptions(scene, true, 1);
    image.drawInRect(CGRectMake(
        (scene.width - drawn.width) / 2, (scene.height - drawn.height) / 2, drawn.width, drawn.height));
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

} // namespace

std::shared_ptr<const CVPixelBuffer> CameraFrameSource::sensorFrameFromUpright(
    const uint32_t* argb, int width, int height) {
    // Anything but exactly 480 wide by 640 tall yields null.
    if (!argb || width != kFrameHeight || height != kFrameWidth) return nullptr;
    const int bytesPerRow = kFrameWidth * 4;
    std::vector<uint8_t> bytes(size_t(bytesPerRow) * kFrameHeight);
    // Sensor pixel (bx, by) holds the scene pixel (479 - by, bx): a quarter turn clockwise shows
    // the scene upright.
    for (int by = 0; by < kFrameHeight; ++by) {
        uint8_t* row = bytes.data() + size_t(by) * size_t(bytesPerRow);
        // Buffer row 0 reads scene column 479, so buffer pixel (0, 0) is the scene's top-right.
        const int sx = kFrameHeight - 1 - by;
        for (int bx = 0; bx < kFrameWidth; ++bx) {
            // The scene is row-major, width words per row: this reads scene row bx, column sx.
            const uint32_t p = argb[size_t(bx) * size_t(width) + size_t(sx)];
            // The ARGB word's low byte is blue, so storing from low to high gives B, G, R, A.
            row[bx * 4 + 0] = uint8_t(p);
            row[bx * 4 + 1] = uint8_t(p >> 8);
            row[bx * 4 + 2] = uint8_t(p >> 16);
            row[bx * 4 + 3] = uint8_t(p >> 24);
        }
    }
    return std::make_shared<CVPixelBuffer>(kFrameWidth, kFrameHeight, bytesPerRow, std::move(bytes));
}

Result<std::shared_ptr<FileFrameSource>> FileFrameSource::open(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // With the error code, a missing path falls to the single-file branch rather than throwing.
    if (std::filesystem::is_directory(path, ec)) {
        for (const auto& entry : std::filesystem::directory_iterator(path, ec))
            if (isImageFile(entry.path())) files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        if (files.size() > kMaxFolderFrames) files.resize(kMaxFolderFrames);
    } else {
        // A named file is kept whatever its extension; sniffing decides.
        files.push_back(path);
    }
    // One file that reads as an image is enough to offer a camera; the rest wait for their turn.
    std::string refusal = "no image file at " + path.string();
    // any_of stops at the first image, so later files are not opened here.
    const bool any = std::any_of(files.begin(), files.end(), [&](const auto& file) {
        auto head = FileUtil::readRegularFileStamped(file, FileFrameSource::kMaxFileBytes, kHeadBytes);
        if (head && ImageCodec::sniff(head->bytes) != ImageCodec::Format::Unknown) return true;
        // One file named as the source: say what is wrong with it.
        if (files.size() == 1) refusal = head ? file.string() + " is not an image" : head.error().message;
        return false;
    });
    if (!any) return makeError("camera", refusal);
    // The constructor is private, so make_shared cannot be used.
    return std::shared_ptr<FileFrameSource>(new FileFrameSource(std::move(files)));
}

FileFrameSource::FileFrameSource(std::vector<std::filesystem::path> files) {
    for (auto& file : files)
        m_entries.push_back({std::move(file), nullptr, std::nullopt});
}

uint64_t FileFrameSource::readCount() const {
    std::lock_guard lock(m_mutex);
    return m_reads;
}

std::shared_ptr<const CVPixelBuffer> FileFrameSource::nextFrame() {
    std::lock_guard lock(m_mutex);
    // At most one pass: each call tries every entry once at most, resuming after the one last
    // tried.
    for (size_t tried = 0; tried < m_entries.size(); ++tried) {
        Entry& entry = m_entries[m_next];
        // The cursor moves before decoding, so a failing entry is not tried first again next call.
        m_next = (m_next + 1) % m_entries.size();
        if (auto frame = frameAt(entry)) return frame;
    }
    return nullptr;
}

std::shared_ptr<const CVPixelBuffer> FileFrameSource::frameAt(Entry& entry) {
    // Once decoded, a frame is reused even if the file later changes.
    if (entry.frame) return entry.frame;
    if (entry.refusedAt && *entry.refusedAt == FileUtil::stampOf(entry.path)) return nullptr;
    // Counts failed reads too.
    ++m_reads;
    auto file = FileUtil::readRegularFileStamped(entry.path, kMaxFileBytes);
    auto image = file ? UIImage::imageWithData(file->bytes) : nullptr;
    auto scene = image ? uprightScene(*image) : nullptr;
    if (!scene || !scene->cgImage()) {
        logWarning("camera",
            "skipping frame " + entry.path.string()
                + (file ? ": not a readable image" : ": " + file.error().message));
        // Uses the stamp from the read itself when one succeeded.
        entry.refusedAt = file ? file->stamp : FileUtil::stampOf(entry.path);
        return nullptr;
    }
    const auto& bitmap = *scene->cgImage();
    entry.frame = sensorFrameFromUpright(bitmap.pixels(), bitmap.width(), bitmap.height());
    return entry.frame;
}
