/*
 * Runs the head-photo history picker over the manager's records. The constructor loads the models
 * once, and the collection view reads them through the data source methods. A tap either picks a
 * photo for the delegate or, in edit mode, toggles its selection mark. actionEdit() and
 * actionCancel() switch modes by fading the header buttons, sliding the bottom bar in or out and
 * resizing the collection. actionDelete() removes the selected models from the array and the view
 * in one batch, then from the store, and closes the picker if none are left.
 */
#include "creation/HistoryHeadImageAlbumController.h"

#include "creation/HeadImageCollectionViewCell.h"
#include "creation/StickerMakerManager.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "ui/Palette.h"

#include <algorithm>

namespace {

constexpr const char* kComicOutline = "img_headMask_historyHead_99.png";
// Called at each use, so the palette is read at that moment rather than once at load.
const auto kCloud = [] { return Palette::cloud(); };
const auto kInk = [] { return Palette::ink(); };

// The comic type has its own outline. Any other type indexes the head-mask list, and the result is
// an empty name if the list is missing, the index is out of range or the entry has no history
// outline.
std::string outlineName(int headMaskType) {
    if (headMaskType == HistoryHeadImageManager::HeadMaskTypeComic) return kComicOutline;
    auto list = StickerMakerManager::headMaskArray();
    if (!list || headMaskType < 0 || size_t(headMaskType) >= list->size()) return {};
    return (*list)[size_t(headMaskType)]["HeadMask_HistoryHead"].toText().value_or("");
}

} // namespace

std::shared_ptr<HistoryHeadImageAlbumController> HistoryHeadImageAlbumController::initWithResourceType(
    int resourceType) {
    return std::make_shared<HistoryHeadImageAlbumController>(resourceType);
}

HistoryHeadImageAlbumController::HistoryHeadImageAlbumController(int resourceType)
    : UIViewController("HistoryHeadImageAlbumController")
    , m_manager(resourceType)
    , m_headImageModelArray(m_manager.findHistoryHeadImageModel()) { }

std::shared_ptr<UIButton> HistoryHeadImageAlbumController::makeButton(
    const std::string& title, CGRect frame, void (HistoryHeadImageAlbumController::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitleColor(kInk(), UIControlStateNormal);
    // Disabled titles use a fixed colour at 0.35 alpha, which dims the delete button until a photo
    // is selected.
    button->setTitleColor(UIColor::colorWithRGB255(43, 43, 53, 0.35), UIControlStateDisabled);
    button->setExclusiveTouch(true);
    // The handler holds the controller weakly and calls the given action through the member
    // pointer, so buttons never keep the controller alive.
    std::weak_ptr<HistoryHeadImageAlbumController> weak = sharedFrom(this);
    button->addTarget(
        this,
        [weak, action](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) ((*self).*action)();
        },
        UIControlEventTouchUpInside);
    return button;
}

void HistoryHeadImageAlbumController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double w = screen.size.width;
    auto root = UIView::create(screen);
    root->setBackgroundColor(kCloud());
    auto header = UIView::create(CGRectMake(0, 0, w, kHeaderHeight));
    header->setBackgroundColor(UIColor::whiteColor());
    auto title = UILabel::create(header->bounds());
    title->setText("历史头像");
    title->setFont(UIFont::boldSystemFontOfSize(18));
    title->setTextColor(kInk());
    title->setTextAlignment(UITextAlignment::Center);
    header->addSubview(title);
    // Edit and cancel share one frame. Only one is visible at a time, because the mode actions
    // fade one in and the other out.
    auto edit = makeButton("编辑", CGRectMake(8, 3, 60, 44), &HistoryHeadImageAlbumController::actionEdit);
    auto cancel
        = makeButton("取消", CGRectMake(8, 3, 60, 44), &HistoryHeadImageAlbumController::actionCancel);
    auto close
        = makeButton("关闭", CGRectMake(w - 68, 3, 60, 44), &HistoryHeadImageAlbumController::actionClose);
    cancel->setHidden(true);
    for (const auto& button : {edit, cancel, close})
        header->addSubview(button);

    auto layout = std::make_shared<UICollectionViewFlowLayout>();
    layout->setItemSize(HeadImageCollectionViewCell::kSize);
    layout->setMinimumInteritemSpacing(8);
    layout->setMinimumLineSpacing(10);
    layout->setSectionInset(UIEdgeInsets {12, 10, 12, 10});
    auto collection = std::make_shared<UICollectionView>(
        CGRectMake(0, kHeaderHeight, w, screen.size.height - kHeaderHeight), layout);
    collection->setBackgroundColor(kCloud());
    // The header is added after the collection, so it draws above it.
    root->addSubview(collection);
    root->addSubview(header);

    // The bar starts just below the screen. Until actionEdit() adds it, this controller holds it
    // rather than the view tree.
    m_bottomBarView = UIView::create(CGRectMake(0, screen.size.height, w, kBottomBarHeight));
    m_bottomBarView->setBackgroundColor(UIColor::whiteColor());
    auto remove = makeButton(
        "删除", CGRectMake((w - 120) / 2, 6, 120, 44), &HistoryHeadImageAlbumController::actionDelete);
    remove->setTitleColor(Palette::errorRed(), UIControlStateNormal);
    m_bottomBarView->addSubview(remove);

    // These are stored as weak references; the view tree owns the views.
    m_headImageCollectionView = collection;
    m_editButton = edit;
    m_cancelButton = cancel;
    m_closeButton = close;
    m_deleteButton = remove;
    setView(root);
}

