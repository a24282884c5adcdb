/*
 * Drives StickerCameraViewController inside a fixture that points the app at a temporary home and
 * Pictures folder, a camera that reads frames from a file, a manual clock, and factories that
 * stand in for the screens the camera opens next. Each test pushes the camera onto a fresh
 * navigation stack. It then steps the clock with advance, or waits with runClockUntil or
 * RunLoop::runUntil for work on other threads. Finally it checks the preview, history records,
 * click counts, auto-saved pictures, alerts and HUD text. The factories record the handed-on
 * photo, mask type and call count in a shared OnwardScreens. TearDown lets pending timers run,
 * drops the screens, waits for workers and then puts every global back. BusyWorkers fills the
 * global queue's workers, so a test can show which work the camera does at once on the main
 * thread.
 */
#include "tests/support/MainQueueRunsFirst.h"

#include "Utilities/ClickCount.h"
#include "Utilities/SettingManager.h"
#include "creation/FaceDetector.h"
#include "creation/HistoryHeadImageManager.h"
#include "creation/ImageEditorView.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerLoadingViewController.h"
#include "creation/TransitionView.h"
#include "creation/tests/CreationTestSupport.h"
#include "engine/CorePublicClass.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/PropertyList.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureVideoPreviewLayer.h"
#include "kit/media/CameraFrameSource.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "tests/support/QuietMainQueue.h"
#include "ui/PXAlertView.h"

#include <gtest/gtest.h>

#include "tests/support/BothScreenHeights.h"
#include "tests/support/DeathWatchView.h"
#include "tests/support/SnapshotReference.h"

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

// Real seconds a test waits for work on other threads (face models load on first use; the
// machine may be busy).
constexpr double kPatience = 60;

// Depth first, parent before children: the root itself is returned if it is a T, otherwise the
// first match in subview order, otherwise null. The root must not be null, since its subviews are
// read.
template <typename T> std::shared_ptr<T> findView(const std::shared_ptr<UIView>& root) {
    if (auto hit = std::dynamic_pointer_cast<T>(root)) return hit;
    for (const auto& child : root->subviews())
        if (auto hit = findView<T>(child)) return hit;
    return nullptr;
}

// Windows are searched in the order visibleWindows gives, and the first PXAlertView found wins.
std::shared_ptr<PXAlertView> visibleAlert() {
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        if (auto alert = findView<PXAlertView>(window)) return alert;
    return nullptr;
}

// One instance is shared by the fixture and both factory lambdas. headMaskType stays −1 until the
// sticker factory runs, because the comic factory never sets it. count grows once per hand-off
// from either factory.
struct OnwardScreens {
    std::shared_ptr<UIImage> photo;
    int headMaskType {-1};
    int count {0};
};

// Each test gets a fresh temporary directory and clock. SetUp installs the camera and factories;
// TearDown undoes them.
class StickerCameraTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Main-loop work left over from an earlier test runs before any global is changed.
        RunLoop::main().runUntilIdle();
        std::filesystem::create_directories(m_dir / "home");
        Sandbox::setHome(m_dir / "home");
        Sandbox::createFolders();
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(testBundleDir());
        // Clearing the stack keeps a store opened under another home from being reused.
        CoreDataStack::cleanUp();
        PhotoAlbum::setPicturesFolder(m_dir / "Pictures");
        // The default camera shows astronaut.png. Tests that want another scene call useFileCamera
        // again before opening the camera.
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(m_screenHeight);
        // Image variants follow the screen height chosen for this run.
        UIImage::setPrefersTallScreenVariants(UIScreen::mainScreen().isTall());
        // The lambdas capture a copy of the shared pointer rather than this. The record therefore
        // stays valid while the factory is installed on the class, even if the fixture is
        // destroyed first.
        auto onwardScreens = m_onwardScreens;
        StickerCameraViewController::setStickerLoadingFactory(
            [onwardScreens](std::shared_ptr<UIImage> photo, int type) {
                onwardScreens->photo = std::move(photo);
                onwardScreens->headMaskType = type;
                ++onwardScreens->count;
                // A plain controller with a known nib name lets tests tell which screen was pushed
                // by reading the top view controller.
                return std::make_shared<UIViewController>("Loading");
            });
        StickerCameraViewController::setComicMakerFactory([onwardScreens](std::shared_ptr<UIImage> face) {
            onwardScreens->photo = std::move(face);
            ++onwardScreens->count;
            return std::make_shared<UIViewController>("ComicMaker");
        });
        auto walletCalls = m_walletCalls;
        // Counts how often the camera answers back to the wallet app, without leaving the test.
        StickerCameraViewController::setWalletAppAnswer([walletCalls] { ++*walletCalls; });
    }
    void TearDown() override {
        // Three seconds let pending delays such as the reset timer and an automatically dismissed
        // HUD finish while the screens still exist.
        advance(3);
        ProgressHUD::dismiss();
        advance(1);
        // The navigation stack and the window are dropped before waiting for workers, so a
        // worker's late result finds no screen still held by the fixture.
        m_nav.reset();
        m_window.reset();
        // Every photo goes through a worker, which may still save an auto-saved one: it ends
        // here, before the Pictures folder is set back to the desktop's.
        settleWorkers();
        // Empty functions restore the default behaviour, which is to build the real loading
        // screen; the test without a factory shows this.
        StickerCameraViewController::setStickerLoadingFactory({});
        StickerCameraViewController::setComicMakerFactory({});
        StickerCameraViewController::setWalletAppAnswer({});
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
        // Some tests deny camera access, so access is reset to Authorized for the next test.
        AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus::Authorized);
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        UIApplication::sharedApplication().resetForTesting();
        CoreDataStack::cleanUp();
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath({});
    }
    /// Moves the clock in small steps so that chained delays and animations run in order.
    void advance(double seconds) {
        for (int i = 0; i < int(seconds * 50 + 0.5); ++i) {
            m_clock->advance(0.02);
            RunLoop::main().runUntilIdle();
        }
    }
    // A new window and a navigation stack with a Home root come first, so popping the camera
    // returns to Home. Only idle work runs, not the clock, so the camera has not started when this
    // returns.
    std::shared_ptr<StickerCameraViewController> open(int mode) {
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        auto home = std::make_shared<UIViewController>("Home");
        m_nav = UINavigationController::create(home);
        m_nav->setNavigationBarHidden(true);
        m_window->setRootViewController(m_nav);
        m_window->makeKeyAndVisible();
        auto camera = StickerCameraViewController::initWithCameraMode(mode);
        m_nav->pushViewController(camera, false);
        RunLoop::main().runUntilIdle();
        return camera;
    }
    // Advances past kCameraStartDelay plus one second, so the camera is running and its cover is
    // gone.
    std::shared_ptr<StickerCameraViewController> openRunning(int mode) {
        auto camera = open(mode);
        advance(StickerCameraViewController::kCameraStartDelay + 1);
        return camera;
    }
    /// The photo picker the camera's import button opens, or null.
    std::shared_ptr<UIImagePickerController> openPicker(StickerCameraViewController& camera) {
        UIApplication::sharedApplication().tapView(*camera.importPhotoButton());
        advance(1);
        // The cast gives null when whatever is presented is not a picker.
        return std::dynamic_pointer_cast<UIImagePickerController>(m_nav->presentedViewController());
    }
    /// Waits until every cell of `picker` shows its picture or says it cannot.
    bool allCellsFilled(const UIImagePickerController& picker) {
        const auto& cells = picker.cells();
        return runClockUntil(
            *m_clock,
            [&] {
                return std::all_of(cells.begin(), cells.end(), [](const auto& cell) {
                    return cell->imageForState(UIControlStateNormal)
                        || !cell->titleForState(UIControlStateNormal).empty();
                });
            },
            kPatience);
    }
    /// The history album the camera's history button opens, or null.
    std::shared_ptr<HistoryHeadImageAlbumController> openHistory(StickerCameraViewController& camera) {
        UIApplication::sharedApplication().tapView(*camera.historyHeadImageButton());
        advance(1);
        return std::dynamic_pointer_cast<HistoryHeadImageAlbumController>(m_nav->presentedViewController());
    }
    // Delivers one frame and waits until the face mark's alpha reaches 1, which happens only once
    // a face was found in that frame and the mark was shown.
    void showFace(StickerCameraViewController& camera) {
        ASSERT_TRUE(camera.cameraPreview()->camCaptureManager()->session()->deliverFrame());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return camera.faceDetectorImageView()->alpha() == 1; }, kPatience));
    }
    // Reads the click counter file the app writes. A missing file counts as 0 clicks.
    static int clickCount(const std::string& id) {
        auto counts = PropertyList::readFile(ClickCount::countDataPath());
        if (!counts) return 0;
        return static_cast<int>((*counts)[id].toInteger());
    }

    /// The height of the screen the window is made for (see OnBothScreens).
    double m_screenHeight = UIScreen::kTallHeight;
    // Time moves only when a test or helper advances it, which keeps delays and animations
    // predictable.
    ScopedManualClock m_clock;
    // Members are destroyed in reverse order, so the window and navigation stack go before this
    // directory and the clock.
    TempDir m_dir;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UINavigationController> m_nav;
    std::shared_ptr<OnwardScreens> m_onwardScreens {std::make_shared<OnwardScreens>()};
    std::shared_ptr<int> m_walletCalls {std::make_shared<int>(0)};
};

