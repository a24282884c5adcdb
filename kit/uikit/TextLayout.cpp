/*
 * Lays out, measures and draws single-font text with Pango, and maps UTF-8 byte indices to and
 * from positions for carets and selections. createLayout turns Options into a Pango layout, and
 * linesThatFit decides how many of its lines are kept. Both measure and draw use these. measure
 * caches sizes per thread. draw caches layouts per thread in a context that follows the cairo
 * target's scale and font options. caretRect, indexAtPoint and selectionRects build a PlacedLines
 * layout that places lines with the same rules as draw, so hit-testing lines up with the drawn
 * text.
 */
#include "kit/uikit/TextLayout.h"

#include "kit/uikit/UIFont.h"
#include "kit/web/PageFonts.h"

#include <algorithm>
#include <cmath>
#include <pango/pangocairo.h>
#include <unordered_map>

namespace {

// CharacterWrap breaks anywhere; every other mode wraps at words and falls back to characters when
// one word is wider than the width.
PangoWrapMode wrapMode(UILineBreakMode mode) {
    return mode == UILineBreakMode::CharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR;
}

// Wrap and clip modes get no ellipsis.
PangoEllipsizeMode ellipsizeMode(UILineBreakMode mode) {
    switch (mode) {
    case UILineBreakMode::HeadTruncation:
        return PANGO_ELLIPSIZE_START;
    case UILineBreakMode::MiddleTruncation:
        return PANGO_ELLIPSIZE_MIDDLE;
    case UILineBreakMode::TailTruncation:
        return PANGO_ELLIPSIZE_END;
    default:
        return PANGO_ELLIPSIZE_NONE;
    }
}

// How many of the layout's lines fit the options' height and line count.
int linesThatFit(PangoLayout* layout, const TextLayout::Options& options, double& height, double& width) {
    const int count = pango_layout_get_line_count(layout);
    int kept = 0;
    height = 0;
    width = 0;
    for (int i = 0; i < count; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        PangoRectangle logical;
        pango_layout_line_get_extents(line, nullptr, &logical);
        const double lineHeight = logical.height / double(PANGO_SCALE);
        // A numberOfLines of zero or less sets no line limit.
        if (options.numberOfLines > 0 && kept >= options.numberOfLines) break;
        // The first line is always kept, even when it is taller than maxHeight, and 0.01 absorbs
        // rounding. With 20-point lines, a maxHeight of 50 keeps 2 lines (height 40), and a
        // maxHeight of 10 still keeps 1 (height 20).
        if (options.maxHeight >= 0 && kept > 0 && height + lineHeight > options.maxHeight + 0.01) break;
        height += lineHeight;
        width = std::max(width, logical.width / double(PANGO_SCALE));
        ++kept;
    }
    return kept;
}

// Where the line's drawing origin lies across `rect` for the alignment; also gives the line's
// logical extents.
double lineOriginX(PangoLayoutLine* line, CGRect rect, UITextAlignment alignment, PangoRectangle& logical) {
    pango_layout_line_get_extents(line, nullptr, &logical);
    const double lineWidth = logical.width / double(PANGO_SCALE);
    double x = rect.origin.x;
    // For example, in a rect at x 10 that is 100 wide, a 60-wide centred line starts at 30 and a
    // right-aligned one at 50.
    if (alignment == UITextAlignment::Center) x += (rect.size.width - lineWidth) / 2;
    if (alignment == UITextAlignment::Right) x += rect.size.width - lineWidth;
    // Subtracting the logical x makes the line's logical box, not its origin, begin at the
    // computed x.
    return x - logical.x / double(PANGO_SCALE);
}

} // namespace

PangoContext* TextLayout::measuringContext() {
    return PageFonts::measuringContext();
}

