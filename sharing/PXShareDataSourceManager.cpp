/*
 * Routes every share the app makes through one façade object: it logs in to a network through an
 * account client and falls back to a factory-built web login screen, pushes a factory-built
 * compose screen for posts, sends QQ and WeChat messages under fresh transaction ids, and uploads
 * a GIF under a progress alert. Each outgoing message's ShareRecord is stored in m_transactions
 * under its id. The success and cancel notifications observed since create() are matched against
 * that map, so a result reaches the record's own sender at most once and is then dropped. Compose
 * screens are matched the same way through m_composeShares when they report going back. Login
 * callbacks are stored by loginToClient and fired by the client's delegate methods, which take a
 * strong self first so a callback that drops the last owner cannot destroy the object mid-method.
 */
#include "sharing/PXShareDataSourceManager.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/PXAppState.h"
#include "content/ActivityAdManager.h"
#include "content/AdSolutionsManager.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UINavigationController.h"
#include "sharing/PXGifSend.h"
#include "sharing/PXShareToTencentClient.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace {

constexpr const char* kDomain = "share";
constexpr const char* kLoginFailedText = "登录失败";
constexpr const char* kQQLoginUnavailableText = "QQ登录暂不可用";

bool isWebAddress(const std::string& url) {
    const auto colon = url.find("://");
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return (scheme == "http" || scheme == "https") && url.size() > colon + 3;
}

// A function-local static is built on its first use, so a setter called from another file's static
// initialiser cannot find it unbuilt; it stays empty until the matching setter runs.
PXShareDataSourceManager::ComposeScreenFactory& composeFactory() {
    static PXShareDataSourceManager::ComposeScreenFactory factory;
    return factory;
}

PXShareDataSourceManager::LoginScreenFactory& loginFactory() {
    static PXShareDataSourceManager::LoginScreenFactory factory;
    return factory;
}

std::shared_ptr<PXActionButton> item(const std::string& title, PXActionButton::Action action) {
    auto button = PXActionButton::buttonWithTitle(title);
    button->setAction(std::move(action));
    return button;
}

/// The topic text the compose screen starts with: the campaign's text for the network while a
/// campaign runs, else the ad document's; nothing for Tencent Weibo and RenRen.
std::optional<std::string> topicTextFor(int clientType) {
    // A campaign text that is missing or empty falls through to the ad document's, and an empty ad
    // text gives nothing, so the compose screen never receives an empty topic.
    if (clientType != kShareClientTypeSina && clientType != kShareClientTypeQzone) return std::nullopt;
    const bool sina = clientType == kShareClientTypeSina;
    if (PXAppState::isActivityState()) {
        auto text = ActivityAdManager::sharedActivityAdManager().activityShareContentForShareType(
            sina ? kSharePlatformSina : kSharePlatformQzone);
        if (text && !text->empty()) return text;
    }
    auto text = AdSolutionsManager::shareAdSolutionsManager()->shareTextForKey(sina ? "sina" : "qzone");
    if (text && !text->empty()) return text;
    return std::nullopt;
}

} // namespace

void PXShareDataSourceManager::setComposeScreenFactory(ComposeScreenFactory factory) {
    composeFactory() = std::move(factory);
}

void PXShareDataSourceManager::setLoginScreenFactory(LoginScreenFactory factory) {
    loginFactory() = std::move(factory);
}

std::shared_ptr<PXShareDataSourceManager> PXShareDataSourceManager::sharedDataSourceManager() {
    // Never destroyed: at exit it would leave a notification centre that may be gone already.
    static const auto* shared = new std::shared_ptr<PXShareDataSourceManager>(create());
    return *shared;
}

std::shared_ptr<PXShareDataSourceManager> PXShareDataSourceManager::create() {
    // The constructor is private, so make_shared cannot be used; the object must already be owned
    // by a shared_ptr before observeResults calls weak_from_this, or the handlers would hold an
    // empty weak reference.
    auto manager = std::shared_ptr<PXShareDataSourceManager>(new PXShareDataSourceManager());
    manager->observeResults();
    return manager;
}

PXShareDataSourceManager::~PXShareDataSourceManager() {
    // Both observers were registered with this as their token, so this one call removes them.
    NSNotificationCenter::defaultCenter().removeObserver(this);
    // Only the client callbacks still owned by this façade are cleared; see releaseClient.
    if (m_shareClient) releaseClient(*m_shareClient);
    // The screen that asked for the upload is gone: nobody waits for its progress any more.
    if (m_gifSend) m_gifSend->cancelSend();
    // The alert is held weakly, so it is dismissed only if it still exists.
    if (auto alert = m_uploadAlert.lock()) alert->dismiss();
}

