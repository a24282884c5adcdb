/*
 * Provides the page engine's text services: converting page bytes to UTF-8, splitting text into
 * words at places a line may break, and Pango-backed fonts. utf8Text returns valid UTF-8 unchanged
 * and converts anything else from the declared charset, or from gb18030 when none is declared.
 * splitText reads the text one UTF-8 character at a time into a WordBreaker. The breaker reports
 * each word and each whitespace character through the two callbacks, in text order. WebPageFont
 * builds a Pango description from a CSS family list and style, takes its metrics from PageFonts'
 * measuring context, and caches widths per string.
 */
#include "kit/web/WebPageText.h"

#include "kit/foundation/AsciiText.h"
#include "kit/web/PageFonts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <pango/pangocairo.h>

namespace {

// The charset a page declares in its first bytes (<meta charset=...> or the http-equiv form).
std::string declaredCharset(std::string_view html) {
    // Only the first 2048 bytes are searched, lowercased. The first "charset=" found wins,
    // wherever it appears.
    const std::string head = asciiLowercase(html.substr(0, 2048));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    size_t start = at + 8;
    // Leading quotes and spaces are skipped, and the name ends at the first character that is not
    // a letter, digit, '-' or '_'. For example, `<meta charset="UTF-8">` gives "utf-8".
    while (start < head.size() && (head[start] == '"' || head[start] == '\'' || head[start] == ' '))
        ++start;
    size_t end = start;
    while (end < head.size()
        && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_'))
        ++end;
    return head.substr(start, end - start);
}

bool isWideCharacter(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool isClosingPunctuation(uint32_t c) {
    static constexpr std::u32string_view kClosing
        = U"\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015\u3017"
          U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\u30FB";
    // Code point 0, which splitText gives to invalid bytes, is never punctuation.
    return c && kClosing.find(char32_t(c)) != std::u32string_view::npos;
}

bool isOpeningPunctuation(uint32_t c) {
    static constexpr std::u32string_view kOpening
        = U"\u3008\u300A\u300C\u300E\u3010\u3014\u3016\uFF08\uFF3B\uFF5B";
    return c && kOpening.find(char32_t(c)) != std::u32string_view::npos;
}

bool isSpace(std::string_view unit) {
    return unit == " " || unit == "\t" || unit == "\n" || unit == "\r" || unit == "\f";
}

// Gathers the characters of a text into words, handing each on where a line may break.
class WordBreaker {
public:
    WordBreaker(
        const std::function<void(const char*)>& onWord, const std::function<void(const char*)>& onSpace)
        : m_onWord(onWord)
        , m_onSpace(onSpace) { }

    // One character: its UTF-8 bytes and its code point (0 when the bytes are not one).
    void add(const std::string& unit, uint32_t c) {
        // Whitespace ends the word and is reported on its own. Closing punctuation joins the word
        // before it and allows a break after it. Opening punctuation and wide characters start a
        // new word unless they follow opening punctuation. Other characters join the current word
        // unless it ended where a break is allowed. For a wide W, then closing P, then "ab", the
        // words are "WP" and "ab".
        if (isSpace(unit)) {
            flush();
            m_onSpace(unit.c_str());
        } else if (isClosingPunctuation(c)) {
            append(unit, true, false);
        } else if (isOpeningPunctuation(c)) {
            if (!m_openingOnly) flush();
            append(unit, false, true);
        } else if (isWideCharacter(c)) {
            if (!m_openingOnly) flush();
            append(unit, true, false);
        } else {
            if (m_breakAfterWord) flush();
            append(unit, false, false);
        }
    }

    // Both flags are reset, so the next character starts fresh. The last word is reported only
    // when flush() is called once the text ends.
    void flush() {
        if (!m_word.empty()) m_onWord(m_word.c_str());
        m_word.clear();
        m_breakAfterWord = m_openingOnly = false;
    }

private:
    void append(const std::string& unit, bool breakAfterWord, bool openingOnly) {
        m_word += unit;
        m_breakAfterWord = breakAfterWord;
        m_openingOnly = openingOnly;
    }

    // The callbacks are held by reference, so they must outlive the breaker, as they do in
    // splitText.
    const std::function<void(const char*)>& m_onWord;
    const std::function<void(const char*)>& m_onSpace;
    std::string m_word;
    bool m_breakAfterWord {false}; // the word ends where a line may break
    bool m_openingOnly {false}; // the word is opening punctuation waiting for its character
};

// Family names as CSS writes them ("'Helvetica Neue', Arial, sans-serif") for Pango's list,
// with the kit's CJK-capable family last so Chinese text always finds glyphs.
std::string familyList(const char* faceName) {
    // "'Helvetica Neue', Arial, sans-serif" becomes "Helvetica Neue,Arial,sans-serif," followed by
    // the system family. Empty names, such as from doubled commas, are dropped. A null or empty
    // faceName gives the system family alone.
    std::string out;
    std::string_view names = faceName ? faceName : "";
    while (!names.empty()) {
        const size_t comma = names.find(',');
        std::string_view name = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view {} : names.substr(comma + 1);
        while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\''))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\''))
            name.remove_suffix(1);
        if (name.empty()) continue;
        if (!out.empty()) out += ",";
        out += name;
    }
    if (!out.empty()) out += ",";
    return out + PageFonts::systemFamilyName();
}

} // namespace

