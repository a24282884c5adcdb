#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/FaceViewVC.h"
#include "sharing/PXProgressView.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/ShareAlbumsViewController.h"
#include "sharing/ShareFollowersViewController.h"
#include "sharing/ShareViewControllerDelegate.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class DispatchTimer;
class ShareViewController;
class UIActivityIndicatorView;
class UIButton;
class UIImageView;
class UILabel;

/// Where a share was started: set by the screen that opens the compose screen, read for the
/// click statistics. A share from anywhere else (the festival sticker screen) counts nothing.
enum class ShareOrigin {
    None,
    Sticker, // the sticker maker
    Comic, // the comic maker
    AlbumStickers, // the album's saved stickers
    AlbumComics, // the album's saved comics
};

/// A screen that can open a share, telling the compose screen what is shared. Sticker, comic
/// and album screens implement it; the compose screen asks the nearest one under it on its
/// navigation stack when its opener set no origin.
class ShareOriginSource {
public:
    virtual ~ShareOriginSource() = default;
    virtual ShareOrigin shareOrigin() const = 0;
};

/// The compose screen of a post with one image to Sina Weibo, Qzone or Tencent Weibo. Owns one
/// account client of the chosen network and does everything through it: the login (the
/// network's app first, the web login second), the network's draft, the text count, the
/// location, the album choice and the post. Adds emoticons, mentions and a "##" topic at the
/// stored insertion cursor, shows the upload and its result in a panel, and tells its delegate
/// when the user leaves after a successful share. Pushed onto a navigation controller. Main
/// queue only.
class ShareViewController : public ShareComposeScreen,
                            public PXShareBaseClientDelegate,
                            public PXShareBaseClientLoginDelegate,
                            public PXShareBaseClientUserInfoDelegate,
                            public PXShareBaseClientUploadImageDelegate,
                            public UITextViewDelegate,
                            public FaceViewVCDelegate,
                            public ShareFollowersViewControllerDelegate,
                            public ShareAlbumsViewControllerDelegate,
                            public PXProgressViewDelegate {
public:
    static constexpr int kMaxTextCount = 140;
    static constexpr int kMentionTag = 51;
    static constexpr int kTopicTag = 52;
    static constexpr int kFaceTag = 53;
    static constexpr int kLocationTag = 54;
    static constexpr double kKeyboardHeight = 216;
    static constexpr double kBarTopOffset = 266;
    static constexpr double kTallKeyboardBarTopOffset = 302;
    static constexpr double kTextHeightOffset = 361;
    static constexpr double kTallKeyboardTextHeightOffset = 397;
    static constexpr double kAlbumRowHeight = 41;
    static constexpr double kFunctionBarHeight = 48;
    static constexpr double kLayoutDuration = 0.1;
    static constexpr double kFaceFadeDuration = 0.1;
    static constexpr double kExpiredCloseDelay = 1;
    static constexpr double kUserInfoFailCloseDelay = 2;
    static constexpr const char* kCursorKey = "shareView_draft_cursor";
    static constexpr const char* kUploadingTitle = "图片正在上传中...";
    static constexpr const char* kCancelTitle = "取消";
    static constexpr const char* kSuccessTitle = "分享成功";
    static constexpr const char* kExpiredTitle = "授权失效，请重新登录";
    static constexpr const char* kTopicMark = "##";
    static constexpr const char* kPlaceholder = "说点什么吧...";
    static constexpr const char* kSendTitle = "发送";

    ShareViewController();
    ~ShareViewController() override;

    /// Sets the share façade up to make this screen and the web login screen.
    static void registerWithShareFacade();

    int shareClientType() const override { return m_shareClientType; }
    /// Makes the client of the type (account slot 0) with this screen as its delegate.
    void setShareClientType(int type) override;
    /// The image data to post; no data posts the text as a Qzone topic.
    void setGifImage(std::vector<uint8_t> data) override;
    const std::optional<std::vector<uint8_t>>& gifImage() const { return m_gifImage; }
    void setTopicText(const std::string& text) override { m_topicText = text; }
    bool isNeedToSaveTopicText() const { return m_isNeedToSaveTopicText; }
    void setIsNeedToSaveTopicText(bool save) override { m_isNeedToSaveTopicText = save; }
    std::shared_ptr<ShareViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ShareViewControllerDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }
    ShareOrigin shareOrigin() const { return m_shareOrigin.value_or(ShareOrigin::None); }
    /// What is shared, as the opening screen says; unset, the screen asks its navigation stack.
    void setShareOrigin(ShareOrigin origin) { m_shareOrigin = origin; }
    const std::shared_ptr<PXShareBaseClient>& baseClient() const { return m_baseClient; }

    /// The "%5d" text of what is left of the 140 counted units; negative when over.
    static std::string remainingText(int count);
    /// Puts `snippet` into `text` at a UTF-16 location clamped to its end; answers the new text.
    static std::string insertAt(const std::string& text, size_t location, const std::string& snippet);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    // Actions.
    void back();
    void send();
    void searchFollowers();
    void addTopic();
    void addFace();
    void shareLocation();
    void getAlbums();

    // PXShareBaseClientDelegate
    void authenticationFailureWithClient(PXShareBaseClient& client, const std::string& errorInfo) override;
    void locationManagerDidFailWithError(CLLocationManager& manager, const Error& error) override;
    void locationManagerDidUpdateToLocation(CLLocationManager& manager, const CLLocation& location) override;
    // PXShareBaseClientLoginDelegate
    void loginSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void loginFailedWithClient(PXShareBaseClient& client, const std::optional<PXShareError>& error) override;
    void loginCanceledWithClient(PXShareBaseClient& client) override;
    void applicationDidFailedOpenSSOClient(PXShareBaseClient& client) override;
    // PXShareBaseClientUserInfoDelegate
    void getUserInfoSuccessWithClient(PXShareBaseClient& client, const Value& userInfo) override;
    void getUserInfoFailWithClient(PXShareBaseClient& client, const PXShareError& error) override;
    // PXShareBaseClientUploadImageDelegate
    void shareSuccessWithClient(PXShareBaseClient& client, const std::string& info) override;
    void shareFailedWithClient(PXShareBaseClient& client, const std::string& errorInfo) override;
    void shareSuccessWithClientStatusInfo(PXShareBaseClient& client, const Value& statusInfo) override;
    // UITextViewDelegate
    void textViewDidBeginEditing(UITextView& textView) override;
    void textViewDidEndEditing(UITextView& textView) override;
    void textViewDidChange(UITextView& textView) override;
    void textViewDidChangeSelection(UITextView& textView) override;
    // FaceViewVCDelegate
    void selectFace(const std::string& face) override;
    // ShareFollowersViewControllerDelegate
    void finishSelectedFollowerWithName(const std::string& name) override;
    void cancelSelectedFollower() override;
    // ShareAlbumsViewControllerDelegate
    void closeAblumsViewControllerWithOutLogined(bool withoutLogin) override;
    void didCloseAblumViewController() override;
    // PXProgressViewDelegate
    void buttonPressedForProgressView(PXProgressView& progressView) override;

    // Views, for tests.
    const std::shared_ptr<UITextView>& textView() const { return m_textView; }
    const std::shared_ptr<UILabel>& textCountLabel() const { return m_textCountLabel; }
    const std::shared_ptr<UILabel>& placeHolderLabel() const { return m_placeHolderLabel; }
    const std::shared_ptr<UILabel>& albumNameLabel() const { return m_albumNameLabel; }
    const std::shared_ptr<UIView>& functionContainerView() const { return m_functionContainerView; }
    const std::shared_ptr<UIView>& functionAlbumsView() const { return m_functionAlbumsView; }
    const std::shared_ptr<UIImageView>& locationImage() const { return m_locationImage; }
    const std::shared_ptr<UIActivityIndicatorView>& locationActivity() const { return m_locationActivity; }
    const std::shared_ptr<UIButton>& titleButton() const { return m_titleButton; }
    const std::shared_ptr<UIButton>& backButton() const { return m_backButton; }
    const std::shared_ptr<UIButton>& shareButton() const { return m_shareButton; }
    const std::shared_ptr<PXProgressView>& progressView() const { return m_progressView; }
    const std::shared_ptr<FaceViewVC>& faceView() const { return m_faceView; }
    const std::string& currentTextViewDraft() const { return m_currentTextViewDraft; }
    NSRange currentTextViewCursor() const { return m_currentTextViewCursor; }
    /// The counted units of the text now on screen.
    int textCount() const;

