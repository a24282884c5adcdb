/*
 * Builds the double-width block's picture. create shows the bundled placeholder split into halves,
 * then subscribes to the ad system's load-finished notice, and each notice calls refreshInfo.
 * refreshInfo downloads the record's "imgurl" and passes the result to showHalves. Both callbacks
 * hold the block only weakly, and the destructor unregisters it, so a late notice or download
 * never reaches a destroyed block.
 */
#include "app/MiniWebAppButton.h"

#include "Utilities/UIImage+Resize.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImage.h"

// Unregisters the block so the notification centre stops running its closure.
MiniWebAppButton::~MiniWebAppButton() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<MiniWebAppButton> MiniWebAppButton::create(CGRect frame) {
    auto button = std::make_shared<MiniWebAppButton>(frame);
    if (auto image = PlaceholderImages::imageNamed("home_block_app_double.png")) button->showHalves(*image);
    // A weak capture, so the registration does not keep the block alive.
    std::weak_ptr<MiniWebAppButton> weak = button;
    NSNotificationCenter::defaultCenter().addObserver(
        button.get(), PXAdSystem::kLoadFinishedNotification, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock()) self->refreshInfo();
        });
    return button;
}

void MiniWebAppButton::refreshInfo() {
    // An empty record keeps the picture the block shows.
    const auto url = PXAdSystem::system()->miniWebApp()["imgurl"].toText();
    if (!url || url->empty()) return;
    // The download may finish after the block is released; the weak pointer lets the callback
    // tell.
    std::weak_ptr<MiniWebAppButton> weak = sharedFrom(this);
    WebImageDownloader::shared().downloadImageWithURL(
        *url, WebImageLimits::tile(), [weak](Result<std::shared_ptr<const WebImage>> picture) {
            auto self = weak.lock();
            // A block that is gone drops the answer; a failed download keeps the old picture.
            if (!self || !picture || !*picture || !(*picture)->image) return;
            self->showHalves(*(*picture)->image);
        });
}

void MiniWebAppButton::showHalves(const UIImage& image) {
    auto halves = UIImageResize::split(image);
    // A split that gives anything but two pieces leaves the current images in place.
    if (halves.size() != 2) return;
    setNormalImage(halves[0]);
    setHighlightedImage(halves[1]);
}