std::string WebPageText::utf8Text(std::string_view html) {
    // Valid UTF-8 is returned as it is, whatever charset the page declares.
    if (g_utf8_validate(html.data(), gssize(html.size()), nullptr)) return std::string(html);
    std::string charset = declaredCharset(html);
    if (charset == "utf-8" || charset == "utf8") return std::string(html); // the parser mends stray bytes
    if (charset.empty() || charset == "gbk" || charset == "gb2312") charset = "gb18030";
    gsize written = 0;
    // The fallback bytes take the place of characters the charset cannot convert. If the
    // conversion fails outright, for example for an unknown charset, the input is returned
    // unchanged.
    gchar* converted = g_convert_with_fallback(html.data(), gssize(html.size()), "UTF-8", charset.c_str(),
        "\xEF\xBF\xBD", nullptr, &written, nullptr);
    if (!converted) return std::string(html); // the parser replaces what is not UTF-8
    std::string out(converted, written);
    g_free(converted);
    return out;
}

void WebPageText::splitText(const char* text, const std::function<void(const char*)>& onWord,
    const std::function<void(const char*)>& onSpace) {
    WordBreaker words(onWord, onSpace);
    const char* p = text;
    while (p && *p) {
        // Bytes that do not form a valid character get code point 0. They then count as ordinary
        // word characters.
        const char* next = g_utf8_find_next_char(p, nullptr);
        const size_t length = next ? size_t(next - p) : std::strlen(p);
        gunichar c = g_utf8_get_char_validated(p, gssize(length));
        if (c == gunichar(-1) || c == gunichar(-2)) c = 0;
        words.add(std::string(p, length), c);
        p = next;
    }
    words.flush();
}

WebPageFont::WebPageFont(const char* faceName, Style style)
    : m_description(pango_font_description_new())
    , m_underline(style.underline)
    , m_lineThrough(style.lineThrough) {
    pango_font_description_set_family(m_description, familyList(faceName).c_str());
    pango_font_description_set_absolute_size(
        m_description, std::clamp(style.size, 1, 2048) * double(PANGO_SCALE));
    pango_font_description_set_weight(m_description, PangoWeight(std::clamp(style.weight, 100, 1000)));
    pango_font_description_set_style(m_description, style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    PangoFontMetrics* metrics
        = pango_context_get_metrics(PageFonts::measuringContext(), m_description, nullptr);
    // Pango units are turned into pixels, rounded up.
    m_ascent = int(std::ceil(pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE)));
    m_descent = int(std::ceil(pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)));
    pango_font_metrics_unref(metrics);
    // The x-height is the ink height of "x", kept at least 1 when that ink is empty.
    m_xHeight = std::max(1, inkHeight("x"));
}

WebPageFont::~WebPageFont() {
    pango_font_description_free(m_description);
}

int WebPageFont::width(const char* text) {
    // The first call for a string stores 0 and then fills in the measured width; later calls
    // return the stored value. The logical width is rounded up, so 10.2 pixels gives 11.
    auto [entry, added] = m_widths.try_emplace(text, 0);
    if (!added) return entry->second;
    PangoLayout* measured = layout(PageFonts::measuringContext(), text);
    PangoRectangle logical;
    pango_layout_get_extents(measured, nullptr, &logical);
    g_object_unref(measured);
    entry->second = int(std::ceil(logical.width / double(PANGO_SCALE)));
    return entry->second;
}

PangoLayout* WebPageFont::layout(PangoContext* context, const char* text) const {
    PangoLayout* made = pango_layout_new(context);
    pango_layout_set_font_description(made, m_description);
    pango_layout_set_text(made, text, -1);
    // Underline and strike-through are attributes over the whole text. The list is released once
    // the layout has taken it.
    if (!m_underline && !m_lineThrough) return made;
    PangoAttrList* attributes = pango_attr_list_new();
    if (m_underline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (m_lineThrough) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(made, attributes);
    pango_attr_list_unref(attributes);
    return made;
}

int WebPageFont::inkHeight(const char* text) const {
    PangoLayout* measured = layout(PageFonts::measuringContext(), text);
    PangoRectangle ink;
    pango_layout_get_extents(measured, &ink, nullptr);
    g_object_unref(measured);
    // The ink height is rounded to the nearest pixel.
    return int(std::lround(ink.height / double(PANGO_SCALE)));
}
