/*
 * Tests of the home screen, run through a fixture that launches the app, moves a fake clock with
 * advance() or m_clock, and drains the main run loop; fixture servers answer the push, feedback
 * and content routes. They cover: when the blocks appear relative to the cover notice and the
 * welcome pages; what each block opens and counts; when kept feedback is sent again, by answer
 * status; keyboard editing on the feedback screen; badge sizes; partial redraws; the easter egg;
 * the cross-promotion alert; and clamping of the stored run count. Most tests store the welcome
 * version before launch(). Table-driven tests call TearDown() then SetUp() for each case so no
 * state carries over.
 */
#include "kit/render/tests/SDLKeyEvents.h"

#include "app/tests/AppTestFixture.h"

#include "Utilities/NSString+Codec.h"
#include "Utilities/SettingManager.h"
#include "app/HomeAdvertButton.h"
#include "app/HomeBlockButton.h"
#include "content/AdShowView.h"
#include "content/AdWebViewController.h"
#include "content/ContentServer.h"
#include "content/PXAdSystem.h"
#include "content/PXDefaultView.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/net/HttpClient.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIPasteboard.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextSelectionView.h"
#include "kit/uikit/UITextView.h"
#include "services/FeedbackViewController.h"
#include "services/NetworkCheck.h"
#include "services/PXSendFeedback.h"
#include "services/SettingViewController.h"
#include "sharing/TimelineShareContent.h"
#include "ui/PXWebViewController.h"
#include "ui/ZEPAAlertView.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/VisibleViews.h"

#include <algorithm>
#include <climits>
#include <filesystem>

namespace {

// Adds two helpers to AppTestFixture: one brings the app to a held feedback send, the other reads
// which home blocks are hidden.
class HomeViewControllerTests : public AppTestFixture {
protected:
    /// Feedback kept offline earlier, sent by the home as it shows online to a server that holds
    /// its answer until `gate` opens; back once the request is under way.
    void launchWhileKeptFeedbackIsHeld(
        const std::shared_ptr<FixtureGate>& gate, std::shared_ptr<AppDelegate>& delegate) {
        // The home screen only sends kept feedback while it sees the network as up.
        m_online = true;
        auto answer = FixtureResponse::text("ok");
        // The gate makes the fixture server hold this answer, so the send stays in flight until
        // the caller opens it.
        answer.gate = gate;
        m_pushServer.addRoute("/feedback_iphone.php", answer);
        // The sender reads its base URL from this defaults key, which points it at the fixture
        // server rather than a real one.
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_pushServer.baseUrl()), PXSendFeedback::kServerBaseUrlKey);
        // Stores one pending feedback; needSendFeedback() reports it until a send clears it.
        PXSendFeedback::create()->saveFeedback("好用", "", "意见反馈");
        // A stored version of "1.2.0" means no welcome pages, as the WelcomeVersions cases show,
        // so the home reaches its send path directly.
        setWelcomeVersion("1.2.0");
        delegate = launch();
        advance(2);
        // A later launch may open with the promotion alert; closing it lets the home finish
        // appearing.
        if (auto promotion = home(*delegate)->promotionAlert()) {
            promotion->dismiss();
            advance(1);
        }
        // runUntil gives up after 10 s. A failed ASSERT here only returns from this helper, so
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop the test.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }, 10.0));
    }

    // Returns isHidden for each block in screen order. Callers compare against five-element
    // vectors, so they rely on the home having five blocks.
    std::vector<bool> hiddenBlocks(const HomeViewController& screen) {
        std::vector<bool> hidden;
        for (const auto& block : screen.blocks())
            hidden.push_back(block->isHidden());
        return hidden;
    }
};

TEST_F(HomeViewControllerTests, BlocksWaitForTheCoverThenPopInOneTenthApart) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    auto screen = home(*delegate);
    // Before the cover notice arrives, all five blocks start hidden.
    EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, true));
    EXPECT_FALSE(screen->isDefaultViewShowed());

    // The cover fades for 0.5 s, then the animation starts.
    for (int i = 0; i < 200 && !screen->isDefaultViewShowed(); ++i) {
        m_clock->advance(0.01);
        RunLoop::main().runUntilIdle();
    }
    EXPECT_TRUE(screen->isDefaultViewShowed());
    EXPECT_TRUE(HomeViewController::hasEntryAnimationStarted());
    EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, true));
    EXPECT_EQ(screen->buttonTipImageView()->alpha(), 0);
    // Each kBlockStep reveals exactly one more block, in order. For example, after step 3 the
    // expected vector is {false, false, false, true, true}.
    for (int shown = 1; shown <= 5; ++shown) {
        m_clock->advance(HomeViewController::kBlockStep);
        RunLoop::main().runUntilIdle();
        std::vector<bool> expected(5, true);
        for (int i = 0; i < shown; ++i)
            expected[size_t(i)] = false;
        EXPECT_EQ(hiddenBlocks(*screen), expected) << "after step " << shown;
    }
    // The tip image fades in within 0.3 s after the last block appears.
    advance(0.3);
    EXPECT_EQ(screen->buttonTipImageView()->alpha(), 1);
    // Not the first boot: the push-and-update check ran at the end of the animation.
    EXPECT_EQ(pushChecks(), 1);

    // A second cover notice changes nothing.
    NSNotificationCenter::defaultCenter().postNotificationName(PXDefaultView_isHidden);
    advance(1);
    EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, false));
}

