#pragma once

#include "kit/foundation/Result.h"
#include "kit/uikit/UIImage.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

/// One PNG of rows of pictures at half size, transparent parts shown on a light checkerboard so
/// that a reviewer sees them. Any queue: plain value.
class ContactSheet {
public:
    /// A row of pictures, left to right; a null picture leaves its place empty.
    void addRow(const std::vector<std::shared_ptr<UIImage>>& pictures);
    [[nodiscard]] Result<void> writePng(const std::filesystem::path& path) const;

private:
    struct Cell {
        std::vector<uint8_t> argb; // straight alpha, half size
        int width {0};
        int height {0};
    };
    std::vector<std::vector<Cell>> m_rows;
};
