/*
 * Checks the comic maker screen that the shared fixture pushes onto its navigation stack: gallery
 * paging, the packet tab strip and its arrow, drags on a one-page packet, an editor choice shown
 * back in the gallery, the back and home buttons, and a list with no usable packets. The
 * scrollGallery helper moves the gallery's offset and then calls the maker's scroll handler
 * itself, so the page control and each packet's remembered offset are updated before the test
 * reads them.
 */
#include "ComicScreenTestSupport.h"

#include "Utilities/PXImageCache.h"
#include "comic/ComicMakerCollectionViewCell.h"
#include "comic/ComicMakerPackageCollectionViewCell.h"
#include "comic/ComicPortraitView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"

namespace {

class ComicMakerViewControllerTests : public ComicScreenTest {
protected:
    void scrollGallery(ComicMakerViewController& maker, double x) {
        auto gallery = maker.comicCollectionView();
        gallery->setContentOffset(CGPoint {x, 0});
        // The maker updates its page and remembered offset only in this handler, so the helper
        // calls it after each offset change.
        maker.scrollViewDidScroll(*gallery);
    }
};

// An empty controller placed under the maker so the back test has a screen that the camera-screen
// predicate can pick out by its type.
class CameraStandIn : public UIViewController { };

} // namespace

TEST_F(ComicMakerViewControllerTests, PagesFollowTheOffsetAndEachPacketKeepsItsOwn) {
    auto maker = pushMaker();
    // Pages are 320 points wide, so every remembered offset below is a whole multiple of 320.
    ASSERT_EQ(maker->comicCollectionView()->frame().size.width, 320);
    // One remembered offset per packet, and both packets start at 0.
    EXPECT_EQ(maker->lastComicCollectionViewOffset(), (std::vector<double> {0, 0}));
    struct Case {
        double offset;
        int page;
        double remembered;
    };
    // The page is the offset rounded to the nearest page: 170 / 320 is about 0.53, giving page 1
    // remembered at 320, while 150 / 320 is about 0.47, giving page 0 at 0. Offsets outside the
    // range settle on the first or last page.
    const Case cases[] {
        {170, 1, 320},
        {150, 0, 0},
        {-500, 0, 0}, // bounced past the start
        {5000, 1, 320}, // never past the last of two pages
        {480, 1, 320},
    };
    for (const auto& c : cases) {
        scrollGallery(*maker, c.offset);
        EXPECT_EQ(maker->pageControl()->currentPage(), c.page) << c.offset;
        EXPECT_EQ(maker->lastComicCollectionViewOffset()[0], c.remembered) << c.offset;
    }

    // The second packet starts at its own first page and has one page of four portraits.
    maker->setSelectedComicPackageIndex(1);
    // Switching packets shows that packet's own remembered offset, and packet 1 has never been
    // scrolled.
    EXPECT_EQ(maker->comicCollectionView()->contentOffset().x, 0);
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(maker->comicCollectionView()->numberOfItemsInSection(0), 4);
    maker->setSelectedComicPackageIndex(0);
    // Going back to packet 0 restores the 320 recorded by the last case, so page 1 shows again.
    EXPECT_EQ(maker->comicCollectionView()->contentOffset().x, 320);
    EXPECT_EQ(maker->pageControl()->currentPage(), 1);
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 2);
}

TEST_F(ComicMakerViewControllerTests, TappingAnotherTabMovesTheArrowAndTheSelectedTabIsRefused) {
    auto maker = pushMaker();
    auto strip = maker->comicPackageCollectionView();
    const NSIndexPath first = NSIndexPath::indexPathForItem(0, 0);
    const NSIndexPath second = NSIndexPath::indexPathForItem(1, 0);
    // The strip refuses the tab that is already selected, while the gallery accepts the same index
    // path.
    EXPECT_FALSE(maker->collectionViewShouldSelectItemAtIndexPath(*strip, first));
    EXPECT_TRUE(maker->collectionViewShouldSelectItemAtIndexPath(*strip, second));
    EXPECT_TRUE(maker->collectionViewShouldSelectItemAtIndexPath(*maker->comicCollectionView(), first));

    // Tapping the selected tab is refused, so the selection stays at packet 0.
    UIApplication::sharedApplication().tapView(*strip->cellForItemAtIndexPath(first));
    EXPECT_EQ(maker->selectedComicPackageIndex(), 0u);
    auto tab = strip->cellForItemAtIndexPath(second);
    ASSERT_TRUE(tab);
    UIApplication::sharedApplication().tapView(*tab);
    EXPECT_EQ(maker->selectedComicPackageIndex(), 1u);
    // Only the selected tab shows its selected image.
    for (int i = 0; i < 2; ++i) {
        auto cell = std::dynamic_pointer_cast<ComicMakerPackageCollectionViewCell>(
            strip->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0)));
        EXPECT_EQ(cell->selectedImageView()->isHidden(), i != 1) << i;
    }
    // Lets the arrow finish moving before its frame is read.
    advance(0.4);
    const CGRect under = tab->frame();
    // The arrow's origin is the tab's horizontal centre less 8.
    EXPECT_DOUBLE_EQ(maker->arrowImage()->frame().origin.x, under.origin.x + under.size.width / 2 - 8);
    EXPECT_EQ(maker->comicCollectionView()->numberOfItemsInSection(0), 4);
}

