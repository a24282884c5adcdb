/*
 * Tests the sticker share popup, built by the fixture in album mode (saved records and a start
 * index) or maker mode (a sticker from the maker manager). The fixture shows the popup through
 * PXPopupView and advances one second before any test reads it. Tests drive the buttons by direct
 * calls or simulated touches. They check results in the fixture's outbox of sent messages, the
 * progress HUD's status, the user sticker store and reference screenshots. Most cases concern
 * order: a maker sticker is saved before it is sent, sends wait until the save's HUD is finished,
 * and taps made meanwhile are held and acted on once.
 */
#include "PopupTestSupport.h"

#include "Utilities/ClickCount.h"
#include "Utilities/LocalizedStrings.h"
#include "content/ActivityAdManager.h"
#include "creation/SharePopupButtons.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerPreviewCollectionViewCell.h"
#include "creation/tests/StickerScreenTestSupport.h"
#include "engine/PXExpressInterface.h"
#include "kit/foundation/PropertyList.h"
#include "kit/helpers/PageControl.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/AWApi.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

namespace {

// Fixture that adds popup builders and picture helpers to PopupTest. The tests use m_host as the
// pushing controller, m_maker as the maker manager and m_server for upload routes.
class ShareStickerPopupViewTests : public PopupTest {
protected:
    // Sets the host before the mode, shows the popup and advances one second so frames are laid
    // out before a test reads them. An index past the list opens on the last record, as the first
    // test checks.
    std::shared_ptr<ShareStickerPopupView> albumPopup(
        const std::vector<UserStickerModel>& records, size_t index) {
        auto popup = ShareStickerPopupView::loadFromNib();
        popup->setPushViewController(m_host);
        popup->setAlbumPreviewMode(records, index);
        PXPopupView::showPopupView(popup, 3);
        advance(1);
        return popup;
    }
    /// The preview plays the sticker, its frames loaded on a worker: once they are in, the
    /// picture shows the first of them, whenever it is taken.
    void showFirstFrames(UIView& popup) {
        // Collects the image view of every preview cell in the popup's subtree, depth first. Cells
        // without an image view are skipped.
        std::vector<UIImageView*> players;
        // Held in a std::function so the lambda can call itself through the captured reference.
        const std::function<void(UIView&)> find = [&](UIView& view) {
            if (auto* cell = dynamic_cast<StickerPreviewCollectionViewCell*>(&view);
                cell && cell->imageView())
                players.push_back(cell->imageView().get());
            for (const auto& subview : view.subviews())
                find(*subview);
        };
        // Polls the main run loop, with a limit of 30, until at least one player exists and each
        // one has frames. The search is redone on every pass because cells can appear while it
        // waits. If there are no players at all, the poll keeps failing instead of passing on an
        // empty set.
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                players.clear();
                find(popup);
                return !players.empty()
                    && std::all_of(players.begin(), players.end(),
                        [](UIImageView* image) { return !image->animationImages().empty(); });
            },
            30));
        // Stops each animation before setting the still image, so the player does not replace it
        // with a later frame and every snapshot matches its reference.
        for (auto* image : players) {
            image->stopAnimating();
            image->setImage(image->animationImages().front());
        }
        // Lets the run loop draw the frozen frames before the caller compares the screen.
        idle();
    }
    // Like albumPopup, but in maker mode: the maker manager and host are set before the sticker is
    // given.
    std::shared_ptr<ShareStickerPopupView> makerPopup(const std::shared_ptr<Sticker>& sticker) {
        auto popup = ShareStickerPopupView::loadFromNib();
        popup->setStickerMakerManager(m_maker);
        popup->setPushViewController(m_host);
        popup->setStickerMakerPreviewMode(sticker);
        PXPopupView::showPopupView(popup, 3);
        advance(1);
        return popup;
    }
    // Scrolls by a fractional number of pages: the offset is pages times the preview's width. With
    // a width of 320, a value of 0.5 puts the offset at 160, the point where rounding moves to
    // page 1.
    static void scrollPreview(ShareStickerPopupView& popup, double pages) {
        auto preview = popup.stickerPreviewCollectionView();
        preview->setContentOffset(CGPointMake(pages * preview->frame().size.width, 0));
    }
    // A noisy picture, whose PNG is far larger than a WeChat thumbnail may be.
    static std::vector<uint8_t> noisyPng(int side) {
        // Fixed seed, so the picture and its PNG size are the same on every run.
        std::mt19937 random(7);
        // Widened to size_t before multiplying, so the pixel count is never computed in int.
        std::vector<uint32_t> pixels(size_t(side) * size_t(side));
        for (auto& pixel : pixels)
            pixel = 0xff000000u | (random() & 0xffffffu);
        // Encoded through UIImage so the result is a real PNG that fitThumbnail and imageWithData
        // can decode.
        return UIImagePNGRepresentation(
            *UIImage::imageWithCGImage(CGImage::createWithPixels(pixels, side, side)));
    }
};

using ShareStickerPopupScreens = OnBothScreens<ShareStickerPopupViewTests>;
// Runs each TEST_P of ShareStickerPopupScreens once for every screen height the support header
// provides.
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(ShareStickerPopupScreens);

} // namespace