using StickerCameraScreens = OnBothScreens<StickerCameraTests>;
INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(StickerCameraScreens);

// Follows the whole path from opening the camera to the loading screen. The cover lies over the
// view, the camera starts 0.5 s after appearing, and a detected face lets the shutter hand a photo
// and the saved mask index to the factory. The photo is recorded in history and counted, and the
// camera stops while the next screen is up.
TEST_F(StickerCameraTests, ShutterRoadFromCoverToTheLoadingScreen) {
    // The saved mask index 2 is what the loading factory must receive.
    SettingManager::sharedManager()->setHeadMaskLastIndex(2);
    auto camera = open(StickerCameraViewController::kStickerMode);
    EXPECT_EQ(camera->transtionView()->superview(), camera->view()) << "the cover lies over the screen";
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    // The start timer is checked just before and just after 0.5 s.
    advance(0.48);
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    advance(0.04);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning()) << "the camera starts 0.5 s after appearing";
    advance(TransitionView::kHideDuration + 0.1);
    EXPECT_EQ(camera->transtionView()->superview(), nullptr) << "the cover slid away";

    showFace(*camera);
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    // The shutter stays selected while the still is taken and processed.
    EXPECT_TRUE(camera->takePictureButton()->isSelected());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_onwardScreens->count > 0; }, kPatience));
    EXPECT_EQ(m_onwardScreens->headMaskType, 2);
    ASSERT_TRUE(m_onwardScreens->photo);
    // The photo handed on is 240 by 320, half the 480-wide photo kept in history.
    EXPECT_EQ(m_onwardScreens->photo->size().width, 240);
    EXPECT_EQ(m_onwardScreens->photo->size().height, 320);
    EXPECT_EQ(m_nav->topViewController()->nibName(), "Loading");
    EXPECT_FALSE(camera->takePictureButton()->isSelected());
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());

    auto rows = camera->historyHeadImageManager().findHistoryHeadImageModel();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].headMaskTpye(), 2);
    auto stored = camera->historyHeadImageManager().imageForHistoryHeadImageModel(rows[0]);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size().width, 480);
    EXPECT_EQ(clickCount("2220803"), 1);
    EXPECT_EQ(clickCount("222010102"), 1) << "front camera";
    EXPECT_EQ(clickCount("222010104"), 1) << "face mark shown";
    EXPECT_TRUE(PhotoAlbum::pictures().empty()) << "auto-save is off";

    // Once kResetDelay has passed, the screen returns to its camera function, ready for the next
    // shot.
    advance(StickerCameraViewController::kResetDelay + 0.1);
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);

    // Back from the loading screen: the cover at once, the camera 0.5 s later.
    m_nav->popViewControllerAnimated(false);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(camera->transtionView()->superview(), camera->view());
    advance(0.52);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
}

