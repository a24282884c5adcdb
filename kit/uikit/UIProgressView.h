#pragma once

#include "kit/uikit/UIView.h"

#include <memory>

class UIImage;

enum class UIProgressViewStyle { Default, Bar };

/// A bar that fills from the left with a progress between 0 and 1, drawn from track and
/// progress images (stretched) when given, else from tint colours. Its height is fixed by the
/// style: 9 points by default, 11 for the bar style. Main queue only.
class UIProgressView : public UIView {
public:
    static constexpr double kDefaultHeight = 9;
    static constexpr double kBarHeight = 11;

    explicit UIProgressView(UIProgressViewStyle style = UIProgressViewStyle::Default);
    static std::shared_ptr<UIProgressView> create(UIProgressViewStyle style = UIProgressViewStyle::Default);

    UIProgressViewStyle progressViewStyle() const { return m_style; }
    void setProgressViewStyle(UIProgressViewStyle style);
    float progress() const { return m_progress; }
    void setProgress(float progress, bool animated = false);
    const UIColorPtr& progressTintColor() const { return m_progressTintColor; }
    void setProgressTintColor(UIColorPtr color);
    const UIColorPtr& trackTintColor() const { return m_trackTintColor; }
    void setTrackTintColor(UIColorPtr color);
    const std::shared_ptr<UIImage>& progressImage() const { return m_progressImage; }
    void setProgressImage(std::shared_ptr<UIImage> image);
    const std::shared_ptr<UIImage>& trackImage() const { return m_trackImage; }
    void setTrackImage(std::shared_ptr<UIImage> image);

    /// The part of the bounds the progress fills.
    CGRect progressRect() const;
    CGSize sizeThatFits(CGSize size) const override;
    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    double heightForStyle() const;

    UIProgressViewStyle m_style;
    float m_progress {0};
    UIColorPtr m_progressTintColor {UIColor::colorWithRGBA(0.0, 0.48, 1.0, 1)};
    UIColorPtr m_trackTintColor {UIColor::colorWithWhite(0.85, 1)};
    std::shared_ptr<UIImage> m_progressImage;
    std::shared_ptr<UIImage> m_trackImage;
};
