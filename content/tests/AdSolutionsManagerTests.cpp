/*
 * Tests an ad list manager that fetches a weighted list of ad records from a fixture server and
 * keeps the entries the version rule allows. It picks one by weight through an injected random
 * source and tells a delegate what it chose. The bundle version is 1.5, and both ad and statistics
 * hosts point at the fixture server through user defaults. Tests set m_nextRandom before calling
 * AD() so each pick is decided by the test. Optional area and right tab lists are fetched
 * separately from the main list.
 */
#include "content/AdSolutionsManager.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/Reachability.h"
#include "tests/support/FixtureServer.h"

namespace {

// Keeps every record the manager reports, in order, so a test can wait on their number.
class RecordingDelegate : public AdSolutionsManagerDelegate {
public:
    void didAdvertSelectFin(const Value& record) override { chosen.push_back(record); }
    std::vector<Value> chosen;
};

class AdSolutionsManagerTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // The version must be on disk before the manager reads it.
        writePlist(bundle() / "Info.plist", Value(Value::Dict {{"CFBundleVersion", "1.5"}}));
        NSBundle::setMainBundlePath(bundle());
        ASSERT_TRUE(m_server.start());
        auto defaults = NSUserDefaults::standardUserDefaults();
        // Both hosts are stored before any manager exists, so its first request already goes to
        // the fixture server.
        defaults->setObject(Value(m_server.baseUrl()), AdSolutionsManager::kAdHostKey);
        defaults->setObject(Value(m_server.baseUrl()), AdSolutionsManager::kStatisticsHostKey);
    }
    void TearDown() override {
        // The manager is dropped and its queued work drained before the server stops.
        m_manager.reset();
        RunLoop::main().runUntilIdle();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    /// Creates the manager and waits until the delegate heard of the lists.
    void createAndLoad(size_t tellings = 1) {
        // The lambda reads m_nextRandom at each call, so changing the member between picks steers
        // the choice.
        m_manager = AdSolutionsManager::create([this] { return m_nextRandom; });
        m_manager->setDelegate(m_delegate);
        // Waits until the delegate has heard exactly tellings records; the default of one fits a
        // single list load.
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_delegate->chosen.size() == tellings; }));
    }
    // "nil" marks a chosen record that has no textual id.
    std::string chosenId() { return m_manager->AD()["id"].toText().value_or("nil"); }

    ScopedReachability m_online {ReachabilityStatus::ViaWiFi};
    FixtureServer m_server;
    std::shared_ptr<AdSolutionsManager> m_manager;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
    uint32_t m_nextRandom {0};
};

} // namespace

