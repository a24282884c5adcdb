/*
 * Tests the picker of stored head photos. Its own fixture gives each test a fresh home, defaults,
 * store and window, and runs time on a manual clock. Photos are saved through
 * HistoryHeadImageManager with wall times one second apart. The album is shown as a window's root,
 * and rows are picked by calling the same delegate sequence a tap would. Picks records what the
 * album hands its delegate. Edit-mode tests select rows, delete or cancel, then check the store,
 * the files in the library folder and the bottom bar.
 */
#include "creation/HeadImageCollectionViewCell.h"
#include "creation/HistoryHeadImageAlbumController.h"
#include "creation/HistoryHeadImageManager.h"
#include "creation/tests/CreationTestSupport.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/SnapshotReference.h"

#include <gtest/gtest.h>

namespace {

// Collects every picked image and mask type in call order.
class Picks final : public HistoryHeadImageAlbumDelegate {
public:
    void historyHeadImageAlbumDidFinishPickingImageHeadMaskType(
        HistoryHeadImageAlbumController&, std::shared_ptr<UIImage> image, int type) override {
        images.push_back(std::move(image));
        types.push_back(type);
    }
    std::vector<std::shared_ptr<UIImage>> images;
    std::vector<int> types;
};

class HistoryHeadImageAlbumTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left on the main queue by an earlier test runs first, before the home and store are
        // replaced.
        RunLoop::main().runUntilIdle();
        std::filesystem::create_directories(m_dir / "home");
        Sandbox::setHome(m_dir / "home");
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(testBundleDir());
        CoreDataStack::cleanUp();
        UIApplication::sharedApplication().resetForTesting();
        // The screen height is set before any window is built. The OnBothScreens cases change
        // m_screenHeight for this.
        UIScreen::setMainScreenHeight(m_screenHeight);
    }
    void TearDown() override {
        // Two seconds of clock let any open animation finish before the window is released.
        advance(2);
        m_window.reset();
        UIApplication::sharedApplication().resetForTesting();
        // The album's picture loads must end before the store and sandbox go, which is why this
        // comes before CoreDataStack::cleanUp.
        settleWorkers(); // the album's picture loads end before the store and sandbox go
        CoreDataStack::cleanUp();
        NSBundle::setMainBundlePath({});
    }
    void advance(double seconds) {
        // Steps in 0.02-second ticks, running the main queue after each one, so advance(0.5) makes
        // 25 ticks.
        for (int i = 0; i < int(seconds * 50 + 0.5); ++i) {
            m_clock->advance(0.02);
            RunLoop::main().runUntilIdle();
        }
    }
    /// Stores photos one second apart, the first stored oldest; each a different shade.
    void store(int resourceType, const std::vector<int>& types) {
        HistoryHeadImageManager manager(resourceType);
        for (size_t i = 0; i < types.size(); ++i) {
            // Each save gets a wall time one second later than the previous one, so the last saved
            // is the newest. Index i also sets the shade, i * 30.
            m_clock->setWallNow(1'800'000'000.0 + double(i));
            ASSERT_TRUE(
                manager.saveHistoryHeadImage(*solidImage(48, 64, 0xff000000u | uint32_t(i * 30)), types[i]));
        }
    }
    std::shared_ptr<HistoryHeadImageAlbumController> show(int resourceType) {
        auto album = HistoryHeadImageAlbumController::initWithResourceType(resourceType);
        album->setDelegate(m_picks);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->setRootViewController(album);
        m_window->makeKeyAndVisible();
        album->headImageCollectionView()->layoutIfNeeded();
        return album;
    }
    // Mirrors a user tap: asks shouldSelect first, then selects without animation and calls
    // didSelect. A row the album refuses is left untouched.
    void select(HistoryHeadImageAlbumController& album, int row) {
        auto collection = album.headImageCollectionView();
        const auto path = NSIndexPath::indexPathForItem(row, 0);
        if (album.collectionViewShouldSelectItemAtIndexPath(*collection, path)) {
            collection->selectItemAtIndexPath(path, false, 0);
            album.collectionViewDidSelectItemAtIndexPath(*collection, path);
        }
    }

    /// The height of the screen the window is made for (see OnBothScreens).
    double m_screenHeight = UIScreen::kTallHeight;
    ScopedManualClock m_clock;
    TempDir m_dir;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<Picks> m_picks {std::make_shared<Picks>()};
};

