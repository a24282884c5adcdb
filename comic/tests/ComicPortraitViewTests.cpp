#include "ComicTestSupport.h"

#include "Utilities/PXImageCache.h"
#include "comic/ComicPortraitView.h"
#include "kit/render/ViewRenderer.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIMenuController.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UITouchSimulator.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>
#include <numbers>

namespace {

constexpr uint32_t kRed = 0xffff0000;
constexpr uint32_t kBlue = 0xff0000ff;

uint32_t pixelAt(const UIImage& image, int x, int y) {
    const CGImage& bitmap = *image.cgImage();
    return bitmap.pixels()[size_t(y) * bitmap.width() + size_t(x)];
}

// Left half red, right half blue: shows a mirror.
std::shared_ptr<UIImage> halvesImage(int side) {
    std::vector<uint32_t> pixels(size_t(side) * size_t(side));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels[size_t(y) * size_t(side) + size_t(x)] = x < side / 2 ? kRed : kBlue;
    return UIImage::imageWithCGImage(CGImage::createWithPixels(std::move(pixels), side, side));
}

class ComicPortraitViewTests : public ComicTest {
protected:
    void SetUp() override {
        ComicTest::SetUp();
        UIApplication::sharedApplication().resetForTesting();
        UIMenuController::sharedMenuController().resetForTesting();
        UIScreen::setMainScreenHeight(568);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
        writeArt();
    }
    void TearDown() override {
        // Artwork still loading holds its view until the main queue has run its answer.
        for (const auto& view : m_views)
            waitForArtwork(*view);
        m_views.clear();
        runOutMainQueue(*m_clock); // the menu's fade ends in this test
        UIMenuController::sharedMenuController().resetForTesting();
        UIApplication::sharedApplication().resetForTesting();
        ComicTest::TearDown();
    }

    /// A portrait whose face box is centred at (320, 300), 300 x 300, hair box 400 x 400 above.
    ComicPortraitPtr portrait(const std::string& art = "art0.png") {
        auto portrait = std::make_shared<ComicPortrait>();
        portrait->setPortraitImagePath((bundle() / art).string());
        portrait->setComicHairAsset(ComicAsset(asset("{320, 270}", "{400, 400}", Value(10))));
        portrait->setComicFaceAsset(ComicFaceAsset(asset("{320, 300}", "{300, 300}", Value(0))));
        return portrait;
    }
    /// A view of scale 0.5 at the window's origin, showing the portrait.
    std::shared_ptr<ComicPortraitView> showing(const ComicPortraitPtr& shown) {
        auto view = ComicPortraitView::create(CGRectMake(0, 0, 320, 427));
        m_window->addSubview(view);
        m_views.push_back(view);
        view->setComicPortrait(shown);
        view->setComicFaceImage(solidImage(36, 36, kRed));
        return view;
    }
    void waitForArtwork(const ComicPortraitView& view) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !view.loadingActivityView()->isAnimating(); }));
        RunLoop::main().runUntilIdle();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::vector<std::shared_ptr<ComicPortraitView>> m_views;
};

} // namespace

TEST_F(ComicPortraitViewTests, ScaleFitsTheCanvasIntoTheView) {
    struct Case {
        CGSize view;
        double scale;
    };
    const Case cases[] {
        {{320, 427}, 0.5},
        {{300, 300}, 300.0 / 853},
        {{640, 853}, 1},
        {{1280, 853}, 1},
        {{0, 0}, 0},
    };
    for (const auto& c : cases) {
        auto view = ComicPortraitView::create(CGRectMake(10, 20, c.view.width, c.view.height));
        EXPECT_DOUBLE_EQ(view->scale(), c.scale) << c.view.width << " x " << c.view.height;
    }
}

