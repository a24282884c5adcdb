/*
 * Opens a video device through libv4l2, asks it for frames of the fixed sensor size in 24-bit BGR,
 * and turns each raw frame it reads into a pixel buffer in the sensor layout. open checks that the
 * node is a character device and that the driver kept BGR24, then keeps the width, height and row
 * stride the driver settled on; the constructor sizes one read buffer from them. nextFrame reads
 * into that buffer under the mutex and hands it to sensorFrameFromLandscapeBGR, which crops and
 * scales it to the upright portrait scene before sensorFrameFromUpright lays it out. Built without
 * ZEPA_HAVE_V4L2, open always fails and nextFrame gives nothing.
 */
#include "kit/media/V4L2FrameSource.h"

#include "kit/foundation/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef ZEPA_HAVE_V4L2
#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#endif

std::vector<std::filesystem::path> V4L2FrameSource::deviceNodes() {
    std::vector<std::filesystem::path> nodes;
    std::error_code ec;
    // An unreadable /dev sets ec and ends the loop at once, so the answer is then an empty list,
    // not an error.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
        if (entry.path().filename().string().rfind("video", 0) == 0) nodes.push_back(entry.path());
    // Directory order is unspecified; sorting puts video0 before video1, so repeated runs list the
    // same first device.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

bool V4L2FrameSource::isAvailable() {
#ifdef ZEPA_HAVE_V4L2
    return true;
#else
    return false;
#endif
}

std::shared_ptr<const CVPixelBuffer> V4L2FrameSource::sensorFrameFromLandscapeBGR(
    const uint8_t* bgr, int width, int height, int bytesPerRow) {
    // Rows shorter than three bytes a pixel are refused: with width 640, any bytesPerRow below
    // 1920 gives null.
    if (!bgr || width <= 0 || height <= 0 || bytesPerRow < width * 3) return nullptr;
    // The widest 3 : 4 (portrait) part of the middle, scaled to 480 x 640 by nearest pixel.
    const int cropWidth = std::min(width, height * 3 / 4);
    // For 640 x 480: 480 * 3 / 4 = 360 wide, starting at (640 - 360) / 2 = 140. A frame narrower
    // than 3 : 4 keeps its whole width, cropLeft 0, and is stretched.
    const int cropLeft = (width - cropWidth) / 2;
    // The scene is portrait, so its width is the sensor frame's height and its height the frame's
    // width.
    const int sceneWidth = kFrameHeight, sceneHeight = kFrameWidth;
    std::vector<uint32_t> scene(size_t(sceneWidth) * size_t(sceneHeight));
    for (int y = 0; y < sceneHeight; ++y) {
        // For height 480 and scene height 640, row 639 maps to 639 * 480 / 640 = 479; the min only
        // matters when rounding would reach past the last row.
        const int sy = std::min(height - 1, y * height / sceneHeight);
        const uint8_t* row = bgr + size_t(sy) * size_t(bytesPerRow);
        for (int x = 0; x < sceneWidth; ++x) {
            // With the 360-wide crop, column 479 maps to 140 + 479 * 360 / 480 = 499, the crop's
            // last column.
            const int sx = cropLeft + std::min(cropWidth - 1, x * cropWidth / sceneWidth);
            const uint8_t* p = row + size_t(sx) * 3;
            scene[size_t(y) * size_t(sceneWidth) + size_t(x)]
                = 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    return sensorFrameFromUpright(scene.data(), sceneWidth, sceneHeight);
}

#ifdef ZEPA_HAVE_V4L2

Result<std::shared_ptr<V4L2FrameSource>> V4L2FrameSource::open(const std::filesystem::path& device) {
    // Non-blocking, so nextFrame's read returns at once instead of waiting for the camera.
    const int fd = v4l2_open(device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return makeError("camera", device.string() + ": " + std::strerror(errno));
    // Only a character device can be a camera; a file or FIFO under /dev is not asked.
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
        v4l2_close(fd);
        return makeError("camera", device.string() + " is not a video device");
    }
    v4l2_format format {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = kFrameWidth;
    format.fmt.pix.height = kFrameHeight;
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    // The driver may answer with another pixel format or size: the format is read back, and
    // anything but BGR24 is refused.
    if (v4l2_ioctl(fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24) {
        v4l2_close(fd);
        return makeError("camera", device.string() + " gives no 24-bit frames");
    }
    const int width = int(format.fmt.pix.width), height = int(format.fmt.pix.height);
    // A zero or short bytesperline is raised to the packed width * 3, so row arithmetic never
    // steps inside a row.
    const int bytesPerRow = std::max(int(format.fmt.pix.bytesperline), width * 3);
    if (width <= 0 || height <= 0) {
        v4l2_close(fd);
        return makeError("camera", device.string() + " gives frames without size");
    }
    // The constructor is private, so make_shared cannot reach it.
    return std::shared_ptr<V4L2FrameSource>(new V4L2FrameSource(fd, width, height, bytesPerRow));
}

V4L2FrameSource::~V4L2FrameSource() {
    if (m_fd >= 0) v4l2_close(m_fd);
}

std::shared_ptr<const CVPixelBuffer> V4L2FrameSource::nextFrame() {
    std::lock_guard lock(m_mutex);
    // Non-blocking: a frame not ready yet is a late frame, and the session drops it.
    const auto got = v4l2_read(m_fd, m_buffer.data(), m_buffer.size());
    // The least a whole frame needs: every row but the last at full stride plus the last row's
    // pixels, e.g. 1920 * 479 + 1920 for 640 x 480 packed. A short read or -1 (no frame yet) gives
    // null.
    if (got < static_cast<ssize_t>(size_t(m_bytesPerRow) * size_t(m_height - 1) + size_t(m_width) * 3))
        return nullptr;
    // The conversion copies out of m_buffer, so holding the lock through it keeps a second reader
    // from overwriting the bytes mid-copy.
    return sensorFrameFromLandscapeBGR(m_buffer.data(), m_width, m_height, m_bytesPerRow);
}

#else

Result<std::shared_ptr<V4L2FrameSource>> V4L2FrameSource::open(const std::filesystem::path& device) {
    return makeError("camera", "built without libv4l2: cannot open " + device.string());
}

V4L2FrameSource::~V4L2FrameSource() = default;

std::shared_ptr<const CVPixelBuffer> V4L2FrameSource::nextFrame() {
    return nullptr;
}

#endif

V4L2FrameSource::V4L2FrameSource(int fd, int width, int height, int bytesPerRow)
    : m_fd(fd)
    , m_width(width)
    , m_height(height)
    , m_bytesPerRow(bytesPerRow)
    , m_buffer(size_t(bytesPerRow) * size_t(height)) { }
