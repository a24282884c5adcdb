#pragma once

#include "kit/coregraphics/CGGeometry.h"

#include <string>

class UIFont;

enum class UILineBreakMode {
    WordWrap = 0,
    CharacterWrap,
    Clip,
    HeadTruncation,
    TailTruncation,
    MiddleTruncation,
};

enum class UITextAlignment { Left = 0, Center, Right };

/// Text measuring as screens use it to size labels: the size a text needs in a font, wrapped
/// within a width and cut to the whole lines that fit a height. Any queue.
namespace UIStringDrawing {

/// One line, unbounded.
CGSize sizeWithFont(const std::string& text, const UIFont& font);
CGSize sizeWithFont(const std::string& text, const UIFont& font, CGSize constrainedSize,
    UILineBreakMode lineBreakMode = UILineBreakMode::WordWrap);
/// One line within `width`, shrinking the font down to `minFontSize` to make it fit; reports
/// the size used through `actualFontSize` when given.
CGSize sizeWithFont(const std::string& text, const UIFont& font, double minFontSize, double* actualFontSize,
    double width, UILineBreakMode lineBreakMode);

} // namespace UIStringDrawing
