/*
 * Shrinks each picture to half size by averaging 2 x 2 blocks of its ARGB bytes, with alpha at
 * byte 0, and keeps the rows of cells. writePng then sizes the sheet, fills it with opaque grey,
 * places the cells separated by kGap pixels, composites each over a checkerboard, and encodes the
 * result as a PNG.
 */
#include "tools/preview/ContactSheet.h"

#include "engine/UIImage+ImageData.h"

#include <algorithm>
#include <fstream>

namespace {

// Pixels of grey around and between cells.
constexpr int kGap = 6;

} // namespace

void ContactSheet::addRow(const std::vector<std::shared_ptr<UIImage>>& pictures) {
    std::vector<Cell> row;
    for (const auto& picture : pictures) {
        Cell cell;
        if (picture) {
            // Indexed as 4 bytes per pixel with width pixels per row.
            std::vector<uint8_t> full = UIImageImageData::PNGImageData(*picture);
            int width = int(picture->size().width), height = int(picture->size().height);
            // Odd sizes drop the last column or row: 5 x 3 becomes 2 x 1. A null picture keeps a 0
            // x 0 cell.
            cell.width = width / 2;
            cell.height = height / 2;
            cell.argb.resize(size_t(cell.width) * cell.height * 4);
            // Average each 2 x 2 block.
            for (int y = 0; y < cell.height; ++y) {
                for (int x = 0; x < cell.width; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0;
                        for (int dy = 0; dy < 2; ++dy)
                            for (int dx = 0; dx < 2; ++dx)
                                sum += full[(size_t(2 * y + dy) * width + 2 * x + dx) * 4 + c];
                        // The average truncates: 1+2+2+2 gives 1.
                        cell.argb[(size_t(y) * cell.width + x) * 4 + c] = uint8_t(sum / 4);
                    }
                }
            }
        }
        row.push_back(std::move(cell));
    }
    m_rows.push_back(std::move(row));
}

Result<void> ContactSheet::writePng(const std::filesystem::path& path) const {
    int width = kGap, height = kGap;
    for (const auto& row : m_rows) {
        int rowWidth = kGap, rowHeight = 0;
        for (const Cell& cell : row) {
            // Even an empty cell takes 1 pixel of width, so each one still gets its own gap. Two
            // 10-wide cells give 6+10+6+10+6 = 38.
            rowWidth += std::max(cell.width, 1) + kGap;
            rowHeight = std::max(rowHeight, cell.height);
        }
        width = std::max(width, rowWidth);
        height += rowHeight + kGap;
    }
    std::vector<uint8_t> sheet(size_t(width) * height * 4);
    // Alpha 255 with every colour 0x55 makes the background opaque grey.
    for (size_t i = 0; i < sheet.size(); i += 4) {
        sheet[i] = 255;
        sheet[i + 1] = sheet[i + 2] = sheet[i + 3] = 0x55;
    }
    int top = kGap;
    for (const auto& row : m_rows) {
        int left = kGap, rowHeight = 0;
        for (const Cell& cell : row) {
            for (int y = 0; y < cell.height; ++y) {
                for (int x = 0; x < cell.width; ++x) {
                    const uint8_t* in = &cell.argb[(size_t(y) * cell.width + x) * 4];
                    uint8_t* out = &sheet[(size_t(top + y) * width + left + x) * 4];
                    // 8 x 8 squares alternate between 0xFF and 0xE8, counted from each cell's
                    // corner.
                    int paper = ((x / 8 + y / 8) % 2) ? 0xE8 : 0xFF;
                    // The cell is blended over the paper by its alpha: alpha 0 gives the paper,
                    // 255 the colour. Byte 0 keeps the fill's 255, so the sheet stays opaque.
                    for (int c = 1; c < 4; ++c)
                        out[c] = uint8_t((in[c] * in[0] + paper * (255 - in[0])) / 255);
                }
            }
            // The advance uses the same rule as the layout pass, so cells land inside the computed
            // size.
            left += std::max(cell.width, 1) + kGap;
            rowHeight = std::max(rowHeight, cell.height);
        }
        top += rowHeight + kGap;
    }
    auto image = UIImageImageData::imageWithARGBData(sheet, width, height);
    if (!image) return makeError("preview", "the contact sheet is empty");
    std::vector<uint8_t> png = UIImagePNGRepresentation(*image);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The stream state also covers a file that never opened.
    if (!out) return makeError("preview", path.string() + ": cannot write");
    return {};
}