TEST_F(HomeViewControllerTests, AHomeScreenMadeAfterTheCoverShowsItsBlocksAtOnce) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    // A screen built after the cover has finished sees isDefaultViewShowed() at once and skips the
    // pop-in, so one second is enough for all five blocks to show.
    auto fresh = HomeViewController::initWithNibName("HomeViewController");
    auto navigation = UINavigationController::create(fresh);
    delegate->window()->setRootViewController(navigation);
    advance(1);
    EXPECT_TRUE(fresh->isDefaultViewShowed());
    EXPECT_EQ(hiddenBlocks(*fresh), std::vector<bool>(5, false));
}

TEST_F(HomeViewControllerTests, APushMessageFromTheServerShowsOnTheHomeScreenAndOpensItsPageThere) {
    // The server offers one push message whose first button opens its url in the app's web
    // browser.
    m_pushServer.addRoute(
        "/push/rediv.json", FixtureResponse::json(R"({"pushdata":[{"id":5,"title":"新表情","content":"快来看",
            "button":["去看看","算了"],"open_type":1,"url":"https://news.example/5"}]})"));
    setWelcomeVersion("1.2.0");
    // A stored run count of 1 makes this launch not the first boot, so the push check runs at the
    // end of the animation.
    NSUserDefaults::standardUserDefaults()->setInteger(1, "AppRunNumber"); // not the first boot
    auto delegate = launch();
    auto screen = home(*delegate);
    advance(2);
    ASSERT_EQ(pushChecks(), 1u);
    // The alert comes a little after the check, so the test waits half a second more.
    advance(0.5);
    auto alert = PXPushAndUpdateController::shareController().alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "新表情");
    alert->clickedButtonAtIndex(0);
    advance(1);
    // The page opens as a presented navigation controller with a PXWebViewController on top.
    auto page = std::dynamic_pointer_cast<UINavigationController>(
        delegate->navigationController()->presentedViewController());
    ASSERT_TRUE(page);
    EXPECT_TRUE(std::dynamic_pointer_cast<PXWebViewController>(page->topViewController()));
}

TEST_F(HomeViewControllerTests, WelcomeVersions) {
    // Each row gives the stored welcome version, whether the welcome overlay shows, and whether
    // the launch counts as a first boot.
    struct Case {
        const char* stored; // nullptr: missing
        bool overlay;
        bool firstBoot;
    };
    // The "1.10.0" row expects no overlay. A character-by-character comparison would order it
    // before "1.2.0", so this row pins a comparison by numeric components.
    for (const Case& c : {Case {nullptr, true, true}, Case {"1.1.0", true, false},
             Case {"1.2.0", false, false}, Case {"1.10.0", false, false}}) {
        // Restarts the fixture and gives each case its own home directory and fresh defaults, so
        // one case's stored version never reaches the next.
        TearDown();
        SetUp();
        TempDir caseHome;
        Sandbox::setHome(caseHome.path());
        NSUserDefaults::resetStandardUserDefaults();
        // Leaving the value unset gives the missing case.
        if (c.stored) setWelcomeVersion(c.stored);
        auto screen = home(*launch());
        advance(2);
        EXPECT_EQ(bool(screen->welcomeViewController()), c.overlay) << (c.stored ? c.stored : "missing");
        EXPECT_EQ(screen->isFirstBoot(), c.firstBoot) << (c.stored ? c.stored : "missing");
        if (!c.overlay) continue;
        // The overlay keeps the blocks hidden and the flash off; its end plays the animation.
        EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, true));
        EXPECT_FALSE(screen->isButtonFlash());
        // actionStart ends the welcome pages; their end plays the entry animation that the overlay
        // held back.
        screen->welcomeViewController()->actionStart();
        advance(1); // the last page fades out before the pages end
        EXPECT_FALSE(screen->welcomeViewController());
        advance(1);
        EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, false));
        // Once the pages end, the current version is recorded, so they won't show again.
        EXPECT_EQ(SettingManager::sharedManager()->versionOfWelcomeHadShow(), "1.2.0");
        // A first boot skips the push-and-update check at the end of the animation.
        EXPECT_EQ(pushChecks(), c.firstBoot ? 0 : 1);
    }
}

TEST_F(HomeViewControllerTests, WelcomePagesEndingAfterAnotherScreenPlayedTheAnimationShowTheBlocks) {
    setWelcomeVersion("1.1.0");
    auto delegate = launch();
    advance(2);
    auto first = home(*delegate);
    ASSERT_TRUE(first->welcomeViewController());

    // A fresh home screen at the root (as the push handling builds one) ends its own pages first
    // and plays the once-per-process animation.
    auto fresh = HomeViewController::initWithNibName("HomeViewController");
    // Making the fresh screen the window's root lets it appear and show its own welcome pages.
    delegate->window()->setRootViewController(UINavigationController::create(fresh));
    advance(1);
    ASSERT_TRUE(fresh->welcomeViewController());
    fresh->welcomeViewController()->actionStart();
    advance(2);
    EXPECT_EQ(hiddenBlocks(*fresh), std::vector<bool>(5, false));

    // Back on the first screen, its pages end with the animation spent: its blocks still show.
    delegate->window()->setRootViewController(delegate->navigationController());
    advance(1);
    // While its pages are still up, the first screen keeps its blocks hidden even though the
    // animation has already played elsewhere.
    EXPECT_EQ(hiddenBlocks(*first), std::vector<bool>(5, true));
    first->welcomeViewController()->actionStart();
    advance(2);
    EXPECT_EQ(hiddenBlocks(*first), std::vector<bool>(5, false));
}