void HistoryHeadImageAlbumController::viewDidLoad() {
    auto collection = headImageCollectionView();
    collection->registerCellFactory(
        HeadImageCollectionViewCell::kReuseIdentifier, [] { return HeadImageCollectionViewCell::create(); });
    auto self = sharedFrom(this);
    // The controller is its own data source and delegate. Outside edit mode, only one item can be
    // selected.
    collection->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collection->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    collection->setAllowsMultipleSelection(false);
}

void HistoryHeadImageAlbumController::viewDidUnload() {
    // Releases the strongly held bar with the unloaded view; loadView() builds a new one.
    m_bottomBarView.reset();
}

void HistoryHeadImageAlbumController::didReceiveMemoryWarning() {
    // The manager frees its memory before the base class handles the warning.
    m_manager.clearMemory();
    UIViewController::didReceiveMemoryWarning();
}

int HistoryHeadImageAlbumController::collectionViewNumberOfItemsInSection(UICollectionView&, int) {
    return static_cast<int>(m_headImageModelArray.size());
}

std::shared_ptr<UICollectionViewCell> HistoryHeadImageAlbumController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = std::static_pointer_cast<HeadImageCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            HeadImageCollectionViewCell::kReuseIdentifier, indexPath));
    // Rows outside the array get the dequeued cell with no content.
    if (indexPath.row < 0 || size_t(indexPath.row) >= m_headImageModelArray.size()) return cell;
    const auto& model = m_headImageModelArray[size_t(indexPath.row)];
    cell->headImageView()->setImage(m_manager.thumbnailForHistoryHeadImageModel(model));
    const std::string outline = outlineName(model.headMaskTpye());
    // An empty outline name clears the mask image instead of loading a file.
    cell->maskImageView()->setImage(outline.empty() ? nullptr : UIImage::imageNamed(outline));
    const auto selected = collectionView.indexPathsForSelectedItems();
    // Reused cells are set in both directions, so a mark left over from another row never shows.
    // Outside edit mode no mark shows at all.
    const bool shown
        = m_isEditMode && std::find(selected.begin(), selected.end(), indexPath) != selected.end();
    if (shown)
        cell->showSelectedImageView();
    else
        cell->hideSelectedImageView();
    return cell;
}

bool HistoryHeadImageAlbumController::collectionViewShouldSelectItemAtIndexPath(
    UICollectionView&, const NSIndexPath& indexPath) {
    // In edit mode a tap toggles selection. Otherwise it picks the photo and returns false, so
    // nothing stays selected.
    if (m_isEditMode) return true;
    auto client = delegate();
    // The tap does nothing if there is no live delegate or the row is out of range.
    if (!client || indexPath.row < 0 || size_t(indexPath.row) >= m_headImageModelArray.size()) return false;
    auto& model = m_headImageModelArray[size_t(indexPath.row)];
    auto image = m_manager.imageForHistoryHeadImageModel(model);
    // Updating the date marks the photo as used. A failed save is only logged, and the pick goes
    // ahead.
    if (auto updated = m_manager.updateDateByHeadImageModel(model); !updated)
        logWarning("history", "photo not marked as used: " + updated.error().message);
    // Keeps the controller alive while the delegate runs, since the delegate closes the picker.
    auto keepAlive = sharedFrom(this);
    client->historyHeadImageAlbumDidFinishPickingImageHeadMaskType(*this, image, model.headMaskTpye());
    return false;
}

void HistoryHeadImageAlbumController::collectionViewDidSelectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    // Only edit-mode selections show a mark and enable delete.
    if (!m_isEditMode) return;
    if (auto cell = std::dynamic_pointer_cast<HeadImageCollectionViewCell>(
            collectionView.cellForItemAtIndexPath(indexPath)))
        cell->popInSelectedImageView();
    if (auto remove = deleteButton()) remove->setEnabled(true);
}

bool HistoryHeadImageAlbumController::collectionViewShouldDeselectItemAtIndexPath(
    UICollectionView&, const NSIndexPath&) {
    return m_isEditMode;
}

void HistoryHeadImageAlbumController::collectionViewDidDeselectItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    if (auto cell = std::dynamic_pointer_cast<HeadImageCollectionViewCell>(
            collectionView.cellForItemAtIndexPath(indexPath)))
        cell->popOutSelectedImageView();
    // Delete stays enabled as long as at least one photo is still selected.
    if (collectionView.indexPathsForSelectedItems().empty())
        if (auto remove = deleteButton()) remove->setEnabled(false);
}