// In comic mode the shutter shows the analysis HUD and keeps the unfiltered photo in history as a
// comic record. It hands a 360 by 360 cartoon face to the comic maker only when the filter's
// textures are present.
TEST_F(StickerCameraTests, ComicShutterKeepsTheUnfilteredPhotoAsComicAndHandsOnTheCartoonFace) {
    // The portrait placed so its face sits in the body drawing's face hole, as a user would.
    auto portrait = UIImage::imageWithContentsOfFile(testDataDir() / "photos" / "astronaut.png");
    ASSERT_TRUE(portrait);
    // An opaque 480 by 640 canvas at scale 1, with the portrait drawn 800 by 800 and shifted left
    // and down.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(480, 640), true, 1);
    portrait->drawInRect(CGRectMake(-122, 84, 800, 800));
    auto scene = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto png = UIImagePNGRepresentation(*scene);
    std::ofstream(m_dir / "scene.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // The camera now shows the composed scene instead of the fixture's default.
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_dir / "scene.png"));
    auto camera = openRunning(StickerCameraViewController::kComicMode);
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ProgressHUD::isVisible(); }, kPatience));
    EXPECT_EQ(ProgressHUD::sharedView()->statusLabel()->text(), "努力分析人脸中");
    // Waits for either outcome: a hand-off, or the shutter being released after a failure.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] { return m_onwardScreens->count > 0 || !camera->takePictureButton()->isSelected(); }, kPatience));
    auto rows = camera->historyHeadImageManager().findHistoryHeadImageModel();
    ASSERT_EQ(rows.size(), 1u) << "the unfiltered photo is kept either way";
    EXPECT_EQ(rows[0].headMaskTpye(), HistoryHeadImageManager::HeadMaskTypeComic);
    EXPECT_EQ(rows[0].resourceType(), HistoryHeadImageManager::kResourceTypeComic);
    EXPECT_EQ(camera->historyHeadImageManager().imageForHistoryHeadImageModel(rows[0])->size().width, 480);
    // The cartoon filter needs the comic paper textures of the bundle; without them it makes
    // no face and the user is told instead of being sent on with nothing.
    if (!CorePublicClass::GetFilterTexture("PSLinearDodge.png")) {
        EXPECT_EQ(m_onwardScreens->count, 0);
        EXPECT_EQ(ProgressHUD::sharedView()->statusLabel()->text(), "没有识别到人脸，请换一张照片试试");
        EXPECT_TRUE(camera->takePictureButton()->isUserInteractionEnabled());
    } else {
        ASSERT_EQ(m_onwardScreens->count, 1);
        EXPECT_EQ(m_onwardScreens->photo->size().width, 360);
        EXPECT_EQ(m_onwardScreens->photo->size().height, 360);
        EXPECT_EQ(m_nav->topViewController()->nibName(), "ComicMaker");
    }
    EXPECT_EQ(clickCount("2220202"), 1);
}

// The third argument sets the orientation reported with the features. Orientation 3 with a face
// leaves the mark at alpha 0, orientation 1 with a face shows it, and an empty feature list hides
// it again. Each report is given 0.4 s.
TEST_F(StickerCameraTests, FaceSeenWhileTheDeviceLiesOnItsSideLeavesTheMarkOff) {
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    camera->captureFeaturesForVideoBoxOrientation({PXFaceFeature {}}, {}, 3);
    advance(0.4);
    EXPECT_EQ(camera->faceDetectorImageView()->alpha(), 0);
    camera->captureFeaturesForVideoBoxOrientation({PXFaceFeature {}}, {}, 1);
    advance(0.4);
    EXPECT_EQ(camera->faceDetectorImageView()->alpha(), 1);
    camera->captureFeaturesForVideoBoxOrientation({}, {}, 1);
    advance(0.4);
    EXPECT_EQ(camera->faceDetectorImageView()->alpha(), 0);
}

// With no factory installed, stickerLoadingScreen builds a real StickerLoadingViewController that
// carries the same photo object and mask type. No camera is opened for this.
TEST_F(StickerCameraTests, WithoutAFactoryThePhotoGoesToTheLoadingScreen) {
    auto photo = solidImage(240, 320);
    auto screen = std::dynamic_pointer_cast<StickerLoadingViewController>(
        StickerCameraViewController::stickerLoadingScreen(photo, 2));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->image(), photo);
    EXPECT_EQ(screen->headMaskType(), 2);
}

// Each case gives mode, mask index, front camera and face seen, followed by the exact vector of
// ids the shutter records. Whole vectors are compared, so both the ids and their order must match.
TEST_F(StickerCameraTests, ShutterClickIdsComeInOrder) {
    struct Case {
        int mode, index;
        bool front, face;
        std::vector<std::string> ids;
    };
    for (const auto& c : std::vector<Case> {
             {1, 0, true, true, {"2220801", "222010102", "222010104"}},
             {1, 2, false, false, {"2220803", "222010103", "222010105"}},
             {2, 0, true, false, {"2220202", "2220205"}},
             {2, 1, false, true, {"2220203", "2220204"}},
         })
        EXPECT_EQ(StickerCameraViewController::shutterClickIds(c.mode, c.index, c.front, c.face), c.ids);
    // The import confirm button records two ids in mode 1 and one in mode 2.
    EXPECT_EQ(
        StickerCameraViewController::importOkClickIds(1, 1), (std::vector<std::string> {"2220802", "10601"}));
    EXPECT_EQ(StickerCameraViewController::importOkClickIds(2, 1), (std::vector<std::string> {"20601"}));
}

// With auto-save on, the shutter photo is also written to the Pictures folder. It is the full-size
// picture, 640 high, not the 320-high copy handed on.
TEST_F(StickerCameraTests, AutoSaveKeepsTheUnfilteredShutterPhotoInTheAlbum) {
    SettingManager::sharedManager()->setAutoSaveCameraPhoto(true);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_onwardScreens->count > 0; }, kPatience));
    // Saving runs after the hand-off, so the album is polled separately.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return PhotoAlbum::pictures().size() == 1; }, kPatience));
    auto saved = UIImage::imageWithContentsOfFile(PhotoAlbum::pictures().front());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size().height, 640);
}

// A still taken from a stopped session fails. The HUD reports it, the shutter is released and
// usable, nothing is handed on and nothing is recorded in history.
TEST_F(StickerCameraTests, FailedStillShowsAnErrorAndFreesTheShutter) {
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    camera->cameraPreview()->stopCamera(); // a still of a stopped session fails
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return ProgressHUD::isVisible(); }, kPatience));
    EXPECT_EQ(ProgressHUD::sharedView()->statusLabel()->text(), "拍照失败，请再试一次");
    EXPECT_FALSE(camera->takePictureButton()->isSelected());
    EXPECT_TRUE(camera->takePictureButton()->isUserInteractionEnabled());
    EXPECT_EQ(m_onwardScreens->count, 0);
    EXPECT_TRUE(camera->historyHeadImageManager().findHistoryHeadImageModel().empty());

    // The camera runs again: the next press takes the photo.
    advance(3);
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    // On failure, the HUD text is printed to show why no hand-off came.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_onwardScreens->count > 0; }, kPatience))
        << ProgressHUD::sharedView()->statusLabel()->text();
    EXPECT_EQ(camera->historyHeadImageManager().findHistoryHeadImageModel().size(), 1u);
}

