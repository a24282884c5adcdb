/*
 * Tests ShareComicPopupView in its save and album modes on the PopupTest fixture, where each share
 * shows up as a file in the SDK outbox. albumPopup opens an album popup the way a host screen
 * would, and scrollPreview moves its comic preview by whole or part pages. FakeEditor answers the
 * popup's save request but holds the continuation, so a test decides when the editor's save has
 * finished. The snapshot test runs once for each screen height.
 */
#include "PopupTestSupport.h"

#include "creation/ShareComicPopupView.h"
#include "creation/SharePopupButtons.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

/// An editor that saves on request: it hands back the source of a comic it saved.
class FakeEditor final : public ShareComicPopupViewDelegate {
public:
    // Only save is answered; the other two callbacks report themselves unimplemented, so the popup
    // is expected to skip them.
    bool respondsToSave() const override { return true; }
    bool respondsToComicPreviewDidEndScroll() const override { return false; }
    bool respondsToComicPreviewClose() const override { return false; }
    // The continuation is kept, not called, so nothing is sent until the test calls pending with a
    // source.
    void save(SourceContinuation continuation) override {
        ++saves;
        pending = std::move(continuation);
    }
    int saves {0};
    SourceContinuation pending;
};

class ShareComicPopupViewTests : public PopupTest {
protected:
    // Comics and index are set before the view is asked for, then the popup is shown, made a child
    // of the host and put through a whole appearance transition; advance(1) lets its animations
    // end.
    std::shared_ptr<ShareComicPopupView> albumPopup(std::vector<UserComicModel> comics, int index) {
        auto popup = ShareComicPopupView::initWithMode(ComicSharePopupModeAlbum);
        popup->setUserComicArray(std::move(comics));
        popup->setUserComicIndex(index);
        PXPopupView::showPopupView(popup->view(), 3);
        m_host->addChildViewController(popup);
        popup->beginAppearanceTransition(true, false);
        popup->endAppearanceTransition();
        advance(1);
        return popup;
    }
    // The offset is pages times the preview's width, so 0.5 sits half way between two comics.
    static void scrollPreview(ShareComicPopupView& popup, double pages) {
        auto preview = popup.comicCollectionView();
        preview->setContentOffset(CGPointMake(pages * preview->frame().size.width, 0));
    }
};

using ShareComicPopupScreens = OnBothScreens<ShareComicPopupViewTests>;
// Runs each TEST_P of ShareComicPopupScreens once for each screen height.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(ShareComicPopupScreens);

} // namespace

// Each of the two modes loads its own nib; any other mode value gives no popup.
TEST_F(ShareComicPopupViewTests, OnlyTheTwoModesMakeAPopup) {
    EXPECT_EQ(ShareComicPopupView::initWithMode(ComicSharePopupModeSave)->nibName(), "ComicSavePopupView");
    EXPECT_EQ(ShareComicPopupView::initWithMode(ComicSharePopupModeAlbum)->nibName(), "ComicAlbumPopupView");
    for (int mode : {-1, 2, 7})
        EXPECT_FALSE(ShareComicPopupView::initWithMode(mode)) << mode;
}

// Opening on index 2 of 3 shows only the left arrow. A 0.49 page offset still counts as the first
// comic, so only the right arrow shows, while 0.5 already counts as the second and shows both.
TEST_F(ShareComicPopupViewTests, ArrowsFollowThePageHalfWayGoingToTheLaterComic) {
    auto popup = albumPopup(saveComics(3), 2);
    struct Case {
        double pages;
        bool left, right;
    };
    EXPECT_FALSE(popup->leftButton()->isHidden()); // opened on the last
    EXPECT_TRUE(popup->rightButton()->isHidden());
    for (const Case& c :
        {Case {0, false, true}, Case {0.5, true, true}, Case {0.49, false, true}, Case {2, true, false}}) {
        scrollPreview(*popup, c.pages);
        EXPECT_EQ(popup->leftButton()->isHidden(), !c.left) << c.pages;
        EXPECT_EQ(popup->rightButton()->isHidden(), !c.right) << c.pages;
    }
}

// Save mode splits kWidth into three slots and album mode splits kMenuContentWidth into six; each
// title is centred on its button and is its slot's width less the inset on both sides.
TEST_F(ShareComicPopupViewTests, TitlesKeepTheStickerPopupsInsetFromTheirSlotsInBothLayouts) {
    const struct {
        int mode;
        double slotWidth;
    } layouts[] = {
        {ComicSharePopupModeSave, ShareComicPopupView::kWidth / 3},
        {ComicSharePopupModeAlbum, ShareComicPopupView::kMenuContentWidth / 6},
    };
    const double inset = SharePopupButtons::kLabelInset;
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.mode);
        auto popup = ShareComicPopupView::initWithMode(layout.mode);
        popup->view();
        for (const auto& button : {popup->weChatButton(), popup->timeLineButton(), popup->qqButton(),
                 popup->qzoneButton(), popup->weiboButton(), popup->tencentButton()}) {
            // A slot's title is the view after its button.
            const auto& row = button->superview()->subviews();
            const auto at = std::find(row.begin(), row.end(), button);
            ASSERT_NE(at + 1, row.end());
            auto title = std::dynamic_pointer_cast<UILabel>(*(at + 1));
            ASSERT_TRUE(title);
            EXPECT_NEAR(CGRectGetMidX(title->frame()), CGRectGetMidX(button->frame()), 1e-9) << title->text();
            EXPECT_NEAR(title->frame().size.width, layout.slotWidth - 2 * inset, 1e-9) << title->text();
        }
    }
    // The save label spans the popup's width less the inset on each side, at a fixed y of 108 and
    // a height of 18.
    auto save = ShareComicPopupView::initWithMode(ComicSharePopupModeSave);
    save->view();
    EXPECT_EQ(
        save->saveLabel()->frame(), CGRectMake(inset, 108, ShareComicPopupView::kWidth - 2 * inset, 18));
}

