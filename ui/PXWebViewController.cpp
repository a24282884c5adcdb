/*
 * Builds the in-app browser: loadView lays a top bar of four buttons and a loading indicator over
 * a PXWebView and makes this controller that view's owner delegate. PXWebView asks this controller
 * first whether a load may start, and passes every later load event on to it. viewDidLoad then
 * loads m_urlString, so the address must be set before the view loads. Each load event refreshes
 * the back and forward buttons from the web view's history and starts or stops the indicator; a
 * failed load with no network shows an alert, kept weakly for offlineAlert. One function-local
 * static holds the app-link handler for every browser.
 */
#include "ui/PXWebViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXWebView.h"
#include "ui/Palette.h"

namespace {

// Width of each bar button; each button's height is the bar's, kTopBarHeight.
constexpr double kButtonWidth = 56;

// A function-local static, so it exists before any browser is built and is shared by all of them;
// setAppLinkHandler writes it and webViewShouldStartLoad reads it.
PXWebViewController::AppLinkHandler& appLinkHandler() {
    static PXWebViewController::AppLinkHandler handler;
    return handler;
}

} // namespace

void PXWebViewController::setAppLinkHandler(AppLinkHandler handler) {
    appLinkHandler() = std::move(handler);
}

PXWebViewController::PXWebViewController(std::string urlString)
    : UIViewController("PXWebViewController")
    , m_urlString(std::move(urlString)) { }

std::shared_ptr<PXWebViewController> PXWebViewController::initWithUrl(std::string urlString) {
    return std::make_shared<PXWebViewController>(std::move(urlString));
}

