#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Value.h"

#include <memory>
#include <string>

class DispatchTimer;

extern const char* const UIKeyboardWillShowNotification;
extern const char* const UIKeyboardDidShowNotification;
extern const char* const UIKeyboardWillHideNotification;
extern const char* const UIKeyboardDidHideNotification;
extern const char* const UIKeyboardFrameBeginUserInfoKey;
extern const char* const UIKeyboardFrameEndUserInfoKey;
extern const char* const UIKeyboardAnimationDurationUserInfoKey;
extern const char* const UIKeyboardAnimationCurveUserInfoKey;

/// Reads a keyboard frame from a notification's user info (kept as [x, y, width, height]).
CGRect UIKeyboardFrameFromUserInfo(const Value& userInfo, const char* key);

/// The simulated on-screen keyboard: it slides up from the bottom of the screen while a text
/// field or text view edits and down when editing ends, posting the will/did show and hide
/// notifications with its frames and animation duration; the did- notifications follow on the
/// kit clock. Focus moving straight from one text input to another keeps it up. Typing goes
/// through UIApplication (the SDL window's keys and input method, or typeText in tests).
/// Main queue only.
class UIKeyboard {
public:
    static constexpr double kHeight = 216;
    static constexpr double kAnimationDuration = 0.25;

    static UIKeyboard& shared();

    bool isVisible() const { return m_visible; }
    /// The frame on screen while shown.
    CGRect frame() const;

    /// Types the text into the first responder one character at a time, as keys would;
    /// "\n" is the return key.
    static void typeText(const std::string& text);

    // Kit wiring by the text inputs.
    void textInputDidBeginEditing();
    void textInputDidEndEditing();
    void resetForTesting();

private:
    void show();
    void hide();
    Value userInfo(bool showing) const;

    bool m_visible {false};
    int m_hideRequests {0};
    std::shared_ptr<DispatchTimer> m_didTimer;
};
