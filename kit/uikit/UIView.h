#pragma once

#include "kit/coregraphics/CGAffineTransform.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIResponder.h"

#include <functional>
#include <memory>
#include <vector>

class UIGestureRecognizer;
class UIViewController;
class UIWindow;

enum UIViewAutoresizing : unsigned {
    UIViewAutoresizingNone = 0,
    UIViewAutoresizingFlexibleLeftMargin = 1 << 0,
    UIViewAutoresizingFlexibleWidth = 1 << 1,
    UIViewAutoresizingFlexibleRightMargin = 1 << 2,
    UIViewAutoresizingFlexibleTopMargin = 1 << 3,
    UIViewAutoresizingFlexibleHeight = 1 << 4,
    UIViewAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class UIViewContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

enum UIViewAnimationOptions : unsigned {
    UIViewAnimationOptionNone = 0,
    UIViewAnimationOptionLayoutSubviews = 1 << 0,
    UIViewAnimationOptionAllowUserInteraction = 1 << 1,
    UIViewAnimationOptionBeginFromCurrentState = 1 << 2,
    UIViewAnimationOptionRepeat = 1 << 3,
    UIViewAnimationOptionAutoreverse = 1 << 4,
    UIViewAnimationOptionCurveEaseInOut = 0 << 16,
    UIViewAnimationOptionCurveEaseIn = 1 << 16,
    UIViewAnimationOptionCurveEaseOut = 2 << 16,
    UIViewAnimationOptionCurveLinear = 3 << 16,
};

inline UIViewAnimationOptions operator|(UIViewAnimationOptions a, UIViewAnimationOptions b) {
    return UIViewAnimationOptions(unsigned(a) | unsigned(b));
}

/// A rectangle on screen that draws itself and owns its subviews: geometry (frame, bounds,
/// centre, transform about the layer's anchor point), look (alpha, hidden, background colour,
/// clipping, the layer's corner radius, border and shadow), touch handling (hit testing,
/// interaction switches) and layout (autoresizing masks, layoutSubviews). Subviews are owned;
/// the superview is held weakly. Property changes inside an animation block animate on the kit
/// clock. Construct with std::make_shared (add subviews after construction, never in a
/// constructor). Main queue only.
class UIView : public UIResponder {
public:
    explicit UIView(CGRect frame = CGRect {});
    ~UIView() override;

    static std::shared_ptr<UIView> create(CGRect frame = CGRect {});

    // Geometry.
    CGRect frame() const { return m_layer->frame(); }
    void setFrame(CGRect frame);
    CGRect bounds() const { return m_layer->bounds(); }
    void setBounds(CGRect bounds);
    CGPoint center() const { return m_layer->position(); }
    void setCenter(CGPoint center);
    CGAffineTransform transform() const { return m_layer->affineTransform(); }
    void setTransform(const CGAffineTransform& transform);

    // Look.
    double alpha() const { return m_layer->opacity(); }
    void setAlpha(double alpha);
    bool isHidden() const { return m_layer->isHidden(); }
    virtual void setHidden(bool hidden);
    UIColorPtr backgroundColor() const { return m_layer->backgroundColor(); }
    void setBackgroundColor(UIColorPtr color);
    bool clipsToBounds() const { return m_layer->masksToBounds(); }
    void setClipsToBounds(bool clips) { m_layer->setMasksToBounds(clips); }
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool opaque) { m_opaque = opaque; }
    UIViewContentMode contentMode() const { return m_contentMode; }
    void setContentMode(UIViewContentMode mode);
    CALayer* layer() const { return m_layer.get(); }
    const std::shared_ptr<CALayer>& sharedLayer() const { return m_layer; }

