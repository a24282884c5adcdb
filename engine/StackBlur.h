#pragma once

#include <cstdint>

namespace engine {

/// Blurs an 8-bit plane in place: each value becomes floor(sum of (r + 1 - |k|) p[x + k] over
/// k = -r..r / (r + 1)^2), edge pixels repeated, first along rows, then along columns. The cost
/// per pixel does not grow with the radius. Radii below 1 leave the plane; radii above 254 are
/// held to 254. Any queue.
void stackBlur(uint8_t* plane, int width, int height, int radius);

} // namespace engine
