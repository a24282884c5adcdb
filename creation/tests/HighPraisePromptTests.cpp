/*
 * Tests when the rating prompt may appear. HighPraisePrompt compares the bundle version with a tag
 * stored in user defaults, and the channel read from the bundle decides whether the server's
 * switch is asked. Each test writes its own Info.plist and, optionally, a Channel.plist into the
 * test bundle. It then drives the prompt directly or through the sticker and comic share popups.
 * Those popups keep process-wide rating flags, set from the served switch, and they gate the
 * prompt on them.
 */
#include "PopupTestSupport.h"

#include "creation/HighPraisePrompt.h"
#include "creation/ShareComicPopupView.h"
#include "creation/ShareStickerPopupView.h"
#include "ui/TrickPopupView.h"

namespace {

class HighPraisePromptTests : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        // ratingFlag() returns a shared static reference, so both flags are cleared to keep one
        // test's answer from reaching the next.
        ShareStickerPopupView::ratingFlag() = false;
        ShareComicPopupView::ratingFlag() = false;
    }
    /// The bundle's version and channel ("" leaves the channel list out).
    void setBundle(const std::string& version, const std::string& channel) {
        Value info = Value::dict();
        info["CFBundleVersion"] = version;
        ASSERT_TRUE(PropertyList::writeFile(bundle() / "Info.plist", info));
        // The old Channel.plist is removed first, so that an empty channel really leaves the
        // bundle without a channel list.
        std::filesystem::remove(bundle() / "Channel.plist");
        if (!channel.empty()) {
            Value list = Value::dict();
            list["ChannelID"] = channel;
            ASSERT_TRUE(PropertyList::writeFile(bundle() / "Channel.plist", list));
        }
        NSBundle::setMainBundlePath(bundle());
    }
    void setTag(const std::string& tag) {
        NSUserDefaults::standardUserDefaults()->setObject(Value(tag), HighPraisePrompt::kTagKey);
    }
    void serveSwitch(bool on) {
        m_server.addRoute(
            "json/praise_lead.json", FixtureResponse::json(on ? R"({"switch":1})" : R"({"switch":0})"));
    }
    // Waits up to ten seconds for the switch request to set the popup's flag.
    static void waitForAnswer(bool& flag) {
        ASSERT_TRUE(RunLoop::main().runUntil([&] { return flag; }, 10));
    }
    static size_t alertsShown() { return shownAlerts<ZEPAAlertView>().size(); }
    void closeAlerts() {
        for (const auto& alert : shownAlerts<ZEPAAlertView>())
            alert->dismiss();
        // Two separate one-second advances are needed: the first lets the close start on the main
        // queue, the second lets it animate away.
        advance(1); // the close starts on the main queue, then animates
        advance(1);
    }
};

} // namespace

