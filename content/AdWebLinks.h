#pragma once

#include <functional>
#include <string>
#include <string_view>

/// What the ad browser does with a link its page follows.
enum class AdLinkAction {
    OpenWeChat, // "weixin://": the share façade opens WeChat
    OpenModule, // an in-app "zepa://" link: `target` is the module type
    OpenExternal, // handed to the app-URL handler registered for its scheme: `target`
    OpenAppStore, // a store link (isStoreLink) or a page of the store's web host: `target`
    OpenAdvertisedApp, // the advertised app's own scheme: `target`
    Load, // loads in the web view
    Ignore, // neither loaded nor opened
};

struct AdLinkDecision {
    AdLinkAction action {AdLinkAction::Ignore};
    std::string target;
    bool operator==(const AdLinkDecision&) const = default;
};

/// The link rules of the ad pages and tiles: the device and install tail added to an ad page's
/// address, and the sorting of links a page follows. Links from servers and pages never reach
/// a shell or a desktop opener: they load as http or https, or go to an app-URL handler the
/// program registered; a file link loads only inside the bundled tips page's folder. Any
/// queue: pure functions over the context given.
class AdWebLinks {
public:
    /// In-app links: "zepa://<host>" with exactly these hosts.
    static constexpr const char* kAppScheme = "zepa";
    static constexpr const char* kBrowserHost = "browser";

    struct Context {
        /// Whether a registered handler opens the URL (UIApplication::canOpenURL).
        std::function<bool(const std::string& url)> canOpen;
        /// The advertised app's scheme (the record's "appid"), any case; empty for none.
        std::string advertisedScheme;
        /// The App Store's web host (a setting); empty matches nothing.
        std::string appStoreWebHost;
        /// The folder of the bundled tips page; empty allows no file link.
        std::string tipsFolder;
    };

    /// The page address with "platform=iPhone", the enciphered device information and the
    /// install state of `scheme` added to its query, ahead of any "#fragment".
    static std::string analyzingURLString(const std::string& url, const std::string& scheme,
        const std::string& deviceInfo, const std::function<bool(const std::string&)>& canOpen);
    /// Escapes what a URL may not hold as it stands; "%XX" escapes already there stay.
    static std::string escapeLink(std::string_view link);
    static AdLinkDecision classify(const std::string& url, const Context& context);
    /// The module type of an in-app link ("1" sticker camera ... "4" activity pack), or empty.
    static std::string moduleForLink(const std::string& url);
    /// x of function button i of n in the bar.
    static int functionButtonX(int count, int index) { return (320 - 80 * count) / 2 + 7 + 80 * index; }
    /// A bundle image name from a server: a plain file name, no folder, no "..".
    static bool isPlainImageName(std::string_view name);
};