TEST_F(AdSolutionsManagerTests, ListEntriesFollowTheVersionRuleAndAreChosenByWeight) {
    m_server.addRoute(AdSolutionsManager::kListPath, FixtureResponse::json(R"({"all": [
        {"id": "a", "weight": 2, "aftershowweight": 0, "sharetext": {"sina": "from a"}},
        {"id": "b", "weight": 1, "aftershowweight": 1},
        {"id": "old", "weight": 5, "version": "-1.0"},
        {"id": "new", "weight": 5, "version": 2.0},
        {"id": "now", "weight": 0, "version": "1.5"}]})"));
    m_server.addRoute(AdSolutionsManager::kRightTabPath,
        FixtureResponse::json(R"({"url": "http://x/", "openscheme": "s", "title": "T", "other": 1})"));
    createAndLoad();
    std::set<std::string> ids;
    // Of the three versioned entries, only "now", whose version equals the bundle's 1.5, is kept,
    // even with weight 0.
    for (const auto& [id, record] : m_manager->ads())
        ids.insert(id);
    EXPECT_EQ(ids, (std::set<std::string> {"a", "b", "now"}));

    // In these numbers a has weight 2, b 1 and now 0, a total of 3: random 0 and 1 land in a's
    // share and 2 in b's.
    for (auto [random, expected] :
        std::vector<std::pair<uint32_t, const char*>> {{0, "a"}, {1, "a"}, {2, "b"}}) {
        m_nextRandom = random;
        EXPECT_EQ(chosenId(), expected);
    }
    EXPECT_FALSE(m_manager->shareTextForKey("sina"));
    m_nextRandom = 0;
    // Once a is marked, its share text becomes available, the current ad is b, and even random 0
    // now picks b.
    EXPECT_TRUE(m_manager->markAD(m_manager->ads().at("a")));
    EXPECT_EQ(m_manager->shareTextForKey("sina"), "from a");
    EXPECT_EQ(m_manager->nowAdInfo()["id"].toText(), "b");
    EXPECT_EQ(chosenId(), "b");
    m_manager->clearActivity();
    EXPECT_FALSE(m_manager->shareTextForKey("sina"));

    // The right tab list arrives on its own request; all three named fields are kept and "other"
    // is dropped.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->rightTabAD().size() == 3; }));
    EXPECT_EQ(m_manager->rightTabAD()["title"].toText(), "T");
}

// When every weight is 0 and no area list is wanted, the first choice reported is the default
// record.
TEST_F(AdSolutionsManagerTests, ZeroWeightsRefillAndThenGiveTheDefaultRecord) {
    m_server.addRoute(AdSolutionsManager::kListPath,
        FixtureResponse::json(R"({"all": [{"id": "z", "weight": 0}], "area": 0})"));
    createAndLoad();
    EXPECT_EQ(m_delegate->chosen.front(), AdSolutionsManager::defaultRecord());
    EXPECT_EQ(m_manager->AD(), AdSolutionsManager::defaultRecord());
}

// An area flag of 1 makes the manager post for an area list. It tells the delegate once, with "a",
// even though that list is empty.
TEST_F(AdSolutionsManagerTests, AnAreaListIsWaitedForAndTellsTheDelegateEvenWhenEmpty) {
    m_server.addRoute(AdSolutionsManager::kListPath,
        FixtureResponse::json(R"({"all": [{"id": "a", "weight": 1}], "area": 1})"));
    m_server.addRoute(AdSolutionsManager::kAreaPath, FixtureResponse::json(R"({"area": []})"));
    createAndLoad();
    ASSERT_EQ(m_delegate->chosen.size(), 1u);
    EXPECT_EQ(m_delegate->chosen.front()["id"].toText(), "a");
    bool posted = false;
    for (const auto& request : m_server.requests())
        if (request.path == std::string("/") + AdSolutionsManager::kAreaPath) {
            posted = true;
            EXPECT_EQ(request.method, "POST");
            // The post carries the bundle version, an app type of 4 and a system of 0 as form
            // fields.
            EXPECT_EQ(request.formFields(),
                (std::map<std::string, std::string> {{"version", "1.5"}, {"apptype", "4"}, {"system", "0"}}));
        }
    EXPECT_TRUE(posted);
}

// No delegate is set here; an empty body yields the default record, and the manager later requests
// the list a second time.
TEST_F(AdSolutionsManagerTests, NoAdsAnswerTheDefaultRecordAndAskAgain) {
    m_server.addRoute(AdSolutionsManager::kListPath, FixtureResponse::text("", 200));
    m_manager = AdSolutionsManager::create();
    // Waits for the first request and an empty queue, so AD() is read only after the empty answer
    // was handled.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return m_server.requestCount(AdSolutionsManager::kListPath) == 1
            && !RunLoop::main().hasPendingTasks();
    }));
    EXPECT_EQ(m_manager->AD(), AdSolutionsManager::defaultRecord());
    ASSERT_TRUE(
        RunLoop::main().runUntil([&] { return m_server.requestCount(AdSolutionsManager::kListPath) == 2; }));
}

// A list that arrives but holds nothing for version 1.5 gives the default record, and the finished
// request shows no second fetch is queued.
TEST_F(AdSolutionsManagerTests, AListWithNothingForThisVersionIsNotFetchedAgainByItself) {
    m_server.addRoute(AdSolutionsManager::kListPath,
        FixtureResponse::json(R"({"all": [{"id": "new", "weight": 1, "version": "9.0"}]})"));
    createAndLoad();
    EXPECT_EQ(m_delegate->chosen.front(), AdSolutionsManager::defaultRecord());
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(m_manager->advertRequest());
    EXPECT_TRUE(m_manager->advertRequest()->isFinished()); // no new list request is on its way
    EXPECT_EQ(m_server.requestCount(AdSolutionsManager::kListPath), 1u);
}
