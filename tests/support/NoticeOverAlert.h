#pragma once
// Where a notice lies over an alert, read from the screen as it is drawn.
#include "kit/coregraphics/CGImage.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImage.h"
#include "ui/PXAlertView.h"

#include <optional>

/// A corner of the notice's panel, inside `alert`'s own panel: dark while the notice is drawn
/// over the alert, light where the alert covers it. Empty when the two panels do not meet there.
class NoticeCornerOverAlert {
public:
    static std::optional<NoticeCornerOverAlert> of(const PXAlertView& alert) {
        const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
        const CGPoint corner = CGPointMake(panel.origin.x + 12, panel.origin.y + 12);
        const auto& alertPanel = alert.containerView();
        if (!CGRectContainsPoint(alertPanel->convertRectToView(alertPanel->bounds(), nullptr), corner))
            return std::nullopt;
        return NoticeCornerOverAlert(corner);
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
