/*
 * Drives the comic camera from a real launch through each route to the comic maker: the shutter,
 * album import with its cancel and choose-again buttons, and a history photo. The helpers build a
 * 480 x 640 scene. In it the test portrait is scaled and moved so that its jaw spans the guide
 * picture's transparent hole and its chin sits on the hole's lower edge. The scene is then fed to
 * the file camera or written into the album folder. Landmarks that the shared detector and shape
 * models find in the photo kept by the comic history are checked against the cartoon's ink and the
 * crop.
 */
#include "app/tests/ComicRoad.h"

#include "app/HomeBlockButton.h"
#include "comic/ComicMakerViewController.h"
#include "creation/HistoryHeadImageAlbumController.h"
#include "creation/HistoryHeadImageManager.h"
#include "creation/ImageEditorView.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/NSBundle.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/media/FaceModels.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace {

// Real seconds to wait for work on other threads (the face models load on first use).
constexpr double kPatience = 60;
// The scene's height. guideHole scales the guide picture by this over the guide's own height, so
// the hole comes out in scene pixels whatever the guide's resolution, and scene() draws at this
// height with a fixed width of 480.
constexpr double kPhotoHeight = 640;
// Indices into the 68-point shape: the eyes are points 36 up to but not including 48, so the eye
// average below is over 12 points.
constexpr int kFirstEyePoint = 36, kLastEyePoint = 48;
constexpr const char* kNoFaceText = "没有识别到人脸\n使用人脸特征明显的图片，\n效果会更好哦~";

// The 68 landmarks of the strongest face of an upright picture, in its pixels.
std::optional<media::Shape68> landmarks(const UIImage& picture) {
    if (!picture.cgImage()) return std::nullopt;
    const CGImage& bitmap = *picture.cgImage();
    std::vector<uint8_t> gray(size_t(bitmap.width()) * size_t(bitmap.height()));
    for (size_t i = 0; i < gray.size(); ++i) {
        const uint32_t p = bitmap.pixels()[i];
        // Gray from the packed pixel's red, green and blue bytes with weights 77, 150 and 29. They
        // sum to 256, so the shift by 8 keeps the result within 0–255: a white pixel gives (255 *
        // 256) >> 8 = 255. The top byte is ignored.
        gray[i] = uint8_t((((p >> 16) & 0xff) * 77 + ((p >> 8) & 0xff) * 150 + (p & 0xff) * 29) >> 8);
    }
    // The stride equals the width because the gray buffer is packed with no row padding.
    const media::GrayPlaneView plane {gray.data(), bitmap.width(), bitmap.height(), bitmap.width()};
    auto boxes = media::FaceDetectorModel::shared().detect(plane, 0, 1);
    const media::ShapeModel* model = media::ShapeModel::shared();
    media::Shape68 shape {};
    // No box, no loaded shape model and a failed prediction all give nullopt, so callers cannot
    // tell these apart; only the first box is used.
    if (boxes.empty() || !model || !model->predict(plane, boxes.front(), shape)) return std::nullopt;
    return shape;
}

CGPoint point(const media::Shape68& shape, int i) {
    // The shape stores x and y interleaved, point i at entries 2i and 2i+1; point 8 reads entries
    // 16 and 17.
    return CGPointMake(shape[size_t(i) * 2], shape[size_t(i) * 2 + 1]);
}

// The guide's face hole in photo pixels: the box of the guide picture's clear pixels.
CGRect guideHole() {
    auto guide = UIImage::imageNamed("img_comic_body.png");
    if (!guide || !guide->cgImage()) return CGRectZero;
    const CGImage& bitmap = *guide->cgImage();
    // The bounds start inverted, so the first clear pixel sets all four. A guide with no clear
    // pixel leaves right at -1 and gives a negative width, which the test's ASSERT_GT on the hole
    // width catches.
    int left = bitmap.width(), top = bitmap.height(), right = -1, bottom = -1;
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if ((bitmap.pixels()[size_t(y) * size_t(bitmap.width()) + size_t(x)] >> 24) == 0) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    const double scale = kPhotoHeight / bitmap.height();
    // right and bottom are inclusive pixel indices, hence the +1: a hole over columns 10 to 19 is
    // 10 wide before scaling.
    return CGRectMake(left * scale, top * scale, (right + 1 - left) * scale, (bottom + 1 - top) * scale);
}

