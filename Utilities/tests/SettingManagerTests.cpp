/*
 * Checks that SettingManager, PXUserDefaultManager and PXBaseParameter keep their defaults and
 * rules, and that their values persist through NSUserDefaults in a temporary sandbox home.
 * relaunch() drops the in-memory defaults, so values read after it come from what was stored. The
 * fixture fixes the time zone so that the easter-egg check, which compares local calendar days,
 * gives the same answer on any machine.
 */
#include "Utilities/PXBaseParameter.h"
#include "Utilities/PXUserDefaultManager.h"
#include "Utilities/SettingManager.h"
#include "kit/dispatch/Clock.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

class SettingManagerTests : public ::testing::Test {
protected:
    // TZ is set and tzset called before any local-time conversion, so local day boundaries follow
    // the fixed zone.
    void SetUp() override {
        ::setenv("TZ", "Asia/Shanghai", 1);
        ::tzset();
        Sandbox::setHome(m_home.path());
        // Reset after the home changes, so the defaults load from the new, empty sandbox.
        NSUserDefaults::resetStandardUserDefaults();
    }
    void TearDown() override {
        // Clears anything cached from this home before TZ is restored for other tests.
        NSUserDefaults::resetStandardUserDefaults();
        ::unsetenv("TZ");
        ::tzset();
    }
    /// Drops the in-memory defaults, as a new run of the app would.
    static void relaunch() { NSUserDefaults::resetStandardUserDefaults(); }

    TempDir m_home;
};

} // namespace

// With nothing stored, the welcome version reads as "0.0.0" and both new-feature tips read as
// shown.
TEST_F(SettingManagerTests, EmptyDefaultsReadTheDocumentedDefaults) {
    SettingManager settings;
    EXPECT_EQ(settings.headMaskLastIndex(), 0);
    EXPECT_FALSE(settings.autoSaveCameraPhoto());
    EXPECT_FALSE(settings.hasAddToWeChatAttachmentBar());
    EXPECT_FALSE(settings.unlockWeChatAttachmentBarStickerPachet());
    EXPECT_FALSE(settings.hasShowStickerViewCanPage());
    EXPECT_EQ(settings.versionOfWelcomeHadShow(), "0.0.0");
    EXPECT_FALSE(settings.isTodayHaveClickEggs());
    EXPECT_TRUE(settings.newTipOfComicFeature());
    EXPECT_TRUE(settings.newTipOfStickerCameraButton());
    EXPECT_EQ(settings.comicEditTabBarMode(), 0);
    // sharedManager returns one non-null instance, the same on every call.
    EXPECT_TRUE(SettingManager::sharedManager());
    EXPECT_EQ(SettingManager::sharedManager(), SettingManager::sharedManager());
}

TEST_F(SettingManagerTests, WrittenValuesSurviveANewInstance) {
    {
        SettingManager settings;
        settings.setHeadMaskLastIndex(4);
        settings.setAutoSaveCameraPhoto(true);
        settings.setHasAddToWeChatAttachmentBar(true);
        settings.setUnlockWeChatAttachmentBarStickerPachet(true);
        settings.setHasShowStickerViewCanPage(true);
        settings.setVersionOfWelcomeHadShow("1.2.0");
        settings.setNewTipOfComicFeature(false);
        settings.setNewTipOfStickerCameraButton(false);
        settings.setComicEditTabBarMode(2);
    }
    // The scoped instance is gone and the memory is dropped, so every value below is read back
    // from storage.
    relaunch();
    SettingManager settings;
    EXPECT_EQ(settings.headMaskLastIndex(), 4);
    EXPECT_TRUE(settings.autoSaveCameraPhoto());
    EXPECT_TRUE(settings.hasAddToWeChatAttachmentBar());
    EXPECT_TRUE(settings.unlockWeChatAttachmentBarStickerPachet());
    EXPECT_TRUE(settings.hasShowStickerViewCanPage());
    EXPECT_EQ(settings.versionOfWelcomeHadShow(), "1.2.0");
    EXPECT_FALSE(settings.newTipOfComicFeature());
    EXPECT_FALSE(settings.newTipOfStickerCameraButton());
    // The tab bar mode is kept only in memory, so after relaunch it is back at 0.
    EXPECT_EQ(settings.comicEditTabBarMode(), 0); // memory only
    // Turning a tip off stores a version text rather than a boolean, so the tip's state is decided
    // by comparing versions.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey("NewTipOfComicFeature"), "1.1.0");
}

TEST_F(SettingManagerTests, StoredTextsFollowTheirRules) {
    SettingManager settings;
    // An empty stored version reads the same as nothing stored.
    settings.setObject("", "VersionOfWelcomeHadShow");
    EXPECT_EQ(settings.versionOfWelcomeHadShow(), "0.0.0");

    // A tip is shown while the stored version is below 1.1.0. Components compare as numbers, so
    // "1.10" counts as higher (10 > 1). "1.1" is lower than "1.1.0" because it runs out of
    // components first.
    const std::pair<const char*, bool> tips[] = {
        {"1.0.9", true},
        {"1.1", true},
        {"0.0.0", true},
        {"1.1.0", false},
        {"1.2.0", false},
        {"1.10", false},
    };
    for (const auto& [stored, shown] : tips) {
        settings.setObject(stored, "NewTipOfStickerCameraButton");
        EXPECT_EQ(settings.newTipOfStickerCameraButton(), shown) << stored;
    }
    settings.setNewTipOfStickerCameraButton(true); // does nothing once stored
    EXPECT_FALSE(settings.newTipOfStickerCameraButton());

    // Stored values of the wrong type are converted when read: "3" gives 3, "YES" gives true, and
    // an array gives false.
    settings.setObject("3", "HeadMaskLastIndex"); // a mistyped text reads as its number
    EXPECT_EQ(settings.headMaskLastIndex(), 3);
    settings.setObject("YES", "AutoSaveCameraPhoto");
    EXPECT_TRUE(settings.autoSaveCameraPhoto());
    settings.setObject(Value::Array {}, "AutoSaveCameraPhoto");
    EXPECT_FALSE(settings.autoSaveCameraPhoto());
}

