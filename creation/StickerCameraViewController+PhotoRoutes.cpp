// The camera screen's three ways to a face photo (shutter, import, history) and what each does
// with it in both modes.
#include "Utilities/ClickCount.h"
#include "Utilities/SettingManager.h"
#include "creation/FaceDetector.h"
#include "creation/ImageEditorView.h"
#include "creation/StickerCameraViewController.h"
#include "engine/PXMagicComic.h"
#include "engine/UIImage+ImageProccess.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/HeapTrim.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIWindow.h"

#include <cmath>

namespace {

// Each notice shown with showWithStatus is the same constant later passed to stillShown, so
// stillShown can tell whether the visible notice still belongs to that route.
constexpr const char* kAnalysingFace = "努力分析人脸中";
constexpr const char* kImporting = "导入图片中";
constexpr const char* kFindingFace = "识别人脸中";
constexpr const char* kNoFace = "没有识别到人脸\n使用人脸特征明显的图片，\n效果会更好哦~";
constexpr const char* kStillFailed = "拍照失败，请再试一次";
constexpr const char* kNoCartoonFace = "没有识别到人脸，请换一张照片试试";
constexpr const char* kHistoryPhotoGone = "这张照片已经找不到了";
constexpr const char* kImportFailed = "图片导入失败，请换一张试试";
// The line colour handed to cartoonFace as red, green and blue.
constexpr int kLineRed = 65, kLineGreen = 31, kLineBlue = 1;

// Counts one click for each id in order; an id listed twice is counted twice.
void countAll(const std::vector<std::string>& ids) {
    for (const auto& id : ids)
        ClickCount::increaseCountForStringIndex(id);
}

// Redraws the whole photo into a new bitmap of `size` at `scale` and returns whatever image the
// context produces.
std::shared_ptr<UIImage> drawn(const UIImage& photo, CGSize size, double scale) {
    UIGraphicsBeginImageContextWithOptions(size, false, scale);
    photo.drawInRect(CGRectMake(0, 0, size.width, size.height));
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

} // namespace

std::shared_ptr<UIImage> StickerCameraViewController::onwardPhoto(const UIImage& photo) {
    // Keeps the photo's own scale, so the result has kOnwardPhotoSize points at the photo's pixel
    // density.
    return drawn(photo, kOnwardPhotoSize, photo.scale());
}

std::shared_ptr<UIImage> StickerCameraViewController::preparedImport(const UIImage& photo) {
    std::shared_ptr<UIImage> image = std::make_shared<UIImage>(photo);
    const CGSize size = photo.size();
    // Only a photo with a side longer than kImportMaxSide is redrawn. The smaller of the two
    // ratios is used so that both sides fit: a photo twice the limit wide and shorter than that
    // limit gets fit = 0.5, halving both sides.
    if (size.width > kImportMaxSide || size.height > kImportMaxSide) {
        const double fit = std::min(kImportMaxSide / size.width, kImportMaxSide / size.height);
        // Drawn at scale 1, so the floored sizes are also the pixel counts.
        image = drawn(photo, CGSizeMake(std::floor(size.width * fit), std::floor(size.height * fit)), 1);
    }
    // The correction also runs on photos that were not resized; a failed redraw yields nullptr.
    return image ? UIImageCorrect::correct(*image) : nullptr;
}

// Undoes actionTakePicture's lock. Every route that ends, whether it succeeds or is refused, calls
// this so the shutter can be pressed again.
void StickerCameraViewController::resetShutter() {
    if (auto shutter = takePictureButton()) {
        shutter->setSelected(false);
        shutter->setUserInteractionEnabled(true);
    }
}

// True only when this screen is the top of its navigation controller and that controller is the
// root of one of the application's windows.
bool StickerCameraViewController::holdsTheScreen() const {
    auto navigation = navigationController();
    if (!navigation || navigation->topViewController().get() != this) return false;
    for (const auto& window : UIApplication::sharedApplication().windows())
        if (window->rootViewController() == navigation) return true;
    return false;
}

// The check each asynchronous step makes when its work returns to the main queue. The screen is
// returned only if it still holds the screen; otherwise the route's own notice is cleared and the
// route stops.
std::shared_ptr<StickerCameraViewController> StickerCameraViewController::stillShown(
    const std::weak_ptr<StickerCameraViewController>& weak, const char* notice) {
    auto camera = weak.lock();
    if (camera && camera->holdsTheScreen()) return camera;
    // Only its own notice: whatever shows now belongs to the screen that took its place.
    if (notice && ProgressHUD::isVisible() && ProgressHUD::sharedView()->status() == notice)
        ProgressHUD::dismiss();
    if (!camera) return nullptr;
    // The screen still exists but is covered. Unlocking the shutter here lets it work again when
    // the person comes back.
    camera->resetShutter();
    // An import that never reached the editor leaves it empty: the camera runs again on return.
    if (auto editor = camera->imageEditorView();
        camera->m_function == kFunctionEditor && editor && !editor->image())
        camera->showFunction(kFunctionCamera);
    return nullptr;
}

// Shows the error, unlocks the shutter, and restarts the preview if the camera function is
// showing.
void StickerCameraViewController::photoRefused(const std::string& message) {
    ProgressHUD::showErrorWithStatus(message);
    resetShutter();
    // The photo's road stopped the camera; a stopped session fails every later still.
    if (m_function == kFunctionCamera && !m_cameraPreview->isCameraRunning()) m_cameraPreview->startCamera();
}

// Shutter.

void StickerCameraViewController::actionTakePicture() {
    auto mark = faceDetectorImageView();
    // The mark is at alpha 1 only after animateFaceMark(1).
    const bool faceShown = mark && mark->alpha() == 1;
    countAll(shutterClickIds(
        m_mode, currentHeadMaskIndex(), m_cameraPreview->isUsingFrontFacingCamera(), faceShown));
    // The shutter stays selected and untouchable until resetShutter, so a second press cannot
    // start a second still while one is being processed.
    if (auto shutter = takePictureButton()) {
        shutter->setSelected(true);
        shutter->setUserInteractionEnabled(false);
    }
    m_cameraPreview->takePicture();
}

void StickerCameraViewController::cameraPreviewCaptureImage(
    PXCameraPreview&, std::shared_ptr<UIImage> image) {
    if (!image) {
        // A failed still used to flow on as an empty picture; the user is told and may retry.
        photoRefused(kStillFailed);
        return;
    }
    // The preview stays stopped while the photo is processed. photoRefused or actionGoCameraMode
    // starts it again.
    m_cameraPreview->stopCamera();
    if (m_mode == kStickerMode)
        stickerPhotoTaken(std::move(image));
    else
        comicPhotoTaken(std::move(image));
}

void StickerCameraViewController::stickerPhotoTaken(std::shared_ptr<UIImage> photo) {
    // Saving to the photo album happens before the filter, so the unfiltered photo is the one
    // kept.
    if (SettingManager::sharedManager()->autoSaveCameraPhoto()) UIImageWriteToSavedPhotosAlbum(photo);
    std::weak_ptr<StickerCameraViewController> weak = self();
    // The skin filter runs on a worker; the continuation runs on the main queue and gives up if
    // the screen is no longer in front.
    DispatchQueue::global()->runThenOnMain(
        [photo] {
            auto filtered = UIImageImageProccess::imageProcessWithFaceSkinBase(*photo);
            HeapTrim::request(); // the face search's pictures stay in this worker's arena
            return filtered;
        },
        [weak](const std::shared_ptr<UIImage>& filtered) {
            auto camera = stillShown(weak, nullptr);
            if (!camera) return;
            // The head mask is read when the filtered photo arrives, so a mask chosen during
            // filtering is the one used.
            const int index = currentHeadMaskIndex();
            if (!filtered) return camera->photoRefused(kStillFailed);
            // A failed history save is only logged; the sticker is still made.
            if (auto saved = camera->m_historyHeadImageManager->saveHistoryHeadImage(*filtered, index);
                !saved)
                logWarning("camera", "photo not kept in the history: " + saved.error().message);
            camera->gotoMakeSticker(filtered, index);
            camera->resetShutter();
        });
}

// The worker writes the cartoon face to one fixed temporary path. `done` runs only while the
// screen still holds the screen; otherwise stillShown clears the kAnalysingFace notice that
// callers show first.
void StickerCameraViewController::runCartoonFilter(std::shared_ptr<UIImage> photo,
    std::function<void(std::shared_ptr<StickerCameraViewController>, PXMagicComic::CartoonFace)> done) {
    std::weak_ptr<StickerCameraViewController> weak = self();
    DispatchQueue::global()->runThenOnMain(
        [photo] {
            const auto path = Sandbox::home() / "tmp" / "comicFaceImage.png";
            auto face
                = PXMagicComic().cartoonFace(*photo, kComicFaceRect, path, kLineRed, kLineGreen, kLineBlue);
            HeapTrim::request(); // the filter's and the face search's pictures stay in this worker's arena
            return face;
        },
        [weak, done](const PXMagicComic::CartoonFace& face) {
            if (auto s = stillShown(weak, kAnalysingFace)) done(s, face);
        });
}

// Refuses a missing cartoon image and then a cartoon with no detected face, each with its own
// message through photoRefused, which also unlocks the shutter.
bool StickerCameraViewController::cartoonAccepted(const PXMagicComic::CartoonFace& cartoon) {
    if (!cartoon.image) {
        photoRefused(kNoCartoonFace);
        return false;
    }
    // Lines of whatever the guide held (a collar, a wall) are no comic face.
    if (!cartoon.faceFound) {
        photoRefused(kNoFace);
        return false;
    }
    return true;
}

void StickerCameraViewController::comicPhotoTaken(std::shared_ptr<UIImage> photo) {
    ProgressHUD::showWithStatus(kAnalysingFace, ProgressHUDMaskType::Clear);
    runCartoonFilter(
        photo, [photo](std::shared_ptr<StickerCameraViewController> s, PXMagicComic::CartoonFace face) {
            // The history and the photo album get the original photo, and they get it before the
            // cartoon is checked, so a refused photo is kept too.
            if (auto saved = s->m_historyHeadImageManager->saveHistoryHeadImage(
                    *photo, HistoryHeadImageManager::HeadMaskTypeComic);
                !saved)
                logWarning("camera", "photo not kept in the history: " + saved.error().message);
            if (SettingManager::sharedManager()->autoSaveCameraPhoto()) UIImageWriteToSavedPhotosAlbum(photo);
            if (!s->cartoonAccepted(face)) return;
            s->gotoMakeComic(face.image);
            s->resetShutter();
        });
}

// Import.

void StickerCameraViewController::actionImportPhoto() {
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "2220106", "2220206"));
    // The picker is held in a member so it outlives this call. Decoding is capped at
    // kImportDecodePixels.
    m_imagePicker = std::make_shared<UIImagePickerController>();
    m_imagePicker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    m_imagePicker->setMaxPickedPixels(kImportDecodePixels);
    m_imagePicker->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(self()));
    presentViewController(m_imagePicker, true);
}

