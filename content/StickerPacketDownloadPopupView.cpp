/*
 * Shows one packet in the shop as a poster panel with a single action control chosen from the
 * packet's state. create builds the views, wires the controls and subscribes to the manager's
 * finished and cancelled notifications. setMateria asks for a layout, and each layoutSubviews then
 * runs showPoster and showState. showPoster takes the poster from the image cache, or fetches it
 * under a looping animation and remembers the requested URL so repeated layouts do not fetch it
 * twice. Taps, fetch answers and notifications reach the popup only through weak pointers, so once
 * the popup is released they do nothing.
 */
#include "content/StickerPacketDownloadPopupView.h"

#include "Utilities/NSString+VersionUtil.h"
#include "Utilities/Net_Interface.h"
#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "kit/foundation/Log.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/DesktopStore.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/PXPopupView.h"
#include "ui/Palette.h"

namespace {

constexpr double kCornerRadius = 10;
constexpr CGRect kPosterFrame {{0, 0}, {280, 280}};
constexpr CGRect kLoadingImageFrame {{90, 70}, {100, 100}};
constexpr CGRect kTitleFrame {{10, 184}, {260, 26}};
constexpr CGRect kNoNetworkFrame {{104, 78}, {73, 125}};
// The download, cancel and downloaded controls and the update view all share this frame, and
// showState unhides at most one of them.
constexpr CGRect kControlFrame {{40, 304}, {200, 44}};
constexpr CGRect kCloseFrame {{242, 8}, {30, 30}};
constexpr CGRect kUpdateTextFrame {{0, 0}, {200, 18}};
constexpr CGRect kUpdateButtonFrame {{50, 20}, {100, 26}};
constexpr const char* kDownloadedTitle = "已下载";
constexpr const char* kCancelTitle = "取消下载";
constexpr const char* kUpdateText = "新版本才能使用这个主题包";
constexpr const char* kUpdateButtonTitle = "去更新";
constexpr const char* kNoPosterImage = "img_stickerShop_defaultPacketIcon.png";
constexpr const char* kLoadingFrames[] = {"img_stickerShop_posterLoading_1.png",
    "img_stickerShop_posterLoading_2.png", "img_stickerShop_posterLoading_3.png"};

// Every control starts hidden. A radius of half the 44-point height, 22, gives the control rounded
// ends.
std::shared_ptr<UIButton> makeControl(const char* title, UIColorPtr fill) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(kControlFrame);
    button->setTitle(title, UIControlStateNormal);
    button->setTitle(title, UIControlStateHighlighted);
    button->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(17));
    button->setBackgroundColor(std::move(fill));
    button->layer()->setCornerRadius(kControlFrame.size.height / 2);
    button->setHidden(true);
    return button;
}

} // namespace

StickerPacketDownloadPopupView::StickerPacketDownloadPopupView(CGRect frame)
    : UIView(frame) { }

StickerPacketDownloadPopupView::~StickerPacketDownloadPopupView() {
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<StickerPacketDownloadPopupView> StickerPacketDownloadPopupView::create(
    std::shared_ptr<PXMateriaManager> manager) {
    // The views are built after make_shared rather than in the constructor, so sharedFrom(this) in
    // buildControls and awakeFromNib runs on a popup that already has a shared owner. buildPanel
    // goes first because the controls are added to m_popupView.
    auto popup = std::make_shared<StickerPacketDownloadPopupView>();
    // A null argument falls back to the shared manager.
    popup->m_materiaManager = manager ? std::move(manager) : PXMateriaManager::sharedMateriaManager();
    popup->buildPanel();
    popup->buildControls();
    popup->awakeFromNib();
    return popup;
}

void StickerPacketDownloadPopupView::setMateria(MateriaContainer materia) {
    m_materia = std::move(materia);
    // Forgetting the requested URL lets the next layout fetch the poster even when the new packet
    // has the same poster URL as the last one.
    m_posterRequested.clear();
    // The poster and the control are refreshed in layoutSubviews, not here.
    setNeedsLayout();
}

void StickerPacketDownloadPopupView::buildPanel() {
    setBackgroundColor(UIColor::clearColor());
    // m_popupView fills the popup's bounds. Every other view is a subview of it or of
    // m_loadingView.
    m_popupView = UIView::create(bounds());
    m_popupView->setBackgroundColor(Palette::white());
    addSubview(m_popupView);
    m_stickerPosterImageView = UIImageView::create(kPosterFrame);
    m_stickerPosterImageView->setContentMode(UIViewContentMode::ScaleAspectFill);
    m_stickerPosterImageView->setClipsToBounds(true);
    m_popupView->addSubview(m_stickerPosterImageView);
    // It is added after the poster view and has the same frame, so it covers the poster until
    // stopLoadingAnimation hides it.
    m_loadingView = UIView::create(kPosterFrame);
    m_loadingView->setBackgroundColor(Palette::cloud());
    m_popupView->addSubview(m_loadingView);
    m_loadingImageView = UIImageView::create(kLoadingImageFrame);
    m_loadingView->addSubview(m_loadingImageView);
    m_titleLabel = UILabel::create(kTitleFrame);
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(17));
    m_titleLabel->setTextColor(Palette::ink());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    // The title sits on the loading view, so it disappears with that view once a poster is shown.
    m_loadingView->addSubview(m_titleLabel);
    m_notnetworkImageView = UIImageView::create(kNoNetworkFrame);
    m_notnetworkImageView->setImage(PlaceholderImages::imageNamed("icon_nowifi.png"));
    m_notnetworkImageView->setHidden(true);
    m_popupView->addSubview(m_notnetworkImageView);
}