using HistoryHeadImageAlbumScreens = OnBothScreens<HistoryHeadImageAlbumTests>;
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(HistoryHeadImageAlbumScreens);

// Types 0 and 2 are stored for stickers, plus one comic. The sticker album lists only its own two,
// newest (type 2) first, and its first cell carries that mask's history outline and is not
// selected.
TEST_F(HistoryHeadImageAlbumTests, ShowsOnlyItsTypeNewestFirstWithEachOutline) {
    store(HistoryHeadImageManager::kResourceTypeSticker, {0, 2});
    store(HistoryHeadImageManager::kResourceTypeComic, {HistoryHeadImageManager::HeadMaskTypeComic});
    auto album = show(HistoryHeadImageManager::kResourceTypeSticker);
    ASSERT_EQ(album->headImageModelArray().size(), 2u);
    EXPECT_EQ(album->headImageModelArray()[0].headMaskTpye(), 2);
    auto collection = album->headImageCollectionView();
    auto first = std::dynamic_pointer_cast<HeadImageCollectionViewCell>(
        collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->headImageView()->image());
    EXPECT_TRUE(first->maskImageView()->image()) << "the third mask's history outline";
    EXPECT_TRUE(first->selectedImageView()->isHidden());

    auto comics
        = HistoryHeadImageAlbumController::initWithResourceType(HistoryHeadImageManager::kResourceTypeComic);
    EXPECT_EQ(comics->headImageModelArray().size(), 1u);
}

