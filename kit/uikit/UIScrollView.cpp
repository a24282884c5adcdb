/*
 * Scrolls content by moving the bounds origin, which serves as the content offset. touchesBegan
 * stops any motion and records the start. touchesMoved turns finger travel into an offset once it
 * passes kDragThreshold. touchesEnded either reports a tap or picks a resting offset and starts a
 * deceleration. Animated offsets and decelerations share one timer-driven motion that steps on the
 * main queue every sixtieth of a second along an ease-out curve. Every offset change goes through
 * applyOffset, which tells the delegate; the delegate also hears when dragging, decelerating and
 * animations begin and end.
 */
#include "kit/uikit/UIScrollView.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"

#include <algorithm>
#include <cmath>

namespace {

// One motion step per sixtieth of a second.
constexpr double kStepInterval = 1.0 / 60;
// The platform's normal deceleration: the velocity keeps 0.998 of itself every millisecond,
// so a release at v points a second travels v * 0.998 / (1 - 0.998) / 1000 points.
constexpr double kDecelerationTravel = 0.499;
// Non-paging decelerations last speed / 1000 seconds, held between these bounds.
constexpr double kMinimumDecelerationDuration = 0.25;
constexpr double kMaximumDecelerationDuration = 1.0;
// A release faster than this (points a second) turns the page in the motion's direction.
constexpr double kPageFlickVelocity = 300;

double easeOut(double t) {
    // A cubic ease-out: t = 0.5 gives 0.875, so most of the distance is covered early.
    return 1 - (1 - t) * (1 - t) * (1 - t);
}

// While dragged past an edge the content follows the finger at half speed.
double rubberBand(double value, double low, double high) {
    // Example: with low at 0, a finger pulling to -40 shows the content at -20.
    if (value < low) return low - (low - value) / 2;
    if (value > high) return high + (value - high) / 2;
    return value;
}

} // namespace

UIScrollView::UIScrollView(CGRect frame)
    : UIView(frame) {
    // Content outside the bounds is hidden.
    setClipsToBounds(true);
    setMultipleTouchEnabled(true);
}

UIScrollView::~UIScrollView() {
    if (m_motionTimer) m_motionTimer->cancel();
}

void UIScrollView::setContentSize(CGSize size) {
    // Setting the same size again does not request layout.
    if (m_contentSize == size) return;
    m_contentSize = size;
    setNeedsLayout();
}

void UIScrollView::setContentInset(UIEdgeInsets insets) {
    if (m_contentInset == insets) return;
    m_contentInset = insets;
    setNeedsLayout();
}

void UIScrollView::setContentOffset(CGPoint offset) {
    // A direct offset cancels any animation or deceleration in flight without its end callback.
    // The offset is not clamped.
    stopMotion();
    applyOffset(offset);
}

void UIScrollView::setContentOffset(CGPoint offset, bool animated) {
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    // The offset is not clamped here either; the motion ends exactly at `offset`.
    startMotion(offset, kScrollAnimationDuration, Motion::Animation);
}

void UIScrollView::scrollRectToVisible(CGRect rect, bool animated) {
    const CGRect b = bounds();
    CGPoint offset = b.origin;
    // Moves each axis as little as needed to show the rect. Example: bounds at y 0 and 400 high,
    // rect at y 500 and 100 high. The rect's bottom at 600 is past 400, so the offset becomes
    // min(500, 200) = 200. A rect taller than the bounds takes the min, which keeps its top in
    // view.
    if (rect.origin.x < offset.x)
        offset.x = rect.origin.x;
    else if (rect.origin.x + rect.size.width > offset.x + b.size.width)
        offset.x = std::min(rect.origin.x, rect.origin.x + rect.size.width - b.size.width);
    if (rect.origin.y < offset.y)
        offset.y = rect.origin.y;
    else if (rect.origin.y + rect.size.height > offset.y + b.size.height)
        offset.y = std::min(rect.origin.y, rect.origin.y + rect.size.height - b.size.height);
    setContentOffset(clampedOffset(offset), animated);
}

