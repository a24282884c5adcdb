/*
 * Tests how the app state finds screens among the windows on display. It covers lookup by
 * registered class name, which also matches subclasses and looks inside navigation stacks;
 * activity detection through the PXActivityScreen interface; and the wallet request type, which
 * comes from the load type and the screens shown. SetUp registers the class names the tests look
 * up and resets the application, so windows from earlier tests are gone.
 */
#include "Utilities/PXAppState.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

namespace {

class StickerAlbumController : public UIViewController { };
// This subclass is never registered under its own name and is found through its base's registered
// name.
class SpecialAlbumController : public StickerAlbumController { };
// A camera screen whose activity id can be set by the test to switch the app's activity state.
class StickerCameraViewController : public UIViewController, public PXActivityScreen {
public:
    std::optional<std::string> activityId() const override { return m_activityId; }
    std::optional<std::string> m_activityId;
};

class PXAppStateTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Drains the main loop before the reset so that work queued earlier runs first.
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        PXAppState::registerViewControllerClass<StickerAlbumController>("StickerAlbumController");
        PXAppState::registerViewControllerClass<StickerCameraViewController>("StickerCameraViewController");
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
    }
    // Creates a window at the screen's bounds and makes it key and visible, so its root is among
    // the screens the lookups search.
    static std::shared_ptr<UIWindow> showWindow(std::shared_ptr<UIViewController> root) {
        auto window = UIWindow::create(UIScreen::mainScreen().bounds());
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        return window;
    }
};

} // namespace

TEST_F(PXAppStateTests, FindsScreensInRootsAndNavigationStacks) {
    auto home = std::make_shared<UIViewController>();
    auto album = std::make_shared<SpecialAlbumController>();
    auto navigation = UINavigationController::create(home);
    navigation->setViewControllers({home, album}, false);
    auto window = showWindow(navigation);

    EXPECT_EQ(
        PXAppState::findViewControllerForClassName("StickerAlbumController"), album); // a subclass counts
    // The camera class is registered but not yet on display, and an unregistered name also gives
    // nullptr.
    EXPECT_EQ(PXAppState::findViewControllerForClassName("StickerCameraViewController"), nullptr);
    EXPECT_EQ(PXAppState::findViewControllerForClassName("NoSuchClassName"), nullptr);

    auto camera = std::make_shared<StickerCameraViewController>();
    // A second key window makes the camera findable while the first window still exists.
    auto second = showWindow(camera);
    EXPECT_EQ(PXAppState::findViewControllerForClassName("StickerCameraViewController"), camera);
    // With no activity id the state is false, and setting the id turns it true.
    EXPECT_FALSE(PXAppState::isActivityState());
    camera->m_activityId = "act-1";
    EXPECT_TRUE(PXAppState::isActivityState());
}

TEST_F(PXAppStateTests, WalletRequestTypeFollowsTheScreensOnDisplay) {
    PXAppState state;
    auto camera = std::make_shared<StickerCameraViewController>();
    auto navigation = UINavigationController::create(camera);
    auto window = showWindow(navigation);

    // With only the camera shown, the type is 1 for the wallet load type and 0 for the others.
    for (auto type : {AppLoadType::Normal, AppLoadType::WeChat, AppLoadType::WalletApp}) {
        state.setAppLoadType(type);
        EXPECT_EQ(state.awReqType(), type == AppLoadType::WalletApp ? 1 : 0);
    }
    auto album = std::make_shared<StickerAlbumController>();
    // Showing the album above the camera gives 2, but a different load type still gives 0.
    navigation->setViewControllers({camera, album}, false);
    EXPECT_EQ(state.awReqType(), 2);
    state.setAppLoadType(AppLoadType::WeChat);
    EXPECT_EQ(state.awReqType(), 0);
}

TEST_F(PXAppStateTests, SharedStateStartsNormal) {
    // A freshly made state starts with the Normal load type, and sharedAppState returns the same
    // object each time.
    EXPECT_EQ(PXAppState().appLoadType(), AppLoadType::Normal);
    auto shared = PXAppState::sharedAppState();
    EXPECT_EQ(shared, PXAppState::sharedAppState());
}
