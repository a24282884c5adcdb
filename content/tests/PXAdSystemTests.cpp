/*
 * Drives PXAdSystem against a local fixture server. SetUp writes an Info.plist with the app
 * version, points both the ad and statistics hosts at the server, and counts load-finished
 * notifications. createAndLoad builds the system with an injected random source and waits on that
 * count. The tests cover the version filter of a record, the weighted pick per placement and how
 * click marks change it, answers with and without reachability, the area document fetched before
 * the notification, retry timing on a manual clock, the size caps and rewrite rule of the cached
 * document, statistics requests and share texts.
 */
#include "Utilities/UIDevice+Hardware.h"
#include "content/ContentServer.h"
#include "content/PXAdSystem.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/Reachability.h"
#include "tests/support/FixtureServer.h"

#include <chrono>
#include <filesystem>
#include <optional>

namespace {

// Wraps a field dictionary as a Value so records can be written inline.
Value record(Value::Dict fields) {
    return Value(std::move(fields));
}

class PXAdSystemTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        // 1.5 is the default app version; the version-filter test rewrites it per case.
        setAppVersion("1.5");
        ASSERT_TRUE(m_server.start());
        NSUserDefaults::standardUserDefaults()->setObject(Value(m_server.baseUrl()), PXAdSystem::kAdHostKey);
        NSUserDefaults::standardUserDefaults()->setObject(
            Value(m_server.baseUrl()), PXAdSystem::kStatisticsHostKey);
        // Every load-finished post is counted, and tests wait on this count to know that a fetch,
        // failed or not, has ended.
        m_observer = NSNotificationCenter::defaultCenter().addObserverForName(
            PXAdSystem::kLoadFinishedNotification, nullptr, [this](const NSNotification&) { ++m_loadPosts; });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(m_observer);
        // The system is released and its queued main-loop work runs while the server is still up;
        // only then does the server stop.
        m_system.reset();
        RunLoop::main().runUntilIdle();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    // Writing a new Info.plist and resetting the main bundle path is what lets a changed version
    // reach isMatchAd.
    void setAppVersion(const std::string& version) {
        writePlist(bundle() / "Info.plist", record({{"CFBundleVersion", Value(version)}}));
        NSBundle::setMainBundlePath(bundle());
    }
    void serveAds(const std::string& json) {
        m_server.addRoute(PXAdSystem::kAdDocumentPath, FixtureResponse::json(json));
    }
    /// Creates the system and waits until its first fetch has ended.
    void createAndLoad() {
        // The random source returns m_nextRandom, so a test picks the outcome by setting that
        // field before a query.
        m_system = PXAdSystem::create([this] { return m_nextRandom; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loadPosts > 0; }));
    }
    std::string idAt(int placement) {
        // A placement with no record yields "nil", which keeps the checks to plain string
        // comparisons.
        return m_system->requestAdAt(placement)["id"].toText().value_or("nil");
    }

    ScopedManualClock m_clock;
    FixtureServer m_server;
    std::shared_ptr<PXAdSystem> m_system;
    NSNotificationCenter::ObserverId m_observer {0};
    int m_loadPosts {0};
    uint32_t m_nextRandom {0};
};

// Index weights 3 and "1" (text, still read as a weight) total 4. Gouwu's only record carries
// "-1.0", which app 1.5 does not meet.
constexpr const char* kTwoIndexAds = R"({
  "index": {"info": [{"id": "a", "weight": 3, "aftershowweight": 0}, {"id": "b", "weight": "1", "aftershowweight": 1}]},
  "startup": {"info": [{"id": "s1", "pic": "x"}, {"id": "s2"}]},
  "fifth": {"info": [{"id": "mini", "imgurl": "y"}]},
  "recommend": {"id": "rec", "title": "R"},
  "gouwu": {"info": [{"id": "old", "version": "-1.0", "weight": 1}]}
})";

} // namespace

