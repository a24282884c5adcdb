/*
 * Shows the placeholder at once, then asks the shared downloader for a thumbnail of the URL; an
 * empty URL leaves the placeholder.
 */
#include "content/ShopImageLoader.h"

#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImageView.h"

void ShopImageLoader::load(const std::shared_ptr<UIImageView>& imageView, const std::string& url,
    std::function<bool()> stillWanted) {
    imageView->setImage(PlaceholderImages::imageNamed(kPlaceholderName));
    if (url.empty()) return;
    std::weak_ptr<UIImageView> weakView = imageView;
    WebImageDownloader::shared().downloadImageWithURL(url, WebImageLimits::thumbnail(),
        [weakView, stillWanted = std::move(stillWanted)](Result<std::shared_ptr<const WebImage>> result) {
            auto view = weakView.lock();
            // The image is shown only if the view still exists, the load produced an image, and
            // stillWanted, when given, still returns true.
            if (!view || !result || !*result || (stillWanted && !stillWanted())) return;
            (*result)->showIn(*view);
        });
}
