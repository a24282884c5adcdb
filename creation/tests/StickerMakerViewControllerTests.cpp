/*
 * Screen tests of the sticker maker controller, driven over a prepared manager with the clock
 * moved by advance and idle instead of real waits. Packets are written as a bundle list through
 * writePackets or as store downloads through writeDownloadedPacket. preparedManager, from the base
 * fixture, then builds m_manager, and pushMaker pushes the controller, waits for the strip icons
 * to be decoded and lets the first selection settle. Tests then tap the strip and the grid, post
 * download and delete announcements, and check the selection, the page offsets kept for each
 * packet, the arrow, locks, popups and icon decoding. Snapshot tests compare whole screens against
 * reference pictures at both screen heights.
 */
#include "creation/StickerMakerViewController.h"

#include "Utilities/SettingManager.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/StickerManageViewController.h"
#include "content/StickerPacket.h"
#include "content/StickerPacketManageCell.h"
#include "content/StickerShopManager.h"
#include "creation/PacketIconCache.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerMakerGridViewCell.h"
#include "creation/StickerMakerPackageCollectionViewCell.h"
#include "creation/tests/StickerScreenTestSupport.h"
#include "kit/foundation/JSON.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "sharing/WeChatAttachBarUnlockPopupView.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/PictureWorkByThread.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/SnapshotReference.h"
#include "ui/PXPopupView.h"

using PopupKind = StickerMakerViewController::PopupKind;

namespace {

// Describes one packet for manifestFor. attachBarLock adds the lock icon and lock name, and
// unlockIds maps a sticker index to its UnlockID.
struct PacketShape {
    std::string id;
    int stickers;
    bool attachBarLock {false};
    std::map<int, std::string> unlockIds {};
};

class StickerMakerViewControllerTests : public StickerScreenTest {
protected:
    void SetUp() override {
        StickerScreenTest::SetUp();
        writeHeadMasks(3);
    }
    void TearDown() override {
        // The shop factory is reset so that later tests open the default shop screen.
        StickerMakerViewController::setShopScreenFactory({});
        StickerScreenTest::TearDown();
        ShareUnlockManager::reload(); // an unlock popup may have read this sandbox's store
    }

    static Value manifestFor(const PacketShape& shape) {
        Value manifest = Value::dict();
        manifest["ID"] = shape.id;
        manifest["Name"] = "name " + shape.id;
        // Icon files are named from the id: _a for the icon shown while unselected, _b while
        // selected, and _lock for a locked packet.
        manifest["ImageA"] = shape.id + "_a.png";
        manifest["ImageB"] = shape.id + "_b.png";
        // Only attach-bar packets get a lock icon and a lock name, which the strip shows until
        // they are unlocked, as in "locked bar".
        if (shape.attachBarLock) {
            manifest["AttachBarLock"] = true;
            manifest["ImageLock"] = shape.id + "_lock.png";
            manifest["NameLock"] = "locked " + shape.id;
        }
        Value list = Value::array();
        for (int i = 0; i < shape.stickers; ++i) {
            Value entry = Value::dict();
            entry["File"] = shape.id + "_" + std::to_string(i) + ".efc";
            // Only the listed indices get an UnlockID; the other stickers carry no lock.
            if (auto found = shape.unlockIds.find(i); found != shape.unlockIds.end())
                entry["UnlockID"] = found->second;
            list.append(std::move(entry));
        }
        manifest["Stickers"] = std::move(list);
        return manifest;
    }
    void writePackets(const std::vector<PacketShape>& shapes) {
        Value list = Value::array();
        for (const auto& shape : shapes) {
            list.append(manifestFor(shape));
            // All three icons are written even for unlocked packets. The tests tell them apart by
            // size, 44, 70 and 30 points wide, and by colour.
            writeImage(shape.id + "_a.png", 44, 44);
            writeImage(shape.id + "_b.png", 70, 70, 0xffff6b5b);
            writeImage(shape.id + "_lock.png", 30, 30, 0xff2b2b35);
        }
        // All packets go into one bundle list, in the given order.
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "StickerPacket.plist", list));
    }
    /// A downloaded packet in the store, ready to be loaded by id.
    void writeDownloadedPacket(const PacketShape& shape) {
        std::filesystem::create_directories(home() / "packets" / shape.id);
        ASSERT_TRUE(PropertyList::writeFile(
            home() / "packets" / shape.id / "StickerPacket.plist", manifestFor(shape)));
        // The store keeps the folder relative to home, as "packets/<id>".
        LocalStickerPacketManager().saveStickerPacketWithId(shape.id, shape.id, "", "packets/" + shape.id);
    }

    std::shared_ptr<StickerMakerViewController> pushMaker(int appLoadType = 0) {
        auto maker = StickerMakerViewController::initWithStickerMakerManager(m_manager);
        maker->setAppLoadType(appLoadType);
        m_navigation->pushViewController(maker, false);
        idle();
        // Layout runs before returning, so cells can be read at once.
        maker->view()->layoutIfNeeded();
        // The strip's icons are decoded on workers.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return maker->packetIcons()->pendingCount() == 0; }, 60));
        advance(0.35); // the first selection's arrow
        return maker;
    }
    static int stripCount(StickerMakerViewController& maker) {
        // The strip has a single section.
        return maker.stickerPackageCollectionView()->numberOfItemsInSection(0);
    }
    static std::shared_ptr<StickerMakerPackageCollectionViewCell> stripCell(
        StickerMakerViewController& maker, int item) {
        return std::dynamic_pointer_cast<StickerMakerPackageCollectionViewCell>(
            maker.stickerPackageCollectionView()->cellForItemAtIndexPath({0, item}));
    }
    static std::shared_ptr<StickerMakerGridViewCell> gridCell(StickerMakerViewController& maker, int item) {
        return std::dynamic_pointer_cast<StickerMakerGridViewCell>(
            maker.stickerCollectionView()->cellForItemAtIndexPath({0, item}));
    }
    void tapPacket(StickerMakerViewController& maker, int item) {
        auto cell = stripCell(maker, item);
        ASSERT_TRUE(cell) << "packet " << item << " is not on screen";
        tap(*cell);
        // 0.35 lets the selection animation and the arrow's move finish.
        advance(0.35);
    }
    void tapSticker(StickerMakerViewController& maker, int item) {
        auto cell = gridCell(maker, item);
        ASSERT_TRUE(cell) << "sticker " << item << " is not on screen";
        tap(*cell);
        idle();
    }
    static void scrollGrid(StickerMakerViewController& maker, double x) {
        // The offset is set directly rather than through a drag. The page tests show the
        // controller takes its page and stored offset from this.
        maker.stickerCollectionView()->setContentOffset({x, 0});
        maker.stickerCollectionView()->layoutIfNeeded();
    }
    static double gridOffset(StickerMakerViewController& maker) {
        return maker.stickerCollectionView()->contentOffset().x;
    }
    /// The popup on show over the maker, if it is of this kind.
    template <typename T> static std::shared_ptr<T> shownPopup(StickerMakerViewController& maker) {
        auto presenter = PXPopupView::sharedView();
        // The popup presenter is shared, so a popup attached to another view counts as none.
        if (presenter->superview() != maker.view()) return nullptr;
        return std::dynamic_pointer_cast<T>(presenter->contentView());
    }
    void closePopup() {
        PXPopupView::dismiss();
        advance(0.5);
    }
    static double arrowX(StickerMakerViewController& maker) { return maker.arrowImage()->center().x; }
    static std::vector<std::string> ids(StickerMakerManager& manager) {
        std::vector<std::string> list;
        for (const auto& packet : manager.stickerPacketArray())
            list.push_back(packet->Id());
        return list;
    }
    static void postDownload(bool success, const std::string& id) {
        Value record = Value::dict();
        record["success"] = success;
        record["id"] = id;
        Value userInfo = Value::dict();
        // The download record goes under PXMateriaManagerCompleteUserInfoKey with its success flag
        // and packet id, the shape the controller reads.
        userInfo[PXMateriaManagerCompleteUserInfoKey] = std::move(record);
        NSNotificationCenter::defaultCenter().postNotificationName(
            PXMateriaManagerDidDownloadFinishedNotification, nullptr, std::move(userInfo));
    }
    static void postDelete(const std::string& id) {
        Value userInfo = Value::dict();
        // A delete carries only the packet id.
        userInfo["id"] = id;
        NSNotificationCenter::defaultCenter().postNotificationName(
            StickerPacketDidDeleteNotification, nullptr, std::move(userInfo));
    }
};

