/*
 * Tests an ad tile view that takes an ad record, loads its picture from a server or the app
 * bundle, and acts on clicks. A 115 point tile sits 3 points inside a 121 point recording block in
 * a key window (3 + 115 + 3 = 121). A single picture fades into the tile. A double-width picture
 * is split into two halves and handed to the block as its normal and highlighted images. Records
 * marked default are read from the bundle at once, and only by plain names. Clicks are observed
 * through injected actions that record browser and store requests, a URL handler and the shared ad
 * system.
 */
#include "content/AdShowView.h"
#include "content/PXAdSystem.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

namespace {

// Renders a blank image at scale 1, so pixel size equals point size, then returns its PNG bytes
// for the server routes.
std::string pngOfSize(double width, double height) {
    UIGraphicsBeginImageContextWithOptions(CGSize {width, height}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto bytes = UIImagePNGRepresentation(*image);
    return std::string(bytes.begin(), bytes.end());
}

// Plays the tile's parent block: it keeps the last images handed to it and counts the calls, so
// tests can see whether a double picture arrived.
class RecordingBlock : public UIView, public AdShowViewBlock {
public:
    using UIView::UIView;
    void setBlockImages(std::shared_ptr<UIImage> normal, std::shared_ptr<UIImage> highlighted) override {
        this->normal = std::move(normal);
        this->highlighted = std::move(highlighted);
        ++calls;
    }
    std::shared_ptr<UIImage> normal, highlighted;
    int calls {0};
};

// Wraps a field dictionary into the Value that setAdInfo takes.
Value record(Value::Dict fields) {
    return Value(std::move(fields));
}

class AdShowViewTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        ASSERT_TRUE(m_server.start());
        m_server.addRoute("pics/a.png", FixtureResponse::text(pngOfSize(40, 40), 200, "image/png"));
        // 80 by 40 is twice as wide as tall, so each half handed to the block is 40 by 40.
        m_server.addRoute("pics/double.png", FixtureResponse::text(pngOfSize(80, 40), 200, "image/png"));
        m_server.addRoute("click", FixtureResponse::text("ok"));
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        m_block = std::make_shared<RecordingBlock>(CGRectMake(0, 0, 121, 121));
        m_window->addSubview(m_block);
        m_tile = AdShowView::create(CGRectMake(3, 3, 115, 115));
        m_block->addSubview(m_tile);
        // Both actions capture this and record what they were asked to open; makeBrowser returns a
        // bare controller so a test can see that a browser was chosen.
        AdShowView::setActions({
            .makeBrowser =
                [this](const Value& shown) {
                    // A record without a textual id is recorded as an empty string.
                    m_browserFor.push_back(shown["id"].toText().value_or(""));
                    return std::make_shared<UIViewController>("AdWebViewController");
                },
            .openAppInStore = [this](const std::string& id) { m_storeIds.push_back(id); },
        });
        // The ad system is created while reachability reports offline; the scope ends with SetUp,
        // so the tests themselves run under the previous status.
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        PXAdSystem::setSystem(PXAdSystem::create());
    }
    void TearDown() override {
        runOutMainQueue(*m_clock); // the fades end in this test
        // Clears the actions that capture this, so no later click reaches a fixture being torn
        // down.
        AdShowView::setActions({});
        PXAdSystem::setSystem(nullptr);
        // Cached images would otherwise let the next test show a picture without any request.
        WebImageDownloader::shared().clearMemory();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        ContentTest::TearDown();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    // Null while nothing is shown and also when a double picture went to the block instead of the
    // tile.
    std::shared_ptr<UIImage> tileImage() { return m_tile->adView()->image(); }

    ScopedManualClock m_clock;
    FixtureServer m_server;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<RecordingBlock> m_block;
    std::shared_ptr<AdShowView> m_tile;
    std::vector<std::string> m_browserFor;
    std::vector<std::string> m_storeIds;
};

} // namespace

