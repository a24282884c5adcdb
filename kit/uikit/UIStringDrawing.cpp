/*
 * Measures text by passing it to TextLayout::measure with options built from the caller's limits.
 * The shrink-to-fit overload measures again at smaller point sizes until the text fits the width
 * or reaches the minimum size.
 */
#include "kit/uikit/UIStringDrawing.h"

#include "kit/uikit/TextLayout.h"
#include "kit/uikit/UIFont.h"

CGSize UIStringDrawing::sizeWithFont(const std::string& text, const UIFont& font) {
    // Default options measure one unbounded line.
    return TextLayout::measure(text, font, TextLayout::Options {});
}

CGSize UIStringDrawing::sizeWithFont(
    const std::string& text, const UIFont& font, CGSize constrainedSize, UILineBreakMode lineBreakMode) {
    TextLayout::Options options;
    options.width = constrainedSize.width;
    options.maxHeight = constrainedSize.height;
    options.lineBreakMode = lineBreakMode;
    return TextLayout::measure(text, font, options);
}

CGSize UIStringDrawing::sizeWithFont(const std::string& text, const UIFont& font, double minFontSize,
    double* actualFontSize, double width, UILineBreakMode lineBreakMode) {
    double size = font.pointSize();
    CGSize measured = TextLayout::measure(text, font, TextLayout::Options {});
    // Steps down one point at a time. Example: 17pt, minimum 12, width 100 measures at 17, 16, 15
    // and so on, stopping at the first size that fits or at 12. std::max keeps a fractional floor
    // such as 12.5 from being stepped past.
    while (measured.width > width && size > minFontSize) {
        size = std::max(minFontSize, size - 1);
        measured = TextLayout::measure(text, *font.fontWithSize(size), TextLayout::Options {});
    }
    if (actualFontSize) *actualFontSize = size;
    // When even the minimum size overflows, the reported width is cut to the limit; the height
    // stays as measured.
    if (measured.width > width) measured.width = width;
    return measured;
}
