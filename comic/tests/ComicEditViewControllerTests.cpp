/*
 * Drives the comic editor screen on top of the shared comic-screen fixture. Each test pushes the
 * maker, opens an editor on one portrait, then taps views, advances the clock or runs the main run
 * loop. It checks tab state, strip choices, saved records, click statistics, files in the share
 * outbox and the layout on a short screen. Saves end asynchronously, so the helpers wait until
 * isSaving turns false before checking. Tests that change app settings or the screen height put
 * them back as they end.
 */
#include "tests/support/DeathWatchView.h"

#include "ComicScreenTestSupport.h"

#include "comic/ComicPortraitView.h"
#include "creation/ShareComicPopupView.h"
#include "creation/UserComicManager.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/ShareViewController.h"
#include "tests/support/MainQueueRunsFirst.h"
#include "ui/PXPopupView.h"

#include <filesystem>
#include <functional>

namespace {

// Every test starts with the maker pushed, and its comic manager is shared with each editor the
// test opens.
class ComicEditViewControllerTests : public ComicScreenTest {
protected:
    void SetUp() override {
        ComicScreenTest::SetUp();
        m_maker = pushMaker();
        m_manager = m_maker->comicManager();
        // Starting on the first hair lets the strip checks compare against index 0.
        m_manager->setHairSelectedIndex(0);
    }
    // Item and packet form the portrait's index path, so openEditor(1, 1) opens item 1 of packet
    // 1. The one-second advance lets the animated push settle before the test touches the editor.
    std::shared_ptr<ComicEditViewController> openEditor(int item = 0, int packet = 0) {
        auto editor = ComicEditViewController::initWithComicManager(
            m_manager, NSIndexPath::indexPathForItem(item, packet));
        m_navigation->pushViewController(editor, true);
        advance(1);
        return editor;
    }
    void save(ComicEditViewController& editor) {
        editor.save(nullptr);
        // A null sender starts the save. If the save does not end, runUntil returns false and the
        // assertion fails.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor.isSaving(); }));
        // Drains the work that the end of the save queued, such as popup updates and sends, before
        // the caller checks.
        RunLoop::main().runUntilIdle();
    }

    /// WeChat and QQ registered and installed, from fresh settings (the test reloads them as it
    /// ends).
    static void installWeChatAndQQ() {
        // Reloading first means the overrides below start from fresh settings and not from an
        // earlier test's.
        AppSettings::reload();
        WXApi::registerApp("wxtest");
        AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
        AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
        AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
    }

    /// How many messages went to an app.
    static int sentTo(const std::string& app) {
        int count = 0;
        std::error_code error;
        // With the error_code overload, a missing outbox folder ends the loop at once instead of
        // throwing, so the count is zero.
        for (const auto& entry : std::filesystem::directory_iterator(SDKOutbox::folder(), error))
            if (entry.path().extension() == ".json"
                && entry.path().filename().string().find(app) != std::string::npos)
                ++count;
        return count;
    }

    std::shared_ptr<ComicMakerViewController> m_maker;
    ComicManagerPtr m_manager;
};

} // namespace

TEST_F(ComicEditViewControllerTests, TheTabFollowsThePreferenceAndTheBadgeIsSeenOnce) {
    auto editor = openEditor();
    EXPECT_EQ(editor->comicHairTabBarView()->alpha(), 1);
    EXPECT_EQ(editor->comicFeatureTabBarView()->alpha(), 0);
    EXPECT_FALSE(editor->hairTabButton()->isEnabled());
    EXPECT_TRUE(editor->featureTabButton()->isEnabled());
    EXPECT_FALSE(editor->tabbarNewTipsImageView()->isHidden());

    // Tapping the feature tab stores mode 1 as the preference and clears the new-feature badge
    // flag.
    UIApplication::sharedApplication().tapView(*editor->featureTabButton());
    advance(0.5);
    EXPECT_EQ(SettingManager::sharedManager()->comicEditTabBarMode(), 1);
    EXPECT_EQ(editor->comicFeatureTabBarView()->alpha(), 1);
    EXPECT_EQ(editor->comicHairTabBarView()->alpha(), 0);
    EXPECT_TRUE(editor->hairTabButton()->isEnabled());
    EXPECT_FALSE(editor->featureTabButton()->isEnabled());
    EXPECT_TRUE(editor->tabbarNewTipsImageView()->isHidden());
    EXPECT_FALSE(SettingManager::sharedManager()->newTipOfComicFeature());

    // The next editor of this visit opens on the feature tab, without the badge.
    editor->actionBack();
    advance(1);
    // A second editor on another item shows that the tab and the badge come from the stored
    // preference, not from the first editor.
    auto next = openEditor(1);
    EXPECT_EQ(next->comicFeatureTabBarView()->alpha(), 1);
    EXPECT_FALSE(next->featureTabButton()->isEnabled());
    EXPECT_TRUE(next->tabbarNewTipsImageView()->isHidden());
    UIApplication::sharedApplication().tapView(*next->hairTabButton());
    advance(0.5);
    EXPECT_EQ(SettingManager::sharedManager()->comicEditTabBarMode(), 0);
    EXPECT_EQ(next->comicHairTabBarView()->alpha(), 1);
}

