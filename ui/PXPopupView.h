#pragma once

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIView.h"

#include <memory>

extern const char* const PXPopupViewDidReceiveTouchEventNotification;
extern const char* const PXPopupViewDidDisappearNotification;

/// The one presenter through which screens show a content view of their own, centred over a
/// dimming mask, and close it again. Showing attaches the presenter to the top screen's view
/// (callers then add it to their own screen view); the content pops in while the presenter
/// fades in over 0.15 s; closing shrinks the content to 0.8 and fades out over 0.15 s, then
/// empties the presenter unless a show came in meanwhile. A touch on the mask outside the
/// content only posts a notification. The shared instance lives for the whole process.
/// Main queue only.
class PXPopupView : public UIView {
public:
    static constexpr double kFadeDuration = 0.15;
    static constexpr double kPopInDuration = 0.3;
    static constexpr double kDismissScale = 0.8;

    PXPopupView();

    static std::shared_ptr<PXPopupView> sharedView();
    static void showPopupView(std::shared_ptr<UIView> contentView, unsigned maskType);
    static void dismiss();
    /// Lowers the activity count and dismisses when it reaches 0.
    static void popActivity();

    void showPopupViewMaskType(std::shared_ptr<UIView> contentView, unsigned maskType);
    void dismissPopup();
    void overlayViewDidReceiveTouchEvent();
    /// Turns the content for the status bar's orientation (portrait here: no turn).
    void positionHUD(bool fromNotification);

    unsigned maskType() const { return m_maskType; }
    void setMaskType(unsigned maskType) { m_maskType = maskType; }
    /// Made on first use.
    std::shared_ptr<UIButton> overlayView();
    bool hasOverlayView() const { return m_overlayView != nullptr; }
    const std::shared_ptr<UIView>& contentView() const { return m_contentView; }
    /// Whether `content` is what shows and no close has begun: work a popup asked for (a send
    /// held until a notice goes) goes on only while this holds.
    bool isShowing(const UIView& content) const { return m_contentView.get() == &content && !m_closing; }
    unsigned activityCount() const { return m_activityCount; }

    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    void attachToTopScreen();

    unsigned m_maskType {0};
    std::shared_ptr<UIButton> m_overlayView;
    std::shared_ptr<UIView> m_contentView;
    /// A close began and no show came since.
    bool m_closing {false};
    unsigned m_activityCount {0};
};
