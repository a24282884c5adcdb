#pragma once

#include "kit/foundation/Result.h"
#include "kit/media/CameraFrameSource.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

/// Frames of a video device (a webcam) through libv4l2, which converts whatever the device
/// gives into 24-bit BGR. A desktop camera sees a landscape scene: its middle 3 : 4 part is
/// taken as the upright portrait scene and laid out as the phone's sensor gives it. Frames are
/// read when asked for (the session's clock paces them). Any queue: reads are serialised.
class V4L2FrameSource final : public CameraFrameSource {
public:
    /// Fails when the device cannot be opened or will not give 24-bit frames; also when this
    /// build has no libv4l2.
    static Result<std::shared_ptr<V4L2FrameSource>> open(const std::filesystem::path& device);
    /// The video devices of this machine (/dev/video*), sorted.
    static std::vector<std::filesystem::path> deviceNodes();
    static bool isAvailable();
    ~V4L2FrameSource() override;

    std::shared_ptr<const CVPixelBuffer> nextFrame() override;
    /// A landscape BGR frame turned into the sensor layout (the middle 3 : 4 part, scaled).
    static std::shared_ptr<const CVPixelBuffer> sensorFrameFromLandscapeBGR(
        const uint8_t* bgr, int width, int height, int bytesPerRow);

private:
    V4L2FrameSource(int fd, int width, int height, int bytesPerRow);

    std::mutex m_mutex;
    int m_fd {-1};
    int m_width {0};
    int m_height {0};
    int m_bytesPerRow {0};
    std::vector<uint8_t> m_buffer;
};
