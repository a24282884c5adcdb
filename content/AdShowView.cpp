/*
 * Shows one ad record in a tile and acts on it when tapped. refresh asks PXAdSystem for the
 * placement's record; bundle records show and become the shown record at once, while others wait
 * as pending in m_tempAdInfo while their picture downloads. A picture for the pending record fades
 * in, and that record becomes m_adInfo only when the fade ends. adViewController performs the
 * shown record's action through the installed Actions hooks.
 */
#include "content/AdShowView.h"

#include "Utilities/UIImage+Resize.h"
#include "content/AdWebLinks.h"
#include "content/KouDaiUtil.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/CAMediaTimingFunction.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kDomain = "ad-tile";
constexpr const char* kFadeKey = "adFade";

// The record's "action" values; a record without one is treated as AdActionBrowser, and any other
// value does nothing.
enum AdAction : int64_t {
    AdActionBrowser = 1,
    AdActionOpenLink = 2,
    AdActionOpenAppOrStore = 3,
    AdActionOpenAppOrBrowser = 4,
};

AdShowView::Actions& actions() {
    // Allocated once and never deleted, so no destructor runs for the hooks at exit.
    static AdShowView::Actions* installed = new AdShowView::Actions;
    return *installed;
}

std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

std::string lowered(std::string text) {
    // Each char goes through unsigned char, since std::tolower is undefined for negative values
    // other than EOF.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// A server-named bundle picture; names with folders are refused so they cannot reach other files.
std::shared_ptr<UIImage> bundleImage(const std::string& name) {
    if (!AdWebLinks::isPlainImageName(name)) {
        // An empty name is refused quietly; only a non-empty name that fails the check is logged.
        if (!name.empty()) logWarning(kDomain, "refused bundle image name from an ad record");
        return nullptr;
    }
    return UIImage::imageNamed(name);
}

bool openWithHandler(const std::string& url) {
    auto& application = UIApplication::sharedApplication();
    // A registered handler takes its own scheme; web and store links go to the system's opener
    // (the desktop's browser); any other link is refused.
    return !url.empty() && application.canOpenURL(url) && application.openURL(url);
}

} // namespace

void AdShowView::setActions(Actions installed) {
    actions() = std::move(installed);
}

std::shared_ptr<AdShowView> AdShowView::create(CGRect frame) {
    return std::make_shared<AdShowView>(frame);
}

const std::shared_ptr<UIImageView>& AdShowView::adView() {
    if (!m_adView) {
        m_adView = UIImageView::create(bounds());
        m_adView->setContentMode(UIViewContentMode::ScaleAspectFill);
        m_adView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        m_adView->setBackgroundColor(UIColor::clearColor());
        addSubview(m_adView);
    }
    return m_adView;
}

void AdShowView::setPosition(int position) {
    m_position = position;
    refresh();
}

void AdShowView::refresh() {
    ++m_refreshes;
    setAdInfo(PXAdSystem::system()->requestAdAt(m_position));
}

void AdShowView::setAdInfo(const Value& record) {
    if (!record.isDict()) return;
    if (record["default"].toBool())
        showBundleRecord(record);
    else
        downloadRecordImage(record);
}

void AdShowView::showBundleRecord(const Value& record) {
    // Bundle records become the shown record at once: there is no download and no fade.
    m_adInfo = record;
    auto block = std::dynamic_pointer_cast<AdShowViewBlock>(superview());
    const std::string doubleName = textOf(record["imageurl_double"]);
    if (block && !doubleName.empty()) {
        adView()->setImage(nullptr);
        if (auto image = bundleImage(doubleName)) {
            auto halves = UIImageResize::split(*image);
            // The block is updated only when the split gives exactly two halves; otherwise it
            // keeps its old images while the tile stays cleared.
            if (halves.size() == 2) block->setBlockImages(halves[0], halves[1]);
        }
        return;
    }
    adView()->setImage(maskImage(bundleImage(textOf(record["imgurl"]))));
    // The block's halves are cleared so an earlier double-width record no longer shows there.
    if (block) block->setBlockImages(nullptr, nullptr);
}

void AdShowView::downloadRecordImage(const Value& record) {
    // Only the pending record changes; the shown one stays until the new picture has faded in.
    m_tempAdInfo = record;
    std::string url = textOf(record["imageurl_double"]);
    // The double-width picture is preferred; the plain one is used only when that URL is empty.
    if (url.empty()) url = textOf(record["imgurl"]);
    const std::string id = textOf(record["id"]);
    std::weak_ptr<AdShowView> weakSelf = sharedFrom(this);
    WebImageDownloader::shared().downloadImageWithURL(
        url, WebImageLimits::tile(), [weakSelf, url, id](Result<std::shared_ptr<const WebImage>> picture) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (!picture || !*picture || !(*picture)->image) {
                logWarning(kDomain, "image download failed.....id" + id);
                return;
            }
            self->imageArrived(url, (*picture)->image);
        });
}

