/*
 * Checks isStoreLink, which accepts a URL when it begins with a store scheme in any letter case
 * followed by a colon. Also checks storePageLink, which builds a review or product link from a
 * host and an app id and returns an empty string when either is refused.
 */
#include "kit/foundation/StoreLink.h"

#include <gtest/gtest.h>

TEST(StoreLinkTests, OnlyTheStoreSchemesInAnyCaseAreStoreLinks) {
    const struct {
        const char* url;
        bool store;
    } cases[] = {
        {"itms-apps://store.example/app/id1", true},
        {"itms-appss://store.example/app/id1", true},
        {"itms://store.example/app/id1", true},
        {"itms-services://?action=download-manifest&url=https://a.example/m.plist", true},
        {"ITMS-Apps://store.example/app/id1", true},
        {"itms-apps:", true},
        {"https://store.example/app/id1", false},
        {"http://itms-apps/app", false},
        {"xitms://store.example", false},
        {"itms-apps-x://store.example", false},
        {"itms apps://store.example", false},
        {"/itms-apps://store.example", false},
        {"itms-apps", false},
        {"", false},
    };
    // A prefix or suffix on the scheme, a space inside it, a leading slash or a scheme without its
    // colon all fail, so the scheme must match whole and start the text.
    for (const auto& c : cases)
        EXPECT_EQ(isStoreLink(c.url), c.store) << c.url;
}

TEST(StoreLinkTests, EachStorePageHasOneFormAndTakesOnlyAPlainHostAndANumericId) {
    const struct {
        StorePage page;
        const char* host;
        const char* id;
        const char* link; // "" when refused
    } cases[] = {
        {StorePage::Review, "store.example", "123", "itms-apps://store.example/app/id123"},
        {StorePage::Product, "store.example", "123", "itms-apps://store.example/us/app/id123?mt=8"},
        {StorePage::Product, "Store-1.example", "0", "itms-apps://Store-1.example/us/app/id0?mt=8"},
        {StorePage::Review, "", "123", ""},
        {StorePage::Review, "store.example", "", ""},
        {StorePage::Review, "store.example/x?", "123", ""},
        {StorePage::Product, "user@store.example", "123", ""},
        {StorePage::Product, "store.example:8080", "123", ""},
        {StorePage::Review, "st\xc3\xb6re.example", "123", ""},
        {StorePage::Product, "store.example", "12&x=1", ""},
        {StorePage::Product, "store.example", "-1", ""},
    };
    // In these cases a path, query, user part, port or non-ASCII byte in the host is refused, and
    // the host's letter case is kept. The id must be a non-empty run of digits, so a sign or an
    // appended query fails, while 0 is accepted.
    for (const auto& c : cases)
        EXPECT_EQ(storePageLink(c.page, c.host, c.id), c.link) << c.host << " " << c.id;
}
