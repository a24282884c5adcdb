#pragma once

#include "content/AdWebViewController.h"
#include "kit/media/SystemSoundPlayer.h"
#include "kit/uikit/UIViewController.h"
#include "services/PXPushAndUpdateController.h"
#include "services/PXSendFeedback.h"
#include "services/WelcomeViewController.h"
#include "ui/PXWebViewController.h"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AppDelegate;
class HomeAdvertButton;
class HomeBlockButton;
class UIButton;
class UIControl;
class UIImage;
class UIImageView;
class UIView;

/// The home screen at the bottom of the main navigation controller: five blocks (sticker
/// camera, comic camera, album, ad tile, settings) that pop in once per process after the
/// launch cover or the welcome pages, the launch-time requests, the push-and-update check with
/// its one-time cross-promotion alerts, the flashing "new" tip and the easter egg. Main queue
/// only; the egg resources load on a global queue.
class HomeViewController : public UIViewController,
                           public SendFeedbackDelegate,
                           public PXPushAndUpdateDeleage,
                           public WelcomeViewControllerDelegate,
                           public PXWebViewControllerDelegate,
                           public AdWebViewControllerDelegate {
public:
    static constexpr const char* kWelcomeVersion = "1.2.0";
    static constexpr double kBlockStep = 0.1;
    static constexpr double kPopInDuration = 0.35;
    /// The egg's three sounds by their place in the cycle; a missing resource leaves its place empty.
    using EggSounds = std::array<std::optional<SystemSoundID>, 3>;
    /// The blocks that come in one step apart at entry; the last one fades in.
    static constexpr int kEntryBlocks = 5;
    static constexpr double kTipFadeDuration = 0.3;

    explicit HomeViewController(std::string nibName = "HomeViewController");
    ~HomeViewController() override;
    /// Why a home screen is made: the launch's, or one built again under an opened push's page
    /// or screen, which is no launch: it counts none and makes none of the launch's offers.
    enum class Start { Launch, RebuiltForPush };
    /// Creates the screen and runs its creation steps.
    static std::shared_ptr<HomeViewController> initWithNibName(
        std::string nibName, Start start = Start::Launch);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

    // Block actions.
    void actionStickerCamera();
    void actionComicCamera();
    void actionAlbum();
    void actionAd();
    /// What the ad tile's actions open: the ad browser and the App Store page; what the ad
    /// browser opens: the cameras, the album and WeChat.
    void installAdActions(std::weak_ptr<HomeViewController> weak);
    void actionSetting();
    void actionEggs();
    void actionEnterStickerCamera();
    void actionExitStickerCamera();

    // Delegate callbacks.
    void sendFeedbackFinished(PXSendFeedback& sender) override;
    void sendFeedbackRefused(PXSendFeedback& sender) override;
    void welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) override;
    void openUrlWithPXWebViewController(const std::string& url) override;
    /// A browser the screen presented closes when its close button is touched.
    bool respondsToDidTouchCloseButton() const override { return true; }
    void didTouchCloseButtonWithViewController(PXWebViewController& controller) override;
    void goToStickerCamera();
    /// A campaign's activity pack is ready: the sticker camera opens for it.
    void goToStickerCamera(AdWebViewController& browser) override;
    /// The maker screen's shop entry opens the shop.
    static void installShopScreen();
    void refreshAds();
    void showInternalPushInfo();
    void showVersionUpdateInfo();

    /// The launch ad's time has ended and the cover fades out over the screen: the blocks are
    /// already in place and take taps.
    void defaultViewWillHide();
    void defaultViewHide();
    void callNeedSomeMethod();
    void showButtonAnimation();
    void hideButton();
    void buttonFlash();
    void checkInternelPushAndVersionUpdate();
    bool hasApp(const std::string& url) const;
    bool isViewTopInKeyWindow() const;

    // Readings.
    int appRunNumber() const { return m_appRunNumber; }
    bool isFirstBoot() const { return m_isFirstBoot; }
    bool checkedPush() const { return m_checkedPush; }
    bool isEggsResourceOK() const { return m_isEggsResourceOK; }
    bool isButtonFlash() const { return m_isButtonFlash; }
    bool isDefaultViewShowed() const { return m_isDefaultViewShowed; }
    int eggsAnimationIndex() const { return m_eggsAnimationIndex; }
    /// Indexes of the egg sounds played, in order.
    const std::vector<int>& playedEggSounds() const { return m_playedEggSounds; }
    const EggSounds& eggSounds() const { return m_eggSounds; }
    const std::shared_ptr<WelcomeViewController>& welcomeViewController() const {
        return m_welcomeViewController;
    }
    std::vector<std::shared_ptr<HomeBlockButton>> blocks() const;
    std::shared_ptr<HomeBlockButton> stickerCameraButton() const { return m_stickerCameraButton.lock(); }
    std::shared_ptr<HomeBlockButton> comicCameraButton() const { return m_comicCameraButton.lock(); }
    std::shared_ptr<HomeBlockButton> albumButton() const { return m_albumButton.lock(); }
    std::shared_ptr<HomeAdvertButton> adButton() const { return m_adButton.lock(); }
    std::shared_ptr<HomeBlockButton> settingButton() const { return m_settingButton.lock(); }
    std::shared_ptr<UIImageView> buttonTipImageView() const { return m_buttonTipImageView.lock(); }
    std::shared_ptr<UIImageView> buttonFlashImageView() const { return m_buttonFlashImageView.lock(); }
    std::shared_ptr<UIImageView> eggsImageView() const { return m_eggsImageView.lock(); }
    std::shared_ptr<UIView> buttonView() const { return m_buttonView.lock(); }
    /// The cross-promotion alert on screen, if any.
    std::shared_ptr<class ZEPAAlertView> promotionAlert() const { return m_promotionAlert.lock(); }

    /// Whether the network may be used; tests replace it.
    static void setNetworkCheck(std::function<bool()> check);
    /// Forgets the process-wide entry-animation and launch-cover flags (between tests).
    static void resetForTesting();
    static bool hasEntryAnimationStarted();

