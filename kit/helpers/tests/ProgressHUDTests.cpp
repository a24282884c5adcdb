/*
 * Checks the shared ProgressHUD against a manual clock: how long a notice stays and when it fades,
 * whether its mask lets touches through, how notices that arrive while another shows wait their
 * turn, when completions run, and where the panel sits over the kit's alerts and sheets. The
 * fixture records every will- and did-disappear notification as "name: status" in m_events, so
 * tests can assert the order in which displays end. Time moves only through advance, which moves
 * the clock and drains the main run loop. TearDown dismisses and lets the fade finish, so each
 * test starts with no HUD.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/helpers/ProgressHUD.h"
#include "kit/uikit/UIActionSheet.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIControl.h"
#include "kit/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class ProgressHUDTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left queued by an earlier test runs before the observers are added, so its
        // notifications stay out of m_events.
        RunLoop::main().runUntilIdle();
        auto& center = NSNotificationCenter::defaultCenter();
        for (const char* name : {ProgressHUDWillDisappearNotification, ProgressHUDDidDisappearNotification})
            center.addObserver(this, name, nullptr, [this](const NSNotification& n) {
                m_events.push_back(n.name + ": " + n.userInfo[ProgressHUDStatusUserInfoKey].asString());
            });
    }
    void TearDown() override {
        // The observer goes before the dismiss below, so the teardown's own notifications are not
        // recorded.
        NSNotificationCenter::defaultCenter().removeObserver(this);
        ProgressHUD::dismiss();
        // One second covers the fade, leaving the HUD hidden for the next test.
        advance(1);
    }
    void advance(double seconds) {
        m_clock->advance(seconds);
        RunLoop::main().runUntilIdle();
    }

    /// A key window whose whole face is a control counting the taps that reach it.
    static std::shared_ptr<UIWindow> windowCountingTaps(int& touches) {
        auto window = UIWindow::create(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        auto control = std::make_shared<UIControl>(window->bounds());
        window->addSubview(control);
        // The lambda holds touches by reference, so the caller's counter has to outlive every tap
        // sent to this window.
        control->addTarget(
            nullptr, [&touches](UIControl&, UIEvent*) { ++touches; }, UIControlEventTouchUpInside);
        return window;
    }

    ScopedManualClock m_clock;
    std::vector<std::string> m_events;
};

} // namespace

TEST_F(ProgressHUDTests, ErrorStatusGoesByItselfAndTellsItsText) {
    ProgressHUD::showErrorWithStatus("授权失效，请重新登录");
    EXPECT_TRUE(ProgressHUD::isVisible());
    auto hud = ProgressHUD::sharedView();
    EXPECT_FALSE(hud->imageView()->isHidden());
    EXPECT_FALSE(hud->spinner()->isAnimating());
    EXPECT_EQ(hud->statusLabel()->text(), "授权失效，请重新登录");
    const double shown = ProgressHUD::displayDurationForString("授权失效，请重新登录");
    // Time to read it: ten characters (not thirty bytes) stay 2.5 s, a longer sentence longer.
    EXPECT_NEAR(shown, 2.5, 1e-9);
    EXPECT_NEAR(ProgressHUD::displayDurationForString("已保存"), 2.5, 1e-9);
    // Thirty one-byte characters stay 4.2 s, just as the ten three-byte characters above would if
    // bytes were counted; three hundred reach the 6 s ceiling.
    EXPECT_NEAR(ProgressHUD::displayDurationForString(std::string(30, 'a')), 4.2, 1e-9);
    EXPECT_NEAR(ProgressHUD::displayDurationForString(std::string(300, 'a')), 6, 1e-9);
    // The will-disappear notification comes at the display time and not before: 0.01 s earlier
    // nothing is recorded.
    advance(shown - 0.01);
    EXPECT_TRUE(m_events.empty());
    advance(0.01);
    EXPECT_EQ(m_events,
        (std::vector<std::string> {
            std::string(ProgressHUDWillDisappearNotification) + ": 授权失效，请重新登录"}));
    // The did-disappear notification and the hidden overlay window follow only after the fade has
    // run.
    advance(ProgressHUD::kFadeDuration);
    EXPECT_EQ(m_events.back(), std::string(ProgressHUDDidDisappearNotification) + ": 授权失效，请重新登录");
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_TRUE(hud->overlayWindow()->isHidden());
}

TEST_F(ProgressHUDTests, IndeterminateStatusBlocksTouchesOnlyWithAMask) {
    int touches = 0;
    auto window = windowCountingTaps(touches);

    // With the Clear mask the tap at (10, 10) never reaches the window's control, although nothing
    // dims the screen.
    ProgressHUD::showWithStatus("正在获取个人信息", ProgressHUDMaskType::Clear);
    EXPECT_TRUE(ProgressHUD::sharedView()->spinner()->isAnimating());
    advance(0.2);
    UIApplication::sharedApplication().tap(CGPointMake(10, 10));
    EXPECT_EQ(touches, 0);
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), window); // the HUD never takes the key

    // Showing again with no mask keeps the same HUD but lets the next tap through.
    ProgressHUD::showWithStatus("正在获取个人信息", ProgressHUDMaskType::None);
    UIApplication::sharedApplication().tap(CGPointMake(10, 10));
    EXPECT_EQ(touches, 1);
    advance(100); // an indeterminate HUD stays until dismissed
    EXPECT_TRUE(ProgressHUD::isVisible());
}

TEST_F(ProgressHUDTests, ANoticeThatFollowsABlockingHUDTakesNoTouches) {
    int touches = 0;
    auto window = windowCountingTaps(touches);
    // In each case a self-dismissing notice follows a spinner with a black mask; the notice must
    // drop the mask to None, pass the tap through and leave by itself.
    const struct {
        const char* name;
        bool dismissFirst; // the progress HUD is fading out when the notice comes
        std::function<void()> show;
    } cases[] = {
        {"success", false, [] { ProgressHUD::showSuccessWithStatus("已保存"); }},
        {"error", false, [] { ProgressHUD::showErrorWithStatus("保存失败"); }},
        {"success with a completion", false, [] { ProgressHUD::showSuccessWithStatus("已保存", [] {}); }},
        {"error for a fixed time", false, [] { ProgressHUD::showErrorWithStatus("保存失败", 3.0); }},
        {"text only", false, [] { ProgressHUD::showImage(nullptr, "没有识别到人脸"); }},
        {"text only as the HUD fades", true, [] { ProgressHUD::showImage(nullptr, "没有识别到人脸"); }},
        {"dismissed with an error", false, [] { ProgressHUD::dismissWithError("保存失败"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        touches = 0;
        ProgressHUD::showWithStatus("识别人脸中", ProgressHUDMaskType::Black);
        advance(0.2);
        // Here the spinner is fading out when the notice arrives, so the notice takes over a HUD
        // that is already leaving.
        if (c.dismissFirst) ProgressHUD::dismiss();
        c.show();
        advance(0.05);
        ASSERT_TRUE(ProgressHUD::isVisible());
        EXPECT_EQ(ProgressHUD::sharedView()->maskType(), ProgressHUDMaskType::None);
        UIApplication::sharedApplication().tap(CGPointMake(10, 10));
        EXPECT_EQ(touches, 1) << "the notice held the screen";
        // Seven seconds exceed the 6 s ceiling and the fixed 3 s case; the next second covers the
        // fade.
        advance(7);
        advance(1); // the fade
        EXPECT_FALSE(ProgressHUD::isVisible()) << "it goes by itself";
    }
}

TEST_F(ProgressHUDTests, ShowWhileFadingOutKeepsTheHUD) {
    ProgressHUD::showWithStatus("A");
    advance(0.2);
    ProgressHUD::dismiss();
    // Only one will-disappear notification is expected below, so the second call during the fade
    // adds none.
    ProgressHUD::dismiss(); // once is enough
    advance(0.05);
    // Showing within the fade brings the HUD back to full alpha, and no did-disappear notification
    // is ever sent for A.
    ProgressHUD::showWithStatus("B");
    advance(1);
    EXPECT_TRUE(ProgressHUD::isVisible());
    EXPECT_EQ(
        m_events, (std::vector<std::string> {std::string(ProgressHUDWillDisappearNotification) + ": A"}));
    EXPECT_EQ(ProgressHUD::sharedView()->alpha(), 1);
}

TEST_F(ProgressHUDTests, CompletionRunsWhenItsOwnDisplayEnds) {
    std::vector<std::string> done;
    ProgressHUD::showSuccessWithStatus("已保存", [&] { done.push_back("saved"); });
    const double shown = ProgressHUD::displayDurationForString("已保存");
    // At the display time the fade has only begun; the completion runs after the fade and one more
    // pass of the main loop, hence the extra 0.01 s.
    advance(shown);
    EXPECT_TRUE(done.empty()); // still fading out
    advance(ProgressHUD::kFadeDuration);
    advance(0.01);
    EXPECT_EQ(done, std::vector<std::string> {"saved"});

    // Another HUD going away is not this one's end; a show that replaces it is.
    ProgressHUD::showErrorWithStatus("失败", [&] { done.push_back("failed"); });
    // The spinner replaces the error notice at once, which ends that notice and runs its
    // completion; the spinner's later dismiss does not run it a second time.
    ProgressHUD::showWithStatus("正在保存…");
    advance(0.01);
    EXPECT_EQ(done, (std::vector<std::string> {"saved", "failed"}));
    ProgressHUD::dismiss();
    advance(1);
    EXPECT_EQ(done.size(), 2u);
}

TEST_F(ProgressHUDTests, TheHUDStaysCentredWhenTheScreenChangesHeight) {
    // Each screen height in turn, as the tests that run on both screens set it.
    const double before = UIScreen::mainScreen().bounds().size.height;
    // The HUD is shared, so every show must fit it to the current screen: 480, 568, 480 again,
    // then the starting height, which the later tests see.
    for (const double height : {480.0, 568.0, 480.0, before}) {
        UIScreen::setMainScreenHeight(height);
        ProgressHUD::showWithStatus("正在发送");
        auto hud = ProgressHUD::sharedView();
        EXPECT_EQ(hud->frame().size.height, height);
        EXPECT_EQ(hud->window()->frame(), UIScreen::mainScreen().bounds());
        ProgressHUD::dismiss();
        advance(1);
    }
}

namespace {

/// Each notice fully shown over the next `seconds`, with how long it was.
std::vector<std::pair<std::string, double>> noticesSeen(ManualClock& clock, double seconds) {
    std::vector<std::pair<std::string, double>> seen;
    const double step = 0.05;
    // Samples every 0.05 s and counts a status only while the HUD is fully opaque, which leaves
    // out both fades; consecutive samples of one status add up in one entry, so each length is a
    // multiple of the step.
    for (double waited = 0; waited < seconds; waited += step) {
        const auto hud = ProgressHUD::sharedView();
        if (ProgressHUD::isVisible() && hud->alpha() == 1) {
            if (seen.empty() || seen.back().first != hud->status()) seen.emplace_back(hud->status(), 0);
            seen.back().second += step;
        }
        clock.advance(step);
        RunLoop::main().runUntilIdle();
    }
    return seen;
}

} // namespace

TEST_F(ProgressHUDTests, NoticesThatComeWhileAnotherShowsEachShowInTurnForTheirTime) {
    std::vector<std::string> done;
    // The completion queues two more notices only once the saved notice has ended, so they wait
    // behind anything queued before then.
    ProgressHUD::showSuccessWithStatus("已保存", [&] {
        done.push_back("saved");
        ProgressHUD::showImage(nullptr, "已发送到QQ");
        ProgressHUD::showImage(nullptr, "已发送到微信");
    });
    advance(1);
    ProgressHUD::showErrorWithStatus("已拒绝此链接：网址无效");
    // A notice equal to one already waiting is not queued again, so one notice waits while the
    // saved one still shows.
    ProgressHUD::showErrorWithStatus("已拒绝此链接：网址无效"); // the same again waits once
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "已保存");
    EXPECT_EQ(ProgressHUD::sharedView()->waitingNotices(), 1u);

    const auto seen = noticesSeen(*m_clock, 20);
    std::vector<std::string> texts;
    for (const auto& [text, shown] : seen)
        texts.push_back(text);
    // The saved notice comes first, then the error that waited, then the two that the completion
    // queued after it.
    EXPECT_EQ(
        texts, (std::vector<std::string> {"已保存", "已拒绝此链接：网址无效", "已发送到QQ", "已发送到微信"}));
    // The first entry is skipped because it had shown for a second before sampling began; for the
    // rest, the 0.1 s slack covers the sampling step.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE(seen[i].second,
            ProgressHUD::displayDurationForString(seen[i].first) - ProgressHUD::kFadeDuration - 0.1)
            << seen[i].first << " was cut short";
    EXPECT_EQ(done, std::vector<std::string> {"saved"});
    EXPECT_FALSE(ProgressHUD::isVisible());
    // Each went away in turn, and said so.
    EXPECT_EQ(std::count_if(m_events.begin(), m_events.end(),
                  [](const std::string& e) { return e.starts_with(ProgressHUDDidDisappearNotification); }),
        4);
}

TEST_F(ProgressHUDTests, ASpinnerGivesWayToItsResultAtOnceAndLeavesTheWaitingNoticesTheirTurn) {
    // The result of a spinner shows at once.
    ProgressHUD::showWithStatus("正在发送…");
    advance(0.5);
    // A result replaces a spinner directly instead of waiting behind it, so nothing is queued.
    ProgressHUD::showErrorWithStatus("发送失败，请稍后再试");
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "发送失败，请稍后再试");
    EXPECT_EQ(ProgressHUD::sharedView()->waitingNotices(), 0u);
    advance(0.5);

    // A spinner shows at once over a notice, and what waited behind that notice shows after the
    // spinner, whether it is replaced by its result or taken away.
    ProgressHUD::showImage(nullptr, "已发送到QQ");
    // The error from above is still showing, so this notice waits.
    ASSERT_EQ(ProgressHUD::sharedView()->waitingNotices(), 1u);
    ProgressHUD::showWithStatus("正在发送…");
    EXPECT_EQ(ProgressHUD::sharedView()->status(), "正在发送…");
    advance(0.5);
    // Dismissing the spinner lets the waiting notice have its turn, and it is the only status seen
    // fully shown in the next ten seconds.
    ProgressHUD::dismiss();
    auto seen = noticesSeen(*m_clock, 10);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, "已发送到QQ");

    // A notice taken away takes the waiting ones along, and their completions run.
    int completions = 0;
    // The HUD is hidden by now, so this notice shows at once and the success notice waits behind
    // it.
    ProgressHUD::showImage(nullptr, "已保存");
    ProgressHUD::showSuccessWithStatus("已发送到微信", [&] { ++completions; });
    // Dismissing a notice drops the queue with it, yet the completion of the waiting success
    // notice still runs once.
    ProgressHUD::dismiss();
    advance(1);
    EXPECT_FALSE(ProgressHUD::isVisible());
    EXPECT_EQ(ProgressHUD::sharedView()->waitingNotices(), 0u);
    EXPECT_EQ(completions, 1);
}

namespace {

/// The screen frames of the buttons of the windows at alert level (the HUD's own aside).
void collectAlertButtons(const UIView& view, std::vector<CGRect>& frames) {
    // A hidden view and everything under it are skipped, since a hidden button cannot be covered.
    if (view.isHidden()) return;
    if (dynamic_cast<const UIButton*>(&view))
        frames.push_back(view.convertRectToView(view.bounds(), nullptr));
    for (const auto& subview : view.subviews())
        collectAlertButtons(*subview, frames);
}

std::vector<CGRect> alertButtons() {
    std::vector<CGRect> frames;
    // Only windows at alert level or above count, and the HUD's own overlay window is left out so
    // its panel is not checked against itself.
    for (const auto& window : UIApplication::sharedApplication().visibleWindows())
        if (window->windowLevel() >= UIWindowLevelAlert
            && window != ProgressHUD::sharedView()->overlayWindow())
            collectAlertButtons(*window, frames);
    return frames;
}

} // namespace

// The kit's own alerts and sheets, of every size, on both screens: a notice shows where it hides
// none of their buttons, in the middle when it can.
TEST_F(ProgressHUDTests, ANoticeOverTheKitsAlertsHidesNoneOfTheirButtons) {
    // Forty repeats of one phrase give the three-button alert its long message; its first 150
    // bytes serve below as the long status.
    std::string longMessage;
    for (int i = 0; i < 40; ++i)
        longMessage += "这是一段很长的提示文字，";
    const struct {
        const char* name;
        std::function<std::function<void()>()> show; // returns the close
    } alerts[] = {
        {"one button",
            [] {
                auto alert = UIAlertView::create("提示", "还在看", {}, std::string("知道了"));
                alert->show();
                return [alert] { alert->dismissWithClickedButtonIndex(0, false); };
            }},
        {"two buttons",
            [] {
                auto alert = UIAlertView::create(
                    "提示", "确定要删除这个表情吗？", {}, std::string("取消"), {"删除"});
                alert->show();
                return [alert] { alert->dismissWithClickedButtonIndex(0, false); };
            }},
        {"three stacked buttons and a long message",
            [&] {
                auto alert = UIAlertView::create("提示", longMessage, {}, std::string("取消"), {"一", "二"});
                alert->show();
                return [alert] { alert->dismissWithClickedButtonIndex(0, false); };
            }},
        {"a sheet",
            [] {
                auto sheet = UIActionSheet::create(
                    "分享", {}, std::string("取消"), std::nullopt, {"一", "二", "三"});
                sheet->showInView(nullptr);
                return [sheet] { sheet->dismissWithClickedButtonIndex(0, false); };
            }},
    };
    // Kept so the loop can leave the screen height as it found it.
    const double before = UIScreen::mainScreen().bounds().size.height;
    for (const double height : {568.0, 480.0}) {
        UIScreen::setMainScreenHeight(height);
        for (const auto& a : alerts) {
            for (const std::string& status : {std::string("已保存"), longMessage.substr(0, 150)}) {
                SCOPED_TRACE(std::string(a.name) + " at " + std::to_string(int(height)) + ", " + status);
                const auto close = a.show();
                // The alert gets half a second to appear before the notice arrives, and the notice
                // half a second before its panel is measured.
                advance(0.5);
                ProgressHUD::showImage(nullptr, status);
                advance(0.5);
                const CGRect panel = ProgressHUD::sharedView()->panel()->frame();
                const auto buttons = alertButtons();
                // With no buttons found, the check below would hold for any panel.
                ASSERT_FALSE(buttons.empty());
                for (const CGRect& button : buttons)
                    EXPECT_TRUE(CGRectIsEmpty(CGRectIntersection(panel, button)))
                        << "the notice covers a button at y " << button.origin.y;
                // Placed away from the middle, the panel must still stay on screen.
                EXPECT_GE(panel.origin.y, 0);
                EXPECT_LE(CGRectGetMaxY(panel), height);
                close();
                // Closing both and waiting a second for their animations leaves the next case a
                // clear screen.
                ProgressHUD::dismiss();
                advance(1);
            }
        }
    }
    UIScreen::setMainScreenHeight(before);
}