TEST_F(PXAdSystemTests, VersionFilterFollowsTheRecordsRules) {
    struct Case {
        Value::Dict record;
        const char* appVersion;
        bool matches;
    };
    // Read together, the cases give the rules. Both bounds match strictly between them, or when
    // both equal the version. A lone minversion never matches. Version "X" matches only X, and
    // "-X" matches versions below X. Vertype 2 means below, vertype 1 (number or text) means
    // exactly, and vertype 0 matches any version. Vertype 7 matches nothing, and an empty record
    // matches.
    const std::vector<Case> cases {
        {{{"minversion", "1.0"}, {"maxversion", "1.0"}}, "1.0", true},
        {{{"minversion", 1.0}, {"maxversion", 1.0}}, "1.1", false},
        {{{"minversion", "1.0"}, {"maxversion", "2.0"}}, "1.0", false},
        {{{"minversion", "1.0"}, {"maxversion", "2.0"}}, "2.0", false},
        {{{"minversion", "1.0"}, {"maxversion", "2.0"}}, "1.5", true},
        // A lower bound alone is no match; an upper bound alone is not looked at, and the
        // rules below decide.
        {{{"minversion", "1.0"}}, "1.5", false},
        {{{"maxversion", "2.0"}, {"vertype", 0}}, "1.5", true},
        {{{"maxversion", "2.0"}, {"vertype", 0}}, "3.0", true},
        {{{"maxversion", "2.0"}, {"version", "1.3"}}, "1.2", false},
        {{{"version", "-1.3"}}, "1.2", true},
        {{{"version", "-1.3"}}, "1.3", false},
        {{{"version", "1.3"}}, "1.3", true},
        {{{"version", "1.3"}}, "1.2", false},
        {{{"vertype", 2}, {"version", "1.3"}}, "1.2", true},
        {{{"vertype", 2}, {"version", "1.3"}}, "1.3", false},
        {{{"vertype", "1"}, {"version", "1.3"}}, "1.3", true},
        {{{"vertype", 1}, {"version", "1.3"}}, "1.2", false},
        {{{"vertype", 0}, {"version", "9"}}, "1.0", true},
        {{{"vertype", 7}}, "1.0", false},
        {{}, "1.0", true},
    };
    for (const auto& item : cases) {
        setAppVersion(item.appVersion);
        // The failure message gives the case's index in the vector.
        EXPECT_EQ(PXAdSystem::isMatchAd(Value(item.record)), item.matches)
            << "app " << item.appVersion << " record #" << (&item - cases.data());
    }
    // A null record never matches.
    EXPECT_FALSE(PXAdSystem::isMatchAd(Value()));
}

TEST_F(PXAdSystemTests, WeightedChoiceUsesTheRandomSourceAndClickMarks) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    serveAds(kTwoIndexAds);
    createAndLoad();

    // The random value is taken modulo the total of 4: 0 and 2 fall in a's three units, 3 in b's,
    // 4 wraps to 0, and 0xffffffff leaves 3, so b.
    for (auto [random, expected] : std::vector<std::pair<uint32_t, const char*>> {
             {0, "a"}, {2, "a"}, {3, "b"}, {4, "a"}, {0xffffffffu, "b"}}) {
        m_nextRandom = random;
        EXPECT_EQ(idAt(AdPlacementHome), expected) << random;
    }
    // Clicked "a" now weighs its after-show weight 0: only "b" is left.
    m_system->markAd(m_system->matchAdDic()["index"].at(0));
    for (uint32_t random : {0u, 1u, 2u})
        EXPECT_EQ((m_nextRandom = random, idAt(AdPlacementHome)), "b");
}

TEST_F(PXAdSystemTests, AllZeroWeightsClearTheMarksOfTheList) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    serveAds(R"({"gouwu": {"info": [{"id": "a", "weight": 2, "aftershowweight": 0},
                                     {"id": "b", "weight": 1, "aftershowweight": 0}]}})");
    createAndLoad();
    m_system->markAd(record({{"id", "a"}}));
    m_system->markAd(record({{"id", "b"}}));
    // Both records are marked and both after-show weights are 0; that zero sum clears the marks,
    // so weights 2 and 1 apply again: 0 picks a, 2 picks b.
    m_nextRandom = 0;
    EXPECT_EQ(idAt(AdPlacementShopping), "a");
    m_nextRandom = 2;
    EXPECT_EQ(idAt(AdPlacementShopping), "b");
}