void StickerCameraViewController::actionReelect() {
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "10602", "20602"));
    m_imagePicker = std::make_shared<UIImagePickerController>();
    m_imagePicker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    m_imagePicker->setMaxPickedPixels(kImportDecodePixels);
    m_imagePicker->setDelegate(std::static_pointer_cast<UIImagePickerControllerDelegate>(self()));
    presentViewController(m_imagePicker, true);
}

// Nothing was stopped before the picker opened, so cancelling only closes it.
void StickerCameraViewController::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    picker.dismissViewControllerAnimated(true);
}

void StickerCameraViewController::imagePickerControllerDidFinishPickingImage(
    UIImagePickerController& picker, std::shared_ptr<UIImage> image, const std::optional<int>&) {
    // A pick with no image is ignored, and the picker stays open.
    if (!image) return;
    // The editor function is set before the work starts. If the screen is covered while the editor
    // is still empty, stillShown puts the camera function back.
    setFunction(kFunctionEditor);
    // Here, not on a worker: a stop that came late would stop the camera the person went back to.
    m_cameraPreview->stopCamera();
    ProgressHUD::showWithStatus(kImporting, ProgressHUDMaskType::Clear);
    std::weak_ptr<StickerCameraViewController> weak = self();
    // The picker is held weakly and closed only after preparation, so the import notice shows over
    // it while work runs.
    std::weak_ptr<UIViewController> pickerRef = sharedFrom(&picker);
    const bool sticker = m_mode == kStickerMode;
    DispatchQueue::global()->runThenOnMain(
        [image, sticker] {
            auto prepared = preparedImport(*image);
            // Only sticker mode applies the skin filter at import. Comic mode waits for the
            // cartoon filter when OK is pressed.
            if (prepared && sticker) prepared = UIImageImageProccess::imageProcessWithFaceSkinBase(*prepared);
            HeapTrim::request(); // a whole photo's pictures stay in this worker's arena
            return prepared;
        },
        [weak, pickerRef](const std::shared_ptr<UIImage>& prepared) {
            auto camera = stillShown(weak, kImporting);
            if (!camera) return;
            if (auto p = pickerRef.lock()) p->dismissViewControllerAnimated(true);
            if (!prepared) {
                // The camera function must be set before photoRefused, because it restarts the
                // preview only in that function.
                camera->setFunction(kFunctionCamera);
                return camera->photoRefused(kImportFailed);
            }
            // The next step looks for this notice in stillShown, and dismisses it when the face
            // search returns.
            ProgressHUD::showWithStatus(kFindingFace, ProgressHUDMaskType::Clear);
            camera->placeInEditor(prepared);
        });
}

