/*
 * Builds and runs the home screen: a square of five blocks, a flashing tip over the sticker tile,
 * and an egg that plays frames and sounds. The blocks stay hidden until the launch cover or the
 * welcome pages are gone, then pop in one per timed step; file-level flags make that entry play
 * once per process even when several home screens exist. After the entry, saved push notices,
 * version updates and at most one promotion are checked. The screen also installs static hooks for
 * ad pages, the shop and the settings tips row, each holding only a weak pointer to it.
 */
#include "app/HomeViewController.h"

#include "Utilities/ClickCount.h"
#include "Utilities/Net_Interface.h"
#include "Utilities/PXAppState.h"
#include "Utilities/SettingManager.h"
#include "app/AppDelegate.h"
#include "app/ClickIds.h"
#include "app/HomeAdvertButton.h"
#include "app/HomeBlockButton.h"
#include "content/ActivityAdManager.h"
#include "content/AdShowView.h"
#include "content/AdWebViewController.h"
#include "content/LoadingPageAdManager.h"
#include "content/PXAdSystem.h"
#include "content/PXDefaultView.h"
#include "content/StickerShopViewController.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "creation/StickerMakerViewController.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/NSURL.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/NumericCompare.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "services/SettingViewController.h"
#include "sharing/PXShareDataSourceManager.h"
#include "sharing/TimelineShareContent.h"
#include "ui/PXActionButton.h"
#include "ui/PXWebViewController.h"
#include "ui/Palette.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// Set by whichever home screen first starts or skips to the entry; once true, later screens show
// their blocks without animating. resetForTesting clears it.
bool s_entryAnimationStarted = false;
// Becomes true when the cover posts PXDefaultView_isHidden; a home screen made after that moment
// cannot wait for the notification, so it reads this flag.
bool s_coverGone = false;
// Guards watchCover so the process-wide observer is added only once.
bool s_coverWatched = false;

// The reachability check behind isNetworkCanUse, kept in a function-local static so
// setNetworkCheck can replace it and every screen sees the change.
std::function<bool()>& networkCheck() {
    static std::function<bool()> check = [] { return Net_Interface::isNetworkCanUse(); };
    return check;
}

// Every home screen, even one made after the cover has gone, must know whether it has gone.
void watchCover() {
    if (s_coverWatched) return;
    s_coverWatched = true;
    // The flag's own address is the observer token, so a home screen's removeObserver(this) never
    // takes this observer away.
    NSNotificationCenter::defaultCenter().addObserver(
        &s_coverGone, PXDefaultView_isHidden, nullptr, [](const NSNotification&) { s_coverGone = true; });
}

// A block's art: "home_block_<key>_a" at rest and "_b" pressed; the tiles' colours only show
// while the art is missing.
void dressBlock(HomeBlockButton& block, const std::string& key, int r, int g, int b) {
    // The colour and the 10-point corner radius are applied first; the radius stays even when art
    // replaces the colour.
    block.setBackgroundColor(UIColor::colorWithRGB255(r, g, b));
    block.layer()->setCornerRadius(10);
    auto normal = UIImage::imageNamed("home_block_" + key + "_a");
    auto pressed = UIImage::imageNamed("home_block_" + key + "_b");
    if (normal) {
        block.setBackgroundColor(UIColor::clearColor());
        block.setBackgroundImage(normal, UIControlStateNormal);
        // A missing pressed picture falls back to the normal one, so the tile never goes blank
        // while touched.
        block.setBackgroundImage(pressed ? pressed : normal, UIControlStateHighlighted);
    }
}

std::shared_ptr<HomeBlockButton> makeBlock(
    CGRect frame, const char* title, const std::string& key, int r, int g, int b) {
    auto block = std::make_shared<HomeBlockButton>(frame);
    dressBlock(*block, key, r, g, b);
    block->setTitle(std::string(title));
    // The sticker tile is skipped here; addBlocks sets its icon after the blocks are added to the
    // view.
    if (key != "sticker") block->setIconImage(PlaceholderImages::imageNamed("home_icon_" + key));
    return block;
}

// True while the stored welcome version compares numerically below kWelcomeVersion, meaning the
// welcome pages still have to be shown.
bool welcomeBelowCurrent() {
    return compareNumeric(SettingManager::sharedManager()->versionOfWelcomeHadShow(),
               HomeViewController::kWelcomeVersion)
        == NSOrderedAscending;
}

} // namespace

HomeViewController::HomeViewController(std::string nibName)
    : UIViewController(std::move(nibName)) { }

// Removes every observer keyed by this screen and frees any egg sounds still held.
HomeViewController::~HomeViewController() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
    disposeSounds(m_eggSounds);
}

// A shared pointer to this screen, used for the weak captures; it needs the screen to be owned by
// a shared_ptr, as initWithNibName makes it.
std::shared_ptr<HomeViewController> HomeViewController::self() {
    return sharedFrom(this);
}

