#pragma once

#include "Utilities/PXAppState.h"
#include "creation/HeadMaskCollectionViewCell.h"
#include "creation/HistoryHeadImageAlbumController.h"
#include "creation/HistoryHeadImageManager.h"
#include "creation/PXCameraPreview.h"
#include "engine/PXMagicComic.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/media/UIImagePickerController.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "ui/PXAlertView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class ImageEditorView;
class TransitionView;
class UIButton;
class UIImage;
class UIImageView;

/// The camera screen: the live camera under a head-mask overlay (sticker mode) or a body
/// drawing (comic mode), the face mark, the head-mask picker, the camera switch, and three ways
/// to a face photo: the shutter, an import placed in the face editor, and the head-photo
/// history. Each photo is filtered, kept in the history and handed to sticker making (the
/// loading screen) or the comic maker. Main queue only; filters run on global queues and
/// their blocks keep the screen alive until they have run.
class StickerCameraViewController : public UIViewController,
                                    public PXActivityScreen,
                                    public PXCameraPreviewDelegate,
                                    public UICollectionViewDataSource,
                                    public UICollectionViewDelegate,
                                    public HeadMaskCollectionViewCellDelegate,
                                    public PxAlertViewStateDelegate,
                                    public UIImagePickerControllerDelegate,
                                    public HistoryHeadImageAlbumDelegate {
public:
    static constexpr int kStickerMode = 1;
    static constexpr int kComicMode = 2;
    static constexpr int kFunctionCamera = 1;
    static constexpr int kFunctionEditor = 2;
    static constexpr double kCameraStartDelay = 0.5;
    static constexpr double kResumeCoverDelay = 1.5;
    static constexpr double kFaceMarkDuration = 0.3;
    static constexpr double kResetDelay = 0.8;
    static constexpr double kImportMaxSide = 1536;
    /// A picked photo is decoded to at most this many pixels, four times the import's square:
    /// the decode's whole-factor shrink leaves its longer side at about kImportMaxSide or more.
    static constexpr int64_t kImportDecodePixels = 4 * int64_t(kImportMaxSide) * int64_t(kImportMaxSide);
    static constexpr double kFaceLift = 0.09;
    static constexpr CGSize kOnwardPhotoSize {240, 320};
    /// Width in pixels of the upright photos the camera hands on (480 x 640).
    static constexpr double kPhotoWidth = 480;
    static constexpr CGRect kComicFaceRect {{60, 185}, {360, 360}};

    using StickerLoadingFactory
        = std::function<std::shared_ptr<UIViewController>(std::shared_ptr<UIImage> photo, int headMaskType)>;
    using ComicMakerFactory = std::function<std::shared_ptr<UIViewController>(std::shared_ptr<UIImage> face)>;
    /// The screens a photo is handed to: the loading screen unless a factory is set (tests),
    /// the comic maker through the factory the app sets at launch (without one nothing is
    /// pushed).
    static void setStickerLoadingFactory(StickerLoadingFactory factory);
    static void setComicMakerFactory(ComicMakerFactory factory);
    /// Replaces the empty request that answers the wallet app (back, or a refused camera): tests.
    static void setWalletAppAnswer(std::function<void()> answer);

    explicit StickerCameraViewController(int cameraMode);
    ~StickerCameraViewController() override;
    static std::shared_ptr<StickerCameraViewController> initWithCameraMode(int cameraMode);

    int mode() const { return m_mode; }
    int cameraMode() const { return m_mode; }
    int function() const { return m_function; }
    void setFunction(int function);
    void setActivityId(std::string id) { m_activityId = std::move(id); }
    std::optional<std::string> activityId() const override;
    /// After that delay: back to the camera function with the camera stopped.
    void someTimeChageCameraMode(double seconds);
    /// The stored head-mask index, or 0 when it lies outside the head-mask list.
    static int currentHeadMaskIndex();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    // Actions.
    void actionBack();
    void actionSwitchCameras();
    void actionTakePicture();
    void actionImportPhoto();
    void actionReelect();
    void actionImportOk();
    void actionGoCameraMode();
    void actionHistoryHeadImage();
    void gotoMakeSticker(std::shared_ptr<UIImage> photo, int headMaskType);
    void gotoMakeComic(std::shared_ptr<UIImage> face);
    /// The loading screen for a hand-off photo and head-mask type, not yet shown.
    static std::shared_ptr<UIViewController> stickerLoadingScreen(
        std::shared_ptr<UIImage> photo, int headMaskType);

    /// Click ids of the actions, in the order they are counted.
    static std::vector<std::string> shutterClickIds(int mode, int headMaskIndex, bool front, bool faceShown);
    static std::vector<std::string> importOkClickIds(int mode, int headMaskIndex);
    static std::string clickId(int mode, const char* sticker, const char* comic);
    /// The photo handed on to the sticker screens: drawn into exactly 240 x 320 points at the photo's scale.
    static std::shared_ptr<UIImage> onwardPhoto(const UIImage& photo);
    /// An imported photo scaled to fit 1536 x 1536 when larger (whole numbers), then upright.
    static std::shared_ptr<UIImage> preparedImport(const UIImage& photo);

    // Delegates.
    void cameraPreviewCaptureImage(PXCameraPreview& preview, std::shared_ptr<UIImage> image) override;
    void captureFeaturesForVideoBoxOrientation(
        const std::vector<PXFaceFeature>& features, CGRect videoBox, int orientation) override;
    int collectionViewNumberOfItemsInSection(UICollectionView&, int) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void headMaskCollectionViewCellDidSelected(HeadMaskCollectionViewCell& cell) override;
    void didDismiss(PXAlertView& alertView) override;
    void imagePickerControllerDidFinishPickingImage(UIImagePickerController& picker,
        std::shared_ptr<UIImage> image, const std::optional<int>& editingInfo) override;
    void imagePickerControllerDidCancel(UIImagePickerController& picker) override;
    void historyHeadImageAlbumDidFinishPickingImageHeadMaskType(
        HistoryHeadImageAlbumController& album, std::shared_ptr<UIImage> image, int headMaskType) override;

    // Outlets (weak, as the interface file holds the views).
    std::shared_ptr<UIView> contentView() const { return m_contentView.lock(); }
    std::shared_ptr<UIImageView> haedMarkImageView() const { return m_haedMarkImageView.lock(); }
    std::shared_ptr<UIImageView> faceDetectorImageView() const { return m_faceDetectorImageView.lock(); }
    std::shared_ptr<UICollectionView> headMaskCollectionView() const {
        return m_headMaskCollectionView.lock();
    }
    std::shared_ptr<UIView> headMaskThumbnaiView() const { return m_headMaskThumbnaiView.lock(); }
    std::shared_ptr<UIImageView> comicBodyImageView() const { return m_comicBodyImageView.lock(); }
    std::shared_ptr<UIView> cameraModeBarView() const { return m_cameraModeBarView.lock(); }
    std::shared_ptr<UIButton> backButton() const { return m_backButton.lock(); }
    std::shared_ptr<UIButton> switchCamerasButton() const { return m_switchCamerasButton.lock(); }
    std::shared_ptr<UIButton> historyHeadImageButton() const { return m_historyHeadImageButton.lock(); }
    std::shared_ptr<UIButton> takePictureButton() const { return m_takePictureButton.lock(); }
    std::shared_ptr<UIButton> importPhotoButton() const { return m_importPhotoButton.lock(); }
    std::shared_ptr<UIView> inputModeBarView() const { return m_inputModeBarView.lock(); }
    std::shared_ptr<ImageEditorView> imageEditorView() const { return m_imageEditorView.lock(); }
    std::shared_ptr<UIButton> goCameraModeButton() const { return m_goCameraModeButton.lock(); }
    std::shared_ptr<UIButton> reelectButton() const { return m_reelectButton.lock(); }
    std::shared_ptr<UIButton> importOkButton() const { return m_importOkButton.lock(); }
    const std::shared_ptr<PXCameraPreview>& cameraPreview() const { return m_cameraPreview; }
    const std::shared_ptr<TransitionView>& transtionView() const { return m_transtionView; }
    HistoryHeadImageManager& historyHeadImageManager() { return *m_historyHeadImageManager; }

private:
    friend struct StickerCameraLayout;
    static void registerLayouts();
    std::shared_ptr<StickerCameraViewController> self() { return sharedFrom(this); }
    void startCamera();
    void observeApplicationActivity();
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void showHeadMaskOverlay(int index);
    void animateFaceMark(double alpha);
    void resetShutter();
    /// What setFunction() shows, leaving the notice as it is.
    void showFunction(int function);
    /// Whether the camera is still where its photo's road began: the top of its navigation,
    /// which is still a window's screens (another app's request puts its own in their place).
    bool holdsTheScreen() const;
    /// The camera a photo's road goes on with once its work is done, or null when the camera has
    /// left the screen meanwhile: then the road ends there, the notice it showed (`notice`, if
    /// it still shows) goes, and a camera kept behind another app's screens is ready to take a
    /// photo when it shows again.
    static std::shared_ptr<StickerCameraViewController> stillShown(
        const std::weak_ptr<StickerCameraViewController>& camera, const char* notice);
    void answerWalletApp();
    void placeInEditor(std::shared_ptr<UIImage> photo);
    void runCartoonFilter(std::shared_ptr<UIImage> photo,
        std::function<void(std::shared_ptr<StickerCameraViewController> self, PXMagicComic::CartoonFace face)>
            done);
    /// False, with the person told why, for a cartoon the comic maker cannot use.
    bool cartoonAccepted(const PXMagicComic::CartoonFace& cartoon);
    void stickerPhotoTaken(std::shared_ptr<UIImage> photo);
    void comicPhotoTaken(std::shared_ptr<UIImage> photo);
    void photoRefused(const std::string& message);

    int m_mode;
    int m_function {kFunctionCamera};
    std::string m_activityId;
    std::unique_ptr<HistoryHeadImageManager> m_historyHeadImageManager;
    std::shared_ptr<PXAppState> m_appState;
    std::shared_ptr<PXCameraPreview> m_cameraPreview;
    std::shared_ptr<TransitionView> m_transtionView;
    std::vector<NSNotificationCenter::ObserverId> m_activityObservers;
    std::shared_ptr<UIImagePickerController> m_imagePicker;

    std::weak_ptr<UIView> m_contentView;
    std::weak_ptr<UIImageView> m_haedMarkImageView;
    std::weak_ptr<UIImageView> m_faceDetectorImageView;
    std::weak_ptr<UICollectionView> m_headMaskCollectionView;
    std::weak_ptr<UIView> m_headMaskThumbnaiView;
    std::weak_ptr<UIImageView> m_comicBodyImageView;
    std::weak_ptr<UIView> m_cameraModeBarView;
    std::weak_ptr<UIButton> m_backButton;
    std::weak_ptr<UIButton> m_switchCamerasButton;
    std::weak_ptr<UIButton> m_historyHeadImageButton;
    std::weak_ptr<UIButton> m_takePictureButton;
    std::weak_ptr<UIButton> m_importPhotoButton;
    std::weak_ptr<UIView> m_inputModeBarView;
    std::weak_ptr<ImageEditorView> m_imageEditorView;
    std::weak_ptr<UIButton> m_goCameraModeButton;
    std::weak_ptr<UIButton> m_reelectButton;
    std::weak_ptr<UIButton> m_importOkButton;
};
