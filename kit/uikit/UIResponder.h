#pragma once

#include "kit/uikit/UITouch.h"

#include "kit/coregraphics/CGGeometry.h"

#include <memory>
#include <optional>
#include <string>

/// The keys that move through and edit text beyond typing and Backspace, and the clipboard
/// shortcuts.
enum class UIKeyCommand {
    LeftArrow,
    RightArrow,
    UpArrow,
    DownArrow,
    Home,
    End,
    DeleteForward,
    SelectAll,
    Copy,
    Cut,
    Paste,
};

/// Text input a responder takes while it is first responder: typed text, deletion, the input
/// method's text being composed and the editing keys. Optional methods do nothing.
class UIKeyInput {
public:
    virtual ~UIKeyInput() = default;
    virtual bool hasText() const = 0;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    /// The input method's text being composed, shown until it is committed with insertText.
    virtual void setMarkedText(const std::string& text) { }
    /// `extendSelection`: Shift is held, so a move takes the selection along.
    virtual void performKeyCommand(UIKeyCommand command, bool extendSelection) { }
    /// Where the caret stands in screen points while editing; the input method shows its
    /// choices beside it.
    virtual std::optional<CGRect> caretRectOnScreen() const { return std::nullopt; }
};

/// Something that takes events: touches travel to the hit view and on up the responder chain
/// (view, its controller, the superview, the window, the application) until one handles them.
/// Main queue only.
class UIResponder : public std::enable_shared_from_this<UIResponder> {
public:
    virtual ~UIResponder() = default;

    virtual UIResponder* nextResponder() const { return nullptr; }

    virtual void touchesBegan(const UITouchSet& touches, UIEvent* event);
    virtual void touchesMoved(const UITouchSet& touches, UIEvent* event);
    virtual void touchesEnded(const UITouchSet& touches, UIEvent* event);
    virtual void touchesCancelled(const UITouchSet& touches, UIEvent* event);

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    /// Whether the responder takes a named action now (a menu item's "copy", "flip").
    virtual bool canPerformAction(const std::string& action, const void* sender) const { return false; }
    /// Runs an action it said it can perform.
    virtual void performAction(const std::string& action, const void* sender) { }
};

/// The shared pointer of an object that is already shared (views, controllers, alerts).
template <typename T> std::shared_ptr<T> sharedFrom(T* object) {
    return std::static_pointer_cast<T>(object->shared_from_this());
}

template <typename T> std::weak_ptr<T> weakFrom(T* object) {
    return std::static_pointer_cast<T>(object->shared_from_this());
}