// The current sticker and the arrows follow the page nearest the offset. A value of 0.49 stays on
// page 0 and 0.5 moves to page 1. A value of -0.6 clamps to the first page, and 2.7 rounds to 3,
// which clamps to the last page, 2. The left arrow hides on the first page and the right arrow on
// the last.
TEST_F(ShareStickerPopupViewTests, ArrowsAndTheCurrentStickerFollowTheNearestPage) {
    auto records = saveStickers(3);
    struct Case {
        double pages;
        bool left, right;
        size_t current;
    };
    const Case cases[] = {
        {0, false, true, 0},
        {0.49, false, true, 0},
        {0.5, true, true, 1}, // halves away from zero
        {2, true, false, 2},
        {-0.6, false, true, 0}, // before the first page: the first sticker
        {2.7, true, false, 2},
    };
    // One popup serves every case. Each scroll sets an absolute offset, so the result does not
    // depend on the case before it.
    auto popup = albumPopup(records, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        scrollPreview(*popup, c.pages);
        EXPECT_EQ(popup->leftButton()->isHidden(), !c.left);
        EXPECT_EQ(popup->rightButton()->isHidden(), !c.right);
        // std::get throws if the current object is not a UserStickerModel, which fails the case.
        auto current = popup->getCurrentStickerObject();
        ASSERT_TRUE(current);
        EXPECT_EQ(std::get<UserStickerModel>(*current).key(), records[c.current].key());
    }

    // A single record has no neighbour, so both arrows hide.
    auto single = albumPopup({records[0]}, 0);
    EXPECT_TRUE(single->leftButton()->isHidden());
    EXPECT_TRUE(single->rightButton()->isHidden());
    // An index past the list opens on the last sticker.
    auto past = albumPopup(records, 9);
    // Three records and index 9: the popup opens on page 2, the last one.
    EXPECT_EQ(past->previewPage(), 2);
}

// In album mode the save slot is hidden, the Tencent button takes its exact frame, and the slot's
// label shows the Tencent title.
TEST_F(ShareStickerPopupViewTests, AlbumModeSharesToTencentFromTheSaveSlot) {
    auto popup = albumPopup(saveStickers(1), 0);
    EXPECT_EQ(popup->mode(), StickerSharePopupModeAlbum);
    EXPECT_TRUE(popup->saveStickerAlbumButton()->isHidden());
    EXPECT_EQ(popup->shareTencentButton()->frame(), popup->saveStickerAlbumButton()->frame());
    EXPECT_EQ(popup->saveStickerAlbumLabel()->text(), "分享到\n腾讯微博");
}

// A drag that starts on a network button scrolls the button bar instead of sending. QQ's button is
// on the first page and Weibo's on the second, as the drag back from it shows.
TEST_F(ShareStickerPopupViewTests, ADragStartingOnANetworkButtonPagesTheBarWithoutSending) {
    auto popup = albumPopup(saveStickers(1), 0);
    auto bar = popup->shareButtonScrollView();
    const double page = bar->frame().size.width;
    // Gives a view's centre in the coordinates the app's drag and tap take: first into window
    // space through convertPointToView with nullptr, then out of the window.
    const auto centreOf = [](const UIView& view) {
        const CGRect bounds = view.bounds();
        return view.window()->pointToSuperview(
            view.convertPointToView(CGPointMake(bounds.size.width / 2, bounds.size.height / 2), nullptr));
    };
    auto& app = UIApplication::sharedApplication();
    const CGPoint qq = centreOf(*popup->shareQQButton());
    // A 150-point leftward drag over 6 steps, with a 4-point drift, pages the bar exactly one
    // width. The button it started on must not stay highlighted.
    app.drag(qq, CGPointMake(qq.x - 150, qq.y + 4), 6);
    advance(1);
    EXPECT_EQ(bar->contentOffset().x, page);
    EXPECT_TRUE(outbox("qq").empty());
    EXPECT_FALSE(popup->shareQQButton()->isHighlighted());

    // Back from a button of the second page, then a tap sends.
    const CGPoint weibo = centreOf(*popup->shareWeiboButton());
    app.drag(weibo, CGPointMake(weibo.x + 200, weibo.y), 6);
    advance(1);
    EXPECT_EQ(bar->contentOffset().x, 0);
    // Once the bar is back at offset 0, a plain tap on the same button sends exactly one message.
    app.tapView(*popup->shareQQButton());
    advance(1);
    EXPECT_EQ(outbox("qq").size(), 1u);
}

TEST_F(ShareStickerPopupViewTests, WeChatThumbnailIsKeptBelow32KB) {
    // Below the limit the first frame's PNG goes as it is, whatever it holds.
    const std::vector<uint8_t> small(32767, 0x42);
    // 32767 bytes of 0x42 are not even a PNG, yet they come back unchanged: below 32768 the bytes
    // are not inspected.
    EXPECT_EQ(ShareStickerPopupView::fitThumbnail(small), small);

    // At the limit it is re-encoded and measured again.
    auto atLimit = noisyPng(40);
    ASSERT_LT(atLimit.size(), 32768u);
    atLimit.resize(32768, 0); // trailing bytes after the image's end
    auto refitted = ShareStickerPopupView::fitThumbnail(atLimit);
    EXPECT_LT(refitted.size(), 32768u);
    EXPECT_NE(refitted, atLimit);
    EXPECT_TRUE(UIImage::imageWithData(refitted));

    // A noisy frame stays too large in 256 colours: it is shrunk until it fits.
    auto large = noisyPng(240);
    ASSERT_GT(large.size(), 100000u);
    auto shrunk = ShareStickerPopupView::fitThumbnail(large);
    EXPECT_LT(shrunk.size(), 32768u);
    auto image = UIImage::imageWithData(shrunk);
    ASSERT_TRUE(image);
    EXPECT_LT(image->size().width, 240);
}

