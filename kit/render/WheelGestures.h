#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <memory>

class UIWindow;

/// What the mouse wheel does in the SDL window: the two-finger gesture a phone user would make
/// at the pointer, played through the window's touches. A notch pinches (out when scrolled up)
/// and, with Shift held, turns. Main queue only.
namespace WheelGestures {

constexpr double kPinchPerNotch = 1.1;
constexpr double kDegreesPerNotch = 10;

/// Two fingers about `at` move apart by `factor` (below 1: together), then lift.
void pinch(const std::shared_ptr<UIWindow>& window, CGPoint at, double factor);
/// Two fingers about `at` turn by `degrees`, clockwise on screen, then lift.
void turn(const std::shared_ptr<UIWindow>& window, CGPoint at, double degrees);

} // namespace WheelGestures