void writePNG(const UIImage& picture, const std::filesystem::path& path) {
    const auto png = UIImagePNGRepresentation(picture);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

// A 480 x 640 scene of the test portrait drawn at place (photo pixels).
std::shared_ptr<UIImage> scene(CGRect place) {
    auto portrait = UIImage::imageWithContentsOfFile(testDataDir() / "photos" / "astronaut.png");
    if (!portrait) return nullptr;
    // Opaque at scale 1, so one point is one pixel and the scene's coordinates are the photo
    // pixels that landmarks are later found in.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(480, kPhotoHeight), true, 1);
    portrait->drawInRect(place);
    auto picture = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return picture;
}

// Where the portrait goes so that its face fills the hole as a person fills the guide: the jaw
// as wide as the hole, the chin on its lower edge.
std::optional<CGRect> placeFaceIn(CGRect hole) {
    auto portrait = UIImage::imageWithContentsOfFile(testDataDir() / "photos" / "astronaut.png");
    auto shape = portrait ? landmarks(*portrait) : std::nullopt;
    if (!shape) return std::nullopt;
    // The scale that makes the jaw span (point 16's x minus point 0's x) equal the hole's width: a
    // 200-pixel jaw and a 150-wide hole give 0.75.
    const double scale = hole.size.width / (point(*shape, 16).x - point(*shape, 0).x);
    const CGPoint chin = point(*shape, 8);
    // Shifts the origin so the scaled chin lands at the hole's bottom centre: the chin's scaled x
    // is subtracted from the hole's middle x, and its scaled y from the hole's bottom y.
    return CGRectMake(CGRectGetMidX(hole) - chin.x * scale, CGRectGetMaxY(hole) - chin.y * scale,
        portrait->size().width * scale, portrait->size().height * scale);
}

// The strongest line alpha of the cartoon face around the points [from, to) of the photo's
// shape; -1 when one of them lies outside the crop.
int inkAround(const UIImage& cartoon, const media::Shape68& shape, int from, int to) {
    // The photo-pixel rect the cartoon was cut from; shape points are made relative to it by
    // subtracting its origin.
    const CGRect crop = StickerCameraViewController::kComicFaceRect;
    const CGImage& bitmap = *cartoon.cgImage();
    int strongest = 0;
    for (int i = from; i < to; ++i) {
        const CGPoint p = point(shape, i);
        // A point outside the crop cannot be matched to cartoon pixels, so the whole feature
        // reports -1, below the 128 that the test demands.
        if (!CGRectContainsPoint(crop, p)) return -1;
        const int cx = int(p.x - crop.origin.x), cy = int(p.y - crop.origin.y);
        // A 7 x 7 window around each point, clipped at the bitmap's edges, reading the top byte of
        // each packed pixel as alpha.
        for (int y = std::max(0, cy - 3); y <= std::min(bitmap.height() - 1, cy + 3); ++y)
            for (int x = std::max(0, cx - 3); x <= std::min(bitmap.width() - 1, cx + 3); ++x)
                strongest = std::max(
                    strongest, int(bitmap.pixels()[size_t(y) * size_t(bitmap.width()) + size_t(x)] >> 24));
    }
    return strongest;
}

class ComicRoutesTests : public ComicRoadTest {
protected:
    // A fresh manager on each call reads whatever comic rows the app has saved so far.
    static size_t comicHistory() {
        return HistoryHeadImageManager(HistoryHeadImageManager::kResourceTypeComic)
            .findHistoryHeadImageModel()
            .size();
    }
};

} // namespace

// Skips the shutter by handing a made-up 360 x 360 bitmap straight to gotoMakeComic. It then
// checks that the maker holds that very object (pointer equality) and that Back pops to the same
// camera instance.
TEST_F(ComicRoutesTests, TheComicCameraHandsItsFaceToTheMakerWhoseBackReturnsToTheCamera) {
    auto camera = openComicCamera();
    ASSERT_TRUE(camera);

    auto face = UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::vector<uint32_t>(360 * 360, 0x80411f01u), 360, 360));
    camera->gotoMakeComic(face);
    advance(1);
    ASSERT_TRUE(maker());
    EXPECT_EQ(maker()->comicManager()->faceImage(), face);
    EXPECT_GE(maker()->comicManager()->comicPortraitPacketArray().size(), 2u);

    UIApplication::sharedApplication().tapView(*maker()->backButton());
    advance(1);
    EXPECT_EQ(nav()->topViewController(), camera);
}

