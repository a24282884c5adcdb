#include "kit/web/WebPageBounds.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"

#include <algorithm>
#include <cctype>
#include <gumbo.h>
#include <litehtml.h>
#include <litehtml/el_space.h>
#include <map>
#include <string_view>
#include <vector>

namespace WebPageBounds {

namespace {

std::string_view styleOf(const GumboElement& element) {
    const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style");
    return style ? std::string_view(style->value) : std::string_view();
}

// The display a style attribute gives, as CSS picks it: the last declaration, unless one is
// marked important.
std::string displayOf(std::string_view style) {
    const std::string lower = asciiLowercase(style);
    std::string last;
    std::string important;
    for (size_t at = lower.find("display"); at != std::string::npos; at = lower.find("display", at + 1)) {
        size_t value = lower.find_first_not_of(" \t\n\r\f", at + 7);
        if (value == std::string::npos || lower[value] != ':') continue;
        value = lower.find_first_not_of(" \t\n\r\f", value + 1);
        if (value == std::string::npos) continue;
        const size_t end = std::min(lower.find(';', value), lower.size());
        const std::string declared = lower.substr(value, end - value);
        (declared.find("!important") != std::string::npos ? important : last) = declared;
    }
    return important.empty() ? last : important;
}

// Whether a style attribute gives the element a table display of any kind ("table",
// "table-cell", "inline-table", ...), or only a cell's.
bool styleDisplaysTable(std::string_view style, bool cellOnly) {
    const std::string display = displayOf(style);
    if (cellOnly) return display.starts_with("table-cell");
    return display.starts_with("table") || display.starts_with("inline-table");
}

bool isTablePart(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
        return true;
    default:
        return false;
    }
}

bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

bool isTablePart(const GumboElement& element) {
    return isTablePart(element.tag) || styleDisplaysTable(styleOf(element), false);
}

bool isCell(const GumboElement& element) {
    return element.tag == GUMBO_TAG_TD || element.tag == GUMBO_TAG_TH
        || styleDisplaysTable(styleOf(element), true);
}

// Where an element stands: how many cells hold it, and whether it lies in a flattened table.
struct Place {
    int cells {0};
    bool flat {false};
};

// The place of an element's children, given the element and its own place.
Place childPlace(const GumboElement& element, Place place) {
    if (!place.flat && place.cells >= kMaxTableNesting && isTablePart(element)) place.flat = true;
    if (!place.flat && isCell(element)) ++place.cells;
    return place;
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
    GumboStringPiece name = element.original_tag;
    gumbo_tag_from_original_text(&name);
    const std::string text = asciiLowercase(std::string_view(name.data ? name.data : "", name.length));
    return text.empty() ? "span" : text;
}

bool isVoid(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE: // read as img by the parser, but the estimate reads the text
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Elements whose text the parser reads as it stands, without character references.
bool holdsRawText(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
    case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

void appendEscaped(std::string& out, std::string_view text, bool attribute) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '<':
            out += attribute ? "<" : "&lt;";
            break;
        case '>':
            out += attribute ? ">" : "&gt;";
            break;
        default:
            out += c;
        }
    }
}

// --- Style sheets ------------------------------------------------------------------------------

// Reads a style sheet a character at a time, passing over comments and quoted strings whole.
class StyleScanner {
public:
    explicit StyleScanner(std::string_view css)
        : m_css(css) { }

    bool atEnd() const { return m_at >= m_css.size(); }
    size_t position() const { return m_at; }
    // The next character that is not inside a comment or string (0 for those spans, which are
    // skipped whole).
    char next() {
        const char c = m_css[m_at];
        if (c == '/' && m_at + 1 < m_css.size() && m_css[m_at + 1] == '*') {
            const size_t end = m_css.find("*/", m_at + 2);
            m_at = end == std::string_view::npos ? m_css.size() : end + 2;
            return 0;
        }
        if (c == '"' || c == '\'') {
            for (++m_at; m_at < m_css.size() && m_css[m_at] != c && m_css[m_at] != '\n'; ++m_at)
                if (m_css[m_at] == '\\') ++m_at;
            ++m_at;
            return 0;
        }
        ++m_at;
        if (c == '\\' && m_at < m_css.size()) {
            ++m_at;
            return 'a'; // an escaped character is part of a name
        }
        return c;
    }

private:
    std::string_view m_css;
    size_t m_at {0};
};