std::shared_ptr<HomeViewController> HomeViewController::initWithNibName(std::string nibName, Start start) {
    auto screen = std::make_shared<HomeViewController>(std::move(nibName));
    watchCover();
    auto settings = SettingManager::sharedManager();
    // A stored welcome version of "0.0.0" marks the first boot; finishButtonAnimation then leaves
    // out the push, update and promotion check.
    screen->m_isFirstBoot = settings->versionOfWelcomeHadShow() == "0.0.0";
    std::weak_ptr<HomeViewController> weak = screen;
    // With the cover already gone there is nothing to wait for, and viewWillAppear goes straight
    // to callNeedSomeMethod. Otherwise both cover notifications are observed through a weak
    // pointer, so a released screen is not kept alive by them.
    if (s_coverGone) {
        screen->m_isDefaultViewShowed = true;
    } else {
        NSNotificationCenter::defaultCenter().addObserver(
            screen.get(), PXDefaultView_willHide, nullptr, [weak](const NSNotification&) {
                if (auto self = weak.lock()) self->defaultViewWillHide();
            });
        NSNotificationCenter::defaultCenter().addObserver(
            screen.get(), PXDefaultView_isHidden, nullptr, [weak](const NSNotification&) {
                if (auto self = weak.lock()) self->defaultViewHide();
            });
    }
    screen->m_sendFeedback = PXSendFeedback::create();
    // The feedback sender reports back to this screen, held weakly.
    screen->m_sendFeedback->setDelegate(std::weak_ptr<SendFeedbackDelegate>(screen));
    auto defaults = NSUserDefaults::standardUserDefaults();
    // A hand-edited file may hold any number: the count stops at the largest int.
    const int64_t runs = std::clamp<int64_t>(defaults->integerForKey("AppRunNumber"), 0, INT_MAX - 1);
    // Example: a stored count of 4 becomes 5 on a launch and is written back at once, while any
    // other start reads 4 unchanged. Promotions need a count of at least 2, so the first launch
    // never shows one.
    if (start == Start::Launch) {
        screen->m_appRunNumber = int(runs) + 1;
        defaults->setInteger(screen->m_appRunNumber, "AppRunNumber");
        defaults->synchronize();
    } else {
        // The offers belong to the launch's home, not over the page the person asked to open.
        screen->m_appRunNumber = int(runs);
        screen->m_checkedPush = true;
    }
    screen->m_appDelegate = AppDelegate::shared();
    // Loaded synchronously here, but m_isEggsResourceOK stays false, so the egg ignores taps until
    // reloadEggResources delivers a fresh set.
    auto eggs = loadEggResources();
    screen->m_eggsAnimationArray = std::move(eggs.images);
    screen->m_eggSounds = std::move(eggs.sounds);
    screen->m_eggsAnimationIndex = 0;
    return screen;
}

// Lays the root view out top to bottom: a square block area as wide as the screen, the egg just
// below it, and the logo near the bottom edge. The blocks, flash and tip are made before
// wireActions because it reads the stored block pointers.
void HomeViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(Palette::cloud());
    const double side = screen.size.width;
    auto buttonView = UIView::create(CGRectMake(0, 0, side, side));
    root->addSubview(buttonView);
    m_buttonView = buttonView;
    addBlocks(buttonView);
    addFlashAndTip(buttonView);
    auto eggButton = addEggsAndLogo(root, buttonView->frame().origin.y + side);
    wireActions(*eggButton);
    setView(root);
}

// Positions fill a 320-point square with 6-point gaps: the sticker tile takes the top left 187 x
// 187, comic (90 high) and album (91 high) share the 115-wide column to its right, and the ad and
// setting tiles form the bottom row from y 199 to 314.
void HomeViewController::addBlocks(const std::shared_ptr<UIView>& buttonView) {
    auto sticker = makeBlock(CGRectMake(6, 6, 187, 187), "表情相机", "sticker", 255, 107, 91);
    auto comic = makeBlock(CGRectMake(199, 6, 115, 90), "漫画相机", "comic", 56, 182, 255);
    auto album = makeBlock(CGRectMake(199, 102, 115, 91), "相册", "album", 112, 200, 120);
    auto ad = HomeAdvertButton::create(CGRectMake(6, 199, 121, 115));
    dressBlock(*ad, "ad", 255, 201, 60);
    ad->setTitle(std::string("精选"));
    auto setting = makeBlock(CGRectMake(133, 199, 181, 115), "设置", "setting", 150, 120, 220);
    for (const auto& block :
        std::vector<std::shared_ptr<HomeBlockButton>> {sticker, comic, album, ad, setting})
        buttonView->addSubview(block);
    sticker->setIconImage(PlaceholderImages::imageNamed("home_icon_sticker"));
    m_stickerCameraButton = sticker;
    m_comicCameraButton = comic;
    m_albumButton = album;
    m_adButton = ad;
    m_settingButton = setting;
}

