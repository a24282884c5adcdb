/*
 * Shows one ad record's page in a web view under a top bar, with an optional second tab for the ad
 * system's recommended record and a bottom bar whose join button reveals the record's function
 * buttons. loadView builds every view, viewDidLoad loads the first page and decides which bars
 * show, and the tab handlers swap the two web views by visibility. Each link either page follows
 * passes through handleLink, which asks AdWebLinks::classify and then loads it, opens it
 * elsewhere, opens a module or drops it. The hooks are one process-wide set shared by every
 * controller and by followAppLink, and button and loader callbacks hold the controller only
 * weakly.
 */
#include "content/AdWebViewController.h"

#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "content/AdActivityPackLoader.h"
#include "content/AdWebLinks.h"
#include "content/KouDaiUtil.h"
#include "content/PXAdSystem.h"
#include "content/StickerShopLayout.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSURL.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/UsageAnalytics.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXActionButton.h"
#include "ui/PXWebView.h"
#include "ui/Palette.h"
#include "ui/ZEPAAlertView.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr const char* kDomain = "adbrowser";
constexpr const char* kAlertTitle = "提示";
constexpr const char* kShedImageName = "img_stickerShop_navShed.png";
// Laid out for a 320-point bar: the title spans 50 to 270 and the join button 90 to 230, both
// centred, and the two tabs sit side by side from 80 to 240.
constexpr CGRect kBackFrame {{0, 3}, {44, 44}};
constexpr CGRect kAdsTabFrame {{80, 10}, {80, 30}};
constexpr CGRect kRecommendTabFrame {{160, 10}, {80, 30}};
constexpr CGRect kTitleFrame {{50, 0}, {220, 50}};
constexpr CGRect kJoinFrame {{90, 14}, {140, 32}};
constexpr double kFunctionButtonY = 22;
// With functionButtonX, three buttons start at (320 - 240) / 2 + 7 = 47, then 127 and 207, each 67
// wide.
constexpr CGSize kFunctionButtonSize {67, 32};

// A function-local static, so one set serves every controller; each member is checked before it is
// called because setHooks may leave any of them empty.
AdWebViewController::Hooks& hooks() {
    static AdWebViewController::Hooks s_hooks;
    return s_hooks;
}

// A missing or non-text field gives an empty string, so callers treat absent and empty alike.
std::string textOf(const Value& value) {
    return value.toText().value_or(std::string());
}

bool canOpen(const std::string& url) {
    return UIApplication::sharedApplication().canOpenURL(url);
}

/// The folder of the bundled tips page: the one place a file page may load from.
std::string tipsFolder() {
    // Empty when the bundle has no tips page, which AdWebLinks takes as allowing no file link.
    auto page = NSBundle::mainBundle()->pathForResource(PXAdSystem::kTipsPage, "");
    return page ? std::filesystem::path(*page).parent_path().string() : std::string();
}

std::shared_ptr<UIImage> stretchedFromCentre(const char* name) {
    auto image = PlaceholderImages::imageNamed(name);
    // Caps of half the width and height leave the centre pixel to stretch; a 30 by 20 image gets
    // caps of 15 and 10.
    return image->stretchableImageWithLeftCapWidth(
        static_cast<int>(image->size().width / 2), static_cast<int>(image->size().height / 2));
}

} // namespace

void AdWebViewController::setHooks(Hooks hooks_) {
    // Replaces the whole set, so a member left unset in the argument becomes empty.
    hooks() = std::move(hooks_);
}

AdWebViewController::AdWebViewController(std::string nibName)
    : UIViewController(std::move(nibName)) { }

AdWebViewController::~AdWebViewController() {
    // Both web views stop loading and lose their delegate, so no load keeps running or reports
    // back once the controller is gone.
    for (const auto& web : {m_adWebView, m_rightTabWebView})
        if (web) {
            web->stopLoading();
            web->setDelegate({});
        }
}

