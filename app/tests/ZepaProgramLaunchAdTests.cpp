#include "app/ClickIds.h"

#include "Utilities/Net_Interface.h"
#include "Utilities/PXImageCache.h"
#include "app/HomeBlockButton.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/ContentServer.h"
#include "content/LoadingPageAdManager.h"
#include "content/PXAdSystem.h"
#include "content/PXDefaultView.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UnixSocketAddress.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/FileFedOnceMainAnswers.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/TempDir.h"
#include "tests/support/VisibleViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A later launch of the program on a home whose earlier runs cached a launch ad: the ad
/// document in tmp and its picture in the image downloader's disk cache.
class ZepaProgramLaunchAdTests : public AppTestFixture {
protected:
    static constexpr const char* kPicture = "http://127.0.0.1:9/launch-ad-under-test.png";
    static constexpr double kTimeout = 2; // the cover starts to fade 3 s after it is made

    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        PXAdSystem::setSystem(nullptr);
        // What an earlier test decoded is not this run's.
        WebImageDownloader::shared().clearMemory();
        Value record = Value::dict();
        record["id"] = Value("launch");
        record["pic"] = Value(kPicture);
        record["timeout"] = Value(kTimeout);
        Value document = Value::dict();
        document["startup"] = Value(Value::Dict {{"info", Value(Value::Array {record})}});
        ASSERT_TRUE(PropertyList::writeFile((Sandbox::tmp() / PXAdSystem::kAdFileName).string(), document));
        m_clickedBefore = clickCount(ClickIds::kHomeStickerCamera);
    }

    void TearDown() override {
        m_coverAtLaunch.reset();
        PXAdSystem::setSystem(nullptr);
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    /// The ad picture of 320 x 100 points in one colour, as a PNG file holds it.
    static std::string adPicture() {
        auto picture = UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(320 * 100, 0xffcc3366u), 320, 100));
        const auto png = UIImagePNGRepresentation(*picture);
        return std::string(png.begin(), png.end());
    }
    static std::filesystem::path cachedPicturePath() {
        return WebImageDownloader::shared().diskPathForURL(kPicture);
    }

    /// Leaves `picture` where an earlier run cached it, and launches.
    void launchWithCachedPicture(const std::string& picture) {
        std::filesystem::create_directories(cachedPicturePath().parent_path());
        std::filesystem::remove(cachedPicturePath());
        std::ofstream(cachedPicturePath(), std::ios::binary) << picture;
        launchWatchingTheCover();
    }

    /// Launches the program, then runs its main queue with the clock standing until the cover
    /// has its picture or knows it has none.
    void launchWatchingTheCover() {
        ZepaProgram::Options options;
        options.home = m_home.path();
        ZepaProgram::prepare(options);
        m_launchedAt = m_clock->now();
        ZepaProgram::launch(options);
        m_coverAtLaunch = firstVisibleView<PXDefaultView>();
        ASSERT_TRUE(m_coverAtLaunch);
        m_adAtLaunch = m_coverAtLaunch->adView() != nullptr;
        ASSERT_TRUE(RunLoop::main().runUntil([this] { return !m_coverAtLaunch->isWaitingForAdPicture(); }));
    }

    /// Runs the program until `seconds` after its launch.
    void runUntil(double seconds) {
        advance(m_launchedAt + seconds - m_clock->now() - 0.01);
        m_clock->advance(m_launchedAt + seconds - m_clock->now() + 1e-9);
        RunLoop::main().runUntilIdle();
    }

    /// A tap in the middle of the home screen's sticker camera block.
    void tapStickerCamera() {
        auto block = home(*AppDelegate::shared())->stickerCameraButton();
        ASSERT_TRUE(block);
        const CGRect bounds = block->bounds();
        const CGPoint centre
            = block->convertPointToView(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)), nullptr);
        auto& application = UIApplication::sharedApplication();
        application.touchDown(centre);
        application.touchUp(centre);
    }

    static std::string fileText(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    size_t screensShown() const {
        return AppDelegate::shared()->navigationController()->viewControllers().size();
    }

    double m_launchedAt {0};
    int64_t m_clickedBefore {0};
    std::shared_ptr<PXDefaultView> m_coverAtLaunch;
    bool m_adAtLaunch {false}; // whether the cover had its ad when the launch returned
};

