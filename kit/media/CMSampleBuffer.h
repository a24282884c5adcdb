#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CGImage;

/// One camera frame: 32-bit BGRA pixels (bytes blue, green, red, alpha), rows bytesPerRow
/// apart, which may be more than width x 4. The base address is read between lock and unlock,
/// as the platform asks. Immutable once made; any queue.
class CVPixelBuffer {
public:
    static constexpr uint32_t kCVPixelFormatType_32BGRA = 0x42475241; // "BGRA"

    CVPixelBuffer(int width, int height, int bytesPerRow, std::vector<uint8_t> bytes)
        : m_width(width)
        , m_height(height)
        , m_bytesPerRow(bytesPerRow)
        , m_bytes(std::move(bytes)) { }

    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    uint32_t pixelFormatType() const { return kCVPixelFormatType_32BGRA; }
    void lockBaseAddress() const { m_lock.lock(); }
    void unlockBaseAddress() const { m_lock.unlock(); }
    const uint8_t* baseAddress() const { return m_bytes.data(); }
    size_t dataSize() const { return m_bytes.size(); }
    /// The pixels as an opaque bitmap, as the buffer lies (no turn); null when too large.
    std::shared_ptr<const CGImage> createBitmap() const;
    /// The pixels turned a quarter turn clockwise (the sensor's frame shown upright) as an opaque
    /// bitmap of height x width; null when too large.
    std::shared_ptr<const CGImage> createUprightBitmap() const;
    /// Whether the other buffer shows the same picture: the same size and the same pixels (row
    /// padding aside). A source that hands out one buffer again answers at once.
    bool hasSamePixels(const CVPixelBuffer& other) const;

private:
    bool holdsItsRows() const;

    int m_width;
    int m_height;
    int m_bytesPerRow;
    std::vector<uint8_t> m_bytes;
    mutable std::mutex m_lock;
};

/// What a capture output hands its delegate: a frame's pixels or a still's JPEG data, the clean
/// aperture of its format (frame pixels, origin at the bottom-left) and when it was taken (kit
/// clock). Immutable; any queue.
struct CMSampleBuffer {
    std::shared_ptr<const CVPixelBuffer> imageBuffer;
    std::shared_ptr<const std::vector<uint8_t>> jpegData;
    CGRect cleanAperture;
    double presentationTime {0};
};
