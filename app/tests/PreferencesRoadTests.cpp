#include "Utilities/SettingManager.h"
#include "app/HomeAdvertButton.h"
#include "app/HomeBlockButton.h"
#include "app/tests/AppTestFixture.h"
#include "content/AdShowView.h"
#include "content/AdWebViewController.h"
#include "content/PXAdSystem.h"
#include "creation/AVCamCaptureManager.h"
#include "creation/PXCameraPreview.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coredata/CoreDataStack.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/AVCaptureSession.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UISwitch.h"
#include "kit/uikit/UITableView.h"
#include "services/SettingViewController.h"
#include "services/SwitchCell.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

const std::filesystem::path kArchives = ZEPA_CONTENT_ARCHIVES_DIR;
constexpr double kRoadPatience = 60;

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pngOfColour(uint8_t red) {
    std::vector<uint8_t> argb;
    for (int i = 0; i < 16; ++i)
        argb.insert(argb.end(), {0xFF, red, 0x40, 0x40});
    auto png
        = UIImagePNGRepresentation(*UIImage::imageWithCGImage(CGImage::createWithARGB(argb.data(), 4, 4)));
    return std::string(png.begin(), png.end());
}

/// A person's road through the program: its launches, the home screen's ad tile, the ad page,
/// the settings and the camera, over a content server on this machine.
class PreferencesRoadTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        ASSERT_TRUE(m_server.start());
        CoreDataStack::cleanUp();
        PhotoAlbum::setPicturesFolder(m_pictures.path());
        ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
        m_online = true;
    }
    void TearDown() override {
        m_delegate.reset();
        m_server.stop();
        RunLoop::main().runUntilIdle();
        StickerCameraViewController::setStickerLoadingFactory({});
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        PXAdSystem::setSystem(nullptr);
        CoreDataStack::cleanUp();
        AppTestFixture::TearDown();
    }

    /// Quits the running program and starts it again on the same home: only what reached the
    /// files survives.
    std::shared_ptr<AppDelegate> relaunch() {
        m_delegate.reset();
        UIApplication::sharedApplication().resetForTesting();
        RunLoop::main().runUntilIdle();
        HomeViewController::resetForTesting();
        HomeViewController::setNetworkCheck([this] { return m_online; });
        PXPushAndUpdateController::resetForTesting();
        PXAdSystem::setSystem(nullptr);
        CoreDataStack::cleanUp();
        NSUserDefaults::resetStandardUserDefaults();
        AppSettings::reload();
        AppSettings::setOverride(PXPushAndUpdateRequest::kServerBaseUrlKey, Value(m_pushServer.baseUrl()));
        m_delegate = launch();
        advance(2);
        // A second run may open with the partner apps' promotion; a person closes it.
        if (auto promotion = home(*m_delegate)->promotionAlert()) {
            promotion->dismiss();
            advance(1);
        }
        return m_delegate;
    }

    std::shared_ptr<SwitchCell> autoSaveRow(SettingViewController& settings) {
        auto path = settings.indexPathOfType(SettingViewController::kRowAutoSave);
        if (!path) return nullptr;
        return std::dynamic_pointer_cast<SwitchCell>(settings.tableView()->cellForRowAtIndexPath(*path));
    }

    std::shared_ptr<SettingViewController> openSettings() {
        auto& app = UIApplication::sharedApplication();
        app.tapView(*home(*m_delegate)->settingButton());
        advance(1);
        return std::dynamic_pointer_cast<SettingViewController>(
            m_delegate->navigationController()->topViewController());
    }

    FixtureServer m_server;
    TempDir m_pictures;
    std::shared_ptr<AppDelegate> m_delegate;
};

