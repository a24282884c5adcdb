/*
 * Tests percent encoding, decoding and URL parsing. encode escapes every byte outside the
 * unreserved set, such as letters and "-._~", as %XX with uppercase hex. decode turns %XX back
 * into bytes, leaves "+" and malformed escapes as written, and returns nothing when the bytes are
 * not valid UTF-8. URLWithString splits text into parts and refuses what does not parse.
 */
#include "kit/foundation/NSURL.h"
#include "kit/foundation/PercentEncoding.h"

#include <gtest/gtest.h>

TEST(PercentEncodingTests, EncodesEverythingButUnreserved) {
    EXPECT_EQ(PercentEncoding::encode("a b&c"), "a%20b%26c");
    EXPECT_EQ(PercentEncoding::encode("~-._"), "~-._");
    EXPECT_EQ(PercentEncoding::encode("中"), "%E4%B8%AD");
    EXPECT_EQ(PercentEncoding::encode("!*'();:@&=+$,/?%#[]"),
        "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    // The second argument names characters to keep as written: "/" stays while the space is still
    // escaped.
    EXPECT_EQ(PercentEncoding::encode("a/b c", "abc/"), "a/b%20c");
}

TEST(PercentEncodingTests, DecodesToUtf8OrNothing) {
    EXPECT_EQ(PercentEncoding::decode("a+b%20c"), "a+b c");
    EXPECT_EQ(PercentEncoding::decode("%e4%b8%ad"), "中");
    // A "%" without two hex digits after it stays as text, as "%zz" does below.
    EXPECT_EQ(PercentEncoding::decode("100%"), "100%");
    EXPECT_EQ(PercentEncoding::decode("%zz"), "%zz");
    // A lone lead byte of a three-byte UTF-8 sequence is incomplete, so decode gives nothing.
    EXPECT_FALSE(PercentEncoding::decode("%E4"));
    EXPECT_FALSE(PercentEncoding::decode("%C0%AF")); // overlong "/"
    EXPECT_FALSE(PercentEncoding::decode("%ED%A0%80")); // surrogate
    EXPECT_EQ(PercentEncoding::decode(""), "");
}

TEST(NSURLTests, SplitsUrlsIntoParts) {
    // The scheme comes back lowercased while the host keeps its case. path() decodes escapes and
    // encodedPath() keeps them.
    auto url = NSURL::URLWithString("HTTP://user:pw@Example.com:8080/a/b%20c.json?x=1&y=2#top");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "Example.com");
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->path(), "/a/b c.json");
    EXPECT_EQ(url->encodedPath(), "/a/b%20c.json");
    EXPECT_EQ(url->query(), "x=1&y=2");
    EXPECT_EQ(url->fragment(), "top");
    EXPECT_EQ(url->lastPathComponent(), "b c.json");
    EXPECT_EQ(url->pathExtension(), "json");

    auto bare = NSURL::URLWithString("http://127.0.0.1");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host(), "127.0.0.1");
    EXPECT_EQ(bare->path(), "");
    // With no port in the text, port() is empty rather than a default for the scheme.
    EXPECT_FALSE(bare->port());
    EXPECT_FALSE(bare->query());

    auto v6 = NSURL::URLWithString("https://[::1]:443/x");
    ASSERT_TRUE(v6);
    // The brackets around an IPv6 host are not part of host().
    EXPECT_EQ(v6->host(), "::1");
    EXPECT_EQ(v6->port(), 443);

    auto custom = NSURL::URLWithString("zepa://sticker?link=abc%2Fdef");
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->scheme(), "zepa");
    EXPECT_EQ(custom->host(), "sticker");

    // Text with no scheme parses as relative, and all of it is the path.
    auto relative = NSURL::URLWithString("json/pyq.json");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->scheme(), "");
    EXPECT_EQ(relative->path(), "json/pyq.json");

    EXPECT_EQ(NSURL::fileURLWithPath("/tmp/a b.png").absoluteString(), "file:///tmp/a%20b.png");
}

TEST(NSURLTests, RefusesMalformedText) {
    // Refused: spaces, bad escapes, raw non-ASCII, a control character, a port past range or with
    // letters, a scheme starting with a digit, and an unclosed IPv6 bracket.
    for (const char* bad : {"", "http://a b/", "http://x/%zz", "http://x/中", "http://x:99999/",
             "http://x:12a/", "1http://x/", "http://[::1/", "http://x/\n"})
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
}
