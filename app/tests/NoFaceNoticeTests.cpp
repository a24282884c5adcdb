// A photo without a face, imported in either mode: the editor says so, and the notice goes by
// itself without holding the screen. The photo stays where the editor put it, a drag meanwhile
// moves it and ✓ meanwhile goes on with it.
#include "app/tests/ComicRoad.h"

#include "creation/HistoryHeadImageManager.h"
#include "creation/ImageEditorView.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerLoadingViewController.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

constexpr double kFaceSearchPatience = 120; // real seconds: the face models load on first use
constexpr const char* kNoFaceNotice = "没有识别到人脸\n使用人脸特征明显的图片，\n效果会更好哦~";

class NoFaceNoticeTests : public ComicRoadTest {
protected:
    /// The home screen's camera of `mode`, then the album's cat photo in its editor, the notice
    /// up; null when the road stops.
    std::shared_ptr<StickerCameraViewController> importTheCat(int mode) {
        std::filesystem::create_directories(m_home / "Pictures");
        std::filesystem::copy_file(testDataDir() / "photos" / "chelsea.png", m_home / "Pictures" / "cat.png",
            std::filesystem::copy_options::overwrite_existing);
        m_delegate = launch();
        advance(2);
        auto& app = UIApplication::sharedApplication();
        auto homeScreen = home(*m_delegate);
        app.tapView(mode == StickerCameraViewController::kStickerMode ? *homeScreen->stickerCameraButton()
                                                                      : *homeScreen->comicCameraButton());
        advance(3);
        auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav()->topViewController());
        if (!camera) return nullptr;
        app.tapView(*camera->importPhotoButton());
        advance(1);
        auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav()->presentedViewController());
        if (!picker || !picker->pickItemAtIndex(0)) return nullptr;
        if (!runClockUntil(
                *m_clock, [] { return hudText() == kNoFaceNotice; }, kFaceSearchPatience))
            return nullptr;
        advance(0.5); // the album has gone and the notice shows whole
        return camera;
    }
};

struct PhotoPlacement {
    CGPoint center;
    CGAffineTransform transform;
};

PhotoPlacement placementOf(const ImageEditorView& editor) {
    return {editor.imageView()->center(), editor.imageView()->transform()};
}

void expectSamePlacement(const PhotoPlacement& a, const PhotoPlacement& b) {
    EXPECT_DOUBLE_EQ(a.center.x, b.center.x);
    EXPECT_DOUBLE_EQ(a.center.y, b.center.y);
    EXPECT_DOUBLE_EQ(a.transform.a, b.transform.a);
    EXPECT_DOUBLE_EQ(a.transform.d, b.transform.d);
}

} // namespace

TEST_F(NoFaceNoticeTests, ThePhotoStaysWhereTheEditorPutItWhileTheNoticeComesAndGoes) {
    auto camera = importTheCat(StickerCameraViewController::kStickerMode);
    ASSERT_TRUE(camera);
    auto editor = camera->imageEditorView();
    const PhotoPlacement shown = placementOf(*editor);
    for (int i = 0; i < 10 && ProgressHUD::isVisible(); ++i)
        advance(1);
    ASSERT_FALSE(ProgressHUD::isVisible()) << "the notice goes by itself";
    expectSamePlacement(placementOf(*editor), shown);
}

TEST_F(NoFaceNoticeTests, ADragAndConfirmWhileTheNoticeShowsReachTheEditor) {
    for (const int mode :
        {StickerCameraViewController::kStickerMode, StickerCameraViewController::kComicMode}) {
        SCOPED_TRACE(mode == StickerCameraViewController::kStickerMode ? "sticker" : "comic");
        TearDown();
        SetUp();
        auto camera = importTheCat(mode);
        ASSERT_TRUE(camera);
        auto editor = camera->imageEditorView();
        auto& app = UIApplication::sharedApplication();

        // A small drag: the photo follows it (well within where it may go).
        const double before = editor->imageView()->frame().origin.x;
        const CGPoint from = editor->convertPointToView(CGPointMake(160, 150), nullptr);
        app.drag(from, CGPointMake(from.x + 12, from.y), 4);
        advance(0.5);
        ASSERT_EQ(hudText(), kNoFaceNotice) << "the notice still shows";
        EXPECT_NEAR(editor->imageView()->frame().origin.x, before + 12, 0.5) << "the drag was lost";

        // ✓ goes on with the photo as the person framed it.
        app.tapView(*camera->importOkButton());
        if (mode == StickerCameraViewController::kStickerMode) {
            advance(1);
            EXPECT_TRUE(std::dynamic_pointer_cast<StickerLoadingViewController>(nav()->topViewController()))
                << "no loading screen came";
        } else {
            // The comic road keeps the framed photo, then searches it for a face.
            EXPECT_EQ(hudText(), "努力分析人脸中");
            ASSERT_TRUE(runClockUntil(
                *m_clock, [] { return !ProgressHUD::isVisible() || hudText() == kNoFaceNotice; },
                kFaceSearchPatience));
            HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeComic);
            EXPECT_EQ(history.findHistoryHeadImageModel().size(), 1u);
        }
        advance(8);
    }
}
