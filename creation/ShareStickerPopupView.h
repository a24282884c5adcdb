#pragma once

#include "Utilities/PXAppState.h"
#include "content/Sticker.h"
#include "creation/HighPraisePrompt.h"
#include "creation/SharePopupButtons.h"
#include "creation/SharePreviewPager.h"
#include "creation/UserStickerManager.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIView.h"
#include "sharing/PXShareDataSourceManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class PageControl;
class ShareStickerPopupView;
class StickerMakerManager;
class UIButton;
class UIColor;
class UIImage;
class UILabel;
class UIImageView;
class UIViewController;

/// Hears where the popup's preview stopped. Held weakly.
class ShareStickerPopupViewDelegate {
public:
    virtual ~ShareStickerPopupViewDelegate() = default;
    virtual void stickerPreviewDidEndScroll(ShareStickerPopupView& popup, int index) { }
};

/// 1 album mode (saved records), 2 maker mode (one sticker being made); 0 before a mode is set.
enum StickerSharePopupMode : int {
    StickerSharePopupModeNone = 0,
    StickerSharePopupModeAlbum = 1,
    StickerSharePopupModeMaker = 2
};

/// One element of the popup's list: a saved record (album) or a sticker of the maker.
using StickerPopupItem = std::variant<UserStickerModel, std::shared_ptr<Sticker>>;

/// What a send is made from, always read from a saved record: the GIF file, the first frame,
/// the record's upload link (empty when none) and its statistics id.
struct StickerShareSource {
    std::shared_ptr<const std::vector<uint8_t>> gif;
    std::shared_ptr<UIImage> image;
    std::string url;
    std::string resourceName;
};