CGPoint UIScrollView::minimumContentOffset() const {
    // Insets let the offset go below zero: a top inset of 20 allows an offset of -20.
    return CGPoint {-m_contentInset.left, -m_contentInset.top};
}

CGPoint UIScrollView::maximumContentOffset() const {
    const CGSize size = bounds().size;
    const CGPoint low = minimumContentOffset();
    // Example: content 1000 high, no inset and bounds 568 high give 432. Content smaller than the
    // bounds gives the minimum, so nothing scrolls.
    return CGPoint {std::max(low.x, m_contentSize.width + m_contentInset.right - size.width),
        std::max(low.y, m_contentSize.height + m_contentInset.bottom - size.height)};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    return CGPoint {std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)};
}

bool UIScrollView::canScrollHorizontally() const {
    // The always-bounce flags let content that fits still be dragged and rubber-banded.
    return m_alwaysBounceHorizontal || maximumContentOffset().x > minimumContentOffset().x;
}

bool UIScrollView::canScrollVertically() const {
    return m_alwaysBounceVertical || maximumContentOffset().y > minimumContentOffset().y;
}

void UIScrollView::applyOffset(CGPoint offset) {
    CGRect b = bounds();
    // An unchanged offset sends no delegate call.
    if (b.origin == offset) return;
    // The delegate call may drop the last outside reference to this view, so a strong one is held
    // until the method returns.
    auto keepAlive = shared_from_this();
    b.origin = offset;
    setBounds(b);
    contentOffsetDidChange();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

CGPoint UIScrollView::restingOffset(CGPoint velocity) const {
    const CGPoint offset = contentOffset();
    // Without paging the content glides on by the deceleration travel: a release at 1000 points a
    // second stops 499 points further, clamped to the content.
    if (!m_pagingEnabled) {
        return clampedOffset(CGPoint {
            offset.x + velocity.x * kDecelerationTravel, offset.y + velocity.y * kDecelerationTravel});
    }
    const CGSize page = bounds().size;
    auto settle = [](double value, double pageSize, double v, double low, double high) {
        if (pageSize <= 0) return value;
        const double exact = value / pageSize;
        // Example with pages 320 wide and the offset at 400 (1.25 pages): a slow release rounds to
        // page 1 (320). A release faster than 300 points a second forward goes to page 2 (640),
        // and one faster backward goes to page 1. Velocity is in offset terms, so a positive value
        // moves the offset forward.
        double index = std::round(exact);
        if (v > kPageFlickVelocity)
            index = std::ceil(exact);
        else if (v < -kPageFlickVelocity)
            index = std::floor(exact);
        return std::clamp(index * pageSize, low, high);
    };
    const CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    // The last page may be short: its resting place is the greatest offset.
    return CGPoint {settle(offset.x, page.width, velocity.x, low.x, high.x),
        settle(offset.y, page.height, velocity.y, low.y, high.y)};
}

void UIScrollView::startMotion(CGPoint target, double duration, Motion motion) {
    stopMotion();
    // A motion with nowhere to go finishes at once, so the delegate still hears it end.
    if (target == contentOffset()) {
        finishMotion(motion);
        return;
    }
    m_motion = motion;
    m_decelerating = motion == Motion::Deceleration;
    m_motionFrom = contentOffset();
    m_motionTo = target;
    m_motionStart = Clock::current().now();
    m_motionDuration = duration;
    // The timer holds the view weakly, so a pending step does not keep it alive.
    std::weak_ptr<UIScrollView> weakSelf = sharedFrom(this);
    m_motionTimer = DispatchQueue::main()->after(kStepInterval, [weakSelf] {
        if (auto self = weakSelf.lock()) self->stepMotion();
    });
}

void UIScrollView::stepMotion() {
    m_motionTimer.reset();
    if (m_motion == Motion::None) return;
    // A zero duration jumps straight to the target.
    const double t = m_motionDuration > 0
        ? std::min(1.0, (Clock::current().now() - m_motionStart) / m_motionDuration)
        : 1.0;
    const double f = easeOut(t);
    const Motion motion = m_motion;
    applyOffset(CGPoint {m_motionFrom.x + (m_motionTo.x - m_motionFrom.x) * f,
        m_motionFrom.y + (m_motionTo.y - m_motionFrom.y) * f});
    if (m_motion != motion) return; // a delegate started something else
    if (t >= 1) {
        m_motion = Motion::None;
        finishMotion(motion);
        return;
    }
    std::weak_ptr<UIScrollView> weakSelf = sharedFrom(this);
    m_motionTimer = DispatchQueue::main()->after(kStepInterval, [weakSelf] {
        if (auto self = weakSelf.lock()) self->stepMotion();
    });
}

void UIScrollView::stopMotion() {
    if (m_motionTimer) m_motionTimer->cancel();
    m_motionTimer.reset();
    // Interrupting a motion this way sends no end callback to the delegate.
    m_motion = Motion::None;
    m_decelerating = false;
}

void UIScrollView::finishMotion(Motion motion) {
    // Delegate calls may release the view, so it is kept alive until they return.
    auto keepAlive = shared_from_this();
    m_decelerating = false;
    auto d = delegate();
    if (!d) return;
    if (motion == Motion::Deceleration)
        d->scrollViewDidEndDecelerating(*this);
    else if (motion == Motion::Animation)
        d->scrollViewDidEndScrollingAnimation(*this);
}

void UIScrollView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    // When scrolling is off, the touches go up the responder chain as they would for any view.
    if (!m_scrollEnabled || touches.empty()) {
        UIView::touchesBegan(touches, event);
        return;
    }
    const bool wasMoving = m_motion != Motion::None;
    stopMotion();
    m_tracking = true;
    m_dragging = false;
    m_leftTapSlop = false;
    // Only the first touch of the set is followed, in window coordinates.
    m_touchStart = m_lastTouch = touches.front()->locationInView(nullptr);
    m_lastTouchTime = Clock::current().now();
    m_velocity = {};
    m_offsetAtTouchStart = contentOffset();
    // A touch that stops a moving view is a drag at once, never a tap on content.
    if (wasMoving) {
        m_dragging = true;
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    }
}