std::shared_ptr<AdWebViewController> AdWebViewController::initWithNibName() {
    return std::make_shared<AdWebViewController>();
}

std::shared_ptr<AdWebViewController> AdWebViewController::browserForAd(const Value& record) {
    // A record with no page address gets no browser at all, so callers must handle null.
    if (record["linkurl"].toText().value_or(std::string()).empty()) return nullptr;
    auto browser = initWithNibName();
    browser->setAdDict(record);
    return browser;
}

std::shared_ptr<UIButton> AdWebViewController::makeButton(
    CGRect frame, void (AdWebViewController::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame(frame);
    std::weak_ptr<AdWebViewController> weak = sharedFrom(this);
    // The closure keeps only a weak reference and a member pointer: a tap after the controller is
    // gone does nothing, and the button never keeps it alive.
    button->addTarget(
        this,
        [weak, action](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) (self.get()->*action)();
        },
        UIControlEventTouchUpInside);
    return button;
}

void AdWebViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double height = screen.size.height;
    auto root = UIView::create(screen);
    root->setBackgroundColor(Palette::cloud());
    setView(root);

    m_adWebView
        = PXWebView::create(CGRectMake(0, kTopBarHeight, kWidth, height - kTopBarHeight - kToolBarHeight));
    root->addSubview(m_adWebView);

    auto bar = std::make_shared<StickerShopDecorationView>(kShedImageName);
    bar->setFrame(CGRectMake(0, 0, screen.size.width, kTopBarHeight));
    bar->setBackgroundColor(Palette::plum());
    root->addSubview(bar);
    m_backBtn = makeButton(kBackFrame, &AdWebViewController::onBack);
    m_backBtn->setImage(PlaceholderImages::imageNamed("btn_stickerShop_back.png"), UIControlStateNormal);
    bar->addSubview(m_backBtn);
    m_titleLabel = UILabel::create(kTitleFrame);
    m_titleLabel->setFont(UIFont::boldSystemFontOfSize(18));
    m_titleLabel->setTextColor(Palette::white());
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    bar->addSubview(m_titleLabel);
    m_adsBtn = makeButton(kAdsTabFrame, &AdWebViewController::onAdsBtnTouch);
    m_recommendBtn = makeButton(kRecommendTabFrame, &AdWebViewController::onRecommentBtnTouch);
    for (const auto& tab : {m_adsBtn, m_recommendBtn}) {
        // The selected tab is the disabled one.
        tab->setTitleColor(UIColor::colorWithWhite(1, 0.7), UIControlStateNormal);
        tab->setTitleColor(Palette::sunflower(), UIControlStateDisabled);
        tab->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        bar->addSubview(tab);
    }
    // The ads tab starts as the selected one, since the first page shown is the ad's.
    m_adsBtn->setEnabled(false);
    m_loadActivityIndicatorView = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::White);
    m_loadActivityIndicatorView->setCenter(CGPointMake(screen.size.width - 25, kTopBarHeight / 2));
    bar->addSubview(m_loadActivityIndicatorView);

    const CGRect bottom = CGRectMake(0, height - kToolBarHeight, screen.size.width, kToolBarHeight);
    m_toolBarView = UIView::create(bottom);
    m_toolBarView->setBackgroundColor(Palette::white());
    root->addSubview(m_toolBarView);
    m_joinBtn = makeButton(kJoinFrame, &AdWebViewController::onJoinBtnTouch);
    m_joinBtn->setTitle(kJoinTitle, UIControlStateNormal);
    m_joinBtn->setTitleColor(Palette::white(), UIControlStateNormal);
    m_joinBtn->titleLabel()->setFont(UIFont::boldSystemFontOfSize(15));
    m_joinBtn->setBackgroundColor(Palette::coral());
    // Half of the 32-point height rounds the ends into a pill.
    m_joinBtn->layer()->setCornerRadius(kJoinFrame.size.height / 2);
    m_toolBarView->addSubview(m_joinBtn);
    // Below the screen until the join button brings the function buttons up.
    m_activityView = UIView::create(CGRectOffset(bottom, 0, kToolBarHeight));
    m_activityView->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_activityView);
}