TEST_F(ComicPortraitViewTests, LayersArePlacedFromTheBoxesAndTheFaceAdjustments) {
    auto shown = portrait();
    auto& face = shown->comicFaceAsset();
    face.setOffsetCenter(CGPoint {10, -20});
    face.setOffsetScale(1.2);
    face.setOffsetRotate(30);
    auto view = showing(shown);

    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->bounds().size.width, 150 * 1.2);
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().x, 165);
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().y, 140);
    auto turn = view->comicFaceImageView()->transform();
    EXPECT_NEAR(std::atan2(turn.b, turn.a), std::numbers::pi / 6, 1e-9);
    // The square a pan may move the centre in is about the box's own centre, not the shifted one.
    CGRect area = view->operationalRect();
    EXPECT_DOUBLE_EQ(area.origin.x, 145);
    EXPECT_DOUBLE_EQ(area.origin.y, 135);
    EXPECT_DOUBLE_EQ(area.size.width, 30);
    EXPECT_DOUBLE_EQ(area.size.height, 30);

    for (const auto& layer : {view->comicHairImageView(), view->comicFeatureImageView()}) {
        EXPECT_DOUBLE_EQ(layer->bounds().size.width, 200);
        EXPECT_DOUBLE_EQ(layer->center().y, 135);
        EXPECT_NEAR(
            std::atan2(layer->transform().b, layer->transform().a), 10 * std::numbers::pi / 180, 1e-9);
    }
    // Bottom to top: texture, artwork, feature, face, hair, the loading indicator.
    const auto& layers = view->subviews();
    ASSERT_EQ(layers.size(), 6u);
    EXPECT_EQ(layers[2], view->comicFeatureImageView());
    EXPECT_EQ(layers[3], view->comicFaceImageView()); // no clipping view around the face
    EXPECT_EQ(layers[4], view->comicHairImageView());
    EXPECT_EQ(layers[5], view->loadingActivityView());
}

TEST_F(ComicPortraitViewTests, PanMovesTheFaceAtHalfSpeedWithinTheSquare) {
    auto shown = portrait();
    auto view = showing(shown);
    waitForArtwork(*view);
    shown->setIsSaved(true);
    UITouchSimulator fingers(m_window);
    int finger = fingers.down(CGPoint {100, 200});
    fingers.move(finger, CGPoint {112, 200}); // past the pan's hysteresis: it begins here
    EXPECT_FALSE(shown->isSaved());
    fingers.move(finger, CGPoint {132, 200}); // 20 points: the face moves 10 to x 170
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().x, 170);
    EXPECT_DOUBLE_EQ(shown->comicFaceAsset().offsetCenter().x, 20); // canvas units
    fingers.move(finger, CGPoint {152, 200}); // would reach 180, beyond 175: dropped
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().x, 170);
    fingers.move(finger, CGPoint {142, 180}); // the dropped step still moved the last place
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().x, 165);
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().y, 140);
    fingers.move(finger, CGPoint {142, 100}); // up by 40: 140 - 40 / 2 = 120 < 135, dropped
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->center().y, 140);
    fingers.up(finger);
    EXPECT_DOUBLE_EQ(shown->comicFaceAsset().offsetCenter().x, 10);
    EXPECT_DOUBLE_EQ(shown->comicFaceAsset().offsetCenter().y, -20);
}

TEST_F(ComicPortraitViewTests, RotationAndPinchAreClampedAndTakenStepByStep) {
    auto shown = portrait();
    auto view = showing(shown);
    auto& face = shown->comicFaceAsset();
    UIRotationGestureRecognizer rotor;
    UIPinchGestureRecognizer pincher;
    struct Step {
        double degrees;
        double scale;
        double rotateAfter;
        double scaleAfter;
    };
    const Step steps[] {
        {30, 1.1, 30, 1.1},
        {30, 1.1, 45, 1.2},
        {-20, 0.9, 25, 1.08},
        {-100, 0.5, -45, 0.8},
    };
    for (const auto& step : steps) {
        shown->setIsSaved(true);
        rotor.setRotation(step.degrees * std::numbers::pi / 180);
        view->rotation(rotor);
        pincher.setScale(step.scale);
        view->pinch(pincher);
        EXPECT_NEAR(face.offsetRotate(), step.rotateAfter, 1e-9);
        EXPECT_NEAR(face.offsetScale(), step.scaleAfter, 1e-9);
        EXPECT_EQ(rotor.rotation(), 0);
        EXPECT_EQ(pincher.scale(), 1);
        EXPECT_FALSE(shown->isSaved());
    }
    // The layer keeps its bounds and scales by the factor since the portrait was shown.
    EXPECT_DOUBLE_EQ(view->comicFaceImageView()->bounds().size.width, 150);
    auto t = view->comicFaceImageView()->transform();
    EXPECT_NEAR(std::hypot(t.a, t.b), 0.8, 1e-9);
}

