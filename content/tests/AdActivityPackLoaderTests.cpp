/*
 * Tests a loader that downloads a zipped activity pack from a fixture server and then reports it
 * ready. While the transfer runs it shows a progress alert. On failure it shows an alert with
 * cancel and retry buttons and logs one warning. Each test starts with a manual clock, Wi-Fi
 * reachability, the archive bytes read from disk and a record naming id 301 and its pack URL.
 * Nothing asynchronous happens until a test advances the clock or runs the main loop until a
 * condition holds. Whether the pack was stored is checked afterwards through the shared
 * ActivityAdManager.
 */
#include "Utilities/PXNetWorking.h"
#include "content/ActivityAdManager.h"
#include "content/AdActivityPackLoader.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpClient.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIApplication.h"
#include "tests/support/FixtureServer.h"
#include "ui/ZEPAAlertView.h"

#include <optional>

namespace {

// Directory of archive fixtures, fixed at build time; activity_301.zip is the real pack served by
// most tests.
const std::filesystem::path kArchives = ZEPA_CONTENT_ARCHIVES_DIR;

class AdActivityPackLoaderTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // Lets tasks queued by the base setup run now, before the shared application state is
        // reset, rather than against the new fixture.
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        // The server must be running before m_server.url can build the record's pack address
        // below.
        ASSERT_TRUE(m_server.start());
        m_pack = readFile(kArchives / "activity_301.zip");
        // An empty read means the fixture archive is absent; the test stops here instead of
        // serving zero bytes as a pack.
        ASSERT_FALSE(m_pack.empty());
        m_record = Value::dict();
        m_record["id"] = "301";
        m_record["material_package"] = m_server.url("activity/301.zip");
        // Built after the record, with a fresh networking object, so no loader state carries over
        // between tests.
        m_loader = AdActivityPackLoader::create(PXNetWorking::create());
    }
    void TearDown() override {
        // The loader goes first because the ready callback in start() captures this. Advancing
        // five seconds then lets its pending timers and alert animations run out before the
        // application is reset.
        m_loader.reset();
        advance(5);
        UIApplication::sharedApplication().resetForTesting();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }
    // Moves the manual clock, then drains the main loop so timers due by the new time fire within
    // the call.
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    void start() {
        // The callback only counts how often the loader reports the pack ready; tests read m_ready
        // to see whether, and how often, that happened.
        m_loader->start(m_record, [this] { ++m_ready; });
    }
    // Selects id 301 on the shared manager as a side effect, then requires both the id check and a
    // stored pack for the record's URL.
    bool packStored() {
        auto& manager = ActivityAdManager::sharedActivityAdManager();
        manager.setActivityId("301");
        return manager.checkActivityId()
            && manager.checkActivityPack(m_record["material_package"].asString());
    }

    ScopedManualClock m_clock;
    // Online by default so start() proceeds; a test narrows this with its own nested
    // ScopedReachability.
    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    FixtureServer m_server;
    std::string m_pack;
    Value m_record;
    std::shared_ptr<AdActivityPackLoader> m_loader;
    int m_ready {0};
};

} // namespace

// A fresh pack shows a style 1 progress alert with the fixed title, and both alerts are gone once
// ready fires.
TEST_F(AdActivityPackLoaderTests, APackDownloadsUnderAProgressAlertAndIsThenReadyAtOnce) {
    m_server.addRanged("activity/301.zip", m_pack);
    start();
    ASSERT_TRUE(m_loader->progressAlert());
    EXPECT_EQ(m_loader->progressAlert()->style(), 1);
    EXPECT_EQ(m_loader->progressAlert()->title(), AdActivityPackLoader::kProgressTitle);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_ready == 1; }));
    EXPECT_FALSE(m_loader->progressAlert());
    EXPECT_FALSE(m_loader->failureAlert());
    EXPECT_TRUE(packStored());

    // No loop step runs between start and the check. The second call reports ready at once from
    // the stored pack, and the server still counts a single request.
    start();
    EXPECT_EQ(m_ready, 2);
    EXPECT_EQ(m_server.requestCount("activity/301.zip"), 1u);
}

TEST_F(AdActivityPackLoaderTests, ABrokenArchiveIsNeverReadyAndARetryFetchesAgain) {
    // Only the first four bytes look like a zip header, so the download succeeds but extraction
    // must fail.
    m_server.addRanged("activity/301.zip", "PK\x03\x04 not really a zip");
    start();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loader->failureAlert() != nullptr; }));
    EXPECT_EQ(m_loader->failureAlert()->message(), AdActivityPackLoader::kFailureMessage);
    EXPECT_EQ(m_ready, 0);
    EXPECT_FALSE(packStored());
    // No activity JSON is left behind either, so a failed extraction stores nothing partial.
    EXPECT_FALSE(ActivityAdManager::sharedActivityAdManager().activityJson());

    // The route is replaced before retrying, so the retry receives the real archive.
    m_server.addRanged("activity/301.zip", m_pack);
    auto failure = m_loader->failureAlert();
    ASSERT_EQ(failure->buttons().size(), 2u);
    // Button 0 is cancel and button 1 is retry, as in the logging test below.
    failure->actionButton(failure->buttons()[1].get()); // retry
    advance(1);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_ready == 1; }));
    EXPECT_TRUE(packStored());
}

