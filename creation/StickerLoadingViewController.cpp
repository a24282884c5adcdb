/*
 * Runs the screen shown between the camera and the maker screen. viewDidLoad builds the views,
 * masks the face photo, subscribes to its own manager's init notice, starts the preparation and
 * arms a three-second timer. The notice, the timer and, during a campaign, the campaign picture
 * each call goOnIfReady, which pushes the maker screen only once all have arrived. A failure goes
 * to giveUp instead, which shows an alert and pops back; m_goneOn and m_givenUp let only one of
 * the two outcomes happen, and only once. playAnimation reschedules itself every 0.15 seconds
 * until viewWillDisappear sets m_animationIndex to zero.
 */
#include "creation/StickerLoadingViewController.h"

#include "Utilities/Net_Interface.h"
#include "Utilities/PXAppState.h"
#include "Utilities/UIImage+Resize.h"
#include "content/ActivityAdManager.h"
#include "content/LoadingPageAdManager.h"
#include "creation/FestivalStickerMakerViewController.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerMakerViewController.h"
#include "creation/StickerScreenColors.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr const char* kDomain = "loading";

// A face placement for one body frame: its center in stage coordinates and its rotation in
// degrees, turned into radians when applied.
struct FacePlace {
    CGPoint center;
    double degrees;
};

// Where the face sits on each body frame, so it follows the body's sway.
constexpr std::array<FacePlace, StickerLoadingViewController::kBodyFrameCount> kFacePlaces {{
    {{95, 61}, -8},
    {{94, 61}, -8},
    {{95, 62}, -8},
    {{88, 58}, 5},
    {{88, 58}, 5},
    {{92, 61}, 5},
}};

constexpr CGSize kStageSize {190, 250};
constexpr CGSize kFaceViewSize {100, 133};
constexpr CGSize kCaptionSize {200, 30};
constexpr double kStageTop = 64;
constexpr double kCaptionTop = 324;
constexpr double kTipTop = 362;
// Mask darkness at or below this counts as white and clears the photo completely.
constexpr uint32_t kWhiteTolerance = 16;

// Integer luma of the low three bytes, ignoring the top byte: the weights add to 256, so the shift
// keeps the result in 0 to 255. For example, pure white gives 255 * 256 >> 8 = 255.
uint32_t luminance(uint32_t pixel) {
    uint32_t r = (pixel >> 16) & 0xff;
    uint32_t g = (pixel >> 8) & 0xff;
    uint32_t b = pixel & 0xff;
    return (r * 77 + g * 150 + b * 29) >> 8;
}

// Scales every channel of a premultiplied pixel by keep / 255.
uint32_t keepPart(uint32_t pixel, uint32_t keep) {
    // All four bytes are scaled with rounding, alpha included, so the premultiplied colour stays
    // consistent. A channel of 200 with keep 128 gives (25600 + 127) / 255 = 100; keep 255 leaves
    // it unchanged and keep 0 zeroes it.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((pixel >> shift) & 0xff) * keep + 127) / 255) << shift;
    return out;
}

} // namespace

StickerLoadingViewController::StickerLoadingViewController()
    : UIViewController(kNibName)
    , m_stickerMakerManager(StickerMakerManager::create()) { }

// Cancels the pending timer and drops the notification registration made with this raw pointer,
// then clears the manager this screen made.
StickerLoadingViewController::~StickerLoadingViewController() {
    if (m_minimumDisplay) m_minimumDisplay->cancel();
    stopObserving();
    if (m_stickerMakerManager) m_stickerMakerManager->clearManager();
}

std::shared_ptr<StickerLoadingViewController> StickerLoadingViewController::initWithNibName() {
    return std::make_shared<StickerLoadingViewController>();
}

// Uses shared_from_this, so the screen must already be owned by a shared_ptr, as initWithNibName
// arranges; it cannot be called from the constructor.
std::shared_ptr<StickerLoadingViewController> StickerLoadingViewController::self() {
    return std::static_pointer_cast<StickerLoadingViewController>(shared_from_this());
}

std::string StickerLoadingViewController::bodyImageName(int frame) {
    return "img_stickerLoadingBody_0" + std::to_string(frame) + ".png";
}

