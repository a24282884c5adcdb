#pragma once

#include "kit/uikit/UIGeometry.h"
#include "kit/uikit/UIView.h"

#include <memory>

class DispatchTimer;
class UIScrollView;

/// Told as a scroll view moves: every offset change, the start and end of a drag, deceleration
/// and programmatic scrolling animations. Optional methods have empty bodies; held weakly.
class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView& scrollView) { }
    virtual void scrollViewWillBeginDragging(UIScrollView& scrollView) { }
    /// `targetContentOffset` may be changed to move where the scroll comes to rest.
    virtual void scrollViewWillEndDraggingWithVelocity(
        UIScrollView& scrollView, CGPoint velocity, CGPoint& targetContentOffset) { }
    virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView& scrollView, bool decelerate) { }
    virtual void scrollViewWillBeginDecelerating(UIScrollView& scrollView) { }
    virtual void scrollViewDidEndDecelerating(UIScrollView& scrollView) { }
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) { }
};

/// A view whose bounds origin (the content offset) moves over a larger content: content size
/// and insets, paging by the bounds size, bouncing past the edges while dragged, scroll
/// indicator switches, dragging from touches with deceleration after release, and
/// programmatic scrolling with or without animation. Motion runs on the kit clock at 60 steps a
/// second. Main queue only.
class UIScrollView : public UIView {
public:
    static constexpr double kPagingDuration = 0.3;
    static constexpr double kScrollAnimationDuration = 0.3;
    /// Points a touch must move before a drag begins; a touch that moves farther is no tap,
    /// on the content or on a control inside.
    static constexpr double kDragThreshold = 10;

    explicit UIScrollView(CGRect frame = CGRect {});
    ~UIScrollView() override;

    std::shared_ptr<UIScrollViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { m_delegate = std::move(delegate); }

    CGSize contentSize() const { return m_contentSize; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset);
    /// Animated: moves there over kScrollAnimationDuration, then calls
    /// scrollViewDidEndScrollingAnimation.
    void setContentOffset(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(UIEdgeInsets insets);
    UIEdgeInsets scrollIndicatorInsets() const { return m_scrollIndicatorInsets; }
    void setScrollIndicatorInsets(UIEdgeInsets insets) { m_scrollIndicatorInsets = insets; }
    /// Scrolls the least amount that shows the rectangle (content coordinates).
    void scrollRectToVisible(CGRect rect, bool animated);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool enabled) { m_scrollEnabled = enabled; }
    bool isPagingEnabled() const { return m_pagingEnabled; }
    void setPagingEnabled(bool enabled) { m_pagingEnabled = enabled; }
    bool bounces() const { return m_bounces; }
    void setBounces(bool bounces) { m_bounces = bounces; }
    bool alwaysBounceVertical() const { return m_alwaysBounceVertical; }
    void setAlwaysBounceVertical(bool bounce) { m_alwaysBounceVertical = bounce; }
    bool alwaysBounceHorizontal() const { return m_alwaysBounceHorizontal; }
    void setAlwaysBounceHorizontal(bool bounce) { m_alwaysBounceHorizontal = bounce; }
    bool showsHorizontalScrollIndicator() const { return m_showsHorizontalIndicator; }
    void setShowsHorizontalScrollIndicator(bool shows) { m_showsHorizontalIndicator = shows; }
    bool showsVerticalScrollIndicator() const { return m_showsVerticalIndicator; }
    void setShowsVerticalScrollIndicator(bool shows) { m_showsVerticalIndicator = shows; }
    bool scrollsToTop() const { return m_scrollsToTop; }
    void setScrollsToTop(bool scrolls) { m_scrollsToTop = scrolls; }
    bool delaysContentTouches() const { return m_delaysContentTouches; }
    void setDelaysContentTouches(bool delays) { m_delaysContentTouches = delays; }

    bool isTracking() const { return m_tracking; }
    bool isDragging() const { return m_dragging; }
    bool isDecelerating() const { return m_decelerating; }

    /// The least and greatest offsets the content rests at, insets included.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

    // Kit wiring: a touch that began on a control inside moves the content once it leaves the
    // tap slop along a direction this view scrolls. Points in window coordinates.
    bool shouldBeginDraggingFrom(CGPoint start, CGPoint now) const;
    /// Takes the touch over as a drag that began at `start`.
    void beginDraggingWithTouches(const UITouchSet& touches, CGPoint start);

protected:
    /// Called after every offset change, before the delegate hears of it.
    virtual void contentOffsetDidChange() { }
    /// A touch ended without dragging: a tap on the content (point in bounds coordinates).
    virtual void tapEnded(CGPoint point) { }

private:
    enum class Motion { None, Animation, Deceleration };

    void applyOffset(CGPoint offset);
    CGPoint clampedOffset(CGPoint offset) const;
    bool canScrollHorizontally() const;
    bool canScrollVertically() const;
    CGPoint restingOffset(CGPoint velocity) const;
    void startMotion(CGPoint target, double duration, Motion motion);
    void stepMotion();
    void stopMotion();
    void finishMotion(Motion motion);

    std::weak_ptr<UIScrollViewDelegate> m_delegate;
    CGSize m_contentSize {};
    UIEdgeInsets m_contentInset {};
    UIEdgeInsets m_scrollIndicatorInsets {};
    bool m_scrollEnabled {true};
    bool m_pagingEnabled {false};
    bool m_bounces {true};
    bool m_alwaysBounceVertical {false};
    bool m_alwaysBounceHorizontal {false};
    bool m_showsHorizontalIndicator {true};
    bool m_showsVerticalIndicator {true};
    bool m_scrollsToTop {true};
    bool m_delaysContentTouches {true};
    bool m_tracking {false};
    bool m_dragging {false};
    bool m_decelerating {false};
    bool m_leftTapSlop {false};
    // Touch tracking, in this view's superview coordinates (they do not move with the offset).
    CGPoint m_touchStart {};
    CGPoint m_offsetAtTouchStart {};
    CGPoint m_lastTouch {};
    double m_lastTouchTime {0};
    CGPoint m_velocity {};
    // The running motion.
    Motion m_motion {Motion::None};
    CGPoint m_motionFrom {};
    CGPoint m_motionTo {};
    double m_motionStart {0};
    double m_motionDuration {0};
    std::shared_ptr<DispatchTimer> m_motionTimer;
};

using UIScrollViewPtr = std::shared_ptr<UIScrollView>;
