/*
 * Exercises StickerAlbumController on top of the AlbumTest fixture. Each test seeds stickers or
 * comics with the fixture's save helpers, then opens the controller with a chosen entry type on a
 * navigation stack, advances the clock one second and checks what the screen shows. Switching
 * between the sticker and comic grids is driven through actionSticker and actionComic. Deletion is
 * reached through actionDelete or the delete button, and the share popups through the grid
 * delegate methods the controller implements. The TEST_P cases compare the screen against
 * reference pictures once per screen height.
 */
#include "AlbumTestSupport.h"

#include "creation/ShareComicPopupView.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerAlbumController.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/foundation/FileUtil.h"
#include "kit/helpers/PageControl.h"
#include "kit/render/Snapshot.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "sharing/ShareViewController.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/VisibleViews.h"
#include "ui/ZEPAAlertView.h"

#include <filesystem>

namespace {

// Adds two helpers to AlbumTest. m_navigation holds the navigation controller that show returns,
// so the album stays on screen and tests can push other screens over it.
class StickerAlbumControllerTests : public AlbumTest {
protected:
    // The entry type is set on the shared app state before the controller is built and shown, so
    // anything it reads while loading sees this value. The one-second advance lets appearance work
    // finish before the caller asserts anything.
    std::shared_ptr<StickerAlbumController> openAlbum(AppLoadType entry = AppLoadType::Normal) {
        PXAppState::sharedAppState()->setAppLoadType(entry);
        auto album = StickerAlbumController::initWithNibName();
        m_navigation = show(album);
        advance(1);
        return album;
    }
    // A view counts as visible only when it exists, is not hidden and has an alpha above zero. A
    // null pointer reads as not shown, so optional views can be checked without guarding for null
    // first.
    static bool shown(const std::shared_ptr<UIView>& view) {
        return view && !view->isHidden() && view->alpha() > 0;
    }

    // Replaced on each openAlbum call. The previous navigation controller is released at that
    // point, which matters in tests that call openAlbum more than once.
    std::shared_ptr<UINavigationController> m_navigation;
};

using StickerAlbumScreens = OnBothScreens<StickerAlbumControllerTests>;
// Only the TEST_P cases of StickerAlbumScreens run once per screen height. The TEST_F cases run
// once, at whatever height the fixture sets up.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerAlbumScreens);

} // namespace

// With nothing saved, the album opens in sticker mode with the sticker grid visible. The
// empty-album picture replaces the delete button and the page control, and only the back button
// shows.
TEST_F(StickerAlbumControllerTests, EmptyAlbumShowsThePictureAndOnlyTheBackButton) {
    auto album = openAlbum();
    EXPECT_EQ(album->titleLabel()->text(), "表情相册");
    EXPECT_TRUE(shown(album->stickerAlbumIsNullTipsImageView()));
    EXPECT_FALSE(shown(album->deleteButton()));
    EXPECT_FALSE(shown(album->pageControl()));
    EXPECT_TRUE(shown(album->backButton()));
    // Sticker mode is the starting mode even when the album is empty.
    EXPECT_EQ(album->albumMode(), StickerAlbumModeSticker);
    EXPECT_TRUE(shown(album->stickerGridView()));
    EXPECT_FALSE(shown(album->comicGridView()));
}

