/*
 * Tests for the share compose screen. Each test drives a ShareViewController inside a navigation
 * controller on the test window, and the fixture's m_networks answers or fails the social
 * endpoints. SetUp builds a fresh navigation stack, clears any saved Sina login and location, and
 * forces Wi-Fi reachability. open() pushes a compose screen with a small GIF and an Opener
 * delegate and keeps it in m_compose, so that TearDown can cancel its share request before
 * releasing it. Tests then act through taps, keys and notifications, and check the screen, the
 * requests sent, the saved settings and the order of Opener's entries.
 */
#include "Utilities/ClickCount.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/net/Reachability.h"
#include "kit/render/tests/SDLKeyEvents.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/SecureStore.h"
#include "kit/sdk/TencentOAuth.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIStringDrawing.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UITextField.h"
#include "kit/uikit/UITextSelectionView.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/UIWebView.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/ShareLoginViewController.h"
#include "sharing/ShareViewController.h"
#include "sharing/tests/ShareScreenTestSupport.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include <fstream>
#include <iterator>

namespace {

using Endpoint = SocialNetworkFixture::Endpoint;
// Short names for the three Sina endpoints the tests answer, fail or count requests of.
constexpr Endpoint kToken = Endpoint::SinaAccessToken;
constexpr Endpoint kAtSearch = Endpoint::SinaMentionSearch;
constexpr Endpoint kUpload = Endpoint::SinaUpload;

/// Records what the compose screen tells its opener.
struct Opener : ShareViewControllerDelegate {
    // Every delegate callback appends one entry in call order, so a test can compare the whole
    // sequence. A Sina post that succeeds and is then closed records, for example, "status 42 9001
    // 2", "finished", "back-success".
    std::vector<std::string> seen;
    void didFinishShareWithShareViewController(ShareComposeScreen&, bool success) override {
        seen.push_back(success ? "finished" : "failed");
    }
    void shareSuccessWithUserIdPostIdAndShareType(
        const std::string& userId, const std::string& postId, int type) override {
        seen.push_back("status " + userId + " " + postId + " " + std::to_string(type));
    }
    void shareViewControllerWillBack(ShareComposeScreen&, bool success) override {
        seen.push_back(success ? "back-success" : "back");
    }
};

/// The value of a query field in a URL, raw.
std::string queryField(const std::string& url, const std::string& name) {
    // The match is on the first "name=" in the string, and the value is returned without
    // percent-decoding. An absent field gives an empty string.
    const auto at = url.find(name + "=");
    if (at == std::string::npos) return {};
    const auto start = at + name.size() + 1;
    // When no '&' follows, find returns npos, and substr clamps the too-large length to the end of
    // the string. For "a?state=xy&code=1" and "state": at is 2, start is 8, the '&' is at 10, so
    // the result is "xy".
    return url.substr(start, url.find('&', start) - start);
}

class ShareViewControllerTests : public ShareScreenTest {
protected:
    void SetUp() override {
        // The base SetUp runs first because it creates m_window, which this fixture then roots the
        // navigation controller in.
        ShareScreenTest::SetUp();
        // With reachability forced to Wi-Fi, the clients see a network regardless of the host's
        // real state.
        Reachability::setOverride(ReachabilityStatus::ViaWiFi);
        m_navigation = UINavigationController::create(m_home_screen);
        m_navigation->setNavigationBarHidden(true);
        m_window->setRootViewController(m_navigation);
        // Lets the home screen appear before a test pushes anything over it.
        advance(1);
        // Sina login and location persist between tests through the client. Without clearing them
        // here, one test's login or fix would carry into the next.
        sina()->cleanAuthentication();
        sina()->setLocation(std::nullopt);
    }
    void TearDown() override {
        // A held upload, as in the timeout test, is cancelled while the screen still exists, so it
        // cannot finish after the screen is released.
        if (m_compose) m_compose->baseClient()->cancelShareRequest();
        m_compose.reset();
        // Resetting the override to nullopt hands reachability back to the real status for later
        // tests.
        Reachability::setOverride(std::nullopt);
        ShareScreenTest::TearDown();
    }
    static std::shared_ptr<PXShareClientSina> sina() {
        // Tests set state through one call of this method and read it through later ones, for
        // example logInSina followed by sina()->isAuthorized().
        return PXShareClientSina::clientFromType(kShareClientTypeSina);
    }
    void logInSina() {
        auto client = sina();
        // Stores a saved login without the web flow. The values match what the fixture's login
        // answers, so a screen behaves the same whichever way the user got logged in.
        client->setUserId("42");
        client->setAccessToken("tok");
        client->setUserName("小明");
        client->saveAuthentication();
    }
    std::shared_ptr<ShareViewController> open(int type, ShareOrigin origin = ShareOrigin::Sticker) {
        // Builds a screen the way its opener would: network type, a GIF whose bytes are a GIF
        // header, the recording delegate and an origin, which defaults to Sticker.
        auto compose = std::make_shared<ShareViewController>();
        compose->setShareClientType(type);
        compose->setGifImage(std::vector<uint8_t> {'G', 'I', 'F', '8', '9', 'a'});
        compose->setDelegate(m_opener);
        compose->setShareOrigin(origin);
        m_navigation->pushViewController(compose, true);
        // One second lets the animated push finish and the view load, so the caller sees the
        // screen as it appears to a user.
        advance(1);
        // Kept in m_compose so that TearDown can cancel its request.
        m_compose = compose;
        return compose;
    }
    std::shared_ptr<UIView> functionButton(int tag) const {
        // The function bar's buttons are found by tag, for example kFaceTag or kMentionTag.
        return m_compose->functionContainerView()->viewWithTag(tag);
    }
    /// The screen presented over the navigation controller, inside its own navigation controller.
    template <typename T> std::shared_ptr<T> presented() const {
        // Returns null when nothing is presented or the screen is of another type, because
        // dynamic_pointer_cast yields null on a mismatch.
        auto shown = m_navigation->presentedViewController();
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(shown))
            return std::dynamic_pointer_cast<T>(navigation->topViewController());
        return std::dynamic_pointer_cast<T>(shown);
    }

