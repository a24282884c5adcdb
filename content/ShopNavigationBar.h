#pragma once

#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

class UIButton;
class UIImageView;

/// The strip at the top of the shop's screens (the main navigation bar stays hidden): the
/// shed pattern, a title, a back button on the left and an optional button on the right.
/// Main queue only.
class ShopNavigationBar : public UIView {
public:
    static constexpr double kHeight = 44;
    static constexpr const char* kShedImageName = "img_stickerShop_navShed.png";

    using UIView::UIView;
    static std::shared_ptr<ShopNavigationBar> create(double width, const std::string& title);

    /// A button on the right with the given image (and title, when the image has none).
    std::shared_ptr<UIButton> addRightButton(const std::string& imageName, const std::string& title);
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIView>& shedView() const { return m_shedView; }

private:
    std::shared_ptr<UIView> m_shedView;
    std::shared_ptr<UIButton> m_backButton;
};
