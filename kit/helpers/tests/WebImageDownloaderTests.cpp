#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

namespace {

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
        RunLoop::main().runUntilIdle();
    }
    using Outcome = std::optional<Result<std::shared_ptr<const WebImage>>>;
    Outcome load(WebImageDownloader& downloader, const std::string& url) {
        Outcome outcome;
        downloader.downloadImageWithURL(
            url, [&](Result<std::shared_ptr<const WebImage>> r) { outcome = std::move(r); });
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

TEST_F(WebImageDownloaderTests, RequestsForOneURLShareOneDownload) {
    WebImageDownloader downloader(dir / "cache");
    int answers = 0;
    for (int i = 0; i < 3; ++i)
        downloader.downloadImageWithURL(
            server.url("anim.gif"), [&](auto result) { answers += result ? 1 : 0; });
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return answers == 3; }));
    EXPECT_EQ(server.requestsFor("/anim.gif").size(), 1u);
}

} // namespace

TEST(WebImageTests, AStillPictureDecodesWithoutAnyWarning) {
    const auto still = UIImagePNGRepresentation(
        *UIImage::imageWithCGImage(CGImage::createWithPixels({0xff00ff00u}, 1, 1)));
    testing::internal::CaptureStderr();
    auto image = WebImage::decode(still);
    const std::string logged = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->frames.empty());
    EXPECT_EQ(logged, "");
}
