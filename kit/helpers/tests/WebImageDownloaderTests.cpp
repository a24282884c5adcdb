#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/FileFedOnceMainAnswers.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/GeneratedGif.h"
#include "tests/support/PictureWorkByThread.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// A PNG of one colour, small as a file however many pixels it holds.
std::string pngText(int width, int height) {
    auto bitmap = CGImage::createWithPixels(
        std::vector<uint32_t>(size_t(width) * size_t(height), 0xFF336699u), width, height);
    auto bytes = UIImagePNGRepresentation(*UIImage::imageWithCGImage(bitmap));
    return std::string(bytes.begin(), bytes.end());
}

// An uncompressed 24-bit BMP: three bytes a pixel, however plain the picture.
std::string bmpText(int width, int height) {
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * uint32_t(height);
    std::string file(54 + pixelBytes, '\x7f');
    auto put = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = char(value >> (8 * i) & 0xff);
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, uint32_t(file.size()), 4);
    put(6, 0, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(width), 4);
    put(22, uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(30, 0, 4);
    put(34, pixelBytes, 4);
    put(38, 2835, 4);
    put(42, 2835, 4);
    put(46, 0, 4);
    put(50, 0, 4);
    return file;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WebImageDownloaderTests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        gif = fileText(std::filesystem::path(ZEPA_TEST_DATA_DIR) / ".." / ".." / "fuzz" / "seeds"
            / "image_decode" / "two-frames.gif");
        ASSERT_FALSE(gif.empty());
        server.addRoute("/anim.gif", FixtureResponse::text(gif, 200, "image/gif"));
        server.addRoute("/junk.png", FixtureResponse::text("not an image", 200, "image/png"));
    }
    void TearDown() override {
        server.stop();
        settleWorkers(); // decodes end before the cache folder goes
    }
    using Outcome = std::optional<Result<std::shared_ptr<const WebImage>>>;
    Outcome load(WebImageDownloader& downloader, const std::string& url, const WebImageLimits& limits = {}) {
        Outcome outcome;
        downloader.downloadImageWithURL(
            url, limits, [&](Result<std::shared_ptr<const WebImage>> r) { outcome = std::move(r); });
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return outcome.has_value(); }));
        return outcome;
    }

    FixtureServer server;
    TempDir dir;
    std::string gif;
};

TEST_F(WebImageDownloaderTests, AnimatedGifLoopsAndLaterLoadsComeFromTheCaches) {
    WebImageDownloader downloader(dir / "cache");
    auto first = load(downloader, server.url("anim.gif"));
    ASSERT_TRUE(first && *first);
    const auto& image = **first;
    EXPECT_TRUE(image->isAnimated());
    EXPECT_EQ(image->frames.size(), 2u);
    EXPECT_GT(image->duration, 0);
    auto view = UIImageView::create();
    image->showIn(*view);
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(view->animationRepeatCount(), 0);

    EXPECT_EQ(**load(downloader, server.url("anim.gif")), image); // memory
    downloader.clearMemory();
    WebImageDownloader again(dir / "cache");
    auto fromDisk = load(again, server.url("anim.gif"));
    ASSERT_TRUE(fromDisk && *fromDisk);
    EXPECT_EQ((**fromDisk)->frames.size(), 2u);
    EXPECT_EQ(server.requestsFor("/anim.gif").size(), 1u);
}

TEST_F(WebImageDownloaderTests, RefusesOtherSchemesJunkAndMissingPictures) {
    WebImageDownloader downloader(dir / "cache");
    for (const std::string& url : {std::string("file:///etc/passwd"), std::string("javascript:alert(1)"),
             server.url("junk.png"), server.url("missing.png")}) {
        auto outcome = load(downloader, url);
        ASSERT_TRUE(outcome);
        EXPECT_FALSE(*outcome) << url;
        EXPECT_FALSE(downloader.cachedImageForURL(url)) << url;
    }
    EXPECT_FALSE(std::filesystem::exists(downloader.diskPathForURL(server.url("junk.png"))));
}

