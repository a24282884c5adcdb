/*
 * Drives PXAlertView on the UiTest clock and checks its layout, tap order, window handling and
 * queueing at exact moments. showFully and closeFully step the main queue and then animation time
 * by the controller's background and pop durations and the alert's close duration.
 * RecordingDelegate and the item helper write every button block, delegate call and dismissal into
 * one shared Log, so a test can compare the whole sequence at once. The snapshot and notice tests
 * run at both screen heights through parameterised fixtures that override screenHeight.
 */
#include "UiTestSupport.h"

#include "kit/helpers/ProgressHUD.h"
#include "kit/render/Snapshot.h"
#include "kit/render/ViewRenderer.h"
#include "kit/uikit/UIScreen.h"
#include "ui/PXAlertView.h"
#include "ui/PXAlertViewController.h"
#include "ui/PXBackgroundView.h"
#include "ui/ZEPAAlertView.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/NoticeOverAlert.h"
#include "tests/support/SnapshotReference.h"
#include <cmath>
#include <functional>

namespace {

using Log = std::vector<std::string>;

// Acts as both the click delegate and the state delegate and turns each callback into a log line.
// didDismiss also records whether the alert still had its window at that moment, which lets tests
// check that the window went first.
class RecordingDelegate : public PXAlertViewDelegate, public PxAlertViewStateDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<Log> log)
        : m_log(std::move(log)) { }
    void pxAlertViewClickedButtonAtIndex(PXAlertView&, int index) override {
        m_log->push_back("delegate " + std::to_string(index));
    }
    void didDismiss(PXAlertView& alert) override {
        m_log->push_back(alert.alertWindow() ? "didDismiss with window" : "didDismiss");
    }

private:
    // Shared with the test and with the item blocks, so one log holds the relative order of every
    // call.
    std::shared_ptr<Log> m_log;
};

// Builds an item whose action logs "block <title>". The lambda captures the log by shared_ptr, so
// the log stays alive as long as the action does.
std::shared_ptr<PXActionButton> item(const std::string& title, std::shared_ptr<Log> log) {
    auto button = PXActionButton::buttonWithTitle(title);
    button->setAction([log, title] { log->push_back("block " + title); });
    return button;
}

// Repeats one fixed sentence `repeats` times, so the text length grows with the count. For
// example, longText(12) is twelve copies, enough to force wrapping, and longText(400) is enough to
// force scrolling.
std::string longText(int repeats) {
    std::string text;
    for (int i = 0; i < repeats; ++i)
        text += "这是一段很长的提示文字，";
    return text;
}

} // namespace

class PXAlertViewTests : public UiTest {
protected:
    // Shown and popped in: its buttons take touches.
    void showFully(PXAlertView& alert) {
        // idle runs the queued show first. After that, the dimming background and the pop
        // animation each need their own duration to finish before the buttons take touches.
        alert.show();
        idle();
        advance(PXAlertViewController::kBackgroundDuration);
        advance(PXAlertViewController::kPopDuration);
    }
    // The close starts on the main queue, then fades.
    void closeFully() {
        // idle runs the queued close, and only then does the kCloseDuration fade start. Advancing
        // before idling would leave the fade unfinished.
        idle();
        advance(PXAlertView::kCloseDuration);
    }

    // A "提示" alert with one OK button, shown fully; its block, delegate and state delegate
    // write to `log`.
    struct WatchedAlert {
        std::shared_ptr<Log> log;
        std::shared_ptr<RecordingDelegate> delegate; // the alert holds it weakly
        std::shared_ptr<PXAlertView> alert;
    };
    // Returning the delegate in the struct keeps it alive, because the alert holds it weakly.
    // Without this it would be freed on return and nothing would be logged.
    WatchedAlert showWatchedOkAlert() {
        auto log = std::make_shared<Log>();
        auto delegate = std::make_shared<RecordingDelegate>(log);
        auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
            "提示", std::nullopt, item("OK", log));
        alert->setDelegate(delegate);
        alert->setViewStateDelegate(delegate);
        showFully(*alert);
        return {log, delegate, alert};
    }
};

