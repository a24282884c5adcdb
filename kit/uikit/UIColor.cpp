/*
 * Factories that each allocate a new shared UIColor; the named colours are built through
 * colorWithRGBA or colorWithWhite. Two calls for the same colour give distinct objects that
 * compare equal only by value.
 */
#include "kit/uikit/UIColor.h"

std::shared_ptr<UIColor> UIColor::colorWithRGBA(double red, double green, double blue, double alpha) {
    return std::make_shared<UIColor>(red, green, blue, alpha);
}

std::shared_ptr<UIColor> UIColor::colorWithWhite(double white, double alpha) {
    return std::make_shared<UIColor>(white, white, white, alpha);
}

std::shared_ptr<UIColor> UIColor::colorWithRGB255(int red, int green, int blue, double alpha) {
    // Divides by 255.0, so e.g. 128 becomes about 0.502; values are not clamped.
    return std::make_shared<UIColor>(red / 255.0, green / 255.0, blue / 255.0, alpha);
}

std::shared_ptr<UIColor> UIColor::clearColor() {
    return colorWithRGBA(0, 0, 0, 0);
}
std::shared_ptr<UIColor> UIColor::blackColor() {
    return colorWithWhite(0, 1);
}
std::shared_ptr<UIColor> UIColor::whiteColor() {
    return colorWithWhite(1, 1);
}
std::shared_ptr<UIColor> UIColor::grayColor() {
    return colorWithWhite(0.5, 1);
}
std::shared_ptr<UIColor> UIColor::darkGrayColor() {
    // The dark and light grays sit at one third and two thirds white.
    return colorWithWhite(1.0 / 3.0, 1);
}
std::shared_ptr<UIColor> UIColor::lightGrayColor() {
    return colorWithWhite(2.0 / 3.0, 1);
}
std::shared_ptr<UIColor> UIColor::redColor() {
    return colorWithRGBA(1, 0, 0, 1);
}
std::shared_ptr<UIColor> UIColor::blueColor() {
    return colorWithRGBA(0, 0, 1, 1);
}

std::shared_ptr<UIColor> UIColor::colorWithAlphaComponent(double alpha) const {
    // Keeps the RGB components and replaces only alpha, in a new colour; this one is unchanged.
    return colorWithRGBA(m_red, m_green, m_blue, alpha);
}
