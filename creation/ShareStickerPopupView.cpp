/*
 * Shows the sticker share popup: a paged preview of the sticker being made or of saved album
 * records, and a paged bar of network slots with a save slot, replaced by a send panel when
 * another app opened this one. Every share runs through share and needSave. In maker mode, and in
 * the album for a wallet creation request, the sticker is first written as a GIF and recorded;
 * then the continuation reads the current page's record and sends it. While isBusy() holds, taps
 * are held once each in m_heldTaps and replayed in order when the save's notice or an upload ends,
 * or dropped once the popup has closed. Share answers come back through the shared
 * PXShareDataSourceManager as shareSuccess and needShowWindow, which pick the rating prompt, the
 * tip or the follow dialog.
 */
#include "creation/ShareStickerPopupView.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/PXAppState.h"
#include "content/ActivityAdManager.h"
#include "creation/ShareTip.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerPreviewCollectionViewCell.h"
#include "engine/PXExpressInterface.h"
#include "engine/PXGIF.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/TimelineShareContent.h"
#include "ui/PXActionButton.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kDomain = "sticker popup";
constexpr const char* kSavingKey = "GUI_TEXT_SAVE_SAVE_PROCESS";
// Their words parted where a second line may start.
constexpr const char* kSaveLabel = "存到\u200B表情相册";
constexpr const char* kSavedLabel = "已存到\u200B表情相册";
// Shown on the save slot in the album, where the Tencent Weibo button takes that slot's place.
constexpr const char* kTencentInSaveSlot = "分享到\u200B腾讯微博";

// The taps a save can hold, each answered once however often it comes meanwhile.
constexpr const char* kTapSave = "save";
constexpr const char* kTapWeChat = "wechat";
constexpr const char* kTapSendWeChat = "send wechat";
constexpr const char* kTapQQ = "qq";
constexpr const char* kTapTimeline = "timeline";
constexpr const char* kTapAlipay = "alipay";

// Click ids and analytics events of the taps and sends.
constexpr const char* kClickSave = "2220601";
constexpr const char* kClickWeChat = "2220602";
constexpr const char* kClickQQ = "2220603";
constexpr const char* kClickQzone = "2220604";
constexpr const char* kClickTimeline = "2220605";
constexpr const char* kClickWeibo = "2220606";
constexpr const char* kClickTencent = "2220609";
constexpr const char* kClickReturnWeChat = "2220110101";
constexpr const char* kClickWalletCreated = "11040101";
constexpr const char* kClickWalletPicked = "11040201";
constexpr const char* kEventSave = "acti_save";
constexpr const char* kEventQQ = "acti_QQfriend";
constexpr const char* kEventQzone = "acti_QQzone";
constexpr const char* kEventTimeline = "acti_fcircle";
constexpr const char* kEventWeibo = "acti_sinaweibo";
constexpr const char* kEventWeChat = "acti_weixin";

constexpr double kPreviewTop = 30;
constexpr CGSize kSavedFlagSize {60, 24};
// Centres the preview in the popup's width.
constexpr double kPreviewLeft = (ShareStickerPopupView::kWidth - ShareStickerPopupView::kPreviewSide) / 2;
constexpr double kBarHeight = 100;
constexpr double kBottomHeight = 130;
constexpr double kSendPanelHeight = 70;
// Seven slots at four a page fill the two pages of the share bar.
constexpr int kButtonsPerPage = 4;
// Each pass scales both sides by 0.75, which keeps about 56% of the pixels.
constexpr double kShrinkStep = 0.75;
constexpr double kActivityBarTop = 7;
constexpr double kActivityIconSide = 40;
constexpr double kActivityLabelHeight = 14;
// An activity row holds the 40-point icon, 1 point, the 14-point title and 2 points to spare.
constexpr double kActivityRowHeight = 57;

// The save id: the template file name up to its first ".", then "S".
std::string saveIdOf(const Sticker& sticker) {
    const std::string& file = sticker.stickerFile();
    return file.substr(0, file.find('.')) + "S";
}

// True only when a wallet app entered the app with request type 1.
bool isWalletCreation() {
    auto state = PXAppState::sharedAppState();
    return state->appLoadType() == AppLoadType::WalletApp && state->awReqType() == 1;
}

// Each side is floored but kept at 1 pixel or more: 100 × 60 at 0.75 gives 75 × 45. The context
// keeps the image's scale and is not opaque, so transparency stays.
std::shared_ptr<UIImage> scaled(const UIImage& image, double factor) {
    const CGSize size = image.size();
    const CGSize target = CGSizeMake(
        std::max(1.0, std::floor(size.width * factor)), std::max(1.0, std::floor(size.height * factor)));
    UIGraphicsBeginImageContextWithOptions(target, false, image.scale());
    image.drawInRect(CGRect {CGPointZero, target});
    auto result = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return result;
}

} // namespace

ShareStickerPopupView::ShareStickerPopupView(CGRect frame)
    : UIView(frame) { }

ShareStickerPopupView::~ShareStickerPopupView() = default;

// Built in code; build comes before initState, which reaches into the controls build makes.
std::shared_ptr<ShareStickerPopupView> ShareStickerPopupView::loadFromNib() {
    auto popup = std::make_shared<ShareStickerPopupView>(
        CGRectMake(0, 0, kWidth, kPreviewTop + kPreviewSide + 10 + kBottomHeight));
    popup->build();
    popup->initState();
    return popup;
}

// Slots are kept in the order they are made, which is the order layOutActivityPage lays them out;
// the popup is captured weakly so a button never keeps it alive.
std::shared_ptr<UIButton> ShareStickerPopupView::addShareButton(UIView& parent, CGRect frame,
    const std::string& title, const std::string& icon, std::function<void(ShareStickerPopupView&)> action) {
    std::weak_ptr<ShareStickerPopupView> weak = self();
    m_shareSlots.push_back(SharePopupButtons::addShareSlot(parent, frame, title, icon, [weak, action] {
        if (auto self = weak.lock()) action(*self);
    }));
    return m_shareSlots.back().button;
}

