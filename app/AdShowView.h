#pragma once

#include "kit/uikit/UIView.h"

#include <memory>

class UIImageView;
class UIViewController;

/// Stand-in for the ad tile until the content subsystem builds it: it keeps its placement
/// (1 home tile, 6 the built-in tips page) and shows the bundle's tips picture. No ad, so its
/// ad action answers no browser. Main queue only.
class AdShowView : public UIView {
public:
    using UIView::UIView;
    static constexpr int kPositionHome = 1;
    static constexpr int kPositionTips = 6;

    static std::shared_ptr<AdShowView> create(CGRect frame);

    void setPosition(int position);
    int position() const { return m_position; }
    void refresh();
    int refreshCount() const { return m_refreshes; }
    std::shared_ptr<UIViewController> adViewController() { return nullptr; }

private:
    std::shared_ptr<UIImageView> m_imageView;
    int m_position {0};
    int m_refreshes {0};
};