TEST_F(ComicEditViewControllerTests, ChoosingInAStripChangesTheSharedChoiceAndTheLook) {
    auto editor = openEditor();
    auto portrait = editor->comicPortrait();
    auto view = editor->comicPortraitView();
    auto hairStrip = editor->comicHairCollectionView();
    EXPECT_EQ(hairStrip->numberOfItemsInSection(0), int(m_manager->hairImageArray().size()));
    EXPECT_EQ(editor->comicFeatureCollectionView()->numberOfItemsInSection(0),
        int(m_manager->featureImageArray().size()));
    EXPECT_EQ(view->comicHairImage(), m_manager->hairImageArray()[0]);
    EXPECT_EQ(view->comicFeatureImage(), m_manager->featureImageArray()[0]);

    // The hair already chosen changes nothing.
    portrait->setIsSaved(true);
    UIApplication::sharedApplication().tapView(
        *hairStrip->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0)));
    EXPECT_TRUE(portrait->isSaved());

    auto cell = hairStrip->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(2, 0));
    ASSERT_TRUE(cell);
    UIApplication::sharedApplication().tapView(*cell);
    EXPECT_FALSE(portrait->isSaved());
    EXPECT_EQ(m_manager->hairSelectedIndex(), 2);
    EXPECT_EQ(view->comicHairImage(), m_manager->hairImageArray()[2]);
    // The wait lets the selection highlight slide under the tapped cell before its x position is
    // compared.
    advance(0.4);
    EXPECT_EQ(editor->comicHairSelectedImageView()->frame().origin.x, cell->frame().origin.x);

    UIApplication::sharedApplication().tapView(*editor->featureTabButton());
    advance(0.5);
    auto featureStrip = editor->comicFeatureCollectionView();
    UIApplication::sharedApplication().tapView(
        *featureStrip->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(3, 0)));
    EXPECT_EQ(m_manager->featureSelectedIndex(), 3);
    EXPECT_EQ(view->comicFeatureImage(), m_manager->featureImageArray()[3]);
    EXPECT_EQ(m_manager->hairSelectedIndex(), 2); // the hidden strip took nothing
}

TEST_F(ComicEditViewControllerTests, SaveCountsTheHairAndFeatureAsTwoDigitIds) {
    auto editor = openEditor();
    struct Case {
        int hair;
        int feature;
        const char* hairId;
        const char* featureId;
    };
    // The last two digits of each id are the index plus one. For example, hair 7 gives "08" and
    // feature 11 gives "12", while index 0 gives "01".
    const Case cases[] {
        {0, 11, "2220100201", "2220100312"},
        {7, 0, "2220100208", "2220100301"},
    };
    for (const auto& c : cases) {
        m_manager->setHairSelectedIndex(c.hair);
        m_manager->setFeatureSelectedIndex(c.feature);
        // Counts are compared before and after, so clicks left by earlier tests do not matter.
        const int64_t hairBefore = clickCount(c.hairId);
        const int64_t featureBefore = clickCount(c.featureId);
        editor->saveDoneStatistical();
        EXPECT_EQ(clickCount(c.hairId), hairBefore + 1) << c.hairId;
        EXPECT_EQ(clickCount(c.featureId), featureBefore + 1) << c.featureId;
    }
}

