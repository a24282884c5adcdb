/*
 * Exercises PXSendFeedback against the fixture server: the exact GET query it builds, how feedback
 * kept in the user defaults survives a restart until the server takes it, and how each HTTP status
 * becomes a finished, failed or refused callback. Before each test the fixture writes the fixture
 * server's address under the sender's base-URL key and makes an Outcomes recorder the sender's
 * delegate. answer installs the reply for the feedback path, and waitFor runs the main run loop
 * until enough outcomes are recorded. The cases show that FormOutcomes, which has no refusal
 * override, hears a refusal as a failure.
 */
#include "kit/foundation/NSUserDefaults.h"
#include "services/PXSendFeedback.h"
#include "services/tests/ServicesTestSupport.h"

namespace {

/// Clears the kept feedback once it is sent, as the home screen does.
struct Outcomes : SendFeedbackDelegate {
    // Outcome names in arrival order. It is never cleared within a test, so waits count from its
    // current size and checks read its last entry.
    std::vector<std::string> seen;
    bool clearWhenSent {false};
    void sendFeedbackFinished(PXSendFeedback& sender) override {
        seen.push_back("sent");
        // Clearing from inside the finished callback is what lets the restart test see the three
        // stored keys emptied after a 200, and only after a 200.
        if (clearWhenSent) sender.clearLocalFeedback();
    }
    void sendFeedbackFailed(PXSendFeedback&) override { seen.push_back("failed"); }
    void sendFeedbackRefused(PXSendFeedback&) override { seen.push_back("refused"); }
};

/// Hears only what the form hears.
struct FormOutcomes : SendFeedbackDelegate {
    std::vector<std::string> seen;
    void sendFeedbackFinished(PXSendFeedback&) override { seen.push_back("sent"); }
    void sendFeedbackFailed(PXSendFeedback&) override { seen.push_back("failed"); }
};

class PXSendFeedbackTests : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        // The sender reads its server address from the standard defaults. The last test removes
        // this key to force a failure, then writes it back.
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), PXSendFeedback::kServerBaseUrlKey);
        // m_sender already exists when the fixture is constructed, so the recorder can be attached
        // here.
        m_sender->setDelegate(m_outcomes);
    }
    void answer(int status) {
        // The loops call this with a new status before each send and expect the new status to
        // decide the outcome, so the latest route installed is the one the next request gets.
        m_server.addRoute("/feedback_iphone.php", FixtureResponse::text("ok", status));
    }
    void waitFor(size_t outcomes) {
        // Takes a total rather than a flag, so a loop can wait for one more outcome than it
        // already has. A timeout fails the test here.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_outcomes->seen.size() >= outcomes; }));
    }

    // Held by shared_ptr so the last test can release the sender while its request is still in
    // flight.
    std::shared_ptr<PXSendFeedback> m_sender {PXSendFeedback::create()};
    std::shared_ptr<Outcomes> m_outcomes {std::make_shared<Outcomes>()};
};

TEST_F(PXSendFeedbackTests, TheQueryIsExactAndEscapesEveryReservedByte) {
    // Channel ID 1001 in the bundle yields version "1.5.1001", the bundle version 1.5 that
    // ServicesTest writes joined with the channel.
    ASSERT_TRUE(PropertyList::writeFile(
        bundle() / "Channel.plist", Value(Value::Dict {{"ChannelID", Value("1001")}})));
    // Worked example: space becomes %20, the characters & = + become %26 %3D %2B, the newline
    // becomes %0A, and each CJK character becomes its UTF-8 bytes. The contact's colon and slash
    // and the comma in the fixed model name are escaped too. The pairs come in a fixed order:
    // software, version, os, from, message, itype, module, contact.
    EXPECT_EQ(PXSendFeedback::feedbackQuery("好用 a&b=c+d\n", "qq:1/2", "意见反馈"),
        "software=REDIV&version=1.5.1001&os=7.0&from=App%20Store"
        "&message=%E5%A5%BD%E7%94%A8%20a%26b%3Dc%2Bd%0A&itype=%E6%84%8F%E8%A7%81%E5%8F%8D%E9%A6%88"
        "&module=iPhone5%2C2&contact=qq%3A1%2F2");

    // No channel list: the version ends in ".8888"; no contact: no contact pair.
    std::filesystem::remove(bundle() / "Channel.plist");
    EXPECT_EQ(PXSendFeedback::feedbackQuery("x", "", "t"),
        "software=REDIV&version=1.5.8888&os=7.0&from=App%20Store&message=x&itype=t&module=iPhone5%2C2");

    // With no channel file left, the request must carry the same ".8888" query the builder gives
    // for these arguments, sent once and as a GET.
    answer(200);
    m_sender->sendFeedback("x", "", "t");
    waitFor(1);
    const auto requests = m_server.requestsFor("/feedback_iphone.php");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].query, PXSendFeedback::feedbackQuery("x", "", "t"));
}

