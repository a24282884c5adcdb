/*
 * Checks the mini web-app button against an ad document served by a fixture server. A fresh ad
 * system loads the document, and the button downloads the picture its record names. The button's
 * resting image becomes the left half of that picture and its pressed image the right half. A
 * record without a picture keeps the bundled image. A download still pending when the button is
 * released must not keep the button alive, and a second request for the same picture still
 * receives it once the gate opens.
 */
#include "app/MiniWebAppButton.h"
#include "app/tests/AppTestFixture.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIImage.h"
#include "tests/support/FixtureServer.h"

#include <gtest/gtest.h>

namespace {

// Colours are ARGB with full alpha, in the form pixelAt returns them.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// A 4 x 2 picture: red on the left half, blue on the right.
std::string redBluePng() {
    std::vector<uint8_t> argb;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            argb.insert(argb.end(), {0xFF, uint8_t(x < 2 ? 0xFF : 0), 0, uint8_t(x < 2 ? 0 : 0xFF)});
    auto png
        = UIImagePNGRepresentation(*UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), 4, 2)));
    return std::string(png.begin(), png.end());
}

class MiniWebAppButtonTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override {
        // The server is stopped and pending callbacks are drained before the global ad system is
        // cleared, so the next test starts without one.
        m_server.stop();
        RunLoop::main().runUntilIdle();
        PXAdSystem::setSystem(nullptr);
        AppTestFixture::TearDown();
    }

    /// A new ad system loads a document whose mini web-app record shows the picture.
    void adDocumentLoaded(const std::string& pictureUrl) {
        ScopedReachability online(ReachabilityStatus::ViaWiFi);
        m_server.addRoute(PXAdSystem::kAdDocumentPath,
            FixtureResponse::json(R"({"fifth": {"info": [{"imgurl": ")" + pictureUrl + R"("}]}})"));
        // The ad host must be saved before create(), so that the new system fetches its document
        // from the fixture server.
        NSUserDefaults::standardUserDefaults()->setObject(Value(m_server.baseUrl()), PXAdSystem::kAdHostKey);
        bool loaded = false;
        // The observer is added before the system is created, so a finish notification posted
        // during creation is still heard.
        auto observer = NSNotificationCenter::defaultCenter().addObserverForName(
            PXAdSystem::kLoadFinishedNotification, nullptr, [&](const NSNotification&) { loaded = true; });
        PXAdSystem::setSystem(PXAdSystem::create());
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return loaded; }));
        NSNotificationCenter::defaultCenter().removeObserver(observer);
    }

    FixtureServer m_server;
};

TEST_F(MiniWebAppButtonTests, TheDownloadedPictureSplitsIntoTheRestingAndPressedHalves) {
    auto button = MiniWebAppButton::create(CGRectMake(0, 0, 240, 118));
    const auto bundleHalf = button->normalImage();

    // A record without a picture keeps what the block shows.
    adDocumentLoaded("");
    // Draining the run loop lets any pending image change land before the comparison.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(button->normalImage(), bundleHalf);

    m_server.addRoute("/mini/split.png", FixtureResponse::text(redBluePng(), 200, "image/png"));
    adDocumentLoaded(m_server.url("mini/split.png"));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return button->normalImage() != bundleHalf; }));
    ASSERT_TRUE(button->highlightedImage());
    // Each half must be 2 pixels wide; checking (0,0) and (1,1) covers both rows, red for the
    // resting image and blue for the pressed one.
    for (const auto& [image, colour] :
        {std::pair {button->normalImage(), kRed}, {button->highlightedImage(), kBlue}}) {
        ASSERT_EQ(image->cgImage()->width(), 2);
        EXPECT_EQ(image->cgImage()->pixelAt(0, 0), colour);
        EXPECT_EQ(image->cgImage()->pixelAt(1, 1), colour);
    }
    EXPECT_EQ(m_server.requestCount("/mini/split.png"), 1u);
}

TEST_F(MiniWebAppButtonTests, AnAnswerForABlockThatIsGoneIsDropped) {
    // The gate holds the picture's response until it is opened, which keeps the download pending.
    auto gate = std::make_shared<FixtureGate>();
    auto held = FixtureResponse::text(redBluePng(), 200, "image/png");
    held.gate = gate;
    m_server.addRoute("/mini/late.png", held);

    auto button = MiniWebAppButton::create(CGRectMake(0, 0, 240, 118));
    std::weak_ptr<MiniWebAppButton> weak = button;
    adDocumentLoaded(m_server.url("mini/late.png"));
    // hasWaiter shows that the request has reached the server and is being held.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return gate->hasWaiter(); }));
    button.reset();
    EXPECT_TRUE(weak.expired()); // the pending download does not hold the block

    // A second request for the picture shares the download and hears its end after the block's.
    bool arrived = false;
    WebImageDownloader::shared().downloadImageWithURL(
        m_server.url("mini/late.png"), [&](auto picture) { arrived = bool(picture); });
    gate->open();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return arrived; }));
    EXPECT_TRUE(weak.expired());
}

} // namespace