// The record is kept as the pending one at once, but adInfo stays null until the fade has
// finished.
TEST_F(AdShowViewTests, AServerAdFadesInAndBecomesCurrentAfterTheFade) {
    m_tile->setAdInfo(record({{"id", "a"}, {"imgurl", m_server.url("pics/a.png")}}));
    EXPECT_EQ(m_tile->tempAdInfo()["id"].toText(), "a");
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tileImage() != nullptr; }));
    EXPECT_TRUE(m_tile->adInfo().isNull()); // still fading
    EXPECT_EQ(m_block->normal, nullptr);
    // The extra 0.01 seconds makes sure the fade's end time has passed on the manual clock.
    advance(AdShowView::kFadeDuration + 0.01);
    EXPECT_EQ(m_tile->adInfo()["id"].toText(), "a");

    // A double-width picture goes to the block as two halves instead.
    m_tile->setAdInfo(record({{"id", "d"}, {"imageurl_double", m_server.url("pics/double.png")}}));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_block->normal != nullptr; }));
    // The single picture is cleared from the tile once a double picture is used.
    EXPECT_EQ(tileImage(), nullptr);
    // The 80 by 40 picture is split into two 40 by 40 halves.
    EXPECT_EQ(m_block->normal->size(), (CGSize {40, 40}));
    ASSERT_TRUE(m_block->highlighted);
}

TEST_F(AdShowViewTests, ALateAnswerForAnEarlierRecordIsDropped) {
    auto gate = std::make_shared<FixtureGate>();
    FixtureResponse slow = FixtureResponse::text(pngOfSize(80, 40), 200, "image/png");
    slow.gate = gate;
    m_server.addRoute("pics/slow.png", slow);
    m_tile->setAdInfo(record({{"id", "old"}, {"imageurl_double", m_server.url("pics/slow.png")}}));
    // Waits until the server holds the old request, so its answer is certain to arrive after the
    // new record is set.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    m_tile->setAdInfo(record({{"id", "new"}, {"imgurl", m_server.url("pics/a.png")}}));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tileImage() != nullptr; }));
    gate->open();
    // Once the slow picture is cached, its download has surely finished; a missing image in the
    // block then means the answer was dropped, not that it was still loading.
    ASSERT_TRUE(RunLoop::main().runUntil([&] {
        return WebImageDownloader::shared().cachedImageForURL(
                   m_server.url("pics/slow.png"), WebImageLimits::tile())
            != nullptr;
    }));
    advance(1);
    EXPECT_EQ(m_block->normal, nullptr); // the old double picture never reached the block
    EXPECT_EQ(m_tile->adInfo()["id"].toText(), "new");
}

// The served picture is fully opaque, so any transparent pixel in the tile's copy comes from the
// tile's own shaping.
TEST_F(AdShowViewTests, ADownloadedPictureTakesTheTilesRoundedShape) {
    NSBundle::setMainBundlePath(testBundleDir());
    // 121 by 115 at scale 2 gives 242 by 230 pixels.
    UIGraphicsBeginImageContextWithOptions(CGSize {121, 115}, true, 2);
    UIGraphicsGetCurrentContext()->setFillColor(0.2, 0.6, 0.9, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 121, 115));
    auto opaque = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    auto bytes = UIImagePNGRepresentation(*opaque);
    m_server.addRoute(
        "pics/opaque.png", FixtureResponse::text(std::string(bytes.begin(), bytes.end()), 200, "image/png"));
    m_tile->setAdInfo(record({{"id", "o"}, {"imgurl", m_server.url("pics/opaque.png")}}));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return tileImage() != nullptr; }));
    const auto& pixels = *tileImage()->cgImage();
    EXPECT_EQ(alphaOf(pixels.pixelAt(0, 0)), 0) << "the corner is cut";
    EXPECT_EQ(alphaOf(pixels.pixelAt(pixels.width() - 1, pixels.height() - 1)), 0);
    // The centre and a point near the top middle stay opaque, so only the corners are cut, not a
    // border around the edge.
    EXPECT_EQ(alphaOf(pixels.pixelAt(pixels.width() / 2, pixels.height() / 2)), 255);
    EXPECT_EQ(alphaOf(pixels.pixelAt(pixels.width() / 2, 10)), 255);
}