void StickerPacketDownloadPopupView::buildControls() {
    std::weak_ptr<StickerPacketDownloadPopupView> weak = sharedFrom(this);
    // Each control's action captures only a weak pointer and the member to call, so a touch after
    // the popup is released does nothing.
    auto wire = [&](UIControl& control, void (StickerPacketDownloadPopupView::*action)()) {
        control.addTarget(
            this,
            [weak, action](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) (self.get()->*action)();
            },
            UIControlEventTouchUpInside);
    };
    m_downloadButton = makeControl(kDownloadTitle, Palette::coral());
    wire(*m_downloadButton, &StickerPacketDownloadPopupView::actionDownload);
    m_cancelButton = makeControl(kCancelTitle, Palette::plum());
    wire(*m_cancelButton, &StickerPacketDownloadPopupView::actionCancel);
    m_downloadedButton = makeControl(kDownloadedTitle, Palette::mint());
    // This control only shows a state and takes no touches, so it gets no action.
    m_downloadedButton->setUserInteractionEnabled(false);
    for (const auto& button : {m_downloadButton, m_cancelButton, m_downloadedButton})
        m_popupView->addSubview(button);

    m_updateAppView = UIView::create(kControlFrame);
    m_updateAppView->setHidden(true);
    auto notice = UILabel::create(kUpdateTextFrame);
    notice->setText(kUpdateText);
    notice->setTextAlignment(UITextAlignment::Center);
    notice->setFont(UIFont::systemFontOfSize(12));
    notice->setTextColor(Palette::ink());
    m_updateAppView->addSubview(notice);
    // makeControl hides its button and gives it the shared control frame. This button gets its own
    // smaller frame with radius 13, and it is shown because m_updateAppView alone decides whether
    // it is visible.
    auto update = makeControl(kUpdateButtonTitle, Palette::sky());
    update->setFrame(kUpdateButtonFrame);
    update->layer()->setCornerRadius(kUpdateButtonFrame.size.height / 2);
    update->titleLabel()->setFont(UIFont::boldSystemFontOfSize(14));
    update->setHidden(false);
    wire(*update, &StickerPacketDownloadPopupView::actionUpdateApp);
    m_updateAppView->addSubview(update);
    m_popupView->addSubview(m_updateAppView);

    m_closeButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_closeButton->setFrame(kCloseFrame);
    m_closeButton->setImage(PlaceholderImages::imageNamed("btn_popup_close.png"), UIControlStateNormal);
    wire(*m_closeButton, &StickerPacketDownloadPopupView::actionClose);
    m_popupView->addSubview(m_closeButton);
}

void StickerPacketDownloadPopupView::awakeFromNib() {
    // The shadow follows the panel's rounded outline; the panel itself clips its poster.
    layer()->setShadowColor(UIColor::blackColor());
    layer()->setShadowOpacity(0.3f);
    layer()->setShadowRadius(3);
    layer()->setShadowOffset(CGSize {0, 2});
    layer()->setCornerRadius(kCornerRadius);
    m_popupView->layer()->setCornerRadius(kCornerRadius);
    m_popupView->layer()->setMasksToBounds(true);

    // The observers hold only a weak pointer, and the destructor removes them by the same this.
    std::weak_ptr<StickerPacketDownloadPopupView> weak = sharedFrom(this);
    auto& center = NSNotificationCenter::defaultCenter();
    center.addObserver(
        this, PXMateriaManagerDidDownloadFinishedNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->materiaDownloadComplete(note);
        });
    center.addObserver(
        this, PXMateriaManagerDidDownloadCancelNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->materiaDownloadCancel(note);
        });
}

