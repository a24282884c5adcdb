#include "kit/uikit/UITextInputBuffer.h"

#include <algorithm>

std::u16string UITextInputBuffer::toUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = byte;
        if (byte >= 0xF0 && byte < 0xF8)
            extra = 3, code = byte & 0x07;
        else if (byte >= 0xE0)
            extra = 2, code = byte & 0x0F;
        else if (byte >= 0xC0)
            extra = 1, code = byte & 0x1F;
        else if (byte >= 0x80)
            extra = -1;
        bool valid = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            // Broken input becomes the replacement character, one byte at a time.
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
        i += extra + 1;
    }
    return out;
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