void AdShowView::imageArrived(const std::string& url, const std::shared_ptr<UIImage>& image) {
    const std::string doubleUrl = textOf(m_tempAdInfo.get("imageurl_double"));
    // A late answer for a record shown before the current one.
    if (url != textOf(m_tempAdInfo.get("imgurl")) && url != doubleUrl) return;
    auto fade = CABasicAnimation::animationWithKeyPath("opacity");
    fade->setFromValue(0.0);
    fade->setToValue(1.0);
    fade->setDuration(kFadeDuration);
    fade->setTimingFunction(CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    std::weak_ptr<AdShowView> weakSelf = sharedFrom(this);
    const Value shown = m_tempAdInfo;
    // The shown record is the copy taken now, not whatever is pending when the fade stops, so a
    // newer pending record cannot be marked shown by this fade. Until it stops, a tap acts on the
    // previous record.
    fade->onStop = [weakSelf, shown](bool) {
        if (auto self = weakSelf.lock()) self->m_adInfo = shown;
    };
    adView()->layer()->addAnimation(fade, kFadeKey);
    // Double width only when the URL that arrived is the record's non-empty imageurl_double.
    showImage(image, !doubleUrl.empty() && url == doubleUrl);
    UsageAnalytics::event("ad_show", textOf(shown["id"]));
}

void AdShowView::showImage(const std::shared_ptr<UIImage>& image, bool doubleWidth) {
    auto block = std::dynamic_pointer_cast<AdShowViewBlock>(superview());
    if (block && doubleWidth) {
        adView()->setImage(nullptr);
        auto halves = UIImageResize::split(*image);
        if (halves.size() == 2) block->setBlockImages(halves[0], halves[1]);
        return;
    }
    adView()->setImage(maskImage(image));
    if (block) block->setBlockImages(nullptr, nullptr);
}

std::shared_ptr<UIImage> AdShowView::maskImage(const std::shared_ptr<UIImage>& image) {
    if (!image) return nullptr;
    auto mask = UIImage::imageNamed(kMaskImageName);
    if (!mask) return image;
    const CGSize size = mask->size();
    auto sized = image->size() == size ? image : UIImageResize::resizedImageToSize(*image, size);
    if (!sized) return image;
    UIGraphicsBeginImageContextWithOptions(size, false, mask->scale());
    sized->drawInRect(CGRect {{0, 0}, size});
    // DestinationIn keeps the picture's pixels only where the mask drawn next is opaque, cutting
    // it to the mask's shape.
    if (auto context = UIGraphicsGetCurrentContext()) context->setBlendMode(CGBlendMode::DestinationIn);
    mask->drawInRect(CGRect {{0, 0}, size});
    auto masked = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return masked ? masked : image;
}

std::shared_ptr<UIViewController> AdShowView::adViewController() {
    // Without a shown record a tap does nothing and returns no browser.
    if (!m_adInfo.isDict()) return nullptr;
    const Value record = m_adInfo;
    // Pocket ads also send user info, but only on placement 3 or the home placement.
    if (record["is_pocket_ad"].toInteger() == 1 && (m_position == 3 || m_position == kPositionHome))
        KouDaiUtil::sendUserInfoForApp(1, m_position);
    std::shared_ptr<UIViewController> browser;
    performAdAction(record, browser);
    UsageAnalytics::event("ad_enter", textOf(record["id"]));
    // The ad system is told of the tap after the action, and a block_click tracking URL is
    // reported when the record has one.
    PXAdSystem::system()->markAd(record);
    if (const std::string click = textOf(record["block_click"]); !click.empty())
        PXAdSystem::system()->statisticsWithUrl(click);
    return browser;
}

void AdShowView::performAdAction(const Value& record, std::shared_ptr<UIViewController>& browser) {
    const Value* action = record.find("action");
    const int64_t kind = action ? action->toInteger() : AdActionBrowser;
    auto makeBrowser = [&] {
        if (actions().makeBrowser) browser = actions().makeBrowser(record);
    };
    const std::string link = textOf(record["linkurl"]);
    switch (kind) {
    case AdActionBrowser:
        makeBrowser();
        break;
    case AdActionOpenLink:
        openWithHandler(link);
        break;
    case AdActionOpenAppOrStore: {
        // When the link opens nothing, the record's App Store id is tried; with no id or no hook
        // nothing happens.
        if (openWithHandler(link)) break;
        const std::string store = textOf(record["appstoreid"]);
        if (!store.empty() && actions().openAppInStore) actions().openAppInStore(store);
        break;
    }
    case AdActionOpenAppOrBrowser: {
        const std::string scheme = lowered(textOf(record["appid"]));
        if (scheme.empty() || !openWithHandler(scheme + "://")) makeBrowser();
        break;
    }
    default:
        break;
    }
}