void StickerPacketDownloadPopupView::layoutSubviews() {
    UIView::layoutSubviews();
    // Every layout pass runs both, so any change that calls setNeedsLayout shows up in the poster
    // and the control.
    showPoster();
    showState();
}

void StickerPacketDownloadPopupView::showPoster() {
    const std::string& url = m_materia.storePoster();
    // A cached poster is shown at once and the loading view is hidden. This path leaves
    // m_posterRequested unchanged.
    if (auto cached = url.empty()
            ? nullptr
            : WebImageDownloader::shared().cachedImageForURL(url, WebImageLimits::poster())) {
        m_stickerPosterImageView->setImage(cached->image);
        m_stickerPosterImageView->setAlpha(1);
        m_loadingView->setHidden(true);
        return;
    }
    // Layouts repeat often, so once a non-empty URL has been asked for, later passes return here
    // until setMateria clears it. An empty URL never counts as requested, so it always reaches the
    // placeholder branch below.
    if (m_posterRequested == url && !url.empty()) return;
    m_posterRequested = url;
    // For example, a packet named "西游记" gets the title "西游记主题包".
    m_titleLabel->setText(m_materia.name() + kTitleFormatSuffix);
    m_stickerPosterImageView->setContentMode(UIViewContentMode::ScaleAspectFill);
    if (url.empty()) {
        // A packet without a poster (one for a newer app) shows the packet picture, not the
        // picture of a failed download.
        stopLoadingAnimation();
        m_notnetworkImageView->setHidden(true);
        m_stickerPosterImageView->setContentMode(UIViewContentMode::Center);
        m_stickerPosterImageView->setImage(PlaceholderImages::imageNamed(kNoPosterImage));
        m_stickerPosterImageView->setAlpha(1);
        return;
    }
    // The poster stays invisible until posterArrived fades it in. Meanwhile the three frames loop
    // once every 0.4 seconds.
    m_stickerPosterImageView->setAlpha(0);
    std::vector<std::shared_ptr<UIImage>> frames;
    for (const char* name : kLoadingFrames)
        frames.push_back(PlaceholderImages::imageNamed(name));
    m_loadingImageView->setAnimationImages(std::move(frames));
    m_loadingImageView->setAnimationDuration(kLoadingCycle);
    m_loadingImageView->startAnimating();
    std::weak_ptr<StickerPacketDownloadPopupView> weak = sharedFrom(this);
    WebImageDownloader::shared().downloadImageWithURL(
        url, WebImageLimits::poster(), [weak, url](Result<std::shared_ptr<const WebImage>> result) {
            auto self = weak.lock();
            if (!self) return;
            if (result && *result) self->m_stickerPosterImageView->setImage((*result)->image);
            // Success means there is both a result and a non-null image in it.
            self->posterArrived(url, result && *result);
        });
}

void StickerPacketDownloadPopupView::posterArrived(const std::string& url, bool success) {
    if (url != m_materia.storePoster()) return; // an answer for an earlier packet
    // On failure the poster stays at alpha 0 and the no-network picture is shown in its place.
    if (!success) {
        stopLoadingAnimation();
        m_notnetworkImageView->setHidden(false);
        return;
    }
    std::weak_ptr<StickerPacketDownloadPopupView> weak = sharedFrom(this);
    // The poster fades in over 0.3 seconds, and the loading view is hidden only when the fade
    // ends.
    UIView::animateWithDuration(
        kPosterFadeDuration,
        [weak] {
            if (auto self = weak.lock()) self->m_stickerPosterImageView->setAlpha(1);
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->stopLoadingAnimation();
        });
}

void StickerPacketDownloadPopupView::stopLoadingAnimation() {
    m_loadingImageView->stopAnimating();
    // Dropping the frames lets go of the loading images once they are no longer shown.
    m_loadingImageView->setAnimationImages({});
    m_loadingView->setHidden(true);
}

