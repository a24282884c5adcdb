#pragma once

// The comic screens on the built bundle: a fresh sandbox, stores, photo album folder and
// window with a navigation stack for each test, the manual clock, and the line-art face of the
// test portrait (made once through the real cartoon filter).

#include "Utilities/ClickCount.h"
#include "Utilities/SettingManager.h"
#include "comic/ComicEditViewController.h"
#include "comic/ComicMakerViewController.h"
#include "comic/ComicManager.h"
#include "comic/ComicPortraitView.h"
#include "engine/PXMagicComic.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/PageControl.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/CIDetector.h"
#include "kit/media/CIImage.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIMenuController.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "ui/PXPopupView.h"

#include <gtest/gtest.h>

#include "tests/support/SnapshotReference.h"
#include <algorithm>
#include <string>

/// The cartoon face of tests/data/photos/astronaut.png, cropped around the face the detector
/// finds, as the camera hands it to the maker.
inline std::shared_ptr<UIImage> testPortraitLineArtFace(const std::filesystem::path& scratch) {
    auto photo = UIImage::imageWithContentsOfFile(testDataDir() / "photos" / "astronaut.png");
    if (!photo) return nullptr;
    auto detector = CIDetector::detectorOfType(CIDetectorTypeFace);
    auto faces = detector->featuresInImage(CIImage::imageWithCGImage(photo->cgImage()));
    if (!faces || faces->empty()) return nullptr;
    const CGRect face = faces->front().bounds;
    const double height = photo->size().height;
    const double side = std::min({face.size.width * 1.8, photo->size().width, height});
    const double centerX = face.origin.x + face.size.width / 2;
    const double centerY = height - (face.origin.y + face.size.height / 2);
    const CGRect crop = CGRectMake(std::clamp(centerX - side / 2, 0.0, photo->size().width - side),
        std::clamp(centerY - side / 2, 0.0, height - side), side, side);
    return PXMagicComic().KobuFilter(*photo, crop, scratch / "comicFaceImage.png", 65, 31, 1);
}

class ComicScreenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        NSBundle::setMainBundlePath(testBundleDir());
        TempDir scratch;
        s_face = testPortraitLineArtFace(scratch.path());
    }
    static void TearDownTestSuite() { s_face.reset(); }

    void SetUp() override {
        ASSERT_TRUE(s_face) << "the test portrait gave no line-art face";
        Sandbox::setHome(m_home.path());
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(testBundleDir());
        CoreDataStack::cleanUp();
        PhotoAlbum::setPicturesFolder(m_home / "Pictures");
        UIApplication::sharedApplication().resetForTesting();
        UIMenuController::sharedMenuController().resetForTesting();
        UIView::setAnimationsEnabled(true);
        UIScreen::setMainScreenHeight(568);
        SettingManager::sharedManager()->setComicEditTabBarMode(0);
        ComicMakerViewController::setCameraScreenTest({});
        // The first hair style, not one at random: snapshots repeat.
        ComicManager::setRandomSourceForTesting([] { return 0u; });
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_navigation = UINavigationController::create(m_root);
        m_navigation->setNavigationBarHidden(true);
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        RunLoop::main().runUntilIdle();
    }
    void TearDown() override {
        // Artwork still loading holds its view until the main queue has run its answer.
        for (const auto& screen : m_navigation->viewControllers())
            if (screen->isViewLoaded()) waitForArtwork(*screen->view());
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        UIMenuController::sharedMenuController().resetForTesting();
        UIApplication::sharedApplication().resetForTesting();
        m_window.reset();
        m_navigation.reset();
        ComicManager::setRandomSourceForTesting({});
        CoreDataStack::cleanUp();
        PhotoAlbum::setPicturesFolder({});
        NSUserDefaults::resetStandardUserDefaults();
        expectNothingLeftBehind();
    }

    /// Moves the clock in small steps, so that delays scheduled by earlier steps fall due too.
    void advance(double seconds) {
        const double step = 0.05;
        for (double done = 0; done + 1e-9 < seconds; done += step) {
            m_clock->advance(std::min(step, seconds - done));
            RunLoop::main().runUntilIdle();
        }
    }
    /// Waits for every portrait view under `view` to show its artwork.
    static void waitForArtwork(UIView& view) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return !anyLoading(view); }));
        RunLoop::main().runUntilIdle();
    }
    static bool anyLoading(UIView& view) {
        if (auto portrait = dynamic_cast<ComicPortraitView*>(&view))
            if (portrait->loadingActivityView()->isAnimating()) return true;
        for (const auto& subview : view.subviews())
            if (anyLoading(*subview)) return true;
        return false;
    }
    std::shared_ptr<ComicMakerViewController> pushMaker() {
        auto maker = ComicMakerViewController::initWithFaceImage(s_face);
        m_navigation->pushViewController(maker, true);
        advance(1);
        return maker;
    }
    void snapshot(const std::string& name) {
        auto picture = ViewRenderer::renderWindow(*m_window, 2);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(matchesReference(*picture, name));
    }
    static int64_t clickCount(const std::string& id) {
        auto counts = PropertyList::readFile(ClickCount::countDataPath());
        if (!counts) return 0;
        return (*counts)[id].toInteger();
    }

    static inline std::shared_ptr<UIImage> s_face;
    TempDir m_home;
    ScopedManualClock m_clock;
    std::shared_ptr<UIViewController> m_root {std::make_shared<UIViewController>()};
    std::shared_ptr<UINavigationController> m_navigation;
    std::shared_ptr<UIWindow> m_window;
};