// Sticker pages hold 12 items and comic pages hold 9. For example, 12 stickers fill exactly one
// page, so there is no page control, while 13 spill onto a second page. The same holds for 9 and
// 10 comics.
TEST_F(StickerAlbumControllerTests, PageControlShowsFromThe13thStickerAndThe10thComic) {
    struct Case {
        int stickers, comics;
        bool stickerPages;
        int stickerPageCount;
        bool comicPages;
        int comicPageCount;
    };
    // Each case holds the saved counts and the expected visibility and page count of the control,
    // first in sticker mode and then in comic mode.
    for (const Case& c : {Case {12, 9, false, 1, false, 1}, Case {13, 10, true, 2, true, 2}}) {
        SCOPED_TRACE(c.stickers);
        // TearDown followed by SetUp resets the fixture between cases inside one test body.
        TearDown();
        SetUp();
        // A fresh home per case keeps the second case's saves from adding to the first case's
        // rows. caseHome lives until the end of this loop pass, so the directory outlives the
        // album that reads it.
        TempDir caseHome;
        Sandbox::setHome(caseHome.path());
        saveStickers(c.stickers);
        saveComics(c.comics);
        auto album = openAlbum();
        EXPECT_EQ(album->stickerGridView()->itemsPerPage(), StickerAlbumController::kStickersPerPage);
        EXPECT_EQ(shown(album->pageControl()), c.stickerPages);
        // The page count is checked even when the control is hidden: a single page still reports
        // 1.
        EXPECT_EQ(album->pageControl()->numberOfPages(), c.stickerPageCount);
        // After the switch, the same page control reflects the comic grid's page count.
        album->actionComic();
        EXPECT_EQ(album->comicGridView()->itemsPerPage(), StickerAlbumController::kComicsPerPage);
        EXPECT_EQ(shown(album->pageControl()), c.comicPages);
        EXPECT_EQ(album->pageControl()->numberOfPages(), c.comicPageCount);
    }
}

// Items per page do not depend on the screen height: 12 stickers and 9 comics at both 480 and 568.
TEST_F(StickerAlbumControllerTests, EveryScreenHeightFitsTheSameItemsAPage) {
    for (double height : {480.0, 568.0}) {
        TearDown();
        SetUp();
        // The height is set after SetUp, because SetUp may set its own height.
        UIScreen::setMainScreenHeight(height);
        auto album = openAlbum();
        EXPECT_EQ(album->stickerGridView()->itemsPerPage(), 12) << height;
        EXPECT_EQ(album->comicGridView()->itemsPerPage(), 9) << height;
    }
}

// With three stickers, the left margin of item 0 must equal the right margin of item 2 measured
// against the screen width, at both heights.
TEST_F(StickerAlbumControllerTests, TheStickerGridSitsInTheMiddleAtEveryScreenHeight) {
    saveStickers(3);
    for (double height : {480.0, 568.0}) {
        TearDown();
        SetUp();
        UIScreen::setMainScreenHeight(height);
        auto album = openAlbum();
        auto grid = album->stickerGridView();
        // Item rects are converted out of the grid with a null target view, so both rects and the
        // screen width are compared in the same space.
        const CGRect first = grid->convertRectToView(grid->rectForItemAtIndex(0), nullptr);
        const CGRect third = grid->convertRectToView(grid->rectForItemAtIndex(2), nullptr);
        const double screenWidth = UIScreen::mainScreen().bounds().size.width;
        EXPECT_EQ(first.origin.x, screenWidth - CGRectGetMaxX(third)) << height;
    }
}

// Each mode remembers its own grid offset. A sticker page chosen before switching to comics is
// restored when switching back, together with the page control's current page.
TEST_F(StickerAlbumControllerTests, EachPageComesBackWhereItWasLeft) {
    saveStickers(13);
    saveComics(2);
    auto album = openAlbum();
    auto stickers = album->stickerGridView();
    const double width = stickers->frame().size.width;
    // With 13 stickers there are two pages. An offset of one grid width is page 1, and the
    // controller records that offset in slot 0 of lastGridViewOffset.
    stickers->setContentOffset(CGPointMake(width, 0));
    EXPECT_EQ(album->pageControl()->currentPage(), 1);
    EXPECT_EQ(album->lastGridViewOffset()[0], width);

    album->actionComic();
    EXPECT_EQ(album->albumMode(), StickerAlbumModeComic);
    EXPECT_FALSE(album->comicButton()->isEnabled());
    EXPECT_TRUE(album->stickerButton()->isEnabled());
    // Two comics fit on one page, so the page control is hidden while the comic grid shows.
    EXPECT_FALSE(shown(album->pageControl()));
    album->actionSticker();
    EXPECT_EQ(stickers->contentOffset().x, width);
    EXPECT_EQ(album->pageControl()->currentPage(), 1);
    EXPECT_TRUE(shown(album->pageControl()));
}

