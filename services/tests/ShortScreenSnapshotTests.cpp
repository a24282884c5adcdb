/*
 * Renders the settings, about, feedback and welcome screens at the short main-screen height and
 * compares each capture with a stored reference picture whose name ends in "-480". The fixture
 * switches the height before the shared setup and restores the tall height only after the shared
 * teardown, so the next test starts from the tall screen.
 */
#include "services/AboutViewController.h"
#include "services/FeedbackViewController.h"
#include "services/SettingViewController.h"
#include "services/WelcomeViewController.h"
#include "services/tests/ServicesTestSupport.h"
#include "tests/support/SnapshotReference.h"

#include <string>

namespace {

// The screens of this library on the 320 x 480 screen: the same looks, laid out for the
// shorter height.
class ShortScreenSnapshotTests : public ServicesScreenTest {
protected:
    // The height is changed before the base SetUp, so anything that setup builds already sees the
    // short screen.
    void SetUp() override {
        UIScreen::setMainScreenHeight(UIScreen::kShortHeight);
        ServicesScreenTest::SetUp();
    }
    void TearDown() override {
        ServicesScreenTest::TearDown();
        // The tall height is restored only after the base TearDown has finished with the short
        // screen.
        UIScreen::setMainScreenHeight(UIScreen::kTallHeight);
    }
};

} // namespace

TEST_F(ShortScreenSnapshotTests, SettingsAboutAndFeedback) {
    // Confirms the short height really is 480 points; otherwise every "-480" reference below would
    // be compared against the wrong layout.
    ASSERT_EQ(UIScreen::mainScreen().bounds().size.height, 480);
    push(SettingViewController::initWithNibName("SettingViewController"));
    EXPECT_TRUE(screenMatchesReference("settings-480.png"));
    push(AboutViewController::initWithNibName("AboutViewController"));
    EXPECT_TRUE(screenMatchesReference("about-480.png"));
    push(std::make_shared<FeedbackViewController>());
    EXPECT_TRUE(screenMatchesReference("feedback-480.png"));
}

TEST_F(ShortScreenSnapshotTests, WelcomePages) {
    auto pages = WelcomeViewController::initWithNibName("WelcomeViewController");
    // The welcome pages are not pushed: they are laid over the top view controller's view at its
    // bounds and laid out at once, so the first capture sees final frames.
    auto root = m_navigation->topViewController();
    pages->view()->setFrame(root->view()->bounds());
    root->view()->addSubview(pages->view());
    m_window->layoutIfNeeded();
    for (int page = 0; page < WelcomeViewController::kPageCount; ++page) {
        // Page n starts at x = 320 × n, so page 3 shows at offset 960. The 0.2 second advance lets
        // time pass before the capture.
        pages->welcomeScrollView()->setContentOffset(CGPointMake(320.0 * page, 0));
        advance(0.2);
        EXPECT_TRUE(screenMatchesReference("welcome_page_" + std::to_string(page + 1) + "-480.png"));
    }
}