TEST_F(HomeViewControllerTests, BlocksCountTheirClickAndPushTheirScreen) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto screen = home(*delegate);
    auto nav = delegate->navigationController();
    auto& app = UIApplication::sharedApplication();
    // The sticker camera tile starts with its new tip, and opening the camera clears it.
    EXPECT_TRUE(SettingManager::sharedManager()->newTipOfStickerCameraButton());

    app.tapView(*screen->stickerCameraButton());
    advance(1);
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav->topViewController());
    ASSERT_TRUE(camera);
    // The two camera tiles open the same controller in different modes: 1 for the sticker tile and
    // 2 for the comic tile.
    EXPECT_EQ(camera->cameraMode(), 1);
    EXPECT_FALSE(SettingManager::sharedManager()->newTipOfStickerCameraButton());
    // Each screen is popped without animation so that the next tap lands on the home screen.
    nav->popViewControllerAnimated(false);
    advance(1);

    app.tapView(*screen->comicCameraButton());
    advance(1);
    camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav->topViewController());
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->cameraMode(), 2);
    nav->popViewControllerAnimated(false);
    advance(1);

    app.tapView(*screen->albumButton());
    advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(nav->topViewController()));
    nav->popViewControllerAnimated(false);
    advance(1);

    app.tapView(*screen->settingButton());
    advance(1);
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingViewController>(nav->topViewController()));
    nav->popViewControllerAnimated(false);
    advance(1);

    app.tapView(*screen->adButton()); // offline: the tips record opens its bundled page in the ad browser
    advance(1);
    // The ad browser is presented over the navigation stack, so the home stays on top of the
    // stack.
    EXPECT_EQ(nav->topViewController(), screen);
    auto browser = std::dynamic_pointer_cast<AdWebViewController>(nav->presentedViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->adDict()["id"].asString(), PXAdSystem::kTipsAdId);
    browser->onBack();
    advance(1);
    EXPECT_FALSE(nav->presentedViewController());

    // Each of the four pushing blocks recorded exactly one click under its own id.
    for (const char* id : {"22201", "22202", "22203", "22204"})
        EXPECT_EQ(clickCount(id), 1) << id;
    // Back on the home screen after the animation: every appearance runs the check.
    EXPECT_GE(pushChecks(), 1);
    EXPECT_EQ(screen->adButton()->adShowView()->position(), 6); // offline: the tips page
}

using HomeViewControllerScreenTests = OnBothScreens<HomeViewControllerTests>;
INSTANTIATE_TEST_SUITE_P(BothScreens, HomeViewControllerScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(HomeViewControllerScreenTests, TheTileBadgeStaysAboveTheStickerTileThroughATouch) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto screen = home(*delegate);
    auto& app = UIApplication::sharedApplication();
    auto tip = screen->buttonTipImageView();
    auto sticker = screen->stickerCameraButton();
    ASSERT_TRUE(tip && sticker);
    // The badge and the tile overlap; without that, their stacking order would make no visible
    // difference.
    ASSERT_FALSE(CGRectIsEmpty(CGRectIntersection(tip->frame(), sticker->frame())));
    // A later index among the superview's subviews draws on top. A view that isn't found gets
    // index size(), which also counts as on top.
    const auto above = [&] {
        const auto& views = tip->superview()->subviews();
        const auto at = [&](const UIView* view) {
            return std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.get() == view; })
                - views.begin();
        };
        return at(tip.get()) > at(sticker.get());
    };
    EXPECT_TRUE(above());
    // Converts a point inside the tile to window coordinates (a null target view), where the
    // touches are sent.
    const CGPoint centre = sticker->convertPointToView(CGPointMake(90, 90), nullptr);
    app.touchDown(centre);
    // Holding the touch for 0.1 s is where a pressed tile could be raised above its badge.
    advance(0.1);
    EXPECT_TRUE(above()) << "held";
    app.touchUp(centre);
    advance(1);
    // The touch-up opened the camera; popping it brings the home back, so the order can be checked
    // again.
    delegate->navigationController()->popViewControllerAnimated(false);
    advance(1);
    EXPECT_TRUE(above()) << "back from the camera";
    // The reference picture is chosen per screen height.
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("home_after_sticker_camera.png")));
}

TEST_F(HomeViewControllerTests, SettingsTipsRowOpensTheTipsRecordInTheAdBrowser) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto screen = home(*delegate);
    auto nav = delegate->navigationController();
    UIApplication::sharedApplication().tapView(*screen->settingButton());
    advance(1);
    auto settings = std::dynamic_pointer_cast<SettingViewController>(nav->topViewController());
    ASSERT_TRUE(settings);
    // Locates the tips row by its kind, not by a fixed index path, and selects it the way a tap
    // would.
    auto row = settings->indexPathOfType(SettingViewController::kRowTips);
    ASSERT_TRUE(row);
    settings->tableViewDidSelectRowAtIndexPath(*settings->tableView(), *row);
    advance(1);

    auto browser = std::dynamic_pointer_cast<AdWebViewController>(nav->presentedViewController());
    ASSERT_TRUE(browser) << "the tips row opened no ad browser";
    EXPECT_EQ(browser->adDict()["id"].asString(), PXAdSystem::kTipsAdId);
    // The page's camera link goes through the home screen, as it does from the tile.
    EXPECT_EQ(browser->delegate(), std::static_pointer_cast<AdWebViewControllerDelegate>(screen));
    browser->onBack();
    advance(1);
    EXPECT_FALSE(nav->presentedViewController());
}

