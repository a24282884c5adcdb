#pragma once

#include "kit/coregraphics/CGGeometry.h"

/// Insets of a rectangle's four edges, as buttons and layout use them. Any queue: a value.
struct UIEdgeInsets {
    double top {0};
    double left {0};
    double bottom {0};
    double right {0};

    bool operator==(const UIEdgeInsets&) const = default;
};

inline UIEdgeInsets UIEdgeInsetsMake(double top, double left, double bottom, double right) {
    return UIEdgeInsets {top, left, bottom, right};
}

inline CGRect UIEdgeInsetsInsetRect(CGRect rect, UIEdgeInsets insets) {
    return CGRect {{rect.origin.x + insets.left, rect.origin.y + insets.top},
        {rect.size.width - insets.left - insets.right, rect.size.height - insets.top - insets.bottom}};
}

inline constexpr UIEdgeInsets UIEdgeInsetsZero {};
