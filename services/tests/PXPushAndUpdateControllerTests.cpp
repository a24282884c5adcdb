/*
 * Tests the shared controller that fetches a push-and-update document, chooses which push message
 * or update notice to show, keeps notices to show later, and records answered ids and button click
 * counts. SetUp resets the singleton, points its request at the fixture server, and installs two
 * recorders: LinkRecorder as delegate for links opened in the app, and an https URL handler for
 * links the system opens. check() runs the periodic path through checkAll(), and manualCheck()
 * runs checkVersionUpdate(). Both wait until a new request for /push/rediv.json has been served,
 * then settle the workers so the answer has been read before assertions. touch() presses an alert
 * button and drains the run loop so its action has run.
 */
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/StoreLink.h"
#include "kit/render/Snapshot.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/UIScreen.h"
#include "services/PXPushAndUpdateController.h"
#include "services/PXPushAndUpdateRequest.h"
#include "services/PushDocumentFields.h"
#include "services/tests/ServicesTestSupport.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

using Controller = PXPushAndUpdateController;

// A parse failure fails the current test, and the case still runs with a null Value, so one bad
// literal does not stop the others.
Value json(const std::string& text) {
    auto value = JSON::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : Value();
}

// Records each URL the controller hands to its delegate to open in the app's own web view, in call
// order.
struct LinkRecorder : PXPushAndUpdateDeleage {
    std::vector<std::string> opened;
    void openUrlWithPXWebViewController(const std::string& url) override { opened.push_back(url); }
};

class PXPushAndUpdateControllerTests : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // The reset comes first, so the delegate and base URL set next apply to a singleton
        // holding nothing from an earlier test. After a reset, stored state is read back as after
        // a restart.
        Controller::resetForTesting();
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), PXPushAndUpdateRequest::kServerBaseUrlKey);
        controller().setDelegate(m_links);
        // Returning true reports the URL as handled. Every https URL the system would open ends up
        // in m_systemOpened instead.
        UIApplication::sharedApplication().registerURLHandler("https", [this](const std::string& url) {
            m_systemOpened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        if (auto alert = controller().alertOnScreen()) alert->dismissWithClickedButtonIndex(0, false);
        runOutMainQueue(*m_clock); // the alerts' animations end in this test
        Controller::resetForTesting();
        ServicesTest::TearDown();
    }

    static Controller& controller() { return Controller::shareController(); }

    // The body is served as application/json with the given status, at the one path both kinds of
    // check request.
    void serve(const std::string& body, int status = 200) {
        m_server.addRoute("/push/rediv.json", FixtureResponse::text(body, status, "application/json"));
    }
    /// One periodic check against the served document, run to its end.
    void check() {
        // The count is read before the check starts, so the wait proves that this check made a new
        // request rather than seeing an earlier one.
        const size_t before = m_server.requestCount("/push/rediv.json");
        controller().checkAll();
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return m_server.requestCount("/push/rediv.json") > before; }));
        settleWorkers(); // the answer arrives and is read
    }
    void manualCheck() {
        const size_t before = m_server.requestCount("/push/rediv.json");
        controller().checkVersionUpdate();
        ASSERT_TRUE(
            RunLoop::main().runUntil([&] { return m_server.requestCount("/push/rediv.json") > before; }));
        settleWorkers(); // the answer arrives and is read
    }
    /// Touches a button of the alert on screen.
    static void touch(int index) {
        auto alert = controller().alertOnScreen();
        ASSERT_TRUE(alert);
        alert->clickedButtonAtIndex(index);
        RunLoop::main().runUntilIdle();
    }

    // Shared with the controller as its delegate, and cleared between cases by tests that reuse
    // it.
    std::shared_ptr<LinkRecorder> m_links {std::make_shared<LinkRecorder>()};
    std::vector<std::string> m_systemOpened;
};

