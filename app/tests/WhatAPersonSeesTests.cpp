// What a person meets on the screens of the running program: a picture picked from the album is
// decoded away from the window, the wheel over the camera, the empty comic page of the album and
// the feedback form's one rule for empty text.
#include "tests/support/PictureWorkByThread.h"

#include "app/HomeBlockButton.h"
#include "app/tests/AppTestFixture.h"
#include "creation/CameraFocusView.h"
#include "creation/ImageEditorView.h"
#include "creation/PXCameraPreview.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UITextView.h"
#include "services/FeedbackViewController.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXAlertView.h"

#include <fstream>

namespace {

constexpr double kDecodePatience = 60;
// A picture from a camera: large enough that decoding it held the window.
constexpr int kBigPhotoWidth = 2400, kBigPhotoHeight = 1800;

void writeBlankPicture(const std::filesystem::path& path, int width, int height) {
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(width, height), true, 1);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    const auto png = UIImagePNGRepresentation(*picture);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

class WhatAPersonSees : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        std::filesystem::create_directories(m_home / "Pictures");
        Value settings = Value::dict();
        settings["PicturesFolder"] = Value((m_home / "Pictures").string());
        settings["CameraFrameSource"] = Value((testDataDir() / "photos" / "astronaut.png").string());
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
    }
    void TearDown() override {
        ProgressHUD::dismiss();
        advance(1);
        m_delegate.reset();
        AVCaptureDevice::removeAllCameras();
        PhotoAlbum::setPicturesFolder({});
        AppTestFixture::TearDown();
    }

    void start() {
        launchProgram(UIScreen::mainScreen().bounds().size.height);
        advance(3); // the launch cover goes
        m_delegate = AppDelegate::shared();
        ASSERT_TRUE(m_delegate);
    }
    std::shared_ptr<UINavigationController> nav() const { return m_delegate->navigationController(); }
    /// 表情相机 from the home screen, its camera running.
    std::shared_ptr<StickerCameraViewController> openCamera() {
        UIApplication::sharedApplication().tapView(*home(*m_delegate)->stickerCameraButton());
        advance(3);
        return std::dynamic_pointer_cast<StickerCameraViewController>(nav()->topViewController());
    }
    /// The camera's album, its thumbnails shown.
    std::shared_ptr<UIImagePickerController> openPicker(StickerCameraViewController& camera) {
        UIApplication::sharedApplication().tapView(*camera.importPhotoButton());
        advance(1);
        auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav()->presentedViewController());
        if (!picker || picker->cells().empty()) return nullptr;
        const auto cell = picker->cells().front();
        if (!runClockUntil(*m_clock, [&] { return cell->imageForState(UIControlStateNormal) != nullptr; }))
            return nullptr;
        return picker;
    }
    /// A camera's picture in the pictures folder, the program started, and its camera's album
    /// open with the picture's thumbnail.
    void openAlbumOnABigPicture(std::shared_ptr<StickerCameraViewController>& camera,
        std::shared_ptr<UIImagePickerController>& picker) {
        writeBlankPicture(m_home / "Pictures" / "big.png", kBigPhotoWidth, kBigPhotoHeight);
        ASSERT_NO_FATAL_FAILURE(start());
        camera = openCamera();
        ASSERT_TRUE(camera);
        picker = openPicker(*camera);
        ASSERT_TRUE(picker);
    }

    std::shared_ptr<AppDelegate> m_delegate;
};

using WhatAPersonSeesOnBothPhones = OnBothScreens<WhatAPersonSees>;

} // namespace

// A tap on a large picture of the album leaves the window free: the picture is decoded on a
// worker while the album shows that it works, then the face editor opens with it.
TEST_P(WhatAPersonSeesOnBothPhones, APickedPictureIsDecodedOffTheWindowWhileTheAlbumWorks) {
    std::shared_ptr<StickerCameraViewController> camera;
    std::shared_ptr<UIImagePickerController> picker;
    ASSERT_NO_FATAL_FAILURE(openAlbumOnABigPicture(camera, picker));

    PictureWorkByThread seen(int64_t(kBigPhotoWidth) * kBigPhotoHeight);
    UIApplication::sharedApplication().tapView(*picker->cells().front());
    EXPECT_EQ(seen.onMain(), 0) << "the tap decoded the picture on the main thread";
    EXPECT_TRUE(picker->isPicking());
    EXPECT_FALSE(picker->workingView()->isHidden());
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    ASSERT_TRUE(waitForWorkers());
    EXPECT_TRUE(screenMatchesReference(reference("photo_picker_working.png")));

    auto editor = camera->imageEditorView();
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return editor->image() && !nav()->presentedViewController(); }, kDecodePatience));
    seen.stop();
    EXPECT_EQ(seen.onMain(), 0);
    EXPECT_GE(seen.onWorkers(), 1);
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionEditor);
    EXPECT_FALSE(picker->isPicking());
}

