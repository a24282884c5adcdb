/*
 * Tests link helpers: adding device and install parameters to page addresses, escaping links,
 * placing function buttons, checking bundle image names, and sorting links a page asks to open
 * into an action and target. installed() treats a fixed set of schemes as openable. It is passed
 * wherever a helper asks whether a URL can be opened. Classification gets a context naming the
 * advertised scheme, the store's web host and a tips folder inside the bundle.
 */
#include "content/AdWebLinks.h"
#include "content/tests/ContentTestSupport.h"

#include <set>

namespace {

// The scheme is the text before the first colon; a string without a colon counts as not openable.
bool installed(const std::string& url) {
    static const std::set<std::string> schemes {
        "myapp", "itms-apps", "itms", "itms-services", "http", "https", "ishopping2"};
    const auto colon = url.find(':');
    return colon != std::string::npos && schemes.contains(url.substr(0, colon));
}

} // namespace

// The tail is platform, info and install; install is 1 only when the given scheme, lowercased, can
// be opened.
TEST(AdWebLinksTests, PageAddressesGetTheDeviceAndInstallTail) {
    struct Case {
        const char* url;
        const char* scheme;
        const char* expected;
    };
    // A bare "?" or a trailing "&" is reused, so no empty parameter appears between the address
    // and the tail.
    const std::vector<Case> cases {
        {"http://a.example/p", "", "http://a.example/p?platform=iPhone&info=CAFE&install=0"},
        {"http://a.example/p?x=1", "", "http://a.example/p?x=1&platform=iPhone&info=CAFE&install=0"},
        {"http://a.example/p?", "", "http://a.example/p?platform=iPhone&info=CAFE&install=0"},
        {"http://a.example/p?x=1&", "", "http://a.example/p?x=1&platform=iPhone&info=CAFE&install=0"},
        {"http://a.example/p", "MyApp",
            "http://a.example/p?platform=iPhone&info=CAFE&install=1&openscheme=myapp"},
        {"http://a.example/p", "other",
            "http://a.example/p?platform=iPhone&info=CAFE&install=0&openscheme=other"},
        // A scheme goes as it is, "+" too; what no scheme holds cannot end the value.
        {"http://a.example/p", "Web+App.x-1",
            "http://a.example/p?platform=iPhone&info=CAFE&install=0&openscheme=web+app.x-1"},
        {"http://a.example/p", "a&b=c#d",
            "http://a.example/p?platform=iPhone&info=CAFE&install=0&openscheme=a%26b%3Dc%23d"},
        // The tail goes into the query, never after the fragment.
        {"http://a.example/p#top", "", "http://a.example/p?platform=iPhone&info=CAFE&install=0#top"},
        {"http://a.example/p?x=1#s?y", "", "http://a.example/p?x=1&platform=iPhone&info=CAFE&install=0#s?y"},
    };
    // "CAFE" is the device info, passed through unchanged.
    for (const auto& item : cases)
        EXPECT_EQ(AdWebLinks::analyzingURLString(item.url, item.scheme, "CAFE", installed), item.expected)
            << item.url;
}

// Non-ASCII characters are UTF-8 percent-encoded and spaces become %20. Well-formed escapes stay
// as they are, while a lone or malformed "%" becomes %25.
TEST(AdWebLinksTests, EscapingLeavesEscapesAlreadyThere) {
    EXPECT_EQ(AdWebLinks::escapeLink("http://a.example/页?q=a b"), "http://a.example/%E9%A1%B5?q=a%20b");
    EXPECT_EQ(
        AdWebLinks::escapeLink("http://a.example/%E9%A1%B5?q=a%20b"), "http://a.example/%E9%A1%B5?q=a%20b");
    EXPECT_EQ(AdWebLinks::escapeLink("http://a.example/100%"), "http://a.example/100%25");
    EXPECT_EQ(AdWebLinks::escapeLink("http://a.example/%zz"), "http://a.example/%25zz");
}

// The results fit x = 127 − 40 × (count − 1) + 80 × index: with three buttons, 127 − 80 = 47, then
// steps of 80.
TEST(AdWebLinksTests, FunctionButtonsAreCentredInTheBar) {
    EXPECT_EQ(AdWebLinks::functionButtonX(3, 0), 47);
    EXPECT_EQ(AdWebLinks::functionButtonX(3, 1), 127);
    EXPECT_EQ(AdWebLinks::functionButtonX(3, 2), 207);
    EXPECT_EQ(AdWebLinks::functionButtonX(1, 0), 127);
    EXPECT_EQ(AdWebLinks::functionButtonX(5, 0), -33); // signed: more than fit start off the left
}

// Uses the content fixture for its bundle and scratch directories.
class AdWebLinksClassifyTests : public ContentTest { };

