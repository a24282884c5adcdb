/*
 * Shows an account network's authorization page in a web view and catches the redirect that
 * carries the answer. webViewShouldStartLoad passes every navigation to handleRedirect, which
 * hands recognised redirects to the matching client type and keeps them from loading. The client
 * reports back through loginSuccessWithClient, which starts an account read. A successful read
 * tells the delegate and closes the screen, while any failure shows a single alert whose button
 * closes it. m_readingUserInfo tracks the running read, so leaving, the alert or destruction can
 * cancel its request and dismiss its HUD.
 */
#include "sharing/ShareLoginViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIScrollView.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"
#include "sharing/PXSkin.h"
#include "sharing/ShareScreenStyle.h"

#include <cstdlib>

namespace {

/// The value after `key` up to the next "&" (or the end), percent-decoded.
std::string valueAfter(const std::string& url, const std::string& key) {
    // Finds the first occurrence of key anywhere in the URL. For "?code=" in x?code=a%20b&state=1
    // it gives "a b". Text that fails to decode comes back raw, and a missing key gives an empty
    // string.
    const auto at = url.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    const auto end = url.find('&', start);
    const std::string raw = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return PercentEncoding::decode(raw).value_or(raw);
}

} // namespace

ShareLoginViewController::ShareLoginViewController(std::shared_ptr<PXShareBaseClient> client)
    : UIViewController("ShareLoginViewController")
    , m_baseClient(std::move(client)) { }

std::shared_ptr<ShareLoginViewController> ShareLoginViewController::initWithShareClient(
    std::shared_ptr<PXShareBaseClient> client) {
    // Takes the login callbacks at once; viewDidLoad registers again, which also covers the plain
    // constructor.
    auto screen = std::make_shared<ShareLoginViewController>(std::move(client));
    if (screen->m_baseClient)
        screen->m_baseClient->setLoginDelegate(std::shared_ptr<PXShareBaseClientLoginDelegate>(
            screen, static_cast<PXShareBaseClientLoginDelegate*>(screen.get())));
    return screen;
}

ShareLoginViewController::~ShareLoginViewController() {
    // Stops any page still loading.
    if (m_loginWebView) m_loginWebView->stopLoading();
    // The HUD is the app's, not the screen's: it must not outlive the screen that showed it.
    if (m_readingUserInfo) {
        if (m_baseClient) m_baseClient->cancelShareRequest();
        ProgressHUD::dismiss();
    }
}

// Layout: a background pattern, a top bar with the back button at the left, and below it a
// transparent container holding the web view with a centred spinner.
void ShareLoginViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(ShareScreenStyle::cloud());
    ShareScreenStyle::addBackground(*root);
    m_navigationBarView = ShareScreenStyle::makeBar(screen.size.width);
    m_backButton = PXSkin::barButtonItemTitle(
        ShareScreenStyle::kBackTitle, [weak = std::weak_ptr(self())](UIControl&, UIEvent*) {
            if (auto screen = weak.lock()) screen->actionBack();
        });
    // Left-aligns the back button with an 8-point margin and centres it vertically in the 44-point
    // bar.
    m_backButton->setCenter(CGPointMake(8 + m_backButton->bounds().size.width / 2, kBarHeight / 2));
    m_navigationBarView->addSubview(m_backButton);
    m_webContainer
        = UIView::create(CGRectMake(0, kBarHeight, screen.size.width, screen.size.height - kBarHeight));
    // The screen's pattern shows around and under a page that paints no background of its own.
    m_webContainer->setBackgroundColor(UIColor::clearColor());
    m_loginWebView = std::make_shared<UIWebView>(m_webContainer->bounds());
    m_loginWebView->setBackgroundColor(UIColor::clearColor());
    m_loginWebView->scrollView()->setBackgroundColor(UIColor::clearColor());
    m_loginWebView->setDelegate(
        std::shared_ptr<UIWebViewDelegate>(self(), static_cast<UIWebViewDelegate*>(this)));
    m_webContainer->addSubview(m_loginWebView);
    m_spinner = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::Gray);
    m_spinner->setCenter(CGPointMake(screen.size.width / 2, m_webContainer->bounds().size.height / 2));
    m_spinner->setHidesWhenStopped(true);
    m_webContainer->addSubview(m_spinner);
    root->addSubview(m_webContainer);
    // The bar is added last so it stays above the web container.
    root->addSubview(m_navigationBarView);
    setView(root);
}

