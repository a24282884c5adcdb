/*
 * Tests how StickerShopManager fetches the shop document from a local fixture server, caches it
 * and decides when it is stale. It also covers failure handling and logging, the recommendation
 * marks file, and how MateriaContainer reads document items. SetUp points ContentServer at the
 * fixture server. fetch() calls requestWithSuccess and spins the main run loop until one of its
 * two blocks has run. A manual clock ages the cached document without real waiting.
 */
#include "content/ContentServer.h"
#include "content/MateriaContainer.h"
#include "content/StickerShopManager.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/net/HttpClient.h"
#include "tests/support/FixtureServer.h"

namespace {

// Items 12, 14 and 15 have an empty or absent product_id, while 13 has one. Item 14 has
// recommended 3 and 15 has 4. The extra top-level key sits beside materials.
const char* kDocument = R"({"materials":[
  {"id":12,"name":"\u732b","store_thumbnail":"http://t/12.png","store_poster":"http://t/12p.png",
   "material_package":"http://t/12.zip","product_id":"","time_limited":true,"recommended":0},
  {"id":13,"name":"paid","product_id":"com.x.13","minimum_version":"1.3"},
  {"id":14,"name":"plain","recommended":3,"dynamic_thumbnail":"http://t/14.gif"},
  {"id":15,"name":"later","recommended":4}
],"other":1})";

class StickerShopManagerTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
    }
    void TearDown() override {
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    /// Fetches the document and tells which block ran.
    std::string fetch() {
        std::string outcome;
        StickerShopManager::requestWithSuccess(
            [&](const Value&) { outcome = "success"; }, [&]() { outcome = "failure"; });
        // If neither block runs before runUntil gives up, the check fails and outcome is returned
        // empty.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return !outcome.empty(); }));
        return outcome;
    }

    FixtureServer m_server;
    ScopedManualClock m_clock;
};

} // namespace

TEST_F(StickerShopManagerTests, FetchedDocumentGivesShelvesAndTheRecommendedItem) {
    // Before any fetch, a request is needed and shelf 0 is empty.
    EXPECT_TRUE(StickerShopManager::checkNeedRequest());
    EXPECT_EQ(StickerShopManager::stickerPacket()[0].size(), 0u);
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(kDocument));
    ASSERT_EQ(fetch(), "success");

    auto shelves = StickerShopManager::stickerPacket();
    // Items without a product_id (12, 14, 15) form shelf 0 in document order, so 14 is at index 1;
    // the paid item 13 alone forms shelf 1.
    ASSERT_EQ(shelves[0].size(), 3u);
    ASSERT_EQ(shelves[1].size(), 1u);
    EXPECT_EQ(shelves[0][1]["id"].toInteger(), 14);
    EXPECT_EQ(shelves[1][0]["id"].toInteger(), 13);

    auto recommended = StickerShopManager::recommendedStickerPacket();
    ASSERT_TRUE(recommended);
    // The item found is the one with recommended 3, not item 15 with 4.
    EXPECT_EQ(*(*recommended)["recommended"].toText(), "3");

    // Keys map as follows: id becomes text, material_package gives url, store_thumbnail gives
    // imageUrl, store_poster gives storePoster.
    MateriaContainer item(shelves[0][0]);
    EXPECT_EQ(item.materiaId(), "12");
    EXPECT_EQ(item.name(), "猫");
    EXPECT_EQ(item.url(), "http://t/12.zip");
    EXPECT_EQ(item.imageUrl(), "http://t/12.png");
    EXPECT_EQ(item.storePoster(), "http://t/12p.png");
    EXPECT_TRUE(item.timeLimited());
    MateriaContainer paid(shelves[1][0]);
    EXPECT_EQ(paid.productId(), "com.x.13");
    EXPECT_EQ(paid.minimumVersion(), "1.3");
    // An absent time_limited reads as false.
    EXPECT_FALSE(paid.timeLimited());
    // A single fetch made exactly one request.
    EXPECT_EQ(m_server.requestsFor(StickerShopManager::kDocumentPath).size(), 1u);
}

// The cached document stays fresh through 7200 seconds after the fetch and turns stale at 7201; a
// new fetch makes it fresh again.
TEST_F(StickerShopManagerTests, CachedDocumentIsStaleAfter7200Seconds) {
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(kDocument));
    ASSERT_EQ(fetch(), "success");
    EXPECT_FALSE(StickerShopManager::checkNeedRequest());
    m_clock->advance(7200);
    EXPECT_FALSE(StickerShopManager::checkNeedRequest());
    m_clock->advance(1);
    EXPECT_TRUE(StickerShopManager::checkNeedRequest());
    ASSERT_EQ(fetch(), "success");
    EXPECT_FALSE(StickerShopManager::checkNeedRequest());
}

