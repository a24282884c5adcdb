#include "tests/support/FileFedOnceMainAnswers.h"

#include "Utilities/PXImageCache.h"
#include "content/ContentServer.h"
#include "content/LoadingPageAdManager.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpClient.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "tests/support/FixtureServer.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

/// PNG bytes of a blank picture of the given width (tells pictures apart).
std::string pngOfWidth(double width) {
    UIGraphicsBeginImageContextWithOptions(CGSize {width, 10}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto bytes = UIImagePNGRepresentation(*image);
    return std::string(bytes.begin(), bytes.end());
}

class LoadingPageAdManagerTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        ASSERT_TRUE(m_server.start());
        ContentServer::setBaseUrl(m_server.baseUrl());
        writeFile(bundle() / LoadingPageAdManager::kTipImageName, pngOfWidth(7));
        m_server.addRoute("pics/a.png", FixtureResponse::text(pngOfWidth(20), 200, "image/png"));
        m_server.addRoute("pics/b.png", FixtureResponse::text(pngOfWidth(30), 200, "image/png"));
        // Made once the sandbox is in place: the cache's folder is fixed when it is made.
        m_manager = LoadingPageAdManager::create();
        m_manager->setRandomSource([this] { return m_nextRandom; });
    }
    void TearDown() override {
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }

    std::string listOf(std::vector<std::string> paths) {
        std::string json = "[";
        for (const auto& path : paths)
            json += (json.size() > 1 ? "," : "") + std::string("{\"original_pic\":\"") + m_server.url(path)
                + "\"}";
        return json + "]";
    }

    /// The width of the picture handed back, which never comes before the call returns.
    double randomPictureWidth() {
        auto picked = std::make_shared<std::shared_ptr<UIImage>>();
        auto answered = std::make_shared<bool>(false);
        m_manager->loadingPageAdImageRandom([picked, answered](std::shared_ptr<UIImage> image) {
            *picked = std::move(image);
            *answered = true;
        });
        EXPECT_FALSE(*answered) << "answered on the caller's stack";
        EXPECT_TRUE(RunLoop::main().runUntil([answered] { return *answered; }));
        return *picked ? (*picked)->size().width : -1;
    }

    FixtureServer m_server;
    std::shared_ptr<LoadingPageAdManager> m_manager;
    uint32_t m_nextRandom {0};
};

} // namespace

TEST_F(LoadingPageAdManagerTests, ListedPicturesArePickedWithTheRandomSource) {
    m_server.addRoute(LoadingPageAdManager::kDocumentPath,
        FixtureResponse::json(listOf({"pics/a.png", "pics/missing.png", "pics/b.png"})));
    EXPECT_EQ(randomPictureWidth(), 7); // nothing yet: the tip picture
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 2; }));
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return m_server.requestCount("pics/missing.png") == 1 && !RunLoop::main().hasPendingTasks();
    }));
    EXPECT_TRUE(m_manager->isRequestFinish());

    std::map<std::string, double> widths;
    for (uint32_t pick : {0u, 1u, 2u, 3u, 0xffffffffu}) {
        m_nextRandom = pick;
        widths[m_manager->urlStrArray()[pick % 2]] = randomPictureWidth();
    }
    EXPECT_EQ(widths[m_server.url("pics/a.png")], 20);
    EXPECT_EQ(widths[m_server.url("pics/b.png")], 30);

    // Once a fetch succeeded no other starts in this run.
    m_manager->requestLoadingPageAd();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_server.requestCount(LoadingPageAdManager::kDocumentPath), 1u);

    // Memory copies go; the files stay and are reused without a download by the next run.
    m_manager->clearMemory();
    m_nextRandom = 1;
    EXPECT_EQ(randomPictureWidth(), widths[m_manager->urlStrArray()[1]]);
    auto nextRun = LoadingPageAdManager::create();
    nextRun->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return nextRun->isRequestFinish(); }));
    // The stored copies are looked at on the cache's queue.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return nextRun->urlStrArray().size() == 2; }));
    EXPECT_EQ(m_server.requestCount("pics/a.png"), 1u);
    EXPECT_EQ(m_server.requestCount("pics/b.png"), 1u);
}

TEST_F(LoadingPageAdManagerTests, FailedFetchIsRetriedAndEmptyListsGiveTheTip) {
    m_server.addRoute(LoadingPageAdManager::kDocumentPath, FixtureResponse::json("{}", 500));
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return m_server.requestCount(LoadingPageAdManager::kDocumentPath) == 1
            && !RunLoop::main().hasPendingTasks();
    }));
    RunLoop::main().runUntil([] { return !RunLoop::main().hasPendingTasks(); });
    EXPECT_FALSE(m_manager->isRequestFinish());

    m_server.addRoute(LoadingPageAdManager::kDocumentPath, FixtureResponse::json("[]"));
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->isRequestFinish(); }));
    EXPECT_TRUE(m_manager->urlStrArray().empty());
    EXPECT_EQ(randomPictureWidth(), 7);
}

TEST_F(LoadingPageAdManagerTests, WithoutAServerAddressNothingIsFetchedOrLogged) {
    ContentServer::setBaseUrl("");
    // Answers to earlier requests of this process must not land in the captured log.
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    testing::internal::CaptureStderr();
    m_manager->requestLoadingPageAd();
    const bool ended
        = RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; });
    RunLoop::main().runUntilIdle();
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(log, "");
    EXPECT_FALSE(m_manager->isRequestFinish());
    EXPECT_EQ(randomPictureWidth(), 7);
}