// Left half red, right half blue: which side is which tells a mirror image.
std::filesystem::path writeTwoToneScene(const std::filesystem::path& path) {
    std::vector<uint32_t> pixels(480 * 640);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = i % 480 < 240 ? 0xffd02020u : 0xff2020d0u;
    const auto png
        = UIImagePNGRepresentation(*UIImage::imageWithCGImage(CGImage::createWithPixels(pixels, 480, 640)));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    return path;
}

// Whether the picture, drawn upright, is red on its left and blue on its right.
bool redOnTheLeft(const UIImage& picture) {
    auto upright = UIImageCorrect::correct(picture);
    if (!upright || !upright->cgImage()) return false;
    const CGImage& bitmap = *upright->cgImage();
    auto at = [&](int x) {
        return bitmap.pixels()[size_t(bitmap.height() / 2) * size_t(bitmap.width()) + size_t(x)];
    };
    const uint32_t left = at(bitmap.width() / 8), right = at(bitmap.width() * 7 / 8);
    auto red = [](uint32_t p) { return int((p >> 16) & 0xff); };
    auto blue = [](uint32_t p) { return int(p & 0xff); };
    return red(left) > blue(left) && blue(right) > red(right);
}

// Whatever the preview shows, mirrored or not, must also be what the handed-on photo, the history
// photo and the auto-saved file show.
TEST_F(StickerCameraTests, StickersShowTheSceneAsThePreviewShowedIt) {
    SettingManager::sharedManager()->setAutoSaveCameraPhoto(true);
    const auto scene = writeTwoToneScene(m_dir / "scene.png");
    struct Case {
        const char* camera;
        bool facesUser;
        bool mirrored;
    };
    // A plain file camera is not mirrored. A camera marked as facing the user is mirrored
    // everywhere, preview included.
    for (const auto& c : {Case {"image file", false, false}, Case {"webcam facing the user", true, true}}) {
        SCOPED_TRACE(c.camera);
        // Reset per case, so the wait below sees only this case's hand-off.
        m_onwardScreens->count = 0;
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(scene, {.frontFacesUser = c.facesUser}));
        auto camera = openRunning(StickerCameraViewController::kStickerMode);
        // Both configurations report a front-facing camera, so the mirroring depends on
        // frontFacesUser alone.
        ASSERT_TRUE(camera->cameraPreview()->isUsingFrontFacingCamera());
        ASSERT_TRUE(camera->cameraPreview()->camCaptureManager()->session()->deliverFrame());
        auto preview = camera->cameraPreview()->captureVideoPreviewLayer();
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return preview->image() != nullptr; }, kPatience));
        EXPECT_EQ(redOnTheLeft(*preview->image()), !c.mirrored) << "the preview";

        // Emptying Pictures lets the check for exactly one saved picture refer to this case's
        // shot.
        std::filesystem::remove_all(m_dir / "Pictures");
        UIApplication::sharedApplication().tapView(*camera->takePictureButton());
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return m_onwardScreens->count > 0; }, kPatience));
        EXPECT_EQ(redOnTheLeft(*m_onwardScreens->photo), !c.mirrored) << "the photo the stickers are made of";
        auto rows = camera->historyHeadImageManager().findHistoryHeadImageModel();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(redOnTheLeft(*camera->historyHeadImageManager().imageForHistoryHeadImageModel(rows[0])),
            !c.mirrored)
            << "the history photo";
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return PhotoAlbum::pictures().size() == 1; }, kPatience));
        auto jpeg = UIImage::imageWithContentsOfFile(PhotoAlbum::pictures().front());
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(redOnTheLeft(*jpeg), !c.mirrored) << "the auto-saved photo";
        // The camera is let go before the next case opens another one.
        advance(2);
        m_nav.reset();
        m_window.reset();
        RunLoop::main().runUntilIdle();
    }
}

// An imported picture opens the editor with the camera stopped. The detected face is scaled to the
// editor's width and centred horizontally, a little below the middle. Confirming hands on a
// 240-wide photo and keeps a 480 by 640 crop in history, without saving to the album.
TEST_P(StickerCameraScreens, ImportCentresTheFaceAndConfirmClips480By640) {
    std::filesystem::create_directories(m_dir / "Pictures");
    std::filesystem::copy_file(testDataDir() / "photos" / "astronaut.png", m_dir / "Pictures" / "me.png");
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    auto picker = openPicker(*camera);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->pictures().size(), 1u) << picker->isViewLoaded();
    ASSERT_TRUE(picker->pickItemAtIndex(0));
    auto editor = camera->imageEditorView();
    // A scale other than 1 means face analysis has finished and the editor has placed the picture.
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return editor->imageViewScale() != 1; }, kPatience));
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionEditor);
    advance(1);
    EXPECT_FALSE(m_nav->presentedViewController());
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    EXPECT_EQ(camera->faceDetectorImageView()->alpha(), 1);
    // The face crop fills the editor's width with its centre slightly below the middle.
    const CGRect face = ImageEditorView::analyseFaceRect(*editor->image(), editor->frame().size);
    const auto t = editor->imageView()->transform();
    const CGRect photo = editor->imageView()->frame();
    // t.a is the image view's scale, so this is the face's width on screen.
    EXPECT_NEAR(face.size.width * t.a, editor->frame().size.width, 0.5);
    EXPECT_NEAR(photo.origin.x + (face.origin.x + face.size.width / 2) * t.a, 160, 1);
    // The face's vertical centre must sit at the editor's midline plus face height × scale ×
    // kFaceLift.
    EXPECT_NEAR(photo.origin.y + (face.origin.y + face.size.height / 2) * t.a,
        editor->frame().size.height / 2 + face.size.height * t.a * StickerCameraViewController::kFaceLift, 1);

    EXPECT_TRUE(screenMatchesReference(reference("camera_import_editor.png")));

    UIApplication::sharedApplication().tapView(*camera->importOkButton());
    ASSERT_EQ(m_onwardScreens->count, 1);
    EXPECT_EQ(m_onwardScreens->photo->size().width, 240);
    auto rows = camera->historyHeadImageManager().findHistoryHeadImageModel();
    ASSERT_EQ(rows.size(), 1u);
    auto stored = camera->historyHeadImageManager().imageForHistoryHeadImageModel(rows[0]);
    EXPECT_EQ(stored->size().width, 480);
    EXPECT_EQ(stored->size().height, 640);
    EXPECT_EQ(clickCount("2220106"), 1);
    EXPECT_EQ(clickCount("10601"), 1);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "Pictures" / "ZEPA")) << "imports never go to the album";
}

