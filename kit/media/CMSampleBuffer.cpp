/*
 * Turns a BGRA pixel buffer into opaque 32-bit bitmaps, either as the rows are stored or turned a
 * quarter turn clockwise, and compares two buffers pixel by pixel. Each path first checks that the
 * byte vector really covers the rows it will read, then reads under the buffer's mutex; the
 * comparison holds both buffers' mutexes at once.
 */
#include "kit/media/CMSampleBuffer.h"

#include "kit/coregraphics/CGImage.h"

#include <cstring>

std::shared_ptr<const CGImage> CVPixelBuffer::createBitmap() const {
    // Null when the width, height and row stride do not fit the bytes held.
    if (!holdsItsRows()) return nullptr;
    std::vector<uint32_t> words(size_t(m_width) * size_t(m_height));
    std::lock_guard lock(m_lock);
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* row = m_bytes.data() + size_t(y) * size_t(m_bytesPerRow);
        uint32_t* out = words.data() + size_t(y) * size_t(m_width);
        // Each word becomes ARGB with alpha forced to 0xff and the stored alpha byte ignored;
        // bytes 10, 20, 30 (blue, green, red) give 0xff1e140a.
        for (int x = 0; x < m_width; ++x)
            out[x]
                = 0xff000000u | uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
    }
    return CGImage::createWithPixels(std::move(words), m_width, m_height);
}

bool CVPixelBuffer::holdsItsRows() const {
    // The last row needs only width x 4 bytes, not a full stride, so a buffer without trailing
    // padding passes; 640 x 480 at 2600 bytes per row needs 2600 x 479 + 2560 = 1,247,960 bytes.
    return m_width > 0 && m_height > 0 && m_bytesPerRow >= m_width * 4
        && m_bytes.size() >= size_t(m_bytesPerRow) * size_t(m_height - 1) + size_t(m_width) * 4;
}

std::shared_ptr<const CGImage> CVPixelBuffer::createUprightBitmap() const {
    if (!holdsItsRows()) return nullptr;
    const int width = m_height, height = m_width;
    std::vector<uint32_t> words(size_t(width) * size_t(height));
    std::lock_guard lock(m_lock);
    // Upright pixel (x, y) is buffer pixel (y, height - 1 - x): walk the buffer's rows, each
    // filling one column of the picture.
    for (int by = 0; by < m_height; ++by) {
        const uint8_t* row = m_bytes.data() + size_t(by) * size_t(m_bytesPerRow);
        // Buffer row 0 fills the rightmost column; each step of bx moves down one output row.
        uint32_t* column = words.data() + size_t(m_height - 1 - by);
        for (int bx = 0; bx < m_width; ++bx)
            column[size_t(bx) * size_t(width)] = 0xff000000u | uint32_t(row[bx * 4 + 2]) << 16
                | uint32_t(row[bx * 4 + 1]) << 8 | row[bx * 4];
    }
    return CGImage::createWithPixels(std::move(words), width, height);
}

bool CVPixelBuffer::hasSamePixels(const CVPixelBuffer& other) const {
    // Besides answering at once, this keeps scoped_lock from taking one mutex twice.
    if (this == &other) return true;
    if (m_width != other.m_width || m_height != other.m_height || !holdsItsRows() || !other.holdsItsRows())
        return false;
    // Only the pixels are compared, so buffers whose strides differ can still match.
    const size_t rowBytes = size_t(m_width) * 4;
    std::scoped_lock lock(m_lock, other.m_lock);
    for (int y = 0; y < m_height; ++y)
        if (std::memcmp(m_bytes.data() + size_t(y) * size_t(m_bytesPerRow),
                other.m_bytes.data() + size_t(y) * size_t(other.m_bytesPerRow), rowBytes)
            != 0)
            return false;
    return true;
}
