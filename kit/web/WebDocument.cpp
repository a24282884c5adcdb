#include "kit/web/WebDocument.h"

#include "kit/coregraphics/CGContext.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"
#include "kit/imagecodec/UIImageCodec.h"
#include "kit/web/PageFonts.h"
#include "kit/web/WebPageBounds.h"
#include "kit/web/WebURL.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <gumbo.h>
#include <litehtml.h>
#include <litehtml/el_space.h>
#include <pango/pangocairo.h>
#include <set>
#include <string_view>
#include <unordered_map>

namespace {

// The web view's "cannot parse" error code.
constexpr int kCannotParse = -1017;

// The defaults every page starts from, in the spirit of a browser's own stylesheet.
constexpr const char* kDefaultStyleSheet = R"CSS(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4,
h5, h6, noframes, ol, p, ul, center, dir, hr, menu, pre, article, aside, footer, header, main, nav,
section, figure, figcaption, details, summary, legend { display: block; }
head, style, script, title, meta, link, base, noscript, template, [hidden] { display: none; }
html { color: black; }
body { margin: 8px; line-height: 1.2; }
p, dl, blockquote, figure, ul, ol, menu, dir { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
h1 { font-size: 2em; margin: .67em 0; font-weight: bold; }
h2 { font-size: 1.5em; margin: .83em 0; font-weight: bold; }
h3 { font-size: 1.17em; margin: 1em 0; font-weight: bold; }
h4 { margin: 1.33em 0; font-weight: bold; }
h5 { font-size: .83em; margin: 1.67em 0; font-weight: bold; }
h6 { font-size: .67em; margin: 2.33em 0; font-weight: bold; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: .83em; }
big { font-size: 1.17em; }
sub { vertical-align: sub; font-size: .83em; }
sup { vertical-align: super; font-size: .83em; }
pre, code, kbd, samp, tt { font-family: monospace; }
pre { white-space: pre; margin: 1em 0; }
center { text-align: center; }
a:link, a[href] { color: #0645ad; text-decoration: underline; cursor: pointer; }
ul, ol, menu, dir { padding-left: 40px; }
ul, menu, dir { list-style-type: disc; }
ol { list-style-type: decimal; }
ul ul, ol ul { list-style-type: circle; }
li { display: list-item; }
dd { margin-left: 40px; }
hr { border: 1px inset #888; margin: .5em auto; }
img { display: inline-block; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
thead { display: table-header-group; }
tbody { display: table-row-group; }
tfoot { display: table-footer-group; }
tr { display: table-row; }
td, th { display: table-cell; padding: 1px; vertical-align: inherit; }
caption { display: table-caption; text-align: center; }
th { text-align: center; }
input, button, select, textarea { display: inline-block; }
)CSS";

// Never destroyed: a worker may still be making a page while the process exits.
litehtml::context& sharedContext() {
    static litehtml::context& context = *[] {
        auto* made = new litehtml::context;
        made->load_master_stylesheet(kDefaultStyleSheet);
        return made;
    }();
    return context;
}

struct Font {
    PangoFontDescription* description {nullptr};
    bool underline {false};
    bool lineThrough {false};
    litehtml::font_metrics metrics;
    // Layout asks for the same words again and again; a width depends on the font and text only.
    std::unordered_map<std::string, int> widths;
};

void releaseFont(Font& font) {
    pango_font_description_free(font.description);
}

// Family names as CSS writes them ("'Helvetica Neue', Arial, sans-serif") for Pango's list,
// with the kit's CJK-capable family last so Chinese text always finds glyphs.
std::string familyList(const char* faceName) {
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

bool isWideCharacter(uint32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF)
        || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FFFF);
}

bool isClosingPunctuation(uint32_t c) {
    static constexpr std::u32string_view kClosing
        = U"\u3001\u3002\u3009\u300B\u300D\u300F\u3011\u3015\u3017"
          U"\uFF01\uFF09\uFF0C\uFF0E\uFF1A\uFF1B\uFF1F\uFF3D\uFF5D\u30FB";
    return c && kClosing.find(char32_t(c)) != std::u32string_view::npos;
}

bool isOpeningPunctuation(uint32_t c) {
    static constexpr std::u32string_view kOpening
        = U"\u3008\u300A\u300C\u300E\u3010\u3014\u3016\uFF08\uFF3B\uFF5B";
    return c && kOpening.find(char32_t(c)) != std::u32string_view::npos;
}

bool isVoidElement(std::string_view name) {
    // Never destroyed, like every static a page build reads: the build may run on a worker at exit.
    static const auto& kVoid = *new std::set<std::string_view> {"area", "base", "br", "col", "embed", "hr",
        "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr", "basefont", "bgsound",
        "frame", "image"};
    return kVoid.count(name) > 0;
}

// Elements the parser closes by itself when the next one of their kind opens.
bool closesItself(std::string_view name) {
    static const auto& kSelfClosing = *new std::set<std::string_view> {"p", "li", "dt", "dd", "tr", "td",
        "th", "option", "optgroup", "thead", "tbody", "tfoot", "rb", "rt", "rp", "html", "head", "body"};
    return kSelfClosing.count(name) > 0;
}

// A quick estimate of how deep the tags nest, from the text alone: the HTML parser takes time
// that grows with the square of the depth, so deep pages are refused before they reach it.
// Stops counting once `limit` is passed.
int estimatedNestingDepth(std::string_view html, int limit) {
    const std::string lower = asciiLowercase(html);
    std::vector<std::string> open;
    std::map<std::string, int> openCount;
    size_t i = 0;
    while ((i = lower.find('<', i)) != std::string::npos) {
        if (lower.compare(i, 4, "<!--") == 0) {
            i = lower.find("-->", i + 4);
            if (i == std::string::npos) break;
            i += 3;
            continue;
        }
        const bool closing = i + 1 < lower.size() && lower[i + 1] == '/';
        size_t end = i + 1 + (closing ? 1 : 0);
        const size_t nameStart = end;
        while (end < lower.size() && std::isalnum(static_cast<unsigned char>(lower[end])))
            ++end;
        if (end == nameStart) {
            ++i;
            continue;
        }
        const std::string name = lower.substr(nameStart, end - nameStart);
        const size_t close = lower.find('>', end);
        if (close == std::string::npos) break;
        i = close + 1;
        if (isVoidElement(name) || closesItself(name)) continue;
        if (closing) {
            if (openCount[name] == 0) continue; // a stray end tag closes nothing
            while (!open.empty()) {
                const std::string top = std::move(open.back());
                open.pop_back();
                --openCount[top];
                if (top == name) break;
            }
            continue;
        }
        if (lower[close - 1] == '/') continue;
        open.push_back(name);
        ++openCount[name];
        if (int(open.size()) > limit) return int(open.size());
        if (name == "script" || name == "style" || name == "textarea" || name == "xmp" || name == "title") {
            // Their text is not markup.
            const size_t after = lower.find("</" + name, i);
            if (after == std::string::npos) break;
            i = after;
        }
    }
    return int(open.size());
}

// The charset a page declares in its first bytes (<meta charset=...> or the http-equiv form).
std::string declaredCharset(std::string_view html) {
    const std::string head = asciiLowercase(html.substr(0, 2048));
    const size_t at = head.find("charset=");
    if (at == std::string::npos) return {};
    size_t start = at + 8;
    while (start < head.size() && (head[start] == '"' || head[start] == '\'' || head[start] == ' '))
        ++start;
    size_t end = start;
    while (end < head.size()
        && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_'))
        ++end;
    return head.substr(start, end - start);
}

// Pages that are not UTF-8 are converted from the charset they declare, or else read as
// GB18030, which covers GBK and GB2312 pages; undecodable bytes end up as replacement marks.
std::string utf8Text(std::string_view html) {
    if (g_utf8_validate(html.data(), gssize(html.size()), nullptr)) return std::string(html);
    std::string charset = declaredCharset(html);
    if (charset == "utf-8" || charset == "utf8") return std::string(html); // the parser mends stray bytes
    if (charset.empty() || charset == "gbk" || charset == "gb2312") charset = "gb18030";
    gsize written = 0;
    gchar* converted = g_convert_with_fallback(html.data(), gssize(html.size()), "UTF-8", charset.c_str(),
        "\xEF\xBF\xBD", nullptr, &written, nullptr);
    if (!converted) return std::string(html); // the parser replaces what is not UTF-8
    std::string out(converted, written);
    g_free(converted);
    return out;
}

// Depth of the deepest element of the parsed tree, walked without recursion.
int nestingDepth(const GumboNode* root) {
    std::vector<std::pair<const GumboNode*, int>> stack {{root, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    return deepest;
}

// The page as the layout engine may take it: refused when nested too deeply to lay out, and
// written out again within the bounds on tables and style sheets.
Result<std::string> boundedPage(const std::string& text, bool rewritten = false) {
    if (estimatedNestingDepth(text, 2 * WebDocument::kMaxNestingDepth) > 2 * WebDocument::kMaxNestingDepth) {
        logWarning("webview", "page nested too deeply refused");
        return makeError("webview", "page nested too deeply", kCannotParse);
    }
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    if (!parsed) return text;
    const int depth = nestingDepth(parsed->root);
    std::string page;
    if (depth <= WebDocument::kMaxNestingDepth && WebPageBounds::needsRewrite(parsed->root))
        page = WebPageBounds::rewrite(parsed->document);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    if (depth > WebDocument::kMaxNestingDepth) {
        logWarning("webview", "page nested " + std::to_string(depth) + " levels deep refused");
        return makeError("webview", "page nested too deeply", kCannotParse);
    }
    if (page.empty()) return text;
    // Written out again, the page passes the same checks; it is not rewritten twice.
    if (rewritten) return makeError("webview", "page nested too deeply", kCannotParse);
    logWarning("webview", "page rewritten within the layout bounds");
    return boundedPage(page, true);
}

void setColor(cairo_t* cr, const litehtml::web_color& color) {
    cairo_set_source_rgba(
        cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

void roundedRectangle(
    cairo_t* cr, double x, double y, double w, double h, const litehtml::border_radiuses& radius) {
    if (!radius.top_left_x && !radius.top_right_x && !radius.bottom_left_x && !radius.bottom_right_x) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    auto corner = [&](double cx, double cy, double rx, double ry, double from, double to) {
        if (rx <= 0 || ry <= 0) {
            cairo_line_to(cr, cx + std::cos(from) * rx, cy + std::sin(from) * ry);
            return;
        }
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    cairo_new_sub_path(cr);
    corner(x + w - radius.top_right_x, y + radius.top_right_y, radius.top_right_x, radius.top_right_y,
        -M_PI_2, 0);
    corner(x + w - radius.bottom_right_x, y + h - radius.bottom_right_y, radius.bottom_right_x,
        radius.bottom_right_y, 0, M_PI_2);
    corner(x + radius.bottom_left_x, y + h - radius.bottom_left_y, radius.bottom_left_x, radius.bottom_left_y,
        M_PI_2, M_PI);
    corner(
        x + radius.top_left_x, y + radius.top_left_y, radius.top_left_x, radius.top_left_y, M_PI, 1.5 * M_PI);
    cairo_close_path(cr);
}

bool isTableBox(litehtml::style_display display) {
    switch (display) {
    case litehtml::display_inline_table:
    case litehtml::display_table:
    case litehtml::display_table_caption:
    case litehtml::display_table_cell:
    case litehtml::display_table_column:
    case litehtml::display_table_column_group:
    case litehtml::display_table_footer_group:
    case litehtml::display_table_header_group:
    case litehtml::display_table_row:
    case litehtml::display_table_row_group:
        return true;
    default:
        return false;
    }
}

// The engine keeps an element's children to itself; bounding a laid-out tree rearranges them.
struct ElementChildren : litehtml::element {
    static litehtml::elements_vector& of(litehtml::element& element) {
        return element.*(&ElementChildren::m_children);
    }
};

// Bounds the table boxes of a page by the style the engine computed for each element, whatever
// gave it (markup, a style attribute, a style sheet, or the boxes the engine adds around stray
// cells): of tables nested deeper than the bound only the content stays, in order, in the
// nearest box that stays. The content of a cell or row ends with a space to keep texts apart.
class TableBound {
public:
    explicit TableBound(litehtml::document::ptr document)
        : m_document(std::move(document)) { }

    // Whether anything had to go.
    bool apply(const litehtml::element::ptr& root) {
        keepWithin(root, {});
        return m_flattened;
    }

private:
    struct Place {
        int tables {0};
        int cells {0};
        bool flat {false};
    };

    void keepWithin(const litehtml::element::ptr& parent, Place place) {
        auto& children = ElementChildren::of(*parent);
        litehtml::elements_vector kept;
        kept.reserve(children.size());
        for (const auto& child : children)
            add(kept, parent, child, place);
        children = std::move(kept);
    }

    void add(litehtml::elements_vector& kept, const litehtml::element::ptr& parent,
        const litehtml::element::ptr& child, Place place) {
        const litehtml::style_display display = child->get_display();
        const bool table = display == litehtml::display_table || display == litehtml::display_inline_table;
        const bool tooDeep = place.cells >= WebPageBounds::kMaxTableNesting
            || (table && place.tables >= WebPageBounds::kMaxTableNesting);
        if (isTableBox(display) && (place.flat || tooDeep)) {
            m_flattened = true;
            place.flat = true;
            for (const auto& grandchild : ElementChildren::of(*child))
                add(kept, parent, grandchild, place);
            ElementChildren::of(*child).clear();
            if (display == litehtml::display_table_cell || display == litehtml::display_table_row
                || display == litehtml::display_table_caption)
                addSpace(kept, parent);
            return;
        }
        if (table) ++place.tables;
        if (display == litehtml::display_table_cell) ++place.cells;
        child->parent(parent);
        keepWithin(child, place);
        kept.push_back(child);
    }

    void addSpace(litehtml::elements_vector& kept, const litehtml::element::ptr& parent) {
        auto space = std::make_shared<litehtml::el_space>(" ", m_document);
        space->parent(parent);
        space->parse_styles(false);
        kept.push_back(std::move(space));
    }

    litehtml::document::ptr m_document;
    bool m_flattened {false};
};

// Pages show pictures upright: a turned one is redrawn once.
std::shared_ptr<const WebPicture> uprightPicture(
    std::shared_ptr<const CGImage> bitmap, double scale, UIImageOrientation orientation) {
    auto picture = std::make_shared<const WebPicture>(WebPicture {bitmap, scale});
    if (orientation == UIImageOrientation::Up) return picture;
    const double w = bitmap->width(), h = bitmap->height();
    CGAffineTransform upright;
    if (!UIImageCodec::uprightTransform(orientation, w, h, upright)) return picture;
    const bool turned = orientation == UIImageOrientation::Left || orientation == UIImageOrientation::Right
        || orientation == UIImageOrientation::LeftMirrored
        || orientation == UIImageOrientation::RightMirrored;
    const CGSize pixels = turned ? CGSizeMake(h, w) : CGSizeMake(w, h);
    const CGSize size = CGSizeMake(pixels.width / scale, pixels.height / scale);
    auto context = CGContext::createImageContext(size, false, scale);
    if (!context) return picture;
    context->saveGState();
    context->scaleCTM(size.width / pixels.width, size.height / pixels.height);
    context->concatCTM(upright);
    // drawImage draws for a y-up space; this space is y-down.
    context->translateCTM(0, h);
    context->scaleCTM(1, -1);
    context->drawImage(CGRectMake(0, 0, w, h), *bitmap);
    context->restoreGState();
    return std::make_shared<const WebPicture>(WebPicture {context->createImage(), scale});
}

} // namespace

/// The page's drawing and loading callbacks for the layout engine.
struct WebDocument::Impl final : public litehtml::document_container {
    explicit Impl(WebDocument& owner)
        : m_owner(owner) { }
    ~Impl() {
        m_document.reset(); // it frees its fonts through this container
        for (auto& font : m_fonts)
            if (font) releaseFont(*font);
    }

    litehtml::uint_ptr create_font(const litehtml::tchar_t* faceName, int size, int weight,
        litehtml::font_style italic, unsigned int decoration, litehtml::font_metrics* fm) override {
        auto font = std::make_unique<Font>();
        font->description = pango_font_description_new();
        pango_font_description_set_family(font->description, familyList(faceName).c_str());
        pango_font_description_set_absolute_size(
            font->description, std::clamp(size, 1, 2048) * double(PANGO_SCALE));
        pango_font_description_set_weight(font->description, PangoWeight(std::clamp(weight, 100, 1000)));
        pango_font_description_set_style(
            font->description, italic == litehtml::fontStyleItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
        font->underline = decoration & litehtml::font_decoration_underline;
        font->lineThrough = decoration & litehtml::font_decoration_linethrough;

        PangoFontMetrics* metrics
            = pango_context_get_metrics(PageFonts::measuringContext(), font->description, nullptr);
        const int ascent = int(std::ceil(pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE)));
        const int descent = int(std::ceil(pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE)));
        pango_font_metrics_unref(metrics);
        font->metrics.ascent = ascent;
        font->metrics.descent = descent;
        font->metrics.height = ascent + descent;
        font->metrics.x_height = std::max(1, measureInk(*font, "x"));
        if (fm) *fm = font->metrics;
        m_fonts.push_back(std::move(font));
        return reinterpret_cast<litehtml::uint_ptr>(m_fonts.back().get());
    }

    void delete_font(litehtml::uint_ptr handle) override {
        auto it = std::find_if(m_fonts.begin(), m_fonts.end(),
            [&](const auto& font) { return reinterpret_cast<litehtml::uint_ptr>(font.get()) == handle; });
        if (it == m_fonts.end()) return;
        releaseFont(**it);
        m_fonts.erase(it);
    }

    int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr handle) override {
        Font* font = fontOf(handle);
        if (!font || !text) return 0;
        auto [entry, added] = font->widths.try_emplace(text, 0);
        if (!added) return entry->second;
        PangoLayout* layout = makeLayout(PageFonts::measuringContext(), *font, text);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        entry->second = int(std::ceil(logical.width / double(PANGO_SCALE)));
        return entry->second;
    }

    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr handle,
        litehtml::web_color color, const litehtml::position& pos) override {
        const Font* font = fontOf(handle);
        if (!font || !text) return;
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClips(cr);
        PangoContext* context = pango_cairo_create_context(cr);
        copyFontOptions(context);
        PangoLayout* layout = makeLayout(context, *font, text);
        setColor(cr, color);
        cairo_move_to(cr, pos.x, pos.y + font->metrics.ascent);
        pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(layout, 0));
        g_object_unref(layout);
        g_object_unref(context);
        cairo_restore(cr);
    }

    int pt_to_px(int pt) const override { return int(std::lround(pt * 96.0 / 72.0)); }
    int get_default_font_size() const override { return 16; }
    const litehtml::tchar_t* get_default_font_name() const override {
        return PageFonts::systemFamilyName().c_str();
    }

    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClips(cr);
        const litehtml::position& box = marker.pos;
        if (auto image = imageFor(marker.image.c_str(), marker.baseurl)) {
            drawImage(cr, *image, box.x, box.y, box.width, box.height, CAIRO_EXTEND_NONE);
        } else {
            setColor(cr, marker.color);
            switch (marker.marker_type) {
            case litehtml::list_style_type_none:
                break;
            case litehtml::list_style_type_square:
                cairo_rectangle(cr, box.x, box.y, box.width, box.height);
                cairo_fill(cr);
                break;
            case litehtml::list_style_type_circle:
                cairo_set_line_width(cr, 1);
                cairo_arc(cr, box.x + box.width / 2.0, box.y + box.height / 2.0,
                    std::max(0.5, box.width / 2.0 - 0.5), 0, 2 * M_PI);
                cairo_stroke(cr);
                break;
            default:
                cairo_arc(
                    cr, box.x + box.width / 2.0, box.y + box.height / 2.0, box.width / 2.0, 0, 2 * M_PI);
                cairo_fill(cr);
                break;
            }
        }
        cairo_restore(cr);
    }

    void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, bool) override {
        auto url = resolveImage(src, baseurl);
        if (!url) return;
        auto& urls = m_owner.m_imageURLs;
        if (std::find(urls.begin(), urls.end(), *url) == urls.end()) urls.push_back(*url);
    }

    void get_image_size(
        const litehtml::tchar_t* src, const litehtml::tchar_t* baseurl, litehtml::size& size) override {
        size.width = size.height = 0;
        CGSize points = CGSizeZero;
        if (auto image = imageFor(src, baseurl))
            points = image->size();
        else if (auto placeholder = placeholderFor(src, baseurl))
            points = *placeholder;
        size.width = int(std::lround(points.width));
        size.height = int(std::lround(points.height));
    }

    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClips(cr);
        roundedRectangle(
            cr, bg.clip_box.x, bg.clip_box.y, bg.clip_box.width, bg.clip_box.height, bg.border_radius);
        cairo_clip(cr);
        if (bg.color.alpha > 0) {
            setColor(cr, bg.color);
            cairo_paint(cr);
        }
        if (auto image = imageFor(bg.image.c_str(), bg.baseurl.c_str())) {
            double width = bg.image_size.width, height = bg.image_size.height;
            if (width <= 0 || height <= 0) {
                width = image->size().width;
                height = image->size().height;
            }
            const litehtml::position& clip = bg.clip_box;
            switch (bg.repeat) {
            case litehtml::background_repeat_no_repeat:
                drawImage(cr, *image, bg.position_x, bg.position_y, width, height, CAIRO_EXTEND_NONE);
                break;
            case litehtml::background_repeat_repeat_x:
                cairo_rectangle(cr, clip.x, bg.position_y, clip.width, height);
                cairo_clip(cr);
                drawImage(cr, *image, bg.position_x, bg.position_y, width, height, CAIRO_EXTEND_REPEAT);
                break;
            case litehtml::background_repeat_repeat_y:
                cairo_rectangle(cr, bg.position_x, clip.y, width, clip.height);
                cairo_clip(cr);
                drawImage(cr, *image, bg.position_x, bg.position_y, width, height, CAIRO_EXTEND_REPEAT);
                break;
            default:
                drawImage(cr, *image, bg.position_x, bg.position_y, width, height, CAIRO_EXTEND_REPEAT);
                break;
            }
        } else if (auto placeholder = placeholderFor(bg.image.c_str(), bg.baseurl.c_str());
                   placeholder && bg.repeat == litehtml::background_repeat_no_repeat) {
            double width = bg.image_size.width, height = bg.image_size.height;
            if (width <= 0 || height <= 0) {
                width = placeholder->width;
                height = placeholder->height;
            }
            drawPlaceholder(cr, bg.position_x, bg.position_y, width, height);
        }
        cairo_restore(cr);
    }

    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders, const litehtml::position& box,
        bool) override {
        cairo_t* cr = reinterpret_cast<cairo_t*>(hdc);
        cairo_save(cr);
        applyClips(cr);
        auto visible = [](const litehtml::border& border) {
            return border.width > 0 && border.style != litehtml::border_style_none
                && border.style != litehtml::border_style_hidden;
        };
        auto dash = [&](const litehtml::border& border) {
            const double width = border.width;
            if (border.style == litehtml::border_style_dotted) {
                const double pattern[] {width, width};
                cairo_set_dash(cr, pattern, 2, 0);
            } else if (border.style == litehtml::border_style_dashed) {
                const double pattern[] {3 * width, 2 * width};
                cairo_set_dash(cr, pattern, 2, 0);
            } else {
                cairo_set_dash(cr, nullptr, 0, 0);
            }
        };
        const litehtml::border& top = borders.top;
        const bool uniform = visible(top) && top.width == borders.left.width
            && top.width == borders.right.width && top.width == borders.bottom.width
            && top.style == borders.left.style && top.style == borders.right.style
            && top.style == borders.bottom.style && sameColor(top.color, borders.left.color)
            && sameColor(top.color, borders.right.color) && sameColor(top.color, borders.bottom.color);
        const bool rounded = borders.radius.top_left_x || borders.radius.top_right_x
            || borders.radius.bottom_left_x || borders.radius.bottom_right_x;
        if (uniform && rounded) {
            // One rounded outline along the middle of the border.
            const double half = top.width / 2.0;
            roundedRectangle(cr, box.x + half, box.y + half, std::max(0.0, box.width - 2 * half),
                std::max(0.0, box.height - 2 * half), borders.radius);
            setColor(cr, top.color);
            cairo_set_line_width(cr, top.width);
            dash(top);
            cairo_stroke(cr);
            cairo_restore(cr);
            return;
        }
        // Each side on its own: a filled band, or a dashed line along its middle.
        auto side = [&](const litehtml::border& border, double x1, double y1, double x2, double y2, double x,
                        double y, double w, double h) {
            if (!visible(border)) return;
            setColor(cr, border.color);
            if (border.style == litehtml::border_style_dotted
                || border.style == litehtml::border_style_dashed) {
                dash(border);
                cairo_set_line_width(cr, border.width);
                cairo_move_to(cr, x1, y1);
                cairo_line_to(cr, x2, y2);
                cairo_stroke(cr);
                return;
            }
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        };
        // In double: a page can ask for border widths and boxes whose int sums overflow.
        const double x = box.x, y = box.y, width = box.width, height = box.height;
        const double right = x + width, bottom = y + height;
        const double tw = borders.top.width, bw = borders.bottom.width;
        const double lw = borders.left.width, rw = borders.right.width;
        side(borders.top, x, y + tw / 2, right, y + tw / 2, x, y, width, tw);
        side(borders.bottom, x, bottom - bw / 2, right, bottom - bw / 2, x, bottom - bw, width, bw);
        side(borders.left, x + lw / 2, y, x + lw / 2, bottom, x, y, lw, height);
        side(borders.right, right - rw / 2, y, right - rw / 2, bottom, right - rw, y, rw, height);
        cairo_restore(cr);
    }

