/*
 * Checks the URL helpers by expected output: resolve() joins a reference to a page URL or gives
 * nullopt, while filePath() and scheme() take a URL apart.
 */
#include "kit/web/WebURL.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(WebURLTests, ResolvesReferencesAgainstAPage) {
    // The base holds a path parameter and a query, so the cases show what each reference keeps:
    // "?y" swaps only the query, "#s" keeps both, and an empty reference returns the base
    // unchanged.
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        std::string reference;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases {
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../../../../g", "http://a/g"}, // never above the root
        {"/./g/../h", "http://a/h"},
        {"  next.html\n", "http://a/b/c/next.html"}, // as pages write them
        {"中文 page.html", "http://a/b/c/%E4%B8%AD%E6%96%87%20page.html"},
        {"HTTPS://Other/x", "https://Other/x"},
        {"weixin://x", "weixin://x"},
        {"bad\x01ref", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WebURL::resolve(base, c.reference), c.expected) << c.reference;

    // A relative reference needs a hierarchical base.
    EXPECT_EQ(WebURL::resolve("about:blank", "next.html"), std::nullopt);
    // An empty base has no hierarchy either, while an absolute reference needs no base at all.
    EXPECT_EQ(WebURL::resolve("", "next.html"), std::nullopt);
    EXPECT_EQ(WebURL::resolve("about:blank", "http://x/"), "http://x/");
}

TEST(WebURLTests, FilePathsAreAbsoluteAndDecoded) {
    EXPECT_EQ(WebURL::filePath("file:///bundle/web/a%20b.html"), "/bundle/web/a b.html");
    EXPECT_EQ(WebURL::filePath("file://localhost/bundle/x"), "/bundle/x");
    // Dot segments are resolved first: two ".." steps from /bundle/web reach the root before
    // etc/passwd is appended.
    EXPECT_EQ(WebURL::filePath("file:///bundle/web/../../etc/passwd"), "/etc/passwd");
    EXPECT_EQ(WebURL::filePath("file://otherhost/x"), std::nullopt);
    EXPECT_EQ(WebURL::filePath("file:///a%00b"), std::nullopt);
    EXPECT_EQ(WebURL::filePath("http://a/b"), std::nullopt);
    EXPECT_EQ(WebURL::scheme("WeiXin://x"), "weixin");
    // A space before the colon leaves the text with no scheme.
    EXPECT_EQ(WebURL::scheme("no scheme:x"), "");
}

} // namespace