TEST_F(StickerShopManagerTests, FailedFetchesKeepTheCachedDocument) {
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json(kDocument));
    ASSERT_EQ(fetch(), "success");
    // The cached dictionary and the date file's text are kept so each failure below can be
    // compared against them.
    auto cached = StickerShopManager::lastResultDict();
    const std::string cachedDate = FileUtil::readTextFile(StickerShopManager::datePath()).valueOr("");
    ASSERT_TRUE(cached);
    ASSERT_FALSE(cachedDate.empty());
    // 8000 seconds is past the 7200-second limit, so every fetch below goes to the server.
    m_clock->advance(8000);

    // Each answer must count as a failure: any status other than 200, an unescaped non-ASCII byte,
    // a body that is not JSON, a root that is not an object, or an empty body.
    const std::vector<std::pair<const char*, FixtureResponse>> answers = {
        {"not found", FixtureResponse::json(kDocument, 404)},
        {"server error", FixtureResponse::json("{}", 500)},
        {"accepted but not 200", FixtureResponse::json(kDocument, 203)},
        {"raw byte above 127", FixtureResponse::json("{\"materials\":[{\"name\":\"\xe7\x8c\xab\"}]}")},
        {"not JSON", FixtureResponse::json("<html>")},
        {"array at the root", FixtureResponse::json("[1,2]")},
        {"empty body", FixtureResponse::json("")},
    };
    for (const auto& [what, answer] : answers) {
        SCOPED_TRACE(what);
        m_server.addRoute(StickerShopManager::kDocumentPath, answer);
        EXPECT_EQ(fetch(), "failure");
        // Neither the cached dictionary nor the date file changes, so the old document survives a
        // bad answer.
        EXPECT_EQ(StickerShopManager::lastResultDict(), cached);
        EXPECT_EQ(FileUtil::readTextFile(StickerShopManager::datePath()).valueOr(""), cachedDate);
    }
    // With the server gone the fetch fails too, and the shelves still come from the cache.
    m_server.stop();
    EXPECT_EQ(fetch(), "failure");
    EXPECT_EQ(StickerShopManager::stickerPacket()[0].size(), 3u);

    // Absent blocks are fine.
    StickerShopManager::requestWithSuccess(nullptr, nullptr);
    // The request ends with no blocks to call.
    RunLoop::main().runUntilIdle();
}

TEST_F(StickerShopManagerTests, WithoutAServerAddressTheFetchFailsQuietly) {
    // An empty base URL must fail the fetch without writing anything to stderr.
    ContentServer::setBaseUrl("");
    // Answers to earlier requests of this process must not land in the captured log.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    testing::internal::CaptureStderr();
    const std::string outcome = fetch();
    RunLoop::main().runUntilIdle();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, "failure");
    EXPECT_EQ(log, "");
}

TEST_F(StickerShopManagerTests, RecommendationMarksPersistInTheMarksFile) {
    // Marks are kept per id: setting 3 leaves 4 unset. Clearing 3 still leaves the marks file on
    // disk.
    EXPECT_FALSE(StickerShopManager::isRecommendedWithId("3"));
    StickerShopManager::setIsRecommended(true, "3");
    EXPECT_TRUE(StickerShopManager::isRecommendedWithId("3"));
    EXPECT_FALSE(StickerShopManager::isRecommendedWithId("4"));
    StickerShopManager::setIsRecommended(false, "3");
    EXPECT_FALSE(StickerShopManager::isRecommendedWithId("3"));
    EXPECT_TRUE(std::filesystem::exists(StickerShopManager::dictPath(StickerShopManager::kMarksFileName)));

    // A marks file that cannot be read as a dictionary reads as no marks, and a later set still
    // takes effect.
    writeFile(StickerShopManager::dictPath(StickerShopManager::kMarksFileName), "garbage");
    EXPECT_FALSE(StickerShopManager::isRecommendedWithId("3"));
    StickerShopManager::setIsRecommended(true, "5");
    EXPECT_TRUE(StickerShopManager::isRecommendedWithId("5"));
}

TEST(MateriaContainerTests, PacketIdMustBeAPositiveInteger) {
    // The id must be a positive value that fits in a 32-bit int, given as an integer, a whole
    // double or a string of digits only; it yields its decimal text. Zero, negatives, 2147483648,
    // fractions, strings with any other character, booleans, null and arrays all yield empty text.
    const std::vector<std::pair<Value, std::string>> table = {
        {Value(12), "12"},
        {Value(12.0), "12"},
        {Value("12"), "12"},
        {Value(2147483647), "2147483647"},
        {Value(0), ""},
        {Value(-3), ""},
        {Value(2147483648LL), ""},
        {Value(1.5), ""},
        {Value("../1"), ""},
        {Value("1/2"), ""},
        {Value(""), ""},
        {Value("12abc"), ""},
        {Value(" 12"), ""},
        {Value(true), ""},
        {Value(), ""},
        {Value(Value::Array {}), ""},
    };
    for (const auto& [id, expected] : table) {
        EXPECT_EQ(MateriaContainer::packetIdFromValue(id), expected);
        Value item = Value::dict();
        item["id"] = id;
        // An item is valid exactly when its id yields non-empty text.
        EXPECT_EQ(MateriaContainer(item).isValid(), !expected.empty());
    }
}

TEST_F(StickerShopManagerTests, AFailedFetchIsLoggedOnceWithItsReason) {
    // Answers to earlier requests of this process must not land in the captured log.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    // The server answers 503.
    m_server.addRoute(StickerShopManager::kDocumentPath, FixtureResponse::json("{}", 503));
    testing::internal::CaptureStderr();
    const std::string outcome = fetch();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, "failure");
    // Exactly one warning line, naming the status.
    EXPECT_EQ(log, "zepa warning [shop] shop document fetch failed: request failed with status 503\n");
}