// Each case builds an alert without showing it and checks the frames produced by one
// layoutIfNeeded. It expects a 278-wide panel centred on the screen, texts starting at y 30 with
// 20-point gaps, and a 44-high button row that ends 13 points above the panel's bottom.
TEST_F(PXAlertViewTests, LayoutPlacesTextsAndOneOrTwoButtons) {
    struct Case {
        const char* what;
        std::optional<std::string> title;
        std::optional<std::string> message;
        int buttons;
    };
    const Case cases[] = {
        {"title, one button", "提示", std::nullopt, 1},
        {"message, one button", std::nullopt, "网络不可用", 1},
        {"title and message, two buttons", "提示", "确定要删除吗？", 2},
        {"long title and message", longText(6), longText(12), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<Log>();
        std::vector<std::shared_ptr<PXActionButton>> others;
        if (c.buttons == 2) others.push_back(item("OK", log));
        auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
            c.title, c.message, item("Cancel", log), others);
        alert->layoutIfNeeded();
        const CGRect panel = alert->containerView()->frame();
        // The panel is centred: (320 - 278) / 2 = 21 across, and (568 - height) / 2 down, so a
        // 200-high panel would start at 184.
        EXPECT_EQ(panel.size.width, 278);
        EXPECT_DOUBLE_EQ(panel.size.height, alert->preferredHeight());
        EXPECT_DOUBLE_EQ(panel.origin.x, 21);
        EXPECT_DOUBLE_EQ(panel.origin.y, (568 - panel.size.height) / 2);

        // 30 is the top padding where the first text starts. Each text that is present moves this
        // down to its own bottom edge.
        double textBottom = 30;
        if (c.title) {
            const CGRect title = alert->titleLabel()->frame();
            EXPECT_EQ(title.origin, CGPointMake(10, 30));
            // 258 is the panel width minus 10 on each side.
            EXPECT_EQ(title.size.width, 258);
            const double line = alert->titleLabel()->font()->lineHeight();
            // Six repeats would wrap to more lines, but the title is capped at two lines, so its
            // height stays within the ceiling of two line heights.
            EXPECT_LE(title.size.height, std::ceil(2 * line)); // cut to two lines
            textBottom = CGRectGetMaxY(title);
        }
        if (c.message) {
            const CGRect message = alert->messageLabel()->frame();
            // The message follows the title after a 20-point gap, or takes the title's place at 30
            // when there is no title.
            EXPECT_EQ(message.origin.y, c.title ? textBottom + 20 : 30);
            textBottom = CGRectGetMaxY(message);
        }
        const auto other = alert->otherButton();
        const CGRect otherFrame = other->frame();
        EXPECT_EQ(otherFrame.origin.y, textBottom + 20);
        EXPECT_EQ(otherFrame.size.height, 44);
        // The button row's bottom sits 13 points above the panel's bottom, so preferredHeight
        // includes that margin.
        EXPECT_DOUBLE_EQ(panel.size.height - CGRectGetMaxY(otherFrame), 13);
        // With one item, that item is placed as otherButton, cancelButton is null, and the button
        // fills the 258-wide row. With two items, cancel is on the left and other on the right,
        // 124 each: 10 + 124 + 10 + 124 + 10 = 278, so the right button starts at 144.
        if (c.buttons == 1) {
            EXPECT_EQ(alert->cancelButton(), nullptr);
            EXPECT_EQ(otherFrame, CGRectMake(10, otherFrame.origin.y, 258, 44));
        } else {
            EXPECT_EQ(alert->cancelButton()->frame(), CGRectMake(10, otherFrame.origin.y, 124, 44));
            EXPECT_EQ(otherFrame, CGRectMake(144, otherFrame.origin.y, 124, 44));
        }
    }
}

// Checks that panel height follows the message length. It also checks that layout is not repeated
// once done: needLayoutSubViews is false after layoutIfNeeded, yet an explicit setNeedsLayout
// still recomputes the frame.
TEST_F(PXAlertViewTests, LongMessageGrowsThePanelAndLayoutHappensOnce) {
    auto log = std::make_shared<Log>();
    auto shortAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", longText(1), item("OK", log));
    auto longAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", longText(8), item("OK", log));
    shortAlert->layoutIfNeeded();
    longAlert->layoutIfNeeded();
    const double line = longAlert->messageLabel()->font()->lineHeight();
    // Seven more repeats of the sentence must add more than three lines of height.
    EXPECT_GT(longAlert->containerView()->frame().size.height,
        shortAlert->containerView()->frame().size.height + 3 * line);
    EXPECT_FALSE(longAlert->needLayoutSubViews());
    const CGRect before = longAlert->containerView()->frame();
    // The panel is moved by hand first, so a changed frame afterwards proves the new pass really
    // recomputed it rather than leaving it alone.
    longAlert->containerView()->setFrame(CGRectMake(0, 0, 10, 10));
    longAlert->setNeedsLayout();
    longAlert->layoutIfNeeded();
    EXPECT_NE(longAlert->containerView()->frame(), before);
}