// Large imports are scaled so the longest side is 1536 and then turned upright. For example, 3000
// by 2000 at a factor of 0.512 gives 1536 by 1024, and a 640 by 480 picture oriented Right becomes
// upright, 480 wide.
TEST_F(StickerCameraTests, ImportedLargePhotoIsScaledToFit1536ThenTurnedUpright) {
    auto big = StickerCameraViewController::preparedImport(*solidImage(3000, 2000));
    EXPECT_EQ(big->size().width, 1536);
    EXPECT_EQ(big->size().height, 1024);
    auto turned = StickerCameraViewController::preparedImport(
        *solidImage(640, 480, 0xff3366cc, 1, UIImageOrientation::Right));
    EXPECT_EQ(turned->size().width, 480);
    EXPECT_EQ(turned->imageOrientation(), UIImageOrientation::Up);
}

// A history photo is handed on with the mask type stored in its record, 2 here, even though the
// current mask index is 0. No new history record is added.
TEST_F(StickerCameraTests, HistoryPhotoGoesOnWithItsStoredMaskType) {
    SettingManager::sharedManager()->setHeadMaskLastIndex(0);
    {
        HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeSticker);
        ASSERT_TRUE(history.saveHistoryHeadImage(*solidImage(480, 640), 2));
    }
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    EXPECT_FALSE(camera->historyHeadImageButton()->isHidden());
    auto album = openHistory(*camera);
    ASSERT_TRUE(album);
    auto collection = album->headImageCollectionView();
    collection->layoutIfNeeded();
    // The album acts inside the selection callback and declines the selection itself, so the
    // hand-off has already happened when the call returns.
    EXPECT_FALSE(
        album->collectionViewShouldSelectItemAtIndexPath(*collection, NSIndexPath::indexPathForItem(0, 0)));
    ASSERT_EQ(m_onwardScreens->count, 1);
    EXPECT_EQ(m_onwardScreens->headMaskType, 2);
    advance(1);
    EXPECT_FALSE(m_nav->presentedViewController());
    EXPECT_EQ(clickCount("2220107"), 1);
    EXPECT_EQ(clickCount("10701"), 1);
    EXPECT_EQ(camera->historyHeadImageManager().findHistoryHeadImageModel().size(), 1u) << "no new record";
}

// When access is denied, an alert appears and the cover stays. Dismissing the alert pops the
// camera on a Normal entry, answers the wallet app once on a WalletApp entry, and does neither on
// a WeChat entry.
TEST_F(StickerCameraTests, PermissionDeniedFollowsTheEntryType) {
    struct Case {
        AppLoadType entry;
        bool pops;
        int walletAnswers;
    };
    for (const auto& c : std::vector<Case> {{AppLoadType::Normal, true, 0},
             {AppLoadType::WalletApp, false, 1}, {AppLoadType::WeChat, false, 0}}) {
        *m_walletCalls = 0;
        PXAppState::sharedAppState()->setAppLoadType(c.entry);
        AVCaptureDevice::setAuthorizationStatus(AVAuthorizationStatus::Denied);
        auto camera = open(StickerCameraViewController::kStickerMode);
        advance(StickerCameraViewController::kCameraStartDelay + 0.1);
        EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
        auto alert = visibleAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(camera->transtionView()->superview(), camera->view()) << "the cover stays";
        // Button index 0 is the one every entry type is tested with.
        alert->dismissWithClickedButtonIndex(0, true);
        advance(1);
        EXPECT_EQ(m_nav->topViewController() != camera, c.pops) << int(c.entry);
        EXPECT_EQ(*m_walletCalls, c.walletAnswers) << int(c.entry);
    }
}

// Reappearing must not add a second pair of application observers. Resigning stops the camera and
// puts the cover back. Becoming active restarts the camera, and the cover leaves after
// kResumeCoverDelay plus the hide animation.
TEST_F(StickerCameraTests, ApplicationObserversAreAddedOnceAndCoverTheCameraOnResign) {
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    // Coming back to the screen starts the camera again: still one observer pair.
    camera->cameraPreview()->stopCamera();
    camera->viewWillAppear(false);
    advance(1.5);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
    int stops = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    // The watcher is added after the camera's own observers, and it records whether the camera had
    // already stopped when it ran.
    auto watcher = center.addObserverForName(UIApplicationWillResignActiveNotification, nullptr,
        [&](const NSNotification&) { stops += camera->cameraPreview()->isCameraRunning() ? 0 : 1; });
    center.postNotificationName(UIApplicationWillResignActiveNotification);
    center.removeObserver(watcher);
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    EXPECT_EQ(camera->transtionView()->superview(), camera->view());
    EXPECT_EQ(stops, 1) << "one observer pair stopped the camera before ours ran";
    center.postNotificationName(UIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
    advance(StickerCameraViewController::kResumeCoverDelay + TransitionView::kHideDuration + 0.1);
    EXPECT_EQ(camera->transtionView()->superview(), nullptr);
}

// A stored index of 7 is out of range, so the current mask falls back to 0. Tapping cell 2 stores
// 2 and leaves only that cell selected.
TEST_F(StickerCameraTests, HeadMaskPickerStoresTheChoiceAndAStaleIndexFallsBackToTheFirst) {
    SettingManager::sharedManager()->setHeadMaskLastIndex(7);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    EXPECT_EQ(StickerCameraViewController::currentHeadMaskIndex(), 0);
    EXPECT_TRUE(camera->haedMarkImageView()->image());
    auto picker = camera->headMaskCollectionView();
    picker->layoutIfNeeded();
    auto cellAt = [&](int i) {
        return std::dynamic_pointer_cast<HeadMaskCollectionViewCell>(
            picker->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0)));
    };
    ASSERT_TRUE(cellAt(2));
    EXPECT_TRUE(cellAt(0)->headMaskButton()->isSelected());
    UIApplication::sharedApplication().tapView(*cellAt(2)->headMaskButton());
    EXPECT_EQ(SettingManager::sharedManager()->headMaskLastIndex(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cellAt(i)->headMaskButton()->isSelected(), i == 2);
    // The asset for the chosen mask must resolve by name.
    EXPECT_TRUE(UIImage::imageNamed("headMask_camera_03.png"));
}

