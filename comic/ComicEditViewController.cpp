/*
 * The editing screen of one comic portrait. loadView builds a top bar with back and save buttons,
 * a portrait view shaped like the canvas, two tabs, and two horizontal thumbnail strips that share
 * one frame. viewDidLoad then makes this controller the data source and delegate of both strips,
 * shows the tab stored in settings, and places each strip's selection mark. Tapping a thumbnail
 * moves the mark, records the index in the comic manager and swaps the hair or feature image in
 * the portrait view. Saving renders the look on a worker and stores it on the main queue, and
 * sends asked for while a save runs wait for its result.
 */
#include "comic/ComicEditViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "Utilities/SettingManager.h"
#include "comic/ComicHairCollectionViewCell.h"
#include "comic/ComicPortraitView.h"
#include "comic/ComicStyle.h"
#include "creation/UserComicManager.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXPopupView.h"

#include <cstdio>
#include <utility>

namespace {

// Tab modes as stored through SettingManager's comicEditTabBarMode. viewDidLoad treats only 0 as
// the hair tab, so any other stored value shows the feature tab.
constexpr int kHairTab = 0;
constexpr int kFeatureTab = 1;
// Thumbnails are 64 points square, with 8 points between them and at each end of the strip. The
// vertical inset in buildStrip centres them in the strip's height.
constexpr double kItemSide = 64;
constexpr double kItemSpacing = 8;

// The artwork file's name up to its first dot: "comic_portrait_work_01.png" gives
// "comic_portrait_work_01".
std::string resourceNameOf(const std::optional<std::string>& path) {
    // An absent path gives an empty name, so finishSave's click key is then just "S". Directories
    // go first, so "art/comic_01.png" gives "comic_01" and a dot in a directory name cannot cut
    // the result.
    if (!path) return {};
    std::string name = *path;
    if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
    if (auto dot = name.find('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

// Zero-pads to two digits: 3 gives "03" and 12 gives "12". Wider values are kept whole, because
// the buffer is 16 bytes.
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// Grey title when enabled, ink title when disabled. showTab disables the button of the tab being
// shown, so the ink colour marks the active tab.
std::shared_ptr<UIButton> tabButton(CGRect frame, const std::string& title) {
    auto button = std::make_shared<UIButton>(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(UIColor::colorWithRGB255(0x8A, 0x8A, 0x94), UIControlStateNormal);
    button->setTitleColor(ComicStyle::ink(), UIControlStateDisabled);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    return button;
}

} // namespace

// Only stores the manager and the index path; no view exists until loadView runs.
ComicEditViewController::ComicEditViewController(ComicManagerPtr manager, NSIndexPath indexPath)
    : m_comicManager(std::move(manager))
    , m_indexPath(indexPath) { }

std::shared_ptr<ComicEditViewController> ComicEditViewController::initWithComicManager(
    ComicManagerPtr manager, NSIndexPath indexPath) {
    return std::make_shared<ComicEditViewController>(std::move(manager), indexPath);
}

// Null when there is no manager; otherwise the portrait at the index path's section and item.
ComicPortraitPtr ComicEditViewController::comicPortrait() const {
    return m_comicManager ? m_comicManager->portraitAt(m_indexPath.section, m_indexPath.item()) : nullptr;
}

void ComicEditViewController::loadView() {
    auto root = UIView::create(UIScreen::mainScreen().bounds());
    root->setBackgroundColor(ComicStyle::cloud());
    const CGSize size = root->bounds().size;
    std::weak_ptr<ComicEditViewController> weakSelf
        = std::static_pointer_cast<ComicEditViewController>(sharedFrom(this));
    // Each action holds only a weak reference, so a button in this controller's view tree does not
    // keep the controller alive. A tap after the controller is gone does nothing.
    auto wire = [weakSelf](UIButton& button, void (ComicEditViewController::*member)()) {
        button.addTarget(
            nullptr,
            [weakSelf, member](UIControl&, UIEvent*) {
                if (auto self = weakSelf.lock()) (self.get()->*member)();
            },
            UIControlEventTouchUpInside);
    };

    root->addSubview(ComicStyle::topBar(size.width, "编辑漫画"));
    auto back = ComicStyle::roundButton(CGRectMake(0, 0, 44, 44), "btn_comic_back");
    wire(*back, &ComicEditViewController::actionBack);
    root->addSubview(back);
    m_backButton = back;
    auto save = std::make_shared<UIButton>(CGRectMake(size.width - 72, 7, 64, 30));
    save->setTitle("保存", UIControlStateNormal);
    save->setTitleColor(ComicStyle::white(), UIControlStateNormal);
    save->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    save->setBackgroundColor(ComicStyle::coral());
    save->layer()->setCornerRadius(15);
    wire(*save, &ComicEditViewController::actionSaveOrShare);
    root->addSubview(save);
    m_saveButton = save;

    // The portrait keeps the canvas's shape, as large as the room above the tabs allows.
    const double tabsTop = size.height - kStripHeight - kTabHeight;
    const double roomTop = ComicStyle::kTopBarHeight + 6;
    const CGSize canvas = ComicPortrait::kComicSize;
    // Height is fitted to the room first, then width is capped at the screen width less 16, then
    // height is recomputed so the canvas ratio holds. For a 3:4 canvas on a 320-wide screen with
    // 500 of room, width = min(304, 375) = 304 and height = 405.3; with 300 of room, width = 225
    // and height stays 300. The clamp at 0 keeps a short screen from giving negative sizes.
    double height = std::max(0.0, tabsTop - roomTop - 6);
    double width = std::min(size.width - 16, height * canvas.width / canvas.height);
    height = width * canvas.height / canvas.width;
    auto portraitView
        = ComicPortraitView::create(CGRectMake((size.width - width) / 2, roomTop, width, height));
    portraitView->setClipsToBounds(true);
    portraitView->layer()->setCornerRadius(8);
    root->addSubview(portraitView);
    m_comicPortraitView = portraitView;

    buildTabs(*root, tabsTop);
    const CGRect stripFrame = CGRectMake(0, tabsTop + kTabHeight, size.width, kStripHeight);
    // Both strips get the same frame, so their holders are stacked with the feature one on top.
    // showTab fades one holder out and turns off its touches so that the visible one receives
    // taps.
    m_comicHairCollectionView
        = buildStrip(*root, stripFrame, m_comicHairTabBarView, m_comicHairSelectedImageView);
    m_comicFeatureCollectionView
        = buildStrip(*root, stripFrame, m_comicFeatureTabBarView, m_comicFeatureSelectedImageView);
    // The tab buttons exist only after buildTabs, so they are wired here rather than earlier.
    wire(*hairTabButton(), &ComicEditViewController::actionHairTab);
    wire(*featureTabButton(), &ComicEditViewController::actionFeatureTab);
    setView(root);
}

// A white row sits behind two half-width tab buttons, and the buttons are added to the root at the
// same top rather than to the row. The badge sits just right of the centre of the feature tab, at
// three quarters of the width plus 18.
void ComicEditViewController::buildTabs(UIView& root, double top) {
    const double width = root.bounds().size.width;
    auto row = UIView::create(CGRectMake(0, top, width, kTabHeight));
    row->setBackgroundColor(ComicStyle::white());
    root.addSubview(row);
    auto hair = tabButton(CGRectMake(0, top, width / 2, kTabHeight), "发型");
    auto feature = tabButton(CGRectMake(width / 2, top, width / 2, kTabHeight), "配饰");
    root.addSubview(hair);
    root.addSubview(feature);
    m_hairTabButton = hair;
    m_featureTabButton = feature;
    auto badge = UIImageView::createWithImage(PlaceholderImages::imageNamed("img_comic_tip_new"));
    badge->setFrame(CGRectMake(width * 3 / 4 + 18, top + 3, 30, 16));
    root.addSubview(badge);
    m_tabbarNewTipsImageView = badge;
}

// The holder and the mark are handed back through weak references, so the root's view tree owns
// them. The mark is a subview of the strip and scrolls with its cells. For a strip 80 high, the
// top and bottom inset is (80 - 64) / 2 = 8.
std::shared_ptr<UICollectionView> ComicEditViewController::buildStrip(
    UIView& root, CGRect frame, std::weak_ptr<UIView>& panel, std::weak_ptr<UIImageView>& mark) {
    auto holder = UIView::create(frame);
    holder->setBackgroundColor(ComicStyle::white());
    root.addSubview(holder);
    panel = holder;
    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
    layout->setItemSize(CGSize {kItemSide, kItemSide});
    layout->setMinimumLineSpacing(kItemSpacing);
    layout->setMinimumInteritemSpacing(kItemSpacing);
    const double inset = (frame.size.height - kItemSide) / 2;
    layout->setSectionInset(UIEdgeInsetsMake(inset, kItemSpacing, inset, kItemSpacing));
    auto strip
        = std::make_shared<UICollectionView>(CGRectMake(0, 0, frame.size.width, frame.size.height), layout);
    strip->setBackgroundColor(ComicStyle::white());
    strip->setShowsHorizontalScrollIndicator(false);
    holder->addSubview(strip);
    auto markView = UIImageView::createWithImage(PlaceholderImages::imageNamed("img_comic_item_selected"));
    strip->addSubview(markView);
    mark = markView;
    return strip;
}

// Relies on loadView's views. Both strips share one cell factory and reuse identifier, and this
// controller tells them apart by identity through isHairStrip. Marks are placed before the
// matching images are set on the portrait view.
void ComicEditViewController::viewDidLoad() {
    auto self = std::static_pointer_cast<ComicEditViewController>(sharedFrom(this));
    auto hairStrip = comicHairCollectionView();
    auto featureStrip = comicFeatureCollectionView();
    for (const auto& [strip, mark] : {std::pair {hairStrip, comicHairSelectedImageView()},
             std::pair {featureStrip, comicFeatureSelectedImageView()}}) {
        strip->registerCellFactory(ComicHairCollectionViewCell::kReuseIdentifier,
            [] { return ComicHairCollectionViewCell::create(); });
        strip->setAllowsSelection(true);
        strip->setAllowsMultipleSelection(false);
        strip->setDataSource(self);
        strip->setDelegate(self);
    }
    // A duration of 0 applies the panel alphas at once, without animation, when the screen first
    // opens.
    showTab(
        int(SettingManager::sharedManager()->comicEditTabBarMode()) == kHairTab ? kHairTab : kFeatureTab, 0);

    auto portraitView = comicPortraitView();
    portraitView->setComicPortrait(comicPortrait());
    portraitView->setComicFaceImage(m_comicManager->faceImage());
    placeMark(*hairStrip, *comicHairSelectedImageView(), m_comicManager->hairSelectedIndex());
    portraitView->setComicHairImage(m_comicManager->selectedHairImage());
    placeMark(*featureStrip, *comicFeatureSelectedImageView(), m_comicManager->featureSelectedIndex());
    portraitView->setComicFeatureImage(m_comicManager->selectedFeatureImage());
    tabbarNewTipsImageView()->setHidden(!SettingManager::sharedManager()->newTipOfComicFeature());
}

// An index outside 0 to count - 1 hides the mark, for example -1 or an index past the thumbnails.
// Otherwise the mark takes the item's layout frame and the strip scrolls to centre it without
// animation.
void ComicEditViewController::placeMark(UICollectionView& strip, UIImageView& mark, int index) {
    if (index < 0 || index >= strip.numberOfItemsInSection(0)) {
        mark.setHidden(true);
        return;
    }
    auto attributes = strip.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0));
    if (attributes) mark.setFrame(attributes->frame);
    strip.scrollToItemAtIndexPath(
        NSIndexPath::indexPathForItem(index, 0), UICollectionViewScrollPositionCenteredHorizontally, false);
}

// Disabling the shown tab's button keeps it from being tapped again. The panels cross-fade over
// `duration`, while their touch settings below switch at once, before any fade ends.
void ComicEditViewController::showTab(int mode, double duration) {
    const bool hair = mode == kHairTab;
    hairTabButton()->setEnabled(!hair);
    featureTabButton()->setEnabled(hair);
    hairTabButton()->setBackgroundColor(hair ? ComicStyle::sunflower() : ComicStyle::white());
    featureTabButton()->setBackgroundColor(hair ? ComicStyle::white() : ComicStyle::sunflower());
    auto hairPanel = comicHairTabBarView();
    auto featurePanel = comicFeatureTabBarView();
    auto apply = [hairPanel, featurePanel, hair] {
        hairPanel->setAlpha(hair ? 1 : 0);
        featurePanel->setAlpha(hair ? 0 : 1);
    };
    if (duration > 0)
        UIView::animateWithDuration(duration, apply);
    else
        apply();
    // The hidden panel must not take the strip's touches.
    hairPanel->setUserInteractionEnabled(hair);
    featurePanel->setUserInteractionEnabled(!hair);
}

// Does nothing when the screen is not inside a navigation controller.
void ComicEditViewController::actionBack() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// The mode is stored before the tab is shown, so the screen reopens on the last tab chosen.
void ComicEditViewController::actionHairTab() {
    SettingManager::sharedManager()->setComicEditTabBarMode(kHairTab);
    showTab(kHairTab, kHairTabDuration);
}

// The first visit pops the badge out and clears the new-tip setting, so viewDidLoad keeps the
// badge hidden from then on.
void ComicEditViewController::actionFeatureTab() {
    SettingManager::sharedManager()->setComicEditTabBarMode(kFeatureTab);
    showTab(kFeatureTab, kFeatureTabDuration);
    auto badge = tabbarNewTipsImageView();
    if (badge && !badge->isHidden()) {
        ViewAnimations::popOut(*badge, kFeatureTabDuration);
        SettingManager::sharedManager()->setNewTipOfComicFeature(false);
    }
}

// Compares object identity, not content: each strip is a distinct collection view.
bool ComicEditViewController::isHairStrip(const UICollectionView& collectionView) const {
    return &collectionView == comicHairCollectionView().get();
}

bool ComicEditViewController::isFeatureStrip(const UICollectionView& collectionView) const {
    return &collectionView == comicFeatureCollectionView().get();
}

// Counts come from the manager's thumbnail arrays. The section is ignored, and any other
// collection view gets 0.
int ComicEditViewController::collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int) {
    if (isHairStrip(collectionView)) return int(m_comicManager->hairThumbnailArray().size());
    if (isFeatureStrip(collectionView)) return int(m_comicManager->featureThumbnailArray().size());
    return 0;
}

// Both strips dequeue the same cell class, and a failed cast returns null. An item past the
// thumbnail list gets a null image rather than an out-of-range read.
std::shared_ptr<UICollectionViewCell> ComicEditViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<ComicHairCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            ComicHairCollectionViewCell::kReuseIdentifier, indexPath));
    if (!cell) return nullptr;
    const auto& icons = isHairStrip(collectionView) ? m_comicManager->hairThumbnailArray()
                                                    : m_comicManager->featureThumbnailArray();
    const size_t item = size_t(indexPath.item());
    cell->imageView()->setImage(item < icons.size() ? icons[item] : nullptr);
    return cell;
}

