/*
 * Tests for the styled alert and the popup built on it, each alert made through the templated init
 * factories and then laid out or fully shown before its buttons, fonts, colors, frames and
 * pictures are checked. Item buttons and the recording delegate write into one shared log, so an
 * empty log proves that no block or delegate callback ran. The screen suites run on both screen
 * heights and compare the whole screen with a reference picture.
 */
#include "UiTestSupport.h"

#include "kit/render/Snapshot.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImage.h"
#include "ui/PXAlertViewController.h"
#include "ui/TrickPopupView.h"
#include "ui/ZEPAAlertView.h"

#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"
#include <cstring>

namespace {

using Log = std::vector<std::string>;

// The action copies the shared log pointer and the title, so each tap appends "block <title>" and
// the log lives as long as the button keeps its action.
std::shared_ptr<PXActionButton> item(const std::string& title, std::shared_ptr<Log> log) {
    auto button = PXActionButton::buttonWithTitle(title);
    button->setAction([log, title] { log->push_back("block " + title); });
    return button;
}

// Null on either side counts as different; otherwise sizes must match and the bytes are compared
// at 4 per pixel with packed rows, e.g. 10 by 4 pixels compares 160 bytes.
bool sameBitmap(const std::shared_ptr<UIImage>& a, const std::shared_ptr<UIImage>& b) {
    if (!a || !b) return false;
    const auto& x = *a->cgImage();
    const auto& y = *b->cgImage();
    return x.width() == y.width() && x.height() == y.height()
        && std::memcmp(x.pixels(), y.pixels(), size_t(x.width()) * size_t(x.height()) * 4) == 0;
}

// Delegate calls land in the same log as item blocks, so their order and absence can be checked
// together.
class RecordingDelegate : public PXAlertViewDelegate {
public:
    explicit RecordingDelegate(std::shared_ptr<Log> log)
        : m_log(std::move(log)) { }
    void pxAlertViewClickedButtonAtIndex(PXAlertView&, int index) override {
        m_log->push_back("delegate " + std::to_string(index));
    }

private:
    std::shared_ptr<Log> m_log;
};

} // namespace

class ZEPAAlertViewTests : public UiTest {
protected:
    // show() only queues work, so idle runs it; then the background and pop animations are run out
    // in that order, so frames and snapshots see the final state.
    void showFully(PXAlertView& alert) {
        alert.show();
        idle();
        advance(PXAlertViewController::kBackgroundDuration);
        advance(PXAlertViewController::kPopDuration);
    }
};

TEST_F(ZEPAAlertViewTests, StylesButtonsLabelsAndPanel) {
    auto log = std::make_shared<Log>();
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "全中国有两亿人安装了“佩希沃贝”，你还不安装吗？", std::nullopt, item("不装", log),
        {item("我也要装！", log), item("第三个", log)});
    EXPECT_EQ(alert->buttons().size(), 2u); // only the first other item is kept
    alert->layoutIfNeeded();

    auto cancel = alert->cancelButton(), other = alert->otherButton();
    EXPECT_TRUE(sameBitmap(cancel->backgroundImageForState(UIControlStateNormal),
        PlaceholderImages::imageNamed("btn_alertview_cancel_a.png")));
    EXPECT_TRUE(sameBitmap(other->backgroundImageForState(UIControlStateHighlighted),
        PlaceholderImages::imageNamed("btn_alertview_confirm_b.png")));
    // The cap is half the image width, truncated, so the image stretches from its middle: a
    // 31-point image gives a cap of 15.
    EXPECT_EQ(other->backgroundImageForState(UIControlStateNormal)->leftCapWidth(),
        int(other->backgroundImageForState(UIControlStateNormal)->size().width / 2));
    EXPECT_EQ(*cancel->titleColorForState(UIControlStateHighlighted), *UIColor::colorWithRGB255(178, 113, 0));
    EXPECT_EQ(*other->titleColorForState(UIControlStateNormal), *UIColor::colorWithRGB255(208, 108, 0));
    EXPECT_EQ(*other->titleColorForState(UIControlStateHighlighted), *UIColor::colorWithRGB255(176, 95, 0));
    EXPECT_TRUE(other->titleLabel()->font()->isBold());
    EXPECT_EQ(other->titleLabel()->font()->pointSize(), 16);

    auto title = alert->titleLabel();
    EXPECT_TRUE(title->font()->isBold());
    EXPECT_EQ(title->font()->pointSize(), 16);
    EXPECT_EQ(*title->textColor(), *UIColor::colorWithRGB255(116, 104, 93));
    // The base layout measured in the styled font: two 16-point lines at most.
    EXPECT_LE(title->frame().size.height, std::ceil(2 * UIFont::boldSystemFontOfSize(16)->lineHeight()));

    // The background is found by tag; it must be the first subview, so it is drawn behind
    // everything else, and it must fill the panel.
    auto background = alert->containerView()->viewWithTag(ZEPAAlertView::kBackgroundTag);
    ASSERT_TRUE(background);
    EXPECT_EQ(alert->containerView()->subviews().front(), background);
    EXPECT_EQ(background->frame(), alert->containerView()->bounds());
}