// 30 stickers at 12 per page make three pages, numbered 0 to 2. For example, from page 2 another
// notch keeps page 2, and five notches back from page 1 stop at page 0 rather than going negative.
TEST_F(StickerAlbumControllerTests, TheMouseWheelTurnsThePages) {
    saveStickers(30);
    auto album = openAlbum();
    auto grid = album->stickerGridView();
    const double width = grid->frame().size.width;
    // The wheel point is the middle of the page currently on screen, converted to window
    // coordinates, so each turn lands over the grid.
    const CGPoint over = grid->convertPointToView(
        CGPointMake(grid->contentOffset().x + width / 2, grid->bounds().size.height / 2), nullptr);
    const struct {
        int pages;
        int page;
    } turns[] = {{1, 1}, {1, 2}, {1, 2} /* the last page stays */, {-1, 1}, {-5, 0}};
    for (const auto& turn : turns) {
        WheelGestures::wheel(over, -turn.pages); // a notch down turns to the next
        advance(1);
        EXPECT_EQ(album->pageControl()->currentPage(), turn.page) << turn.pages;
        // Turning snaps the offset exactly to page × width, with no partial scroll left behind.
        EXPECT_EQ(grid->contentOffset().x, turn.page * width);
    }
    // Off the pages (the title bar) the wheel turns nothing.
    WheelGestures::wheel(CGPointMake(160, 20), -1);
    advance(1);
    EXPECT_EQ(grid->contentOffset().x, 0);
}

// The current page is the offset divided by the width, rounded half up. For example, width/2 − 1
// gives page 0, width/2 gives page 1, 1.4 widths gives page 1 and 1.5 widths gives page 2.
TEST_F(StickerAlbumControllerTests, CurrentPageIsTheNearestHalfWayGoingToTheNext) {
    saveStickers(30);
    auto album = openAlbum();
    auto grid = album->stickerGridView();
    const double width = grid->frame().size.width;
    for (auto [x, page] :
        {std::pair {width / 2 - 1, 0}, {width / 2, 1}, {width * 1.4, 1}, {width * 1.5, 2}}) {
        grid->setContentOffset(CGPointMake(x, 0));
        EXPECT_EQ(album->pageControl()->currentPage(), page) << x;
        // The remembered offset is the snapped page offset, page × width, and not the raw x that
        // was set.
        EXPECT_EQ(album->lastGridViewOffset()[0], page * width) << x;
    }
}

// For each entry type the table lists the expected visibility of the back button,
// backWeChatButton, alipayButton, the switch view and the delete button. The grid's top must
// follow whatever is shown above it.
TEST_F(StickerAlbumControllerTests, EntryTypeDecidesTheButtons) {
    struct Case {
        AppLoadType entry;
        bool back, backWeChat, alipay, pageSwitch, remove;
    };
    const Case cases[] = {
        {AppLoadType::Normal, true, false, false, true, true},
        {AppLoadType::WeChat, false, true, false, true, false},
        {AppLoadType::WalletApp, false, false, true, false, false},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE labels any failure with the entry's numeric value.
        SCOPED_TRACE(int(c.entry));
        TearDown();
        SetUp();
        // One saved sticker keeps the album out of its empty state, so the delete button's
        // visibility depends only on the entry type.
        saveStickers(1);
        auto album = openAlbum(c.entry);
        EXPECT_EQ(shown(album->backButton()), c.back);
        EXPECT_EQ(shown(album->backWeChatButton()), c.backWeChat);
        EXPECT_EQ(shown(album->alipayButton()), c.alipay);
        EXPECT_EQ(shown(album->switchView()), c.pageSwitch);
        EXPECT_EQ(shown(album->deleteButton()), c.remove);
        EXPECT_TRUE(shown(album->stickerGridView()));
        // No empty band where a hidden switch would be: the grid starts under what is shown.
        const double above = c.pageSwitch ? CGRectGetMaxY(album->switchView()->frame()) : 44;
        EXPECT_EQ(album->stickerGridView()->frame().origin.y, above);
    }
}

