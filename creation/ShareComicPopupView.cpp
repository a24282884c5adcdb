/*
 * Shows a popup for sharing a comic, built in code in one of two layouts: save mode (a save slot
 * over a three-by-two grid of six network slots) or album mode (a paging preview of saved comics
 * above a scrolling row of the same six slots, or a single send-to-WeChat button when the app was
 * opened by another app). Every network action goes through share(), which gets the pictures from
 * shareSource: in save mode the delegate saves first and calls back, in album mode the comic under
 * the preview is read from the user comic manager. The callback counts the click and the comic's
 * resource name, then gives JPEG data and a ShareRecord naming this popup to the shared share
 * manager. Button and arrow callbacks hold the popup weakly, so taps that arrive after it is freed
 * do nothing.
 */
#include "creation/ShareComicPopupView.h"

#include "Utilities/ClickCount.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/PXAppState.h"
#include "Utilities/UIImage+Resize.h"
#include "creation/ComicShareCollectionViewCell.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"

#include <iterator>

namespace {

constexpr const char* kDomain = "comic popup";
// Their words parted where a second line may start.
constexpr const char* kSaveText = "保存到\u200B相册";
// Shown on the save slot by saveFinish, replaced by kSaveText again in notSave.
constexpr const char* kSavedText = "已保存到\u200B相册";
// Shown when sourceOf finds the comic's picture or thumbnail missing.
constexpr const char* kMissing = "漫画文件丢失，无法发送";

// Click counter keys, one per share target, each counted together with the comic's resource name
// as a share goes out.
constexpr const char* kClickWeChat = "2220702";
constexpr const char* kClickQQ = "2220703";
constexpr const char* kClickQzone = "2220704";
constexpr const char* kClickTimeline = "2220705";
constexpr const char* kClickWeibo = "2220706";
constexpr const char* kClickTencent = "2220709";
constexpr const char* kClickReturnWeChat = "2220110102";
// The shared picture is encoded at full quality; the WeChat thumbnail and the reply to WeChat use
// 0.9.
constexpr double kShareJpegQuality = 1.0;
constexpr double kWeChatJpegQuality = 0.9;

// Album height is kPreviewTop + kPreviewHeight + 10 + kBottomHeight; the save layout has the fixed
// height kSaveLayoutHeight.
constexpr double kPreviewTop = 30;
constexpr double kPreviewWidth = 240;
constexpr double kBottomHeight = 100;
constexpr double kSaveLayoutHeight = 320;

UIColorPtr ink() {
    return Palette::ink();
}
UIColorPtr cloud() {
    return Palette::cloud();
}

} // namespace

// Stores only the mode; initWithMode also sets the manager, the entry and the share state the rest
// of the class relies on.
ShareComicPopupView::ShareComicPopupView(int mode, std::string nibName)
    : UIViewController(std::move(nibName))
    , m_mode(mode) { }

ShareComicPopupView::~ShareComicPopupView() {
    // Cancels whatever request the rating prompt still has out before the prompt goes with the
    // popup.
    cancelRatingRequest();
}

// Answers nullptr for any mode other than save or album.
std::shared_ptr<ShareComicPopupView> ShareComicPopupView::initWithMode(int mode) {
    // Only the two layouts exist; any other mode would show a popup that can do nothing.
    if (mode != ComicSharePopupModeSave && mode != ComicSharePopupModeAlbum) {
        logError(kDomain, "mode " + std::to_string(mode) + " refused");
        return nullptr;
    }
    auto popup = std::make_shared<ShareComicPopupView>(
        mode, mode == ComicSharePopupModeSave ? kSaveNibName : kAlbumNibName);
    popup->m_userComicManager = std::make_unique<UserComicManager>();
    // Whom it is for is decided as it opens, not as its view loads.
    popup->m_entry = PXAppState::sharedAppState()->appLoadType();
    popup->prepareShareState();
    return popup;
}