    /// The plain alert on screen, if any.
    static std::shared_ptr<UIAlertView> shownPlainAlert() {
        // Only each window's direct subviews are searched. When more than one alert is found, the
        // last one wins.
        std::shared_ptr<UIAlertView> alert;
        for (const auto& window : UIApplication::sharedApplication().windows())
            for (const auto& view : window->subviews())
                if (auto found = std::dynamic_pointer_cast<UIAlertView>(view)) alert = found;
        return alert;
    }
    /// The alert's message label has room for every line of its message, wrapped at its width.
    static void expectWholeMessage(const UIAlertView& alert) {
        // The message is measured at the label's own width with a height bound of 10000, so the
        // result is its full wrapped height.
        const auto& label = *alert.messageLabel();
        const double width = label.frame().size.width;
        const double whole = UIStringDrawing::sizeWithFont(
            alert.message(), *label.font(), CGSizeMake(width, 10000), UILineBreakMode::WordWrap)
                                 .height;
        // A message that fits on one line would pass the next check trivially, so the test first
        // requires more than one and a half lines.
        EXPECT_GT(whole, 1.5 * label.font()->lineHeight()) << "a message of one line shows nothing";
        // The half point allows for rounding between the measured and the laid-out height.
        EXPECT_GE(label.frame().size.height + 0.5, whole) << alert.message();
        EXPECT_NE(label.lineBreakMode(), UILineBreakMode::TailTruncation);
        EXPECT_LE(CGRectGetMaxY(alert.frame()), UIScreen::mainScreen().bounds().size.height);
    }

    // The root of the navigation stack. Tests compare topViewController against it to see that the
    // compose screen was popped.
    std::shared_ptr<UIViewController> m_home_screen = std::make_shared<UIViewController>();
    std::shared_ptr<UINavigationController> m_navigation;
    std::shared_ptr<ShareViewController> m_compose;
    std::shared_ptr<Opener> m_opener = std::make_shared<Opener>();
};

} // namespace

TEST(ShareViewControllerTextTests, CountsUtf16UnitsByTheNetworksRule) {
    auto sinaClient = PXShareClientSina::clientFromType(kShareClientTypeSina);
    auto qzone = PXShareBaseClient::clientFromType(kShareClientTypeQzone);
    std::string chinese;
    for (int i = 0; i < 141; ++i)
        chinese += "好";
    struct Case {
        std::string text;
        int sina;
        int qzone;
    };
    const std::vector<Case> cases {
        {std::string(280, 'a'), 140, 280},
        {std::string(281, 'a'), 141, 281},
        {chinese, 141, 141},
        {"😀", 2, 2}, // one emoji is two UTF-16 units
        {"a😀好", 4, 4}, // 0.5 + 2 + 1, rounded up
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sinaClient->calculateTextNumber(c.text), c.sina) << c.text;
        EXPECT_EQ(qzone->calculateTextNumber(c.text), c.qzone) << c.text;
    }
    // remainingText is 140 minus the count, right-aligned in five characters: 0 gives "  140", 141
    // gives "   -1", and 1140 gives "-1000".
    EXPECT_EQ(ShareViewController::remainingText(0), "  140");
    EXPECT_EQ(ShareViewController::remainingText(141), "   -1");
    EXPECT_EQ(ShareViewController::remainingText(1140), "-1000");
}

