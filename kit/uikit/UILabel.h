#pragma once

#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIStringDrawing.h"
#include "kit/uikit/UIView.h"

#include <string>
#include <vector>

/// A view that shows text: one font and colour, an alignment, a line count (0 for as many as
/// fit), a line break mode, an optional shadow, and on one line an optional shrinking of the
/// font down to a minimum size to fit the width. Text is centred vertically in the bounds.
/// Takes no touches by default. Main queue only.
class UILabel : public UIView {
public:
    explicit UILabel(CGRect frame = CGRect {});
    static std::shared_ptr<UILabel> create(CGRect frame = CGRect {});

    const std::string& text() const { return m_text; }
    void setText(std::string text);
    const UIFontPtr& font() const { return m_font; }
    void setFont(UIFontPtr font);
    const UIColorPtr& textColor() const { return m_textColor; }
    void setTextColor(UIColorPtr color);
    const UIColorPtr& highlightedTextColor() const { return m_highlightedTextColor; }
    void setHighlightedTextColor(UIColorPtr color);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    UITextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(UITextAlignment alignment);
    int numberOfLines() const { return m_numberOfLines; }
    void setNumberOfLines(int lines);
    UILineBreakMode lineBreakMode() const { return m_lineBreakMode; }
    void setLineBreakMode(UILineBreakMode mode);
    const UIColorPtr& shadowColor() const { return m_shadowColor; }
    void setShadowColor(UIColorPtr color);
    CGSize shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(CGSize offset);
    bool adjustsFontSizeToFitWidth() const { return m_adjustsFontSizeToFitWidth; }
    void setAdjustsFontSizeToFitWidth(bool adjusts);
    double minimumFontSize() const { return m_minimumFontSize; }
    void setMinimumFontSize(double size);

    /// The font the text is drawn in: the label's font, shrunk when it must fit one line.
    UIFontPtr effectiveFont() const;
    /// Where the text goes in `bounds` for at most `numberOfLines` lines (0: no limit).
    CGRect textRectForBounds(CGRect bounds, int numberOfLines) const;
    CGSize sizeThatFits(CGSize size) const override;

    // Where the text stands, in the label's coordinates; indexes are byte offsets of the text.
    /// The caret before the byte `index`: zero wide, as tall as its line.
    CGRect caretRectForIndex(size_t index) const;
    /// The caret position nearest to `point`.
    size_t indexForPoint(CGPoint point) const;
    /// The rectangles that cover the bytes from `start` to `end`, one a line.
    std::vector<CGRect> selectionRectsForRange(size_t start, size_t end) const;

    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    struct Placement;
    Placement placement() const;

    std::string m_text;
    UIFontPtr m_font {UIFont::systemFontOfSize(17)};
    UIColorPtr m_textColor {UIColor::blackColor()};
    UIColorPtr m_highlightedTextColor;
    UIColorPtr m_shadowColor;
    CGSize m_shadowOffset {0, -1};
    UITextAlignment m_alignment {UITextAlignment::Left};
    UILineBreakMode m_lineBreakMode {UILineBreakMode::TailTruncation};
    int m_numberOfLines {1};
    bool m_highlighted {false};
    bool m_enabled {true};
    bool m_adjustsFontSizeToFitWidth {false};
    double m_minimumFontSize {0};
};

using UILabelPtr = std::shared_ptr<UILabel>;
