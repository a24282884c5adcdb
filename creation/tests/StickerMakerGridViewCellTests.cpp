#include "creation/StickerMakerGridViewCell.h"

#include "creation/StickerMakerPackageCollectionViewCell.h"
#include "creation/tests/StickerScreenTestSupport.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/SnapshotReference.h"

namespace {

class StickerMakerGridViewCellTests : public StickerScreenTest {
protected:
    void SetUp() override {
        StickerScreenTest::SetUp();
        writeHeadMasks(3);
        writeBuiltInPackets({3});
    }
    std::shared_ptr<Sticker> stickerAt(size_t index) {
        return m_manager->stickerPacketArray().at(0)->stickerArray().at(index);
    }
    std::shared_ptr<StickerMakerGridViewCell> cellFor(std::shared_ptr<Sticker> sticker) {
        auto cell = StickerMakerGridViewCell::create();
        cell->setStickerMakerManager(m_manager);
        cell->setSticker(std::move(sticker));
        return cell;
    }
    static bool settled(const StickerMakerGridViewCell& cell) {
        return !cell.activityIndicatorView()->isAnimating();
    }
};

} // namespace

TEST_F(StickerMakerGridViewCellTests, MadeStickerLoopsItsFramesOverItsDuration) {
    m_log->frames = 8;
    preparedManager();
    makeAllStickers();
    auto sticker = stickerAt(0);
    sticker->setDuration(10);
    auto cell = cellFor(sticker);
    EXPECT_TRUE(cell->stickerImageView()->image()); // the first frame while the rest are read
    EXPECT_TRUE(cell->activityIndicatorView()->isAnimating());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return settled(*cell); }, 30));
    EXPECT_EQ(cell->stickerImageView()->animationImages().size(), 8u);
    EXPECT_DOUBLE_EQ(cell->stickerImageView()->animationDuration(), 0.8);
    EXPECT_TRUE(cell->stickerImageView()->isAnimating());
    EXPECT_TRUE(cell->failedLabel()->isHidden());
}

TEST_F(StickerMakerGridViewCellTests, StickerWhoseRenderGaveNoFramesStopsSpinningAndSaysItFailed) {
    m_log->frames = 0;
    preparedManager();
    auto waiting = cellFor(stickerAt(2)); // on show while it is made
    auto reused = cellFor(stickerAt(1));
    makeAllStickers();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return settled(*waiting); }, 30));
    for (const auto& cell : {waiting, cellFor(stickerAt(0))}) {
        EXPECT_TRUE(settled(*cell));
        EXPECT_FALSE(cell->failedLabel()->isHidden());
        EXPECT_EQ(cell->failedLabel()->text(), "制作失败");
        EXPECT_FALSE(cell->stickerImageView()->image());
    }
    waiting->layoutIfNeeded();
    EXPECT_TRUE(viewMatchesReference(*waiting, "sticker_cell_failed.png"));
    // A reused cell that shows another sticker loses the note until that one fails too.
    auto other = std::make_shared<Sticker>();
    reused->setSticker(other);
    EXPECT_TRUE(reused->failedLabel()->isHidden());
    EXPECT_TRUE(reused->activityIndicatorView()->isAnimating());
}

TEST_F(StickerMakerGridViewCellTests, ReusedCellShowsOnlyTheNewSticker) {
    preparedManager();
    makeAllStickers();
    auto first = stickerAt(0);
    auto second = stickerAt(1);
    first->setDuration(10);
    second->setDuration(20);
    auto cell = cellFor(first);
    cell->setSticker(second); // while the first one's frames are still being read
    // The spinner stops only for the sticker on show: the first answer, which usually comes
    // back first, must not stop it.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return settled(*cell); }, 30));
    EXPECT_EQ(cell->sticker(), second);
    EXPECT_DOUBLE_EQ(cell->stickerImageView()->animationDuration(), 0.6); // 3 frames x 0.2 s
}

TEST_F(StickerMakerGridViewCellTests, UnmadeStickerWaitsFirstInLineAndShowsWhenItsOwnIsAnnounced) {
    preparedManager();
    auto last = stickerAt(2);
    auto cell = cellFor(last);
    EXPECT_TRUE(cell->activityIndicatorView()->isAnimating());
    EXPECT_FALSE(cell->stickerImageView()->image());
    auto lists = m_manager->stickerMakerQueueArray();
    bool first = false;
    for (const auto& list : lists)
        first = first || (!list.empty() && list.front() == last);
    EXPECT_TRUE(first);

    // Another sticker's announcement leaves the cell alone.
    NSNotificationCenter::defaultCenter().postNotificationName(
        StickerMakerManager::StickerMakeFinishNotification, stickerAt(0).get());
    idle();
    EXPECT_TRUE(cell->activityIndicatorView()->isAnimating());
    EXPECT_FALSE(cell->stickerImageView()->image());

    makeAllStickers(); // each sticker is announced on the main queue once a worker made it
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return settled(*cell); }, 30));
    EXPECT_EQ(cell->stickerImageView()->animationImages().size(), 3u);
}

TEST_F(StickerMakerGridViewCellTests, AnnouncementAfterTheCellIsGoneReachesNothing) {
    auto sticker = std::make_shared<Sticker>(Value::dict());
    std::weak_ptr<StickerMakerGridViewCell> gone;
    {
        auto cell = StickerMakerGridViewCell::create();
        cell->setSticker(sticker);
        gone = cell;
    }
    EXPECT_FALSE(gone.lock());
    idle();
    NSNotificationCenter::defaultCenter().postNotificationName(
        StickerMakerManager::StickerMakeFinishNotification, sticker.get());
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0); // nothing was even queued for it
}

