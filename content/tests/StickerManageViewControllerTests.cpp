/*
 * Exercises the sticker management screen. It covers the newest-first list of downloaded packets,
 * deleting rows, adding rows for finished downloads, keeping deletions inside the packet folder,
 * the empty and unreadable-store states, and incremental redraws of the delete confirmation. The
 * fixture opens the screen through ShopScreenTest's show and keeps the navigation controller,
 * which holds the screen in the window. That controller is released before the base teardown
 * dismisses popups and drains the main queue. The parameterised suite repeats the snapshot tests
 * on both screen heights.
 */
#include "content/StickerManageViewController.h"
#include "content/StickerPacketManageCell.h"
#include "content/tests/ShopScreenTestSupport.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/foundation/FileUtil.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

class StickerManageViewControllerTests : public ShopScreenTest {
protected:
    // show puts the screen in the window and advances the manual clock one second so the screen
    // loads before the test looks at it.
    std::shared_ptr<StickerManageViewController> openList() {
        auto screen = StickerManageViewController::initWithNibName(m_manager);
        m_navigation = show(screen);
        return screen;
    }
    // Collects the packet ids in the screen's row order.
    static std::vector<std::string> ids(const StickerManageViewController& screen) {
        std::vector<std::string> out;
        for (const auto& model : screen.localStickerPacketArray())
            out.push_back(model.packerId());
        return out;
    }
    void TearDown() override {
        // The navigation controller is released before the base teardown resets the window and the
        // manager.
        m_navigation.reset();
        ShopScreenTest::TearDown();
    }

    std::shared_ptr<UINavigationController> m_navigation;
};

using StickerManageScreens = OnBothScreens<StickerManageViewControllerTests>;
// Runs each TEST_P case once per screen height.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerManageScreens);

} // namespace

