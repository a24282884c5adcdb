#include "kit/web/WebPictureBudget.h"

#include <algorithm>
#include <cmath>

namespace {

// Pages are drawn at up to this many pixels a point.
constexpr double kPictureDensity = 2;

} // namespace

int64_t WebPictureBudget::pictureTarget(std::optional<ImageCodec::PixelSize> whole, CGSize box) {
    int64_t target = kMaxImagePixels;
    if (!whole || whole->count() <= 0) return target;
    target = std::min(target, whole->count());
    // The picture is stretched over the box: it shrinks until one side meets the box's.
    double factor = 0;
    if (box.width > 0) factor = double(whole->width) / (box.width * kPictureDensity);
    if (box.height > 0) {
        const double byHeight = double(whole->height) / (box.height * kPictureDensity);
        factor = factor > 0 ? std::min(factor, byHeight) : byHeight;
    }
    if (factor > 1) target = std::min(target, int64_t(std::ceil(double(whole->count()) / (factor * factor))));
    return std::max<int64_t>(target, 1);
}
