#include "content/AdWebLinks.h"

#include "Utilities/NSURL+QueryParameters.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/NSURL.h"
#include "kit/foundation/PercentEncoding.h"
#include "kit/foundation/StoreLink.h"
#include "kit/sdk/DesktopOpener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 4> kModules {{
    {"sticker", "1"},
    {"comic", "2"},
    {"album", "3"},
    {"material_activity", "4"},
}};

/// What a URL scheme is made of, besides letters and digits: "+", "-" and ".".
constexpr std::string_view kSchemeCharacters
    = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-.";

/// Characters a URL holds unescaped besides the unreserved ones.
constexpr std::string_view kUrlDelimiters = ":/?#[]@!$&'()*+,;=";

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool isWeb(const std::string& scheme) {
    return scheme == "http" || scheme == "https";
}

/// Inside the tips folder after resolving "..", so a page cannot climb out of it.
bool isInsideFolder(const std::string& path, const std::string& folder) {
    if (folder.empty() || path.empty()) return false;
    std::error_code error;
    const auto resolved = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const auto root = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto relative = resolved.lexically_relative(root);
    return !relative.empty() && *relative.begin() != "..";
}

AdLinkDecision externalOrIgnore(const std::string& url, const AdWebLinks::Context& context) {
    if (context.canOpen && context.canOpen(url)) return {AdLinkAction::OpenExternal, url};
    return {};
}

AdLinkDecision classifyBrowserLink(const NSURL& url, const AdWebLinks::Context& context) {
    const auto parameters = NSURLQueryParameters::parametersDictionaryFromQuery(url.absoluteString());
    auto found = parameters.find("link");
    if (found == parameters.end()) return {};
    std::string link = found->second.toText().value_or(std::string());
    if (isWeb(urlScheme(link))) {
        // A host in Unicode goes on in its ASCII form. A link that has none goes on as it is, to
        // the opener, which refuses it and says why where the person sees nothing open.
        auto ascii = DesktopOpener::webLinkToOpen(link);
        return externalOrIgnore(ascii ? *ascii : link, context);
    }
    auto target = NSURL::URLWithString(link);
    if (!target) return {};
    const std::string scheme = lowered(target->scheme());
    // Only web pages and schemes the program handles; never a file or another in-app link.
    if (scheme == "file" || scheme == AdWebLinks::kAppScheme) return {};
    return externalOrIgnore(link, context);
}

} // namespace

std::string AdWebLinks::analyzingURLString(const std::string& url, const std::string& scheme,
    const std::string& deviceInfo, const std::function<bool(const std::string&)>& canOpen) {
    const size_t hash = url.find('#');
    std::string out = url.substr(0, hash);
    const std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash);
    const size_t question = out.find('?');
    if (question == std::string::npos)
        out += '?';
    else if (question + 1 < out.size() && out.back() != '&')
        out += '&';
    out += "platform=iPhone&info=" + deviceInfo;
    const std::string lower = lowered(scheme);
    if (lower.empty()) {
        out += "&install=0";
    } else {
        const bool installed = canOpen && canOpen(lower + "://");
        out += std::string("&install=") + (installed ? "1" : "0");
        // Every character a scheme may hold goes as it is; anything else could not be a scheme
        // and is escaped, so that it cannot end the value or add to the query.
        out += "&openscheme=" + PercentEncoding::encode(lower, kSchemeCharacters);
    }
    return out + fragment;
}

std::string AdWebLinks::escapeLink(std::string_view link) {
    std::string out;
    for (size_t i = 0; i < link.size(); ++i) {
        const char c = link[i];
        if (c == '%' && i + 2 < link.size() && isHex(link[i + 1]) && isHex(link[i + 2])) {
            out += c;
            continue;
        }
        const bool plain = static_cast<unsigned char>(c) < 0x80 && c != '%'
            && (PercentEncoding::kUnreserved.find(c) != std::string_view::npos
                || kUrlDelimiters.find(c) != std::string_view::npos);
        out += plain ? std::string(1, c) : PercentEncoding::encode(std::string_view(&c, 1), {});
    }
    return out;
}

std::string AdWebLinks::moduleForLink(const std::string& url) {
    auto parsed = NSURL::URLWithString(url);
    if (!parsed || lowered(parsed->scheme()) != kAppScheme) return {};
    const std::string host = lowered(parsed->host());
    for (const auto& [name, module] : kModules)
        if (host == name) return module;
    return {};
}

AdLinkDecision AdWebLinks::classify(const std::string& url, const Context& context) {
    if (url == "weixin://") return {AdLinkAction::OpenWeChat, url};
    auto parsed = NSURL::URLWithString(url);
    // A page may write an in-app link's parameters unescaped ("?link=https://пример.рф/").
    if (!parsed && urlScheme(url) == kAppScheme) parsed = NSURL::URLWithString(escapeLink(url));
    if (!parsed) return {};
    const std::string scheme = lowered(parsed->scheme());
    if (scheme == kAppScheme) {
        if (auto module = moduleForLink(url); !module.empty()) return {AdLinkAction::OpenModule, module};
        if (lowered(parsed->host()) == kBrowserHost) return classifyBrowserLink(*parsed, context);
        return {};
    }
    const bool storeLink = isStoreLink(url)
        || (isWeb(scheme) && !context.appStoreWebHost.empty()
            && lowered(parsed->host()) == lowered(context.appStoreWebHost));
    if (storeLink && context.canOpen && context.canOpen(url)) return {AdLinkAction::OpenAppStore, url};
    if (!context.advertisedScheme.empty() && scheme == lowered(context.advertisedScheme)) {
        if (context.canOpen && context.canOpen(url)) return {AdLinkAction::OpenAdvertisedApp, url};
        return {};
    }
    if (isWeb(scheme)) return {AdLinkAction::Load, url};
    if (scheme == "file")
        return isInsideFolder(parsed->path(), context.tipsFolder) ? AdLinkDecision {AdLinkAction::Load, url}
                                                                  : AdLinkDecision {};
    if (storeLink) return {};
    return externalOrIgnore(url, context);
}

bool AdWebLinks::isPlainImageName(std::string_view name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(),
        [](char c) { return c == '/' || c == '\\' || std::iscntrl(static_cast<unsigned char>(c)); });
}