// A stored picture came from a server: it is read and decoded on a worker, for a download that
// finds it and for a load of the cache alone, which share one read; the memory lookup reads no
// file. A load of the cache alone never downloads.
TEST_F(WebImageDownloaderTests, StoredPicturesAreReadOffTheMainThreadAndTheCacheAloneNeverDownloads) {
    server.addRoute("/stored.png", FixtureResponse::text(pngText(64, 32), 200, "image/png"));
    const std::string url = server.url("stored.png");
    WebImageDownloader downloader(dir / "cache");
    std::optional<Result<std::shared_ptr<const WebImage>>> cacheOnly, download;
    {
        FileFedOnceMainAnswers stored(downloader.diskPathForURL(url), pngText(64, 32));
        EXPECT_FALSE(downloader.cachedImageForURL(url, WebImageLimits::tile()));
        downloader.downloadImageWithURL(
            url, WebImageLimits::tile(), [&](auto r) { download = std::move(r); });
        downloader.loadCachedImageWithURL(
            url, WebImageLimits::tile(), [&](auto r) { cacheOnly = std::move(r); });
        EXPECT_FALSE(cacheOnly) << "answered on the caller's stack";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return cacheOnly && download; }));
        EXPECT_TRUE(stored.mainThreadRanWhileRead()) << "the main thread read the stored picture";
    }
    ASSERT_TRUE(*cacheOnly && **cacheOnly);
    ASSERT_TRUE(*download && **download);
    EXPECT_EQ(**cacheOnly, **download);
    EXPECT_EQ((**cacheOnly)->image->size(), (CGSize {64, 32}));
    EXPECT_EQ(downloader.cachedImageForURL(url, WebImageLimits::tile()), **download);
    EXPECT_EQ(server.requestsFor("/stored.png").size(), 0u);

    // Nothing stored: no picture and no download. A stored file that is no picture is refused,
    // and the log names it.
    WebImageDownloader fresh(dir / "fresh");
    std::filesystem::create_directories(dir / "fresh");
    std::ofstream(fresh.diskPathForURL(server.url("junk.png")), std::ios::binary) << "not an image";
    for (const auto& [path, refused] : {std::pair {"stored.png", false}, std::pair {"junk.png", true}}) {
        std::optional<Result<std::shared_ptr<const WebImage>>> outcome;
        testing::internal::CaptureStderr();
        fresh.loadCachedImageWithURL(server.url(path), {}, [&](auto r) { outcome = std::move(r); });
        const bool answered = RunLoop::main().runUntil([&] { return outcome.has_value(); });
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered) << path;
        EXPECT_FALSE(*outcome) << path;
        EXPECT_EQ(log.find("stored picture refused: " + server.url(path)) != std::string::npos, refused)
            << path << ": " << log;
    }
    EXPECT_EQ(server.requestsFor("/stored.png").size(), 0u);
    EXPECT_EQ(server.requestsFor("/junk.png").size(), 0u);
}

TEST_F(WebImageDownloaderTests, RequestsForOneURLShareOneDownload) {
    WebImageDownloader downloader(dir / "cache");
    int answers = 0;
    for (int i = 0; i < 3; ++i)
        downloader.downloadImageWithURL(
            server.url("anim.gif"), [&](auto result) { answers += result ? 1 : 0; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answers == 3; }));
    EXPECT_EQ(server.requestsFor("/anim.gif").size(), 1u);
}