using StickerMakerScreens = OnBothScreens<StickerMakerViewControllerTests>;
// Each TEST_P on StickerMakerScreens runs once for each screen height.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerMakerScreens);

} // namespace

TEST_F(StickerMakerViewControllerTests, PagesFollowTheSelectedPacketAndEachPacketKeepsItsPage) {
    writePackets({{"b0", 9}, {"b1", 8}, {"b2", 1}});
    preparedManager();
    auto maker = pushMaker();
    EXPECT_EQ(stripCount(*maker), 3);
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 0u);
    // Nine stickers at four per page make 3 pages; b1's eight make 2.
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(arrowX(*maker), 100);
    EXPECT_EQ(maker->lastStickerCollectionViewOffset(), (std::vector<double> {0, 0, 0}));
    // Two columns of two rows: items 0-3 on page 0, item 4 opens page 1.
    auto first = maker->stickerCollectionView()->layoutAttributesForItemAtIndexPath({0, 0});
    auto fifth = maker->stickerCollectionView()->layoutAttributesForItemAtIndexPath({0, 4});
    ASSERT_TRUE(first && fifth);
    EXPECT_EQ(first->frame.origin.x, 12);
    // Pages are 320 points wide and items are inset by 12, so item 4 starts at 332.
    EXPECT_EQ(fifth->frame.origin.x, 320 + 12);

    scrollGrid(*maker, 640);
    // 640 divided by the page width of 320 gives page 2.
    EXPECT_EQ(maker->pageControl()->currentPage(), 2);
    EXPECT_EQ(maker->lastStickerCollectionViewOffset()[0], 640);

    tapPacket(*maker, 1);
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 1u);
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 2);
    EXPECT_EQ(gridOffset(*maker), 0);
    // Each strip cell is 56 points wide, so the arrow moves from 100 at item 0 to 156 at item 1.
    EXPECT_EQ(arrowX(*maker), 156);
    scrollGrid(*maker, 330); // a little past page 1 still counts as page 1
    // The stored offset snaps to the page's start: 330 is kept as 320.
    EXPECT_EQ(maker->lastStickerCollectionViewOffset()[1], 320);

    tapPacket(*maker, 0);
    // Returning to packet 0 restores the 640 it kept.
    EXPECT_EQ(gridOffset(*maker), 640);
    EXPECT_EQ(maker->pageControl()->currentPage(), 2);
    tapPacket(*maker, 1);
    EXPECT_EQ(gridOffset(*maker), 320);

    // Overscroll at either end stays on a real page.
    scrollGrid(*maker, -120);
    EXPECT_EQ(maker->pageControl()->currentPage(), 0);
    // An overscroll to -120 is stored as page 0's start.
    EXPECT_EQ(maker->lastStickerCollectionViewOffset()[1], 0);
    scrollGrid(*maker, 900);
    // b1 has only 2 pages, so 900 is clamped to page 1 and stored as 320.
    EXPECT_EQ(maker->pageControl()->currentPage(), 1);
    EXPECT_EQ(maker->lastStickerCollectionViewOffset()[1], 320);
}