// Taps from other collection views, and taps on the item already selected, change nothing. The
// mark slides onto the tapped cell only when that cell is laid out. The index and the portrait
// image change at once, while the scroll waits for the slide to end and is skipped if the screen
// or strip is gone by then.
void ComicEditViewController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    const bool hair = isHairStrip(collectionView);
    if (!hair && !isFeatureStrip(collectionView)) return;
    const int item = indexPath.item();
    if (item == (hair ? m_comicManager->hairSelectedIndex() : m_comicManager->featureSelectedIndex())) return;
    // save() reuses the stored record while the portrait reads as saved, so a changed look must
    // clear the flag to be drawn again.
    if (auto portrait = comicPortrait()) portrait->setIsSaved(false);

    auto mark = hair ? comicHairSelectedImageView() : comicFeatureSelectedImageView();
    auto cell = collectionView.cellForItemAtIndexPath(indexPath);
    if (cell && !CGRectIsEmpty(cell->frame()) && mark) {
        std::weak_ptr<ComicEditViewController> weakSelf
            = std::static_pointer_cast<ComicEditViewController>(sharedFrom(this));
        std::weak_ptr<UICollectionView> weakStrip
            = std::static_pointer_cast<UICollectionView>(sharedFrom(&collectionView));
        const CGRect target = cell->frame();
        UIView::animateWithDuration(
            kMarkDuration, [mark, target] { mark->setFrame(target); },
            [weakSelf, weakStrip, item](bool) {
                auto self = weakSelf.lock();
                auto strip = weakStrip.lock();
                if (self && strip) self->collectionViewScrollToItemVisibleAtIndex(*strip, item, true);
            });
    }
    auto portraitView = comicPortraitView();
    if (hair) {
        m_comicManager->setHairSelectedIndex(item);
        if (portraitView) portraitView->setComicHairImage(m_comicManager->selectedHairImage());
    } else {
        m_comicManager->setFeatureSelectedIndex(item);
        if (portraitView) portraitView->setComicFeatureImage(m_comicManager->selectedFeatureImage());
    }
}

