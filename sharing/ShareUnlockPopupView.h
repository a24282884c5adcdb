#pragma once

#include "kit/uikit/UIView.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/PXShareDataSourceManager.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HttpOperation;
class PXDocumentRequest;
class ShareUnlockPopupView;
class UIButton;
class UIImageView;
class UIViewController;

class ShareUnlockPopupViewDelegate {
public:
    virtual ~ShareUnlockPopupViewDelegate() = default;
    virtual void shareUnlockSuccess(ShareUnlockPopupView& popup, const std::string& unlockId) { }
};

/// The popup the maker screen shows for a sticker locked until a share: the unlock id's tip
/// picture, a background by share type and a share button. A Moments lock sends the unlock page
/// (fetched from the content server, else the built-in one) to WeChat Moments through the
/// popup's own façade, so only the result of that share unlocks, whenever it comes in the run:
/// the popup stays alive, closed or not, until WeChat answers its share; a Weibo lock asks the
/// content server to post on the user's Sina Weibo account, signing in first when needed, and
/// stays alive until the server answers. The unlock is stored and told to the delegate, once
/// per sticker: a later success of any popup's share of it adds nothing, and every popup
/// showing that lock closes (kStickerUnlockedNotification). Shown through PXPopupView with mask
/// type 3. The delegate and view controller are held weakly. Main queue only.
class ShareUnlockPopupView : public UIView, public PXShareDataSourceManagerDelegate {
public:
    static constexpr double kWidth = 280;
    static constexpr double kHeight = 330;
    static constexpr unsigned kPopupMaskType = 3;
    static constexpr const char* kServerSharePath = "weibo/share";
    static constexpr const char* kExpiredLoginText = "授权失效，请重新登录";
    static constexpr const char* kUnlockedTitle = "表情解锁成功！";
    static constexpr const char* kUnlockNotStoredMessage = "本次已解锁，但未能保存，下次打开泽帕需重新解锁";
    static constexpr int kExpiredTokenCodes[] = {2001, 2003};
    /// The built-in Moments page's address when the page document cannot be fetched.
    static constexpr const char* kFallbackPageSetting = "ShareUnlockPageURL";
    static constexpr int kThumbnailPixels = 80000;
    /// Posted once a sticker is unlocked, with its "unlockId": every popup showing that lock closes.
    static constexpr const char* kStickerUnlockedNotification = "ShareUnlockPopupViewStickerUnlocked";

    /// The popup as its layout file makes it (awakeFromNib has run).
    static std::shared_ptr<ShareUnlockPopupView> create();
    ShareUnlockPopupView();
    ~ShareUnlockPopupView() override;

    /// Builds the views and wires the share machinery; create() runs it.
    void awakeFromNib();
    const std::string& unlockId() const { return m_unlockId; }
    /// Looks the id up: its share type, tip picture and impression event. Only a new id acts.
    void setUnlockId(const std::string& unlockId);
    int shareUnlockType() const { return m_shareUnlockType; }
    void setShareUnlockType(int type);
    std::shared_ptr<ShareUnlockPopupViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareUnlockPopupViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    /// Also the façade's: its web login screen is presented there.
    void setViewController(std::weak_ptr<UIViewController> controller);

    /// The share button.
    void share();
    void actionClose();

    const std::shared_ptr<UIButton>& shareButton() const { return m_shareButton; }
    const std::shared_ptr<UIButton>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<UIImageView>& unlockTipImageView() const { return m_unlockTipImageView; }
    const std::shared_ptr<UIImageView>& bgImageView() const { return m_bgImageView; }
    const std::shared_ptr<PXShareDataSourceManager>& shareManager() const { return m_shareManager; }
    /// Whether an address may carry the user's Sina token: https, or plain http to this machine.
    static bool isSafeTokenURL(const std::string& url);
    /// Whether the presenter shows it and no close has begun.
    bool isShown() const;

    // PXShareDataSourceManagerDelegate: the popup's own Moments share.
    void shareSuccess(int platform) override;
    void shareCancel(int platform) override;

private:
    void layOut();
    void shareToTimeline();
    void sendTimelineMessage(const Value& document);
    void sendTimelineMessageWithThumbnail(const Value& document, std::vector<uint8_t> thumb);
    /// Whether the Moments share that `popup` began goes on: only while it shows.
    static bool sendsOn(const ShareUnlockPopupView* popup);
    void snsLogin();
    void shareByServer();
    void serverShareAnswered(const Result<HttpResponse>& answer);
    void watchForExpiredLoginNotice();
    /// Stores the unlock, says so and tells the delegate.
    void unlock();
    /// A share of the popup left: the popup lives until its answer came.
    void awaitAnswer();
    /// One of the popup's shares was answered (WeChat for Moments, the server for Weibo).
    void shareAnswered();
    std::string analyticsLabel() const;

    std::shared_ptr<UIImageView> m_bgImageView;
    std::shared_ptr<UIImageView> m_unlockTipImageView;
    std::shared_ptr<UIButton> m_shareButton;
    std::shared_ptr<UIButton> m_closeButton;
    std::weak_ptr<ShareUnlockPopupViewDelegate> m_delegate;
    std::weak_ptr<UIViewController> m_viewController;
    std::string m_unlockId;
    int m_shareUnlockType {0};
    std::shared_ptr<PXShareDataSourceManager> m_shareManager;
    std::shared_ptr<PXShareBaseClient> m_client;
    std::shared_ptr<PXDocumentRequest> m_documentRequest;
    std::shared_ptr<HttpOperation> m_serverShare;
    bool m_watchingHud {false};
    int m_unansweredShares {0};
    /// This popup's sticker was unlocked: later answers of its other shares change nothing.
    bool m_unlocked {false};
};
