/*
 * Drives the feedback screen inside a navigation stack, with a fixture HTTP server as the place
 * its feedback is sent, and checks what the screen shows and what the server receives. SetUp
 * stores the server's base URL before it creates and pushes the screen. TearDown closes any alert
 * that is still up before it drops the screen. Tests enter text through type(), then call send()
 * or tap the send button. They wait on the main run loop for the HUD text, for sendSuccess() or
 * for the server's request count, and use advance() so timed notices and the screen's departure
 * finish inside the test.
 */
#include "Utilities/LocalizedStrings.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIApplication.h"
#include "services/FeedbackViewController.h"
#include "services/tests/ServicesTestSupport.h"
#include "tests/support/SnapshotReference.h"
#include "ui/PXAlertView.h"

namespace {

// Each test gets a new FeedbackViewController on top of the navigation stack, sending to m_server.
// Tests that need a clean screen per case call TearDown and SetUp themselves.
class FeedbackViewControllerTests : public ServicesScreenTest {
protected:
    void SetUp() override {
        ServicesScreenTest::SetUp();
        // The base URL is stored before the screen is created, so even its first send goes to the
        // fixture server and never to a real address.
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), PXSendFeedback::kServerBaseUrlKey);
        m_screen = std::make_shared<FeedbackViewController>();
        push(m_screen);
    }
    void TearDown() override {
        // An alert left up by an early assertion failure would cover the next test's screen.
        // Button 0 closes it without animation.
        if (auto alert = findView<PXAlertView>()) alert->dismissWithClickedButtonIndex(0, false);
        m_screen.reset();
        ServicesScreenTest::TearDown();
    }
    void type(const std::string& comment, const std::string& contact = {}) {
        m_screen->contentTextView()->setText(comment);
        // setText alone does not notify the screen. Calling textViewDidChange lets it react as if
        // the user typed, for example by hiding the placeholder label that the sent-feedback test
        // checks.
        m_screen->textViewDidChange(*m_screen->contentTextView());
        m_screen->contactTextField()->setText(contact);
    }
    // Expectations compare against the localized text for a key, so they hold whatever the strings
    // file contains.
    static std::string text(const char* key) { return LocalizedStrings::text(key); }

    std::shared_ptr<FeedbackViewController> m_screen;
};

// Two inputs must count as no comment: text made only of whitespace, and the placeholder text
// itself. Each one gets the GUI_TEXT_FEEDBACK_NULL alert, and the server sees no request at all.
TEST_F(FeedbackViewControllerTests, BlankOrPlaceholderCommentsAreRefused) {
    EXPECT_TRUE(screenMatchesReference("feedback.png"));
    for (const std::string& comment : {std::string(" \n\t"), text("GUI_TEXT_FEEDBACK_PLACEHOLDER")}) {
        type(comment);
        m_screen->send();
        auto alert = findView<PXAlertView>();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), text("GUI_TEXT_FEEDBACK_NULL"));
        alert->dismissWithClickedButtonIndex(0, false);
        // Dismissal is given a second to finish, so the next round's findView finds that round's
        // alert and not this one.
        advance(1);
    }
    EXPECT_EQ(m_server.requestCount("/feedback_iphone.php"), 0u);
}

// The frames are first read while the keyboard is up after typing. They are read again once a send
// has made it go away. Both layouts must keep 10-point gaps.
TEST_F(FeedbackViewControllerTests, TheFieldsKeepTheirMarginsWhenTheKeyboardGoesAfterSending) {
    m_server.addRoute("/feedback_iphone.php", FixtureResponse::text("ok"));
    type("很好用");
    const CGRect contactWithKeyboard = m_screen->contactTextField()->frame();
    const CGRect contentWithKeyboard = m_screen->contentTextView()->frame();
    m_screen->send();
    advance(1);
    const CGRect contact = m_screen->contactTextField()->frame();
    const CGRect content = m_screen->contentTextView()->frame();
    const double screenHeight = UIScreen::mainScreen().bounds().size.height;
    // Without the keyboard the page sits as first laid out: 10 points under the contact field
    // and between the fields.
    EXPECT_EQ(CGRectGetMaxY(contact), screenHeight - 10);
    EXPECT_EQ(contact.origin.y - CGRectGetMaxY(content), 10);
    EXPECT_EQ(content.origin.y, contentWithKeyboard.origin.y);
    // Over the keyboard the same gap stays between the fields.
    EXPECT_LT(contactWithKeyboard.origin.y, contact.origin.y);
    EXPECT_EQ(contactWithKeyboard.origin.y - CGRectGetMaxY(contentWithKeyboard), 10);
    // The answer comes, the success HUD hides itself and the screen leaves, in this test.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_screen->sendSuccess(); }));
    advance(6);
}

