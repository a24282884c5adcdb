// svgrender: renders many SVG files to PNG in one process, as rsvg-convert does one at a time. The
// renderer's start-up (fonts above all) costs more than most of our pictures, and the bundle
// holds over a thousand of them.
// Usage: svgrender <size> <in.svg> <out.png> [<size> <in.svg> <out.png> ...]
//   size: z<zoom> (z1, z2: the picture's own size times zoom), <w>x<h> (exactly w x h pixels) or
//   f<w>x<h> (w x h pixels holding only what is drawn, enlarged and centred: an icon of a part
//   drawn small somewhere on a large canvas)
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Size {
    double zoom {0};
    int width {0}, height {0};
    bool fitDrawing {false};
};

// Share of a fitted icon's side left empty around the drawing.
constexpr double kFitMargin = 0.08;
// Half the widest stroke our line art uses, in the picture's own units.
constexpr double kFitStroke = 4;

bool parseSize(const std::string& text, Size& size) {
    char* end = nullptr;
    if (text.size() > 1 && text[0] == 'z') {
        size.zoom = std::strtod(text.c_str() + 1, &end);
        return *end == '\0' && size.zoom > 0;
    }
    if (text.size() > 1 && text[0] == 'f') {
        size.fitDrawing = true;
        return parseSize(text.substr(1), size) && size.zoom == 0;
    }
    size.width = static_cast<int>(std::strtol(text.c_str(), &end, 10));
    if (*end != 'x') return false;
    size.height = static_cast<int>(std::strtol(end + 1, &end, 10));
    return *end == '\0' && size.width > 0 && size.height > 0;
}

// The picture's own size in pixels: its width and height, else its view box.
bool naturalSize(RsvgHandle* handle, double& width, double& height) {
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return width > 0 && height > 0;
    gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
    RsvgLength w, h;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &box);
    if (!hasViewBox) return false;
    width = box.width;
    height = box.height;
    return width > 0 && height > 0;
}

bool render(const Size& size, const char* in, const char* out) {
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(in, &error);
    if (!handle) {
        std::fprintf(stderr, "svgrender: %s: %s\n", in, error ? error->message : "cannot read");
        g_clear_error(&error);
        return false;
    }
    double width = 0, height = 0;
    bool ok = naturalSize(handle, width, height);
    if (!ok) std::fprintf(stderr, "svgrender: %s: no size\n", in);
    int pixelsWide = size.width, pixelsHigh = size.height;
    if (ok && size.zoom > 0) {
        pixelsWide = static_cast<int>(std::ceil(width * size.zoom));
        pixelsHigh = static_cast<int>(std::ceil(height * size.zoom));
    }
    cairo_surface_t* surface = nullptr;
    if (ok) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsWide, pixelsHigh);
        cairo_t* cr = cairo_create(surface);
        const RsvgRectangle viewport {0, 0, width, height};
        RsvgRectangle ink {}, logical {};
        // The logical box (the shapes without their strokes; the document's ink box reaches
        // back to the origin), widened by a stroke's half.
        if (size.fitDrawing
            && rsvg_handle_get_geometry_for_layer(handle, nullptr, &viewport, &ink, &logical, nullptr)
            && logical.width > 0 && logical.height > 0) {
            const RsvgRectangle drawn {logical.x - kFitStroke, logical.y - kFitStroke,
                logical.width + 2 * kFitStroke, logical.height + 2 * kFitStroke};
            const double scale = std::min(pixelsWide * (1 - 2 * kFitMargin) / drawn.width,
                pixelsHigh * (1 - 2 * kFitMargin) / drawn.height);
            cairo_translate(
                cr, (pixelsWide - drawn.width * scale) / 2, (pixelsHigh - drawn.height * scale) / 2);
            cairo_scale(cr, scale, scale);
            cairo_translate(cr, -drawn.x, -drawn.y);
        } else {
            cairo_scale(cr, pixelsWide / width, pixelsHigh / height);
        }
        ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
        if (!ok) std::fprintf(stderr, "svgrender: %s: %s\n", in, error ? error->message : "cannot render");
        g_clear_error(&error);
        cairo_destroy(cr);
    }
    if (ok) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(out).parent_path(), ignored);
        ok = cairo_surface_write_to_png(surface, out) == CAIRO_STATUS_SUCCESS;
        if (!ok) std::fprintf(stderr, "svgrender: cannot write %s\n", out);
    }
    if (surface) cairo_surface_destroy(surface);
    g_object_unref(handle);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || (argc - 1) % 3 != 0) {
        std::fprintf(stderr, "usage: svgrender <z<zoom>|<w>x<h>> <in.svg> <out.png> ...\n");
        return 2;
    }
    for (int i = 1; i < argc; i += 3) {
        Size size;
        if (!parseSize(argv[i], size)) {
            std::fprintf(stderr, "svgrender: bad size %s\n", argv[i]);
            return 2;
        }
        if (!render(size, argv[i + 1], argv[i + 2])) {
            std::remove(argv[i + 2]);
            return 1;
        }
    }
    return 0;
}