TEST_F(ComicEditViewControllerTests, ARecordDeletedMeanwhileIsSavedAgainAndThePopupHearsOfEachSave) {
    auto editor = openEditor(1, 1);
    // Opens the share popup. Its saved flag stays hidden until a save completes.
    editor->actionSaveOrShare();
    auto popup = editor->shareComicPopupView();
    ASSERT_TRUE(popup);
    auto finished = [&] { return !popup->savedFlagImageView()->isHidden(); };
    EXPECT_FALSE(finished());
    save(*editor);
    UserComicManager store;
    auto records = store.findUserComicModel();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].resourceName(), "comic_portrait_work_02");
    EXPECT_TRUE(finished());
    // notSave comes before the unchanged save, so the flag checked next is set by that save.
    popup->notSave();
    save(*editor); // unchanged: the same record
    EXPECT_EQ(store.findUserComicModel().size(), 1u);
    EXPECT_TRUE(finished());

    // The record is deleted behind the editor's back, then the wall clock moves on before the next
    // save. That save must write a new record whose key matches the portrait's.
    ASSERT_TRUE(store.deleteUserComicManager(records[0]));
    m_clock->setWallNow(m_clock->wallNow() + 2);
    save(*editor);
    records = store.findUserComicModel();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(*editor->comicPortrait()->key(), records[0].key());

    // Opening the popup again shows the saved state of a saved look; a new popup replaces it.
    popup->actionClose();
    advance(3); // the saved message has gone
    // Tapping save on an unchanged, already saved look opens a new popup in its saved state and
    // starts no save.
    UIApplication::sharedApplication().tapView(*editor->saveButton());
    ASSERT_TRUE(editor->shareComicPopupView());
    EXPECT_NE(editor->shareComicPopupView(), popup);
    EXPECT_FALSE(editor->shareComicPopupView()->savedFlagImageView()->isHidden());
    EXPECT_FALSE(editor->isSaving());
}

// The save holds the screen to its end; the worker that drew the portrait used to hold it last.
// The check is the kit's: a screen let go on a worker ends the program, failing the whole run.
TEST_F(ComicEditViewControllerTests, LeavingWhileTheSaveIsDrawnKeepsItAndLetsTheScreenGoOnTheMainThread) {
    auto editor = openEditor(1, 1);
    // Waiting for the artwork means the save has loaded artwork to draw.
    waitForArtwork(*editor->view());
    // Watches the view's destruction, so the test can wait until the screen is really released.
    auto died = DeathWatchView::watch(*editor->view());
    MainQueueRunsFirst mainFirst;
    editor->save(nullptr);
    m_navigation->popViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
    // Drops the test's own reference, so the editor's lifetime depends on the pop and the running
    // save.
    editor.reset();
    ASSERT_TRUE(mainFirst.runUntil([&] { return died->died.load(); }));
    ASSERT_EQ(UserComicManager().findUserComicModel().size(), 1u) << "the save is kept";
}

TEST_F(ComicEditViewControllerTests, ShortScreenKeepsThePortraitAndBothStripsOnScreen) {
    // The window is rebuilt after the height changes, so the maker and editor lay out for a
    // 480-point screen.
    m_navigation->popToRootViewControllerAnimated(false);
    UIScreen::setMainScreenHeight(480);
    m_window = UIWindow::create(UIScreen::mainScreen().bounds());
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    auto maker = pushMaker();
    waitForArtwork(*maker->view());
    const CGRect page = maker->comicCollectionView()->frame();
    for (const auto& cell : maker->comicCollectionView()->visibleCells())
        EXPECT_LE(CGRectGetMaxY(cell->frame()), page.size.height) << "a portrait runs off the page";
    snapshot("comic_maker-480.png");
    auto editor = ComicEditViewController::initWithComicManager(
        maker->comicManager(), NSIndexPath::indexPathForItem(0, 1));
    m_navigation->pushViewController(editor, true);
    advance(1);
    waitForArtwork(*editor->view());
    // The portrait must sit above the tab buttons and keep the 640 x 853 canvas ratio. The hair
    // strip must end exactly at the bottom of the screen.
    auto portrait = editor->comicPortraitView()->frame();
    EXPECT_LE(CGRectGetMaxY(portrait), editor->hairTabButton()->frame().origin.y);
    EXPECT_NEAR(portrait.size.width / portrait.size.height, 640.0 / 853, 1e-3);
    EXPECT_EQ(CGRectGetMaxY(editor->comicHairTabBarView()->frame()), 480);
    snapshot("comic_editor-480.png");
    editor->actionSaveOrShare();
    ASSERT_TRUE(editor->shareComicPopupView());
    advance(1);
    snapshot("comic_editor_popup-480.png");
    editor->shareComicPopupView()->actionClose();
    advance(1);
    // Restores the default height for the tests that follow.
    UIScreen::setMainScreenHeight(568);
}

