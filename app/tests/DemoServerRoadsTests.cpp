// The demo back end as a person points the app at it: its settings written into the home, then
// the program's own start, then the roads the README lists.
#include "app/tests/UnlockPopup.h"

#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/CLLocationManager.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/Reachability.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/RemoteNotifications.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"
#include "services/AboutViewController.h"
#include "services/PXPushAlertView.h"
#include "services/PXSendFeedback.h"
#include "services/PushNotificationController.h"
#include "services/SettingViewController.h"
#include "services/WechatAlertView.h"
#include "sharing/PXGifSend.h"
#include "sharing/PXHighPraiseRequest.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/ShareUnlockManager.h"
#include "sharing/ShareUnlockPopupView.h"
#include "tests/support/DemoServer.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/SocialNetworkFixture.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXPopupView.h"
#include "ui/PXWebView.h"
#include "ui/PXWebViewController.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Counts each delegate callback, so a test can wait until either has arrived and then check which
// one did.
struct FeedbackListener : SendFeedbackDelegate {
    int finished {0};
    int failed {0};
    void sendFeedbackFinished(PXSendFeedback&) override { ++finished; }
    void sendFeedbackFailed(PXSendFeedback&) override { ++failed; }
};

// Each test starts the demo server, writes its settings into the test's home and swaps the desktop
// launcher for a recorder before the program launches, so the app reads the demo's base URL from
// its first moment. beforeLaunch lets subclasses seed user defaults in that gap.
class DemoServerRoadsTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        // A fatal failure here ends SetUp before the launch, and gtest then skips the test body.
        ASSERT_TRUE(m_demo.start());
        auto written = m_demo.writeSettings(m_home.path());
        ASSERT_TRUE(written) << written.error().message;
        // Instead of a real browser, each URL the app would open is appended to m_browserOpened,
        // which the tests compare.
        DesktopOpener::setLauncherForTesting([this](const std::string& url) -> Result<void> {
            m_browserOpened.push_back(url);
            return {};
        });
        beforeLaunch();
        launchProgram();
    }
    void TearDown() override {
        m_demo.stop();
        // The ad system of this run keeps the demo server's ads; later tests start without.
        PXAdSystem::setSystem(nullptr);
        // Clears any fixed coordinate a test set, so the next test starts without one.
        CLLocationManager::setFixedCoordinate(std::nullopt);
        AppTestFixture::TearDown();
    }

    // Runs after the settings are written and before the launch; it does nothing by default.
    virtual void beforeLaunch() { }

    // Serves the demo-server resources found relative to ZEPA_SUITE_DIR, with ZEPA_BUNDLE_DIR as
    // the third setting.
    DemoServer m_demo {
        {std::filesystem::path(ZEPA_SUITE_DIR) / "../../resources/demo-server", {}, ZEPA_BUNDLE_DIR}};
    // Held as a member so the reported Wi-Fi status lasts the whole test.
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    std::vector<std::string> m_browserOpened;
};

// The download is the notice's second button (index 1), and it must open the demo's update page in
// the recorded browser.
TEST_F(DemoServerRoadsTests, UpdateIsFoundAndItsDownloadOpensTheUpdatePage) {
    auto& controller = PXPushAndUpdateController::shareController();
    controller.checkVersionUpdate();
    // A real-time wait of up to 5 seconds; runUntil returns false on timeout, and the ASSERT stops
    // the test.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return controller.alertOnScreen() != nullptr; }, 5.0));
    auto notice = controller.alertOnScreen();
    ASSERT_EQ(notice->buttons().size(), 2u);
    notice->buttons()[1]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(m_browserOpened, std::vector<std::string> {m_demo.baseUrl() + "update.html"});
}

