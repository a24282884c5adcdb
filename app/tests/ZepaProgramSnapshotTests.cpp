#include "kit/coregraphics/CGGeometry.h"

#include "app/HomeBlockButton.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "content/PXDefaultView.h"
#include "creation/StickerCameraViewController.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "sharing/PXDocumentRequest.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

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
        // Written where only this test reads it back: the shared snapshot folder may be
        // written at the same time by another run of the suite.
        const auto path = m_written / name;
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
    TempDir m_written;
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

using ZepaProgramWelcomeTests = OnBothScreens<ZepaProgramSnapshotTests>;
INSTANTIATE_TEST_SUITE_P(BothScreens, ZepaProgramWelcomeTests, bothScreenHeights(), screenHeightName);

TEST_P(ZepaProgramWelcomeTests, AFreshHomeShowsTheWelcomePage) {
    auto picture = snapshotFirstScreen(atScreenHeight("first-screen-welcome.png", GetParam()), GetParam());
    ASSERT_TRUE(picture);
    auto screen = homeScreen();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->welcomeViewController());
    // The launch cover has gone: the welcome page fills the screen.
    // The page is a JPEG: its flat colour may be a step off. Both points miss the page's
    // decorations on either screen.
    for (auto [x, y] : {std::pair {10, 200}, std::pair {300, 300}}) {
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

/// The user's settings file in the home is no regular file: the launch neither hangs on it nor
/// reads without end, and the first screen comes up with the bundle's settings.
class ZepaProgramOddSettingsTests : public OnBothScreens<ZepaProgramSnapshotTests> {
protected:
    void launchesDespite(const std::function<void(const std::filesystem::path&)>& make) {
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        const auto settings = Sandbox::preferences() / AppSettings::kFileName;
        make(settings);
        auto picture
            = snapshotFirstScreen(atScreenHeight("first-screen-odd-settings.png", GetParam()), GetParam());
        ASSERT_TRUE(picture);
        auto screen = homeScreen();
        ASSERT_TRUE(screen);
        EXPECT_FALSE(screen->welcomeViewController());
        EXPECT_EQ(AppSettings::stringForKey("TencentAppId"), "100000000"); // from the bundle
        EXPECT_TRUE(FileUtil::fileExists(settings)); // left as it was
    }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, ZepaProgramOddSettingsTests, bothScreenHeights(), screenHeightName);

TEST_P(ZepaProgramOddSettingsTests, AFifo) {
    launchesDespite([](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); });
}

TEST_P(ZepaProgramOddSettingsTests, ALinkToAnEndlessDevice) {
    launchesDespite(
        [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); });
}

} // namespace
