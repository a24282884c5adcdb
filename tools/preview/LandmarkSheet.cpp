#include "tools/preview/LandmarkSheet.h"

#include "engine/LocateFaceLandmarks.h"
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
// The landmark search is handed the face's surroundings, as the face images get it.
constexpr double kSearchSide = 1.6;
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
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = &argb[(size_t(y) * width + x) * 4];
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

CGRect searchRect(const CGRect& face, double width, double height) {
    const double side = std::max(face.size.width, face.size.height) * kSearchSide;
    const double x0 = std::max(0.0, face.origin.x + face.size.width / 2 - side / 2);
    const double y0 = std::max(0.0, face.origin.y + face.size.height / 2 - side / 2);
    return {{std::floor(x0), std::floor(y0)},
        {std::floor(std::min(width - x0, side)), std::floor(std::min(height - y0, side))}};
}

std::array<float, 154> landmarksOf(const UIImage& photo, const CGRect& face) {
    const int width = int(photo.size().width);
    const CGRect rect = searchRect(face, photo.size().width, photo.size().height);
    const int x0 = int(rect.origin.x), y0 = int(rect.origin.y);
    const int w = std::max(1, int(rect.size.width)), h = std::max(1, int(rect.size.height));
    const std::vector<uint8_t> argb = UIImageImageData::ARGBData(photo);
    std::vector<uint8_t> plane(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &argb[(size_t(y0 + y) * width + size_t(x0 + x)) * 4];
            plane[size_t(y) * w + x] = uint8_t((p[1] * 77 + p[2] * 150 + p[3] * 29 + 128) >> 8);
        }
    std::array<float, 154> points {};
    LocateFaceLandmarks(plane.data(), w, h, 0, 0, w, h, points.data());
    for (int i = 0; i < 77; ++i)
        points[2 * i] += float(x0), points[2 * i + 1] += float(y0);
    return points;
}

} // namespace

Result<LandmarkSheet> LandmarkSheet::make(const UIImage& source) {
    auto upright = UIImageImageData::imageWithScaleWidth(source, 1, 1);
    if (!upright) return makeError("preview", "the photo has no pixels");
    auto face = PreviewPhoto::largestFace(*upright);
    if (!face) return makeError("preview", "no face in the photo");
    LandmarkSheet sheet;
    sheet.faceBox = *face;
    sheet.points = landmarksOf(*upright, *face);

    const double width = upright->size().width, height = upright->size().height;
    double scale = std::min(kFaceWidthOnSheet / std::max(1.0, face->size.width), kMaxScale);
    scale = std::min(scale, kMaxSide / std::max(width, height));
    auto scaled = UIImageImageData::imageWithScaleWidth(*upright, float(scale), float(scale));
    if (!scaled) return makeError("preview", "the sheet cannot be drawn at this size");
    Canvas canvas {
        UIImageImageData::ARGBData(*scaled), int(scaled->size().width), int(scaled->size().height)};
    const double sx = canvas.width / width, sy = canvas.height / height;
    canvas.frame(int(face->origin.x * sx), int(face->origin.y * sy),
        int((face->origin.x + face->size.width) * sx), int((face->origin.y + face->size.height) * sy), 2,
        0x00E000);
    for (int i = 0; i < 77; ++i) {
        const int x = int(std::lround(sheet.points[2 * i] * sx)),
                  y = int(std::lround(sheet.points[2 * i + 1] * sy));
        canvas.fill(x - 2, y - 2, 5, 5, 0xFF2020);
        canvas.number(x + 4, y + 3, i, 0xFFFF40);
    }
    sheet.image = UIImageImageData::imageWithARGBData(canvas.argb, canvas.width, canvas.height);
    if (!sheet.image) return makeError("preview", "the sheet cannot be drawn at this size");
    return sheet;
}