// Each table row's index is passed to frameAt, so the row order is the on-screen order: WeChat,
// timeline, QQ, Qzone, Weibo, Tencent; the created button is stored through the row's member
// pointer.
void ShareComicPopupView::addShareButtons(UIView& parent, const std::function<CGRect(int)>& frameAt) {
    using Popup = ShareComicPopupView;
    const struct {
        std::shared_ptr<UIButton> Popup::*button;
        const char* title;
        const char* icon;
        void (Popup::*action)();
    } networks[] = {
        {&Popup::m_weChatButton, "微信", "btn_share_wechat", &Popup::actionShareWechat},
        {&Popup::m_timeLineButton, "朋友圈", "btn_share_timeline", &Popup::actionShareTimeLine},
        {&Popup::m_qqButton, "QQ", "btn_share_qq", &Popup::actionShareQQ},
        {&Popup::m_qzoneButton, "QQ空间", "btn_share_qzone", &Popup::actionShareQzone},
        {&Popup::m_weiboButton, "新浪微博", "btn_share_weibo", &Popup::actionShareWeibo},
        {&Popup::m_tencentButton, "腾讯微博", "btn_share_tencent", &Popup::actionShareTencent},
    };
    for (int i = 0; i < int(std::size(networks)); ++i) {
        const auto& network = networks[i];
        this->*network.button
            = addSlot(parent, frameAt(i), network.title, network.icon, network.action).button;
    }
}

SharePopupButtons::ShareSlot ShareComicPopupView::addSlot(UIView& parent, CGRect frame,
    const std::string& title, const std::string& icon, void (ShareComicPopupView::*action)()) {
    // The closure holds the popup weakly, so a tap after the popup is freed calls nothing.
    std::weak_ptr<ShareComicPopupView> weak = self();
    return SharePopupButtons::addShareSlot(parent, frame, title, icon, [weak, action] {
        if (auto self = weak.lock()) ((*self).*action)();
    });
}

void ShareComicPopupView::loadView() {
    // Album height follows the preview height; the save layout is always 320 points tall.
    const double height = m_mode == ComicSharePopupModeAlbum
        ? kPreviewTop + kPreviewHeight + 10 + kBottomHeight
        : kSaveLayoutHeight;
    auto root = UIView::create(CGRectMake(0, 0, kWidth, height));
    root->setBackgroundColor(UIColor::whiteColor());
    // Clipping to bounds keeps subviews inside the rounded corners.
    root->layer()->setCornerRadius(16);
    root->setClipsToBounds(true);
    // Added first so the background sits under everything either layout adds.
    m_backgroundImageView = UIImageView::create(root->bounds());
    root->addSubview(m_backgroundImageView);
    if (m_mode == ComicSharePopupModeAlbum)
        buildAlbumLayout(*root);
    else
        buildSaveLayout(*root);
    std::weak_ptr<ShareComicPopupView> weak = self();
    // Added after the layout so the close button stays above it in both modes.
    m_closeButton = SharePopupButtons::addCloseButton(*root, [weak] {
        if (auto self = weak.lock()) self->actionClose();
    });
    setView(root);
}