TEST_F(StickerMakerViewControllerTests, TheSelectedPacketShowsItsLargerIconWithoutItsName) {
    writePackets({{"b0", 2}, {"b1", 2}, {"b2", 2}});
    preparedManager();
    auto maker = pushMaker();
    for (int selected : {0, 1}) {
        if (selected != 0) {
            auto cell = stripCell(*maker, selected);
            ASSERT_TRUE(cell);
            tap(*cell);
            // On the way the name fades out while the icon grows.
            advance(StickerMakerPackageCollectionViewCell::kAnimationDuration / 2);
            EXPECT_GT(cell->titleLabel()->layer()->presentationOpacity(), 0);
            EXPECT_LT(cell->titleLabel()->layer()->presentationOpacity(), 1);
        }
        advance(1);
        auto strip = maker->stickerPackageCollectionView();
        auto cell = stripCell(*maker, selected);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kSelectedIconFrame);
        // The selected icon is 70 points wide and starts 7 points left of its own cell, so it
        // reaches into its neighbours.
        EXPECT_EQ(cell->imageView()->frame(), CGRectMake(-7, 13, 70, 70));
        EXPECT_EQ(cell->titleLabel()->alpha(), 0) << "no name under the selected icon";
        const CGRect icon = cell->imageView()->convertRectToView(cell->imageView()->bounds(), strip.get());
        for (int other = 0; other < stripCount(*maker); ++other) {
            if (other == selected) continue;
            auto neighbour = stripCell(*maker, other);
            ASSERT_TRUE(neighbour);
            EXPECT_EQ(neighbour->titleLabel()->alpha(), 1) << other;
            // The neighbours' icons stay clear of the selected one's art, which keeps a margin
            // of more than a point inside its frame.
            const CGRect theirs
                = neighbour->imageView()->convertRectToView(neighbour->imageView()->bounds(), strip.get());
            // An overlap of up to one point is allowed between the selected icon and each
            // neighbour's.
            EXPECT_LE(CGRectGetWidth(CGRectIntersection(icon, theirs)), 1) << selected << " over " << other;
        }
        // Where the icon reaches into its neighbours' cells, under their names, it shows.
        auto screen = ViewRenderer::renderScreen(1);
        ASSERT_TRUE(screen && screen->cgImage());
        // x 3 and 67 lie near the icon's two edges, outside its cell, at the height of the
        // neighbours' names.
        for (double x : {3.0, 67.0}) {
            const CGPoint p = cell->imageView()->convertPointToView(CGPointMake(x, 52), nullptr);
            const auto& pixels = *screen->cgImage();
            const uint32_t colour
                = pixels.pixels()[size_t(p.y) * size_t(pixels.width()) + size_t(p.x)] & 0xffffff;
            EXPECT_NE(colour, 0xffffffu) << selected << " at x " << x;
        }
    }
}

TEST_F(StickerMakerViewControllerTests, DownloadWhileAPacketIsSelectedKeepsSelectionOffsetsAndArrow) {
    writePackets({{"b0", 4}, {"b1", 4}, {"b2", 9}});
    preparedManager();
    writeDownloadedPacket({"d1", 2});
    auto maker = pushMaker();
    tapPacket(*maker, 2);
    scrollGrid(*maker, 320);

    // A failed download, and a success whose id has no readable manifest, both leave the strip and
    // the selection unchanged.
    postDownload(false, "d1");
    postDownload(true, "missing"); // no readable manifest: nothing joins
    idle();
    EXPECT_EQ(stripCount(*maker), 3);
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 2u);

    postDownload(true, "d1");
    idle();
    // The new packet goes to the front, so the selected b2 moves from index 2 to 3. Its stored
    // offset of 320 moves with it, and d1 gets a leading 0.
    EXPECT_EQ(ids(*m_manager), (std::vector<std::string> {"d1", "b0", "b1", "b2"}));
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 3u);
    EXPECT_EQ(maker->lastStickerCollectionViewOffset(), (std::vector<double> {0, 0, 0, 320}));
    advance(0.35);
    EXPECT_EQ(stripCount(*maker), 4);
    // Item 3 puts the arrow at 100 + 56 × 3 = 268.
    EXPECT_EQ(arrowX(*maker), 100 + 56 * 3);
    EXPECT_EQ(gridOffset(*maker), 320);
    // The grid still shows b2's nine stickers.
    EXPECT_EQ(maker->stickerCollectionView()->numberOfItemsInSection(0), 9);
    auto selected = maker->stickerPackageCollectionView()->indexPathsForSelectedItems();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].item(), 3);
    // The batch's end started the workers, which make the new packet's stickers too.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_log->total() == 19; }, 60));
}