void PXShareDataSourceManager::observeResults() {
    // The handlers capture a weak reference, so the notification centre never keeps the façade
    // alive, and a result arriving after it is gone is dropped.
    std::weak_ptr<PXShareDataSourceManager> weakSelf = weak_from_this();
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(this, kShareSuccessNotification, nullptr, [weakSelf](const NSNotification& n) {
        if (auto self = weakSelf.lock()) self->resultArrived(n, true);
    });
    center.addObserver(this, kShareCancelNotification, nullptr, [weakSelf](const NSNotification& n) {
        if (auto self = weakSelf.lock()) self->resultArrived(n, false);
    });
}

void PXShareDataSourceManager::resultArrived(const NSNotification& notification, bool success) {
    // A user info that is not a dictionary, or has no string under kTransactionKey, is ignored.
    const Value* transaction
        = notification.userInfo.isDict() ? notification.userInfo.find(kTransactionKey) : nullptr;
    // A result that names none of our shares is another façade's, or no one's.
    if (!transaction || !transaction->isString()) return;
    auto share = m_transactions.find(transaction->asString());
    if (share == m_transactions.end()) return;
    // The record is moved out and erased before answering, so a second notification for the same
    // transaction finds nothing and each share is answered at most once.
    const ShareRecord record = std::move(share->second);
    m_transactions.erase(share);
    auto keepAlive = shared_from_this();
    answer(record, success);
}

// With a live sender, both success and cancel go to it and successWithoutSender is skipped;
// without one, only a success runs that fallback and a cancel is dropped.
void PXShareDataSourceManager::answer(const ShareRecord& record, bool success) {
    // The share's own sender, not whichever popup took the façade since.
    if (auto sender = record.sender.lock()) {
        if (success)
            sender->shareSuccess(record.platform);
        else
            sender->shareCancel(record.platform);
        return;
    }
    if (success && record.successWithoutSender) record.successWithoutSender(record);
}

// An explicit live sender is kept; an empty or expired one becomes the delegate of this moment, so
// a later setDelegate does not redirect this share's answer.
ShareRecord PXShareDataSourceManager::recordFor(ShareRecord record, int platform) const {
    record.platform = platform;
    if (record.sender.expired()) record.sender = m_delegate;
    return record;
}

std::string PXShareDataSourceManager::newTransaction(ShareRecord record) {
    // Random, so an answer to a share of an earlier run never matches.
    static std::mt19937_64 random {std::random_device {}()};
    static uint64_t counter = 0;
    // The 48 bytes hold "zepa-" (5), up to 20 counter digits, "-", 16 hex digits and the
    // terminator: 43 at most.
    char text[48];
    std::snprintf(text, sizeof text, "zepa-%llu-%016llx", static_cast<unsigned long long>(++counter),
        static_cast<unsigned long long>(random()));
    // The counter is shared by every façade, so ids of one run never clash and emplace inserts
    // each time.
    m_transactions.emplace(text, std::move(record));
    return text;
}

void PXShareDataSourceManager::releaseClient(PXShareBaseClient& client) {
    // A client may be the process's one (Sina): a façade or screen that took it since keeps it.
    client.clearDelegatesOwnedBy(weak_from_this());
}

void PXShareDataSourceManager::loginToClient(std::shared_ptr<PXShareBaseClient> client,
    LoginComplete loginComplete, UserInfoComplete userInfoComplete, LoginCancel loginCancel) {
    // A null client is ignored; none of the callbacks is called.
    if (!client) return;
    if (client != m_shareClient) {
        // The old client's late answers must not reach the blocks of this login.
        if (m_shareClient) releaseClient(*m_shareClient);
        m_shareClient = client;
    }
    // The callbacks of an earlier login are replaced, so only the latest caller hears the result.
    m_loginComplete = std::move(loginComplete);
    m_userInfoComplete = std::move(userInfoComplete);
    m_loginCancel = std::move(loginCancel);
    // The presenter is fixed at login time, so openWebLogin presents on the screen that started
    // this login even if viewController changes meanwhile.
    m_presentViewController = m_viewController;
    auto self = shared_from_this();
    client->setLoginDelegate(self);
    client->setDelegate(self);
    // The client answers through the login delegate methods below: success, failure, cancel, or a
    // failure to open the network's app.
    client->loginBySSO();
}