void ShareComicPopupView::buildAlbumLayout(UIView& root) {
    std::weak_ptr<ShareComicPopupView> weak = self();
    m_pager.build(
        root, CGRectMake((kWidth - kPreviewWidth) / 2, kPreviewTop, kPreviewWidth, kPreviewHeight),
        [weak] {
            if (auto self = weak.lock()) self->actionLeft();
        },
        [weak] {
            if (auto self = weak.lock()) self->actionRight();
        });
    // The pager takes its page count and settled-page report from this popup.
    m_pager.setItemCount([this] { return int(m_userComicArray.size()); });
    m_pager.setPageSettled([this](int page) { previewDidEndScroll(page); });

    // The bottom area starts 10 points below the preview.
    const double bottom = kPreviewTop + kPreviewHeight + 10;
    m_bottomImageView = UIImageView::create(CGRectMake(0, bottom, kWidth, kBottomHeight));
    m_bottomImageView->setBackgroundColor(cloud());
    root.addSubview(m_bottomImageView);
    m_menuScrollView = std::make_shared<UIScrollView>(CGRectMake(0, bottom + 8, kWidth, kMenuContentHeight));
    m_menuScrollView->setShowsHorizontalScrollIndicator(false);
    root.addSubview(m_menuScrollView);
    auto& menu = *m_menuScrollView;
    // Six equal slots across kMenuContentWidth; viewDidLoad sets that width as content size, so
    // the row scrolls when it is wider than the popup.
    const double slot = kMenuContentWidth / 6;
    auto at = [&](int index) { return CGRectMake(index * slot, 4, slot, 72); };
    addShareButtons(menu, at);

    // Covers the same frame as the bottom area; viewDidLoad shows either this button or the menu,
    // never both.
    m_sendWeChatView = UIView::create(CGRectMake(0, bottom, kWidth, kBottomHeight));
    m_sendWeChatButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_sendWeChatButton->setFrame(CGRectMake(40, 28, kWidth - 80, 44));
    m_sendWeChatButton->setTitle("发送给微信好友", UIControlStateNormal);
    m_sendWeChatButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    m_sendWeChatButton->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    m_sendWeChatButton->setBackgroundColor(Palette::mint());
    m_sendWeChatButton->layer()->setCornerRadius(12);
    m_sendWeChatButton->addTarget(
        m_sendWeChatButton.get(),
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->actionReturnWechat();
        },
        UIControlEventTouchUpInside);
    m_sendWeChatView->addSubview(m_sendWeChatButton);
    root.addSubview(m_sendWeChatView);
}

void ShareComicPopupView::buildSaveLayout(UIView& root) {
    auto title = UILabel::create(CGRectMake(20, 14, kWidth - 60, 24));
    title->setText("保存和分享漫画");
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextColor(ink());
    title->setBackgroundColor(UIColor::clearColor());
    root.addSubview(title);
    auto save = addSlot(
        root, CGRectMake(0, 56, kWidth, 72), kSaveText, "btn_share_save", &ShareComicPopupView::actionSave);
    m_saveButton = save.button;
    m_saveLabel = save.label;
    // Hidden until saveFinish marks the comic saved.
    m_savedFlagImageView = UIImageView::create(CGRectMake(kWidth / 2 + 14, 50, 60, 24));
    m_savedFlagImageView->setImage(UIImage::imageNamed("img_saved_flag"));
    m_savedFlagImageView->setHidden(true);
    root.addSubview(m_savedFlagImageView);
    const double slot = kWidth / 3;
    // Three per row, rows 84 apart: index 4 gives column 1, row 1, so x = kWidth / 3 and y = 146 +
    // 84 = 230, ending at 302 inside the 320-point layout.
    auto at = [&](int index) { return CGRectMake((index % 3) * slot, 146 + (index / 3) * 84, slot, 72); };
    addShareButtons(root, at);
}

void ShareComicPopupView::viewDidLoad() {
    // Exclusive touch stops two share buttons firing together; buttons a layout did not create are
    // null and skipped.
    for (const auto& button : {m_weChatButton, m_qqButton, m_qzoneButton, m_timeLineButton, m_weiboButton,
             m_tencentButton, m_saveButton})
        if (button) button->setExclusiveTouch(true);
    if (m_mode == ComicSharePopupModeSave) {
        if (auto background = UIImage::imageNamed("bg_comic_popup.png")) {
            const CGSize size = background->size();
            m_backgroundImageView->setImage(
                background->stretchableImageWithLeftCapWidth(int(size.width / 2), int(size.height / 2)));
        }
    } else {
        m_menuScrollView->setContentSize(CGSizeMake(kMenuContentWidth, kMenuContentHeight));
        // Any entry other than Normal counts as opened by another app: only the send button shows,
        // on the white bottom image.
        const bool fromAnotherApp = m_entry != AppLoadType::Normal;
        m_bottomImageView->setImage(UIImage::imageNamed(
            fromAnotherApp ? "bg_sharePopup_bottom_white.png" : "bg_sharePopup_bottom.png"));
        m_sendWeChatView->setHidden(!fromAnotherApp);
        m_menuScrollView->setHidden(fromAnotherApp);
    }
    // Only the album layout built the pager, so save mode registers no cells and sets no data
    // source.
    if (m_pager.collectionView()) {
        m_pager.collectionView()->registerCellFactory(kCellIdentifier, [] {
            return ComicShareCollectionViewCell::create(CGRectMake(0, 0, kPreviewWidth, kPreviewHeight));
        });
        m_pager.collectionView()->setDataSource(std::weak_ptr<UICollectionViewDataSource>(self()));
        m_pager.collectionView()->setDelegate(std::shared_ptr<UICollectionViewDelegate>(self()));
    }
}

