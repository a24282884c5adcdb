#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <litehtml.h>
#include <optional>
#include <vector>

typedef struct _cairo cairo_t;
class WebPageFont;
struct WebPicture;

/// Draws one of the parts the layout engine hands over as it draws a laid-out page (a text, a
/// list marker, a background, borders) into the Cairo context it draws into, within the clips
/// the engine has set; the context's state is as before once the drawing is gone. Internal to
/// the page engine, as it speaks the layout engine's types. Made for one part, on the queue
/// that draws the page.
class WebPageDrawing {
public:
    WebPageDrawing(litehtml::uint_ptr hdc, const std::vector<litehtml::position>& clips);
    ~WebPageDrawing();
    WebPageDrawing(const WebPageDrawing&) = delete;
    WebPageDrawing& operator=(const WebPageDrawing&) = delete;

    void text(const WebPageFont& font, const char* text, const litehtml::web_color& color,
        const litehtml::position& pos);
    /// The marker's picture when there is one, else its shape.
    void listMarker(const litehtml::list_marker& marker, const WebPicture* picture);
    /// The colour, then the picture, or the grey box of a picture not shown (`placeholder`, its
    /// size in points).
    void background(const litehtml::background_paint& paint, const WebPicture* picture,
        std::optional<CGSize> placeholder);
    void borders(const litehtml::borders& borders, const litehtml::position& box);

private:
    struct Line {
        double x1, y1, x2, y2;
    };

    void backgroundPicture(const litehtml::background_paint& paint, const WebPicture& picture);
    void roundedOutline(const litehtml::border& border, const litehtml::position& box,
        const litehtml::border_radiuses& radius);
    void side(const litehtml::border& border, Line line, CGRect band);
    void setDash(const litehtml::border& border);

    cairo_t* m_cr;
};