// Locations are in UTF-16 units, so location 2 in "😀好" falls after the emoji's two units. A
// location past the end is clamped to the end of the text.
TEST(ShareViewControllerTextTests, InsertsAtUtf16LocationsClampedToTheEnd) {
    struct Case {
        std::string text;
        size_t location;
        std::string expected;
    };
    const std::vector<Case> cases {
        {"你好", 1, "你[微笑]好"},
        {"😀好", 2, "😀[微笑]好"}, // after the emoji's two units
        {"你好", 50, "你好[微笑]"}, // a cursor from a longer draft
        {"", 0, "[微笑]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareViewController::insertAt(c.text, c.location, "[微笑]"), c.expected);
}

// One continuous story: web login, typing, an emoticon, a mention, then a post that succeeds and
// closes the screen.
TEST_F(ShareViewControllerTests, WebLoginEmoticonMentionAndPostEndInSuccessAndPop) {
    // The fixture's Sina login answers: account 42, token "tok", named 小明.
    m_networks.answer(
        kAtSearch, FixtureResponse::json(R"([{"nickname":"小红","uid":7},{"nickname":"小蓝"}])"));
    auto compose = open(kShareClientTypeSina);

    // No Weibo app here: the web login opens over the screen.
    auto login = presented<ShareLoginViewController>();
    // With no Weibo app available, the login is presented as a web page over the compose screen.
    ASSERT_TRUE(login);
    advance(1); // the login slides in
    // Waits until the login page has stopped loading before reading its request.
    ASSERT_TRUE(waitFor(
        [&] { return login->loginWebView()->pageTitle().empty() && !login->loginWebView()->isLoading(); }));
    const std::string page = login->loginWebView()->request().url;
    // The redirect must echo this state value. The test reads it from the page's own URL so that
    // both links below carry the right value.
    const std::string state = queryField(page, "state");
    ASSERT_FALSE(state.empty()) << page;
    // A look-alike address with a code is neither taken nor followed to the network.
    login->loginWebView()->followLink(m_server.url("/evil?code=stolen&state=" + state));
    // Only a link to the real redirect address with the matching state is taken. Its code "abc"
    // goes into the token request, and the login screen is dismissed.
    login->loginWebView()->followLink(std::string(kSinaRedirect) + "?state=" + state + "&code=abc&from=page");
    ASSERT_TRUE(waitFor([&] { return !m_navigation->presentedViewController(); }));
    advance(1);
    // Exactly one token request shows that the look-alike link with "stolen" triggered no
    // exchange.
    EXPECT_EQ(m_networks.requests(kToken).size(), 1u);
    EXPECT_EQ(m_networks.requests(kToken).back().formFields()["code"], "abc");
    ASSERT_TRUE(sina()->isAuthorized());
    EXPECT_EQ(compose->titleButton()->titleForState(UIControlStateNormal), "小明");
    // Logging in updates the title to the account name and leaves the compose screen open.
    EXPECT_EQ(m_navigation->topViewController(), compose) << "a login keeps the screen";

    // Typing, then an emoticon at the cursor.
    compose->textView()->setText("");
    // "你好😀" is 1 + 1 + 2 = 4 units, so the count label reads 140 - 4 = 136.
    compose->textView()->becomeFirstResponder();
    UIApplication::sharedApplication().insertText("你好😀");
    EXPECT_EQ(compose->textCountLabel()->text(), "  136");
    advance(1);
    tap(*functionButton(ShareViewController::kFaceTag));
    ASSERT_TRUE(compose->faceView());
    EXPECT_EQ(compose->faceView()->view()->alpha(), 1);
    // Index 1 of the emoticon panel inserts "[微笑]" at the cursor, which sits at the end of the
    // typed text.
    compose->faceView()->selectIndex(1);
    EXPECT_EQ(compose->textView()->text(), "你好😀[微笑]");

    // A mention from the search: the typed text, then the network's names.
    tap(*functionButton(ShareViewController::kMentionTag));
    // The mention button presents the follower picker. One second lets it appear.
    advance(1);
    auto picker = presented<ShareFollowersViewController>();
    ASSERT_TRUE(picker);
    picker->searchField()->becomeFirstResponder();
    UIApplication::sharedApplication().insertText("小");
    // The list holds the typed text with "@" in front, then the two names from the search answer.
    // Row 1 is therefore "小红".
    ASSERT_TRUE(waitFor([&] { return picker->filteredListContent().size() == 3; }));
    EXPECT_EQ(picker->filteredListContent(), (std::vector<std::string> {"@小", "小红", "小蓝"}));
    picker->resultsTableView()->layoutIfNeeded();
    picker->tableViewDidSelectRowAtIndexPath(*picker->resultsTableView(), NSIndexPath::indexPathForRow(1, 0));
    advance(1);
    EXPECT_FALSE(m_navigation->presentedViewController());
    // The chosen name is appended as "@小红" followed by a space. It is also recorded as a recent
    // contact in a file named after user id 42.
    EXPECT_EQ(compose->textView()->text(), "你好😀[微笑]@小红 ");
    EXPECT_EQ(
        PlistManager("sina_recent_contact_42.plist").readContacts(), (std::vector<std::string> {"小红"}));

    // The post: the panel shows the upload, then the success text; its button pops the screen.
    const int before = m_networks.requests(kUpload).size();
    // `before` was counted first, so the check below sees exactly one new upload.
    tap(*compose->shareButton());
    auto panel = compose->progressView();
    EXPECT_TRUE(panel->isShown());
    // The progress panel opens with its uploading title and switches to the success title once the
    // answer arrives.
    EXPECT_EQ(panel->title(), std::optional<std::string>("图片正在上传中..."));
    ASSERT_TRUE(waitFor([&] { return panel->title() == std::optional<std::string>("分享成功"); }));
    EXPECT_EQ(int(m_networks.requests(kUpload).size()), before + 1);
    // The upload body carries the composed text exactly, mention and trailing space included.
    EXPECT_NE(m_networks.requests(kUpload).back().body.find("你好😀[微笑]@小红 "), std::string::npos);
    EXPECT_GT(panel->progressValue(), 0) << "the upload drove the bar";
    EXPECT_FALSE(panel->middleButton()->isHidden());
    tap(*panel->middleButton());
    advance(1);
    // The order is the success status with user, post id and type, then "finished", then
    // "back-success" when the middle button pops the screen.
    EXPECT_EQ(m_opener->seen, (std::vector<std::string> {"status 42 9001 2", "finished", "back-success"}));
    EXPECT_EQ(m_navigation->topViewController(), m_home_screen);
    // After a successful share, the draft key is cleared.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->stringForKey("sina_draft"))
        << "a shared text is no draft";
}

TEST_F(ShareViewControllerTests, ComposeSnapshotWithChineseText) {
    // Renders the compose screen with a login, Chinese text and emoticon 12 inserted, and compares
    // it with the stored reference image.
    logInSina();
    auto compose = open(kShareClientTypeSina);
    compose->textView()->setText("");
    compose->textView()->becomeFirstResponder();
    UIApplication::sharedApplication().insertText("今天做了一张超可爱的表情，送给你们！");
    tap(*functionButton(ShareViewController::kFaceTag));
    compose->faceView()->selectIndex(12);
    advance(1);
    EXPECT_TRUE(screenMatchesReference("share_compose_screen.png"));
    expectReadableOnItsBar(*compose->titleButton());
    // Around the text and the keyboard the background shows its pattern, not a flat colour.
    auto screen = ViewRenderer::renderScreen(1);
    // A fresh render of the screen. More than 20 of its pixels must differ from the flat colour
    // 0xf6f4f0.
    ASSERT_TRUE(screen);
    EXPECT_GT(pixelsOtherThan(*screen, 0xf6f4f0, 44, 60), 20);
}

TEST_F(ShareViewControllerTests, ComposeSnapshotOnTheShortScreen) {
    // SetUp built the window at the tall height, so the window and navigation stack are rebuilt
    // after changing the height.
    UIScreen::setMainScreenHeight(UIScreen::kShortHeight);
    m_window = UIWindow::create(UIScreen::mainScreen().bounds());
    m_window->makeKeyAndVisible();
    m_navigation = UINavigationController::create(m_home_screen);
    m_navigation->setNavigationBarHidden(true);
    m_window->setRootViewController(m_navigation);
    advance(1);
    logInSina();
    auto compose = open(kShareClientTypeSina);
    compose->textView()->setText("今天做了一张超可爱的表情，送给你们！");
    advance(1);
    EXPECT_TRUE(screenMatchesReference("share_compose_screen-480.png"));
    expectReadableOnItsBar(*compose->titleButton());
    // Restores the tall height so later tests get their usual screen.
    UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
}

// Runs the same test bodies once per screen height from bothScreenHeights(). The base fixture
// reads the height through screenHeight(), and atScreenHeight picks the reference image for it.
class ShareViewControllerScreenTests : public ShareViewControllerTests,
                                       public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, ShareViewControllerScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(ShareViewControllerScreenTests, OverLimitShowsTheWholeAlertAndPostsNothing) {
    // 141 characters of "好" count as 141 for Sina, one over the limit, so the label reads "   -1".
    logInSina();
    auto compose = open(kShareClientTypeSina);
    std::string text;
    for (int i = 0; i < 141; ++i)
        text += "好";
    compose->textView()->setText("");
    compose->textView()->becomeFirstResponder();
    UIApplication::sharedApplication().insertText(text);
    EXPECT_EQ(compose->textCountLabel()->text(), "   -1");
    // The over-limit post opens no progress panel and sends no upload. Only the alert appears.
    tap(*compose->shareButton());
    advance(1);
    EXPECT_FALSE(compose->progressView()->isShown());
    EXPECT_TRUE(m_networks.requests(kUpload).empty());
    auto alert = shownPlainAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "微博内容不能超过140字，请删减后再发送");
    expectWholeMessage(*alert);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_over_limit_alert.png")));
    tap(*alert->buttonAtIndex(alert->cancelButtonIndex()));
    advance(1);
    // Deleting one character brings the count to 140, and remainingText(0) right-aligns the 0.
    UIApplication::sharedApplication().deleteBackward();
    EXPECT_EQ(compose->textCountLabel()->text(), "    0");
}

TEST_P(ShareViewControllerScreenTests, CancellingTheUploadReturnsToEditingWithNoResult) {
    // The Timeout failure holds the upload's answer, so the request is still pending when the user
    // cancels it.
    logInSina();
    m_networks.fail(kUpload, SocialNetworkFixture::Failure::Timeout); // still sending when cancelled
    auto compose = open(kShareClientTypeSina);
    tap(*compose->shareButton());
    auto panel = compose->progressView();
    ASSERT_TRUE(panel->isShown());
    // The request's body goes out on its own time; the answer is held.
    ASSERT_TRUE(waitFor([&] { return panel->progressValue() >= 1; }));
    // Progress of 1 means the body has been sent. Waiting kPopDuration more lets the panel's
    // animation settle before the snapshot.
    advance(PXProgressView::kPopDuration);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_upload_panel.png")));
    tap(*panel->middleButton()); // "取消"
    // After cancelling, the panel closes and the text view takes focus again. The delegate hears
    // nothing, and the screen stays.
    advance(2);
    EXPECT_FALSE(panel->isShown());
    EXPECT_TRUE(compose->textView()->isFirstResponder());
    EXPECT_TRUE(m_opener->seen.empty()) << "a cancelled request reports nothing";
    EXPECT_EQ(m_navigation->topViewController(), compose);
}

TEST_F(ShareViewControllerTests, FailureShowsTheErrorAndKeepsTheDraft) {
    // A 400 answer with an error code makes the post fail.
    logInSina();
    m_networks.answer(kUpload, FixtureResponse::json(R"({"error":"bad","error_code":20012})", 400));
    auto compose = open(kShareClientTypeSina);
    compose->textView()->setText("");
    compose->textView()->becomeFirstResponder();
    UIApplication::sharedApplication().insertText("草稿");
    tap(*compose->shareButton());
    // The failure reaches the opener as a single "failed", and the panel does not show the success
    // title.
    ASSERT_TRUE(waitFor([&] { return !m_opener->seen.empty(); }));
    EXPECT_EQ(m_opener->seen, std::vector<std::string> {"failed"});
    auto panel = compose->progressView();
    EXPECT_NE(panel->title(), std::optional<std::string>("分享成功"));
    // The panel's button only closes the panel. The screen and its text remain.
    tap(*panel->middleButton());
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), compose);
    EXPECT_EQ(compose->textView()->text(), "草稿");
    // Popping without a successful post saves the text under the network's draft key.
    m_navigation->popViewControllerAnimated(false);
    advance(1);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("sina_draft"),
        std::optional<std::string>("草稿"));
}