// Leaving the album while its picture is decoded: the picture is dropped when it comes, the
// camera stays as it was, and nothing of the album is let go on the worker.
TEST_F(WhatAPersonSees, LeavingTheAlbumWhileAPictureIsDecodedDropsIt) {
    std::shared_ptr<StickerCameraViewController> camera;
    std::shared_ptr<UIImagePickerController> picker;
    ASSERT_NO_FATAL_FAILURE(openAlbumOnABigPicture(camera, picker));
    std::weak_ptr<UIImagePickerController> album = picker;
    auto& app = UIApplication::sharedApplication();
    app.tapView(*picker->cells().front());
    app.tapView(*picker->cancelButton());
    picker.reset();
    ASSERT_TRUE(waitForWorkers());
    advance(1);
    EXPECT_FALSE(nav()->presentedViewController());
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    EXPECT_FALSE(camera->imageEditorView()->image());
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
    // The camera screen goes too: the album with it, on the main thread.
    nav()->popViewControllerAnimated(false);
    camera.reset();
    advance(1);
    EXPECT_TRUE(album.expired());
}

// The wheel does nothing over the camera picture, so it shows no focus square there; a tap does.
TEST_F(WhatAPersonSees, TheWheelOverTheCameraShowsNoFocusSquare) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto camera = openCamera();
    ASSERT_TRUE(camera);
    auto preview = camera->cameraPreview();
    auto focus = preview->cameraFocusView();
    const CGRect frame = preview->convertRectToView(preview->bounds(), nullptr);
    const CGPoint centre = CGPointMake(CGRectGetMidX(frame), CGRectGetMidY(frame));
    for (int notches : {1, -1, 3}) {
        WheelGestures::wheel(centre, notches);
        advance(0.5);
        EXPECT_TRUE(focus->isHide()) << notches;
        EXPECT_EQ(focus->cameraTargetView()->alpha(), 0) << notches;
    }
    UIApplication::sharedApplication().tap(centre);
    advance(0.5);
    EXPECT_FALSE(focus->isHide());
    EXPECT_EQ(focus->cameraTargetView()->alpha(), 1);
    advance(2);
}

// 相册 with nothing saved: each page says what it holds none of.
TEST_P(WhatAPersonSeesOnBothPhones, TheEmptyComicPageOfTheAlbumSpeaksOfComics) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto& app = UIApplication::sharedApplication();
    app.tapView(*home(*m_delegate)->albumButton());
    advance(1);
    auto album = std::dynamic_pointer_cast<StickerAlbumController>(nav()->topViewController());
    ASSERT_TRUE(album);
    auto tips = album->stickerAlbumIsNullTipsImageView();
    EXPECT_FALSE(tips->isHidden());
    EXPECT_EQ(tips->image(), UIImage::imageNamed("img_album_empty"));
    app.tapView(*album->comicButton());
    advance(1);
    EXPECT_FALSE(tips->isHidden());
    EXPECT_EQ(tips->image(), UIImage::imageNamed("img_album_empty_comic"));
    EXPECT_TRUE(screenMatchesReference(reference("album_empty_comics.png")));
    app.tapView(*album->stickerButton());
    advance(1);
    EXPECT_EQ(tips->image(), UIImage::imageNamed("img_album_empty"));
}

// Feedback of only blanks is empty for 发送 and for 返回 alike: 发送 refuses it, 返回 leaves
// without asking; real text is asked about before it is dropped.
TEST_F(WhatAPersonSees, FeedbackOfOnlyBlanksIsEmptyForSendAndForBack) {
    ASSERT_NO_FATAL_FAILURE(start());
    auto& app = UIApplication::sharedApplication();
    struct Case {
        const char* typed;
        bool asksOnBack;
    };
    for (const Case& c : {Case {"   ", false}, Case {" \n\u3000", false}, Case {" 好 ", true}}) {
        SCOPED_TRACE(c.typed);
        auto feedback = openFeedback(*m_delegate);
        ASSERT_TRUE(feedback);
        app.tapView(*feedback->contentTextView());
        app.insertText(c.typed);
        advance(0.5);
        ASSERT_EQ(feedback->contentTextView()->text(), c.typed);

        app.tapView(*feedback->sendButton());
        advance(0.5);
        auto refused = firstVisibleView<PXAlertView>();
        EXPECT_EQ(refused != nullptr, !c.asksOnBack) << "发送";
        if (refused) refused->dismiss();
        ProgressHUD::dismiss();
        advance(1);

        feedback->back();
        advance(0.5);
        auto asked = firstVisibleView<PXAlertView>();
        EXPECT_EQ(asked != nullptr, c.asksOnBack) << "返回";
        if (asked) {
            asked->dismiss();
            advance(1);
            nav()->popViewControllerAnimated(false);
        }
        advance(1);
        EXPECT_NE(nav()->topViewController(), feedback);
        nav()->popToRootViewControllerAnimated(false);
        advance(1);
    }
}

INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(WhatAPersonSeesOnBothPhones);