std::shared_ptr<UIImage> StickerLoadingViewController::maskedFaceImage(
    const UIImage& photo, const UIImage& mask) {
    // Both pictures are scaled to 240 by 320, so pixel i of the photo and pixel i of the mask
    // cover the same spot.
    auto upright = UIImageResize::resizedImageToSize(photo, kFaceImageSize);
    auto cover = UIImageResize::resizedImageToSize(mask, kFaceImageSize);
    if (!upright || !cover || !upright->cgImage() || !cover->cgImage()) return nullptr;
    const CGImage& face = *upright->cgImage();
    const CGImage& shape = *cover->cgImage();
    if (face.width() != shape.width() || face.height() != shape.height()) return nullptr;
    // Dark mask pixels (transparent ones count as black) keep the photo, light ones clear it;
    // the palest tints count as white, so a tinted cover leaves no ghost of the photo.
    std::vector<uint32_t> pixels(static_cast<size_t>(face.width()) * static_cast<size_t>(face.height()));
    for (size_t i = 0; i < pixels.size(); ++i) {
        // With tolerance 16, mask luminance 120 gives dark 135 and keep (119 * 255) / 239 = 126,
        // about half the photo. Luminance 239 or more gives keep 0; pure black gives 255.
        uint32_t dark = 255 - luminance(shape.pixels()[i]);
        uint32_t keep
            = dark <= kWhiteTolerance ? 0 : (dark - kWhiteTolerance) * 255 / (255 - kWhiteTolerance);
        pixels[i] = keepPart(face.pixels()[i], keep);
    }
    return UIImage::imageWithCGImage(
        CGImage::createWithPixels(std::move(pixels), face.width(), face.height()), upright->scale());
}

// Creates every image-view member, so it must run before anything writes into them.
void StickerLoadingViewController::layoutViews() {
    auto root = view();
    CGRect bounds = root->bounds();
    root->setBackgroundColor(StickerScreenColors::color(StickerScreenColors::kCloud));

    auto stage = std::make_shared<UIView>(CGRectMake(
        (bounds.size.width - kStageSize.width) / 2, kStageTop, kStageSize.width, kStageSize.height));
    root->addSubview(stage);
    m_bodyImageView = UIImageView::create(CGRectMake(0, 0, kStageSize.width, kStageSize.height));
    m_bodyImageView->setImage(UIImage::imageNamed(bodyImageName(1)));
    stage->addSubview(m_bodyImageView);
    m_faceImageView = UIImageView::create(CGRectMake(0, 0, kFaceViewSize.width, kFaceViewSize.height));
    m_faceImageView->setCenter(kFacePlaces[0].center);
    m_faceImageView->setTransform(
        CGAffineTransformMakeRotation(kFacePlaces[0].degrees * std::numbers::pi / 180));
    stage->addSubview(m_faceImageView);

    m_loadingTextImageView = UIImageView::create(CGRectMake(
        (bounds.size.width - kCaptionSize.width) / 2, kCaptionTop, kCaptionSize.width, kCaptionSize.height));
    m_loadingTextImageView->setImage(UIImage::imageNamed("img_stickerLoadingText_01.png"));
    root->addSubview(m_loadingTextImageView);

    m_stickerLoadingTipImageView
        = UIImageView::create(CGRectMake(0, kTipTop, bounds.size.width, bounds.size.height - kTipTop));
    m_stickerLoadingTipImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    m_stickerLoadingTipImageView->setImage(UIImage::imageNamed(LoadingPageAdManager::kTipImageName));
    root->addSubview(m_stickerLoadingTipImageView);
}

std::shared_ptr<LoadingPageAdManager> StickerLoadingViewController::loadingPageAdManager() const {
    return m_loadingPageAdManager ? m_loadingPageAdManager : LoadingPageAdManager::sharedManager();
}