void ShareComicPopupView::viewWillAppear(bool) {
    // Makes this popup the share manager's view controller again each time it appears.
    takeShareResults();
    updateArrowButton();
    // Restores the page last reported by previewDidEndScroll, without animation, then updates the
    // arrows again for that page.
    if (m_pager.collectionView() && m_userComicIndex >= 0
        && size_t(m_userComicIndex) < m_userComicArray.size()) {
        m_pager.collectionView()->reloadData();
        scrollPreviewTo(m_userComicIndex, false);
        updateArrowButton();
    }
}

void ShareComicPopupView::saveFinish() {
    // In album mode there is no save slot, so both this and notSave do nothing.
    if (!m_saveButton) return;
    SharePopupButtons::setSlotTitle(*m_saveLabel, kSavedText);
    // The save slot takes no taps until notSave turns them back on.
    m_saveButton->setUserInteractionEnabled(false);
    m_savedFlagImageView->setHidden(false);
}

void ShareComicPopupView::notSave() {
    if (!m_saveButton) return;
    SharePopupButtons::setSlotTitle(*m_saveLabel, kSaveText);
    m_saveButton->setUserInteractionEnabled(true);
    m_savedFlagImageView->setHidden(true);
}

int ShareComicPopupView::previewPage() const {
    return m_pager.page();
}

void ShareComicPopupView::updateArrowButton() {
    m_pager.updateArrows();
}

void ShareComicPopupView::scrollPreviewTo(int index, bool animated) {
    m_pager.scrollTo(index, animated);
}

int ShareComicPopupView::currentUserComicIndex() const {
    // The comic to share is the first visible cell, not m_userComicIndex, which changes only when
    // a settled page is reported to a delegate.
    return m_pager.firstVisibleItem();
}

std::optional<UserComicModel> ShareComicPopupView::currentUserComicModel() const {
    const int index = currentUserComicIndex();
    // Nothing to share while the list is empty or the visible index is outside it.
    if (index < 0 || size_t(index) >= m_userComicArray.size()) return std::nullopt;
    return m_userComicArray[size_t(index)];
}

void ShareComicPopupView::actionLeft() {
    m_pager.showPrevious();
}

void ShareComicPopupView::actionRight() {
    m_pager.showNext();
}

int ShareComicPopupView::collectionViewNumberOfItemsInSection(UICollectionView&, int) {
    return int(m_userComicArray.size());
}

std::shared_ptr<UICollectionViewCell> ShareComicPopupView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath);
    auto* comic = dynamic_cast<ComicShareCollectionViewCell*>(cell.get());
    const int index = indexPath.item();
    // Cells of another class or outside the list are returned without a picture.
    if (comic && index >= 0 && size_t(index) < m_userComicArray.size())
        comic->imageView()->setImage(
            m_userComicManager->imageForKey(m_userComicArray[size_t(index)].imageKey()));
    return cell;
}

void ShareComicPopupView::scrollViewDidScroll(UIScrollView& scrollView) {
    m_pager.didScroll(scrollView);
}

void ShareComicPopupView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
    m_pager.didEndScroll(scrollView);
}

void ShareComicPopupView::scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) {
    m_pager.didEndScroll(scrollView);
}

