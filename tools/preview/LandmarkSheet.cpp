/*
 * Draws a picture for checking where the landmark search lands. make turns the photo upright at
 * scale 1 and runs each detected face through PreviewPhoto::place and sourceLandmarks, as the
 * stickers' path does. It keeps only faces that return 77 points, then draws over a scaled copy of
 * the photo in a Canvas of ARGB bytes: each kept face's box, a dot per point and that point's
 * index as a small bitmap number.
 */
#include "tools/preview/LandmarkSheet.h"

#include "engine/UIImage+ImageData.h"
#include "tools/preview/PreviewPhoto.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The sheet shows the face about this wide, within kMaxScale of the photo's own size and
// kMaxSide on its longer side.
constexpr double kFaceWidthOnSheet = 520;
constexpr double kMaxScale = 6;
constexpr double kMaxSide = 2000;
constexpr int kDigitWidth = 3;
constexpr int kDigitHeight = 5;
constexpr int kDigitPixel = 2; // sheet pixels per font pixel

// 3 x 5 digits, one row of three bits per line, top row first.
constexpr uint16_t kDigits[10] = {0b111'101'101'101'111, 0b010'110'010'010'111, 0b111'001'111'100'111,
    0b111'001'111'001'111, 0b101'101'111'001'001, 0b111'100'111'001'111, 0b111'100'111'101'111,
    0b111'001'010'010'010, 0b111'101'111'101'111, 0b111'101'111'001'111};

struct Canvas {
    std::vector<uint8_t> argb;
    int width {0};
    int height {0};

    void put(int x, int y, uint32_t rgb) {
        // Pixels off the canvas are dropped, so a box, dot or label near an edge is cut short
        // rather than written past the buffer.
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &argb[(size_t(y) * width + x) * 4];
        // Byte order is alpha, red, green, blue, with alpha always opaque; rgb is 0xRRGGBB.
        p[0] = 255, p[1] = uint8_t(rgb >> 16), p[2] = uint8_t(rgb >> 8), p[3] = uint8_t(rgb);
    }
    void fill(int x, int y, int w, int h, uint32_t rgb) {
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                put(i, j, rgb);
    }
    void frame(int x0, int y0, int x1, int y1, int thickness, uint32_t rgb) {
        fill(x0, y0, x1 - x0, thickness, rgb);
        fill(x0, y1 - thickness, x1 - x0, thickness, rgb);
        fill(x0, y0, thickness, y1 - y0, rgb);
        fill(x1 - thickness, y0, thickness, y1 - y0, rgb);
    }
    // A number on a dark plate, so it reads on any skin or background.
    void number(int x, int y, int value, uint32_t rgb) {
        const std::string text = std::to_string(value);
        // A digit takes three font pixels plus a one-pixel gap, eight sheet pixels. For 42 the
        // plate starts 2 pixels up and left of (x, y) and is 2 * 8 + 2 = 18 wide and 7 * 2 = 14
        // tall.
        const int advance = (kDigitWidth + 1) * kDigitPixel;
        fill(x - kDigitPixel, y - kDigitPixel, int(text.size()) * advance + kDigitPixel,
            (kDigitHeight + 2) * kDigitPixel, 0x000000);
        for (size_t n = 0; n < text.size(); ++n) {
            const uint16_t glyph = kDigits[text[n] - '0'];
            for (int row = 0; row < kDigitHeight; ++row)
                for (int column = 0; column < kDigitWidth; ++column)
                    if (glyph >> ((kDigitHeight - 1 - row) * kDigitWidth + (kDigitWidth - 1 - column)) & 1)
                        fill(x + int(n) * advance + column * kDigitPixel, y + row * kDigitPixel, kDigitPixel,
                            kDigitPixel, rgb);
        }
    }
};

} // namespace

Result<LandmarkSheet> LandmarkSheet::make(const UIImage& source) {
    // A scale-1, upright copy, so face boxes, landmarks and the sheet share one pixel grid
    // whatever the source's orientation.
    auto upright = UIImageImageData::imageWithScaleWidth(source, 1, 1);
    if (!upright) return makeError("preview", "the photo has no pixels");
    const auto boxes = PreviewPhoto::allFaces(*upright);
    if (boxes.empty()) return makeError("preview", "no face in the photo");
    LandmarkSheet sheet;
    for (const CGRect& box : boxes) {
        // Each face is placed and searched exactly as its stickers are.
        auto placed = PreviewPhoto::place(*upright, box);
        const auto points = placed ? placed->sourceLandmarks() : std::vector<float> {};
        // 154 values are 77 (x, y) pairs. A face whose placement or search gives anything else is
        // skipped, not an error.
        if (points.size() != 154) continue;
        Face face {box, {}};
        std::copy(points.begin(), points.end(), face.points.begin());
        sheet.faces.push_back(face);
    }
    if (sheet.faces.empty()) return makeError("preview", "no landmarks for the faces of the photo");

    const double width = upright->size().width, height = upright->size().height;
    // A 100-pixel-wide largest face gives 520 / 100 = 5.2, under kMaxScale. On a 300 x 400 photo
    // the side cap gives 2000 / 400 = 5, so the sheet is 1500 x 2000.
    double scale = std::min(kFaceWidthOnSheet / std::max(1.0, boxes.front().size.width), kMaxScale);
    scale = std::min(scale, kMaxSide / std::max(width, height));
    auto scaled = UIImageImageData::imageWithScaleWidth(*upright, float(scale), float(scale));
    if (!scaled) return makeError("preview", "the sheet cannot be drawn at this size");
    Canvas canvas {
        UIImageImageData::ARGBData(*scaled), int(scaled->size().width), int(scaled->size().height)};
    // These are ratios of the canvas's integer size to the photo's, so marks follow the pixels
    // actually drawn even when int() cut a fraction off the scaled size.
    const double sx = canvas.width / width, sy = canvas.height / height;
    for (const Face& face : sheet.faces) {
        const CGRect& box = face.box;
        canvas.frame(int(box.origin.x * sx), int(box.origin.y * sy),
            int((box.origin.x + box.size.width) * sx), int((box.origin.y + box.size.height) * sy), 2,
            0x00E000);
        for (int i = 0; i < 77; ++i) {
            const int x = int(std::lround(face.points[2 * i] * sx)),
                      y = int(std::lround(face.points[2 * i + 1] * sy));
            // A 5 x 5 red dot is centred on the point. The label sits just below and right of it
            // so it does not hide the dot.
            canvas.fill(x - 2, y - 2, 5, 5, 0xFF2020);
            canvas.number(x + 4, y + 3, i, 0xFFFF40);
        }
    }
    sheet.image = UIImageImageData::imageWithARGBData(canvas.argb, canvas.width, canvas.height);
    if (!sheet.image) return makeError("preview", "the sheet cannot be drawn at this size");
    return sheet;
}
