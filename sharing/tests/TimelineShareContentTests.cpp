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
        const size_t before = m_networks.requestCount(kTitle);
        TimelineShareContent::request();
        // Until the answer has been handled: the server counting the request says nothing of
        // when the client's completion reaches the main queue.
        ASSERT_TRUE(RunLoop::main().runUntil([] { return !TimelineShareContent::isFetching(); }));
        RunLoop::main().runUntilIdle();
        EXPECT_GT(m_networks.requestCount(kTitle), before);
    }
};

} // namespace

TEST_F(TimelineShareContentTests, MissingOrEmptyTitleGivesTheLocalizedDefault) {
    const std::string fallback = LocalizedStrings::text("GUI_TEXT_SHARE_TITLE_TIMELINE");
    EXPECT_NE(fallback, "GUI_TEXT_SHARE_TITLE_TIMELINE");
    EXPECT_EQ(TimelineShareContent::text(), fallback);
    TimelineShareContent::setObject(Value(""), TimelineShareContent::kStoreKey);
    EXPECT_EQ(TimelineShareContent::text(), fallback);
}

TEST_F(TimelineShareContentTests, FetchedTitleIsKeptAndFetchedOncePerRun) {
    m_networks.answer(kTitle, FixtureResponse::json(R"({"content":"abc","x":1})"));
    requestAndWait();
    EXPECT_EQ(TimelineShareContent::text(), "abc");

    TimelineShareContent::request();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_networks.requestCount(kTitle), 1u);

    // A new run without network still has the title.
    TimelineShareContent::resetForTesting();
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