// With app 1.5, system 7.0 and model iPhone5,2, each rule below must show or hide the message as
// listed. For example, a vertype 2 rule against "1.10" shows because versions compare part by part
// as numbers (10 > 5), not as text.
TEST_F(PXPushAndUpdateControllerTests, TargetingTable) {
    // App 1.5, system 7.0, model iPhone5,2 ("iPhone 5").
    const struct {
        const char* info;
        bool shown;
    } cases[] = {
        {R"({"id":1})", true}, {R"({"id":1,"vertype":1,"version":"1.5"})", false},
        {R"({"id":1,"vertype":2,"version":"1.5"})", false}, {R"({"id":1,"vertype":3,"version":"1.5"})", true},
        {R"({"id":1,"vertype":1,"version":"1.4.9"})", true},
        {R"({"id":1,"vertype":"2","version":"1.10"})", true}, // numeric order, integer as text
        {R"({"id":1,"vertype":1})", true}, // half a rule targets everyone
        {R"({"id":1,"version":"9.0"})", true}, {R"({"id":1,"ostype":2,"osversion":"7.0.1"})", true},
        {R"({"id":1,"ostype":1,"osversion":"7.0"})", false},
        {R"({"id":1,"devicetype":1,"device":["iPhone 5"]})", true},
        {R"({"id":1,"devicetype":1,"device":["iPhone 4S","iPad 2"]})", false},
        {R"({"id":1,"devicetype":2,"device":["iPhone 5"]})", false}, {R"({"id":1,"devicetype":1})", true},
        {R"({"id":1,"devicetype":1,"device":"iPhone 5"})", false}, // a list of the wrong type
    };
    for (const auto& c : cases)
        EXPECT_EQ(controller().judgeNeedToShow(json(c.info)), c.shown) << c.info;

    // A machine name the model table does not know is compared unchanged with the device list, so
    // "Phone9,9" matches itself.
    SystemInfo::setValueForName("hw.machine", "Phone9,9"); // not in the table: compared unchanged
    EXPECT_TRUE(controller().judgeNeedToShow(json(R"({"devicetype":1,"device":["Phone9,9"]})")));
}

// Recording ids 1 to 51 keeps only the latest 50, stored as text from "2" to "51". After a reset
// they are read back: "51" is skipped, while id 1, which fell out of the list, shows again.
TEST_F(PXPushAndUpdateControllerTests, AnsweredIdsAreSkippedKeptToFiftyAndRestored) {
    for (int id = 1; id <= 51; ++id)
        controller().recordPushInfoID(id);
    const auto stored = NSUserDefaults::standardUserDefaults()->arrayForKey(Controller::kAnsweredIdsKey);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 50u);
    EXPECT_EQ(stored->front(), Value("2"));
    EXPECT_EQ(stored->back(), Value("51"));

    Controller::resetForTesting(); // a restart reads them back
    EXPECT_FALSE(controller().judgeNeedToShow(json(R"({"id":"51"})")));
    EXPECT_TRUE(controller().judgeNeedToShow(json(R"({"id":1})")));
}

// One document brings push messages 7 and 8 and an update notice. Only the push and new-version
// notifications are posted, and message 7 is current. Answering 7 makes the check one hour later
// pick 8.
TEST_F(PXPushAndUpdateControllerTests, PushMessageWinsOverTheUpdateNoticeAndTheNextCheckShowsTheNextMessage) {
    serve(
        R"({"pushdata":[{"id":7,"title":"A","content":"x","button":["去看看","算了"],"open_type":1,"url":"https://a.example/7"},
                          {"id":8,"title":"B","content":"y"}],
              "updatedata":{"version":"2.0","updatetype":1,"url":"https://dl.example/"}})");
    // Posted watches the listed notifications and keeps the ones seen in posting order. The
    // update-show notification must be missing from it.
    Posted posted {Controller::kPushInfoShowNotification, Controller::kVersionUpdateShowNotification,
        Controller::kCheckNewVersionNotification};
    check();
    EXPECT_EQ(posted.seen,
        (std::vector<std::string> {
            Controller::kPushInfoShowNotification, Controller::kCheckNewVersionNotification}));
    EXPECT_EQ(controller().currentSingleInfoDic()["id"], Value(7));

    controller().showLatestPushInfoWithAlertView();
    EXPECT_TRUE(controller().isShowingPushInfo());
    // Open type 1 opens the link through the delegate. Button 0 of a two-button message counts
    // under 2220110202.
    touch(0); // the left button opens the link in the app and answers the message
    EXPECT_EQ(m_links->opened, (std::vector<std::string> {"https://a.example/7"}));
    EXPECT_EQ(clickCounts()["2220110202"], 1);
    EXPECT_FALSE(controller().isShowingPushInfo());

    // 3600 seconds is exactly the interval after which a new check is due, as the timing test
    // shows with 3599 and 3600.
    m_clock->advance(3600);
    ASSERT_TRUE(controller().isNeedToCheck());
    check();
    EXPECT_EQ(controller().currentSingleInfoDic()["id"], Value(8));
}