    void set_caption(const litehtml::tchar_t* caption) override { m_owner.m_title = caption ? caption : ""; }

    void set_base_url(const litehtml::tchar_t* base) override {
        if (!base) return;
        if (auto url = WebURL::resolve(m_pageURL, base)) m_owner.m_baseURL = *url;
    }

    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override { }
    void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override { }
    void set_cursor(const litehtml::tchar_t*) override { }

    void transform_text(litehtml::tstring& text, litehtml::text_transform transform) override {
        if (text.empty()) return;
        gchar* changed = nullptr;
        if (transform == litehtml::text_transform_uppercase)
            changed = g_utf8_strup(text.c_str(), gssize(text.size()));
        else if (transform == litehtml::text_transform_lowercase)
            changed = g_utf8_strdown(text.c_str(), gssize(text.size()));
        else if (transform == litehtml::text_transform_capitalize) {
            const gchar* second = g_utf8_find_next_char(text.c_str(), nullptr);
            if (!second) return;
            const size_t firstLength = size_t(second - text.c_str());
            gchar* first = g_utf8_strup(text.c_str(), gssize(firstLength));
            text = std::string(first) + text.substr(firstLength);
            g_free(first);
            return;
        }
        if (!changed) return;
        text = changed;
        g_free(changed);
    }

