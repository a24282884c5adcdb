/*
 * Forwards each touch phase up the responder chain by default. It also keeps the application's
 * single first responder in step as responders become it and resign it.
 */
#include "kit/uikit/UIResponder.h"

#include "kit/uikit/UIApplication.h"

// Passes the touches to the next responder unchanged; with no next responder they stop here.
void UIResponder::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesBegan(touches, event);
}

void UIResponder::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesMoved(touches, event);
}

void UIResponder::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesEnded(touches, event);
}

void UIResponder::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

bool UIResponder::becomeFirstResponder() {
    if (!canBecomeFirstResponder()) return false;
    auto& application = UIApplication::sharedApplication();
    auto current = application.firstResponder();
    // Asking again while already first responder succeeds without resigning anyone.
    if (current.get() == this) return true;
    // The current first responder may refuse to resign, and then this one does not take over.
    if (current && !current->resignFirstResponder()) return false;
    application.setFirstResponder(shared_from_this(), {});
    return true;
}

bool UIResponder::resignFirstResponder() {
    if (!canResignFirstResponder()) return false;
    auto& application = UIApplication::sharedApplication();
    // Returns true even when this was not the first responder; in that case the application's
    // first responder is left as it was.
    if (application.firstResponder().get() == this) application.setFirstResponder(nullptr, {});
    return true;
}

bool UIResponder::isFirstResponder() const {
    return UIApplication::sharedApplication().firstResponder().get() == this;
}