TEST_F(FeedbackViewControllerTests, SentFeedbackLeavesAfterTheSuccessHud) {
    m_server.addRoute("/feedback_iphone.php", FixtureResponse::text("ok"));
    // The contact "a&b" must arrive percent-encoded as a%26b, or the ampersand would split it into
    // a second query parameter.
    type("很好用", "a&b");
    EXPECT_TRUE(m_screen->placeholderLabel()->isHidden());
    m_screen->send();
    // The sending spinner shows at once, before any answer.
    EXPECT_EQ(hudText(), text("GUI_TEXT_FEEDBACK_SENDING"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_screen->sendSuccess(); }));
    EXPECT_EQ(hudText(), text("GUI_TEXT_FEEDBACK_SUCCES"));
    // Only the first request is inspected. The route answers "ok", so one request is all this test
    // expects.
    EXPECT_NE(m_server.requestsFor("/feedback_iphone.php")[0].query.find("contact=a%26b"), std::string::npos);
    advance(6);
    EXPECT_NE(m_navigation->topViewController(), m_screen); // left without asking
}

// The notices after a send take no touches, so 发送 can be tapped while one shows: after a
// success the feedback is not sent twice; after a failure the tap is a new try.
TEST_F(FeedbackViewControllerTests, ASendTappedWhileTheNoticeAfterASendShows) {
    // Each case gives a server status, the notice expected for it, and whether a second tap must
    // start a new send.
    const struct {
        const char* name;
        int status;
        const char* notice;
        bool sendsAgain;
    } cases[] = {
        {"sent", 200, "GUI_TEXT_FEEDBACK_SUCCES", false},
        {"failed", 503, "GUI_TEXT_FEEDBACK_FAILD", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives each case a new screen and a clean server. The fixture's own
        // TearDown still runs once after the loop.
        TearDown();
        SetUp();
        m_server.addRoute("/feedback_iphone.php", FixtureResponse::text("answer", c.status));
        type("很好用");
        auto& application = UIApplication::sharedApplication();
        // The tap goes through the application to the send button, as a touch would, instead of
        // calling send() directly.
        application.tapView(*m_screen->sendButton());
        // Each poll drains queued work with runUntilIdle before it reads the HUD, so the text
        // compared is the current one.
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            RunLoop::main().runUntilIdle();
            return hudText() == text(c.notice);
        }));
        // Half a second later the notice must still be up, so the second tap below lands while it
        // shows.
        advance(0.5);
        ASSERT_EQ(hudText(), text(c.notice));
        // The count taken now lets the success case prove that the second tap sent nothing.
        const size_t sent = m_server.requestCount("/feedback_iphone.php");
        application.tapView(*m_screen->sendButton());
        // A send shows its spinner at once.
        EXPECT_EQ(hudText(), text(c.sendsAgain ? "GUI_TEXT_FEEDBACK_SENDING" : c.notice));
        if (c.sendsAgain) {
            ASSERT_TRUE(RunLoop::main().runUntil([&] {
                RunLoop::main().runUntilIdle();
                // For the failed case, both a new request and the same failure notice must appear
                // before time moves on.
                return m_server.requestCount("/feedback_iphone.php") > sent && hudText() == text(c.notice);
            }));
        }
        advance(6);
        if (!c.sendsAgain) {
            EXPECT_EQ(m_server.requestCount("/feedback_iphone.php"), sent);
        }
        // After success the screen has left. After a failure it stays for another try.
        EXPECT_EQ(m_navigation->topViewController() != m_screen, !c.sendsAgain);
    }
}

// The spinner takes no touches, so 发送 can be tapped again while the request is under way. The
// server may have read that request already: the tap sends nothing, and the first answer tells.
TEST_F(FeedbackViewControllerTests, ASendTappedWhileTheSpinnerShowsSendsNothingMore) {
    // The gate holds the server's answer until open() is called. hasWaiter() turns true once a
    // request is waiting behind it.
    auto gate = std::make_shared<FixtureGate>();
    auto answer = FixtureResponse::text("ok");
    answer.gate = gate;
    m_server.addRoute("/feedback_iphone.php", answer);
    type("很好用");
    auto& application = UIApplication::sharedApplication();
    application.tapView(*m_screen->sendButton());
    // The server has read the request and holds its answer.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    ASSERT_EQ(hudText(), text("GUI_TEXT_FEEDBACK_SENDING"));
    // Two extra taps during the spinner must leave it showing and must not start another request.
    for (int tap = 0; tap < 2; ++tap) {
        application.tapView(*m_screen->sendButton());
        advance(0.5);
        EXPECT_EQ(hudText(), text("GUI_TEXT_FEEDBACK_SENDING"));
    }
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        RunLoop::main().runUntilIdle();
        return m_screen->sendSuccess();
    }));
    EXPECT_EQ(hudText(), text("GUI_TEXT_FEEDBACK_SUCCES"));
    // Exactly one request must have reached the server even though send was tapped three times.
    EXPECT_EQ(m_server.requestCount("/feedback_iphone.php"), 1u) << "the feedback reached the server twice";
    advance(6);
    EXPECT_NE(m_navigation->topViewController(), m_screen);
}

