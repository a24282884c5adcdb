#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/uikit/UIColor.h"

#include <memory>

class UIButton;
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
    /// A custom button in the share screens' title colour, cut at the end when too long.
    static std::shared_ptr<UIButton> makeTitleButton(CGRect frame);
    /// The screens' patterned background ("bg_share_pattern") filling the root, added first.
    static void addBackground(UIView& root);
};