bool isStyleSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The most compound selectors any selector of a rule's prelude ("a b > c, d") chains together.
int selectorParts(std::string_view prelude) {
    int most = 0;
    int parts = 0;
    int brackets = 0;
    bool inPart = false;
    StyleScanner scanner(prelude);
    while (!scanner.atEnd()) {
        const char c = scanner.next();
        if (c == '(' || c == '[') ++brackets;
        if ((c == ')' || c == ']') && brackets > 0) --brackets;
        if (brackets > 0) continue;
        if (c == ',') {
            most = std::max(most, parts);
            parts = 0;
            inPart = false;
        } else if (isStyleSpace(c) || c == '>' || c == '+' || c == '~') {
            inPart = false;
        } else if (!inPart) {
            inPart = true;
            ++parts;
        }
    }
    return std::max(most, parts);
}

} // namespace

std::string boundedStyleSheet(std::string_view css) {
    std::string out;
    out.reserve(css.size());
    StyleScanner scanner(css);
    size_t preludeStart = 0; // where the text since the last rule or block began
    int depth = 0;
    while (!scanner.atEnd()) {
        const size_t at = scanner.position();
        const char c = scanner.next();
        if (c == ';' || c == '}') {
            if (c == '}') depth = std::max(0, depth - 1);
            out.append(css.substr(preludeStart, scanner.position() - preludeStart));
            preludeStart = scanner.position();
            continue;
        }
        if (c != '{') continue;
        const std::string_view prelude = css.substr(preludeStart, at - preludeStart);
        const size_t first = prelude.find_first_not_of(" \t\n\r\f");
        const bool atRule = first != std::string_view::npos && prelude[first] == '@';
        if (depth + 1 <= kMaxStyleNesting && (atRule || selectorParts(prelude) <= kMaxSelectorParts)) {
            ++depth;
            out.append(css.substr(preludeStart, scanner.position() - preludeStart));
            preludeStart = scanner.position();
            continue;
        }
        // Leave the block out, with whatever it holds.
        for (int open = 1; open > 0 && !scanner.atEnd();) {
            const char inner = scanner.next();
            open += inner == '{' ? 1 : inner == '}' ? -1 : 0;
        }
        preludeStart = scanner.position();
    }
    out.append(css.substr(std::min(preludeStart, css.size())));
    return out;
}

namespace {

bool styleIsUnbounded(const GumboElement& style) {
    for (unsigned i = 0; i < style.children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(style.children.data[i]);
        if (isElement(child) || child->type == GUMBO_NODE_COMMENT) continue;
        const std::string_view text = child->v.text.text;
        if (boundedStyleSheet(text) != text) return true;
    }
    return false;
}

// One step of the walk that writes the page out: an element's end tag, or a node to write whole.
struct Step {
    const GumboNode* node {nullptr};
    Place place;
    bool rawText {false};
    bool styleText {false};
    bool end {false}; // writes endTag: what closes an element
    std::string endTag;
};

class Writer {
public:
    std::string write(const GumboNode* root) {
        Step first;
        first.node = root;
        m_steps.push_back(std::move(first));
        while (!m_steps.empty()) {
            Step step = std::move(m_steps.back());
            m_steps.pop_back();
            if (step.end)
                m_out += step.endTag;
            else
                writeNode(step);
        }
        return std::move(m_out);
    }

private:
    void writeNode(const Step& step) {
        const GumboNode* node = step.node;
        switch (node->type) {
        case GUMBO_NODE_DOCUMENT:
            if (node->v.document.has_doctype) m_out += "<!DOCTYPE html>";
            pushChildren(node->v.document.children, step.place, false);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
            writeElement(node->v.element, step.place);
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            if (step.styleText)
                m_out += boundedStyleSheet(node->v.text.text);
            else if (step.rawText)
                m_out += node->v.text.text;
            else
                appendEscaped(m_out, node->v.text.text, false);
            break;
        case GUMBO_NODE_COMMENT:
            break;
        }
    }

