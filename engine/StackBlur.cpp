#include "engine/StackBlur.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace engine {

namespace {

constexpr int kMaxRadius = 254;

// floor(n / d) by one multiplication: exact for n < 2^24 and d < 2^16 (the window sums stay
// below 255 x 255^2), and it takes the place of a division table of 256 (r + 1)^2 entries.
class Divider {
public:
    explicit Divider(uint32_t d)
        : m_multiplier(((uint64_t(1) << 40) + d - 1) / d) { }
    uint8_t operator()(uint32_t n) const { return uint8_t((uint64_t(n) * m_multiplier) >> 40); }

private:
    uint64_t m_multiplier;
};

// sum: the weighted window; left: its centre and left half; right: its right half. Each step
// moves the window by one: the left half loses a weight step, the right half gains one.
void blurRow(const uint8_t* in, uint8_t* out, int count, int radius, Divider divide) {
    auto at = [&](int i) -> uint32_t { return in[std::clamp(i, 0, count - 1)]; };
    uint32_t sum = 0, left = 0, right = 0;
    for (int k = -radius; k <= radius; ++k) {
        uint32_t v = at(k);
        sum += uint32_t(radius + 1 - std::abs(k)) * v;
        (k <= 0 ? left : right) += v;
    }
    auto step = [&](uint32_t entering, uint32_t centre, uint32_t leaving) {
        sum = sum - left + right + entering;
        left = left - leaving + centre;
        right = right - centre + entering;
    };
    // Near the edges the window reads repeated edge pixels; in between it reads plainly.
    const int interiorBegin = std::min(radius, count),
              interiorEnd = std::max(interiorBegin, count - radius - 1);
    int x = 0;
    for (; x < interiorBegin; ++x) {
        out[x] = divide(sum);
        step(at(x + radius + 1), at(x + 1), at(x - radius));
    }
    for (; x < interiorEnd; ++x) {
        out[x] = divide(sum);
        step(in[x + radius + 1], in[x + 1], in[x - radius]);
    }
    for (; x < count; ++x) {
        out[x] = divide(sum);
        step(at(x + radius + 1), at(x + 1), at(x - radius));
    }
}

// The same along columns, a whole row of columns at a time so memory is read in order.
void blurColumns(const uint8_t* in, uint8_t* out, int width, int height, int radius, Divider divide) {
    std::vector<uint32_t> sums(size_t(width) * 3, 0);
    uint32_t* sum = sums.data();
    uint32_t* left = sum + width;
    uint32_t* right = left + width;
    auto row = [&](int y) { return in + std::ptrdiff_t(std::clamp(y, 0, height - 1)) * width; };
    for (int k = -radius; k <= radius; ++k) {
        const uint8_t* r = row(k);
        uint32_t weight = uint32_t(radius + 1 - std::abs(k));
        uint32_t* half = k <= 0 ? left : right;
        for (int x = 0; x < width; ++x) {
            sum[x] += weight * r[x];
            half[x] += r[x];
        }
    }
    for (int y = 0; y < height; ++y) {
        uint8_t* o = out + std::ptrdiff_t(y) * width;
        const uint8_t *entering = row(y + radius + 1), *centre = row(y + 1), *leaving = row(y - radius);
        for (int x = 0; x < width; ++x) {
            o[x] = divide(sum[x]);
            sum[x] = sum[x] - left[x] + right[x] + entering[x];
            left[x] = left[x] - leaving[x] + centre[x];
            right[x] = right[x] - centre[x] + entering[x];
        }
    }
}

} // namespace

void stackBlur(uint8_t* plane, int width, int height, int radius) {
    if (!plane || width <= 0 || height <= 0 || radius < 1) return;
    radius = std::min(radius, kMaxRadius);
    const Divider divide(uint32_t(radius + 1) * uint32_t(radius + 1));
    std::vector<uint8_t> rows(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        blurRow(plane + std::ptrdiff_t(y) * width, rows.data() + std::ptrdiff_t(y) * width, width, radius,
            divide);
    blurColumns(rows.data(), plane, width, height, radius, divide);
}

} // namespace engine
