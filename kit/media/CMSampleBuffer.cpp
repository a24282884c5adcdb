#include "kit/media/CMSampleBuffer.h"

#include "kit/coregraphics/CGImage.h"

std::shared_ptr<const CGImage> CVPixelBuffer::createBitmap() const {
    std::vector<uint32_t> words(size_t(m_width) * size_t(m_height));
    std::lock_guard lock(m_lock);
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* row = m_bytes.data() + size_t(y) * size_t(m_bytesPerRow);
        uint32_t* out = words.data() + size_t(y) * size_t(m_width);
        for (int x = 0; x < m_width; ++x)
            out[x]
                = 0xff000000u | uint32_t(row[x * 4 + 2]) << 16 | uint32_t(row[x * 4 + 1]) << 8 | row[x * 4];
    }
    return CGImage::createWithPixels(std::move(words), m_width, m_height);
}