TEST_F(ZepaProgramLaunchAdTests, TheHomeScreenTakesATapAsSoonAsTheAdsTimeEnds) {
    launchWithCachedPicture(adPicture());
    const double end = PXDefaultView::hideDelayForTimeout(Value(kTimeout));
    auto screen = home(*AppDelegate::shared());
    ASSERT_TRUE(screen);
    // The ad has faded in at the bottom of the launch image.
    runUntil(1);
    EXPECT_TRUE(screenMatchesReference("launch-cover-ad.png"));
    // While the ad shows, the cover takes the taps and ends for none of them.
    runUntil(end - 0.2);
    tapStickerCamera();
    advance(0.1);
    EXPECT_EQ(screensShown(), 1u);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore);

    // The ad's time ends: the cover starts to fade over a home screen whose blocks are all in.
    runUntil(end);
    EXPECT_FALSE(screen->isDefaultViewShowed());
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    tapStickerCamera();
    advance(1);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore + 1);
    ASSERT_EQ(screensShown(), 2u);
    EXPECT_TRUE(dynamic_cast<StickerCameraViewController*>(
        AppDelegate::shared()->navigationController()->topViewController().get()));
    // The cover is gone after its fade, and says so.
    EXPECT_TRUE(screen->isDefaultViewShowed());

    // Back on the home screen, the blocks stay in place.
    AppDelegate::shared()->navigationController()->popViewControllerAnimated(false);
    advance(1);
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
}

TEST_F(ZepaProgramLaunchAdTests, TheCoverFadesOverTheFinishedHomeScreen) {
    launchWithCachedPicture(adPicture());
    runUntil(PXDefaultView::hideDelayForTimeout(Value(kTimeout)) + PXDefaultView::kFadeDuration / 2);
    EXPECT_TRUE(screenMatchesReference("launch-cover-fading.png"));
}

// The cached picture came from the ad server: it is read and decoded while the launch goes on
// and the main thread keeps running, and the ad shows for its time as before. Its file gives its
// bytes only once the main queue has run while it is being read, which it cannot do while the
// main thread itself reads it.
TEST_F(ZepaProgramLaunchAdTests, TheCachedPictureIsReadAndDecodedOffTheMainThread) {
    FileFedOnceMainAnswers cached(cachedPicturePath(), adPicture());
    launchWatchingTheCover();
    EXPECT_FALSE(m_adAtLaunch) << "the picture was decoded during the launch";
    EXPECT_TRUE(cached.wasOpened());
    EXPECT_TRUE(cached.mainThreadRanWhileRead()) << "the main thread read the picture";
    ASSERT_TRUE(m_coverAtLaunch->adView());
    runUntil(1);
    EXPECT_EQ(m_coverAtLaunch->adView()->layer()->presentationOpacity(), 1);
    EXPECT_TRUE(screenMatchesReference("launch-cover-ad.png"));
    runUntil(PXDefaultView::hideDelayForTimeout(Value(kTimeout)) - 0.01);
    EXPECT_FALSE(home(*AppDelegate::shared())->isDefaultViewShowed());
    EXPECT_EQ(m_coverAtLaunch->alpha(), 1);
}

// A cached picture that claims 32000 x 32000 in a progressive JPEG of 144 bytes (gigabytes to
// decode) is refused from its header with the reason in the log; the launch goes on as it goes
// without an ad: the cover fades at once and the home screen's blocks come in and take taps.
TEST_F(ZepaProgramLaunchAdTests, AHostileCachedPictureIsRefusedAndTheLaunchGoesOnWithoutAnAd) {
    std::ifstream in(testDataDir() / "malformed" / "picture-progressive-32000x32000.jpg", std::ios::binary);
    const std::string hostile((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(hostile.size(), 144u);
    testing::internal::CaptureStderr();
    launchWithCachedPicture(hostile);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("warning [webimage] stored picture refused: " + std::string(kPicture)
                  + " (image: jpeg: too large (32000 x 32000,"),
        std::string::npos)
        << log;
    EXPECT_EQ(m_coverAtLaunch->adView(), nullptr);

    auto screen = home(*AppDelegate::shared());
    ASSERT_TRUE(screen);
    runUntil(PXDefaultView::kFadeDuration + 5 * HomeViewController::kBlockStep
        + HomeViewController::kPopInDuration);
    EXPECT_FALSE(m_coverAtLaunch->superview());
    EXPECT_TRUE(screen->isDefaultViewShowed());
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    tapStickerCamera();
    advance(1);
    EXPECT_EQ(clickCount(ClickIds::kHomeStickerCamera), m_clickedBefore + 1);
    EXPECT_EQ(screensShown(), 2u);
}

// The ads, pictures and loading-page pool of this run stay in its home: the next test, on a
// home of its own (set as every test base sets it), finds none of them, and what it reads and
// writes is in its own home.
TEST_F(ZepaProgramLaunchAdTests, TheNextTestOnAnotherHomeFindsNoneOfThisRunsAdsOrPictures) {
    launchWithCachedPicture(adPicture());
    ASSERT_TRUE(m_coverAtLaunch->adView());
    const auto limits = WebImageLimits::launchCover();
    ASSERT_TRUE(WebImageDownloader::shared().cachedImageForURL(kPicture, limits));
    const auto picture = adPicture();
    auto pool = LoadingPageAdManager::sharedManager();
    pool->imageCache()->storeData(std::vector<uint8_t>(picture.begin(), picture.end()), kPicture);
    pool->downloadAdImage(kPicture);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return pool->urlStrArray().size() == 1; }));
    pool.reset();

    TempDir next;
    Sandbox::setHome(next.path());
    const auto inNext = [&](const std::filesystem::path& path) {
        const auto relative = path.lexically_relative(next.path());
        return !relative.empty() && *relative.begin() != "..";
    };
    Value nextAds = Value::dict();
    nextAds["home"] = Value(Value::Dict {{"info", Value(Value::Array {})}});
    ASSERT_TRUE(PropertyList::writeFile((Sandbox::tmp() / PXAdSystem::kAdFileName).string(), nextAds));
    EXPECT_EQ(PXAdSystem::system()->adDic(), nextAds);
    EXPECT_TRUE(PXAdSystem::system()->requestAdAt(AdPlacementStartup).isNull());
    EXPECT_FALSE(WebImageDownloader::shared().cachedImageForURL(kPicture, limits));
    EXPECT_TRUE(inNext(WebImageDownloader::shared().diskPathForURL(kPicture)))
        << WebImageDownloader::shared().diskPathForURL(kPicture);
    pool = LoadingPageAdManager::sharedManager();
    EXPECT_TRUE(pool->urlStrArray().empty());
    EXPECT_TRUE(inNext(pool->imageCache()->diskCachePath().value_or("")))
        << pool->imageCache()->diskCachePath().value_or("");
    pool.reset();
    Sandbox::setHome(m_home.path());
}

