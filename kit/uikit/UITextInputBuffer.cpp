#include "kit/uikit/UITextInputBuffer.h"

#include "kit/foundation/UTF16.h"

#include <algorithm>

std::u16string UITextInputBuffer::toUtf16(std::string_view text) {
    return toUTF16(text);
}

std::string UITextInputBuffer::toUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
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
    m_selection = NSRange {m_text.size(), 0};
    m_markedText.clear();
}

NSRange UITextInputBuffer::clamp(NSRange range) const {
    const size_t location = std::min(range.location, m_text.size());
    return NSRange {location, std::min(range.length, m_text.size() - location)};
}

void UITextInputBuffer::setSelectedRange(NSRange range) {
    m_selection = clamp(range);
}

void UITextInputBuffer::replace(NSRange range, std::string_view text) {
    range = clamp(range);
    const std::u16string inserted = toUtf16(text);
    m_text.replace(range.location, range.length, inserted);
    m_selection = NSRange {range.location + inserted.size(), 0};
}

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

std::string UITextInputBuffer::displayText() const {
    if (m_markedText.empty()) return text();
    return toUtf8(std::u16string_view(m_text).substr(0, m_selection.location)) + m_markedText
        + toUtf8(std::u16string_view(m_text).substr(m_selection.location + m_selection.length));
}
