/*
 * Exercises the timeline share title. TimelineShareContent fetches a document from the fixture's
 * MomentsTitle endpoint, keeps a value under kStoreKey outside the standard preferences, and falls
 * back to a localized default when that value is missing or empty. Every test resets that state on
 * both ends and points ContentServer at the fixture server. requestAndWait drives one fetch to
 * completion, after which the tests check the stored value, the request count and the preferences
 * file read back from disk.
 */
#include "content/ContentServer.h"
#include "sharing/TimelineShareContent.h"
#include "sharing/tests/SharingTestSupport.h"

#include "Utilities/LocalizedStrings.h"

namespace {

constexpr auto kTitle = SocialNetworkFixture::Endpoint::MomentsTitle;

class TimelineShareContentTests : public SharingTest {
protected:
    void SetUp() override {
        SharingTest::SetUp();
        TimelineShareContent::resetForTesting();
        ContentServer::setBaseUrl(m_server.baseUrl());
    }
    void TearDown() override {
        TimelineShareContent::resetForTesting();
        SharingTest::TearDown();
    }

    void requestAndWait() {
        // Recording the count first lets the last check prove that this call reached the server,
        // instead of relying on an earlier request.
        const size_t before = m_networks.requestCount(kTitle);
        TimelineShareContent::request();
        // Until the answer has been handled: the server counting the request says nothing of
        // when the client's completion reaches the main queue.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !TimelineShareContent::isFetching(); }));
        // Runs the tasks queued by the completion handler before the caller inspects the stored
        // title.
        RunLoop::main().runUntilIdle();
        EXPECT_GT(m_networks.requestCount(kTitle), before);
    }
};

} // namespace

TEST_F(TimelineShareContentTests, MissingOrEmptyTitleGivesTheLocalizedDefault) {
    const std::string fallback = "我用泽帕做了一张表情，快来看看！";
    EXPECT_EQ(TimelineShareContent::text(), fallback);
    TimelineShareContent::setObject(Value(""), TimelineShareContent::kStoreKey);
    EXPECT_EQ(TimelineShareContent::text(), fallback);
}

TEST_F(TimelineShareContentTests, FetchedTitleIsKeptAndFetchedOncePerRun) {
    m_networks.answer(kTitle, FixtureResponse::json(R"({"content":"abc","x":1})"));
    requestAndWait();
    EXPECT_EQ(TimelineShareContent::text(), "abc");

    // A second request in the same run sends nothing, so the count stays at 1.
    TimelineShareContent::request();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kTitle), 1u);

    // A new run without network still has the title.
    TimelineShareContent::resetForTesting();
    // Together with resetForTesting, this stands in for a new run. The failing 500 answer then
    // shows that the title comes from its stored copy.
    NSUserDefaults::resetStandardUserDefaults();
    m_networks.answer(kTitle, FixtureResponse::text("", 500));
    requestAndWait();
    EXPECT_EQ(TimelineShareContent::text(), "abc");
}

TEST_F(TimelineShareContentTests, FailedOrMalformedFetchTriesAgainAndKeepsTheTitle) {
    TimelineShareContent::setObject(Value("old"), TimelineShareContent::kStoreKey);
    for (auto response :
        {FixtureResponse::text("", 503), FixtureResponse::json("{not json"), FixtureResponse::json("{}")}) {
        m_networks.answer(kTitle, response);
        requestAndWait();
        EXPECT_EQ(TimelineShareContent::text(), "old");
    }
    EXPECT_EQ(m_networks.requestCount(kTitle), 3u);
}

TEST_F(TimelineShareContentTests, DocumentWithoutContentRemovesTheTitle) {
    TimelineShareContent::setObject(Value("old"), TimelineShareContent::kStoreKey);
    m_networks.answer(kTitle, FixtureResponse::json(R"({"other":"x"})"));
    requestAndWait();
    EXPECT_TRUE(TimelineShareContent::objectForKey(TimelineShareContent::kStoreKey).isNull());
    EXPECT_EQ(TimelineShareContent::text(), LocalizedStrings::text("GUI_TEXT_SHARE_TITLE_TIMELINE"));
}

TEST_F(TimelineShareContentTests, ServerDocumentsStayOutOfThePreferences) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value("1.2.0"), "VersionOfWelcomeHadShow");
    ASSERT_TRUE(defaults->synchronize());
    // Builds a content array of 150000 zeros, "[0,0,...]", which is expected to be refused, so the
    // stored value stays "old".
    std::string many = R"({"content":[)";
    for (int i = 0; i < 150'000; ++i)
        many += i ? ",0" : "0";
    many += "]}";
    struct Case {
        const char* name;
        std::string document;
        Value stored;
    };
    const std::vector<Case> cases {
        {"a null inside", R"({"content":{"title":"夏日","more":null}})",
            Value(Value::Dict {{"title", Value("夏日")}, {"more", Value()}})},
        {"150000 entries, over the cap", many, Value("old")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineShareContent::resetForTesting();
        TimelineShareContent::setObject(Value("old"), TimelineShareContent::kStoreKey);
        m_networks.answer(kTitle, FixtureResponse::json(c.document));
        requestAndWait();
        EXPECT_EQ(TimelineShareContent::objectForKey(TimelineShareContent::kStoreKey), c.stored);
        // Every later preference still reaches the file, and the file reads back whole.
        defaults->setBool(false, "AutoSaveCameraPhoto");
        ASSERT_TRUE(defaults->synchronize());
        // Rereads the preferences straight from their file, to show the file is complete and holds
        // no title.
        NSUserDefaults again(defaults->filePath());
        EXPECT_EQ(again.stringForKey("VersionOfWelcomeHadShow"), "1.2.0");
        EXPECT_TRUE(again.objectForKey(TimelineShareContent::kStoreKey).isNull());
        EXPECT_FALSE(again.objectForKey("AutoSaveCameraPhoto").isNull());
    }
}

TEST_F(TimelineShareContentTests, ATitleKeptAmongThePreferencesMovesToItsFile) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    // The title is seeded among the standard preferences. The first text() read returns it and
    // removes it from them, and after the preferences are reloaded the title still comes from its
    // own store.
    defaults->setObject(Value("旧标题"), TimelineShareContent::kStoreKey);
    ASSERT_TRUE(defaults->synchronize());
    EXPECT_EQ(TimelineShareContent::text(), "旧标题");
    EXPECT_TRUE(defaults->objectForKey(TimelineShareContent::kStoreKey).isNull());
    NSUserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(
        NSUserDefaults::standardUserDefaults()->objectForKey(TimelineShareContent::kStoreKey).isNull());
    EXPECT_EQ(TimelineShareContent::text(), "旧标题");
}