TEST_F(StickerMakerViewControllerTests, DeletingThePacketsLeftOfOrUnderTheSelection) {
    writePackets({{"b0", 4}, {"b1", 9}, {"b2", 9}, {"b3", 4}});
    preparedManager();
    auto maker = pushMaker();
    tapPacket(*maker, 1);
    scrollGrid(*maker, 640);
    tapPacket(*maker, 2);
    scrollGrid(*maker, 320);

    // An id that matches no packet changes nothing.
    postDelete("nothing");
    idle();
    EXPECT_EQ(stripCount(*maker), 4);

    postDelete("b0"); // left of the selection: the same packet stays selected
    advance(0.35);
    EXPECT_EQ(ids(*m_manager), (std::vector<std::string> {"b1", "b2", "b3"}));
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 1u);
    // b0's stored offset is dropped, and the others keep theirs: b1 640, b2 320, b3 0.
    EXPECT_EQ(maker->lastStickerCollectionViewOffset(), (std::vector<double> {640, 320, 0}));
    EXPECT_EQ(gridOffset(*maker), 320);
    EXPECT_EQ(stripCount(*maker), 3);
    // The selection is now item 1, so the arrow sits at 100 + 56 = 156.
    EXPECT_EQ(arrowX(*maker), 156);
    auto selected = maker->stickerPackageCollectionView()->indexPathsForSelectedItems();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].item(), 1);
    ASSERT_TRUE(stripCell(*maker, 1));
    EXPECT_EQ(stripCell(*maker, 1)->titleLabel()->text(), "name b2");

    postDelete("b2"); // the selected packet: the first one is selected, at its own page
    advance(0.35);
    EXPECT_EQ(ids(*m_manager), (std::vector<std::string> {"b1", "b3"}));
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 0u);
    // b1 becomes the selection and shows its own stored 640, which is its third page since it has
    // nine stickers.
    EXPECT_EQ(maker->lastStickerCollectionViewOffset(), (std::vector<double> {640, 0}));
    EXPECT_EQ(gridOffset(*maker), 640);
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 3);
    EXPECT_EQ(arrowX(*maker), 100);
}

TEST_F(StickerMakerViewControllerTests, WalletAppEntryHidesTheLockedAttachBarPacketAndBadges) {
    writePackets({{"b0", 4, false, {{0, "t1"}}}, {"b1", 4}, {"bar", 4, true}});
    writeImage("img_wechat_shareLock.png", 8, 8);
    preparedManager();
    // This entry hides the home button and the attach-bar packet while it is still locked, leaving
    // 2 strip items.
    auto maker = pushMaker(StickerMakerViewController::kWalletAppLoadType);
    EXPECT_TRUE(maker->homeButton()->isHidden());
    EXPECT_EQ(stripCount(*maker), 2);
    ASSERT_TRUE(gridCell(*maker, 0));
    // In this entry even b0's locked sticker 0 shows no badge.
    EXPECT_FALSE(gridCell(*maker, 0)->lockImageView()->image());
    // Any sticker, made or not, opens the share popup in album preview mode.
    tapSticker(*maker, 0);
    EXPECT_EQ(maker->lastPopupRequest().kind, PopupKind::StickerAlbumPreview);
    EXPECT_EQ(maker->lastPopupRequest().sticker, m_manager->stickerPacketArray()[0]->stickerArray()[0]);
    auto popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeAlbum);
    PXPopupView::dismiss();

    // Once the packet is marked unlocked, a reload brings it back onto the strip.
    SettingManager::sharedManager()->setUnlockWeChatAttachmentBarStickerPachet(true);
    maker->stickerPackageCollectionView()->reloadData();
    EXPECT_EQ(stripCount(*maker), 3);
}

TEST_F(StickerMakerViewControllerTests, AttachBarPacketAsksFirstThenUnlocksOnceAfterTheBarWasUsed) {
    writePackets({{"b0", 4}, {"bar", 4, true}});
    preparedManager();
    auto maker = pushMaker();
    ASSERT_TRUE(stripCell(*maker, 1));
    // The locked packet shows its lock name and its 30-point lock icon.
    EXPECT_EQ(stripCell(*maker, 1)->titleLabel()->text(), "locked bar");
    EXPECT_EQ(stripCell(*maker, 1)->imageView()->image()->size().width, 30);

    tapPacket(*maker, 1);
    // Before the bar has been used, the tap only asks: a popup opens and the selection stays on 0.
    EXPECT_EQ(maker->lastPopupRequest().kind, PopupKind::AttachBarUnlock);
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 0u);
    auto popup = shownPopup<WeChatAttachBarUnlockPopupView>(*maker);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->delegate(), maker);
    closePopup();

    auto settings = SettingManager::sharedManager();
    // Once the bar has been used, the same tap unlocks the packet, selects it, shows the unlock
    // status and switches to the real name.
    settings->setHasAddToWeChatAttachmentBar(true);
    tapPacket(*maker, 1);
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 1u);
    EXPECT_TRUE(settings->unlockWeChatAttachmentBarStickerPachet());
    EXPECT_EQ(ProgressHUD::sharedView()->status(), StickerMakerViewController::kUnlockStatus);
    EXPECT_EQ(stripCell(*maker, 1)->titleLabel()->text(), "name bar");

    ProgressHUD::dismiss();
    advance(1);
    tapPacket(*maker, 0);
    tapPacket(*maker, 1); // just a selection now
    EXPECT_EQ(maker->selectedStickerPackageIndex(), 1u);
    // The status from the unlock has been dismissed, and a plain selection shows none.
    EXPECT_FALSE(ProgressHUD::isVisible());
}