private:
    void buildFunctionBar(double width, double top);
    void buildAlbumRow(double width, double top);
    void functionLayoutWith(int type);
    ShareOrigin originFromOpener() const;
    void loadDraft();
    void keepTextAndSelection();
    void saveKeptDraft();
    void textChanged();
    void updateCount();
    void updatePlaceholder();
    void saveCursorForce(bool force);
    void setSelectionQuietly(NSRange range);
    static NSRange storedCursor();
    void insertSnippet(const std::string& snippet, bool isTopic);
    void launchTheAccreditation();
    void popScreen();
    void layoutForKeyboard(double keyboardHeight, bool hiding);
    void observeNotifications();
    void stopObserving();
    void countClick(const char* event) const;
    std::string clickPrefix() const;
    void showPanelMessage(const std::string& title);
    void presentInNavigation(const std::shared_ptr<UIViewController>& screen);
    void becomeClientDelegate();
    std::shared_ptr<ShareViewController> self() { return sharedFrom(this); }

    int m_shareClientType {-1};
    std::optional<std::vector<uint8_t>> m_gifImage;
    std::optional<std::string> m_topicText;
    bool m_isNeedToSaveTopicText {true};
    std::weak_ptr<ShareViewControllerDelegate> m_delegate;
    std::optional<ShareOrigin> m_shareOrigin;
    std::shared_ptr<PXShareBaseClient> m_baseClient;
    std::string m_currentTextViewDraft;
    NSRange m_currentTextViewCursor {};
    bool m_hasLoginOpenedOneTime {false};
    bool m_isReloadView {false};
    bool m_isSticker {false};
    bool m_isComic {false};
    bool m_observing {false};
    bool m_settingSelection {false};
    std::shared_ptr<PXProgressView> m_progressView;
    std::shared_ptr<FaceViewVC> m_faceView;
    std::shared_ptr<UIButton> m_titleButton;
    std::shared_ptr<UITextView> m_textView;
    std::shared_ptr<UILabel> m_textCountLabel;
    std::shared_ptr<UILabel> m_placeHolderLabel;
    std::shared_ptr<UILabel> m_albumNameLabel;
    std::shared_ptr<UIView> m_functionContainerView;
    std::shared_ptr<UIView> m_functionAlbumsView;
    std::shared_ptr<UIImageView> m_locationImage;
    std::shared_ptr<UIActivityIndicatorView> m_locationActivity;
    std::shared_ptr<UIView> m_navigationBarView;
    std::shared_ptr<UIButton> m_backButton;
    std::shared_ptr<UIButton> m_shareButton;
    std::shared_ptr<DispatchTimer> m_delayTimer;
};
