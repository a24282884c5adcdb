#pragma once

#include "kit/uikit/UIColor.h"

#include <memory>

/// The colours the sticker screens share, named once.
namespace StickerScreenColors {

struct RGB {
    int red, green, blue;
};

inline constexpr RGB kCloud {246, 244, 240};
inline constexpr RGB kInk {43, 43, 53};
inline constexpr RGB kCoral {255, 107, 91};
inline constexpr RGB kSunflower {255, 201, 60};
inline constexpr RGB kPlum {122, 92, 250};
inline constexpr RGB kWhite {255, 255, 255};
inline constexpr RGB kError {229, 72, 77};
// The page control's dots: other pages and the current page.
inline constexpr RGB kPageDot {213, 205, 194};
inline constexpr RGB kCurrentPageDot {139, 116, 84};

inline std::shared_ptr<UIColor> color(RGB rgb, double alpha = 1.0) {
    return UIColor::colorWithRGB255(rgb.red, rgb.green, rgb.blue, alpha);
}

} // namespace StickerScreenColors