void UIScrollView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!m_tracking || touches.empty()) {
        UIView::touchesMoved(touches, event);
        return;
    }
    auto keepAlive = shared_from_this();
    const CGPoint point = touches.front()->locationInView(nullptr);
    const double now = Clock::current().now();
    // Axes that cannot scroll count no travel, so a sideways slide on vertical-only content never
    // starts a drag.
    const double dx = canScrollHorizontally() ? point.x - m_touchStart.x : 0;
    const double dy = canScrollVertically() ? point.y - m_touchStart.y : 0;
    // Content that cannot move that way still takes no tap from a finger that slid off.
    if (std::hypot(point.x - m_touchStart.x, point.y - m_touchStart.y) >= kDragThreshold)
        m_leftTapSlop = true;
    if (!m_dragging) {
        // Until a drag begins, the content does not move.
        if (std::hypot(dx, dy) < kDragThreshold) return;
        m_dragging = true;
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    }
    if (now > m_lastTouchTime) {
        // Velocity is the negated finger speed, in offset terms: a finger moving up 20 points in
        // 0.02 seconds gives a y velocity of +1000.
        m_velocity = CGPoint {-(point.x - m_lastTouch.x) / (now - m_lastTouchTime),
            -(point.y - m_lastTouch.y) / (now - m_lastTouchTime)};
        if (!canScrollHorizontally()) m_velocity.x = 0;
        if (!canScrollVertically()) m_velocity.y = 0;
    }
    m_lastTouch = point;
    m_lastTouchTime = now;
    // The offset comes from the total travel since the touch began, not from a sum of steps, so
    // rubber-banding halves the overshoot as a whole.
    CGPoint offset {m_offsetAtTouchStart.x - dx, m_offsetAtTouchStart.y - dy};
    const CGPoint low = minimumContentOffset(), high = maximumContentOffset();
    if (m_bounces) {
        offset.x = rubberBand(offset.x, low.x, high.x);
        offset.y = rubberBand(offset.y, low.y, high.y);
    } else {
        offset = clampedOffset(offset);
    }
    applyOffset(offset);
}