TEST_F(ComicRoutesTests, AFaceThatFillsTheGuideBecomesACartoonWithEyesNoseAndMouth) {
    const CGRect hole = guideHole();
    ASSERT_GT(hole.size.width, 0);
    auto place = placeFaceIn(hole);
    ASSERT_TRUE(place) << "no face in the test portrait";
    auto picture = scene(*place);
    writePNG(*picture, m_home / "scene.png");
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_home / "scene.png"));

    auto camera = openComicCamera();
    ASSERT_TRUE(camera);
    UIApplication::sharedApplication().tapView(*camera->takePictureButton());
    // Waits for either outcome: the maker on top, or the shutter button no longer selected, which
    // the no-face test also takes as the end of a refused shot. The next assert tells the two
    // apart and prints the HUD's text.
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return maker() != nullptr || !camera->takePictureButton()->isSelected(); },
        kPatience))
        << hudText();
    ASSERT_TRUE(maker()) << hudText();
    auto cartoon = maker()->comicManager()->faceImage();
    ASSERT_TRUE(cartoon && cartoon->cgImage());
    EXPECT_EQ(cartoon->size(), CGSizeMake(360, 360));

    // The photo the crop was cut from, as the history keeps it.
    HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeComic);
    auto rows = history.findHistoryHeadImageModel();
    // One shot leaves exactly one history row.
    ASSERT_EQ(rows.size(), 1u);
    auto photo = history.imageForHistoryHeadImageModel(rows[0]);
    ASSERT_TRUE(photo);
    auto shape = landmarks(*photo);
    ASSERT_TRUE(shape) << "no face in the photo";
    const struct {
        const char* feature;
        int from, to;
    } features[] = {{"left eye", kFirstEyePoint, 42}, {"right eye", 42, kLastEyePoint}, {"nose", 27, 36},
        {"mouth", 48, 68}};
    // Each feature needs some pixel of alpha at least 128 within 3 pixels of one of its points; a
    // feature reporting -1 for a point outside the crop fails as well.
    for (const auto& f : features)
        EXPECT_GE(inkAround(*cartoon, *shape, f.from, f.to), 128) << f.feature;
    // The eyes sit in the upper middle of the cartoon, where the filter's face mask and the
    // portraits' features expect them, not at its top edge.
    const CGRect crop = StickerCameraViewController::kComicFaceRect;
    double eyes = 0;
    // Each eye point's y is divided by 12 as it is added, so the sum is already the mean.
    for (int i = kFirstEyePoint; i < kLastEyePoint; ++i)
        eyes += point(*shape, i).y / (kLastEyePoint - kFirstEyePoint);
    // For example, a crop at y 100 that is 360 high needs the mean between 190 and 280.
    EXPECT_GT(eyes, crop.origin.y + crop.size.height / 4);
    EXPECT_LT(eyes, crop.origin.y + crop.size.height / 2);
}

// Two presses show that a refusal leaves the camera ready. Each press must still save its photo,
// so the history count equals the press number, show the no-face text, and keep the camera on top
// and running.
TEST_F(ComicRoutesTests, AGuideWithoutAFaceIsRefusedAndTheNextShutterTakesAPhoto) {
    // The portrait small in a corner, far from the guide.
    writePNG(*scene(CGRectMake(0, 0, 90, 90)), m_home / "scene.png");
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_home / "scene.png"));
    auto camera = openComicCamera();
    ASSERT_TRUE(camera);
    for (size_t press = 1; press <= 2; ++press) {
        SCOPED_TRACE(press);
        UIApplication::sharedApplication().tapView(*camera->takePictureButton());
        ASSERT_TRUE(runClockUntil(
            *m_clock, [&] { return !camera->takePictureButton()->isSelected(); }, kPatience));
        EXPECT_EQ(hudText(), kNoFaceText);
        EXPECT_EQ(nav()->topViewController(), camera) << "no comic of a face that is not there";
        EXPECT_EQ(comicHistory(), press) << "the photo was taken";
        EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());
        // The HUD is dismissed between presses so that the second press's text check cannot pass
        // on the first press's message.
        ProgressHUD::dismiss();
        advance(1);
    }
}

