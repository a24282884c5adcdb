// Feeds arbitrary text to the ad link rules: the link sorter, escaping and the device tail of ad
// pages, and, read as a JSON ad record, the version filter.
#include "content/AdWebLinks.h"
#include "content/PXAdSystem.h"
#include "kit/foundation/JSON.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Aborts with a message so the fuzzer records the input as a crash.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "ad_links: %s\n", what);
    std::abort();
}

bool startsWithScheme(const std::string& url, std::string_view scheme) {
    if (url.size() <= scheme.size() || url[scheme.size()] != ':') return false;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    return true;
}

void classify(const std::string& url) {
    // Only "myapp" links count as openable, and with no tips folder no local pages are expected.
    const AdWebLinks::Context context {
        .canOpen = [](const std::string& link) { return startsWithScheme(link, "myapp"); },
        .advertisedScheme = "myapp",
        .appStoreWebHost = "store.example",
        .tipsFolder = {},
    };
    const AdLinkDecision decision = AdWebLinks::classify(url, context);
    switch (decision.action) {
    case AdLinkAction::Load:
        // Without a tips folder only web pages load.
        check(startsWithScheme(url, "http") || startsWithScheme(url, "https"), "a non-web link loads");
        break;
    case AdLinkAction::OpenModule:
        // A module target must be exactly one character from '1' to '4'.
        check(decision.target.size() == 1 && decision.target[0] >= '1' && decision.target[0] <= '4',
            "an unknown module");
        break;
    case AdLinkAction::OpenExternal:
    case AdLinkAction::OpenAdvertisedApp:
        // Both external and advertised-app targets must use the only scheme that canOpen accepts.
        check(startsWithScheme(decision.target, "myapp"), "a link goes to a handler that is not registered");
        break;
    case AdLinkAction::OpenAppStore:
        check(startsWithScheme(url, "http") || startsWithScheme(url, "https"),
            "a store link of another scheme");
        break;
    case AdLinkAction::OpenWeChat:
        check(url == "weixin://", "WeChat for another link");
        break;
    case AdLinkAction::Ignore:
        break;
    }
}

void escape(const std::string& text) {
    const std::string once = AdWebLinks::escapeLink(text);
    for (char c : once)
        check(c > 0x20 && c < 0x7f, "escaping leaves a byte a URL cannot hold");
    // Escaping must be idempotent.
    check(AdWebLinks::escapeLink(once) == once, "escaping twice changes the link");
    const std::string page = AdWebLinks::analyzingURLString(once, "myapp", "00", nullptr);
    const auto hash = once.find('#');
    // The page built from the escaped link must end with everything from its first '#'.
    if (hash != std::string::npos) check(page.ends_with(once.substr(hash)), "the fragment moved");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built from pointer and size, so embedded NUL bytes reach every check.
    const std::string text(reinterpret_cast<const char*>(data), size);
    classify(text);
    escape(text);
    // Only input that parses as JSON reaches the version filter; the result is discarded, because
    // only a crash matters here.
    if (auto record = JSON::parse(text)) (void)PXAdSystem::isMatchAd(*record);
    (void)AdWebLinks::isPlainImageName(text);
    return 0;
}
