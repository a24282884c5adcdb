#pragma once

#include <string>

typedef struct _PangoContext PangoContext;

/// The fonts pages and the kit's text share: one measuring context per thread with unhinted
/// metrics, so a text measures the same in points at every drawing scale, and the family the
/// system font is drawn in. Any queue.
namespace PageFonts {

PangoContext* measuringContext();
/// Gives a drawing context the measuring context's settings, so text draws as it measured.
void configure(PangoContext* context);

/// The system font's family; fontconfig falls back from it for scripts it lacks.
const std::string& systemFamilyName();

} // namespace PageFonts
