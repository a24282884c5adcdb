/*
 * Tests the launch cover that PXDefaultView puts over the window: which launch image it picks for
 * the screen height, when it fades and leaves the window, and how a launch ad picture from the
 * installed ad sources is placed and timed. Time moves only through the fixture's manual clock, so
 * each test advances it by exact amounts and drains the main run loop after each step. Two
 * counters record the willHide and isHidden posts, and TearDown clears the ad sources so one
 * test's ad never reaches the next.
 */
#include "content/PXDefaultView.h"
#include "content/tests/ContentTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>
#include <limits>

namespace {

// The image carries only a size; scale 1 makes its point size equal the requested numbers.
std::shared_ptr<UIImage> pictureOfSize(double width, double height) {
    UIGraphicsBeginImageContextWithOptions(CGSize {width, height}, false, 1);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

// Writes a blank PNG of the given pixel size, creating the parent folders first so a fresh bundle
// path can be written.
void writePng(const std::filesystem::path& path, double width, double height) {
    auto bytes = UIImagePNGRepresentation(*pictureOfSize(width, height));
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class PXDefaultViewTests : public ContentTest {
protected:
    void SetUp() override {
        ContentTest::SetUp();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        // At a 568 point height the tall launch image is chosen: its 113 pixels at scale 2 read as
        // 113 / 2 = 56.5 points, while the plain Default.png is 48 points at scale 1.
        UIScreen::setMainScreenHeight(568);
        writePng(bundle() / "Default.png", 32, 48);
        writePng(bundle() / "Default-568h@2x.png", 64, 113);
        // The window takes the screen bounds after the height is set, so it is 568 points tall,
        // and showing a cover stretches the cover to it.
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        // Both observers capture this, so TearDown removes them before the fixture goes away.
        m_observer = NSNotificationCenter::defaultCenter().addObserverForName(
            PXDefaultView_isHidden, nullptr, [this](const NSNotification&) { ++m_hiddenPosts; });
        m_willHideObserver = NSNotificationCenter::defaultCenter().addObserverForName(
            PXDefaultView_willHide, nullptr, [this](const NSNotification&) { ++m_willHidePosts; });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(m_observer);
        NSNotificationCenter::defaultCenter().removeObserver(m_willHideObserver);
        // The ad sources are static state of PXDefaultView.
        PXDefaultView::setAdSources({});
        UIScreen::setMainScreenHeight(568);
        runOutMainQueue(*m_clock); // the fades end in this test
        UIApplication::sharedApplication().resetForTesting();
        ContentTest::TearDown();
    }

    // Moving the clock alone fires nothing; draining the run loop afterwards runs the timers,
    // animation steps and queued blocks due by the new time.
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    /// A launch ad whose picture is cached under its URL: 200 x 100, or `picture`; it comes
    /// through the main queue, as the image downloader hands it over.
    void installAd(Value timeout, std::shared_ptr<UIImage> picture = pictureOfSize(200, 100)) {
        // Only the exact picture URL finds the picture, and the completion is posted with async,
        // so the picture arrives no earlier than the next drain of the main run loop.
        PXDefaultView::setAdSources({
            .launchAdRecord =
                [timeout] {
                    Value record = Value::dict();
                    record["pic"] = "http://ads.example/launch.png";
                    record["timeout"] = timeout;
                    return record;
                },
            .loadCachedImage =
                [picture](const std::string& url, PXDefaultView::PictureCompletion completion) {
                    auto found = url == "http://ads.example/launch.png" ? picture : nullptr;
                    DispatchQueue::main()->async([completion, found] { completion(found); });
                },
        });
    }
    // The cover is on screen exactly when its superview is this fixture's window.
    bool onWindow(const std::shared_ptr<PXDefaultView>& cover) const {
        return cover->superview() == m_window;
    }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    NSNotificationCenter::ObserverId m_observer {0};
    NSNotificationCenter::ObserverId m_willHideObserver {0};
    int m_hiddenPosts {0};
    int m_willHidePosts {0};
};

} // namespace

TEST_F(PXDefaultViewTests, WithoutAnAdTheCoverFadesOutAtOnce) {
    auto cover = PXDefaultView::defaultView();
    // Before it is shown the cover has a 320 x 480 frame; showInWindow resizes it to the window's
    // 568 points and puts it above every other subview.
    EXPECT_EQ(cover->frame().size.width, 320);
    EXPECT_EQ(cover->frame().size.height, 480);
    EXPECT_EQ(cover->adView(), nullptr);
    EXPECT_EQ(cover->defaultImageView()->image()->size().height, 56.5); // 640 x 1136 pixels: tall image
    cover->showInWindow(m_window);
    EXPECT_TRUE(onWindow(cover));
    EXPECT_EQ(cover->frame().size.height, 568);
    EXPECT_EQ(m_window->subviews().back(), cover);
    // Without an ad the fade ends 0.5 s after showing: at 0.49 s the cover is still on the window,
    // at 0.50 s it is gone and isHidden has been posted once.
    advance(0.49);
    EXPECT_TRUE(onWindow(cover));
    advance(0.01);
    EXPECT_FALSE(onWindow(cover));
    EXPECT_EQ(m_hiddenPosts, 1);
    // Calling hideAnimation and removeDefaultView on a cover already gone posts isHidden no second
    // time.
    cover->hideAnimation();
    cover->removeDefaultView();
    advance(1);
    EXPECT_EQ(m_hiddenPosts, 1);
    EXPECT_EQ(m_willHidePosts, 0); // no ad, no ad's time
}

TEST_F(PXDefaultViewTests, TallScreenTakesTheTallLaunchImage) {
    EXPECT_EQ(PXDefaultView::defaultView()->defaultImageView()->image()->size().height, 56.5);
    // The image is chosen again on each defaultView call, so changing the height between calls
    // switches images.
    UIScreen::setMainScreenHeight(480);
    EXPECT_EQ(PXDefaultView::defaultView()->defaultImageView()->image()->size().height, 48);
}

TEST_F(PXDefaultViewTests, TheCoverShowsTheLaunchImageTheWindowStillHolds) {
    auto held = PXDefaultView::launchImage();
    ASSERT_TRUE(held);
    // The cover shows the very image object launchImage returns, compared by pointer.
    EXPECT_EQ(PXDefaultView::defaultView()->defaultImageView()->image(), held);
    // A launch image replaced in the bundle is read again.
    writePng(bundle() / "Default-568h@2x.png", 64, 120);
    // 120 pixels at scale 2 give 60 points; reading 56.5 here would mean the image from SetUp was
    // kept.
    EXPECT_EQ(PXDefaultView::defaultView()->defaultImageView()->image()->size().height, 60);
}

TEST_F(PXDefaultViewTests, AdPictureSitsAtTheBottomAndFadesIn) {
    // A timeout of 3 gives a hide time of 4 s after creation, following the table in the next
    // test.
    installAd(Value(3));
    auto cover = PXDefaultView::defaultView();
    // The picture comes through the main queue: meanwhile the launch image shows alone.
    EXPECT_EQ(cover->adView(), nullptr);
    EXPECT_TRUE(cover->isWaitingForAdPicture());
    cover->showInWindow(m_window);
    EXPECT_TRUE(onWindow(cover));
    // This drain runs the queued completion, which attaches the ad view while the cover is already
    // on the window.
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(cover->isWaitingForAdPicture());
    ASSERT_NE(cover->adView(), nullptr);
    EXPECT_EQ(cover->adView()->layer()->presentationOpacity(), 0); // its fade has just begun
    // The 200 x 100 picture is scaled to the cover's width: 320 wide gives 320 * 100 / 200 = 160
    // high, and a bottom at 568 puts its top at 408.
    CGRect ad = cover->adView()->frame();
    EXPECT_EQ(ad.size.width, 320);
    EXPECT_EQ(ad.size.height, 160);
    EXPECT_EQ(ad.origin.y + ad.size.height, 568);
    advance(0.5);
    EXPECT_EQ(cover->adView()->layer()->presentationOpacity(), 1);

    // The ad follows the cover's frame: 160 wide gives an 80 high picture, and 480 - 80 = 400 for
    // its top.
    cover->setFrame(CGRect {{0, 0}, {160, 480}});
    EXPECT_EQ(cover->adView()->frame().size.height, 80);
    EXPECT_EQ(cover->adView()->frame().origin.y, 400);
    // The cover's time ends, then it fades.
    advance(3);
    advance(1);
}

TEST_F(PXDefaultViewTests, AdTimeoutSetsTheHideTimeWithinBounds) {
    // Each row pairs a record timeout with the hide time: numbers, numeric strings included, gain
    // one second (5 gives 6, "4" gives 5), small, missing, negative and NaN values give 2, and a
    // huge value stops at kMaxAdTimeout + 1.
    const std::vector<std::pair<Value, double>> table = {
        {Value(0.3), 2},
        {Value(5), 6},
        {Value(), 2},
        {Value(-4), 2},
        {Value(std::numeric_limits<double>::quiet_NaN()), 2},
        {Value(1e12), PXDefaultView::kMaxAdTimeout + 1},
        {Value("4"), 5},
    };
    for (const auto& [timeout, hideAt] : table) {
        SCOPED_TRACE(hideAt);
        EXPECT_EQ(PXDefaultView::hideDelayForTimeout(timeout), hideAt);
    }
    // The 6.0 here agrees with the table's kMaxAdTimeout + 1 row; each pass installs its own ad
    // and resets both counters.
    for (const auto& [timeout, hideAt] : {std::pair {Value(0.3), 2.0}, std::pair {Value(1e12), 6.0}}) {
        SCOPED_TRACE(hideAt);
        m_hiddenPosts = 0;
        m_willHidePosts = 0;
        installAd(timeout);
        auto cover = PXDefaultView::defaultView();
        advance(0.25); // shown a little after its creation; the time counts from creation
        cover->showInWindow(m_window);
        const CGPoint middle {160, 200};
        // For hideAt 2 the clock stands at 0.25 + 1.74 = 1.99 s since creation, just short of the
        // hide time.
        advance(hideAt - 0.25 - 0.01);
        EXPECT_EQ(cover->alpha(), 1);
        EXPECT_EQ(m_willHidePosts, 0);
        EXPECT_TRUE(cover->hitTest(middle, nullptr));
        advance(0.01); // the fade-out starts, and touches go through the cover
        // alpha reads 0 as soon as the fade starts, while the cover stays on the window for the
        // 0.5 s fade.
        EXPECT_EQ(cover->alpha(), 0);
        EXPECT_EQ(m_willHidePosts, 1);
        EXPECT_FALSE(cover->hitTest(middle, nullptr));
        EXPECT_TRUE(onWindow(cover));
        advance(0.5);
        EXPECT_FALSE(onWindow(cover));
        EXPECT_EQ(m_hiddenPosts, 1);
        EXPECT_EQ(m_willHidePosts, 1);
    }
}

TEST_F(PXDefaultViewTests, AdWithoutACachedPictureGivesNoAd) {
    // This record has no "pic", so no ad is made and nothing waits, even though this loader would
    // hand back a picture at once.
    PXDefaultView::setAdSources({.launchAdRecord = [] { return Value::dict(); },
        .loadCachedImage
        = [](const std::string&,
              PXDefaultView::PictureCompletion completion) { completion(pictureOfSize(2, 2)); }});
    auto recordWithoutPicture = PXDefaultView::defaultView();
    EXPECT_EQ(recordWithoutPicture->adView(), nullptr);
    EXPECT_FALSE(recordWithoutPicture->isWaitingForAdPicture());

    // A picture that is not cached, or is refused, comes back as none: the cover goes as it
    // goes without an ad, at once, and the ad's time posts nothing later.
    for (bool shownFirst : {true, false}) {
        SCOPED_TRACE(shownFirst);
        m_hiddenPosts = 0;
        installAd(Value(3), nullptr);
        auto cover = PXDefaultView::defaultView();
        // Until the queued completion runs the cover waits, even though the answer will be no
        // picture.
        EXPECT_TRUE(cover->isWaitingForAdPicture());
        if (shownFirst) cover->showInWindow(m_window);
        RunLoop::main().runUntilIdle();
        EXPECT_FALSE(cover->isWaitingForAdPicture());
        EXPECT_EQ(cover->adView(), nullptr);
        if (!shownFirst) cover->showInWindow(m_window);
        // The 0.5 s fade without an ad counts from showing, whether the picture's answer came
        // before or after it.
        advance(0.49);
        EXPECT_TRUE(onWindow(cover));
        advance(0.01);
        EXPECT_FALSE(onWindow(cover));
        EXPECT_EQ(m_hiddenPosts, 1);
        // Going past the longest possible hide time shows that no ad timer fires late; willHide
        // stays 0 through both passes.
        advance(PXDefaultView::kMaxAdTimeout + 1);
        EXPECT_EQ(m_hiddenPosts, 1);
        EXPECT_EQ(m_willHidePosts, 0);
    }
}

// A picture that takes longer than the ad's time never holds the launch: the cover goes when
// the time ends, and the late picture is not shown.
TEST_F(PXDefaultViewTests, APictureLaterThanTheAdsTimeIsNotWaitedFor) {
    // The completion is kept in a shared holder so the test can call it after the hide time; the
    // loader never answers by itself.
    auto held = std::make_shared<PXDefaultView::PictureCompletion>();
    PXDefaultView::setAdSources(
        {.launchAdRecord =
                [] {
                    return Value(Value::Dict {{"pic", Value("http://x/y.png")}, {"timeout", Value(1)}});
                },
            .loadCachedImage
            = [held](const std::string&,
                  PXDefaultView::PictureCompletion completion) { *held = std::move(completion); }});
    auto cover = PXDefaultView::defaultView();
    cover->showInWindow(m_window);
    // A timeout of 1 gives a 2 s hide time, so at 1.99 s the cover is still fully shown.
    advance(1.99);
    EXPECT_TRUE(onWindow(cover));
    EXPECT_EQ(cover->alpha(), 1);
    advance(0.01);
    EXPECT_EQ(m_willHidePosts, 1);
    ASSERT_TRUE(*held);
    (*held)(pictureOfSize(200, 100));
    EXPECT_EQ(cover->adView(), nullptr);
    advance(0.5);
    EXPECT_FALSE(onWindow(cover));
    EXPECT_EQ(m_hiddenPosts, 1);
}