TEST_F(PXAlertViewTests, ALongMessageScrollsAndKeepsTitleAndButtonsOnScreen) {
    // A numbered push message of 22 lines, and one of a few hundred.
    std::string lines;
    // The lines are joined with \r\n, so the message holds 22 real line breaks.
    for (int i = 1; i <= 22; ++i)
        lines += (i > 1 ? "\r\n" : "") + std::to_string(i) + ". 新的表情包上线啦";
    const struct {
        const char* what;
        double screenHeight;
        std::string message;
        bool scrolls;
    } cases[] = {
        {"short message", 568, "确定要删除吗？", false},
        {"22 lines", 568, lines, true},
        {"22 lines, short screen", 480, lines, true},
        {"hundreds of lines", 480, longText(400), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The screen height is set before the alert is built, so its layout uses this height; 480
        // leaves less room than 568.
        UIScreen::setMainScreenHeight(c.screenHeight);
        auto log = std::make_shared<Log>();
        auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
            "提示", c.message, item("取消", log), {item("好", log)});
        showFully(*alert);
        const CGRect screen = UIScreen::mainScreen().bounds();
        // The alert view covers the whole screen, so its bounds are the rect that onScreen
        // measures against.
        ASSERT_EQ(alert->bounds(), screen);
        const auto onScreen = [&](const std::shared_ptr<UIView>& view) {
            // Converts the view's bounds to window coordinates; the view counts as on screen only
            // if all four edges fall within the screen.
            const CGRect frame = view->convertRectToView(view->bounds(), nullptr);
            return frame.origin.x >= 0 && frame.origin.y >= 0 && CGRectGetMaxX(frame) <= screen.size.width
                && CGRectGetMaxY(frame) <= screen.size.height;
        };
        EXPECT_TRUE(onScreen(alert->containerView()));
        EXPECT_TRUE(onScreen(alert->titleLabel()));
        EXPECT_TRUE(onScreen(alert->cancelButton()));
        EXPECT_TRUE(onScreen(alert->otherButton()));
        const auto scroll = alert->messageScrollView();
        // Only messages too long to fit get a scroll view; a short message stays in its plain
        // label.
        EXPECT_EQ(scroll != nullptr, c.scrolls);
        if (scroll) {
            // When scrolling, messageView is the scroll view and the label sits inside it. Its
            // content height is the label's full measured height, taller than what is visible, and
            // the scroll view lies between the title and the buttons.
            EXPECT_EQ(alert->messageView(), scroll);
            EXPECT_TRUE(onScreen(scroll));
            EXPECT_EQ(alert->messageLabel()->superview(), scroll);
            EXPECT_DOUBLE_EQ(scroll->contentSize().height, alert->heightForMessageLabel());
            EXPECT_GT(scroll->contentSize().height, scroll->bounds().size.height);
            EXPECT_GT(scroll->frame().origin.y, CGRectGetMaxY(alert->titleLabel()->frame()));
            EXPECT_LT(CGRectGetMaxY(scroll->frame()), alert->otherButton()->frame().origin.y);
        }
        // The buttons still close it.
        tap(*alert->otherButton());
        closeFully();
        EXPECT_EQ(*log, (Log {"block 好"}));
        EXPECT_EQ(alert->alertWindow(), nullptr);
    }
}