void ShareLoginViewController::viewDidLoad() {
    // Also for a screen made with the plain constructor: the page's answer must reach it.
    if (m_baseClient)
        m_baseClient->setLoginDelegate(std::shared_ptr<PXShareBaseClientLoginDelegate>(
            self(), static_cast<PXShareBaseClientLoginDelegate*>(this)));
    // The title button is made once; later loads only update its logo and text.
    if (!m_titleButton) {
        m_titleButton = ShareScreenStyle::makeTitleButton(CGRectMake(70, 2, 180, 40));
        m_titleButton->setCenter(CGPointMake(m_navigationBarView->bounds().size.width / 2, kBarHeight / 2));
        m_navigationBarView->addSubview(m_titleButton);
    }
    // The PXShareToTencentClient type gets a fixed logo and title; other clients supply their own,
    // and without a client both are empty.
    const bool tencent = dynamic_cast<PXShareToTencentClient*>(m_baseClient.get()) != nullptr;
    const std::string logo
        = tencent ? "logo_share_tencent" : (m_baseClient ? m_baseClient->logoImageName() : "");
    auto image = UIImage::imageNamed(logo);
    ShareScreenStyle::setTitleLogo(*m_titleButton, image);
    m_titleButton->setTitle(
        tencent ? kTencentTitle : (m_baseClient ? m_baseClient->platformName() : ""), UIControlStateNormal);
    // The kit's web view keeps no cookies between pages, so every login page starts a fresh
    // web session without a store to clear.
    m_webContainer->setHidden(false);
    m_spinner->setHidden(false);
    m_spinner->startAnimating();
    // An empty request URL leaves the page blank while the spinner keeps running.
    const std::string page = m_baseClient ? m_baseClient->oauthURLRequest() : std::string();
    if (!page.empty()) m_loginWebView->loadRequest(NSURLRequest {page});
}

void ShareLoginViewController::actionBack() {
    // Holds the screen alive while the delegate is told and the screen closes.
    auto keepAlive = self();
    // Leaving while the account is read ends the login unfinished, and says so.
    if (abandonUserInfo()) ProgressHUD::showErrorWithStatus(kLoginUnfinishedStatus);
    // Drops the client's login callbacks before reporting, so no later login answer reaches this
    // screen.
    if (m_baseClient) m_baseClient->setLoginDelegate({});
    // No opener takes over the closing here: the delegate hears of it and the screen closes.
    if (auto d = delegate()) d->loginTencentFinish(*this, m_loginSuccessed);
    closeScreen();
}

// Clearing the flag first makes a second call return false, so the unfinished status is shown only
// once. The client delegates naming this screen are dropped, so a late user-info answer is not
// delivered here.
bool ShareLoginViewController::abandonUserInfo() {
    if (!m_readingUserInfo) return false;
    m_readingUserInfo = false;
    if (m_baseClient) {
        m_baseClient->cancelShareRequest();
        m_baseClient->clearDelegatesOwnedBy(std::shared_ptr<const void>(self()));
    }
    ProgressHUD::dismiss();
    return true;
}

// A pushed screen pops its navigation controller and does nothing without one; a presented screen
// dismisses itself.
void ShareLoginViewController::closeScreen() {
    if (m_isPush) {
        if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
        return;
    }
    dismissViewControllerAnimated(true);
}

// Returns true when the URL was consumed and must not load. For PXShareClientSina, a URL the
// client rejects loads normally. An accepted URL with a code is consumed, and one whose error_code
// parses with atoi to kSinaRefusedCode closes the screen the way a back tap does.
bool ShareLoginViewController::handleRedirect(const std::string& url) {
    auto keepAlive = self();
    if (auto* sina = dynamic_cast<PXShareClientSina*>(m_baseClient.get())) {
        if (!sina->handleOAuthRedirect(url)) return false;
        // A code went to the client (or was refused as not ours): the page is not loaded.
        if (!valueAfter(url, "?code=").empty()) return true;
        const std::string error = valueAfter(url, "error_code=");
        if (!error.empty() && std::atoi(error.c_str()) == kSinaRefusedCode) {
            actionBack();
            return true;
        }
        // Anything else loads, so the person sees what the network answered.
        return false;
    }
    if (auto* tencent = dynamic_cast<PXShareToTencentClient*>(m_baseClient.get()))
        return tencent->handleOAuthRedirect(url);
    if (auto* renren = dynamic_cast<PXShareClientRenRen*>(m_baseClient.get())) {
        // The refusal matches only when everything after error_description= equals kRenRenRefusal
        // exactly.
        const auto at = url.find("error_description=");
        const bool refused = at != std::string::npos
            && url.substr(at + std::string("error_description=").size()) == kRenRenRefusal;
        // A URL the client does not take loads normally; every URL it takes is consumed.
        if (!renren->handleOAuthRedirect(url)) return false;
        // On refusal, the client's request and login callbacks are dropped, the client is released
        // and the screen is dismissed without telling the delegate.
        if (refused) {
            renren->cancelShareRequest();
            renren->setLoginDelegate({});
            m_baseClient.reset();
            dismissViewControllerAnimated(true);
        }
        return true;
    }
    return false;
}