// Changes only the height, so the collection's top stays under the header.
void HistoryHeadImageAlbumController::setCollectionHeightBy(double delta) {
    auto collection = headImageCollectionView();
    if (!collection) return;
    CGRect frame = collection->frame();
    frame.size.height += delta;
    collection->setFrame(frame);
}

void HistoryHeadImageAlbumController::actionEdit() {
    m_isEditMode = true;
    // Delete stays disabled until the first selection.
    if (auto remove = deleteButton()) remove->setEnabled(false);
    ViewAnimations::fadeOut(*editButton(), kFadeDuration);
    ViewAnimations::fadeIn(*cancelButton(), kFadeDuration);
    ViewAnimations::fadeOut(*closeButton(), kFadeDuration);
    headImageCollectionView()->setAllowsMultipleSelection(true);
    const double height = view()->bounds().size.height;
    // The bar is placed just below the view's bottom edge, then slides up. With a 667-point view,
    // it ends at y = 667 - 56 = 611.
    m_bottomBarView->setFrame(CGRectMake(0, height, view()->bounds().size.width, kBottomBarHeight));
    view()->addSubview(m_bottomBarView);
    auto bar = m_bottomBarView;
    std::weak_ptr<HistoryHeadImageAlbumController> weak = sharedFrom(this);
    UIView::animateWithDuration(
        kBarDuration,
        [bar, height] {
            CGRect frame = bar->frame();
            frame.origin.y = height - frame.size.height;
            bar->setFrame(frame);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->setCollectionHeightBy(-kBottomBarHeight);
        });
}

void HistoryHeadImageAlbumController::actionCancel() {
    m_isEditMode = false;
    ViewAnimations::fadeIn(*editButton(), kFadeDuration);
    ViewAnimations::fadeOut(*cancelButton(), kFadeDuration);
    ViewAnimations::fadeIn(*closeButton(), kFadeDuration);
    auto collection = headImageCollectionView();
    // Each selected cell's mark pops out, and its item is deselected without animation. This
    // leaves nothing selected when single selection returns.
    for (const auto& indexPath : collection->indexPathsForSelectedItems()) {
        if (auto cell = std::dynamic_pointer_cast<HeadImageCollectionViewCell>(
                collection->cellForItemAtIndexPath(indexPath)))
            cell->popOutSelectedImageView();
        collection->deselectItemAtIndexPath(indexPath, false);
    }
    collection->setAllowsMultipleSelection(false);
    auto bar = m_bottomBarView;
    const double height = view()->bounds().size.height;
    std::weak_ptr<HistoryHeadImageAlbumController> weak = sharedFrom(this);
    // Unlike in actionEdit(), the collection grows back inside the animation block, while the bar
    // slides to just below the view.
    UIView::animateWithDuration(kBarDuration, [bar, height, weak] {
        CGRect frame = bar->frame();
        frame.origin.y = height;
        bar->setFrame(frame);
        if (auto self = weak.lock()) self->setCollectionHeightBy(kBottomBarHeight);
    });
}

void HistoryHeadImageAlbumController::actionClose() {
    dismissViewControllerAnimated(true);
}

void HistoryHeadImageAlbumController::actionDelete() {
    auto collection = headImageCollectionView();
    if (!collection) return;
    // Disabled first so the delete cannot start again while the batch runs.
    if (auto remove = deleteButton()) remove->setEnabled(false);
    auto removed = std::make_shared<std::vector<HistoryHeadImageModel>>();
    auto selected = collection->indexPathsForSelectedItems();
    std::weak_ptr<HistoryHeadImageAlbumController> weak = sharedFrom(this);
    collection->performBatchUpdates(
        [this, removed, selected, collection] {
            auto order = selected;
            // Rows are erased in descending order so each erase leaves the remaining rows in
            // place. With rows 1 and 3 selected, erasing 3 first keeps row 1 valid; erasing 1
            // first would shift old row 3 to index 2.
            std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b < a; });
            for (const auto& indexPath : order) {
                if (indexPath.row < 0 || size_t(indexPath.row) >= m_headImageModelArray.size()) continue;
                removed->push_back(m_headImageModelArray[size_t(indexPath.row)]);
                m_headImageModelArray.erase(m_headImageModelArray.begin() + indexPath.row);
            }
            // The view gets the deletions in the same batch as the array changes, so its item
            // count matches the array afterwards.
            collection->deleteItemsAtIndexPaths(selected);
        },
        [weak, removed, collection](bool) {
            auto self = weak.lock();
            if (!self) return;
            // Clears any remaining selection before leaving edit mode.
            for (const auto& indexPath : collection->indexPathsForSelectedItems())
                collection->deselectItemAtIndexPath(indexPath, false);
            // The store and files change only after the view has changed. A failure is logged, and
            // the photos already removed from the list stay removed.
            if (auto deleted = self->m_manager.deleteHistoryHeadImageModels(*removed); !deleted)
                logWarning("history", "photos not deleted: " + deleted.error().message);
            // With no photos left, the picker closes; otherwise actionCancel() returns it to
            // browsing.
            if (self->m_headImageModelArray.empty())
                self->actionClose();
            else
                self->actionCancel();
        });
}
