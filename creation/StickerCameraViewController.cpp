/*
 * Runs the camera screen in sticker or comic mode: it starts the live preview once camera access
 * is granted, places a head-mask overlay or body drawing over it, and pushes the next screen with
 * the photo taken. Setting up the views in viewDidLoad and starting the camera after a delay in
 * viewWillAppear come first. After that, notifications about the app leaving or returning stop and
 * restart the preview behind a cover view. Onward screens and the wallet answer are kept in one
 * process-wide record. Those factories are set before use, and a push of either kind puts the
 * camera back into camera mode and stops it shortly afterwards.
 */
#include "creation/StickerCameraViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/SettingManager.h"
#include "content/StickerShopManager.h"
#include "creation/ImageEditorView.h"
#include "creation/PXAuthoriedAccessCamera.h"
#include "creation/StickerLoadingViewController.h"
#include "creation/StickerMakerManager.h"
#include "creation/TransitionView.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/AWApi.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "ui/ZEPAAlertView.h"

namespace {

// What comes after the camera: the screens its photo opens, and the wallet app's answer. Set
// and read on the main queue only, as the screen itself is.
struct OnwardScreens {
    StickerCameraViewController::StickerLoadingFactory sticker;
    StickerCameraViewController::ComicMakerFactory comic;
    std::function<void()> walletAnswer;
};

// A function-local static, built on its first call, so any setter may run before other statics
// exist; every screen instance shares this one record.
OnwardScreens& onwardScreens() {
    static OnwardScreens state;
    return state;
}

} // namespace

void StickerCameraViewController::setStickerLoadingFactory(StickerLoadingFactory factory) {
    onwardScreens().sticker = std::move(factory);
}

void StickerCameraViewController::setComicMakerFactory(ComicMakerFactory factory) {
    onwardScreens().comic = std::move(factory);
}

void StickerCameraViewController::setWalletAppAnswer(std::function<void()> answer) {
    onwardScreens().walletAnswer = std::move(answer);
}

// Any mode other than kStickerMode gets the comic history resource type and resets the comic edit
// tab bar mode to 0.
StickerCameraViewController::StickerCameraViewController(int cameraMode)
    : UIViewController("StickerCameraViewController")
    , m_mode(cameraMode)
    , m_historyHeadImageManager(std::make_unique<HistoryHeadImageManager>(cameraMode == kStickerMode
              ? HistoryHeadImageManager::kResourceTypeSticker
              : HistoryHeadImageManager::kResourceTypeComic))
    , m_appState(PXAppState::sharedAppState()) {
    registerLayouts();
    static std::once_flag registered;
    // Registration with the app state happens once per process, however many cameras are created.
    std::call_once(registered, [] {
        PXAppState::registerViewControllerClass<StickerCameraViewController>("StickerCameraViewController");
    });
    if (m_mode != kStickerMode) SettingManager::sharedManager()->setComicEditTabBarMode(0);
}

// Stops a preview that was never unloaded and removes the two activity observers, if
// observeApplicationActivity added them, so no notification reaches a destroyed screen.
StickerCameraViewController::~StickerCameraViewController() {
    if (m_cameraPreview) m_cameraPreview->stopCamera();
    auto& center = NSNotificationCenter::defaultCenter();
    for (auto id : m_activityObservers)
        center.removeObserver(id);
}

std::shared_ptr<StickerCameraViewController> StickerCameraViewController::initWithCameraMode(int cameraMode) {
    return std::make_shared<StickerCameraViewController>(cameraMode);
}

std::optional<std::string> StickerCameraViewController::activityId() const {
    // An empty id reads as no activity at all.
    if (m_activityId.empty()) return std::nullopt;
    return m_activityId;
}

int StickerCameraViewController::currentHeadMaskIndex() {
    // For example, a stored 5 with three masks gives 0, and a stored 2 gives 2; a missing list
    // also gives 0.
    const int64_t stored = SettingManager::sharedManager()->headMaskLastIndex();
    auto list = StickerMakerManager::headMaskArray();
    // A list shortened since the index was stored falls back to the first mask.
    if (!list || stored < 0 || stored >= static_cast<int64_t>(list->size())) return 0;
    return static_cast<int>(stored);
}