// Deleting the only sticker removes it from the controller, from the store and from the image
// cache on disk. The album then leaves edit mode by itself and returns to the empty-album look.
TEST_F(StickerAlbumControllerTests, DeletingTheLastStickerLeavesDeleteModeAndItsFiles) {
    auto saved = saveStickers(1);
    auto album = openAlbum();
    // A separate UserStickerManager reads the same store, which proves the deletion persisted
    // beyond the controller's own array.
    UserStickerManager store;
    // Both cache paths are worked out before the deletion, while the sticker's keys are still at
    // hand.
    const auto gifFile = store.imageCache()->defaultCachePathForKey(saved[0].gifKey());
    const auto imageFile = store.imageCache()->defaultCachePathForKey(saved[0].imageKey());
    ASSERT_TRUE(std::filesystem::exists(gifFile));

    // Tapping delete enters edit mode: the title changes, a cancel button replaces back, and the
    // sticker mode button is hidden.
    UIApplication::sharedApplication().tapView(*album->deleteButton());
    advance(1);
    EXPECT_EQ(album->titleLabel()->text(), "编辑");
    EXPECT_TRUE(shown(album->cancelButton()));
    EXPECT_FALSE(shown(album->backButton()));
    EXPECT_FALSE(shown(album->stickerButton()));
    // The cell must exist at index 0, because its own delete button is what gets tapped.
    auto cell = album->stickerGridView()->cellForItemAtIndex(0);
    ASSERT_TRUE(cell);
    UIApplication::sharedApplication().tapView(*cell->deleteButton());
    advance(1);
    // File removals run on the cache's queue; a write through the same cache drains it.
    album->userStickerManager().imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));

    // The empty sticker array ends edit mode: the title, the grid's editing flag and the buttons
    // all return to their non-editing state.
    EXPECT_TRUE(album->userStickerArray().empty());
    EXPECT_TRUE(store.findUserStickerModel().empty());
    EXPECT_FALSE(std::filesystem::exists(gifFile));
    EXPECT_FALSE(std::filesystem::exists(imageFile));
    EXPECT_EQ(album->titleLabel()->text(), "表情相册");
    EXPECT_FALSE(album->stickerGridView()->isEditing());
    EXPECT_FALSE(shown(album->deleteButton()));
    EXPECT_TRUE(shown(album->stickerAlbumIsNullTipsImageView()));
    EXPECT_TRUE(shown(album->backButton()));
}

// Comics are listed newest first. For example, deleting index 1 of three removes the middle save
// and leaves saved[2] and then saved[0], both in the controller and in the store.
TEST_F(StickerAlbumControllerTests, DeletingAComicKeepsTheOthersInOrder) {
    auto saved = saveComics(3);
    auto album = openAlbum();
    album->actionComic();
    album->actionDelete();
    advance(1);
    // The grid delegate method is called directly, as the grid would call it when a delete is
    // tapped.
    album->pagedGridViewProcessDeleteActionForItemAtIndex(*album->comicGridView(), 1);
    ASSERT_EQ(album->userComicArray().size(), 2u);
    // Newest first: saved[2], saved[1], saved[0]; the middle one is gone.
    EXPECT_EQ(album->userComicArray()[0].key(), saved[2].key());
    EXPECT_EQ(album->userComicArray()[1].key(), saved[0].key());
    EXPECT_EQ(UserComicManager().findUserComicModel().size(), 2u);
    // One comic is removed but two remain, so the album stays in edit mode.
    EXPECT_EQ(album->titleLabel()->text(), "编辑"); // still items: still deleting
    // Index 7 is past the two remaining comics, and the call must leave the array untouched.
    album->pagedGridViewProcessDeleteActionForItemAtIndex(*album->comicGridView(), 7); // outside: nothing
    EXPECT_EQ(album->userComicArray().size(), 2u);
}