// Follows one tap to its end. The button block runs before the delegate hears index 1, the close
// begins afterwards on the main queue, and didDismiss is told after the alert window is gone,
// which is why it is logged without "with window".
TEST_F(PXAlertViewTests, TapRunsBlockThenDelegateThenClosesAfterTheWindowIsGone) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", "要保存吗？", item("取消", log), {item("保存", log)});
    alert->setDelegate(delegate);
    alert->setViewStateDelegate(delegate);
    // The weak pointer lets the test see that the shown alert stays alive after its last test
    // reference is dropped, and that it is freed once closed.
    std::weak_ptr<PXAlertView> weakAlert = alert;
    showFully(*alert);
    auto alertWindow = alert->alertWindow();
    EXPECT_TRUE(alertWindow->isKeyWindow());
    EXPECT_EQ(alertWindow->windowLevel(), UIWindowLevelAlert);
    // Dropping this window reference keeps the test from holding the window past the close.
    alertWindow.reset();
    auto other = alert->otherButton();
    alert.reset(); // a shown alert keeps itself alive

    tap(*other);
    // The tap is handled synchronously: first the block, then the delegate with the other button's
    // index 1. No close has happened yet.
    EXPECT_EQ(*log, (Log {"block 保存", "delegate 1"}));
    ASSERT_FALSE(weakAlert.expired());
    idle(); // the close begins on the main queue after the tap
    // Just 0.01 s before the fade ends, nothing further has been logged.
    advance(PXAlertView::kCloseDuration - 0.01);
    EXPECT_EQ(log->size(), 2u);
    // A close asked for again while this one runs starts no second one; its block runs once.
    weakAlert.lock()->dismiss([log] { log->push_back("second dismiss's block"); });
    advance(0.01);
    // The running close's didDismiss comes first, then the second dismiss's block at the same
    // moment. The second dismiss joined the close under way instead of starting its own.
    EXPECT_EQ(*log, (Log {"block 保存", "delegate 1", "didDismiss", "second dismiss's block"}));
    // The window that was key before the alert is key again and is the only visible window.
    EXPECT_TRUE(m_window->isKeyWindow());
    EXPECT_EQ(UIApplication::sharedApplication().visibleWindows().size(), 1u);
    advance(1);
    // Once the close is over, nothing keeps the alert alive any more.
    EXPECT_TRUE(weakAlert.expired());
}

// Two dismiss calls in a row share one close. Each completion sees just one visible window, so
// completions run after the alert window has been removed.
TEST_F(PXAlertViewTests, CompletionRunsAfterTheWindowIsGone) {
    auto log = std::make_shared<Log>();
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", std::nullopt, item("OK", log));
    showFully(*alert);
    std::vector<size_t> windowsAtCompletion;
    alert->dismiss(
        [&] { windowsAtCompletion.push_back(UIApplication::sharedApplication().visibleWindows().size()); });
    alert->dismiss(
        [&] { windowsAtCompletion.push_back(UIApplication::sharedApplication().visibleWindows().size()); });
    closeFully();
    EXPECT_EQ(windowsAtCompletion, (std::vector<size_t> {1, 1}));
    EXPECT_EQ(alert->alertWindow(), nullptr);
    // Both the window and its controller are released by the end of the close.
    EXPECT_EQ(alert->alertViewController(), nullptr);

    // After the close a block still runs, once, on the main queue.
    alert->dismiss([&] { windowsAtCompletion.push_back(7); });
    // A dismiss after the close still calls its block, but through the queue: the block has not
    // run right after the call, and closeFully's idle runs it.
    EXPECT_EQ(windowsAtCompletion.size(), 2u);
    closeFully();
    EXPECT_EQ(windowsAtCompletion, (std::vector<size_t> {1, 1, 7}));
}

// Shown but not yet popped, the panel is transparent and ignores taps during the first 0.2 s while
// the dimming runs. At 0.2 s the panel is opaque and starts its pop.
TEST_F(PXAlertViewTests, ButtonsTakeNoTouchesBeforeThePanelPopsIn) {
    auto log = std::make_shared<Log>();
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", std::nullopt, item("OK", log));
    alert->show();
    idle();
    EXPECT_EQ(alert->containerView()->alpha(), 0);
    advance(0.1);
    tap(*alert->otherButton());
    EXPECT_TRUE(log->empty());
    advance(0.1); // the pop starts at 0.2 s
    EXPECT_EQ(alert->containerView()->alpha(), 1);
    // m11 is the x scale of the presentation transform. At 0.01 the pop has just begun, yet the
    // next tap already gets through.
    EXPECT_NEAR(alert->containerView()->layer()->presentationTransform().m11, 0.01, 1e-6);
    tap(*alert->otherButton());
    EXPECT_EQ(*log, (Log {"block OK"}));
}