    // Linked style sheets come from the map the page was made with; missing ones are listed.
    void import_css(
        litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
        text.clear();
        std::string base = m_owner.m_baseURL;
        if (!baseurl.empty())
            if (auto resolved = WebURL::resolve(base, baseurl)) base = *resolved;
        auto absolute = WebURL::resolve(base, url);
        if (!absolute) return;
        auto it = m_styleSheets.find(*absolute);
        if (it == m_styleSheets.end()) {
            auto& missing = m_owner.m_styleSheetURLs;
            if (std::find(missing.begin(), missing.end(), *absolute) == missing.end())
                missing.push_back(*absolute);
            return;
        }
        text = WebPageBounds::boundedStyleSheet(it->second);
        baseurl = *absolute; // references inside the sheet point from the sheet
    }

    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override {
        m_clips.push_back(pos);
    }
    void del_clip() override {
        if (!m_clips.empty()) m_clips.pop_back();
    }

    void get_client_rect(litehtml::position& client) const override {
        client = litehtml::position(0, 0, m_width, m_viewportHeight);
    }

    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t*, const litehtml::string_map&,
        const std::shared_ptr<litehtml::document>&) override {
        return nullptr;
    }

    void get_media_features(litehtml::media_features& media) const override {
        media.type = litehtml::media_type_screen;
        media.width = m_width;
        media.height = m_viewportHeight;
        media.device_width = m_width;
        media.device_height = m_viewportHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }

    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
        language = "zh";
        culture = "zh-CN";
    }

    // Ideographs break anywhere, so each is a word of its own; spaces separate the rest. Closing
    // punctuation stays with the character before it and opening punctuation with the one after.
    void split_text(const char* text, const std::function<void(const litehtml::tchar_t*)>& onWord,
        const std::function<void(const litehtml::tchar_t*)>& onSpace) override {
        std::string word;
        bool breakAfterWord = false; // the word ends where a line may break
        bool openingOnly = false; // the word is opening punctuation waiting for its character
        auto flush = [&] {
            if (!word.empty()) onWord(word.c_str());
            word.clear();
            breakAfterWord = openingOnly = false;
        };
        const char* p = text;
        while (p && *p) {
            const char* next = g_utf8_find_next_char(p, nullptr);
            const size_t length = next ? size_t(next - p) : std::strlen(p);
            const std::string unit(p, length);
            gunichar c = g_utf8_get_char_validated(p, gssize(length));
            if (c == gunichar(-1) || c == gunichar(-2)) c = 0;
            p = next;
            if (unit == " " || unit == "\t" || unit == "\n" || unit == "\r" || unit == "\f") {
                flush();
                onSpace(unit.c_str());
            } else if (isClosingPunctuation(c)) {
                word += unit;
                breakAfterWord = true;
                openingOnly = false;
            } else if (isOpeningPunctuation(c)) {
                if (!openingOnly) flush();
                word += unit;
                openingOnly = true;
            } else if (isWideCharacter(c)) {
                if (!openingOnly) flush();
                word += unit;
                breakAfterWord = true;
                openingOnly = false;
            } else {
                if (breakAfterWord) flush();
                word += unit;
                openingOnly = false;
            }
        }
        flush();
    }

    Font* fontOf(litehtml::uint_ptr handle) const {
        for (const auto& font : m_fonts)
            if (reinterpret_cast<litehtml::uint_ptr>(font.get()) == handle) return font.get();
        return nullptr;
    }

    PangoLayout* makeLayout(PangoContext* context, const Font& font, const char* text) const {
        PangoLayout* layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, font.description);
        pango_layout_set_text(layout, text, -1);
        if (font.underline || font.lineThrough) {
            PangoAttrList* attributes = pango_attr_list_new();
            if (font.underline)
                pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
            if (font.lineThrough) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
            pango_layout_set_attributes(layout, attributes);
            pango_attr_list_unref(attributes);
        }
        return layout;
    }

    int measureInk(const Font& font, const char* text) const {
        PangoLayout* layout = makeLayout(PageFonts::measuringContext(), font, text);
        PangoRectangle ink;
        pango_layout_get_extents(layout, &ink, nullptr);
        g_object_unref(layout);
        return int(std::lround(ink.height / double(PANGO_SCALE)));
    }

    static void copyFontOptions(PangoContext* context) {
        const cairo_font_options_t* options
            = pango_cairo_context_get_font_options(PageFonts::measuringContext());
        if (options) pango_cairo_context_set_font_options(context, options);
        pango_context_set_round_glyph_positions(context, FALSE);
    }

    void applyClips(cairo_t* cr) const {
        for (const auto& clip : m_clips) {
            cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
            cairo_clip(cr);
        }
    }

    std::optional<std::string> resolveImage(const char* src, const char* baseurl) const {
        if (!src || !*src) return std::nullopt;
        std::string base = m_owner.m_baseURL;
        if (baseurl && *baseurl) {
            if (auto resolved = WebURL::resolve(base, baseurl)) base = *resolved;
        }
        return WebURL::resolve(base, src);
    }

    std::shared_ptr<const WebPicture> imageFor(const char* src, const char* baseurl) const {
        auto url = resolveImage(src, baseurl);
        if (!url) return nullptr;
        auto it = m_images.find(*url);
        return it == m_images.end() ? nullptr : it->second;
    }

    std::optional<CGSize> placeholderFor(const char* src, const char* baseurl) const {
        if (m_placeholders.empty()) return std::nullopt;
        auto url = resolveImage(src, baseurl);
        if (!url) return std::nullopt;
        auto it = m_placeholders.find(*url);
        return it == m_placeholders.end() ? std::nullopt : std::optional<CGSize>(it->second);
    }

    // A picture that is not shown: a light grey box with a darker edge, like a browser's.
    static void drawPlaceholder(cairo_t* cr, double x, double y, double width, double height) {
        if (width <= 0 || height <= 0) return;
        cairo_rectangle(cr, x, y, width, height);
        cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
        cairo_fill(cr);
        if (width < 3 || height < 3) return;
        cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
        cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }

    static void drawImage(cairo_t* cr, const WebPicture& image, double x, double y, double width,
        double height, cairo_extend_t extend) {
        const auto& bitmap = image.bitmap;
        if (!bitmap || width <= 0 || height <= 0) return;
        cairo_surface_t* surface = bitmap->createCairoSurface();
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_matrix_t matrix;
        cairo_matrix_init_scale(&matrix, bitmap->width() / width, bitmap->height() / height);
        cairo_matrix_translate(&matrix, -x, -y);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, extend);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
        cairo_set_source(cr, pattern);
        if (extend == CAIRO_EXTEND_NONE) {
            cairo_rectangle(cr, x, y, width, height);
            cairo_fill(cr);
        } else {
            cairo_paint(cr);
        }
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(surface);
    }

    // Makes the engine's document from the page, with its table boxes bounded by computed style.
    bool build() {
        auto document = litehtml::document::createFromUTF8(m_page.c_str(), this, &sharedContext());
        if (!document) return false;
        if (auto root = document->root(); root && TableBound(document).apply(root))
            logWarning("webview", "tables nested too deeply flattened");
        m_document = std::move(document);
        return true;
    }

    WebDocument& m_owner;
    std::string m_pageURL;
    std::string m_page; // the text the engine reads, within the markup bounds
    litehtml::document::ptr m_document;
    std::vector<std::unique_ptr<Font>> m_fonts;
    std::vector<litehtml::position> m_clips;
    std::map<std::string, std::shared_ptr<const WebPicture>> m_images;
    std::map<std::string, CGSize> m_placeholders; // pictures not shown, by URL
    std::map<std::string, std::string> m_styleSheets;
    int m_width {320};
    int m_viewportHeight {480};
    bool m_needsLayout {true};
};