// Tapping a sticker opens the album-mode share popup over the album's view. The popup holds all 20
// stickers and previews the tapped one. When the popup scrolls, the grid turns to the page holding
// that sticker, clamped to the pages that exist.
TEST_F(StickerAlbumControllerTests, TappedStickerOpensThePopupAndItsScrollsMoveTheGrid) {
    saveStickers(20);
    auto album = openAlbum();
    album->pagedGridViewDidTapOnItemAtIndex(*album->stickerGridView(), 3);
    advance(1);
    auto popup = album->shareStickerPopupView();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeAlbum);
    EXPECT_EQ(popup->stickerArray().size(), 20u);
    EXPECT_EQ(popup->previewPage(), 3);
    // The shared popup view is attached to the album's own view and not to a window.
    EXPECT_EQ(PXPopupView::sharedView()->superview(), album->view());

    const double width = album->stickerGridView()->frame().size.width;
    // Sticker 13 with 12 per page lies on page 1, which is an offset of one width.
    album->stickerPreviewDidEndScroll(*popup, 13);
    advance(1);
    EXPECT_EQ(album->stickerGridView()->contentOffset().x, width);
    // Pages reported past the end stay on the last page.
    album->stickerPreviewDidEndScroll(*popup, 99);
    advance(1);
    EXPECT_EQ(album->stickerGridView()->contentOffset().x, width);
    album->stickerPreviewDidEndScroll(*popup, -5);
    advance(1);
    EXPECT_EQ(album->stickerGridView()->contentOffset().x, 0);
}

// 12 comics at 9 per page make two pages, so comic 10 lies on page 1. Closing the popup must clear
// the controller's reference, clear the popup's delegate and remove the popup's view.
TEST_F(StickerAlbumControllerTests, TappedComicOpensTheAlbumPopupUntilItCloses) {
    saveComics(12);
    auto album = openAlbum();
    album->actionComic();
    album->pagedGridViewDidTapOnItemAtIndex(*album->comicGridView(), 10);
    advance(1);
    auto popup = album->shareComicPopupView();
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->mode(), ComicSharePopupModeAlbum);
    EXPECT_EQ(popup->userComicIndex(), 10);
    // The comic popup is a child screen with the album as its parent view controller, not a bare
    // view.
    EXPECT_EQ(popup->parentViewController(), album);
    album->comicPreviewDidEndScroll(*popup, 10);
    advance(1);
    EXPECT_EQ(album->comicGridView()->contentOffset().x, album->comicGridView()->frame().size.width);

    popup->actionClose();
    advance(1);
    EXPECT_FALSE(album->shareComicPopupView());
    EXPECT_FALSE(popup->delegate());
    EXPECT_EQ(popup->view()->superview(), nullptr);
}

// The share origin of a compose screen pushed over the album follows the grid the album currently
// shows, and it is recomputed each time the mode changes.
TEST_F(StickerAlbumControllerTests, AComposeScreenOverTheAlbumCountsAsTheShownGridsShare) {
    auto album = openAlbum();
    // Pushes a fresh ShareViewController without animation, reads its origin once it has appeared,
    // and pops it. The album is back on top before the next mode switch.
    auto composeOrigin = [&] {
        auto compose = std::make_shared<ShareViewController>();
        compose->setShareClientType(kShareClientTypeSina);
        m_navigation->pushViewController(compose, false);
        advance(1);
        const ShareOrigin origin = compose->shareOrigin();
        m_navigation->popViewControllerAnimated(false);
        advance(1);
        return origin;
    };
    EXPECT_EQ(composeOrigin(), ShareOrigin::AlbumStickers);
    album->actionComic();
    advance(1);
    EXPECT_EQ(composeOrigin(), ShareOrigin::AlbumComics);
    album->actionSticker();
    advance(1);
    EXPECT_EQ(composeOrigin(), ShareOrigin::AlbumStickers);
}

// In delete mode a tap on an item must not open the share popup.
TEST_F(StickerAlbumControllerTests, TapsInDeleteModeOpenNothing) {
    saveStickers(2);
    auto album = openAlbum();
    album->actionDelete();
    advance(1);
    album->pagedGridViewDidTapOnItemAtIndex(*album->stickerGridView(), 0);
    EXPECT_FALSE(album->shareStickerPopupView());
}

// 14 stickers give a second page, so the reference pictures include the page control, both in
// plain mode and in delete mode.
TEST_P(StickerAlbumScreens, Snapshot) {
    saveStickers(14);
    useBuiltArt();
    auto album = openAlbum();
    EXPECT_TRUE(screenMatchesReference(reference("album_stickers.png")));
    album->actionDelete();
    advance(1);
    EXPECT_TRUE(screenMatchesReference(reference("album_deleting.png")));
}

