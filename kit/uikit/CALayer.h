#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/CATransform3D.h"
#include "kit/uikit/UIColor.h"

#include <memory>
#include <string>
#include <vector>

class UIView;

/// The model of a view's look: geometry (bounds, position, anchor point, transform), opacity and
/// the decorations the renderer draws (background, corner radius, border, shadow, masking).
/// It runs the animations added to it on the kit clock: the model keeps the end values, and
/// presentation values are computed from the clock when read. Each view owns one layer.
/// Main queue only.
class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }
    ~CALayer();

    CGRect bounds() const { return m_bounds; }
    void setBounds(CGRect bounds);
    CGPoint position() const { return m_position; }
    void setPosition(CGPoint position);
    /// In unit coordinates of the bounds; (0.5, 0.5) is the centre.
    CGPoint anchorPoint() const { return m_anchorPoint; }
    void setAnchorPoint(CGPoint anchorPoint);
    const CATransform3D& transform() const { return m_transform; }
    void setTransform(const CATransform3D& transform);
    CGAffineTransform affineTransform() const { return CATransform3DGetAffineTransform(m_transform); }
    void setAffineTransform(const CGAffineTransform& transform);
    /// The bounding rectangle of the transformed bounds in the superlayer.
    CGRect frame() const;
    void setFrame(CGRect frame);

    float opacity() const { return m_opacity; }
    void setOpacity(float opacity);
    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden);
    const UIColorPtr& backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(UIColorPtr color);
    bool masksToBounds() const { return m_masksToBounds; }
    void setMasksToBounds(bool masks);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    const UIColorPtr& borderColor() const { return m_borderColor; }
    void setBorderColor(UIColorPtr color);
    const UIColorPtr& shadowColor() const { return m_shadowColor; }
    void setShadowColor(UIColorPtr color);
    float shadowOpacity() const { return m_shadowOpacity; }
    void setShadowOpacity(float opacity);
    CGSize shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(CGSize offset);
    double shadowRadius() const { return m_shadowRadius; }
    void setShadowRadius(double radius);

    /// Adds a copy of the animation under `key` (an empty key gets a unique one), replacing
    /// and stopping one already under that key.
    void addAnimation(const std::shared_ptr<CAAnimation>& animation, const std::string& key);
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    /// The running copy under `key`, or nullptr.
    std::shared_ptr<CAAnimation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    /// A key path's model value: "position", "bounds", "anchorPoint", "transform", "opacity",
    /// "backgroundColor", "cornerRadius", "borderWidth", "shadowOpacity".
    CAValue modelValue(const std::string& keyPath) const;
    /// The value shown now: the model value with the running animations applied.
    CAValue presentationValue(const std::string& keyPath) const;
    CGPoint presentationPosition() const;
    CGRect presentationBounds() const;
    CATransform3D presentationTransform() const;
    float presentationOpacity() const;
    UIColorPtr presentationBackgroundColor() const;
    /// Whether a running animation forbids touches on this layer's view now.
    bool isBlockingUserInteraction() const;
    /// Whether an animation has begun and not ended: the layer may look different next frame.
    bool hasActiveAnimations() const;
    /// Whether such an animation is one that ends (not repeating forever).
    bool hasActiveEndingAnimations() const;

    /// Marks the content as changed though no property did (a view's drawing changed).
    void setNeedsDisplay();
    /// The display generation of this layer's last change; a renderer compares it between
    /// frames to redraw only the layers that changed.
    uint64_t changeStamp() const { return m_changeStamp; }

    /// The view this layer belongs to (kit wiring).
    UIView* delegateView() const { return m_view; }
    void setDelegateView(UIView* view) { m_view = view; }

    /// Number of animations running on every layer; the window redraws while it is not zero.
    static int runningAnimationCount();
    /// Bumped by every visible change of any layer or view; a window redraws when it moves.
    static uint64_t displayGeneration();
    static void markDisplayChanged();

private:
    struct Running;

    void changed();
    void finish(const std::shared_ptr<Running>& running, bool finished);

    CGRect m_bounds {};
    CGPoint m_position {};
    CGPoint m_anchorPoint {0.5, 0.5};
    CATransform3D m_transform {};
    float m_opacity {1};
    bool m_hidden {false};
    UIColorPtr m_backgroundColor;
    bool m_masksToBounds {false};
    double m_cornerRadius {0};
    double m_borderWidth {0};
    UIColorPtr m_borderColor {UIColor::blackColor()};
    UIColorPtr m_shadowColor {UIColor::blackColor()};
    float m_shadowOpacity {0};
    CGSize m_shadowOffset {0, -3};
    double m_shadowRadius {3};
    std::vector<std::shared_ptr<Running>> m_animations;
    uint64_t m_nextKey {0};
    UIView* m_view {nullptr};
    uint64_t m_changeStamp {0};
};
