#pragma once

#include "kit/uikit/UIControl.h"

#include <memory>
#include <string>

class UIButton;

/// The share screens' custom bar buttons: a stretchable square skin with a bold white title
/// and an optional icon. The button is the item's whole view; the caller adds it to its bar.
/// Class operations only; main queue only.
class PXSkin {
public:
    static constexpr double kFontSize = 13;
    static constexpr double kTitlePadding = 15;
    static constexpr double kMinWidth = 57;
    static constexpr double kMinIconWidth = 60;

    static std::shared_ptr<UIButton> barButtonItemTitle(const std::string& title, UIControl::Action action);
    static std::shared_ptr<UIButton> barButtonItemTitle(
        const std::string& title, const std::string& iconName, UIControl::Action action);
};