// A run killed while it stored the cover left half of it. The next run shows the launch without
// an ad, finds the stored copy damaged and fetches the picture again; the run after shows it. The
// server is asked once in all.
TEST_F(ZepaProgramLaunchAdTests, ACoverCutShortByAnEarlierRunIsFetchedAgainAndTheNextLaunchShowsIt) {
    const std::string url = m_pushServer.url("launch-cover.png");
    m_pushServer.addRoute("/launch-cover.png", FixtureResponse::text(adPicture(), 200, "image/png"));
    Value record = Value::dict();
    record["id"] = Value("launch");
    record["pic"] = Value(url);
    record["timeout"] = Value(kTimeout);
    Value document = Value::dict();
    document["startup"] = Value(Value::Dict {{"info", Value(Value::Array {record})}});
    ASSERT_TRUE(PropertyList::writeFile((Sandbox::tmp() / PXAdSystem::kAdFileName).string(), document));
    const auto stored = WebImageDownloader::shared().diskPathForURL(url);
    std::filesystem::create_directories(stored.parent_path());
    std::ofstream(stored, std::ios::binary) << adPicture().substr(0, adPicture().size() / 2);

    launchWatchingTheCover();
    EXPECT_EQ(m_coverAtLaunch->adView(), nullptr);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return fileText(stored) == adPicture(); }));
    runUntil(PXDefaultView::kFadeDuration + 1);
    EXPECT_EQ(m_pushServer.requestCount("/launch-cover.png"), 1u);

    // The program ends; the next run starts on the same home.
    m_coverAtLaunch.reset();
    UIApplication::sharedApplication().resetForTesting();
    HomeViewController::resetForTesting();
    HomeViewController::setNetworkCheck([this] { return m_online; });
    PXAdSystem::setSystem(nullptr);
    WebImageDownloader::shared().clearMemory();
    RunLoop::main().runUntilIdle();
    launchWatchingTheCover();
    ASSERT_TRUE(m_coverAtLaunch->adView());
    runUntil(1);
    EXPECT_TRUE(screenMatchesReference("launch-cover-ad.png"));
    EXPECT_EQ(m_pushServer.requestCount("/launch-cover.png"), 1u);
}