// updatetype given as the text "1" is still read. The "@换行@" marker becomes numbered lines
// separated by CR LF. Button 1 opens the update link through the system and counts 40303.
TEST_F(PXPushAndUpdateControllerTests, UpdateNoticeIsAnnouncedOncePerVersion) {
    serve(
        R"({"updatedata":{"version":"2.0","updatetype":"1","url":"https://dl.example/zepa","title":"新版","content":"a@换行@b"}})");
    Posted posted {Controller::kVersionUpdateShowNotification};
    check();
    ASSERT_EQ(posted.seen.size(), 1u);
    ASSERT_TRUE(controller().canShowNewVersion());
    controller().showUpdateInfoWithAlert();
    EXPECT_EQ(controller().alertOnScreen()->message(), "1. a\r\n2. b");
    touch(1);
    EXPECT_EQ(m_systemOpened, (std::vector<std::string> {"https://dl.example/zepa"}));
    EXPECT_EQ(clickCounts()["40303"], 1);
    EXPECT_FALSE(controller().canShowNewVersion()); // "UpdateVersion" now holds 2.0
}

// A kept update notice shows after a restart unless the stored UpdateVersion already equals its
// version, so 1.5 or none shows 2.0 and 2.0 does not. Showing it clears the kept copy and stores
// 2.0. Its button 0 counts 40304 and opens nothing.
TEST_F(PXPushAndUpdateControllerTests, KeptNoticesShowAfterARestartByTheirOwnRules) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const Value update = json(R"({"version":"2.0","updatetype":1,"url":"https://dl.example/"})");
    const struct {
        const char* storedVersion;
        bool shown;
    } cases[] = {{nullptr, true}, {"1.5", true}, {"2.0", false}};
    for (const auto& c : cases) {
        Controller::resetForTesting();
        defaults->removeObjectForKey(Controller::kUpdateVersionKey);
        if (c.storedVersion) defaults->setObject(Value(c.storedVersion), Controller::kUpdateVersionKey);
        defaults->setObject(update, Controller::kSavedUpdateKey);
        EXPECT_EQ(controller().isExistSavedInfoNeedToShowThenShow(), c.shown)
            << (c.storedVersion ? c.storedVersion : "none");
        EXPECT_EQ(Controller::savedNotice(Controller::kSavedUpdateKey).isNull(), c.shown);
        if (c.shown) {
            EXPECT_EQ(defaults->stringForKey(Controller::kUpdateVersionKey), "2.0");
            touch(0);
            EXPECT_EQ(clickCounts()["40304"], 1);
            EXPECT_TRUE(m_systemOpened.empty());
            // The click-count file is removed so the next case counts from zero.
            std::filesystem::remove(ClickCount::countDataPath());
        }
    }

    // A kept message answered meanwhile stays kept and unshown.
    Controller::resetForTesting();
    // Id 9 is answered before it is kept, so the kept copy below must stay unshown.
    controller().recordPushInfoID(9);
    defaults->setObject(json(R"({"id":9,"title":"t"})"), Controller::kSavedPushKey);
    EXPECT_FALSE(controller().isExistSavedInfoNeedToShowThenShow());
    // One that is not finds its link in the kept copy.
    defaults->setObject(json(R"({"id":10,"button":["看","不看"],"open_type":3,"url":"https://k.example/"})"),
        Controller::kSavedPushKey);
    // Message 10 is not answered, so it shows. Button 0 opens the URL from the kept copy through
    // the system, as open type 3 does here.
    EXPECT_TRUE(controller().isExistSavedInfoNeedToShowThenShow());
    touch(0);
    EXPECT_EQ(m_systemOpened, (std::vector<std::string> {"https://k.example/"}));
}

// A check is due at first and again 3600 seconds after a completed one. A failed check leaves the
// last date unchanged, so the next one is due at once.
TEST_F(PXPushAndUpdateControllerTests, CheckTimingAndStaleDates) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(controller().isNeedToCheck());
    serve("{}");
    check();
    EXPECT_FALSE(controller().isNeedToCheck());
    m_clock->advance(3599);
    EXPECT_FALSE(controller().isNeedToCheck());
    m_clock->advance(1);
    EXPECT_TRUE(controller().isNeedToCheck());

    // A failed check leaves the date, so the next showing checks again.
    serve("oops", 500);
    check();
    EXPECT_TRUE(controller().isNeedToCheck());

    // A date ahead of the clock is stale.
    controller().setLastCheckDate(Clock::current().wallNow() + 7200);
    EXPECT_TRUE(controller().isNeedToCheck());

    // The older key moves over once.
    defaults->removeObjectForKey(Controller::kLastCheckKey);
    // A date found only under the older key counts: one minute ago is not due. The date moves to
    // the current key, and the old key is removed.
    defaults->setObject(Value(Value::Date {Clock::current().wallNow() - 60}), Controller::kOldLastCheckKey);
    EXPECT_FALSE(controller().isNeedToCheck());
    EXPECT_TRUE(defaults->objectForKey(Controller::kOldLastCheckKey).isNull());
    EXPECT_TRUE(defaults->objectForKey(Controller::kLastCheckKey).isDate());
}

// A document one byte over kMaxDocumentBytes is not read at all: topics stay, and the check stays
// due. One of exactly kMaxDocumentBytes is read and completes the check.
TEST_F(PXPushAndUpdateControllerTests, ADocumentPastItsCapIsNoCompletedCheckAndChangesNothing) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    const std::string document = R"({"sharedata":{"sina":"#S#"}})";
    serve(document);
    check();
    ASSERT_EQ(defaults->objectForKey("sina_default_topic"), Value("#S#"));
    m_clock->advance(7200);
    const std::string padded = R"({"sharedata":{"sina":"#new#"}})";
    // The padding makes the body padded.size() + (kMax - padded.size() + 1) = kMax + 1 bytes.
    serve(padded + std::string(PXPushAndUpdateRequest::kMaxDocumentBytes - padded.size() + 1, ' '));
    check();
    EXPECT_EQ(defaults->objectForKey("sina_default_topic"), Value("#S#"));
    EXPECT_TRUE(controller().isNeedToCheck());
    // At the cap it is read.
    serve(padded + std::string(PXPushAndUpdateRequest::kMaxDocumentBytes - padded.size(), ' '));
    check();
    EXPECT_EQ(defaults->objectForKey("sina_default_topic"), Value("#new#"));
    EXPECT_FALSE(controller().isNeedToCheck());
}