TEST_F(HomeViewControllerTests, KeptFeedbackTheServerRefusedIsNotSentAgainAndOneItFailedToTakeIs) {
    enum class Kept { Sent, Refused, ForAnotherTry };
    // Builds an answer with body "no", the given status and optional headers.
    const auto answer = [](int status, std::vector<std::pair<std::string, std::string>> headers = {}) {
        auto response = FixtureResponse::text("no", status);
        response.headers = std::move(headers);
        return response;
    };
    // How the setting writes the server; the HTTP layer sends the last three another way, with
    // no redirect.
    enum class Address { Plain, UpperScheme, FullWidthHost, DotDot };
    // Plain falls out of the switch to the ordinary base URL; the other kinds return their
    // respelled forms.
    const auto baseUrl = [this](Address address) {
        switch (address) {
        case Address::Plain:
            break;
        case Address::UpperScheme:
            return m_pushServer.baseUrlWithUpperCaseScheme();
        case Address::FullWidthHost:
            return m_pushServer.baseUrlWithFullWidthHost();
        case Address::DotDot:
            return m_pushServer.baseUrlWithDotSegment();
        }
        return m_pushServer.baseUrl();
    };
    // Sent and Refused both end with the feedback cleared after a single request. ForAnotherTry
    // keeps it, and it is sent again the next time the home appears.
    const struct {
        const char* what;
        FixtureResponse response;
        Kept kept;
        Address address {Address::Plain};
    } cases[] = {
        {"200", answer(200), Kept::Sent},
        {"302 to a 200", answer(302, {{"Location", "/took"}}), Kept::Sent},
        {"404", answer(404), Kept::Refused},
        {"400", answer(400), Kept::Refused},
        {"503", answer(503), Kept::ForAnotherTry},
        {"408", answer(408), Kept::ForAnotherTry},
        {"429 with a Retry-After", answer(429, {{"Retry-After", "3600"}}), Kept::ForAnotherTry},
        {"429 without one", answer(429), Kept::ForAnotherTry},
        {"301 without a Location", answer(301), Kept::ForAnotherTry},
        {"304", answer(304), Kept::ForAnotherTry},
        {"302 to a 404", answer(302, {{"Location", "/gone"}}), Kept::ForAnotherTry},
        {"404 at HTTP://", answer(404), Kept::Refused, Address::UpperScheme},
        {"404 at a full-width host", answer(404), Kept::Refused, Address::FullWidthHost},
        {"404 with .. in the path", answer(404), Kept::Refused, Address::DotDot},
        {"503 at HTTP://", answer(503), Kept::ForAnotherTry, Address::UpperScheme},
        {"302 to a 404 at HTTP://", answer(302, {{"Location", "/gone"}}), Kept::ForAnotherTry,
            Address::UpperScheme},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over with fresh fixture state and its own answer for the feedback
        // route.
        TearDown();
        SetUp();
        m_online = true;
        m_pushServer.addRoute("/feedback_iphone.php", c.response);
        // This is the redirect target that answers "ok".
        m_pushServer.addRoute("/took", FixtureResponse::text("ok"));
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(Value(baseUrl(c.address)), PXSendFeedback::kServerBaseUrlKey);
        // Written offline earlier: the home screen sends it once it shows online.
        PXSendFeedback::create()->saveFeedback("好用", "", "意见反馈");
        setWelcomeVersion("1.2.0");
        auto delegate = launch();
        advance(2);
        // A later run on the home may open with the partner apps' promotion; a person closes it.
        if (auto promotion = home(*delegate)->promotionAlert()) {
            promotion->dismiss();
            advance(1);
        }
        const auto sends = [&] { return m_pushServer.requestCount("/feedback_iphone.php"); };
        // Waits for the first request, up to 10 s.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return sends() == 1; }, 10.0));
        // Only Sent and Refused clear the kept feedback; ForAnotherTry must leave it in place.
        if (c.kept != Kept::ForAnotherTry) {
            ASSERT_TRUE(
                RunLoop::main().runUntil([&] { return !PXSendFeedback::create()->needSendFeedback(); }, 10.0))
                << "a sent or refused feedback is kept";
        }

        // The home screen shows again: only feedback worth another try goes again.
        auto& app = UIApplication::sharedApplication();
        // Pushing settings and popping back makes the home appear again, which is when kept
        // feedback is sent.
        app.tapView(*home(*delegate)->settingButton());
        advance(1);
        // Two controllers on the stack confirm that the settings screen really was pushed, so the
        // pop returns to the home.
        ASSERT_EQ(delegate->navigationController()->viewControllers().size(), 2u);
        delegate->navigationController()->popViewControllerAnimated(false);
        advance(1);
        const bool kept = c.kept == Kept::ForAnotherTry;
        if (kept) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return sends() == 2; }, 10.0));
        }
        // Draining the loop gives any unexpected extra send time to reach the server before the
        // count is checked.
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(sends(), kept ? 2u : 1u);
        EXPECT_EQ(PXSendFeedback::create()->needSendFeedback(), kept);
    }
}