void StickerCameraViewController::placeInEditor(std::shared_ptr<UIImage> photo) {
    auto editor = imageEditorView();
    if (!editor) return;
    editor->setImage(photo);
    // The photo is centred at once; the face search then runs on a worker against the editor's
    // current size and adjusts the position later.
    editor->setImageCenter();
    const CGSize size = editor->frame().size;
    std::weak_ptr<StickerCameraViewController> weak = self();
    DispatchQueue::global()->runThenOnMain(
        [photo, size] { return ImageEditorView::analyseFaceRect(*photo, size); },
        [weak](CGRect face) {
            auto camera = stillShown(weak, kFindingFace);
            if (!camera) return;
            ProgressHUD::dismiss();
            // The mark is shown whether or not a face was found.
            camera->animateFaceMark(1);
            // An empty rectangle means no face: the hint is shown and the photo stays centred.
            if (face.size.width <= 0 || face.size.height <= 0) {
                ProgressHUD::showImage(nullptr, kNoFace);
                return;
            }
            CGRect lifted = face;
            // Moves the rectangle up by kFaceLift times its height, keeping its size, before the
            // editor centres on it.
            lifted.origin.y = double(face.origin.y) + double(face.size.height) * -kFaceLift;
            if (auto editor = camera->imageEditorView()) editor->setImageCenterByFaceRect(lifted, true);
        });
}