// Each share entry maps to a defaults key: sina, renren, qzone and tengxunweibo go to sina_,
// renren_, Qzone_ and qq_default_topic. Each "_nine" variant goes to the same key plus "_nineCut".
// A value that is not text, like 7, leaves its key empty.
TEST_F(PXPushAndUpdateControllerTests, ShareTopicsFollowTheDocumentButSurviveARepliedPageThatIsNoDocument) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    serve(R"({"sharedata":{"sina":"#S#","renren":"#R#","qzone":"#Q#","tengxunweibo":"#T#",
              "sina_nine":"#S9#","renren_nine":"#R9#","qzone_nine":"#Q9#","tengxunweibo_nine":7}})");
    check();
    const std::map<std::string, Value> expected {{"sina_default_topic", Value("#S#")},
        {"renren_default_topic", Value("#R#")}, {"Qzone_default_topic", Value("#Q#")},
        {"qq_default_topic", Value("#T#")}, {"sina_default_topic_nineCut", Value("#S9#")},
        {"renren_default_topic_nineCut", Value("#R9#")}, {"Qzone_default_topic_nineCut", Value("#Q9#")},
        {"qq_default_topic_nineCut", Value()}}; // a number is no topic
    for (const auto& [key, value] : expected)
        EXPECT_EQ(defaults->objectForKey(key), value) << key;

    // An error page with status 200 is no completed check: topics and date stay.
    m_clock->advance(7200);
    // A body that is not JSON, even with status 200, completes nothing: topics stay and a check is
    // still due.
    serve("<html>portal</html>");
    check();
    EXPECT_EQ(defaults->objectForKey("sina_default_topic"), Value("#S#"));
    EXPECT_TRUE(controller().isNeedToCheck());

    // A document without "sharedata" removes all eight.
    serve(R"({"pushdata":[]})");
    check();
    for (const auto& [key, value] : expected)
        EXPECT_TRUE(defaults->objectForKey(key).isNull()) << key;
}