// The handler sends the first 100 bytes, then holds the rest until the gate opens.
TEST_F(AdActivityPackLoaderTests, CancelKeepsThePartialDownload) {
    auto gate = std::make_shared<FixtureGate>();
    m_server.addHandler("activity/301.zip", [&](const FixtureRequest& request) {
        FixtureResponse response = FixtureResponse::ranged(request, m_pack);
        response.bytesBeforeGate = 100;
        response.gate = gate;
        return response;
    });
    start();
    const std::string url = m_record["material_package"].asString();
    // The bar follows the bytes that arrived before the gate.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return gate->hasWaiter() && m_loader->progressAlert()->progress() > 0; }));
    // Progress is a byte fraction; for a 2,000 byte archive, 100 bytes give 0.05.
    EXPECT_NEAR(m_loader->progressAlert()->progress(), 100.0 / m_pack.size(), 1e-6);
    auto progress = m_loader->progressAlert();
    ASSERT_EQ(progress->buttons().size(), 1u);
    // The progress alert's only button cancels.
    progress->actionButton(progress->buttons()[0].get()); // cancel
    // The held bytes are released only after the cancel, so the transfer ends cancelled and leaves
    // its partial file at the path derived from the URL.
    gate->open();
    advance(1);
    EXPECT_TRUE(std::filesystem::exists(PXNetWorking::partialFilePathForUrl(url)));
    EXPECT_EQ(m_ready, 0);
    EXPECT_FALSE(m_loader->failureAlert());
    EXPECT_FALSE(packStored());
}

TEST_F(AdActivityPackLoaderTests, RecordsThatCannotNameAPackOrAreOfflineDoNothing) {
    m_server.addRanged("activity/301.zip", m_pack);
    // An empty id or one holding a slash or parent step cannot name a pack, so no transfer starts.
    for (const char* id : {"../301", "", "a/b"}) {
        m_record["id"] = id;
        start();
    }
    m_record["id"] = "301";
    m_record["material_package"] = "file:///etc/passwd";
    start();
    m_record["material_package"] = "";
    start();
    {
        // Reachability is offline only inside this block; the scope's end restores Wi-Fi.
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        m_record["material_package"] = m_server.url("activity/301.zip");
        start();
    }
    advance(1);
    EXPECT_FALSE(m_loader->progressAlert());
    // Zero requests in total shows that every record was turned away before any network traffic.
    EXPECT_EQ(m_server.requests().size(), 0u);
    EXPECT_EQ(m_ready, 0);
}

// Each failure must write exactly one warning line to stderr, naming its reason.
TEST_F(AdActivityPackLoaderTests, AFailureIsLoggedOnceWithItsReason) {
    const struct {
        const char* name;
        std::optional<std::string> pack; // nothing: not served
        std::string logged;
    } cases[] = {
        {"not served", std::nullopt,
            "zepa warning [activity-pack] activity pack download failed: request failed with status 404\n"},
        {"no archive", std::string("PK\x03\x04 not really a zip"),
            "zepa warning [zip] cannot open archive " + AdActivityPackLoader::downloadPathForId("301")
                + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the route removed and not re-added, the server answers 404 for the "not served"
        // case.
        m_server.removeRoute("activity/301.zip");
        if (c.pack) m_server.addRanged("activity/301.zip", *c.pack);
        // Waits for transfers from the previous case to end so their log output cannot land in
        // this capture.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
        RunLoop::main().runUntilIdle();
        // A new loader per case, so the previous case's failure alert does not satisfy the wait
        // below.
        m_loader = AdActivityPackLoader::create(PXNetWorking::create());
        testing::internal::CaptureStderr();
        start();
        // Not asserted, so the stderr capture is always closed on the next line even if no alert
        // appears; the assertion follows once capture has ended.
        RunLoop::main().runUntil([&] { return m_loader->failureAlert() != nullptr; });
        const std::string log = testing::internal::GetCapturedStderr();
        auto failure = m_loader->failureAlert();
        ASSERT_TRUE(failure);
        EXPECT_EQ(log, c.logged);
        // Cancelling dismisses the failure alert before the next case begins.
        failure->actionButton(failure->buttons()[0].get()); // cancel
        advance(1);
    }
}
