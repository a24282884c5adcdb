#include "UiTestSupport.h"

#include "kit/render/Snapshot.h"
#include "ui/PXAlertView.h"
#include "ui/PXAlertViewController.h"
#include "ui/PXBackgroundView.h"

#include "tests/support/SnapshotReference.h"
#include <cmath>

namespace {

using Log = std::vector<std::string>;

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
    std::shared_ptr<Log> m_log;
};

std::shared_ptr<PXActionButton> item(const std::string& title, std::shared_ptr<Log> log) {
    auto button = PXActionButton::buttonWithTitle(title);
    button->setAction([log, title] { log->push_back("block " + title); });
    return button;
}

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
        alert.show();
        idle();
        advance(PXAlertViewController::kBackgroundDuration);
        advance(PXAlertViewController::kPopDuration);
    }
    // The close starts on the main queue, then fades.
    void closeFully() {
        idle();
        advance(PXAlertView::kCloseDuration);
    }
};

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
        EXPECT_EQ(panel.size.width, 278);
        EXPECT_DOUBLE_EQ(panel.size.height, alert->preferredHeight());
        EXPECT_DOUBLE_EQ(panel.origin.x, 21);
        EXPECT_DOUBLE_EQ(panel.origin.y, (568 - panel.size.height) / 2);

        double textBottom = 30;
        if (c.title) {
            const CGRect title = alert->titleLabel()->frame();
            EXPECT_EQ(title.origin, CGPointMake(10, 30));
            EXPECT_EQ(title.size.width, 258);
            const double line = alert->titleLabel()->font()->lineHeight();
            EXPECT_LE(title.size.height, std::ceil(2 * line)); // cut to two lines
            textBottom = CGRectGetMaxY(title);
        }
        if (c.message) {
            const CGRect message = alert->messageLabel()->frame();
            EXPECT_EQ(message.origin.y, c.title ? textBottom + 20 : 30);
            textBottom = CGRectGetMaxY(message);
        }
        const auto other = alert->otherButton();
        const CGRect otherFrame = other->frame();
        EXPECT_EQ(otherFrame.origin.y, textBottom + 20);
        EXPECT_EQ(otherFrame.size.height, 44);
        EXPECT_DOUBLE_EQ(panel.size.height - CGRectGetMaxY(otherFrame), 13);
        if (c.buttons == 1) {
            EXPECT_EQ(alert->cancelButton(), nullptr);
            EXPECT_EQ(otherFrame, CGRectMake(10, otherFrame.origin.y, 258, 44));
        } else {
            EXPECT_EQ(alert->cancelButton()->frame(), CGRectMake(10, otherFrame.origin.y, 124, 44));
            EXPECT_EQ(otherFrame, CGRectMake(144, otherFrame.origin.y, 124, 44));
        }
    }
}

TEST_F(PXAlertViewTests, LongMessageGrowsThePanelAndLayoutHappensOnce) {
    auto log = std::make_shared<Log>();
    auto shortAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", longText(1), item("OK", log));
    auto longAlert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", longText(8), item("OK", log));
    shortAlert->layoutIfNeeded();
    longAlert->layoutIfNeeded();
    const double line = longAlert->messageLabel()->font()->lineHeight();
    EXPECT_GT(longAlert->containerView()->frame().size.height,
        shortAlert->containerView()->frame().size.height + 3 * line);
    EXPECT_FALSE(longAlert->needLayoutSubViews());
    const CGRect before = longAlert->containerView()->frame();
    longAlert->containerView()->setFrame(CGRectMake(0, 0, 10, 10));
    longAlert->setNeedsLayout();
    longAlert->layoutIfNeeded();
    EXPECT_NE(longAlert->containerView()->frame(), before);
}