// An item with no action of its own still closes the alert and tells the delegate index 0.
TEST_F(PXAlertViewTests, ItemWithoutBlockClosesAndTellsTheDelegate) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto silent = PXActionButton::buttonWithTitle("知道了");
    auto alert
        = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems("提示", std::nullopt, silent);
    alert->setDelegate(delegate);
    showFully(*alert);
    tap(*silent);
    closeFully();
    EXPECT_EQ(*log, (Log {"delegate 0"}));
    EXPECT_EQ(alert->alertWindow(), nullptr);
}

// After the item's action is replaced, the tap runs only the new action. The alert's window is
// still there a second later, so no close was started.
TEST_F(PXAlertViewTests, ReplacedActionNoLongerClosesTheAlert) {
    auto log = std::make_shared<Log>();
    auto ok = item("OK", log);
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems("提示", std::nullopt, ok);
    showFully(*alert);
    ok->setAction([log] { log->push_back("own action"); });
    tap(*ok);
    advance(1);
    EXPECT_EQ(*log, (Log {"own action"}));
    EXPECT_NE(alert->alertWindow(), nullptr);
}

// The title-and-delegate constructor makes an alert that is not block style and has two buttons.
// Tapping cancel tells the delegate index 0.
TEST_F(PXAlertViewTests, DelegateStyleButtonsTellTheDelegate) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto alert = PXAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        "提示", "网络不可用", delegate, "取消", std::string("重试"));
    EXPECT_FALSE(alert->isBlockStyle());
    ASSERT_EQ(alert->buttons().size(), 2u);
    showFully(*alert);
    tap(*alert->cancelButton());
    EXPECT_EQ(*log, (Log {"delegate 0"}));
}

// A close without animation happens within the call: the delegate gets the index, the window is
// gone and the previous window is key again. The state delegate's didDismiss never arrives, even a
// second later.
TEST_F(PXAlertViewTests, CloseWithoutAnimationMakesThePreviousWindowKeyAgain) {
    const auto shown = showWatchedOkAlert();
    const auto& log = shown.log;
    const auto& alert = shown.alert;
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(*log, (Log {"delegate 0"}));
    EXPECT_EQ(alert->alertWindow(), nullptr);
    EXPECT_TRUE(m_window->isKeyWindow());
    advance(1);
    EXPECT_EQ(*log, (Log {"delegate 0"})); // the state delegate is not told
}

// dismissAtOnce removes the window straight away, whether the alert is idle or halfway through a
// fade. In the fading case, the pending completion runs during that call, right after didDismiss.
TEST_F(PXAlertViewTests, ClosedAtOnceTheWindowGoesNowAlsoInTheMiddleOfAFade) {
    for (bool fading : {false, true}) {
        SCOPED_TRACE(fading);
        const auto shown = showWatchedOkAlert();
        const auto& log = shown.log;
        const auto& alert = shown.alert;
        if (fading) {
            alert->dismiss([log] { log->push_back("completion"); });
            idle();
            advance(PXAlertView::kCloseDuration / 2);
            ASSERT_TRUE(alert->alertWindow());
        }
        alert->dismissAtOnce();
        EXPECT_EQ(alert->alertWindow(), nullptr);
        EXPECT_FALSE(alert->isOnScreen());
        EXPECT_TRUE(m_window->isKeyWindow());
        // No button was heard; the close is told once, and the fade under way ends nothing more.
        const Log told = fading ? Log {"didDismiss", "completion"} : Log {"didDismiss"};
        EXPECT_EQ(*log, told);
        advance(1);
        EXPECT_EQ(*log, told);
    }
}