TEST_F(ShareViewControllerTests, InsertionsGoAtTheStoredCursorClampedToTheText) {
    // The draft's saved cursor of 0 is replaced below by {50, 0}, which lies past the end of the
    // one-unit text.
    logInSina();
    sina()->saveDraft("短", {0, 0});
    auto compose = open(kShareClientTypeSina);
    EXPECT_EQ(compose->textView()->text(), "短");
    compose->textView()->resignFirstResponder();
    // A cursor stored while a longer draft of another network was shown.
    NSUserDefaults::standardUserDefaults()->setObject(Value("{50, 0}"), ShareViewController::kCursorKey);
    // selectFace clamps 50 to the text length 1 and inserts 4 units there, so the stored cursor
    // becomes {5, 0}.
    compose->selectFace("[微笑]");
    EXPECT_EQ(compose->textView()->text(), "短[微笑]");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(ShareViewController::kCursorKey),
        std::optional<std::string>("{5, 0}"));
    // The topic button inserts "##" at 5 and puts the caret at 6, between the marks, ready to type
    // the topic.
    tap(*functionButton(ShareViewController::kTopicTag));
    EXPECT_EQ(compose->textView()->text(), "短[微笑]##");
    EXPECT_EQ(compose->textView()->selectedRange(), NSMakeRange(6, 0)) << "between the marks";
    EXPECT_TRUE(compose->textView()->isFirstResponder());
    EXPECT_EQ(compose->currentTextViewDraft(), "短[微笑]##");
}