// Any mode other than kStickerMode takes the comic id.
std::string StickerCameraViewController::clickId(int mode, const char* sticker, const char* comic) {
    return mode == kStickerMode ? sticker : comic;
}

std::vector<std::string> StickerCameraViewController::shutterClickIds(
    int mode, int headMaskIndex, bool front, bool faceShown) {
    // Sticker mode counts three ids, the first built from the one-based mask index: index 2 gives
    // "2220803". Comic mode counts two ids, chosen by camera side and face shown.
    if (mode == kStickerMode)
        return {"222080" + std::to_string(headMaskIndex + 1), front ? "222010102" : "222010103",
            faceShown ? "222010104" : "222010105"};
    return {front ? "2220202" : "2220203", faceShown ? "2220204" : "2220205"};
}

std::vector<std::string> StickerCameraViewController::importOkClickIds(int mode, int headMaskIndex) {
    // The mask id uses the same one-based numbering as the shutter's, so index 0 gives "2220801".
    if (mode == kStickerMode) return {"222080" + std::to_string(headMaskIndex + 1), "10601"};
    return {"20601"};
}

void StickerCameraViewController::viewDidLoad() {
    setFunction(kFunctionCamera);
    m_transtionView = TransitionView::initWithNibFile();
    const bool sticker = m_mode == kStickerMode;
    // Sticker mode shows the mask strip and overlay and hides the body drawing; comic mode does
    // the reverse.
    if (auto strip = headMaskThumbnaiView()) strip->setHidden(!sticker);
    if (auto body = comicBodyImageView()) body->setHidden(sticker);
    if (auto mask = haedMarkImageView()) mask->setHidden(!sticker);
    setFunction(m_function);
    if (sticker && StickerShopManager::checkNeedRequest()) StickerShopManager::requestWithSuccess({}, {});
    if (auto picker = headMaskCollectionView()) {
        picker->registerCellFactory(HeadMaskCollectionViewCell::kReuseIdentifier,
            [] { return HeadMaskCollectionViewCell::create(); });
        // The screen is both source and delegate of the picker, so its cells come from
        // collectionViewCellForItemAtIndexPath below.
        picker->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self()));
        picker->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self()));
    }
    auto content = contentView();
    // The preview fills the content view, or the whole view when that outlet is missing. Sending
    // it to the back keeps the overlays drawn over it.
    m_cameraPreview = PXCameraPreview::initWithFrame(content ? content->bounds() : view()->bounds());
    m_cameraPreview->setDelegate(std::static_pointer_cast<PXCameraPreviewDelegate>(self()));
    m_cameraPreview->setCorrect(true);
    if (content) {
        content->addSubview(m_cameraPreview);
        content->sendSubviewToBack(m_cameraPreview.get());
    }
}

void StickerCameraViewController::setFunction(int function) {
    showFunction(function);
    // Any progress notice is dismissed as well; showFunction alone leaves it showing.
    ProgressHUD::dismiss();
}

void StickerCameraViewController::showFunction(int function) {
    m_function = function;
    const bool camera = function == kFunctionCamera;
    // Any other function value is stored but changes no view.
    if (function == kFunctionCamera || function == kFunctionEditor) {
        if (auto mark = faceDetectorImageView()) mark->setAlpha(0);
        for (const std::shared_ptr<UIView>& view : {std::shared_ptr<UIView>(m_cameraPreview),
                 std::shared_ptr<UIView>(cameraModeBarView()), std::shared_ptr<UIView>(backButton())})
            if (view) view->setHidden(!camera);
        // With one camera, or two that show the same pictures (frames from files), there is
        // nothing to switch to.
        if (auto flip = switchCamerasButton())
            flip->setHidden(!camera || !AVCamCaptureManager::hasAnotherCamera());
        // The shutter is hidden only when neither the back nor the front camera supports capture,
        // and its state is touched only in camera mode.
        if (auto shutter = takePictureButton(); shutter && camera)
            shutter->setHidden(!AVCamCaptureManager::isSupportBackAVCapture()
                && !AVCamCaptureManager::isSupportFrontAVCapture());
        // The editor views are shown exactly when the camera views are hidden.
        for (const std::shared_ptr<UIView>& view : {std::shared_ptr<UIView>(imageEditorView()),
                 std::shared_ptr<UIView>(inputModeBarView()), std::shared_ptr<UIView>(goCameraModeButton())})
            if (view) view->setHidden(camera);
    }
}

