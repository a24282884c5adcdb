/*
 * Runs a client login in two stages, the login and then the reading of the account, and reports
 * each stage through the completions stored by loginToClient. When the single sign-on fails or the
 * network's app cannot be opened, the process-wide presenter hook takes over with the web login.
 * Delegate methods hold a strong reference to this object while they run, so a completion that
 * drops the owner's reference cannot destroy it mid-call.
 */
#include "services/AccountLogin.h"

#include "kit/uikit/UIViewController.h"
#include "services/NetworkCheck.h"

namespace {

constexpr int kQzone = 0;
constexpr int kTencentWeibo = 1;

// One function-local hook shared by every AccountLogin; setWebLoginPresenter replaces it for all
// of them.
AccountLogin::WebLoginPresenter& presenter() {
    static AccountLogin::WebLoginPresenter hook;
    return hook;
}

} // namespace

std::shared_ptr<AccountLogin> AccountLogin::create(std::weak_ptr<UIViewController> screen) {
    return std::shared_ptr<AccountLogin>(new AccountLogin(std::move(screen)));
}

void AccountLogin::setWebLoginPresenter(WebLoginPresenter hook) {
    presenter() = std::move(hook);
}

void AccountLogin::loginToClient(std::shared_ptr<PXShareBaseClient> client, LoginComplete loginComplete,
    UserInfoComplete userInfoComplete) {
    // A null client is ignored without calling either completion. The client receives weak
    // references as its delegates, so it does not keep this object alive.
    if (!client) return;
    m_client = std::move(client);
    m_loginComplete = std::move(loginComplete);
    m_userInfoComplete = std::move(userInfoComplete);
    m_client->setLoginDelegate(weak_from_this());
    m_client->setUserInfoDelgate(weak_from_this());
    m_client->loginBySSO();
}

void AccountLogin::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    auto keepAlive = shared_from_this();
    if (m_loginComplete) m_loginComplete(std::nullopt, false);
    client.getCurrentUserInfo();
}

void AccountLogin::loginFailedWithClient(
    PXShareBaseClient& client, const std::optional<PXShareError>& error) {
    auto keepAlive = shared_from_this();
    // Types 0 and 1 report the failure to the login completion and stop; other types go on to the
    // web login.
    if (client.type() == kQzone || client.type() == kTencentWeibo) {
        if (m_loginComplete) m_loginComplete(error, false);
        return;
    }
    startWebLogin();
}

void AccountLogin::loginCanceledWithClient(PXShareBaseClient&) { }

void AccountLogin::applicationDidFailedOpenSSOClient(PXShareBaseClient&) {
    auto keepAlive = shared_from_this();
    startWebLogin();
}

void AccountLogin::getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value&) {
    auto keepAlive = shared_from_this();
    client.logOutSSO();
    if (m_userInfoComplete) m_userInfoComplete(std::nullopt);
}

void AccountLogin::getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) {
    auto keepAlive = shared_from_this();
    client.logOutSSO();
    if (m_userInfoComplete) m_userInfoComplete(error);
}

void AccountLogin::startWebLogin() {
    // The login completion learns of the web login before the checks below run, so it is told even
    // when a missing screen or network stops the web login from starting. In that case no further
    // completion follows.
    if (m_loginComplete) m_loginComplete(std::nullopt, true);
    auto screen = m_screen.lock();
    if (!screen || !NetworkCheck::isNetworkCanUse(false)) return;
    if (!presenter()) {
        if (m_userInfoComplete) m_userInfoComplete(PXShareError {"no web login", -1});
        return;
    }
    std::weak_ptr<AccountLogin> weakSelf = weak_from_this();
    presenter()(m_client, *screen, [weakSelf](bool loggedIn) {
        auto self = weakSelf.lock();
        if (!self || !self->m_userInfoComplete) return;
        self->m_userInfoComplete(
            loggedIn ? std::nullopt : std::optional(PXShareError {"web login failed", -1}));
    });
}
