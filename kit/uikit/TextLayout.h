#pragma once

#include "kit/uikit/UIStringDrawing.h"

#include <string>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;

class UIFont;

/// The kit's Pango text layout: one measuring context per thread with unhinted metrics, so a
/// text measures the same in points at every drawing scale. For the kit's own drawing and
/// measuring code; any queue.
namespace TextLayout {

struct Options {
    double width {-1}; // wrapping width in points; < 0 means one unbounded line
    double maxHeight {-1}; // < 0 means unbounded
    int numberOfLines {0}; // 0 means unlimited
    UILineBreakMode lineBreakMode {UILineBreakMode::WordWrap};
    UITextAlignment alignment {UITextAlignment::Left};
};

PangoContext* measuringContext();

/// A layout of `text` in `font` (caller unrefs with g_object_unref); `context` nullptr measures.
PangoLayout* createLayout(
    PangoContext* context, const std::string& text, const UIFont& font, const Options& options);

/// Width and height in points of the lines that fit, rounded up to whole points.
CGSize measure(const std::string& text, const UIFont& font, const Options& options);

/// Draws the text at the top left of `rect`, aligned within its width, clipped to the lines that
/// fit; the colour is set on `cr` by the caller.
void draw(cairo_t* cr, const std::string& text, const UIFont& font, CGRect rect, const Options& options);

// Positions in the text as draw() lays it out in `rect`; indexes are byte offsets of the UTF-8
// text, on character boundaries.

/// The caret before the byte `index`: its x, and the top and height of its line.
CGRect caretRect(
    const std::string& text, const UIFont& font, CGRect rect, const Options& options, size_t index);
/// The caret position nearest to `point`.
size_t indexAtPoint(
    const std::string& text, const UIFont& font, CGRect rect, const Options& options, CGPoint point);
/// The rectangles that cover the bytes from `start` to `end`, one a line.
std::vector<CGRect> selectionRects(const std::string& text, const UIFont& font, CGRect rect,
    const Options& options, size_t start, size_t end);

} // namespace TextLayout