void StickerCameraViewController::showHeadMaskOverlay(int index) {
    auto list = StickerMakerManager::headMaskArray();
    auto overlay = haedMarkImageView();
    // An out-of-range index, a missing list or a missing overlay leaves the current overlay image
    // as it is.
    if (!overlay || !list || index < 0 || size_t(index) >= list->size()) return;
    overlay->setImage(UIImage::imageNamed((*list)[size_t(index)]["HeadMask_UI"].toText().value_or("")));
}

void StickerCameraViewController::viewWillAppear(bool) {
    if (auto history = historyHeadImageButton())
        history->setHidden(!m_historyHeadImageManager->hasHistoryHeadImageModel());
    if (m_mode == kStickerMode) {
        showHeadMaskOverlay(currentHeadMaskIndex());
        if (auto picker = headMaskCollectionView()) picker->reloadData();
    }
    // The camera start below is skipped when the preview already runs or the editor is showing.
    // someTimeChageCameraMode leaves the camera stopped in camera mode, so returning from a pushed
    // screen comes through here again.
    if (m_cameraPreview->isCameraRunning() || m_function != kFunctionCamera) return;
    if (auto editor = imageEditorView()) editor->setImage(nullptr);
    m_transtionView->setFrame(view()->bounds());
    // The cover view hides the preview until startCamera gets camera access and hides it again.
    view()->addSubview(m_transtionView);
    std::weak_ptr<StickerCameraViewController> weak = self();
    // After kCameraStartDelay (0.5 s), the camera starts only if the screen still exists.
    DispatchQueue::main()->after(kCameraStartDelay, [weak] {
        if (auto s = weak.lock()) s->startCamera();
    });
}

void StickerCameraViewController::startCamera() {
    std::weak_ptr<StickerCameraViewController> weak = self();
    // The callback holds the screen weakly, so a screen closed while permission is being asked
    // does nothing.
    PXAuthoriedAccessCamera::checkCameraAuthorization([weak](bool allowed) {
        auto s = weak.lock();
        if (!s) return;
        if (allowed) {
            s->m_cameraPreview->startCamera();
            s->m_transtionView->hide(nullptr);
            s->setFunction(kFunctionCamera);
        } else {
            auto alert = ZEPAAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<
                ZEPAAlertView>(
                "无法启动相机", "请为泽帕开放相机权限：手机设置-隐私-相机-泽帕（打开）", {}, "我知道了");
            // Dismissing the alert runs didDismiss, which leaves the screen in the way set by the
            // app's load type.
            alert->setViewStateDelegate(std::static_pointer_cast<PxAlertViewStateDelegate>(s));
            alert->show();
        }
        // Observers are added whether access was granted or not, as long as the screen is still in
        // camera mode.
        if (s->m_function == kFunctionCamera) s->observeApplicationActivity();
    });
}

void StickerCameraViewController::observeApplicationActivity() {
    // Once for the screen's life: each camera start used to add another pair.
    if (!m_activityObservers.empty()) return;
    auto& center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<StickerCameraViewController> weak = self();
    m_activityObservers.push_back(center.addObserver(
        this, UIApplicationWillResignActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->applicationWillResignActive();
        }));
    m_activityObservers.push_back(center.addObserver(
        this, UIApplicationDidBecomeActiveNotification, nullptr, [weak](const NSNotification&) {
            if (auto s = weak.lock()) s->applicationDidBecomeActive();
        }));
}

void StickerCameraViewController::applicationWillResignActive() {
    // In editor mode the preview is left as it is.
    if (m_function != kFunctionCamera) return;
    m_transtionView->setFrame(view()->bounds());
    // The cover goes up before the preview stops, so the screen never shows a frozen frame while
    // the app is inactive.
    view()->addSubview(m_transtionView);
    m_cameraPreview->stopCamera();
}

