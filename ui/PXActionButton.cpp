/*
 * Buttons made by the factories get a touch-up-inside target that calls actionSender, which runs
 * the stored action while holding a strong reference to the button.
 */
#include "ui/PXActionButton.h"

PXActionButton::PXActionButton(UIButtonType type)
    : UIButton(CGRect {}, type) { }

std::shared_ptr<PXActionButton> PXActionButton::buttonWithType(UIButtonType type) {
    auto button = std::make_shared<PXActionButton>(type);
    button->wire();
    return button;
}

std::shared_ptr<PXActionButton> PXActionButton::buttonWithTitle(const std::string& title) {
    auto button = buttonWithType(UIButtonType::Custom);
    button->setTitle(title, UIControlStateNormal);
    button->setTitle(title, UIControlStateHighlighted);
    return button;
}

void PXActionButton::wire() {
    addTarget(
        this, [](UIControl& sender, UIEvent*) { static_cast<PXActionButton&>(sender).actionSender(&sender); },
        UIControlEventTouchUpInside);
}

void PXActionButton::actionSender(UIControl*) {
    if (!m_action) return;
    // The action may release the last owner of this button (an alert closing).
    auto keepAlive = sharedFrom(this);
    // A copy, so the running function survives a setAction made during the call.
    auto action = m_action;
    action();
}