// CR LF inside a string becomes the "@换行@" marker, while CR LF between tokens is plain whitespace.
// Escaped quotes survive. numberedMessage numbers each part "1. " onwards and joins the parts with
// CR LF. A top-level array or an empty reply gives no document.
TEST_F(PXPushAndUpdateControllerTests, LineBreaksAreMarkedOnlyInsideTexts) {
    const std::string reply
        = "{\r\n\"pushdata\":[{\"id\":3,\"content\":\"one\r\ntwo \\\"q\\\"\r\nthree\"}]\r\n}";
    auto document = PushDocumentFields::parseDocument(reply);
    ASSERT_TRUE(document);
    EXPECT_EQ((*document)["pushdata"].at(0)["content"], Value("one@换行@two \"q\"@换行@three"));
    EXPECT_EQ(PushDocumentFields::numberedMessage("one@换行@two \"q\"@换行@three"),
        "1. one\r\n2. two \"q\"\r\n3. three");
    EXPECT_EQ(PushDocumentFields::numberedMessage("only"), "1. only");
    EXPECT_FALSE(PushDocumentFields::parseDocument("[1,2]"));
    EXPECT_FALSE(PushDocumentFields::parseDocument(""));
}

TEST_F(PXPushAndUpdateControllerTests, NumbersOutOfRangeReadAsMissing) {
    const struct {
        const char* json;
        std::optional<int64_t> wide;
        std::optional<int> narrow;
    } cases[] = {
        {"12", 12, 12},
        {"12.9", 12, 12},
        {"-7.5", -7, -7},
        {"\" 42\"", 42, 42},
        {"1e300", std::nullopt, std::nullopt},
        {"-1e300", std::nullopt, std::nullopt},
        {"1e45", std::nullopt, std::nullopt},
        {"9.3e18", std::nullopt, std::nullopt},
        {"-9223372036854775808", INT64_MIN, std::nullopt},
        {"18446744073709551615", std::nullopt, std::nullopt},
        {"3e9", 3'000'000'000, std::nullopt},
        {"\"99999999999999999999\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto document = PushDocumentFields::parseDocument(std::string("{\"id\":") + c.json + "}");
        ASSERT_TRUE(document) << c.json;
        EXPECT_EQ(PushDocumentFields::integerField(*document, "id"), c.wide) << c.json;
        EXPECT_EQ(PushDocumentFields::intField(*document, "id"), c.narrow) << c.json;
    }
}

// Each case checks the button count, the click id for the touched index, and where the link
// opened. One title gives one button counting 2220110201. Three titles give two, and button 1
// counts 2220110203. Open type 1 opens in the app and 2 opens through the system. ftp and file
// URLs, and open type 5, open nothing.
TEST_F(PXPushAndUpdateControllerTests, PushButtonsCountAndOpenByTheirTitles) {
    const struct {
        const char* info;
        size_t buttons;
        int index;
        const char* click;
        std::vector<std::string> inApp;
        std::vector<std::string> system;
    } cases[] = {
        {R"({"id":21,"button":["好"],"open_type":1,"url":"https://x.example/"})", 1, 0, "2220110201", {}, {}},
        {R"({"id":22,"button":["去","不","三"],"open_type":1,"url":"https://x.example/"})", 2, 1,
            "2220110203", {}, {}},
        {R"({"id":23,"button":["去","不"],"open_type":2,"url":"https://x.example/"})", 2, 0, "2220110202", {},
            {"https://x.example/"}},
        {R"({"id":24,"button":["去","不"],"open_type":1,"url":"ftp://x.example/a"})", 2, 0, "2220110202", {},
            {}},
        {R"({"id":25,"button":["去","不"],"open_type":1,"url":"file:///etc/passwd"})", 2, 0, "2220110202", {},
            {}},
        {R"({"id":26,"button":["去","不"],"open_type":5,"url":"https://x.example/"})", 2, 0, "2220110202", {},
            {}},
        {R"({"id":0,"button":["去","不"],"open_type":1,"url":"https://x.example/0"})", 2, 0, "2220110202",
            {"https://x.example/0"}, {}},
        {R"({"id":27})", 2, 0, "2220110202", {}, {}}, // no titles: "取消" and "下载"
        // A host in Unicode opens in its ASCII form; one that would turn into another host opens
        // nothing.
        {R"({"id":28,"button":["去","不"],"open_type":2,"url":"https://пример.рф/"})", 2, 0, "2220110202", {},
            {"https://xn--e1afmkfd.xn--p1ai/"}},
        {R"({"id":29,"button":["去","不"],"open_type":1,"url":"https://пример.рф/"})", 2, 0, "2220110202",
            {"https://xn--e1afmkfd.xn--p1ai/"}, {}},
        {R"({"id":30,"button":["去","不"],"open_type":2,"url":"https://bank.example＠evil.test/"})", 2, 0,
            "2220110202", {}, {}},
    };
    for (const auto& c : cases) {
        m_links->opened.clear();
        m_systemOpened.clear();
        // Counts and recorders are cleared so each case's expectations cover only its own touch.
        std::filesystem::remove(ClickCount::countDataPath());
        const Value info = json(c.info);
        controller().showPushInfo(info);
        auto alert = controller().alertOnScreen();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->buttons().size(), c.buttons) << c.info;
        // The alert's tag carries the message id, which is how an alert on screen is tied to its
        // message.
        EXPECT_EQ(alert->tag(), info["id"].toInteger());
        touch(c.index);
        EXPECT_EQ(clickCounts(), (std::map<std::string, int64_t> {{c.click, 1}})) << c.info;
        EXPECT_EQ(m_links->opened, c.inApp) << c.info;
        EXPECT_EQ(m_systemOpened, c.system) << c.info;
    }
    // Every id but 0 was recorded.
    EXPECT_EQ(controller().showedPushInfoIDArray(),
        (std::vector<std::string> {"21", "22", "23", "24", "25", "26", "27", "28", "29", "30"}));
}

using PXPushAlertScreenTests = OnBothScreens<PXPushAndUpdateControllerTests>;
// Runs each screen test once per screen height, naming each run after its height.
INSTANTIATE_TEST_SUITE_P(BothScreens, PXPushAlertScreenTests, bothScreenHeights(), screenHeightName);

// 22 lines joined by the marker are too tall for the alert. The container, title and both buttons
// must stay on screen, with the message in a scroll view between subtitle and buttons whose
// content is taller than its bounds.
TEST_P(PXPushAlertScreenTests, ALongPushMessageScrollsInsideItsAlert) {
    // 22 lines, about 300 bytes.
    std::string content;
    for (int i = 1; i <= 22; ++i)
        content += (i > 1 ? "@换行@" : "") + std::string("新表情上线");
    controller().showPushInfo(
        Value(Value::Dict {{"id", Value(8)}, {"title", Value("T")}, {"subtitle", Value("S")},
            {"content", Value(content)}, {"button", Value(Value::Array {Value("左"), Value("右")})}}));
    auto alert = controller().alertOnScreen();
    ASSERT_TRUE(alert);
    advance(1);
    const CGRect screen = UIScreen::mainScreen().bounds();
    for (const std::shared_ptr<UIView>& view :
        {alert->containerView(), std::shared_ptr<UIView>(alert->titleLabel()),
            std::shared_ptr<UIView>(alert->cancelButton()), std::shared_ptr<UIView>(alert->otherButton())}) {
        // Converting to nullptr gives window coordinates, so the checks compare against the
        // screen's bounds.
        const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
        EXPECT_GE(frame.origin.y, 0);
        EXPECT_LE(CGRectGetMaxY(frame), screen.size.height);
    }
    auto subtitle = alert->containerView()->viewWithTag(PXPushAlertView::kSubtitleTag);
    ASSERT_TRUE(subtitle);
    const auto scroll = alert->messageScrollView();
    ASSERT_TRUE(scroll);
    EXPECT_GT(scroll->frame().origin.y, CGRectGetMaxY(subtitle->frame()));
    EXPECT_LT(CGRectGetMaxY(scroll->frame()), alert->otherButton()->frame().origin.y);
    EXPECT_GT(scroll->contentSize().height, scroll->bounds().size.height);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("push_alert_long_message.png")));
    touch(0);
    EXPECT_FALSE(controller().alertOnScreen());
}