TEST_F(WebImageDownloaderTests, MemoryHoldsDecodedBytesWithinItsBudgetLeastRecentlyUsedOut) {
    // Each 300 x 256 picture decodes to 300 KiB; the 1 MiB budget holds three of them.
    for (const char* name : {"/a.png", "/b.png", "/c.png", "/d.png"})
        server.addRoute(name, FixtureResponse::text(pngText(300, 256), 200, "image/png"));
    WebImageDownloader downloader(dir / "cache", 1);
    for (const char* name : {"a.png", "b.png", "c.png", "a.png", "d.png"})
        ASSERT_TRUE(*load(downloader, server.url(name))) << name;
    EXPECT_EQ(downloader.memoryBytes(), 3u * 300 * 256 * 4);
    // "b" was the least recently used: it comes back from disk, the others from memory.
    std::filesystem::remove_all(dir / "cache");
    for (const char* name : {"a.png", "c.png", "d.png"})
        EXPECT_TRUE(*load(downloader, server.url(name))) << name;
    EXPECT_EQ(server.requestsFor("/b.png").size(), 1u);
    EXPECT_TRUE(*load(downloader, server.url("b.png")));
    EXPECT_EQ(server.requestsFor("/b.png").size(), 2u);
}

TEST_F(WebImageDownloaderTests, PicturesLargerThanTheirUseAllowsAreRefusedUndecoded) {
    // 2 000 x 1 500 pixels in a few kilobytes: more than a tile or a poster may hold, and more than
    // the launch cover keeps.
    server.addRoute("/huge.png", FixtureResponse::text(pngText(2000, 1500), 200, "image/png"));
    server.addRoute("/fits.png", FixtureResponse::text(pngText(640, 200), 200, "image/png"));
    server.addRoute("/icon.png", FixtureResponse::text(pngText(1500, 1000), 200, "image/png"));
    const struct {
        const char* what;
        WebImageLimits limits;
        const char* path;
        bool loads;
        int keptWidth {0}; // of the bitmap; its width in points stays the picture's
    } cases[] = {
        {"tile, huge", WebImageLimits::tile(), "huge.png", false},
        {"poster, huge", WebImageLimits::poster(), "huge.png", false},
        {"launch cover, huge: kept halved", WebImageLimits::launchCover(), "huge.png", true, 1000},
        {"tile, fits", WebImageLimits::tile(), "fits.png", true, 640},
        {"thumbnail of 80 points: kept within 640 x 640", WebImageLimits::thumbnail(), "icon.png", true, 750},
    };
    for (const auto& c : cases) {
        WebImageDownloader downloader(dir / c.what);
        auto outcome = load(downloader, server.url(c.path), c.limits);
        ASSERT_TRUE(outcome) << c.what;
        EXPECT_EQ(bool(*outcome), c.loads) << c.what;
        if (c.loads && *outcome) {
            const UIImage& kept = *(**outcome)->image;
            EXPECT_EQ(kept.cgImage()->width(), c.keptWidth) << c.what;
            EXPECT_LE(
                int64_t(kept.cgImage()->width()) * kept.cgImage()->height(), ShownPicture::kMaxKeptPixels);
            EXPECT_NEAR(kept.size().width, std::string(c.path) == "fits.png" ? 640 : c.keptWidth * 2, 1e-9)
                << c.what;
        }
        EXPECT_EQ(downloader.memoryBytes() > 0, c.loads) << c.what;
        EXPECT_EQ(std::filesystem::exists(downloader.diskPathForURL(server.url(c.path))), c.loads) << c.what;
    }
}

// A refused picture was logged twice, apart: the codec's reason without the picture, then "not
// an image: <url>", wrong for a PNG that is only too large; with decodes on workers the pairs of
// several pictures interleaved. Now one line names both, and whoever waits gets that reason.
TEST_F(WebImageDownloaderTests, ARefusedPictureIsLoggedOnceWithItsReasonAndEveryWaiterGetsIt) {
    server.addRoute("/huge.png", FixtureResponse::text(pngText(2000, 1500), 200, "image/png"));
    const struct {
        const char* path;
        const char* reason;
    } cases[] = {
        {"huge.png", "png: too large (2000 x 1500, more than 2000000 pixels)"},
        {"junk.png", "unknown image format"},
    };
    for (const auto& c : cases) {
        WebImageDownloader downloader(dir / c.path);
        std::vector<Result<std::shared_ptr<const WebImage>>> answers;
        testing::internal::CaptureStderr();
        for (int i = 0; i < 2; ++i)
            downloader.downloadImageWithURL(
                server.url(c.path), WebImageLimits::tile(), [&](auto r) { answers.push_back(std::move(r)); });
        const bool answered = RunLoop::main().runUntil([&] { return answers.size() == 2; });
        const std::string log = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered) << c.path;
        for (const auto& answer : answers) {
            ASSERT_FALSE(answer) << c.path;
            EXPECT_EQ(answer.error().message, c.reason) << c.path;
        }
        const std::string line = "picture refused: " + server.url(c.path) + " (image: " + c.reason + ")\n";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    }
}