TEST_F(
    StickerMakerViewControllerTests, StickerTapsOpenTheSharePopupOnlyForMadeStickersAndUnlockForLockedOnes) {
    // Stickers 1 to 3 each carry an unlock id with a different prefix, and each prefix picks its
    // own badge image.
    writePackets({{"b0", 4, false, {{1, "t1"}, {2, "w1"}, {3, "q1"}}}});
    writeImage("img_wechat_shareLock.png", 8, 8);
    writeImage("img_weibo_shareLock.png", 9, 9);
    preparedManager();
    auto maker = pushMaker();
    auto& stickers = m_manager->stickerPacketArray()[0]->stickerArray();
    auto badgeWidth = [&](int item) {
        auto image = gridCell(*maker, item)->lockImageView()->image();
        return image ? image->size().width : 0.0;
    };
    EXPECT_EQ(badgeWidth(0), 0);
    // Widths 8 and 9 match the two badge images written above.
    EXPECT_EQ(badgeWidth(1), 8);
    EXPECT_EQ(badgeWidth(2), 9);
    EXPECT_EQ(badgeWidth(3), 0); // Qzone has no badge

    tapSticker(*maker, 0); // not made yet
    EXPECT_EQ(maker->lastPopupRequest().kind, PopupKind::None);
    // A locked sticker opens its unlock popup even before it is made.
    tapSticker(*maker, 1);
    EXPECT_EQ(maker->lastPopupRequest().kind, PopupKind::ShareUnlock);
    EXPECT_EQ(maker->lastPopupRequest().sticker, stickers[1]);
    auto unlock = shownPopup<ShareUnlockPopupView>(*maker);
    ASSERT_TRUE(unlock);
    EXPECT_EQ(unlock->unlockId(), "t1");
    EXPECT_EQ(unlock->delegate(), maker);
    closePopup();

    // Once made, an unlocked sticker opens the share popup in maker mode, with the maker as the
    // controller it pushes from.
    makeAllStickers();
    tapSticker(*maker, 0);
    EXPECT_EQ(maker->lastPopupRequest().kind, PopupKind::StickerMakerPreview);
    EXPECT_EQ(maker->lastPopupRequest().sticker, stickers[0]);
    auto popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeMaker);
    EXPECT_EQ(popup->pushViewController(), maker);
    PXPopupView::dismiss();

    // The popup's share went through: the maker hears it and the badge goes.
    m_unlockTables->unlocked.insert("t1");
    unlock->shareSuccess(kSharePlatformSina);
    maker->stickerCollectionView()->layoutIfNeeded();
    EXPECT_EQ(badgeWidth(1), 0);
}

TEST_F(StickerMakerViewControllerTests, ComposeScreenOpenedOverTheMakerCountsAStickerShare) {
    writePackets({{"b0", 4}});
    preparedManager();
    pushMaker();
    auto compose = std::make_shared<ShareViewController>();
    m_navigation->pushViewController(compose, false);
    idle();
    // A share screen opened on top of the maker records the share as coming from a sticker.
    EXPECT_EQ(compose->shareOrigin(), ShareOrigin::Sticker);
    m_navigation->popViewControllerAnimated(false);
    idle();
}

TEST_F(StickerMakerViewControllerTests, PagingHintShowsUntilTheGridIsFirstDragged) {
    writePackets({{"b0", 9}});
    preparedManager();
    auto maker = pushMaker();
    EXPECT_FALSE(maker->pageTipImageView()->isHidden());
    maker->scrollViewWillBeginDragging(*maker->stickerCollectionView());
    advance(0.35);
    EXPECT_TRUE(maker->pageTipImageView()->isHidden());
    // The first drag is also saved in the settings.
    EXPECT_TRUE(SettingManager::sharedManager()->hasShowStickerViewCanPage());

    m_navigation->popViewControllerAnimated(false);
    auto again = pushMaker();
    // Because of that saved setting, a new maker starts with the hint hidden.
    EXPECT_TRUE(again->pageTipImageView()->isHidden());
}

TEST_F(StickerMakerViewControllerTests, PagingHintShowsUnderEveryPacketUntilTheFirstDrag) {
    writePackets({{"b0", 4}, {"b1", 9}, {"b2", 1}});
    preparedManager();
    auto maker = pushMaker();
    // Four stickers fill a single page, yet the hint shows.
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 1);
    EXPECT_FALSE(maker->pageTipImageView()->isHidden()) << "also under a packet of one page";
    tapPacket(*maker, 1);
    EXPECT_FALSE(maker->pageTipImageView()->isHidden());
    tapPacket(*maker, 2);
    EXPECT_FALSE(maker->pageTipImageView()->isHidden());
    maker->scrollViewWillBeginDragging(*maker->stickerCollectionView());
    advance(0.35);
    tapPacket(*maker, 1);
    // After the first drag the hint stays hidden under every packet.
    EXPECT_TRUE(maker->pageTipImageView()->isHidden());
}

