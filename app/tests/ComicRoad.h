#pragma once
// The comic road from the program's own launch: the bundle and an album of the test's own, the
// home screen's 漫画相机, and what the road ends on.
#include "app/AppDelegate.h"
#include "app/HomeBlockButton.h"
#include "app/tests/AppTestFixture.h"
#include "comic/ComicMakerViewController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <memory>

class ComicRoadTest : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        NSBundle::setMainBundlePath(testBundleDir());
        PhotoAlbum::setPicturesFolder(m_home / "Pictures");
        setWelcomeVersion("1.2.0");
    }
    void TearDown() override {
        ProgressHUD::dismiss();
        advance(1);
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        NSBundle::setMainBundlePath({});
        m_delegate.reset(); // a camera screen watches for pictures while it lives
        AppTestFixture::TearDown();
    }

    /// Launches the app and opens the comic camera from the home screen, its camera running.
    std::shared_ptr<StickerCameraViewController> openComicCamera(const std::function<void()>& launched = {}) {
        m_delegate = launch();
        advance(2);
        if (launched) launched();
        UIApplication::sharedApplication().tapView(*home(*m_delegate)->comicCameraButton());
        advance(3);
        return std::dynamic_pointer_cast<StickerCameraViewController>(nav()->topViewController());
    }
    std::shared_ptr<UINavigationController> nav() const { return m_delegate->navigationController(); }
    std::shared_ptr<ComicMakerViewController> maker() const {
        return std::dynamic_pointer_cast<ComicMakerViewController>(nav()->topViewController());
    }

    std::shared_ptr<AppDelegate> m_delegate;
};
