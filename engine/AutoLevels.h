#pragma once

#include <cstdint>

namespace engine {

/// Stretches the colour levels of a buffer in place: the darkest and brightest 0.3 % of each
/// channel are clipped, the common low end is held to at most 50 and the high end to at least
/// 200, and R, G, B are mapped through one linear table. rowBytes / width bytes a pixel: 4 for
/// ARGB (alpha byte kept), 1 for a gray plane. Any queue.
void autoLevels(uint8_t* buffer, int width, int height, int rowBytes);

} // namespace engine
