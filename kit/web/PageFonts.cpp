/*
 * Sets up Pango for page and kit text. configure turns off metric hinting and glyph-position
 * rounding and uses grey antialiasing, so text measures the same at any scale. measuringContext
 * makes one context per thread from the default cairo font map and applies configure to it.
 */
#include "kit/web/PageFonts.h"

#include <pango/pangocairo.h>

namespace {

const char* const kSystemFamily = "Noto Sans CJK SC";

} // namespace

void PageFonts::configure(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    // pango_cairo_context_set_font_options keeps its own copy, so the options can be freed
    // straight away.
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

PangoContext* PageFonts::measuringContext() {
    // Each thread builds its context once, on its first call, and never frees it.
    thread_local PangoContext* context = [] {
        PangoContext* created = pango_font_map_create_context(pango_cairo_font_map_get_default());
        configure(created);
        return created;
    }();
    return context;
}

const std::string& PageFonts::systemFamilyName() {
    // Never destroyed: page layout on a worker may ask for it while the process exits.
    static const std::string& name = *new std::string(kSystemFamily);
    return name;
}
