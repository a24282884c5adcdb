#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoLayout PangoLayout;

/// The text of a page: its bytes read as UTF-8 and cut into the words a line may break between.
/// Any queue: pure functions.
namespace WebPageText {

/// The page as UTF-8. Pages that are not UTF-8 are converted from the charset they declare, or
/// else read as GB18030, which covers GBK and GB2312 pages; undecodable bytes end up as
/// replacement marks.
std::string utf8Text(std::string_view html);

/// Cuts a run of text into words and spaces, in order. Ideographs break anywhere, so each is a
/// word of its own; spaces separate the rest. Closing punctuation stays with the character before
/// it and opening punctuation with the one after.
void splitText(const char* text, const std::function<void(const char*)>& onWord,
    const std::function<void(const char*)>& onSpace);

} // namespace WebPageText

/// A font a page asks for, as Pango measures and draws it: the families CSS names with the kit's
/// CJK-capable family last, so Chinese text always finds glyphs; its metrics in whole pixels; and
/// the widths of the texts measured in it, which layout asks for again and again. Used by one
/// queue at a time, with the page that made it.
class WebPageFont {
public:
    struct Style {
        int size {16}; // pixels
        int weight {400};
        bool italic {false};
        bool underline {false};
        bool lineThrough {false};
    };

    /// `faceName` as CSS writes it ("'Helvetica Neue', Arial, sans-serif"), or null.
    WebPageFont(const char* faceName, Style style);
    ~WebPageFont();
    WebPageFont(const WebPageFont&) = delete;
    WebPageFont& operator=(const WebPageFont&) = delete;

    int ascent() const { return m_ascent; }
    int descent() const { return m_descent; }
    int xHeight() const { return m_xHeight; }
    /// The width of a text in whole pixels, rounded up.
    int width(const char* text);
    /// A Pango layout of the text in this font for the context; the caller lets go of it.
    PangoLayout* layout(PangoContext* context, const char* text) const;

private:
    int inkHeight(const char* text) const;

    PangoFontDescription* m_description {nullptr};
    bool m_underline {false};
    bool m_lineThrough {false};
    int m_ascent {0};
    int m_descent {0};
    int m_xHeight {1};
    std::unordered_map<std::string, int> m_widths;
};
