#pragma once

#include "kit/foundation/Result.h"
#include "kit/media/CMSampleBuffer.h"

#include <filesystem>
#include <memory>
#include <mutex>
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
/// (sorted by name) played as frames in a loop. Each file is decoded once; unreadable ones are
/// skipped (logged).
class FileFrameSource final : public CameraFrameSource {
public:
    /// Fails when the path is neither a readable image nor a folder holding one.
    static Result<std::shared_ptr<FileFrameSource>> open(const std::filesystem::path& path);

    std::shared_ptr<const CVPixelBuffer> nextFrame() override;
    size_t frameCount() const { return m_files.size(); }

private:
    explicit FileFrameSource(std::vector<std::filesystem::path> files);
    std::shared_ptr<const CVPixelBuffer> frameAt(size_t index);

    std::mutex m_mutex;
    std::vector<std::filesystem::path> m_files;
    std::vector<std::shared_ptr<const CVPixelBuffer>> m_frames;
    size_t m_next {0};
};
