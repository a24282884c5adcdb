#pragma once

#include "engine/CPXRect.h"

#include <cstdint>
#include <memory>

/// An 8-bit single-channel image that owns its block: rows top first, stride = width. Copies
/// are deep. A value type: any thread.
class CPXGrayImage {
public:
    CPXGrayImage() = default;
    /// A copy of rows x cols bytes.
    CPXGrayImage(int rows, int cols, const uint8_t* bytes);
    /// A copy of the rectangle; empty unless it lies wholly inside the source.
    CPXGrayImage(const CPXGrayImage& source, CPXRect rect);
    CPXGrayImage(const CPXGrayImage& other);
    CPXGrayImage(CPXGrayImage&& other) noexcept;
    CPXGrayImage& operator=(const CPXGrayImage& other);
    CPXGrayImage& operator=(CPXGrayImage&& other) noexcept;
    ~CPXGrayImage() = default;

    /// Releases the old block; a new zeroed one of rows x cols, none when either is 0.
    void Create(int rows, int cols);
    void Copy(const CPXGrayImage& other);
    /// The byte at (row, col); 0 outside the image (asserts in debug builds).
    uint8_t At(int row, int col) const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return !m_data; }
    const uint8_t* data() const { return m_data.get(); }
    uint8_t* data() { return m_data.get(); }

private:
    std::unique_ptr<uint8_t[]> m_data;
    int m_width {0};
    int m_height {0};
};
