/*
 * Applies the face-skin filter to a photo's ARGB bytes. The bytes are auto-levelled in place, and
 * each pixel's green byte is copied to a plane that is stack-blurred with radius 8. Each colour
 * byte is then replaced through a 256 x 256 table, and the column rises as the blurred green
 * exceeds the pixel's own green. Alpha bytes pass through untouched.
 */
#include "engine/UIImage+ImageProccess.h"

#include "engine/AutoLevels.h"
#include "engine/FaceSkinTables.h"
#include "engine/StackBlur.h"
#include "engine/UIImage+ImageData.h"

#include <algorithm>
#include <vector>

namespace UIImageImageProccess {

namespace {

constexpr int kSkinBlurRadius = 8;

// T[c][j] = (A[c] x 255 + B[j] x (c - A[c])) / 255, truncated toward zero; row c, column j.
std::vector<uint8_t> skinLookup() {
    std::vector<uint8_t> table(256 * 256);
    for (int c = 0; c < 256; ++c) {
        int curve = engine::kSkinToneCurve[c];
        for (int j = 0; j < 256; ++j)
            table[size_t(c) * 256 + size_t(j)]
                = uint8_t((curve * 255 + engine::kSkinKeepWeight[j] * (c - curve)) / 255);
    }
    return table;
}

} // namespace

std::shared_ptr<UIImage> imageProcessWithFaceSkinBase(const UIImage& photo) {
    const auto& bitmap = photo.cgImage();
    if (!bitmap) return nullptr;
    // The bitmap's own size, so a photo of another scale cannot make us read past the buffer.
    const int width = bitmap->width(), height = bitmap->height();
    std::vector<uint8_t> argb = UIImageImageData::ARGBData(photo);
    engine::autoLevels(argb.data(), width, height, width * 4);

    const size_t count = size_t(width) * size_t(height);
    std::vector<uint8_t> blurred(count);
    for (size_t i = 0; i < count; ++i)
        blurred[i] = argb[i * 4 + 2];
    engine::stackBlur(blurred.data(), width, height, kSkinBlurRadius);

    // The table is built on the first call only, and later calls share it.
    static const std::vector<uint8_t> table = skinLookup();
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &argb[i * 4];
        // Example: a blurred green of 150 and an own green of 120 give column 158, while a pixel
        // equal to its surroundings uses column 128.
        int j = std::clamp(int(blurred[i]) - int(p[2]) + 128, 0, 255);
        p[1] = table[size_t(p[1]) * 256 + size_t(j)];
        p[2] = table[size_t(p[2]) * 256 + size_t(j)];
        p[3] = table[size_t(p[3]) * 256 + size_t(j)];
    }
    return UIImageImageData::imageWithARGBData(argb, width, height);
}

} // namespace UIImageImageProccess