TEST_P(StickerMakerScreens, PagingHintCoversNoStickerNorTheDotsAndStaysOnTheScreen) {
    writePackets({{"b0", 9}});
    preparedManager();
    auto maker = pushMaker();
    auto tip = maker->pageTipImageView();
    ASSERT_FALSE(tip->isHidden());
    const CGRect hint = tip->convertRectToView(tip->bounds(), nullptr);
    EXPECT_LE(CGRectGetMaxY(hint), UIScreen::mainScreen().bounds().size.height);
    auto dots = maker->pageControl();
    const CGRect control = dots->convertRectToView(dots->bounds(), nullptr);
    // The hint starts at least 3 points below the dots' midline.
    EXPECT_GE(hint.origin.y, CGRectGetMidY(control) + 3) << "under the dots";
    auto grid = maker->stickerCollectionView();
    // Nine stickers at four per page leave four cells visible on the first page.
    ASSERT_EQ(grid->visibleCells().size(), 4u);
    for (const auto& cell : grid->visibleCells()) {
        const CGRect sticker = cell->convertRectToView(cell->bounds(), nullptr);
        EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(hint, sticker))) << "sticker at y " << sticker.origin.y;
        // Each sticker ends more than 3 points above the dots' midline.
        EXPECT_LT(CGRectGetMaxY(sticker), CGRectGetMidY(control) - 3) << "the dots stay clear too";
    }
}

TEST_F(StickerMakerViewControllerTests, ShopGetsTheRecommendedItemOncePerRecommendation) {
    writePackets({{"b0", 4}});
    preparedManager();
    Value item = Value::dict();
    item["id"] = "s9";
    item["recommended"] = 7;
    // This thumbnail can never load, so the default shop look stays in place.
    item["dynamic_thumbnail"] = "not-a-web-address";
    Value document = Value::dict();
    document["materials"] = Value::array();
    document["materials"].append(item);
    ASSERT_TRUE(StickerShopManager::cacheDocument(document));
    std::vector<std::optional<Value>> offered;
    StickerMakerViewController::setShopScreenFactory([&](std::optional<Value> recommended) {
        offered.push_back(std::move(recommended));
        return std::make_shared<UIViewController>("StickerShopViewController");
    });
    auto maker = pushMaker();
    EXPECT_FALSE(maker->shopDefaultView()->isHidden()); // the thumbnail never loaded
    for (int visit = 0; visit < 2; ++visit) {
        maker->shopDefaultView()->setHidden(true); // as when the thumbnail is on show
        maker->actionShop();
        idle();
        EXPECT_EQ(m_navigation->topViewController()->nibName(), "StickerShopViewController");
        m_navigation->popViewControllerAnimated(false);
        idle();
    }
    // Only the first visit is handed the recommended item; the second gets nothing.
    ASSERT_EQ(offered.size(), 2u);
    ASSERT_TRUE(offered[0]);
    EXPECT_EQ((*offered[0])["id"].toText(), "s9");
    EXPECT_FALSE(offered[1]);
    // The recommendation is recorded under its "recommended" value, 7, not under the item id.
    EXPECT_TRUE(StickerShopManager::isRecommendedWithId("7"));
    EXPECT_FALSE(maker->shopDefaultView()->isHidden()); // coming back shows the default look
}

TEST_F(StickerMakerViewControllerTests, ARecommendedItemWithoutItsMovingThumbnailShowsTheDefaultQuietly) {
    writePackets({{"b0", 4}});
    preparedManager();
    Value item = Value::dict();
    item["id"] = "s10";
    // Without a thumbnail the default look must show with no warning on stderr.
    item["recommended"] = 8; // and no "dynamic_thumbnail", which is optional
    Value document = Value::dict();
    document["materials"] = Value::array();
    document["materials"].append(item);
    ASSERT_TRUE(StickerShopManager::cacheDocument(document));
    testing::internal::CaptureStderr();
    auto maker = pushMaker();
    idle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(maker->shopDefaultView()->isHidden());
    EXPECT_EQ(log.find("warning"), std::string::npos) << log;
}

TEST_F(StickerMakerViewControllerTests, BackGoesToTheCameraAndHomeAsksFirst) {
    writePackets({{"b0", 4}});
    preparedManager();
    auto maker = pushMaker();
    tap(*maker->backButton());
    advance(1);
    // Back pops straight to the camera without asking.
    EXPECT_EQ(m_navigation->topViewController(), m_camera);

    maker = pushMaker();
    tap(*maker->homeButton());
    idle();
    // The home button shows an alert first; its other button leads home.
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "是否返回首页？");
    ASSERT_TRUE(alert->otherButton());
    advance(0.5); // the panel takes touches once it has popped in
    tap(*alert->otherButton());
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), m_home);
}

TEST_P(StickerMakerScreens, SnapshotWithAnimatedStickersOfThePortrait) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    ASSERT_TRUE(photo);
    m_manager = StickerMakerManager::create(); // the real engine
    bool ready = false;
    auto id = NSNotificationCenter::defaultCenter().addObserverForName(
        StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_manager.get(),
        [&](const NSNotification&) { ready = true; });
    ASSERT_TRUE(m_manager->initWithFaceImage(photo, 0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ready; }, 60));
    NSNotificationCenter::defaultCenter().removeObserver(id);
    m_manager->startMakeSticker();
    auto maker = pushMaker();
    auto firstPage = [&] {
        // Four cells make up the first page, and all of them must be animating before the
        // snapshot.
        for (int i = 0; i < 4; ++i) {
            auto cell = gridCell(*maker, i);
            if (!cell || !cell->stickerImageView()->isAnimating()) return false;
        }
        return true;
    };
    ASSERT_TRUE(RunLoop::main().runUntil(firstPage, 120));
    // A short advance lets the animations reach the same point on every run.
    advance(0.2);
    EXPECT_TRUE(screenMatchesReference(reference("sticker_maker.png")));
}