    void writeElement(const GumboElement& element, Place place) {
        const Place inside = childPlace(element, place);
        if (inside.flat && isTablePart(element)) {
            unwrap(element, inside);
            return;
        }
        const std::string name = tagName(element);
        m_out += "<" + name;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
            const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
            m_out += " ";
            m_out += attribute->name;
            m_out += "=\"";
            appendEscaped(m_out, attribute->value, true);
            m_out += "\"";
        }
        m_out += ">";
        if (isVoid(element.tag)) return;
        // The parser drops a newline right after these start tags, so one that was content is
        // written twice.
        const bool dropsNewline = element.tag == GUMBO_TAG_PRE || element.tag == GUMBO_TAG_TEXTAREA
            || element.tag == GUMBO_TAG_LISTING;
        if (dropsNewline && element.children.length > 0) {
            const auto* first = static_cast<const GumboNode*>(element.children.data[0]);
            if (!isElement(first) && first->type != GUMBO_NODE_COMMENT && first->v.text.text[0] == '\n')
                m_out += "\n";
        }
        pushEnd("</" + name + ">");
        pushChildren(element.children, inside, holdsRawText(element.tag), element.tag == GUMBO_TAG_STYLE);
    }

    // A table part of a flattened table leaves only its content, so the table adds no depth at
    // all; cells end with a space and rows with a line break to keep their texts apart.
    void unwrap(const GumboElement& element, Place inside) {
        if (element.tag == GUMBO_TAG_COL || element.tag == GUMBO_TAG_COLGROUP) return;
        if (isCell(element))
            pushEnd(" ");
        else if (element.tag == GUMBO_TAG_TR || element.tag == GUMBO_TAG_CAPTION)
            pushEnd("<br>");
        pushChildren(element.children, inside, false);
    }

    void pushEnd(std::string text) {
        Step end;
        end.end = true;
        end.endTag = std::move(text);
        m_steps.push_back(std::move(end));
    }

    // Children go on the stack last first, so they are written in order.
    void pushChildren(const GumboVector& children, Place place, bool rawText, bool styleText = false) {
        for (unsigned i = children.length; i > 0; --i) {
            Step child;
            child.node = static_cast<const GumboNode*>(children.data[i - 1]);
            child.place = place;
            child.rawText = rawText;
            child.styleText = styleText;
            m_steps.push_back(std::move(child));
        }
    }

    std::vector<Step> m_steps;
    std::string m_out;
};

} // namespace

bool needsRewrite(const GumboInternalNode* root) {
    std::vector<std::pair<const GumboNode*, Place>> stack {{root, {}}};
    while (!stack.empty()) {
        const auto [node, place] = stack.back();
        stack.pop_back();
        Place inside = place;
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (isElement(node)) {
            inside = childPlace(node->v.element, place);
            if (inside.flat || (node->v.element.tag == GUMBO_TAG_STYLE && styleIsUnbounded(node->v.element)))
                return true;
            children = &node->v.element.children;
        } else
            continue;
        for (unsigned i = 0; i < children->length; ++i)
            stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), inside);
    }
    return false;
}

std::string rewrite(const GumboInternalNode* root) {
    return Writer().write(root);
}

// --- Nesting ----------------------------------------------------------------------------------

namespace {

// Elements the parser closes by itself when the next one of their kind opens.
bool closesItself(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_OPTION:
    case GUMBO_TAG_OPTGROUP:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_RB:
    case GUMBO_TAG_RT:
    case GUMBO_TAG_RP:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_BODY:
        return true;
    default:
        return false;
    }
}

// Elements whose text is not markup.
bool holdsText(std::string_view name) {
    return name == "script" || name == "style" || name == "textarea" || name == "xmp" || name == "title";
}

// A quick estimate of how deep the tags nest, from the text alone, for pages too deep to parse:
// the HTML parser takes time that grows with the square of the depth.
class NestingEstimate {
public:
    explicit NestingEstimate(std::string_view html)
        : m_text(asciiLowercase(html)) { }

