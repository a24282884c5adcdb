#pragma once

#include "kit/uikit/UIProgressView.h"
#include "ui/PXAlertView.h"

#include <memory>

/// The alert users see: the app's panel and button images, warm 16-point texts, at most one
/// button besides the cancel one, and in style 1 a progress bar under the texts. Styling runs
/// on every layout pass before the base layout measures, so heights follow the styled fonts.
/// Main queue only.
class ZEPAAlertView : public PXAlertView, public PxAlertViewStateDelegate {
public:
    static constexpr int kBackgroundTag = 10000;
    static constexpr double kProgressWidth = 258;

    int style() const { return m_style; }
    /// Style 1 makes a progress bar; set it before show.
    void setStyle(int style);
    float progress() const { return m_progress; }
    void setProgress(float progress);
    const std::shared_ptr<UIProgressView>& progressView() const { return m_progressView; }

    void layoutSubviews() override;
    void formatButton(UIButton& button);
    /// Removes the panel's background image (tag 10000), if any.
    void removeImageView();

protected:
    void setUpWithItems(std::optional<std::string> title, std::optional<std::string> message,
        std::shared_ptr<PXActionButton> cancelItem,
        std::vector<std::shared_ptr<PXActionButton>> otherItems) override;

private:
    int m_style {0};
    float m_progress {0};
    std::shared_ptr<UIProgressView> m_progressView;
};

using ZEPAAlertViewPtr = std::shared_ptr<ZEPAAlertView>;
