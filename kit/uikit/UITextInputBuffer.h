#pragma once

#include <string>
#include <string_view>

/// A run of text, counted like the platform counts it: `location` and `length` in UTF-16 units.
struct NSRange {
    size_t location {0};
    size_t length {0};
    bool operator==(const NSRange&) const = default;
};

inline NSRange NSMakeRange(size_t location, size_t length) {
    return NSRange {location, length};
}

/// The editable text of a text field or view: UTF-8 in and out, ranges in UTF-16 units, the
/// selection (an empty selection is the cursor) and the input method's marked text, which
/// sits at the cursor until it is committed. Main queue only.
class UITextInputBuffer {
public:
    std::string text() const;
    void setText(std::string_view text);
    size_t length() const { return m_text.size(); }

    NSRange selectedRange() const { return m_selection; }
    /// Clamped to the text.
    void setSelectedRange(NSRange range);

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
    NSRange m_selection {};
    std::string m_markedText;
};