// needSave calls its continuation at once, with no save, when there is nothing to save: an album
// record, a maker sticker already saved, or no mode. Otherwise it starts a save and holds the
// continuation until the save's HUD is finished, then calls it with true.
TEST_F(ShareStickerPopupViewTests, WhichSendsWaitForASave) {
    // The cases use makerSticker 0 to 2, one each, so a save in one case does not mark another
    // case's sticker saved.
    finishedMaker(3);
    auto records = saveStickers(1);
    struct Case {
        const char* what;
        AppLoadType entry;
        std::function<void(ShareStickerPopupView&)> setUp;
        bool waits;
    };
    // Made before the table, so the very object saved in the block below is the one the "maker,
    // saved" case receives.
    auto savedSticker = makerSticker(2);
    const Case cases[] = {
        {"album record", AppLoadType::Normal,
            [&](ShareStickerPopupView& p) { p.setAlbumPreviewMode(records, 0); }, false},
        {"maker, not saved", AppLoadType::Normal,
            [&](ShareStickerPopupView& p) { p.setStickerMakerPreviewMode(makerSticker(0)); }, true},
        {"maker, saved", AppLoadType::Normal,
            [&](ShareStickerPopupView& p) { p.setStickerMakerPreviewMode(savedSticker); }, false},
        {"wallet creation, not saved", AppLoadType::WalletApp,
            [&](ShareStickerPopupView& p) { p.setAlbumPreviewModeWithSticker(makerSticker(1)); }, true},
        {"no mode", AppLoadType::Normal, [](ShareStickerPopupView&) {}, false},
    };
    {
        // Saved beforehand through the save button.
        auto popup = makerPopup(savedSticker);
        popup->actionSaveStickerAlbum();
        waitForSaveResult(*popup);
        finishHud();
        ASSERT_TRUE(savedSticker->isSaved());
        PXPopupView::dismiss();
        advance(1);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entry type is set before the popup is built, since the wallet case's mode depends on
        // it.
        PXAppState::sharedAppState()->setAppLoadType(c.entry);
        auto popup = ShareStickerPopupView::loadFromNib();
        popup->setStickerMakerManager(m_maker);
        c.setUp(*popup);
        // What waits for the save goes on only while the popup shows.
        PXPopupView::showPopupView(popup, 3);
        // Stays empty while the continuation is held. Its value records whether it was called and
        // with what.
        std::optional<bool> ran;
        popup->needSave([&](bool saved) { ran = saved; });
        EXPECT_EQ(popup->isSaving(), c.waits);
        EXPECT_EQ(popup->hasPendingContinuation(), c.waits);
        EXPECT_EQ(ran.has_value(), !c.waits);
        // Nothing to finish in these cases, so the loop moves on without dismissing.
        if (!c.waits) continue;
        waitForSaveResult(*popup);
        finishHud();
        EXPECT_EQ(ran, std::optional<bool>(true));
        PXPopupView::dismiss();
        advance(1);
    }
}

// Sharing an unsaved maker sticker first saves it behind a HUD with a clear mask. The share goes
// out only after the saved notice is finished. Sharing again then sends at once, with no second
// save and no second record.
TEST_F(ShareStickerPopupViewTests, MakerShareSavesFirstAndSendsOnceTheSavedHudIsGone) {
    finishedMaker();
    auto sticker = makerSticker(0);
    auto popup = makerPopup(sticker);
    // A maker popup shows one sticker, so both arrows hide.
    EXPECT_TRUE(popup->leftButton()->isHidden());
    EXPECT_TRUE(popup->rightButton()->isHidden());
    EXPECT_EQ(popup->saveStickerAlbumLabel()->text(), "存到\n表情相册");

    popup->actionShareWeChat(popup->shareWeChatButton().get());
    EXPECT_TRUE(popup->isSaving());
    EXPECT_TRUE(popup->hasPendingContinuation());
    // The text comes from the string table, as the comic editor's does.
    EXPECT_EQ(ProgressHUD::sharedView()->status(), LocalizedStrings::text("GUI_TEXT_SAVE_SAVE_PROCESS"));
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "正在保存…");
    // A clear mask makes the HUD take touches, which is why later tests call the share actions
    // directly during the save.
    EXPECT_EQ(ProgressHUD::sharedView()->maskType(), ProgressHUDMaskType::Clear);
    // After the save the status turns to the saved notice, the label to its saved title, and the
    // saved flag shows.
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "已保存到【表情相册】");
    EXPECT_TRUE(sticker->isSaved());
    EXPECT_EQ(popup->saveStickerAlbumLabel()->text(), "已存到\n表情相册");
    EXPECT_FALSE(popup->savedFlagImageView()->isHidden());
    // The flag stays off the sticker: art that fills the frame has its speech bubble up there.
    EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(
        popup->savedFlagImageView()->frame(), popup->stickerPreviewCollectionView()->frame())));
    EXPECT_TRUE(outbox().empty()); // nothing goes out while the HUD shows

    // Finishing the HUD releases the held share. It is one WeChat emoticon in scene 0, with a
    // thumbnail inside the 32768-byte limit and a GIF of the sticker's 3 frames.
    finishHud();
    auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["kind"].asString(), "emoticon");
    EXPECT_EQ(sent[0]["scene"].toInteger(), 0);
    EXPECT_GT(sent[0]["thumbnailBytes"].toInteger(), 0);
    EXPECT_LT(sent[0]["thumbnailBytes"].toInteger(), 32768);
    auto gif = attachmentOf(sent[0]);
    EXPECT_EQ(UIImage::animatedFramesWithGIFData(gif).size(), 3u);

    // The record carries the sticker's key; a second share goes out at once.
    UserStickerManager store;
    auto record = store.findUserStickerModelBySticker(*sticker);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->gifKey(), sticker->stickerGifKey());
    EXPECT_EQ(*store.gifForUserStickerModel(*record), gif);
    // The sticker is saved now, so this share skips saving, sends at once, and the store still
    // holds one record.
    popup->actionShareWeChat(popup->shareWeChatButton().get());
    EXPECT_FALSE(popup->isSaving());
    EXPECT_EQ(outbox().size(), 2u);
    EXPECT_EQ(store.findUserStickerModel().size(), 1u);
}