// The home screen sends kept feedback as it shows. Shown again while that request is under way
// (the server may have read it already), it sends nothing more.
TEST_F(HomeViewControllerTests, KeptFeedbackGoesOnceWhenTheHomeShowsAgainDuringItsSend) {
    // Both tests below hold the first feedback answer on this gate.
    auto gate = std::make_shared<FixtureGate>();
    std::shared_ptr<AppDelegate> delegate;
    ASSERT_NO_FATAL_FAILURE(launchWhileKeptFeedbackIsHeld(gate, delegate));

    auto& app = UIApplication::sharedApplication();
    // Two returns to the home while the first send is held must not start another send.
    for (int again = 0; again < 2; ++again) {
        app.tapView(*home(*delegate)->settingButton());
        advance(1);
        ASSERT_EQ(delegate->navigationController()->viewControllers().size(), 2u);
        delegate->navigationController()->popViewControllerAnimated(false);
        advance(1);
    }
    // Releasing the held answer lets the single send finish and clear the kept feedback.
    gate->open();
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return !PXSendFeedback::create()->needSendFeedback(); }, 10.0));
    EXPECT_EQ(m_pushServer.requestCount("/feedback_iphone.php"), 1u)
        << "the kept feedback reached the server twice";
}

// Feedback written offline while the home's send of the kept one is on its way is kept for its
// own send: the earlier one's answer clears only what that send read.
TEST_F(HomeViewControllerTests, FeedbackKeptDuringTheKeptOnesSendWaitsForItsOwn) {
    auto gate = std::make_shared<FixtureGate>();
    std::shared_ptr<AppDelegate> delegate;
    ASSERT_NO_FATAL_FAILURE(launchWhileKeptFeedbackIsHeld(gate, delegate));

    // The person writes more feedback while offline, and keeps it.
    struct Offline {
        Offline() {
            NetworkCheck::setCheck([](bool) { return false; });
        }
        ~Offline() { NetworkCheck::setCheck({}); }
    } offline;
    auto nav = delegate->navigationController();
    auto& app = UIApplication::sharedApplication();
    auto feedback = openFeedback(*delegate);
    ASSERT_TRUE(feedback);
    // Types into the focused feedback content box.
    SDLKeyEvents::type("闪退了");
    app.tapView(*feedback->sendButton());
    // Sending while offline raises an alert; its second button keeps the feedback for later.
    auto keep = firstVisibleView<PXAlertView>();
    ASSERT_TRUE(keep);
    keep->actionButton(keep->buttons()[1].get());
    advance(1);
    // The newer text now sits in the kept-content key while the earlier send is still in flight.
    ASSERT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(PXSendFeedback::kContentKey), "闪退了");

    // The earlier send is answered; the newer feedback goes when the home shows after that.
    gate->open();
    nav->popToRootViewControllerAnimated(false);
    advance(1);
    const auto sends = [&] { return m_pushServer.requestsFor("/feedback_iphone.php"); };
    // runUntil calls the predicate repeatedly. Each call with fewer than two requests makes the
    // home appear again through a settings round trip, until the newer feedback goes out or 10 s
    // pass.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            if (sends().size() < 2) {
                app.tapView(*home(*delegate)->settingButton());
                advance(1);
                nav->popToRootViewControllerAnimated(false);
                advance(1);
            }
            return sends().size() == 2;
        },
        10.0))
        << "the feedback kept during the earlier send was dropped with it";
    // The second request's target carries the URL-encoded newer text, which shows it sent the
    // feedback kept offline.
    EXPECT_NE(sends()[1].target.find(NSStringCodec::URLEncodedString("闪退了")), std::string::npos);
}

TEST_F(HomeViewControllerTests, TheFeedbackScreensBoxesEditWithTheWindowsKeys) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto feedback = openFeedback(*delegate);
    ASSERT_TRUE(feedback);
    auto content = feedback->contentTextView();
    // The feedback screen opens with the content box focused and its selection view active.
    ASSERT_TRUE(content->isFirstResponder());
    EXPECT_TRUE(content->selectionView()->isActive());

    using namespace SDLKeyEvents;
    type("好用");
    // Home moves the caret to the start and End to the end: "好用" becomes "很好用", then "很好用！".
    press(SDLK_HOME);
    type("很");
    press(SDLK_END);
    type("！");
    EXPECT_EQ(content->text(), "很好用！");
    // Two Shift+Left presses select the last two characters, "用！", and Ctrl+C copies them.
    press(SDLK_LEFT, KMOD_LSHIFT);
    press(SDLK_LEFT, KMOD_LSHIFT);
    press(SDLK_c, KMOD_LCTRL);
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "用！");

    // A click in the contact box starts editing there; the keys follow it.
    auto contact = feedback->contactTextField();
    // A tap moves editing to the contact field; the content box keeps its text.
    UIApplication::sharedApplication().tapView(*contact);
    ASSERT_TRUE(contact->isEditing());
    type("12345");
    // "12345" with the caret moved left twice sits between 3 and 4. Backspace removes the 3, and
    // Ctrl+V inserts "用！" to give "12用！45".
    press(SDLK_LEFT);
    press(SDLK_LEFT);
    press(SDLK_BACKSPACE);
    press(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(contact->text(), "12用！45");
    EXPECT_EQ(content->text(), "很好用！");
}

