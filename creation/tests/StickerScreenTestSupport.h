#pragma once

// A UI fixture for the sticker screens: the creation sandbox plus a manual clock, a clean
// application and a key window holding a navigation stack with a camera stand-in at its root.

#include "Utilities/PXAppState.h"
#include "content/StickerUnlockTables.h"
#include "creation/StickerMakerManager.h"
#include "creation/tests/CreationTestSupport.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"
#include "ui/PXAlertView.h"
#include "ui/PXPopupView.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

/// The camera screen as the sticker screens see it: found by name, maybe for a campaign.
class FakeCameraScreen : public UIViewController, public PXActivityScreen {
public:
    FakeCameraScreen()
        : UIViewController("StickerCameraViewController") { }
    std::optional<std::string> activityId() const override { return activity; }
    std::optional<std::string> activity;
};

/// Unlock types by id; nothing unlocked unless listed.
class FakeUnlockTables : public StickerUnlockTables {
public:
    std::string unlockTypeForId(const std::string& id) const override {
        auto found = types.find(id);
        return found == types.end() ? std::string() : found->second;
    }
    bool isUnlocked(const std::string& id) const override { return unlocked.contains(id); }
    std::map<std::string, std::string> types {{"t1", "timeline"}, {"w1", "weibo"}, {"q1", "qzone"}};
    std::set<std::string> unlocked;
};

class StickerScreenTest : public CreationTest {
protected:
    void SetUp() override {
        CreationTest::SetUp();
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(m_screenHeight);
        PXAppState::registerViewControllerClass<FakeCameraScreen>("StickerCameraViewController");
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_home = std::make_shared<UIViewController>("HomeViewController");
        m_camera = std::make_shared<FakeCameraScreen>();
        m_navigation = std::make_shared<UINavigationController>(m_home);
        m_navigation->setNavigationBarHidden(true);
        m_navigation->pushViewController(m_camera, false);
        m_window->setRootViewController(m_navigation);
        m_window->makeKeyAndVisible();
        StickerUnlockTables::install(m_unlockTables);
        idle();
    }
    void TearDown() override {
        PXPopupView::dismiss();
        runOutMainQueue(*m_clock); // what the screens started ends in this test
        m_navigation.reset();
        m_window.reset();
        UIApplication::sharedApplication().resetForTesting();
        PXAppState::sharedAppState()->setAppLoadType(AppLoadType::Normal);
        StickerUnlockTables::install(nullptr);
        if (m_manager) {
            // Workers write into the sandbox: let the ones in hand finish before it goes.
            m_manager->clearManager();
            m_log->release();
            RunLoop::main().runUntil([&] { return m_manager.use_count() == 1; }, 30);
            m_manager.reset();
        }
        runOutMainQueue(*m_clock);
        CreationTest::TearDown();
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }
    /// Moves the clock in small steps so that each due task runs at its own time.
    void advanceInSteps(double seconds, double step = 0.05) {
        for (double t = step; t <= seconds + 1e-9; t += step)
            advance(step);
    }
    void idle() { RunLoop::main().runUntilIdle(); }
    /// A solid PNG in the test bundle (or another folder).
    void writeImage(const std::string& name, int width, int height, uint32_t argb = 0xff3366cc,
        std::optional<std::filesystem::path> folder = std::nullopt) {
        auto png = UIImagePNGRepresentation(*solidImage(width, height, argb));
        std::ofstream(folder.value_or(bundle()) / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    void tap(const UIView& view) { UIApplication::sharedApplication().tapView(view); }

    /// A manager prepared from a solid face over the bundle's packets, with the fake renderer.
    std::shared_ptr<StickerMakerManager> preparedManager(std::shared_ptr<UIImage> face = solidImage(60, 80)) {
        m_manager = StickerMakerManager::create();
        m_manager->setRendererFactory(fakeRendererFactory(m_log));
        bool ready = false;
        auto id = NSNotificationCenter::defaultCenter().addObserverForName(
            StickerMakerManager::StickerMakerManagerInitCompleteNotification, m_manager.get(),
            [&](const NSNotification&) { ready = true; });
        EXPECT_TRUE(m_manager->initWithFaceImage(std::move(face), 0));
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return ready; }, 60));
        NSNotificationCenter::defaultCenter().removeObserver(id);
        return m_manager;
    }
    /// Starts the workers and waits until every sticker is made.
    void makeAllStickers() {
        m_manager->startMakeSticker();
        ASSERT_TRUE(RunLoop::main().runUntil(
            [&] {
                for (const auto& packet : m_manager->stickerPacketArray())
                    for (const auto& sticker : packet->stickerArray())
                        if (!sticker->isStickerMakeFinish()) return false;
                return true;
            },
            60));
    }

    /// The alert on show, if any.
    static std::shared_ptr<PXAlertView> shownAlert() {
        for (const auto& window : UIApplication::sharedApplication().windows())
            if (auto found = findIn<PXAlertView>(window)) return found;
        return nullptr;
    }
    template <typename T> static std::shared_ptr<T> findIn(const std::shared_ptr<UIView>& view) {
        if (!view) return nullptr;
        if (auto hit = std::dynamic_pointer_cast<T>(view)) return hit;
        for (const auto& child : view->subviews())
            if (auto hit = findIn<T>(child)) return hit;
        return nullptr;
    }

    /// The height of the screen the window is made for (see OnBothScreens).
    double m_screenHeight = UIScreen::kTallHeight;
    ScopedManualClock m_clock;
    std::shared_ptr<FakeRenderLog> m_log = std::make_shared<FakeRenderLog>();
    std::shared_ptr<FakeUnlockTables> m_unlockTables = std::make_shared<FakeUnlockTables>();
    std::shared_ptr<StickerMakerManager> m_manager;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIViewController> m_home;
    std::shared_ptr<FakeCameraScreen> m_camera;
    std::shared_ptr<UINavigationController> m_navigation;
};