WebDocument::WebDocument() = default;

WebDocument::~WebDocument() = default;

Result<std::unique_ptr<WebDocument>> WebDocument::create(std::string_view html, const std::string& pageURL,
    const std::map<std::string, std::string>& styleSheets) {
    // The layout engine reads a C string, so the page ends at its first NUL byte.
    const std::string text = utf8Text(html.substr(0, html.find('\0')));
    auto page = boundedPage(text);
    if (!page) return page.error();

    std::unique_ptr<WebDocument> document(new WebDocument());
    document->m_baseURL = pageURL;
    document->m_impl = std::make_unique<Impl>(*document);
    document->m_impl->m_pageURL = pageURL;
    document->m_impl->m_styleSheets = styleSheets;
    document->m_impl->m_page = std::move(page.value());
    if (!document->m_impl->build()) return makeError("webview", "page could not be parsed", kCannotParse);
    return document;
}

std::shared_ptr<const WebPicture> WebDocument::pagePicture(
    std::span<const uint8_t> bytes, int64_t maxPixels) {
    auto decoded = UIImageCodec::decode(bytes, maxPixels);
    if (!decoded) return nullptr;
    // A shrunk picture keeps the size the page lays the whole one out at.
    const auto whole = UIImageCodec::pixelSize(bytes);
    const int width = decoded->bitmap->width();
    const double scale = whole && whole->width > width ? double(width) / double(whole->width) : 1.0;
    return uprightPicture(std::move(decoded->bitmap), scale, decoded->orientation);
}