void PXShareDataSourceManager::loginSuccessWithClient(PXShareBaseClient& client, const Value&) {
    auto keepAlive = shared_from_this();
    // The stored callback is copied before the call, so it may replace the stored one while it
    // runs; the user-info callback follows once getCurrentUserInfo answers.
    if (auto complete = m_loginComplete) complete(std::nullopt, false);
    if (!m_shareClient) return;
    // When another client object answered, its user id and access token are copied to the adopted
    // client, which then makes the user-info request.
    if (m_shareClient.get() != &client) {
        m_shareClient->setUserId(client.userId());
        m_shareClient->setAccessToken(client.accessToken());
    }
    m_shareClient->setAuthorizedMethod(1);
    m_shareClient->setUserInfoDelgate(keepAlive);
    m_shareClient->getCurrentUserInfo();
}

void PXShareDataSourceManager::loginFailedWithClient(
    PXShareBaseClient& client, const std::optional<PXShareError>& error) {
    auto keepAlive = shared_from_this();
    // Sina and RenRen move on to the web login and tell the caller so with webLogin true; other
    // networks report the client's error, or kLoginFailedText when it gave none.
    if (client.type() == kShareClientTypeSina || client.type() == kShareClientTypeRenRen) {
        if (auto complete = m_loginComplete) complete(std::nullopt, true);
        openWebLogin(client);
        return;
    }
    if (auto complete = m_loginComplete) complete(error.value_or(PXShareError {kLoginFailedText}), false);
}

void PXShareDataSourceManager::loginCanceledWithClient(PXShareBaseClient&) {
    auto keepAlive = shared_from_this();
    if (auto cancel = m_loginCancel) cancel();
}

// Here every network goes to the web login, unlike loginFailedWithClient, which does so only for
// Sina and RenRen.
void PXShareDataSourceManager::applicationDidFailedOpenSSOClient(PXShareBaseClient& client) {
    auto keepAlive = shared_from_this();
    if (auto complete = m_loginComplete) complete(std::nullopt, true);
    openWebLogin(client);
}

void PXShareDataSourceManager::openWebLogin(PXShareBaseClient& client) {
    // Without QQ's login address the login page would stay blank.
    const bool qq = client.type() == kShareClientTypeQzone || client.type() == kShareClientTypeTencentWeibo;
    if (qq && !isWebAddress(client.oauthURLRequest())) {
        ProgressHUD::showImage(nullptr, kQQLoginUnavailableText);
        return;
    }
    // With no network, or no live presenter left, nothing is shown.
    if (!Net_Interface::isNetworkCanUse(true)) return;
    auto presenter = m_presentViewController.lock();
    if (!presenter) return;
    if (!loginFactory()) {
        logWarning(kDomain, "no web login screen to present");
        return;
    }
    // The screen reports its success back through shareLoginSuccessWithClient, as this façade is
    // passed as its delegate.
    auto screen = loginFactory()(client.shared_from_this(), weak_from_this());
    if (screen) presenter->presentViewController(screen, true);
}

void PXShareDataSourceManager::getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value&) {
    auto keepAlive = shared_from_this();
    if (auto complete = m_userInfoComplete) complete(std::nullopt);
    // Sina's app session is logged out once the user info has been fetched;
    // getUserInfoFailWithClient does the same after a failure.
    if (client.type() == kShareClientTypeSina) client.logOutSSO();
}

void PXShareDataSourceManager::getUserInfoFailWithClient(
    PXShareBaseClient& client, const PXShareError& error) {
    auto keepAlive = shared_from_this();
    if (auto complete = m_userInfoComplete) complete(error);
    if (client.type() == kShareClientTypeSina) client.logOutSSO();
}

// A web login counts as complete for the caller at once: no user-info request follows it here.
void PXShareDataSourceManager::shareLoginSuccessWithClient(PXShareBaseClient&, const Value&) {
    auto keepAlive = shared_from_this();
    if (auto complete = m_userInfoComplete) complete(std::nullopt);
}