TEST_F(HomeViewControllerTests, BadgeSizes) {
    // A 120×120 block is enough to check badge sizes and placement without the rest of the screen.
    auto block = std::make_shared<HomeBlockButton>(CGRectMake(0, 0, 120, 120));
    struct Case {
        int value;
        const char* text;
        double width;
    };
    // One digit gives a width of 26, two digits 32, and any value over 99 shows "99+" at width 36.
    // The height is 28 throughout.
    for (const Case& c : {Case {1, "1", 26}, Case {9, "9", 26}, Case {10, "10", 32}, Case {99, "99", 32},
             Case {100, "99+", 36}, Case {12345, "99+", 36}}) {
        block->setBadgeValue(c.value);
        ASSERT_TRUE(block->badgeView());
        EXPECT_FALSE(block->badgeView()->isHidden());
        EXPECT_EQ(block->badgeView()->titleForState(UIControlStateNormal), c.text);
        EXPECT_EQ(block->badgeView()->bounds().size.width, c.width) << c.value;
        EXPECT_EQ(block->badgeView()->bounds().size.height, 28);
    }
    // A value of zero hides the badge.
    block->setBadgeValue(0);
    EXPECT_TRUE(block->badgeView()->isHidden());
    EXPECT_EQ(
        block->badgeView()->frame().origin.x + block->badgeView()->frame().size.width / 2, 120 - 23 + 15);
}

TEST_F(HomeViewControllerTests, EntryAnimationAndEasterEggRedrawnInPartsLookAsDrawnWhole) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    auto screen = home(*delegate);
    // One pixel a point keeps the many whole-screen pictures quick.
    const double scale = 1;
    auto window = ScreenCompositor::create(scale);
    ASSERT_TRUE(window);
    // For each 1/20 s frame, advances the clock, drains the loop, lets the compositor draw only
    // what changed, and compares that with a full render. With 2.5 s, i runs from 0 to 49, giving
    // 50 frames.
    const auto play = [&](const std::string& what, double seconds) {
        const double frame = 1.0 / 20;
        for (int i = 0; i * frame < seconds; ++i) {
            m_clock->advance(frame);
            RunLoop::main().runUntilIdle();
            window->renderFrame();
            auto kept = UIImage::imageWithCGImage(window->context().createImage(), scale);
            auto whole = ViewRenderer::renderScreen(scale);
            ASSERT_TRUE(kept && whole);
            EXPECT_TRUE(Snapshot::matches(*kept, *whole)) << what << ", frame " << i;
        }
    };
    // The cover fades, the blocks pop in one by one, and the flash starts.
    play("entry", 2.5);
    EXPECT_EQ(hiddenBlocks(*screen), std::vector<bool>(5, false));
    // The egg can only start once its resources have loaded.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->isEggsResourceOK(); }));
    screen->actionEggs();
    ASSERT_TRUE(screen->eggsImageView()->isAnimating());
    // Eight frames at 0.2 s played twice, plus 0.2 s: 3.4 s, or 68 frames.
    play("easter egg", 0.2 * 8 * 2 + 0.2);
    EXPECT_FALSE(screen->eggsImageView()->isAnimating());
    // Each of these frames drew only the flash and what lies under it, not the whole screen.
    EXPECT_LT(
        window->pixelsDrawn(), window->framesDrawn() * uint64_t(window->width() * window->height()) / 2);
}

TEST_F(HomeViewControllerTests, EasterEggCountsTheDayOnceAndCyclesItsSounds) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    auto screen = home(*delegate);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->isEggsResourceOK(); }));
    // The bundle's eight frames play 0.2 s each, twice; a tap meanwhile is ignored. eggRun is just
    // past the end of one run.
    const double eggRun = 0.2 * 8 * 2 + 0.1;
    screen->actionEggs();
    // A second tap during the run is ignored, so "22205" counts only once.
    screen->actionEggs();
    EXPECT_EQ(clickCount("22205"), 1);
    advance(eggRun);
    screen->actionEggs();
    // From the second run on, "2220501" counts once per day; "22205" counts every run.
    EXPECT_EQ(clickCount("2220501"), 1);
    EXPECT_EQ(clickCount("22205"), 2);
    // Three runs bring the index back to 0, so the cycle has three steps.
    EXPECT_EQ(screen->eggsAnimationIndex(), 2);
    advance(eggRun);
    screen->actionEggs();
    EXPECT_EQ(screen->eggsAnimationIndex(), 0);

    // The next day counts again.
    advance(eggRun);
    // Moving wall time on by 86400 s lands on a new day, so "2220501" counts again and reaches 2.
    m_clock->setWallNow(m_clock->wallNow() + 86400);
    screen->actionEggs();
    advance(eggRun);
    EXPECT_EQ(clickCount("2220501"), 2);

    // The bundle's three generated tones play in turn.
    EXPECT_EQ(SystemSoundPlayer::playedSounds(),
        (std::vector<std::string> {
            "audio_eggs_1.aif", "audio_eggs_2.aif", "audio_eggs_3.aif", "audio_eggs_1.aif"}));

    // Hidden: the resources are released and taps do nothing.
    const auto sounds = screen->eggSounds();
    screen->viewWillDisappear(false);
    for (const auto& sound : sounds) {
        ASSERT_TRUE(sound);
        EXPECT_FALSE(SystemSoundPlayer::isSoundCreated(*sound));
    }
    screen->actionEggs();
    // The count stays at the four earlier taps, so a tap while hidden is not counted.
    EXPECT_EQ(clickCount("22205"), 4);

    // Showing again reloads them and the cycle restarts at the first sound.
    screen->viewWillAppear(false);
    // Appearing again loads the resources again, and the first tap starts from sound 1.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->isEggsResourceOK(); }));
    screen->actionEggs();
    EXPECT_EQ(SystemSoundPlayer::playedSounds().back(), "audio_eggs_1.aif");
}