// Asks for a rect three items wide centred on the item, so its neighbours come into view. An item
// at x = 144 and 64 wide gives a rect from 80 to 272.
void ComicEditViewController::collectionViewScrollToItemVisibleAtIndex(
    UICollectionView& collectionView, int index, bool animated) {
    auto attributes
        = collectionView.layoutAttributesForItemAtIndexPath(NSIndexPath::indexPathForItem(index, 0));
    if (!attributes) return;
    const CGRect frame = attributes->frame;
    collectionView.scrollRectToVisible(CGRectMake(frame.origin.x - frame.size.width, frame.origin.y,
                                           3 * frame.size.width, frame.size.height),
        animated);
}

// Closes any earlier popup first, so at most one is held. Its appearance transition is begun and
// ended at once, and isSaved picks whether it opens in the saved or the unsaved state.
void ComicEditViewController::actionSaveOrShare() {
    if (m_shareComicPopupView) comicPreviewClose(*m_shareComicPopupView);
    auto popup = ShareComicPopupView::initWithMode(ComicSharePopupModeSave);
    if (!popup) return;
    m_shareComicPopupView = popup;
    popup->setDelegate(std::static_pointer_cast<ComicEditViewController>(sharedFrom(this)));
    PXPopupView::showPopupView(popup->view(), kPopupMaskType);
    view()->addSubview(PXPopupView::sharedView());
    addChildViewController(popup);
    popup->beginAppearanceTransition(true, false);
    popup->endAppearanceTransition();
    auto portrait = comicPortrait();
    if (portrait && portrait->isSaved())
        popup->saveFinish();
    else
        popup->notSave();
}

