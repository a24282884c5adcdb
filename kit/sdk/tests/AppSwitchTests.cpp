/*
 * Checks when sending to WeChat, QQ or the wallet app plays an app switch. SetUp installs a player
 * that records each switch as the app's name, plus " with a message" when something was delivered.
 * It also registers a WeChat app id, so WeChat sends are not refused for lack of registration.
 * Each case sets all three installed settings to the same value, then requires the send's result
 * and the recorded switches to agree.
 */
#include "kit/sdk/AppSwitch.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AWApi.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/QQApiInterface.h"
#include "kit/sdk/WXApi.h"
#include "kit/uikit/UIApplication.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QQApiMessage qqGif() {
    QQApiMessage message;
    message.data = {'G', 'I', 'F'};
    message.extension = "gif";
    return message;
}

class AppSwitchTests : public ::testing::Test {
protected:
    void SetUp() override {
        Sandbox::setHome(m_dir.path());
        AppSettings::reload();
        UIApplication::sharedApplication().resetForTesting();
        WXApi::registerApp("wx0123456789abcdef");
        // The player captures this fixture, so it must be removed before the fixture goes.
        AppSwitch::setPlayer([this](const AppSwitch& appSwitch) {
            m_played.push_back(appSwitch.app + (appSwitch.delivered ? " with a message" : ""));
        });
    }
    void TearDown() override {
        // Cleared so that sends in later tests do not call into this destroyed fixture.
        AppSwitch::setPlayer(nullptr);
        UIApplication::sharedApplication().resetForTesting();
        AppSettings::reload();
    }
    TempDir m_dir;
    std::vector<std::string> m_played;
};

TEST_F(AppSwitchTests, OnlyWhatReachedTheOtherAppBringsItForward) {
    const GetEmotionFromAWResp answer = [] {
        GetEmotionFromAWResp made;
        made.imageObject = std::make_shared<AWImageObject>();
        made.imageObject->mimeType = "image/gif";
        made.imageObject->imageData = std::vector<uint8_t> {'G', 'I', 'F'};
        return made;
    }();
    const struct Case {
        const char* name;
        bool installed;
        std::function<bool()> send;
        const char* played; // "" nothing
    } cases[] = {
        {"wechat chat", true,
            [] {
                SendMessageToWXReq request;
                request.message = WXMediaMessage::emoticon({'G', 'I', 'F'});
                return WXApi::sendReq(request);
            },
            "wechat with a message"},
        {"wechat without content", true, [] { return WXApi::sendReq(SendMessageToWXReq {}); }, ""},
        {"wechat not installed", false,
            [] {
                SendMessageToWXReq request;
                request.message = WXMediaMessage::emoticon({'G', 'I', 'F'});
                return WXApi::sendReq(request);
            },
            ""},
        {"qq", true, [] { return QQApiInterface::sendReq(qqGif()); }, "qq with a message"},
        {"qq not installed", false, [] { return QQApiInterface::sendReq(qqGif()); }, ""},
        {"wallet answer", true, [&] { return AWApi::sendResp(&answer); }, "wallet with a message"},
        {"wallet, back without one", true, [] { return AWApi::sendReq(nullptr); }, "wallet"},
        {"wallet not installed", false, [] { return AWApi::sendReq(nullptr); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_played.clear();
        for (const char* setting :
            {WXApi::kInstalledSetting, QQApiInterface::kInstalledSetting, AWApi::kInstalledSetting})
            AppSettings::setOverride(setting, Value(c.installed));
        // A case with an empty played string must fail; any other must succeed and record exactly
        // that one switch.
        EXPECT_EQ(c.send(), *c.played != '\0');
        EXPECT_EQ(m_played, *c.played ? std::vector<std::string> {c.played} : std::vector<std::string> {});
    }

    // WeChat opened on its own comes forward without a message, when something takes it.
    m_played.clear();
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
    // The desktop names no application for the scheme. openWXApp still returns true because the
    // desktop was asked, notOpened fires once the run loop drains, and no switch plays.
    DesktopOpener::setHandlerQueryForTesting([](const std::string&) { return false; });
    bool notOpened = false;
    EXPECT_TRUE(WXApi::openWXApp([&] { notOpened = true; })); // the desktop is asked
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(notOpened);
    EXPECT_TRUE(m_played.empty());
    DesktopOpener::setHandlerQueryForTesting(nullptr);
    // A handler registered with the application takes the weixin scheme at once, so the switch
    // plays immediately, without a message.
    UIApplication::sharedApplication().registerURLHandler("weixin", [](const std::string&) { return true; });
    EXPECT_TRUE(WXApi::openWXApp());
    EXPECT_EQ(m_played, std::vector<std::string> {"wechat"});
}

} // namespace