/// The popup in which one sticker animates and is saved to the album and sent. Album mode
/// pages through saved records (the save slot shares to Tencent Weibo); maker mode shows one
/// sticker of the making manager. Every send first makes sure the sticker's GIF is written and
/// recorded (a save under a touch-blocking HUD), then sends from the saved record; a share
/// tapped while the save's notice shows (or while a Moments upload runs) goes out once it is
/// gone, in the order tapped. What a share is (a chat message, or the answer to which request)
/// is fixed at its tap, and a popup that leaves the screen (closed, or by another app's
/// request) sends nothing more; a save it began is still recorded. Shown by the popup
/// presenter, which owns it; hosts keep weak references. The GIF is written and live frames
/// load on a high-priority global queue; everything else runs on the main queue.
class ShareStickerPopupView : public UIView,
                              public UICollectionViewDataSource,
                              public UICollectionViewDelegate,
                              public PXShareDataSourceManagerDelegate {
public:
    static constexpr const char* kNibName = "ShareStickerPopupView";
    static constexpr const char* kCellIdentifier = "StickerPreviewCollectionViewCell";
    static constexpr double kWidth = 300;
    static constexpr double kPreviewSide = 240;
    static constexpr const char* kSaveFailed = "保存失败";
    static constexpr const char* kSaved = "已保存到【表情相册】";
    static constexpr const char* kMissing = "表情文件丢失，无法发送";
    /// A WeChat thumbnail must stay below this many bytes.
    static constexpr size_t kWeChatThumbLimit = 0x8000;

    using SaveContinuation = std::function<void(bool saved)>;

    /// The popup's interface: built and set up (the presenter's mask type is 3).
    static std::shared_ptr<ShareStickerPopupView> loadFromNib();
    ~ShareStickerPopupView() override;

    void setStickerMakerManager(std::weak_ptr<StickerMakerManager> manager) {
        m_stickerMakerManager = std::move(manager);
    }
    std::shared_ptr<StickerMakerManager> stickerMakerManager() const { return m_stickerMakerManager.lock(); }
    /// The host over which further screens open; entered by another app, the bottom part
    /// becomes the send panel.
    void setPushViewController(std::weak_ptr<UIViewController> controller);
    std::shared_ptr<UIViewController> pushViewController() const { return m_pushViewController.lock(); }
    void setDelegate(std::weak_ptr<ShareStickerPopupViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<ShareStickerPopupViewDelegate> delegate() const { return m_delegate.lock(); }
    /// The transaction of WeChat's request that the host shows; a send answers it with that.
    void setWeChatRequestTransaction(std::string transaction) {
        m_weChatRequestTransaction = std::move(transaction);
    }

    /// Saved records starting at an index (clamped to the list).
    void setAlbumPreviewMode(std::vector<UserStickerModel> records, size_t index);
    /// The wallet-app creation flow: album mode with the one sticker being made.
    void setAlbumPreviewModeWithSticker(std::shared_ptr<Sticker> sticker);
    void setStickerMakerPreviewMode(std::shared_ptr<Sticker> sticker);
    /// The host is visible again: the prompts a share through a compose screen deferred.
    void needShowWindow();

    // Actions.
    void actionLeft();
    void actionRight();
    void actionClose();
    void actionShareWeChat(const UIButton* sender);
    void actionShareQQ();
    void actionShareQzone();
    void actionShareTimeline();
    void actionShareWeibo();
    void actionShareTencent();
    void actionSaveStickerAlbum();
    void actionSendAlipay();

    /// The result of one of this popup's shares: the platform is kept and the after-share
    /// prompts run.
    void shareSuccess(int platform) override;
    /// The tip popup after the first WeChat chat share ever; false when it was shown before.
    bool showTrickWindow();
    /// Inside an activity, once: the invitation to follow the activity's Sina Weibo account.
    void showFollowWindow();
    /// Stores the upload link in the current sticker's record.
    void updateGitHtmlUrl(const std::string& url);
    HighPraisePrompt& highPraise() { return *m_highPraise; }
    /// The sticker popups' last answer of the rating-prompt switch.
    static bool& ratingFlag() { return s_ratingFlag; }

    /// Runs the continuation with true at once when nothing needs saving, else saves first.
    /// Asked during a save or its notice (which takes no touches) or a Moments upload, it waits
    /// for that to end and is then asked again; one already waiting under the same non-empty
    /// `tap` is not asked twice. Nothing waiting runs once the popup has left the screen.
    void needSave(SaveContinuation continuation, const std::string& tap = {});
    /// Saves the sticker; tapped during a save or its notice, it is tried again once that ends.
    void saveGif();
    void updateSaveState();
    void updateArrowButton();
    /// The preview's page: a position exactly halfway counts as the later sticker.
    int previewPage() const;
    std::optional<StickerPopupItem> getCurrentStickerObject() const;
    /// The share source of the current sticker; nothing (reported) when its record or GIF is gone.
    std::optional<StickerShareSource> getGifDataAndThumbImage();
    /// The PNG of the GIF's first frame, re-encoded to 256 colours and then shrunk until it is
    /// below the WeChat limit; empty when the GIF does not decode.
    static std::vector<uint8_t> weChatThumbnail(std::span<const uint8_t> gif);
    /// The first frame's PNG as it is, or re-encoded when it reaches the limit (measured again).
    static std::vector<uint8_t> fitThumbnail(std::vector<uint8_t> png);

    // Collection view.
    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    bool collectionViewShouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPath&) override {
        return false;
    }
    void scrollViewDidScroll(UIScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
    void scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) override;

    // Readings.
    /// Whether the presenter shows it and no close has begun.
    bool isShown() const;
    int mode() const { return m_mode; }
    const std::vector<StickerPopupItem>& stickerArray() const { return m_stickerArray; }
    UserStickerManager* userStickerManager() const { return m_userStickerManager.get(); }
    bool isSaving() const { return m_saving; }
    bool hasPendingContinuation() const { return bool(m_saveComleteBlock); }
    /// Taps held until the running save's notice or the Moments upload is gone.
    size_t heldTapCount() const { return m_heldTaps.size(); }
    int shareType() const { return m_shareType; }
    bool activityState() const { return m_activityState; }
    const std::shared_ptr<UICollectionView>& stickerPreviewCollectionView() const {
        return m_pager.collectionView();
    }
    const std::shared_ptr<UIButton>& leftButton() const { return m_pager.leftButton(); }
    const std::shared_ptr<UIButton>& rightButton() const { return m_pager.rightButton(); }
    const std::shared_ptr<UIButton>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<UIImageView>& savedFlagImageView() const { return m_savedFlagImageView; }
    const std::shared_ptr<UIButton>& shareWeChatButton() const { return m_shareWeChatButton; }
    const std::shared_ptr<UIButton>& shareQQButton() const { return m_shareQQButton; }
    const std::shared_ptr<UIButton>& shareQzoneButton() const { return m_shareQzoneButton; }
    const std::shared_ptr<UIButton>& shareTimelineButton() const { return m_shareTimelineButton; }
    const std::shared_ptr<UIButton>& shareWeiboButton() const { return m_shareWeiboButton; }
    const std::shared_ptr<UIButton>& shareTencentButton() const { return m_shareTencentButton; }
    const std::shared_ptr<UIButton>& saveStickerAlbumButton() const { return m_saveStickerAlbumButton; }
    const std::shared_ptr<UILabel>& saveStickerAlbumLabel() const { return m_saveStickerAlbumLabel; }
    const std::shared_ptr<UIButton>& sendWeChatButton() const { return m_sendWeChatButton; }
    const std::shared_ptr<UIButton>& sendAlipayButton() const { return m_sendAlipayButton; }
    const std::shared_ptr<UIScrollView>& shareButtonScrollView() const { return m_shareButtonScrollView; }
    const std::shared_ptr<UIView>& shareButtonContentView() const { return m_shareButtonContentView; }
    const std::shared_ptr<PageControl>& pageControl() const { return m_pageControl; }
    const std::shared_ptr<UIView>& shareButtonView() const { return m_shareButtonView; }
    const std::shared_ptr<UIView>& shareToWeChatView() const { return m_shareToWeChatView; }

    explicit ShareStickerPopupView(CGRect frame);

private:
    /// Where a WeChat send goes, fixed at its tap: a chat, or the answer to the request with
    /// that transaction.
    struct WeChatSend {
        bool answersRequest {false};
        std::string transaction;
        bool fromSendPanel {false};
    };

    std::shared_ptr<ShareStickerPopupView> self() { return sharedFrom(this); }
    void build();
    void buildPreview();
    /// The close button and the saved flag over the preview.
    void buildOverlays();
    void buildShareBar();
    void buildShareButtons();
    /// The panel that replaces the share bar when another app opened this one.
    void buildSendPanel();
    std::shared_ptr<UIButton> addSendButton(
        const char* title, std::shared_ptr<UIColor> colour, void (ShareStickerPopupView::*action)());
    void actionSendWeChat();
    /// The record a share of this popup's sticker leaves for its answer.
    ShareRecord shareRecord();
    void initState();
    std::shared_ptr<UIButton> addShareButton(UIView& parent, CGRect frame, const std::string& title,
        const std::string& icon, std::function<void(ShareStickerPopupView&)> action);
    void fillPreviewCell(UICollectionViewCell& cell, int index);
    void scrollPreviewTo(int index, bool animated);
    void previewDidEndScroll(int page);
    /// Whether the current sticker has a GIF and record that can be sent.
    bool isCurrentStickerSaved();
    std::shared_ptr<Sticker> stickerToSave() const;
    std::optional<UserStickerModel> recordOf(const StickerPopupItem& item);
    void finishSave(
        const std::shared_ptr<Sticker>& sticker, const std::optional<std::string>& gifKey, bool alreadySaved);
    void showAlbumSlots(size_t index);
    void styleSharePages(int pages);
    void layOutActivityPage();
    /// Takes the share façade's results and runs the first rating check.
    void prepareShareState();
    /// Passes the host to the share façade.
    void hostDidChange();
    void countTap(const char* activityEvent, const char* clickId);
    /// The send, once the sticker is saved: counts the source's statistics id (not for the
    /// wallet app) and hands the source over.
    void share(const std::string& tap,
        std::function<void(ShareStickerPopupView&, const StickerShareSource&)> send,
        bool countResource = true);
    /// Keeps a tap for the end of the running save, unless the same tap already waits.
    void holdTap(const std::string& tap, std::function<void()> replay);
    /// Whether a save or an upload runs, after which taps meanwhile are acted on.
    bool isBusy() const { return m_saving || m_uploading; }
    /// The held taps in the order they came, once nothing runs; dropped when the popup has gone.
    void runHeldTaps();
    /// What waits for the save or the upload, let go: the popup left the screen.
    void dropWaitingSends();
    void sendToWeChat(const StickerShareSource& source, const WeChatSend& send);
    /// Qzone and the Weibos: an opaque copy of the GIF through the compose screen.
    void shareOpaque(int platform);
    void sendToTimeline(const StickerShareSource& source);
    void postToTimeline(const StickerShareSource& source, const std::string& url);

    static bool s_ratingFlag;

    int m_mode {StickerSharePopupModeNone};
    std::vector<StickerPopupItem> m_stickerArray;
    std::unique_ptr<UserStickerManager> m_userStickerManager;
    std::weak_ptr<StickerMakerManager> m_stickerMakerManager;
    std::weak_ptr<ShareStickerPopupViewDelegate> m_delegate;
    std::weak_ptr<UIViewController> m_pushViewController;
    std::string m_weChatRequestTransaction;
    /// How the app was entered when the popup opened: whom its sends are for.
    AppLoadType m_entry {AppLoadType::Normal};
    SaveContinuation m_saveComleteBlock;
    int m_shareType {0};
    bool m_activityState {false};
    bool m_saving {false};
    /// A Moments share's upload runs: later taps wait, so that shares go in the order tapped.
    bool m_uploading {false};
    /// The tap the running save answers, and the taps that came during it, in order.
    std::string m_savingTap;
    std::vector<std::pair<std::string, std::function<void()>>> m_heldTaps;
    std::shared_ptr<PXShareDataSourceManager> m_dataSourceManager;
    std::unique_ptr<HighPraisePrompt> m_highPraise;

    SharePreviewPager m_pager;
    std::shared_ptr<UIButton> m_closeButton;
    std::shared_ptr<UIImageView> m_savedFlagImageView;
    std::shared_ptr<UIButton> m_shareWeChatButton;
    std::shared_ptr<UIButton> m_shareQQButton;
    std::shared_ptr<UIButton> m_shareQzoneButton;
    std::shared_ptr<UIButton> m_shareTimelineButton;
    std::shared_ptr<UIButton> m_shareWeiboButton;
    std::shared_ptr<UIButton> m_shareTencentButton;
    std::shared_ptr<UIButton> m_saveStickerAlbumButton;
    std::shared_ptr<UILabel> m_saveStickerAlbumLabel;
    std::shared_ptr<UILabel> m_tencentLabel;
    /// Each share button with its caption, in the order they were added.
    std::vector<SharePopupButtons::ShareSlot> m_shareSlots;
    std::shared_ptr<UIButton> m_sendWeChatButton;
    std::shared_ptr<UIButton> m_sendAlipayButton;
    std::shared_ptr<UIScrollView> m_shareButtonScrollView;
    std::shared_ptr<UIView> m_shareButtonContentView;
    std::shared_ptr<PageControl> m_pageControl;
    std::shared_ptr<UIView> m_shareButtonView;
    std::shared_ptr<UIImageView> m_buttonImageView;
    std::shared_ptr<UIView> m_shareToWeChatView;
};
