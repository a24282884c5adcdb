/*
 * Shows a focus mark over the camera picture wherever a touch lands, while letting every touch
 * through. initWithFrame builds the view, then setUp adds the mark as an invisible image view with
 * up to two blink frames. hitTest moves the mark to the touch and calls showAnimation. That
 * shrinks the mark from double size while fading it in over kShowDuration, then starts the blink
 * and schedules hideAnimation after kHideDelay, replacing any pending timer. m_isHide records
 * whether that hide has run, and weak pointers keep the animation and timer from keeping the view
 * alive.
 */
#include "creation/CameraFocusView.h"

#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

// Use this rather than the bare constructor: setUp creates the mark every other method
// dereferences, and showAnimation needs the view to be shared-owned.
std::shared_ptr<CameraFocusView> CameraFocusView::initWithFrame(CGRect frame) {
    auto view = std::make_shared<CameraFocusView>(frame);
    view->setUp();
    return view;
}

CameraFocusView::CameraFocusView(CGRect frame)
    : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void CameraFocusView::setUp() {
    // The first frame is also the still image the view shows before the blink starts.
    auto first = UIImage::imageNamed("camera_focus_a.png");
    m_cameraTargetView = UIImageView::createWithImage(first);
    m_cameraTargetView->setUserInteractionEnabled(false);
    std::vector<std::shared_ptr<UIImage>> blink;
    // A frame that fails to load is skipped, so the blink may run on one frame or none.
    for (const char* name : {"camera_focus_a.png", "camera_focus_b.png"})
        if (auto image = UIImage::imageNamed(name)) blink.push_back(image);
    m_cameraTargetView->setAnimationImages(std::move(blink));
    m_cameraTargetView->setAnimationDuration(kBlinkDuration);
    // Starts invisible; hideAnimation returns it to alpha 0 without removing it.
    m_cameraTargetView->setAlpha(0);
    addSubview(m_cameraTargetView);
}

void CameraFocusView::setFocusPosition(CGPoint point) {
    m_cameraTargetView->setCenter(point);
}

std::shared_ptr<UIView> CameraFocusView::hitTest(CGPoint point, UIEvent* event) {
    // Every path returns nullptr, so this view never takes the touch and it reaches whatever lies
    // below.
    if (isHidden() || !pointInside(point, event)) return nullptr;
    // Only a touch focuses; a look-up without an event (the mouse wheel's) leaves the mark be.
    if (!event) return nullptr;
    setFocusPosition(point);
    showAnimation(true);
    return nullptr;
}

void CameraFocusView::showAnimation(bool) {
    m_isHide = false;
    auto target = m_cameraTargetView;
    // Set outside the animation block so the mark starts at 2x and animates down to its natural
    // size.
    target->setTransform(CGAffineTransformMakeScale(2, 2));
    std::weak_ptr<CameraFocusView> weak = sharedFrom(this);
    UIView::animateWithDuration(
        kShowDuration,
        [target] {
            target->setAlpha(1);
            target->setTransform(CGAffineTransformIdentity);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->m_cameraTargetView->startAnimating();
            // A hide that already ran since this show began leaves nothing to cancel.
            if (!self->m_isHide && self->m_hideTimer) self->m_hideTimer->cancel();
            // The timer captures only the weak pointer, so a view released before the delay is
            // simply not hidden.
            self->m_hideTimer = DispatchQueue::main()->after(kHideDelay, [weak] {
                if (auto s = weak.lock()) s->hideAnimation(true);
            });
        });
}

void CameraFocusView::hideAnimation(bool) {
    m_cameraTargetView->setAlpha(0);
    m_isHide = true;
}