TEST_F(WebImageDownloaderTests, StillsDecodeOnlyTheFirstFrameAndAnimationsOnlyTheFramesThatFit) {
    const auto canvas
        = ImageCodec::pixelSize(std::span(reinterpret_cast<const uint8_t*>(gif.data()), gif.size()));
    ASSERT_TRUE(canvas);
    const struct {
        const char* what;
        WebImageLimits limits;
        size_t frames; // 0: a still
    } cases[] = {
        {"a still", WebImageLimits::tile(), 0},
        {"room for one frame", {.maxPixels = canvas->count()}, 0},
        {"room for both", WebImageLimits::thumbnail(), 2},
    };
    for (const auto& c : cases) {
        WebImageDownloader downloader(dir / c.what);
        auto outcome = load(downloader, server.url("anim.gif"), c.limits);
        ASSERT_TRUE(outcome && *outcome) << c.what;
        const auto& image = **outcome;
        ASSERT_TRUE(image->image) << c.what;
        EXPECT_EQ(image->frames.size(), c.frames) << c.what;
        EXPECT_EQ(downloader.memoryBytes(), size_t(canvas->count()) * 4 * std::max<size_t>(1, c.frames))
            << c.what;
    }
}

// A GIF was counted by its screen: one of 25 KB with a 10 x 10 screen and one frame of 6000 x 6000
// cost each road that keeps a picture 34 MB while it decoded. Every frame's header counts now, and
// a frame past what the road may read is refused before a pixel of it is decoded.
TEST_F(WebImageDownloaderTests, GifsWithAFrameFarLargerThanTheirScreenAreRefusedFromTheirHeaders) {
    using testsupport::generatedGif;
    const struct {
        const char* name;
        std::string file;
        const char* frame;
    } files[] = {
        {"one frame of 6000 x 6000", generatedGif(10, 10, {{.width = 6000, .height = 6000}}), "6000 x 6000"},
        {"a small frame, then one of 3000 x 2000",
            generatedGif(10, 10, {{.width = 10, .height = 10}, {.width = 3000, .height = 2000}}),
            "3000 x 2000"},
    };
    const struct {
        const char* name;
        WebImageLimits limits;
    } roads[] = {
        {"shop icon", WebImageLimits::thumbnail()},
        {"ad tile", WebImageLimits::tile()},
        {"packet poster", WebImageLimits::poster()},
        {"launch cover", WebImageLimits::launchCover()},
    };
    PictureWorkByThread seen(1);
    for (const auto& file : files) {
        const std::string path = "/frame" + std::to_string(&file - files) + ".gif";
        server.addRoute(path, FixtureResponse::text(file.file, 200, "image/gif"));
        for (const auto& road : roads) {
            WebImageDownloader downloader(dir / road.name / file.name);
            testing::internal::CaptureStderr();
            auto outcome = load(downloader, server.url(path.substr(1)), road.limits);
            testing::internal::GetCapturedStderr();
            ASSERT_TRUE(outcome) << road.name << ", " << file.name;
            ASSERT_FALSE(*outcome) << road.name << ", " << file.name;
            EXPECT_NE(outcome->error().message.find(std::string("gif: a frame too large (") + file.frame),
                std::string::npos)
                << road.name << ", " << file.name << ": " << outcome->error().message;
        }
        // The maker's packet strip decodes an icon towards its 70-point box.
        const std::span bytes(reinterpret_cast<const uint8_t*>(file.file.data()), file.file.size());
        const auto icon = ShownPicture::inBox({70, 70}).decodeQuietly(bytes);
        ASSERT_FALSE(icon) << file.name;
        EXPECT_NE(icon.error().message.find("gif: a frame too large"), std::string::npos)
            << icon.error().message;
    }
    seen.stop();
    EXPECT_EQ(seen.onMain() + seen.onWorkers(), 0) << "no decode started";
}