TEST_P(StickerMakerScreens, SnapshotOfTheShareUnlockPopupOverTheMaker) {
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    ShareUnlockManager::install(); // the bundle's own unlock table
    auto photo = UIImage::imageWithContentsOfFile(
        std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/astronaut.png");
    ASSERT_TRUE(photo);
    m_manager = StickerMakerManager::create();
    bool ready = false;
    auto id = NSNotificationCenter::defaultCenter().addObserverForName(
        StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_manager.get(),
        [&](const NSNotification&) { ready = true; });
    ASSERT_TRUE(m_manager->initWithFaceImage(photo, 0));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ready; }, 60));
    NSNotificationCenter::defaultCenter().removeObserver(id);
    auto maker = pushMaker();
    const auto& stickers = m_manager->stickerPacketArray()[0]->stickerArray();
    // The bundle's own unlock table decides which sticker is locked, so the test looks for the
    // first one.
    auto locked
        = std::find_if(stickers.begin(), stickers.end(), [](const auto& s) { return s->hasShareLock(); });
    ASSERT_NE(locked, stickers.end());
    const int item = static_cast<int>(locked - stickers.begin());
    // The grid scrolls to the page holding the item at four per page; item 5, for example, is on
    // page 1.
    scrollGrid(*maker, maker->stickerCollectionView()->bounds().size.width * (item / 4));
    tapSticker(*maker, item);
    advance(0.5);
    auto popup = shownPopup<ShareUnlockPopupView>(*maker);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->unlockId(), (*locked)->shareUnlockId());
    EXPECT_TRUE(screenMatchesReference(reference("sticker_maker_share_unlock.png")));
}

TEST_F(StickerMakerViewControllerTests, ShopPacketIconsAreDecodedOnceAwayFromTheWindow) {
    // A shop packet's icons may be large pictures in few bytes: decoding one on the main thread
    // would hold the window at each tap on the strip. These are as large as an icon is taken.
    constexpr int kSide = 1500;
    writePackets({{"b0", 2}});
    // d1 has large A and B icons. d2 is locked, so only its lock icon is large and its A and B
    // icons stay small.
    const PacketShape plain {"d1", 2}, locked {"d2", 2, true};
    for (const auto& shape : {plain, locked})
        writeDownloadedPacket(shape);
    const auto folder = [&](const PacketShape& shape) { return home() / "packets" / shape.id; };
    writeImage("d1_a.png", kSide, kSide, 0xff3366cc, folder(plain));
    writeImage("d1_b.png", kSide, kSide, 0xffff6b5b, folder(plain));
    writeImage("d2_lock.png", kSide, kSide, 0xff2b2b35, folder(locked));
    writeImage("d2_a.png", 44, 44, 0xff3366cc, folder(locked));
    writeImage("d2_b.png", 70, 70, 0xffff6b5b, folder(locked));
    preparedManager();
    // Downloaded packets come before the bundle's.
    ASSERT_EQ(ids(*m_manager), (std::vector<std::string> {"d1", "d2", "b0"}));

    // The watcher counts, by thread, decodes of pictures of kSide × kSide pixels.
    PictureWorkByThread seen(int64_t(kSide) * kSide);
    auto maker = pushMaker();
    // The selected packet shows its B icon, the others their A icon, the locked one its lock.
    auto iconColour = [&](int item) -> std::optional<uint32_t> {
        auto cell = stripCell(*maker, item);
        if (!cell || !cell->imageView()->image()) return std::nullopt;
        // Kept shrunk towards the icon's size, in the points of the whole picture.
        const auto& image = *cell->imageView()->image();
        // Only the large icons are checked; a different size returns nothing.
        if (image.size().width != kSide) return std::nullopt;
        EXPECT_LE(int64_t(image.cgImage()->width()) * image.cgImage()->height(),
            ShownPicture::inBox(StickerMakerPackageCollectionViewCell::kSelectedIconFrame.size).keptPixels);
        return image.cgImage()->pixelAt(image.cgImage()->width() / 2, image.cgImage()->height() / 2);
    };
    // d1, selected, shows its B colour, and d2 shows its lock colour.
    EXPECT_EQ(iconColour(0), 0xffff6b5bu);
    EXPECT_EQ(iconColour(1), 0xff2b2b35u);
    for (int round = 0; round < 3; ++round) {
        tapPacket(*maker, 2);
        // Selecting b0 puts d1 back to its A icon.
        EXPECT_EQ(iconColour(0), 0xff3366ccu);
        tapPacket(*maker, 0);
        EXPECT_EQ(iconColour(0), 0xffff6b5bu);
    }
    settleWorkers();
    seen.stop();
    EXPECT_EQ(seen.onMain(), 0) << "a packet's icon was decoded on the main thread";
    // Three large pictures, d1's A and B and d2's lock, are each decoded once and reused across
    // all three rounds.
    EXPECT_EQ(seen.onWorkers(), 3) << "each icon is decoded once";
}