void UIScrollView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (!m_tracking) {
        UIView::touchesEnded(touches, event);
        return;
    }
    auto keepAlive = shared_from_this();
    m_tracking = false;
    if (!m_dragging) {
        // A touch that never dragged and stayed within the slop counts as a tap, reported in this
        // view's coordinates.
        if (!m_leftTapSlop && !touches.empty()) tapEnded(touches.front()->locationInView(this));
        return;
    }
    m_dragging = false;
    // A finger held still before lifting leaves no speed behind.
    if (Clock::current().now() - m_lastTouchTime > 0.1) m_velocity = {};
    // A release past an edge with no speed still gets a target inside the range, so the content
    // springs back.
    CGPoint target = restingOffset(m_velocity);
    if (auto d = delegate()) d->scrollViewWillEndDraggingWithVelocity(*this, m_velocity, target);
    // Clamped again after the delegate has seen it, so the motion stays within the range.
    target = clampedOffset(target);
    const bool decelerate = target != contentOffset();
    if (auto d = delegate()) d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
    if (!decelerate) return;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    double duration = kPagingDuration;
    if (!m_pagingEnabled) {
        const double speed = std::hypot(m_velocity.x, m_velocity.y);
        // Example: a release at 600 points a second glides for 0.6 seconds; 100 gives 0.25 and
        // 3000 gives 1.
        duration = std::clamp(speed / 1000, kMinimumDecelerationDuration, kMaximumDecelerationDuration);
    }
    startMotion(target, duration, Motion::Deceleration);
    m_decelerating = m_motion == Motion::Deceleration;
}

bool UIScrollView::shouldBeginDraggingFrom(CGPoint start, CGPoint now) const {
    // Lets code that holds the touches first ask whether they have moved far enough, along a
    // scrollable axis, to become a scroll.
    if (!m_scrollEnabled || !isUserInteractionEnabled()) return false;
    const double dx = canScrollHorizontally() ? now.x - start.x : 0;
    const double dy = canScrollVertically() ? now.y - start.y : 0;
    return std::hypot(dx, dy) >= kDragThreshold;
}

void UIScrollView::beginDraggingWithTouches(const UITouchSet& touches, CGPoint start) {
    if (touches.empty()) return;
    auto keepAlive = shared_from_this();
    stopMotion();
    m_tracking = true;
    m_dragging = true;
    // Taken over mid-touch, these touches can never end as a tap.
    m_leftTapSlop = true;
    // The start is the original touch point, so the offset is computed from the whole travel so
    // far.
    m_touchStart = start;
    m_lastTouch = touches.front()->locationInView(nullptr);
    m_lastTouchTime = Clock::current().now();
    m_velocity = {};
    m_offsetAtTouchStart = contentOffset();
    // The qualified call below runs this class's move handling even where a subclass overrides it,
    // and passes no event.
    if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
    // The content catches up with the finger at once.
    UIScrollView::touchesMoved(touches, nullptr);
}

void UIScrollView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (!m_tracking) {
        UIView::touchesCancelled(touches, event);
        return;
    }
    if (!m_dragging) {
        // A cancelled touch that never dragged ends without a tap.
        m_tracking = false;
        return;
    }
    // Zeroing the velocity and making the last move current means the release goes without a
    // fling: the content only settles to the nearest page or back inside its edges.
    m_velocity = {};
    m_lastTouchTime = Clock::current().now();
    touchesEnded(touches, event);
}
