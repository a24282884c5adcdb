#pragma once

#include "Utilities/PXAppState.h"
#include "creation/HighPraisePrompt.h"
#include "creation/SharePopupButtons.h"
#include "creation/SharePreviewPager.h"
#include "creation/UserComicManager.h"
#include "kit/sdk/WXApiObject.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXShareDataSourceManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ShareComicPopupView;
class UIButton;
class UIImage;
class UIImageView;
class UILabel;

/// What a comic share is sent from: the saved comic's thumbnail and picture and its
/// statistics id.
struct ComicShareSource {
    std::shared_ptr<UIImage> thumbImage;
    std::shared_ptr<UIImage> shareImage;
    std::string resourceName;
};

/// The comic popup's host. Every operation is optional: a host answers the ones it wants.
/// Held weakly.
class ShareComicPopupViewDelegate {
public:
    using SourceContinuation = std::function<void(const ComicShareSource& source)>;

    virtual ~ShareComicPopupViewDelegate() = default;
    virtual void comicPreviewDidEndScroll(ShareComicPopupView& popup, int index) { }
    virtual bool respondsToComicPreviewDidEndScroll() const { return true; }
    /// Saves the comic shown after editing; hands the saved comic's source to the continuation
    /// (empty for the save button).
    virtual void save(SourceContinuation continuation) { }
    virtual bool respondsToSave() const { return false; }
    virtual void comicPreviewClose(ShareComicPopupView& popup) { }
    virtual bool respondsToComicPreviewClose() const { return true; }
};

/// 0 after editing (the editor saves on request), 1 album (saved comics).
enum ComicSharePopupMode : int { ComicSharePopupModeSave = 0, ComicSharePopupModeAlbum = 1 };

