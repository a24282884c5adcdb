#pragma once

#include "app/HomeBlockButton.h"

class AdShowView;

/// The ad block: a block holding the ad tile (made once, inset 3 points, taking no touches so
/// taps reach the block). Main queue only.
class HomeAdvertButton : public HomeBlockButton {
public:
    using HomeBlockButton::HomeBlockButton;
    static std::shared_ptr<HomeAdvertButton> create(CGRect frame);

    std::shared_ptr<AdShowView> adShowView();

private:
    std::shared_ptr<AdShowView> m_adShowView;
};