TEST_F(StickerMakerGridViewCellTests, ShareLockBadgesOnlyForMomentsAndWeibo) {
    writeImage("img_wechat_shareLock.png", 4, 4);
    writeImage("img_weibo_shareLock.png", 5, 5);
    auto cell = StickerMakerGridViewCell::create();
    const std::pair<int, const char*> table[] = {{0, ""}, {1, ""}, {2, "img_wechat_shareLock.png"},
        {3, "img_weibo_shareLock.png"}, {4, ""}, {5, ""}, {-1, ""}, {99, ""}};
    for (const auto& [type, name] : table) {
        EXPECT_EQ(StickerMakerGridViewCell::shareLockImageName(type), name) << type;
        cell->setShareLock(type);
        EXPECT_EQ(cell->lockImageView()->image() != nullptr, *name != '\0') << type;
    }
}

TEST_F(StickerMakerGridViewCellTests, StripCellTakesItsLooksAtOnceOrAnimated) {
    writeImage("a.png", 10, 10, 0xff00ff00u, scratch());
    writeImage("b.png", 20, 20, 0xffff0000u, scratch());
    auto cell = StickerMakerPackageCollectionViewCell::create();
    cell->setImageA((scratch() / "a.png").string());
    cell->setImageB((scratch() / "b.png").string());
    settleWorkers(); // the icons are decoded on a worker, once
    auto iconWidth
        = [&] { return cell->imageView()->image() ? cell->imageView()->image()->size().width : 0.0; };

    cell->setSelectedAnimated(true, false);
    EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kSelectedIconFrame);
    // The selected packet's larger icon takes the place of its name.
    EXPECT_EQ(cell->imageView()->frame(), CGRectMake(-7, 13, 70, 70));
    EXPECT_EQ(cell->titleLabel()->alpha(), 0);
    EXPECT_EQ(iconWidth(), 20);
    cell->setSelectedAnimated(false, false);
    EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kNormalIconFrame);
    EXPECT_EQ(cell->titleLabel()->alpha(), 1);
    EXPECT_EQ(iconWidth(), 10);

    // Animated, the name fades out as the icon grows, and back in as it shrinks.
    const auto shownName = [&] { return cell->titleLabel()->layer()->presentationOpacity(); };
    cell->setSelectedAnimated(true, true);
    EXPECT_EQ(iconWidth(), 20); // the selected icon grows in
    advance(0.15);
    EXPECT_GT(shownName(), 0);
    EXPECT_LT(shownName(), 1);
    advance(0.2);
    EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kSelectedIconFrame);
    EXPECT_EQ(shownName(), 0);
    cell->setSelectedAnimated(false, true);
    EXPECT_EQ(iconWidth(), 20); // the normal icon comes back only at the end
    advance(0.15);
    EXPECT_GT(shownName(), 0);
    EXPECT_LT(shownName(), 1);
    advance(0.2);
    EXPECT_EQ(iconWidth(), 10);
    EXPECT_EQ(cell->titleLabel()->alpha(), 1);

    // The unlock shows the name of the packet it unlocks, then fades it with the old icon.
    cell->unlockAnimation();
    EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kShrunkIconFrame);
    advance(0.15);
    EXPECT_GT(shownName(), 0);
    EXPECT_LT(shownName(), 1);
    advance(0.2);
    EXPECT_EQ(cell->imageView()->frame(), StickerMakerPackageCollectionViewCell::kSelectedIconFrame);
    EXPECT_EQ(iconWidth(), 20);
    EXPECT_EQ(cell->titleLabel()->alpha(), 0);

    cell->setImageA((scratch() / "missing.png").string());
    cell->setSelectedAnimated(false, false);
    settleWorkers();
    EXPECT_FALSE(cell->imageView()->image());
}

TEST_F(StickerMakerGridViewCellTests, AReusedStripCellShowsOnlyItsNewPacketsIcon) {
    // The first packet's icon is slow to decode; the cell is reused before it is ready.
    writeImage("slow.png", 3000, 3000, 0xff00ff00u, scratch());
    writeImage("shown.png", 10, 10, 0xff00ff00u, scratch());
    writeImage("next.png", 20, 20, 0xffff0000u, scratch());
    auto cell = StickerMakerPackageCollectionViewCell::create();
    auto iconWidth
        = [&] { return cell->imageView()->image() ? cell->imageView()->image()->size().width : 0.0; };
    cell->setImageA((scratch() / "slow.png").string());
    cell->setSelectedAnimated(false, false);
    cell->setImageA((scratch() / "next.png").string());
    cell->setSelectedAnimated(false, false);
    settleWorkers();
    EXPECT_EQ(iconWidth(), 20);

    // One that shows a packet's icon shows nothing of it once reused, until the next is ready.
    cell->setImageA((scratch() / "shown.png").string());
    cell->setSelectedAnimated(false, false);
    settleWorkers();
    EXPECT_EQ(iconWidth(), 10);
    writeImage("other.png", 30, 30, 0xffff0000u, scratch());
    cell->setImageA((scratch() / "other.png").string());
    cell->setSelectedAnimated(false, false);
    EXPECT_EQ(iconWidth(), 0);
    settleWorkers();
    EXPECT_EQ(iconWidth(), 30);
}