void StickerLoadingViewController::viewDidLoad() {
    layoutViews();
    // The campaign's picture came with its pack from the server: it is decoded on a worker while
    // this screen shows, not as the festival screen opens.
    if (PXAppState::isActivityState()) loadCampaignPicture();
    // Each deferred callback holds only a weak reference, so a pending ad, timer or alert neither
    // keeps the screen alive nor touches it once it is gone.
    std::weak_ptr<StickerLoadingViewController> weak = self();
    if (Net_Interface::isNetworkCanUse()) {
        // The tip shows until the ad picture is decoded, off the main thread.
        loadingPageAdManager()->loadingPageAdImageRandom([weak](std::shared_ptr<UIImage> ad) {
            auto screen = weak.lock();
            if (screen && ad) screen->m_stickerLoadingTipImageView->setImage(std::move(ad));
        });
    }
    if (m_image) {
        auto masks = StickerMakerManager::headMaskArray();
        // A missing mask list or a head-mask type outside it leaves the face view empty rather
        // than failing.
        if (masks && m_headMaskType >= 0 && static_cast<size_t>(m_headMaskType) < masks->size()) {
            const Value& entry = (*masks)[static_cast<size_t>(m_headMaskType)];
            if (auto mask = UIImage::imageNamed(entry["HeadMask"].asString()))
                m_faceImageView->setImage(maskedFaceImage(*m_image, *mask));
        }
    }

    // Only this screen's own manager: another loading screen's preparation is not ours.
    m_initObserver = NSNotificationCenter::defaultCenter().addObserver(this,
        StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_stickerMakerManager.get(),
        [weak](const NSNotification&) {
            if (auto screen = weak.lock()) screen->stickerMakerManagerInitComplete();
        });
    // A refused start never announces its end: say why once the screen is in place.
    if (!m_stickerMakerManager->initWithFaceImage(m_image, m_headMaskType)) {
        // A refusal without a stated reason passes an empty string, which giveUp turns into an
        // alert with the title only.
        std::string reason = m_stickerMakerManager->preparationFailure().value_or(std::string());
        DispatchQueue::main()->async([weak, reason] {
            if (auto screen = weak.lock()) screen->giveUp(reason);
        });
    }

    // The handle is kept so the destructor can cancel the timer; when it fires, it sets the second
    // flag goOnIfReady waits for.
    m_minimumDisplay = DispatchQueue::main()->after(kMinimumDisplayTime, [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->m_isAlready3seconds = true;
        screen->goOnIfReady();
    });
}

void StickerLoadingViewController::stopObserving() {
    if (!m_initObserver) return;
    NSNotificationCenter::defaultCenter().removeObserver(m_initObserver);
    m_initObserver = 0;
}

// The registration is dropped first, so a later notice is not handled again. A preparation that
// ended with a failure gives up instead of going on.
void StickerLoadingViewController::stickerMakerManagerInitComplete() {
    stopObserving();
    if (m_givenUp) return;
    if (auto failure = m_stickerMakerManager->preparationFailure()) return giveUp(*failure);
    m_initFaceImageFinish = true;
    goOnIfReady();
}

void StickerLoadingViewController::loadCampaignPicture() {
    // Only the first call starts a load: viewDidLoad asks during a campaign, and goOnIfReady asks
    // again if the campaign began after the view loaded.
    if (m_campaignPicture != CampaignPicture::NotAsked) return;
    m_campaignPicture = CampaignPicture::Loading;
    std::weak_ptr<StickerLoadingViewController> weak = self();
    ActivityAdManager::sharedActivityAdManager().loadActivityBackgroundImage(
        [weak](std::shared_ptr<UIImage> picture) {
            auto screen = weak.lock();
            if (!screen) return;
            screen->m_campaignBackground = std::move(picture);
            // Ready is set even for a null picture, so a failed decode does not stall the screen;
            // the festival screen then gets a null background.
            screen->m_campaignPicture = CampaignPicture::Ready;
            screen->goOnIfReady();
        });
}