TEST_F(DemoServerRoadsTests, RatingOpensTheStorePageTheSettingsName) {
    auto about = AboutViewController::initWithNibName("AboutViewController");
    AppDelegate::shared()->navigationController()->pushViewController(about, false);
    advance(1);
    // Selects the rate row through the table delegate, without a tap; the demo's settings name
    // update.html as the store page too.
    about->tableViewDidSelectRowAtIndexPath(
        *about->tableView(), NSIndexPath::indexPathForRow(AboutViewController::kRowRate, 0));
    EXPECT_EQ(m_browserOpened, std::vector<std::string> {m_demo.baseUrl() + "update.html"});
}

// Two separate requests to the demo. The feedback post is counted by path on the server. The
// device-token upload counts as accepted once the token shows up in user defaults.
TEST_F(DemoServerRoadsTests, FeedbackAndDeviceRegistrationAreAccepted) {
    auto listener = std::make_shared<FeedbackListener>();
    auto sender = PXSendFeedback::create();
    sender->setDelegate(listener);
    sender->sendFeedback("很好用", "demo@example.org", "1");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return listener->finished + listener->failed > 0; }, 5.0));
    EXPECT_EQ(listener->finished, 1);
    EXPECT_EQ(m_demo.server().requestCount("/feedback_iphone.php"), 1u);

    auto& push = PushNotificationController::shareController();
    push.sendDeviceInfosToService("0a1b2c3d", "1.2.0");
    // EXPECT rather than ASSERT: this check is the test's last, so a timeout fails only this
    // expectation.
    EXPECT_TRUE(RunLoop::main().runUntil(
        [] {
            return NSUserDefaults::standardUserDefaults()->stringForKey(PushNotificationController::kTokenKey)
                == std::optional<std::string>("0a1b2c3d");
        },
        5.0));
}

TEST_F(DemoServerRoadsTests, AnUploadedGifIsKeptAndServedAtItsLink) {
    // A nine-byte body that starts with a GIF signature. The server must keep exactly these bytes
    // as its only upload and link them as uploads/1.gif.
    const std::vector<uint8_t> gif {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
    bool done = false, stored = false;
    std::string link;
    auto sender = PXGifSend::create();
    sender->sendGifToSever(gif, {}, [&](bool success, const Value& reply) {
        done = true;
        stored = success;
        // A reply without a text url leaves link empty, and the later comparison fails on that.
        link = reply["url"].toText().value_or("");
    });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return done; }, 5.0));
    EXPECT_TRUE(stored);
    ASSERT_EQ(m_demo.uploads(), std::vector<std::string> {std::string(gif.begin(), gif.end())});
    EXPECT_EQ(link, m_demo.baseUrl() + "uploads/1.gif");
    // What the link serves is the GIF itself; other names are not found.
    for (const auto& [url, expected] :
        std::vector<std::pair<std::string, std::string>> {{link, std::string(gif.begin(), gif.end())},
            {m_demo.baseUrl() + "uploads/2.gif", ""}, {m_demo.baseUrl() + "uploads/01.gif", ""},
            {m_demo.baseUrl() + "uploads/..%2Fupdate.html", ""}}) {
        std::optional<std::string> body;
        auto fetch = HttpOperation::create(HttpRequest::get(url), [&](Result<HttpResponse> answer) {
            // A failed request or a status other than 200 sets an empty body, so has_value marks
            // completion in every case.
            body = answer && answer->statusCode == 200 ? answer->body : std::string();
        });
        fetch->start();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return body.has_value(); }, 5.0)) << url;
        EXPECT_EQ(*body, expected) << url;
    }
}

TEST_F(DemoServerRoadsTests, ClickCountsAreTakenAndTheirCopyCleared) {
    // One click on one id, then an upload: the server sees one action.php request and the local
    // count for the id drops back to 0.
    ClickCount::increaseCountForStringIndex("22205");
    ClickCount::uploadClickCount();
    ASSERT_TRUE(RunLoop::main().runUntil([] { return !ClickCount::isUploading(); }, 5.0));
    EXPECT_EQ(m_demo.server().requestCount("/action.php"), 1u);
    EXPECT_EQ(clickCount("22205"), 0);
}