TEST_F(PXAlertViewTests, TapRunsBlockThenDelegateThenClosesAfterTheWindowIsGone) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", "要保存吗？", item("取消", log), {item("保存", log)});
    alert->setDelegate(delegate);
    alert->setViewStateDelegate(delegate);
    std::weak_ptr<PXAlertView> weakAlert = alert;
    showFully(*alert);
    auto alertWindow = alert->alertWindow();
    EXPECT_TRUE(alertWindow->isKeyWindow());
    EXPECT_EQ(alertWindow->windowLevel(), UIWindowLevelAlert);
    alertWindow.reset();
    auto other = alert->otherButton();
    alert.reset(); // a shown alert keeps itself alive

    tap(*other);
    EXPECT_EQ(*log, (Log {"block 保存", "delegate 1"}));
    ASSERT_FALSE(weakAlert.expired());
    idle(); // the close begins on the main queue after the tap
    advance(PXAlertView::kCloseDuration - 0.01);
    EXPECT_EQ(log->size(), 2u);
    weakAlert.lock()->dismiss(
        [log, weakAlert, window = m_window] { log->push_back("never: a second dismiss does nothing"); });
    advance(0.01);
    EXPECT_EQ(*log, (Log {"block 保存", "delegate 1", "didDismiss"}));
    EXPECT_TRUE(m_window->isKeyWindow());
    EXPECT_EQ(UIApplication::sharedApplication().visibleWindows().size(), 1u);
    advance(1);
    EXPECT_TRUE(weakAlert.expired());
}

TEST_F(PXAlertViewTests, CompletionRunsAfterTheWindowIsGone) {
    auto log = std::make_shared<Log>();
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", std::nullopt, item("OK", log));
    showFully(*alert);
    std::vector<size_t> windowsAtCompletion;
    alert->dismiss(
        [&] { windowsAtCompletion.push_back(UIApplication::sharedApplication().visibleWindows().size()); });
    alert->dismiss([&] { windowsAtCompletion.push_back(99); });
    closeFully();
    EXPECT_EQ(windowsAtCompletion, (std::vector<size_t> {1}));
    EXPECT_EQ(alert->alertWindow(), nullptr);
    EXPECT_EQ(alert->alertViewController(), nullptr);
}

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
    EXPECT_NEAR(alert->containerView()->layer()->presentationTransform().m11, 0.01, 1e-6);
    tap(*alert->otherButton());
    EXPECT_EQ(*log, (Log {"block OK"}));
}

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

TEST_F(PXAlertViewTests, CloseWithoutAnimationMakesThePreviousWindowKeyAgain) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", std::nullopt, item("OK", log));
    alert->setDelegate(delegate);
    alert->setViewStateDelegate(delegate);
    showFully(*alert);
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(*log, (Log {"delegate 0"}));
    EXPECT_EQ(alert->alertWindow(), nullptr);
    EXPECT_TRUE(m_window->isKeyWindow());
    advance(1);
    EXPECT_EQ(*log, (Log {"delegate 0"})); // the state delegate is not told
}

TEST_F(PXAlertViewTests, NewerAlertLiesOverTheOlderAndTakesTheDimming) {
    auto log = std::make_shared<Log>();
    auto first = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "一", std::nullopt, item("OK", log));
    auto second = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "二", std::nullopt, item("OK", log));
    showFully(*first);
    showFully(*second);
    {
        const auto windows = UIApplication::sharedApplication().visibleWindows();
        ASSERT_EQ(windows.size(), 3u);
        EXPECT_EQ(windows[1], first->alertWindow());
        EXPECT_EQ(windows[2], second->alertWindow());
    }
    EXPECT_TRUE(second->alertWindow()->isKeyWindow());
    auto background = PXBackgroundView::sharedBackground();
    EXPECT_EQ(background->window(), second->alertWindow().get());
    EXPECT_EQ(background->superview()->subviews().front(), background);

    second->dismiss();
    closeFully();
    EXPECT_EQ(background->window(), nullptr); // the older alert does not get it back
    EXPECT_NE(first->alertWindow(), nullptr);
    EXPECT_TRUE(first->alertWindow()->isKeyWindow()); // the key window before the second alert
}

TEST_F(PXAlertViewTests, SnapshotOfAnAlertOverAScreen) {
    auto log = std::make_shared<Log>();
    auto alert = PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems(
        "提示", "确定要删除这个表情吗？", item("取消", log), {item("删除", log)});
    showFully(*alert);
    EXPECT_TRUE(screenMatchesReference("alert.png"));
}