TEST_F(PXAdSystemTests, HostileWeightsAndEntriesGiveNoChoiceOrAClampedOne) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    serveAds(R"({
      "gouwu": {"info": [{"id": "big", "weight": 9223372036854775807}, {"id": "neg", "weight": -5},
                          {"id": "big2", "weight": "5000000"}]},
      "second": {"info": [{"id": "a", "weight": 1}, 5]},
      "koudai": {"info": [{"id": "z", "weight": 0}]}
    })");
    createAndLoad();
    // Clamped, summed without overflow: the last unit of the sum falls in the third record.
    m_nextRandom = static_cast<uint32_t>(2 * PXAdSystem::kMaxWeight - 1);
    EXPECT_EQ(idAt(AdPlacementShopping), "big2");
    m_nextRandom = 0;
    // Zero lands in the first unit, which belongs to big.
    EXPECT_EQ(idAt(AdPlacementShopping), "big");
    EXPECT_EQ(idAt(AdPlacementSecond), "a"); // the filter drops a non-record entry
    // The partner placement answers with partnerRecord's id here too.
    EXPECT_EQ(idAt(AdPlacementPartner), PXAdSystem::partnerRecord()["id"].toText());
}

TEST_F(PXAdSystemTests, PlacementsAnswerOfflineAndOnline) {
    serveAds(kTwoIndexAds);
    {
        // Offline, creation sends no request. Home falls back to the tips record, shopping and
        // second have none, partner gives partnerRecord, and there is no mini web app.
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        m_system = PXAdSystem::create([this] { return m_nextRandom; });
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(m_server.requestCount(PXAdSystem::kAdDocumentPath), 0u);
        EXPECT_EQ(idAt(AdPlacementHome), PXAdSystem::kTipsAdId);
        EXPECT_EQ(idAt(AdPlacementShopping), "nil");
        EXPECT_EQ(idAt(AdPlacementSecond), "nil");
        EXPECT_EQ(m_system->requestAdAt(AdPlacementPartner), PXAdSystem::partnerRecord());
        EXPECT_TRUE(m_system->miniWebApp().isNull());
    }
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    EXPECT_EQ(idAt(AdPlacementTips), PXAdSystem::kTipsAdId); // this query starts the fetch
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loadPosts == 1; }));
    // With m_nextRandom still 0, the first records of index and startup come back.
    EXPECT_EQ(idAt(AdPlacementHome), "a");
    EXPECT_EQ(idAt(AdPlacementStartup), "s1");
    EXPECT_EQ(idAt(AdPlacementShopping), "nil"); // its only record is for older versions
    EXPECT_EQ(m_system->miniWebApp()["id"].toText(), "mini");
    EXPECT_EQ(m_system->additionAd()["id"].toText(), "rec");
    // An unknown placement number gives no record.
    EXPECT_EQ(idAt(99), "nil");
    {
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        // Losing reachability makes home answer with tips again, even with the document loaded.
        EXPECT_EQ(idAt(AdPlacementHome), PXAdSystem::kTipsAdId);
    }
    const Value tips = PXAdSystem::tipsRecord();
    EXPECT_EQ(tips["title"].toText(), "小秘籍");
    EXPECT_EQ(tips["imageurl_double"].toText(), "home_block_ad_double.png");

    // The next run starts offline from the cached document.
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    // Made without a random source, the next system answers startup from the cache file the first
    // fetch wrote, and no second request reaches the server.
    auto next = PXAdSystem::create();
    EXPECT_EQ(next->requestAdAt(AdPlacementStartup)["id"].toText(), "s1");
    EXPECT_EQ(next->requestAdAt(AdPlacementHome)["id"].toText(), PXAdSystem::kTipsAdId);
    EXPECT_EQ(m_server.requestCount(PXAdSystem::kAdDocumentPath), 1u);
}

TEST_F(PXAdSystemTests, AreaDocumentDelaysTheNotificationAndLeadsItsList) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    // The document and its index list carry area 1, which makes the system post the area form and
    // wait for that answer before finishing.
    serveAds(R"({"area": 1, "index": {"area": 1, "info": [{"id": "own", "weight": 1}]}})");
    auto gate = std::make_shared<FixtureGate>();
    FixtureResponse area
        = FixtureResponse::json(R"({"index": {"info": [{"id": "area", "weight": 1, "version": "99"}]}})");
    // The gate holds the area answer until opened, so the state in between can be checked.
    area.gate = gate;
    m_server.addRoute(PXAdSystem::kAreaDocumentPath, area);

    m_system = PXAdSystem::create([this] { return m_nextRandom; });
    // Once a request waits at the gate, the loop is drained to show that no notification has gone
    // out and the request is not finished.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_loadPosts, 0);
    EXPECT_FALSE(m_system->isRequestFinished());
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loadPosts == 1; }));

    auto requests = m_server.requests();
    auto form = std::find_if(requests.begin(), requests.end(),
        [](const FixtureRequest& r) { return r.path == std::string("/") + PXAdSystem::kAreaDocumentPath; });
    ASSERT_NE(form, requests.end());
    EXPECT_EQ(form->method, "POST");
    // The area form carries the app version and fixed values for apptype, system and debug.
    EXPECT_EQ(form->formFields(),
        (std::map<std::string, std::string> {
            {"version", "1.5"}, {"apptype", "7"}, {"system", "0"}, {"debug", "0"}}));
    // Area records come first and skip the version filter.
    const Value& list = m_system->matchAdDic()["index"];
    // The area record has version 99, which app 1.5 would fail, yet it is kept and placed before
    // the document's own record.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.at(0)["id"].toText(), "area");
    EXPECT_EQ(list.at(1)["id"].toText(), "own");
}