// Queues three more alerts behind a fully shown one. Only one alert window exists at a time, the
// others open in show order, and the one dismissed while waiting is skipped. The shared dimming
// background stays opaque across each hand-over and ends in no window.
TEST_F(PXAlertViewTests, AlertsNeverStackAndTheDimmingStaysUntilTheLastCloses) {
    auto log = std::make_shared<Log>();
    auto first = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "一", std::nullopt, item("OK", log));
    auto second = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "二", std::nullopt, item("OK", log));
    auto dropped = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "三", std::nullopt, item("OK", log));
    auto third = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "四", std::nullopt, item("OK", log));
    showFully(*first);
    second->show();
    dropped->show();
    third->show();
    idle();
    // Two windows means the app's window plus the first alert's; the second alert has no window
    // while it waits.
    EXPECT_EQ(UIApplication::sharedApplication().visibleWindows().size(), 2u);
    EXPECT_EQ(second->alertWindow(), nullptr);
    EXPECT_TRUE(first->alertWindow()->isKeyWindow());
    dropped->dismiss(); // closed before its turn: it never shows
    idle();

    auto background = PXBackgroundView::sharedBackground();
    // Halfway through each close, the shared dimming is still fully opaque and still in the
    // closing alert's window. By the end of the close, that window is gone.
    const auto closeWhileDimmed = [&](PXAlertView& alert) {
        tap(*alert.otherButton());
        idle();
        advance(PXAlertView::kCloseDuration / 2);
        EXPECT_EQ(background->alpha(), 1);
        EXPECT_EQ(background->window(), alert.alertWindow().get());
        advance(PXAlertView::kCloseDuration / 2);
        EXPECT_EQ(alert.alertWindow(), nullptr);
    };
    closeWhileDimmed(*first);
    // The next alert opened as the first one's window went, and took the dimming over.
    ASSERT_NE(second->alertWindow(), nullptr);
    EXPECT_TRUE(second->alertWindow()->isKeyWindow());
    EXPECT_EQ(background->window(), second->alertWindow().get());
    EXPECT_EQ(background->alpha(), 1);
    EXPECT_EQ(UIApplication::sharedApplication().visibleWindows().size(), 2u);
    // Lets the second alert's dimming and pop finish so that its button takes the tap.
    advance(PXAlertViewController::kBackgroundDuration + PXAlertViewController::kPopDuration);
    closeWhileDimmed(*second);

    EXPECT_EQ(dropped->alertWindow(), nullptr);
    ASSERT_NE(third->alertWindow(), nullptr);
    advance(PXAlertViewController::kBackgroundDuration + PXAlertViewController::kPopDuration);
    // The last alert closes through dismiss rather than a tap, so the log holds only the first two
    // blocks.
    third->dismiss();
    closeFully();
    EXPECT_EQ(background->window(), nullptr); // the last one took the dimming with it
    EXPECT_TRUE(m_window->isKeyWindow());
    EXPECT_EQ(*log, (Log {"block OK", "block OK"}));
}

// Each snapshot test runs once per height from bothScreenHeights; the fixture reports the
// parameter as its screen height.
class PXAlertViewSnapshotTests : public PXAlertViewTests, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }
};

TEST_P(PXAlertViewSnapshotTests, AnAlertOverAScreen) {
    auto log = std::make_shared<Log>();
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", "确定要删除这个表情吗？", item("取消", log), {item("删除", log)});
    showFully(*alert);
    // The fully shown alert is compared with the reference image for the current screen height.
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("alert.png")));
}

INSTANTIATE_TEST_SUITE_P(BothScreens, PXAlertViewSnapshotTests, bothScreenHeights(), screenHeightName);

class NoticeOverAlertTests : public PXAlertViewTests, public ::testing::WithParamInterface<double> {
protected:
    double screenHeight() const override { return GetParam(); }
};