TEST_F(DemoServerRoadsTests, APostFindsThePlaceTheDemoGives) {
    auto client = PXShareBaseClient::create();
    client->startUpdatingLocation();
    advance(1);
    ASSERT_TRUE(client->location());
    // EXPECT_FLOAT_EQ allows a few units of rounding, as the coordinates are compared as floats.
    EXPECT_FLOAT_EQ(client->location()->latitude, 39.9f);
    EXPECT_FLOAT_EQ(client->location()->longitude, 116.4f);
}

/// 设置 → 关于泽帕 → 关注泽帕微信 → 去微信, with no desktop application for WeChat: the install
/// prompt comes up.
std::shared_ptr<ZEPAAlertView> weChatInstallPrompt() {
    // Reports no desktop handler for any URL, so the follow-WeChat action falls through to its
    // install prompt.
    DesktopOpener::setHandlerQueryForTesting([](const std::string&) { return false; });
    auto navigation = AppDelegate::shared()->navigationController();
    auto about = AboutViewController::initWithNibName("AboutViewController");
    navigation->pushViewController(about, false);
    // Each runUntilIdle drains the queued main-thread work, so the pushed screen, the popup and
    // then the prompt exist before the next step uses them.
    RunLoop::main().runUntilIdle();
    about->tableViewDidSelectRowAtIndexPath(
        *about->tableView(), NSIndexPath::indexPathForRow(AboutViewController::kRowFollowWechat, 0));
    RunLoop::main().runUntilIdle();
    auto popup = findShown<WechatAlertView>({about->view()});
    if (!popup) return nullptr;
    popup->otherButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    RunLoop::main().runUntilIdle();
    DesktopOpener::setHandlerQueryForTesting(nullptr);
    // The first visible alert view, which at this point is the install prompt; null when none
    // shows.
    return firstVisibleView<ZEPAAlertView>();
}

/// The status code and body the demo server answers for `url`.
std::pair<int, std::string> fetch(const std::string& url) {
    // Stays empty until the callback runs. After a timeout or a failed request the pair (0, empty)
    // is returned, so callers see status 0.
    std::optional<std::pair<int, std::string>> answer;
    auto operation = HttpOperation::create(HttpRequest::get(url), [&](Result<HttpResponse> response) {
        answer = response ? std::pair {response->statusCode, response->body} : std::pair {0, std::string()};
    });
    operation->start();
    RunLoop::main().runUntil([&] { return answer.has_value(); }, 5.0);
    return answer.value_or(std::pair {0, std::string()});
}

TEST_F(DemoServerRoadsTests, TheInstallPromptsDownloadOpensTheDemosStorePages) {
    auto prompt = weChatInstallPrompt();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "安装微信");
    advance(1);
    // The prompt's download button must open only the demo's WeChat store page in the recorded
    // browser.
    prompt->otherButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(m_browserOpened, std::vector<std::string> {m_demo.baseUrl() + "store/wechat.html"});
    // The QQ prompt's page is the demo's too, and both pages are served.
    EXPECT_EQ(QQApiInterface::getQQInstallUrl(), m_demo.baseUrl() + "store/qq.html");
    for (const auto& page : {WXApi::getWXAppInstallUrl(), QQApiInterface::getQQInstallUrl()})
        EXPECT_EQ(fetch(page).first, 200) << page;
}