TEST_F(ZEPAAlertViewTests, OneButtonAlertUsesTheConfirmLookFullWidth) {
    auto log = std::make_shared<Log>();
    // With an empty delegate and only one button title, that title becomes the other button and no
    // cancel button exists.
    auto alert = ZEPAAlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles<ZEPAAlertView>(
        std::nullopt, "网络不可用，请检查网络设置", std::weak_ptr<PXAlertViewDelegate>(), "确定");
    alert->layoutIfNeeded();
    auto only = alert->otherButton();
    EXPECT_EQ(alert->cancelButton(), nullptr);
    EXPECT_EQ(only->frame().size.width, 258);
    EXPECT_TRUE(sameBitmap(only->backgroundImageForState(UIControlStateNormal),
        PlaceholderImages::imageNamed("btn_alertview_confirm_a.png")));
    EXPECT_EQ(alert->messageLabel()->textAlignment(), UITextAlignment::Left);
}

// Alerts pictured on both screens.
class ZEPAAlertViewScreenTests : public ZEPAAlertViewTests, public ::testing::WithParamInterface<double> {
protected:
    // SetUp reads this before it creates the window, so every test in the suite runs on the
    // parameter's screen height.
    double screenHeight() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, ZEPAAlertViewScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(ZEPAAlertViewScreenTests, ProgressStylePutsOneBarUnderTheTexts) {
    auto log = std::make_shared<Log>();
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "正在上传", "请稍候", item("取消", log));
    alert->setStyle(1);
    alert->setStyle(1); // a second call leaves one bar
    alert->setProgress(0.25f);
    showFully(*alert);
    alert->setProgress(0.5f);

    // Counts the container's progress views by type, so a second bar added by the repeated
    // setStyle call would show here.
    int bars = 0;
    for (const auto& view : alert->containerView()->subviews())
        bars += std::dynamic_pointer_cast<UIProgressView>(view) != nullptr;
    EXPECT_EQ(bars, 1);
    auto bar = alert->progressView();
    EXPECT_EQ(alert->appendView(), bar);
    EXPECT_EQ(bar->frame().size.width, 258);
    EXPECT_EQ(bar->frame().origin.x, 10);
    // The bar sits 20 points under the message and the other button 20 points under the bar.
    EXPECT_EQ(bar->frame().origin.y, CGRectGetMaxY(alert->messageLabel()->frame()) + 20);
    EXPECT_EQ(alert->otherButton()->frame().origin.y, CGRectGetMaxY(bar->frame()) + 20);
    EXPECT_EQ(bar->progressRect().size.width, 129); // half the bar
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("styled_alert_progress.png")));
}

// Without the progress style, setProgress keeps the value but builds no bar and no appended view.
TEST_F(ZEPAAlertViewTests, ProgressOnAPlainAlertOnlyStoresTheValue) {
    auto log = std::make_shared<Log>();
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "提示", std::nullopt, item("OK", log));
    alert->setProgress(0.5f);
    alert->layoutIfNeeded();
    EXPECT_EQ(alert->progress(), 0.5f);
    EXPECT_EQ(alert->progressView(), nullptr);
    EXPECT_EQ(alert->appendView(), nullptr);
}