// Animated shop icons kept every frame whole: a 1000 x 1000 GIF of four frames held 16 MB for an
// 80-point cell. Each frame is shrunk towards the cell as a still is, keeping its size in
// points, and the frames together keep no more than two stills of the cell would.
TEST_F(WebImageDownloaderTests, AnimatedIconsKeepTheirFramesShrunkTowardsTheirCell) {
    std::vector<testsupport::GifFrameSpec> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back({.width = 1000, .height = 1000, .colour = i});
    server.addRoute("/animated.gif",
        FixtureResponse::text(testsupport::generatedGif(1000, 1000, frames), 200, "image/gif"));
    WebImageDownloader downloader(dir / "cache");
    const WebImageLimits limits = WebImageLimits::thumbnail();
    auto outcome = load(downloader, server.url("animated.gif"), limits);
    ASSERT_TRUE(outcome && *outcome);
    const WebImage& icon = ***outcome;
    ASSERT_TRUE(icon.isAnimated());
    ASSERT_EQ(icon.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const UIImage& frame = *icon.frames[size_t(i)];
        EXPECT_EQ(frame.cgImage()->width(), 334) << i;
        EXPECT_EQ(frame.cgImage()->pixelAt(200, 200), testsupport::generatedGifPixel(i)) << i;
        EXPECT_NEAR(frame.size().width, 1000, 1e-9) << i;
    }
    EXPECT_LE(icon.decodedBytes(), size_t(limits.keptPixels * WebImageLimits::kAnimationKeptStills * 4));
    EXPECT_EQ(downloader.memoryBytes(), icon.decodedBytes());
    EXPECT_EQ(downloader.cachedImageForURL(server.url("animated.gif"), limits).get(), &icon);
}

// A one-frame GIF larger than its cell was decoded whole as an animation, then again as a still
// shrunk towards the cell: it is decoded once, shrunk as it is read.
TEST_F(WebImageDownloaderTests, AOneFrameGifLargerThanItsCellIsDecodedOnce) {
    server.addRoute("/one.gif",
        FixtureResponse::text(
            testsupport::generatedGif(2000, 2000, {{.width = 2000, .height = 2000, .colour = 1}}), 200,
            "image/gif"));
    WebImageDownloader downloader(dir / "cache");
    PictureWorkByThread seen(1);
    auto outcome = load(downloader, server.url("one.gif"), WebImageLimits::thumbnail());
    seen.stop();
    ASSERT_TRUE(outcome && *outcome);
    const WebImage& icon = ***outcome;
    EXPECT_FALSE(icon.isAnimated());
    EXPECT_TRUE(icon.frames.empty());
    EXPECT_EQ(icon.image->cgImage()->width(), 500);
    EXPECT_NEAR(icon.image->size().width, 2000, 1e-9);
    EXPECT_EQ(icon.image->cgImage()->pixelAt(10, 10), testsupport::generatedGifPixel(1));
    EXPECT_EQ(seen.onWorkers(), 1);
    EXPECT_EQ(seen.onMain(), 0);
}

