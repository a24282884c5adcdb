// What comes from outside and opens nothing: a pushed page whose address the app refuses leaves
// the person's screens as they were and says so over them. Another app's request is no such
// refusal: whatever its kind, it first closes what covers the screens (the popup, the app's
// alerts, a presented screen); the kinds the app serves then put their screen at the window's
// root, the others leave the root as it was.
#include "tests/support/NoticeOverAlert.h"

#include "Utilities/PXAppState.h"
#include "app/SystemLinks.h"
#include "app/tests/ProgramOnHome.h"
#include "creation/StickerAlbumController.h"
#include "creation/StickerCameraViewController.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/PropertyList.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/media/AVCaptureDevice.h"
#include "kit/render/ViewRenderer.h"
#include "kit/sdk/AppSettings.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UITextView.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"
#include "services/FeedbackViewController.h"
#include "services/PXPushAlertView.h"
#include "services/SettingViewController.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/TempDir.h"
#include "tests/support/VisibleViews.h"
#include "tests/support/WalletAppPeer.h"
#include "ui/PXAlertView.h"
#include "ui/PXPopupView.h"
#include "ui/ZEPAAlertView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

class RefusedRoutesTests : public ProgramOnHomeTest {
protected:
    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }
};

class RequestsFromOtherAppsTests : public ProgramOnHomeTest {
protected:
    static constexpr const char* kWeChatId = "wx0123456789abcdef";
    // "qq" and the Tencent app id 100000000 in eight hex digits.
    static constexpr const char* kQQScheme = "qq05f5e100";

    void SetUp() override {
        ProgramOnHomeTest::SetUp();
        setWelcomeVersion("1.2.0");
        Value settings = Value::dict();
        settings["WeChatAppId"] = Value(kWeChatId);
        settings["TencentAppId"] = Value("100000000");
        settings["CameraFrameSource"] = Value((testDataDir() / "photos" / "astronaut.png").string());
        ASSERT_TRUE(PropertyList::writeFile(AppSettings::userSettingsPath(), settings));
        ASSERT_NO_FATAL_FAILURE(startOnHome());
    }

    void TearDown() override {
        endProgram();
        AVCaptureDevice::removeAllCameras();
        ProgramOnHomeTest::TearDown();
    }
};

} // namespace

