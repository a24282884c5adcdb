/*
 * Checks what every share client has in common: counting text length, the type factory, whether a
 * status is valid, authorization, taking a location fix, and the user-defaults keys under which
 * drafts and cursors are stored. Most tests use a bare client from create(). The factory returns
 * one shared Sina client but a new RenRen client on each call, so any state a test sets on the
 * Sina client carries over to later tests unless it is reset, as the draft test does.
 */
#include "kit/dispatch/Clock.h"
#include "kit/sdk/AppSettings.h"
#include "sharing/PXShareBaseClient.h"
#include "sharing/tests/SharingTestSupport.h"

namespace {

// Counts the location fixes passed on to the delegate and ignores authentication failures.
struct LocationListener : PXShareBaseClientDelegate {
    int fixes {0};
    void authenticationFailureWithClient(PXShareBaseClient&, const std::string&) override { }
    void locationManagerDidUpdateToLocation(CLLocationManager&, const CLLocation&) override { ++fixes; }
};

} // namespace

TEST(PXShareBaseClientTests, TextNumberCountsHalvesForAsciiAndRoundsUp) {
    auto client = PXShareBaseClient::create();
    // ASCII characters count a half each and the total is rounded up: "abc" is 1.5 and so 2, and
    // "a你" is also 2.
    const std::pair<std::string, int> cases[]
        = {{"", 0}, {"a", 1}, {"ab", 1}, {"abc", 2}, {"你好", 2}, {"a你", 2}, {"~", 1}, {"😀", 2}};
    for (const auto& [text, count] : cases)
        EXPECT_EQ(client->calculateTextNumber(text), count) << text;
}

TEST(PXShareBaseClientTests, FactoryGivesTheSharedSinaClientAndNothingForUnknownTypes) {
    // Types 4, 5 and -1 give no client.
    for (int type : {4, 5, -1})
        EXPECT_EQ(PXShareBaseClient::clientFromType(type), nullptr) << type;
    auto first = PXShareBaseClient::clientFromType(kShareClientTypeSina);
    ASSERT_NE(first, nullptr);
    // Asking twice for Sina returns the same pointer, while RenRen returns a new object on each
    // call.
    EXPECT_EQ(first, PXShareBaseClient::clientFromType(kShareClientTypeSina));
    EXPECT_EQ(first->type(), kShareClientTypeSina);
    EXPECT_TRUE(first->userInfoSave());
    auto renren = PXShareBaseClient::clientFromType(kShareClientTypeRenRen);
    ASSERT_NE(renren, nullptr);
    EXPECT_NE(renren, PXShareBaseClient::clientFromType(kShareClientTypeRenRen));
    EXPECT_EQ(renren->type(), kShareClientTypeRenRen);
}

TEST(PXShareBaseClientTests, StatusValidityAndAuthorizationOfTheBase) {
    auto client = PXShareBaseClient::create();
    // Even a bare client records the status it is given, so statusValid can be read afterwards; a
    // text of spaces only is invalid and a single letter is valid.
    client->shareWithStatusImageData("   ", {});
    EXPECT_FALSE(client->statusValid());
    client->shareWithStatusImageData("a", {});
    EXPECT_TRUE(client->statusValid());
    client->shareWithStatusImageData("\n", {});
    EXPECT_TRUE(client->statusValid()); // only ASCII spaces make a text blank here

    // isAuthorized needs both a user id and an access token; the id alone is not enough, and
    // cleanAuthentication takes the login away again.
    EXPECT_FALSE(client->isAuthorized());
    client->setUserId("1");
    EXPECT_FALSE(client->isAuthorized());
    client->setAccessToken("t");
    EXPECT_TRUE(client->isAuthorized());
    client->cleanAuthentication();
    EXPECT_FALSE(client->isAuthorized());

    client->cancelShareRequest(); // nothing in flight: harmless
    EXPECT_EQ(client->shareRequest(), nullptr);
}

TEST(PXShareBaseClientTests, OnlyAFreshPreciseFixIsTakenAndStopsUpdating) {
    // Moving the manual clock forward gives now a value from which fixes 10 and 11 seconds in the
    // past can be built.
    ScopedManualClock clock;
    clock->advance(1000);
    auto client = PXShareBaseClient::create();
    auto listener = std::make_shared<LocationListener>();
    client->setDelegate(listener);
    client->startUpdatingLocation();
    auto& manager = *client->locationManager();
    const double now = Clock::current().now();

    // Neither of these two fixes is taken: the first is 11 seconds old, and the second carries 150
    // where the accepted fix carries 50, so the manager keeps updating.
    manager.injectLocation({{30, 120}, 50, now - 11});
    manager.injectLocation({{30, 120}, 150, now});
    EXPECT_FALSE(client->location());
    EXPECT_TRUE(manager.isUpdating());

    // A fix 10 seconds old carrying 50 is taken: its coordinates become the client's location,
    // updating stops, and the delegate hears about it once.
    manager.injectLocation({{30.5, 120.25}, 50, now - 10});
    ASSERT_TRUE(client->location());
    EXPECT_FLOAT_EQ(client->location()->latitude, 30.5f);
    EXPECT_FLOAT_EQ(client->location()->longitude, 120.25f);
    EXPECT_FALSE(manager.isUpdating());
    EXPECT_EQ(listener->fixes, 1);
    // The "no place is set" failure the start posted finds the search over: no alert, no fix.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(listener->fixes, 1);
}

