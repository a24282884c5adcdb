/*
 * Checks the GIF upload and the rating-switch request against a local fixture server whose base
 * address SetUp installs. The tests cover which replies count as success, what progress is
 * reported, what the multipart form contains, and that cancelling or releasing a request silences
 * its callbacks. upload runs one send to completion and gathers its progress values and its final
 * answer. Gated responses hold a reply back so that a cancel or a release can land while the
 * request is still open. The campaign test registers a view controller class with the app state,
 * so the upload sees an active campaign and adds its id to the form.
 */
#include "sharing/PXGifSend.h"
#include "sharing/PXHighPraiseRequest.h"
#include "sharing/tests/SharingTestSupport.h"

#include "Utilities/PXAppState.h"
#include "content/ActivityAdManager.h"
#include "content/ContentServer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIWindow.h"

namespace {

class PXGifSendTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        // Points uploads and rating checks at the fixture server.
        ContentServer::setBaseUrl(m_server.baseUrl());
    }

    struct Outcome {
        bool called {false};
        bool success {false};
        Value reply;
        std::vector<float> progress;
    };
    /// Uploads and waits for the completion.
    Outcome upload(const std::vector<uint8_t>& gif) {
        // The callbacks write into the local outcome, so the function has to wait for the
        // completion before it returns.
        Outcome outcome;
        auto sender = PXGifSend::create();
        sender->sendGifToSever(
            gif, [&](float f) { outcome.progress.push_back(f); },
            [&](bool success, const Value& reply) {
                outcome.called = true;
                outcome.success = success;
                outcome.reply = reply;
            });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.called; }));
        return outcome;
    }
};

} // namespace