// Goes through the share-to-unlock popup for the Weibo sticker with a saved Sina login. One post
// to the share endpoint must carry the saved token, and the sticker must end up unlocked with the
// unlocked alert showing.
TEST_F(DemoServerRoadsTests, TheWeiboShareToUnlockIsPostedAndUnlocksTheSticker) {
    constexpr const char* kWeiboUnlockId = "unlock_cute_weibo";
    ShareUnlockManager::reload(); // this home's store
    // Signed in as the demo's Sina login leaves the account.
    auto sina = PXShareBaseClient::clientFromType(kShareClientTypeSina);
    sina->setUserId(SocialNetworkFixture::kSinaUid);
    sina->setAccessToken(SocialNetworkFixture::kSinaToken);
    sina->setUserName(SocialNetworkFixture::kSinaScreenName);
    // Saved before the popup, so the share uses the stored login.
    sina->saveAuthentication();
    advance(2);
    // The launch's notice goes first (以后再说).
    ASSERT_TRUE(runClockUntil(
        *m_clock, [] { return firstVisibleView<PXAlertView>() != nullptr; }, 5.0));
    auto notice = firstVisibleView<PXAlertView>();
    // Taps only the button titled 以后再说; if the notice has none, the ASSERT_FALSE that follows
    // fails because the notice stays.
    for (const auto& button : notice->buttons())
        if (button->titleForState(UIControlStateNormal) == "以后再说")
            button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    ASSERT_FALSE(firstVisibleView<PXAlertView>());
    auto screen = AppDelegate::shared()->navigationController()->topViewController();
    auto popup = showUnlockPopup(screen, kWeiboUnlockId);
    advance(1);

    ASSERT_TRUE(popup->window());
    UIApplication::sharedApplication().tapView(*popup->shareButton());
    EXPECT_TRUE(RunLoop::main().runUntil(
        [&] { return ShareUnlockManager::sharedManager()->isUnlocked(kWeiboUnlockId); }, 5.0));
    const auto posts = m_demo.server().requestsFor(
        SocialNetworkFixture::path(SocialNetworkFixture::Endpoint::WeiboShareUnlock));
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].formFields()["access_token"], SocialNetworkFixture::kSinaToken);
    auto alert = firstVisibleView<ZEPAAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), ShareUnlockPopupView::kUnlockedTitle);
    alert->dismissWithClickedButtonIndex(0, false);
    advance(1);
    // Removes the login and reloads the unlock store, so nothing set here stays in the shared
    // managers.
    sina->cleanAuthentication();
    ShareUnlockManager::reload();
}

TEST_F(DemoServerRoadsTests, TheRatingPromptAfterAShareIsTurnedOn) {
    auto request = PXHighPraiseRequest::create();
    std::optional<bool> on;
    request->requestHighPraise([&](bool answer) { on = answer; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return on.has_value(); }, 5.0));
    EXPECT_TRUE(*on);
}

