// What comes from outside and opens nothing leaves the person's screens as they were: a pushed
// page whose address the app refuses says so over them, and another app's request of a kind the
// app does not serve changes nothing.
#include "app/SystemLinks.h"
#include "app/tests/ProgramOnHome.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIWindow.h"
#include "services/PXPushAlertView.h"
#include "tests/support/VisibleViews.h"
#include "tests/support/WalletAppPeer.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

class RefusedRoutesTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }
};

} // namespace

TEST_F(RefusedRoutesTests, APushOrRequestThatOpensNothingLeavesTheScreensAsTheyWere) {
    const struct Case {
        const char* name;
        std::vector<std::string> launch;
        const char* notice; // "" for none
    } cases[] = {
        {"a page whose host holds a zero-width joiner",
            {"--open-push", R"({"d":{"ot":4,"u":"https://ba)" + std::string("\u200D") + R"(nk.example/"}})"},
            SystemLinks::kRefusedHostText},
        {"a page whose address holds a blank",
            {"--open-push", R"({"d":{"ot":4,"u":"https://zepa.example/a b"}})"},
            SystemLinks::kRefusedLinkText},
        {"a page without an address", {"--open-push", R"({"d":{"ot":4}})"}, ""},
        {"a wallet-app request of no kind the app serves", {WalletAppPeer::requestURL(3)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // 相册, with an alert over it.
        auto album = openAlbum();
        ASSERT_TRUE(album);
        auto alert = UIAlertView::create("提示", "还在看", {}, std::string("知道了"));
        alert->show();
        advance(1);
        const auto window = m_delegate->window();
        const auto navigation = m_delegate->navigationController();

        secondLaunch(c.launch);
        EXPECT_EQ(m_delegate->window(), window) << "a fresh window";
        EXPECT_EQ(m_delegate->navigationController(), navigation);
        EXPECT_EQ(windowRoot(), navigation);
        EXPECT_EQ(navigation->topViewController(), album);
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_FALSE(navigation->presentedViewController());
        EXPECT_TRUE(alert->isVisible()) << "the alert over the screens was closed";
        EXPECT_EQ(hudText(), c.notice);
        alert->dismissWithClickedButtonIndex(0, false);
    }
}

TEST_F(RefusedRoutesTests, ARefusedPushedPagesNoticeShowsOverTheAlertUpForItsWholeTime) {
    const struct Case {
        const char* name;
        std::function<std::shared_ptr<PXAlertView>()> showAlert;
    } cases[] = {
        {"是否返回首页？",
            [] {
                auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
                    std::string("是否返回首页？"), std::nullopt, PXActionButton::buttonWithTitle("否"),
                    {PXActionButton::buttonWithTitle("是")});
                alert->show();
                return alert;
            }},
        {"a pushed alert",
            [this]() -> std::shared_ptr<PXAlertView> {
                secondLaunch(
                    {"--open-push", R"({"d":{"id":9,"t":"新消息","c":"新表情上线","b":["知道了"],"ib":1}})"});
                return firstVisibleView<PXPushAlertView>();
            }},
    };
    const std::string refused
        = R"({"d":{"ot":4,"u":"https://ba)" + std::string("\u200D") + R"(nk.example/"}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto alert = c.showAlert();
        ASSERT_TRUE(alert);
        advance(1);

        secondLaunch({"--open-push", refused});
        ASSERT_EQ(hudText(), SystemLinks::kRefusedHostText);
        // A corner of the notice's panel, over the alert's own panel.
        const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
        const CGPoint corner = CGPointMake(panel.origin.x + 12, panel.origin.y + 12);
        const auto& alertPanel = alert->containerView();
        ASSERT_TRUE(
            CGRectContainsPoint(alertPanel->convertRectToView(alertPanel->bounds(), nullptr), corner));
        const auto shade = [&] {
            return redOf(ViewRenderer::renderScreen(1)->cgImage()->pixelAt(int(corner.x), int(corner.y)));
        };
        // Drawn over the alert every moment it is fully shown, until it goes by itself.
        int moments = 0;
        for (advance(ProgressHUD::kFadeDuration); ProgressHUD::isVisible(); advance(0.25)) {
            if (ProgressHUD::sharedView()->alpha() < 1) continue; // fading
            ++moments;
            EXPECT_LT(shade(), 60) << "the notice is hidden under the alert at moment " << moments;
        }
        EXPECT_GT(moments, 0);
        EXPECT_TRUE(alert->alertWindow() && !alert->alertWindow()->isHidden()) << "the alert was closed";
        EXPECT_GT(shade(), 150) << "the alert's panel is what lay under the notice";
        alert->dismissWithClickedButtonIndex(0, false);
        advance(1);
    }
}
