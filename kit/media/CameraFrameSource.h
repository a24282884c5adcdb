#pragma once

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Result.h"
#include "kit/media/CMSampleBuffer.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

/// Where a camera's frames come from. Every source delivers the phone's sensor layout: a
/// landscape 640 x 480 BGRA buffer of an upright scene (the scene turned a quarter turn
/// anticlockwise, so a quarter turn clockwise shows it upright). Any queue.
class CameraFrameSource {
public:
    static constexpr int kFrameWidth = 640;
    static constexpr int kFrameHeight = 480;

    virtual ~CameraFrameSource() = default;
    /// The next frame; null when the source has none (a device gone, an unreadable file).
    virtual std::shared_ptr<const CVPixelBuffer> nextFrame() = 0;

    /// An upright picture (premultiplied ARGB words, w x h) filled into 480 x 640 (centred,
    /// cropped to keep its shape) and laid out as the sensor gives it.
    static std::shared_ptr<const CVPixelBuffer> sensorFrameFromUpright(
        const uint32_t* argb, int width, int height);
};

/// Frames from image files: one file shown as a still scene, or the image files of a folder
/// (sorted by name) played as frames in a loop. Opening decodes nothing: it keeps the files whose
/// names and first bytes say image, read only as regular files of at most kMaxFileBytes. Frames
/// are decoded when first asked for (on the camera's queues, never at launch), each once and
/// within the kit's pixel cap; a file that cannot be read or decoded is skipped and not tried
/// again until it changes (size, modification time or identity). Any queue: calls are serialised.
class FileFrameSource final : public CameraFrameSource {
public:
    static constexpr uint64_t kMaxFileBytes = 32ull << 20;

    /// Fails when the path is neither an image file as above nor a folder holding one.
    static Result<std::shared_ptr<FileFrameSource>> open(const std::filesystem::path& path);

    std::shared_ptr<const CVPixelBuffer> nextFrame() override;
    size_t frameCount() const { return m_entries.size(); }
    /// Files read and decoded (or refused while reading) since opening.
    uint64_t readCount() const;

    /// Who a file is and how it stood when last looked at; equal stamps mean an unchanged file.
    using FileStamp = FileUtil::FileStamp;

private:
    struct Entry {
        std::filesystem::path path;
        std::shared_ptr<const CVPixelBuffer> frame;
        std::optional<FileStamp> refusedAt; // the file as it was when it failed
    };

    explicit FileFrameSource(std::vector<std::filesystem::path> files);
    std::shared_ptr<const CVPixelBuffer> frameAt(Entry& entry);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    size_t m_next {0};
    uint64_t m_reads {0};
};