TEST_F(PXAdSystemTests, NetworkFailuresAreRetriedWithGrowingDelaysABoundedNumberOfTimes) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    FixtureResponse broken = FixtureResponse::json(kTwoIndexAds);
    // dropAfter 0 makes the server cut the connection with nothing sent: a network failure rather
    // than an HTTP error.
    broken.dropAfter = 0;
    m_server.addRoute(PXAdSystem::kAdDocumentPath, broken);
    auto fetches = [&] { return m_server.requestCount(PXAdSystem::kAdDocumentPath); };

    m_system = PXAdSystem::create();
    // A failed fetch still posts the load-finished notification.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loadPosts == 1; }));
    EXPECT_TRUE(m_system->isRequestFailed());
    // Queries in between do not fetch again before the delay has passed.
    for (int i = 0; i < 10; ++i)
        (void)m_system->requestAdAt(AdPlacementHome);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fetches(), 1u);

    double delay = PXAdSystem::kFirstRetryDelay;
    // Each delay doubles, starting at kFirstRetryDelay. One second short of the delay nothing is
    // fetched; at the delay, exactly one more fetch and one more notification happen.
    for (int retry = 1; retry <= PXAdSystem::kMaxFetchRetries; ++retry, delay *= 2) {
        m_clock->advance(delay - 1);
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(fetches(), static_cast<size_t>(retry)) << retry;
        m_clock->advance(1);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_loadPosts == retry + 1; })) << retry;
    }
    // After kMaxFetchRetries retries, neither a long wait nor a query starts another fetch.
    m_clock->advance(100000);
    (void)m_system->requestAdAt(AdPlacementHome);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(fetches(), static_cast<size_t>(1 + PXAdSystem::kMaxFetchRetries));
    EXPECT_EQ(m_loadPosts, 1 + PXAdSystem::kMaxFetchRetries);
}

TEST_F(PXAdSystemTests, AnHttpErrorIsNotRetriedAndKeepsTheCache) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    serveAds(kTwoIndexAds);
    createAndLoad();
    // The second launch gets a 500. It is not retried even after a long wait, and isRequestFailed
    // stays false. The startup placement answers nil while the file from the first launch stays on
    // disk.
    m_system.reset();
    m_server.addRoute(PXAdSystem::kAdDocumentPath, FixtureResponse::text("gone", 500));
    m_loadPosts = 0;
    createAndLoad();
    m_clock->advance(100000);
    (void)m_system->requestAdAt(AdPlacementHome);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_server.requestCount(PXAdSystem::kAdDocumentPath), 2u);
    EXPECT_FALSE(m_system->isRequestFailed());
    EXPECT_EQ(idAt(AdPlacementStartup), "nil");
    EXPECT_TRUE(std::filesystem::exists(Sandbox::tmp() / PXAdSystem::kAdFileName));
}