// The flash overlay copies the sticker tile's frame and starts fully transparent; buttonFlash
// animates its alpha. Without the flash picture, a 35% white rounded overlay is used instead. It
// takes no touches, so taps reach the tile below.
void HomeViewController::addFlashAndTip(const std::shared_ptr<UIView>& buttonView) {
    auto flash = UIImageView::create(stickerCameraButton()->frame());
    if (auto shine = UIImage::imageNamed("img_home_flash")) {
        flash->setImage(shine);
    } else {
        flash->setBackgroundColor(UIColor::colorWithWhite(1, 0.35));
        flash->layer()->setCornerRadius(10);
    }
    flash->setAlpha(0);
    flash->setUserInteractionEnabled(false);
    buttonView->addSubview(flash);
    // The tip sits over the sticker tile's top right corner, spanning x 150 to 196 while the tile
    // ends at 193; its picture is chosen in viewWillAppear.
    auto tip = UIImageView::create(CGRectMake(150, 0, 46, 26));
    tip->setUserInteractionEnabled(false);
    buttonView->addSubview(tip);
    m_buttonFlashImageView = flash;
    m_buttonTipImageView = tip;
}

std::shared_ptr<UIButton> HomeViewController::addEggsAndLogo(
    const std::shared_ptr<UIView>& root, double top) {
    const double side = root->bounds().size.width;
    // The egg is centred horizontally, 10 points below the block area's bottom, which the caller
    // passes in as top.
    auto eggs = UIImageView::create(CGRectMake((side - 120) / 2, top + 10, 120, 80));
    eggs->setContentMode(UIViewContentMode::ScaleAspectFit);
    root->addSubview(eggs);
    auto logo = UILabel::create(CGRectMake(0, root->bounds().size.height - 40, side, 24));
    logo->setText("ZEPA 表情工厂");
    logo->setTextAlignment(UITextAlignment::Center);
    logo->setFont(UIFont::boldSystemFontOfSize(15));
    logo->setTextColor(Palette::ink());
    logo->setBackgroundColor(UIColor::clearColor());
    root->addSubview(logo);
    // A custom button laid over the egg's frame receives the taps for it; actionEggs is wired to
    // this button.
    auto eggButton = UIButton::buttonWithType(UIButtonType::Custom);
    eggButton->setFrame(eggs->frame());
    root->addSubview(eggButton);
    m_eggsImageView = eggs;
    return eggButton;
}

void HomeViewController::wireActions(UIControl& eggButton) {
    // Each action captures the screen weakly, so a control's target never keeps the screen alive,
    // and a tap after the screen is gone does nothing.
    auto wire = [this](UIControl& control, void (HomeViewController::*action)(), unsigned events) {
        std::weak_ptr<HomeViewController> weak = self();
        control.addTarget(
            this,
            [weak, action](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) ((*s).*action)();
            },
            events);
    };
    wire(*stickerCameraButton(), &HomeViewController::actionStickerCamera, UIControlEventTouchUpInside);
    wire(*comicCameraButton(), &HomeViewController::actionComicCamera, UIControlEventTouchUpInside);
    wire(*albumButton(), &HomeViewController::actionAlbum, UIControlEventTouchUpInside);
    wire(*adButton(), &HomeViewController::actionAd, UIControlEventTouchUpInside);
    wire(*settingButton(), &HomeViewController::actionSetting, UIControlEventTouchUpInside);
    wire(eggButton, &HomeViewController::actionEggs, UIControlEventTouchUpInside);
}

void HomeViewController::viewDidLoad() {
    auto& center = NSNotificationCenter::defaultCenter();
    std::weak_ptr<HomeViewController> weak = self();
    // Each home screen that loads reinstalls the static hooks, so they point at the most recently
    // loaded one.
    installAdActions(weak);
    installShopScreen();
    center.addObserver(this, "PXAdSystemLoadFinishedNotification", nullptr, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->refreshAds();
    });
    center.addObserver(this, "PXInternalPushInfo_ShowNotification", nullptr, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->showInternalPushInfo();
    });
    center.addObserver(this, "PXVersionUpdate_ShowNotification", nullptr, [weak](const NSNotification&) {
        if (auto s = weak.lock()) s->showVersionUpdateInfo();
    });
    const bool tipNew = SettingManager::sharedManager()->newTipOfStickerCameraButton();
    // The foreground observer and the touch targets below are added only if the sticker tile still
    // carries the new tip when the view loads.
    if (tipNew)
        center.addObserver(
            this, UIApplicationWillEnterForegroundNotification, nullptr, [weak](const NSNotification&) {
                if (auto s = weak.lock()) s->buttonFlash();
            });
    // Exclusive touch keeps a block from tracking a touch while another view in the window is
    // being touched.
    for (const auto& block : blocks())
        block->setExclusiveTouch(true);
    // On tall screens the block area is reset to a square as wide as its superview.
    if (UIScreen::mainScreen().isTall())
        if (auto buttons = buttonView(); buttons && buttons->superview()) {
            const double w = buttons->superview()->bounds().size.width;
            buttons->setFrame(CGRectMake(0, 0, w, w));
        }
    // While pressed, the sticker tile is raised above the flash overlay; on release or drag-out
    // the overlay goes back on top. The tip is raised each time, so it stays uppermost either way.
    if (tipNew) {
        auto sticker = stickerCameraButton();
        sticker->addTarget(
            this,
            [weak](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) s->actionEnterStickerCamera();
            },
            UIControlEventTouchDown | UIControlEventTouchDragEnter);
        sticker->addTarget(
            this,
            [weak](UIControl&, UIEvent*) {
                if (auto s = weak.lock()) s->actionExitStickerCamera();
            },
            UIControlEventTouchDragExit | UIControlEventTouchUpInside);
    }
}