// A stored picture that a kill, a crash or a full disk cut short, or that was damaged later, no
// longer decodes; the server's copy may. Such a file goes and the picture is fetched again, once;
// the next run finds the whole picture stored. A picture too costly for its use stays refused,
// and the server, whose copy costs the same, is not asked.
TEST_F(WebImageDownloaderTests, AStoredPictureThatNoLongerDecodesIsFetchedAgainOnceAndOneTooCostlyIsNot) {
    const std::string picture = pngText(640, 200);
    const std::string huge = pngText(2000, 1500); // more than a tile may hold
    server.addRoute("/picture.png", FixtureResponse::text(picture, 200, "image/png"));
    server.addRoute("/huge.png", FixtureResponse::text(huge, 200, "image/png"));
    std::string damaged = picture;
    for (size_t at = damaged.size() / 2; at < damaged.size() / 2 + 16; ++at)
        damaged[at] = char(~damaged[at]);
    const struct {
        const char* what;
        const char* path;
        std::string stored; // empty: the file is `sparseBytes` of zeros
        uint64_t sparseBytes {0};
        bool loads {true};
        size_t asked {1};
    } cases[] = {
        {"cut to half", "picture.png", picture.substr(0, picture.size() / 2)},
        {"cut after its header", "picture.png", picture.substr(0, 40)},
        {"zero bytes", "picture.png", "", 0},
        {"garbage", "picture.png", "<html>502 Bad Gateway</html>"},
        {"damaged inside", "picture.png", damaged},
        {"larger than any answer taken", "picture.png", "", (16u << 20) + 1},
        {"too large for a tile", "huge.png", huge, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.clearRequests();
        const std::filesystem::path folder = dir / c.what;
        const std::string url = server.url(c.path);
        {
            WebImageDownloader downloader(folder);
            const auto path = downloader.diskPathForURL(url);
            std::filesystem::create_directories(folder);
            std::ofstream(path, std::ios::binary) << c.stored;
            if (c.sparseBytes) std::filesystem::resize_file(path, c.sparseBytes);
            // Two users of the picture at once: one read, one download at most.
            std::vector<Result<std::shared_ptr<const WebImage>>> answers;
            for (int i = 0; i < 2; ++i)
                downloader.downloadImageWithURL(
                    url, WebImageLimits::tile(), [&](auto r) { answers.push_back(std::move(r)); });
            ASSERT_TRUE(RunLoop::main().runUntil([&] { return answers.size() == 2; }));
            for (const auto& answer : answers)
                EXPECT_EQ(answer && *answer, c.loads);
            EXPECT_EQ(server.requestsFor(std::string("/") + c.path).size(), c.asked);
            EXPECT_EQ(fileText(path), c.loads ? picture : c.stored);
        }
        // The next run finds what this one stored.
        WebImageDownloader next(folder);
        auto outcome = load(next, url, WebImageLimits::tile());
        ASSERT_TRUE(outcome);
        EXPECT_EQ(bool(*outcome), c.loads);
        EXPECT_EQ(server.requestsFor(std::string("/") + c.path).size(), c.asked);
    }
}

// Once fetched again, a picture whose stored file is damaged again is refused, not fetched a third
// time; a load of the cache alone removes a damaged file, so that the next download fetches it.
TEST_F(WebImageDownloaderTests, AStoredPictureIsFetchedAgainOnlyOnceAndACacheLoadClearsTheWay) {
    const std::string picture = pngText(640, 200);
    server.addRoute("/picture.png", FixtureResponse::text(picture, 200, "image/png"));
    const std::string url = server.url("picture.png");
    WebImageDownloader downloader(dir / "cache");
    const auto path = downloader.diskPathForURL(url);
    auto cutShort = [&] {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << picture.substr(0, picture.size() / 2);
        downloader.clearMemory();
    };

    cutShort();
    std::optional<Result<std::shared_ptr<const WebImage>>> cached;
    downloader.loadCachedImageWithURL(url, WebImageLimits::tile(), [&](auto r) { cached = std::move(r); });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cached.has_value(); }));
    EXPECT_FALSE(*cached);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(server.requestsFor("/picture.png").size(), 0u);

    auto fetched = load(downloader, url, WebImageLimits::tile());
    ASSERT_TRUE(fetched && *fetched);
    EXPECT_EQ(server.requestsFor("/picture.png").size(), 1u);
    EXPECT_EQ(fileText(path), picture);

    cutShort();
    auto again = load(downloader, url, WebImageLimits::tile());
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    EXPECT_EQ(server.requestsFor("/picture.png").size(), 1u);
}

