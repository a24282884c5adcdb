#pragma once

#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWebView.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/ShareViewControllerDelegate.h"

#include <memory>

class ShareLoginViewController;
class UIActivityIndicatorView;
class UIButton;

/// The web login of an account client: the network's authorization page in a web view. Only
/// the client's own redirect address with the state of this page's request is taken as the
/// answer; its code or token goes to the client, which finishes the login and reads the
/// account. The screen then closes itself. Owns its client; main queue only.
class ShareLoginViewController : public UIViewController,
                                 public PXShareBaseClientLoginDelegate,
                                 public PXShareBaseClientUserInfoDelegate,
                                 public UIWebViewDelegate,
                                 public UIAlertViewDelegate {
public:
    static constexpr double kBarHeight = 44;
    static constexpr int kSinaRefusedCode = 21330;
    static constexpr const char* kRenRenRefusal = "The+end-user+denied+logon.";
    static constexpr const char* kTencentTitle = "登录授权";
    static constexpr const char* kUserInfoStatus = "正在获取用户信息";
    /// Shown when the screen is left while the account is still being read.
    static constexpr const char* kLoginUnfinishedStatus = "登录未完成";

    /// Takes the client's login callbacks once its view loads; initWithShareClient at once.
    explicit ShareLoginViewController(std::shared_ptr<PXShareBaseClient> client);
    static std::shared_ptr<ShareLoginViewController> initWithShareClient(
        std::shared_ptr<PXShareBaseClient> client);
    ~ShareLoginViewController() override;

    std::shared_ptr<ShareLoginViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareLoginViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    bool isPush() const { return m_isPush; }
    void setIsPush(bool push) { m_isPush = push; }
    bool loginSuccessed() const { return m_loginSuccessed; }
    const std::shared_ptr<PXShareBaseClient>& baseClient() const { return m_baseClient; }

    void loadView() override;
    void viewDidLoad() override;
    void actionBack();

    // PXShareBaseClientLoginDelegate
    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override;
    // PXShareBaseClientUserInfoDelegate
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;
    // UIWebViewDelegate
    bool webViewShouldStartLoad(
        UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoad(UIWebView& webView, const Error& error) override;
    // UIAlertViewDelegate
    void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) override;

    const std::shared_ptr<UIWebView>& loginWebView() const { return m_loginWebView; }
    const std::shared_ptr<UIActivityIndicatorView>& loadActivityIndicatorView() const { return m_spinner; }
    const std::shared_ptr<UIButton>& titleButton() const { return m_titleButton; }
    /// The failure alert while it is up.
    std::shared_ptr<UIAlertView> failureAlert() const;

private:
    void closeScreen();
    /// Ends a running account read: its request, its HUD and its callbacks; true when one ran.
    bool abandonUserInfo();
    void showFailureAlert(const std::string& domain);
    bool handleRedirect(const std::string& url);
    std::shared_ptr<ShareLoginViewController> self() { return sharedFrom(this); }

    std::shared_ptr<PXShareBaseClient> m_baseClient;
    std::weak_ptr<ShareLoginViewControllerDelegate> m_delegate;
    bool m_loginSuccessed {false};
    bool m_readingUserInfo {false};
    bool m_isPush {false};
    std::shared_ptr<UIView> m_navigationBarView;
    std::shared_ptr<UIView> m_webContainer;
    std::shared_ptr<UIWebView> m_loginWebView;
    std::shared_ptr<UIActivityIndicatorView> m_spinner;
    std::shared_ptr<UIButton> m_titleButton;
    std::shared_ptr<UIButton> m_backButton;
    std::weak_ptr<UIAlertView> m_alert;
};