void WebDocument::setImage(const std::string& url, std::shared_ptr<const WebPicture> image) {
    m_impl->m_images[url] = std::move(image);
    m_impl->m_placeholders.erase(url);
    m_impl->m_needsLayout = true;
}

void WebDocument::setImagePlaceholder(const std::string& url, CGSize size) {
    m_impl->m_images.erase(url);
    m_impl->m_placeholders[url] = size;
    m_impl->m_needsLayout = true;
}

std::map<std::string, CGSize> WebDocument::imageBoxes() const {
    std::map<std::string, CGSize> boxes;
    auto root = m_impl->m_document->root();
    if (!root) return boxes;
    std::vector<litehtml::element::ptr> stack {root};
    while (!stack.empty()) {
        auto element = std::move(stack.back());
        stack.pop_back();
        const char* tag = element->get_tagName();
        const char* src = tag && litehtml::t_strcasecmp(tag, "img") == 0 ? element->get_attr("src") : nullptr;
        if (auto url = src ? m_impl->resolveImage(src, nullptr) : std::nullopt) {
            const litehtml::position place = element->get_placement();
            if (place.width > 0 || place.height > 0) {
                CGSize& box = boxes[*url];
                box.width = std::max<double>(box.width, place.width);
                box.height = std::max<double>(box.height, place.height);
            }
        }
        for (size_t i = 0; i < element->get_children_count(); ++i)
            if (auto child = element->get_child(int(i))) stack.push_back(std::move(child));
    }
    return boxes;
}