// Without a subtitle, the subtitle view is still placed 25 points below the title, and the
// numbered message starts below it. A short content gets the "1. " prefix too.
TEST_P(PXPushAlertScreenTests, WithoutASubtitleTheNumberedLineStillLeavesTheSubtitlesRoom) {
    controller().showPushInfo(
        json(R"({"id":9,"title":"新表情上线啦","content":"今晚八点，一起来玩新表情包！",)"
             R"("button":["知道了"]})"));
    auto alert = controller().alertOnScreen();
    ASSERT_TRUE(alert);
    advance(1);
    EXPECT_EQ(alert->message(), "1. 今晚八点，一起来玩新表情包！");
    auto subtitle = alert->containerView()->viewWithTag(PXPushAlertView::kSubtitleTag);
    ASSERT_TRUE(subtitle);
    EXPECT_DOUBLE_EQ(subtitle->frame().origin.y, alert->titleLabel()->frame().origin.y + 25);
    const auto& message = alert->messageLabel();
    const CGRect shown = message->convertRectToView(message->bounds(), alert->containerView().get());
    EXPECT_GT(shown.origin.y, CGRectGetMaxY(subtitle->frame())) << "the empty line keeps its room";
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("push_alert_no_subtitle.png")));
    touch(0);
}

// Two titles switch the alert to swapped button looks: the cancel title turns orange (208, 108,
// 0). The subtitle label sits 25 points under the title, above the message.
TEST_F(PXPushAndUpdateControllerTests, SwappedLooksAndSubtitleLine) {
    controller().showPushInfo(
        json(R"({"id":5,"title":"T","subtitle":"S","content":"c","button":["左","右"]})"));
    auto alert = controller().alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->needChangeButtonStyle());
    alert->layoutIfNeeded();
    auto subtitle = std::dynamic_pointer_cast<UILabel>(
        alert->containerView()->viewWithTag(PXPushAlertView::kSubtitleTag));
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->text(), "S");
    EXPECT_DOUBLE_EQ(subtitle->frame().origin.y, alert->titleLabel()->frame().origin.y + 25);
    EXPECT_GT(alert->messageLabel()->frame().origin.y, subtitle->frame().origin.y);
    EXPECT_EQ(*alert->cancelButton()->titleColorForState(UIControlStateNormal),
        *UIColor::colorWithRGB255(208, 108, 0));
    // Layout runs twice, and the container must still hold a single view with the subtitle tag.
    alert->layoutIfNeeded(); // a second pass adds no second line
    int lines = 0;
    for (const auto& view : alert->containerView()->subviews())
        lines += view->tag() == PXPushAlertView::kSubtitleTag;
    EXPECT_EQ(lines, 1);
}

