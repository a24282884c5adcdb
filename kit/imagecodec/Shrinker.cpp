#include "kit/imagecodec/Shrinker.h"

namespace ImageCodec::formats {

std::shared_ptr<const CGImage> shrunk(const CGImage& bitmap, int64_t maxPixels) {
    const int factor = shrinkFactor(bitmap.width(), bitmap.height(), maxPixels);
    if (factor == 1) return nullptr;
    Shrinker shrinker(bitmap.width(), bitmap.height(), factor);
    for (int y = 0; y < bitmap.height(); ++y)
        shrinker.addRow(bitmap.pixels() + size_t(y) * size_t(bitmap.width()));
    const int width = shrinker.outWidth(), height = shrinker.outHeight();
    return CGImage::createWithPixels(shrinker.takePixels(), width, height);
}

} // namespace ImageCodec::formats