private:
    struct EggResources {
        std::vector<std::shared_ptr<UIImage>> images;
        EggSounds sounds;
    };
    void addBlocks(const std::shared_ptr<UIView>& buttonView);
    void addFlashAndTip(const std::shared_ptr<UIView>& buttonView);
    /// The egg picture under the blocks' `top`, the logo and the egg's touch area.
    std::shared_ptr<UIButton> addEggsAndLogo(const std::shared_ptr<UIView>& root, double top);
    void wireActions(UIControl& eggButton);
    void scheduleEntryStep(int index);
    void popInBlock(int index);
    void finishButtonAnimation();
    static EggResources loadEggResources();
    static void disposeSounds(EggSounds& sounds);
    void reloadEggResources();
    void playEggSound(int index);
    bool welcomePending() const;
    bool isNetworkCanUse() const;
    bool isFrontScreen() const;
    bool maybeShowPromotion(const char* key, const char* url, const char* title, const char* cancel,
        const char* other, const char* name, const char* storeSetting);
    std::shared_ptr<HomeViewController> self();

    std::shared_ptr<PXSendFeedback> m_sendFeedback;
    std::weak_ptr<AppDelegate> m_appDelegate;
    int m_appRunNumber {0};
    bool m_checkedPush {false};
    bool m_isEggsResourceOK {false};
    bool m_isDefaultViewShowed {false};
    bool m_isButtonFlash {false};
    bool m_isFirstBoot {false};
    bool m_visible {false};
    std::weak_ptr<UIView> m_buttonView;
    std::weak_ptr<HomeBlockButton> m_stickerCameraButton;
    std::weak_ptr<HomeBlockButton> m_comicCameraButton;
    std::weak_ptr<HomeBlockButton> m_albumButton;
    std::weak_ptr<HomeAdvertButton> m_adButton;
    std::weak_ptr<HomeBlockButton> m_settingButton;
    std::weak_ptr<UIImageView> m_buttonTipImageView;
    std::weak_ptr<UIImageView> m_buttonFlashImageView;
    std::weak_ptr<UIImageView> m_eggsImageView;
    std::weak_ptr<ZEPAAlertView> m_promotionAlert;
    std::shared_ptr<WelcomeViewController> m_welcomeViewController;
    int m_eggsAnimationIndex {0};
    std::vector<std::shared_ptr<UIImage>> m_eggsAnimationArray;
    EggSounds m_eggSounds;
    std::vector<int> m_playedEggSounds;
};