TEST_F(HomeViewControllerTests, AMissingEggSoundKeepsItsTurnSilent) {
    // The app's bundle without the second sound.
    TempDir bundle;
    // Builds a bundle directory that links every entry except the second sound.
    for (const auto& entry : std::filesystem::directory_iterator(ZEPA_BUNDLE_DIR))
        if (entry.path().filename() != "audio_eggs_2.aif")
            std::filesystem::create_symlink(entry.path(), bundle / entry.path().filename());
    // Puts the real bundle path back when the scope ends, including after a failed ASSERT.
    struct RestoreBundle {
        ~RestoreBundle() { NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR); }
    } restore;
    NSBundle::setMainBundlePath(bundle.path());
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    auto screen = home(*delegate);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return screen->isEggsResourceOK(); }));
    // The slot for the missing sound stays empty, and the others load.
    EXPECT_FALSE(screen->eggSounds()[1]);

    // Each tap's sound, "" for a silent one.
    const double eggRun = 0.2 * 8 * 2 + 0.1;
    std::vector<std::string> heard;
    // Compares the played list before and after each tap; no growth is recorded as "".
    for (int tap = 0; tap < 4; ++tap) {
        const size_t before = SystemSoundPlayer::playedSounds().size();
        screen->actionEggs();
        const auto played = SystemSoundPlayer::playedSounds();
        heard.push_back(played.size() > before ? played.back() : "");
        advance(eggRun);
    }
    // The silent turn still advances the cycle, so the fourth tap wraps to sound 1, and every run
    // is still counted.
    EXPECT_EQ(
        heard, (std::vector<std::string> {"audio_eggs_1.aif", "", "audio_eggs_3.aif", "audio_eggs_1.aif"}));
    EXPECT_EQ(clickCount("22205"), 4);
}

TEST_F(HomeViewControllerTests, CrossPromotionBranches) {
    struct Case {
        const char* name;
        bool photoEditorInstalled;
        bool beautyCameraInstalled;
        bool savedNotice;
        const char* expectedTitleStart; // nullptr: no alert
    };
    // The expected title start picks which alert shows, by which of the two apps is installed.
    // Both installed, or a kept notice, means no alert.
    const Case cases[] = {
        {"neither installed", false, false, false, "全中国"},
        {"photo editor installed", true, false, false, "效果最自然"},
        {"both installed", true, true, false, nullptr},
        {"kept notice shown first", false, false, true, nullptr},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        // Each case gets an empty home directory and fresh defaults, so the once-per-installation
        // record starts unset.
        TempDir caseHome; // each case is a fresh installation
        Sandbox::setHome(caseHome.path());
        NSUserDefaults::resetStandardUserDefaults();
        m_online = true;
        setWelcomeVersion("1.2.0");
        NSUserDefaults::standardUserDefaults()->setInteger(1, "AppRunNumber"); // this launch is the second
        auto& app = UIApplication::sharedApplication();
        // Registering a handler for the scheme makes hasApp report the app as installed; "pxvb"
        // stands for the photo editor and "kano" for the beauty camera.
        if (c.photoEditorInstalled) app.registerURLHandler("pxvb", [](const std::string&) { return true; });
        if (c.beautyCameraInstalled) app.registerURLHandler("kano", [](const std::string&) { return true; });
        auto delegate = launch();
        auto screen = home(*delegate);
        // The stored count of 1 is raised to 2 on this launch.
        EXPECT_EQ(screen->appRunNumber(), 2);
        advance(2); // the animation's check is the server check (due once an hour)
        EXPECT_EQ(pushChecks(), 1);
        EXPECT_FALSE(screen->promotionAlert());

        // A kept notice is saved before each check; these cases expect no promotion alert.
        if (c.savedNotice) keepPushMessage(1);
        // A repeated check on the same screen never reaches the promotion branch.
        screen->checkInternelPushAndVersionUpdate();
        EXPECT_TRUE(screen->checkedPush());
        // The first check on this screen already ran: the branch never runs here.
        EXPECT_FALSE(screen->promotionAlert()) << c.name;

        // A fresh screen's first check (on appearing), with the server check not due.
        if (c.savedNotice) keepPushMessage(2);
        auto fresh = HomeViewController::initWithNibName("HomeViewController");
        // Replacing the stack makes the fresh screen appear, and its first check runs then.
        delegate->navigationController()->setViewControllers({fresh}, false);
        advance(1);
        EXPECT_TRUE(fresh->checkedPush());
        auto alert = fresh->promotionAlert();
        if (!c.expectedTitleStart) {
            EXPECT_FALSE(alert) << c.name;
            continue;
        }
        ASSERT_TRUE(alert) << c.name;
        EXPECT_TRUE(alert->title()->starts_with(c.expectedTitleStart)) << c.name;
        // Once per installation.
        alert->dismiss();
        advance(1);
        // The alert already shown must not come back on yet another screen. This is asserted only
        // in the photo editor case.
        auto again = HomeViewController::initWithNibName("HomeViewController");
        delegate->navigationController()->setViewControllers({again}, false);
        advance(1);
        again->checkInternelPushAndVersionUpdate();
        if (c.photoEditorInstalled) {
            EXPECT_FALSE(again->promotionAlert()) << c.name;
        }
    }
}