void ShareComicPopupView::previewDidEndScroll(int page) {
    auto listener = delegate();
    // Without a delegate that answers, the settled page is not stored, so viewWillAppear restores
    // the last reported one.
    if (!listener || !listener->respondsToComicPreviewDidEndScroll()) return;
    m_userComicIndex = page;
    listener->comicPreviewDidEndScroll(*this, m_userComicIndex);
}

std::optional<ComicShareSource> ShareComicPopupView::sourceOf(const UserComicModel& model) {
    // Both pictures are needed; with either missing the error is logged, the user is told and
    // nothing is sent.
    auto image = m_userComicManager->imageForKey(model.imageKey());
    auto thumb = m_userComicManager->imageForKey(model.thumbnailKey());
    if (!image || !thumb) {
        logError(kDomain, "the saved comic's " + std::string(image ? "thumbnail" : "picture") + " is gone");
        ProgressHUD::showErrorWithStatus(kMissing);
        return std::nullopt;
    }
    return ComicShareSource {thumb, image, model.resourceName()};
}

// In save mode the delegate saves first and runs the continuation itself, possibly later; without
// such a delegate nothing is shared. In album mode the continuation runs at once with the visible
// comic.
void ShareComicPopupView::shareSource(SourceContinuation continuation) {
    if (m_mode == ComicSharePopupModeSave) {
        auto listener = delegate();
        if (!listener || !listener->respondsToSave()) return;
        listener->save(std::move(continuation));
        return;
    }
    if (m_mode != ComicSharePopupModeAlbum) return;
    auto model = currentUserComicModel();
    if (!model) return;
    if (auto source = sourceOf(*model)) continuation(*source);
}

void ShareComicPopupView::share(
    const char* clickId, std::function<void(ShareComicPopupView&, const ComicShareSource&)> send) {
    std::weak_ptr<ShareComicPopupView> weak = self();
    shareSource([weak, clickId, send = std::move(send)](const ComicShareSource& source) {
        auto self = weak.lock();
        // A send that waited for the editor's save goes with the popup: closed meanwhile (or by
        // another app's request), it sends nothing.
        if (!self || !self->isShown()) return;
        ClickCount::increaseCountForStringIndex(clickId);
        ClickCount::increaseCountForStringIndex(source.resourceName);
        send(*self, source);
    });
}

void ShareComicPopupView::actionSave() {
    auto listener = delegate();
    if (!listener || !listener->respondsToSave()) return;
    // A null continuation asks for the save alone, with nothing shared after it.
    listener->save(nullptr);
}

void ShareComicPopupView::actionClose() {
    // Holds the popup through dismiss so that it is still alive for the delegate's close call that
    // follows.
    auto keepAlive = self();
    PXPopupView::dismiss();
    auto listener = delegate();
    if (listener && listener->respondsToComicPreviewClose()) listener->comicPreviewClose(*this);
}

bool ShareComicPopupView::isShown() {
    // Shown means the view has loaded and the shared popup view is showing that view.
    return isViewLoaded() && PXPopupView::sharedView()->isShowing(*view());
}

bool ShareComicPopupView::s_ratingFlag = false;

void ShareComicPopupView::prepareShareState() {
    // The data source manager is shared, so takeShareResults points it back at whichever popup
    // appeared last.
    m_shareManager = PXShareDataSourceManager::sharedDataSourceManager();
    m_highPraise = std::make_unique<HighPraisePrompt>(s_ratingFlag);
}

void ShareComicPopupView::takeShareResults() {
    m_shareManager->setViewController(std::weak_ptr<UIViewController>(self()));
}

void ShareComicPopupView::cancelRatingRequest() {
    if (m_highPraise) m_highPraise->cancelRequest();
}

ShareRecord ShareComicPopupView::shareRecord() {
    // A comic's success brings no tip, whatever shows when its answer comes.
    ShareRecord record;
    record.content = ShareRecord::Content::Comic;
    record.sender = std::weak_ptr<PXShareDataSourceManagerDelegate>(self());
    return record;
}