void PXShareDataSourceManager::shareToThirdPlatform(int platform, const std::vector<uint8_t>& imageData,
    const std::shared_ptr<UIImage>& thumbnail, ShareRecord record) {
    switch (platform) {
    case kSharePlatformQQ: {
        auto client = PXShareToTencentClient::create();
        // Without QQ the download page opens and no transaction is stored.
        if (!checkSupportQQ()) return;
        const auto preview = thumbnail ? UIImagePNGRepresentation(*thumbnail) : std::vector<uint8_t> {};
        // The record is stored before the send so its id travels with the message; if the client
        // refuses the send, the entry is erased and nothing waits for an answer.
        const std::string transaction = newTransaction(recordFor(std::move(record), kSharePlatformQQ));
        if (!client->shareImageDataToSSOClient(
                imageData, preview, kQQImageTitle, kQQImageDescription, transaction))
            m_transactions.erase(transaction);
        return;
    }
    case kSharePlatformQzone:
        shareToSns(kShareClientTypeQzone, thumbnail, imageData, std::move(record));
        return;
    case kSharePlatformSina:
        shareToSns(kShareClientTypeSina, thumbnail, imageData, std::move(record));
        return;
    case kSharePlatformTencentWeibo:
        shareToSns(kShareClientTypeTencentWeibo, thumbnail, imageData, std::move(record));
        return;
    // WeChat, Moments and None do nothing here; WeChat goes through the message functions.
    default:
        return;
    }
}

void PXShareDataSourceManager::shareToSns(int clientType, const std::shared_ptr<UIImage>&,
    const std::vector<uint8_t>& imageData, ShareRecord record) {
    // Without a factory or a screen, nothing is pushed and no record is kept.
    if (!composeFactory()) {
        logWarning(kDomain, "no compose screen to open");
        return;
    }
    auto screen = composeFactory()();
    if (!screen) return;
    screen->setShareClientType(clientType);
    screen->setGifImage(imageData);
    screen->setDelegate(weak_from_this());
    // A campaign's topic is not the user's own: it is not kept for later posts.
    screen->setIsNeedToSaveTopicText(!PXAppState::isActivityState());
    if (auto topic = topicTextFor(clientType)) screen->setTopicText(*topic);
    auto presenter = viewController();
    auto navigation = presenter ? presenter->navigationController() : nullptr;
    // The record is stored only after a navigation controller is found, so a screen that is never
    // pushed leaves no entry behind.
    if (!navigation) {
        logWarning(kDomain, "no navigation controller for the compose screen");
        return;
    }
    // Entries whose screen was released without going back are pruned here, so the list holds only
    // screens that still live.
    std::erase_if(m_composeShares, [](const auto& share) { return share.first.expired(); });
    // The platform comes from the client type: kShareClientTypeQzone gives kSharePlatformQzone
    // (2).
    m_composeShares.emplace_back(screen, recordFor(std::move(record), platformForClientType(clientType)));
    navigation->pushViewController(screen, true);
}

// Sina gives 5, Tencent Weibo 6, Qzone 2; RenRen and any other type give kSharePlatformNone (0).
int PXShareDataSourceManager::platformForClientType(int clientType) {
    switch (clientType) {
    case kShareClientTypeSina:
        return kSharePlatformSina;
    case kShareClientTypeTencentWeibo:
        return kSharePlatformTencentWeibo;
    case kShareClientTypeQzone:
        return kSharePlatformQzone;
    default:
        return kSharePlatformNone;
    }
}

void PXShareDataSourceManager::shareViewControllerWillBack(ShareComposeScreen& screen, bool shareSuccess) {
    auto keepAlive = shared_from_this();
    // Matched by identity against live screens, so an entry whose screen has expired never
    // matches.
    auto share = std::find_if(m_composeShares.begin(), m_composeShares.end(),
        [&screen](const auto& open) { return open.first.lock().get() == &screen; });
    // A screen this façade did not open answers no share of its own.
    if (share == m_composeShares.end()) return;
    ShareRecord record = std::move(share->second);
    m_composeShares.erase(share);
    // Going back without a post still tells the sender, as a success that names no network.
    if (!shareSuccess) record.platform = kSharePlatformNone;
    // No successWithoutSender fallback runs here: with no live sender the compose screen's result
    // is dropped.
    if (auto sender = record.sender.lock()) sender->shareSuccess(record.platform);
}

bool PXShareDataSourceManager::sendToWeChat(
    const WXMediaMessage& message, bool textOnly, int scene, ShareRecord record) {
    SendMessageToWXReq request;
    request.bText = textOnly;
    if (textOnly) request.text = message.title;
    request.message = message;
    request.scene = scene;
    // The timeline scene records Moments; every other scene records a WeChat chat.
    request.transaction = newTransaction(recordFor(
        std::move(record), scene == WXSceneTimeline ? kSharePlatformTimeline : kSharePlatformWeChat));
    // When the WeChat API refuses the request, the stored record is removed so it does not wait
    // for an answer.
    if (WXApi::sendReq(request)) return true;
    m_transactions.erase(request.transaction);
    return false;
}

