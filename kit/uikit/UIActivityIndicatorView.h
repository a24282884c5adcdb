#pragma once

#include "kit/uikit/UIView.h"

enum class UIActivityIndicatorViewStyle { WhiteLarge, White, Gray };

/// The spinning wheel of twelve spokes: 37 points for the large style, 20 otherwise. It turns
/// once a second on the kit clock while animating and hides when stopped unless told not to.
/// Main queue only.
class UIActivityIndicatorView : public UIView {
public:
    explicit UIActivityIndicatorView(
        UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);
    static std::shared_ptr<UIActivityIndicatorView> create(
        UIActivityIndicatorViewStyle style = UIActivityIndicatorViewStyle::White);

    UIActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style);
    const UIColorPtr& color() const { return m_color; }
    void setColor(UIColorPtr color);
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool hides);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }

    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    double sideForStyle() const;

    UIActivityIndicatorViewStyle m_style;
    UIColorPtr m_color;
    bool m_hidesWhenStopped {true};
    bool m_animating {false};
};