bool ShareLoginViewController::webViewShouldStartLoad(
    UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) {
    // The redirect carries the login: it is read here and never loaded.
    return !handleRedirect(request.url);
}

void ShareLoginViewController::webViewDidStartLoad(UIWebView&) {
    m_spinner->setHidden(false);
    m_spinner->startAnimating();
}

void ShareLoginViewController::webViewDidFinishLoad(UIWebView&) {
    m_spinner->stopAnimating();
}

void ShareLoginViewController::webViewDidFailLoad(UIWebView&, const Error& error) {
    m_spinner->stopAnimating();
    // Cancelled loads are ignored. Other failures raise an alert only when the network is
    // unusable, and its empty domain is replaced by the offline texts.
    if (error.code == UIWebView::kErrorCancelled) return;
    if (!Net_Interface::isNetworkCanUse(false)) showFailureAlert({});
}

// Marks the read as running before starting it, so back, the alert or destruction know to cancel
// it and dismiss the HUD.
void ShareLoginViewController::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    ProgressHUD::showWithStatus(kUserInfoStatus);
    m_readingUserInfo = true;
    client.setUserInfoDelgate(std::shared_ptr<PXShareBaseClientUserInfoDelegate>(
        self(), static_cast<PXShareBaseClientUserInfoDelegate*>(this)));
    client.getCurrentUserInfo();
}

void ShareLoginViewController::getUserInfoSuccessWithClient(
    PXShareBaseClient& client, const Value& userInfo) {
    auto keepAlive = self();
    m_readingUserInfo = false;
    ProgressHUD::dismiss();
    // Success is recorded before the delegate hears of it, so actionBack reports it as true; a
    // pushed screen is not closed here.
    m_loginSuccessed = true;
    if (auto d = delegate()) d->shareLoginSuccessWithClient(client, userInfo);
    if (!m_isPush) actionBack();
}

void ShareLoginViewController::loginFailedWithClient(
    PXShareBaseClient&, const std::optional<PXShareError>& error) {
    // Only shows the alert; the screen stays open until the alert's button is pressed.
    m_loginSuccessed = false;
    showFailureAlert(error ? error->domain : std::string());
}

void ShareLoginViewController::getUserInfoFailWithClient(PXShareBaseClient&, const PXShareError& error) {
    m_readingUserInfo = false;
    ProgressHUD::dismiss();
    m_loginSuccessed = false;
    showFailureAlert(error.domain);
}

// At most one alert is shown at a time. Online, the error domain is the title with no message;
// offline, a localized tip title and no-network message are used instead.
void ShareLoginViewController::showFailureAlert(const std::string& domain) {
    if (failureAlert()) return;
    const bool online = Net_Interface::isNetworkCanUse(false);
    auto alert = UIAlertView::create(online ? domain : LocalizedStrings::text("GUI_TEXT_TIP_TITLE"),
        online ? std::string() : LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK"),
        std::shared_ptr<UIAlertViewDelegate>(self(), static_cast<UIAlertViewDelegate*>(this)),
        LocalizedStrings::text("GUI_TEXT_OK"));
    alert->show();
    m_alert = alert;
}

// The alert is held weakly, so a released or hidden alert reads as none.
std::shared_ptr<UIAlertView> ShareLoginViewController::failureAlert() const {
    auto alert = m_alert.lock();
    return alert && alert->isVisible() ? alert : nullptr;
}

// Whichever button is pressed, any running read is abandoned, the client's request and login
// callbacks are dropped, and the screen closes without telling the delegate.
void ShareLoginViewController::alertViewClickedButtonAtIndex(UIAlertView&, int) {
    auto keepAlive = self();
    abandonUserInfo();
    if (m_baseClient) {
        m_baseClient->cancelShareRequest();
        m_baseClient->setLoginDelegate({});
    }
    closeScreen();
}
