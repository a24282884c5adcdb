#pragma once

#include "kit/uikit/CAAnimation.h"

#include <memory>

class UIView;

/// The view-animation helpers: pop in (a scale-up with a fade-in, showing a hidden view as it
/// starts), pop out (a shrink with a fade-out, hiding the view at its end), fade in (shown, from
/// alpha 0 to 1) and fade out (shown, from alpha 1 to 0, then hidden with its alpha back at 1).
/// The pops keep the view's own alpha and transform; only the layer's presentation moves. The
/// delegate, held weakly, hears the start and the end. Main queue only.
namespace ViewAnimations {

extern const char* const kPopInKey;
extern const char* const kPopOutKey;
extern const char* const kFadeInKey;
extern const char* const kFadeOutKey;

void popIn(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate = {});
void popOut(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate = {});
void fadeIn(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate = {});
void fadeOut(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate = {});

} // namespace ViewAnimations