void AdWebViewController::viewDidLoad() {
    const double height = view()->bounds().size.height;
    // Set for both states because the selected tab is the disabled one.
    if (auto title = m_adDict.get("title").toText()) {
        m_adsBtn->setTitle(*title, UIControlStateNormal);
        m_adsBtn->setTitle(*title, UIControlStateDisabled);
    }
    // Set before the first load so its start, finish and failure reach this controller.
    m_adWebView->setDelegate(std::weak_ptr<UIWebViewDelegate>(sharedFrom(this)));
    // The record's "appid" goes in as the scheme whose install state the page is told.
    m_adWebView->loadRequest(
        NSURLRequest {pageURLForLink(textOf(m_adDict.get("linkurl")), textOf(m_adDict.get("appid")))});
    // 参与活动 only offers the record's function buttons: without any it has nothing to show.
    if (!hasFunctions()) {
        m_joinBtn->setHidden(true);
        m_toolBarView->setHidden(true);
        // Gains the toolbar's height so the page reaches the bottom edge.
        m_adWebView->setFrame(CGRectMake(0, kTopBarHeight, kWidth, height - kTopBarHeight));
    }
    // Stopped again by webViewDidFinishLoad or webViewDidFailLoad.
    m_loadActivityIndicatorView->setHidden(false);
    m_loadActivityIndicatorView->startAnimating();
    // setTabHide before the view loads only stores the flag; here it is applied, inverted for the
    // tips record.
    setTabHide(recordId() == PXAdSystem::kTipsAdId ? !m_tabHide : m_tabHide);
}

void AdWebViewController::viewWillAppear(bool) {
    // Read on each appearance; type 1 always drops the toolbar and stretches the page, other types
    // keep the layout viewDidLoad chose.
    m_type = static_cast<int>(m_adDict.get("type").toInteger());
    if (m_type != 1) return;
    m_adWebView->setFrame(CGRectMake(0, kTopBarHeight, kWidth, view()->bounds().size.height - kTopBarHeight));
    m_toolBarView->setHidden(true);
}

void AdWebViewController::viewDidDisappear(bool) {
    if (presentingViewController()) return; // still up: another screen covers it
    for (const auto& web : {m_adWebView, m_rightTabWebView})
        if (web) {
            web->stopLoading();
            web->setDelegate({});
        }
}

void AdWebViewController::setTabHide(bool hide) {
    // Before the view loads only the flag is kept; viewDidLoad applies it. The tabs replace the
    // title only when not hidden and the ad system has a non-empty recommendation.
    m_tabHide = hide;
    if (!isViewLoaded()) return;
    const Value recommend = recommendRecord();
    if (!hide && recommend.size() > 0) {
        m_recommendBtn->setTitle(textOf(recommend["title"]), UIControlStateNormal);
        m_recommendBtn->setTitle(textOf(recommend["title"]), UIControlStateDisabled);
        m_adsBtn->setHidden(false);
        m_recommendBtn->setHidden(false);
        m_titleLabel->setHidden(true);
        return;
    }
    m_adsBtn->setHidden(true);
    m_recommendBtn->setHidden(true);
    m_titleLabel->setHidden(false);
    if (auto title = m_adDict.get("title").toText()) m_titleLabel->setText(*title);
}

std::string AdWebViewController::pageURLForLink(const std::string& link, const std::string& scheme) {
    if (link.empty()) return {};
    // The tips page is a bundle file; it needs no device tail.
    if (link.starts_with('/')) return "file://" + link;
    if (link.starts_with("file:")) return link;
    return AdWebLinks::analyzingURLString(
        AdWebLinks::escapeLink(link), scheme, KouDaiUtil::adDeviceInfo(), canOpen);
}