TEST_F(PXGifSendTests, ReplyCodeDecidesSuccess) {
    // Success needs status 200 and an error_code of 0 or none. Any 200 body, even one that is not
    // an object, is still handed back as the reply, while every other status hands back null.
    const struct {
        const char* body;
        int status;
        bool success;
        bool hasReply;
    } cases[] = {
        {R"({"error_code":0,"url":"http://127.0.0.1/g/1"})", 200, true, true},
        {R"({"url":"http://127.0.0.1/g/1"})", 200, true, true}, // a missing code reads as 0
        {R"({"error_code":null})", 200, false, true},
        {R"({"error_code":5})", 200, false, true},
        {R"([1,2])", 200, false, true},
        {R"({"error_code":0})", 201, false, false},
        {R"({"error_code":0})", 500, false, false},
    };
    for (const auto& c : cases) {
        // Each case routes the upload path to its own answer; the request checks after the loop
        // look at the last case's upload.
        m_server.addRoute(PXGifSend::kUploadPath, FixtureResponse::json(c.body, c.status));
        auto outcome = upload({'G', 'I', 'F', '8', '9', 'a'});
        EXPECT_EQ(outcome.success, c.success) << c.body << " " << c.status;
        EXPECT_EQ(!outcome.reply.isNull(), c.hasReply) << c.body << " " << c.status;
    }
    auto request = m_server.requestsFor(PXGifSend::kUploadPath).back();
    EXPECT_EQ(request.method, "POST");
    // The file part under its fixed name and type, and no campaign outside the campaign camera.
    EXPECT_NE(request.body.find(R"(name="uploadfile"; filename="myphoto.gif")"), std::string::npos);
    // The form declares image/jpeg even for GIF bytes, and with no campaign active it carries no
    // campaign_id field.
    EXPECT_NE(request.body.find("Content-Type: image/jpeg"), std::string::npos);
    EXPECT_NE(request.body.find("GIF89a"), std::string::npos);
    EXPECT_EQ(request.body.find("campaign_id"), std::string::npos);
}

TEST_F(PXGifSendTests, ProgressEndsAtTheWholeFile) {
    m_server.addRoute(PXGifSend::kUploadPath, FixtureResponse::json(R"({"error_code":0})"));
    // A 200,000-byte upload, whose progress must never go backwards and must end at exactly 1.
    auto outcome = upload(std::vector<uint8_t>(200000, 'G'));
    ASSERT_FALSE(outcome.progress.empty());
    EXPECT_FLOAT_EQ(outcome.progress.back(), 1.0f);
    EXPECT_TRUE(std::is_sorted(outcome.progress.begin(), outcome.progress.end()));
}

TEST_F(PXGifSendTests, CancelledUploadCallsNothingMore) {
    // The gate holds the reply back until it is opened, so the cancel lands while the request is
    // waiting.
    auto gate = std::make_shared<FixtureGate>();
    auto response = FixtureResponse::json(R"({"error_code":0})");
    response.gate = gate;
    m_server.addRoute(PXGifSend::kUploadPath, response);
    int completions = 0;
    auto sender = PXGifSend::create();
    sender->sendGifToSever({'G'}, {}, [&](bool, const Value&) { ++completions; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    EXPECT_TRUE(sender->isSending());
    sender->cancelSend();
    sender->cancelSend(); // a second cancel does nothing
    // Opening the gate after the cancel lets the reply arrive; neither cancel call nor the late
    // reply may produce a completion.
    gate->open();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(sender->isSending());
    EXPECT_EQ(completions, 0);
}

TEST_F(PXGifSendTests, NoServerAddressFailsWithoutARequest) {
    // With an empty base address the upload fails and hands back a null reply.
    ContentServer::setBaseUrl("");
    auto outcome = upload({'G'});
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.reply.isNull());
}

TEST_F(PXGifSendTests, RatingSwitchReadsTheDocument) {
    // The switch is on for 1, true or "yes" in a 200 reply. It is off for 0, null, a missing
    // switch or an unparsable body, and for any other status even when the body says 1.
    const struct {
        const char* body;
        int status;
        bool on;
    } cases[] = {
        {R"({"switch":1})", 200, true},
        {R"({"switch":true})", 200, true},
        {R"({"switch":"yes"})", 200, true},
        {R"({"switch":0})", 200, false},
        {R"({"switch":null})", 200, false},
        {R"({})", 200, false},
        {R"(not json)", 200, false},
        {R"({"switch":1})", 204, false},
        {R"({"switch":1})", 404, false},
    };
    for (const auto& c : cases) {
        m_server.addRoute(PXHighPraiseRequest::kDocumentPath, FixtureResponse::json(c.body, c.status));
        auto request = PXHighPraiseRequest::create();
        std::optional<bool> answer;
        request->requestHighPraise([&](bool on) { answer = on; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return answer.has_value(); })) << c.body;
        EXPECT_EQ(*answer, c.on) << c.body << " " << c.status;
    }
}

TEST_F(PXGifSendTests, CancelledRatingCheckCallsNothing) {
    auto gate = std::make_shared<FixtureGate>();
    auto response = FixtureResponse::json(R"({"switch":1})");
    response.gate = gate;
    m_server.addRoute(PXHighPraiseRequest::kDocumentPath, response);
    int calls = 0;
    auto request = PXHighPraiseRequest::create();
    request->requestHighPraise([&](bool) { ++calls; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    // Releasing the request before its reply arrives must keep its callback from ever running.
    request.reset(); // freed with its popup
    gate->open();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(calls, 0);
}

namespace {

/// The campaign camera as the app state finds it.
class CampaignCamera : public UIViewController, public PXActivityScreen {
public:
    // A fixed activity id that the upload form picks up.
    std::optional<std::string> activityId() const override { return "act42"; }
};

} // namespace

TEST_F(PXGifSendTests, CampaignCameraAddsItsActivityToTheForm) {
    // Registering under this name lets the app state treat the on-screen controller as the
    // campaign camera; the manager's activity id is set to the same value.
    PXAppState::registerViewControllerClass<CampaignCamera>("StickerCameraViewController");
    ActivityAdManager::sharedActivityAdManager().setActivityId("act42");
    // The application is reset before and after, so the window made here does not carry into other
    // tests.
    UIApplication::sharedApplication().resetForTesting();
    auto window = UIWindow::create(CGRectMake(0, 0, 320, 568));
    window->setRootViewController(UINavigationController::create(std::make_shared<CampaignCamera>()));
    window->makeKeyAndVisible();
    ASSERT_TRUE(PXAppState::isActivityState());
    m_server.addRoute(PXGifSend::kUploadPath, FixtureResponse::json(R"({"error_code":0})"));
    EXPECT_TRUE(upload({'G'}).success);
    const auto body = m_server.requestsFor(PXGifSend::kUploadPath).back().body;
    // The campaign id arrives as its own form field, with the multipart blank line between the
    // field's name and its value.
    EXPECT_NE(body.find("name=\"campaign_id\"\r\n\r\nact42\r\n"), std::string::npos) << body;
    ActivityAdManager::sharedActivityAdManager().setActivityId("");
    UIApplication::sharedApplication().resetForTesting();
}
