#pragma once

#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWebView.h"

#include <functional>
#include <memory>
#include <string>

class PXWebView;
class PXWebViewController;
class UIActivityIndicatorView;
class UIAlertView;
class UIButton;

/// Told when the browser's close button is touched. The method is optional: a delegate that
/// does not answer it (respondsToDidTouchCloseButton() false) leaves the browser to close
/// itself. Held weakly.
class PXWebViewControllerDelegate {
public:
    virtual ~PXWebViewControllerDelegate() = default;
    virtual bool respondsToDidTouchCloseButton() const { return false; }
    virtual void didTouchCloseButtonWithViewController(PXWebViewController& controller) { }
};

/// The in-app browser for one address: a top bar with close, back, forward and refresh buttons
/// and a loading indicator over the app's web view. The buttons follow the web view's history;
/// a failed load while offline shows the system alert; the app's own links go to the handler
/// the program set. Presented modally inside a navigation
/// controller whose bar it hides. Main queue only.
class PXWebViewController : public UIViewController, public UIWebViewDelegate {
public:
    static constexpr double kTopBarHeight = 44;
    static constexpr const char* kAlertTitle = "提示";
    static constexpr const char* kAlertMessageKey = "GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK";
    static constexpr const char* kAlertButtonKey = "GUI_TEXT_OK";

    /// Follows a link of the app's own (an in-app screen) that a page asks for; answers whether
    /// it took the link, which then does not load.
    using AppLinkHandler = std::function<bool(PXWebViewController& browser, const std::string& url)>;
    /// Set by the program for every browser; without one such links go the web view's way.
    static void setAppLinkHandler(AppLinkHandler handler);

    explicit PXWebViewController(std::string urlString = {});
    static std::shared_ptr<PXWebViewController> initWithUrl(std::string urlString);

    std::shared_ptr<PXWebViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PXWebViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    const std::function<void()>& webViewPressCalback() const { return m_webViewPressCalback; }
    void setWebViewPressCalback(std::function<void()> callback) {
        m_webViewPressCalback = std::move(callback);
    }
    const std::string& urlString() const { return m_urlString; }
    void setUrlString(std::string url) { m_urlString = std::move(url); }

    void loadView() override;
    void viewDidLoad() override;

    // Button actions.
    /// Close: through the delegate when it answers, else the browser dismisses itself.
    void actionBack();
    void actionRetreat();
    void actionForward();
    void actionRefresh();

    bool webViewShouldStartLoad(
        UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoad(UIWebView& webView, const Error& error) override;

    std::shared_ptr<PXWebView> webView() const { return m_webView; }
    std::shared_ptr<UIButton> btnClose() const { return m_btnClose; }
    std::shared_ptr<UIButton> btnGoBack() const { return m_btnGoBack; }
    std::shared_ptr<UIButton> btnGoForward() const { return m_btnGoForward; }
    std::shared_ptr<UIButton> btnRefresh() const { return m_btnRefresh; }
    std::shared_ptr<UIActivityIndicatorView> indicatorView() const { return m_indicatorView; }
    /// The offline alert last shown, while it is up.
    std::shared_ptr<UIAlertView> offlineAlert() const;

private:
    void updateButtons();
    std::shared_ptr<UIButton> makeButton(
        const char* title, const std::string& imageName, CGRect frame, void (PXWebViewController::*action)());

    std::string m_urlString;
    std::weak_ptr<PXWebViewControllerDelegate> m_delegate;
    std::function<void()> m_webViewPressCalback;
    std::shared_ptr<PXWebView> m_webView;
    std::shared_ptr<UIButton> m_btnClose;
    std::shared_ptr<UIButton> m_btnGoBack;
    std::shared_ptr<UIButton> m_btnGoForward;
    std::shared_ptr<UIButton> m_btnRefresh;
    std::shared_ptr<UIActivityIndicatorView> m_indicatorView;
    std::weak_ptr<UIAlertView> m_offlineAlert;
};
