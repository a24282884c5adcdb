/*
 * Builds a Pango font description from a family, point size and weight, and makes fonts by name,
 * where a trailing "-Bold" picks the bold weight. Line metrics are read lazily from the shared
 * measuring context on first use and then kept in the font.
 */
#include "kit/uikit/UIFont.h"

#include "kit/uikit/TextLayout.h"
#include "kit/web/PageFonts.h"

#include <pango/pango.h>

UIFont::UIFont(std::string familyName, double pointSize, Weight weight)
    : m_familyName(std::move(familyName))
    , m_pointSize(pointSize)
    , m_weight(weight)
    , m_description(pango_font_description_new()) {
    pango_font_description_set_family(m_description, m_familyName.c_str());
    // The absolute size is in Pango units, so 12 points becomes 12 * PANGO_SCALE.
    pango_font_description_set_absolute_size(m_description, m_pointSize * PANGO_SCALE);
    pango_font_description_set_weight(
        m_description, weight == Weight::Bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
}

UIFont::~UIFont() {
    pango_font_description_free(m_description);
}

const std::string& UIFont::systemFamilyName() {
    return PageFonts::systemFamilyName();
}

std::shared_ptr<UIFont> UIFont::systemFontOfSize(double pointSize) {
    return std::make_shared<UIFont>(systemFamilyName(), pointSize, Weight::Regular);
}

std::shared_ptr<UIFont> UIFont::boldSystemFontOfSize(double pointSize) {
    return std::make_shared<UIFont>(systemFamilyName(), pointSize, Weight::Bold);
}

std::shared_ptr<UIFont> UIFont::fontWithName(const std::string& fontName, double pointSize) {
    const std::string boldSuffix = "-Bold";
    // The name must be longer than the suffix, so "-Bold" alone stays a regular family;
    // "Helvetica-Bold" gives the bold family "Helvetica".
    if (fontName.size() > boldSuffix.size()
        && fontName.compare(fontName.size() - boldSuffix.size(), boldSuffix.size(), boldSuffix) == 0)
        return std::make_shared<UIFont>(
            fontName.substr(0, fontName.size() - boldSuffix.size()), pointSize, Weight::Bold);
    return std::make_shared<UIFont>(fontName, pointSize, Weight::Regular);
}

std::shared_ptr<UIFont> UIFont::fontWithSize(double pointSize) const {
    return std::make_shared<UIFont>(m_familyName, pointSize, m_weight);
}

std::string UIFont::fontName() const {
    // This is the inverse of fontWithName: a bold "Helvetica" reads back as "Helvetica-Bold".
    return isBold() ? m_familyName + "-Bold" : m_familyName;
}

void UIFont::loadMetrics() const {
    // Metrics are fetched once per font; later calls reuse the stored ascender and descender.
    if (m_metricsLoaded) return;
    PangoFontMetrics* metrics
        = pango_context_get_metrics(TextLayout::measuringContext(), m_description, nullptr);
    // Pango reports metrics in its own units; dividing by PANGO_SCALE turns them back into points.
    m_ascender = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    m_descender = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    m_metricsLoaded = true;
}

double UIFont::lineHeight() const {
    loadMetrics();
    return m_ascender + m_descender;
}

double UIFont::ascender() const {
    loadMetrics();
    return m_ascender;
}

double UIFont::descender() const {
    loadMetrics();
    return m_descender;
}