std::string AdWebViewController::recordId() const {
    return textOf(m_adDict.get("id"));
}

Value AdWebViewController::recommendRecord() const {
    // Asked anew on each call, so the tabs and links follow whatever the ad system holds now;
    // without a system the result is an empty value.
    auto system = PXAdSystem::system();
    return system ? system->additionAd() : Value();
}

bool AdWebViewController::hasFunctions() const {
    const Value& functions = m_adDict.get("function");
    return functions.isArray() && functions.size() > 0;
}

void AdWebViewController::onBack() {
    // The ad system's activity state is cleared before dismissing.
    if (auto system = PXAdSystem::system()) system->clearActivity();
    dismissViewControllerAnimated(true);
}

void AdWebViewController::onAdsBtnTouch() {
    // Tapping the already selected tab changes nothing.
    if (!m_adsBtn->isEnabled()) return;
    m_adsBtn->setEnabled(false);
    m_recommendBtn->setEnabled(true);
    m_adWebView->setHidden(false);
    m_activityView->setHidden(false);
    if (m_rightTabWebView) m_rightTabWebView->setHidden(true);
    // Back as it was: the first page's frame was sized for this bar, so hiding a bar that
    // showed would leave the screen's background as a band under the page.
    m_toolBarView->setHidden(m_toolBarHiddenOnFirstTab);
}

void AdWebViewController::onRecommentBtnTouch() {
    const Value recommend = recommendRecord();
    const std::string recommendId = textOf(recommend["id"]);
    // The second web view is made and loaded once, on the first tap; later taps only swap which
    // view is hidden.
    if (m_recommendBtn->isEnabled()) {
        m_recommendBtn->setEnabled(false);
        stopIndicator();
        m_adsBtn->setEnabled(true);
        if (!m_rightTabWebView) {
            CGRect frame = m_adWebView->frame();
            // The toolbar is always hidden on this tab, so the page takes its height too; index 0
            // keeps it behind the bars.
            frame.size.height += kToolBarHeight;
            m_rightTabWebView = PXWebView::create(frame);
            view()->insertSubview(m_rightTabWebView, 0);
            m_rightTabWebView->setDelegate(std::weak_ptr<UIWebViewDelegate>(sharedFrom(this)));
            m_rightTabWebView->loadRequest(
                NSURLRequest {pageURLForLink(textOf(recommend["url"]), textOf(recommend["appid"]))});
        }
        // Remembered so onAdsBtnTouch restores the toolbar exactly as the first tab had it.
        m_toolBarHiddenOnFirstTab = m_toolBarView->isHidden();
        m_toolBarView->setHidden(true);
        m_activityView->setHidden(true);
        m_adWebView->setHidden(true);
        m_rightTabWebView->setHidden(false);
    }
    // Counted on every tap, including taps on the tab already selected.
    UsageAnalytics::event("ad_titlead", recommendId);
}

void AdWebViewController::onJoinBtnTouch() {
    UsageAnalytics::event("ad_activity", recordId());
    // The join button hides for good, so the function buttons are built only once.
    m_joinBtn->setHidden(true);
    const Value& functions = m_adDict.get("function");
    const int count = functions.isArray() ? static_cast<int>(functions.size()) : 0;
    for (int i = 0; i < count; ++i) {
        const Value& entry = functions.at(static_cast<size_t>(i));
        auto button = UIButton::buttonWithType(UIButtonType::Custom);
        button->setBackgroundImage(stretchedFromCentre("btn_barButton_white_a.png"), UIControlStateNormal);
        button->setBackgroundImage(
            stretchedFromCentre("btn_barButton_white_b.png"), UIControlStateHighlighted);
        button->setTitle(textOf(entry["text"]), UIControlStateNormal);
        // The module to open rides on the disabled state's title.
        button->setTitle(textOf(entry["type"]), UIControlStateDisabled);
        button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(12));
        for (unsigned state : {UIControlStateNormal, UIControlStateHighlighted})
            button->setTitleColor(UIColor::colorWithRGB255(210, 109, 94), state);
        button->setFrame(
            CGRect {{static_cast<double>(AdWebLinks::functionButtonX(count, i)), kFunctionButtonY},
                kFunctionButtonSize});
        // Each button's tag is the base plus its index in the record's function list.
        button->setTag(kFunctionButtonTagBase + i);
        std::weak_ptr<AdWebViewController> weak = sharedFrom(this);
        button->addTarget(
            this,
            [weak](UIControl& control, UIEvent*) {
                if (auto self = weak.lock()) self->onModuleBtnTouch(static_cast<UIButton&>(control));
            },
            UIControlEventTouchUpInside);
        m_activityView->addSubview(button);
    }
    CGRect frame = m_activityView->frame();
    // Moves the activity view from just below the screen to the toolbar's place, so the buttons
    // cover the toolbar.
    frame.origin = CGPointMake(0, view()->bounds().size.height - kToolBarHeight);
    m_activityView->setFrame(frame);
}