// In layout order; blocks not yet made are left out, so before loadView the vector is empty.
std::vector<std::shared_ptr<HomeBlockButton>> HomeViewController::blocks() const {
    std::vector<std::shared_ptr<HomeBlockButton>> all;
    for (auto block : {stickerCameraButton(), comicCameraButton(), albumButton(),
             std::static_pointer_cast<HomeBlockButton>(adButton()), settingButton()})
        if (block) all.push_back(block);
    return all;
}

bool HomeViewController::welcomePending() const {
    return welcomeBelowCurrent();
}

bool HomeViewController::isNetworkCanUse() const {
    return networkCheck()();
}

// A null function restores the default reachability check instead of leaving an empty one.
void HomeViewController::setNetworkCheck(std::function<bool()> check) {
    networkCheck() = check ? std::move(check) : [] { return Net_Interface::isNetworkCanUse(); };
}

// Clears the entry and cover flags but keeps the cover observer, which watchCover adds once per
// process.
void HomeViewController::resetForTesting() {
    s_entryAnimationStarted = false;
    s_coverGone = false;
}

bool HomeViewController::hasEntryAnimationStarted() {
    return s_entryAnimationStarted;
}

// Takes one of three paths: with welcome pages pending, the blocks hide under a welcome view made
// once; if the cover has gone, the entry runs or the push check follows; otherwise the blocks stay
// hidden for the cover, unless another screen has already played the entry.
void HomeViewController::viewWillAppear(bool) {
    m_visible = true;
    PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
    if (welcomePending()) {
        hideButton();
        if (!m_welcomeViewController) {
            m_welcomeViewController = WelcomeViewController::initWithNibName("WelcomeViewController");
            m_welcomeViewController->view()->setFrame(view()->bounds());
            m_welcomeViewController->setDelegate(std::weak_ptr<WelcomeViewControllerDelegate>(self()));
            view()->addSubview(m_welcomeViewController->view());
        }
    } else if (m_isDefaultViewShowed) {
        callNeedSomeMethod();
    } else if (!s_entryAnimationStarted) {
        hideButton();
    }

    auto settings = SettingManager::sharedManager();
    const bool tipNew = settings->newTipOfStickerCameraButton();
    // The tip picture and the flash visibility follow the new-tip setting on every appearance,
    // since a tap on the sticker tile clears that setting.
    if (auto tip = buttonTipImageView())
        tip->setImage(
            PlaceholderImages::imageNamed(tipNew ? "img_home_tip_new.png" : "img_home_tip_hot.png"));
    if (auto flash = buttonFlashImageView()) flash->setHidden(!tipNew);

    // Without a network the ad tile switches to its tips position, and no uploads, feedback or ad
    // requests are made.
    auto adTile = adButton() ? adButton()->adShowView() : nullptr;
    if (isNetworkCanUse()) {
        ClickCount::uploadClickCount();
        // Kept feedback whose request is still under way from an earlier appearance is not
        // sent again: the server may have read it already.
        if (m_sendFeedback->needSendFeedback() && !m_sendFeedback->isSending())
            m_sendFeedback->sendLocalFeedback();
        if (adTile) adTile->setPosition(AdShowView::kPositionHome);
        LoadingPageAdManager::sharedManager()->requestLoadingPageAd();
        TimelineShareContent::request();
    } else if (adTile) {
        adTile->setPosition(AdShowView::kPositionTips);
    }
    // The egg resources released on the last disappearance are loaded again on each appearance.
    reloadEggResources();
}

// Here the flash starts only once the entry has begun; before that, finishButtonAnimation or
// defaultViewWillHide starts it.
void HomeViewController::viewDidAppear(bool) {
    if (SettingManager::sharedManager()->newTipOfStickerCameraButton() && s_entryAnimationStarted)
        buttonFlash();
}

// Egg frames and sounds are dropped while hidden; clearing m_isEggsResourceOK makes actionEggs
// ignore taps until they come back.
void HomeViewController::viewWillDisappear(bool) {
    m_visible = false;
    m_eggsAnimationArray.clear();
    disposeSounds(m_eggSounds);
    m_isEggsResourceOK = false;
}