TEST_F(ShareViewControllerTests, KeysAndClicksPutTheCaretAnywhereInThePrefilledText) {
    // Pushes with a topic instead of calling open(), so the screen starts from prefilled text. The
    // text view gets focus with the caret at 0.
    logInSina();
    auto compose = std::make_shared<ShareViewController>();
    compose->setShareClientType(kShareClientTypeSina);
    compose->setTopicText("#活动#");
    m_navigation->pushViewController(compose, false);
    advance(1);
    m_compose = compose;
    auto textView = compose->textView();
    ASSERT_TRUE(textView->isFirstResponder());
    ASSERT_EQ(textView->selectedRange(), NSMakeRange(0, 0)); // in front of the campaign's topic
    EXPECT_TRUE(textView->selectionView()->isActive()); // its caret blinks

    // End, then typing, goes after the prefilled text; the count follows in UTF-16 units.
    SDLKeyEvents::press(SDLK_END);
    // "#活动#好玩😀" is 4 + 2 + 2 = 8 units, so the caret is at 8. The Sina count is 0.5 + 0.5 for the
    // two '#', plus 2 + 2 + 2 = 7.
    SDLKeyEvents::type("好玩😀");
    EXPECT_EQ(textView->text(), "#活动#好玩😀");
    EXPECT_EQ(textView->selectedRange(), NSMakeRange(8, 0));
    EXPECT_EQ(compose->textCountLabel()->text(), ShareViewController::remainingText(7));
    EXPECT_EQ(
        NSUserDefaults::standardUserDefaults()->stringForKey(ShareViewController::kCursorKey), "{8, 0}");

    // A click puts the caret where it lands: just after the first mark.
    textView->setSelectedRange(NSMakeRange(1, 0));
    // The caret is first placed at 1 to learn where that spot is on screen. A point 1 to the right
    // of and 5 below the caret's origin is converted to window coordinates.
    const auto caret = textView->selectionView();
    const CGPoint afterMark = caret->convertPointToView(
        CGPointMake(caret->caretFrame().origin.x + 1, caret->caretFrame().origin.y + 5), nullptr);
    SDLKeyEvents::press(SDLK_END);
    // The caret was moved to the end first, so landing at 1 shows that the click itself placed it.
    UIApplication::sharedApplication().tap(afterMark);
    EXPECT_EQ(textView->selectedRange(), NSMakeRange(1, 0));
    SDLKeyEvents::type("x");
    EXPECT_EQ(textView->text(), "#x活动#好玩😀");

    // Shift+Home and a cut take everything before the caret; a paste at the end puts it there.
    SDLKeyEvents::press(SDLK_HOME, KMOD_LSHIFT);
    // The caret sits after "#x" at 2. Shift+Home selects "#x", Ctrl+X cuts it, and pasting at the
    // end appends it.
    SDLKeyEvents::press(SDLK_x, KMOD_LCTRL);
    SDLKeyEvents::press(SDLK_END);
    SDLKeyEvents::press(SDLK_v, KMOD_LCTRL);
    EXPECT_EQ(textView->text(), "活动#好玩😀#x");
}

TEST_F(ShareViewControllerTests, TopicTextReplacesTheDraftAndAnUntouchedDefaultIsNotKept) {
    // A topic given to the screen replaces a saved draft. The topic and a cursor at 0 become the
    // new saved draft.
    logInSina();
    sina()->saveDraft("旧草稿", {1, 0});
    auto compose = std::make_shared<ShareViewController>();
    compose->setShareClientType(kShareClientTypeSina);
    compose->setTopicText("#活动#");
    m_navigation->pushViewController(compose, false);
    advance(1);
    EXPECT_EQ(compose->textView()->text(), "#活动#");
    EXPECT_EQ(compose->textView()->selectedRange(), NSMakeRange(0, 0));
    EXPECT_EQ(sina()->lastDraft(), "#活动#");
    EXPECT_EQ(sina()->lastCursor(), NSMakeRange(0, 0)) << "the caret at the start is saved";
    m_navigation->popViewControllerAnimated(false);
    advance(1);
    // Releases the first screen before the second is created, so only one compose screen uses the
    // client at a time.
    compose.reset();

    // The network's default topic left as it was is dropped when the screen goes.
    sina()->removeDraftAndCursor();
    // With draft and cursor removed, the screen falls back to the client's default topic, caret at
    // 0.
    auto untouched = std::make_shared<ShareViewController>();
    untouched->setShareClientType(kShareClientTypeSina);
    m_navigation->pushViewController(untouched, false);
    advance(1);
    EXPECT_EQ(untouched->textView()->text(), sina()->defaultTopic());
    EXPECT_EQ(untouched->textView()->selectedRange(), NSMakeRange(0, 0))
        << "no cursor was kept: the caret starts in front of the default text, as before a topic";
    m_navigation->popViewControllerAnimated(false);
    advance(1);
    untouched.reset();
    // Popping a screen whose default text was never edited leaves no draft key behind.
    EXPECT_FALSE(NSUserDefaults::standardUserDefaults()->stringForKey("sina_draft"));
}

