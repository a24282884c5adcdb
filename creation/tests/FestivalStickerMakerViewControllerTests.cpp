/*
 * Drives the festival sticker screen inside the shared sticker-screen fixture. Each test writes a
 * built-in packet of some size, prepares the manager, and pushes the screen as the loading screen
 * does. It then checks the grid's item frames, the page control, taps, navigation, and the
 * campaign background. Campaign tests first unpack the build's activity archive through the shared
 * ActivityAdManager. TearDown clears the activity id so that later tests see no campaign. The
 * TEST_P cases run on both screen heights, and the TEST_F ones on the fixture's default height.
 */
#include "creation/tests/StickerScreenTestSupport.h"

#include "creation/FestivalStickerMakerViewController.h"

#include "content/ActivityAdManager.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerMakerGridViewCell.h"
#include "kit/foundation/Sandbox.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPageControl.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

class FestivalStickerMakerViewControllerTests : public StickerScreenTest {
protected:
    void SetUp() override {
        StickerScreenTest::SetUp();
        // Three head masks are written before any manager is prepared.
        writeHeadMasks(3);
    }
    // Pushes without animation, runs the main queue idle and lays out the view, so the collection
    // view has layout attributes before the test reads any frame.
    std::shared_ptr<FestivalStickerMakerViewController> pushFestival() {
        auto festival = FestivalStickerMakerViewController::initWithStickerMakerManager(m_manager);
        // As the loading screen hands it over.
        festival->setBackgroundImage(ActivityAdManager::sharedActivityAdManager().activityBackgroundImage());
        m_navigation->pushViewController(festival, false);
        idle();
        festival->view()->layoutIfNeeded();
        return festival;
    }
    void TearDown() override {
        ActivityAdManager::sharedActivityAdManager().setActivityId("");
        StickerScreenTest::TearDown();
    }
    /// The campaign pack the build makes, unpacked as the ad browser leaves it.
    void installCampaign() {
        // The manager is a process-wide singleton, which is why TearDown resets its activity id.
        auto& manager = ActivityAdManager::sharedActivityAdManager();
        manager.setActivityId("301");
        // The build's archive is copied into the temporary directory and unpacked from there,
        // overwriting any copy left by an earlier test.
        const auto archive = NSTemporaryDirectory() / "activity_301.zip";
        std::filesystem::create_directories(archive.parent_path());
        std::filesystem::copy_file(std::filesystem::path(ZEPA_CONTENT_ARCHIVES_DIR) / "activity_301.zip",
            archive, std::filesystem::copy_options::overwrite_existing);
        bool done = false, unpacked = false;
        manager.UnpackActivityFile(archive.string(), [&](Result<void> result) {
            unpacked = bool(result);
            done = true;
        });
        // The unpack reports through a callback on the main run loop. The test waits for it for at
        // most 30 seconds, then requires success and a background image.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 30));
        ASSERT_TRUE(unpacked);
        ASSERT_TRUE(manager.activityBackgroundImage());
    }
    // Returns the (-1, -1, -1, -1) rectangle for an item that has no layout attributes, which
    // matches the sentinels in the case table.
    static CGRect frameOf(FestivalStickerMakerViewController& festival, int item) {
        auto attributes = festival.stickerCollectionView()->layoutAttributesForItemAtIndexPath({0, item});
        return attributes ? attributes->frame : CGRectMake(-1, -1, -1, -1);
    }
};

using FestivalStickerMakerScreens = OnBothScreens<FestivalStickerMakerViewControllerTests>;
// Creates the parametrised FestivalStickerMakerScreens tests once for each screen height.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(FestivalStickerMakerScreens);

} // namespace

// The screen is pushed afresh for each sticker count and popped back to the camera afterwards.
// This keeps each case's grid independent of the one before.
TEST_F(FestivalStickerMakerViewControllerTests, GridLookAndPageControlFollowTheStickerCount) {
    struct Case {
        int stickers;
        CGRect first, second;
        bool pageControlShown;
        int pages;
    };
    // The grid's page is the classic screen's 480 points; the rows spread over what its insets
    // leave: 100-point rows at 107 and 283, 135-point ones at 152.
    const Case cases[] = {
        {1, {{92, 152}, {135, 135}}, {{-1, -1}, {-1, -1}}, false, 0}, // centred: 92 + 135 + 93
        {2, {{20, 152}, {135, 135}}, {{165, 152}, {135, 135}}, false, 0}, // 20 + 135 + 10 + 135 + 20
        {4, {{47, 107}, {100, 100}}, {{173, 107}, {100, 100}}, false, 0},
        {5, {{47, 107}, {100, 100}}, {{173, 107}, {100, 100}}, true, 2},
        {0, {{-1, -1}, {-1, -1}}, {{-1, -1}, {-1, -1}}, false, 0}, // a pack without templates
    };
    for (const auto& c : cases) {
        writeBuiltInPackets({c.stickers});
        preparedManager();
        auto festival = pushFestival();
        EXPECT_EQ(festival->stickerCollectionView()->numberOfItemsInSection(0), c.stickers);
        EXPECT_EQ(frameOf(*festival, 0), c.first) << c.stickers;
        EXPECT_EQ(frameOf(*festival, 1), c.second) << c.stickers;
        EXPECT_EQ(!festival->pageControl()->isHidden(), c.pageControlShown) << c.stickers;
        if (c.pageControlShown) {
            EXPECT_EQ(festival->pageControl()->numberOfPages(), c.pages);
        }
        m_navigation->popToViewController(m_camera.get(), false);
        idle();
    }
}