// Takes the welcome view down and clears its delegate so it cannot call back, then drops every
// notification observer of this screen.
void HomeViewController::viewDidUnload() {
    if (m_welcomeViewController) {
        m_welcomeViewController->view()->removeFromSuperview();
        m_welcomeViewController->setDelegate({});
        m_welcomeViewController.reset();
    }
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

// Frees the loading-page ad manager's cached memory before the base class handles the warning.
void HomeViewController::didReceiveMemoryWarning() {
    LoadingPageAdManager::sharedManager()->clearMemory();
    UIViewController::didReceiveMemoryWarning();
}

// Runs on a background queue from reloadEggResources as well as on the main queue at creation, and
// touches no member. Missing images are skipped, giving up to 8 frames; a missing sound leaves its
// slot empty.
HomeViewController::EggResources HomeViewController::loadEggResources() {
    EggResources resources;
    auto bundle = NSBundle::mainBundle();
    for (int i = 1; i <= 8; ++i)
        if (auto path = bundle->pathForResource("img_eggs_" + std::to_string(i), "png"))
            if (auto image = UIImage::imageWithContentsOfFile(*path)) resources.images.push_back(image);
    for (size_t i = 0; i < resources.sounds.size(); ++i)
        if (auto path = bundle->pathForResource("audio_eggs_" + std::to_string(i + 1), "aif"))
            if (auto sound = SystemSoundPlayer::createSystemSoundID(*path)) resources.sounds[i] = *sound;
    return resources;
}

// Disposes each held sound and empties its slot, so a second call finds nothing left to dispose.
void HomeViewController::disposeSounds(EggSounds& sounds) {
    for (auto& sound : sounds) {
        if (sound) SystemSoundPlayer::disposeSystemSoundID(*sound);
        sound.reset();
    }
}

void HomeViewController::reloadEggResources() {
    std::weak_ptr<HomeViewController> weak = self();
    // The load runs on the global queue and its result is applied on the main queue, where the
    // visibility check is made.
    DispatchQueue::global()->runThenOnMain(loadEggResources, [weak](EggResources loaded) {
        auto s = weak.lock();
        // Gone or hidden meanwhile: the resources were released on disappearing; keep it so.
        if (!s || !s->m_visible) {
            disposeSounds(loaded.sounds);
            return;
        }
        // The old sounds are disposed before the new set replaces them, and the sound cycle
        // restarts at 0.
        s->m_eggsAnimationArray = std::move(loaded.images);
        disposeSounds(s->m_eggSounds);
        s->m_eggSounds = std::move(loaded.sounds);
        s->m_isEggsResourceOK = true;
        s->m_eggsAnimationIndex = 0;
    });
}

// The willHide observer is removed at once, so this runs at most once per screen.
void HomeViewController::defaultViewWillHide() {
    NSNotificationCenter::defaultCenter().removeObserver(this, PXDefaultView_willHide, nullptr);
    if (welcomePending() || s_entryAnimationStarted) return;
    // After the ad's time the user has waited enough: the cover fades over the finished screen
    // instead of uncovering an empty one whose blocks then come in one by one.
    s_entryAnimationStarted = true;
    for (const auto& block : blocks())
        block->setHidden(false);
    if (auto tip = buttonTipImageView()) tip->setAlpha(1);
    if (SettingManager::sharedManager()->newTipOfStickerCameraButton()) buttonFlash();
}

// Both cover observers are removed here; with welcome pages pending, the end of those pages starts
// the entry instead.
void HomeViewController::defaultViewHide() {
    m_isDefaultViewShowed = true;
    NSNotificationCenter::defaultCenter().removeObserver(this, PXDefaultView_willHide, nullptr);
    NSNotificationCenter::defaultCenter().removeObserver(this, PXDefaultView_isHidden, nullptr);
    if (!welcomePending()) callNeedSomeMethod();
}

// If another path already started the entry, only the push and update check runs now; otherwise
// the entry starts here, and finishButtonAnimation does the check at its end.
void HomeViewController::callNeedSomeMethod() {
    if (s_entryAnimationStarted) checkInternelPushAndVersionUpdate();
    if (!s_entryAnimationStarted) {
        s_entryAnimationStarted = true;
        showButtonAnimation();
    }
}

void HomeViewController::hideButton() {
    for (const auto& block : blocks())
        block->setHidden(true);
}

// Hides all blocks and the tip first, so each step reveals only its own block.
void HomeViewController::showButtonAnimation() {
    hideButton();
    if (auto tip = buttonTipImageView()) tip->setAlpha(0);
    scheduleEntryStep(0);
}

// One block a step, each step timed from the one before it: the first blocks pop in, the last
// fades in and ends the entry.
void HomeViewController::scheduleEntryStep(int index) {
    std::weak_ptr<HomeViewController> weak = self();
    DispatchQueue::main()->after(kBlockStep, [weak, index] {
        auto s = weak.lock();
        if (!s) return;
        // Step k runs (k + 1) × kBlockStep after the start: steps 0 to kEntryBlocks - 2 pop in a
        // block and schedule the next, and step kEntryBlocks - 1 finishes, kEntryBlocks ×
        // kBlockStep after the start.
        if (index + 1 < kEntryBlocks) {
            s->popInBlock(index);
            s->scheduleEntryStep(index + 1);
        } else {
            s->finishButtonAnimation();
        }
    });
}

void HomeViewController::popInBlock(int index) {
    const std::shared_ptr<UIView> popping[] {
        stickerCameraButton(), comicCameraButton(), albumButton(), adButton()};
    // Only the four tiles before the setting block pop in; any other index is ignored, and the
    // setting block fades in at the finish.
    if (index < 0 || index >= int(std::size(popping)) || !popping[index]) return;
    ViewAnimations::popIn(*popping[index], kPopInDuration);
}

void HomeViewController::finishButtonAnimation() {
    if (auto setting = settingButton()) {
        setting->setHidden(false);
        ViewAnimations::fadeIn(*setting, kPopInDuration);
    }
    if (auto tip = buttonTipImageView())
        UIView::animateWithDuration(kTipFadeDuration, [tip] { tip->setAlpha(1); });
    if (SettingManager::sharedManager()->newTipOfStickerCameraButton()) buttonFlash();
    // On the first boot the push, update and promotion check is left out.
    if (!m_isFirstBoot) checkInternelPushAndVersionUpdate();
}

// The guard lets only one flash run at a time across calls from the cover, the entry, the
// foreground and viewDidAppear, and none while the welcome pages are up. The flash repeats and
// reverses; its completion, run when the animation ends or is removed, hides the overlay and lets
// the next call start again.
void HomeViewController::buttonFlash() {
    if (m_isButtonFlash || m_welcomeViewController) return;
    auto flash = buttonFlashImageView();
    if (!flash) return;
    m_isButtonFlash = true;
    std::weak_ptr<HomeViewController> weak = self();
    UIView::animateWithDuration(
        0.6, 0.3, UIViewAnimationOptionRepeat | UIViewAnimationOptionAutoreverse,
        [flash] { flash->setAlpha(1); },
        [weak, flash](bool) {
            flash->setAlpha(0);
            if (auto s = weak.lock()) s->m_isButtonFlash = false;
        });
}

void HomeViewController::actionEnterStickerCamera() {
    auto buttons = buttonView();
    if (auto sticker = stickerCameraButton(); buttons && sticker) buttons->bringSubviewToFront(sticker.get());
    // The badge sits on the tile's corner: it stays above the tile it marks.
    if (auto tip = buttonTipImageView(); buttons && tip) buttons->bringSubviewToFront(tip.get());
}

void HomeViewController::actionExitStickerCamera() {
    auto buttons = buttonView();
    if (auto flash = buttonFlashImageView(); buttons && flash) buttons->bringSubviewToFront(flash.get());
    if (auto tip = buttonTipImageView(); buttons && tip) buttons->bringSubviewToFront(tip.get());
}

// Ignores a callback from any welcome controller but the current one. The local copy keeps that
// controller alive while its view is removed and the member is cleared.
void HomeViewController::welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) {
    if (&controller != m_welcomeViewController.get()) return;
    auto keep = m_welcomeViewController;
    keep->view()->removeFromSuperview();
    keep->setDelegate({});
    m_welcomeViewController.reset();
    if (!s_entryAnimationStarted) {
        s_entryAnimationStarted = true;
        showButtonAnimation();
    } else {
        // Another home screen played the once-per-process animation while these pages were up;
        // the blocks hidden under them must still come back.
        for (const auto& block : blocks())
            block->setHidden(false);
    }
    // Storing kWelcomeVersion makes welcomePending false from now on, so the pages show once per
    // welcome version.
    SettingManager::sharedManager()->setVersionOfWelcomeHadShow(kWelcomeVersion);
}

