/*
 * Drives a single simulated keyboard on the main queue. Text inputs report the start and end of
 * editing: a start shows the keyboard at once, and an end hides it one run-loop turn later unless
 * another start came first. Each show or hide posts the will notification immediately and the did
 * notification after the animation duration. Both notifications carry begin and end frames packed
 * as four-number arrays, which UIKeyboardFrameFromUserInfo unpacks. typeText feeds text to the
 * application one character at a time.
 */
#include "kit/uikit/UIKeyboard.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIScreen.h"

const char* const UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
const char* const UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
const char* const UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
const char* const UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
const char* const UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
const char* const UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
const char* const UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
const char* const UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";

namespace {

// Packs the rect as [x, y, width, height], the order UIKeyboardFrameFromUserInfo reads it back in.
Value rectValue(CGRect rect) {
    return Value(Value::Array {rect.origin.x, rect.origin.y, rect.size.width, rect.size.height});
}

} // namespace

CGRect UIKeyboardFrameFromUserInfo(const Value& userInfo, const char* key) {
    const Value* value = userInfo.isDict() ? userInfo.find(key) : nullptr;
    // A non-dictionary, a missing key, or anything but a four-element array reads as a zero rect.
    if (!value || !value->isArray() || value->size() != 4) return CGRectZero;
    return CGRectMake(
        value->at(0).toDouble(), value->at(1).toDouble(), value->at(2).toDouble(), value->at(3).toDouble());
}

UIKeyboard& UIKeyboard::shared() {
    static UIKeyboard keyboard;
    return keyboard;
}

CGRect UIKeyboard::frame() const {
    const CGRect screen = UIScreen::mainScreen().bounds();
    // Pinned to the bottom of the screen: on a 320x480 screen the frame is (0, 264, 320, 216).
    return CGRectMake(0, screen.size.height - kHeight, screen.size.width, kHeight);
}

void UIKeyboard::typeText(const std::string& text) {
    auto& application = UIApplication::sharedApplication();
    size_t i = 0;
    while (i < text.size()) {
        size_t next = i + 1;
        // Skips bytes of the form 10xxxxxx, which are UTF-8 continuation bytes, so each insert
        // carries one whole code point.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        application.insertText(text.substr(i, next - i));
        i = next;
    }
}

void UIKeyboard::textInputDidBeginEditing() {
    ++m_hideRequests; // cancels a hide that is waiting
    // When the keyboard is already up, no second will-show is posted.
    if (!m_visible) show();
}

void UIKeyboard::textInputDidEndEditing() {
    // Wait a turn of the run loop: focus moving to another text input keeps the keyboard up.
    const int request = ++m_hideRequests;
    // The id captured here is compared after the turn. Any later start, end or reset bumps the
    // counter and voids this hide.
    DispatchQueue::main()->async([request] {
        auto& keyboard = UIKeyboard::shared();
        if (request == keyboard.m_hideRequests && keyboard.m_visible) keyboard.hide();
    });
}

Value UIKeyboard::userInfo(bool showing) const {
    const CGRect shown = frame();
    // The hidden frame sits one keyboard height lower, just below the bottom edge of the screen.
    const CGRect hidden = CGRectMake(shown.origin.x, shown.origin.y + kHeight, shown.size.width, kHeight);
    Value::Dict info;
    // Showing moves from the hidden frame to the shown one; hiding swaps begin and end.
    info[UIKeyboardFrameBeginUserInfoKey] = rectValue(showing ? hidden : shown);
    info[UIKeyboardFrameEndUserInfoKey] = rectValue(showing ? shown : hidden);
    info[UIKeyboardAnimationDurationUserInfoKey] = kAnimationDuration;
    info[UIKeyboardAnimationCurveUserInfoKey] = 7;
    return Value(std::move(info));
}

void UIKeyboard::show() {
    m_visible = true;
    // Cancelling the pending did-notification stops a quick show after a hide from posting a stale
    // did-hide.
    if (m_didTimer) m_didTimer->cancel();
    NSNotificationCenter::defaultCenter().postNotificationName(
        UIKeyboardWillShowNotification, nullptr, userInfo(true));
    // The info is built now, so the did-notification carries the same frames as the
    // will-notification.
    m_didTimer = DispatchQueue::main()->after(kAnimationDuration, [info = userInfo(true)] {
        NSNotificationCenter::defaultCenter().postNotificationName(
            UIKeyboardDidShowNotification, nullptr, info);
    });
}

void UIKeyboard::hide() {
    m_visible = false;
    if (m_didTimer) m_didTimer->cancel();
    NSNotificationCenter::defaultCenter().postNotificationName(
        UIKeyboardWillHideNotification, nullptr, userInfo(false));
    m_didTimer = DispatchQueue::main()->after(kAnimationDuration, [info = userInfo(false)] {
        NSNotificationCenter::defaultCenter().postNotificationName(
            UIKeyboardDidHideNotification, nullptr, info);
    });
}

void UIKeyboard::resetForTesting() {
    if (m_didTimer) m_didTimer->cancel();
    m_didTimer.reset();
    m_visible = false;
    // Bumping the counter voids any hide still queued.
    ++m_hideRequests;
}
