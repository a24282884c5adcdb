/*
 * An on/off control whose thumb is a child view created lazily by updateLook. Every state change
 * (setOn, a new tint, a tap that ends inside) goes through updateLook. It puts the thumb at the
 * left or right inset and recolours the track, inside an animation block when asked to.
 */
#include "kit/uikit/UISwitch.h"

namespace {

constexpr double kThumbInset = 2;
constexpr double kSlideDuration = 0.2;

// Off: a grey track under the white knob, so the knob stands out and the state reads at a glance.
UIColorPtr offTrackColor() {
    return UIColor::colorWithRGB255(196, 196, 202);
}

} // namespace

// Only the frame's origin is kept; the switch is always kWidth by kHeight.
UISwitch::UISwitch(CGRect frame)
    : UIControl(CGRectMake(frame.origin.x, frame.origin.y, kWidth, kHeight))
    , m_onTintColor(UIColor::colorWithRGB255(76, 217, 100)) {
    layer()->setCornerRadius(kHeight / 2);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(UIColor::colorWithWhite(0.7, 1));
    setBackgroundColor(offTrackColor());
}

void UISwitch::setOn(bool on, bool animated) {
    // Setting the current state again returns before any restyling.
    if (m_on == on) return;
    m_on = on;
    updateLook(animated);
}

void UISwitch::setOnTintColor(UIColorPtr color) {
    m_onTintColor = std::move(color);
    updateLook(false);
}

void UISwitch::endTrackingWithTouch(UITouch& touch, UIEvent* event) {
    // A release outside the control neither flips it nor sends an action.
    if (!isTouchInside()) return;
    setOn(!m_on, true);
    sendActionsForControlEvents(UIControlEventValueChanged, event);
}

void UISwitch::updateLook(bool animated) {
    if (!m_thumb) {
        m_thumb = UIView::create();
        m_thumb->setBackgroundColor(UIColor::whiteColor());
        m_thumb->setUserInteractionEnabled(false);
        m_thumb->layer()->setCornerRadius((kHeight - 2 * kThumbInset) / 2);
        // A thin shadow under the knob, inside the track (the layer's default points up).
        m_thumb->layer()->setShadowOffset(CGSizeMake(0, 1));
        m_thumb->layer()->setShadowOpacity(0.25);
        addSubview(m_thumb);
    }
    // Example: side = 31 - 2*2 = 27, so the thumb sits at x = 51 - 2 - 27 = 22 when on and at x =
    // 2 when off.
    const double side = kHeight - 2 * kThumbInset;
    const CGRect frame
        = CGRectMake(m_on ? kWidth - kThumbInset - side : kThumbInset, kThumbInset, side, side);
    auto apply = [this, frame] {
        m_thumb->setFrame(frame);
        setBackgroundColor(m_on ? m_onTintColor : offTrackColor());
    };
    if (animated)
        UIView::animateWithDuration(kSlideDuration, apply);
    else
        apply();
}

void UISwitch::layoutSubviews() {
    // Builds the thumb on first layout when nothing has called updateLook yet, as right after
    // construction.
    if (!m_thumb) updateLook(false);
}