double WebDocument::layout(double width, double viewportHeight) {
    const int newWidth = std::max(1, int(std::floor(width)));
    const int newHeight = std::max(1, int(std::floor(viewportHeight)));
    if (m_impl->m_needsLayout || newWidth != m_impl->m_width || newHeight != m_impl->m_viewportHeight) {
        m_impl->m_width = newWidth;
        m_impl->m_viewportHeight = newHeight;
        // Styles that change with the viewport may make new tables; the page is made again, so
        // that they are bounded like the rest.
        if (m_impl->m_document->media_changed()) m_impl->build();
        m_impl->m_document->render(newWidth);
        m_impl->m_needsLayout = false;
    }
    return size().height;
}

CGSize WebDocument::size() const {
    return CGSizeMake(std::max(m_impl->m_document->width(), 0), std::max(m_impl->m_document->height(), 0));
}

void WebDocument::draw(cairo_t* cr, CGRect visible) {
    if (m_impl->m_needsLayout) layout(m_impl->m_width, m_impl->m_viewportHeight);
    const litehtml::position clip(int(std::floor(visible.origin.x)), int(std::floor(visible.origin.y)),
        int(std::ceil(visible.size.width)) + 1, int(std::ceil(visible.size.height)) + 1);
    m_impl->m_clips.clear();
    m_impl->m_document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
    m_impl->m_clips.clear();
}