TEST_F(DemoServerRoadsTests, ThePushedPageOffersLinksThatWorkAndACampaignLinkSaysWhereItWorks) {
    // The demo's notice and its 去看看.
    auto& notices = PXPushAndUpdateController::shareController();
    // Returns the notice only when it is the demo's two-button 新表情上线 notice, so any other notice
    // on screen does not end the wait.
    const auto pushNotice = [&] {
        auto notice = notices.alertOnScreen();
        return notice && notice->buttons().size() == 2
                && notice->title() == std::optional<std::string>("新表情上线")
            ? notice
            : nullptr;
    };
    // The home screen asks once the launch cover has gone.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            // Advances the test clock inside the real-time wait, so the home screen's timed work,
            // such as the launch cover leaving, can run.
            advance(0.05);
            return pushNotice() != nullptr;
        },
        10.0));
    pushNotice()->buttons()[0]->sendActionsForControlEvents(UIControlEventTouchUpInside); // 去看看
    advance(1);
    auto navigation = AppDelegate::shared()->navigationController();
    // The page is shown inside a presented navigation controller; this returns null when nothing
    // is presented or something else is.
    const auto shownPage = [&]() -> std::shared_ptr<PXWebViewController> {
        auto presented
            = std::dynamic_pointer_cast<UINavigationController>(navigation->presentedViewController());
        return presented ? std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController())
                         : nullptr;
    };
    auto page = shownPage();
    ASSERT_TRUE(page);
    const std::string address = page->webView()->request().url;
    EXPECT_EQ(address, m_demo.baseUrl() + "push/page.html");

    // Every link of the page opens a screen, or the page in the browser.
    const std::string html = fetch(address).second;
    std::vector<std::string> links;
    // Finds each href=" and takes the text up to the next quote; at + 6 skips the six characters
    // of href=". A link with no closing quote takes the rest of the page.
    for (size_t at = html.find("href=\""); at != std::string::npos; at = html.find("href=\"", at + 1)) {
        const size_t start = at + 6;
        links.push_back(html.substr(start, html.find('"', start) - start));
    }
    // The demo page has exactly four links; if the page changes, this count must change with it.
    ASSERT_EQ(links.size(), 4u);
    for (const auto& link : links) {
        SCOPED_TRACE(link);
        m_browserOpened.clear();
        // A link that opened a screen may have closed the page, so the page is opened again from
        // the home before the next link.
        if (!shownPage()) {
            home(*AppDelegate::shared())->openUrlWithPXWebViewController(address);
            advance(1);
        }
        ASSERT_TRUE(shownPage());
        shownPage()->webView()->followLink(link);
        advance(1);
        // It counts as a screen when the page is gone and exactly one screen sits above the home.
        const bool screenOpened = !shownPage() && navigation->viewControllers().size() == 2;
        EXPECT_TRUE(screenOpened || m_browserOpened.size() == 1u);
        navigation->popToRootViewControllerAnimated(false);
        advance(1);
    }

    // The ad's campaign link, followed on a page that is not its ad: a short notice says so.
    ASSERT_TRUE(shownPage());
    // Followed on the pushed page, which is not its ad, so the app shows the campaign notice and
    // the page stays.
    shownPage()->webView()->followLink("zepa://material_activity");
    advance(0.5);
    ASSERT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::sharedView()->statusLabel()->text(), AdWebViewController::kCampaignOnlyFromAdText);
    EXPECT_TRUE(shownPage());
    advance(3); // the notice hides itself
}

/// A second launch, online, with the server check done this hour: the home screen offers the
/// maker's other apps.
class DemoServerSecondLaunchTests : public DemoServerRoadsTests {
protected:
    // Sets AppRunNumber to 1 and stamps the last server check with the current time, so this
    // launch counts as the second and the hourly check is already done.
    void beforeLaunch() override {
        AppTestFixture::m_online = true;
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setInteger(1, "AppRunNumber");
        defaults->setObject(
            Value(Value::Date {Clock::current().wallNow()}), PXPushAndUpdateController::kLastCheckKey);
        defaults->synchronize();
    }
};

TEST_F(DemoServerSecondLaunchTests, TheOfferOfTheMakersOtherAppOpensItsStorePage) {
    advance(3); // the cover goes, the blocks come in, the offer comes
    auto offer = home(*AppDelegate::shared())->promotionAlert();
    ASSERT_TRUE(offer);
    ASSERT_TRUE(offer->otherButton());
    offer->otherButton()->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(1);
    EXPECT_EQ(m_browserOpened, std::vector<std::string> {m_demo.baseUrl() + "store/photo-editor.html"});
}

/// A first launch online, with the hourly server check done: no offer yet, as offers wait for
/// the second launch.
class DemoServerFirstLaunchTests : public DemoServerRoadsTests {
protected:
    // The same as the second-launch setup but without AppRunNumber, so this launch counts as the
    // first.
    void beforeLaunch() override {
        AppTestFixture::m_online = true;
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setObject(
            Value(Value::Date {Clock::current().wallNow()}), PXPushAndUpdateController::kLastCheckKey);
        defaults->synchronize();
    }
};

