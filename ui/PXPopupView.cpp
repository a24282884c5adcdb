/*
 * Shows one content view at a time, centered on a full-screen clear button, through a single
 * shared popup that attaches itself to whichever screen is on top. Showing fades the popup in,
 * pops the content in and starts listening for orientation changes that rotate the content.
 * Dismissing shrinks the content while fading out; only when the fade ends with alpha still 0 are
 * the content, the overlay and the observer torn down and the disappear notification posted. The
 * mask type given at show decides whether drawRect darkens the screen flat, radially or not at
 * all.
 */
#include "ui/PXPopupView.h"

#include "ui/PXBackgroundView.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>

const char* const PXPopupViewDidReceiveTouchEventNotification = "PXPopupViewDidReceiveTouchEventNotification";
const char* const PXPopupViewDidDisappearNotification = "PXPopupViewDidDisappearNotification";

namespace {

const char* const kAccessibilityScreenChanged = "UIAccessibilityScreenChangedNotification";

// The two mask types drawRect knows; any other value leaves the popup undrawn.
const unsigned kMaskBlack = 3;
const unsigned kMaskGradient = 4;

// The screen on top of the frontmost normal-level window: what is presented over its root,
// and the top of a navigation stack.
std::shared_ptr<UIViewController> topScreen() {
    const auto windows = UIApplication::sharedApplication().windows();
    // Only the last normal-level window in the application's list is examined: if it has no root,
    // the search ends with nullptr rather than trying an earlier window.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if ((*it)->windowLevel() != UIWindowLevelNormal) continue;
        auto screen = (*it)->rootViewController();
        if (!screen) return nullptr;
        for (;;) {
            // A presented screen is followed before a navigation top, and the loop repeats until
            // neither applies; for example, a navigation stack whose top screen presents a modal
            // resolves to that modal.
            if (auto presented = screen->presentedViewController()) {
                screen = presented;
                continue;
            }
            auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen);
            if (navigation && navigation->topViewController()) {
                screen = navigation->topViewController();
                continue;
            }
            return screen;
        }
    }
    return nullptr;
}

std::shared_ptr<UIWindow> frontNormalWindow() {
    const auto windows = UIApplication::sharedApplication().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if ((*it)->windowLevel() == UIWindowLevelNormal) return *it;
    return nullptr;
}

} // namespace

PXPopupView::PXPopupView()
    : UIView(UIScreen::mainScreen().bounds()) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
    // The popup starts invisible, which the alpha check in showPopupViewMaskType relies on to run
    // the first fade-in.
    setAlpha(0);
    setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
}

std::shared_ptr<PXPopupView> PXPopupView::sharedView() {
    static std::shared_ptr<PXPopupView> shared = std::make_shared<PXPopupView>();
    return shared;
}

void PXPopupView::showPopupView(std::shared_ptr<UIView> contentView, unsigned maskType) {
    sharedView()->showPopupViewMaskType(std::move(contentView), maskType);
}

void PXPopupView::dismiss() {
    sharedView()->dismissPopup();
}

void PXPopupView::popActivity() {
    auto shared = sharedView();
    // The count never goes below zero, and the popup closes whenever it is zero, including when it
    // was already zero before the call.
    if (shared->m_activityCount > 0) --shared->m_activityCount;
    if (shared->m_activityCount == 0) shared->dismissPopup();
}

std::shared_ptr<UIButton> PXPopupView::overlayView() {
    // Built lazily, and built again after a dismissal has reset it.
    if (!m_overlayView) {
        m_overlayView = UIButton::buttonWithType(UIButtonType::Custom);
        m_overlayView->setFrame(UIScreen::mainScreen().bounds());
        m_overlayView->setBackgroundColor(UIColor::clearColor());
        m_overlayView->setAutoresizingMask(
            UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        m_overlayView->setBackgroundImage(nullptr, UIControlStateNormal);
        m_overlayView->setBackgroundImage(nullptr, UIControlStateDisabled);
        // The handler holds the popup weakly because the popup owns the overlay that stores the
        // handler.
        std::weak_ptr<PXPopupView> weakSelf = sharedFrom(this);
        m_overlayView->addTarget(
            this,
            [weakSelf](UIControl&, UIEvent*) {
                if (auto self = weakSelf.lock()) self->overlayViewDidReceiveTouchEvent();
            },
            UIControlEventTouchDown);
    }
    return m_overlayView;
}

void PXPopupView::attachToTopScreen() {
    // The content goes over the screen on top now, never into a screen left behind.
    if (auto screen = topScreen()) {
        auto view = screen->view();
        if (superview() != view) {
            setFrame(view->bounds());
            view->addSubview(sharedFrom(this));
        }
        return;
    }
    // With no top screen found, a popup that is already attached stays where it is; only an
    // unattached one goes to the front normal window.
    if (superview()) return;
    if (auto window = frontNormalWindow()) {
        setFrame(window->bounds());
        window->addSubview(sharedFrom(this));
    }
}

void PXPopupView::showPopupViewMaskType(std::shared_ptr<UIView> contentView, unsigned maskType) {
    auto keepAlive = sharedFrom(this);
    attachToTopScreen();
    auto overlay = overlayView();
    // The overlay is only added again after a dismissal has removed it, and it takes the popup's
    // current bounds.
    if (!overlay->superview()) {
        overlay->setFrame(bounds());
        addSubview(overlay);
    }
    m_maskType = maskType;
    m_closing = false;
    // The previous content leaves the overlay, so each show replaces what was shown before.
    if (m_contentView) m_contentView->removeFromSuperview();
    m_contentView = std::move(contentView);
    if (m_contentView) {
        m_contentView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
            | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin
            | UIViewAutoresizingFlexibleBottomMargin);
        overlay->addSubview(m_contentView);
        const CGRect b = bounds();
        // The content is centered in the popup, and its flexible margins keep it centered when the
        // popup resizes.
        m_contentView->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
    }
    overlay->setUserInteractionEnabled(true);
    setIsAccessibilityElement(true);
    overlay->setHidden(false);
    positionHUD(false);

    // A popup that is already fully visible only swaps its content: there is no second pop-in,
    // observer or fade. One that is still fading out passes this check, because the dismissal set
    // its alpha to 0.
    if (alpha() == 1) return;
    auto& center = NSNotificationCenter::defaultCenter();
    // Removing before adding keeps repeated shows from stacking orientation observers.
    center.removeObserver(this, UIApplicationDidChangeStatusBarOrientationNotification, nullptr);
    std::weak_ptr<PXPopupView> weakSelf = sharedFrom(this);
    center.addObserver(this, UIApplicationDidChangeStatusBarOrientationNotification, nullptr,
        [weakSelf](const NSNotification&) {
            if (auto self = weakSelf.lock()) self->positionHUD(true);
        });
    if (m_contentView) ViewAnimations::popIn(*m_contentView, kPopInDuration);
    UIView::animateWithDuration(
        kFadeDuration, 0,
        UIViewAnimationOptionAllowUserInteraction | UIViewAnimationOptionBeginFromCurrentState,
        [this] { setAlpha(1); },
        [](bool) {
            NSNotificationCenter::defaultCenter().postNotificationName(kAccessibilityScreenChanged);
        });
    // Redraws so that the mask type set above is painted.
    setNeedsDisplay();
}

