#pragma once

class UIView;

/// Every navigation bar of the app shows "bg_navigationbar.png" stretched over its whole
/// width and height as its background. Installed once at launch. Main queue only.
class NavigationBarCustomImage {
public:
    static constexpr const char* kImageName = "bg_navigationbar.png";

    /// Dresses every navigation bar made from now on.
    static void install();
    /// Puts the stretched background under the bar's other content.
    static void dress(UIView& bar);
};