PangoLayout* TextLayout::createLayout(
    PangoContext* context, const std::string& text, const UIFont& font, const Options& options) {
    // A null context falls back to the shared measuring context.
    PangoLayout* layout = pango_layout_new(context ? context : measuringContext());
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    pango_layout_set_font_description(layout, font.pangoDescription());
    const bool wraps = options.lineBreakMode == UILineBreakMode::WordWrap
        || options.lineBreakMode == UILineBreakMode::CharacterWrap;
    // A negative width means no width: no wrapping and no ellipsis.
    if (options.width >= 0) {
        pango_layout_set_width(layout, int(options.width * PANGO_SCALE));
        pango_layout_set_wrap(layout, wrapMode(options.lineBreakMode));
        const PangoEllipsizeMode ellipsize = ellipsizeMode(options.lineBreakMode);
        if (ellipsize != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout, ellipsize);
            // Truncation applies to the last line that fits; one line unless more are allowed.
            int lines = options.numberOfLines > 0 ? options.numberOfLines : 1;
            if (options.maxHeight >= 0) {
                // Example: a maxHeight of 50 with a 20-point line height gives floor(2.5 + 0.01) =
                // 2; with numberOfLines 3 the smaller value, 2, wins.
                const int byHeight
                    = std::max(1, int(std::floor(options.maxHeight / font.lineHeight() + 0.01)));
                lines = options.numberOfLines > 0 ? std::min(lines, byHeight) : byHeight;
            }
            // A negative height tells Pango how many lines to keep before ellipsizing the last
            // one.
            pango_layout_set_height(layout, -lines);
        } else if (!wraps) {
            // Without wrap or ellipsis (clip mode), the width is removed again so the text is not
            // broken; draw() clips it to the rect.
            pango_layout_set_width(layout, -1);
        }
    }
    switch (options.alignment) {
    case UITextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case UITextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    default:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    }
    return layout;
}

namespace {

// Every input that createLayout and linesThatFit read, with family, size and boldness standing for
// the font, so equal keys give equal layouts and sizes.
struct LayoutKey {
    std::string text;
    std::string family;
    double pointSize;
    bool bold;
    double width, maxHeight;
    int numberOfLines;
    UILineBreakMode lineBreakMode;
    UITextAlignment alignment;
    bool operator==(const LayoutKey&) const = default;
};

struct LayoutKeyHash {
    size_t operator()(const LayoutKey& k) const {
        size_t h = std::hash<std::string> {}(k.text);
        for (double v : {k.pointSize, k.width, k.maxHeight})
            h = h * 31 + std::hash<double> {}(v);
        // Family and boldness are left out of the hash, so keys that differ only there share a
        // bucket and are told apart by ==.
        return h * 31 + size_t(k.numberOfLines) * 7 + size_t(k.lineBreakMode) * 3 + size_t(k.alignment);
    }
};

LayoutKey keyFor(const std::string& text, const UIFont& font, const TextLayout::Options& options) {
    return {text, font.familyName(), font.pointSize(), font.isBold(), options.width, options.maxHeight,
        options.numberOfLines, options.lineBreakMode, options.alignment};
}

// The layouts a thread drew lately, kept in one drawing context: a label drawn every frame of an
// animation is laid out once. Pango lays a kept layout out again when its context changes.
struct DrawingLayouts {
    // Created on first use and owned here; matrix and targetOptions record the cairo state last
    // pushed into it, and targetOptions is owned as well.
    PangoContext* context {nullptr};
    cairo_matrix_t matrix {};
    cairo_font_options_t* targetOptions {nullptr};
    std::unordered_map<LayoutKey, PangoLayout*, LayoutKeyHash> layouts;

    ~DrawingLayouts() {
        // The layouts are released before the context they were made in.
        clear();
        if (targetOptions) cairo_font_options_destroy(targetOptions);
        if (context) g_object_unref(context);
    }
    void clear() {
        for (auto& entry : layouts)
            g_object_unref(entry.second);
        layouts.clear();
    }
    // Setting a context's matrix counts as a change even when it is the same one, so the
    // context follows the cairo context only when its scale or font options differ.
    PangoContext* contextFor(cairo_t* cr) {
        if (!context) {
            context = pango_font_map_create_context(pango_cairo_font_map_get_default());
            PageFonts::configure(context);
        }
        cairo_matrix_t now;
        cairo_get_matrix(cr, &now);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_surface_get_font_options(cairo_get_target(cr), options);
        // Only the linear part of the matrix is compared, so drawing the same text at another
        // position does not count as a change and cached layouts stay laid out.
        const bool same = targetOptions && now.xx == matrix.xx && now.xy == matrix.xy && now.yx == matrix.yx
            && now.yy == matrix.yy && cairo_font_options_equal(options, targetOptions);
        if (same) {
            // Each options object is either destroyed here or kept as targetOptions, whose
            // previous object is destroyed, so exactly one stays owned.
            cairo_font_options_destroy(options);
        } else {
            pango_cairo_update_context(cr, context);
            matrix = now;
            if (targetOptions) cairo_font_options_destroy(targetOptions);
            targetOptions = options;
        }
        return context;
    }
};

CGSize measureUncached(const std::string& text, const UIFont& font, const TextLayout::Options& options) {
    PangoLayout* layout = TextLayout::createLayout(nullptr, text, font, options);
    double height = 0, width = 0;
    linesThatFit(layout, options, height, width);
    g_object_unref(layout);
    // A line can be logically wider than the width it was laid out to, so the width is capped at
    // the width asked for.
    if (options.width >= 0) width = std::min(width, options.width);
    // Subtracting 0.001 before rounding up keeps float noise such as 20.0000001 at 20, while 20.4
    // becomes 21.
    return CGSize {std::ceil(width - 0.001), std::ceil(height - 0.001)};
}

} // namespace

