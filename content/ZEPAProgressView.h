#pragma once

#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIView.h"

#include <memory>

class UILabel;

/// A circular download-progress view: a background ring, a progress arc from the top going
/// clockwise, a centre disc and the percentage in its middle. Main queue only; the label
/// follows each redraw through the main queue.
class ZEPAProgressView : public UIView {
public:
    /// One arc: centre (side / 2, side / 2), from the top clockwise over `fraction` of a turn.
    struct ArcPath {
        CGPoint center;
        double radius {0};
        double startAngle {0};
        double endAngle {0};
    };

    /// Use create(): the label joins once the view is owned.
    explicit ZEPAProgressView(CGRect frame = CGRect {});
    static std::shared_ptr<ZEPAProgressView> create(CGRect frame = CGRect {});

    float progress() const { return m_progress; }
    /// Clamped to 0 ... 1; not-a-number counts as 0.
    void setProgress(float progress);
    static ArcPath layoutPath(double side, double fraction, double radius);
    /// "50%" for 0.5, truncated.
    static std::string percentText(float progress);

    const UIColorPtr& baseColor() const { return m_baseColor; }
    void setBaseColor(UIColorPtr color) { m_baseColor = std::move(color); }
    const UIColorPtr& centerColor() const { return m_centerColor; }
    void setCenterColor(UIColorPtr color) { m_centerColor = std::move(color); }
    const UIColorPtr& progressTintColor() const { return m_progressTintColor; }
    void setProgressTintColor(UIColorPtr color) { m_progressTintColor = std::move(color); }
    float thicknessRatio() const { return m_thicknessRatio; }
    void setThicknessRatio(float ratio) { m_thicknessRatio = ratio; }
    float strokeRatio() const { return m_strokeRatio; }
    void setStrokeRatio(float ratio) { m_strokeRatio = ratio; }
    float progressRatio() const { return m_progressRatio; }
    void setProgressRatio(float ratio) { m_progressRatio = ratio; }
    const std::shared_ptr<UILabel>& label() const { return m_label; }

    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    void initState();

    UIColorPtr m_baseColor;
    UIColorPtr m_centerColor;
    UIColorPtr m_progressTintColor;
    float m_progress {0};
    float m_thicknessRatio {5};
    float m_strokeRatio {1};
    float m_progressRatio {5};
    std::shared_ptr<UILabel> m_label;
};
