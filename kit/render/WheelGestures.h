#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <memory>

class UIWindow;

/// What the mouse wheel does in the SDL window: the two-finger gesture a phone user would make
/// at the pointer, played through the window's touches. A notch pinches (out when scrolled up)
/// and, with Shift held, turns; over pages that a swipe turns, it turns a page (down: the next).
/// Main queue only.
namespace WheelGestures {

constexpr double kPinchPerNotch = 1.1;
// A notch turns by a small, precise step, as a fine adjustment would.
constexpr double kDegreesPerNotch = 3;

/// Two fingers about `at` move apart by `factor` (below 1: together), then lift.
void pinch(const std::shared_ptr<UIWindow>& window, CGPoint at, double factor);
/// Two fingers about `at` turn by `degrees`, clockwise on screen, then lift.
void turn(const std::shared_ptr<UIWindow>& window, CGPoint at, double degrees);
/// Turns the paged, sideways scrolling view under `at` (an album, a sticker grid) by `pages`
/// (negative: back), as a swipe would, stopping at its first and last page. Answers whether
/// such a view is there: then the wheel is for its pages, not for a pinch.
bool turnPage(const std::shared_ptr<UIWindow>& window, CGPoint at, int pages);

} // namespace WheelGestures