void StickerCameraViewController::applicationDidBecomeActive() {
    if (m_function != kFunctionCamera) return;
    m_cameraPreview->startCamera();
    std::weak_ptr<TransitionView> cover = m_transtionView;
    // The cover stays for kResumeCoverDelay (1.5 s) while the camera restarts. It is held weakly,
    // so it is not kept alive if the screen drops it.
    DispatchQueue::main()->after(kResumeCoverDelay, [cover] {
        if (auto c = cover.lock()) c->hide(nullptr);
    });
}

void StickerCameraViewController::answerWalletApp() {
    // A copy: answering may set another.
    const auto answer = onwardScreens().walletAnswer;
    // An empty request switches back to the wallet app.
    if (answer)
        answer();
    else if (!AWApi::sendReq(nullptr))
        logWarning("camera", "the wallet app could not be answered");
}

void StickerCameraViewController::didDismiss(PXAlertView&) {
    // A launch from the wallet app answers that app, a normal launch pops back one screen, and a
    // WeChat launch leaves the screen in place.
    switch (m_appState->appLoadType()) {
    case AppLoadType::WalletApp:
        answerWalletApp();
        break;
    case AppLoadType::Normal:
        if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
        break;
    case AppLoadType::WeChat:
        break;
    }
}

void StickerCameraViewController::viewWillDisappear(bool) {
    ProgressHUD::dismiss();
}

void StickerCameraViewController::viewDidUnload() {
    if (m_cameraPreview) {
        // The delegate is cleared before tearDown, so the preview makes no more callbacks into
        // this screen. Resetting the pointer also lets the destructor skip stopping it.
        m_cameraPreview->setDelegate({});
        m_cameraPreview->tearDown();
    }
    m_cameraPreview.reset();
    m_transtionView.reset();
}

void StickerCameraViewController::captureFeaturesForVideoBoxOrientation(
    const std::vector<PXFaceFeature>& features, CGRect, int orientation) {
    // The face mark fades in only when at least one face is found and the orientation equals 1;
    // any other case fades it out.
    animateFaceMark(!features.empty() && orientation == 1 ? 1 : 0);
}

void StickerCameraViewController::animateFaceMark(double alpha) {
    auto mark = faceDetectorImageView();
    if (!mark) return;
    UIView::animateWithDuration(kFaceMarkDuration, [mark, alpha] { mark->setAlpha(alpha); });
}

int StickerCameraViewController::collectionViewNumberOfItemsInSection(UICollectionView&, int) {
    auto list = StickerMakerManager::headMaskArray();
    // A missing list shows an empty picker.
    return list ? static_cast<int>(list->size()) : 0;
}

std::shared_ptr<UICollectionViewCell> StickerCameraViewController::collectionViewCellForItemAtIndexPath(
    UICollectionView& collectionView, const NSIndexPath& indexPath) {
    auto cell = std::static_pointer_cast<HeadMaskCollectionViewCell>(
        collectionView.dequeueReusableCellWithReuseIdentifier(
            HeadMaskCollectionViewCell::kReuseIdentifier, indexPath));
    cell->setDelegate(std::static_pointer_cast<HeadMaskCollectionViewCellDelegate>(self()));
    auto list = StickerMakerManager::headMaskArray();
    // A row beyond the list keeps the cell's reused image.
    if (list && indexPath.row >= 0 && size_t(indexPath.row) < list->size())
        cell->headMaskImageView()->setImage(
            UIImage::imageNamed((*list)[size_t(indexPath.row)]["HeadMask_Thumbnail"].toText().value_or("")));
    // The highlight follows the stored index, so a stored index outside the list highlights row 0.
    cell->headMaskButton()->setSelected(indexPath.row == currentHeadMaskIndex());
    return cell;
}