bool HomeViewController::isViewTopInKeyWindow() const {
    // The kit records a presentation on the navigation controller that holds the screen.
    auto navigation = navigationController();
    return presentedViewController() == nullptr && !(navigation && navigation->presentedViewController());
}

// In front only when the screen tops its navigation stack, nothing is presented over it or its
// navigation controller, and the window's root is the app delegate's navigation controller.
bool HomeViewController::isFrontScreen() const {
    auto nav = navigationController();
    auto delegate = m_appDelegate.lock();
    if (!nav || nav->topViewController().get() != this || !isViewTopInKeyWindow() || !delegate) return false;
    return delegate->window() && delegate->window()->rootViewController() == delegate->navigationController();
}

// An empty or unparsable scheme URL counts as not installed.
bool HomeViewController::hasApp(const std::string& url) const {
    if (url.empty() || !NSURL::URLWithString(url)) return false;
    return UIApplication::sharedApplication().canOpenURL(url);
}

// Shows at most one alert, and each key only once: it is skipped when the promoted app's scheme
// opens, the key is already stored, or the screen is not in front. The yes button opens the store
// link read from the app settings, or reports that no link can be opened when that setting is
// empty; both buttons log an analytics event with the app's label. Returns whether the alert was
// shown.
bool HomeViewController::maybeShowPromotion(const char* key, const char* url, const char* title,
    const char* cancel, const char* other, const char* name, const char* storeSetting) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    if (hasApp(url) || !defaults->objectForKey(key).isNull() || !isFrontScreen()) return false;
    const std::string label = name;
    auto cancelItem = PXActionButton::buttonWithTitle(cancel);
    cancelItem->setAction([label] { UsageAnalytics::event("recommend_no", label); });
    auto otherItem = PXActionButton::buttonWithTitle(other);
    const std::string store = AppSettings::stringForKey(storeSetting);
    otherItem->setAction([label, store] {
        if (!store.empty())
            UIApplication::sharedApplication().openURL(store);
        else
            UIApplication::sharedApplication().noticeCannotOpenURL({});
        UsageAnalytics::event("recommend_yes", label);
    });
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string(title), std::nullopt, cancelItem, {otherItem});
    alert->show();
    m_promotionAlert = alert;
    // The key is stored when the alert appears, before any answer, so a refusal also counts as
    // seen.
    defaults->setObject(Value(std::string(key)), key);
    defaults->synchronize();
    return true;
}

