#pragma once

#include "kit/uikit/UIColor.h"

/// The app's palette, each colour named once; screens take their colours from here. Main queue
/// only.
namespace Palette {
inline UIColorPtr coral() {
    return UIColor::colorWithRGB255(0xFF, 0x6B, 0x5B);
}
inline UIColorPtr sky() {
    return UIColor::colorWithRGB255(0x38, 0xB6, 0xFF);
}
inline UIColorPtr sunflower() {
    return UIColor::colorWithRGB255(0xFF, 0xC9, 0x3C);
}
inline UIColorPtr mint() {
    return UIColor::colorWithRGB255(0x3D, 0xDC, 0x97);
}
inline UIColorPtr plum() {
    return UIColor::colorWithRGB255(0x7A, 0x5C, 0xFA);
}
inline UIColorPtr ink() {
    return UIColor::colorWithRGB255(0x2B, 0x2B, 0x35);
}
inline UIColorPtr cloud() {
    return UIColor::colorWithRGB255(0xF6, 0xF4, 0xF0);
}
inline UIColorPtr white() {
    return UIColor::whiteColor();
}
inline UIColorPtr errorRed() {
    return UIColor::colorWithRGB255(0xE5, 0x48, 0x4D);
}
} // namespace Palette
