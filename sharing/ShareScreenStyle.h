#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIColor.h"

#include <memory>

class UIButton;
class UIImage;
class UIView;

/// The look the share screens have in common: palette colours, the top bar and the title
/// button that shows an account's logo and name. Main queue only.
class ShareScreenStyle {
public:
    static constexpr double kBarHeight = 44;
    static constexpr double kTitleFontSize = 15;
    static constexpr const char* kBackTitle = "返回";

    static UIColorPtr cloud();
    static UIColorPtr ink();
    static UIColorPtr coral();
    /// The ink-coloured top bar of a screen of this width.
    static std::shared_ptr<UIView> makeBar(double width);
    static constexpr double kLogoTitleGap = 8;

    /// A custom button in the share screens' title colour, cut at the end when too long.
    static std::shared_ptr<UIButton> makeTitleButton(CGRect frame);
    /// Puts the network's logo before the title button's text, kLogoTitleGap apart.
    static void setTitleLogo(UIButton& button, const std::shared_ptr<UIImage>& logo);
    /// The screens' patterned background ("bg_share_pattern") filling the root, added first.
    static void addBackground(UIView& root);
};