TEST_F(PXAdSystemTests, TheCacheIsWrittenOnlyWhenTheDocumentChangesAndOversizedOnesAreRefused) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    const auto cache = Sandbox::tmp() / PXAdSystem::kAdFileName;
    const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
    // Each launch drops the system and waits for the new one's first fetch, so each case is a
    // fresh run against the same cache file.
    const auto launch = [&] {
        m_system.reset();
        m_loadPosts = 0;
        createAndLoad();
    };
    serveAds(kTwoIndexAds);
    launch();
    ASSERT_TRUE(std::filesystem::exists(cache));

    struct Case {
        const char* name;
        std::string served;
        bool rewritten;
        const char* startupId; // what the placement holds after the fetch
    };
    // The served JSON plus kMaxDocumentBytes spaces is over the cap whatever the JSON's own
    // length.
    const std::string padding(PXAdSystem::kMaxDocumentBytes, ' ');
    const std::vector<Case> cases {
        {"the same document", kTwoIndexAds, false, "s1"},
        {"a changed document", R"({"startup":{"info":[{"id":"s3"}]}})", true, "s3"},
        {"one past the cap", R"({"startup":{"info":[{"id":"s4"}]}})" + padding, false, "nil"},
    };
    for (const Case& c : cases) {
        // The file time is set a day back before each launch, so any later time shows a rewrite.
        std::filesystem::last_write_time(cache, stamp);
        serveAds(c.served);
        launch();
        // The same document leaves the file alone and a changed one rewrites it. The oversized one
        // is refused, leaves the file as it was and gives no startup record.
        EXPECT_EQ(std::filesystem::last_write_time(cache) != stamp, c.rewritten) << c.name;
        EXPECT_EQ(idAt(AdPlacementStartup), c.startupId) << c.name;
    }
    // The refused document was not fetched again and left the cache as it was.
    EXPECT_FALSE(m_system->isRequestFailed());
    auto kept = PropertyList::readFile(cache);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["startup"]["info"].at(0)["id"], Value("s3"));

    // A cache far beyond what a document of the cap writes is not read back.
    m_server.addRoute(PXAdSystem::kAdDocumentPath, FixtureResponse::text("gone", 500));
    Value::Array many;
    // kMaxCacheFileBytes/16 entries, each at least 16 bytes when written, push the plist past the
    // cap, as the next assertion confirms.
    for (uint64_t i = 0; i < PXAdSystem::kMaxCacheFileBytes / 16; ++i)
        many.push_back(Value(Value::Dict {{"id", Value(std::to_string(i))}}));
    ASSERT_TRUE(PropertyList::writeFile(
        cache, Value(Value::Dict {{"startup", Value(Value::Dict {{"info", Value(std::move(many))}})}})));
    ASSERT_GT(std::filesystem::file_size(cache), PXAdSystem::kMaxCacheFileBytes);
    m_system.reset();
    // With the fetch answering 500 and the oversized cache not read, startup has no record, yet
    // the file is not deleted.
    m_system = PXAdSystem::create([this] { return m_nextRandom; });
    EXPECT_EQ(idAt(AdPlacementStartup), "nil");
    EXPECT_TRUE(std::filesystem::exists(cache));
}

TEST_F(PXAdSystemTests, StatisticsCarryTheAdIdAndTheInstallId) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    m_server.addRoute(PXAdSystem::kStatisticsPath, FixtureResponse::text("ok"));
    // A plain route for the click URL, so its request can be counted.
    m_server.addRoute("click", FixtureResponse::text("ok"));
    m_system = PXAdSystem::create();
    m_system->statisticsForAd(record({{"id", 42}}));
    m_system->statisticsWithUrl(m_server.url("click"));
    // A file URL is passed as well; the wait below counts only the two server routes.
    m_system->statisticsWithUrl("file:///etc/passwd");
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return m_server.requestCount(PXAdSystem::kStatisticsPath) == 1 && m_server.requestCount("click") == 1;
    }));
    for (const auto& request : m_server.requests())
        if (request.path == std::string("/") + PXAdSystem::kStatisticsPath) {
            // The statistics form holds only the ad id, sent as text, and the minimacaddress
            // value.
            EXPECT_EQ(request.formFields(),
                (std::map<std::string, std::string> {
                    {"id", "42"}, {"mac", *UIDeviceHardware::minimacaddress()}}));
        }
}

TEST_F(PXAdSystemTests, MarkedShareTextsAreRememberedUntilCleared) {
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    m_system = PXAdSystem::create();
    EXPECT_FALSE(m_system->shareTextForKey("sina"));
    // Marking a null Value leaves no activity, so the record marked next decides the share text
    // and activity id.
    m_system->markAd(Value());
    m_system->markAd(record({{"id", "7"}, {"sharetext", record({{"sina", "hello"}})}}));
    EXPECT_EQ(m_system->shareTextForKey("sina"), "hello");
    EXPECT_EQ(m_system->activityID(), "7");
    // clearActivity forgets the share texts and resets the activity id to empty.
    m_system->clearActivity();
    EXPECT_FALSE(m_system->shareTextForKey("sina"));
    EXPECT_EQ(m_system->activityID(), "");
}
