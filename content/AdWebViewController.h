#pragma once

#include "kit/foundation/Value.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWebView.h"

#include <functional>
#include <memory>
#include <string>

class AdActivityPackLoader;
class AdWebViewController;
class PXWebView;
class UIActivityIndicatorView;
class UIButton;
class UILabel;

/// Told when a campaign's activity pack is ready, so the sticker camera opens for it. Held
/// weakly.
class AdWebViewControllerDelegate {
public:
    virtual ~AdWebViewControllerDelegate() = default;
    virtual void goToStickerCamera(AdWebViewController& browser) = 0;
};

/// The in-app ad browser: an ad's page (with the device and install tail), an optional second
/// tab with the ad system's recommended page, the ad's function buttons, and the in-app links
/// that open the cameras, the album or a campaign's activity pack. Links leave the page only
/// as web pages it loads, app links the program has handlers for, or the in-app links; a file
/// page loads only from the bundled tips folder. Presented modally. Main queue only.
class AdWebViewController : public UIViewController, public UIWebViewDelegate {
public:
    static constexpr double kTopBarHeight = 50;
    static constexpr double kToolBarHeight = 60;
    static constexpr double kWidth = 320;
    static constexpr int kFunctionButtonTagBase = 80;
    static constexpr const char* kModuleSticker = "1";
    static constexpr const char* kModuleComic = "2";
    static constexpr const char* kModuleAlbum = "3";
    static constexpr const char* kModuleActivity = "4";
    /// Said when a campaign link is followed outside the ad that brings the campaign's pack.
    static constexpr const char* kCampaignOnlyFromAdText = "请到首页的精选里参加活动";
    static constexpr const char* kJoinTitle = "参与活动";

    /// What the program opens for the browser: a module's screen ("1" sticker camera, "2"
    /// comic camera, "3" album) on the main navigation, and WeChat. Empty hooks do nothing.
    struct Hooks {
        std::function<void(const std::string& module)> openModule;
        std::function<void()> openWeChat;
    };
    static void setHooks(Hooks hooks);

    explicit AdWebViewController(std::string nibName = "AdWebViewController");
    ~AdWebViewController() override;
    static std::shared_ptr<AdWebViewController> initWithNibName();
    /// A browser for the ad record, or nothing when the record has no page to show (the tips
    /// page missing from the bundle).
    static std::shared_ptr<AdWebViewController> browserForAd(const Value& record);

    const Value& adDict() const { return m_adDict; }
    void setAdDict(Value record) { m_adDict = std::move(record); }
    std::shared_ptr<AdWebViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AdWebViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    bool tabHide() const { return m_tabHide; }
    void setTabHide(bool hide);
    bool needRequestWebViewTitle() const { return m_needRequestWebViewTitle; }
    void setNeedRequestWebViewTitle(bool need) { m_needRequestWebViewTitle = need; }
    int type() const { return m_type; }
    const std::string& moduleType() const { return m_moduleType; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // Actions.
    void onBack();
    void onJoinBtnTouch();
    void onAdsBtnTouch();
    void onRecommentBtnTouch();
    void onModuleBtnTouch(UIButton& button);
    void goToSpecifieModule(const std::string& module);

    bool webViewShouldStartLoad(
        UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoad(UIWebView& webView, const Error& error) override;

    /// Follows an in-app link ("zepa://...") of a page another browser shows, as this browser
    /// does, and closes that browser when a screen opens; false for any other link. A campaign
    /// link opens nothing there (only an ad names the campaign's pack) and says so.
    static bool followAppLink(UIViewController& browser, const std::string& url);

    /// The address the browser loads for an ad page: bundle pages as files, web pages with the
    /// device and install tail.
    static std::string pageURLForLink(const std::string& link, const std::string& scheme);

    const std::shared_ptr<PXWebView>& adWebView() const { return m_adWebView; }
    const std::shared_ptr<PXWebView>& rightTabWebView() const { return m_rightTabWebView; }
    const std::shared_ptr<UIButton>& adsBtn() const { return m_adsBtn; }
    const std::shared_ptr<UIButton>& recommendBtn() const { return m_recommendBtn; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIButton>& joinBtn() const { return m_joinBtn; }
    const std::shared_ptr<UIView>& activityView() const { return m_activityView; }
    const std::shared_ptr<UIView>& toolBarView() const { return m_toolBarView; }
    const std::shared_ptr<UIActivityIndicatorView>& loadActivityIndicatorView() const {
        return m_loadActivityIndicatorView;
    }
    const std::shared_ptr<AdActivityPackLoader>& packLoader() const { return m_packLoader; }

private:
    void goToModule();
    void packReady();
    bool handleLink(const std::string& url, bool fromSecondTab);
    void sendPopularize(const std::string& url);
    std::string recordId() const;
    /// The ad system's record for the second tab, or null.
    Value recommendRecord() const;
    bool hasFunctions() const;
    void stopIndicator();
    std::shared_ptr<UIButton> makeButton(CGRect frame, void (AdWebViewController::*action)());

    Value m_adDict;
    std::weak_ptr<AdWebViewControllerDelegate> m_delegate;
    bool m_tabHide {false};
    // The first tab's tool bar as it was when the second tab took the page.
    bool m_toolBarHiddenOnFirstTab {true};
    bool m_needRequestWebViewTitle {false};
    int m_type {0};
    std::string m_moduleType;
    std::shared_ptr<PXWebView> m_adWebView;
    std::shared_ptr<PXWebView> m_rightTabWebView;
    std::shared_ptr<UIButton> m_adsBtn;
    std::shared_ptr<UIButton> m_recommendBtn;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIButton> m_joinBtn;
    std::shared_ptr<UIView> m_activityView;
    std::shared_ptr<UIView> m_toolBarView;
    std::shared_ptr<UIActivityIndicatorView> m_loadActivityIndicatorView;
    std::shared_ptr<UIButton> m_backBtn;
    std::shared_ptr<AdActivityPackLoader> m_packLoader;
};