// Popups other than the current one are ignored. keepAlive holds the popup until this method
// returns, so resetting the member cannot destroy the object `popup` names while this call still
// runs. Clearing its delegate stops further callbacks.
void ComicEditViewController::comicPreviewClose(ShareComicPopupView& popup) {
    if (m_shareComicPopupView.get() != &popup) return;
    auto keepAlive = m_shareComicPopupView;
    popup.setDelegate({});
    popup.removeFromParentViewController();
    m_shareComicPopupView.reset();
}

namespace {

// Reads the thumbnail and the full image back from the store by the record's keys, and pairs them
// with the record's resource name.
ComicShareSource sourceFor(UserComicManager& store, const UserComicModel& record) {
    return ComicShareSource {store.imageForKey(record.thumbnailKey()), store.imageForKey(record.imageKey()),
        record.resourceName()};
}

} // namespace

// Without a portrait or its view, nothing happens and `done` is never called. A record found for a
// saved, unchanged look answers at once without drawing. When no record is found, a fresh save
// follows.
void ComicEditViewController::save(SaveDone done) {
    auto portrait = comicPortrait();
    auto portraitView = comicPortraitView();
    if (!portrait || !portraitView) return;
    if (m_saving) {
        // Not saved twice: a send asked meanwhile goes out with the comic being saved.
        if (done) m_waitingForSave.push_back(std::move(done));
        return;
    }
    UserComicManager store;
    // An unchanged look is never saved twice.
    if (portrait->key() && portrait->isSaved()) {
        if (auto record = store.findUserComicModelBySticker(*portrait->key())) {
            if (done) done(sourceFor(store, *record));
            if (m_shareComicPopupView) m_shareComicPopupView->saveFinish();
            return;
        }
    }
    // The progress display appears only when a new drawing is actually made.
    ProgressHUD::showWithStatus(LocalizedStrings::text(kSavingKey), ProgressHUDMaskType::Clear);

    // The look is copied here and drawn on a worker from the model alone; the worker reads the
    // artwork file itself when the view has not loaded it yet.
    m_saving = true;
    // This strong reference is captured by the main-queue step, so the controller lives until
    // finishSave runs.
    auto self = std::static_pointer_cast<ComicEditViewController>(sharedFrom(this));
    // The screen is held to the end, so a save the person started is kept even if they leave.
    DispatchQueue::global(QueuePriority::Default)
        ->runThenOnMain(
            [look = portraitView->look()] {
                // Runs on a default-priority worker with its own copy of the look. The photo album
                // write happens before the image is stored, and a null image skips the album and
                // reaches finishSave as a failure.
                auto image = look.render();
                if (image) UIImageWriteToSavedPhotosAlbum(image);
                return image;
            },
            [self, done](const std::shared_ptr<UIImage>& image) { self->finishSave(image, done); });
}