TEST_F(ComicPortraitViewTests, AShiftWheelNotchTurnsTheFaceAFewDegrees) {
    auto shown = portrait();
    auto view = showing(shown);
    waitForArtwork(*view);
    const CGPoint face = view->comicFaceImageView()->center();
    WheelGestures::wheel(face, 1, WheelGestures::Modifier::Shift);
    const double one = shown->comicFaceAsset().offsetRotate();
    EXPECT_GE(one, 1.5);
    EXPECT_LE(one, 5);
    WheelGestures::wheel(face, -1, WheelGestures::Modifier::Shift);
    EXPECT_NEAR(shown->comicFaceAsset().offsetRotate(), 0, 0.5);
    // Without Shift the notch pinches the face.
    const double scale = shown->comicFaceAsset().offsetScale();
    WheelGestures::wheel(face, 1);
    EXPECT_NEAR(shown->comicFaceAsset().offsetScale(), scale * WheelGestures::kPinchPerNotch, 1e-6);
}

TEST_F(ComicPortraitViewTests, FlippingTwiceGivesBackTheFirstLook) {
    auto shown = portrait();
    shown->comicFaceAsset().setOffsetRotate(20);
    auto view = showing(shown);
    auto before = view->comicFaceImageView()->transform();
    view->flip();
    EXPECT_TRUE(shown->comicFaceAsset().flip());
    auto flipped = view->comicFaceImageView()->transform();
    EXPECT_NEAR(flipped.a, -before.a, 1e-9);
    EXPECT_NEAR(flipped.b, -before.b, 1e-9);
    EXPECT_NEAR(flipped.c, before.c, 1e-9);
    view->flip();
    EXPECT_FALSE(shown->comicFaceAsset().flip());
    auto back = view->comicFaceImageView()->transform();
    EXPECT_NEAR(back.a, before.a, 1e-9);
    EXPECT_NEAR(back.b, before.b, 1e-9);
    // A view made later for the same portrait shows the same adjusted face.
    view->flip();
    auto again = showing(shown);
    EXPECT_NEAR(again->comicFaceImageView()->transform().a, view->comicFaceImageView()->transform().a, 1e-9);
}

TEST_F(ComicPortraitViewTests, LongPressShowsTheFlipMenuOnceAndATouchHidesIt) {
    auto shown = portrait();
    auto view = showing(shown);
    waitForArtwork(*view);
    auto& menu = UIMenuController::sharedMenuController();
    UITouchSimulator fingers(m_window);
    int finger = fingers.down(CGPoint {160, 150});
    advance(0.6);
    ASSERT_TRUE(menu.isMenuVisible());
    EXPECT_TRUE(view->isFirstResponder());
    const CGRect shownAt = menu.menuFrame();
    // Another long press while the menu shows leaves it where it is.
    shown->comicFaceAsset().setOffsetCenter(CGPoint {20, 20});
    view->updateComicFace();
    view->longPress(*view->gestureRecognizers().back());
    EXPECT_EQ(menu.menuFrame().origin.x, shownAt.origin.x);
    EXPECT_EQ(menu.menuFrame().origin.y, shownAt.origin.y);
    fingers.up(finger);
    advance(0.5);
    ASSERT_TRUE(menu.isMenuVisible());

    finger = fingers.down(CGPoint {60, 380}); // touching the view hides it
    fingers.up(finger);
    advance(0.5);
    EXPECT_FALSE(menu.isMenuVisible());

    finger = fingers.down(CGPoint {160, 150});
    advance(0.6);
    fingers.up(finger);
    advance(0.5);
    ASSERT_TRUE(menu.menuView());
    // The menu's one item mirrors the face.
    UIApplication::sharedApplication().tapView(*menu.menuView()->subviews().front());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(shown->comicFaceAsset().flip());
    EXPECT_FALSE(menu.isMenuVisible());
}