void ShareComicPopupView::shareSuccess(int /*platform*/) {
    // Whatever the platform, only the rating prompt: the share tip belongs to the sticker road.
    m_highPraise->showHighPraiseWindow();
}

std::vector<uint8_t> ShareComicPopupView::weChatThumbnail(const std::shared_ptr<UIImage>& thumb) {
    // Scales the thumbnail to kThumbPixels pixels and encodes it at 0.9; a missing thumbnail or a
    // failed scale gives empty data.
    auto small = thumb ? UIImageResize::scaleWithPixlNum(thumb, int(kThumbPixels)) : nullptr;
    return small ? UIImageJPEGRepresentation(*small, kWeChatJpegQuality) : std::vector<uint8_t> {};
}

WXMediaMessage ShareComicPopupView::imageMessage(const ComicShareSource& source, double quality) {
    return WXMediaMessage::image(
        UIImageJPEGRepresentation(*source.shareImage, quality), "jpg", weChatThumbnail(source.thumbImage));
}

void ShareComicPopupView::actionShareWechat() {
    share(kClickWeChat, [](ShareComicPopupView& self, const ComicShareSource& source) {
        // WeChat and timeline shares stop when checkSupport answers false; the QQ share below
        // checks nothing first.
        if (!self.m_shareManager->checkSupportWechat()) return;
        self.m_shareManager->customMessageShareToWechet(
            imageMessage(source, kShareJpegQuality), false, self.shareRecord());
    });
}

void ShareComicPopupView::actionShareTimeLine() {
    share(kClickTimeline, [](ShareComicPopupView& self, const ComicShareSource& source) {
        if (!self.m_shareManager->checkSupportTimeLine()) return;
        self.m_shareManager->customMessageShareToTimeLine(
            imageMessage(source, kShareJpegQuality), false, self.shareRecord());
    });
}

void ShareComicPopupView::actionShareQQ() {
    share(kClickQQ, [](ShareComicPopupView& self, const ComicShareSource& source) {
        self.m_shareManager->shareToThirdPlatform(kSharePlatformQQ,
            UIImageJPEGRepresentation(*source.shareImage, kShareJpegQuality), source.thumbImage,
            self.shareRecord());
    });
}

// The posting targets Qzone, Weibo and Tencent share the same JPEG send and stop when
// isNetworkCanUse answers false.
void ShareComicPopupView::sharePost(const char* clickId, int platform) {
    share(clickId, [platform](ShareComicPopupView& self, const ComicShareSource& source) {
        if (!Net_Interface::isNetworkCanUse(true)) return;
        self.m_shareManager->shareToThirdPlatform(platform,
            UIImageJPEGRepresentation(*source.shareImage, kShareJpegQuality), source.thumbImage,
            self.shareRecord());
    });
}

void ShareComicPopupView::actionShareQzone() {
    sharePost(kClickQzone, kSharePlatformQzone);
}

void ShareComicPopupView::actionShareWeibo() {
    sharePost(kClickWeibo, kSharePlatformSina);
}

void ShareComicPopupView::actionShareTencent() {
    sharePost(kClickTencent, kSharePlatformTencentWeibo);
}

// Replies to a WeChat request with the visible comic: it reads the comic itself instead of going
// through shareSource, so only album mode with a comic on screen sends anything, and it does not
// check isShown.
void ShareComicPopupView::actionReturnWechat() {
    auto model = currentUserComicModel();
    if (!model) return;
    auto source = sourceOf(*model);
    if (!source) return;
    ClickCount::increaseCountForStringIndex(kClickReturnWeChat);
    ClickCount::increaseCountForStringIndex(source->resourceName);
    // The reply carries the stored WeChat transaction and encodes the picture at 0.9 instead of
    // full quality.
    m_shareManager->returnMessageShareToWechet(
        imageMessage(*source, kWeChatJpegQuality), false, m_weChatRequestTransaction);
}
