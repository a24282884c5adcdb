#pragma once

#include "kit/uikit/UIWebView.h"

#include <memory>
#include <string>

/// The app's web view. It is its own web-view delegate: it sends store links and links of other
/// apps to the system instead of loading them, shows a placeholder when nothing could be shown
/// (no network, a server that refuses or answers with an error), and passes every event on to
/// the delegate its owner sets (`copyDelegate`, held weakly). It loads http, https and bundle
/// pages itself; the kit view's own rules (no file pages from remote pages) stay in force. Main
/// queue only.
class PXWebView : public UIWebView, public UIWebViewDelegate {
public:
    static constexpr double kTipsWidth = 261;
    static constexpr double kTipsHeight = 191;
    static constexpr const char* kTipsImageName = "icon_nowifi.png";
    static constexpr const char* kTipsText = "网络连接不顺畅，请稍后再试";
    /// The setting naming the store's web host whose links go to the system.
    static constexpr const char* kStoreWebHostSetting = "AppStoreWebHost";

    explicit PXWebView(CGRect frame = CGRect {});
    /// Makes the view its own delegate and builds the hidden placeholder.
    static std::shared_ptr<PXWebView> create(CGRect frame);

    /// Keeps the owner's delegate; the view stays its own.
    void setDelegate(std::weak_ptr<UIWebViewDelegate> delegate) override;
    std::shared_ptr<UIWebViewDelegate> copyDelegate() const { return m_copyDelegate.lock(); }
    const std::shared_ptr<UIView>& noWiFiTipsView() const { return m_noWiFiTipsView; }

    bool webViewShouldStartLoad(
        UIWebView& webView, const NSURLRequest& request, UIWebViewNavigationType type) override;
    void webViewDidStartLoad(UIWebView& webView) override;
    void webViewDidFinishLoad(UIWebView& webView) override;
    void webViewDidFailLoad(UIWebView& webView, const Error& error) override;

private:
    void initView();
    static bool isStoreWebLink(const std::string& url);

    std::weak_ptr<UIWebViewDelegate> m_copyDelegate;
    std::shared_ptr<UIView> m_noWiFiTipsView;
};
