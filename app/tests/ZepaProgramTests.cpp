#include "Utilities/LocalizedStrings.h"
#include "Utilities/Net_Interface.h"
#include "app/HomeBlockButton.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Sandbox.h"
#include "kit/net/Reachability.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIViewController.h"
#include "tests/support/TempDir.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include "tests/support/SnapshotReference.h"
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

    auto pushed = ZepaProgram::parse({"--open-push", R"({"d":{"ot":4,"u":"https://example.org/"}})"});
    ASSERT_TRUE(pushed);
    ASSERT_EQ(pushed->openedPushes.size(), 1u);
    EXPECT_EQ(pushed->openedPushes[0]["d"]["u"], Value("https://example.org/"));

    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>> {{"--home"},
             {"--zoom", "x"}, {"--zoom", "100"}, {"--quit-after", "-1"}, {"--frobnicate"}, {"plainword"},
             {"--open-push"}, {"--open-push", "[1]"}, {"--open-push", "{"}})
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

constexpr uint32_t kWelcomeCoral = 0xff6b5b; // the first welcome page
constexpr uint32_t kHomeBackground = 0xf6f4f0;

/// Starts the program's way on the fixture's home and takes the snapshot --snapshot takes, with
/// frames that move the manual clock.
class ZepaProgramSnapshotTests : public AppTestFixture {
protected:
    std::shared_ptr<UIImage> snapshotFirstScreen(
        const std::string& name, double screenHeight = UIScreen::kTallHeight) {
        ZepaProgram::Options options;
        options.home = m_home.path();
        options.screenHeight = screenHeight;
        ZepaProgram::prepare(options);
        ZepaProgram::launch(options);
        const auto path = snapshotDir() / name;
        auto written = ZepaProgram::snapshotFirstScreen(path, 30, [this] {
            m_clock->advance(1.0 / 60);
            RunLoop::main().runUntilIdle();
        });
        EXPECT_TRUE(written) << (written ? "" : written.error().message);
        m_settledAt = m_clock->now();
        auto picture = UIImage::imageWithContentsOfFile(path);
        if (picture) {
            EXPECT_TRUE(matchesReference(*picture, name));
        }
        return picture;
    }

    /// The colour at a point of the 320-point-wide screen.
    static uint32_t colourAt(const UIImage& picture, double x, double y) {
        const auto& pixels = *picture.cgImage();
        const double scale = pixels.width() / 320.0;
        return pixels.pixelAt(int(x * scale), int(y * scale)) & 0xffffff;
    }

    std::shared_ptr<HomeViewController> homeScreen() const {
        auto delegate = AppDelegate::shared();
        return delegate ? home(*delegate) : nullptr;
    }

    double m_settledAt {0};
};

TEST_F(ZepaProgramSnapshotTests, OnTheShortScreenTheHomeScreenShowsEveryBlock) {
    setWelcomeVersion(HomeViewController::kWelcomeVersion);
    auto picture = snapshotFirstScreen("first-screen-home-480.png", UIScreen::kShortHeight);
    UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->cgImage()->height(), 960);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    for (const auto& block : screen->blocks()) {
        EXPECT_FALSE(block->isHidden());
        EXPECT_LE(CGRectGetMaxY(block->convertRectToView(block->bounds(), nullptr)), 480);
    }
}

TEST_F(ZepaProgramSnapshotTests, AFreshHomeShowsTheWelcomePage) {
    auto picture = snapshotFirstScreen("first-screen-welcome.png");
    ASSERT_TRUE(picture);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->welcomeViewController());
    // The launch cover has gone: the welcome page fills the screen.
    // The page is a JPEG: its flat colour may be a step off.
    for (auto [x, y] : {std::pair {10, 10}, std::pair {300, 300}}) {
        const uint32_t colour = colourAt(*picture, x, y);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int((colour >> shift) & 0xff), int((kWelcomeCoral >> shift) & 0xff), 3)
                << x << "," << y;
    }
}

TEST_F(ZepaProgramSnapshotTests, AHomeThatHasSeenTheWelcomeShowsTheHomeScreenOnceItsBlocksAreIn) {
    setWelcomeVersion(HomeViewController::kWelcomeVersion);
    auto picture = snapshotFirstScreen("first-screen-home.png");
    ASSERT_TRUE(picture);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    EXPECT_FALSE(screen->welcomeViewController());
    // The cover fades for 0.5 s, then five blocks come in a tenth apart and pop for 0.35 s.
    EXPECT_GE(m_settledAt, 0.5 + 5 * HomeViewController::kBlockStep + HomeViewController::kPopInDuration);
    for (const auto& block : screen->blocks())
        EXPECT_FALSE(block->isHidden());
    EXPECT_EQ(colourAt(*picture, 20, 500), kHomeBackground);

    // Later frames show the same blocks (the flashing tip over the first one aside).
    advance(2);
    auto later = ViewRenderer::renderScreen(picture->scale());
    ASSERT_TRUE(later);
    const auto blocks = screen->blocks();
    for (size_t i = 1; i < blocks.size(); ++i) {
        const CGRect frame = blocks[i]->frame();
        const double x = CGRectGetMidX(frame), y = CGRectGetMidY(frame);
        EXPECT_NE(colourAt(*picture, x, y), kHomeBackground) << "block " << i;
        EXPECT_EQ(colourAt(*picture, x, y), colourAt(*later, x, y)) << "block " << i;
    }
}

} // namespace
