// The camera screen's interface files ("StickerCameraViewController" and its tall "-568h"
// variant) as layout functions: views, outlets and actions.
#include "creation/ImageEditorView.h"
#include "creation/StickerCameraViewController.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINib.h"
#include "kit/uikit/UIScreen.h"
#include "ui/Palette.h"

#include <mutex>

namespace {

// The picture area spans the 320-point width at a 4:3 ratio, so it is 320 × 4 / 3 ≈ 426.67 points
// tall; the strip and both bars are placed from that edge.
constexpr double kWidth = 320;
constexpr double kCameraHeight = kWidth * 4 / 3;
constexpr double kStripHeight = 60;
constexpr double kSmallButton = 44;
// Points in the 320-wide root. In comic mode only the centre of this frame is moved, so the mark
// keeps its 232 × 300 size.
constexpr CGRect kFaceMarkFrame {{44, 63}, {232, 300}};

using Action = void (StickerCameraViewController::*)();

// The picture fills the button, so the big buttons shrink with the short screen's bar.
std::shared_ptr<UIButton> imageButton(const char* image, CGRect frame) {
    // Exclusive touch keeps a second button from taking a press while this one is held.
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    button->setBackgroundImage(UIImage::imageNamed(image), UIControlStateNormal);
    button->setExclusiveTouch(true);
    return button;
}

} // namespace

/// Builds one variant of the screen for its owner.
struct StickerCameraLayout {
    // Every view built here is stored into this owner's outlets, so build() must finish before the
    // owner reads them.
    StickerCameraViewController& owner;
    // True for the "-568h" variant: the head-mask strip gets its own row below the picture and the
    // centre buttons grow from 50 to 72 points.
    bool tall;