// Opening in comic mode resets a stored comicEditTabBarMode of 3 to 0, shows the body drawing and
// hides the mask strip.
TEST_P(StickerCameraScreens, ComicModeShowsTheBodyAndHidesThePicker) {
    SettingManager::sharedManager()->setComicEditTabBarMode(3);
    auto camera = openRunning(StickerCameraViewController::kComicMode);
    EXPECT_EQ(SettingManager::sharedManager()->comicEditTabBarMode(), 0);
    EXPECT_FALSE(camera->comicBodyImageView()->isHidden());
    EXPECT_TRUE(camera->headMaskThumbnaiView()->isHidden());
    showFace(*camera);
    advance(0.5);
    EXPECT_TRUE(screenMatchesReference(reference("camera_comic.png")));
}

// The back action follows the current entry type. WeChat keeps the camera on screen, WalletApp
// answers the wallet app once, and Normal pops the camera and records its click.
TEST_F(StickerCameraTests, BackCountsAndPopsOnlyInAnOrdinaryRun) {
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WeChat);
    camera->actionBack();
    advance(1);
    EXPECT_EQ(m_nav->topViewController(), camera);
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::WalletApp);
    camera->actionBack();
    EXPECT_EQ(*m_walletCalls, 1);
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
    camera->actionBack();
    advance(1);
    EXPECT_NE(m_nav->topViewController(), camera);
    EXPECT_EQ(clickCount("222010101"), 1);
}

// With no camera, the shutter and switch buttons are hidden, the preview explains why, and import
// stays available.
TEST_P(StickerCameraScreens, WithoutACameraTheScreenSaysWhyAndImportStillWorks) {
    AVCaptureDevice::removeAllCameras();
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    EXPECT_TRUE(camera->takePictureButton()->isHidden());
    EXPECT_TRUE(camera->switchCamerasButton()->isHidden());
    EXPECT_FALSE(camera->importPhotoButton()->isHidden());
    auto why = camera->cameraPreview()->noPictureLabel();
    ASSERT_TRUE(why);
    EXPECT_EQ(why->text(), PXCameraPreview::kNoCameraText);
    EXPECT_FALSE(why->isHidden());
    EXPECT_TRUE(screenMatchesReference(reference("camera_no_camera.png")));
}

// A camera that is there but never gives a picture (a busy or broken device).
class SilentCamera final : public CameraFrameSource {
public:
    // Every request for a frame returns nothing, so the camera runs but no picture ever arrives.
    std::shared_ptr<const CVPixelBuffer> nextFrame() override { return nullptr; }
};

// The no-picture label stays hidden until kNoPictureDelay has passed after the start delay. It
// then shows kNoPictureText while the shutter stays visible.
TEST_P(StickerCameraScreens, ACameraThatGivesNoPictureSaysSoInsteadOfStayingBlack) {
    AVCaptureDevice::useFrameSource(std::make_shared<SilentCamera>());
    auto camera = open(StickerCameraViewController::kStickerMode);
    auto why = camera->cameraPreview()->noPictureLabel();
    ASSERT_TRUE(why);
    // Not while the first picture may still be on its way.
    EXPECT_TRUE(why->isHidden());
    advance(StickerCameraViewController::kCameraStartDelay + PXCameraPreview::kNoPictureDelay + 0.5);
    EXPECT_FALSE(why->isHidden());
    EXPECT_EQ(why->text(), PXCameraPreview::kNoPictureText);
    EXPECT_FALSE(camera->takePictureButton()->isHidden());
    EXPECT_TRUE(screenMatchesReference(reference("camera_no_picture.png")));
}

// Once a live frame is shown, the no-picture label stays hidden even after its delay has passed.
TEST_F(StickerCameraTests, ALivePictureLeavesNoNoPictureText) {
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    showFace(*camera);
    advance(PXCameraPreview::kNoPictureDelay + 1);
    auto preview = camera->cameraPreview();
    ASSERT_TRUE(preview->captureVideoPreviewLayer()->image());
    EXPECT_TRUE(preview->noPictureLabel()->isHidden());
}

// Alongside a whole PNG, a cut PNG and a text file named as a JPEG each get a cell titled
// kUnreadableCellText instead of an image. Tapping one shows an alert titled kUnreadableTitle, and
// the picker and the camera function stay as they were.
TEST_P(StickerCameraScreens, UnreadablePicturesShowAsSuchAndATapSaysWhy) {
    const auto pictures = m_dir / "Pictures";
    std::filesystem::create_directories(pictures);
    const auto photo = testDataDir() / "photos" / "astronaut.png";
    std::filesystem::copy_file(photo, pictures / "a-whole.png");
    {
        // The first kilobyte of a PNG, and a text with a picture's name.
        std::ifstream in(photo, std::ios::binary);
        // Only the first 1024 bytes of the PNG are copied, which leaves a file that starts like a
        // PNG but cannot be decoded.
        std::string head(1024, '\0');
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(pictures / "b-cut.png", std::ios::binary) << head;
        std::ofstream(pictures / "c-notes.jpg") << "not a picture at all\n";
    }
    // One time for all three: the album lists them by name then, whatever the clock's grain.
    const auto written = std::filesystem::last_write_time(pictures / "a-whole.png");
    for (const char* name : {"b-cut.png", "c-notes.jpg"})
        std::filesystem::last_write_time(pictures / name, written);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    auto picker = openPicker(*camera);
    ASSERT_TRUE(picker);
    const auto& cells = picker->cells();
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_TRUE(allCellsFilled(*picker));
    size_t unreadable = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Cells are matched to pictures by position, and the picker's list gives each cell's file.
        const bool whole = picker->pictures()[i].filename() == "a-whole.png";
        EXPECT_EQ(bool(cells[i]->imageForState(UIControlStateNormal)), whole) << picker->pictures()[i];
        if (whole) continue;
        ++unreadable;
        EXPECT_EQ(
            cells[i]->titleForState(UIControlStateNormal), UIImagePickerController::kUnreadableCellText);
    }
    EXPECT_EQ(unreadable, 2u);
    EXPECT_TRUE(screenMatchesReference(reference("photo_picker_unreadable.png")));

    // A tap on an unreadable cell says why nothing opens, and the picker stays.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (picker->pictures()[i].filename() == "a-whole.png") continue;
        UIApplication::sharedApplication().tapView(*cells[i]);
        // The tap starts a read, and the alert appears only after the picker has stopped picking.
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return !picker->isPicking(); }, kPatience));
        advance(0.5);
        std::shared_ptr<UIAlertView> alert;
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            if (!alert) alert = findView<UIAlertView>(window);
        ASSERT_TRUE(alert) << picker->pictures()[i];
        EXPECT_EQ(alert->title(), UIImagePickerController::kUnreadableTitle);
        // Index 1 gets the alert snapshot, since only one reference picture is kept for it.
        if (i == 1) {
            EXPECT_TRUE(screenMatchesReference(reference("photo_picker_unreadable_alert.png")));
        }
        alert->tapButtonAtIndex(0);
        advance(0.5);
        EXPECT_EQ(m_nav->presentedViewController(), picker);
        EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    }
    EXPECT_EQ(m_onwardScreens->count, 0);
}