TEST_F(ZEPAAlertViewTests, OwnBackgroundOfASubclassIsReplacedOnTheNextPass) {
    auto log = std::make_shared<Log>();
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "提示", std::nullopt, item("OK", log));
    alert->layoutIfNeeded();
    // The own view takes the background tag and the front slot; the next layout pass must detach
    // it and leave exactly one tagged view.
    alert->removeImageView();
    auto own = UIView::create(CGRectMake(0, 0, 10, 10));
    own->setTag(ZEPAAlertView::kBackgroundTag);
    alert->containerView()->insertSubview(own, 0);
    alert->setNeedsLayout();
    alert->layoutIfNeeded();
    EXPECT_EQ(own->superview(), nullptr);
    int backgrounds = 0;
    for (const auto& view : alert->containerView()->subviews())
        backgrounds += view->tag() == ZEPAAlertView::kBackgroundTag;
    EXPECT_EQ(backgrounds, 1);
}

TEST_P(ZEPAAlertViewScreenTests, SnapshotOfAStyledAlert) {
    auto log = std::make_shared<Log>();
    auto alert = ZEPAAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
        "效果最自然的自拍神器“凯诺相机”，千万女生都在用哦！", std::nullopt, item("取消", log),
        {item("我也要!", log)});
    showFully(*alert);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("styled_alert.png")));
}

// The popup suites reuse showFully and, for the screen suite, the screen-height parameter.
class TrickPopupViewTests : public ZEPAAlertViewTests { };

class TrickPopupViewScreenTests : public ZEPAAlertViewScreenTests { };

INSTANTIATE_TEST_SUITE_P(BothScreens, TrickPopupViewScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(TrickPopupViewScreenTests, CloseButtonOverhangsAndClosesWithoutCallbacks) {
    auto log = std::make_shared<Log>();
    auto delegate = std::make_shared<RecordingDelegate>(log);
    auto popup = TrickPopupView::initWithTitleMessageCancelButtonItemOtherButtonItems<TrickPopupView>(
        "小提示", "长按表情可以保存到相册", item("知道了", log));
    popup->setDelegate(delegate);
    showFully(*popup);
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("trick_popup.png")));
    auto close = popup->closeButton();
    ASSERT_TRUE(close);
    const CGRect panel = popup->containerView()->bounds();
    const CGRect frame = close->frame();
    // Half the button plus 5 points lies inside the panel: for a 278-point panel and a 30-point
    // button, x = 278 - 15 - 5 = 258.
    EXPECT_EQ(frame.origin.x, panel.size.width - frame.size.width / 2 - 5);
    EXPECT_EQ(frame.origin.y, 0);
    // A further layout pass must reuse the existing button rather than add another.
    popup->setNeedsLayout();
    popup->layoutIfNeeded();
    EXPECT_EQ(popup->closeButton(), close); // one close button, however many passes

    // The title takes no touch.
    tap(*popup->titleLabel());
    // The alert window still exists afterwards, so the tap on the title did not close the popup.
    idle();
    EXPECT_NE(popup->alertWindow(), nullptr);

    // The part of the close button outside the panel closes the popup.
    const CGPoint overhang = popup->containerView()->convertPointToView(
        CGPointMake(CGRectGetMaxX(panel) + frame.size.width / 2 - 8, frame.size.height / 2), nullptr);
    EXPECT_GT(overhang.x, CGRectGetMaxX(popup->containerView()->frame()));
    UIApplication::sharedApplication().tap(overhang);
    idle();
    // Closing animates, so the window is gone only after the close duration has run.
    advance(PXAlertView::kCloseDuration);
    EXPECT_EQ(popup->alertWindow(), nullptr);
    EXPECT_TRUE(log->empty()); // no item block, no delegate
}

// No delegate is set here, so the tap must log exactly the item's block.
TEST_F(TrickPopupViewTests, ItemButtonsStillWork) {
    auto log = std::make_shared<Log>();
    auto popup = TrickPopupView::initWithTitleMessageCancelButtonItemOtherButtonItems<TrickPopupView>(
        "小提示", std::nullopt, item("知道了", log));
    showFully(*popup);
    tap(*popup->otherButton());
    EXPECT_EQ(*log, (Log {"block 知道了"}));
}