TEST_F(RefusedRoutesTests, APushThatOpensNothingLeavesTheScreensAsTheyWere) {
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
        {"a page of another scheme: ftp", {"--open-push", R"({"d":{"ot":4,"u":"ftp://zepa.example/a"}})"},
            SystemLinks::kRefusedLinkText},
        {"a page of another scheme: javascript",
            {"--open-push", R"json({"d":{"ot":4,"u":"javascript:alert(1)"}})json"},
            SystemLinks::kRefusedLinkText},
        {"a page without a scheme", {"--open-push", R"({"d":{"ot":4,"u":"zepa.example/a"}})"},
            SystemLinks::kRefusedLinkText},
        {"a page without an address", {"--open-push", R"({"d":{"ot":4}})"}, ""},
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

TEST_F(RequestsFromOtherAppsTests, EveryRequestFirstClosesWhatCoversTheScreens) {
    enum class Opens { Nothing, Album, Camera };
    const struct Request {
        const char* name;
        std::string url;
        Opens opens;
        AppLoadType entry;
    } requests[] = {
        {"WeChat asking for a sticker", std::string(kWeChatId) + "://req/getmessage?transaction=g1",
            Opens::Album, AppLoadType::WeChat},
        {"WeChat showing a sticker", std::string(kWeChatId) + "://req/showmessage?transaction=s1",
            Opens::Album, AppLoadType::WeChat},
        {"QQ asking for a message", std::string(kQQScheme) + "://req/getmessage", Opens::Nothing,
            AppLoadType::Normal},
        {"the wallet app asking for a new sticker", WalletAppPeer::requestURL(1), Opens::Camera,
            AppLoadType::WalletApp},
        {"the wallet app asking for a saved sticker", WalletAppPeer::requestURL(2), Opens::Album,
            AppLoadType::WalletApp},
        {"the wallet app's type 3", WalletAppPeer::requestURL(3), Opens::Nothing, AppLoadType::Normal},
        {"the wallet app's type 0", WalletAppPeer::requestURL(0), Opens::Nothing, AppLoadType::Normal},
        {"a wallet-app request of a class the app does not serve", WalletAppPeer::requestURL(1, "AWBaseReq"),
            Opens::Nothing, AppLoadType::Normal},
    };
    enum class Cover { Popup, AppAlert, PresentedScreen, Nothing };
    const struct {
        const char* name;
        Cover cover;
    } covers[] = {
        {"a popup", Cover::Popup},
        {"an app alert", Cover::AppAlert},
        {"a presented screen", Cover::PresentedScreen},
        {"nothing", Cover::Nothing},
    };
    for (const auto& request : requests) {
        for (const auto& covered : covers) {
            SCOPED_TRACE(std::string(request.name) + " over " + covered.name);
            TearDown();
            SetUp();
            // 相册 on the main screens, with what covers it.
            auto album = openAlbum();
            ASSERT_TRUE(album);
            const auto navigation = m_delegate->navigationController();
            auto popupContent = UIView::create(CGRectMake(0, 0, 200, 200));
            std::shared_ptr<PXAlertView> alert;
            auto presented = std::make_shared<UIViewController>();
            switch (covered.cover) {
            case Cover::Popup:
                PXPopupView::showPopupView(popupContent, 0);
                album->view()->addSubview(PXPopupView::sharedView());
                break;
            case Cover::AppAlert:
                alert = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<
                    PXAlertView>(std::string("提示"), std::string("还在看"), {}, "知道了");
                alert->show();
                break;
            case Cover::PresentedScreen:
                navigation->presentViewController(presented, false);
                break;
            case Cover::Nothing:
                break;
            }
            advance(1);

            secondLaunch({request.url});
            advance(1);
            EXPECT_FALSE(popupContent->window()) << "the popup stayed";
            if (alert) {
                EXPECT_FALSE(alert->isOnScreen()) << "the alert stayed";
            }
            EXPECT_FALSE(navigation->presentedViewController()) << "the presented screen stayed";
            EXPECT_FALSE(presented->view()->window());
            EXPECT_EQ(PXAppState::sharedAppState()->appLoadType(), request.entry);
            EXPECT_EQ(m_delegate->navigationController(), navigation);
            EXPECT_EQ(navigation->topViewController(), album);
            auto root = windowRoot();
            ASSERT_TRUE(root);
            switch (request.opens) {
            case Opens::Nothing:
                EXPECT_EQ(root, navigation) << "the root changed";
                EXPECT_EQ(album->view()->window(), m_delegate->window().get());
                break;
            case Opens::Album:
                EXPECT_NE(root, navigation);
                EXPECT_TRUE(std::dynamic_pointer_cast<StickerAlbumController>(root->topViewController()));
                EXPECT_NE(root->topViewController(), album);
                break;
            case Opens::Camera:
                EXPECT_NE(root, navigation);
                EXPECT_TRUE(
                    std::dynamic_pointer_cast<StickerCameraViewController>(root->topViewController()));
                break;
            }
        }
    }
}

using RefusedRoutesOnBothScreens = OnBothScreens<RefusedRoutesTests>;

// The notice shows over the alert for its whole time and hides none of its buttons, which answer
// through it: the person never taps blind.
TEST_P(RefusedRoutesOnBothScreens, ARefusedPushedPagesNoticeShowsOverTheAlertUpAndLeavesItsButtonsFree) {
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
        {"a pushed alert with a long message",
            [this]() -> std::shared_ptr<PXAlertView> {
                std::string lines;
                for (int line = 1; line <= 14; ++line)
                    lines += (line > 1 ? "\\n" : "") + std::to_string(line) + ". 新表情上线";
                secondLaunch({"--open-push",
                    R"({"d":{"id":10,"t":"新消息","c":")" + lines + R"(","b":["左","右"],"ib":1}})"});
                return firstVisibleView<PXPushAlertView>();
            }},
        {"意见反馈's 反馈还没有发送，确定离开吗？",
            [this]() -> std::shared_ptr<PXAlertView> {
                auto feedback = openFeedback();
                if (!feedback) return nullptr;
                feedback->contentTextView()->setText("很好用");
                feedback->back();
                advance(1);
                return firstVisibleView<PXAlertView>();
            }},
    };
    const std::string refused
        = R"({"d":{"ot":4,"u":"https://ba)" + std::string("\u200D") + R"(nk.example/"}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto alert = c.showAlert();
        ASSERT_TRUE(alert);
        advance(1);

        secondLaunch({"--open-push", refused});
        ASSERT_EQ(hudText(), SystemLinks::kRefusedHostText);
        RunLoop::main().runUntilIdle();
        // Where it lies over the alert's panel it is drawn above it; else it lies clear of it.
        const auto corner = NoticeCornerOverAlert::of(*alert);
        if (!corner) {
            EXPECT_FALSE(noticeMeetsThePanelOf(*alert)) << "the notice lies under the alert";
        }
        const auto shade = [&] { return corner ? corner->shade() : 0; };
        // Drawn over the alert every moment it is fully shown, until it goes by itself.
        int moments = 0;
        for (advance(ProgressHUD::kFadeDuration); ProgressHUD::isVisible(); advance(0.25)) {
            if (ProgressHUD::sharedView()->alpha() < 1) continue; // fading
            ++moments;
            EXPECT_LT(shade(), 60) << "the notice is hidden under the alert at moment " << moments;
            EXPECT_FALSE(noticeHidesAButtonOf(*alert))
                << "the notice covers the alert's buttons at moment " << moments;
        }
        EXPECT_GT(moments, 0);
        EXPECT_TRUE(alert->alertWindow() && !alert->alertWindow()->isHidden()) << "the alert was closed";
        if (corner) {
            EXPECT_GT(shade(), 150) << "the alert's panel is what lay under the notice";
        }

        // Each button answers through the notice.
        secondLaunch({"--open-push", refused});
        advance(ProgressHUD::kFadeDuration);
        ASSERT_TRUE(ProgressHUD::isVisible());
        const auto button = alert->buttons().back();
        UIApplication::sharedApplication().tapView(*button);
        advance(1);
        EXPECT_FALSE(alert->alertWindow() && !alert->alertWindow()->isHidden()) << "the tap did not reach";
    }
}

INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(RefusedRoutesOnBothScreens);