// Saved push or update info is shown first; otherwise a due server check runs, and either one ends
// this round. Only when neither applies and nothing was checked this run can a promotion appear,
// from the second run on and with a network. Example: on run 3 with nothing saved or due, the
// first promotion shows unless its app is installed or it was seen; only if it is skipped is the
// second tried.
void HomeViewController::checkInternelPushAndVersionUpdate() {
    auto& controller = PXPushAndUpdateController::shareController();
    controller.setDelegate(std::weak_ptr<PXPushAndUpdateDeleage>(self()));
    if (controller.isExistSavedInfoNeedToShowThenShow()) {
        m_checkedPush = true;
        return;
    }
    if (controller.isNeedToCheck()) {
        controller.checkAll();
        m_checkedPush = true;
        return;
    }
    if (m_checkedPush) return;
    if (m_appRunNumber >= 2 && isNetworkCanUse()) {
        if (!maybeShowPromotion("PXVB", "pxvb://", "全中国有两亿人安装了“佩希沃贝”，你还不安装吗？", "不装",
                "我也要装！", "佩希沃贝", "PromotedPhotoEditorStoreURL"))
            maybeShowPromotion("KANO", "kano://", "效果最自然的自拍神器“凯诺相机”，千万女生都在用哦！",
                "取消", "我也要!", "凯诺相机", "PromotedBeautyCameraStoreURL");
    }
    m_checkedPush = true;
}

// Skipped while a push notice is already showing; when the screen is not in front, the info is
// saved under kSavedPushInfo instead of being shown.
void HomeViewController::showInternalPushInfo() {
    auto& controller = PXPushAndUpdateController::shareController();
    if (controller.isShowingPushInfo()) return;
    if (isFrontScreen())
        controller.showLatestPushInfoWithAlertView();
    else
        controller.saveCurrentInfo(PXPushAndUpdateController::kSavedPushInfo);
}

// Works like showInternalPushInfo, but in front it shows only when the controller says the new
// version may be shown.
void HomeViewController::showVersionUpdateInfo() {
    auto& controller = PXPushAndUpdateController::shareController();
    if (controller.isShowingPushInfo()) return;
    if (isFrontScreen()) {
        if (controller.canShowNewVersion()) controller.showUpdateInfoWithAlert();
    } else {
        controller.saveCurrentInfo(PXPushAndUpdateController::kSavedVersionUpdate);
    }
}

void HomeViewController::openUrlWithPXWebViewController(const std::string& url) {
    auto navigation = UINavigationController::create(PXWebViewController::initWithUrl(url));
    navigation->setNavigationBarHidden(true);
    presentViewController(navigation, true);
}

// Dismisses only when something is presented over the screen or over its navigation controller.
void HomeViewController::didTouchCloseButtonWithViewController(PXWebViewController&) {
    if (isViewTopInKeyWindow()) return;
    dismissViewControllerAnimated(true);
}

// Clearing the kept feedback stops viewWillAppear from finding any to send again.
void HomeViewController::sendFeedbackFinished(PXSendFeedback& sender) {
    sender.clearLocalFeedback();
}

void HomeViewController::sendFeedbackRefused(PXSendFeedback& sender) {
    // Sent again at every appearance it would be refused every time.
    logWarning("home", "the feedback server refused the kept feedback; it is dropped");
    sender.clearLocalFeedback();
}

// The first tap on the sticker tile clears the new-tip setting, so later appearances show the hot
// tip and no flash.
void HomeViewController::actionStickerCamera() {
    auto settings = SettingManager::sharedManager();
    if (settings->newTipOfStickerCameraButton()) settings->setNewTipOfStickerCameraButton(false);
    ClickCount::increaseCountForStringIndex(ClickIds::kHomeStickerCamera);
    navigationController()->pushViewController(
        StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kStickerMode), true);
}

void HomeViewController::actionComicCamera() {
    ClickCount::increaseCountForStringIndex(ClickIds::kHomeComicCamera);
    navigationController()->pushViewController(
        StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kComicMode), true);
}

void HomeViewController::actionAlbum() {
    ClickCount::increaseCountForStringIndex(ClickIds::kHomeAlbum);
    navigationController()->pushViewController(StickerAlbumController::initWithNibName(), true);
}

void HomeViewController::actionSetting() {
    ClickCount::increaseCountForStringIndex(ClickIds::kHomeSetting);
    navigationController()->pushViewController(
        SettingViewController::initWithNibName("SettingViewController"), true);
}