CGSize TextLayout::measure(const std::string& text, const UIFont& font, const Options& options) {
    // Empty text measures zero and is not cached.
    if (text.empty()) return CGSize {};
    // Labels measure their text again at every frame they are drawn in; the answer only
    // depends on these inputs, and the fonts never change while the program runs.
    thread_local std::unordered_map<LayoutKey, CGSize, LayoutKeyHash> measured;
    LayoutKey key = keyFor(text, font, options);
    if (auto found = measured.find(key); found != measured.end()) return found->second;
    // The cache is kept to 1024 sizes by emptying it all at once.
    if (measured.size() >= 1024) measured.clear();
    const CGSize size = measureUncached(text, font, options);
    measured.emplace(std::move(key), size);
    return size;
}

void TextLayout::draw(
    cairo_t* cr, const std::string& text, const UIFont& font, CGRect rect, const Options& options) {
    if (text.empty()) return;
    // Each thread has its own context and layouts, so Pango objects are never shared between
    // threads.
    thread_local DrawingLayouts recent;
    PangoContext* context = recent.contextFor(cr);
    Options drawing = options;
    // When the options give no width, draw uses the rect's width, so its key differs from the key
    // measure uses for the same options.
    if (drawing.width < 0) drawing.width = rect.size.width;
    LayoutKey key = keyFor(text, font, drawing);
    PangoLayout* layout = nullptr;
    if (auto found = recent.layouts.find(key); found != recent.layouts.end()) {
        layout = found->second;
    } else {
        // At 256 layouts the cache is emptied; clear() releases each layout.
        if (recent.layouts.size() >= 256) recent.clear();
        layout = createLayout(context, text, font, drawing);
        recent.layouts.emplace(std::move(key), layout);
    }
    double height = 0, width = 0;
    const int kept = linesThatFit(layout, drawing, height, width);
    cairo_save(cr);
    // The clip height is the larger of the kept lines' height and the rect's, so a first line
    // taller than the rect is not cut.
    if (options.lineBreakMode == UILineBreakMode::Clip || options.maxHeight >= 0) {
        cairo_rectangle(
            cr, rect.origin.x, rect.origin.y, rect.size.width, std::max(height, rect.size.height));
        cairo_clip(cr);
    }
    // The lines are drawn one by one rather than as a whole layout, so only the kept lines appear
    // and the alignment comes from lineOriginX.
    double y = rect.origin.y;
    for (int i = 0; i < kept; ++i) {
        PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        PangoRectangle logical;
        const double x = lineOriginX(line, rect, options.alignment, logical);
        // The logical top lies above the baseline (negative y). For a line with ascent 15 and
        // height 20 whose top is at 10, the baseline is at 25 and the next top at 30.
        const double baseline = -logical.y / double(PANGO_SCALE);
        cairo_move_to(cr, x, y + baseline);
        pango_cairo_show_layout_line(cr, line);
        y += logical.height / double(PANGO_SCALE);
    }
    cairo_restore(cr);
}

namespace {

// One drawn line: where draw() puts its origin, its top and its height, in points.
struct LineBox {
    PangoLayoutLine* line;
    double originX;
    double top;
    double height;
    size_t start;
    size_t end;
};

// A measuring layout of the text and its lines as draw() places them; never without a line.
class PlacedLines {
public:
    // m_text refers to the caller's string, which must outlive this object. The layout is owned
    // and released in the destructor, which is why copying is deleted. Every LineBox points into
    // that layout.
    PlacedLines(const std::string& text, const UIFont& font, CGRect rect, const TextLayout::Options& options)
        : m_text(text) {
        TextLayout::Options drawing = options;
        if (drawing.width < 0) drawing.width = rect.size.width;
        m_layout = TextLayout::createLayout(nullptr, text, font, drawing);
        double height = 0, width = 0;
        // At least one line is placed even when linesThatFit keeps none, so front() and back()
        // have a line; the loop also stops at the layout's real line count.
        const int kept = std::max(1, linesThatFit(m_layout, drawing, height, width));
        double y = rect.origin.y;
        for (int i = 0; i < kept && i < pango_layout_get_line_count(m_layout); ++i) {
            PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, i);
            PangoRectangle logical;
            const double x = lineOriginX(line, rect, options.alignment, logical);
            const double lineHeight = logical.height / double(PANGO_SCALE);
            const size_t start = size_t(std::max(0, line->start_index));
            m_lines.push_back(LineBox {line, x, y, lineHeight, start,
                std::min(text.size(), start + size_t(std::max(0, line->length)))});
            y += lineHeight;
        }
    }
    ~PlacedLines() { g_object_unref(m_layout); }
    PlacedLines(const PlacedLines&) = delete;
    PlacedLines& operator=(const PlacedLines&) = delete;