TEST_F(ComicEditViewControllerTests, ThePopupsSendButtonsSaveThenSendFromTheEditor) {
    installWeChatAndQQ();
    auto editor = openEditor();
    editor->actionSaveOrShare();
    auto popup = editor->shareComicPopupView();
    ASSERT_TRUE(popup);
    auto settle = [&] {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor->isSaving(); }));
        RunLoop::main().runUntilIdle();
    };
    // Unsaved: the first send saves the comic, then sends it; one asked during the save goes
    // out with it, and one tapped while the saved notice shows reuses the record.
    UIApplication::sharedApplication().tapView(*popup->timeLineButton());
    ASSERT_TRUE(editor->isSaving());
    popup->actionShareWechat(); // under the save's HUD, which holds touches off
    settle();
    // Two WeChat files: the timeline send and the one queued during the save both go out once the
    // save ends. They are counted together because both file names contain "wechat".
    EXPECT_EQ(sentTo("wechat"), 2);
    EXPECT_EQ(UserComicManager().findUserComicModel().size(), 1u);
    // The saved notice still shows, so the QQ tap below reuses the existing record and the record
    // count stays at one.
    ASSERT_EQ(ProgressHUD::sharedView()->status(), ComicEditViewController::kSavedText);
    UIApplication::sharedApplication().tapView(*popup->qqButton());
    settle();
    EXPECT_EQ(sentTo("qq"), 1);
    EXPECT_EQ(UserComicManager().findUserComicModel().size(), 1u);
    AppSettings::reload();
}

// Sends that wait for the save go with the popup that asked: closed during the save (by ✕, or
// by the presenter as another app's request closes it), it sends nothing, and the save is kept.
TEST_F(ComicEditViewControllerTests, SendsWaitingForTheSaveGoWithTheirPopup) {
    installWeChatAndQQ();
    const struct Case {
        const char* name;
        std::function<void(ShareComicPopupView&)> close;
    } cases[] = {
        // The save's HUD holds touches off: as a tap on ✕ would.
        {"✕", [](ShareComicPopupView& popup) { popup.actionClose(); }},
        {"another app's request", [](ShareComicPopupView&) { PXPopupView::dismiss(); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case opens a different item, so each case's save adds its own record. That gives i
        // + 1 records after case i.
        auto editor = openEditor(int(i));
        editor->actionSaveOrShare();
        auto popup = editor->shareComicPopupView();
        ASSERT_TRUE(popup);
        UIApplication::sharedApplication().tapView(*popup->weChatButton());
        ASSERT_TRUE(editor->isSaving());
        popup->actionShareQQ(); // under the save's HUD, which holds touches off
        c.close(*popup);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor->isSaving(); }));
        RunLoop::main().runUntilIdle();
        // Five seconds pass so that any delayed send would have reached the outbox before the
        // empty checks.
        advance(5);
        EXPECT_EQ(sentTo("wechat"), 0);
        EXPECT_EQ(sentTo("qq"), 0);
        EXPECT_EQ(UserComicManager().findUserComicModel().size(), i + 1) << "the save is kept";
        // Pops the editor so the next case opens its own editor on the maker.
        m_navigation->popViewControllerAnimated(false);
        advance(1);
    }
    AppSettings::reload();
}

TEST_F(ComicEditViewControllerTests, AComposeScreenOverTheMakerOrEditorCountsAsAComicShare) {
    // Pushes a Sina compose screen over the given screen, reads the share origin it worked out,
    // then pops it again.
    auto composeOver = [&](const std::shared_ptr<UIViewController>& below) {
        EXPECT_EQ(m_navigation->topViewController(), below);
        auto compose = std::make_shared<ShareViewController>();
        compose->setShareClientType(kShareClientTypeSina);
        m_navigation->pushViewController(compose, false);
        advance(1);
        const ShareOrigin origin = compose->shareOrigin();
        m_navigation->popViewControllerAnimated(false);
        advance(1);
        return origin;
    };
    EXPECT_EQ(composeOver(m_maker), ShareOrigin::Comic);
    auto editor = openEditor();
    EXPECT_EQ(composeOver(editor), ShareOrigin::Comic);

    // A Weibo post from the editor's popup opens the compose screen over the editor.
    Reachability::setOverride(ReachabilityStatus::ViaWiFi);
    ShareViewController::registerWithShareFacade();
    editor->actionSaveOrShare();
    ASSERT_TRUE(editor->shareComicPopupView());
    editor->shareComicPopupView()->actionShareWeibo();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !editor->isSaving(); }));
    advance(1);
    auto compose = std::dynamic_pointer_cast<ShareViewController>(m_navigation->topViewController());
    // The factories and the reachability override are reset before the assertions. A failing
    // ASSERT returns early and would otherwise leave them set for later tests.
    PXShareDataSourceManager::setComposeScreenFactory({});
    PXShareDataSourceManager::setLoginScreenFactory({});
    Reachability::setOverride(std::nullopt);
    ASSERT_TRUE(compose) << "the Weibo post opened no compose screen";
    EXPECT_EQ(compose->shareOrigin(), ShareOrigin::Comic);
    // The compose screen must carry a non-empty GIF image from the editor.
    EXPECT_TRUE(compose->gifImage() && !compose->gifImage()->empty());
}