TEST_F(HistoryHeadImageAlbumTests, PickHandsOnTheStoredPhotoAndTypeAndMarksItUsed) {
    store(HistoryHeadImageManager::kResourceTypeSticker, {0, 1, 2});
    auto album = show(HistoryHeadImageManager::kResourceTypeSticker);
    // The clock moves to a later wall time, so that using a photo makes it the newest.
    m_clock->setWallNow(1'900'000'000.0);
    // Row 2 is the oldest stored photo, which is of type 0.
    select(*album, 2); // the oldest, type 0
    ASSERT_EQ(m_picks->types, std::vector<int> {0});
    ASSERT_TRUE(m_picks->images[0]);
    EXPECT_EQ(m_picks->images[0]->size().width, 480);
    EXPECT_TRUE(album->headImageCollectionView()->indexPathsForSelectedItems().empty())
        << "nothing stays selected";
    // The open album keeps its order, while a fresh manager query puts the used photo first.
    EXPECT_EQ(album->headImageModelArray()[2].headMaskTpye(), 0) << "the open picker keeps its order";
    HistoryHeadImageManager again(HistoryHeadImageManager::kResourceTypeSticker);
    EXPECT_EQ(again.findHistoryHeadImageModel().front().headMaskTpye(), 0) << "first the next time";
}

TEST_P(HistoryHeadImageAlbumScreens, EditModeSelectsAndDeletesExactlyTheChosenRowsInOneGo) {
    store(HistoryHeadImageManager::kResourceTypeSticker, {0, 1, 2, 0, 1, 2});
    auto album = show(HistoryHeadImageManager::kResourceTypeSticker);
    std::vector<std::string> kept;
    // The keys of the rows that will survive are read before editing, for comparison after the
    // delete.
    for (int row : {1, 3, 4})
        kept.push_back(album->headImageModelArray()[size_t(row)].key());
    album->actionEdit();
    advance(0.5);
    EXPECT_TRUE(album->isEditMode());
    EXPECT_FALSE(album->deleteButton()->isEnabled()) << "nothing selected yet";
    // In edit mode the bottom bar rises to kBottomBarHeight above the screen's bottom edge.
    EXPECT_EQ(album->bottomBarView()->frame().origin.y,
        UIScreen::mainScreen().bounds().size.height - HistoryHeadImageAlbumController::kBottomBarHeight);
    for (int row : {0, 2, 5})
        select(*album, row);
    EXPECT_TRUE(album->deleteButton()->isEnabled());
    EXPECT_TRUE(m_picks->types.empty()) << "edit-mode taps pick nothing";
    advance(0.4);
    EXPECT_TRUE(screenMatchesReference(reference("history_head_images_edit.png")));
    album->actionDelete();
    advance(1);
    EXPECT_FALSE(album->isEditMode()) << "some left: back to browsing";
    HistoryHeadImageManager manager(HistoryHeadImageManager::kResourceTypeSticker);
    auto rest = manager.findHistoryHeadImageModel();
    // Rows 0, 2 and 5 are deleted, so rows 1, 3 and 4 remain in their original order.
    ASSERT_EQ(rest.size(), 3u);
    for (size_t i = 0; i < rest.size(); ++i)
        EXPECT_EQ(rest[i].key(), kept[i]);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry :
        std::filesystem::directory_iterator(Sandbox::library() / HistoryHeadImageManager::kNameSpace))
        ++files;
    // File removal may finish after the delete returns, so the loop waits until the folder holds
    // six entries.
    RunLoop::main().runUntil([&] {
        files = 0;
        for ([[maybe_unused]] const auto& entry :
            std::filesystem::directory_iterator(Sandbox::library() / HistoryHeadImageManager::kNameSpace))
            ++files;
        return files == 6;
    });
    EXPECT_EQ(files, 6u) << "photo and thumbnail of each of the three left";
}

TEST_F(HistoryHeadImageAlbumTests, DeselectingTheLastDisablesDeleteAndCancelLeavesEditMode) {
    store(HistoryHeadImageManager::kResourceTypeSticker, {0, 1});
    auto album = show(HistoryHeadImageManager::kResourceTypeSticker);
    album->actionEdit();
    advance(0.5);
    select(*album, 1);
    auto collection = album->headImageCollectionView();
    const auto path = NSIndexPath::indexPathForItem(1, 0);
    ASSERT_TRUE(album->collectionViewShouldDeselectItemAtIndexPath(*collection, path));
    collection->deselectItemAtIndexPath(path, false);
    // Deselecting runs through the same should and did calls a tap would make, and with no row
    // left selected the delete button is disabled.
    album->collectionViewDidDeselectItemAtIndexPath(*collection, path);
    EXPECT_FALSE(album->deleteButton()->isEnabled());
    select(*album, 0);
    album->actionCancel();
    advance(0.5);
    EXPECT_FALSE(album->isEditMode());
    EXPECT_TRUE(collection->indexPathsForSelectedItems().empty());
    // Cancel moves the bar back to the screen's bottom edge. On the default tall screen that is
    // 568.
    EXPECT_EQ(album->bottomBarView()->frame().origin.y, 568);
    // Outside edit mode, the album refuses to deselect.
    EXPECT_FALSE(album->collectionViewShouldDeselectItemAtIndexPath(*collection, path));
}

TEST_P(HistoryHeadImageAlbumScreens, SnapshotOfThePicker) {
    store(HistoryHeadImageManager::kResourceTypeSticker, {0, 1, 2, 1});
    show(HistoryHeadImageManager::kResourceTypeSticker);
    // Half a second lets the cells' pictures and layout settle before the snapshot is compared.
    advance(0.5);
    EXPECT_TRUE(screenMatchesReference(reference("history_head_images.png")));
}

} // namespace