// A same-version answer shows "暂无新版", whose button counts and opens nothing. A newer version shows
// whatever its updatetype is, as alert type 3. Its button 1 counts 40301 and opens the page from
// the own-store setting, not the document's itms-apps URL. A newer version without a URL shows
// nothing.
TEST_F(PXPushAndUpdateControllerTests, ManualCheckAlerts) {
    Posted posted {Controller::kCheckFinishedNotification};
    // Nothing newer: "暂无新版", whose button counts nothing, opens nothing and leaves a notice be.
    serve(R"({"updatedata":{"version":"1.5","url":"https://dl.example/"}})");
    manualCheck();
    auto alert = controller().alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "暂无新版");
    EXPECT_EQ(alert->subTitle(), "您使用的已经是泽帕最新版啦！");
    touch(0);
    EXPECT_TRUE(clickCounts().empty());
    EXPECT_TRUE(m_systemOpened.empty());

    // Newer with a link: shown whatever its type, counting the manual ids.
    serve(R"({"updatedata":{"version":"1.6","updatetype":0,"url":"itms-apps://store.example/app/id1"}})");
    AppSettings::setOverride(DesktopStore::kOwnStorePageSetting, Value("https://zepa.example/download"));
    AppSettings::setOverride(kAppStoreAppIdSetting, Value("1"));
    manualCheck();
    ASSERT_TRUE(controller().alertOnScreen());
    EXPECT_EQ(controller().alertType(), 3);
    touch(1);
    EXPECT_EQ(clickCounts()["40301"], 1);
    EXPECT_EQ(m_systemOpened, (std::vector<std::string> {"https://zepa.example/download"}));

    // Newer without a link: no alert at all.
    serve(R"({"updatedata":{"version":"1.7","url":""}})");
    manualCheck();
    EXPECT_FALSE(controller().alertOnScreen());

    // A failure: "提示" with no delegate.
    serve("", 503);
    manualCheck();
    // All four manual checks, the failed one included, post the finished notification.
    EXPECT_EQ(posted.seen.size(), 4u);
}

// An alert already up keeps the URL it was shown with. After a manual check reads 3.0, pressing
// its button 1 still opens the first URL and counts 40303.
TEST_F(PXPushAndUpdateControllerTests, ANoticeOnScreenKeepsItsOwnButtons) {
    serve(R"({"updatedata":{"version":"2.0","updatetype":1,"url":"https://first.example/"}})");
    check();
    controller().showUpdateInfoWithAlert();
    auto shown = controller().alertOnScreen();
    ASSERT_TRUE(shown);
    // A manual check meanwhile finds another notice; the first alert's button still opens its own.
    serve(R"({"updatedata":{"version":"3.0","url":"https://second.example/"}})");
    manualCheck();
    shown->clickedButtonAtIndex(1);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_systemOpened, (std::vector<std::string> {"https://first.example/"}));
    EXPECT_EQ(clickCounts()["40303"], 1);
}

} // namespace

// A kept push message is stored in its own file, never among the preferences, and a preference
// written afterwards still saves and reloads. One case has a null inside the message and one has
// 12,000 list entries.
TEST_F(PXPushAndUpdateControllerTests, KeptNoticesLiveInTheirOwnFilesAndThePreferencesKeepSaving) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // As many entries as a push document may bring (numbers of four digits: a text packed
    // tighter would take more than four times its size to read), but the notice lives in its own
    // file.
    std::string entries;
    for (int i = 0; i < 12'000; ++i)
        entries += i ? ",1000" : "1000";
    struct Case {
        const char* name;
        std::string extra;
        bool kept;
    };
    const std::vector<Case> cases {
        {"a null inside", R"("note":null)", true},
        {"12000 entries", R"("list":[)" + entries + "]", true},
    };
    int id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Controller::resetForTesting();
        (void)CachedDocument::write(CachedDocument::pathFor(std::string(Controller::kSavedPushKey) + ".json"),
            Value(), Controller::kMaxSavedNoticeBytes);
        // A new id per case keeps each message unanswered, so the check makes it current.
        ++id;
        serve(R"({"pushdata":[{"id":)" + std::to_string(id) + R"(,"title":"A",)" + c.extra + "}]}");
        // An hour later a new check is due, so the second case's check is not skipped.
        m_clock->advance(3600);
        check();
        ASSERT_EQ(controller().currentSingleInfoDic()["id"], Value(id));
        // The home screen was covered: the message is kept for later.
        controller().saveCurrentInfo(Controller::kSavedPushInfo);
        EXPECT_EQ(Controller::savedNotice(Controller::kSavedPushKey)["id"], c.kept ? Value(id) : Value());

        defaults->setObject(Value("1.2.0"), "VersionOfWelcomeHadShow");
        ASSERT_TRUE(defaults->synchronize());
        // Reloading the defaults from storage proves the write reached it: the welcome version
        // survives, and no kept message sits among the preferences.
        NSUserDefaults::resetStandardUserDefaults();
        defaults = NSUserDefaults::standardUserDefaults();
        EXPECT_EQ(defaults->stringForKey("VersionOfWelcomeHadShow"), "1.2.0");
        EXPECT_TRUE(defaults->objectForKey(Controller::kSavedPushKey).isNull());
        defaults->removeObjectForKey("VersionOfWelcomeHadShow");
    }
}

// A message stored among the preferences, as an earlier version kept it, still shows after a
// restart with its id as the alert's tag. Showing it removes it from the preferences, and it is
// not moved into the kept file.
TEST_F(PXPushAndUpdateControllerTests, ANoticeKeptAmongThePreferencesByAnEarlierVersionStillShows) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(json(R"({"id":31,"title":"旧消息"})"), Controller::kSavedPushKey);
    ASSERT_TRUE(defaults->synchronize());
    NSUserDefaults::resetStandardUserDefaults();
    Controller::resetForTesting();
    EXPECT_TRUE(controller().isExistSavedInfoNeedToShowThenShow());
    ASSERT_TRUE(controller().alertOnScreen());
    EXPECT_EQ(controller().alertOnScreen()->tag(), 31);
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey(Controller::kSavedPushKey).isNull());
    EXPECT_TRUE(Controller::savedNotice(Controller::kSavedPushKey).isNull()); // shown: no longer kept
}
