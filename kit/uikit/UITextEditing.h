#pragma once

#include "kit/uikit/UIResponder.h"
#include "kit/uikit/UITextInputBuffer.h"

#include <string>

/// A text input as the editing keys see it: its text and selection, and the changes it makes
/// the way typing does (asking its delegate, telling its observers).
class UITextEditingHost {
public:
    virtual ~UITextEditingHost() = default;
    virtual const UITextInputBuffer& editingBuffer() const = 0;
    /// Moves the selection (anchor and caret, either order) and tells whoever listens.
    virtual void changeSelection(size_t anchor, size_t caret) = 0;
    /// Replaces the range as typing does: only when the delegate agrees.
    virtual void replaceEditingText(NSRange range, const std::string& text) = 0;
    /// The caret position a line up (`lines` < 0) or down from `position`.
    virtual size_t positionAcrossLines(size_t position, int lines) const = 0;
    /// The start (`end` false) or end of the laid-out line a caret at `position` is drawn on.
    virtual size_t positionAtLineEdge(size_t position, bool end) const = 0;
    /// Whether the keys stop at paragraphs (a text view) or go to either end (a field).
    virtual bool isMultiline() const = 0;
    /// Whether selected text may leave through the pasteboard (not from a password).
    virtual bool allowsCopying() const { return true; }
};

/// The editing keys of the text inputs, with the general pasteboard for copy, cut and paste.
namespace UITextEditing {

void perform(UITextEditingHost& host, UIKeyCommand command, bool extendSelection);
/// What a one-line input pastes of a text: its line breaks become spaces.
std::string singleLine(std::string text);

} // namespace UITextEditing