TEST_F(DemoServerFirstLaunchTests, AHomeRebuiltForAPushedPageMakesNoOfferOverIt) {
    advance(3);
    auto settings = SettingViewController::initWithNibName("SettingViewController");
    AppDelegate::shared()->navigationController()->pushViewController(settings, false);
    advance(1);
    // A push that opens a page while the settings show: the screens start again from a new home.
    const std::string page = m_demo.baseUrl() + "push/page.html";
    // The opened notification's d dictionary carries the page's URL under u.
    RemoteNotifications::injectOpenedNotification(
        Value(Value::Dict {{"d", Value(Value::Dict {{"ot", Value(4)}, {"u", Value(page)}})}}));
    advance(5); // an offer would have come by now
    auto navigation = AppDelegate::shared()->navigationController();
    // The stack is rebuilt down to one new home, with the page presented over it.
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto presented = std::dynamic_pointer_cast<UINavigationController>(navigation->presentedViewController());
    ASSERT_TRUE(presented);
    auto browser = std::dynamic_pointer_cast<PXWebViewController>(presented->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->webView()->request().url, page);
    EXPECT_FALSE(firstVisibleView<ZEPAAlertView>());
    // The rebuild is no launch of its own, and closing the page brings no offer either.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->integerForKey("AppRunNumber"), 1);
    browser->actionBack();
    advance(3);
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_FALSE(firstVisibleView<ZEPAAlertView>());
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("PXVB").isNull());
}

// writeSettings must leave the file at mode 0600, both when it creates it and when it replaces a
// 0644 file. It must create the missing home folders at 0700, set ContentServerBaseURL to the
// server's base URL and keep an unrelated key already in the file.
TEST(DemoServerSettingsTests, TheHomesSettingsAreTheOwnersOnlyAndKeepTheirOtherKeys) {
    TempDir scratch;
    DemoServer demo({scratch.path(), scratch.path(), scratch.path()});
    ASSERT_TRUE(demo.start());
    const auto mode = [](const std::filesystem::path& path) {
        struct stat status { };
        // Keeps only the permission bits (07777); a failed stat yields 0, so a missing path fails
        // the comparison.
        return ::stat(path.c_str(), &status) == 0 ? unsigned(status.st_mode & 07777) : 0u;
    };
    // A new home, and one whose settings file is there already, readable by all.
    const auto fresh = scratch.path() / "fresh";
    const auto used = scratch.path() / "used";
    const auto usedFile = used / "Library/Preferences/Settings.plist";
    std::filesystem::create_directories(usedFile.parent_path());
    ASSERT_TRUE(PropertyList::writeFile(usedFile, Value(Value::Dict {{"CameraFrameSource", Value("/x")}})));
    ::chmod(usedFile.c_str(), 0644);
    for (const auto& home : {fresh, used}) {
        auto written = demo.writeSettings(home);
        ASSERT_TRUE(written) << written.error().message;
        EXPECT_EQ(mode(*written), 0600u) << home;
        auto settings = PropertyList::readFile(*written);
        ASSERT_TRUE(settings);
        EXPECT_EQ((*settings)["ContentServerBaseURL"].toText(), demo.baseUrl());
    }
    // The empty folder name checks the home folder itself.
    for (const char* folder : {"", "Library", "Library/Preferences"})
        EXPECT_EQ(mode(fresh / folder), 0700u) << folder;
    EXPECT_EQ((*PropertyList::readFile(usedFile))["CameraFrameSource"].toText(), "/x");
}

// A second server cannot start on a port in use, then gets that same port once the first stops, so
// the two base URLs match.
TEST(DemoServerSettingsTests, ARestartedServerKeepsItsPort) {
    TempDir scratch;
    DemoServer first({scratch.path(), scratch.path(), scratch.path()});
    ASSERT_TRUE(first.start());
    const uint16_t port = first.server().port();
    // While the port is taken a second server cannot have it; once it is free again it can.
    DemoServer second({scratch.path(), scratch.path(), scratch.path()});
    EXPECT_FALSE(second.start(port));
    first.stop();
    ASSERT_TRUE(second.start(port));
    EXPECT_EQ(second.baseUrl(), first.baseUrl());
}

} // namespace
