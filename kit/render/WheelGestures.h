#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <memory>

class UIWindow;

/// What the mouse wheel does in the SDL window. It reaches the window a touch at the pointer
/// would (UIApplication::windowAt), never one another covers, whichever is key, and nothing while
/// the app is in another app. The innermost view under the pointer that takes it gets it: a view that pinches
/// (a photo being edited) takes the two-finger gesture a phone user would make at the pointer, played through
/// the window's touches, out when scrolled up and, with Shift held, turned; pages that a swipe turns turn a
/// page (down: the next); a view that scrolls up and down and can still move that way scrolls by a few lines.
/// Elsewhere a notch pinches at the pointer. Main queue only.
namespace WheelGestures {

constexpr double kPinchPerNotch = 1.1;
// A notch turns by a small, precise step, as a fine adjustment would.
constexpr double kDegreesPerNotch = 3;
// A notch scrolls about three lines of text, as a desktop's wheel does.
constexpr double kScrollPerNotch = 3 * 16;

enum class Modifier { None, Shift };

/// One wheel event of `notches` (positive: up, away from the person) with the pointer at `at`
/// (screen points).
void wheel(CGPoint at, int notches, Modifier modifier = Modifier::None);

/// Two fingers about `at` move apart by `factor` (below 1: together), then lift.
void pinch(const std::shared_ptr<UIWindow>& window, CGPoint at, double factor);
/// Two fingers about `at` turn by `degrees`, clockwise on screen, then lift.
void turn(const std::shared_ptr<UIWindow>& window, CGPoint at, double degrees);
/// Turns the paged, sideways scrolling view under `at` (an album, a sticker grid) by `pages`
/// (negative: back), as a swipe would, stopping at its first and last page. Answers whether
/// such a view is there: then the wheel is for its pages, not for a pinch.
bool turnPage(const std::shared_ptr<UIWindow>& window, CGPoint at, int pages);
/// Scrolls the innermost view under `at` that scrolls up and down and can still move that way by
/// `notches` (positive: up, towards the top), stopping at its ends. Answers whether there was one.
bool scroll(const std::shared_ptr<UIWindow>& window, CGPoint at, int notches);

} // namespace WheelGestures