std::optional<std::string> WebDocument::linkAt(CGPoint point) {
    auto root = m_impl->m_document->root();
    if (!root) return std::nullopt;
    const int x = int(std::floor(point.x)), y = int(std::floor(point.y));
    for (auto element = root->get_element_by_point(x, y, x, y); element; element = element->parent()) {
        const char* tag = element->get_tagName();
        if (!tag || litehtml::t_strcasecmp(tag, "a") != 0) continue;
        const char* href = element->get_attr("href");
        if (!href) return std::nullopt;
        return WebURL::resolve(m_baseURL, href);
    }
    return std::nullopt;
}

std::optional<CGPoint> WebDocument::anchorPosition(const std::string& fragment) {
    auto root = m_impl->m_document->root();
    if (!root || fragment.empty()) return std::nullopt;
    std::vector<litehtml::element::ptr> stack {root};
    while (!stack.empty()) {
        auto element = std::move(stack.back());
        stack.pop_back();
        const char* id = element->get_attr("id");
        const char* name = element->get_attr("name");
        const char* tag = element->get_tagName();
        const bool anchor = tag && litehtml::t_strcasecmp(tag, "a") == 0;
        if ((id && fragment == id) || (anchor && name && fragment == name)) {
            const litehtml::position place = element->get_placement();
            return CGPointMake(place.x, place.y);
        }
        // Children in reverse so the first in page order is found first.
        for (size_t i = element->get_children_count(); i > 0; --i)
            if (auto child = element->get_child(int(i - 1))) stack.push_back(std::move(child));
    }
    return std::nullopt;
}

int WebDocument::tableNestingDepth() const {
    auto root = m_impl->m_document->root();
    if (!root) return 0;
    std::vector<std::pair<litehtml::element::ptr, int>> stack {{root, 0}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [element, tables] = std::move(stack.back());
        stack.pop_back();
        const auto display = element->get_display();
        if (display == litehtml::display_table || display == litehtml::display_inline_table) ++tables;
        deepest = std::max(deepest, tables);
        for (size_t i = 0; i < element->get_children_count(); ++i)
            if (auto child = element->get_child(int(i))) stack.emplace_back(std::move(child), tables);
    }
    return deepest;
}
