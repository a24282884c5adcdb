#include "ui/PXWebView.h"

#include "kit/foundation/AsciiText.h"
#include "kit/foundation/HostName.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSURL.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

#include <cmath>

namespace {

// Centred on whole points: half a point more on an axis where the placeholder's size is odd.
double centreOn(double length, double size) {
    return std::floor(length / 2) + (std::fmod(size, 2) == 1 ? 0.5 : 0);
}

} // namespace

PXWebView::PXWebView(CGRect frame)
    : UIWebView(frame) { }

std::shared_ptr<PXWebView> PXWebView::create(CGRect frame) {
    auto view = std::make_shared<PXWebView>(frame);
    view->initView();
    return view;
}

void PXWebView::initView() {
    auto self = sharedFrom(this);
    UIWebView::setDelegate(std::shared_ptr<UIWebViewDelegate>(self, static_cast<UIWebViewDelegate*>(this)));

    const CGSize size = bounds().size;
    m_noWiFiTipsView = UIView::create(CGRectMake(0, 0, kTipsWidth, kTipsHeight));
    m_noWiFiTipsView->setCenter(
        CGPointMake(centreOn(size.width, kTipsWidth), centreOn(size.height, kTipsHeight)));
    m_noWiFiTipsView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
        | UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin
        | UIViewAutoresizingFlexibleBottomMargin);
    m_noWiFiTipsView->setHidden(true);
    auto icon = UIImageView::create(CGRectMake(94, 20, 73, 125));
    icon->setImage(PlaceholderImages::imageNamed(kTipsImageName));
    m_noWiFiTipsView->addSubview(icon);
    auto label = UILabel::create(CGRectMake(27, 149, 208, 20));
    label->setFont(UIFont::boldSystemFontOfSize(16));
    label->setBackgroundColor(UIColor::clearColor());
    label->setTextAlignment(UITextAlignment::Center);
    label->setText(kTipsText);
    m_noWiFiTipsView->addSubview(label);
    addSubview(m_noWiFiTipsView);
}

void PXWebView::setDelegate(std::weak_ptr<UIWebViewDelegate> delegate) {
    m_copyDelegate = std::move(delegate);
}

bool PXWebView::isStoreWebLink(const std::string& url) {
    const std::string host = asciiLowercase(AppSettings::stringForKey(kStoreWebHostSetting));
    if (host.empty()) return false;
    auto parsed = NSURL::URLWithString(url);
    return parsed && asciiLowercase(parsed->host()) == host;
}

bool PXWebView::webViewShouldStartLoad(
    UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) {
    if (auto owner = copyDelegate(); owner && !owner->webViewShouldStartLoad(webView, request, type))
        return false;
    auto& application = UIApplication::sharedApplication();
    const std::string& url = request.url;
    if (isStoreWebLink(url) && application.canOpenURL(url)) {
        application.openURL(url);
        return false;
    }
    // The scheme exactly as written: "HTTP" is not "http" here.
    const std::string_view scheme = writtenUrlScheme(url);
    if (scheme == "http" || scheme == "https") {
        // A host browsers would refuse (one that reads as another) loads nothing; the person is told.
        auto host = HostName::withAsciiHost(url);
        if (host) return true;
        logWarning("web", "page link refused: " + host.error().message);
        application.noticeCannotOpenURL(url);
        return false;
    }
    if (scheme == "file") return true;
    // Another app's link goes to the system only through a handler registered for its scheme.
    if (application.canOpenURL(url)) {
        application.openURL(url);
        return false;
    }
    return true;
}

void PXWebView::webViewDidStartLoad(UIWebView& webView) {
    m_noWiFiTipsView->setHidden(true);
    if (auto owner = copyDelegate()) owner->webViewDidStartLoad(webView);
}

void PXWebView::webViewDidFinishLoad(UIWebView& webView) {
    m_noWiFiTipsView->setHidden(true);
    if (auto owner = copyDelegate()) owner->webViewDidFinishLoad(webView);
}

void PXWebView::webViewDidFailLoad(UIWebView& webView, const Error& error) {
    // Only when nothing is shown yet: a failed link keeps the page it started from. A server
    // that refuses or answers with an error leaves the page as blank as no network does.
    if (request().url.empty() && error.code != UIWebView::kErrorCancelled) {
        m_noWiFiTipsView->setHidden(false);
        bringSubviewToFront(m_noWiFiTipsView.get());
    }
    if (auto owner = copyDelegate()) owner->webViewDidFailLoad(webView, error);
}