TEST_F(HomeViewControllerTests, HasAppRefusesEmptyAndMalformedText) {
    auto screen = HomeViewController::initWithNibName("HomeViewController");
    UIApplication::sharedApplication().registerURLHandler("pxvb", [](const std::string&) { return true; });
    // An empty string, text that isn't a URL, and a scheme with no handler all return false; only
    // the registered scheme returns true.
    EXPECT_FALSE(screen->hasApp(""));
    EXPECT_FALSE(screen->hasApp("not a url"));
    EXPECT_FALSE(screen->hasApp("kano://"));
    EXPECT_TRUE(screen->hasApp("pxvb://"));
}

} // namespace

TEST_F(HomeViewControllerTests, ANoticeLinkOpensTheBrowserWhoseCloseButtonDismissesIt) {
    setWelcomeVersion("1.2.0");
    auto delegate = launch();
    advance(2);
    auto screen = home(*delegate);
    // The browser is presented in a navigation controller with its bar hidden, covering the home.
    screen->openUrlWithPXWebViewController("about:blank");
    advance(1);
    EXPECT_FALSE(screen->isViewTopInKeyWindow());
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(
        delegate->navigationController()->presentedViewController());
    ASSERT_TRUE(navigation);
    auto browser = std::dynamic_pointer_cast<PXWebViewController>(navigation->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->urlString(), "about:blank");
    EXPECT_TRUE(navigation->isNavigationBarHidden());

    // As the push handling sets it up: the home screen is the browser's delegate.
    browser->setDelegate(std::weak_ptr<PXWebViewControllerDelegate>(screen));
    browser->actionBack();
    advance(1);
    EXPECT_FALSE(delegate->navigationController()->presentedViewController());
    EXPECT_TRUE(screen->isViewTopInKeyWindow());
}

TEST_F(HomeViewControllerTests, TheMomentsTitleTheHomeScreenFetchesIsReadOnAWorker) {
    // A separate server answers the content route, and ContentServer points at it.
    FixtureServer content;
    ASSERT_TRUE(content.start());
    content.addRoute(std::string("/") + TimelineShareContent::kDocumentPath,
        FixtureResponse::json(R"({"content":"夏日表情"})"));
    ContentServer::setBaseUrl(content.baseUrl());
    // Clears any title or fetch state left from another test.
    TimelineShareContent::resetForTesting();
    setWelcomeVersion("1.2.0");
    m_online = true;
    {
        // Until held.release(), the title stays unset even with the main queue idle, which shows
        // the answer is read on a worker.
        HeldWorkers held;
        auto delegate = launch();
        advance(2);
        // The answer has reached the main queue, and nothing the main queue holds reads it.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            return content.requestCount(std::string("/") + TimelineShareContent::kDocumentPath) == 1
                && HttpClient::shared().activeTransferCount() == 0;
        }));
        RunLoop::main().runUntilIdle();
        EXPECT_TRUE(TimelineShareContent::isFetching());
        EXPECT_NE(TimelineShareContent::text(), "夏日表情");
        held.release();
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !TimelineShareContent::isFetching(); }));
        EXPECT_EQ(TimelineShareContent::text(), "夏日表情");
    }
    // Stops the server and resets the shared state, so no later test sees this title.
    content.stop();
    RunLoop::main().runUntilIdle();
    TimelineShareContent::resetForTesting();
}

TEST_F(HomeViewControllerTests, ARunCountEditedByHandToAHugeNumberStaysAtTheLargestInt) {
    // INT_MAX cannot be raised by one without overflow, and 2^40 does not fit in an int; both must
    // read back as INT_MAX.
    for (const int64_t stored : {int64_t(INT_MAX), int64_t(1) << 40}) {
        TearDown();
        SetUp();
        TempDir caseHome;
        Sandbox::setHome(caseHome.path());
        setWelcomeVersion("1.2.0");
        // As a person would leave it in the preferences file: read back on the next launch.
        NSUserDefaults::standardUserDefaults()->setInteger(stored, "AppRunNumber");
        // Writes the value to disk; resetting the defaults then forces launch() to read it back
        // from the file.
        ASSERT_TRUE(NSUserDefaults::standardUserDefaults()->synchronize());
        NSUserDefaults::resetStandardUserDefaults();
        auto delegate = launch();
        auto screen = home(*delegate);
        EXPECT_EQ(screen->appRunNumber(), INT_MAX) << stored;
        // The clamped count is also written back to the defaults.
        EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("AppRunNumber"), INT_MAX) << stored;
        advance(2);
    }
}
