/*
 * Tests the compositor's partial redraw. The fixture builds a window with a label and a small
 * rounded box, a compositor at zoom 1, and a manual clock. Each test changes something, advances
 * the clock with the run loop drained, and draws a frame. It then checks the pixel count the
 * compositor reports against the region that should have changed, and compares the compositor's
 * kept context with a full ViewRenderer::renderScreen, allowing 2 per channel. Other tests cover
 * the frame rate asked for, image animation, a frame that grows while animating, and the seam
 * between two screens during a navigation push or pop.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/render/ScreenCompositor.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

std::shared_ptr<UIImage> solidImage(uint8_t red, uint8_t green, uint8_t blue) {
    const int side = 16;
    // Sixteen pixels at scale 1 gives a 16-point square of one opaque colour.
    std::vector<uint32_t> pixels(size_t(side * side), packARGB(255, red, green, blue));
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), side, side), 1);
}

class ScreenCompositorTests : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::sharedApplication().resetForTesting();
        // A fixed height makes screenPixels the same in every test.
        UIScreen::setMainScreenHeight(568);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->setBackgroundColor(UIColor::colorWithRGB255(246, 244, 240));
        m_title = UILabel::create(CGRectMake(10, 20, 300, 40));
        m_title->setText("表情工厂");
        m_title->setFont(UIFont::boldSystemFontOfSize(24));
        m_window->addSubview(m_title);
        m_box = UIView::create(CGRectMake(100, 200, 20, 20));
        m_box->setBackgroundColor(UIColor::colorWithRGB255(255, 107, 91));
        m_box->layer()->setCornerRadius(4);
        m_window->addSubview(m_box);
        m_window->makeKeyAndVisible();
        // Zoom 1 makes pixel counts equal point areas, so a 20-point box plus its antialiasing
        // counts 22 x 22.
        m_compositor = ScreenCompositor::create(1);
        ASSERT_TRUE(m_compositor);
    }
    void TearDown() override {
        // Pending work is run before the reset, so nothing queued by the test reaches the next
        // one.
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
    }

    void advance(double seconds) {
        // Draining the run loop after the clock moves lets animation ticks and layout run before
        // the next frame.
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    // Pixels the next frame draws.
    uint64_t drawFrame() {
        // pixelsDrawn is a running total, so the difference is this frame's pixels.
        const uint64_t before = m_compositor->pixelsDrawn();
        m_compositor->renderFrame();
        return m_compositor->pixelsDrawn() - before;
    }
    // The kept picture must be what drawing the whole screen now gives.
    void expectSameAsFullRedraw(const std::string& what) {
        auto full = ViewRenderer::renderScreen(1);
        auto kept = UIImage::imageWithCGImage(m_compositor->context().createImage(), 1);
        const auto difference = Snapshot::compare(*kept, *full);
        EXPECT_TRUE(difference.sameSize) << what;
        // The 2-per-channel allowance absorbs rounding in antialiased edges.
        EXPECT_LE(difference.maxChannelDelta, 2) << what;
    }
    uint64_t screenPixels() const {
        return uint64_t(m_compositor->width()) * uint64_t(m_compositor->height());
    }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UILabel> m_title;
    std::shared_ptr<UIView> m_box;
    std::unique_ptr<ScreenCompositor> m_compositor;
};

} // namespace

TEST_F(ScreenCompositorTests, OneSmallAnimatingLayerRedrawsOnlyItsRegion) {
    // The first frame draws the whole screen, and a second one with no change draws nothing.
    EXPECT_EQ(drawFrame(), screenPixels());
    EXPECT_EQ(drawFrame(), 0u);
    m_box->setAlpha(0.2);
    UIView::animateWithDuration(
        1, 0, UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse, [this] { m_box->setAlpha(1); });
    for (int frame = 0; frame < 5; ++frame) {
        advance(0.1);
        // The box's 20 x 20 points and the pixel of antialiasing around them.
        EXPECT_EQ(drawFrame(), 22u * 22u) << "frame " << frame;
        EXPECT_TRUE(m_compositor->isAnimating());
        expectSameAsFullRedraw("fading box, frame " + std::to_string(frame));
    }
}

// The box is centred at (110,210) and moves linearly to (210,210) over 1 second. After 0.1 seconds
// it has moved 10 points, so the redraw covers its old and new places: more than one box and at
// most two.
TEST_F(ScreenCompositorTests, AMovingLayerRedrawsWhereItWasAndWhereItIs) {
    drawFrame();
    UIView::animateWithDuration(
        1, 0, UIViewAnimationOptionCurveLinear, [this] { m_box->setCenter(CGPointMake(210, 210)); });
    advance(0.1);
    const uint64_t drawn = drawFrame();
    EXPECT_GT(drawn, 22u * 22u);
    EXPECT_LE(drawn, 2u * 22u * 22u);
    expectSameAsFullRedraw("moving box");
    // One more second passes the animation's end, so afterwards the screen is still and draws
    // nothing.
    advance(1);
    drawFrame();
    expectSameAsFullRedraw("moved box");
    EXPECT_FALSE(m_compositor->isAnimating());
    EXPECT_EQ(drawFrame(), 0u);
}

TEST_F(ScreenCompositorTests, AnimationsThatShowNothingNewDrawNothing) {
    drawFrame();
    // Hidden: its animation runs but nothing of it shows.
    m_box->setHidden(true);
    // This frame takes in the hiding, so the frame after the animation starts can be checked
    // against 0.
    drawFrame();
    UIView::animateWithDuration(1, 0, UIViewAnimationOptionRepeat, [this] { m_box->setAlpha(0.5); });
    advance(0.1);
    EXPECT_EQ(drawFrame(), 0u);
    EXPECT_FALSE(m_compositor->isAnimating());
    // Finished and kept at its end: drawn once more, then the screen is still.
    m_box->layer()->removeAllAnimations();
    m_box->setHidden(false);
    UIView::animateWithDuration(0.3, [this] { m_box->setAlpha(1); });
    // 0.5 seconds passes the 0.3-second animation, so one frame shows its end and the next draws
    // nothing.
    advance(0.5);
    EXPECT_GT(drawFrame(), 0u);
    EXPECT_EQ(drawFrame(), 0u);
    EXPECT_FALSE(m_compositor->isAnimating());
}

TEST_F(ScreenCompositorTests, ImageAnimationRedrawsWhenItsPictureChanges) {
    auto images = UIImageView::create(CGRectMake(40, 300, 16, 16));
    images->setAnimationImages({solidImage(255, 0, 0), solidImage(0, 0, 255)});
    // Two pictures over 0.4 seconds show 0.2 seconds each. At 0.05 seconds the first still shows,
    // so nothing is drawn though the view animates; at 0.25 seconds the second shows, redrawing 16
    // points plus one pixel of antialiasing on each side.
    images->setAnimationDuration(0.4);
    m_window->addSubview(images);
    images->startAnimating();
    drawFrame();
    advance(0.05);
    EXPECT_EQ(drawFrame(), 0u);
    EXPECT_TRUE(m_compositor->isAnimating());
    advance(0.2);
    EXPECT_EQ(drawFrame(), 18u * 18u);
    expectSameAsFullRedraw("second picture");
}

TEST_F(ScreenCompositorTests, TreeAndLookChangesLeaveNoTrail) {
    auto other = UIView::create(CGRectMake(200, 400, 60, 30));
    other->setBackgroundColor(UIColor::blueColor());
    m_window->addSubview(other);
    auto child = UIView::create(CGRectMake(-10, -10, 30, 30));
    child->setBackgroundColor(UIColor::colorWithRGB255(0, 160, 60));
    // The child sits partly outside the box, so clipping, turning or removing the box must also
    // redraw pixels beyond the box's own frame.
    m_box->addSubview(child);
    drawFrame();
    const std::vector<std::pair<std::string, std::function<void()>>> changes {
        {"move", [&] { m_box->setFrame(CGRectMake(150, 260, 20, 20)); }},
        {"colour", [&] { other->setBackgroundColor(UIColor::redColor()); }},
        {"to front", [&] { m_window->bringSubviewToFront(m_box.get()); }},
        {"to back", [&] { m_window->sendSubviewToBack(other.get()); }},
        {"parent fades", [&] { m_box->setAlpha(0.5); }},
        {"parent clips", [&] { m_box->setClipsToBounds(true); }},
        {"turned", [&] { m_box->setTransform(CGAffineTransformMakeRotation(0.4)); }},
        {"text", [&] { m_title->setText("新的"); }},
        {"hidden", [&] { other->setHidden(true); }},
        {"removed", [&] { m_box->removeFromSuperview(); }},
        {"added back", [&] { m_window->addSubview(m_box); }},
    };
    // Each change must redraw something, less than the whole screen, and leave no old pixels
    // behind.
    for (const auto& [what, change] : changes) {
        change();
        const uint64_t drawn = drawFrame();
        EXPECT_GT(drawn, 0u) << what;
        EXPECT_LT(drawn, screenPixels()) << what;
        expectSameAsFullRedraw(what);
    }
}

TEST_F(ScreenCompositorTests, ScatteredChangesMergeAndLargeOnesRedrawTheScreen) {
    std::vector<std::shared_ptr<UIView>> dots;
    for (int i = 0; i < 10; ++i) {
        // Ten 8-point dots spread down the screen diagonally, far apart, so their damage has to
        // merge to fit within kMaxRects rectangles.
        auto dot = UIView::create(CGRectMake(10 + 30 * i, 100 + 40 * i, 8, 8));
        dot->setBackgroundColor(UIColor::blackColor());
        m_window->addSubview(dot);
        dots.push_back(dot);
    }
    drawFrame();
    for (const auto& dot : dots)
        dot->setBackgroundColor(UIColor::redColor());
    const auto& drawn = m_compositor->renderFrame();
    EXPECT_LE(drawn.size(), DamageTracker::kMaxRects);
    EXPECT_GT(drawn.size(), 0u);
    expectSameAsFullRedraw("dots");
    // A window background change covers everything, so the whole screen is redrawn.
    m_window->setBackgroundColor(UIColor::whiteColor());
    EXPECT_EQ(drawFrame(), screenPixels());
}

TEST_F(ScreenCompositorTests, InvalidateAllRedrawsTheWholeScreen) {
    drawFrame();
    m_compositor->invalidateAll();
    EXPECT_EQ(drawFrame(), screenPixels());
}

TEST_F(ScreenCompositorTests, AnimationsThatRepeatForeverAskForFewerFrames) {
    drawFrame();
    // A still screen asks for no frames.
    EXPECT_EQ(m_compositor->framesPerSecondWanted(), 0);
    // A flashing tip, as the home screen's: drawn at the slow pace.
    m_box->setAlpha(0);
    UIView::animateWithDuration(0.6, 0.3, UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse,
        [this] { m_box->setAlpha(1); });
    advance(0.5);
    drawFrame();
    EXPECT_EQ(m_compositor->framesPerSecondWanted(), ScreenCompositor::kForeverAnimationRate);
    // Something that ends, beside it, brings back the full rate until it has ended.
    UIView::animateWithDuration(0.3, [this] { m_title->setAlpha(0.5); });
    advance(0.1);
    drawFrame();
    EXPECT_EQ(m_compositor->framesPerSecondWanted(), ScreenCompositor::kFullRate);
    // By now 0.4 seconds have passed since the 0.3-second animation began, so only the repeating
    // one remains.
    advance(0.3);
    drawFrame();
    EXPECT_EQ(m_compositor->framesPerSecondWanted(), ScreenCompositor::kForeverAnimationRate);
}

TEST_F(ScreenCompositorTests, APictureWhoseFrameAnimatesGrowsWithItAndLeavesNoTrail) {
    for (double zoom : {1.0, 1.5, 2.0}) {
        // A new compositor for each zoom, drawing the same window.
        m_compositor = ScreenCompositor::create(zoom);
        auto icon = UIImageView::create(CGRectMake(106, 317, 44, 44));
        icon->setContentMode(UIViewContentMode::ScaleAspectFit);
        icon->setImage(solidImage(255, 200, 60));
        m_window->addSubview(icon);
        drawFrame();
        // Grows and moves, as a selected icon does, and takes another picture at the end.
        UIView::animateWithDuration(
            0.3, [icon] { icon->setFrame(CGRectMake(103, 306, 50, 50)); },
            [icon](bool) { icon->setImage(solidImage(40, 40, 200)); });
        // 0.15 seconds of the 0.3-second animation. The right edge moves from 150 to 153, and the
        // test expects it between 150.5 and 152.5.
        advance(0.15);
        // Half way the picture fills the frame of the moment, not the final one.
        auto middle = ViewRenderer::renderScreen(1);
        const double right
            = icon->layer()->presentationPosition().x + icon->layer()->presentationBounds().size.width / 2;
        EXPECT_GT(right, 150.5);
        EXPECT_LT(right, 152.5);
        // The pixel just past the edge of the moment must still be the window's background. A
        // picture already filling the final frame would reach it.
        EXPECT_EQ(middle->cgImage()->pixelAt(int(right) + 1, 330), packARGB(255, 246, 244, 240)) << zoom;
        // 30 frames of 1/60 second make 0.5 seconds, past the end and the completion that swaps
        // the picture.
        for (int i = 0; i < 30; ++i) {
            drawFrame();
            advance(1.0 / 60);
        }
        drawFrame();
        // Rendered at the compositor's zoom so that both images have the same pixel size.
        auto full = ViewRenderer::renderScreen(zoom);
        auto kept = UIImage::imageWithCGImage(m_compositor->context().createImage(), 1);
        const auto difference = Snapshot::compare(*kept, *full);
        EXPECT_TRUE(difference.sameSize);
        EXPECT_LE(difference.maxChannelDelta, 2) << "zoom " << zoom;
        icon->removeFromSuperview();
    }
}

namespace {

// A view whose drawing takes time, as text and pictures do: the clock runs on while it draws.
// Drawn after the screen it is on, before the screen over it.
class SlowToDrawView final : public UIView {
public:
    SlowToDrawView(CGRect frame, ManualClock& clock)
        : UIView(frame)
        , m_clock(clock) { }
    // Each draw moves the clock 0.03 seconds forward, so time passes between the screens drawn in
    // one frame.
    void drawRect(CGRect) override { m_clock.advance(0.03); }
    bool hasCustomDrawing() const override { return true; }

private:
    ManualClock& m_clock;
};

} // namespace

// Mid-way through a push or a pop the two screens meet edge to edge: no black opens between
// them, however long the screen drawn first takes to draw.
TEST_F(ScreenCompositorTests, TheScreensOfAPushOrAPopMeetMidWay) {
    const uint32_t red = packARGB(255, 255, 0, 0), blue = packARGB(255, 0, 0, 255);
    auto below = std::make_shared<UIViewController>();
    below->view()->setBackgroundColor(UIColor::colorWithRGB255(255, 0, 0));
    // Placed at the top right, away from row 300, which the test reads.
    auto slow = std::make_shared<SlowToDrawView>(CGRectMake(300, 0, 10, 10), *m_clock);
    below->view()->addSubview(slow);
    auto above = std::make_shared<UIViewController>();
    above->view()->setBackgroundColor(UIColor::colorWithRGB255(0, 0, 255));
    auto navigation = UINavigationController::create(below);
    navigation->setNavigationBarHidden(true);
    m_window->setRootViewController(navigation);
    // One second lets the root screen settle before the first frame.
    advance(1);
    drawFrame();
    for (const bool pop : {false, true}) {
        SCOPED_TRACE(pop ? "pop" : "push");
        if (pop)
            navigation->popViewControllerAnimated(true);
        else
            navigation->pushViewController(above, true);
        advance(0.15);
        // Its picture changes with every frame, as a spinning wheel's does.
        slow->setNeedsDisplay();
        m_compositor->renderFrame();
        auto picture = m_compositor->context().createImage();
        ASSERT_TRUE(picture);
        // Along a row away from the slow view: the two screens' colours and nothing else.
        int other = 0;
        for (int x = 0; x < picture->width(); ++x) {
            // Alpha is forced to full, so only the colour is compared.
            const uint32_t pixel = picture->pixelAt(x, 300) | 0xFF000000u;
            if (pixel != red && pixel != blue) ++other;
        }
        // One pixel is allowed, for an antialiased seam where the screens meet.
        EXPECT_LE(other, 1);
        // Another second finishes the transition before the next one starts.
        advance(1);
        drawFrame();
    }
}