TEST_F(ComicPortraitViewTests, AReusedThumbnailNeverShowsTheEarlierPortraitsArtwork) {
    auto cache = std::make_shared<PXImageCache>(99, "ComicMaker");
    auto view = ComicPortraitView::create(CGRectMake(0, 0, 130, 162));
    m_views.push_back(view);
    view->setUseThumbnail(true);
    view->setImageCache(cache);
    EXPECT_FALSE(view->isUserInteractionEnabled());
    for (const auto& recognizer : view->gestureRecognizers())
        EXPECT_FALSE(recognizer->isEnabled());

    view->setComicPortrait(portrait("art1.png"));
    view->setComicPortrait(portrait("art5.png"));
    waitForArtwork(*view);
    auto shownImage = view->portraitImageView()->image();
    ASSERT_TRUE(shownImage);
    EXPECT_EQ(pixelAt(*shownImage, 10, 10), 0xff606060u); // art5, not art1
    // Thumbnails are twice the layer's size; the cache keeps the full artwork of both.
    EXPECT_EQ(shownImage->cgImage()->width(), 260);
    const std::string first = (bundle() / "art1.png").string();
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return cache->dataFromMemoryCacheForKey(first) != nullptr; }));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(pixelAt(*view->portraitImageView()->image(), 10, 10), 0xff606060u); // still art5

    // A cached artwork shows at once, without the indicator.
    view->setComicPortrait(portrait("art1.png"));
    EXPECT_FALSE(view->loadingActivityView()->isAnimating());
    ASSERT_TRUE(view->portraitImageView()->image());
    EXPECT_EQ(pixelAt(*view->portraitImageView()->image(), 10, 10), 0xff202020u);
}

TEST_F(ComicPortraitViewTests, AMovedOrEnlargedFaceIsDrawnWholeAsTheViewShowsIt) {
    // The face box: 300 x 300 about (320, 300) on the canvas; the face moved 60 to the right and
    // enlarged 1.2 times covers 200 to 560 across and 120 to 480 down, past the box, whole.
    auto shown = portrait("art2.png");
    auto& face = shown->comicFaceAsset();
    face.setOffsetCenter(CGPoint {60, 0});
    face.setOffsetScale(1.2);
    auto view = showing(shown);
    waitForArtwork(*view);
    auto saved = view->render();
    auto screen = ViewRenderer::renderView(*view, 2); // the view is at half the canvas size
    ASSERT_TRUE(saved && screen);
    struct Point {
        int x, y;
        bool face;
    };
    const Point points[] {
        {320, 300, true}, // inside the face's own box
        {490, 300, true}, // right of that box, where the moved face reaches
        {540, 460, true}, {215, 135, true}, // corners: nothing rounds them off
        {580, 300, false}, // past the enlarged face
    };
    for (const auto& p : points) {
        EXPECT_EQ(pixelAt(*saved, p.x, p.y) == kRed, p.face) << "saved " << p.x << "," << p.y;
        EXPECT_EQ(pixelAt(*screen, p.x, p.y) == kRed, p.face) << "shown " << p.x << "," << p.y;
    }
}

TEST_F(ComicPortraitViewTests, RenderDrawsTheModelAtCanvasSizeAndMarksItSaved) {
    auto shown = portrait("art2.png");
    shown->setTextureImage(solidImage(8, 8, 0xfff6f4f0));
    auto view = showing(shown);
    view->setComicFaceImage(halvesImage(30));
    // Rendering does not wait for the view's own loading: it reads the artwork itself.
    auto image = view->render();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->cgImage()->width(), 640);
    EXPECT_EQ(image->cgImage()->height(), 853);
    EXPECT_TRUE(shown->isSaved());
    EXPECT_EQ(pixelAt(*image, 20, 800), 0xff303030u); // artwork
    EXPECT_EQ(pixelAt(*image, 250, 300), kRed); // the face's left half
    EXPECT_EQ(pixelAt(*image, 390, 300), kBlue);
    view->flip();
    view->setComicHairImage(solidImage(4, 4, 0xff00ff00));
    image = view->render();
    EXPECT_EQ(pixelAt(*image, 250, 300), 0xff00ff00u); // the hair covers the face
    view->setComicHairImage(nullptr);
    image = view->render();
    EXPECT_EQ(pixelAt(*image, 250, 300), kBlue); // mirrored
    EXPECT_EQ(pixelAt(*image, 390, 300), kRed);
    waitForArtwork(*view);
}