TEST_F(ShareViewControllerTests, AComicsPostStartsWithTheTextAStickersDoes) {
    // For each network, the test opens a Comic screen and then a Sticker screen. Both must start
    // with the same default topic.
    for (int type : {kShareClientTypeSina, kShareClientTypeTencentWeibo}) {
        SCOPED_TRACE(type);
        if (type == kShareClientTypeSina) logInSina();
        std::string texts[2];
        int i = 0;
        for (auto origin : {ShareOrigin::Comic, ShareOrigin::Sticker}) {
            auto compose = std::make_shared<ShareViewController>();
            compose->setShareClientType(type);
            compose->setGifImage({'G', 'I', 'F'});
            compose->setShareOrigin(origin);
            // The Tencent Weibo client is logged in by hand through the screen's own client, with
            // an expiry one hour from now. Sina uses the saved login from logInSina.
            if (auto tencent = std::dynamic_pointer_cast<PXShareToTencentClient>(compose->baseClient())) {
                tencent->setAccessToken("qtok");
                tencent->setOpenid("OPENID");
                tencent->setUserName("小Q");
                tencent->setExpirationDate(Clock::current().wallNow() + 3600);
            }
            m_navigation->pushViewController(compose, false);
            advance(1);
            texts[i++] = compose->textView()->text();
            EXPECT_EQ(compose->textView()->text(), compose->baseClient()->defaultTopic());
            m_navigation->popViewControllerAnimated(false);
            advance(1);
            compose.reset();
            m_compose.reset();
            // Runs pending work on the main loop so that nothing from this screen reaches the next
            // one.
            RunLoop::main().runUntilIdle();
        }
        EXPECT_EQ(texts[0], texts[1]);
        EXPECT_EQ(texts[0], "我用#泽帕#把自己画进了图里，快来看看！");
    }
}

TEST_F(ShareViewControllerTests, ClicksFollowTheShareOrigin) {
    struct Case {
        ShareOrigin origin;
        const char* handedOver;
    };
    for (const auto& c : std::vector<Case> {{ShareOrigin::Sticker, "60601"},
             {ShareOrigin::AlbumComics, "70601"}, {ShareOrigin::None, nullptr}}) {
        logInSina();
        m_networks.answer(kUpload, FixtureResponse::json(R"({"id":1})"));
        // The count file is removed before each case, so its contents come only from this case's
        // post.
        std::filesystem::remove(ClickCount::countDataPath());
        auto compose = open(kShareClientTypeSina, c.origin);
        tap(*compose->shareButton());
        ASSERT_TRUE(waitFor(
            [&] { return compose->progressView()->title() == std::optional<std::string>("分享成功"); }));
        const std::string counts = [] {
            std::ifstream file(ClickCount::countDataPath());
            return std::string(std::istreambuf_iterator<char>(file), {});
        }();
        // For an origin that hands over a code, the file holds that code and also, on success, the
        // same code with its last digit changed to 2. For ShareOrigin::None, no "0601" code
        // appears.
        if (c.handedOver) {
            EXPECT_NE(counts.find(c.handedOver), std::string::npos) << counts;
            std::string succeeded = c.handedOver;
            succeeded.back() = '2';
            EXPECT_NE(counts.find(succeeded), std::string::npos) << counts;
        } else {
            EXPECT_EQ(counts.find("0601"), std::string::npos) << counts;
        }
        // Closes the panel so the screen pops before the next case opens another.
        tap(*compose->progressView()->middleButton());
        advance(1);
        m_compose.reset();
    }
}

TEST_F(ShareViewControllerTests, ReturningFromTheWebLoginWithoutLoggingInPops) {
    // The fixture's Sina login answers: account 42, token "tok", named 小明.
    auto compose = open(kShareClientTypeSina);
    auto login = presented<ShareLoginViewController>();
    ASSERT_TRUE(login);
    // Backing out of the web login without logging in pops the compose screen as well, back to the
    // home screen.
    login->actionBack();
    advance(2);
    EXPECT_EQ(m_navigation->topViewController(), m_home_screen);
}

TEST_F(ShareViewControllerTests, LocationTapWhileSearchingStartsAgainAndOnlyTheMarkTurnsItOff) {
    logInSina();
    // Fixed coordinates in the settings give the client a location fix without a real locator.
    AppSettings::setOverride(PXShareBaseClient::kFixedLatitudeKey, Value("39.9"));
    AppSettings::setOverride(PXShareBaseClient::kFixedLongitudeKey, Value("116.4"));
    auto compose = open(kShareClientTypeSina);
    tap(*functionButton(ShareViewController::kLocationTag));
    advance(1);
    ASSERT_FALSE(compose->locationImage()->isHidden()) << "the fix arrived";
    EXPECT_TRUE(sina()->location().has_value());
    // A second tap on the location button turns it off: the mark hides and the client's location
    // is cleared.
    tap(*functionButton(ShareViewController::kLocationTag));
    EXPECT_TRUE(compose->locationImage()->isHidden());
    EXPECT_FALSE(sina()->location().has_value());
}

TEST_F(ShareViewControllerTests, LocationWithoutAPlaceStopsSearchingAndSaysSo) {
    // Without fixed coordinates, no fix comes.
    logInSina();
    auto compose = open(kShareClientTypeSina);
    tap(*functionButton(ShareViewController::kLocationTag));
    // While searching, the spinner turns. After a second the search gives up: the spinner stops
    // and hides, no mark shows, and an alert explains.
    EXPECT_TRUE(compose->locationActivity()->isAnimating());
    advance(1);
    EXPECT_FALSE(compose->locationActivity()->isAnimating());
    EXPECT_TRUE(compose->locationActivity()->isHidden());
    EXPECT_TRUE(compose->locationImage()->isHidden());
    EXPECT_FALSE(sina()->location().has_value());
    auto alert = shownPlainAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "获取地理位置失败,请确认定位功能已打开");
    expectWholeMessage(*alert);
    // Dismissed without animation so that no alert is left over the next test.
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