TEST_F(LoadingPageAdManagerTests, UnreadableCachedPictureFallsBackToTheTip) {
    m_server.addRoute("pics/bad.png", FixtureResponse::text("not a picture"));
    m_server.addRoute(LoadingPageAdManager::kDocumentPath, FixtureResponse::json(listOf({"pics/bad.png"})));
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
    EXPECT_EQ(randomPictureWidth(), 7);
}

TEST_F(LoadingPageAdManagerTests, AFailedFetchIsLoggedOnceWithItsReason) {
    ASSERT_TRUE(RunLoop::main().runUntil([] { return HttpClient::shared().activeTransferCount() == 0; }));
    RunLoop::main().runUntilIdle();
    // Answered, and the answer handled: no transfer left and nothing queued.
    const auto answered = [&](const std::string& path) {
        return RunLoop::main().runUntil([&] {
            return m_server.requestCount(path) == 1 && HttpClient::shared().activeTransferCount() == 0
                && !RunLoop::main().hasPendingTasks();
        });
    };
    testing::internal::CaptureStderr();
    m_manager->requestLoadingPageAd(); // no list served
    const bool listAnswered = answered(LoadingPageAdManager::kDocumentPath);
    m_server.addRoute(
        LoadingPageAdManager::kDocumentPath, FixtureResponse::json(listOf({"pics/missing.png"})));
    m_manager->requestLoadingPageAd();
    const bool pictureAnswered = answered("pics/missing.png");
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(listAnswered && pictureAnswered);
    EXPECT_EQ(log,
        "zepa warning [loading-ad] loading-page list fetch failed: request failed with status 404\n"
        "zepa warning [loading-ad] loading-page picture download failed: request failed with status 404\n");
}

// The content server's picture claims 32000 x 32000 in a progressive JPEG of 144 bytes: decoded,
// it kept 5.7 GiB on the main thread while the loading screen opened. It is refused from its
// header on a worker, the reason in the log, and the tip picture shows.
TEST_F(LoadingPageAdManagerTests, AServerPictureThatWouldCostGigabytesIsRefusedAndTheTipShows) {
    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(hostile.size(), 144u);
    m_server.addRoute("pics/huge.jpg", FixtureResponse::text(hostile, 200, "image/jpeg"));
    m_server.addRoute(LoadingPageAdManager::kDocumentPath, FixtureResponse::json(listOf({"pics/huge.jpg"})));
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
    testing::internal::CaptureStderr();
    const double width = randomPictureWidth();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(width, 7);
    // One line names the picture and the reason.
    EXPECT_NE(log.find("warning [picture] loading-page picture " + m_server.url("pics/huge.jpg")
                  + " refused: jpeg: too large (32000 x 32000,"),
        std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

// A run killed while it stored a picture, or a disk that damaged it since, left a file that no
// longer decodes. It shows the tip once, leaves the pool and is fetched again, and the next pick
// shows it; damaged again, it is not fetched a third time in the run.
TEST_F(LoadingPageAdManagerTests, ACachedPictureCutShortIsFetchedAgainOnce) {
    m_server.addRoute(LoadingPageAdManager::kDocumentPath, FixtureResponse::json(listOf({"pics/a.png"})));
    const std::string url = m_server.url("pics/a.png");
    const std::string whole = pngOfWidth(20);
    const std::filesystem::path stored = m_manager->imageCache()->defaultCachePathForKey(url);
    auto cutShort = [&] {
        std::ofstream(stored, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    };
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
    cutShort();

    // The next run finds the file and keeps it in its pool without a download.
    auto nextRun = LoadingPageAdManager::create();
    m_manager = nextRun;
    m_manager->setRandomSource([] { return 0u; });
    m_manager->requestLoadingPageAd();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
    EXPECT_EQ(m_server.requestCount("pics/a.png"), 1u);
    EXPECT_EQ(randomPictureWidth(), 7);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
    EXPECT_EQ(m_server.requestCount("pics/a.png"), 2u);
    EXPECT_EQ(randomPictureWidth(), 20);

    cutShort();
    m_manager->clearMemory();
    EXPECT_EQ(randomPictureWidth(), 7);
    RunLoop::main().runUntil([] { return !RunLoop::main().hasPendingTasks(); });
    EXPECT_EQ(m_server.requestCount("pics/a.png"), 2u);
}

// The home screen offers the listed pictures as it appears: whatever stands at a stored copy's
// path is looked at on the cache's queue while the main thread runs on.
TEST_F(LoadingPageAdManagerTests, AStoredPictureIsLookedAtOffTheMainThread) {
    const std::string url = m_server.url("pics/a.png");
    {
        FileFedOnceMainAnswers stored(m_manager->imageCache()->defaultCachePathForKey(url), pngOfWidth(20));
        m_manager->downloadAdImage(url);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_manager->urlStrArray().size() == 1; }));
        EXPECT_TRUE(stored.wasOpened());
        EXPECT_TRUE(stored.mainThreadRanWhileRead()) << "the main thread read the stored picture";
    }
    EXPECT_EQ(m_server.requestCount("pics/a.png"), 0u);
}