// Hides every control first, then shows the first one that applies, in this order: downloaded
// locally, app too old, downloading, then download. A packet that is not valid gets no control.
void StickerPacketDownloadPopupView::showState() {
    for (const auto& control : {m_downloadButton, m_cancelButton, m_downloadedButton})
        control->setHidden(true);
    m_updateAppView->setHidden(true);
    if (!m_materia.isValid()) return;
    if (LocalStickerPacketManager().checkLocalStickerPacketByPackerId(m_materia.materiaId())) {
        m_downloadedButton->setHidden(false);
        return;
    }
    const std::string& minimum = m_materia.minimumVersion();
    // An empty minimum version never asks for an update.
    if (!minimum.empty() && NSStringVersionUtil::isGreaterThanAppVersion(minimum)) {
        m_updateAppView->setHidden(false);
        return;
    }
    if (m_materiaManager->checkDownloadingForMateria(m_materia)) {
        m_cancelButton->setHidden(false);
        return;
    }
    // After a failed earlier download the control offers to continue instead of starting again.
    showDownloadButton(
        m_materiaManager->checkMateriaDownloadIsFaild(m_materia) ? kContinueTitle : kDownloadTitle);
}

void StickerPacketDownloadPopupView::showDownloadButton(const char* title) {
    m_downloadButton->setTitle(title, UIControlStateNormal);
    m_downloadButton->setTitle(title, UIControlStateHighlighted);
    m_downloadButton->setHidden(false);
}

void StickerPacketDownloadPopupView::actionClose() {
    PXPopupView::dismiss();
}

void StickerPacketDownloadPopupView::actionDownload() {
    // Without a usable network the popup stays open and nothing else happens.
    if (!Net_Interface::isNetworkCanUse(true)) return;
    m_materiaManager->setNeedShowFaildTips(true);
    // This strong reference keeps the popup alive through the callback and the dismiss, either of
    // which may drop its last other owner.
    auto keepAlive = sharedFrom(this);
    if (m_callback) m_callback(*this);
    PXPopupView::dismiss();
}

void StickerPacketDownloadPopupView::actionCancel() {
    // The control switches to download at once rather than waiting for the cancel notification.
    // materiaDownloadCancel makes the same changes again and ends in the same state.
    m_materiaManager->cancelMateriaDownloadForMateria(m_materia);
    m_cancelButton->setHidden(true);
    showDownloadButton(kDownloadTitle);
    ProgressHUD::showImage(nullptr, kCancelledStatus);
}

std::string StickerPacketDownloadPopupView::appStoreURL() {
    return DesktopStore::ownPageLink(StorePage::Product);
}

void StickerPacketDownloadPopupView::actionUpdateApp() {
    const std::string url = appStoreURL();
    // A handler of the store scheme or the system's opener opens it; a store that is not set
    // is said.
    if (url.empty()) {
        logInfo("shop", "no store to open for the update");
        UIApplication::sharedApplication().noticeCannotOpenURL({});
        return;
    }
    // A failed open is only logged, and the popup stays open.
    if (!UIApplication::sharedApplication().openURL(url)) logInfo("shop", "no store to open for the update");
}

void StickerPacketDownloadPopupView::materiaDownloadComplete(const NSNotification& notification) {
    const Value& result = notification.userInfo[PXMateriaManagerCompleteUserInfoKey];
    // A result for another packet, or one that arrives while no valid packet is shown, leaves the
    // controls as they are.
    if (result["id"].toText().value_or(std::string()) != m_materia.materiaId() || !m_materia.isValid())
        return;
    m_cancelButton->setHidden(true);
    // On failure the download control reads "继续下载", which matches what showState shows after a
    // failed try.
    if (result["success"].toBool()) {
        m_downloadButton->setHidden(true);
        m_downloadedButton->setHidden(false);
    } else {
        showDownloadButton(kContinueTitle);
    }
}

void StickerPacketDownloadPopupView::materiaDownloadCancel(const NSNotification& notification) {
    // Another packet's cancel says nothing about this one.
    const Value& materia = notification.userInfo[PXMateriaManagerCancelUserInfoKey]["materia"];
    // The cancelled packet is matched by id only, through a container built from the
    // notification's dictionary.
    if (MateriaContainer(materia).materiaId() != m_materia.materiaId()) return;
    m_cancelButton->setHidden(true);
    showDownloadButton(kDownloadTitle);
}
