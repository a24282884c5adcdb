#pragma once

#include "ui/ZEPAAlertView.h"

#include <memory>

/// A styled alert with a close button overhanging the panel's top-right corner. Only its
/// PXActionButton buttons take touches (the close button's overhang included); closing through
/// the close button tells no delegate and runs no item block. Made with PXActionButton items.
/// Main queue only.
class TrickPopupView : public ZEPAAlertView {
public:
    void layoutSubviews() override;
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    const std::shared_ptr<PXActionButton>& closeButton() const { return m_closeButton; }

private:
    std::shared_ptr<PXActionButton> m_closeButton;
};