TEST_F(ComicMakerViewControllerTests, ASidewaysDragOnAOnePagePacketOpensNoPortrait) {
    auto maker = pushMaker();
    maker->setSelectedComicPackageIndex(1);
    ASSERT_EQ(maker->pageControl()->numberOfPages(), 1);
    auto gallery = maker->comicCollectionView();
    auto cell = gallery->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(cell);
    const CGRect bounds = cell->bounds();
    // Maps the cell's middle through the window into the coordinates the app-level drag uses.
    const CGPoint centre = cell->window()->pointToSuperview(
        cell->convertPointToView(CGPointMake(bounds.size.width / 2, bounds.size.height / 2), nullptr));
    auto& app = UIApplication::sharedApplication();
    // Drags of 12 to 90 points sideways on a packet with one page neither open the editor nor move
    // the gallery off 0.
    for (double dx : {-90.0, 60.0, -12.0}) {
        app.drag(centre, CGPointMake(centre.x + dx, centre.y + 3));
        advance(1);
        EXPECT_EQ(m_navigation->topViewController(), maker) << dx;
        EXPECT_EQ(gallery->contentOffset().x, 0) << dx;
    }

    // A finger that stays within the slop still opens the portrait.
    app.drag(centre, CGPointMake(centre.x + 4, centre.y - 4));
    advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<ComicEditViewController>(m_navigation->topViewController()));
}

TEST_F(ComicMakerViewControllerTests, AChoiceMadeInTheEditorShowsOnEveryPortraitWhenBack) {
    auto maker = pushMaker();
    auto manager = maker->comicManager();
    // The editor works on the maker's own manager, so a choice made there is visible to the maker.
    auto editor = ComicEditViewController::initWithComicManager(manager, NSIndexPath::indexPathForItem(2, 0));
    m_navigation->pushViewController(editor, true);
    advance(1);
    // Picks the next hair index, wrapping around: with 3 hair images and index 2 it gives 0, which
    // always differs from the current choice.
    const int other = (manager->hairSelectedIndex() + 1) % int(manager->hairImageArray().size());
    editor->collectionViewDidSelectItemAtIndexPath(
        *editor->comicHairCollectionView(), NSIndexPath::indexPathForItem(other, 0));
    editor->actionBack();
    advance(1);
    ASSERT_EQ(m_navigation->topViewController(), maker);
    auto cells = maker->comicCollectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 4u);
    for (const auto& cell : cells) {
        auto portrait = std::dynamic_pointer_cast<ComicMakerCollectionViewCell>(cell)->comicPortraitView();
        EXPECT_EQ(portrait->comicHairImage(), manager->hairImageArray()[size_t(other)]);
        EXPECT_FALSE(portrait->isUserInteractionEnabled()); // the gallery's cells take no gestures
    }
    // Once the artwork has loaded, the first portrait's artwork sits in the maker's memory cache
    // under its path, and a memory warning clears that cache.
    waitForArtwork(*maker->view());
    EXPECT_TRUE(
        maker->imageCache()->dataFromMemoryCacheForKey(*manager->portraitAt(0, 0)->portraitImagePath()));
    maker->didReceiveMemoryWarning();
    EXPECT_FALSE(
        maker->imageCache()->dataFromMemoryCacheForKey(*manager->portraitAt(0, 0)->portraitImagePath()));
}

TEST_F(ComicMakerViewControllerTests, BackGoesToTheCameraScreenAndHomeAsksFirst) {
    auto camera = std::make_shared<CameraStandIn>();
    m_navigation->pushViewController(camera, false);
    auto maker = pushMaker();
    // No camera-screen test has been set yet, so back counts the click but leaves the maker on
    // top.
    maker->actionBack(); // without a way to tell the camera screen, it stays
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), maker);
    EXPECT_EQ(clickCount(ComicMakerViewController::kBackClickId), 1);
    ComicMakerViewController::setCameraScreenTest([](const UIViewController& screen) {
        return dynamic_cast<const CameraStandIn*>(&screen) != nullptr;
    });
    UIApplication::sharedApplication().tapView(*maker->backButton());
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), camera);
    EXPECT_EQ(clickCount(ComicMakerViewController::kBackClickId), 2);

    // The maker is pushed again so that home can be tried from the top of the stack.
    m_navigation->pushViewController(maker, false);
    UIApplication::sharedApplication().tapView(*maker->homeButton());
    advance(1);
    EXPECT_EQ(clickCount(ComicMakerViewController::kHomeClickId), 1);
    // Home puts up an alert and leaves the maker on top.
    ASSERT_TRUE(maker->homeAlert());
    EXPECT_EQ(m_navigation->topViewController(), maker);
}

// A packet whose list has no hair gives a manager with no packets. Every count is then zero, and a
// scroll or an out-of-range packet index leaves page 0 and a hidden arrow.
TEST_F(ComicMakerViewControllerTests, AListWithoutHairGivesAnEmptyMaker) {
    TempDir bundle;
    Value list = Value::dict();
    Value packets = Value::array();
    Value packet = Value::dict();
    packet["Name"] = "p";
    packet["Portraits"] = Value::array();
    packets.append(packet);
    list["PortraitPacket"] = packets;
    ASSERT_TRUE(PropertyList::writeFile(bundle / "ComicPacket.plist", list));
    // Points the main bundle at the temporary list; it is set back to the test bundle at the end.
    NSBundle::setMainBundlePath(bundle.path());
    auto maker = pushMaker();
    EXPECT_TRUE(maker->comicManager()->comicPortraitPacketArray().empty());
    EXPECT_EQ(maker->comicPackageCollectionView()->numberOfItemsInSection(0), 0);
    EXPECT_EQ(maker->comicCollectionView()->numberOfItemsInSection(0), 0);
    EXPECT_EQ(maker->pageControl()->numberOfPages(), 0);
    scrollGallery(*maker, 200);
    maker->setSelectedComicPackageIndex(3);
    EXPECT_EQ(maker->pageControl()->currentPage(), 0);
    EXPECT_TRUE(maker->arrowImage()->isHidden());
    NSBundle::setMainBundlePath(testBundleDir());
}