TEST_P(StickerAlbumScreens, SnapshotOfTheWalletAppsPick) {
    saveStickers(14);
    useBuiltArt();
    openAlbum(AppLoadType::WalletApp);
    EXPECT_TRUE(screenMatchesReference(reference("album_wallet.png")));
}

TEST_P(StickerAlbumScreens, SnapshotOfAnEmptyAlbum) {
    useBuiltArt();
    openAlbum();
    EXPECT_TRUE(screenMatchesReference(reference("album_empty.png")));
}

// A store whose first page is damaged must be reported through storeUnreadable and its label. It
// must not be shown as an empty album, and the album must write nothing to the damaged file or
// beside it.
TEST_P(StickerAlbumScreens, AStoreThatCannotBeReadIsReportedNotShownAsAnEmptyAlbum) {
    saveStickers(3);
    useBuiltArt();
    // The stack is cleaned up before the file is changed, so the stack the album opens is built
    // after the damage.
    CoreDataStack::cleanUp();
    // The store's schema page damaged under the app: its rows can no longer be read, and trying
    // again later will not help.
    const auto directory = CoreDataStack::storeDirectory();
    const auto store = directory / "ZEPA.sqlite";
    // valueOr gives an empty vector if the read fails, which the size check then stops.
    std::vector<uint8_t> bytes = FileUtil::readFile(store).valueOr({});
    ASSERT_GT(bytes.size(), 4096u);
    // SQLite keeps a 100-byte header at the start of the file. This keeps those bytes and
    // overwrites the rest of the first 4096 bytes, where the schema's table sits when pages are
    // 4096 bytes.
    std::fill(bytes.begin() + 100, bytes.begin() + 4096, 'x');
    // Written atomically, so the album never opens a half-written file.
    ASSERT_TRUE(FileUtil::writeFileAtomically(store, std::string(bytes.begin(), bytes.end())));
    auto album = openAlbum();
    EXPECT_TRUE(album->storeUnreadable());
    EXPECT_FALSE(shown(album->stickerAlbumIsNullTipsImageView()));
    ASSERT_TRUE(album->storeUnreadableLabel());
    EXPECT_TRUE(shown(album->storeUnreadableLabel()));
    EXPECT_EQ(album->storeUnreadableLabel()->text(), StickerAlbumController::kStoreDamagedText);
    // No delete button is offered while the rows cannot be read.
    EXPECT_FALSE(shown(album->deleteButton()));
    EXPECT_TRUE(screenMatchesReference(reference("album_unreadable.png")));
    // Nothing is written to the damaged file or beside it.
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        files.push_back(entry.path().filename().string());
    // ZEPA.sqlite must be the only entry in the directory: no journal, WAL or other side file may
    // appear.
    EXPECT_EQ(files, std::vector<std::string> {"ZEPA.sqlite"});
    // The file must still hold exactly the damaged bytes written above.
    EXPECT_EQ(FileUtil::readFile(store).valueOr({}), bytes);
}

// Sharing a sticker to QQ when it is absent shows an install prompt. Choosing its other button
// tries to open the install address and is reported through the cannot-open notice.
TEST_F(StickerAlbumControllerTests, QQsInstallPromptSaysSoWhenNoInstallPageIsSet) {
    // The bundle's defaults: QQ not installed and no install page for it.
    std::vector<std::string> notices;
    // Every URL the app fails to open is appended, so the count shows how many open attempts were
    // made.
    UIApplication::sharedApplication().setCannotOpenNotice(
        [&](const std::string& url) { notices.push_back(url); });
    saveStickers(1);
    auto album = openAlbum();
    album->pagedGridViewDidTapOnItemAtIndex(*album->stickerGridView(), 0);
    advance(1);
    auto popup = album->shareStickerPopupView();
    ASSERT_TRUE(popup);
    popup->shareQQButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    auto prompt = firstVisibleView<ZEPAAlertView>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "安装QQ");
    UIApplication::sharedApplication().tapView(*prompt->otherButton()); // 下载
    advance(1);
    // Exactly one open attempt is recorded, with the URL the code uses when no install page is
    // set.
    EXPECT_EQ(notices, std::vector<std::string> {""});
}