// Opening the picker three times reads the same unreadable file three times, but its name must
// appear only once in everything written to stderr.
TEST_F(StickerCameraTests, AnUnreadablePictureIsLoggedOnceHoweverOftenThePickerOpens) {
    const auto pictures = m_dir / "Pictures";
    std::filesystem::create_directories(pictures);
    std::filesystem::copy_file(testDataDir() / "photos" / "astronaut.png", pictures / "a-whole.png");
    std::ofstream(pictures / "b-notes.jpg") << "not a picture at all\n";
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    testing::internal::CaptureStderr();
    for (int opening = 0; opening < 3; ++opening) {
        auto picker = openPicker(*camera);
        ASSERT_TRUE(picker);
        const auto& cells = picker->cells();
        ASSERT_EQ(cells.size(), 2u);
        ASSERT_TRUE(allCellsFilled(*picker));
        UIApplication::sharedApplication().tapView(*picker->cancelButton());
        advance(1);
        ASSERT_FALSE(m_nav->presentedViewController());
    }
    const std::string log = testing::internal::GetCapturedStderr();
    size_t said = 0;
    // Counts every occurrence of the file name in the captured log, each search starting one
    // character past the previous match.
    for (size_t at = log.find("b-notes.jpg"); at != std::string::npos; at = log.find("b-notes.jpg", at + 1))
        ++said;
    EXPECT_EQ(said, 1u) << log;
}

// A file camera that offers a back camera, a front camera or both with the same picture gives
// nothing to switch to, and the switch stays hidden. Two sources showing different pictures make
// the switch visible.
TEST_F(StickerCameraTests, TheSwitchShowsOnlyWhenThereIsAnotherCameraToSwitchTo) {
    struct Case {
        FileCameraOptions cameras;
        bool hidden;
    };
    // Frames from a file: a back camera, a front one, or both showing the same picture, as the
    // program sets them up. None has another camera to switch to.
    for (const auto& c : std::vector<Case> {{{.back = false, .front = true}, true},
             {{.back = true, .front = false}, true}, {{.back = true, .front = true}, true}}) {
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png", c.cameras));
        auto camera = openRunning(StickerCameraViewController::kStickerMode);
        // The shutter stays visible in every case; only the switch depends on the cameras.
        EXPECT_EQ(camera->switchCamerasButton()->isHidden(), c.hidden)
            << c.cameras.back << " back, " << c.cameras.front << " front";
        EXPECT_FALSE(camera->takePictureButton()->isHidden());
    }
    // Two cameras that see two scenes, as a phone's do.
    auto back = FileFrameSource::open(testDataDir() / "photos" / "astronaut.png");
    auto front = FileFrameSource::open(testDataDir() / "photos" / "chelsea.png");
    ASSERT_TRUE(back && front);
    // Each source supplies one of the two cameras, so each camera has its own scene.
    AVCaptureDevice::useFrameSources(*back, *front);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    EXPECT_FALSE(camera->switchCamerasButton()->isHidden());
}

// While the history sheet is up, the camera keeps running but neither searches for faces nor draws
// frames. Both resume after the sheet closes. Searches are rate-limited even when frames keep
// arriving.
TEST_F(StickerCameraTests, HistorySheetOverTheCameraStopsTheFaceSearchUntilItCloses) {
    // A scene that changes with every frame: the portrait and another photo in turn.
    std::filesystem::create_directories(m_dir / "frames");
    for (const char* name : {"astronaut.png", "chelsea.png"})
        std::filesystem::copy_file(testDataDir() / "photos" / name, m_dir / "frames" / name);
    // The camera reads frames from a folder, so it alternates between the two photos.
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_dir / "frames"));
    {
        HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeSticker);
        ASSERT_TRUE(history.saveHistoryHeadImage(*solidImage(480, 640), 2));
    }
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    auto preview = camera->cameraPreview();
    showFace(*camera);
    // An empty sync on the camera queue waits until the work already queued there has run, so the
    // counter is read when it is steady.
    preview->cameraQueue()->sync([] {});
    const uint64_t seen = preview->faceDetectionCount();
    advance(1);
    preview->cameraQueue()->sync([] {});
    // At most 1/kFaceDetectionInterval + 1 searches may happen in one second. For example, an
    // interval of 0.2 s allows 6.
    EXPECT_LE(
        preview->faceDetectionCount() - seen, uint64_t(1.0 / PXCameraPreview::kFaceDetectionInterval) + 1)
        << "at most five searches a second however many frames arrive";

    auto album = openHistory(*camera);
    ASSERT_TRUE(album);
    // A frame the session's own tick was making as the sheet came in ends first.
    ASSERT_TRUE(waitForWorkers());
    // Both counters are taken after the sheet is up and the workers are idle, so any later
    // increase would come from frames delivered under the sheet.
    const uint64_t covered = preview->faceDetectionCount();
    const uint64_t pictures = preview->captureVideoPreviewLayer()->shownFrameCount();
    // Every one of these frames reaches the preview, each a new picture.
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(preview->camCaptureManager()->session()->deliverFrame());
        preview->cameraQueue()->sync([] {});
        advance(0.2);
    }
    EXPECT_TRUE(preview->isCameraRunning()) << "the camera runs on under the sheet";
    EXPECT_EQ(preview->faceDetectionCount(), covered);
    EXPECT_EQ(preview->captureVideoPreviewLayer()->shownFrameCount(), pictures)
        << "no picture drawn for nobody";

    UIApplication::sharedApplication().tapView(*album->closeButton());
    advance(1);
    ASSERT_FALSE(m_nav->presentedViewController());
    EXPECT_TRUE(runClockUntil(
        *m_clock,
        [&] {
            return preview->faceDetectionCount() > covered
                && preview->captureVideoPreviewLayer()->shownFrameCount() > pictures;
        },
        kPatience))
        << "searched and drawn again once the sheet is gone";
}