void StickerCameraViewController::actionGoCameraMode() {
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "10603", "20603"));
    setFunction(kFunctionCamera);
    // Clearing the image matters: stillShown treats an empty editor in the editor function as an
    // unfinished import.
    if (auto editor = imageEditorView()) editor->setImage(nullptr);
    m_cameraPreview->startCamera();
}

void StickerCameraViewController::actionImportOk() {
    const int index = currentHeadMaskIndex();
    countAll(importOkClickIds(m_mode, index));
    // Clears any notice left from the face search before OK is acted on.
    ProgressHUD::dismiss();
    auto editor = imageEditorView();
    auto clip = editor ? editor->clipImage() : nullptr;
    // Without an editor or a clip the press does nothing.
    if (!clip) return;
    if (m_mode == kStickerMode) {
        // In sticker mode the clip is kept in history and used at once, with no cartoon step.
        if (auto saved = m_historyHeadImageManager->saveHistoryHeadImage(*clip, index); !saved)
            logWarning("camera", "photo not kept in the history: " + saved.error().message);
        gotoMakeSticker(clip, index);
        return;
    }
    ProgressHUD::showWithStatus(kAnalysingFace, ProgressHUDMaskType::Clear);
    // In comic mode the clip goes through the cartoon filter. The history gets the clip even when
    // the cartoon is refused.
    runCartoonFilter(
        clip, [clip](std::shared_ptr<StickerCameraViewController> s, PXMagicComic::CartoonFace face) {
            if (auto saved = s->m_historyHeadImageManager->saveHistoryHeadImage(
                    *clip, HistoryHeadImageManager::HeadMaskTypeComic);
                !saved)
                logWarning("camera", "photo not kept in the history: " + saved.error().message);
            if (!s->cartoonAccepted(face)) return;
            s->gotoMakeComic(face.image);
        });
}

// History.

void StickerCameraViewController::actionHistoryHeadImage() {
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "2220107", "2220207"));
    // The album lists history photos for the current mode.
    auto album = HistoryHeadImageAlbumController::initWithResourceType(m_mode);
    album->setDelegate(std::static_pointer_cast<HistoryHeadImageAlbumDelegate>(self()));
    presentViewController(album, true);
}

void StickerCameraViewController::historyHeadImageAlbumDidFinishPickingImageHeadMaskType(
    HistoryHeadImageAlbumController& album, std::shared_ptr<UIImage> image, int headMaskType) {
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "10701", "20701"));
    // The album stays open so another photo can be picked.
    if (!image) {
        // A record whose photo file is gone: say so rather than make stickers of nothing.
        ProgressHUD::showErrorWithStatus(kHistoryPhotoGone);
        return;
    }
    // Sticker mode uses the picked photo directly and closes the album.
    if (m_mode == kStickerMode) {
        gotoMakeSticker(image, headMaskType);
        resetShutter();
        album.dismissViewControllerAnimated(true);
        return;
    }
    // Comic mode stops the preview and puts the photo in the editor first. The cartoon filter
    // starts only after the album has finished closing, and the screen is checked both before and
    // after it.
    m_cameraPreview->stopCamera();
    setFunction(kFunctionEditor);
    if (auto editor = imageEditorView()) {
        editor->setImage(image);
        editor->setImageCenter();
    }
    animateFaceMark(1);
    std::weak_ptr<StickerCameraViewController> weak = self();
    ProgressHUD::showWithStatus(kAnalysingFace, ProgressHUDMaskType::Clear);
    album.dismissViewControllerAnimated(true, [weak, image] {
        auto camera = stillShown(weak, kAnalysingFace);
        if (!camera) return;
        camera->runCartoonFilter(
            image, [](std::shared_ptr<StickerCameraViewController> s, PXMagicComic::CartoonFace face) {
                // The notice is dismissed first, so a refusal's error message replaces it.
                ProgressHUD::dismiss();
                if (!s->cartoonAccepted(face)) return;
                s->gotoMakeComic(face.image);
                s->resetShutter();
            });
    });
}
