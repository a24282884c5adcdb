#pragma once

#include "sharing/PXShareBaseClient.h"

#include <functional>
#include <memory>
#include <optional>

class UIViewController;

/// Logs an account client in for the settings and about screens, as the share façade does: the
/// network's own app first (single sign-on); when that cannot run, or a Sina Weibo or RenRen
/// sign-on fails, the web login screen the app installs takes over. The login completion gets
/// (error, web login used); the user-info completion gets the error of reading the account, or
/// none once it is read. A cancelled login calls nothing. Owned by the screen that logs in;
/// main queue only.
class AccountLogin : public PXShareBaseClientLoginDelegate,
                     public PXShareBaseClientUserInfoDelegate,
                     public std::enable_shared_from_this<AccountLogin> {
public:
    using LoginComplete = std::function<void(const std::optional<PXShareError>& error, bool webLogin)>;
    using UserInfoComplete = std::function<void(const std::optional<PXShareError>& error)>;
    /// Presents the web login of the client over the screen; `done` gets the outcome (true:
    /// logged in and the account read).
    using WebLoginPresenter = std::function<void(std::shared_ptr<PXShareBaseClient> client,
        UIViewController& over, std::function<void(bool loggedIn)> done)>;

    static std::shared_ptr<AccountLogin> create(std::weak_ptr<UIViewController> screen);
    /// The app installs the web login screen here; without one the web login reports a failure.
    static void setWebLoginPresenter(WebLoginPresenter presenter);

    void loginToClient(std::shared_ptr<PXShareBaseClient> client, LoginComplete loginComplete,
        UserInfoComplete userInfoComplete);

    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override;
    void loginCanceledWithClient(PXShareBaseClient& client) override;
    void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) override;
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;

private:
    explicit AccountLogin(std::weak_ptr<UIViewController> screen)
        : m_screen(std::move(screen)) { }
    void startWebLogin();

    std::weak_ptr<UIViewController> m_screen;
    std::shared_ptr<PXShareBaseClient> m_client;
    LoginComplete m_loginComplete;
    UserInfoComplete m_userInfoComplete;
};