// Every hook captures the screen weakly: once it is gone, the module and store hooks do nothing
// and makeBrowser returns null. openModule first asks the app delegate to show the main screens.
void HomeViewController::installAdActions(std::weak_ptr<HomeViewController> weak) {
    AdWebViewController::setHooks({
        .openModule =
            [weak](const std::string& module) {
                auto self = weak.lock();
                auto navigation = self ? self->navigationController() : nullptr;
                if (!navigation) return;
                // A pushed page over another app's request: the person leaves the request for a
                // screen of the main navigation, which must be in the window to be seen.
                if (auto delegate = self->m_appDelegate.lock()) delegate->showMainScreens();
                // Any module other than album or comic opens the sticker camera.
                if (module == AdWebViewController::kModuleAlbum)
                    navigation->pushViewController(StickerAlbumController::initWithNibName(), false);
                else
                    navigation->pushViewController(StickerCameraViewController::initWithCameraMode(
                                                       module == AdWebViewController::kModuleComic
                                                           ? StickerCameraViewController::kComicMode
                                                           : StickerCameraViewController::kStickerMode),
                        false);
            },
        .openWeChat = [] { PXShareDataSourceManager::create()->openWeChat(); },
    });
    // Pages of notices and pushes jump into the app by the links the ads' pages use.
    PXWebViewController::setAppLinkHandler(AdWebViewController::followAppLink);
    auto makeBrowser = [weak](const Value& record) -> std::shared_ptr<UIViewController> {
        auto self = weak.lock();
        auto browser = self ? AdWebViewController::browserForAd(record) : nullptr;
        if (browser) browser->setDelegate(std::weak_ptr<AdWebViewControllerDelegate>(self));
        return browser;
    };
    // The settings' tips row opens the same page as the home screen's tips tile.
    SettingViewController::setTipsPageFactory(
        [makeBrowser] { return makeBrowser(PXAdSystem::system()->requestAdAt(AdPlacementTips)); });
    AdShowView::setActions({
        .makeBrowser = makeBrowser,
        .openAppInStore =
            [weak](const std::string& appId) {
                auto self = weak.lock();
                if (auto delegate = self ? self->m_appDelegate.lock() : nullptr)
                    delegate->openAppInStoreWithAppId(appId);
            },
    });
}

// Presents the ad tile's browser only when the tile has one for its current ad.
void HomeViewController::actionAd() {
    auto ad = adButton();
    if (!ad) return;
    if (auto browser = ad->adShowView()->adViewController()) presentViewController(browser, true);
}

// Run on the ad system's load-finished notification, so the tile picks up the newly loaded ads.
void HomeViewController::refreshAds() {
    if (auto ad = adButton()) ad->adShowView()->refresh();
}

// The sticker maker gets its shop screen from this factory; a recommended record, if given, is
// handed to the new shop.
void HomeViewController::installShopScreen() {
    StickerMakerViewController::setShopScreenFactory([](std::optional<Value> recommended) {
        auto shop = StickerShopViewController::initWithNibName();
        shop->setRecommendedDict(std::move(recommended));
        return shop;
    });
}

void HomeViewController::goToStickerCamera(AdWebViewController&) {
    goToStickerCamera();
}

// The camera is tagged with the current activity id and pushed without animation; then anything
// presented over this screen or its navigation controller is dismissed.
void HomeViewController::goToStickerCamera() {
    auto camera = StickerCameraViewController::initWithCameraMode(StickerCameraViewController::kStickerMode);
    camera->setActivityId(ActivityAdManager::sharedActivityAdManager().activityId());
    navigationController()->pushViewController(camera, false);
    if (!isViewTopInKeyWindow()) dismissViewControllerAnimated(true);
}

// Taps are ignored until resources are loaded and while the egg is still animating; the day's
// first tap is also counted under its own id. Each frame shows for 0.2 s, so 8 frames play 1.6 s,
// twice over. The sound index advances modulo the number of sound slots, wrapping to 0 after the
// last.
void HomeViewController::actionEggs() {
    auto eggs = eggsImageView();
    if (!m_isEggsResourceOK || !eggs || eggs->isAnimating()) return;
    auto settings = SettingManager::sharedManager();
    if (!settings->isTodayHaveClickEggs()) {
        ClickCount::increaseCountForStringIndex(ClickIds::kHomeEggsFirstToday);
        settings->setIsTodayHaveClickEggs(true);
    }
    ClickCount::increaseCountForStringIndex(ClickIds::kHomeEggs);
    eggs->setAnimationImages(m_eggsAnimationArray);
    eggs->setAnimationDuration(0.2 * double(m_eggsAnimationArray.size()));
    eggs->setAnimationRepeatCount(2);
    eggs->startAnimating();
    playEggSound(m_eggsAnimationIndex);
    m_eggsAnimationIndex = (m_eggsAnimationIndex + 1) % int(m_eggSounds.size());
}

void HomeViewController::playEggSound(int index) {
    // A missing sound keeps its turn silent; the cycle still moves on.
    if (index < 0 || size_t(index) >= m_eggSounds.size() || !m_eggSounds[size_t(index)]) return;
    m_playedEggSounds.push_back(index);
    SystemSoundPlayer::playSystemSound(*m_eggSounds[size_t(index)]);
}
