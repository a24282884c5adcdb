/*
 * Tests that ViewRenderer draws view trees into bitmaps: they compare a small built screen against
 * a stored reference picture, check that one-pixel shifts, missing references and size changes
 * fail the comparison, and confirm that a PNG written over an existing one replaces it whole. They
 * also probe single pixels for layer corners, alpha, borders, hidden views, running animations,
 * window levels, the switch's knob shade and the editing badge's sign. Each test runs between two
 * application resets and on a manual clock, so animations move only when a test advances time.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UISwitch.h"
#include "kit/uikit/UITableViewCell.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include "tests/support/SnapshotReference.h"
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>

namespace {

// Reads one ARGB value at device-pixel coordinates, so callers multiply point positions by the
// render scale, as in pixel(*image, 2 * 70, 2 * 108).
uint32_t pixel(const UIImage& image, int x, int y) {
    return image.cgImage()->pixelAt(x, y);
}

// Red rises with x and green with y, five per pixel, while blue stays at 120, so any pixel of the
// image has a known blue and a red near zero at its left edge.
std::shared_ptr<UIImage> gradientImage() {
    const int side = 48;
    std::vector<uint32_t> pixels(size_t(side * side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[size_t(y * side + x)] = packARGB(255, uint8_t(x * 5), uint8_t(y * 5), 120);
    // 48 pixels at scale 2 make a 24-point image, which the 48-point image view in smallScreen
    // stretches.
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), side, side), 2);
}

// A small screen: a Chinese title, a rounded button and an image.
std::shared_ptr<UIView> smallScreen() {
    // At the default scale of 2 this 200 by 140 point view renders to 400 by 280 pixels, as the
    // first test asserts.
    auto screen = UIView::create(CGRectMake(0, 0, 200, 140));
    screen->setBackgroundColor(UIColor::colorWithRGB255(246, 244, 240));
    auto title = UILabel::create(CGRectMake(10, 8, 180, 30));
    title->setText("表情工厂");
    title->setFont(UIFont::boldSystemFontOfSize(18));
    title->setTextAlignment(UITextAlignment::Center);
    title->setBackgroundColor(UIColor::clearColor());
    title->setTextColor(UIColor::colorWithRGB255(43, 43, 53));
    screen->addSubview(title);
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(CGRectMake(20, 90, 100, 36));
    button->setBackgroundColor(UIColor::colorWithRGB255(255, 107, 91));
    button->layer()->setCornerRadius(10);
    button->setTitle("开始", UIControlStateNormal);
    screen->addSubview(button);
    // Subviews are added in the order title, button, image, so subviews()[0], [1] and [2] in the
    // shift test refer to them in that order.
    auto image = UIImageView::createWithImage(gradientImage());
    image->setFrame(CGRectMake(140, 70, 48, 48));
    screen->addSubview(image);
    return screen;
}

class ViewRendererTests : public ::testing::Test {
protected:
    void SetUp() override {
        UIApplication::sharedApplication().resetForTesting();
        // Fixes the main screen height so renderScreen returns a known height (568 at scale 1).
        UIScreen::setMainScreenHeight(568);
    }
    void TearDown() override {
        // Queued main-loop work runs out while the test's application state still exists, before
        // the reset clears it.
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
    }
    // Time moves only through m_clock->advance, which makes animation positions exact.
    ScopedManualClock m_clock;
};

} // namespace

TEST_F(ViewRendererTests, SmallScreenMatchesTheStoredPicture) {
    auto screen = smallScreen();
    auto image = ViewRenderer::renderView(*screen);
    ASSERT_TRUE(image);
    // Sizes are twice the view's points, so renderView without a scale argument draws at two
    // pixels per point.
    EXPECT_EQ(image->cgImage()->width(), 400);
    EXPECT_EQ(image->cgImage()->height(), 280);
    EXPECT_TRUE(matchesReference(*image, "small_screen.png"));

    // The picture is not blank: the title's ink, the button and the image are where placed.
    EXPECT_EQ(pixel(*image, 2 * 70, 2 * 108), packARGB(255, 255, 107, 91));
    // One point in from the image view's corner; with the stretch this samples near the gradient's
    // first column, where red is 0..5 and blue is 120.
    const uint32_t imageCorner = pixel(*image, 2 * 141, 2 * 71);
    EXPECT_LT(redOf(imageCorner), 12);
    EXPECT_NEAR(blueOf(imageCorner), 120, 2);
    // Counts dark pixels along the row at point 23, the title's vertical middle (8 + 30 / 2); the
    // title's text colour has red 43 against a background red of 246, so a threshold of 120
    // separates ink from paper.
    int ink = 0;
    for (int x = 40; x < 360; ++x)
        ink += redOf(pixel(*image, x, 2 * 23)) < 120;
    EXPECT_GT(ink, 10);
}

TEST_F(ViewRendererTests, AViewMovedByOneDevicePixelFailsItsSnapshot) {
    // Comparing, never writing references (the update script sets the variable).
    ScopedEnvironment noUpdate("ZEPA_UPDATE_SNAPSHOTS", std::nullopt);
    // Half a point is one pixel at the screen's scale; each of the title, the button and the
    // image is moved once, sideways and down.
    const struct {
        // Index into smallScreen's subviews: 0 the title, 1 the button, 2 the image.
        size_t subview;
        CGPoint by;
    } shifts[] = {{0, {0.5, 0}}, {1, {0, 0.5}}, {2, {-0.5, 0}}, {2, {0, -0.5}}};
    // Each shift starts from a fresh screen, so only one view is ever off its place when the
    // snapshot is compared.
    for (const auto& shift : shifts) {
        auto screen = smallScreen();
        // subviews() returns the view itself, so changing its frame moves it inside screen before
        // rendering.
        auto moved = screen->subviews()[shift.subview];
        auto frame = moved->frame();
        frame.origin.x += shift.by.x;
        frame.origin.y += shift.by.y;
        moved->setFrame(frame);
        auto image = ViewRenderer::renderView(*screen);
        ASSERT_TRUE(image);
        EXPECT_FALSE(matchesReference(*image, "small_screen.png")) << shift.subview;
    }
    // The difference picture is left beside the snapshot.
    EXPECT_TRUE(std::filesystem::exists(snapshotDir() / "small_screen.diff.png"));
    // An unmoved render must still match, so the failures above come from the shifts, not from a
    // comparison that was spoiled by the failed runs.
    auto same = ViewRenderer::renderView(*smallScreen());
    EXPECT_TRUE(matchesReference(*same, "small_screen.png"));
}

TEST_F(ViewRendererTests, AMissingReferenceOrAnotherSizeFails) {
    // Comparing, never writing references (the update script sets the variable).
    ScopedEnvironment noUpdate("ZEPA_UPDATE_SNAPSHOTS", std::nullopt);
    auto image = ViewRenderer::renderView(*smallScreen());
    ASSERT_TRUE(image);
    // With the update variable removed, a missing reference counts as a failure instead of being
    // created.
    EXPECT_FALSE(matchesReference(*image, "no_such_reference.png"));
    auto cropped
        = UIImage::imageWithCGImage(image->cgImage()->createWithImageInRect(CGRectMake(0, 0, 399, 280)), 2);
    EXPECT_FALSE(matchesReference(*cropped, "small_screen.png"));
}

TEST_F(ViewRendererTests, APictureWrittenWhereOneStandsReplacesItWhole) {
    TempDir dir;
    const auto path = dir / "screen.png";
    // writePNG takes a view here and an image below, both producing a file at the same path.
    ASSERT_TRUE(Snapshot::writePNG(*smallScreen(), path));
    const auto before = std::filesystem::file_size(path);
    // One who opened the picture before (a viewer, another run of the same test) reads the
    // old picture whole while the new one is written, never a cut or mixed file.
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(Snapshot::writePNG(*gradientImage(), path));
    // Read after the replacement; getting exactly the first file's size holds only if the writer
    // puts a new file in the directory entry instead of truncating and rewriting the open one.
    const std::string old((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
    EXPECT_EQ(old.size(), before);
    auto now = UIImage::imageWithContentsOfFile(path);
    ASSERT_TRUE(now);
    // The 48-pixel width shows the path now holds the gradient, not the 400-pixel screen.
    EXPECT_EQ(now->cgImage()->width(), 48);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST_F(ViewRendererTests, DrawsLayerLookAndSkipsHiddenViews) {
    auto root = UIView::create(CGRectMake(0, 0, 100, 100));
    root->setBackgroundColor(UIColor::whiteColor());
    auto rounded = UIView::create(CGRectMake(10, 10, 40, 40));
    rounded->setBackgroundColor(UIColor::blackColor());
    // A radius of half the 40-point side turns the square into a circle centred at (30, 30).
    rounded->layer()->setCornerRadius(20);
    root->addSubview(rounded);
    auto faded = UIView::create(CGRectMake(60, 10, 30, 30));
    faded->setBackgroundColor(UIColor::blackColor());
    // Black at alpha 0.5 over white blends to about 255 * 0.5 = 127.5, checked as 128 within 2.
    faded->setAlpha(0.5);
    root->addSubview(faded);
    auto hidden = UIView::create(CGRectMake(60, 60, 30, 30));
    hidden->setBackgroundColor(UIColor::blackColor());
    hidden->setHidden(true);
    root->addSubview(hidden);
    // No background is set, so only the border is drawn and the root's white shows inside it.
    auto bordered = UIView::create(CGRectMake(10, 60, 30, 30));
    bordered->layer()->setBorderWidth(2);
    bordered->layer()->setBorderColor(UIColor::redColor());
    root->addSubview(bordered);

    // Scale 1 makes pixel coordinates equal to points.
    auto image = ViewRenderer::renderView(*root, 1);
    EXPECT_EQ(pixel(*image, 30, 30), packARGB(255, 0, 0, 0)); // inside the circle
    // Point (11, 11) is about 26.9 points from the circle's centre, beyond the radius of 20, so
    // the cut corner shows the root's white.
    EXPECT_EQ(pixel(*image, 11, 11), packARGB(255, 255, 255, 255)); // cut corner
    EXPECT_NEAR(redOf(pixel(*image, 75, 25)), 128, 2); // half transparent
    EXPECT_EQ(pixel(*image, 75, 75), packARGB(255, 255, 255, 255)); // hidden
    // The 2-point border covers x 10 and 11 of the frame starting at x 10, so x 10 is red.
    EXPECT_EQ(pixel(*image, 10, 75), packARGB(255, 255, 0, 0)); // border
    EXPECT_EQ(pixel(*image, 25, 75), packARGB(255, 255, 255, 255)); // inside the border
}

TEST_F(ViewRendererTests, DrawsPresentationValuesOfRunningAnimations) {
    auto root = UIView::create(CGRectMake(0, 0, 100, 20));
    root->setBackgroundColor(UIColor::whiteColor());
    auto box = UIView::create(CGRectMake(0, 0, 20, 20));
    box->setBackgroundColor(UIColor::blackColor());
    root->addSubview(box);
    UIView::animateWithDuration(
        1, 0, UIViewAnimationOptionCurveLinear, [&] { box->setCenter(CGPointMake(90, 10)); });
    // Halfway through, the centre is at x 50 and the box spans 40..60, so pixel 50 is black and 85
    // is still white although the model centre is already 90.
    m_clock->advance(0.5);
    auto image = ViewRenderer::renderView(*root, 1);
    EXPECT_EQ(pixel(*image, 50, 10), packARGB(255, 0, 0, 0));
    EXPECT_EQ(pixel(*image, 85, 10), packARGB(255, 255, 255, 255));
    m_clock->advance(0.5);
    // After the full second and a run-loop drain the box spans 80..100, covering pixel 85.
    RunLoop::main().runUntilIdle();
    image = ViewRenderer::renderView(*root, 1);
    EXPECT_EQ(pixel(*image, 85, 10), packARGB(255, 0, 0, 0));
}

TEST_F(ViewRendererTests, ScreenStacksVisibleWindowsByLevel) {
    auto normal = UIWindow::create(UIScreen::mainScreen().bounds());
    normal->setBackgroundColor(UIColor::whiteColor());
    normal->makeKeyAndVisible();
    auto alert = UIWindow::create(UIScreen::mainScreen().bounds());
    // The alert-level window is not visible yet, so the first render shows only the white normal
    // window at (120, 120).
    alert->setWindowLevel(UIWindowLevelAlert);
    auto panel = UIView::create(CGRectMake(100, 100, 50, 50));
    panel->setBackgroundColor(UIColor::blueColor());
    alert->addSubview(panel);
    auto image = ViewRenderer::renderScreen(1);
    EXPECT_EQ(pixel(*image, 120, 120), packARGB(255, 255, 255, 255));
    // Once visible, the alert window stacks above the normal one and its blue panel, spanning
    // 100..150, covers (120, 120).
    alert->makeKeyAndVisible();
    image = ViewRenderer::renderScreen(1);
    EXPECT_EQ(pixel(*image, 120, 120), packARGB(255, 0, 0, 255));
    EXPECT_EQ(image->cgImage()->height(), 568);
}

TEST_F(ViewRendererTests, TheSwitchKnobsShadowFallsBelowItInsideTheTrack) {
    for (const bool on : {false, true}) {
        // The root leaves a 10-point margin around the switch on every side.
        auto root = UIView::create(CGRectMake(0, 0, UISwitch::kWidth + 20, UISwitch::kHeight + 20));
        root->setBackgroundColor(UIColor::whiteColor());
        // The test treats the switch as kWidth by kHeight from (10, 10), as the right-edge check
        // assumes.
        auto control = std::make_shared<UISwitch>(CGRectMake(10, 10, 0, 0));
        control->setOnTintColor(UIColor::colorWithRGB255(56, 182, 255));
        control->setOn(on, false);
        root->addSubview(control);
        root->layoutIfNeeded();
        auto image = ViewRenderer::renderView(*root, 2);
        ASSERT_TRUE(image);
        const auto& pixels = *image->cgImage();
        // The knob is the switch's first subview; its frame is in the switch's coordinates.
        const CGRect knob = control->subviews().front()->frame();
        // Switch points become root points by adding the 10-point offset, then pixels by doubling:
        // a knob midX of 15 gives (10 + 15) * 2 = 50.
        const int centreX = int((10 + CGRectGetMidX(knob)) * 2);
        const int knobTop = int((10 + knob.origin.y) * 2), knobBottom = int((10 + CGRectGetMaxY(knob)) * 2);
        // Over the knob the track shows untouched; the shade is under it.
        // Off, a grey track: the white knob stands out on it.
        const uint32_t track = on ? packARGB(255, 56, 182, 255) : packARGB(255, 196, 196, 202);
        // The row just above the knob must show the plain track colour, so no shade spills upward.
        EXPECT_EQ(pixels.pixelAt(centreX, knobTop - 1), track) << on;
        // The knob's bottom row is darker than the track in green, where the shade falls.
        EXPECT_LT(greenOf(pixels.pixelAt(centreX, knobBottom)), greenOf(track)) << on;
        // Knob and shade stay inside the switch: the root's white around it is untouched.
        for (int y = 0; y < pixels.height(); ++y) {
            // Column 19 is the last pixel before the switch begins at pixel 20; column (10 +
            // kWidth) * 2 is the first after it.
            EXPECT_EQ(pixels.pixelAt(2 * 10 - 1, y), packARGB(255, 255, 255, 255)) << on << " left, " << y;
            EXPECT_EQ(pixels.pixelAt(int((10 + UISwitch::kWidth) * 2), y), packARGB(255, 255, 255, 255))
                << on << " right, " << y;
        }
    }
}

TEST_F(ViewRendererTests, AnEditingRowsBadgeShowsItsSignAloneInItsMiddle) {
    for (const auto style : {UITableViewCellEditingStyle::Delete, UITableViewCellEditingStyle::Insert}) {
        auto cell = UITableViewCell::create(UITableViewCellStyle::Default, "Row");
        cell->setFrame(CGRectMake(0, 0, 320, 64));
        cell->setEditingStyle(style);
        cell->setEditing(true);
        // Layout must run so editingControl returns the badge that editing mode adds.
        cell->layoutIfNeeded();
        auto badge = cell->editingControl();
        ASSERT_TRUE(badge);
        auto image = ViewRenderer::renderView(*badge, 2);
        ASSERT_TRUE(image);
        const auto& pixels = *image->cgImage();
        // Extremes start inverted so the first white pixel sets all four bounds.
        int left = pixels.width(), right = -1, top = pixels.height(), bottom = -1, white = 0;
        for (int y = 0; y < pixels.height(); ++y)
            for (int x = 0; x < pixels.width(); ++x) {
                const uint32_t p = pixels.pixelAt(x, y);
                // Only pixels at 250 or more in all three channels count as white, which leaves
                // out the antialiased edges.
                if (redOf(p) < 250 || greenOf(p) < 250 || blueOf(p) < 250) continue;
                ++white;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        ASSERT_GT(white, 0);
        // One sign, its ink centred on the badge (within a pixel), about 14 points across (its
        // rounded ends are not full white).
        EXPECT_NEAR(left + right, pixels.width() - 1, 1);
        EXPECT_NEAR(top + bottom, pixels.height() - 1, 1);
        // 27 pixels is about 14 points at scale 2, less the partly white rounded ends.
        EXPECT_NEAR(right - left + 1, 27, 2);
        if (style == UITableViewCellEditingStyle::Delete) {
            EXPECT_NEAR(bottom - top + 1, 6, 1) << "a flat bar";
            // A bar about 27 by 6 pixels holds about 160 white pixels, less its rounded ends.
            EXPECT_NEAR(white, 150, 30);
        } else {
            EXPECT_NEAR(bottom - top + 1, 27, 2) << "a cross";
        }
    }
}