    // Stops counting once `limit` is passed.
    int depth(int limit) {
        while ((m_at = m_text.find('<', m_at)) != std::string::npos) {
            if (!readTag() || int(m_open.size()) > limit) break;
        }
        return int(m_open.size());
    }

private:
    // Reads the markup that starts at m_at; false where the rest of the text cannot be read.
    bool readTag() {
        if (m_text.compare(m_at, 4, "<!--") == 0) return skipComment();
        const bool closing = m_at + 1 < m_text.size() && m_text[m_at + 1] == '/';
        const size_t nameStart = m_at + 1 + (closing ? 1 : 0);
        size_t end = nameStart;
        while (end < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[end])))
            ++end;
        if (end == nameStart) {
            ++m_at;
            return true;
        }
        const size_t close = m_text.find('>', end);
        if (close == std::string::npos) return false;
        m_at = close + 1;
        const std::string name = m_text.substr(nameStart, end - nameStart);
        const GumboTag tag = gumbo_tagn_enum(name.data(), unsigned(name.size()));
        if (isVoid(tag) || closesItself(tag)) return true;
        if (closing) return closeUpTo(name);
        return m_text[close - 1] == '/' || open(name);
    }

    bool skipComment() {
        m_at = m_text.find("-->", m_at + 4);
        if (m_at == std::string::npos) return false;
        m_at += 3;
        return true;
    }

    bool open(const std::string& name) {
        m_open.push_back(name);
        ++m_openCount[name];
        if (!holdsText(name)) return true;
        const size_t after = m_text.find("</" + name, m_at);
        if (after == std::string::npos) return false;
        m_at = after;
        return true;
    }

    bool closeUpTo(const std::string& name) {
        if (m_openCount[name] == 0) return true; // a stray end tag closes nothing
        while (!m_open.empty()) {
            const std::string top = std::move(m_open.back());
            m_open.pop_back();
            --m_openCount[top];
            if (top == name) break;
        }
        return true;
    }

    const std::string m_text;
    size_t m_at {0};
    std::vector<std::string> m_open;
    std::map<std::string, int> m_openCount;
};

// Depth of the deepest element of the parsed tree, walked without recursion.
int nestingDepth(const GumboNode* root) {
    std::vector<std::pair<const GumboNode*, int>> stack {{root, 1}};
    int deepest = 0;
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        if (!isElement(node)) continue;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    return deepest;
}

std::optional<std::string> boundedPage(const std::string& text, bool rewritten) {
    if (NestingEstimate(text).depth(2 * kMaxNestingDepth) > 2 * kMaxNestingDepth) {
        logWarning("webview", "page nested too deeply refused");
        return std::nullopt;
    }
    GumboOutput* parsed = gumbo_parse_with_options(&kGumboDefaultOptions, text.data(), text.size());
    if (!parsed) return text;
    const int depth = nestingDepth(parsed->root);
    std::string page;
    if (depth <= kMaxNestingDepth && needsRewrite(parsed->root)) page = rewrite(parsed->document);
    gumbo_destroy_output(&kGumboDefaultOptions, parsed);
    if (depth > kMaxNestingDepth) {
        logWarning("webview", "page nested " + std::to_string(depth) + " levels deep refused");
        return std::nullopt;
    }
    if (page.empty()) return text;
    // Written out again, the page passes the same checks; it is not rewritten twice.
    if (rewritten) return std::nullopt;
    logWarning("webview", "page rewritten within the layout bounds");
    return boundedPage(page, true);
}

} // namespace

std::optional<std::string> boundedPage(const std::string& text) {
    return boundedPage(text, false);
}

// --- Tables the engine lays out -----------------------------------------------------------------

namespace {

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

// The content of a flattened cell or row ends with a space to keep texts apart.
class TableBound {
public:
    explicit TableBound(std::shared_ptr<litehtml::document> document)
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
        const bool tooDeep = place.cells >= kMaxTableNesting || (table && place.tables >= kMaxTableNesting);
        if (isTableBox(display) && (place.flat || tooDeep)) return flatten(kept, parent, child, place);
        if (table) ++place.tables;
        if (display == litehtml::display_table_cell) ++place.cells;
        child->parent(parent);
        keepWithin(child, place);
        kept.push_back(child);
    }

    // The box goes; what it held joins the parent in its place.
    void flatten(litehtml::elements_vector& kept, const litehtml::element::ptr& parent,
        const litehtml::element::ptr& box, Place place) {
        m_flattened = true;
        place.flat = true;
        for (const auto& grandchild : ElementChildren::of(*box))
            add(kept, parent, grandchild, place);
        ElementChildren::of(*box).clear();
        const litehtml::style_display display = box->get_display();
        if (display == litehtml::display_table_cell || display == litehtml::display_table_row
            || display == litehtml::display_table_caption)
            addSpace(kept, parent);
    }

    void addSpace(litehtml::elements_vector& kept, const litehtml::element::ptr& parent) {
        auto space = std::make_shared<litehtml::el_space>(" ", m_document);
        space->parent(parent);
        space->parse_styles(false);
        kept.push_back(std::move(space));
    }

    std::shared_ptr<litehtml::document> m_document;
    bool m_flattened {false};
};

} // namespace

bool boundTables(const std::shared_ptr<litehtml::document>& document) {
    auto root = document->root();
    return root && TableBound(document).apply(root);
}

} // namespace WebPageBounds
