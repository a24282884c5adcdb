#pragma once

#include <memory>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;

/// A font: a family, a size in points and a weight, resolved by fontconfig through Pango. The
/// system font is a CJK-capable sans family so that Chinese texts show. Immutable; any queue.
class UIFont {
public:
    enum class Weight { Regular, Bold };

    UIFont(std::string familyName, double pointSize, Weight weight);
    ~UIFont();
    UIFont(const UIFont&) = delete;
    UIFont& operator=(const UIFont&) = delete;

    static std::shared_ptr<UIFont> systemFontOfSize(double pointSize);
    static std::shared_ptr<UIFont> boldSystemFontOfSize(double pointSize);
    /// A family name, optionally ending in "-Bold" ("Helvetica-Bold"); unknown families fall back
    /// to the system family through fontconfig.
    static std::shared_ptr<UIFont> fontWithName(const std::string& fontName, double pointSize);
    static const std::string& systemFamilyName();

    std::shared_ptr<UIFont> fontWithSize(double pointSize) const;

    const std::string& familyName() const { return m_familyName; }
    std::string fontName() const;
    double pointSize() const { return m_pointSize; }
    bool isBold() const { return m_weight == Weight::Bold; }

    /// Ascender plus descender in points, the height of one line of text.
    double lineHeight() const;
    double ascender() const;
    double descender() const;

    /// The Pango description for the kit's text drawing (owned by the font).
    const PangoFontDescription* pangoDescription() const { return m_description; }

private:
    void loadMetrics() const;

    std::string m_familyName;
    double m_pointSize;
    Weight m_weight;
    PangoFontDescription* m_description;
    mutable bool m_metricsLoaded {false};
    mutable double m_ascender {0};
    mutable double m_descender {0};
};

using UIFontPtr = std::shared_ptr<UIFont>;