// The save's notice takes no touches: a tap meanwhile is not lost. A share goes out once the
// notice is gone, as the share that started the save does, and the same share only once.
TEST_F(ShareStickerPopupViewTests, ATapDuringTheSaveOrItsNoticeIsActedOnOnceItIsGone) {
    // Five cases, each with its own unsaved sticker i, so the record count grows by exactly one
    // per case.
    finishedMaker(5);
    using Tap = std::function<void(ShareStickerPopupView&)>;
    const Tap save = [](ShareStickerPopupView& p) {
        UIApplication::sharedApplication().tapView(*p.saveStickerAlbumButton());
    };
    const Tap qq
        = [](ShareStickerPopupView& p) { UIApplication::sharedApplication().tapView(*p.shareQQButton()); };
    const Tap weChat = [](ShareStickerPopupView& p) {
        UIApplication::sharedApplication().tapView(*p.shareWeChatButton());
    };
    // Under the save's own progress HUD touches are held off; a caller may still ask.
    const Tap qqCalled = [](ShareStickerPopupView& p) { p.actionShareQQ(); };
    const Tap weChatCalled
        = [](ShareStickerPopupView& p) { p.actionShareWeChat(p.shareWeChatButton().get()); };
    // first always starts a save. duringNotice chooses whether the later taps come after the save,
    // while its notice shows, or during it.
    struct Case {
        const char* what;
        Tap first;
        bool duringNotice; // else while the GIF is written
        std::vector<Tap> then;
        size_t qqSent;
        size_t weChatSent;
    };
    // Repeating the same share while held sends it once. Different shares each send once. A tap on
    // save during the notice adds nothing to a save already done.
    const Case cases[] = {
        {"save, then QQ", save, true, {qq}, 1, 0},
        {"QQ, then QQ twice", qq, true, {qq, qq}, 1, 0},
        {"QQ, then WeChat", qq, true, {weChat}, 1, 1},
        {"save, then QQ and WeChat during the save", save, false, {qqCalled, weChatCalled}, 1, 1},
        {"WeChat, then WeChat during the save", weChat, false, {weChatCalled}, 0, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        // The outbox accumulates over the loop, so counts are measured from each case's start.
        const size_t qqBefore = outbox("qq").size();
        const size_t weChatBefore = outbox("wechat").size();
        auto sticker = makerSticker(i);
        ASSERT_FALSE(sticker->isSaved());
        auto popup = makerPopup(sticker);
        c.first(*popup);
        ASSERT_TRUE(popup->isSaving());
        // After the save and one more second, the saved notice is still up, so the taps below land
        // during it.
        if (c.duringNotice) {
            waitForSaveResult(*popup);
            advance(1);
            ASSERT_EQ(ProgressHUD::sharedView()->status(), ShareStickerPopupView::kSaved);
        }
        for (const Tap& tap : c.then)
            tap(*popup);
        if (!c.duringNotice) waitForSaveResult(*popup);
        // Nothing has been sent yet in either phase: held shares wait for the HUD.
        EXPECT_EQ(outbox("qq").size(), qqBefore);
        EXPECT_EQ(outbox("wechat").size(), weChatBefore);
        finishHud();
        EXPECT_FALSE(popup->isSaving());
        // Finishing the HUD drains every held tap.
        EXPECT_EQ(popup->heldTapCount(), 0u);
        EXPECT_EQ(outbox("qq").size(), qqBefore + c.qqSent);
        EXPECT_EQ(outbox("wechat").size(), weChatBefore + c.weChatSent);
        EXPECT_TRUE(sticker->isSaved());
        PXPopupView::dismiss();
        advance(1);
        // After case i there are i + 1 records, so held taps never trigger a second save of the
        // same sticker.
        EXPECT_EQ(UserStickerManager().findUserStickerModel().size(), i + 1) << "each sticker saved once";
    }
}

// Shares held during the save's notice go in the order tapped: those after a Moments share wait
// for its upload, whatever it answers, so that each goes (and says so) after the one before.
TEST_F(ShareStickerPopupViewTests, HeldSharesGoInTheOrderTapped) {
    finishedMaker(2);
    // The Moments share is tapped first and the others wait for its upload. On success they follow
    // it in tap order. On failure the Moments share is dropped and the others still go, in order.
    const struct Case {
        const char* what;
        FixtureResponse upload;
        std::vector<std::string> sent; // app and scene, in order
    } cases[] = {
        {"the upload answers a link",
            FixtureResponse::json(R"({"error_code":0,"url":"http://127.0.0.1/g/7"})"),
            {"wechat 1", "qq", "wechat 0"}},
        {"the upload fails", FixtureResponse::text("", 500), {"qq", "wechat 0"}},
    };
    auto& app = UIApplication::sharedApplication();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        m_server.addRoute("upload.php", c.upload);
        // The count before this case lets only this case's messages be compared.
        const size_t before = outbox("").size();
        auto popup = makerPopup(makerSticker(i));
        // Tapping Moments on an unsaved sticker starts the save. QQ and WeChat are tapped during
        // the saved notice.
        app.tapView(*popup->shareTimelineButton());
        waitForSaveResult(*popup);
        advance(1);
        ASSERT_EQ(ProgressHUD::sharedView()->status(), ShareStickerPopupView::kSaved);
        app.tapView(*popup->shareQQButton());
        app.tapView(*popup->shareWeChatButton());
        finishHud();
        // The upload answers asynchronously, so the run loop is polled until enough messages
        // arrive, with a limit of 30.
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return outbox("").size() >= before + c.sent.size(); }, 30));
        // Idling after the poll lets any extra message arrive, so the size check can catch it.
        idle();
        const auto messages = outbox("");
        ASSERT_EQ(messages.size(), before + c.sent.size());
        std::vector<std::string> sent;
        // WeChat messages are labelled with their scene, so a Moments share (scene 1) is told
        // apart from a chat (scene 0).
        for (size_t m = before; m < messages.size(); ++m) {
            const std::string app = messages[m]["app"].asString();
            sent.push_back(
                app == "wechat" ? app + " " + std::to_string(messages[m]["scene"].toInteger()) : app);
        }
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(popup->heldTapCount(), 0u);
        // Alerts shown during the case are dismissed so the next case starts without them.
        for (const auto& alert : shownAlerts<ZEPAAlertView>())
            alert->dismissWithClickedButtonIndex(0, false);
        PXPopupView::dismiss();
        advance(1);
    }
}

