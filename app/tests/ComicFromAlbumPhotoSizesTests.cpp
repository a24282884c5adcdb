// Photos of the sizes people's albums hold, through the comic road from the album: the editor
// frames the face, and ✓ brings the comic maker wherever the editor found one. How far the
// framed face sits from the middle of the guide depends on the photo's size.
#include "app/tests/AppTestFixture.h"

#include "app/HomeBlockButton.h"
#include "comic/ComicMakerViewController.h"
#include "comic/ComicManager.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>

namespace {

// Real seconds to wait for work on other threads (the face models load on first use).
constexpr double kAlbumPatience = 120;
constexpr const char* kEditorNoFace = "没有识别到人脸\n使用人脸特征明显的图片，\n效果会更好哦~";

struct AlbumPhoto {
    const char* portrait; // in tests/data/photos
    int width, height; // the photo
    int portraitSide; // the portrait's side, drawn in the middle of a plain photo
    bool jpeg;
    bool face; // whether the editor finds a face in it
};

std::ostream& operator<<(std::ostream& out, const AlbumPhoto& p) {
    return out << p.portrait << " " << p.portraitSide << " on " << p.width << "x" << p.height
               << (p.jpeg ? " JPEG" : " PNG");
}

// Landscape and portrait, 640 to 8000 pixels, PNG and JPEG; the large ones few, each costs a
// decode and a reduction of tens of millions of pixels.
const AlbumPhoto kPhotos[] = {
    {"astronaut.png", 640, 480, 480, false, true},
    {"astronaut.png", 1536, 1024, 1024, false, true},
    {"astronaut.png", 1024, 1536, 1024, true, true},
    {"astronaut.png", 2048, 1536, 1536, true, true},
    {"astronaut.png", 4000, 3000, 3000, true, true},
    {"astronaut.png", 3000, 4000, 3000, false, true},
    {"astronaut.png", 6000, 4000, 4000, true, true},
    {"astronaut.png", 5000, 8000, 5000, true, true},
    {"chelsea.png", 1536, 1024, 1024, false, false},
    {"chelsea.png", 3000, 4000, 3000, true, false},
};

// The portrait scaled to side x side in the middle of a plain photo.
std::shared_ptr<UIImage> albumPhoto(const AlbumPhoto& p) {
    auto portrait = UIImage::imageWithContentsOfFile(testDataDir() / "photos" / p.portrait);
    if (!portrait) return nullptr;
    const CGSize size = portrait->size();
    const double scale = double(p.portraitSide) / std::max(size.width, size.height);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(p.width, p.height), true, 1);
    auto context = UIGraphicsGetCurrentContext();
    context->setFillColor(0.85, 0.83, 0.8, 1);
    context->fillRect(CGRectMake(0, 0, p.width, p.height));
    const double w = size.width * scale, h = size.height * scale;
    portrait->drawInRect(CGRectMake((p.width - w) / 2, (p.height - h) / 2, w, h));
    auto photo = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return photo;
}

bool writePhoto(const AlbumPhoto& p, const std::filesystem::path& folder) {
    auto photo = albumPhoto(p);
    if (!photo) return false;
    std::filesystem::create_directories(folder);
    const auto bytes = p.jpeg ? UIImageJPEGRepresentation(*photo, 0.9) : UIImagePNGRepresentation(*photo);
    std::ofstream(folder / (p.jpeg ? "photo.jpg" : "photo.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !bytes.empty();
}

class ComicFromAlbumPhotoSizesTests : public AppTestFixture,
                                      public ::testing::WithParamInterface<AlbumPhoto> {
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

    std::shared_ptr<UINavigationController> nav() const { return m_delegate->navigationController(); }
    std::shared_ptr<ComicMakerViewController> maker() const {
        return std::dynamic_pointer_cast<ComicMakerViewController>(nav()->topViewController());
    }

    std::shared_ptr<AppDelegate> m_delegate;
};

} // namespace

TEST_P(ComicFromAlbumPhotoSizesTests, TheEditorFramesTheFaceAndConfirmBringsTheComicMaker) {
    const AlbumPhoto& p = GetParam();
    ASSERT_TRUE(writePhoto(p, m_home / "Pictures"));
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
    m_delegate = launch();
    advance(2);
    auto& app = UIApplication::sharedApplication();
    app.tapView(*home(*m_delegate)->comicCameraButton());
    advance(3);
    auto camera = std::dynamic_pointer_cast<StickerCameraViewController>(nav()->topViewController());
    ASSERT_TRUE(camera);

    app.tapView(*camera->importPhotoButton());
    advance(1);
    auto picker = std::dynamic_pointer_cast<UIImagePickerController>(nav()->presentedViewController());
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->pickItemAtIndex(0));
    ASSERT_TRUE(runClockUntil(
        *m_clock,
        [&] { return camera->faceDetectorImageView()->alpha() == 1 && !nav()->presentedViewController(); },
        kAlbumPatience));
    advance(1); // the editor's move onto the face
    EXPECT_EQ(hudText() == kEditorNoFace, !p.face) << "the editor's search";

    app.tapView(*camera->importOkButton());
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return maker() != nullptr || hudText() == kEditorNoFace; }, kAlbumPatience))
        << hudText();
    if (!p.face) {
        EXPECT_FALSE(maker()) << "no comic of a face that is not there";
        return;
    }
    ASSERT_TRUE(maker()) << hudText();
    EXPECT_EQ(maker()->comicManager()->faceImage()->size(), CGSizeMake(360, 360));
}

INSTANTIATE_TEST_SUITE_P(AlbumPhotos, ComicFromAlbumPhotoSizesTests, ::testing::ValuesIn(kPhotos),
    [](const ::testing::TestParamInfo<AlbumPhoto>& info) {
        const AlbumPhoto& p = info.param;
        std::string name = std::string(p.portrait).substr(0, std::string(p.portrait).find('.'));
        return name + "_" + std::to_string(p.width) + "x" + std::to_string(p.height)
            + (p.jpeg ? "_jpeg" : "_png");
    });
