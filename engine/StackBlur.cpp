#include "engine/StackBlur.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

namespace {

constexpr int kMaxRadius = 254;

// One line of the blur: count values, read every `step` from in, written every `step` to out.
void blurLine(
    const uint8_t* in, uint8_t* out, int count, std::ptrdiff_t step, int radius, const uint8_t* divide) {
    auto at = [&](int i) -> uint32_t { return in[std::ptrdiff_t(std::clamp(i, 0, count - 1)) * step]; };
    // sum: the weighted window; left: its centre and left half; right: its right half.
    uint32_t sum = 0, left = 0, right = 0;
    for (int k = -radius; k <= radius; ++k) {
        uint32_t v = at(k);
        sum += uint32_t(radius + 1 - std::abs(k)) * v;
        if (k <= 0)
            left += v;
        else
            right += v;
    }
    for (int x = 0; x < count; ++x) {
        out[std::ptrdiff_t(x) * step] = divide[sum];
        uint32_t entering = at(x + radius + 1), centre = at(x + 1);
        sum = sum - left + right + entering;
        left = left - at(x - radius) + centre;
        right = right - centre + entering;
    }
}

} // namespace

void stackBlur(uint8_t* plane, int width, int height, int radius) {
    if (!plane || width <= 0 || height <= 0 || radius < 1) return;
    radius = std::min(radius, kMaxRadius);
    const uint32_t weight = uint32_t(radius + 1) * uint32_t(radius + 1);
    std::vector<uint8_t> divide(256 * size_t(weight));
    for (size_t n = 0; n < divide.size(); ++n)
        divide[n] = uint8_t(n / weight);

    std::vector<uint8_t> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        blurLine(plane + std::ptrdiff_t(y) * width, rows.data() + std::ptrdiff_t(y) * width, width, 1, radius,
            divide.data());
    for (int x = 0; x < width; ++x)
        blurLine(rows.data() + x, plane + x, height, width, radius, divide.data());
}

} // namespace engine
