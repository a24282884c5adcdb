#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIViewController.h"

#include <memory>
#include <string>

class LoadingPageAdManager;
class StickerMakerManager;
class UIImage;
class UIImageView;

/// The screen between the camera and the sticker screens. It owns the making manager of one
/// face photo, starts its preparation when the view loads and entertains meanwhile: the masked
/// face wobbles on a cartoon body over an animated caption and a tip picture. Once the
/// preparation is over and at least three seconds have passed it starts the workers and pushes
/// the maker screen (the festival maker screen while a campaign runs, with the campaign's
/// picture, decoded meanwhile off the main thread), staying below it to keep the manager alive. It waits as
/// long as the preparation takes; a preparation that fails (or is refused) is told at once with its reason,
/// and the screen goes back to the camera. A loading-page ad picture replaces the tip picture once it is
/// decoded. Main queue only.
class StickerLoadingViewController : public UIViewController {
public:
    static constexpr const char* kNibName = "StickerLoadingViewController";
    static constexpr double kMinimumDisplayTime = 3;
    static constexpr double kAnimationStep = 0.15;
    static constexpr double kCaptionDuration = 2.0;
    static constexpr int kBodyFrameCount = 6;
    static constexpr int kCaptionFrameCount = 4;
    /// The size the camera screen scales the face photo to fill.
    static constexpr CGSize kFaceImageSize {240, 320};
    static constexpr const char* kGiveUpTitle = "表情制作失败，请重新拍照";
    static constexpr const char* kGiveUpButton = "确定";

    StickerLoadingViewController();
    ~StickerLoadingViewController() override;
    /// The screen with its own new manager; set the image and head-mask type before pushing it.
    static std::shared_ptr<StickerLoadingViewController> initWithNibName();

    const std::shared_ptr<UIImage>& image() const { return m_image; }
    void setImage(std::shared_ptr<UIImage> image) { m_image = std::move(image); }
    int headMaskType() const { return m_headMaskType; }
    void setHeadMaskType(int type) { m_headMaskType = type; }
    const std::shared_ptr<StickerMakerManager>& stickerMakerManager() const { return m_stickerMakerManager; }
    /// Where the tip picture's stand-in comes from: the shared manager unless one is set.
    std::shared_ptr<LoadingPageAdManager> loadingPageAdManager() const;
    void setLoadingPageAdManager(std::shared_ptr<LoadingPageAdManager> manager) {
        m_loadingPageAdManager = std::move(manager);
    }

    int animationIndex() const { return m_animationIndex; }
    bool initFaceImageFinish() const { return m_initFaceImageFinish; }
    bool isAlready3seconds() const { return m_isAlready3seconds; }
    /// Whether the screen has gone on to the sticker screen or given up after a failed
    /// preparation.
    bool hasGoneOn() const { return m_goneOn; }
    bool hasGivenUp() const { return m_givenUp; }
    /// The campaign's background picture for the festival maker screen, once decoded.
    const std::shared_ptr<UIImage>& campaignBackgroundImage() const { return m_campaignBackground; }

    const std::shared_ptr<UIImageView>& faceImageView() const { return m_faceImageView; }
    const std::shared_ptr<UIImageView>& bodyImageView() const { return m_bodyImageView; }
    const std::shared_ptr<UIImageView>& loadingTextImageView() const { return m_loadingTextImageView; }
    const std::shared_ptr<UIImageView>& stickerLoadingTipImageView() const {
        return m_stickerLoadingTipImageView;
    }

    /// The face photo with everything the mask's light pixels cover cleared; nullptr without
    /// both pictures.
    static std::shared_ptr<UIImage> maskedFaceImage(const UIImage& photo, const UIImage& mask);
    /// Name of a body frame (1 to 6).
    static std::string bodyImageName(int frame);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;

    void stickerMakerManagerInitComplete();
    void playAnimation();

private:
    std::shared_ptr<StickerLoadingViewController> self();
    void layoutViews();
    void goOnIfReady();
    void loadCampaignPicture();
    void giveUp(const std::string& reason);
    void stopObserving();

    int m_animationIndex {1};
    bool m_initFaceImageFinish {false};
    bool m_isAlready3seconds {false};
    bool m_goneOn {false};
    bool m_givenUp {false};
    enum class CampaignPicture { NotAsked, Loading, Ready };
    CampaignPicture m_campaignPicture {CampaignPicture::NotAsked};
    std::shared_ptr<UIImage> m_campaignBackground;
    std::shared_ptr<UIImage> m_image;
    int m_headMaskType {0};
    std::shared_ptr<UIImageView> m_faceImageView;
    std::shared_ptr<UIImageView> m_bodyImageView;
    std::shared_ptr<UIImageView> m_loadingTextImageView;
    std::shared_ptr<UIImageView> m_stickerLoadingTipImageView;
    std::shared_ptr<StickerMakerManager> m_stickerMakerManager;
    std::shared_ptr<LoadingPageAdManager> m_loadingPageAdManager;
    NSNotificationCenter::ObserverId m_initObserver {0};
    std::shared_ptr<DispatchTimer> m_minimumDisplay; // ends with the screen
};