// A failed save's notice holds a save tap, and two taps count as one. When the notice is gone the
// save is tried once more. The QQ share that started the first save is never sent.
TEST_F(ShareStickerPopupViewTests, SaveTappedDuringAFailedSavesNoticeTriesAgainOnceItIsGone) {
    finishedMaker();
    // A sticker with only a file name set has no frames, so its save fails.
    auto unmade = std::make_shared<Sticker>(); // no frames: nothing to write
    unmade->setStickerFile("never.efc");
    auto popup = makerPopup(unmade);
    popup->actionShareQQ();
    waitForSaveResult(*popup);
    ASSERT_EQ(ProgressHUD::sharedView()->status(), ShareStickerPopupView::kSaveFailed);
    advance(1);
    UIApplication::sharedApplication().tapView(*popup->saveStickerAlbumButton());
    UIApplication::sharedApplication().tapView(*popup->saveStickerAlbumButton());
    EXPECT_EQ(popup->heldTapCount(), 1u);
    finishHud();
    // Tried again, once; it fails as before and nothing is sent.
    EXPECT_TRUE(popup->isSaving());
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), ShareStickerPopupView::kSaveFailed);
    finishHud();
    EXPECT_FALSE(popup->isSaving());
    EXPECT_TRUE(outbox("qq").empty());
    EXPECT_TRUE(UserStickerManager().findUserStickerModel().empty());
}

// A failed save clears the pending share. A later explicit save that also fails must not revive
// it, and no record is stored.
TEST_F(ShareStickerPopupViewTests, FailedSaveSaysSoAndSendsNothingEvenOnTheNextSave) {
    finishedMaker();
    auto unmade = std::make_shared<Sticker>(); // no frames: nothing to write
    unmade->setStickerFile("never.efc");
    auto popup = makerPopup(unmade);
    popup->actionShareQQ();
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "保存失败");
    finishHud();
    EXPECT_FALSE(unmade->isSaved());
    EXPECT_FALSE(popup->isSaving());
    EXPECT_FALSE(popup->hasPendingContinuation());
    EXPECT_TRUE(outbox("qq").empty());
    // The label stays on its unsaved title after the failure.
    EXPECT_EQ(popup->saveStickerAlbumLabel()->text(), "存到\n表情相册");

    popup->actionSaveStickerAlbum();
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "保存失败");
    finishHud();
    EXPECT_TRUE(outbox("qq").empty());
    EXPECT_TRUE(UserStickerManager().findUserStickerModel().empty());
}