// Each case sets a base URL and an answer, then expects a notice. A 404, however the address is
// spelled, reads as GUI_TEXT_FEEDBACK_REFUSED. 429, 408 and 301 read as GUI_TEXT_FEEDBACK_FAILD,
// and so does a 404 reached through a 302.
TEST_F(FeedbackViewControllerTests, TheFormSaysWhetherTheServerRefusedTheFeedbackOrMayTakeItLater) {
    const std::string plain = m_server.baseUrl();
    // Written another way than the HTTP layer sends it: still no redirect.
    const std::string upperScheme = m_server.baseUrlWithUpperCaseScheme();
    const std::string fullWidthHost = m_server.baseUrlWithFullWidthHost();
    const std::string dotDot = m_server.baseUrlWithDotSegment();
    const struct {
        const char* what;
        std::string base;
        int status;
        const char* location; // a redirect to this path, which answers `status`
        const char* says;
    } cases[] = {
        {"404", plain, 404, nullptr, "GUI_TEXT_FEEDBACK_REFUSED"},
        {"429", plain, 429, nullptr, "GUI_TEXT_FEEDBACK_FAILD"},
        {"408", plain, 408, nullptr, "GUI_TEXT_FEEDBACK_FAILD"},
        {"301", plain, 301, nullptr, "GUI_TEXT_FEEDBACK_FAILD"},
        {"404 at HTTP://", upperScheme, 404, nullptr, "GUI_TEXT_FEEDBACK_REFUSED"},
        {"404 at a full-width host", fullWidthHost, 404, nullptr, "GUI_TEXT_FEEDBACK_REFUSED"},
        {"404 with .. in the path", dotDot, 404, nullptr, "GUI_TEXT_FEEDBACK_REFUSED"},
        {"302 to a 404", plain, 404, "/gone", "GUI_TEXT_FEEDBACK_FAILD"},
    };
    // The text is typed once, and every case checks that the failed send left it in the field.
    type("慢");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The stored base URL changes before each send, so each case is sent to its own spelling
        // of the server's address.
        NSUserDefaults::standardUserDefaults()->setObject(Value(c.base), PXSendFeedback::kServerBaseUrlKey);
        // With a location, the feedback path answers 302 pointing there, and the location path
        // answers the case's status.
        auto response = FixtureResponse::text("no", c.location ? 302 : c.status);
        if (c.location) {
            response.headers = {{"Location", c.location}};
            m_server.addRoute(c.location, FixtureResponse::text("no", c.status));
        }
        m_server.addRoute("/feedback_iphone.php", response);
        m_screen->send();
        ASSERT_TRUE(RunLoop::main().runUntil([&] {
            RunLoop::main().runUntilIdle();
            return hudText() == text(c.says);
        }));
        EXPECT_FALSE(m_screen->sendSuccess());
        EXPECT_EQ(m_screen->contentTextView()->text(), "慢");
        // Six seconds lets the notice hide before the next case's send.
        advance(6); // the notice goes
    }
}

// A 503 answer shows the failure notice and keeps the typed text. Going back then asks before
// leaving. Offline, send offers to keep the feedback, and keeping it stores it and leaves the
// screen.
TEST_F(FeedbackViewControllerTests, AServerErrorKeepsTheFormAndOfflineFeedbackIsKept) {
    m_server.addRoute("/feedback_iphone.php", FixtureResponse::text("busy", 503));
    type("慢");
    m_screen->send();
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        RunLoop::main().runUntilIdle();
        return hudText() == text("GUI_TEXT_FEEDBACK_FAILD");
    }));
    EXPECT_FALSE(m_screen->sendSuccess());

    // Back with unsent text asks first.
    m_screen->back();
    auto ask = findView<PXAlertView>();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->title(), text("GUI_TEXT_FEEDBACK_NOTSEND"));
    // Button 1 of the question stays on the screen, which is still on top afterwards.
    ask->dismissWithClickedButtonIndex(1, false); // stay
    advance(1);
    EXPECT_EQ(m_navigation->topViewController(), m_screen);

    // With m_online false, send shows the no-network alert instead of making a request.
    m_online = false;
    m_screen->send();
    auto keep = findView<PXAlertView>();
    ASSERT_TRUE(keep);
    EXPECT_EQ(keep->message(), text("GUI_TEXT_FEEDBACK_NOTNETWORK"));
    // The second button keeps the feedback. Its content and a fixed type label land in the user
    // defaults under the PXSendFeedback keys, and the screen leaves.
    keep->actionButton(keep->buttons()[1].get());
    advance(1);
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(PXSendFeedback::kContentKey), "慢");
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(PXSendFeedback::kTypeKey), "意见反馈");
    EXPECT_NE(m_navigation->topViewController(), m_screen);
}

} // namespace