// Notices that go by themselves come at any time, also while an alert is up: each shows above the
// alert for its whole time, where it hides none of the alert's buttons, and the buttons answer
// through it. An alert that comes while a notice shows gets its buttons left free too.
TEST_P(NoticeOverAlertTests, NoticesShowOverTheAlertHideNoneOfItsButtonsAndLeaveItItsTaps) {
    // Each way a notice can appear: success, error, with a completion, for a fixed time, text
    // only, a long text, and a progress HUD turned into an error.
    const struct {
        const char* name;
        std::function<void()> show;
    } notices[] = {
        {"success", [] { ProgressHUD::showSuccessWithStatus("已保存"); }},
        {"error", [] { ProgressHUD::showErrorWithStatus("已拒绝此链接：主机名无效"); }},
        {"success with a completion", [] { ProgressHUD::showSuccessWithStatus("已保存", [] {}); }},
        {"error for a fixed time", [] { ProgressHUD::showErrorWithStatus("保存失败", 3.0); }},
        {"text only", [] { ProgressHUD::showImage(nullptr, "没有识别到人脸"); }},
        {"a long text", [] { ProgressHUD::showImage(nullptr, longText(4)); }},
        {"after a progress HUD",
            [] {
                ProgressHUD::showWithStatus("发送中", ProgressHUDMaskType::Clear);
                ProgressHUD::dismissWithError("发送失败，请稍后再试");
            }},
    };
    // Alerts with titles of several lengths, an optional message and one or two buttons, so the
    // notice meets panels of different heights.
    const struct {
        const char* name;
        std::optional<std::string> title;
        std::optional<std::string> message;
        int buttons;
    } alerts[] = {
        {"是否返回首页？ with a message", std::string("是否返回首页？"), longText(3), 2},
        {"是否返回首页？", std::string("是否返回首页？"), std::nullopt, 2},
        {"反馈还没有发送，确定离开吗？", std::string("反馈还没有发送，确定离开吗？"), std::nullopt, 2},
        {"one button", std::nullopt, std::string("网络不稳定请稍后重试"), 1},
        {"a long message", std::string("提示"), longText(12), 2},
    };
    for (const auto& a : alerts) {
        for (const auto& n : notices) {
            SCOPED_TRACE(std::string(a.name) + ", " + n.name);
            auto log = std::make_shared<Log>();
            const auto makeAlert = [&] {
                std::vector<std::shared_ptr<PXActionButton>> others;
                if (a.buttons > 1) others.push_back(item("是", log));
                // Uses the ZEPAAlertView subclass with its own styling, not the plain PXAlertView.
                return PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
                    a.title, a.message, item("否", log), others);
            };
            auto alert = makeAlert();
            showFully(*alert);
            n.show();
            // The status is read straight after the notice is shown, because its length sets how
            // long the notice stays up.
            const std::string status = ProgressHUD::sharedView()->status();
            idle();
            // Where it lies over the alert's panel it is drawn above it; else it lies clear of it.
            const auto corner = NoticeCornerOverAlert::of(*alert);
            if (!corner) {
                EXPECT_FALSE(noticeMeetsThePanelOf(*alert)) << "the notice lies under the alert";
            }
            // shade samples the notice's corner over the panel. Under 60 counts as the notice
            // showing on top, and over 150 as the panel showing again. Without an overlap, 0
            // passes the first checks.
            const auto shade = [&] { return corner ? corner->shade() : 0; };
            advance(ProgressHUD::kFadeDuration);
            EXPECT_LT(shade(), 60) << "the notice is hidden under the alert";
            EXPECT_FALSE(noticeHidesAButtonOf(*alert)) << "the notice covers the alert's buttons";
            // Stops 0.05 s before the notice's time runs out (its duration from the status, minus
            // the fade already waited), so it must still be up and still on top.
            advance(ProgressHUD::displayDurationForString(status) - ProgressHUD::kFadeDuration - 0.05);
            ASSERT_TRUE(ProgressHUD::isVisible());
            EXPECT_LT(shade(), 60) << "the notice is hidden under the alert before its end";
            EXPECT_FALSE(noticeHidesAButtonOf(*alert)) << "the notice covers the alert's buttons";
            advance(1);
            // One second past its time plus the fade-out, the notice has gone.
            advance(ProgressHUD::kFadeDuration);
            EXPECT_FALSE(ProgressHUD::isVisible());
            if (corner) {
                EXPECT_GT(shade(), 150) << "the alert's panel shows again";
            }

            // A notice shown over the alert must let a tap reach the alert's last button, so
            // exactly that button's block is logged.
            n.show();
            advance(ProgressHUD::kFadeDuration);
            tap(*alert->buttons().back());
            EXPECT_EQ(log->size(), 1u) << "the notice took the alert's tap";
            closeFully();

            // The alert comes while the notice shows.
            n.show();
            advance(ProgressHUD::kFadeDuration);
            // This second alert opens while the notice is up, and the notice must leave its
            // buttons free as well.
            auto later = makeAlert();
            showFully(*later);
            ASSERT_TRUE(ProgressHUD::isVisible());
            EXPECT_FALSE(noticeHidesAButtonOf(*later))
                << "the notice covers the buttons of an alert shown after it";
            // The alert is closed at once and the notice dismissed, so the next pair of cases
            // starts with neither on screen.
            later->dismissWithClickedButtonIndex(0, false);
            ProgressHUD::dismiss();
            advance(ProgressHUD::kFadeDuration + 0.1);
            EXPECT_FALSE(ProgressHUD::isVisible());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothScreens, NoticeOverAlertTests, bothScreenHeights(), screenHeightName);