// Uses the named image when it loads, plus the "_disabled" variant for the disabled state when
// that exists (e.g. "btn_web_back" and "btn_web_back_disabled"); without the image it shows the
// text title in white, dimmed to 0.35 alpha when disabled.
std::shared_ptr<UIButton> PXWebViewController::makeButton(
    const char* title, const std::string& imageName, CGRect frame, void (PXWebViewController::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    if (auto image = UIImage::imageNamed(imageName)) {
        button->setImage(image, UIControlStateNormal);
        if (auto faded = UIImage::imageNamed(imageName + "_disabled"))
            button->setImage(faded, UIControlStateDisabled);
    } else {
        button->setTitle(title, UIControlStateNormal);
        button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        button->setTitleColor(UIColor::colorWithWhite(1, 0.35), UIControlStateDisabled);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    }
    // The handler holds the controller weakly, so the button, which lives in this controller's
    // view, makes no cycle, and a touch after the controller is gone does nothing; sharedFrom
    // needs the controller to be owned by a shared_ptr, as initWithUrl makes it.
    std::weak_ptr<UIViewController> weak = sharedFrom(this);
    button->addTarget(
        this,
        [weak, action](UIControl&, UIEvent*) {
            // Calls the member passed in, e.g. &PXWebViewController::actionRefresh, on the locked
            // controller.
            if (auto self = std::static_pointer_cast<PXWebViewController>(weak.lock())) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    return button;
}

void PXWebViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(UIColor::whiteColor());
    const double width = screen.size.width;

    auto bar = UIView::create(CGRectMake(0, 0, width, kTopBarHeight));
    bar->setBackgroundColor(Palette::ink());
    if (auto barImage = UIImage::imageNamed("bg_navigationbar")) {
        auto background = UIImageView::create(bar->bounds());
        background->setImage(barImage);
        background->setContentMode(UIViewContentMode::ScaleToFill);
        background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
        bar->addSubview(background);
    }
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // On a 320-point screen: close spans 4–60, back 74–130 (160 - 56 - 30), forward 190–246,
    // refresh 260–316, and the indicator is centred at 160 between back and forward.
    m_btnClose = makeButton("关闭", "btn_web_close", CGRectMake(4, 0, kButtonWidth, kTopBarHeight),
        &PXWebViewController::actionBack);
    m_btnGoBack = makeButton("后退", "btn_web_back",
        CGRectMake(width / 2 - kButtonWidth - 30, 0, kButtonWidth, kTopBarHeight),
        &PXWebViewController::actionRetreat);
    m_btnGoForward = makeButton("前进", "btn_web_forward",
        CGRectMake(width / 2 + 30, 0, kButtonWidth, kTopBarHeight), &PXWebViewController::actionForward);
    m_btnRefresh = makeButton("刷新", "btn_web_refresh",
        CGRectMake(width - kButtonWidth - 4, 0, kButtonWidth, kTopBarHeight),
        &PXWebViewController::actionRefresh);
    // Flexible margins on both sides keep back, forward and the indicator around the centre as the
    // bar widens; refresh has only a flexible left margin, so it stays at the right edge.
    m_btnGoBack->setAutoresizingMask(
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    m_btnGoForward->setAutoresizingMask(
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    m_btnRefresh->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin);
    m_indicatorView = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::White);
    m_indicatorView->setCenter(CGPointMake(width / 2, kTopBarHeight / 2));
    m_indicatorView->setAutoresizingMask(
        UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin);
    m_indicatorView->setHidesWhenStopped(true);
    for (const auto& view : std::initializer_list<std::shared_ptr<UIView>> {
             m_btnClose, m_btnGoBack, m_btnGoForward, m_btnRefresh, m_indicatorView})
        bar->addSubview(view);

    m_webView = PXWebView::create(CGRectMake(0, kTopBarHeight, width, screen.size.height - kTopBarHeight));
    m_webView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto self = sharedFrom(this);
    // Registers this controller as PXWebView's owner delegate; PXWebView holds it weakly and
    // remains its own kit delegate.
    m_webView->setDelegate(std::shared_ptr<UIWebViewDelegate>(self, static_cast<UIWebViewDelegate*>(this)));
    root->addSubview(m_webView);
    // Added after the web view, so the bar draws above it.
    root->addSubview(bar);
    setView(root);
    // Sets the back and forward buttons from the new web view's history before any page loads.
    updateButtons();
}

void PXWebViewController::viewDidLoad() {
    // Hides the navigation controller's own bar, since this top bar takes its place.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, false);
    // Loads m_urlString as it stands now; a later setUrlString does not reload.
    m_webView->loadRequest(NSURLRequest {m_urlString});
}

void PXWebViewController::actionBack() {
    // Keeps the controller alive while the delegate or the dismissal may drop its last owner, so
    // the method ends on a live object.
    auto keepAlive = sharedFrom(this);
    // When the delegate is gone or does not answer the close method, the browser dismisses itself
    // with animation.
    if (auto d = delegate(); d && d->respondsToDidTouchCloseButton()) {
        d->didTouchCloseButtonWithViewController(*this);
        return;
    }
    dismissViewControllerAnimated(true);
}

void PXWebViewController::actionRetreat() {
    m_webView->goBack();
}

void PXWebViewController::actionForward() {
    m_webView->goForward();
}

void PXWebViewController::actionRefresh() {
    m_webView->reload();
}

void PXWebViewController::updateButtons() {
    m_btnGoBack->setEnabled(m_webView->canGoBack());
    m_btnGoForward->setEnabled(m_webView->canGoForward());
}

bool PXWebViewController::webViewShouldStartLoad(
    UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) {
    auto keepAlive = sharedFrom(this); // an app link may close the browser
    // The owner's callback runs on every navigation request, before the app-link check.
    if (m_webViewPressCalback) m_webViewPressCalback();
    updateButtons();
    // A copy, so a handler that calls setAppLinkHandler while it runs does not destroy the
    // function being called.
    const auto handler = appLinkHandler();
    // Returns false, cancelling the load, only when a handler exists and takes the link; PXWebView
    // then returns false without its own checks.
    return !(handler && handler(*this, request.url));
}

void PXWebViewController::webViewDidStartLoad(UIWebView&) {
    m_indicatorView->setHidden(false);
    m_indicatorView->startAnimating();
    updateButtons();
}

void PXWebViewController::webViewDidFinishLoad(UIWebView&) {
    m_indicatorView->stopAnimating();
    m_indicatorView->setHidden(true);
    updateButtons();
}

void PXWebViewController::webViewDidFailLoad(UIWebView&, const Error&) {
    m_indicatorView->stopAnimating();
    m_indicatorView->setHidden(true);
    // Only when the network check fails; other failures leave PXWebView's placeholder as the only
    // sign.
    if (!Net_Interface::isNetworkCanUse(false)) {
        auto alert = UIAlertView::create(kAlertTitle, LocalizedStrings::text(kAlertMessageKey), {},
            LocalizedStrings::text(kAlertButtonKey));
        alert->show();
        // Held weakly, so this controller never keeps a closed alert alive.
        m_offlineAlert = alert;
    }
    updateButtons();
}

// Null when no alert was shown, it has been destroyed, or it is no longer visible.
std::shared_ptr<UIAlertView> PXWebViewController::offlineAlert() const {
    auto alert = m_offlineAlert.lock();
    return alert && alert->isVisible() ? alert : nullptr;
}