TEST_F(AdShowViewTests, BundleRecordsShowAtOnceAndOnlyPlainNames) {
    writeFile(bundle() / "tile.png", pngOfSize(30, 30));
    writeFile(bundle() / "double.png", pngOfSize(60, 30));
    // Written to scratch, outside the bundle, so only a path that climbs out of the bundle could
    // reach it.
    writeFile(scratch() / "secret.png", pngOfSize(10, 10));
    // A default record is shown without any run loop step; the 60 by 30 bundle picture reaches the
    // block as 30 by 30 halves.
    m_tile->setAdInfo(record({{"id", "t"}, {"default", true}, {"imageurl_double", "double.png"}}));
    EXPECT_EQ(m_tile->adInfo()["id"].toText(), "t");
    ASSERT_TRUE(m_block->normal);
    EXPECT_EQ(m_block->normal->size(), (CGSize {30, 30}));

    // The record still becomes current even though its image name is refused.
    m_tile->setAdInfo(record({{"id", "bad"}, {"default", true}, {"imageurl_double", "../secret.png"}}));
    EXPECT_EQ(m_tile->adInfo()["id"].toText(), "bad");
    EXPECT_EQ(m_block->normal->size(), (CGSize {30, 30})); // kept: nothing outside the bundle is read

    // With the tile detached from the block, a single picture still loads into the tile itself.
    m_tile->removeFromSuperview();
    m_tile->setAdInfo(record({{"id", "p"}, {"default", true}, {"imgurl", "tile.png"}}));
    ASSERT_TRUE(tileImage());
    // An absolute path clears the tile's image rather than reading the file.
    m_tile->setAdInfo(record({{"id", "q"}, {"default", true}, {"imgurl", "/etc/passwd"}}));
    EXPECT_EQ(tileImage(), nullptr);
}

TEST_F(AdShowViewTests, EachActionOpensWhatItNamesAndEveryClickCounts) {
    std::vector<std::string> opened;
    // Stands for an installed app with this scheme; each URL it is asked to open is recorded, and
    // it reports success.
    UIApplication::sharedApplication().registerURLHandler("myapp", [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Marks every record default so it is shown at once. It returns the controller the tile made
    // for it, which is non-null only when the action ended in the browser.
    auto click = [&](Value::Dict fields) {
        fields["default"] = true;
        m_tile->setAdInfo(Value(std::move(fields)));
        return m_tile->adViewController();
    };
    EXPECT_EQ(m_tile->adViewController(), nullptr); // nothing shown yet

    EXPECT_NE(click({{"id", "1"}}), nullptr); // no action: the browser
    // Action 2 opens the link only through a registered handler; "/bin/sh" opens nothing and falls
    // back to no browser.
    EXPECT_EQ(click({{"id", "2"}, {"action", 2}, {"linkurl", "myapp://two"}}), nullptr);
    EXPECT_EQ(click({{"id", "2b"}, {"action", 2}, {"linkurl", "/bin/sh"}}), nullptr);
    // Action 3 sends the store id to the store action; with an empty id nothing opens.
    EXPECT_EQ(click({{"id", "3"}, {"action", 3}, {"linkurl", "other://x"}, {"appstoreid", "99"}}), nullptr);
    EXPECT_EQ(click({{"id", "3b"}, {"action", 3}, {"linkurl", "other://x"}, {"appstoreid", ""}}), nullptr);
    EXPECT_EQ(click({{"id", "4"}, {"action", 4}, {"appid", "MyApp"}}), nullptr);
    EXPECT_NE(click({{"id", "4b"}, {"action", 4}, {"appid", "absent"}}), nullptr);
    // Action 9 requests its block_click address; the request count below proves it was sent.
    EXPECT_EQ(click({{"id", "9"}, {"action", 9}, {"block_click", m_server.url("click")}}), nullptr);

    EXPECT_EQ(opened, (std::vector<std::string> {"myapp://two", "myapp://"}));
    EXPECT_EQ(m_storeIds, (std::vector<std::string> {"99"}));
    EXPECT_EQ(m_browserFor, (std::vector<std::string> {"1", "4b"}));
    EXPECT_EQ(PXAdSystem::system()->activityID(), "9"); // every click marks its ad
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_server.requestCount("click") == 1; }));
}