    const std::vector<LineBox>& lines() const { return m_lines; }

    // The line a caret at `index` stands on: a position where a line wraps opens the next one.
    const LineBox& lineOf(size_t index) const {
        // The last line starting at or before the index wins, so an index equal to the next line's
        // start goes on the next line; indices before every start fall on the first line.
        const LineBox* found = &m_lines.front();
        for (const auto& box : m_lines)
            if (box.start <= index) found = &box;
        return *found;
    }

    // The x of a caret at `index` within its line's box.
    double xOf(const LineBox& box, size_t index) const {
        index = std::clamp(index, box.start, box.end);
        int x = 0;
        // At the end of a non-empty line the caret goes after its last character (the trailing
        // edge of the previous character). For a line "abc" with range 0..3, index 3 sits right of
        // c.
        if (index > box.start && index == box.end) {
            const char* before = g_utf8_find_prev_char(m_text.c_str(), m_text.c_str() + index);
            pango_layout_line_index_to_x(box.line, int(before - m_text.c_str()), TRUE, &x);
        } else {
            pango_layout_line_index_to_x(box.line, int(index), FALSE, &x);
        }
        return box.originX + x / double(PANGO_SCALE);
    }

private:
    const std::string& m_text;
    PangoLayout* m_layout {nullptr};
    std::vector<LineBox> m_lines;
};

size_t onCharacterBoundary(const std::string& text, size_t index) {
    index = std::min(index, text.size());
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that starts the character;
    // in "é" (bytes 0 and 1), index 1 becomes 0.
    while (index > 0 && index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80)
        --index;
    return index;
}

} // namespace

CGRect TextLayout::caretRect(
    const std::string& text, const UIFont& font, CGRect rect, const Options& options, size_t index) {
    index = onCharacterBoundary(text, index);
    PlacedLines placed(text, font, rect, options);
    const LineBox& box = placed.lineOf(index);
    // A caret is a zero-width rect as tall as its line.
    return CGRectMake(placed.xOf(box, index), box.top, 0, box.height);
}

size_t TextLayout::indexAtPoint(
    const std::string& text, const UIFont& font, CGRect rect, const Options& options, CGPoint point) {
    PlacedLines placed(text, font, rect, options);
    // A point below every line hits the last line, and a point above the first line hits the first
    // line.
    const LineBox* box = &placed.lines().back();
    for (const auto& line : placed.lines()) {
        if (point.y < line.top + line.height) {
            box = &line;
            break;
        }
    }
    int index = 0, trailing = 0;
    // trailing counts the characters by which the point is past the leading edge (the latter half
    // of a glyph), so the index moves forward by that many characters, staying within the line.
    pango_layout_line_x_to_index(
        box->line, int(std::lround((point.x - box->originX) * PANGO_SCALE)), &index, &trailing);
    size_t at = std::clamp(size_t(std::max(0, index)), box->start, box->end);
    for (; trailing > 0 && at < box->end; --trailing)
        at = size_t(g_utf8_next_char(text.c_str() + at) - text.c_str());
    return onCharacterBoundary(text, std::min(at, box->end));
}

std::vector<CGRect> TextLayout::selectionRects(const std::string& text, const UIFont& font, CGRect rect,
    const Options& options, size_t start, size_t end) {
    std::vector<CGRect> rects;
    start = onCharacterBoundary(text, start);
    end = onCharacterBoundary(text, end);
    if (start >= end) return rects;
    PlacedLines placed(text, font, rect, options);
    for (const auto& box : placed.lines()) {
        // Lines outside the range are skipped. So is a non-empty line where the selection starts
        // exactly at its end and goes on, so a selection that begins at a wrap point starts on the
        // next line rather than with a sliver here.
        if (end <= box.start || start > box.end || (start == box.end && box.end < end && box.start < box.end))
            continue;
        const double left = placed.xOf(box, std::max(start, box.start));
        double right = placed.xOf(box, std::min(end, box.end));
        // A selected line break shows as a little room after the line's text.
        if (end > box.end) right += font.pointSize() / 3;
        // Empty pieces are dropped, so an empty line inside the selection only shows when its
        // break is selected.
        if (right > left) rects.push_back(CGRectMake(left, box.top, right - left, box.height));
    }
    return rects;
}