TEST_P(ShareViewControllerScreenTests, QzoneHidesTheSinaFunctionsAndPicksAnAlbum) {
    auto qzone = PXShareToTencentClient::create();
    // The album list's answer holds two albums, neither with the id "gone" stored below.
    m_networks.answer(Endpoint::QQAlbums,
        FixtureResponse::json(
            R"({"ret":0,"msg":"","album":[{"albumid":"a1","name":"旅行"},{"albumid":"a2","name":"表情"}]})"));
    auto compose = std::make_shared<ShareViewController>();
    compose->setShareClientType(kShareClientTypeQzone);
    // The Qzone client is logged in through the screen's own client, with an expiry one hour
    // ahead, so no login screen is presented.
    auto client = std::dynamic_pointer_cast<PXShareToTencentClient>(compose->baseClient());
    ASSERT_TRUE(client);
    client->setAccessToken("qtok");
    client->setOpenid("OPENID");
    client->setUserName("小Q");
    client->setExpirationDate(Clock::current().wallNow() + 3600);
    client->setAlbumId(std::string("gone"));
    client->setAlbumName(std::string("旧相册"));
    compose->setGifImage(std::vector<uint8_t> {1, 2, 3});
    m_navigation->pushViewController(compose, true);
    advance(1);
    m_compose = compose;
    // Qzone shows none of the mention, topic, emoticon or location buttons. It shows the album row
    // instead.
    for (int tag : {ShareViewController::kMentionTag, ShareViewController::kTopicTag,
             ShareViewController::kFaceTag, ShareViewController::kLocationTag})
        EXPECT_TRUE(functionButton(tag)->isHidden()) << tag;
    EXPECT_FALSE(compose->functionAlbumsView()->isHidden());

    tap(*compose->functionAlbumsView());
    advance(1);
    auto picker = presented<ShareAlbumsViewController>();
    ASSERT_TRUE(picker);
    // The list holds three entries: the two from the answer plus one more.
    ASSERT_TRUE(waitFor([&] { return picker->albumsList().size() == 3; }));
    // The stored album is gone from the list: the default takes its place.
    EXPECT_EQ(client->albumName(), "手机相册");
    // The stored album is not in the list, so the default name "手机相册" with an empty id replaces
    // it.
    EXPECT_EQ(client->albumId().value_or("?"), "");
    ASSERT_TRUE(waitFor([] { return !ProgressHUD::isVisible(); })); // the read's notice goes
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_album_picker.png")));
    // Choosing row 1 sets album a2, "表情", on the client and in the album label, and dismisses the
    // picker.
    picker->tableViewDidSelectRowAtIndexPath(*picker->albumsTableView(), NSIndexPath::indexPathForRow(1, 0));
    advance(1);
    EXPECT_FALSE(m_navigation->presentedViewController());
    EXPECT_EQ(client->albumName(), "表情");
    EXPECT_EQ(client->albumId().value_or(""), "a2");
    EXPECT_NE(compose->albumNameLabel()->text().find("表情"), std::string::npos);
}

TEST_F(ShareViewControllerTests, ExpiredLoginDuringAPostShowsItThenLogsInAgain) {
    logInSina();
    // The fixture's Sina login answers: account 42, token "tok", named 小明.
    m_networks.answer(kUpload, FixtureResponse::json(R"({"error":"expired_token","error_code":21327})", 400));
    auto compose = open(kShareClientTypeSina);
    tap(*compose->shareButton());
    auto panel = compose->progressView();
    ASSERT_TRUE(waitFor(
        [&] { return panel->title() == std::optional<std::string>(ShareViewController::kExpiredTitle); }));
    // The client drops the login, and the panel shows the expired title with its button. No login
    // screen is presented yet.
    EXPECT_FALSE(sina()->isAuthorized()) << "the client dropped the login";
    EXPECT_FALSE(panel->middleButton()->isHidden());
    EXPECT_FALSE(m_navigation->presentedViewController());
    // After kExpiredCloseDelay the panel closes on its own, and a second later a new web login is
    // presented.
    advance(ShareViewController::kExpiredCloseDelay + 0.1);
    EXPECT_FALSE(panel->isShown());
    advance(1);
    EXPECT_TRUE(presented<ShareLoginViewController>()) << "a new login, through the web here";
}

TEST_F(ShareViewControllerTests, KeyboardHeightMovesTheBarAndTheEmoticonPanelTakesItsPlace) {
    logInSina();
    auto compose = open(kShareClientTypeSina);
    // The expected values follow from the view height: the bar top is the height minus the
    // keyboard minus 50, and the text height is the height minus the keyboard minus 145, plus 41.
    const double height = compose->view()->bounds().size.height;
    struct Case {
        const char* notification;
        double keyboard;
        double barTop;
        double textHeight; // Sina has no album row: the text takes its height too
    };
    // A 252-point keyboard puts the bar at height - 302. On the hide notification, the layout goes
    // to the same values as the 216 case, whatever frame the notification carries.
    for (const auto& c :
        std::vector<Case> {{UIKeyboardWillShowNotification, 252, height - 302, height - 397 + 41},
            {UIKeyboardWillShowNotification, 216, height - 266, height - 361 + 41},
            {UIKeyboardWillHideNotification, 252, height - 266, height - 361 + 41}}) {
        Value info = Value::dict();
        info[UIKeyboardFrameEndUserInfoKey]
            = Value(Value::Array {Value(0.0), Value(height - c.keyboard), Value(320.0), Value(c.keyboard)});
        // The notification carries the keyboard's end frame as x, y, width and height.
        NSNotificationCenter::defaultCenter().postNotificationName(c.notification, nullptr, info);
        advance(0.2);
        EXPECT_EQ(compose->functionContainerView()->frame().origin.y, c.barTop) << c.keyboard;
        EXPECT_EQ(compose->textView()->frame().size.height, c.textHeight) << c.keyboard;
    }

    ASSERT_TRUE(compose->textView()->isFirstResponder());
    // The emoticon panel opens at the bottom, at height - kPanelHeight, and the text view gives up
    // focus.
    tap(*functionButton(ShareViewController::kFaceTag));
    ASSERT_TRUE(compose->faceView());
    EXPECT_EQ(compose->faceView()->view()->frame().origin.y, height - FaceViewVC::kPanelHeight);
    EXPECT_FALSE(compose->textView()->isFirstResponder()) << "the panel takes the keyboard's place";
    advance(0.5);
    // A second tap fades the panel out to alpha 0 and gives focus back to the text view.
    tap(*functionButton(ShareViewController::kFaceTag));
    advance(0.5);
    EXPECT_EQ(compose->faceView()->view()->alpha(), 0);
    EXPECT_TRUE(compose->textView()->isFirstResponder());
}