void StickerLoadingViewController::goOnIfReady() {
    // The init notice, the timer and the campaign picture call this in any order; only the last
    // arrival passes, and m_goneOn keeps it from pushing twice.
    if (!m_initFaceImageFinish || !m_isAlready3seconds || m_goneOn || m_givenUp) return;
    const bool campaign = PXAppState::isActivityState();
    // Starts the load if it was never requested; the load's callback comes back here.
    if (campaign && m_campaignPicture != CampaignPicture::Ready) return loadCampaignPicture();
    // Marked first, so the workers start even when there is no navigation controller to push onto.
    m_goneOn = true;
    m_stickerMakerManager->startMakeSticker();
    auto navigation = navigationController();
    if (!navigation) return;
    if (campaign) {
        auto festival
            = FestivalStickerMakerViewController::initWithStickerMakerManager(m_stickerMakerManager);
        festival->setBackgroundImage(m_campaignBackground);
        navigation->pushViewController(festival, true);
        return;
    }
    auto maker = StickerMakerViewController::initWithStickerMakerManager(m_stickerMakerManager);
    maker->setAppLoadType(static_cast<int>(PXAppState::sharedAppState()->appLoadType()));
    navigation->pushViewController(maker, true);
}

void StickerLoadingViewController::giveUp(const std::string& reason) {
    // Does nothing once the screen has gone on or already given up, so a late failure neither
    // undoes a push nor shows a second alert.
    if (m_goneOn || m_givenUp) return;
    m_givenUp = true;
    stopObserving();
    logError(kDomain, "the face photo could not be prepared (" + reason + "); back to the camera");
    m_stickerMakerManager->clearManager();
    std::optional<std::string> message;
    if (!reason.empty()) message = reason;
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string(kGiveUpTitle), message, PXActionButton::buttonWithTitle(kGiveUpButton), {});
    alert->show();
    auto navigation = navigationController();
    if (!navigation) return;
    // Back to the screen that pushed this one: the camera.
    auto stack = navigation->viewControllers();
    // Starts at 1 because the bottom screen has nothing beneath it. If this screen is the bottom
    // one or is not on the stack, nothing is popped.
    for (size_t i = 1; i < stack.size(); ++i)
        if (stack[i].get() == this) {
            navigation->popToViewController(stack[i - 1].get(), true);
            return;
        }
}

void StickerLoadingViewController::viewWillAppear(bool) {
    std::vector<std::shared_ptr<UIImage>> caption;
    for (int i = 1; i <= kCaptionFrameCount; ++i)
        if (auto frame = UIImage::imageNamed("img_stickerLoadingText_0" + std::to_string(i) + ".png"))
            caption.push_back(std::move(frame));
    m_loadingTextImageView->setAnimationImages(std::move(caption));
    m_loadingTextImageView->setAnimationDuration(kCaptionDuration);
    m_loadingTextImageView->startAnimating();
    if (m_animationIndex == 0) m_animationIndex = 1;
    playAnimation();
}

void StickerLoadingViewController::playAnimation() {
    // An index outside 1 to 6 draws nothing but still advances, so a call with index 0 restarts
    // the loop at frame 1.
    if (m_animationIndex >= 1 && m_animationIndex <= kBodyFrameCount) {
        const FacePlace& place = kFacePlaces[static_cast<size_t>(m_animationIndex - 1)];
        if (m_bodyImageView) m_bodyImageView->setImage(UIImage::imageNamed(bodyImageName(m_animationIndex)));
        if (m_faceImageView) {
            m_faceImageView->setCenter(place.center);
            m_faceImageView->setTransform(
                CGAffineTransformMakeRotation(place.degrees * std::numbers::pi / 180));
        }
    }
    // Cycles 1 to 6 and back to 1; at 0.15 seconds a step, one full sway takes 0.9 seconds.
    m_animationIndex = m_animationIndex == kBodyFrameCount ? 1 : m_animationIndex + 1;
    std::weak_ptr<StickerLoadingViewController> weak = self();
    DispatchQueue::main()->after(kAnimationStep, [weak] {
        auto screen = weak.lock();
        if (screen && screen->m_animationIndex != 0) screen->playAnimation();
    });
}

void StickerLoadingViewController::viewWillDisappear(bool) {
    m_animationIndex = 0;
    if (!m_loadingTextImageView) return;
    m_loadingTextImageView->stopAnimating();
    m_loadingTextImageView->setAnimationImages({});
}

void StickerLoadingViewController::viewDidUnload() {
    m_faceImageView.reset();
    m_bodyImageView.reset();
    m_loadingTextImageView.reset();
    m_stickerLoadingTipImageView.reset();
}