TEST_F(StickerManageViewControllerTests, DeletingRemovesThePacketAndPostsItsId) {
    installPacket("1", "first");
    advance(1); // registrations are ordered by their time
    installPacket("2", "second");
    auto screen = openList();
    // Packet 2 was registered one clock second after packet 1 and is listed first.
    EXPECT_EQ(ids(*screen), (std::vector<std::string> {"2", "1"}));
    // The list opens already in editing mode, and because it has rows the empty picture is hidden.
    EXPECT_TRUE(screen->tableView()->isEditing());
    EXPECT_TRUE(screen->packetNullImageView()->isHidden());
    auto cell = std::dynamic_pointer_cast<StickerPacketManageCell>(
        screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->titleLabel()->text(), "second");

    std::vector<std::string> posted;
    auto observer
        = NSNotificationCenter::defaultCenter().addObserverForName(StickerPacketDidDeleteNotification,
            nullptr, [&](const NSNotification& note) { posted.push_back(note.userInfo["id"].asString()); });
    // Deleting row 0 twice removes both packets, newest first, and each deletion posts the
    // packet's id.
    for (int i = 0; i < 2; ++i) {
        screen->tableViewCommitEditingStyle(
            *screen->tableView(), UITableViewCellEditingStyle::Delete, NSIndexPath::indexPathForRow(0, 0));
        advance(1);
    }
    NSNotificationCenter::defaultCenter().removeObserver(observer);
    EXPECT_EQ(posted, (std::vector<std::string> {"2", "1"}));
    // A deletion removes the packet's folder on disk as well as its record in the store.
    EXPECT_FALSE(std::filesystem::exists(StickerPacketFolder::root() / "2"));
    EXPECT_FALSE(LocalStickerPacketManager().findLocalStickerPacketModelByPacketId("1"));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(screen->packetNullImageView()->isHidden());

    // A packet that finishes now is the only row, and the empty picture goes.
    installPacket("3", "third");
    // A success notification adds a row because packet 3 is in the store and not yet listed.
    postFinished("3", true);
    advance(1);
    EXPECT_EQ(ids(*screen), (std::vector<std::string> {"3"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
    EXPECT_TRUE(screen->packetNullImageView()->isHidden());
}

TEST_F(StickerManageViewControllerTests, FinishedDownloadsAddNoUnknownFailedOrDuplicateRows) {
    installPacket("5", "five");
    auto screen = openList();
    postFinished("6", true); // not in the store
    postFinished("5", true); // already listed
    postFinished("7", false, -1);
    advance(1);
    // None of the three adds a row: 6 has no record, 5 is already shown and 7 failed.
    EXPECT_EQ(ids(*screen), (std::vector<std::string> {"5"}));
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(StickerManageViewControllerTests, AForeignFolderPathIsNotDeleted) {
    const auto outside = scratch() / "keep";
    writeFile(outside / "file", "x");
    // One stored path climbs out of the packet folder and the other is empty.
    LocalStickerPacketManager().saveStickerPacketWithId("8", "sneaky", "", "../../keep");
    LocalStickerPacketManager().saveStickerPacketWithId("9", "empty path", "", "");
    auto screen = openList();
    ASSERT_EQ(screen->localStickerPacketArray().size(), 2u);
    for (int i = 0; i < 2; ++i)
        screen->tableViewCommitEditingStyle(
            *screen->tableView(), UITableViewCellEditingStyle::Delete, NSIndexPath::indexPathForRow(0, 0));
    // Both deletions are committed before the clock moves.
    advance(1);
    // The file outside the root and the root's parent folder survive, while both records still
    // leave the list.
    EXPECT_TRUE(std::filesystem::exists(outside / "file"));
    EXPECT_TRUE(std::filesystem::exists(StickerPacketFolder::root().parent_path()));
    EXPECT_TRUE(screen->localStickerPacketArray().empty());
}

TEST_P(StickerManageScreens, SnapshotOfTheList) {
    NSBundle::setMainBundlePath(testBundleDir());
    installPacket("1", "喵星人");
    installPacket("2", "办公室日常");
    auto screen = openList();
    advance(1);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop_manage.png")));
}

TEST_P(StickerManageScreens, AnEmptyListSaysThatNoPacketIsDownloaded) {
    NSBundle::setMainBundlePath(testBundleDir());
    auto screen = openList();
    advance(1);
    EXPECT_FALSE(screen->packetNullImageView()->isHidden());
    ASSERT_TRUE(screen->emptyLabel());
    EXPECT_FALSE(screen->emptyLabel()->isHidden());
    EXPECT_EQ(screen->emptyLabel()->text(), StickerManageViewController::kEmptyText);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop_manage_empty.png")));
}

TEST_P(StickerManageScreens, AStoreThatCannotBeReadIsReportedNotShownAsNoPackets) {
    NSBundle::setMainBundlePath(testBundleDir());
    installPacket("1", "喵星人");
    CoreDataStack::cleanUp();
    // The store's file damaged under the app: its rows can no longer be read.
    const auto store = CoreDataStack::storeDirectory() / "ZEPA.sqlite";
    // 8192 bytes of x replace the database file, so its rows can no longer be read.
    ASSERT_TRUE(FileUtil::writeFileAtomically(store, std::string(8192, 'x')));
    auto screen = openList();
    advance(1);
    // An unreadable store has its own state: the list is empty, both the empty picture and the
    // empty label stay hidden, and the unreadable label shows instead.
    EXPECT_TRUE(screen->storeUnreadable());
    EXPECT_TRUE(screen->localStickerPacketArray().empty());
    EXPECT_TRUE(screen->packetNullImageView()->isHidden());
    EXPECT_TRUE(screen->emptyLabel()->isHidden());
    ASSERT_TRUE(screen->storeUnreadableLabel());
    EXPECT_FALSE(screen->storeUnreadableLabel()->isHidden());
    EXPECT_EQ(screen->storeUnreadableLabel()->text(), StickerManageViewController::kStoreUnreadableText);
    EXPECT_TRUE(viewMatchesReference(*m_window, reference("shop_manage_unreadable.png")));
}

TEST_F(StickerManageViewControllerTests, DeleteComesInAndGoesWithoutLeavingItsTextBehind) {
    NSBundle::setMainBundlePath(testBundleDir());
    installPacket("1", "喵星人");
    installPacket("2", "办公室日常");
    // The window redraws only what changed from frame to frame: after the minus badge's tap
    // brings 删除 out, and after a second tap takes it in, the picture it keeps is what drawing
    // the whole screen gives.
    for (double zoom : {1.0, 1.5, 2.0}) {
        // Each zoom gets a fresh screen and compositor, so its first renderFrame paints the whole
        // screen as the starting picture.
        auto screen = openList();
        advance(1);
        auto cell = screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
        ASSERT_TRUE(cell);
        auto window = ScreenCompositor::create(zoom);
        window->renderFrame();
        // The first tap brings the confirmation out and the second takes it back in.
        for (bool out : {true, false}) {
            UIApplication::sharedApplication().tapView(*cell->editingControl());
            // 40 frames of 1/60 s each, about 0.67 s of clock time, let the slide finish before
            // the checks run.
            for (int frame = 0; frame < 40; ++frame) {
                m_clock->advance(1.0 / 60);
                RunLoop::main().runUntilIdle();
                window->renderFrame();
            }
            ASSERT_EQ(cell->showingDeleteConfirmation(), out);
            auto kept = UIImage::imageWithCGImage(window->context().createImage(), 1);
            // Every pixel of the picture built by incremental drawing must match a full redraw at
            // the same zoom.
            const auto difference = Snapshot::compare(*kept, *ViewRenderer::renderScreen(zoom));
            EXPECT_EQ(difference.differingPixels, 0u)
                << "zoom " << zoom << (out ? ", 删除 out" : ", 删除 in");
        }
    }
}
