#pragma once

#include "kit/foundation/NSRange.h"

#include <string>
#include <string_view>

/// The editable text of a text field or view: UTF-8 in and out, ranges in UTF-16 units, the
/// selection (an empty selection is the cursor) and the input method's marked text, which
/// sits at the cursor until it is committed. Main queue only.
class UITextInputBuffer {
public:
    std::string text() const;
    void setText(std::string_view text);
    size_t length() const { return m_text.size(); }

    NSRange selectedRange() const { return m_selection; }
    /// Clamped to the text; the caret goes to its end.
    void setSelectedRange(NSRange range);
    /// Selects from `anchor` to `caret` (either order), clamped and kept off the middle of a
    /// surrogate pair. Returns whether anything changed.
    bool select(size_t anchor, size_t caret);
    /// The end of the selection that moves: where the caret blinks.
    size_t caret() const;
    /// The end of the selection that stays while Shift moves the caret.
    size_t anchor() const;

    // Positions a step away, never between the halves of a surrogate pair.
    size_t previousPosition(size_t position) const;
    size_t nextPosition(size_t position) const;
    /// The start and end of the paragraph holding the position.
    size_t paragraphStart(size_t position) const;
    size_t paragraphEnd(size_t position) const;

    // The shown text, displayText(), in UTF-8 bytes.
    /// Where a position of the text stands in the shown text.
    size_t displayOffset(size_t position) const;
    /// Where the caret stands in the shown text: after any marked text.
    size_t displayCaretOffset() const;
    /// The position of the text at a byte of the shown text (marked text counts as the caret).
    size_t positionForDisplayOffset(size_t offset) const;

    /// The range that typing replaces: the selection.
    NSRange replacementRange() const { return m_selection; }
    /// Replaces the range (clamped) and puts the cursor after the new text.
    void replace(NSRange range, std::string_view text);
    /// The range that a backward deletion removes: the selection, or the character before the
    /// cursor (both halves of a surrogate pair).
    NSRange backwardDeletionRange() const;
    std::string substring(NSRange range) const;

    const std::string& markedText() const { return m_markedText; }
    void setMarkedText(std::string text) { m_markedText = std::move(text); }
    /// The text with the marked text shown at the cursor.
    std::string displayText() const;

    static std::u16string toUtf16(std::string_view text);
    static std::string toUtf8(std::u16string_view text);

private:
    NSRange clamp(NSRange range) const;

    std::u16string m_text;
    size_t boundary(size_t position) const;

    NSRange m_selection {};
    bool m_caretAtStart {false};
    std::string m_markedText;
};