    // Touch switches.
    bool isUserInteractionEnabled() const { return m_userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { m_userInteractionEnabled = enabled; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { m_exclusiveTouch = exclusive; }
    bool isMultipleTouchEnabled() const { return m_multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { m_multipleTouchEnabled = enabled; }
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    bool isAccessibilityElement() const { return m_accessibilityElement; }
    void setIsAccessibilityElement(bool element) { m_accessibilityElement = element; }

    // Hierarchy.
    std::shared_ptr<UIView> superview() const { return m_superview.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return m_subviews; }
    /// The window this view is in, or nullptr.
    UIWindow* window() const;
    void addSubview(const std::shared_ptr<UIView>& view);
    void insertSubview(const std::shared_ptr<UIView>& view, size_t index);
    void insertSubviewAboveSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void insertSubviewBelowSubview(const std::shared_ptr<UIView>& view, const UIView* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const UIView* view);
    void sendSubviewToBack(const UIView* view);
    void exchangeSubviewAtIndex(size_t index1, size_t index2);
    bool isDescendantOfView(const UIView* view) const;
    /// This view or the first descendant (depth first) with the tag.
    std::shared_ptr<UIView> viewWithTag(int tag);

    // Layout.
    unsigned autoresizingMask() const { return m_autoresizingMask; }
    void setAutoresizingMask(unsigned mask) { m_autoresizingMask = mask; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool autoresizes) { m_autoresizesSubviews = autoresizes; }
    void setNeedsLayout();
    void layoutIfNeeded();
    virtual void layoutSubviews() { }
    virtual CGSize sizeThatFits(CGSize size) const { return bounds().size; }
    void sizeToFit();

    // Drawing.
    void setNeedsDisplay();
    /// Draws the view's own content into the current graphics context, in bounds coordinates;
    /// `rect` is the bounds it is drawn at, the presentation's while a change of size animates.
    virtual void drawRect(CGRect rect) { }
    /// Whether drawRect draws anything (plain views leave it to the layer's background).
    virtual bool hasCustomDrawing() const { return false; }
    /// Whether drawRect covers no pixel twice, so a fade may apply the view's opacity to each
    /// drawing call instead of to an offscreen copy of the whole view.
    virtual bool drawsEachPixelOnce() const { return false; }
    /// Which frame of clock-driven content the view shows now (an image animation's picture);
    /// renderers redraw the view when it changes. Other content changes call setNeedsDisplay.
    virtual uint64_t contentFrame() const { return 0; }

    // Hit testing and coordinates.
    virtual std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event);
    virtual bool pointInside(CGPoint point, UIEvent* event) const;
    /// `view` nullptr converts to or from the window's coordinates.
    CGPoint convertPointToView(CGPoint point, const UIView* view) const;
    CGPoint convertPointFromView(CGPoint point, const UIView* view) const;
    CGRect convertRectToView(CGRect rect, const UIView* view) const;
    CGRect convertRectFromView(CGRect rect, const UIView* view) const;

    // Hierarchy hooks.
    virtual void willMoveToSuperview(UIView* newSuperview) { }
    virtual void didMoveToSuperview() { }
    virtual void willMoveToWindow(UIWindow* newWindow) { }
    virtual void didMoveToWindow() { }
    virtual void didAddSubview(UIView* subview) { }
    virtual void willRemoveSubview(UIView* subview) { }

    UIResponder* nextResponder() const override;

    // Gesture recognizers, owned by the view; window touches reach them before the view does.
    void addGestureRecognizer(std::shared_ptr<UIGestureRecognizer> recognizer);
    void removeGestureRecognizer(const UIGestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const {
        return m_gestureRecognizers;
    }

    // Block animations on the kit clock. The model takes the end values at once.
    static void animateWithDuration(double duration, double delay, UIViewAnimationOptions options,
        const std::function<void()>& animations, std::function<void(bool finished)> completion = {});
    static void animateWithDuration(double duration, const std::function<void()>& animations,
        std::function<void(bool finished)> completion = {});
    static void setAnimationsEnabled(bool enabled);
    static bool areAnimationsEnabled();

    /// The controller whose view this is (kit wiring by UIViewController).
    std::shared_ptr<UIViewController> viewController() const { return m_viewController.lock(); }
    void setViewController(std::weak_ptr<UIViewController> controller) {
        m_viewController = std::move(controller);
    }
    /// Whether touches may reach this view now: interaction on and no blocking animation.
    bool acceptsTouches() const;
    /// Maps a point of this view's bounds into its superview (model geometry).
    CGPoint pointToSuperview(CGPoint point) const;
    CGPoint pointFromSuperview(CGPoint point) const;

private:
    void moveToSuperview(UIView* superview);
    void notifyWindowChange(UIWindow* oldWindow, UIWindow* newWindow);
    void boundsSizeChanged(CGSize oldSize);
    void autoresize(CGSize oldSuperSize, CGSize newSuperSize);
    void animateKey(const std::string& keyPath, const CAValue& oldModel, const CAValue& oldPresentation);
    void removeSubviewEntry(const UIView* view);

    std::shared_ptr<CALayer> m_layer;
    std::vector<std::shared_ptr<UIView>> m_subviews;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_gestureRecognizers;
    std::weak_ptr<UIView> m_superview;
    std::weak_ptr<UIViewController> m_viewController;
    int m_tag {0};
    unsigned m_autoresizingMask {UIViewAutoresizingNone};
    bool m_autoresizesSubviews {true};
    bool m_userInteractionEnabled {true};
    bool m_exclusiveTouch {false};
    bool m_multipleTouchEnabled {false};
    bool m_opaque {true};
    bool m_accessibilityElement {false};
    bool m_needsLayout {true};
    UIViewContentMode m_contentMode {UIViewContentMode::ScaleToFill};
};

using UIViewPtr = std::shared_ptr<UIView>;