// One camera goes through cancel, pick, choose-again-and-cancel, back to the camera, and
// pick-and-confirm in that order; each step starts from the state the previous one left.
TEST_F(ComicRoutesTests, ImportWithItsCancelReselectAndBackToTheCameraThenConfirmMakesAComic) {
    auto place = placeFaceIn(guideHole());
    ASSERT_TRUE(place);
    std::filesystem::create_directories(m_home / "Pictures");
    writePNG(*scene(*place), m_home / "Pictures" / "me.png");
    ASSERT_TRUE(AVCaptureDevice::useFileCamera(m_home / "Pictures" / "me.png"));
    auto camera = openComicCamera();
    ASSERT_TRUE(camera);
    // Re-reads the presented controller on every call, since what is presented changes between
    // steps and is nothing after a cancel.
    auto picker = [&] {
        return std::dynamic_pointer_cast<UIImagePickerController>(nav()->presentedViewController());
    };
    auto& app = UIApplication::sharedApplication();
    // Import opens the picker; its one picture goes into the editor, centred on its face.
    auto importTheOnlyPicture = [&] {
        app.tapView(*camera->importPhotoButton());
        advance(1);
        ASSERT_TRUE(picker());
        ASSERT_EQ(picker()->pictures().size(), 1u);
        ASSERT_TRUE(picker()->pickItemAtIndex(0));
        // Waits for both at once: the face detector's image view at full alpha and no controller
        // presented.
        ASSERT_TRUE(runClockUntil(
            *m_clock,
            [&] {
                return camera->faceDetectorImageView()->alpha() == 1 && !nav()->presentedViewController();
            },
            kPatience));
    };

    // Cancelling the picker leaves the camera as it was.
    app.tapView(*camera->importPhotoButton());
    advance(1);
    ASSERT_TRUE(picker());
    app.tapView(*picker()->cancelButton());
    advance(1);
    EXPECT_FALSE(nav()->presentedViewController());
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());

    // A picked photo goes into the editor, centred on its face.
    ASSERT_NO_FATAL_FAILURE(importTheOnlyPicture());
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionEditor);
    EXPECT_FALSE(camera->cameraPreview()->isCameraRunning());
    EXPECT_TRUE(camera->imageEditorView()->image());

    // Choosing again and cancelling keeps the editor and its photo.
    app.tapView(*camera->reelectButton());
    advance(1);
    ASSERT_TRUE(picker());
    app.tapView(*picker()->cancelButton());
    advance(1);
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionEditor);
    EXPECT_TRUE(camera->imageEditorView()->image());

    // Back to the camera: the editor empties and the camera runs again.
    app.tapView(*camera->goCameraModeButton());
    advance(1);
    EXPECT_EQ(camera->function(), StickerCameraViewController::kFunctionCamera);
    EXPECT_FALSE(camera->imageEditorView()->image());
    EXPECT_TRUE(camera->cameraPreview()->isCameraRunning());

    // Import again and confirm: the comic maker gets the cartoon of the editor's clip.
    ASSERT_NO_FATAL_FAILURE(importTheOnlyPicture());
    // Clears any HUD left from the import, so the check right after the tap, made with no clock
    // advance, reads the text the confirm tap shows.
    ProgressHUD::dismiss();
    app.tapView(*camera->importOkButton());
    EXPECT_EQ(hudText(), "努力分析人脸中");
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return maker() != nullptr || !ProgressHUD::isVisible(); }, kPatience))
        << hudText();
    ASSERT_TRUE(maker()) << hudText();
    EXPECT_EQ(maker()->comicManager()->faceImage()->size(), CGSizeMake(360, 360));
    EXPECT_EQ(comicHistory(), 1u) << "the clip is kept in the comic history";
    // Only me.png, which the test wrote, sits in the album folder.
    EXPECT_TRUE(PhotoAlbum::pictures().size() == 1) << "imports never go to the album";
    for (const char* id : {"2220206", "20602", "20603", "20601"})
        EXPECT_EQ(clickCount(id), std::string(id) == "2220206" ? 3 : 1) << id;
}

TEST_F(ComicRoutesTests, AHistoryPhotoBecomesTheMakersFaceWithoutANewRecord) {
    auto place = placeFaceIn(guideHole());
    ASSERT_TRUE(place);
    // The history row is saved in the launched callback, after launch but before the comic camera
    // opens, so the camera shows its history button from the start.
    auto camera = openComicCamera([&] {
        HistoryHeadImageManager history(HistoryHeadImageManager::kResourceTypeComic);
        ASSERT_TRUE(history.saveHistoryHeadImage(*scene(*place), HistoryHeadImageManager::HeadMaskTypeComic));
    });
    ASSERT_TRUE(camera);
    ASSERT_FALSE(camera->historyHeadImageButton()->isHidden());
    UIApplication::sharedApplication().tapView(*camera->historyHeadImageButton());
    advance(1);
    auto album = std::dynamic_pointer_cast<HistoryHeadImageAlbumController>(nav()->presentedViewController());
    ASSERT_TRUE(album);
    auto collection = album->headImageCollectionView();
    // Laid out first so that the cell at item 0 can be fetched and tapped.
    collection->layoutIfNeeded();
    auto first = collection->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(0, 0));
    ASSERT_TRUE(first);
    UIApplication::sharedApplication().tapView(*first);
    ASSERT_TRUE(runClockUntil(
        *m_clock, [&] { return maker() != nullptr || !ProgressHUD::isVisible(); }, kPatience))
        << hudText();
    ASSERT_TRUE(maker()) << hudText();
    EXPECT_EQ(maker()->comicManager()->faceImage()->size(), CGSizeMake(360, 360));
    EXPECT_FALSE(nav()->presentedViewController());
    // Still the one row saved before the camera opened; choosing it adds none.
    EXPECT_EQ(comicHistory(), 1u) << "no new record";
    EXPECT_EQ(clickCount("2220207"), 1);
    EXPECT_EQ(clickCount("20701"), 1);
}
