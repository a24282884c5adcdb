#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/sdk/WXApiObject.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/ShareViewControllerDelegate.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class PXGifSend;
class UIImage;
class UIViewController;
class ZEPAAlertView;

/// The share target of the façade's operations and of its delegate's callbacks.
enum SharePlatform : int {
    kSharePlatformNone = 0, // also RenRen, and a result that names no target
    kSharePlatformQQ = 1,
    kSharePlatformQzone = 2,
    kSharePlatformWeChat = 3,
    kSharePlatformTimeline = 4,
    kSharePlatformSina = 5,
    kSharePlatformTencentWeibo = 6,
};

/// Told of the results of the shares it sent. shareSuccess is required.
class PXShareDataSourceManagerDelegate {
public:
    virtual ~PXShareDataSourceManagerDelegate() = default;
    virtual void shareSuccess(int platform) = 0;
    virtual void shareCancel(int platform) { }
};

/// One share as its answer needs it, kept from its send until that answer: the answer acts on
/// this record alone, whatever popup shows by then and whatever was sent since.
struct ShareRecord {
    enum class Content { Other, Sticker, CampaignSticker, Comic, UnlockPage };
    Content content {Content::Other};
    /// Where it went (a WeChat chat, Moments, QQ, a post's network); the façade sets it.
    int platform {kSharePlatformNone};
    /// The sticker lock its success opens; empty for none.
    std::string unlockId;
    /// The popup that sent it, told of the answer while it lives; the façade's delegate at the
    /// send when not given.
    std::weak_ptr<PXShareDataSourceManagerDelegate> sender;
    /// What its success brings once its sender is gone; nothing when empty.
    std::function<void(const ShareRecord&)> successWithoutSender;
};

