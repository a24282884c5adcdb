#pragma once
// Where a notice lies over an alert, read from the screen as it is drawn.
#include "kit/coregraphics/CGImage.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "ui/PXAlertView.h"

#include <algorithm>
#include <optional>

/// A corner of the notice's panel, inside `alert`'s own panel: dark while the notice is drawn
/// over the alert, light where the alert covers it. Empty when the two panels do not meet at
/// any corner.
class NoticeCornerOverAlert {
public:
    static std::optional<NoticeCornerOverAlert> of(const PXAlertView& alert) {
        const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
        const auto& alertPanel = alert.containerView();
        const CGRect alertFrame = alertPanel->convertRectToView(alertPanel->bounds(), nullptr);
        const double inset = 12;
        for (const CGPoint corner : {CGPointMake(panel.origin.x + inset, panel.origin.y + inset),
                 CGPointMake(CGRectGetMaxX(panel) - inset, panel.origin.y + inset),
                 CGPointMake(panel.origin.x + inset, CGRectGetMaxY(panel) - inset),
                 CGPointMake(CGRectGetMaxX(panel) - inset, CGRectGetMaxY(panel) - inset)})
            if (CGRectContainsPoint(alertFrame, corner)) return NoticeCornerOverAlert(corner);
        return std::nullopt;
    }
    /// The red of that point on screen now.
    int shade() const {
        return redOf(ViewRenderer::renderScreen(1)->cgImage()->pixelAt(int(m_corner.x), int(m_corner.y)));
    }

private:
    explicit NoticeCornerOverAlert(CGPoint corner)
        : m_corner(corner) { }
    CGPoint m_corner;
};

/// Whether the shown notice's panel meets `alert`'s panel anywhere.
inline bool noticeMeetsThePanelOf(const PXAlertView& alert) {
    const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
    const auto& alertPanel = alert.containerView();
    return !CGRectIsEmpty(
        CGRectIntersection(panel, alertPanel->convertRectToView(alertPanel->bounds(), nullptr)));
}

/// Whether the shown notice's panel lies over any of `alert`'s buttons.
inline bool noticeHidesAButtonOf(const PXAlertView& alert) {
    if (!ProgressHUD::isVisible()) return false;
    const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
    return std::any_of(alert.buttons().begin(), alert.buttons().end(), [&](const auto& button) {
        const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
        return !CGRectIsEmpty(CGRectIntersection(panel, frame));
    });
}
