#include "content/PXDefaultView.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSURL.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sys/stat.h>

namespace {

constexpr unsigned kFlexibleAll = UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleWidth
    | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin
    | UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleBottomMargin;

std::mutex s_sourcesMutex;
PXDefaultView::AdSources s_sources;

std::mutex s_launchImageMutex;
std::string s_launchImageKey;
std::weak_ptr<UIImage> s_launchImage;

PXDefaultView::AdSources adSources() {
    std::lock_guard lock(s_sourcesMutex);
    return s_sources;
}

} // namespace

std::shared_ptr<UIImage> PXDefaultView::launchImage() {
    // The tall screen takes the tall launch image.
    const bool tall = UIScreen::mainScreen().isTall();
    auto path = NSBundle::mainBundle()->pathForResource(tall ? "Default-568h@2x" : "Default", "png");
    if (!path) return nullptr;
    // The window shows the launch image before the app launches, and the cover shows it again:
    // while the first one is held, the cover takes it instead of reading the file once more.
    struct stat info { };
    if (::stat(path->c_str(), &info) != 0) return nullptr;
    const std::string key = *path + '\n' + std::to_string(info.st_size) + ':'
        + std::to_string(info.st_mtim.tv_sec) + '.' + std::to_string(info.st_mtim.tv_nsec);
    {
        std::lock_guard lock(s_launchImageMutex);
        if (s_launchImageKey == key)
            if (auto held = s_launchImage.lock()) return held;
    }
    auto image = UIImage::imageWithContentsOfFile(*path);
    std::lock_guard lock(s_launchImageMutex);
    s_launchImageKey = key;
    s_launchImage = image;
    return image;
}

void PXDefaultView::setAdSources(AdSources sources) {
    std::lock_guard lock(s_sourcesMutex);
    s_sources = std::move(sources);
}

std::shared_ptr<PXDefaultView> PXDefaultView::defaultView() {
    auto cover = std::make_shared<PXDefaultView>(CGRect {{0, 0}, {320, 480}});
    cover->setUp();
    return cover;
}

PXDefaultView::PXDefaultView(CGRect frame)
    : UIView(frame) { }

PXDefaultView::~PXDefaultView() {
    if (m_hideTimer) m_hideTimer->cancel();
}

double PXDefaultView::hideDelayForTimeout(const Value& timeout) {
    double seconds = timeout.toDouble();
    // A server's timeout must not hold the app at launch: NaN and small values read as 1.
    if (std::isnan(seconds) || seconds < 1) seconds = 1;
    return std::min(seconds, kMaxAdTimeout) + 1;
}

void PXDefaultView::setUp() {
    setAutoresizingMask(kFlexibleAll);
    setContentMode(UIViewContentMode::ScaleAspectFill);
    setAutoresizesSubviews(true);

    m_defaultView = UIImageView::create(bounds());
    m_defaultView->setImage(launchImage());
    m_defaultView->setContentMode(UIViewContentMode::ScaleAspectFill);
    m_defaultView->setAutoresizingMask(kFlexibleAll);
    addSubview(m_defaultView);

    AdSources sources = adSources();
    if (!sources.launchAdRecord || !sources.loadCachedImage) return;
    Value record = sources.launchAdRecord();
    auto pic = record["pic"].toText();
    if (!pic || pic->empty()) return;
    auto url = NSURL::URLWithString(*pic);
    if (!url) return;

    // Weak: the window holds the cover, and the cover its timer; a picture that comes after the
    // cover has gone finds nobody.
    std::weak_ptr<PXDefaultView> weak = sharedFrom(this);
    m_waitingForAdPicture = true;
    sources.loadCachedImage(url->absoluteString(), [weak](std::shared_ptr<UIImage> picture) {
        if (auto self = weak.lock()) self->adPictureArrived(std::move(picture));
    });
    // The ad's time runs from now, however long its picture takes.
    m_hideTimer = DispatchQueue::main()->after(hideDelayForTimeout(record["timeout"]), [weak] {
        if (auto self = weak.lock()) self->adTimeEnded();
    });
}

void PXDefaultView::adPictureArrived(std::shared_ptr<UIImage> picture) {
    if (!m_waitingForAdPicture) return;
    m_waitingForAdPicture = false;
    if (m_hiding) return;
    if (!picture || picture->size().width <= 0) {
        // No ad after all: the cover goes as it goes without one (once it is shown).
        if (m_hideTimer) m_hideTimer->cancel();
        if (superview()) hideAnimation();
        return;
    }
    m_adView = UIImageView::create(CGRect {});
    m_adView->setImage(std::move(picture));
    m_adView->setContentMode(UIViewContentMode::ScaleAspectFill);
    m_adView->setAutoresizingMask(UIViewAutoresizingFlexibleBottomMargin);
    m_adView->setAlpha(0);
    addSubview(m_adView);
    setAdViewBottom();
    if (superview()) fadeInAd();
}

void PXDefaultView::fadeInAd() {
    auto adView = m_adView;
    UIView::animateWithDuration(
        kFadeDuration, 0, UIViewAnimationOptionCurveEaseInOut, [adView] { adView->setAlpha(1); });
}

void PXDefaultView::showInWindow(const std::shared_ptr<UIView>& window) {
    UIView::setFrame(window->bounds());
    setAdViewBottom();
    window->addSubview(sharedFrom(this));
    if (m_adView)
        fadeInAd();
    else if (!m_waitingForAdPicture)
        hideAnimation();
}

void PXDefaultView::adTimeEnded() {
    if (m_hiding) return;
    NSNotificationCenter::defaultCenter().postNotificationName(PXDefaultView_willHide);
    hideAnimation();
}

void PXDefaultView::hideAnimation() {
    if (m_hiding) return;
    m_hiding = true;
    // The screen under a fading cover is the one the user sees: it takes the touches.
    setUserInteractionEnabled(false);
    std::shared_ptr<PXDefaultView> self = sharedFrom(this);
    UIView::animateWithDuration(
        kFadeDuration, 0, UIViewAnimationOptionCurveEaseInOut, [self] { self->setAlpha(0); },
        [self](bool) { self->removeDefaultView(); });
}

void PXDefaultView::removeDefaultView() {
    auto keepAlive = shared_from_this();
    removeFromSuperview();
    if (m_posted) return;
    m_posted = true;
    NSNotificationCenter::defaultCenter().postNotificationName(PXDefaultView_isHidden);
}

void PXDefaultView::setAdViewBottom() {
    if (!m_adView || !m_adView->image()) return;
    CGSize picture = m_adView->image()->size();
    if (picture.width <= 0) return;
    CGRect area = bounds();
    double height = picture.height * area.size.width / picture.width;
    m_adView->setFrame(CGRect {{0, area.size.height - height}, {area.size.width, height}});
}

void PXDefaultView::setFrame(CGRect frame) {
    UIView::setFrame(frame);
    setAdViewBottom();
}

void PXDefaultView::layoutSubviews() {
    setAdViewBottom();
}