void AdWebViewController::onModuleBtnTouch(UIButton& button) {
    // The module type was stored as the disabled-state title when the button was built.
    goToSpecifieModule(button.titleForState(UIControlStateDisabled));
}

void AdWebViewController::goToSpecifieModule(const std::string& module) {
    m_moduleType = module;
    goToModule();
}

void AdWebViewController::goToModule() {
    if (m_moduleType == kModuleSticker || m_moduleType == kModuleComic || m_moduleType == kModuleAlbum) {
        // Holds the controller while the hook runs and the dismissal may drop its last owner.
        auto keepAlive = sharedFrom(this);
        if (hooks().openModule) hooks().openModule(m_moduleType);
        dismissViewControllerAnimated(false);
        return;
    }
    if (m_moduleType != kModuleActivity) return;
    // The activity module needs the record's material pack; with none, or an unknown module type,
    // nothing happens.
    if (textOf(m_adDict.get("material_package")).empty()) return;
    // Made once and reused; its callback holds the controller weakly, so a finished load after the
    // controller is gone does nothing.
    if (!m_packLoader) m_packLoader = AdActivityPackLoader::create();
    std::weak_ptr<AdWebViewController> weak = sharedFrom(this);
    m_packLoader->start(m_adDict, [weak] {
        if (auto self = weak.lock()) self->packReady();
    });
}

void AdWebViewController::packReady() {
    // With no delegate the ready pack goes unused.
    if (auto d = delegate()) d->goToStickerCamera(*this);
}

bool AdWebViewController::webViewShouldStartLoad(
    UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType) {
    // The second tab is recognised by identity; only a true result lets the web view load the
    // request.
    return handleLink(request.url, &webView == m_rightTabWebView.get());
}

void AdWebViewController::sendPopularize(const std::string& url) {
    UsageAnalytics::event("ad_popularize", Value::Dict {{"pxad_id", Value(recordId())}, {"url", Value(url)}});
}