void StickerCameraViewController::headMaskCollectionViewCellDidSelected(HeadMaskCollectionViewCell& cell) {
    auto picker = headMaskCollectionView();
    if (!picker) return;
    auto indexPath = picker->indexPathForCell(cell);
    if (!indexPath) return;
    const int chosen = indexPath->row;
    // The choice is stored before the cells are updated, so cells dequeued later read it through
    // currentHeadMaskIndex.
    SettingManager::sharedManager()->setHeadMaskLastIndex(chosen);
    const int count = collectionViewNumberOfItemsInSection(*picker, 0);
    // Only cells the picker hands back are updated; the dynamic cast skips any slot that returns
    // null, and those cells take their state when they are dequeued.
    for (int i = 0; i < count; ++i)
        if (auto visible = std::dynamic_pointer_cast<HeadMaskCollectionViewCell>(
                picker->cellForItemAtIndexPath(NSIndexPath::indexPathForItem(i, 0))))
            visible->headMaskButton()->setSelected(i == chosen);
    showHeadMaskOverlay(chosen);
}

void StickerCameraViewController::actionSwitchCameras() {
    auto shutter = takePictureButton(), flip = switchCamerasButton();
    // Both buttons stay disabled until the switch's completion runs, so no photo or second switch
    // can start halfway through. If the screen is gone by then, nothing re-enables them.
    for (const auto& button : {shutter, flip})
        if (button) button->setUserInteractionEnabled(false);
    std::weak_ptr<StickerCameraViewController> weak = self();
    m_cameraPreview->switchCamera([weak] {
        auto s = weak.lock();
        if (!s) return;
        for (const auto& button : {s->takePictureButton(), s->switchCamerasButton()})
            if (button) button->setUserInteractionEnabled(true);
    });
}

void StickerCameraViewController::actionBack() {
    // Only a normal launch counts the click and pops; wallet launches answer that app, and WeChat
    // launches stay.
    switch (m_appState->appLoadType()) {
    case AppLoadType::WalletApp:
        answerWalletApp();
        return;
    case AppLoadType::WeChat:
        return;
    case AppLoadType::Normal:
        break;
    }
    ClickCount::increaseCountForStringIndex(clickId(m_mode, "222010101", "2220201"));
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void StickerCameraViewController::someTimeChageCameraMode(double seconds) {
    std::weak_ptr<StickerCameraViewController> weak = self();
    // The block holds the screen weakly, so a screen closed during the delay is left alone.
    DispatchQueue::main()->after(seconds, [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->setFunction(kFunctionCamera);
        s->m_cameraPreview->stopCamera();
    });
}

void StickerCameraViewController::gotoMakeSticker(std::shared_ptr<UIImage> photo, int headMaskType) {
    // A missing photo hands null on, and the screen is still pushed. Otherwise the photo is
    // redrawn to kOnwardPhotoSize (240 x 320 points).
    auto image = photo ? onwardPhoto(*photo) : nullptr;
    const auto factory = onwardScreens().sticker; // a copy: the screen it makes may set another
    auto next = factory ? factory(image, headMaskType) : stickerLoadingScreen(image, headMaskType);
    if (auto nav = navigationController()) nav->pushViewController(next, true);
    // After kResetDelay (0.8 s) the camera is back in camera mode and stopped, ready for
    // viewWillAppear to restart it on return.
    someTimeChageCameraMode(kResetDelay);
}

std::shared_ptr<UIViewController> StickerCameraViewController::stickerLoadingScreen(
    std::shared_ptr<UIImage> photo, int headMaskType) {
    // The screen is configured here but not pushed; gotoMakeSticker does that.
    auto loading = StickerLoadingViewController::initWithNibName();
    loading->setImage(std::move(photo));
    loading->setHeadMaskType(headMaskType);
    return loading;
}

void StickerCameraViewController::gotoMakeComic(std::shared_ptr<UIImage> face) {
    const auto factory = onwardScreens().comic; // a copy: the screen it makes may set another
    // The comic maker lives in a higher layer; the app hands in its factory at launch.
    if (!factory) {
        logError("camera", "no comic maker to hand the face to");
        return;
    }
    // The face is passed to the factory as given, without the onwardPhoto redraw that sticker
    // photos get.
    if (auto nav = navigationController()) nav->pushViewController(factory(face), true);
    someTimeChageCameraMode(kResetDelay);
}