/// The one object every screen shares through: logs in to a network through an account client
/// (the network's app first, the web login screen when that route fails), pushes the compose
/// screen for Qzone, Tencent Weibo and Sina Weibo posts, sends images to QQ and ready-made
/// messages to WeChat, uploads a sticker GIF for a Moments link, and turns every result into
/// one callback to its delegate with a SharePlatform code.
///
/// Each WeChat and QQ message it sends carries a fresh transaction id under which the façade
/// keeps the share's record (ShareRecord), and it reacts only to the result notifications that
/// name one of its own transactions: the result goes to that record's sender, never to the
/// delegate of the moment. A compose screen's result goes to the record of the share that
/// opened it. A result of another façade's share, or one without a transaction, reaches no one.
///
/// The compose and web login screens live higher in the sharing library and are made through
/// the two factories below, set once at start-up by the code that builds those screens; without
/// a factory the façade logs and does nothing. One shared instance for the share popups; other
/// screens create their own. The delegate, view controller and clients' delegates are held
/// weakly. Main queue only.
class PXShareDataSourceManager : public PXShareBaseClientDelegate,
                                 public PXShareBaseClientLoginDelegate,
                                 public PXShareBaseClientUserInfoDelegate,
                                 public ShareLoginViewControllerDelegate,
                                 public ShareViewControllerDelegate,
                                 public std::enable_shared_from_this<PXShareDataSourceManager> {
public:
    static constexpr const char* kShareSuccessNotification = "PXThirdPlatformShareSuccessNotification";
    static constexpr const char* kShareCancelNotification = "PXThirdPlatformShareCancelNotification";
    /// User-info key of a result notification: the transaction of the share it answers.
    static constexpr const char* kTransactionKey = "transaction";
    static constexpr const char* kQQImageTitle = "分享图片";
    static constexpr const char* kQQImageDescription = "#泽帕iPhone版#";

    /// (error or nothing, the web login screen takes over).
    using LoginComplete = std::function<void(const std::optional<PXShareError>& error, bool webLogin)>;
    /// (error or nothing): nothing once the login is complete with its account details.
    using UserInfoComplete = std::function<void(const std::optional<PXShareError>& error)>;
    /// The user cancelled the login in the network's app.
    using LoginCancel = std::function<void()>;
    /// The reply of the GIF upload ({"error_code", "url"}), or nothing after a failure or a cancel.
    using UploadComplete = std::function<void(const std::optional<Value>& reply)>;

    /// Makes a fresh compose screen.
    using ComposeScreenFactory = std::function<std::shared_ptr<ShareComposeScreen>()>;
    /// Makes a web login screen for the client that reports to the delegate.
    using LoginScreenFactory = std::function<std::shared_ptr<UIViewController>(
        std::shared_ptr<PXShareBaseClient> client, std::weak_ptr<ShareLoginViewControllerDelegate> delegate)>;
    static void setComposeScreenFactory(ComposeScreenFactory factory);
    static void setLoginScreenFactory(LoginScreenFactory factory);

    static std::shared_ptr<PXShareDataSourceManager> sharedDataSourceManager();
    /// A new façade; it observes the two result notifications for its whole life.
    static std::shared_ptr<PXShareDataSourceManager> create();
    ~PXShareDataSourceManager() override;

    std::shared_ptr<PXShareDataSourceManagerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PXShareDataSourceManagerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<UIViewController> viewController() const { return m_viewController.lock(); }
    void setViewController(std::weak_ptr<UIViewController> controller) {
        m_viewController = std::move(controller);
    }
    const std::shared_ptr<PXShareBaseClient>& shareClient() const { return m_shareClient; }

    /// Adopts the client and signs in through the network's app; see the class comment.
    void loginToClient(std::shared_ptr<PXShareBaseClient> client, LoginComplete loginComplete,
        UserInfoComplete userInfoComplete, LoginCancel loginCancel = {});

    /// QQ (1) sends an image message; Qzone (2), Sina Weibo (5) and Tencent Weibo (6) push the
    /// compose screen; other codes do nothing (WeChat goes through the message operations). The
    /// record is kept for the share's result.
    void shareToThirdPlatform(int platform, const std::vector<uint8_t>& imageData,
        const std::shared_ptr<UIImage>& thumbnail = {}, ShareRecord record = {});
    /// Pushes the compose screen for the ShareClientType with the image bytes.
    void shareToSns(int clientType, const std::shared_ptr<UIImage>& thumbnail = {},
        const std::vector<uint8_t>& imageData = {}, ShareRecord record = {});

    /// Sends the message to a WeChat chat / to Moments and keeps its record for the answer;
    /// false when WeChat did not take it. With `textOnly` the message's title is sent as text.
    bool customMessageShareToWechet(const WXMediaMessage& message, bool textOnly, ShareRecord record = {});
    bool customMessageShareToTimeLine(const WXMediaMessage& message, bool textOnly, ShareRecord record = {});
    /// Answers the request WeChat opened the app with; the answer names that request's
    /// `transaction`, by which WeChat tells which of its requests it answers.
    bool returnMessageShareToWechet(
        const WXMediaMessage& message, bool textOnly, const std::string& transaction);

    /// YES when WeChat is installed; otherwise the install alert and NO.
    bool checkSupportWechat();
    bool checkSupportTimeLine() { return checkSupportWechat(); }
    /// Opens WeChat once checkSupportWechat allows it; when nothing on the desktop opens it, now
    /// or later, the install alert says so. True when it was handed on.
    bool openWeChat();
    /// YES when QQ is installed and takes messages; otherwise the install-QQ alert and NO.
    bool checkSupportQQ();

    /// Uploads the GIF under an alert with a progress bar and a cancel button.
    void upLoadGif(std::vector<uint8_t> gif, UploadComplete complete);

    /// The record of one of this façade's shares still waiting for its result, or null.
    const ShareRecord* awaitingTransaction(const std::string& transaction) const {
        auto found = m_transactions.find(transaction);
        return found == m_transactions.end() ? nullptr : &found->second;
    }
    bool isAwaitingTransaction(const std::string& transaction) const {
        return awaitingTransaction(transaction) != nullptr;
    }
    /// The alert of the running upload, if any (tests, the popups).
    std::shared_ptr<ZEPAAlertView> uploadAlert() const { return m_uploadAlert.lock(); }

    // PXShareBaseClientDelegate
    void authenticationFailureWithClient(PXShareBaseClient& client, const std::string& errorInfo) override { }
    // PXShareBaseClientLoginDelegate
    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override;
    void loginCanceledWithClient(PXShareBaseClient& client) override;
    void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) override;
    // PXShareBaseClientUserInfoDelegate
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;
    // ShareLoginViewControllerDelegate
    void shareLoginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    // ShareViewControllerDelegate
    void shareViewControllerWillBack(ShareComposeScreen& screen, bool shareSuccess) override;

    /// The SharePlatform of a ShareClientType after a successful post.
    static int platformForClientType(int clientType);

private:
    PXShareDataSourceManager() = default;
    void observeResults();
    void resultArrived(const NSNotification& notification, bool success);
    /// The record's sender made definite and its platform set.
    ShareRecord recordFor(ShareRecord record, int platform) const;
    std::string newTransaction(ShareRecord record);
    bool sendToWeChat(const WXMediaMessage& message, bool textOnly, int scene, ShareRecord record);
    /// Tells the share's sender, or runs what it brings without one.
    static void answer(const ShareRecord& record, bool success);
    void openWebLogin(PXShareBaseClient& client);
    /// Lets go of the client's callbacks that are still this façade's.
    void releaseClient(PXShareBaseClient& client);

    std::weak_ptr<PXShareDataSourceManagerDelegate> m_delegate;
    std::weak_ptr<UIViewController> m_viewController;
    std::weak_ptr<UIViewController> m_presentViewController;
    std::shared_ptr<PXShareBaseClient> m_shareClient;
    LoginComplete m_loginComplete;
    UserInfoComplete m_userInfoComplete;
    LoginCancel m_loginCancel;
    /// The messages still waiting for their answer, by transaction.
    std::map<std::string, ShareRecord> m_transactions;
    /// The compose screens still open, each with the record of the share that opened it.
    std::vector<std::pair<std::weak_ptr<ShareComposeScreen>, ShareRecord>> m_composeShares;
    std::shared_ptr<PXGifSend> m_gifSend;
    std::weak_ptr<ZEPAAlertView> m_uploadAlert;
};