bool AdWebViewController::handleLink(const std::string& url, bool fromSecondTab) {
    AdWebLinks::Context context;
    context.canOpen = canOpen;
    // Links on the second tab are judged against the recommended app's scheme, those on the first
    // against the ad's.
    context.advertisedScheme = textOf(fromSecondTab ? recommendRecord().get("appid") : m_adDict.get("appid"));
    // Read for each link, so a changed setting applies at once.
    context.appStoreWebHost = AppSettings::stringForKey(PXWebView::kStoreWebHostSetting);
    context.tipsFolder = tipsFolder();
    const AdLinkDecision decision = AdWebLinks::classify(url, context);
    auto& application = UIApplication::sharedApplication();
    switch (decision.action) {
    case AdLinkAction::OpenWeChat:
        if (hooks().openWeChat) hooks().openWeChat();
        return false;
    case AdLinkAction::OpenModule:
        if (decision.target == kModuleActivity)
            UsageAnalytics::event("adactivity", std::to_string(m_adDict.get("id").toInteger()));
        goToSpecifieModule(decision.target);
        return false;
    case AdLinkAction::OpenAppStore:
        // Store links from the recommendation tab report through sendUserInfoForApp; those from
        // the ad count toward its statistics and a popularize event.
        if (fromSecondTab) {
            KouDaiUtil::sendUserInfoForApp(1, 1);
        } else {
            if (auto system = PXAdSystem::system()) system->statisticsForAd(m_adDict);
            sendPopularize(url);
        }
        application.openURL(decision.target);
        return false;
    case AdLinkAction::OpenAdvertisedApp:
        sendPopularize(url);
        application.openURL(decision.target);
        return false;
    case AdLinkAction::OpenExternal:
        application.openURL(decision.target);
        return false;
    case AdLinkAction::Load:
        // The only case the web view loads itself; every other case stops the navigation.
        return true;
    case AdLinkAction::Ignore:
        logInfo(kDomain, "link neither loaded nor opened: " + url);
        return false;
    }
    return false;
}

bool AdWebViewController::followAppLink(UIViewController& browser, const std::string& url) {
    // Only "zepa" links are taken; any other returns false for the caller to handle, while true
    // means the link was consumed even when nothing opened.
    if (urlScheme(url) != AdWebLinks::kAppScheme) return false;
    AdWebLinks::Context context;
    // Only canOpen is given: no advertised scheme, store host or tips folder applies outside an ad
    // page.
    context.canOpen = canOpen;
    const AdLinkDecision decision = AdWebLinks::classify(url, context);
    if (decision.action == AdLinkAction::OpenModule
        && (decision.target == kModuleSticker || decision.target == kModuleComic
            || decision.target == kModuleAlbum)) {
        auto keepAlive = browser.shared_from_this();
        if (hooks().openModule) hooks().openModule(decision.target);
        browser.dismissViewControllerAnimated(false);
    } else if (decision.action == AdLinkAction::OpenExternal) {
        UIApplication::sharedApplication().openURL(decision.target);
    } else if (decision.action == AdLinkAction::OpenModule && decision.target == kModuleActivity) {
        // Only the ad that offers the campaign knows its pack: a person who tapped it is told.
        logWarning(kDomain, "a campaign link opens nothing outside its ad: " + url);
        ProgressHUD::showImage(nullptr, kCampaignOnlyFromAdText);
    } else {
        logInfo(kDomain, "in-app link opens nothing outside an ad: " + url);
    }
    return true;
}

void AdWebViewController::stopIndicator() {
    m_loadActivityIndicatorView->stopAnimating();
    m_loadActivityIndicatorView->setHidden(true);
}

void AdWebViewController::webViewDidStartLoad(UIWebView&) {
    // Each load start, on either tab, shows the indicator again.
    m_loadActivityIndicatorView->setHidden(false);
    m_loadActivityIndicatorView->startAnimating();
}

void AdWebViewController::webViewDidFinishLoad(UIWebView& webView) {
    stopIndicator();
    // Only when a page title was asked for does the loaded page replace the title label.
    if (!m_needRequestWebViewTitle) return;
    const std::string title = webView.pageTitle();
    // Longer than one character (not byte).
    const auto characters = std::count_if(
        title.begin(), title.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    if (characters > 1) m_titleLabel->setText(title);
}

void AdWebViewController::webViewDidFailLoad(UIWebView&, const Error& error) {
    stopIndicator();
    // With the network usable the failure is only logged; the alert appears only when there is no
    // usable network.
    if (Net_Interface::isNetworkCanUse()) {
        logInfo(kDomain, "page did not load: " + error.message);
        return;
    }
    auto ok = PXActionButton::buttonWithTitle(LocalizedStrings::text("GUI_TEXT_OK"));
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        std::string(kAlertTitle), LocalizedStrings::text("GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK"), ok);
    alert->show();
}