// What a damaged home may hold at a cached picture's path, for the launch cover (read on a
// worker as the launch shows) and the loading screen's pool (looked at when the home screen
// asks for the list): nothing blocks, nothing is read through a link or past a cap, and each
// entry is removed and fetched again, once.
TEST_F(ZepaProgramLaunchAdTests, WhateverStandsAtACachedPicturesPathIsRemovedAndFetchedAgainOnce) {
    enum class Entry { Fifo, LinkToDevZero, LinkOutside, Folder, Oversized, CutShort, Socket };
    const struct {
        const char* what;
        Entry entry;
    } rows[] = {
        {"a FIFO", Entry::Fifo},
        {"a link to /dev/zero", Entry::LinkToDevZero},
        {"a link to a picture outside", Entry::LinkOutside},
        {"a folder", Entry::Folder},
        {"a file over the cap", Entry::Oversized},
        {"a file cut short", Entry::CutShort},
        {"a socket", Entry::Socket},
    };
    // A picture of the person's own beside the home, which no link may show or change.
    TempDir outside;
    const auto pictureOf = [](size_t width, size_t height, uint32_t colour) {
        const auto png = UIImagePNGRepresentation(*UIImage::imageWithCGImage(
            CGImage::createWithPixels(std::vector<uint32_t>(width * height, colour), width, height)));
        return std::string(png.begin(), png.end());
    };
    const std::string theirs = pictureOf(320, 100, 0xff22aa44u);
    std::ofstream(outside / "theirs.png", std::ios::binary) << theirs;
    const std::string loadingPicture = pictureOf(200, 80, 0xff3366ccu);

    const auto place = [&](Entry entry, const std::filesystem::path& path, const std::string& whole) {
        std::filesystem::create_directories(path.parent_path());
        switch (entry) {
        case Entry::Fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Entry::LinkToDevZero:
            std::filesystem::create_symlink("/dev/zero", path);
            break;
        case Entry::LinkOutside:
            std::filesystem::create_symlink(outside / "theirs.png", path);
            break;
        case Entry::Folder:
            std::filesystem::create_directories(path / "inside");
            std::ofstream(path / "inside" / "file") << "x";
            break;
        case Entry::Oversized:
            // A whole picture with more after it than any stored picture may hold (sparse).
            std::ofstream(path, std::ios::binary) << whole;
            std::filesystem::resize_file(path, PXImageCache::kMaxFileBytes + 1);
            break;
        case Entry::CutShort:
            std::ofstream(path, std::ios::binary) << whole.substr(0, whole.size() / 2);
            break;
        case Entry::Socket: {
            const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(listener, 0);
            const auto address = UnixSocketAddress::at(path);
            ASSERT_TRUE(address && address->bind(listener));
            ::close(listener);
            break;
        }
        }
    };
    const auto holds = [](const std::filesystem::path& path, const std::string& bytes) {
        std::error_code error;
        return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))
            && fileText(path) == bytes;
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        m_online = true;
        const std::string coverUrl = m_pushServer.url("launch-cover.png");
        const std::string loadingUrl = m_pushServer.url("loading.png");
        m_pushServer.addRoute("/launch-cover.png", FixtureResponse::text(adPicture(), 200, "image/png"));
        m_pushServer.addRoute("/loading.png", FixtureResponse::text(loadingPicture, 200, "image/png"));
        m_pushServer.addRoute(std::string("/") + LoadingPageAdManager::kDocumentPath,
            FixtureResponse::json("[{\"original_pic\":\"" + loadingUrl + "\"}]"));
        ContentServer::setBaseUrl(m_pushServer.baseUrl());
        Value record = Value::dict();
        record["id"] = Value("launch");
        record["pic"] = Value(coverUrl);
        record["timeout"] = Value(kTimeout);
        Value document = Value::dict();
        document["startup"] = Value(Value::Dict {{"info", Value(Value::Array {record})}});
        ASSERT_TRUE(PropertyList::writeFile((Sandbox::tmp() / PXAdSystem::kAdFileName).string(), document));
        const auto cover = WebImageDownloader::shared().diskPathForURL(coverUrl);
        const auto loading = std::filesystem::path(
            PXImageCache(PXImageCacheSavePathLibrary, LoadingPageAdManager::kNamespace)
                .defaultCachePathForKey(loadingUrl));
        place(row.entry, cover, adPicture());
        place(row.entry, loading, loadingPicture);

        launchWatchingTheCover();
        EXPECT_EQ(m_coverAtLaunch->adView(), nullptr);
        runUntil(PXDefaultView::kFadeDuration + 1);
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return holds(cover, adPicture()); }));
        // The loading screen picks from the pool: a copy cut short shows the tip once and is
        // fetched again.
        auto pool = LoadingPageAdManager::sharedManager();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return pool->urlStrArray().size() == 1; }));
        bool picked = false;
        pool->loadingPageAdImageRandom([&](std::shared_ptr<UIImage>) { picked = true; });
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return picked; }));
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] { return holds(loading, loadingPicture) && pool->urlStrArray().size() == 1; }));
        pool.reset();
        EXPECT_EQ(m_pushServer.requestCount("/launch-cover.png"), 1u);
        EXPECT_EQ(m_pushServer.requestCount("/loading.png"), 1u);
        EXPECT_EQ(fileText(outside / "theirs.png"), theirs);
        m_coverAtLaunch.reset();
    }
}

} // namespace
