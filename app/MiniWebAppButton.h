#pragma once

#include "app/HomeBlockButton.h"

class UIImageView;

/// A double-width block whose picture comes from the ad system's mini web app record: the
/// bundle's "home_block_app_double.png" split into its halves until the record's "imgurl" is
/// downloaded. Refreshes when the ad document is loaded. Main queue only.
class MiniWebAppButton : public HomeBlockButton {
public:
    using HomeBlockButton::HomeBlockButton;
    ~MiniWebAppButton() override;
    static std::shared_ptr<MiniWebAppButton> create(CGRect frame);

    void refreshInfo();

private:
    std::shared_ptr<UIImageView> m_imageView;
};
