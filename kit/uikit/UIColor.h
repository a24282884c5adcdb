/*
 * A colour value of four doubles with no setters. It is built by the constructor or by static
 * factories that all return shared pointers. The named factories give fixed components. Equality
 * compares all four components exactly.
 */
#pragma once

#include <memory>

/// An RGBA colour with components in 0..1, shared as an immutable value. Any queue.
class UIColor {
public:
    // Stores the components as given; nothing here clamps them to 0..1.
    UIColor(double red, double green, double blue, double alpha)
        : m_red(red)
        , m_green(green)
        , m_blue(blue)
        , m_alpha(alpha) { }

    static std::shared_ptr<UIColor> colorWithRGBA(double red, double green, double blue, double alpha);
    static std::shared_ptr<UIColor> colorWithWhite(double white, double alpha);
    /// Components in 0..255, as screens give their colours.
    static std::shared_ptr<UIColor> colorWithRGB255(int red, int green, int blue, double alpha = 1.0);
    static std::shared_ptr<UIColor> clearColor();
    static std::shared_ptr<UIColor> blackColor();
    static std::shared_ptr<UIColor> whiteColor();
    static std::shared_ptr<UIColor> grayColor();
    static std::shared_ptr<UIColor> darkGrayColor();
    static std::shared_ptr<UIColor> lightGrayColor();
    static std::shared_ptr<UIColor> redColor();
    static std::shared_ptr<UIColor> blueColor();

    double red() const { return m_red; }
    double green() const { return m_green; }
    double blue() const { return m_blue; }
    double alpha() const { return m_alpha; }

    std::shared_ptr<UIColor> colorWithAlphaComponent(double alpha) const;
    // Compares the doubles exactly, so a component computed another way can differ in its last
    // bits and break equality.
    bool operator==(const UIColor& other) const = default;

private:
    // Set only by the constructor and never changed afterwards, so a shared instance keeps its
    // value.
    double m_red;
    double m_green;
    double m_blue;
    double m_alpha;
};

using UIColorPtr = std::shared_ptr<UIColor>;
