/*
 * Keeps the text as UTF-16 so that every range, length and position counts UTF-16 units, and
 * converts to and from UTF-8 only at the edges (text, setText, replace, substring). The selection
 * is a range plus m_caretAtStart, which together give the anchor and the caret. select() and the
 * step and paragraph functions pass positions through boundary(), so they never stop between the
 * halves of a surrogate pair. The marked text is kept in UTF-8 and displayText() shows it in place
 * of the selection. displayOffset and positionForDisplayOffset map between text positions and byte
 * offsets of that shown text, so a label drawing displayText() can place a caret and answer hit
 * tests.
 */
#include "kit/uikit/UITextInputBuffer.h"

#include "kit/foundation/UTF16.h"

#include <algorithm>

std::u16string UITextInputBuffer::toUtf16(std::string_view text) {
    return toUTF16(text);
}

// Each high surrogate followed by a low one becomes one code point, and a surrogate without its
// partner becomes U+FFFD. Each code point is then written as one to four UTF-8 bytes, depending on
// its range.
std::string UITextInputBuffer::toUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            // For example, 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which
            // takes the four-byte branch.
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            // A lone surrogate is written as U+FFFD (three bytes), so the output stays valid
            // UTF-8.
            code = 0xFFFD;
        }
        if (code < 0x80) {
            out.push_back(char(code));
        } else if (code < 0x800) {
            out.push_back(char(0xC0 | (code >> 6)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(char(0xE0 | (code >> 12)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (code >> 18)));
            out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(char(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

std::string UITextInputBuffer::text() const {
    return toUtf8(m_text);
}

void UITextInputBuffer::setText(std::string_view text) {
    m_text = toUtf16(text);
    // The cursor goes to the end with nothing selected, and any marked text is dropped.
    m_selection = NSRange {m_text.size(), 0};
    m_caretAtStart = false;
    m_markedText.clear();
}

NSRange UITextInputBuffer::clamp(NSRange range) const {
    const size_t location = std::min(range.location, m_text.size());
    // For a 5-unit text, {3, 10} becomes {3, 2} and {9, 1} becomes {5, 0}.
    return NSRange {location, std::min(range.length, m_text.size() - location)};
}

void UITextInputBuffer::setSelectedRange(NSRange range) {
    // Unlike select(), this does not move the ends off the middle of a surrogate pair.
    m_selection = clamp(range);
    m_caretAtStart = false;
}

namespace {

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// Counts bytes by converting the text, so a lone surrogate counts as the three bytes of U+FFFD.
size_t utf8Length(std::u16string_view text) {
    return UITextInputBuffer::toUtf8(text).size();
}

} // namespace

// Clamps the position to the text, then steps back one unit when it sits between a high and a low
// surrogate. For example, in [a, 0xD83D, 0xDE00], position 2 becomes 1.
size_t UITextInputBuffer::boundary(size_t position) const {
    position = std::min(position, m_text.size());
    if (position > 0 && position < m_text.size() && isLowSurrogate(m_text[position])
        && isHighSurrogate(m_text[position - 1]))
        --position;
    return position;
}

// select(5, 2) gives {2, 3} with the caret at its start.
bool UITextInputBuffer::select(size_t anchor, size_t caret) {
    anchor = boundary(anchor);
    caret = boundary(caret);
    const NSRange range {std::min(anchor, caret), std::max(anchor, caret) - std::min(anchor, caret)};
    const bool atStart = caret < anchor;
    // When the range is unchanged and only the caret's end flips, m_caretAtStart is still updated,
    // but the method returns false.
    if (range == m_selection && atStart == m_caretAtStart) return false;
    const bool changed = range != m_selection;
    m_selection = range;
    m_caretAtStart = atStart;
    return changed;
}

// For an empty selection, caret and anchor are both the location.
size_t UITextInputBuffer::caret() const {
    return m_caretAtStart ? m_selection.location : m_selection.location + m_selection.length;
}

size_t UITextInputBuffer::anchor() const {
    return m_caretAtStart ? m_selection.location + m_selection.length : m_selection.location;
}

// Stepping back from the start of a pair moves onto its low half, and boundary() then moves back
// to the high half, so the whole pair is crossed in one step.
size_t UITextInputBuffer::previousPosition(size_t position) const {
    position = boundary(position);
    if (position == 0) return 0;
    return boundary(position - 1);
}

// Steps over two units when a complete surrogate pair starts here, otherwise one. At or past the
// end it stays at the length.
size_t UITextInputBuffer::nextPosition(size_t position) const {
    position = boundary(position);
    if (position >= m_text.size()) return m_text.size();
    return isHighSurrogate(m_text[position]) && position + 1 < m_text.size()
            && isLowSurrogate(m_text[position + 1])
        ? position + 2
        : position + 1;
}

// Stops just after the previous newline. paragraphEnd stops on the next newline itself, not past
// it.
size_t UITextInputBuffer::paragraphStart(size_t position) const {
    position = boundary(position);
    while (position > 0 && m_text[position - 1] != u'\n')
        --position;
    return position;
}

size_t UITextInputBuffer::paragraphEnd(size_t position) const {
    position = boundary(position);
    while (position < m_text.size() && m_text[position] != u'\n')
        ++position;
    return position;
}

// Without marked text, this is the UTF-8 byte count of the text before the position. With marked
// text, positions after the selection shift by the marked text's size in place of the selection,
// and positions inside the selection collapse to just after the marked text. For example, text
// "abcd" with selection {1, 2} and marked "xyz" shows "axyzd": position 4 gives 1 + 3 + 1 = 5, and
// position 2 gives 4.
size_t UITextInputBuffer::displayOffset(size_t position) const {
    position = boundary(position);
    const std::u16string_view text(m_text);
    if (m_markedText.empty() || position <= m_selection.location) return utf8Length(text.substr(0, position));
    const size_t end = m_selection.location + m_selection.length;
    return utf8Length(text.substr(0, m_selection.location)) + m_markedText.size()
        + utf8Length(text.substr(end, position > end ? position - end : 0));
}

// While marked text shows, the caret sits after it, whichever end of the selection m_caretAtStart
// names.
size_t UITextInputBuffer::displayCaretOffset() const {
    if (m_markedText.empty()) return displayOffset(caret());
    return displayOffset(m_selection.location) + m_markedText.size();
}

// Inverse of displayOffset. With "axyzd" as above, offset 5 gives 1 + 2 + 1 = 4, and offsets 2 to
// 4 (inside or right after the marked text) give the selection start, 1.
size_t UITextInputBuffer::positionForDisplayOffset(size_t offset) const {
    const std::string shown = displayText();
    offset = std::min(offset, shown.size());
    if (m_markedText.empty()) return toUtf16(std::string_view(shown).substr(0, offset)).size();
    const size_t markStart = displayOffset(m_selection.location);
    if (offset <= markStart) return toUtf16(std::string_view(shown).substr(0, offset)).size();
    if (offset <= markStart + m_markedText.size()) return m_selection.location;
    const size_t after = toUtf16(std::string_view(shown).substr(markStart + m_markedText.size(),
                                     offset - markStart - m_markedText.size()))
                             .size();
    return std::min(m_text.size(), m_selection.location + m_selection.length + after);
}

// Leaves the marked text as it is; callers clear it before committing it through here. The new
// cursor position counts UTF-16 units of the inserted text.
void UITextInputBuffer::replace(NSRange range, std::string_view text) {
    range = clamp(range);
    const std::u16string inserted = toUtf16(text);
    m_text.replace(range.location, range.length, inserted);
    m_selection = NSRange {range.location + inserted.size(), 0};
    m_caretAtStart = false;
}

// A non-empty selection, or a cursor at 0, returns the selection itself; the empty range at 0
// means nothing is deleted. In [a, 0xD83D, 0xDE00] with the cursor at 3, the result is {1, 2},
// which removes both halves.
NSRange UITextInputBuffer::backwardDeletionRange() const {
    if (m_selection.length > 0 || m_selection.location == 0) return m_selection;
    const size_t end = m_selection.location;
    size_t start = end - 1;
    if (start > 0 && m_text[start] >= 0xDC00 && m_text[start] <= 0xDFFF && m_text[start - 1] >= 0xD800
        && m_text[start - 1] <= 0xDBFF)
        --start;
    return NSRange {start, end - start};
}

std::string UITextInputBuffer::substring(NSRange range) const {
    range = clamp(range);
    return toUtf8(std::u16string_view(m_text).substr(range.location, range.length));
}

// With an empty selection the marked text appears at the cursor; otherwise it stands in place of
// the selected text.
std::string UITextInputBuffer::displayText() const {
    if (m_markedText.empty()) return text();
    return toUtf8(std::u16string_view(m_text).substr(0, m_selection.location)) + m_markedText
        + toUtf8(std::u16string_view(m_text).substr(m_selection.location + m_selection.length));
}
