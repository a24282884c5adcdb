/*
 * Tests a photo editor view on a 240x320 frame. They cover the fill scale that makes a photo cover
 * the editor, centring on a face rectangle, pinch, drag, rotation and anchor handling, the snap a
 * drag ends with, and the 480x640 clip it renders. Gesture methods are driven with Began, Changed
 * and Ended states in that order. settle moves the manual clock one second and runs the main loop,
 * so animations an Ended state starts have finished before the checks. Expected positions are in
 * the editor's own bounds, not in its frame at (40, 60).
 */
#include "creation/ImageEditorView.h"
#include "creation/tests/CreationTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest.h>

#include <numbers>

namespace {

class ImageEditorViewTests : public ::testing::Test {
protected:
    // Runs main-queue work left over from earlier tests before this one starts.
    void SetUp() override { RunLoop::main().runUntilIdle(); }
    // The layout passes the editors posted, and the workers that draw their clips, end here.
    void TearDown() override { settleWorkers(); }
    // Fills and centres the photo, the start state most tests expect; the user zoom is then 1.
    std::shared_ptr<ImageEditorView> editorWith(int width, int height, uint32_t argb = 0xff3366cc) {
        auto editor = ImageEditorView::initWithFrame(CGRectMake(40, 60, 240, 320));
        editor->setImage(solidImage(width, height, argb));
        editor->setImageCenter();
        return editor;
    }
    void settle() {
        m_clock->advance(1);
        RunLoop::main().runUntilIdle();
    }
    ScopedManualClock m_clock;
};

// adjustScale is the larger of width ratio and height ratio. For 1280x960, 240/1280 is 0.1875 and
// 320/960 is 1/3, so 1/3 wins: the photo is about 426.67 wide, centred at x -93.33, and its height
// matches 320 exactly.
TEST_F(ImageEditorViewTests, FillScaleCoversTheEditorAlongTheTighterAxis) {
    struct Case {
        int width, height;
        double scale;
        CGRect frame;
    };
    for (const auto& c : std::vector<Case> {
             {960, 1280, 0.25, {{0, 0}, {240, 320}}},
             {1280, 960, 1.0 / 3, {{-(1280.0 / 3 - 240) / 2, 0}, {1280.0 / 3, 320}}},
             {300, 400, 0.8, {{0, 0}, {240, 320}}},
         }) {
        auto editor = editorWith(c.width, c.height);
        EXPECT_DOUBLE_EQ(editor->adjustScale(), c.scale) << c.width;
        const CGRect f = editor->imageView()->frame();
        EXPECT_NEAR(f.origin.x, c.frame.origin.x, 1e-9) << c.width;
        EXPECT_NEAR(f.origin.y, c.frame.origin.y, 1e-9) << c.width;
        EXPECT_NEAR(f.size.width, c.frame.size.width, 1e-9) << c.width;
        // The fill scale is kept apart from the user's zoom, which stays 1.
        EXPECT_EQ(editor->imageViewScale(), 1);
    }
}

TEST_F(ImageEditorViewTests, FaceRectangleFillsTheWidthAndSitsInTheMiddle) {
    auto editor = editorWith(960, 1280);
    editor->setImageCenterByFaceRect(CGRectMake(200, 300, 600, 800), false);
    // The 600-wide face fills the 240-wide editor: 960/600 gives zoom 1.6 on top of the fill 0.25,
    // so the view's transform is 0.4.
    EXPECT_DOUBLE_EQ(editor->imageViewScale(), 1.6);
    EXPECT_NEAR(editor->imageView()->transform().a, 0.4, 1e-12);
    const CGRect f = editor->imageView()->frame();
    // The rectangle's centre (500, 700) lands on the editor's centre (120, 160).
    EXPECT_NEAR(f.origin.x + 500 * 0.4, 120, 1e-9);
    EXPECT_NEAR(f.origin.y + 700 * 0.4, 160, 1e-9);
}

TEST_F(ImageEditorViewTests, EmptyFaceRectangleOrPhotoWithoutHeightChangesNothing) {
    auto editor = editorWith(960, 1280);
    const CGRect before = editor->imageView()->frame();
    // A zero rectangle and one of zero width both leave frame and zoom as they were, even after
    // animations settle.
    editor->setImageCenterByFaceRect(CGRect {}, true);
    editor->setImageCenterByFaceRect(CGRectMake(10, 10, 0, 50), false);
    settle();
    EXPECT_EQ(editor->imageView()->frame(), before);
    EXPECT_EQ(editor->imageViewScale(), 1);
    auto flat = ImageEditorView::initWithFrame(CGRectMake(0, 0, 240, 0));
    flat->setImage(solidImage(10, 10));
    // With a zero-height editor the scale falls back to 1 instead of the 24 the width ratio alone
    // would give.
    EXPECT_EQ(flat->adjustScale(), 1);
}

// While the pinch lasts, the zoom follows it freely; only after Ended is it brought into 1 to 4.
// Pinching to 5 shows transform 1.25, then settles at 4, transform 1.0. Pinching to 0.5 settles at
// 1, and 2.5 stays.
TEST_F(ImageEditorViewTests, PinchFollowsTheFingersAndSettlesBetweenOneAndFour) {
    struct Case {
        double pinchTo;
        double settled;
    };
    for (const auto& c : std::vector<Case> {{5, 4}, {0.5, 1}, {2.5, 2.5}}) {
        auto editor = editorWith(960, 1280);
        editor->scaleTo(UIGestureRecognizerState::Began, 1);
        editor->scaleTo(UIGestureRecognizerState::Changed, c.pinchTo);
        EXPECT_DOUBLE_EQ(editor->imageViewScale(), c.pinchTo);
        EXPECT_NEAR(editor->imageView()->transform().a, 0.25 * c.pinchTo, 1e-12);
        editor->scaleTo(UIGestureRecognizerState::Ended, c.pinchTo);
        settle();
        EXPECT_DOUBLE_EQ(editor->imageViewScale(), c.settled) << c.pinchTo;
        EXPECT_NEAR(editor->imageView()->transform().a, 0.25 * c.settled, 1e-12) << c.pinchTo;
    }
}

// The limits are thirds of the editor: 80 and 160 across, 106.67 and 213.33 down. A left edge may
// not pass 80 and a right edge may not stop short of 160; top and bottom work the same way. In the
// third case the top at 200 lies 93.33 below 106.67, so the centre rises from 520 to 426.67. A
// photo narrower than 80 is centred at x 120 instead.
TEST_F(ImageEditorViewTests, DragEndSnapsBackToAThirdOrCentresANarrowPhoto) {
    struct Case {
        CGRect photo;
        CGPoint center;
        CGPoint snapped;
    };
    const CGSize editor {240, 320};
    for (const auto& c : std::vector<Case> {
             // Large photo dragged so its left edge is at half the width: back to a third.
             {{{120, 0}, {480, 640}}, {360, 320}, {320, 320}},
             // Its right edge pulled in past two thirds: back to two thirds.
             {{{-400, -100}, {480, 640}}, {-160, 220}, {-80, 220}},
             // Top edge below a third of the height: up to a third.
             {{{-100, 200}, {480, 640}}, {140, 520}, {140, 426.66666666666669}},
             // Narrower than a third: centred horizontally wherever it was.
             {{{10, 0}, {60, 640}}, {40, 320}, {120, 320}},
             // Inside the limits: stays.
             {{{-50, -50}, {400, 500}}, {150, 200}, {150, 200}},
         }) {
        // In every case the centre passed is the rectangle's own centre, as a dragged view would
        // report it.
        const CGPoint p = ImageEditorView::snappedCenter(c.photo, c.center, editor);
        EXPECT_NEAR(p.x, c.snapped.x, 1e-9) << c.photo.origin.x << "," << c.photo.origin.y;
        EXPECT_NEAR(p.y, c.snapped.y, 1e-9) << c.photo.origin.x << "," << c.photo.origin.y;
    }
}

TEST_F(ImageEditorViewTests, DragMovesThePhotoAndLetGoAnimatesTheSnap) {
    auto editor = editorWith(960, 1280);
    editor->scaleTo(UIGestureRecognizerState::Began, 1);
    editor->scaleTo(UIGestureRecognizerState::Changed, 2);
    editor->scaleTo(UIGestureRecognizerState::Ended, 2);
    settle();
    // At zoom 2 the photo is 480 wide and centred, so its left edge sits at -120.
    const double left = editor->imageView()->frame().origin.x;
    editor->panWithTranslation(UIGestureRecognizerState::Began, {0, 0});
    // The translation counts from the drag's start, so this puts the left edge at 120, past the
    // third at 80.
    editor->panWithTranslation(UIGestureRecognizerState::Changed, {120 - left, 0});
    EXPECT_NEAR(editor->imageView()->frame().origin.x, 120, 1e-9);
    editor->panWithTranslation(UIGestureRecognizerState::Ended, {0, 0});
    settle();
    // Letting go animates the edge back to the third.
    EXPECT_NEAR(editor->imageView()->frame().origin.x, 80, 1e-9);
}

TEST_F(ImageEditorViewTests, RotationAddsUpWithoutLimit) {
    auto editor = editorWith(960, 1280);
    for (int i = 0; i < 8; ++i)
        editor->rotateBy(UIGestureRecognizerState::Changed, 1.0);
    editor->rotateBy(UIGestureRecognizerState::Ended, 5.0);
    // Each Changed step adds its angle, so eight steps give 8 with no wrap-around; the 5.0 passed
    // with Ended adds nothing.
    EXPECT_DOUBLE_EQ(editor->imageViewRotate(), 8.0);
}

TEST_F(ImageEditorViewTests, AnchorMovesUnderTheFingersWithoutMovingThePhoto) {
    auto editor = editorWith(960, 1280);
    const CGRect before = editor->imageView()->frame();
    // The photo point (240, 320) shows at (60, 80) in the editor.
    editor->adjustAnchorPoint({240, 320}, {60, 80});
    // At the fill scale 0.25, photo point (240, 320) lands exactly on (60, 80), so the anchor
    // moves without shifting the frame.
    EXPECT_NEAR(editor->imageView()->frame().origin.x, before.origin.x, 1e-9);
    EXPECT_NEAR(editor->imageView()->frame().origin.y, before.origin.y, 1e-9);
    editor->scaleTo(UIGestureRecognizerState::Began, 1);
    // At zoom 2 the transform is 0.5, so the left edge must move to -60 for that point to stay at
    // 60.
    editor->scaleTo(UIGestureRecognizerState::Changed, 2);
    // Growing around the fingers keeps that point where it was.
    EXPECT_NEAR(editor->imageView()->frame().origin.x + 240 * 0.5, 60, 1e-9);
}

// The clip is 480x640 at scale 1, twice the editor's size, and an editor with no photo gives all
// white.
TEST_F(ImageEditorViewTests, ClipIs480By640AndWhiteWhereNoPhotoLies) {
    auto empty = ImageEditorView::initWithFrame(CGRectMake(40, 60, 240, 320));
    auto blank = empty->clipImage();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->cgImage()->width(), 480);
    EXPECT_EQ(blank->cgImage()->height(), 640);
    EXPECT_EQ(blank->scale(), 1);
    EXPECT_EQ(blank->cgImage()->pixelAt(240, 320), 0xffffffffu);