TEST_F(AdWebLinksClassifyTests, LinksAreSortedAndNeverReachAShell) {
    // Two pages in a tips folder inside the bundle, and one page in scratch reachable only by
    // climbing out of it.
    writeFile(bundle() / "Secret" / "index.html", "<p>tips</p>");
    writeFile(bundle() / "Secret" / "more.html", "<p>more</p>");
    writeFile(scratch() / "outside.html", "secret");
    const std::string tips = (bundle() / "Secret").string();
    // "MyApp" is matched against the lowercase "myapp" scheme, and the store host must match
    // exactly, not as a prefix.
    const AdWebLinks::Context context {.canOpen = installed,
        .advertisedScheme = "MyApp",
        .appStoreWebHost = "store.example",
        .tipsFolder = tips};
    using A = AdLinkAction;
    struct Case {
        std::string url;
        AdLinkDecision expected;
    };
    // An empty decision means the link is neither opened nor loaded.
    const std::vector<Case> cases {
        {"weixin://", {A::OpenWeChat, "weixin://"}},
        {"zepa://sticker", {A::OpenModule, "1"}},
        {"ZEPA://comic", {A::OpenModule, "2"}},
        {"zepa://album?x=1", {A::OpenModule, "3"}},
        {"zepa://material_activity", {A::OpenModule, "4"}},
        // In-app links match scheme and host exactly, not as parts of other links.
        {"http://evil.example/zepa://sticker", {A::Load, "http://evil.example/zepa://sticker"}},
        {"zepa://stickers", {}},
        {"xzepa://sticker", {}},
        {"zepa://browser?link=https%3A%2F%2Fb.example%2Fq%3Fa%3D1",
            {A::OpenExternal, "https://b.example/q?a=1"}},
        // A host in Unicode goes on in its ASCII form, also when the page wrote the link unescaped;
        // one with no plain ASCII form goes on as it is, for the opener to refuse where it is seen.
        {"zepa://browser?link=https%3A%2F%2F%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84%2F",
            {A::OpenExternal, "https://xn--e1afmkfd.xn--p1ai/"}},
        {"zepa://browser?link=https://Bücher.example/straße",
            {A::OpenExternal, "https://xn--bcher-kva.example/stra%C3%9Fe"}},
        {"zepa://browser?link=https://bank.example＠evil.test/login",
            {A::OpenExternal, "https://bank.example＠evil.test/login"}},
        {"zepa://browser", {}},
        {"zepa://browser?link=file%3A%2F%2F%2Fetc%2Fpasswd", {}},
        {"zepa://browser?link=zepa%3A%2F%2Fbrowser", {}},
        {"zepa://browser?link=sh%3A%2F%2Frm", {}},
        {"itms-apps://itunes.example/app/id1", {A::OpenAppStore, "itms-apps://itunes.example/app/id1"}},
        {"itms-appss://itunes.example/app/id1", {}}, // no handler: nothing opens, nothing loads
        // Every store scheme the system opens is a store link here too, not just another app's.
        {"itms://itunes.example/app/id1", {A::OpenAppStore, "itms://itunes.example/app/id1"}},
        {"itms-services://?action=download-manifest&url=https://a.example/m.plist",
            {A::OpenAppStore, "itms-services://?action=download-manifest&url=https://a.example/m.plist"}},
        {"https://store.example/app/id1", {A::OpenAppStore, "https://store.example/app/id1"}},
        {"https://store.example.evil/app", {A::Load, "https://store.example.evil/app"}},
        {"myapp://open/x", {A::OpenAdvertisedApp, "myapp://open/x"}},
        {"http://a.example/?r=myapp://x", {A::Load, "http://a.example/?r=myapp://x"}},
        {"https://a.example/page", {A::Load, "https://a.example/page"}},
        {"file://" + tips + "/index.html", {A::Load, "file://" + tips + "/index.html"}},
        {"file://" + tips + "/more.html", {A::Load, "file://" + tips + "/more.html"}},
        {"file://" + tips + "/../../outside.html", {}},
        {"file:///etc/passwd", {}},
        {"ishopping2://item", {A::OpenExternal, "ishopping2://item"}},
        {"javascript:alert(1)", {}},
        {"smb://host/share", {}},
        {"not a url", {}},
    };
    for (const auto& item : cases)
        EXPECT_EQ(AdWebLinks::classify(item.url, context), item.expected) << item.url;

    // With no tips folder, a file URL is refused even when it points inside the bundle.
    AdWebLinks::Context noTips = context;
    noTips.tipsFolder.clear();
    EXPECT_EQ(AdWebLinks::classify("file://" + tips + "/index.html", noTips), AdLinkDecision {});
}

// A plain name is non-empty, is not "." or "..", and holds no slash, backslash or newline; spaces
// and non-ASCII letters are allowed.
TEST(AdWebLinksTests, BundleImageNamesFromServersArePlainNames) {
    for (const char* good : {"home_block_ad_double.png", "a b.png", "图.png"})
        EXPECT_TRUE(AdWebLinks::isPlainImageName(good)) << good;
    for (const char* bad : {"", ".", "..", "../x.png", "a/b.png", "/etc/passwd", "a\\b.png", "a\nb"})
        EXPECT_FALSE(AdWebLinks::isPlainImageName(bad)) << bad;
}
