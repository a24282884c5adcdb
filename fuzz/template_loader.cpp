// Runs any bytes as an express template over small face images and a head mask, with a small
// pixel budget so that every input finishes quickly.

#include "engine/PXZepaForge.h"
#include "engine/UIImage+ImageData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

std::shared_ptr<UIImage> picture(int width, int height, uint8_t seed) {
    std::vector<uint8_t> argb;
    for (int i = 0; i < width * height; ++i)
        argb.insert(argb.end(), {uint8_t(i * 37 + seed), uint8_t(i * 5), uint8_t(seed), uint8_t(i)});
    return UIImageImageData::imageWithARGBData(argb, width, height);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::shared_ptr<UIImage>> faces {picture(12, 16, 0), picture(12, 16, 40),
        picture(12, 16, 80), picture(8, 8, 120), picture(16, 8, 160), picture(1, 1, 200)};
    static const std::shared_ptr<UIImage> headMask = picture(12, 16, 99);
    engine::ExpressLimits limits;
    limits.maxSlots = 64;
    limits.maxOps = 256;
    limits.maxPixelBytes = 1u << 20;
    PXZepaForge forge(limits);
    (void)forge.loadBytes(faces, {data, size}, headMask);
    return 0;
}