/// The comic twin of the sticker popup: previews comics and sends one as an image. After
/// editing (mode 0, nib "ComicSavePopupView") its host saves the comic on request and hands
/// back what to send; in the album (mode 1, nib "ComicAlbumPopupView") it pages through saved
/// comics. A send that waits for the host's save goes out only while the popup still shows:
/// closed meanwhile (by ✕ or by another app's request), it sends nothing. A view controller its
/// host shows through the popup presenter and keeps as a child until it closes. Main queue only.
class ShareComicPopupView : public UIViewController,
                            public UICollectionViewDataSource,
                            public UICollectionViewDelegate,
                            public PXShareDataSourceManagerDelegate {
public:
    static constexpr const char* kSaveNibName = "ComicSavePopupView";
    static constexpr const char* kAlbumNibName = "ComicAlbumPopupView";
    static constexpr const char* kCellIdentifier = "ComicShareCollectionViewCell";
    static constexpr double kWidth = 300;
    static constexpr double kPreviewHeight = 300;
    static constexpr double kMenuContentWidth = 436;
    static constexpr double kMenuContentHeight = 84;
    /// WeChat thumbnails are scaled down to at most this many pixels.
    static constexpr double kThumbPixels = 80000;

    using SourceContinuation = ShareComicPopupViewDelegate::SourceContinuation;

    /// Nothing for a mode other than 0 or 1.
    static std::shared_ptr<ShareComicPopupView> initWithMode(int mode);
    ~ShareComicPopupView() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int mode() const { return m_mode; }
    const std::vector<UserComicModel>& userComicArray() const { return m_userComicArray; }
    void setUserComicArray(std::vector<UserComicModel> comics) { m_userComicArray = std::move(comics); }
    int userComicIndex() const { return m_userComicIndex; }
    void setUserComicIndex(int index) { m_userComicIndex = index; }
    std::shared_ptr<ShareComicPopupViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareComicPopupViewDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    /// The transaction of WeChat's request that the host shows; a send answers it with that.
    void setWeChatRequestTransaction(std::string transaction) {
        m_weChatRequestTransaction = std::move(transaction);
    }

    /// The editor's report of the portrait's saved state.
    void saveFinish();
    void notSave();

    // Actions.
    void actionLeft();
    void actionRight();
    void actionClose();
    void actionShareWechat();
    void actionShareQQ();
    void actionShareQzone();
    void actionShareTimeLine();
    void actionShareWeibo();
    void actionShareTencent();
    void actionSave();
    void actionReturnWechat();

    /// One of this popup's shares succeeded: whatever the platform, the rating prompt.
    void shareSuccess(int platform) override;
    HighPraisePrompt& highPraise() { return *m_highPraise; }
    /// The comic popups' last answer of the rating-prompt switch.
    static bool& ratingFlag() { return s_ratingFlag; }
    /// The thumbnail scaled down to at most 80000 pixels, as JPEG.
    static std::vector<uint8_t> weChatThumbnail(const std::shared_ptr<UIImage>& thumb);

    /// Mode 0 asks the host to save and hand back; mode 1 sends the current comic at once.
    void shareSource(SourceContinuation continuation);
    std::optional<UserComicModel> currentUserComicModel() const;
    int currentUserComicIndex() const;
    /// The preview's page: a position exactly halfway counts as the later comic.
    int previewPage() const;
    void updateArrowButton();
    /// The album source of a record; nothing (reported) when its picture or thumbnail is gone.
    std::optional<ComicShareSource> sourceOf(const UserComicModel& model);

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
    bool isShown();
    UserComicManager& userComicManager() { return *m_userComicManager; }
    const std::shared_ptr<UICollectionView>& comicCollectionView() const { return m_pager.collectionView(); }
    const std::shared_ptr<UIButton>& leftButton() const { return m_pager.leftButton(); }
    const std::shared_ptr<UIButton>& rightButton() const { return m_pager.rightButton(); }
    const std::shared_ptr<UIButton>& closeButton() const { return m_closeButton; }
    const std::shared_ptr<UIScrollView>& menuScrollView() const { return m_menuScrollView; }
    const std::shared_ptr<UIImageView>& bottomImageView() const { return m_bottomImageView; }
    const std::shared_ptr<UIView>& sendWeChatView() const { return m_sendWeChatView; }
    const std::shared_ptr<UIButton>& sendWeChatButton() const { return m_sendWeChatButton; }
    const std::shared_ptr<UIButton>& saveButton() const { return m_saveButton; }
    const std::shared_ptr<UILabel>& saveLabel() const { return m_saveLabel; }
    const std::shared_ptr<UIImageView>& savedFlagImageView() const { return m_savedFlagImageView; }
    const std::shared_ptr<UIButton>& weChatButton() const { return m_weChatButton; }
    const std::shared_ptr<UIButton>& qqButton() const { return m_qqButton; }
    const std::shared_ptr<UIButton>& qzoneButton() const { return m_qzoneButton; }
    const std::shared_ptr<UIButton>& timeLineButton() const { return m_timeLineButton; }
    const std::shared_ptr<UIButton>& weiboButton() const { return m_weiboButton; }
    const std::shared_ptr<UIButton>& tencentButton() const { return m_tencentButton; }
    const std::shared_ptr<UIImageView>& backgroundImageView() const { return m_backgroundImageView; }

    ShareComicPopupView(int mode, std::string nibName);

private:
    std::shared_ptr<ShareComicPopupView> self() { return sharedFrom(this); }
    void buildSaveLayout(UIView& root);
    void buildAlbumLayout(UIView& root);
    SharePopupButtons::ShareSlot addSlot(UIView& parent, CGRect frame, const std::string& title,
        const std::string& icon, void (ShareComicPopupView::*action)());
    /// The six network buttons, in their order, at frameAt(0) to frameAt(5) in parent.
    void addShareButtons(UIView& parent, const std::function<CGRect(int)>& frameAt);
    void scrollPreviewTo(int index, bool animated);
    void previewDidEndScroll(int page);
    /// Takes the share façade and the rating request.
    void prepareShareState();
    /// Makes this popup the façade's host for the screens a share opens.
    void takeShareResults();
    /// The record a share of this popup's comic leaves for its answer.
    ShareRecord shareRecord();
    void cancelRatingRequest();
    /// Counts the click id and the source's statistics id, then sends.
    void share(const char* clickId, std::function<void(ShareComicPopupView&, const ComicShareSource&)> send);
    /// Qzone and the Weibos, after a network test.
    void sharePost(const char* clickId, int platform);
    static WXMediaMessage imageMessage(const ComicShareSource& source, double quality);

    static bool s_ratingFlag;

    int m_mode {ComicSharePopupModeSave};
    std::vector<UserComicModel> m_userComicArray;
    int m_userComicIndex {0};
    std::weak_ptr<ShareComicPopupViewDelegate> m_delegate;
    std::string m_weChatRequestTransaction;
    /// How the app was entered when the popup opened.
    AppLoadType m_entry {AppLoadType::Normal};
    std::unique_ptr<UserComicManager> m_userComicManager;
    std::shared_ptr<PXShareDataSourceManager> m_shareManager;
    std::unique_ptr<HighPraisePrompt> m_highPraise;

    SharePreviewPager m_pager;
    std::shared_ptr<UIButton> m_closeButton;
    std::shared_ptr<UIScrollView> m_menuScrollView;
    std::shared_ptr<UIImageView> m_bottomImageView;
    std::shared_ptr<UIView> m_sendWeChatView;
    std::shared_ptr<UIButton> m_sendWeChatButton;
    std::shared_ptr<UIButton> m_saveButton;
    std::shared_ptr<UILabel> m_saveLabel;
    std::shared_ptr<UIImageView> m_savedFlagImageView;
    std::shared_ptr<UIButton> m_weChatButton;
    std::shared_ptr<UIButton> m_qqButton;
    std::shared_ptr<UIButton> m_qzoneButton;
    std::shared_ptr<UIButton> m_timeLineButton;
    std::shared_ptr<UIButton> m_weiboButton;
    std::shared_ptr<UIButton> m_tencentButton;
    std::shared_ptr<UIImageView> m_backgroundImageView;
};
