// Photos of the sizes people's albums hold, through the comic road from the album: the editor
// frames the face, and ✓ brings the comic maker wherever the editor found one. How far the
// framed face sits from the middle of the guide depends on the photo's size.
#include "kit/imagecodec/tests/GeneratedPng.h"

#include "app/tests/ComicRoad.h"

#include "app/HomeBlockButton.h"
#include "comic/ComicMakerViewController.h"
#include "comic/ComicManager.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGContext.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"
#include "tests/support/VisibleViews.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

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
    {"astronaut.png", 8000, 6000, 4000, false, true},
    {"astronaut.png", 6000, 8000, 4000, false, true},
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

// A PNG photo of more pixels than one bitmap holds, written a row at a time: the portrait drawn
// alone, the plain photo around it.
bool writeLargePng(const AlbumPhoto& p, const std::filesystem::path& file) {
    AlbumPhoto alone = p;
    alone.width = alone.height = p.portraitSide;
    auto portrait = albumPhoto(alone);
    if (!portrait) return false;
    const CGImage& square = *portrait->cgImage();
    const int left = (p.width - square.width()) / 2, top = (p.height - square.height()) / 2;
    const std::string png = generatedPng(p.width, p.height, [&](int y, uint8_t* rgba) {
        const bool crossed = y >= top && y < top + square.height();
        for (int x = 0; x < p.width; ++x, rgba += 4) {
            uint32_t pixel = 0xffd9d4cc;
            if (crossed && x >= left && x < left + square.width())
                pixel = square.pixelAt(x - left, y - top); // opaque: premultiplied is straight
            rgba[0] = uint8_t(pixel >> 16);
            rgba[1] = uint8_t(pixel >> 8);
            rgba[2] = uint8_t(pixel);
            rgba[3] = 255;
        }
    });
    std::ofstream(file, std::ios::binary).write(png.data(), std::streamsize(png.size()));
    return !png.empty();
}

bool writePhoto(const AlbumPhoto& p, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    if (int64_t(p.width) * p.height > CGImage::kMaxPixels)
        return !p.jpeg && writeLargePng(p, folder / "photo.png");
    auto photo = albumPhoto(p);
    if (!photo) return false;
    const auto bytes = p.jpeg ? UIImageJPEGRepresentation(*photo, 0.9) : UIImagePNGRepresentation(*photo);
    std::ofstream(folder / (p.jpeg ? "photo.jpg" : "photo.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return !bytes.empty();
}

class ComicFromAlbumTests : public ComicRoadTest {
protected:
    // Launched with the album as the test left it: 漫画相机, then its album button.
    std::pair<std::shared_ptr<StickerCameraViewController>, std::shared_ptr<UIImagePickerController>>
    openAlbum() {
        auto camera = openComicCamera();
        if (!camera) return {};
        UIApplication::sharedApplication().tapView(*camera->importPhotoButton());
        advance(1);
        return {camera, std::dynamic_pointer_cast<UIImagePickerController>(nav()->presentedViewController())};
    }
};

class ComicFromAlbumPhotoSizesTests : public ComicFromAlbumTests,
                                      public ::testing::WithParamInterface<AlbumPhoto> { };

} // namespace

// A photo whose header claims more pixels than any decode takes is marked in the album, and a tap
// says it is too large, not that the file is cut short or no picture.
TEST_F(ComicFromAlbumTests, APhotoTooLargeToOpenIsSaidToBeTooLarge) {
    const auto folder = m_home / "Pictures";
    std::filesystem::create_directories(folder);
    // A PNG's signature and header (no pixels follow) claiming 30000 x 30000.
    const auto small = UIImagePNGRepresentation(*albumPhoto({"astronaut.png", 64, 64, 64, false, true}));
    ASSERT_GE(small.size(), 33u);
    std::vector<uint8_t> vast(small.begin(), small.begin() + 33);
    vast[16] = vast[20] = vast[17] = vast[21] = 0;
    vast[18] = vast[22] = 0x75;
    vast[19] = vast[23] = 0x30;
    std::ofstream(folder / "vast.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(vast.data()), std::streamsize(vast.size()));
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
    const auto [cameraScreen, album] = openAlbum();
    auto camera = cameraScreen;
    auto picker = album;
    ASSERT_TRUE(camera);
    ASSERT_TRUE(picker);
    ASSERT_EQ(picker->cells().size(), 1u);
    auto cell = picker->cells().front();
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return !cell->titleForState(UIControlStateNormal).empty(); }, kAlbumPatience));
    EXPECT_EQ(cell->titleForState(UIControlStateNormal), UIImagePickerController::kTooLargeCellText);

    UIApplication::sharedApplication().tapView(*cell);
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return !picker->isPicking(); }, kAlbumPatience));
    advance(0.5);
    auto alert = firstVisibleView<UIAlertView>();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), UIImagePickerController::kTooLargeTitle);
    EXPECT_EQ(alert->message(), UIImagePickerController::kTooLargeMessage);
    alert->tapButtonAtIndex(0);
    advance(0.5);
    EXPECT_EQ(nav()->presentedViewController(), picker) << "the album stays for another pick";
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
}

TEST_P(ComicFromAlbumPhotoSizesTests, TheEditorFramesTheFaceAndConfirmBringsTheComicMaker) {
    const AlbumPhoto& p = GetParam();
    ASSERT_TRUE(writePhoto(p, m_home / "Pictures"));
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(testDataDir() / "photos" / "astronaut.png"));
    const auto [cameraScreen, album] = openAlbum();
    auto camera = cameraScreen;
    auto picker = album;
    ASSERT_TRUE(camera);
    ASSERT_TRUE(picker);
    auto& app = UIApplication::sharedApplication();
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