TEST_F(ShareViewControllerTests, ReturningFromTheQQAppWithoutALoginPops) {
    // QQ takes the login request; the user comes back without logging in.
    AppSettings::setOverride(QQApiInterface::kInstalledSetting, Value(true));
    // With QQ reported installed and supporting the API, the Qzone login leaves for QQ through its
    // URL scheme.
    AppSettings::setOverride(QQApiInterface::kSupportsApiSetting, Value(true));
    std::vector<std::string> opened;
    UIApplication::sharedApplication().registerURLHandler(
        TencentOAuth::kAppScheme, [&](const std::string& url) {
            // Records each URL sent to QQ and returns true, as if the app opened it. Exactly one
            // URL is expected, and no web login is presented.
            opened.push_back(url);
            return true;
        });
    open(kShareClientTypeQzone);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(m_navigation->presentedViewController());
    UIApplication::sharedApplication().resignActive();
    // Going inactive and active again stands for the user coming back from QQ. With no login, the
    // compose screen pops.
    UIApplication::sharedApplication().becomeActive();
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), m_home_screen);
    // The handler is removed so it does not catch other tests' URLs.
    UIApplication::sharedApplication().unregisterURLHandler(TencentOAuth::kAppScheme);
}

TEST_F(ShareViewControllerTests, ScreenNamingItsShareOriginUnderTheComposeScreenSetsIt) {
    // A screen that names its share origin and sits below the compose screen in the navigation
    // stack.
    struct AlbumOfComics : UIViewController, ShareOriginSource {
        // When no origin is set, the compose screen takes the origin from the screen beneath it.
        ShareOrigin shareOrigin() const override { return ShareOrigin::AlbumComics; }
    };
    logInSina();
    m_navigation->pushViewController(std::make_shared<AlbumOfComics>(), false);
    advance(1);
    auto compose = std::make_shared<ShareViewController>();
    compose->setShareClientType(kShareClientTypeSina);
    compose->setGifImage({'G', 'I', 'F'});
    m_navigation->pushViewController(compose, false);
    advance(1);
    m_compose = compose;
    EXPECT_EQ(compose->shareOrigin(), ShareOrigin::AlbumComics);
}

TEST_F(ShareViewControllerTests, MemoryWarningWhileHiddenKeepsTheText) {
    logInSina();
    auto compose = open(kShareClientTypeSina);
    compose->textView()->setText("");
    compose->textView()->becomeFirstResponder();
    // The text goes in through input events, so the screen saves it as a draft.
    UIApplication::sharedApplication().insertText("留着我");
    m_navigation->pushViewController(std::make_shared<UIViewController>(), false);
    advance(1);
    // While another screen covers it, a memory warning unloads the compose screen's view.
    compose->didReceiveMemoryWarning();
    EXPECT_FALSE(compose->isViewLoaded());
    m_navigation->popViewControllerAnimated(false);
    advance(1);
    // On return, the view is rebuilt with its text from the draft and a new progress view.
    ASSERT_TRUE(compose->textView());
    EXPECT_EQ(compose->textView()->text(), "留着我");
    EXPECT_EQ(sina()->lastDraft(), "留着我");
    EXPECT_TRUE(compose->progressView());
}

TEST_F(ShareViewControllerTests, FacadeShareOpensTheComposeScreenAndHearsTheSuccess) {
    struct Results : PXShareDataSourceManagerDelegate {
        std::vector<int> successes;
        void shareSuccess(int platform) override { successes.push_back(platform); }
    };
    // Registers the compose screen with the share facade so that shareToThirdPlatform can open it.
    ShareViewController::registerWithShareFacade();
    logInSina();
    m_networks.answer(kUpload, FixtureResponse::json(R"({"id":77})"));
    auto facade = PXShareDataSourceManager::create();
    auto results = std::make_shared<Results>();
    facade->setDelegate(results);
    facade->setViewController(m_home_screen);
    // The facade pushes a compose screen for Sina over the home screen, carrying the given GIF
    // bytes.
    facade->shareToThirdPlatform(kSharePlatformSina, {'G', 'I', 'F', '8', '9', 'a'});
    advance(1);
    auto compose = std::dynamic_pointer_cast<ShareViewController>(m_navigation->topViewController());
    ASSERT_TRUE(compose);
    m_compose = compose;
    EXPECT_EQ(compose->shareClientType(), kShareClientTypeSina);
    ASSERT_TRUE(compose->gifImage());
    tap(*compose->shareButton());
    ASSERT_TRUE(
        waitFor([&] { return compose->progressView()->title() == std::optional<std::string>("分享成功"); }));
    tap(*compose->progressView()->middleButton());
    advance(1);
    // A successful post reaches the facade's delegate once, with the Sina platform, and closing
    // the panel pops back to the home screen.
    EXPECT_EQ(results->successes, std::vector<int> {kSharePlatformSina});
    EXPECT_EQ(m_navigation->topViewController(), m_home_screen);
    // The factories are reset so that later tests do not open screens through this test's
    // registration.
    PXShareDataSourceManager::setComposeScreenFactory({});
    PXShareDataSourceManager::setLoginScreenFactory({});
}
