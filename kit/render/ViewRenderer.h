#pragma once

#include "kit/coregraphics/CGContext.h"
#include "kit/render/DamageTracker.h"
#include "kit/uikit/UIImage.h"

#include <memory>
#include <span>

class UIView;
class UIWindow;

/// Draws view trees into pixels as they look now: presentation values of running animations,
/// layer backgrounds, corner radii, borders, shadows, clipping, group opacity, and each view's
/// own drawRect content. Main queue only.
class ViewRenderer {
public:
    /// The window and its views, at the given scale (0: the screen's).
    static std::shared_ptr<UIImage> renderWindow(UIWindow& window, double scale = 0);
    /// One view in its own bounds, without its superviews.
    static std::shared_ptr<UIImage> renderView(UIView& view, double scale = 0);
    /// Every visible window, back to front, over black: what the screen shows.
    static std::shared_ptr<UIImage> renderScreen(double scale = 0);
    /// Draws the screen into a context of the screen's point size (any scale).
    static void drawScreen(CGContext& context);
    /// Draws only inside `damage` (device pixels) and leaves the rest of the context as it
    /// was; views whose own drawing lies outside it are skipped.
    static void drawScreen(CGContext& context, std::span<const DamageRect> damage);

    /// Draws `view` (and its subviews) into the context, whose current transform is the view's
    /// superview's coordinate space.
    static void drawView(CGContext& context, UIView& view);
};
