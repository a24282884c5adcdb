#include "app/MiniWebAppButton.h"

#include "Utilities/UIImage+Resize.h"
#include "app/PXAdSystem.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImage.h"

MiniWebAppButton::~MiniWebAppButton() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<MiniWebAppButton> MiniWebAppButton::create(CGRect frame) {
    auto button = std::make_shared<MiniWebAppButton>(frame);
    if (auto image = PlaceholderImages::imageNamed("home_block_app_double.png")) {
        auto halves = UIImageResize::split(*image);
        if (halves.size() == 2) {
            button->setNormalImage(halves[0]);
            button->setHighlightedImage(halves[1]);
        }
    }
    std::weak_ptr<MiniWebAppButton> weak = button;
    NSNotificationCenter::defaultCenter().addObserver(
        button.get(), "PXAdSystemLoadFinishedNotification", nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->refreshInfo();
        });
    return button;
}

void MiniWebAppButton::refreshInfo() {
    // The image downloader arrives with the ad system; an empty record keeps the bundle picture.
    const auto url = PXAdSystem::sharedAdSystem().miniWebApp()["imgurl"].toText();
    if (!url || url->empty()) return;
}