TEST_F(ShareStickerPopupViewTests, AStickerWhoseFirstFrameIsGoneIsStillSavedAndSent) {
    finishedMaker();
    auto sticker = makerSticker(0);
    // Its first frame lost from the temporary frame cache, the other frames still there.
    m_maker->clearMemory();
    ASSERT_TRUE(std::filesystem::remove(
        m_maker->imageCache()->defaultCachePathForKey(sticker->firstStickerImageKey())));
    auto popup = makerPopup(sticker);
    popup->actionShareWeChat(popup->shareWeChatButton().get());
    waitForSaveResult(*popup);
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "已保存到【表情相册】");
    finishHud();
    // The save and the send still succeed. The record is kept with no image, and the GIF
    // attachment is not empty.
    EXPECT_TRUE(sticker->isSaved());
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_FALSE(attachmentOf(outbox()[0]).empty());
    UserStickerManager store;
    auto record = store.findUserStickerModelBySticker(*sticker);
    ASSERT_TRUE(record);
    EXPECT_FALSE(store.imageForUserStickerModel(*record)) << "kept without an image";
}

// isSaved stays true after the record is deleted from the store. The next share still saves again
// rather than sending an empty attachment, and leaves exactly one record.
TEST_F(ShareStickerPopupViewTests, StickerDeletedInTheAlbumIsSavedAgainBeforeItIsSent) {
    finishedMaker();
    auto sticker = makerSticker(1);
    auto popup = makerPopup(sticker);
    popup->actionSaveStickerAlbum();
    waitForSaveResult(*popup);
    finishHud();
    ASSERT_TRUE(sticker->isSaved());
    UserStickerManager store;
    auto first = store.findUserStickerModelBySticker(*sticker);
    ASSERT_TRUE(first);
    ASSERT_TRUE(store.deleteUserStickerModel(*first));

    popup->actionShareWeChat(popup->shareWeChatButton().get());
    EXPECT_TRUE(popup->isSaving()); // not sent as nothing: saved again first
    waitForSaveResult(*popup);
    finishHud();
    EXPECT_TRUE(sticker->isSaved());
    EXPECT_EQ(store.findUserStickerModel().size(), 1u);
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_FALSE(attachmentOf(outbox()[0]).empty());
}

// The first Moments share uploads the GIF, sends a webpage in scene 1 with the returned link, and
// stores the link on that record only. The second share reuses the stored link.
TEST_F(ShareStickerPopupViewTests, MomentsUploadsOnceAndReusesTheStoredLink) {
    m_server.addRoute(
        "upload.php", FixtureResponse::json(R"({"error_code":0,"url":"http://127.0.0.1/g/7"})"));
    auto records = saveStickers(2);
    auto popup = albumPopup(records, 1);
    popup->actionShareTimeline();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !outbox().empty(); }, 30));
    auto sent = outbox();
    EXPECT_EQ(sent[0]["kind"].asString(), "webpage");
    EXPECT_EQ(sent[0]["url"].asString(), "http://127.0.0.1/g/7");
    EXPECT_EQ(sent[0]["scene"].toInteger(), 1);
    EXPECT_EQ(m_server.requestCount("upload.php"), 1u);
    auto stored = UserStickerManager().findUserStickerModel();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].gifHtmlUrl(), "http://127.0.0.1/g/7"); // records[1], the newer one
    EXPECT_TRUE(stored[1].gifHtmlUrl().empty());

    // Again, even offline: the stored link goes without upload or network test.
    advance(3);
    // Forces the network status to unreachable for this scope. The share must still go, with no
    // second upload request.
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    popup->actionShareTimeline();
    idle();
    EXPECT_EQ(outbox().size(), 2u);
    EXPECT_EQ(m_server.requestCount("upload.php"), 1u);
}

// Entered from WeChat, the popup swaps its share bar for the WeChat answer view, aligned to the
// popup's bottom edge, with only the WeChat send button shown. Sending answers the request and the
// popup is dismissed within a second.
TEST_F(ShareStickerPopupViewTests, WeChatEnteredUserAnswersTheRequest) {
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WeChat);
    auto popup = albumPopup(saveStickers(1), 0);
    EXPECT_FALSE(popup->shareButtonView()->superview());
    EXPECT_EQ(popup->shareToWeChatView()->superview().get(), popup.get());
    EXPECT_FALSE(popup->sendWeChatButton()->isHidden());
    EXPECT_TRUE(popup->sendAlipayButton()->isHidden());
    EXPECT_EQ(popup->shareToWeChatView()->frame().origin.y + popup->shareToWeChatView()->frame().size.height,
        popup->frame().size.height);

    popup->actionShareWeChat(popup->sendWeChatButton().get());
    auto sent = outbox();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["exchange"].asString(), "answer");
    advance(1);
    EXPECT_FALSE(PXPopupView::sharedView()->contentView());
}

