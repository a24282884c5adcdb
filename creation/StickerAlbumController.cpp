/*
 * Builds and runs the album screen, which pages saved stickers and saved comics in two grids
 * behind a tab switch, with a top bar whose buttons depend on how the app was entered.
 * initWithNibName fetches both record lists once and notes whether either store could not be read
 * or looked damaged. loadView builds the views in code, and viewDidLoad gives them their geometry
 * and picks the entry's buttons. The controller is data source, action delegate and scroll
 * delegate of both grids, and tells them apart by pointer. A tapped item opens a share popup over
 * the album, whose scroll end moves the grid to the matching page.
 */
#include "creation/StickerAlbumController.h"

#include "Utilities/PXAppState.h"
#include "creation/ComicGridViewCell.h"
#include "creation/StickerGridViewCell.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace {

// Screens at least this many points high get the tall spacing and the taller grid.
constexpr double kTallScreenHeight = 568;
constexpr double kBarHeight = 44;
constexpr double kSwitchHeight = 36;
constexpr double kPageControlHeight = 16;

// The item size, plus the spacing and edge insets for tall screens and for other screens.
struct GridGeometry {
    CGSize item;
    CGSize tallSpacing;
    UIEdgeInsets tallInsets;
    CGSize spacing;
    UIEdgeInsets insets;
};

// Twelve stickers (3 x 4) or nine comics (3 x 3) a page on the 320-point-wide screen; the
// sticker grid sits centred (20 points either side).
const GridGeometry kStickerGrid {{90, 90}, {5, 29}, {21, 20, 0, 0}, {5, 6}, {0, 20, 0, 0}};
// Comics start 25 points in from the left, so three 97-point columns with no spacing reach 25 + 3
// x 97 = 316 points.
const GridGeometry kComicGrid {{97, 120}, {0, 36}, {37, 25, 0, 0}, {0, 6}, {19, 25, 0, 0}};

// Shorthands for the palette colours used across the screen.
UIColorPtr ink() {
    return Palette::ink();
}
UIColorPtr cloud() {
    return Palette::cloud();
}
UIColorPtr sunflower() {
    return Palette::sunflower();
}

bool isTallScreen() {
    return UIScreen::mainScreen().bounds().size.height >= kTallScreenHeight;
}

AppLoadType entryType() {
    return PXAppState::sharedAppState()->appLoadType();
}

