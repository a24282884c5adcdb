#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "kit/net/Reachability.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIViewController.h"
#include "ui/ZEPAAlertView.h"

#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

TEST(ZepaProgramTests, CommandLine) {
    auto options
        = ZepaProgram::parse({"--home", "/tmp/h", "--short", "--zoom", "2", "wx01://req/getmessage"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->home, std::filesystem::path("/tmp/h"));
    EXPECT_EQ(options->screenHeight, 480);
    EXPECT_EQ(options->zoom, 2);
    EXPECT_EQ(options->urls, std::vector<std::string> {"wx01://req/getmessage"});

    auto defaults = ZepaProgram::parse({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->screenHeight, 568);
    EXPECT_FALSE(defaults->home);

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {{"--home"},
             {"--zoom", "x"}, {"--zoom", "100"}, {"--quit-after", "-1"}, {"--frobnicate"}, {"plainword"}})
        EXPECT_FALSE(ZepaProgram::parse(bad)) << bad.front();
}

TEST(ZepaProgramTests, SecondInstanceOnOneHomeStopsWithAMessage) {
    TempDir home;
    // The first instance: a lock on the home's lock file through another open file.
    int first = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(first, 0);
    ASSERT_EQ(::flock(first, LOCK_EX | LOCK_NB), 0);
    std::vector<std::string> arguments {"zepa", "--home", home.path().string(), "--quit-after", "1"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    testing::internal::CaptureStderr();
    int status = ZepaProgram::run(static_cast<int>(argv.size()), argv.data());
    std::string message = testing::internal::GetCapturedStderr();
    ::close(first);
    EXPECT_EQ(status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(message.find("in use by another zepa"), std::string::npos) << message;
    EXPECT_NE(message.find(home.path().string()), std::string::npos) << message;
}

std::shared_ptr<ZEPAAlertView> findAlert(const std::vector<std::shared_ptr<UIView>>& views) {
    for (const auto& view : views) {
        if (auto alert = std::dynamic_pointer_cast<ZEPAAlertView>(view)) return alert;
        if (auto inner = findAlert(view->subviews())) return inner;
    }
    return nullptr;
}

/// The program's start-up: prepare() and the application's launch, as main() runs them.
class ZepaProgramLaunchTests : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        setWelcomeVersion("1.2.0");
        ZepaProgram::Options options;
        options.home = m_home.path();
        ZepaProgram::prepare(options);
        m_delegate = launch();
    }

    void TearDown() override {
        m_delegate.reset();
        Net_Interface::setOfflineAlertPresenter(nullptr);
        UIViewController::setViewDidLoadHook(nullptr);
        UINavigationController::setNavigationBarHook(nullptr);
        UIImage::setPrefersTallScreenVariants(false);
        AppTestFixture::TearDown();
    }

    static std::shared_ptr<ZEPAAlertView> shownAlert() {
        std::vector<std::shared_ptr<UIView>> windows;
        for (const auto& window : UIApplication::sharedApplication().windows())
            windows.push_back(window);
        return findAlert(windows);
    }

    std::shared_ptr<AppDelegate> m_delegate;
};

TEST_F(ZepaProgramLaunchTests, OfflineCheckThatAsksForTheAlertShowsTheStyledOne) {
    ScopedReachability offline(ReachabilityStatus::NotReachable);
    EXPECT_FALSE(Net_Interface::isNetworkCanUse());
    EXPECT_FALSE(Net_Interface::isNetworkCanUse(false));
    EXPECT_FALSE(shownAlert());

    EXPECT_FALSE(Net_Interface::isNetworkCanUse(true));
    auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), LocalizedStrings::text(Net_Interface::kOfflineTitleKey));
    EXPECT_EQ(alert->message(), LocalizedStrings::text(Net_Interface::kOfflineMessageKey));
    ASSERT_EQ(alert->buttons().size(), 1u);
    EXPECT_EQ(alert->buttons()[0]->titleForState(UIControlStateNormal),
        LocalizedStrings::text(Net_Interface::kOfflineButtonKey));
    ASSERT_TRUE(alert->alertWindow());
    EXPECT_TRUE(alert->alertWindow()->isKeyWindow());

    // Its one button closes it and gives the app's window back.
    alert->buttons()[0]->sendActionsForControlEvents(UIControlEventTouchUpInside);
    advance(PXAlertView::kCloseDuration + 0.5);
    EXPECT_FALSE(shownAlert());
    EXPECT_TRUE(m_delegate->window()->isKeyWindow());
}

} // namespace