void PXPopupView::dismissPopup() {
    // The strong reference keeps the shared popup alive through the fade and its completion.
    auto self = sharedFrom(this);
    auto content = m_contentView;
    m_closing = true;
    UIView::animateWithDuration(
        kFadeDuration, 0, UIViewAnimationOptionAllowUserInteraction,
        [self, content] {
            if (content)
                content->setTransform(
                    CGAffineTransformScale(content->transform(), kDismissScale, kDismissScale));
            self->setAlpha(0);
        },
        [self](bool) {
            // A show during the fade set the alpha back to 1: keep what it shows.
            if (self->alpha() != 0) return;
            NSNotificationCenter::defaultCenter().removeObserver(self.get());
            if (auto content = self->m_contentView) {
                const bool enabled = UIView::areAnimationsEnabled();
                // Animations are switched off only while the content's layer animations are
                // removed, then the caller's setting is restored.
                UIView::setAnimationsEnabled(false);
                content->layer()->removeAllAnimations();
                UIView::setAnimationsEnabled(enabled);
                content->removeFromSuperview();
            }
            // Content and overlay are both dropped, so the next show starts with a fresh overlay
            // and no leftover content.
            self->m_contentView.reset();
            if (self->m_overlayView) self->m_overlayView->removeFromSuperview();
            self->m_overlayView.reset();
            auto& center = NSNotificationCenter::defaultCenter();
            center.postNotificationName(kAccessibilityScreenChanged);
            center.postNotificationName(PXPopupViewDidDisappearNotification);
        });
}

void PXPopupView::overlayViewDidReceiveTouchEvent() {
    NSNotificationCenter::defaultCenter().postNotificationName(PXPopupViewDidReceiveTouchEventNotification);
}

void PXPopupView::positionHUD(bool fromNotification) {
    if (!m_contentView) return;
    CGAffineTransform rotation = CGAffineTransformIdentity;
    // Portrait and any other orientation keep the identity; upside-down turns the content π,
    // landscape right +π/2 and landscape left −π/2.
    switch (UIApplication::sharedApplication().statusBarOrientation()) {
    case UIInterfaceOrientation::PortraitUpsideDown:
        rotation = CGAffineTransformMakeRotation(M_PI);
        break;
    case UIInterfaceOrientation::LandscapeRight:
        rotation = CGAffineTransformMakeRotation(M_PI / 2);
        break;
    case UIInterfaceOrientation::LandscapeLeft:
        rotation = CGAffineTransformMakeRotation(-M_PI / 2);
        break;
    default:
        break;
    }
    auto content = m_contentView;
    if (fromNotification)
        // The orientation notification carries no duration, so this takes effect at once.
        UIView::animateWithDuration(0, 0, UIViewAnimationOptionAllowUserInteraction,
            [content, rotation] { content->setTransform(rotation); });
    else
        content->setTransform(rotation);
}

void PXPopupView::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    cairo_t* cr = context->cairo();
    const CGRect b = bounds();
    // Black paints a flat 0.5 black; gradient reuses the alert's radial dimming; any other mask
    // type leaves the clear background untouched.
    if (m_maskType == kMaskBlack) {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
        cairo_rectangle(cr, b.origin.x, b.origin.y, b.size.width, b.size.height);
        cairo_fill(cr);
    } else if (m_maskType == kMaskGradient) {
        PXBackgroundView::fillRadialDimming(b);
    }
}