TEST_F(SettingManagerTests, EasterEggHoldsForTheLocalDay) {
    ScopedManualClock clock;
    // The clock is manual, so only the wall times set below decide what counts as today.
    clock->setWallNow(1'700'000'000); // 2023-11-15 06:13 in Shanghai
    SettingManager settings;
    settings.setIsTodayHaveClickEggs(true);
    // The click is stored as the local date in YYYYMMDD form, so it expires at local midnight
    // rather than 24 hours after the click.
    EXPECT_EQ(settings.objectForKey("EggsClickedLastDate").asString(), "20231115");
    settings.setIsTodayHaveClickEggs(false); // never clears
    EXPECT_TRUE(settings.isTodayHaveClickEggs());
    // 17 hours after the click is still the same local day; 18 hours crosses midnight.
    clock->setWallNow(1'700'000'000 + 17 * 3600); // 23:13 the same day
    EXPECT_TRUE(settings.isTodayHaveClickEggs());
    clock->setWallNow(1'700'000'000 + 18 * 3600); // 00:13 the next day
    EXPECT_FALSE(settings.isTodayHaveClickEggs());
}

TEST_F(SettingManagerTests, DefaultsHelpersSaveAtOnce) {
    // The helpers write through to storage at once, so the value survives relaunch; valueForKey
    // and objectForKey read the same key.
    PXUserDefaultManager::setObject("v", "k");
    EXPECT_EQ(PXUserDefaultManager::valueForKey("k").asString(), "v");
    relaunch();
    EXPECT_EQ(PXUserDefaultManager::objectForKey("k").asString(), "v");
    // Removal persists too: after another relaunch the key reads as null.
    PXUserDefaultManager::removeObjectForKey("k");
    relaunch();
    EXPECT_TRUE(PXUserDefaultManager::objectForKey("k").isNull());
}

TEST_F(SettingManagerTests, BaseParametersKeepTheirDefaultsAndRules) {
    // Defaults with nothing stored: the comment prompt and needAttentionPXVB are off, while
    // auto-save, vibration and first use are on.
    EXPECT_FALSE(PXBaseParameter::isNeedToShowCommentprompt());
    EXPECT_FALSE(PXBaseParameter::needAttentionPXVB());
    EXPECT_TRUE(PXBaseParameter::autoSavePhoto());
    EXPECT_TRUE(PXBaseParameter::isVibrationOnForShakePuzzle());
    EXPECT_TRUE(PXBaseParameter::isFirstUseSplice());
    EXPECT_TRUE(PXUserDefaultManager::objectForKey("saveSize").isNull());
    // Reading saveSize with nothing stored returns 1 and writes 1, so a stored value exists
    // afterwards.
    EXPECT_EQ(PXBaseParameter::saveSize(), 1);
    EXPECT_EQ(PXUserDefaultManager::objectForKey("saveSize").toInteger(), 1); // stored on first read

    PXBaseParameter::setShowCommentPromptState(false);
    PXBaseParameter::setShowCommentPromptState(true); // a stored NO stays NO
    EXPECT_FALSE(PXBaseParameter::isNeedToShowCommentprompt());
    // Only a stored NO is sticky. After removing it, true is accepted, and a later false still
    // overrides true.
    PXUserDefaultManager::removeObjectForKey("needShowCommentPrompt");
    PXBaseParameter::setShowCommentPromptState(true);
    EXPECT_TRUE(PXBaseParameter::isNeedToShowCommentprompt());
    PXBaseParameter::setShowCommentPromptState(false);
    EXPECT_FALSE(PXBaseParameter::isNeedToShowCommentprompt());

    PXBaseParameter::saveAutoSavePhoto(false);
    PXBaseParameter::setIsVibrationOnForShakePuzzle(false);
    PXBaseParameter::setFirstUseSplice(false);
    PXBaseParameter::setNeedAttentionPXVB(true);
    PXBaseParameter::setSaveSize(3);
    relaunch();
    // The auto-save flag is stored as the text "0", and the getter reads that back as false.
    EXPECT_EQ(PXUserDefaultManager::objectForKey("AutoSavePhoto").asString(), "0");
    EXPECT_FALSE(PXBaseParameter::autoSavePhoto());
    EXPECT_FALSE(PXBaseParameter::isVibrationOnForShakePuzzle());
    EXPECT_FALSE(PXBaseParameter::isFirstUseSplice());
    EXPECT_FALSE(PXBaseParameter::needAttentionPXVB());
    EXPECT_EQ(PXBaseParameter::saveSize(), 3);
}