// In the wallet app, sending passes the GIF back through the wallet scheme. Going back from the
// album opens the scheme again, this time with a reply that does not decode as a
// GetEmotionFromAWResp.
TEST_F(ShareStickerPopupViewTests, WalletAppGetsTheGifOrNothing) {
    std::vector<std::string> opened;
    // Records each URL opened on the wallet scheme instead of leaving the app.
    UIApplication::sharedApplication().registerURLHandler(AWApi::kWalletScheme, [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WalletApp);
    auto records = saveStickers(1);
    // Picked in the album: the wallet app's user chooses a saved sticker.
    auto album = StickerAlbumController::initWithNibName();
    show(album);
    m_host = album;
    ASSERT_EQ(PXAppState::sharedAppState()->awReqType(), 2);
    auto popup = albumPopup(records, 0);
    EXPECT_FALSE(popup->sendAlipayButton()->isHidden());
    EXPECT_TRUE(popup->sendWeChatButton()->isHidden());
    popup->actionSendAlipay();
    album->actionBackAlipay();
    // Unregistered before any ASSERT can return, so the handler is not left holding a reference to
    // the local vector.
    UIApplication::sharedApplication().unregisterURLHandler(AWApi::kWalletScheme);

    ASSERT_EQ(opened.size(), 2u);
    // Takes the text after the first '?'. With no '?', find gives npos, npos + 1 wraps to 0, and
    // the whole URL is used.
    auto payload = [](const std::string& url) { return std::string_view(url).substr(url.find('?') + 1); };
    auto withGif = std::dynamic_pointer_cast<GetEmotionFromAWResp>(
        AWApi::decode(payload(opened[0]), AWApi::responseClasses()));
    ASSERT_TRUE(withGif && withGif->imageObject);
    EXPECT_EQ(withGif->imageObject->mimeType, "image/gif");
    EXPECT_EQ(withGif->imageObject->imageData, *UserStickerManager().gifForUserStickerModel(records[0]));
    EXPECT_FALSE(std::dynamic_pointer_cast<GetEmotionFromAWResp>(
        AWApi::decode(payload(opened[1]), AWApi::responseClasses())));
}

TEST_P(ShareStickerPopupScreens, CampaignShareReachesEveryNetworkAndAsksToFollowOnce) {
    // Stickers made first; then a campaign's camera under the maker, and the campaign's pack
    // with its follow prompt.
    useBuiltArt();
    finishedMaker();
    // Registers the fake camera under the controller name the app looks up, so the maker is seen
    // as pushed from a campaign camera.
    PXAppState::registerViewControllerClass<FakeCameraScreen>("StickerCameraViewController");
    auto camera = std::make_shared<FakeCameraScreen>();
    camera->activity = "301";
    show(camera)->pushViewController(m_host, false);
    idle();
    ASSERT_TRUE(PXAppState::isActivityState());
    auto& activity = ActivityAdManager::sharedActivityAdManager();
    activity.setActivityId("301");
    // Writes a share config with a Weibo user and follow text into the campaign's folder. The
    // follow check reads it and turns true.
    const std::filesystem::path config = activity.activityFilePath() + "activity/share.config";
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << R"({"shareText":{"sinaUserId":"1234","sinaFocusText":"关注活动微博"}})";
    ASSERT_TRUE(activity.needFollowWeibo());

    auto popup = makerPopup(makerSticker(0));
    // With no page control and the bar's content no wider than the popup, all networks fit one
    // page.
    EXPECT_FALSE(popup->pageControl()->superview());
    EXPECT_LE(popup->shareButtonScrollView()->contentSize().width, ShareStickerPopupView::kWidth);
    advance(1);
    showFirstFrames(*popup);
    EXPECT_TRUE(screenMatchesReference(reference("sticker_popup_campaign.png")));
    // Every network's button is on the one page, where a finger reaches it.
    const std::shared_ptr<UIButton> networks[]
        = {popup->shareWeChatButton(), popup->shareTimelineButton(), popup->shareQQButton(),
            popup->shareQzoneButton(), popup->shareWeiboButton(), popup->shareTencentButton()};
    // A hit test at each button's centre must return the button itself: nothing covers it.
    for (const auto& button : networks) {
        const CGRect frame = button->convertRectToView(button->bounds(), nullptr);
        const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
        EXPECT_EQ(button->window()->hitTest(centre, nullptr), button)
            << "button at " << centre.x << ", " << centre.y;
    }
    // Saved, the save slot's longer title stays on its row, shrunk within the popup's inset.
    popup->actionSaveStickerAlbum();
    waitForSaveResult(*popup);
    finishHud();
    EXPECT_TRUE(screenMatchesReference(reference("sticker_popup_campaign_saved.png")));
    auto label = popup->saveStickerAlbumLabel();
    // In this layout the saved title is one line without a break, and its font is not shrunk below
    // the one-line minimum.
    EXPECT_EQ(label->text(), "已存到表情相册");
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_GE(label->effectiveFont()->pointSize(), SharePopupButtons::kMinimumOneLineSize);
    const auto inPopup
        = [&](const UIView& view) { return view.convertRectToView(view.bounds(), popup.get()); };
    const CGRect title = inPopup(*label);
    EXPECT_GE(CGRectGetMinY(title), CGRectGetMaxY(inPopup(*popup->saveStickerAlbumButton())));
    EXPECT_LE(CGRectGetMaxY(title), CGRectGetMinY(inPopup(*popup->shareTencentButton())));
    EXPECT_LE(CGRectGetMaxX(title), ShareStickerPopupView::kWidth - SharePopupButtons::kLabelInset);
    EXPECT_LE(label->textRectForBounds(label->bounds(), 1).size.width, title.size.width);
    const CGRect tencent
        = popup->shareTencentButton()->convertRectToView(popup->shareTencentButton()->bounds(), nullptr);
    // A real tap on the Tencent button's centre. It must be counted once in the click-count file
    // under its key.
    UIApplication::sharedApplication().tap(CGPointMake(CGRectGetMidX(tencent), CGRectGetMidY(tencent)));
    waitForSaveResult(*popup);
    finishHud();
    auto counts = PropertyList::readFile(ClickCount::countDataPath());
    ASSERT_TRUE(counts);
    EXPECT_EQ((*counts)["2220609"].toInteger(), 1);

    // A Sina share ends in the compose screen; back on the maker, the follow prompt shows once.
    popup->shareSuccess(kSharePlatformSina);
    // shareSuccess alone shows no prompt. needShowWindow, called on returning to the maker, shows
    // it once, and the follow flag then turns false.
    EXPECT_TRUE(shownAlerts<ZEPAAlertView>().empty());
    popup->needShowWindow();
    idle();
    auto prompts = shownAlerts<ZEPAAlertView>();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0]->title(), "关注活动微博");
    EXPECT_FALSE(activity.needFollowWeibo());
    prompts[0]->dismissWithClickedButtonIndex(0, false);
    advance(1);
    // A second return shows nothing, since the flag is now false.
    popup->needShowWindow();
    idle();
    EXPECT_TRUE(shownAlerts<ZEPAAlertView>().empty());
    // Clears the campaign id so later tests do not run in campaign state.
    activity.setActivityId("");
}

