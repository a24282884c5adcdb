// Screens as a person meets them from the program's own launch: the maker's packet strip, an
// alert that a request from another app closes, the settings list's background and a pushed
// one-line message.
#include "kit/uikit/NSIndexPath.h"

#include "app/HomeBlockButton.h"
#include "app/tests/AppTestFixture.h"

#include "creation/AVCamCaptureManager.h"
#include "creation/PXCameraPreview.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerPackageCollectionViewCell.h"
#include "creation/StickerMakerViewController.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureSession.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITableView.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "tests/support/SnapshotReference.h"
#include "ui/PXAlertView.h"
#include "ui/PXPopupView.h"

namespace {

// Real seconds to wait for work on other threads (the face models load on first use and the
// engine renders the stickers).
constexpr double kLooksPatience = 120;

class ScreenLooksTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        NSBundle::setMainBundlePath(testBundleDir());
        setWelcomeVersion("1.2.0");
    }
    void TearDown() override {
        PXPopupView::dismiss();
        ProgressHUD::dismiss();
        advance(1);
        // The engine's workers finish the stickers in hand after their screens went; they read
        // the test clock, so the next test must not start under them.
        if (auto manager = m_makerManager.lock()) manager->clearManager();
        if (m_delegate) {
            // Home again: the sticker screens go, and their manager once its workers are done.
            nav()->popToRootViewControllerAnimated(false);
            advance(1);
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return m_makerManager.expired(); }, kLooksPatience));
        }
        m_delegate.reset();
        AVCaptureDevice::removeAllCameras();
        NSBundle::setMainBundlePath({});
        AppTestFixture::TearDown();
    }

    std::shared_ptr<UINavigationController> nav() const { return m_delegate->navigationController(); }

    /// 表情相机 from the home screen, a photo of the test portrait, and the maker it opens.
    std::shared_ptr<StickerMakerViewController> openMaker() {
        auto& app = UIApplication::sharedApplication();
        if (!AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png")) return nullptr;
        m_delegate = launch();
        advance(2);
        app.tapView(*home(*m_delegate)->stickerCameraButton());
        advance(StickerCameraViewController::kCameraStartDelay + 1);
        auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav()->topViewController());
        if (!camera || !camera->cameraPreview()->camCaptureManager()->session()->deliverFrame())
            return nullptr;
        if (!runClockUntil(
                *m_clock, [&] { return camera->faceDetectorImageView()->alpha() == 1; }, kLooksPatience))
            return nullptr;
        app.tapView(*camera->takePictureButton());
        std::shared_ptr<StickerMakerViewController> maker;
        runClockUntil(
            *m_clock,
            [&] {
                maker = std::dynamic_pointer_cast<StickerMakerViewController>(nav()->topViewController());
                return maker != nullptr;
            },
            kLooksPatience);
        if (maker) m_makerManager = maker->stickerMakerManager();
        advance(1);
        return maker;
    }
    static std::shared_ptr<StickerMakerPackageCollectionViewCell> stripCell(
        const StickerMakerViewController& maker, int item) {
        return std::dynamic_pointer_cast<StickerMakerPackageCollectionViewCell>(
            maker.stickerPackageCollectionView()->cellForItemAtIndexPath(
                NSIndexPath::indexPathForItem(item, 0)));
    }

    std::shared_ptr<AppDelegate> m_delegate;
    std::weak_ptr<StickerMakerManager> m_makerManager;
};

} // namespace

TEST_F(ScreenLooksTests, TheMakersSelectedPacketShowsItsLargerIconWithoutItsName) {
    auto maker = openMaker();
    ASSERT_TRUE(maker) << "no maker screen";
    auto first = stripCell(*maker, 0);
    auto second = stripCell(*maker, 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->titleLabel()->alpha(), 0);
    EXPECT_EQ(first->imageView()->frame(), CGRectMake(-7, 13, 70, 70));
    EXPECT_EQ(second->titleLabel()->alpha(), 1);
    EXPECT_FALSE(maker->pageTipImageView()->isHidden()) << "the grid was never dragged";

    UIApplication::sharedApplication().tapView(*second);
    advance(1);
    EXPECT_EQ(second->titleLabel()->alpha(), 0);
    EXPECT_EQ(second->imageView()->frame(), CGRectMake(-7, 13, 70, 70));
    EXPECT_EQ(first->titleLabel()->alpha(), 1);
    EXPECT_EQ(first->imageView()->frame(), StickerMakerPackageCollectionViewCell::kNormalIconFrame);
}

TEST_F(ScreenLooksTests, AnAlertOpenWhenARequestArrivesGoesAtOnce) {
    m_delegate = launch();
    advance(1);
    auto alert = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<PXAlertView>(
        std::string("提示"), std::string("还在这里"), {}, "好");
    alert->show();
    advance(1);
    ASSERT_TRUE(alert->isOnScreen());

    ASSERT_TRUE(UIApplication::sharedApplication().handleIncomingURL("wx0123456789abcdef://req/getmessage"));
    RunLoop::main().runUntilIdle();
    // No time has passed: the alert does not fade over the request's screen.
    EXPECT_FALSE(alert->isOnScreen());
    EXPECT_EQ(alert->alertWindow(), nullptr);
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        EXPECT_FALSE(alert->isDescendantOfView(window.get()));
    advance(1);
    EXPECT_FALSE(alert->isOnScreen());
}

TEST_F(ScreenLooksTests, SettingsDrawsItsPatternUnderTheTable) {
    m_delegate = launch();
    advance(2);
    UIApplication::sharedApplication().tapView(*home(*m_delegate)->settingButton());
    advance(1);
    auto settings = std::dynamic_pointer_cast<SettingViewController>(nav()->topViewController());
    ASSERT_TRUE(settings);
    auto screen = ViewRenderer::renderScreen(1);
    ASSERT_TRUE(screen);
    const int height = screen->cgImage()->height();
    // Under the last rows the pattern shows, not the flat colour behind it.
    EXPECT_GT(pixelsOtherThan(*screen, 0xf6f4f0, height - 40, height), 20);
}

TEST_F(ScreenLooksTests, APushedOneLineMessageIsNumberedAndKeepsTheSubtitlesRoom) {
    m_pushServer.addRoute("/push/rediv.json",
        FixtureResponse::json(
            R"({"pushdata":[{"id":5,"title":"新表情","content":"快来看","button":["知道了"]}]})"));
    NSUserDefaults::standardUserDefaults()->setInteger(1, "AppRunNumber"); // not the first boot
    m_delegate = launch();
    advance(2);
    ASSERT_EQ(pushChecks(), 1u);
    advance(0.5);
    auto alert = PXPushAndUpdateController::shareController().alertOnScreen();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message(), "1. 快来看");
    auto subtitle = alert->containerView()->viewWithTag(PXPushAlertView::kSubtitleTag);
    ASSERT_TRUE(subtitle);
    EXPECT_DOUBLE_EQ(subtitle->frame().origin.y, alert->titleLabel()->frame().origin.y + 25);
    const auto& message = alert->messageLabel();
    const CGRect shown = message->convertRectToView(message->bounds(), alert->containerView().get());
    EXPECT_GE(shown.origin.y, CGRectGetMaxY(subtitle->frame())) << "the empty line keeps its room";
    alert->dismissWithClickedButtonIndex(0, false);
}