bool PXShareDataSourceManager::customMessageShareToWechet(
    const WXMediaMessage& message, bool textOnly, ShareRecord record) {
    return sendToWeChat(message, textOnly, WXSceneSession, std::move(record));
}

bool PXShareDataSourceManager::customMessageShareToTimeLine(
    const WXMediaMessage& message, bool textOnly, ShareRecord record) {
    return sendToWeChat(message, textOnly, WXSceneTimeline, std::move(record));
}

// No record is stored for a response, so no result notification can be matched to it.
bool PXShareDataSourceManager::returnMessageShareToWechet(
    const WXMediaMessage& message, bool textOnly, const std::string& transaction) {
    GetMessageFromWXResp response;
    response.transaction = transaction;
    response.bText = textOnly;
    if (textOnly) response.text = message.title;
    response.message = message;
    return WXApi::sendResp(response);
}

namespace {

void showInstallWeChatAlert() {
    auto download = item("下载", [] {
        const std::string url = WXApi::getWXAppInstallUrl();
        // No install page set: the tap is told it opened nothing.
        if (url.empty())
            UIApplication::sharedApplication().noticeCannotOpenURL(url);
        else
            UIApplication::sharedApplication().openURL(url);
    });
    ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>("安装微信",
        "目前您的微信版本过低或未安装微信，请在App Store下载最新版本的微信。", item("取消", {}), {download})
        ->show();
}

} // namespace

bool PXShareDataSourceManager::checkSupportWechat() {
    // The install alert is shown on each failed check.
    if (WXApi::isWXAppInstalled()) return true;
    showInstallWeChatAlert();
    return false;
}

bool PXShareDataSourceManager::openWeChat() {
    if (!checkSupportWechat()) return false;
    // The setting says WeChat is there, but only the desktop can open it: without an application
    // for its scheme the tap still says why nothing happened.
    if (WXApi::openWXApp(showInstallWeChatAlert)) return true;
    showInstallWeChatAlert();
    return false;
}

bool PXShareDataSourceManager::checkSupportQQ() {
    // QQ support is decided by the client's isShareAppClientCanUse; on failure the download page
    // opens from the current view controller.
    auto client = PXShareBaseClient::clientFromType(kShareClientTypeTencentWeibo);
    if (client && client->isShareAppClientCanUse()) return true;
    PXShareToTencentClient::openAppDownUrl(viewController());
    return false;
}

void PXShareDataSourceManager::upLoadGif(std::vector<uint8_t> gif, UploadComplete complete) {
    auto sender = PXGifSend::create();
    // Kept so the destructor can cancel a running upload; it is reset when the upload finishes.
    m_gifSend = sender;
    // The cancel button holds the sender, so it lives until the alert is gone. A cancelled
    // upload answers with nothing and shows no failure.
    auto cancel = item("取消", [sender, complete] {
        sender->cancelSend();
        if (complete) complete(std::nullopt);
    });
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "分享中...", std::nullopt, cancel);
    alert->setStyle(1);
    alert->show();
    // Held weakly, so the alert's life is that of the shown alert; the destructor only dismisses
    // it if it still exists.
    m_uploadAlert = alert;
    std::weak_ptr<ZEPAAlertView> weakAlert = alert;
    std::weak_ptr<PXShareDataSourceManager> weakSelf = weak_from_this();
    sender->sendGifToSever(
        std::move(gif),
        [weakAlert](float fraction) {
            logInfo(kDomain, "当前上传进度 === " + std::to_string(fraction));
            if (auto shown = weakAlert.lock()) shown->setProgress(fraction);
        },
        [weakSelf, weakAlert, complete](bool success, const Value& reply) {
            // The finished sender is dropped, so the destructor does not cancel a completed
            // upload.
            if (auto self = weakSelf.lock()) self->m_gifSend.reset();
            auto shown = weakAlert.lock();
            if (success) {
                if (shown) shown->dismiss();
                logInfo(kDomain, "上传成功");
                if (complete) complete(reply);
                return;
            }
            // On failure the upload alert is dismissed first and the error alert shown after it,
            // or at once when it is already gone; complete then gets nothing, as after a cancel.
            auto failure = [] {
                ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
                    std::nullopt, "网络不稳定请稍后重试", item(LocalizedStrings::text("GUI_TEXT_OK"), {}))
                    ->show();
            };
            if (shown)
                shown->dismiss(failure);
            else
                failure();
            if (complete) complete(std::nullopt);
        });
}