    // The closure holds the owner weakly, so a button cannot keep the screen alive; a tap after
    // the owner is gone does nothing. The action is called through the member pointer, so one
    // helper serves every button.
    void wire(UIButton& button, Action action) {
        std::weak_ptr<StickerCameraViewController> weak = sharedFrom(&owner);
        button.addTarget(
            &owner,
            [weak, action](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) ((*self).*action)();
            },
            UIControlEventTouchUpInside);
    }

    // Subviews stack in the order they are added: picture container, editor, overlays, then top
    // buttons, strip and bars, so the buttons always lie above the picture.
    std::shared_ptr<UIView> build() {
        const CGRect screen = UIScreen::mainScreen().bounds();
        auto root = UIView::create(screen);
        root->setBackgroundColor(Palette::cloud());
        const CGRect camera = CGRectMake(0, 0, kWidth, kCameraHeight);
        auto content = UIView::create(camera);
        content->setBackgroundColor(Palette::ink());
        content->setClipsToBounds(true);
        root->addSubview(content);
        auto editor = ImageEditorView::initWithFrame(camera);
        editor->setBackgroundColor(Palette::ink());
        root->addSubview(editor);
        auto headMask = UIImageView::create(camera);
        headMask->setContentMode(UIViewContentMode::ScaleAspectFill);
        auto comicBody = UIImageView::create(camera);
        comicBody->setImage(UIImage::imageNamed("img_comic_body.png"));
        auto faceMark = UIImageView::create(kFaceMarkFrame);
        faceMark->setImage(UIImage::imageNamed("img_face_detected.png"));
        // The mark starts hidden. The shutter's click count treats it as shown only when its alpha
        // is exactly 1.
        faceMark->setAlpha(0);
        // The comic mark frames the square that becomes the cartoon face.
        if (owner.mode() == StickerCameraViewController::kComicMode) {
            // Converts photo pixels to points: the crop's centre in photo pixels times (320 /
            // kPhotoWidth) gives the mark's centre over the picture.
            const double points = camera.size.width / StickerCameraViewController::kPhotoWidth;
            const CGRect crop = StickerCameraViewController::kComicFaceRect;
            faceMark->setCenter(CGPointMake(CGRectGetMidX(crop) * points, CGRectGetMidY(crop) * points));
        }
        // The overlays take no touches, so drags reach the editor underneath.
        for (const auto& overlay : {headMask, comicBody, faceMark}) {
            overlay->setUserInteractionEnabled(false);
            root->addSubview(overlay);
        }
        owner.m_contentView = content;
        owner.m_imageEditorView = editor;
        owner.m_haedMarkImageView = headMask;
        owner.m_comicBodyImageView = comicBody;
        owner.m_faceDetectorImageView = faceMark;
        addTopButtons(*root);
        addHeadMaskStrip(*root);
        addBars(*root, screen.size.height);
        return root;
    }

    void addTopButtons(UIView& root) {
        // Back and the return-to-camera button share the frame (6, 6, 44, 44); the owner receives
        // both outlets and decides which one shows.
        auto back = imageButton("btn_camera_back.png", CGRectMake(6, 6, kSmallButton, kSmallButton));
        auto toCamera = imageButton("btn_editor_camera.png", CGRectMake(6, 6, kSmallButton, kSmallButton));
        // x = 320 − 50 = 270, so the button ends at 314 and leaves the same 6-point margin as the
        // left side.
        auto flip
            = imageButton("btn_camera_switch.png", CGRectMake(kWidth - 50, 6, kSmallButton, kSmallButton));
        wire(*back, &StickerCameraViewController::actionBack);
        wire(*toCamera, &StickerCameraViewController::actionGoCameraMode);
        wire(*flip, &StickerCameraViewController::actionSwitchCameras);
        for (const auto& button : {back, toCamera, flip})
            root.addSubview(button);
        owner.m_backButton = back;
        owner.m_goCameraModeButton = toCamera;
        owner.m_switchCamerasButton = flip;
    }

    void addHeadMaskStrip(UIView& root) {
        // The short screen has no room below the picture: the strip lies over its bottom.
        const double top = tall ? kCameraHeight : kCameraHeight - kStripHeight;
        auto strip = UIView::create(CGRectMake(0, top, kWidth, kStripHeight));
        strip->setBackgroundColor(tall ? Palette::cloud() : UIColor::colorWithRGB255(43, 43, 53, 0.45));
        auto layout = std::make_shared<UICollectionViewFlowLayout>();
        layout->setScrollDirection(UICollectionViewScrollDirection::Horizontal);
        layout->setItemSize(CGSizeMake(HeadMaskCollectionViewCell::kSide, HeadMaskCollectionViewCell::kSide));
        layout->setMinimumLineSpacing(10);
        layout->setSectionInset(UIEdgeInsets {4, 12, 4, 12});
        // The picker fills the strip. Items scroll sideways with 10 points between them, inside a
        // 4-point top and bottom and 12-point side inset.
        auto picker = std::make_shared<UICollectionView>(strip->bounds(), layout);
        picker->setBackgroundColor(UIColor::clearColor());
        strip->addSubview(picker);
        root.addSubview(strip);
        owner.m_headMaskThumbnaiView = strip;
        owner.m_headMaskCollectionView = picker;
    }

    void addBars(UIView& root, double screenHeight) {
        // Tall: 486.67, below the strip. Short: 426.67, straight under the picture. Each bar takes
        // the rest of the screen height.
        const double top = tall ? kCameraHeight + kStripHeight : kCameraHeight;
        const double height = screenHeight - top;
        const double big = tall ? 72 : 50;
        // Worked example: on a 568-point screen the height is 81.33 and mid is 40.67, so a
        // 72-point button sits at y = 4.67. On a 480-point screen the height is 53.33, so a
        // 50-point button sits at y = 1.67. Small buttons use mid − 22 to centre their 44 points.
        const double mid = height / 2;
        auto cameraBar = UIView::create(CGRectMake(0, top, kWidth, height));
        // Both bars share one frame. The camera bar holds import, shutter and history, and the
        // editor bar holds reselect and OK; the owner shows one of them according to its function.
        auto editorBar = UIView::create(CGRectMake(0, top, kWidth, height));
        for (const auto& bar : {cameraBar, editorBar})
            bar->setBackgroundColor(Palette::cloud());
        auto import
            = imageButton("btn_camera_import.png", CGRectMake(36, mid - 22, kSmallButton, kSmallButton));
        auto shutter
            = imageButton("btn_camera_shutter.png", CGRectMake((kWidth - big) / 2, mid - big / 2, big, big));
        // The shutter shows its second image while highlighted and while selected, and
        // actionTakePicture keeps it selected until the still's route ends.
        shutter->setBackgroundImage(UIImage::imageNamed("btn_camera_shutter_b.png"), UIControlStateSelected);
        shutter->setBackgroundImage(
            UIImage::imageNamed("btn_camera_shutter_b.png"), UIControlStateHighlighted);
        auto history = imageButton(
            "btn_camera_history.png", CGRectMake(kWidth - 80, mid - 22, kSmallButton, kSmallButton));
        auto reselect
            = imageButton("btn_editor_reselect.png", CGRectMake(36, mid - 22, kSmallButton, kSmallButton));
        auto ok = imageButton("btn_editor_ok.png", CGRectMake((kWidth - big) / 2, mid - big / 2, big, big));
        wire(*import, &StickerCameraViewController::actionImportPhoto);
        wire(*shutter, &StickerCameraViewController::actionTakePicture);
        wire(*history, &StickerCameraViewController::actionHistoryHeadImage);
        wire(*reselect, &StickerCameraViewController::actionReelect);
        wire(*ok, &StickerCameraViewController::actionImportOk);
        for (const auto& button : {import, shutter, history})
            cameraBar->addSubview(button);
        for (const auto& button : {reselect, ok})
            editorBar->addSubview(button);
        root.addSubview(cameraBar);
        root.addSubview(editorBar);
        owner.m_cameraModeBarView = cameraBar;
        owner.m_inputModeBarView = editorBar;
        owner.m_importPhotoButton = import;
        owner.m_takePictureButton = shutter;
        owner.m_historyHeadImageButton = history;
        owner.m_reelectButton = reselect;
        owner.m_importOkButton = ok;
    }
};

void StickerCameraViewController::registerLayouts() {
    // call_once makes repeated calls register the two layout names only once, even from several
    // threads.
    static std::once_flag once;
    std::call_once(once, [] {
        // Registers both names: the short one for false and the "-568h" one for true, each builder
        // keeping its own flag.
        for (bool tall : {false, true})
            UINib::registerLayout(tall ? "StickerCameraViewController-568h" : "StickerCameraViewController",
                [tall](UIViewController& owner) -> std::shared_ptr<UIView> {
                    // Other screens may carry the camera's name; only the camera gets its views.
                    auto* screen = dynamic_cast<StickerCameraViewController*>(&owner);
                    // Another controller type gets no views from this builder.
                    if (!screen) return nullptr;
                    return StickerCameraLayout {*screen, tall}.build();
                });
    });
}
