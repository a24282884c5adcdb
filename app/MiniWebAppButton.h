#pragma once

#include "app/HomeBlockButton.h"

class UIImage;
class UIImageView;

/// A double-width block whose picture comes from the ad system's mini web app record: the
/// bundle's "home_block_app_double.png" split into its halves until the record's "imgurl" is
/// downloaded through the image downloader. Refreshes when the ad document is loaded; an answer
/// that arrives after the block is gone is dropped. Main queue only.
class MiniWebAppButton : public HomeBlockButton {
public:
    using HomeBlockButton::HomeBlockButton;
    ~MiniWebAppButton() override;
    static std::shared_ptr<MiniWebAppButton> create(CGRect frame);

    void refreshInfo();

private:
    /// The picture's left half at rest, its right half pressed.
    void showHalves(const UIImage& image);

    std::shared_ptr<UIImageView> m_imageView;
};