// Needs the campaign, because the background image and its heading come from the unpacked archive.
TEST_P(FestivalStickerMakerScreens, TheGridKeepsItsPageAtTheFootAndTheHeadingFitsAbove) {
    installCampaign();
    writeBuiltInPackets({5});
    preparedManager();
    auto festival = pushFestival();
    auto root = festival->view();
    const CGSize screen = root->bounds().size;
    // The picture fills the screen with its aspect kept: 320 x 480 points, drawn from the top
    // on the classic screen and enlarged to the full height on the tall one.
    auto background = festival->backgroundImageView();
    ASSERT_TRUE(background->image());
    EXPECT_EQ(background->contentMode(), UIViewContentMode::ScaleAspectFill);
    EXPECT_EQ(background->frame(), root->bounds());
    const CGRect first
        = root->convertRectFromView(frameOf(*festival, 0), festival->stickerCollectionView().get());
    const CGRect third
        = root->convertRectFromView(frameOf(*festival, 2), festival->stickerCollectionView().get());
    // The page of 480 points ends at the screen's foot: on the classic screen the first row is
    // at 107, and a taller screen moves it down by what it adds.
    EXPECT_DOUBLE_EQ(first.origin.y, 107 + (screen.height - 480));
    // The rows are at 107 and 283 and are 100 points high, so the gap after the first row is 283 -
    // 207 = 76.
    EXPECT_DOUBLE_EQ(third.origin.y - CGRectGetMaxY(first), 76) << "the rows spread over the page";
    // The picture's heading ends above the grid: no ink of it in the band over the first row.
    const auto picture = background->image();
    // With aspect fill, the picture is scaled to the screen height and the overflowing width is
    // split evenly between the sides. That is why left is half the excess.
    const double scale = screen.height / picture->size().height;
    const double left = (picture->size().width * scale - screen.width) / 2;
    const auto pixels = picture->cgImage();
    ASSERT_TRUE(pixels);
    const double pixelScale = pixels->height() / picture->size().height;
    // The top-left pixel, without alpha, is taken as the background colour. Any other colour in
    // the band counts as heading ink.
    const uint32_t red = pixels->pixels()[0] & 0xffffff;
    int heading = 0;
    // Scans every point of the band behind the first row, from its left edge to the right edge of
    // the second item. Each point is mapped through the view scale and the image's pixel scale
    // into the bitmap.
    for (double y = first.origin.y; y < CGRectGetMaxY(first); y += 1)
        for (double x = first.origin.x; x < CGRectGetMaxX(frameOf(*festival, 1)); x += 1) {
            const int px = int((x + left) / scale * pixelScale), py = int(y / scale * pixelScale);
            const uint32_t p = pixels->pixels()[size_t(py) * size_t(pixels->width()) + size_t(px)] & 0xffffff;
            heading += p != red;
        }
    EXPECT_EQ(heading, 0) << "the campaign picture draws under the first row";
    const CGRect dots = festival->pageControl()->frame();
    EXPECT_FALSE(festival->pageControl()->isHidden());
    // The page control must sit below the third item (the second row) and still end on screen.
    EXPECT_GE(dots.origin.y, CGRectGetMaxY(third));
    EXPECT_LE(CGRectGetMaxY(dots), screen.height);
}

// An empty built-in manifest gives a manager with no packets. The screen must then show no
// stickers, no cells and no dots.
TEST_F(FestivalStickerMakerViewControllerTests, ManagerWithoutPacketsGivesAnEmptyGrid) {
    writeBuiltInPackets({});
    preparedManager();
    ASSERT_TRUE(m_manager->stickerPacketArray().empty());
    auto festival = pushFestival();
    EXPECT_TRUE(festival->stickers().empty());
    EXPECT_EQ(festival->stickerCollectionView()->numberOfItemsInSection(0), 0);
    EXPECT_TRUE(festival->stickerCollectionView()->visibleCells().empty());
    EXPECT_TRUE(festival->pageControl()->isHidden());
}