// The order sets the stacking: the close button and the saved flag come after the preview and lie
// over it. The send panel is made here but added only by setPushViewController.
void ShareStickerPopupView::build() {
    setBackgroundColor(UIColor::whiteColor());
    layer()->setCornerRadius(16);
    setClipsToBounds(true);
    buildPreview();
    buildOverlays();
    buildShareBar();
    buildShareButtons();
    buildSendPanel();
}

void ShareStickerPopupView::buildPreview() {
    std::weak_ptr<ShareStickerPopupView> weak = self();
    m_pager.build(
        *this, CGRectMake(kPreviewLeft, kPreviewTop, kPreviewSide, kPreviewSide),
        [weak] {
            if (auto self = weak.lock()) self->actionLeft();
        },
        [weak] {
            if (auto self = weak.lock()) self->actionRight();
        });
    m_pager.collectionView()->layer()->setCornerRadius(12);
    // These capture this directly: the pager is a member and cannot outlive the popup.
    m_pager.setItemCount([this] { return int(m_stickerArray.size()); });
    m_pager.setPageSettled([this](int page) { previewDidEndScroll(page); });
}

void ShareStickerPopupView::buildOverlays() {
    std::weak_ptr<ShareStickerPopupView> weak = self();
    m_closeButton = SharePopupButtons::addCloseButton(*this, [weak] {
        if (auto self = weak.lock()) self->actionClose();
    });
    // The saved flag sits in the margin over the preview's top left corner: on the preview it
    // covered the speech bubble of stickers whose art fills the frame.
    m_savedFlagImageView = UIImageView::create(CGRectMake(kPreviewLeft,
        (kPreviewTop - kSavedFlagSize.height) / 2, kSavedFlagSize.width, kSavedFlagSize.height));
    m_savedFlagImageView->setImage(UIImage::imageNamed("img_saved_flag"));
    m_savedFlagImageView->setHidden(true);
    addSubview(m_savedFlagImageView);
}

void ShareStickerPopupView::buildShareBar() {
    const double bottom = kPreviewTop + kPreviewSide + 10;
    // The bar's background and the buttons' view share one frame under the preview; the scroll
    // view inside starts 8 points down, and the page control sits below it.
    m_buttonImageView = UIImageView::create(CGRectMake(0, bottom, kWidth, kBottomHeight));
    m_buttonImageView->setBackgroundColor(Palette::cloud());
    addSubview(m_buttonImageView);
    m_shareButtonView = UIView::create(CGRectMake(0, bottom, kWidth, kBottomHeight));
    addSubview(m_shareButtonView);
    m_shareButtonScrollView = std::make_shared<UIScrollView>(CGRectMake(0, 8, kWidth, kBarHeight));
    m_shareButtonScrollView->setPagingEnabled(true);
    m_shareButtonScrollView->setShowsHorizontalScrollIndicator(false);
    // The popup is this scroll view's delegate as well as the preview's, so scrollViewDidScroll
    // has to tell the two apart.
    m_shareButtonScrollView->setDelegate(std::weak_ptr<UIScrollViewDelegate>(self()));
    m_shareButtonView->addSubview(m_shareButtonScrollView);
    // Two widths wide, one for each page of slots.
    m_shareButtonContentView = UIView::create(CGRectMake(0, 0, kWidth * 2, kBarHeight));
    m_shareButtonScrollView->addSubview(m_shareButtonContentView);
    m_pageControl = std::make_shared<PageControl>(CGRectMake(0, kBarHeight + 8, kWidth, 16));
    m_shareButtonView->addSubview(m_pageControl);
}

void ShareStickerPopupView::buildShareButtons() {
    // Page one: WeChat, Moments, QQ and the save slot; page two: Qzone, Sina and Tencent Weibo.
    UIView& content = *m_shareButtonContentView;
    const double slot = kWidth / kButtonsPerPage;
    // Slot indexes from 4 up land at kWidth and beyond, on the second page.
    auto at = [&](int index) { return CGRectMake(index * slot, 6, slot, 72); };
    m_shareWeChatButton = addShareButton(content, at(0), "微信", "btn_share_wechat",
        [](ShareStickerPopupView& p) { p.actionShareWeChat(p.m_shareWeChatButton.get()); });
    m_shareTimelineButton = addShareButton(content, at(1), "朋友圈", "btn_share_timeline",
        [](ShareStickerPopupView& p) { p.actionShareTimeline(); });
    m_shareQQButton = addShareButton(
        content, at(2), "QQ", "btn_share_qq", [](ShareStickerPopupView& p) { p.actionShareQQ(); });
    // Made untitled and then titled through setSlotTitle, so its marked words are parted.
    m_saveStickerAlbumButton = addShareButton(
        content, at(3), "", "btn_share_save", [](ShareStickerPopupView& p) { p.actionSaveStickerAlbum(); });
    // Kept to be retitled whenever the save state changes.
    m_saveStickerAlbumLabel = m_shareSlots.back().label;
    SharePopupButtons::setSlotTitle(*m_saveStickerAlbumLabel, kSaveLabel);
    m_shareQzoneButton = addShareButton(
        content, at(4), "QQ空间", "btn_share_qzone", [](ShareStickerPopupView& p) { p.actionShareQzone(); });
    m_shareWeiboButton = addShareButton(content, at(5), "新浪微博", "btn_share_weibo",
        [](ShareStickerPopupView& p) { p.actionShareWeibo(); });
    m_shareTencentButton = addShareButton(content, at(6), "腾讯微博", "btn_share_tencent",
        [](ShareStickerPopupView& p) { p.actionShareTencent(); });
    // Kept so the album can hide it when the Tencent button moves to the save slot.
    m_tencentLabel = m_shareSlots.back().label;
}

