/*
 * Unit tests that feed fixed inputs to the request helpers and the reachability parser, and
 * compare the exact strings or statuses that come back. The route tables are passed in as text,
 * and ScopedReachability forces the reported status only inside its block.
 */
#include "kit/net/HttpRequest.h"
#include "kit/net/Reachability.h"

#include <gtest/gtest.h>

namespace {

// A trailing '?' is reused, an existing query gets '&', a fragment stays last, and reserved or
// non-ASCII bytes are percent-encoded, with a space becoming %20 rather than '+'.
TEST(HttpRequestTests, QueryAndFormEncoding) {
    struct Case {
        std::string url;
        FormParameters parameters;
        std::string expected;
    } cases[] = {
        {"http://h/a", {}, "http://h/a"},
        {"http://h/a", {{"k", "v"}}, "http://h/a?k=v"},
        {"http://h/a?x=1", {{"k", "v w"}}, "http://h/a?x=1&k=v%20w"},
        {"http://h/a?", {{"k", "v"}}, "http://h/a?k=v"},
        {"http://h/a#top", {{"k", "v"}}, "http://h/a?k=v#top"},
        {"http://h/a", {{"名", "!|&=+/"}}, "http://h/a?%E5%90%8D=%21%7C%26%3D%2B%2F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(urlWithQuery(c.url, c.parameters), c.expected) << c.url;
    EXPECT_EQ(formUrlEncoded({{"a", "1"}, {"b", "-._~"}}), "a=1&b=-._~");
}

TEST(HttpRequestTests, SchemesAndAcceptedCodes) {
    // The scheme comes back lower-cased, and a colon after a space or a leading slash does not
    // start a scheme.
    EXPECT_EQ(urlScheme("HTTPS://x/"), "https");
    EXPECT_EQ(urlScheme("file:///etc"), "file");
    EXPECT_EQ(urlScheme("no scheme here"), "");
    EXPECT_EQ(urlScheme("/relative:path"), "");

    auto codes = HttpStatusCodes::successful();
    EXPECT_TRUE(codes.contains(200));
    EXPECT_TRUE(codes.contains(299));
    EXPECT_FALSE(codes.contains(300));
    codes.addRange(400, 499);
    codes.add(304);
    EXPECT_TRUE(codes.contains(404));
    EXPECT_TRUE(codes.contains(304));
    EXPECT_FALSE(codes.contains(500));
    EXPECT_FALSE(HttpStatusCodes::successful().contains(404)); // widening one set leaves new ones alone
}

// Only the row with an all-zero destination and flags 0003 is picked. Flags 0002, a nonzero
// destination or empty text each give an empty name.
TEST(ReachabilityTests, FindsTheDefaultRouteThatIsUp) {
    const char* header
        = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const std::string up = std::string(header)
        + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        + "wlan0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string down
        = std::string(header) + "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n";
    const std::string local
        = std::string(header) + "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
    EXPECT_EQ(Reachability::defaultRouteInterface(up), "wlan0");
    EXPECT_EQ(Reachability::defaultRouteInterface(down), "");
    EXPECT_EQ(Reachability::defaultRouteInterface(local), "");
    EXPECT_EQ(Reachability::defaultRouteInterface(""), "");

    // The IPv6 table is space-separated, and the interface name is the last field.
    const std::string v6 = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                           "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wwan0\n";
    EXPECT_EQ(Reachability::defaultRouteInterfaceIPv6(v6), "wwan0");

    EXPECT_EQ(Reachability::statusForInterface(""), ReachabilityStatus::NotReachable);
    EXPECT_EQ(Reachability::statusForInterface("wlan0"), ReachabilityStatus::ViaWiFi);
    EXPECT_EQ(Reachability::statusForInterface("ppp0"), ReachabilityStatus::ViaWWAN);
    {
        ScopedReachability offline(ReachabilityStatus::NotReachable);
        EXPECT_FALSE(Reachability::isReachable());
    }
    {
        ScopedReachability online(ReachabilityStatus::ViaWWAN);
        EXPECT_EQ(Reachability::currentStatus(), ReachabilityStatus::ViaWWAN);
    }
}

} // namespace

// Names are matched whole, in both the query and the fragment: sig is hidden but signature is not.
// A name with no '=' is left as written.
TEST(HttpRequestTests, RedactedURLHidesSecretsOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/p", "https://h/p"},
        {"https://h/p?access_token=abc&uid=7", "https://h/p?access_token=<redacted>&uid=7"},
        {"https://h/p?a=1&client_secret=s&sig=x#oauth_token=t&b=2",
            "https://h/p?a=1&client_secret=<redacted>&sig=<redacted>#oauth_token=<redacted>&b=2"},
        {"https://h/p?signature=x&access_token", "https://h/p?signature=x&access_token"},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(redactedURL(url), expected) << url;
}