TEST_F(FestivalStickerMakerViewControllerTests, PagesFollowTheScrollAndOnlyMadeStickersOpenThePopup) {
    writeBuiltInPackets({9});
    preparedManager();
    auto festival = pushFestival();
    EXPECT_EQ(festival->pageControl()->numberOfPages(), 3);
    // Nine stickers give three pages. A negative offset reads as the first page and one far past
    // the end as the last.
    for (auto [x, page] : {std::pair {330.0, 1}, {-80.0, 0}, {2000.0, 2}}) {
        festival->stickerCollectionView()->setContentOffset({x, 0});
        EXPECT_EQ(festival->pageControl()->currentPage(), page) << x;
    }
    festival->stickerCollectionView()->setContentOffset({0, 0});
    festival->stickerCollectionView()->layoutIfNeeded();
    auto cell = festival->stickerCollectionView()->cellForItemAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    // The first tap comes before any sticker is made, so it must not share anything.
    tap(*cell);
    EXPECT_FALSE(festival->lastSharedSticker());
    makeAllStickers();
    tap(*cell);
    EXPECT_EQ(festival->lastSharedSticker(), festival->stickers()[0]);
    // The share popup is on screen, in maker mode, for that sticker.
    auto popup = std::dynamic_pointer_cast<ShareStickerPopupView>(PXPopupView::sharedView()->contentView());
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeMaker);
    ASSERT_EQ(popup->stickerArray().size(), 1u);
    // The popup's stickerArray holds variants, so the sticker is read with std::get before it is
    // compared.
    EXPECT_EQ(std::get<std::shared_ptr<Sticker>>(popup->stickerArray()[0]), festival->stickers()[0]);
    EXPECT_TRUE(popup->window());
    auto grid = std::dynamic_pointer_cast<StickerMakerGridViewCell>(cell);
    ASSERT_TRUE(grid);
    // A made sticker's cell shows no lock image.
    EXPECT_FALSE(grid->lockImageView()->image());
}

TEST_F(FestivalStickerMakerViewControllerTests, ComposeScreenOpenedOverACampaignCountsNothing) {
    writeBuiltInPackets({4});
    preparedManager();
    pushFestival();
    auto compose = std::make_shared<ShareViewController>();
    m_navigation->pushViewController(compose, false);
    idle();
    // A compose screen pushed over the festival screen gets ShareOrigin::None.
    EXPECT_EQ(compose->shareOrigin(), ShareOrigin::None);
    m_navigation->popViewControllerAnimated(false);
    idle();
}

TEST_F(FestivalStickerMakerViewControllerTests, BackGoesToTheCameraAndHomeAsksFirst) {
    writeBuiltInPackets({2});
    preparedManager();
    auto festival = pushFestival();
    EXPECT_TRUE(festival->backHomeButton()->isExclusiveTouch());
    tap(*festival->backButton());
    // One second of clock lets the pop animation finish before the top controller is checked.
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), m_camera);

    festival = pushFestival();
    tap(*festival->backHomeButton());
    idle();
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "是否返回首页？");
    // Half a second lets the alert finish appearing before its other button is tapped. After that
    // the navigation returns to home.
    advance(0.5);
    tap(*alert->otherButton());
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), m_home);
}

TEST_P(FestivalStickerMakerScreens, Snapshot) {
    // Uses the real bundle instead of the test bundle, so the snapshot draws the shipped assets.
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    installCampaign();
    auto photo
        = UIImage::imageWithContentsOfFile(std::filesystem::path(ZEPA_TEST_DATA_DIR) / "photos/chelsea.png");
    ASSERT_TRUE(photo);
    m_manager = StickerMakerManager::create();
    bool ready = false;
    auto id = NSNotificationCenter::defaultCenter().addObserverForName(
        StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_manager.get(),
        [&](const NSNotification&) { ready = true; });
    // Face setup finishes asynchronously. The observer flips ready when the manager posts its
    // init-complete notification, and the test waits up to 60 seconds for it.
    ASSERT_TRUE(m_manager->initWithFaceImage(photo, 1));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ready; }, 60));
    NSNotificationCenter::defaultCenter().removeObserver(id);
    makeAllStickers();
    auto festival = pushFestival();
    // The snapshot is taken only once every visible cell's image view is animating, so that all
    // the made stickers are drawn.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            for (const auto& cell : festival->stickerCollectionView()->visibleCells())
                if (!std::static_pointer_cast<StickerMakerGridViewCell>(cell)
                         ->stickerImageView()
                         ->isAnimating())
                    return false;
            return true;
        },
        60));
    EXPECT_TRUE(screenMatchesReference(reference("festival_sticker_maker.png")));
}