std::shared_ptr<UIButton> ShareStickerPopupView::addSendButton(
    const char* title, UIColorPtr colour, void (ShareStickerPopupView::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    // 44 high at 13 down in the 70-point panel, so centred vertically, and 40 points in from each
    // side.
    button->setFrame(CGRectMake(40, 13, kWidth - 80, 44));
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(16));
    button->setBackgroundColor(std::move(colour));
    button->layer()->setCornerRadius(12);
    std::weak_ptr<ShareStickerPopupView> weak = self();
    button->addTarget(
        button.get(),
        [weak, action](UIControl&, UIEvent*) {
            // Runs the member action only while the popup still exists.
            if (auto self = weak.lock()) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    m_shareToWeChatView->addSubview(button);
    return button;
}

void ShareStickerPopupView::buildSendPanel() {
    m_shareToWeChatView = UIView::create(CGRectMake(0, 0, kWidth, kSendPanelHeight));
    m_shareToWeChatView->setBackgroundColor(Palette::cloud());
    // Both send buttons share one frame; initState shows only the one that fits the entry.
    m_sendWeChatButton
        = addSendButton("发送给微信好友", Palette::mint(), &ShareStickerPopupView::actionSendWeChat);
    m_sendAlipayButton
        = addSendButton("发送给钱包好友", Palette::sky(), &ShareStickerPopupView::actionSendAlipay);
}

void ShareStickerPopupView::actionSendWeChat() {
    // Passes the panel's button, so the share knows it came from the panel.
    actionShareWeChat(m_sendWeChatButton.get());
}

void ShareStickerPopupView::initState() {
    m_pager.collectionView()->registerCellFactory(kCellIdentifier, [] {
        return StickerPreviewCollectionViewCell::create(CGRectMake(0, 0, kPreviewSide, kPreviewSide));
    });
    m_pager.collectionView()->setDataSource(std::weak_ptr<UICollectionViewDataSource>(self()));
    m_pager.collectionView()->setDelegate(std::shared_ptr<UICollectionViewDelegate>(self()));
    // No share has succeeded yet, so needShowWindow does nothing until one does.
    m_shareType = 0;
    // Exclusive touch keeps two of these buttons from being pressed at once.
    for (const auto& button : {m_pager.leftButton(), m_pager.rightButton(), m_shareWeChatButton,
             m_shareQQButton, m_shareQzoneButton, m_shareTimelineButton, m_shareWeiboButton,
             m_saveStickerAlbumButton, m_sendWeChatButton})
        button->setExclusiveTouch(true);
    // The activity state and the entry are read once here and kept for the popup's life.
    m_activityState = PXAppState::isActivityState();
    m_entry = PXAppState::sharedAppState()->appLoadType();
    m_sendAlipayButton->setHidden(m_entry != AppLoadType::WalletApp);
    m_sendWeChatButton->setHidden(m_entry == AppLoadType::WalletApp);
    prepareShareState();
}

void ShareStickerPopupView::setPushViewController(std::weak_ptr<UIViewController> controller) {
    m_pushViewController = std::move(controller);
    hostDidChange();
    // A normal entry keeps the share bar.
    if (m_entry == AppLoadType::Normal) return;
    // Entered by another app: only the send panel replaces the share bar.
    CGRect frame = this->frame();
    // The popup's height changes by the panel's height less the bar's, 70 − 130, so 60 points
    // shorter, and the panel goes to the new bottom, centred.
    frame.size.height += m_shareToWeChatView->frame().size.height - m_buttonImageView->frame().size.height;
    setFrame(frame);
    m_buttonImageView->removeFromSuperview();
    m_shareButtonView->removeFromSuperview();
    CGRect panel = m_shareToWeChatView->frame();
    panel.origin
        = CGPointMake((frame.size.width - panel.size.width) / 2, frame.size.height - panel.size.height);
    m_shareToWeChatView->setFrame(panel);
    addSubview(m_shareToWeChatView);
}

void ShareStickerPopupView::setAlbumPreviewMode(std::vector<UserStickerModel> records, size_t index) {
    m_mode = StickerSharePopupModeAlbum;
    // A manager made anew from the maker manager; each record becomes one list item.
    m_userStickerManager = std::make_unique<UserStickerManager>(m_stickerMakerManager);
    m_stickerArray.assign(records.begin(), records.end());
    showAlbumSlots(index);
}

void ShareStickerPopupView::setAlbumPreviewModeWithSticker(std::shared_ptr<Sticker> sticker) {
    m_mode = StickerSharePopupModeAlbum;
    m_userStickerManager = std::make_unique<UserStickerManager>(m_stickerMakerManager);
    m_stickerArray = {StickerPopupItem(std::move(sticker))};
    showAlbumSlots(0);
}

void ShareStickerPopupView::showAlbumSlots(size_t index) {
    m_pager.collectionView()->reloadData();
    // The index is clamped to the last record, so 7 with 3 records shows the third; an empty list
    // scrolls nowhere.
    if (!m_stickerArray.empty()) scrollPreviewTo(int(std::min(index, m_stickerArray.size() - 1)), false);
    // In the album the save slot shares to Tencent Weibo.
    m_saveStickerAlbumButton->setHidden(true);
    // The Tencent button takes the hidden save button's frame, and the save label carries its
    // title while the Tencent label hides.
    m_shareTencentButton->setFrame(m_saveStickerAlbumButton->frame());
    m_tencentLabel->setHidden(true);
    m_saveStickerAlbumLabel->setHidden(false);
    SharePopupButtons::setSlotTitle(*m_saveStickerAlbumLabel, kTencentInSaveSlot);
    m_shareButtonScrollView->setContentSize(m_shareButtonContentView->frame().size);
    styleSharePages(2);
    updateArrowButton();
}

void ShareStickerPopupView::setStickerMakerPreviewMode(std::shared_ptr<Sticker> sticker) {
    m_mode = StickerSharePopupModeMaker;
    m_userStickerManager = std::make_unique<UserStickerManager>(m_stickerMakerManager);
    // A single sticker, so both arrows hide and the save slot shows its saved state.
    m_stickerArray = {StickerPopupItem(std::move(sticker))};
    m_pager.collectionView()->reloadData();
    updateSaveState();
    m_pager.leftButton()->setHidden(true);
    m_pager.rightButton()->setHidden(true);
    m_saveStickerAlbumButton->setHidden(false);
    m_saveStickerAlbumLabel->setHidden(false);
    const CGSize content = m_shareButtonContentView->frame().size;
    if (m_activityState) {
        // An activity keeps one page of share buttons, so every button moves onto it.
        layOutActivityPage();
        m_pageControl->removeFromSuperview();
        return;
    }
    m_shareButtonScrollView->setContentSize(content);
    styleSharePages(2);
}

// Seven slots make a row of four and a row of three, each centred. For index 4, row 1 starts at
// (kWidth − 3 × slot) / 2 and 2 + 57 = 59 points down. Icons are redrawn 40 points wide, and
// titles go on one line at 11 points.
void ShareStickerPopupView::layOutActivityPage() {
    // Two rows of smaller buttons in the room the page control leaves.
    const double height = kBottomHeight - 2 * kActivityBarTop;
    m_shareButtonScrollView->setFrame(CGRectMake(0, kActivityBarTop, kWidth, height));
    m_shareButtonContentView->setFrame(CGRectMake(0, 0, kWidth, height));
    m_shareButtonScrollView->setContentSize(CGSizeMake(kWidth, height));
    const double slot = kWidth / kButtonsPerPage;
    const int count = int(m_shareSlots.size());
    for (int i = 0; i < count; ++i) {
        const int row = i / kButtonsPerPage;
        const int inRow = std::min(kButtonsPerPage, count - row * kButtonsPerPage);
        const double x = (kWidth - inRow * slot) / 2 + (i % kButtonsPerPage) * slot;
        const double y = 2 + row * kActivityRowHeight;
        auto& [button, label] = m_shareSlots[size_t(i)];
        // Scaled by 40 over the icon's width, so an 80-point icon is scaled by 0.5.
        if (auto icon = button->imageForState(UIControlStateNormal))
            button->setImage(scaled(*icon, kActivityIconSide / icon->size().width), UIControlStateNormal);
        button->setFrame(
            CGRectMake(x + (slot - kActivityIconSide) / 2, y, kActivityIconSide, kActivityIconSide));
        SharePopupButtons::setSlotTitleOnOneLine(
            *label, CGRectMake(x, y + kActivityIconSide + 1, slot, kActivityLabelHeight), 11);
    }
}

void ShareStickerPopupView::styleSharePages(int pages) {
    m_pageControl->setAlignment(UIPageControl::Alignment::Center);
    m_pageControl->setIndicatorDiameter(6);
    m_pageControl->setIndicatorMargin(9);
    m_pageControl->setPageIndicatorTintColor(UIColor::colorWithRGB255(213, 205, 194));
    m_pageControl->setCurrentPageIndicatorTintColor(UIColor::colorWithRGB255(139, 116, 84));
    m_pageControl->setNumberOfPages(pages);
    m_pageControl->setCurrentPage(0);
}

// Only a sticker being made can read as saved; an album record reads as unsaved. A saved sticker's
// slot says so and takes no taps, and the flag shows.
void ShareStickerPopupView::updateSaveState() {
    if (m_stickerArray.empty()) return;
    const auto* sticker = std::get_if<std::shared_ptr<Sticker>>(&m_stickerArray.front());
    const bool saved = sticker && *sticker && (*sticker)->isSaved();
    SharePopupButtons::setSlotTitle(*m_saveStickerAlbumLabel, saved ? kSavedLabel : kSaveLabel);
    m_saveStickerAlbumButton->setUserInteractionEnabled(!saved);
    m_savedFlagImageView->setHidden(!saved);
}

int ShareStickerPopupView::previewPage() const {
    return m_pager.page();
}

std::optional<StickerPopupItem> ShareStickerPopupView::getCurrentStickerObject() const {
    if (m_stickerArray.empty()) return std::nullopt;
    // A page past either end is clamped: −1 during a bounce reads as 0, and 5 with 3 stickers
    // reads as 2.
    const int page = std::clamp(previewPage(), 0, int(m_stickerArray.size()) - 1);
    return m_stickerArray[size_t(page)];
}

void ShareStickerPopupView::updateArrowButton() {
    m_pager.updateArrows();
}

void ShareStickerPopupView::scrollPreviewTo(int index, bool animated) {
    m_pager.scrollTo(index, animated);
}

void ShareStickerPopupView::actionLeft() {
    m_pager.showPrevious();
}

void ShareStickerPopupView::actionRight() {
    m_pager.showNext();
}

int ShareStickerPopupView::collectionViewNumberOfItemsInSection(UICollectionView&, int) {
    return int(m_stickerArray.size());
}

std::shared_ptr<UICollectionViewCell> ShareStickerPopupView::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = collectionView.dequeueReusableCellWithReuseIdentifier(kCellIdentifier, indexPath);
    if (cell) fillPreviewCell(*cell, indexPath.item());
    return cell;
}

void ShareStickerPopupView::fillPreviewCell(UICollectionViewCell& cell, int index) {
    auto* preview = dynamic_cast<StickerPreviewCollectionViewCell*>(&cell);
    if (!preview || index < 0 || size_t(index) >= m_stickerArray.size()) return;
    auto imageView = preview->imageView();
    // A reused cell still carries the last sticker's frames, so they are cleared first.
    imageView->stopAnimating();
    imageView->setAnimationImages({});
    imageView->setImage(nullptr);
    // Album records show their saved GIF, except in a wallet creation, which falls through to the
    // live frames below.
    const bool savedGif = m_mode == StickerSharePopupModeAlbum && !isWalletCreation();
    if (const auto* record = std::get_if<UserStickerModel>(&m_stickerArray[size_t(index)]);
        record && savedGif) {
        auto gif = m_userStickerManager->gifForUserStickerModel(*record);
        // A record whose GIF is gone or has no frames leaves the cell empty.
        if (!gif) return;
        auto frames = UIImage::animatedFramesWithGIFData(*gif);
        if (frames.empty()) return;
        std::vector<std::shared_ptr<UIImage>> images;
        double duration = 0;
        for (auto& frame : frames) {
            images.push_back(std::move(frame.image));
            // The animation lasts the sum of the frame delays: three frames of 0.1 s give 0.3 s.
            duration += frame.delay;
        }
        imageView->setImage(images.front());
        imageView->setAnimationImages(std::move(images));
        imageView->setAnimationDuration(duration);
        imageView->startAnimating();
        return;
    }
    // Live frames of the sticker being made: always the first element.
    const auto* item = std::get_if<std::shared_ptr<Sticker>>(&m_stickerArray.front());
    auto maker = m_stickerMakerManager.lock();
    if (!item || !*item || !maker) return;
    std::shared_ptr<Sticker> sticker = *item;
    // The first frame shows at once while the others are made off the main queue.
    if (auto first = maker->firstStickerImageWithSticker(*sticker)) imageView->setImage(first);
    std::weak_ptr<UIImageView> weakView = imageView;
    DispatchQueue::global(QueuePriority::High)
        ->runThenOnMain([maker, sticker] { return maker->stickerImageArrayWithSticker(*sticker); },
            [sticker, weakView](StickerMakerManager::ImageList frames) {
                // The view is held weakly, so a cell gone meanwhile gets nothing.
                auto view = weakView.lock();
                if (!view || frames.empty()) return;
                // duration() times the frame count over 100: 10 with 20 frames gives 2 seconds.
                const double duration = sticker->duration() * double(frames.size()) / 100.0;
                view->setAnimationImages(std::move(frames));
                view->setAnimationDuration(duration);
                view->startAnimating();
            });
}

void ShareStickerPopupView::scrollViewDidScroll(UIScrollView& scrollView) {
    // The preview's scrolls go to the pager; only the share bar moves the page control, rounded to
    // the nearest page the way the pager rounds.
    if (m_pager.didScroll(scrollView) || &scrollView != m_shareButtonScrollView.get()) return;
    const double width = scrollView.frame().size.width;
    if (width <= 0) return;
    m_pageControl->setCurrentPage(int(std::floor((scrollView.contentOffset().x - width / 2) / width)) + 1);
}

void ShareStickerPopupView::scrollViewDidEndDecelerating(UIScrollView& scrollView) {
    // Only the preview's rest is reported; the pager ignores the share bar's.
    m_pager.didEndScroll(scrollView);
}

void ShareStickerPopupView::scrollViewDidEndScrollingAnimation(UIScrollView& scrollView) {
    m_pager.didEndScroll(scrollView);
}

void ShareStickerPopupView::previewDidEndScroll(int page) {
    if (auto listener = delegate()) listener->stickerPreviewDidEndScroll(*this, page);
}

std::shared_ptr<Sticker> ShareStickerPopupView::stickerToSave() const {
    // The sticker being made sits at the front; an album record there gives nothing.
    if (m_stickerArray.empty()) return nullptr;
    const auto* sticker = std::get_if<std::shared_ptr<Sticker>>(&m_stickerArray.front());
    return sticker ? *sticker : nullptr;
}

std::optional<UserStickerModel> ShareStickerPopupView::recordOf(const StickerPopupItem& item) {
    // A record item is its own record; a sticker is looked up, and a missing sticker or manager
    // gives nothing.
    if (const auto* record = std::get_if<UserStickerModel>(&item)) return *record;
    const auto& sticker = std::get<std::shared_ptr<Sticker>>(item);
    if (!sticker || !m_userStickerManager) return std::nullopt;
    return m_userStickerManager->findUserStickerModelBySticker(*sticker);
}

// Also checks that the record and its GIF still exist; when they don't, the flag is cleared and
// the slot refreshed, so the caller goes on to save.
bool ShareStickerPopupView::isCurrentStickerSaved() {
    auto sticker = stickerToSave();
    if (!sticker || !sticker->isSaved()) return false;
    // A sticker deleted in the album since its save has to be saved again.
    auto record = recordOf(StickerPopupItem(sticker));
    if (record && m_userStickerManager->gifForUserStickerModel(*record)) return true;
    logError(kDomain, "the saved sticker's record or gif is gone; saving it again");
    sticker->setIsSaved(false);
    updateSaveState();
    return false;
}

void ShareStickerPopupView::holdTap(const std::string& tap, std::function<void()> replay) {
    // A tap already waiting, whether the save began with it or it is held, is not held twice:
    // three WeChat taps during a save send once. An empty name is always held.
    const bool waiting = !tap.empty()
        && (tap == m_savingTap || std::any_of(m_heldTaps.begin(), m_heldTaps.end(), [&](const auto& held) {
               return held.first == tap;
           }));
    if (!waiting) m_heldTaps.emplace_back(tap, std::move(replay));
}

void ShareStickerPopupView::needSave(SaveContinuation continuation, const std::string& tap) {
    if (isBusy()) {
        // The save's notice takes no touches: this tap goes on once it is gone, as the share
        // that started the save does; after an upload, so that it goes after that share.
        std::weak_ptr<ShareStickerPopupView> weak = self();
        holdTap(tap, [weak, continuation = std::move(continuation), tap] {
            if (auto self = weak.lock()) self->needSave(continuation, tap);
        });
        return;
    }
    // Only a sticker being made, or a wallet creation in the album, needs a save; any other case
    // goes on at once.
    const bool walletCreation = m_mode == StickerSharePopupModeAlbum && isWalletCreation();
    if (m_mode == StickerSharePopupModeMaker || walletCreation) {
        if (isCurrentStickerSaved()) {
            continuation(true);
            return;
        }
        // The continuation waits for finishSave, and the tap's name keeps repeats of it from being
        // held.
        m_saveComleteBlock = std::move(continuation);
        m_savingTap = tap;
        if (m_mode == StickerSharePopupModeMaker) {
            // In an activity the save event is tagged with the activity's id; the save id is
            // counted either way.
            if (m_activityState)
                UsageAnalytics::event(kEventSave, ActivityAdManager::sharedActivityAdManager().activityId());
            if (auto sticker = stickerToSave()) ClickCount::increaseCountForStringIndex(saveIdOf(*sticker));
        }
        saveGif();
        return;
    }
    continuation(true);
}

void ShareStickerPopupView::saveGif() {
    if (isBusy()) {
        // Once the notice is gone: a saved sticker only says so again, a failed save is retried.
        std::weak_ptr<ShareStickerPopupView> weak = self();
        holdTap(kTapSave, [weak] {
            if (auto self = weak.lock()) self->saveGif();
        });
        return;
    }
    // m_saving stays set until the notice is gone, when done clears it.
    m_saving = true;
    ProgressHUD::showWithStatus(LocalizedStrings::text(kSavingKey), ProgressHUDMaskType::Clear);
    auto sticker = stickerToSave();
    auto maker = m_stickerMakerManager.lock();
    auto keepAlive = self();
    // Even when nothing is written, finishSave runs on a later turn of the main queue, as it does
    // after a write, and keepAlive holds the popup until then.
    if (sticker && isCurrentStickerSaved()) {
        DispatchQueue::main()->async(
            [keepAlive, sticker] { keepAlive->finishSave(sticker, std::nullopt, true); });
        return;
    }
    // Without a sticker or a maker manager the save fails.
    if (!sticker || !maker) {
        DispatchQueue::main()->async(
            [keepAlive, sticker] { keepAlive->finishSave(sticker, std::nullopt, false); });
        return;
    }
    // The key comes back to the main queue, which alone changes the sticker.
    DispatchQueue::global(QueuePriority::High)
        ->runThenOnMain([maker, sticker] { return maker->writeStickerGif(*sticker); },
            [keepAlive, sticker](
                const std::optional<std::string>& gifKey) { keepAlive->finishSave(sticker, gifKey, false); });
}

void ShareStickerPopupView::finishSave(
    const std::shared_ptr<Sticker>& sticker, const std::optional<std::string>& gifKey, bool alreadySaved) {
    bool saved = alreadySaved;
    if (sticker && gifKey) {
        sticker->setStickerGifKey(*gifKey);
        // The key is kept only when the record is stored too, and only then does the sticker count
        // as saved.
        if (m_userStickerManager && m_userStickerManager->saveUserSticker(*sticker)) {
            sticker->setIsSaved(true);
            saved = true;
        } else {
            // No record: the GIF would only take room where nothing lists it.
            if (m_userStickerManager) m_userStickerManager->imageCache()->removeDataForKey(*gifKey, true);
            sticker->setStickerGifKey({});
        }
    }
    // The notice does not hold the popup: closed meanwhile, it is let go and sends nothing.
    std::weak_ptr<ShareStickerPopupView> weak = self();
    // Runs when the notice goes away.
    auto done = [weak, saved] {
        auto self = weak.lock();
        if (!self) return;
        // The save's state is cleared before anything replays, so a replayed tap is not held
        // again. The continuation is taken out first, so one that starts a new save keeps its own.
        self->m_saving = false;
        self->m_savingTap.clear();
        auto continuation = std::exchange(self->m_saveComleteBlock, nullptr);
        if (!self->isShown()) {
            self->dropWaitingSends();
            return;
        }
        if (continuation) continuation(saved);
        self->runHeldTaps();
    };
    if (saved)
        ProgressHUD::showSuccessWithStatus(kSaved, done);
    else
        ProgressHUD::showErrorWithStatus(kSaveFailed, done);
    // The slot and the flag change at once, before the notice is gone.
    updateSaveState();
}

// Read at send time from the current page's record; a GIF that is gone or empty ends the share
// with an error notice.
std::optional<StickerShareSource> ShareStickerPopupView::getGifDataAndThumbImage() {
    auto item = getCurrentStickerObject();
    std::optional<UserStickerModel> record = item ? recordOf(*item) : std::nullopt;
    auto gif = record ? m_userStickerManager->gifForUserStickerModel(*record) : nullptr;
    if (!gif || gif->empty()) {
        logError(kDomain, record ? "the sticker's gif is gone" : "the sticker has no saved record");
        ProgressHUD::showErrorWithStatus(kMissing);
        return std::nullopt;
    }
    return StickerShareSource {gif, m_userStickerManager->imageForUserStickerModel(*record),
        record->gifHtmlUrl(), record->resourceName()};
}

std::vector<uint8_t> ShareStickerPopupView::fitThumbnail(std::vector<uint8_t> png) {
    // A thumbnail under the limit is kept as it is.
    if (png.size() < kWeChatThumbLimit) return png;
    auto reduced = PXExpressInterface::processWithColorConverTo256(png);
    if (reduced) png = std::move(*reduced);
    // Measured again: a busy frame can stay over the limit in 256 colours; shrink it until not.
    auto image = png.size() < kWeChatThumbLimit ? nullptr : UIImage::imageWithData(png);
    // The loop stops once the PNG is under the limit, when the image is 1 pixel wide, or when the
    // data could not be decoded.
    while (image && png.size() >= kWeChatThumbLimit && image->size().width > 1) {
        image = scaled(*image, kShrinkStep);
        png = UIImagePNGRepresentation(*image);
        if (auto smaller = PXExpressInterface::processWithColorConverTo256(png)) png = std::move(*smaller);
    }
    return png;
}

// Decodes the GIF's data as one image and fits its PNG; data that cannot be decoded gives an empty
// thumbnail.
std::vector<uint8_t> ShareStickerPopupView::weChatThumbnail(std::span<const uint8_t> gif) {
    auto first = UIImage::imageWithData(gif);
    if (!first) return {};
    return fitThumbnail(UIImagePNGRepresentation(*first));
}

// In an activity, an event tagged with its id replaces the click count; a tap with no event, such
// as Tencent Weibo, counts its click id even then.
void ShareStickerPopupView::countTap(const char* activityEvent, const char* clickId) {
    if (m_activityState && activityEvent)
        UsageAnalytics::event(activityEvent, ActivityAdManager::sharedActivityAdManager().activityId());
    else if (clickId)
        ClickCount::increaseCountForStringIndex(clickId);
}

// The taps count themselves before calling this, so a tap counts even when its save fails.
void ShareStickerPopupView::share(const std::string& tap,
    std::function<void(ShareStickerPopupView&, const StickerShareSource&)> send, bool countResource) {
    std::weak_ptr<ShareStickerPopupView> weak = self();
    needSave(
        [weak, send = std::move(send), countResource](bool saved) {
            auto self = weak.lock();
            // A failed save or a closed popup sends nothing; the source is read only now, after
            // the save, from the page shown at that moment.
            if (!saved || !self) return;
            auto source = self->getGifDataAndThumbImage();
            if (!source) return;
            // WeChat and the wallet pass false: WeChat counts the resource in sendToWeChat, and
            // the wallet does not count it.
            if (countResource) ClickCount::increaseCountForStringIndex(source->resourceName);
            send(*self, *source);
        },
        tap);
}

// Saves directly, not through needSave, so it counts the save id itself; a save that a share
// starts is counted in needSave.
void ShareStickerPopupView::actionSaveStickerAlbum() {
    ClickCount::increaseCountForStringIndex(kClickSave);
    if (auto sticker = stickerToSave()) ClickCount::increaseCountForStringIndex(saveIdOf(*sticker));
    saveGif();
}

// One answer shared by every sticker popup.
bool ShareStickerPopupView::s_ratingFlag = false;

void ShareStickerPopupView::prepareShareState() {
    // Shared with the other popups: each share names this popup as its sender in its record.
    m_dataSourceManager = PXShareDataSourceManager::sharedDataSourceManager();
    m_highPraise = std::make_unique<HighPraisePrompt>(s_ratingFlag);
    // Early, so that the switch's answer can arrive before the first share ends.
    m_highPraise->checkHighPraiseTag();
}

// The screens a share opens are shown from the host's controller.
void ShareStickerPopupView::hostDidChange() {
    m_dataSourceManager->setViewController(m_pushViewController);
}

void ShareStickerPopupView::actionClose() {
    // The rating request and the waiting sends go before the popup, so a save's notice that ends
    // later finds nothing to send.
    m_highPraise->cancelRequest();
    dropWaitingSends();
    PXPopupView::dismiss();
}

bool ShareStickerPopupView::isShown() const {
    // The shared popup presenter answers whether it shows this popup.
    return PXPopupView::sharedView()->isShowing(*this);
}

void ShareStickerPopupView::runHeldTaps() {
    if (!isShown()) {
        dropWaitingSends();
        return;
    }
    // In the order they came; one that has to wait again (a save, an upload) holds the ones
    // after it, and a send that closes the popup (an answer to a request) ends them.
    auto held = std::exchange(m_heldTaps, {});
    for (auto& tap : held) {
        if (!isShown()) break;
        tap.second();
    }
}

void ShareStickerPopupView::dropWaitingSends() {
    // Clearing the continuation lets a save in progress end without sending.
    m_heldTaps.clear();
    m_saveComleteBlock = nullptr;
}

void ShareStickerPopupView::actionShareWeChat(const UIButton* sender) {
    // Decided now, not when the save lets it go: by then another request may have come.
    WeChatSend send;
    // The panel's button and the bar's are held as different taps.
    send.fromSendPanel = sender == m_sendWeChatButton.get();
    // The tap itself is not counted here; sendToWeChat counts it when it sends.
    send.answersRequest = m_entry != AppLoadType::Normal;
    if (send.answersRequest) send.transaction = m_weChatRequestTransaction;
    share(
        send.fromSendPanel ? kTapSendWeChat : kTapWeChat,
        [send](ShareStickerPopupView& self, const StickerShareSource& source) {
            self.sendToWeChat(source, send);
        },
        false);
}

void ShareStickerPopupView::sendToWeChat(const StickerShareSource& source, const WeChatSend& send) {
    auto thumb = weChatThumbnail(*source.gif);
    if (m_activityState)
        UsageAnalytics::event(kEventWeChat, ActivityAdManager::sharedActivityAdManager().activityId());
    else
        ClickCount::increaseCountForStringIndex(send.fromSendPanel ? kClickReturnWeChat : kClickWeChat);
    // The resource is counted here because share was told not to count it.
    ClickCount::increaseCountForStringIndex(source.resourceName);
    // Without WeChat support the counts stand, but nothing is sent.
    if (!m_dataSourceManager->checkSupportWechat()) return;
    auto message = WXMediaMessage::emoticon(*source.gif, std::move(thumb));
    if (!send.answersRequest) {
        m_dataSourceManager->customMessageShareToWechet(message, false, shareRecord());
        return;
    }
    // WeChat opened the app to pick an emoticon: the answer goes back to that request.
    auto keepAlive = self();
    PXPopupView::dismiss();
    m_dataSourceManager->returnMessageShareToWechet(message, false, send.transaction);
}

void ShareStickerPopupView::actionShareQQ() {
    countTap(kEventQQ, kClickQQ);
    share(kTapQQ, [](ShareStickerPopupView& self, const StickerShareSource& source) {
        // QQ gets the GIF as it is, with the record's image.
        if (!self.m_dataSourceManager->checkSupportQQ()) return;
        self.m_dataSourceManager->shareToThirdPlatform(
            kSharePlatformQQ, *source.gif, source.image, self.shareRecord());
    });
}

void ShareStickerPopupView::shareOpaque(int platform) {
    // Each platform has its own tap name, so Qzone, Sina and Tencent are each held once.
    share("platform " + std::to_string(platform),
        [platform](ShareStickerPopupView& self, const StickerShareSource& source) {
            if (!Net_Interface::isNetworkCanUse(true)) return;
            // These platforms get a copy of the GIF with a background, written in the temporary
            // directory.
            auto opaque = PXGIF::GIFWithBackground2(*source.gif, Sandbox::tmp());
            if (!opaque) {
                logError(kDomain, "no opaque copy of the gif could be made");
                ProgressHUD::showErrorWithStatus(kMissing);
                return;
            }
            self.m_dataSourceManager->shareToThirdPlatform(
                platform, *opaque, source.image, self.shareRecord());
        });
}

void ShareStickerPopupView::actionShareQzone() {
    countTap(kEventQzone, kClickQzone);
    shareOpaque(kSharePlatformQzone);
}

void ShareStickerPopupView::actionShareWeibo() {
    countTap(kEventWeibo, kClickWeibo);
    shareOpaque(kSharePlatformSina);
}

void ShareStickerPopupView::actionShareTencent() {
    // Tencent Weibo has no activity event.
    countTap(nullptr, kClickTencent);
    shareOpaque(kSharePlatformTencentWeibo);
}

void ShareStickerPopupView::actionShareTimeline() {
    countTap(kEventTimeline, kClickTimeline);
    share(kTapTimeline,
        [](ShareStickerPopupView& self, const StickerShareSource& source) { self.sendToTimeline(source); });
}

void ShareStickerPopupView::sendToTimeline(const StickerShareSource& source) {
    if (!m_dataSourceManager->checkSupportTimeLine()) return;
    // A link stored from an earlier upload is reused; otherwise the GIF is uploaded first.
    if (!source.url.empty()) {
        postToTimeline(source, source.url);
        return;
    }
    if (!Net_Interface::isNetworkCanUse(true)) return;
    std::weak_ptr<ShareStickerPopupView> weak = self();
    // Set until the upload's reply comes back.
    m_uploading = true;
    m_dataSourceManager->upLoadGif(*source.gif, [weak, source](const std::optional<Value>& reply) {
        auto self = weak.lock();
        if (!self) return;
        self->m_uploading = false;
        // The link is the reply's "url" text; a reply without one is logged, and no reply gives no
        // link.
        const std::string url = reply ? (*reply)["url"].toText().value_or(std::string()) : std::string();
        if (reply && url.empty()) logError(kDomain, "the upload answered without a link");
        if (!url.empty()) self->updateGitHtmlUrl(url);
        // Closed during the upload (or by another app's request), the popup posts nothing more.
        if (!url.empty() && self->isShown()) self->postToTimeline(source, url);
        // Held taps run whether or not the upload gave a link.
        self->runHeldTaps();
    });
}

void ShareStickerPopupView::postToTimeline(const StickerShareSource& source, const std::string& url) {
    std::string title = TimelineShareContent::text();
    // In an activity, its share text replaces the default title when it has one.
    if (m_activityState)
        if (auto text = ActivityAdManager::sharedActivityAdManager().activityShareContentForShareType(
                kSharePlatformTimeline);
            text && !text->empty())
            title = *text;
    m_dataSourceManager->customMessageShareToTimeLine(
        WXMediaMessage::webpage(url, title, weChatThumbnail(*source.gif)), false, shareRecord());
}

void ShareStickerPopupView::updateGitHtmlUrl(const std::string& url) {
    // The record of the page shown when the reply comes gets the link; it is stored, and the
    // copies in the list are updated.
    auto item = getCurrentStickerObject();
    auto record = item ? recordOf(*item) : std::nullopt;
    if (!record) return;
    record->setGifHtmlUrl(url);
    if (auto saved = m_userStickerManager->updateDataByStickerModel(*record); !saved)
        logError(kDomain, "the upload link could not be stored: " + saved.error().description());
    // Album records are copies: the list keeps the link for the next share of this page.
    for (auto& element : m_stickerArray)
        if (auto* listed = std::get_if<UserStickerModel>(&element); listed && listed->key() == record->key())
            *listed = *record;
}

void ShareStickerPopupView::actionSendAlipay() {
    // The wallet's request of the tap, not of the moment the save lets the send go.
    const int request = PXAppState::sharedAppState()->awReqType();
    share(
        kTapAlipay,
        [request](ShareStickerPopupView&, const StickerShareSource& source) {
            // Request types 1 and 2 each count their own click id; any other type counts none.
            if (request == 1) ClickCount::increaseCountForStringIndex(kClickWalletCreated);
            if (request == 2) ClickCount::increaseCountForStringIndex(kClickWalletPicked);
            auto image = std::make_shared<AWImageObject>();
            image->imageData = *source.gif;
            image->mimeType = "image/gif";
            GetEmotionFromAWResp response;
            response.imageObject = std::move(image);
            // The wallet's request is answered with the GIF as an image of type image/gif.
            AWApi::sendResp(&response);
        },
        false);
}

ShareRecord ShareStickerPopupView::shareRecord() {
    ShareRecord record;
    record.content = m_activityState ? ShareRecord::Content::CampaignSticker : ShareRecord::Content::Sticker;
    // A weak sender, so a closed popup gets no callbacks.
    record.sender = std::weak_ptr<PXShareDataSourceManagerDelegate>(self());
    // Closed before the answer came, the popup leaves the tip to the share itself: only a
    // sticker's chat share outside a campaign brings it.
    record.successWithoutSender = [](const ShareRecord& share) {
        if (share.content == ShareRecord::Content::Sticker && share.platform == kSharePlatformWeChat)
            ShareTip::showOnce();
    };
    return record;
}

void ShareStickerPopupView::shareSuccess(int platform) {
    // Kept for needShowWindow, which the platforms that end in a compose screen wait for.
    m_shareType = platform;
    // An activity shows no prompt here.
    if (m_activityState) return;
    switch (platform) {
    case kSharePlatformQQ:
    case kSharePlatformTimeline:
        m_highPraise->showHighPraiseWindow();
        break;
    case kSharePlatformWeChat:
        // The tip comes first; the rating prompt shows only when showOnce answers false.
        if (!showTrickWindow()) m_highPraise->showHighPraiseWindow();
        break;
    default:
        // Qzone and the Weibos end in the compose screen: their prompts wait for needShowWindow.
        break;
    }
}

void ShareStickerPopupView::needShowWindow() {
    // m_shareType holds the last success; before any it is 0, and nothing shows.
    switch (m_shareType) {
    case kSharePlatformQzone:
    case kSharePlatformTencentWeibo:
        if (!m_activityState) m_highPraise->showHighPraiseWindow();
        break;
    case kSharePlatformSina:
        if (m_activityState)
            showFollowWindow();
        else
            m_highPraise->showHighPraiseWindow();
        break;
    default:
        break;
    }
}

bool ShareStickerPopupView::showTrickWindow() {
    return ShareTip::showOnce();
}

void ShareStickerPopupView::showFollowWindow() {
    auto& activity = ActivityAdManager::sharedActivityAdManager();
    if (!activity.needFollowWeibo()) return;
    const auto text = activity.followWeiboContent();
    const auto account = activity.weiboUserId();
    // Nothing shows without follow text and an account.
    if (!text || text->empty() || !account || account->empty()) return;
    auto cancel = PXActionButton::buttonWithTitle("取消");
    auto follow = PXActionButton::buttonWithTitle("关注");
    follow->setAction([account = *account] {
        if (!Net_Interface::isNetworkCanUse(true)) return;
        auto client = PXShareClientSina::clientFromType(kShareClientTypeSina);
        if (!client) return;
        client->followByUserId(account, [client](bool success, const Value& answer) {
            // Success is announced only when the call succeeds and the answer is null.
            if (success && answer.isNull()) ProgressHUD::showSuccessWithStatus("关注成功！");
        });
    });
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        *text, std::nullopt, cancel, {follow});
    alert->show();
    // Cleared once the dialog shows, whatever is picked, so it comes only once.
    activity.setNeedFollowWeibo(false);
}
