#include "Utilities/Net_Interface.h"
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "kit/sdk/RemoteNotifications.h"
#include "sharing/PXShareDataSourceManager.h"
#include "tests/support/VisibleViews.h"
#include "ui/PXBackgroundView.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

/// The program started on a second launch, online, with the push-and-update check done a
/// moment ago, so that the home screen offers its cross-promotion once its blocks are in.
class ZepaProgramPromotionTests : public AppTestFixture {
protected:
    void startProgram(std::vector<Value> openedPushes) {
        m_online = true;
        setWelcomeVersion(HomeViewController::kWelcomeVersion);
        auto defaults = NSUserDefaults::standardUserDefaults();
        defaults->setInteger(1, "AppRunNumber");
        defaults->setObject(
            Value(Value::Date {Clock::current().wallNow()}), PXPushAndUpdateController::kLastCheckKey);
        defaults->synchronize();
        ZepaProgram::Options options;
        options.openedPushes = std::move(openedPushes);
        launchProgram(std::move(options));
    }

    void TearDown() override {
        Net_Interface::setOfflineAlertPresenter(nullptr);
        AppTestFixture::TearDown();
    }

    /// The alerts whose windows are open, back to front.
    static std::vector<std::shared_ptr<ZEPAAlertView>> openAlerts() {
        std::vector<std::shared_ptr<ZEPAAlertView>> alerts;
        for (const auto& window : UIApplication::sharedApplication().visibleWindows())
            if (auto alert = findShown<ZEPAAlertView>({window})) alerts.push_back(alert);
        return alerts;
    }

    static Value pushPayload() {
        return Value(Value::Dict {{"d",
            Value(Value::Dict {{"id", Value(7)}, {"t", Value("新消息")}, {"c", Value("新表情上线")},
                {"b", Value(Value::Array {Value("知道了")})}, {"ib", Value(1)}})}});
    }
};

TEST_F(ZepaProgramPromotionTests, APushMessageAndTheLaunchPromotionShowOneAfterTheOther) {
    struct Case {
        const char* name;
        bool pushOpensTheApp; // else it is opened once the promotion is up
    };
    for (const Case c : {Case {"push opened later", false}, Case {"push opened the app", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        startProgram(c.pushOpensTheApp ? std::vector<Value> {pushPayload()} : std::vector<Value> {});
        advance(3); // the cover goes, the blocks come in, the home screen offers the promotion
        auto home = AppTestFixture::home(*AppDelegate::shared());
        if (!c.pushOpensTheApp) {
            ASSERT_TRUE(home->promotionAlert());
            RemoteNotifications::injectOpenedNotification(pushPayload());
            advance(1);
        }
        auto promotion = home->promotionAlert();
        ASSERT_TRUE(promotion);
        auto open = openAlerts();
        ASSERT_EQ(open.size(), 1u);
        auto first = open.front();
        const bool promotionFirst = first == promotion;
        EXPECT_EQ(promotionFirst, !c.pushOpensTheApp);
        EXPECT_TRUE(first->alertWindow()->isKeyWindow());

        // Closing the first brings the second; the screen stays dimmed through the change.
        auto background = PXBackgroundView::sharedBackground();
        first->buttons().front()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        for (int step = 0; step < 10; ++step) {
            advance(PXAlertView::kCloseDuration / 5);
            ASSERT_TRUE(background->window()) << "step " << step;
            EXPECT_EQ(background->alpha(), 1) << "step " << step;
        }
        open = openAlerts();
        ASSERT_EQ(open.size(), 1u);
        auto second = open.front();
        EXPECT_NE(second, first);
        EXPECT_EQ(second == promotion, !promotionFirst);
        EXPECT_EQ(
            second->title(), promotionFirst ? std::optional<std::string>("新消息") : promotion->title());
        EXPECT_TRUE(second->alertWindow()->isKeyWindow());

        // The last one takes the dimming with it and gives the app its window back.
        advance(1);
        second->buttons().front()->sendActionsForControlEvents(UIControlEventTouchUpInside);
        advance(PXAlertView::kCloseDuration + 0.5);
        EXPECT_TRUE(openAlerts().empty());
        EXPECT_FALSE(background->window());
        EXPECT_TRUE(AppDelegate::shared()->window()->isKeyWindow());
    }
}

} // namespace