// A disk that fills up while a picture is stored (here: the process may write no file past half
// the picture) leaves no file cut short: nothing is stored, and the next run asks again.
TEST_F(WebImageDownloaderTests, AStoreThatCannotFinishLeavesNoPictureCutShort) {
    const std::string picture = bmpText(1000, 500);
    server.addRoute("/picture.bmp", FixtureResponse::text(picture, 200, "image/bmp"));
    const std::string url = server.url("picture.bmp");
    {
        WebImageDownloader downloader(dir / "cache");
        rlimit before {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
        rlimit half = before;
        half.rlim_cur = picture.size() / 2;
        // A write past the limit then fails with EFBIG instead of ending the process.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        const bool limited = ::setrlimit(RLIMIT_FSIZE, &half) == 0;
        std::optional<Result<std::shared_ptr<const WebImage>>> outcome;
        downloader.downloadImageWithURL(
            url, WebImageLimits::launchCover(), [&](auto r) { outcome = std::move(r); });
        const bool answered = RunLoop::main().runUntil([&] { return outcome.has_value(); });
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previous);
        ASSERT_TRUE(limited);
        ASSERT_TRUE(answered);
        EXPECT_TRUE(*outcome && **outcome) << "the picture shows, though it could not be stored";
        std::vector<std::string> left;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "cache", error))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string> {}) << "a file cut short stayed";
    }
    WebImageDownloader next(dir / "cache");
    auto outcome = load(next, url, WebImageLimits::launchCover());
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_EQ(server.requestsFor("/picture.bmp").size(), 2u);
    EXPECT_EQ(fileText(next.diskPathForURL(url)), picture);
}

} // namespace

TEST(WebImageTests, AStillPictureDecodesWithoutAnyWarning) {
    const auto still = UIImagePNGRepresentation(
        *UIImage::imageWithCGImage(CGImage::createWithPixels({0xff00ff00u}, 1, 1)));
    testing::internal::CaptureStderr();
    auto image = WebImage::decode(still);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(image && *image);
    EXPECT_TRUE((*image)->frames.empty());
    EXPECT_EQ(logged, "");
}

// FIFOs at the stored paths of a whole shelf of icons, more than there are workers: each is a
// damaged entry, refused without waiting for a writer, removed and fetched again once, and the
// workers stay free for what comes next (a photo taken).
TEST_F(WebImageDownloaderTests, FifosAtStoredPathsHoldNoWorkerAndAreFetchedAgainOnce) {
    WebImageDownloader downloader(dir / "cache");
    const int icons = 2 * int(std::max(4u, std::thread::hardware_concurrency()));
    std::vector<std::string> urls;
    for (int i = 0; i < icons; ++i) {
        const std::string path = "/icon-" + std::to_string(i) + ".png";
        server.addRoute(path, FixtureResponse::text(pngText(16 + i, 16), 200, "image/png"));
        urls.push_back(server.url(path.substr(1)));
        std::filesystem::create_directories(downloader.diskPathForURL(urls.back()).parent_path());
        ASSERT_EQ(::mkfifo(downloader.diskPathForURL(urls.back()).c_str(), 0600), 0);
    }
    std::vector<Outcome> outcomes(urls.size());
    for (size_t i = 0; i < urls.size(); ++i)
        downloader.downloadImageWithURL(urls[i], WebImageLimits::tile(),
            [&outcomes, i](Result<std::shared_ptr<const WebImage>> r) { outcomes[i] = std::move(r); });
    bool workerAnswered = false;
    DispatchQueue::global()->runThenOnMain([] { return true; }, [&](bool) { workerAnswered = true; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return workerAnswered
            && std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.has_value(); });
    }));
    for (size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(urls[i]);
        ASSERT_TRUE(*outcomes[i] && **outcomes[i]);
        EXPECT_EQ(server.requestCount("icon-" + std::to_string(i) + ".png"), 1u);
        EXPECT_TRUE(std::filesystem::is_regular_file(
            std::filesystem::symlink_status(downloader.diskPathForURL(urls[i]))));
    }
}