TEST_F(StickerMakerViewControllerTests, ShopPacketIconsFarLargerThanTheirCellAreRefusedFromTheHeader) {
    // Four shop packets whose icons are each a 6324 x 6324 picture of about 50 KB: decoded
    // whole, the eight took 160 MB each to keep and twice that while they decoded, all at once
    // on the workers.
    const auto huge = std::filesystem::path(ZEPA_TEST_DATA_DIR) / "malformed/packet-icon-6324x6324.png";
    writePackets({{"b0", 2}});
    for (const char* id : {"d1", "d2", "d3", "d4"}) {
        const PacketShape shape {id, 2};
        writeDownloadedPacket(shape);
        // Four packets with two icons each make eight copies of the oversized picture.
        for (const char* icon : {"_a.png", "_b.png"})
            std::filesystem::copy_file(huge, home() / "packets" / shape.id / (shape.id + icon));
    }
    preparedManager();
    ASSERT_EQ(ids(*m_manager), (std::vector<std::string> {"d1", "d2", "d3", "d4", "b0"}));

    testing::internal::CaptureStderr();
    // The peak reset may not be supported. The skip comes only after the other checks have run.
    const bool peakReset = resetPeakResidentBytes();
    const int64_t before = peakResidentBytes();
    auto maker = pushMaker();
    settleWorkers();
    const int64_t growth = peakResidentBytes() - before;
    const std::string log = testing::internal::GetCapturedStderr();

    // Each refused icon shows what a missing one shows: nothing; the bundle's packet shows its own.
    for (int item = 0; item < 4; ++item) {
        auto cell = stripCell(*maker, item);
        ASSERT_TRUE(cell) << item;
        EXPECT_FALSE(cell->imageView()->image()) << item;
    }
    ASSERT_TRUE(stripCell(*maker, 4));
    EXPECT_TRUE(stripCell(*maker, 4)->imageView()->image());
    // One line for each refused icon, naming it, with the reason.
    EXPECT_NE(log.find("d1_b.png refused: png: too large (6324 x 6324"), std::string::npos) << log;
    EXPECT_EQ(log.find("warning [image]"), std::string::npos) << log;
    RecordProperty("peak_growth_bytes", std::to_string(growth));
    if (!peakReset) GTEST_SKIP() << "the kernel does not let the peak start over";
    // The peak may grow by less than 64 MiB.
    EXPECT_LT(growth, int64_t(64) << 20) << "the strip's icons grew the peak by " << (growth >> 20) << " MiB";
}

TEST_F(StickerMakerViewControllerTests, TappedPacketsLeaveNoPieceOfTheirIconsOnTheStrip) {
    writePackets({{"b0", 2}, {"b1", 2}, {"b2", 2}});
    preparedManager();
    auto maker = pushMaker();
    // The window redraws only what changed from frame to frame; after each tap and its
    // animations the picture it keeps is what drawing the whole screen gives.
    for (double zoom : {1.0, 1.5, 2.0}) {
        // A fresh compositor is used for each zoom, and it draws a full first frame.
        auto window = ScreenCompositor::create(zoom);
        window->renderFrame();
        for (int item : {1, 2, 0}) {
            tap(*stripCell(*maker, item));
            // Sixty frames of 1/60 second give each tap one second of animation.
            for (int frame = 0; frame < 60; ++frame) {
                m_clock->advance(1.0 / 60);
                RunLoop::main().runUntilIdle();
                window->renderFrame();
            }
            auto kept = UIImage::imageWithCGImage(window->context().createImage(), 1);
            // The compositor's kept picture is compared with a full redraw of the screen at the
            // same zoom.
            const auto difference = Snapshot::compare(*kept, *ViewRenderer::renderScreen(zoom));
            EXPECT_EQ(difference.differingPixels, 0u) << "zoom " << zoom << ", packet " << item;
        }
    }
}

TEST_F(StickerMakerViewControllerTests, ADownloadedPacketHasOnTheStripTheNameThePacketListGivesIt) {
    writePackets({{"b0", 2}});
    // Two shop entries that came as one archive: both manifests say 上班族.
    const std::pair<std::string, std::string> downloads[] = {{"201", "上班族"}, {"202", "上班族·限时"}};
    for (const auto& [id, name] : downloads) {
        Value manifest = manifestFor({id, 2});
        // Both manifests carry the same name, so only the names in the packet list can tell the
        // two packets apart.
        manifest["Name"] = "上班族";
        std::filesystem::create_directories(home() / "packets" / id);
        ASSERT_TRUE(PropertyList::writeFile(home() / "packets" / id / "StickerPacket.plist", manifest));
        LocalStickerPacketManager().saveStickerPacketWithId(id, name, "", "packets/" + id);
        // A second between registrations gives them distinct times, so 202, registered last, is
        // listed first.
        advance(1); // the newest registration comes first
    }
    preparedManager();
    auto maker = pushMaker();
    std::vector<std::string> strip;
    for (int item = 0; item < 2; ++item)
        strip.push_back(stripCell(*maker, item)->titleLabel()->text());

    auto list = StickerManageViewController::initWithNibName();
    m_navigation->pushViewController(list, false);
    idle();
    list->view()->layoutIfNeeded();
    std::vector<std::string> listed;
    for (int row = 0; row < 2; ++row)
        listed.push_back(std::dynamic_pointer_cast<StickerPacketManageCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRow(row, 0)))
                             ->titleLabel()
                             ->text());
    // The list shows the registered names, newest first.
    EXPECT_EQ(listed, (std::vector<std::string> {"上班族·限时", "上班族"}));
    // The strip must show those same names, in the same order.
    EXPECT_EQ(strip, listed);
}