// In album mode the share bar shows and the send-back view is hidden. actionSave does nothing
// there, and a share writes its image message at once, with a JPEG attachment that decodes at
// width 60.
TEST_F(ShareComicPopupViewTests, AlbumModeSendsTheSavedComicAtOnce) {
    auto comics = saveComics(2);
    auto popup = albumPopup(comics, 1);
    EXPECT_FALSE(popup->menuScrollView()->isHidden());
    EXPECT_TRUE(popup->sendWeChatView()->isHidden());
    EXPECT_EQ(popup->menuScrollView()->contentSize(), CGSizeMake(436, 84));
    popup->actionSave(); // the album does not save: nothing happens
    popup->actionShareTimeLine();
    auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["kind"].asString(), "image");
    auto jpeg = attachmentOf(sent[0]);
    auto image = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 60);
}

// The drag starts on the centre of the Moments button, converted to the coordinates drag uses, and
// moves 120 points left in 6 steps. It must scroll the bar by more than 100 points, send nothing
// and leave the button unhighlighted.
TEST_F(ShareComicPopupViewTests, ADragStartingOnANetworkButtonScrollsTheBarWithoutSending) {
    auto popup = albumPopup(saveComics(1), 0);
    auto& app = UIApplication::sharedApplication();
    const auto& button = *popup->timeLineButton();
    const CGRect bounds = button.bounds();
    const CGPoint centre = button.window()->pointToSuperview(
        button.convertPointToView(CGPointMake(bounds.size.width / 2, bounds.size.height / 2), nullptr));
    app.drag(centre, CGPointMake(centre.x - 120, centre.y), 6);
    advance(1);
    EXPECT_GT(popup->menuScrollView()->contentOffset().x, 100);
    EXPECT_TRUE(outbox().empty());
    EXPECT_FALSE(button.isHighlighted());

    // A tap still sends, wherever the bar has scrolled to.
    app.tapView(*popup->qqButton());
    EXPECT_EQ(outbox("qq").size(), 1u);
}

// For an app opened from WeChat the share bar is replaced by the send-back view. Returning writes
// an answer exchange carrying an image and a non-empty thumbnail, and the popup stays up.
TEST_F(ShareComicPopupViewTests, WeChatEnteredUserAnswersWithoutAWeChatTest) {
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WeChat);
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    auto popup = albumPopup(saveComics(1), 0);
    EXPECT_TRUE(popup->menuScrollView()->isHidden());
    EXPECT_FALSE(popup->sendWeChatView()->isHidden());
    popup->actionReturnWechat();
    auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["exchange"].asString(), "answer");
    EXPECT_EQ(sent[0]["kind"].asString(), "image");
    EXPECT_GT(sent[0]["thumbnailBytes"].toInteger(), 0);
    EXPECT_TRUE(PXPopupView::sharedView()->contentView()); // the popup stays
}

// The comic's image is removed from the cache before the popup opens, so sharing finds no file to
// send.
TEST_F(ShareComicPopupViewTests, MissingComicFilesAreReportedNotSent) {
    auto comics = saveComics(1);
    UserComicManager store;
    store.imageCache()->removeDataForKey(comics[0].imageKey(), true);
    store.imageCache()->storeData(std::vector<uint8_t> {1}, std::string("drain"));
    auto popup = albumPopup(comics, 0);
    // Nothing reaches the outbox; the HUD shows the missing-file status instead.
    popup->actionShareWechat();
    EXPECT_TRUE(outbox().empty());
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "漫画文件丢失，无法发送");
}

// In save mode a share first asks the editor to save, and nothing goes out until the continuation
// gets a source: thumbnail, image and resource name. saveFinish then changes the label, shows the
// saved flag and disables the save button.
TEST_F(ShareComicPopupViewTests, AfterEditingTheEditorSavesFirstThenItIsSent) {
    auto editor = std::make_shared<FakeEditor>();
    auto popup = ShareComicPopupView::initWithMode(ComicSharePopupModeSave);
    popup->setDelegate(editor);
    PXPopupView::showPopupView(popup->view(), 3);
    popup->notSave();
    EXPECT_EQ(popup->saveLabel()->text(), "保存到相册");
    popup->actionShareQQ();
    EXPECT_EQ(editor->saves, 1);
    EXPECT_TRUE(outbox("qq").empty());
    ASSERT_TRUE(editor->pending);
    auto comics = saveComics(1);
    UserComicManager store;
    editor->pending(ComicShareSource {store.imageForKey(comics[0].thumbnailKey()),
        store.imageForKey(comics[0].imageKey()), comics[0].resourceName()});
    EXPECT_EQ(outbox("qq").size(), 1u);
    popup->saveFinish();
    EXPECT_EQ(popup->saveLabel()->text(), "已保存到相册");
    EXPECT_FALSE(popup->savedFlagImageView()->isHidden());
    EXPECT_FALSE(popup->saveButton()->isUserInteractionEnabled());
}

// Album popup on the second of three comics, with built art and half a second more for its
// animations, compared with the stored reference image.
TEST_P(ShareComicPopupScreens, Snapshot) {
    useBuiltArt();
    albumPopup(saveComics(3), 1);
    advance(0.5);
    EXPECT_TRUE(screenMatchesReference(reference("comic_popup_album.png")));
}