TEST_F(PXSendFeedbackTests, KeptFeedbackIsResentAfterARestartUntilTheServerTakesIt) {
    // saveFeedback stores the message, contact and type under the three keys checked at the end of
    // this test.
    m_sender->saveFeedback("慢", "", "意见反馈");
    // A fresh defaults object stands for a relaunch, so a sender created afterwards can only learn
    // of the feedback from storage.
    NSUserDefaults::resetStandardUserDefaults(); // a restart
    auto sender = PXSendFeedback::create();
    sender->setDelegate(m_outcomes);
    m_outcomes->clearWhenSent = true;
    ASSERT_TRUE(sender->needSendFeedback());

    // The server's own trouble: kept for another try.
    const int statuses[] = {500, 503};
    // A 500 or a 503 each count as "failed" and leave the feedback kept, so needSendFeedback stays
    // true for the next try.
    for (int status : statuses) {
        answer(status);
        const size_t before = m_outcomes->seen.size();
        sender->sendLocalFeedback();
        waitFor(before + 1);
        EXPECT_EQ(m_outcomes->seen.back(), "failed") << status;
        EXPECT_TRUE(sender->needSendFeedback()) << status;
    }
    answer(200);
    sender->sendLocalFeedback();
    // Three outcomes in all: two failures and then this success.
    waitFor(3);
    EXPECT_EQ(m_outcomes->seen.back(), "sent");
    EXPECT_FALSE(sender->needSendFeedback());
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const char* key :
        {PXSendFeedback::kContentKey, PXSendFeedback::kContactKey, PXSendFeedback::kTypeKey})
        EXPECT_TRUE(defaults->objectForKey(key).isNull()) << key;
    const auto last = m_server.requestsFor("/feedback_iphone.php").back();
    // The message that reaches the server is the one saved before the restart.
    EXPECT_EQ(last.formFields()["message"], "慢");
}

TEST_F(PXSendFeedbackTests, EachAnswerSaysWhetherTheFeedbackWasTakenRefusedOrIsWorthAnotherTry) {
    auto form = std::make_shared<FormOutcomes>();
    const struct {
        int status;
        const char* outcome;
        // FormOutcomes overrides only finished and failed, so every refusal reaches it as
        // "failed".
        const char* formHears; // a delegate without a refusal of its own
    } cases[] = {
        {200, "sent", "sent"},
        {204, "sent", "sent"},
        {400, "refused", "failed"},
        {414, "refused", "failed"},
        {403, "refused", "failed"},
        // "Later": kept for another try.
        {408, "failed", "failed"},
        {429, "failed", "failed"},
        {500, "failed", "failed"},
        {502, "failed", "failed"},
        // Not an answer that took it.
        {301, "failed", "failed"},
        {304, "failed", "failed"},
    };
    // Each status is sent twice: once to see the three-way outcome, once to see what a delegate
    // without a refusal callback hears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        answer(c.status);
        m_sender->setDelegate(m_outcomes);
        m_sender->sendFeedback("x", "", "意见反馈");
        // seen keeps growing across cases, so the wait is for one more than the count before this
        // send.
        waitFor(m_outcomes->seen.size() + 1);
        EXPECT_EQ(m_outcomes->seen.back(), c.outcome);
        m_sender->setDelegate(form);
        m_sender->sendFeedback("x", "", "意见反馈");
        // The count is read after the send. This works only because the outcome is delivered while
        // the run loop runs below.
        const size_t before = form->seen.size();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return form->seen.size() > before; }));
        EXPECT_EQ(form->seen.back(), c.formHears);
    }
}

