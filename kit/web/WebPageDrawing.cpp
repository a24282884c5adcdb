/*
 * Draws the layout engine's paint requests into a Cairo context. The constructor saves the context
 * and intersects the engine's clip rectangles, and the destructor restores it, so every clip,
 * colour, dash and line width the drawing methods set is undone when the object goes. Text is
 * shaped with a Pango layout built on the same context. Backgrounds clip to their possibly rounded
 * clip box, paint their colour, then a scaled picture pattern or a grey placeholder. Borders are
 * one stroked rounded outline when every side matches and corners are rounded, else four separate
 * sides, each a dashed line or a filled band.
 */
#include "kit/web/WebPageDrawing.h"

#include "kit/web/PageFonts.h"
#include "kit/web/WebDocument.h"
#include "kit/web/WebPageText.h"

#include <algorithm>
#include <cmath>
#include <pango/pangocairo.h>

namespace {

// The engine's channels run 0 to 255 and Cairo's run 0 to 1, so 128 becomes about 0.502.
void setColor(cairo_t* cr, const litehtml::web_color& color) {
    cairo_set_source_rgba(
        cr, color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
}

bool sameColor(const litehtml::web_color& a, const litehtml::web_color& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// Only the horizontal radii are tested: a box whose corners have vertical radii but no horizontal
// ones is drawn as a plain rectangle.
bool isRounded(const litehtml::border_radiuses& radius) {
    return radius.top_left_x || radius.top_right_x || radius.bottom_left_x || radius.bottom_right_x;
}

// One corner of a rounded rectangle: a quarter of an ellipse, or the corner point.
void corner(cairo_t* cr, double cx, double cy, double rx, double ry, double from, double to) {
    // Without both radii there is no arc, so the path goes straight to the point at the start
    // angle instead. When both radii are zero, that point is the corner (cx, cy) itself.
    if (rx <= 0 || ry <= 0) {
        cairo_line_to(cr, cx + std::cos(from) * rx, cy + std::sin(from) * ry);
        return;
    }
    // Scaling the unit circle by rx and ry makes the arc an ellipse. The restore undoes only the
    // transform, because Cairo keeps path points already placed in device space.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
}

void roundedRectangle(
    cairo_t* cr, double x, double y, double w, double h, const litehtml::border_radiuses& radius) {
    if (!isRounded(radius)) {
        cairo_rectangle(cr, x, y, w, h);
        return;
    }
    // A new sub-path keeps the first arc from being joined to an earlier current point. The
    // corners run clockwise from the top right, in Cairo's y-down angles, where -π/2 points up.
    cairo_new_sub_path(cr);
    corner(cr, x + w - radius.top_right_x, y + radius.top_right_y, radius.top_right_x, radius.top_right_y,
        -M_PI_2, 0);
    corner(cr, x + w - radius.bottom_right_x, y + h - radius.bottom_right_y, radius.bottom_right_x,
        radius.bottom_right_y, 0, M_PI_2);
    corner(cr, x + radius.bottom_left_x, y + h - radius.bottom_left_y, radius.bottom_left_x,
        radius.bottom_left_y, M_PI_2, M_PI);
    corner(cr, x + radius.top_left_x, y + radius.top_left_y, radius.top_left_x, radius.top_left_y, M_PI,
        1.5 * M_PI);
    cairo_close_path(cr);
}

// A picture that is not shown: a light grey box with a darker edge, like a browser's.
void drawPlaceholder(cairo_t* cr, double x, double y, double width, double height) {
    // An empty or negative box draws nothing. A box under 3 units in either direction gets only
    // the fill, because the inset edge would not fit.
    if (width <= 0 || height <= 0) return;
    cairo_rectangle(cr, x, y, width, height);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_fill(cr);
    if (width < 3 || height < 3) return;
    // The half-unit inset puts the 1-wide stroke on whole pixels at integer positions.
    cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
    cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void drawImage(cairo_t* cr, const WebPicture& image, double x, double y, double width, double height,
    cairo_extend_t extend) {
    const auto& bitmap = image.bitmap;
    // A picture with no bitmap draws nothing at all, not even a placeholder.
    if (!bitmap || width <= 0 || height <= 0) return;
    cairo_surface_t* surface = bitmap->createCairoSurface();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t matrix;
    // The matrix maps user space onto the bitmap: shift by the box origin, then scale by bitmap
    // size over box size. For a 200-pixel bitmap in a 100-wide box at x = 10, user x 60 maps to
    // bitmap x (60 − 10) × 2 = 100.
    cairo_matrix_init_scale(&matrix, bitmap->width() / width, bitmap->height() / height);
    cairo_matrix_translate(&matrix, -x, -y);
    cairo_pattern_set_matrix(pattern, &matrix);
    cairo_pattern_set_extend(pattern, extend);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    // Without repeat only the picture's box is filled. With repeat the whole current clip is
    // painted, and the tiles line up on the box origin.
    if (extend == CAIRO_EXTEND_NONE) {
        cairo_rectangle(cr, x, y, width, height);
        cairo_fill(cr);
    } else {
        cairo_paint(cr);
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(surface);
}

// The size a background picture is drawn at: the one the page asks for, else its own.
CGSize backgroundSize(const litehtml::background_paint& paint, CGSize own) {
    // An asked size that is zero or negative in either direction falls back to the picture's own
    // size.
    if (paint.image_size.width <= 0 || paint.image_size.height <= 0) return own;
    return CGSizeMake(paint.image_size.width, paint.image_size.height);
}

bool isVisible(const litehtml::border& border) {
    return border.width > 0 && border.style != litehtml::border_style_none
        && border.style != litehtml::border_style_hidden;
}

// Whether all four sides are drawn alike.
bool isUniform(const litehtml::borders& borders) {
    const litehtml::border& top = borders.top;
    return isVisible(top) && top.width == borders.left.width && top.width == borders.right.width
        && top.width == borders.bottom.width && top.style == borders.left.style
        && top.style == borders.right.style && top.style == borders.bottom.style
        && sameColor(top.color, borders.left.color) && sameColor(top.color, borders.right.color)
        && sameColor(top.color, borders.bottom.color);
}

} // namespace

// The engine hands over its context as an integer handle. Each clip is intersected with the ones
// before it, so drawing shows only where all of them overlap.
WebPageDrawing::WebPageDrawing(litehtml::uint_ptr hdc, const std::vector<litehtml::position>& clips)
    : m_cr(reinterpret_cast<cairo_t*>(hdc)) {
    cairo_save(m_cr);
    for (const auto& clip : clips) {
        cairo_rectangle(m_cr, clip.x, clip.y, clip.width, clip.height);
        cairo_clip(m_cr);
    }
}

WebPageDrawing::~WebPageDrawing() {
    cairo_restore(m_cr);
}

void WebPageDrawing::text(const WebPageFont& font, const char* text, const litehtml::web_color& color,
    const litehtml::position& pos) {
    // A fresh Pango context is made for this Cairo context on every call and configured by
    // PageFonts before the font builds its layout on it. Both are released at the end of the call.
    PangoContext* context = pango_cairo_create_context(m_cr);
    PageFonts::configure(context);
    PangoLayout* layout = font.layout(context, text);
    setColor(m_cr, color);
    // A layout line is drawn with the current point on its baseline, so the box's top is moved
    // down by the ascent. Only the layout's first line is drawn.
    cairo_move_to(m_cr, pos.x, pos.y + font.ascent());
    pango_cairo_show_layout_line(m_cr, pango_layout_get_line_readonly(layout, 0));
    g_object_unref(layout);
    g_object_unref(context);
}

void WebPageDrawing::listMarker(const litehtml::list_marker& marker, const WebPicture* picture) {
    const litehtml::position& box = marker.pos;
    // A picture marker is scaled into the marker box without repeating, and no shape is drawn
    // under it.
    if (picture) return drawImage(m_cr, *picture, box.x, box.y, box.width, box.height, CAIRO_EXTEND_NONE);
    setColor(m_cr, marker.color);
    switch (marker.marker_type) {
    case litehtml::list_style_type_none:
        break;
    case litehtml::list_style_type_square:
        cairo_rectangle(m_cr, box.x, box.y, box.width, box.height);
        cairo_fill(m_cr);
        break;
    // The ring's radius is half the width less half the 1-unit stroke, so the stroke stays inside
    // the box; a 7-wide box gives 3.0. The radius never drops below 0.5.
    case litehtml::list_style_type_circle:
        cairo_set_line_width(m_cr, 1);
        cairo_arc(m_cr, box.x + box.width / 2.0, box.y + box.height / 2.0,
            std::max(0.5, box.width / 2.0 - 0.5), 0, 2 * M_PI);
        cairo_stroke(m_cr);
        break;
    // Every other marker type becomes a filled disc as wide as the box.
    default:
        cairo_arc(m_cr, box.x + box.width / 2.0, box.y + box.height / 2.0, box.width / 2.0, 0, 2 * M_PI);
        cairo_fill(m_cr);
        break;
    }
}

void WebPageDrawing::background(
    const litehtml::background_paint& paint, const WebPicture* picture, std::optional<CGSize> placeholder) {
    const litehtml::position& clip = paint.clip_box;
    // This clip is undone only by the destructor's restore, so it also limits any later drawing
    // through the same object.
    roundedRectangle(m_cr, clip.x, clip.y, clip.width, clip.height, paint.border_radius);
    cairo_clip(m_cr);
    // A fully transparent colour is skipped.
    if (paint.color.alpha > 0) {
        setColor(m_cr, paint.color);
        cairo_paint(m_cr);
    }
    if (picture) return backgroundPicture(paint, *picture);
    // The placeholder appears only for a picture that is not shown and would not repeat. A
    // repeating background without its picture keeps only its colour.
    if (!placeholder || paint.repeat != litehtml::background_repeat_no_repeat) return;
    const CGSize size = backgroundSize(paint, *placeholder);
    drawPlaceholder(m_cr, paint.position_x, paint.position_y, size.width, size.height);
}

void WebPageDrawing::backgroundPicture(const litehtml::background_paint& paint, const WebPicture& picture) {
    const CGSize size = backgroundSize(paint, picture.size());
    const double x = paint.position_x, y = paint.position_y;
    const litehtml::position& clip = paint.clip_box;
    // For repeat-x the clip narrows to a band one picture high across the clip box, so tiling
    // shows a single row; repeat-y gives a single column. Any other value tiles over the whole
    // clip.
    switch (paint.repeat) {
    case litehtml::background_repeat_no_repeat:
        return drawImage(m_cr, picture, x, y, size.width, size.height, CAIRO_EXTEND_NONE);
    case litehtml::background_repeat_repeat_x:
        cairo_rectangle(m_cr, clip.x, y, clip.width, size.height);
        cairo_clip(m_cr);
        break;
    case litehtml::background_repeat_repeat_y:
        cairo_rectangle(m_cr, x, clip.y, size.width, clip.height);
        cairo_clip(m_cr);
        break;
    default:
        break;
    }
    drawImage(m_cr, picture, x, y, size.width, size.height, CAIRO_EXTEND_REPEAT);
}

void WebPageDrawing::borders(const litehtml::borders& borders, const litehtml::position& box) {
    // Only a uniform, rounded border is stroked as one outline. Any other border, rounded or not,
    // gets four straight sides and ignores its radii.
    if (isUniform(borders) && isRounded(borders.radius))
        return roundedOutline(borders.top, box, borders.radius);
    // In double: a page can ask for border widths and boxes whose int sums overflow.
    const double x = box.x, y = box.y, width = box.width, height = box.height;
    const double right = x + width, bottom = y + height;
    const double tw = borders.top.width, bw = borders.bottom.width;
    const double lw = borders.left.width, rw = borders.right.width;
    // Each side gets a centre line for dotted and dashed styles and a band for filled ones. The
    // bands overlap at the corners, and the sides are drawn top, bottom, left, right, so a left or
    // right band covers a corner the top or bottom band painted.
    side(borders.top, {x, y + tw / 2, right, y + tw / 2}, CGRectMake(x, y, width, tw));
    side(borders.bottom, {x, bottom - bw / 2, right, bottom - bw / 2}, CGRectMake(x, bottom - bw, width, bw));
    side(borders.left, {x + lw / 2, y, x + lw / 2, bottom}, CGRectMake(x, y, lw, height));
    side(borders.right, {right - rw / 2, y, right - rw / 2, bottom}, CGRectMake(right - rw, y, rw, height));
}

// One rounded outline along the middle of the border.
void WebPageDrawing::roundedOutline(
    const litehtml::border& border, const litehtml::position& box, const litehtml::border_radiuses& radius) {
    // The path is inset by half the width because the stroke is centred on it. A 4-wide border on
    // a 100-wide box strokes a 96-wide path. The sizes stop at zero when the border is wider than
    // half the box.
    const double half = border.width / 2.0;
    roundedRectangle(m_cr, box.x + half, box.y + half, std::max(0.0, box.width - 2 * half),
        std::max(0.0, box.height - 2 * half), radius);
    setColor(m_cr, border.color);
    cairo_set_line_width(m_cr, border.width);
    // setDash also clears the dash for solid styles, so a dash set earlier on the same context
    // does not carry over.
    setDash(border);
    cairo_stroke(m_cr);
}

// A side on its own: a dashed line along its middle, or a filled band.
void WebPageDrawing::side(const litehtml::border& border, Line line, CGRect band) {
    if (!isVisible(border)) return;
    setColor(m_cr, border.color);
    // Dotted and dashed sides are stroked along their centre line. Every other visible style fills
    // its band.
    if (border.style == litehtml::border_style_dotted || border.style == litehtml::border_style_dashed) {
        setDash(border);
        cairo_set_line_width(m_cr, border.width);
        cairo_move_to(m_cr, line.x1, line.y1);
        cairo_line_to(m_cr, line.x2, line.y2);
        cairo_stroke(m_cr);
        return;
    }
    cairo_rectangle(m_cr, band.origin.x, band.origin.y, band.size.width, band.size.height);
    cairo_fill(m_cr);
}

void WebPageDrawing::setDash(const litehtml::border& border) {
    const double width = border.width;
    // Dash lengths scale with the width: a 2-wide dotted border draws 2 on and 2 off, and a dashed
    // one draws 6 on and 4 off.
    if (border.style == litehtml::border_style_dotted) {
        const double pattern[] {width, width};
        cairo_set_dash(m_cr, pattern, 2, 0);
    } else if (border.style == litehtml::border_style_dashed) {
        const double pattern[] {3 * width, 2 * width};
        cairo_set_dash(m_cr, pattern, 2, 0);
    } else {
        cairo_set_dash(m_cr, nullptr, 0, 0);
    }
}