// The flag is cleared and the waiting list taken first, so a save asked from inside a callback
// starts afresh. On failure the error is shown and no callback, waiting or not, is called.
void ComicEditViewController::finishSave(const std::shared_ptr<UIImage>& image, const SaveDone& done) {
    m_saving = false;
    auto waiting = std::exchange(m_waitingForSave, {});
    auto portrait = comicPortrait();
    UserComicManager store;
    // The artwork's resource name names the stored image and, with "S" appended, the click key.
    const std::string resourceName = portrait ? resourceNameOf(portrait->portraitImagePath()) : std::string();
    auto saved = image ? store.saveUserComicImage(*image, resourceName)
                       : Result<UserComicModel>(makeError("comic", "the portrait could not be drawn"));
    if (!saved) {
        ProgressHUD::showErrorWithStatus(kSaveFailedText);
        return;
    }
    // Storing the new key with the saved flag lets the next save find this record and skip drawing
    // until the selection changes.
    if (portrait) {
        portrait->setIsSaved(true);
        portrait->setKey(saved->key());
    }
    ClickCount::increaseCountForStringIndex(resourceName + "S");
    saveDoneStatistical();
    const ComicShareSource source = sourceFor(store, *saved);
    if (done) done(source);
    // Every send that waited gets the same stored comic.
    for (const auto& next : waiting)
        next(source);
    ProgressHUD::showSuccessWithStatus(kSavedText);
    if (m_shareComicPopupView) m_shareComicPopupView->saveFinish();
}

// Indices are zero-based, hence the + 1: hair index 4 counts under the hair prefix plus "05", and
// an index of -1 under "00".
void ComicEditViewController::saveDoneStatistical() {
    ClickCount::increaseCountForStringIndex(
        kHairClickPrefix + twoDigits(m_comicManager->hairSelectedIndex() + 1));
    ClickCount::increaseCountForStringIndex(
        kFeatureClickPrefix + twoDigits(m_comicManager->featureSelectedIndex() + 1));
}