std::shared_ptr<UIButton> barButton(CGRect frame, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(ink(), UIControlStateNormal);
    button->setTitleColor(UIColor::colorWithRGB255(139, 116, 84), UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->setBackgroundColor(UIColor::whiteColor());
    button->layer()->setCornerRadius(8);
    return button;
}

std::shared_ptr<UIButton> tabButton(CGRect frame, const std::string& title) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(ink(), UIControlStateNormal);
    // The page shown is the disabled tab: it wears the album's colour.
    button->setTitleColor(UIColor::whiteColor(), UIControlStateDisabled);
    button->setBackgroundImage(nullptr, UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    button->layer()->setCornerRadius(8);
    return button;
}

// The background is set by hand and does not follow the enabled state by itself, so it is
// repainted after every setEnabled call, as setUpEntryButtons and switchTo do.
void paintTab(UIButton& button) {
    button.setBackgroundColor(button.isEnabled() ? UIColor::whiteColor() : sunflower());
}

// The closure holds the controller weakly, so buttons kept by the view never keep the controller
// alive; a tap after the controller is gone does nothing.
template <typename Action>
void wire(UIButton& button, std::weak_ptr<StickerAlbumController> weak, Action action) {
    button.addTarget(
        &button,
        [weak, action](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
}

} // namespace

StickerAlbumController::StickerAlbumController(std::string nibName)
    : UIViewController(std::move(nibName)) { }

StickerAlbumController::~StickerAlbumController() = default;

std::shared_ptr<StickerAlbumController> StickerAlbumController::initWithNibName(
    std::string nibName, std::string) {
    // The wallet-app request asks whether the album is on display.
    [[maybe_unused]] static const bool registered = [] {
        PXAppState::registerViewControllerClass<StickerAlbumController>(kNibName);
        return true;
    }();
    auto album = std::make_shared<StickerAlbumController>(std::move(nibName));
    album->m_userStickerManager = std::make_unique<UserStickerManager>();
    album->m_userComicManager = std::make_unique<UserComicManager>();
    auto stickers = album->m_userStickerManager->fetchUserStickerModels();
    auto comics = album->m_userComicManager->fetchUserComicModels();
    // Either failed fetch marks the store unreadable. Damaged is set only when a failed fetch's
    // error is a damaged-store error, so a damaged store is always also unreadable. The list of a
    // failed fetch stays empty.
    album->m_storeUnreadable = !stickers || !comics;
    album->m_storeDamaged = (!stickers && CoreDataStack::isDamagedStoreError(stickers.error()))
        || (!comics && CoreDataStack::isDamagedStoreError(comics.error()));
    if (stickers) album->m_userStickerArray = std::move(*stickers);
    if (comics) album->m_userComicArray = std::move(*comics);
    return album;
}

void StickerAlbumController::loadView() {
    auto root = UIView::create(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(cloud());
    buildBar(root);
    // buildGrids reads m_storeDamaged to choose the label text, so the fetch in initWithNibName
    // must already have run.
    buildGrids(root);
    setView(root);
}

void StickerAlbumController::buildBar(const std::shared_ptr<UIView>& root) {
    const double width = root->bounds().size.width;
    auto bar = UIView::create(CGRectMake(0, 0, width, kBarHeight));
    bar->setBackgroundColor(sunflower());
    root->addSubview(bar);
    auto title = UILabel::create(CGRectMake(90, 0, width - 180, kBarHeight));
    title->setFont(UIFont::boldSystemFontOfSize(18));
    title->setTextColor(ink());
    title->setTextAlignment(UITextAlignment::Center);
    title->setBackgroundColor(UIColor::clearColor());
    bar->addSubview(title);
    m_titleLabel = title;

    auto weak = self();
    // The back, back-to-WeChat and wallet buttons share the left frame, and delete and done share
    // the right one. setUpEntryButtons and the edit actions hide all of each side's buttons but
    // one.
    const CGRect left = CGRectMake(8, 7, 80, 30);
    auto back = barButton(left, "返回");
    auto backWeChat = barButton(left, "返回微信");
    auto alipay = barButton(left, "返回钱包");
    auto remove = barButton(CGRectMake(width - 68, 7, 60, 30), "删除");
    auto cancel = barButton(CGRectMake(width - 68, 7, 60, 30), "完成");
    cancel->setHidden(true);
    wire(*back, weak, &StickerAlbumController::actionBack);
    wire(*backWeChat, weak, &StickerAlbumController::actionBackWeChat);
    wire(*alipay, weak, &StickerAlbumController::actionBackAlipay);
    wire(*remove, weak, &StickerAlbumController::actionDelete);
    wire(*cancel, weak, &StickerAlbumController::actionCancel);
    for (const auto& button : {back, backWeChat, alipay, remove, cancel})
        bar->addSubview(button);
    m_backButton = back;
    m_backWeChatButton = backWeChat;
    m_alipayButton = alipay;
    m_deleteButton = remove;
    m_cancelButton = cancel;

    auto switchView = UIView::create(CGRectMake(0, kBarHeight, width, kSwitchHeight));
    // The tabs sit 4 points either side of the centre; on a 320-point bar they span 56 to 156 and
    // 164 to 264.
    auto stickers = tabButton(CGRectMake(width / 2 - 104, 4, 100, 28), "表情");
    auto comics = tabButton(CGRectMake(width / 2 + 4, 4, 100, 28), "漫画");
    wire(*stickers, weak, &StickerAlbumController::actionSticker);
    wire(*comics, weak, &StickerAlbumController::actionComic);
    switchView->addSubview(stickers);
    switchView->addSubview(comics);
    root->addSubview(switchView);
    m_switchView = switchView;
    m_stickerButton = stickers;
    m_comicButton = comics;
}

void StickerAlbumController::buildGrids(const std::shared_ptr<UIView>& root) {
    const CGRect bounds = root->bounds();
    const double top = kBarHeight + kSwitchHeight;
    // Room for four sticker rows and three comic rows with the spacing of either screen.
    const double gridHeight = isTallScreen() ? 470 : 392;
    const CGRect frame = CGRectMake(0, top, bounds.size.width, gridHeight);
    auto empty = UIImageView::create(CGRectMake((bounds.size.width - 200) / 2, top + 80, 200, 200));
    empty->setImage(UIImage::imageNamed("img_album_empty"));
    empty->setContentMode(UIViewContentMode::ScaleAspectFit);
    empty->setHidden(true);
    root->addSubview(empty);
    m_emptyTips = empty;
    auto unreadable = UILabel::create(CGRectMake(20, top + 140, bounds.size.width - 40, 60));
    // The text is fixed here from m_storeDamaged; later only the label's visibility changes.
    unreadable->setText(m_storeDamaged ? kStoreDamagedText : kStoreUnreadableText);
    unreadable->setFont(UIFont::systemFontOfSize(15));
    unreadable->setTextColor(Palette::ink());
    unreadable->setTextAlignment(UITextAlignment::Center);
    unreadable->setNumberOfLines(0);
    unreadable->setBackgroundColor(UIColor::clearColor());
    unreadable->setHidden(true);
    root->addSubview(unreadable);
    m_storeUnreadableLabel = unreadable;
    auto weak = self();
    // Both grids share one frame and the same delegates. Visibility alone decides which one is on
    // show, and each callback compares the grid it gets against comicGridView.
    for (bool comics : {false, true}) {
        auto grid = std::make_shared<PagedGridView>(frame);
        grid->setClipsToBounds(true);
        grid->setDataSource(std::weak_ptr<PagedGridViewDataSource>(weak));
        grid->setActionDelegate(std::weak_ptr<PagedGridViewActionDelegate>(weak));
        grid->setDelegate(std::weak_ptr<UIScrollViewDelegate>(weak));
        root->addSubview(grid);
        (comics ? m_comicGridView : m_stickerGridView) = grid;
    }
    // Placed right under the grids, but never lower than the root's height minus its own. On a
    // short screen, 80 + 392 = 472 may pass the bottom, so the control is pulled up.
    auto pages = std::make_shared<PageControl>(
        CGRectMake(0, std::min(top + gridHeight, bounds.size.height - kPageControlHeight), bounds.size.width,
            kPageControlHeight));
    root->addSubview(pages);
    m_pageControl = pages;
}

// Paging with an always-bouncing horizontal scroll gives page-by-page swiping even when there is
// only one page.
void StickerAlbumController::layoutGrid(PagedGridView& grid, bool comics) {
    const GridGeometry& geometry = comics ? kComicGrid : kStickerGrid;
    const bool tall = isTallScreen();
    grid.setItemSpacing(tall ? geometry.tallSpacing : geometry.spacing);
    grid.setMinEdgeInsets(tall ? geometry.tallInsets : geometry.insets);
    grid.setPagingEnabled(true);
    grid.setShowsHorizontalScrollIndicator(false);
    grid.setAlwaysBounceHorizontal(true);
}

void StickerAlbumController::viewDidLoad() {
    updateStickerAlbumStateTips();
    // Re-applies a mode set before the view existed; setAlbumMode only stored it then.
    setAlbumMode(m_albumMode);
    layoutGrid(*stickerGridView(), false);
    layoutGrid(*comicGridView(), true);
    // The grids get their spacing before they load, and setUpEntryButtons may move them before the
    // page count is read at the end.
    stickerGridView()->reloadData();
    comicGridView()->reloadData();
    auto pages = pageControl();
    pages->setAlignment(UIPageControl::Alignment::Center);
    pages->setIndicatorDiameter(6);
    pages->setIndicatorMargin(9);
    pages->setPageIndicatorTintColor(UIColor::colorWithRGB255(213, 205, 194));
    pages->setCurrentPageIndicatorTintColor(UIColor::colorWithRGB255(139, 116, 84));
    setUpEntryButtons();
    titleLabel()->setText(kTitle);
    updateStickerAlbumStateTips();
    updateNumberOfPages();
}

void StickerAlbumController::setUpEntryButtons() {
    const AppLoadType entry = entryType();
    // One back button shows for each of the Normal, WeChat and wallet entries; any other entry
    // shows none of them.
    backButton()->setHidden(entry != AppLoadType::Normal);
    backWeChatButton()->setHidden(entry != AppLoadType::WeChat);
    if (entry == AppLoadType::WalletApp) {
        // The wallet app asks for an emoticon: stickers only, right under the title bar.
        alipayButton()->setHidden(false);
        switchView()->setHidden(true);
        // Without the switch row, the grids, tips and page control move up by its 36 points.
        placeContentBelow(kBarHeight);
        return;
    }
    alipayButton()->setHidden(true);
    switchView()->setHidden(false);
    placeContentBelow(kBarHeight + kSwitchHeight);
    // The tab of the page on show is disabled, so the sticker tab is enabled exactly when comics
    // show.
    const bool comics = m_albumMode == StickerAlbumModeComic;
    stickerButton()->setEnabled(comics);
    comicButton()->setEnabled(!comics);
    paintTab(*stickerButton());
    paintTab(*comicButton());
    stickerGridView()->setHidden(comics);
    comicGridView()->setHidden(!comics);
}

void StickerAlbumController::placeContentBelow(double top) {
    // The shift is measured from the sticker grid's current top. For the wallet entry the grids
    // start at 80, so everything moves by 44 - 80 = -36 points; a second call with the same top
    // moves nothing.
    const double shift = top - stickerGridView()->frame().origin.y;
    if (shift == 0) return;
    for (const std::shared_ptr<UIView>& view :
        {std::shared_ptr<UIView>(stickerGridView()), std::shared_ptr<UIView>(comicGridView()),
            std::shared_ptr<UIView>(stickerAlbumIsNullTipsImageView()),
            std::shared_ptr<UIView>(storeUnreadableLabel()), std::shared_ptr<UIView>(pageControl())})
        if (view) view->setFrame(CGRectOffset(view->frame(), 0, shift));
}

void StickerAlbumController::setAlbumMode(int mode) {
    m_albumMode = mode;
    // Only the two known modes change which grid is visible. Any other value is still stored, and
    // shownGridView and shownCount then treat it as the sticker page.
    if (!isViewLoaded() || (mode != StickerAlbumModeSticker && mode != StickerAlbumModeComic)) return;
    stickerGridView()->setHidden(mode == StickerAlbumModeComic);
    comicGridView()->setHidden(mode == StickerAlbumModeSticker);
}

std::shared_ptr<PagedGridView> StickerAlbumController::shownGridView() const {
    return m_albumMode == StickerAlbumModeComic ? comicGridView() : stickerGridView();
}

int StickerAlbumController::shownCount() const {
    return int(m_albumMode == StickerAlbumModeComic ? m_userComicArray.size() : m_userStickerArray.size());
}

void StickerAlbumController::viewWillAppear(bool) {
    // Only the first appearance reloads the sticker grid and its page count once more; later
    // appearances leave the grid as it is.
    if (m_isFirstToAppear) {
        stickerGridView()->reloadData();
        updateNumberOfPages();
        m_isFirstToAppear = false;
    }
    // Back from a compose screen: the popup may owe an after-share prompt.
    if (auto popup = shareStickerPopupView()) popup->needShowWindow();
}

void StickerAlbumController::viewDidUnload() {
    // openSticker and openComic add the presenter's shared view into this view; the popup is
    // dismissed when this view unloads.
    PXPopupView::dismiss();
}

void StickerAlbumController::didReceiveMemoryWarning() {
    // Only the managers are told to free memory; the record arrays held here are kept.
    m_userStickerManager->clearMemory();
    m_userComicManager->clearMemory();
    UIViewController::didReceiveMemoryWarning();
}

void StickerAlbumController::updateStickerAlbumStateTips() {
    if (!isViewLoaded()) return;
    const bool empty = shownCount() == 0;
    // Delete shows only for the Normal entry, and only when the page on show has items.
    deleteButton()->setHidden(empty || entryType() != AppLoadType::Normal);
    // An unreadable store is no empty album: it says so instead.
    auto tips = stickerAlbumIsNullTipsImageView();
    tips->setHidden(!empty || m_storeUnreadable);
    // Each page says what it holds none of.
    tips->setImage(UIImage::imageNamed(
        m_albumMode == StickerAlbumModeComic ? "img_album_empty_comic" : "img_album_empty"));
    if (auto label = storeUnreadableLabel()) label->setHidden(!m_storeUnreadable);
}

void StickerAlbumController::updateNumberOfPages() {
    auto grid = shownGridView();
    const int perPage = m_albumMode == StickerAlbumModeComic ? kComicsPerPage : kStickersPerPage;
    grid->layoutIfNeeded();
    // The dots hide when everything fits on one page, for example 12 stickers or fewer. The number
    // of pages comes from the grid after its layout.
    pageControl()->setHidden(shownCount() <= perPage);
    pageControl()->setNumberOfPages(grid->numberOfPages());
}

void StickerAlbumController::updateCurrentPage() {
    auto grid = shownGridView();
    const double width = grid->frame().size.width;
    if (width <= 0) return;
    // The nearest page; exactly half-way goes to the next one.
    const int page = int(std::floor((grid->contentOffset().x - width / 2) / width)) + 1;
    pageControl()->setCurrentPage(page);
    const size_t kind = m_albumMode == StickerAlbumModeComic ? 1 : 0;
    // The snapped offset is kept per page kind, so switching tabs returns to it. For example, a
    // width of 320 and an offset of 480 give floor(320 / 320) + 1 = page 2 and a saved offset of
    // 640.
    m_lastGridViewOffset[kind] = page * width;
}

void StickerAlbumController::switchTo(int mode) {
    const bool comics = mode == StickerAlbumModeComic;
    stickerButton()->setEnabled(comics);
    comicButton()->setEnabled(!comics);
    paintTab(*stickerButton());
    paintTab(*comicButton());
    setAlbumMode(mode);
    auto grid = shownGridView();
    // Restores the page's last snapped offset without animation and keeps the vertical offset;
    // updateCurrentPage then recomputes the page from it.
    grid->setContentOffset(CGPointMake(m_lastGridViewOffset[comics ? 1 : 0], grid->contentOffset().y), false);
    updateStickerAlbumStateTips();
    updateNumberOfPages();
    updateCurrentPage();
}

void StickerAlbumController::actionSticker() {
    switchTo(StickerAlbumModeSticker);
}

void StickerAlbumController::actionComic() {
    switchTo(StickerAlbumModeComic);
}

void StickerAlbumController::actionBack() {
    // Does nothing when the album is not in a navigation stack.
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void StickerAlbumController::actionBackWeChat() {
    // Only WeChat's request shows this button: WeChat is there to go back to.
    WXApi::returnToWXApp();
}

void StickerAlbumController::actionBackAlipay() {
    // The wallet app gets an answer without an emoticon.
    AWApi::sendResp(nullptr);
}

void StickerAlbumController::actionDelete() {
    // Both grids enter editing together, and both tabs fade out with the back button, so the page
    // cannot be switched while editing.
    ViewAnimations::fadeOut(*deleteButton(), kFadeDuration);
    ViewAnimations::fadeIn(*cancelButton(), kFadeDuration);
    for (const auto& button : {backButton(), stickerButton(), comicButton()})
        ViewAnimations::fadeOut(*button, kFadeDuration);
    for (const auto& grid : {stickerGridView(), comicGridView()}) {
        grid->setEditing(true, true);
        grid->layoutSubviewsWithAnimation();
        grid->reloadData();
    }
    titleLabel()->setText(kEditingTitle);
}

void StickerAlbumController::actionCancel() {
    // The page shown is the one whose tab is disabled.
    const bool comics = stickerButton()->isEnabled();
    const size_t count = comics ? m_userComicArray.size() : m_userStickerArray.size();
    // Delete comes back only when the page on show still has items.
    if (count > 0) ViewAnimations::fadeIn(*deleteButton(), kFadeDuration);
    ViewAnimations::fadeOut(*cancelButton(), kFadeDuration);
    for (const auto& button : {backButton(), stickerButton(), comicButton()})
        ViewAnimations::fadeIn(*button, kFadeDuration);
    for (const auto& grid : {stickerGridView(), comicGridView()})
        grid->setEditing(false, true);
    titleLabel()->setText(kTitle);
}

int StickerAlbumController::numberOfItemsInPagedGridView(PagedGridView& gridView) {
    // Any grid other than the comic grid is served the sticker list.
    const bool comics = &gridView == comicGridView().get();
    return int(comics ? m_userComicArray.size() : m_userStickerArray.size());
}

CGSize StickerAlbumController::sizeForItemsInPagedGridView(PagedGridView& gridView) {
    return &gridView == comicGridView().get() ? kComicGrid.item : kStickerGrid.item;
}

std::shared_ptr<PagedGridViewCell> StickerAlbumController::pagedGridViewCellForItemAtIndex(
    PagedGridView& gridView, int index) {
    // A reused cell gets a fresh content view each time. An index outside the list leaves the
    // image empty rather than failing.
    auto cell = gridView.dequeueReusableCell();
    if (!cell) cell = std::make_shared<PagedGridViewCell>();
    cell->setDeleteButtonIcon(UIImage::imageNamed("img_collection_delete.png"));
    if (&gridView == comicGridView().get()) {
        auto content = ComicGridViewCell::loadFromNib();
        cell->setContentView(content);
        cell->setDeleteButtonOffset(CGPointMake(73, -8));
        if (index >= 0 && size_t(index) < m_userComicArray.size())
            content->imageView()->setImage(
                m_userComicManager->imageForKey(m_userComicArray[size_t(index)].thumbnailKey()));
        return cell;
    }
    auto content = StickerGridViewCell::loadFromNib();
    cell->setContentView(content);
    cell->setDeleteButtonOffset(CGPointMake(61, 0));
    if (index >= 0 && size_t(index) < m_userStickerArray.size())
        content->imageView()->setImage(
            m_userStickerManager->imageForUserStickerModel(m_userStickerArray[size_t(index)]));
    return cell;
}

void StickerAlbumController::pagedGridViewDidTapOnItemAtIndex(PagedGridView& gridView, int index) {
    // Taps are ignored while the grid is editing.
    if (gridView.isEditing()) return;
    if (&gridView == comicGridView().get())
        openComic(index);
    else
        openSticker(index);
}

void StickerAlbumController::openSticker(int index) {
    // The popup gets the whole list and starts at the tapped index. The controller holds it in
    // m_shareStickerPopupView and is its host and delegate, both held weakly by the popup.
    if (index < 0 || size_t(index) >= m_userStickerArray.size()) return;
    auto popup = ShareStickerPopupView::loadFromNib();
    m_shareStickerPopupView = popup;
    popup->setPushViewController(std::weak_ptr<UIViewController>(self()));
    popup->setDelegate(std::weak_ptr<ShareStickerPopupViewDelegate>(self()));
    popup->setWeChatRequestTransaction(m_weChatRequestTransaction);
    popup->setAlbumPreviewMode(m_userStickerArray, size_t(index));
    PXPopupView::showPopupView(popup, kPopupMaskType);
    // The popup stays with the album while other screens are pushed over it.
    view()->addSubview(PXPopupView::sharedView());
}

void StickerAlbumController::openComic(int index) {
    if (index < 0 || size_t(index) >= m_userComicArray.size()) return;
    // A comic popup still attached is taken down first, so at most one is a child at a time.
    if (m_shareComicPopupView) comicPreviewClose(*m_shareComicPopupView);
    auto popup = ShareComicPopupView::initWithMode(ComicSharePopupModeAlbum);
    m_shareComicPopupView = popup;
    popup->setUserComicIndex(index);
    popup->setUserComicArray(m_userComicArray);
    popup->setDelegate(std::weak_ptr<ShareComicPopupViewDelegate>(self()));
    popup->setWeChatRequestTransaction(m_weChatRequestTransaction);
    PXPopupView::showPopupView(popup->view(), kPopupMaskType);
    view()->addSubview(PXPopupView::sharedView());
    // As a child controller it gets its appearance calls by hand: begin and end at once, without
    // animation.
    addChildViewController(popup);
    popup->beginAppearanceTransition(true, false);
    popup->endAppearanceTransition();
}

void StickerAlbumController::pagedGridViewProcessDeleteActionForItemAtIndex(
    PagedGridView& gridView, int index) {
    const bool comics = &gridView == comicGridView().get();
    const size_t count = comics ? m_userComicArray.size() : m_userStickerArray.size();
    if (index < 0 || size_t(index) >= count) return;
    // A delete the store refused (it logged why) leaves the item in place.
    if (!(comics ? deleteComic(index) : deleteSticker(index))) return;
    gridView.removeObjectAtIndex(index, false);
    updateNumberOfPages();
    updateCurrentPage();
    // count is the size before the delete, so 1 means the page is now empty. Editing then ends and
    // the empty tips show.
    if (count == 1) {
        actionCancel();
        updateStickerAlbumStateTips();
    }
}

bool StickerAlbumController::deleteSticker(int index) {
    // The index was range-checked by the caller. The array changes only after the store agrees,
    // which keeps it in step with the grid, whose item is removed next.
    const auto it = m_userStickerArray.begin() + index;
    if (!m_userStickerManager->deleteUserStickerModel(*it)) return false;
    m_userStickerArray.erase(it);
    return true;
}

bool StickerAlbumController::deleteComic(int index) {
    const auto it = m_userComicArray.begin() + index;
    if (!m_userComicManager->deleteUserComicManager(*it)) return false;
    m_userComicArray.erase(it);
    return true;
}

void StickerAlbumController::scrollViewDidScroll(UIScrollView& scrollView) {
    // Scrolling in the hidden grid moves neither the page control nor the saved offset.
    if (&scrollView != shownGridView().get()) return;
    updateCurrentPage();
}

void StickerAlbumController::scrollGridToItem(PagedGridView& grid, int index, int perPage) {
    const int count = grid.numberOfItems();
    if (count <= 0) return;
    // Popups report pages of their own; one past the ends must not scroll the grid off it.
    const int clamped = std::clamp(index, 0, count - 1);
    // Scrolls to the page that holds the item. For example, item 13 with 12 per page gives page 1,
    // an offset of one grid width; index 20 on a grid of 14 items is first clamped to 13.
    grid.setContentOffset(CGPointMake(double(clamped / perPage) * grid.frame().size.width, 0), true);
}

void StickerAlbumController::stickerPreviewDidEndScroll(ShareStickerPopupView&, int index) {
    scrollGridToItem(*stickerGridView(), index, kStickersPerPage);
}

void StickerAlbumController::comicPreviewDidEndScroll(ShareComicPopupView&, int index) {
    scrollGridToItem(*comicGridView(), index, kComicsPerPage);
}

void StickerAlbumController::comicPreviewClose(ShareComicPopupView& popup) {
    // A close from any popup but the current one is ignored. keepAlive holds the popup while its
    // view, delegate and parent link are removed and the member is reset.
    if (m_shareComicPopupView.get() != &popup) return;
    auto keepAlive = m_shareComicPopupView;
    popup.view()->removeFromSuperview();
    popup.setDelegate({});
    popup.removeFromParentViewController();
    m_shareComicPopupView.reset();
}