// An address the HTTP layer spells another way is still not a redirect, so a 404 stays "refused".
// A 302 that is followed to a 404 becomes "failed", and a 302 to a 200 stays "sent".
TEST_F(PXSendFeedbackTests, OnlyARedirectTheTransferFollowedMakesARefusalATryLater) {
    // Addresses the HTTP layer writes another way before sending, with no redirect at all.
    const std::string plain = m_server.baseUrl();
    const std::string upperScheme = m_server.baseUrlWithUpperCaseScheme();
    const std::string fullWidthHost = m_server.baseUrlWithFullWidthHost();
    const std::string dotDot = m_server.baseUrlWithDotSegment();
    const struct {
        const char* what;
        std::string base;
        int status;
        bool redirect;
        const char* outcome;
    } cases[] = {
        {"upper-case scheme, 404", upperScheme, 404, false, "refused"},
        {"full-width host, 404", fullWidthHost, 404, false, "refused"},
        {"dot segment in the path, 404", dotDot, 404, false, "refused"},
        {"upper-case scheme, 200", upperScheme, 200, false, "sent"},
        {"upper-case scheme, 503", upperScheme, 503, false, "failed"},
        {"302 to a 404", plain, 404, true, "failed"},
        {"upper-case scheme, 302 to a 404", upperScheme, 404, true, "failed"},
        {"302 to a 200", plain, 200, true, "sent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NSUserDefaults::standardUserDefaults()->setObject(Value(c.base), PXSendFeedback::kServerBaseUrlKey);
        // /answer is the redirect target and carries the case's status. It is installed in every
        // case, but only redirect cases reach it.
        m_server.addRoute("/answer", FixtureResponse::text("no", c.status));
        if (c.redirect) {
            auto moved = FixtureResponse::text("moved", 302);
            // A relative Location, resolved against whichever spelling of the base address was
            // used.
            moved.headers = {{"Location", "/answer"}};
            m_server.addRoute("/feedback_iphone.php", moved);
        } else {
            answer(c.status);
        }
        const size_t before = m_server.requestCount("/feedback_iphone.php");
        m_sender->sendFeedback("x", "", "意见反馈");
        waitFor(m_outcomes->seen.size() + 1);
        EXPECT_EQ(m_outcomes->seen.back(), c.outcome);
        // Every spelling must reach the feedback path exactly once, so each outcome comes from a
        // real answer.
        EXPECT_EQ(m_server.requestCount("/feedback_iphone.php"), before + 1) << "reached the server";
    }
}

TEST_F(PXSendFeedbackTests, NoServerOrNoAnswerFailsAndAFreedSenderHearsNothing) {
    // With no server address the send fails without any route being installed.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(PXSendFeedback::kServerBaseUrlKey);
    m_sender->sendFeedback("x", "", "t");
    waitFor(1);
    EXPECT_EQ(m_outcomes->seen, (std::vector<std::string> {"failed"}));

    NSUserDefaults::standardUserDefaults()->setObject(
        Value(m_server.baseUrl()), PXSendFeedback::kServerBaseUrlKey);
    answer(200);
    m_sender->sendFeedback("x", "", "t");
    // Releasing the sender before its answer arrives. After the workers settle, no second outcome
    // may have been recorded.
    m_sender.reset();
    settleWorkers(); // the request that was under way ends
    EXPECT_EQ(m_outcomes->seen.size(), 1u);
}

} // namespace