    // A photo half the editor's width, centred: white margins left and right, the photo between.
    auto editor = ImageEditorView::initWithFrame(CGRectMake(40, 60, 240, 320));
    auto black = UIColor::blackColor();
    editor->setBackgroundColor(black);
    // The 120x320 photo centred at x 120 spans editor x 60 to 180, so clip x 120 to 360. Clip x 20
    // and 460 fall outside it and come out white, even though the editor's background is black.
    editor->setImage(solidImage(120, 320, 0xffff0000u));
    editor->imageView()->setCenter({120, 160});
    auto clip = editor->clipImage();
    EXPECT_EQ(clip->cgImage()->pixelAt(20, 320), 0xffffffffu);
    EXPECT_EQ(clip->cgImage()->pixelAt(240, 320), 0xffff0000u);
    EXPECT_EQ(clip->cgImage()->pixelAt(460, 320), 0xffffffffu);
    EXPECT_EQ(editor->backgroundColor(), black) << "the colour comes back";
}

TEST_F(ImageEditorViewTests, EmptyingForgetsThePhotoAndItsView) {
    auto editor = editorWith(960, 1280);
    auto view = editor->imageView();
    // Clearing the photo also removes its view from the editor.
    editor->setImage(nullptr);
    EXPECT_FALSE(editor->image());
    EXPECT_FALSE(editor->imageView());
    EXPECT_EQ(view->superview(), nullptr);
}

} // namespace

// The editor sits at (40, 60), so the wheel at window point (160, 220) lands on its centre.
// Resetting the application before and after keeps this window from carrying into other tests.
TEST_F(ImageEditorViewTests, TheMouseWheelPinchesThePhotoAndShiftTurnsIt) {
    UIApplication::sharedApplication().resetForTesting();
    auto window = UIWindow::create(UIScreen::mainScreen().bounds());
    window->makeKeyAndVisible();
    auto editor = editorWith(960, 1280);
    window->addSubview(editor);
    const CGPoint middle {160, 220};
    WheelGestures::wheel(middle, 1);
    settle();
    // The fingers first pass the pinch's threshold: the photo grows by part of a notch's spread.
    EXPECT_GT(editor->imageViewScale(), 1.01);
    EXPECT_LE(editor->imageViewScale(), WheelGestures::kPinchPerNotch);
    WheelGestures::wheel(middle, 1, WheelGestures::Modifier::Shift);
    settle();
    // A Shift notch turns the photo by kDegreesPerNotch, read back in radians.
    EXPECT_NEAR(editor->imageViewRotate(), WheelGestures::kDegreesPerNotch * std::numbers::pi / 180, 1e-9);
    UIApplication::sharedApplication().resetForTesting();
}
