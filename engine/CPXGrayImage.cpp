/*
 * Keeps an 8-bit image in one owned block with stride equal to width, allocated by Create. Copy
 * construction and copy assignment go through Copy, which recreates the block at the other image's
 * size before copying its bytes. Moves hand the block over and leave the source empty with 0
 * sizes. A failed size check leaves an image empty rather than partly filled.
 */
#include "engine/CPXGrayImage.h"

#include <algorithm>
#include <cassert>

CPXGrayImage::CPXGrayImage(int rows, int cols, const uint8_t* bytes) {
    Create(rows, cols);
    // A null bytes pointer leaves the zeroed block from Create in place.
    if (m_data && bytes) std::copy_n(bytes, static_cast<size_t>(m_width) * m_height, m_data.get());
}

CPXGrayImage::CPXGrayImage(const CPXGrayImage& source, CPXRect rect) {
    // The comparisons subtract rather than add, so x + width cannot overflow. An empty source
    // fails them, since x < 0 is false for every x.
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0
        && rect.x < source.m_width && rect.y < source.m_height && rect.width <= source.m_width - rect.x
        && rect.height <= source.m_height - rect.y;
    if (!inside) return;
    // A rectangle with 0 width or height passes the check but gets no block, and Create's 0 sizes
    // then skip the copy loop.
    Create(rect.height, rect.width);
    for (int row = 0; row < m_height; ++row)
        std::copy_n(source.m_data.get() + static_cast<size_t>(rect.y + row) * source.m_width + rect.x,
            m_width, m_data.get() + static_cast<size_t>(row) * m_width);
}

CPXGrayImage::CPXGrayImage(const CPXGrayImage& other) {
    Copy(other);
}

CPXGrayImage::CPXGrayImage(CPXGrayImage&& other) noexcept
    : m_data(std::move(other.m_data))
    , m_width(other.m_width)
    , m_height(other.m_height) {
    // Zeroing the sizes keeps a moved-from image consistent with its empty block.
    other.m_width = other.m_height = 0;
}

CPXGrayImage& CPXGrayImage::operator=(const CPXGrayImage& other) {
    Copy(other);
    return *this;
}

CPXGrayImage& CPXGrayImage::operator=(CPXGrayImage&& other) noexcept {
    if (this != &other) {
        m_data = std::move(other.m_data);
        m_width = other.m_width;
        m_height = other.m_height;
        other.m_width = other.m_height = 0;
    }
    return *this;
}

void CPXGrayImage::Create(int rows, int cols) {
    m_data.reset();
    m_width = m_height = 0;
    // Any non-positive size leaves the image empty with both sizes 0.
    if (rows <= 0 || cols <= 0) return;
    m_width = cols;
    m_height = rows;
    // Array make_unique value-initialises the bytes, so the block starts zeroed.
    m_data = std::make_unique<uint8_t[]>(static_cast<size_t>(cols) * static_cast<size_t>(rows));
}

void CPXGrayImage::Copy(const CPXGrayImage& other) {
    // Self-copy returns early, because Create would release the bytes before they were read.
    if (this == &other) return;
    Create(other.m_height, other.m_width);
    if (m_data) std::copy_n(other.m_data.get(), static_cast<size_t>(m_width) * m_height, m_data.get());
}

uint8_t CPXGrayImage::At(int row, int col) const {
    const bool inside = m_data && row >= 0 && row < m_height && col >= 0 && col < m_width;
    assert(inside && "pixel outside the image");
    // Release builds return 0 outside the image instead of reading past the block.
    return inside ? m_data[static_cast<size_t>(row) * m_width + col] : 0;
}