// The last slot's title (to save, saved, or Tencent Weibo in the album) keeps its size and the
// popup's inset: shrunk to one line, it became tiny and ran up to the popup's edge. Its second
// line starts between words, never inside one ("存到表" "情相册").
TEST_F(ShareStickerPopupViewTests, TheLastSlotsTitleKeepsItsSizeAndClearOfThePopupsEdge) {
    useBuiltArt();
    finishedMaker();
    auto maker = makerPopup(makerSticker(0));
    advance(1);
    auto saved = maker->saveStickerAlbumLabel();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->text(), "存到\n表情相册");
    // Checks the title's text, its 12-point font and two lines. It renders the popup at scale 2
    // and scans the label's rows in pixels. For example, a row from 400 to 430 points scans pixel
    // rows 800 to 859.
    auto checkTitle = [&](ShareStickerPopupView& popup, const std::string& text) {
        SCOPED_TRACE(text);
        auto label = popup.saveStickerAlbumLabel();
        EXPECT_EQ(label->text(), text);
        EXPECT_EQ(label->effectiveFont()->pointSize(), 12);
        EXPECT_EQ(label->numberOfLines(), 2);
        auto picture = ViewRenderer::renderView(popup, 2);
        ASSERT_TRUE(picture);
        const CGRect row = label->convertRectToView(label->bounds(), &popup);
        const auto& pixels = *picture->cgImage();
        // The title's ink: dark pixels in its rows; the rightmost keeps the slot's inset.
        int rightmostInk = -1;
        for (int y = int(row.origin.y * 2); y < int(CGRectGetMaxY(row) * 2); ++y)
            for (int x = 0; x < pixels.width(); ++x)
                if (redOf(pixels.pixelAt(x, y)) < 120) rightmostInk = std::max(rightmostInk, x);
        ASSERT_GT(rightmostInk, 0);
        // The rightmost ink must stay inside the popup's width minus the label inset, doubled for
        // scale 2.
        EXPECT_LE(rightmostInk, int((ShareStickerPopupView::kWidth - SharePopupButtons::kLabelInset) * 2));
        // Two lines stay above the page dots.
        EXPECT_LE(CGRectGetMaxY(row),
            CGRectGetMinY(popup.pageControl()->convertRectToView(popup.pageControl()->bounds(), &popup)));
    };
    checkTitle(*maker, "存到\n表情相册");
    maker->actionSaveStickerAlbum();
    waitForSaveResult(*maker);
    finishHud();
    checkTitle(*maker, "已存到\n表情相册");
    PXPopupView::dismiss();
    advance(1);
    auto album = albumPopup(saveStickers(1), 0);
    // A short advance lets the album popup's layout settle before the title is checked.
    advance(0.3);
    checkTitle(*album, "分享到\n腾讯微博");
}

// Reference screenshots of the maker popup before and after saving, and of an album popup opened
// on its middle sticker. Each preview is frozen on its first frames first, so the pictures compare
// exactly.
TEST_P(ShareStickerPopupScreens, Snapshot) {
    useBuiltArt();
    finishedMaker();
    auto popup = makerPopup(makerSticker(0));
    advance(1);
    showFirstFrames(*popup);
    EXPECT_TRUE(screenMatchesReference(reference("sticker_popup_maker.png")));
    popup->actionSaveStickerAlbum();
    waitForSaveResult(*popup);
    finishHud();
    EXPECT_TRUE(screenMatchesReference(reference("sticker_popup_saved.png")));
    PXPopupView::dismiss();
    advance(1);
    auto album = albumPopup(saveStickers(3), 1);
    advance(0.3);
    showFirstFrames(*album);
    EXPECT_TRUE(screenMatchesReference(reference("sticker_popup_album.png")));
}