TEST_F(PreferencesRoadTests, AfterTheCampaignPackTheAutoSaveSwitchStaysOffAcrossALaunch) {
    ScopedReachability online(ReachabilityStatus::ViaWiFi);
    // The campaign as the ad server offers it: no "appid" and no "type" in its record.
    m_server.addRoute("/page.html",
        FixtureResponse::text("<html><head><title>夏日活动</title></head><body>拍一张</body></html>", 200,
            "text/html; charset=utf-8"));
    m_server.addRoute("/tile.png", FixtureResponse::text(pngOfColour(0xC0), 200, "image/png"));
    m_server.addRanged("/activity/301.zip", readAll(kArchives / "activity_301.zip"));
    m_server.addRoute(PXAdSystem::kAdDocumentPath,
        FixtureResponse::json(
            R"({"index": {"info": [{"id": "301", "weight": 1, "title": "夏日活动", "linkurl": ")"
            + m_server.url("page.html") + R"(", "imgurl": ")" + m_server.url("tile.png")
            + R"(", "function": [{"text": "参加活动", "type": "4"}], "material_package": ")"
            + m_server.url("activity/301.zip") + R"("}]}})"));
    setWelcomeVersion("1.2.0");
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(m_server.baseUrl()), PXAdSystem::kAdHostKey);
    defaults->setBool(true, "AutoSaveCameraPhoto"); // the user had it on
    ASSERT_TRUE(defaults->synchronize());
    m_delegate = launch();
    advance(2);
    auto screen = home(*m_delegate);
    auto nav = m_delegate->navigationController();
    auto& app = UIApplication::sharedApplication();

    // The home tile shows the campaign; the ad page opens on it.
    auto tile = screen->adButton()->adShowView();
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return tile->adInfo().get("id") == Value("301"); }, kRoadPatience));
    app.tapView(*screen->adButton());
    advance(1);
    auto browser = std::dynamic_pointer_cast<AdWebViewController>(nav->presentedViewController());
    ASSERT_TRUE(browser);
    app.tapView(*browser->joinBtn());
    advance(1);
    ASSERT_EQ(browser->activityView()->subviews().size(), 1u);
    app.tapView(*browser->activityView()->subviews()[0]);
    // The pack comes down and the sticker camera opens over the home screen.
    ASSERT_TRUE(runClockUntil(
        *m_clock,
        [&] {
            return std::dynamic_pointer_cast<StickerCameraViewController>(nav->topViewController())
                != nullptr;
        },
        kRoadPatience));
    advance(1);
    EXPECT_FALSE(nav->presentedViewController());
    nav->popViewControllerAnimated(false);
    advance(1);

    // Auto-save goes off in the settings.
    auto settings = openSettings();
    ASSERT_TRUE(settings);
    auto row = autoSaveRow(*settings);
    ASSERT_TRUE(row);
    ASSERT_TRUE(row->theSwitch()->isOn());
    app.tapView(*row->theSwitch());
    advance(1);
    EXPECT_FALSE(row->theSwitch()->isOn());
    nav->popViewControllerAnimated(false);
    advance(1);

    // The next launch remembers it.
    relaunch();
    EXPECT_FALSE(SettingManager::sharedManager()->autoSaveCameraPhoto());
    settings = openSettings();
    ASSERT_TRUE(settings);
    row = autoSaveRow(*settings);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->theSwitch()->isOn());
    m_delegate->navigationController()->popViewControllerAnimated(false);
    advance(1);

    // The next photo stays out of the album. (The sticker screens after the shutter are not
    // part of this road.)
    int handedOn = 0;
    StickerCameraViewController::setStickerLoadingFactory([&handedOn](std::shared_ptr<UIImage>, int) {
        ++handedOn;
        return std::make_shared<UIViewController>("Loading");
    });
    app.tapView(*home(*m_delegate)->stickerCameraButton());
    advance(StickerCameraViewController::kCameraStartDelay + 1);
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(
        m_delegate->navigationController()->topViewController());
    ASSERT_TRUE(camera);
    ASSERT_TRUE(camera->cameraPreview()->camCaptureManager()->session()->deliverFrame());
    advance(1);
    app.tapView(*camera->takePictureButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return handedOn > 0; }, kRoadPatience));
    // The album is written off the main queue: a write that was asked for is done once the
    // workers are.
    settleWorkers();
    EXPECT_TRUE(PhotoAlbum::pictures().empty());
}

} // namespace