// Mask index 1 is chosen before opening, so the snapshot shows that mask over the live picture
// once a face is seen.
TEST_F(StickerCameraTests, SnapshotOfTheCameraWithAHeadMask) {
    SettingManager::sharedManager()->setHeadMaskLastIndex(1);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    showFace(*camera);
    advance(0.5);
    EXPECT_TRUE(camera->cameraPreview()->captureVideoPreviewLayer()->image()) << "the live picture shows";
    EXPECT_TRUE(screenMatchesReference("camera_screen.png"));
}

// On a 480-high screen the mask strip starts inside the content view and the mode bar ends within
// the screen.
TEST_F(StickerCameraTests, ShortScreenLaysTheStripOverThePicture) {
    UIScreen::setMainScreenHeight(480);
    UIImage::setPrefersTallScreenVariants(false);
    auto camera = openRunning(StickerCameraViewController::kStickerMode);
    EXPECT_LT(camera->headMaskThumbnaiView()->frame().origin.y, camera->contentView()->frame().size.height);
    EXPECT_LE(CGRectGetMaxY(camera->cameraModeBarView()->frame()), 480);
    EXPECT_TRUE(screenMatchesReference("camera_screen_short.png"));
    // The tall height and tall image variants are put back after the check.
    UIScreen::setMainScreenHeight(568);
    UIImage::setPrefersTallScreenVariants(true);
}

/// Keeps every global-queue worker busy until released, as a busy machine does: work queued
/// meanwhile, of either priority, waits.
class BusyWorkers {
public:
    // Queues twice max(4, cores) tasks that block on the gate. For example, 8 cores give 16 tasks,
    // and a zero from hardware_concurrency still gives 8. Each task holds the gate by shared
    // pointer, so the gate outlives this object until every task returns.
    BusyWorkers() {
        // More than the pool's workers (at least four, one a core): every one is taken.
        const unsigned count = 2 * std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            DispatchQueue::global(QueuePriority::High)->async([gate = m_gate] { gate->wait(); });
    }
    // Leaving the scope always releases the workers, even when an assertion returns early.
    ~BusyWorkers() { release(); }
    BusyWorkers(const BusyWorkers&) = delete;
    BusyWorkers& operator=(const BusyWorkers&) = delete;

    void release() { m_gate->open(); }

private:
    // The flag is set under the mutex and waiters are woken after the lock is dropped. The
    // predicate wait also covers wake-ups that arrive before or without the notify.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool isOpen {false};
        void wait() {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return isOpen; });
        }
        void open() {
            {
                std::lock_guard lock(mutex);
                isOpen = true;
            }
            opened.notify_all();
        }
    };
    std::shared_ptr<Gate> m_gate {std::make_shared<Gate>()};
};

// The stop was sent to a worker: on a busy machine the camera ran on behind the editor until
// some worker was free, and then stopped whatever the camera was doing by that time.
TEST_F(StickerCameraTests, AHistoryPhotoStopsTheCameraAtOnceOnABusyMachine) {
    {
        // The history photo is a plain solid picture, so the comic filter finds no face in it.
        HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeComic);
        ASSERT_TRUE(
            history.saveHistoryHeadImage(*solidImage(480, 640), HistoryHeadImageManager::HeadMaskTypeComic));
    }
    auto camera = openRunning(StickerCameraViewController::kComicMode);
    auto album = openHistory(*camera);
    ASSERT_TRUE(album);
    auto collection = album->headImageCollectionView();
    collection->layoutIfNeeded();
    {
        // While every worker is blocked, selecting the photo must already have switched to the
        // editor and stopped the camera by the time the call returns.
        BusyWorkers busy;
        EXPECT_FALSE(album->collectionViewShouldSelectItemAtIndexPath(
            *collection, NSIndexPath::indexPathForItem(0, 0)));
        EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionEditor);
        EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    }
    // The plain photo gives no comic face: the person is told, and goes back to the camera.
    const auto told = [] {
        const auto text = ProgressHUD::isVisible() ? ProgressHUD::sharedView()->statusLabel()->text() : "";
        return text == "没有识别到人脸，请换一张照片试试" || text.starts_with("没有识别到人脸\n");
    };
    // The clock moves 0.02 s on each check, so timers advance while the HUD is awaited.
    ASSERT_TRUE(RunLoop::main().runUntil(
        [&] {
            m_clock->advance(0.02);
            return told();
        },
        kPatience));
    // The HUD has up to ten seconds of clock to dismiss itself.
    for (int i = 0; i < 10 && ProgressHUD::isVisible(); ++i)
        advance(1);
    ASSERT_FALSE(ProgressHUD::isVisible()) << "the message goes by itself";
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    // Going back to camera mode restarts the camera at once, and nothing was handed on.
    UIApplication::sharedApplication().tapView(*camera->goCameraModeButton());
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
    EXPECT_EQ(m_onwardScreens->count, 0);
}

// The comic filter held the screen on a worker, which could be the last to let go of it. The
// check is the kit's: a screen let go on a worker ends the program, failing the whole run.
TEST_F(StickerCameraTests, LeavingWhileTheShutterPhotoIsFilteredLetsTheScreenGoOnTheMainThread) {
    // A plain wall: the filter finds no face, and no later screen or timer holds the camera.
    const auto png = UIImagePNGRepresentation(*solidImage(480, 640));
    std::ofstream(m_dir / "wall.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_dir / "wall.png"));
    auto camera = openRunning(StickerCameraViewController::kComicMode);
    // The watcher reports when the camera's view is destroyed.
    auto died = DeathWatchView::watch(*camera->view());
    MainQueueRunsFirst mainFirst;
    {
        BusyWorkers busy;
        UIApplication::sharedApplication().tapView(*camera->takePictureButton());
        // The still has come once the camera stops; its filter waits for a worker.
        ASSERT_TRUE(
            mainFirst.runUntil([&] { return !camera->cameraPreview()->isCameraRunning(); }, kPatience));
        // The camera is popped and the test drops its own reference while the filter is still
        // queued, so the test holds nothing that keeps the screen alive.
        m_nav->popViewControllerAnimated(false);
        RunLoop::main().runUntilIdle();
        camera.reset();
    }
    // After the workers are released, the view must be destroyed within kPatience, with
    // MainQueueRunsFirst running the main queue.
    ASSERT_TRUE(mainFirst.runUntil([&] { return died->died.load(); }, kPatience));
}
} // namespace
