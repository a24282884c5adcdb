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
    for (const auto& c : cases)
        EXPECT_EQ(isStoreLink(c.url), c.store) << c.url;
}