TEST_F(HighPraisePromptTests, VersionAboveTheStoredTagDecidesOffTheStoreChannel) {
    struct Case {
        const char* tag; // nullptr: none stored
        const char* version;
        bool allowed;
    };
    // Versions compare part by part as numbers. 1.2.10 is above 1.2.9 but below 1.3.0, and 1.9.9
    // is below 2.0. With no stored tag, any version is allowed.
    const Case cases[] = {
        {"1.2.0", "1.2.0", false},
        {"1.2.0", "1.2.1", true},
        {nullptr, "1.2.0", true},
        {"1.3.0", "1.2.10", false}, // numbers, not digits glued together
        {"1.2.9", "1.2.10", true},
        {"2.0", "1.9.9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag ? c.tag : "none") + " / " + c.version);
        NSUserDefaults::resetStandardUserDefaults();
        setBundle(c.version, "1001");
        if (c.tag) setTag(c.tag);
        // The flag starts as the opposite of the expected answer, so the check must actually write
        // it in both directions.
        bool flag = !c.allowed;
        HighPraisePrompt prompt(flag);
        EXPECT_EQ(prompt.checkHighPraiseTag(), c.allowed);
        EXPECT_EQ(flag, c.allowed);
    }
    // With the non-store channel 1001, none of these checks asks the server's switch.
    EXPECT_EQ(m_server.requestCount("json/praise_lead.json"), 0u);
}

TEST_F(HighPraisePromptTests, ShownOncePerVersionWhicheverButtonIsPressed) {
    setBundle("1.2.1", "1001");
    bool flag = false;
    HighPraisePrompt prompt(flag);
    EXPECT_TRUE(prompt.showHighPraiseWindow());
    // Showing the prompt stores the current version as the tag, so the same version is refused
    // afterwards.
    EXPECT_EQ(NSUserDefaults::standardUserDefaults()->stringForKey(HighPraisePrompt::kTagKey), "1.2.1");
    EXPECT_EQ(alertsShown(), 1u);
    closeAlerts();
    EXPECT_FALSE(prompt.showHighPraiseWindow());
    EXPECT_EQ(alertsShown(), 0u);
}

TEST_F(HighPraisePromptTests, StoreChannelStickerPopupPromptsAtItsFirstShareComicPopupAtItsSecond) {
    setBundle("1.2.0", ""); // no channel list: the store channel
    // Without a Channel.plist, the channel falls back to 8888, the store channel whose prompt
    // depends on the served switch.
    EXPECT_EQ(HighPraisePrompt::channelId(), "8888");
    serveSwitch(true);
    auto sticker = ShareStickerPopupView::loadFromNib(); // checks once at set-up
    waitForAnswer(ShareStickerPopupView::ratingFlag());
    sticker->shareSuccess(kSharePlatformQQ);
    EXPECT_EQ(alertsShown(), 1u);
    closeAlerts();

    // The tag is removed so that this version can prompt again for the comic popup.
    NSUserDefaults::standardUserDefaults()->removeObjectForKey(HighPraisePrompt::kTagKey);
    auto comic = ShareComicPopupView::initWithMode(ComicSharePopupModeAlbum);
    comic->shareSuccess(kSharePlatformQQ);
    // The comic popup has its own flag, and a share made before its switch answer arrives shows
    // nothing.
    EXPECT_EQ(alertsShown(), 0u); // its own flag: no answer yet
    waitForAnswer(ShareComicPopupView::ratingFlag());
    comic->shareSuccess(kSharePlatformQQ);
    EXPECT_EQ(alertsShown(), 1u);
}

TEST_F(HighPraisePromptTests, StickerPopupPromptsByPlatformAndTheTipComesFirstForWeChat) {
    setBundle("1.2.0", "1001");
    struct Step {
        int platform;
        bool callNeedShowWindow;
        size_t tips, ratings;
    };
    auto popup = ShareStickerPopupView::loadFromNib();
    popup->setPushViewController(m_host);
    const Step steps[] = {
        {kSharePlatformQzone, false, 0, 0}, // the compose screen still covers the host
        {kSharePlatformQzone, true, 0, 1}, // the host is back
        {kSharePlatformWeChat, false, 1, 0}, // the tip, once ever
        {kSharePlatformWeChat, false, 0, 0}, // then the rating prompt, already shown this version
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.platform);
        if (!step.callNeedShowWindow) popup->shareSuccess(step.platform);
        if (step.callNeedShowWindow) popup->needShowWindow();
        idle();
        // Subtracting the tips leaves only the rating prompts among the counted alerts.
        const size_t tips = shownAlerts<TrickPopupView>().size();
        EXPECT_EQ(tips, step.tips);
        EXPECT_EQ(alertsShown() - tips, step.ratings);
        closeAlerts();
    }
    EXPECT_EQ(popup->shareType(), kSharePlatformWeChat);
    // The user default "Trick" records that the WeChat tip has been shown, which is why it appears
    // only once.
    EXPECT_TRUE(NSUserDefaults::standardUserDefaults()->objectForKey("Trick").toBool());
}