TEST(PXShareBaseClientTests, ThePlaceInTheSettingsBecomesTheNextPostsLocation) {
    // With no place in the settings, starting finds nothing, and the location stays empty after
    // posted work has run.
    auto client = PXShareBaseClient::create();
    client->startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    EXPECT_FALSE(client->location());
    client->stopUpdatingLocation();

    // Once both keys are overridden, the next start takes those coordinates after the run loop
    // drains, and the live manager is not left updating.
    AppSettings::setOverride(PXShareBaseClient::kFixedLatitudeKey, Value("39.9"));
    AppSettings::setOverride(PXShareBaseClient::kFixedLongitudeKey, Value("116.4"));
    client->startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(client->location());
    EXPECT_FLOAT_EQ(client->location()->latitude, 39.9f);
    EXPECT_FALSE(client->locationManager()->isUpdating());
    // Puts the settings back and clears the fixed coordinate so later tests do not inherit them.
    AppSettings::reload();
    CLLocationManager::setFixedCoordinate(std::nullopt);
}

class PXShareDraftTests : public SharingTest { };

TEST_F(PXShareDraftTests, EveryClientKeepsItsDraftUnderTheKeysAndInTheFormEarlierVersionsUsed) {
    struct Case {
        int type;
        const char* draftKey;
        const char* cursorKey;
    };
    // Each network has its own draft key and cursor key, and topic type 1 adds the suffix
    // "_nineCut" to both.
    const Case cases[] = {{kShareClientTypeQzone, "qzone_draft", "qzone_draft_cursor"},
        {kShareClientTypeTencentWeibo, "qq_draft", "qq_draft_cursor"},
        {kShareClientTypeSina, "sina_draft", "sina_draft_cursor"},
        {kShareClientTypeRenRen, "renren_draft", "renren_draft_cursor"}};
    auto defaults = NSUserDefaults::standardUserDefaults();
    for (const auto& [type, draftPlain, cursorPlain] : cases) {
        for (int topicType : {0, 1}) {
            const std::string suffix = topicType == 1 ? "_nineCut" : "";
            const std::string draftKey = draftPlain + suffix, key = cursorPlain + suffix;
            SCOPED_TRACE(draftKey);
            auto client = PXShareBaseClient::clientFromType(type);
            ASSERT_NE(client, nullptr) << type;
            client->setTopicType(topicType);
            // saveDraft stores the text and stores the range as the string "{2, 1}", the same form
            // NSStringFromRange writes, which is why values written directly below read back the
            // same way.
            client->saveDraft("草稿", NSMakeRange(2, 1));
            EXPECT_EQ(defaults->stringForKey(draftKey), "草稿");
            EXPECT_EQ(defaults->stringForKey(key), "{2, 1}");
            EXPECT_EQ(client->lastCursor(), NSMakeRange(2, 1));
            // What an earlier version or the compose screen stored reads back the same way.
            defaults->setObject(Value("旧稿"), draftKey);
            defaults->setObject(Value(NSStringFromRange(NSMakeRange(7, 0))), key);
            EXPECT_EQ(client->lastDraft(), "旧稿");
            EXPECT_EQ(client->lastCursor(), NSMakeRange(7, 0));
            // A stored range with a negative location reads back as an empty range.
            defaults->setObject(Value("{-1, 2}"), key);
            EXPECT_EQ(client->lastCursor(), NSRange {});
            // White space alone is no draft: the topic stands in for it.
            defaults->setObject(Value(" \n "), draftKey);
            // When the stored draft is blank, lastDraft returns the topic; after removal,
            // lastDraft gives the topic and lastCursor an empty range.
            EXPECT_EQ(client->lastDraft(), client->defaultTopic());
            client->removeDraftAndCursor();
            EXPECT_FALSE(defaults->stringForKey(draftKey));
            EXPECT_FALSE(defaults->stringForKey(key));
            EXPECT_EQ(client->lastDraft(), client->defaultTopic());
            EXPECT_EQ(client->lastCursor(), NSRange {});
            client->setTopicType(0); // the Sina client is shared with the tests that follow
        }
    }
    // A client of no network keeps no draft.
    auto plain = PXShareBaseClient::create();
    // A bare client keeps nothing: after the save, both the draft and the cursor read back empty.
    plain->saveDraft("草稿", NSMakeRange(1, 0));
    EXPECT_EQ(plain->lastDraft(), "");
    EXPECT_EQ(plain->lastCursor(), NSRange {});
}
