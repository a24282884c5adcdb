/*
 * Checks UIAlertView and UIActionSheet button numbering and what their delegates hear. A tap on an
 * alert button reports the click, then will-dismiss and did-dismiss, hides the alert and makes the
 * earlier window key again. Closing by code reports only the two dismiss calls. Listener writes
 * each delegate call as text, so a whole sequence can be compared at once.
 */
#include "kit/uikit/UIActionSheet.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/tests/KitTestSupport.h"

namespace {

// Implements both delegate interfaces, so one listener serves the alert and the sheet in one test;
// entries keep arrival order.
struct Listener : UIAlertViewDelegate, UIActionSheetDelegate {
    std::vector<std::string> heard;
    void alertViewClickedButtonAtIndex(UIAlertView&, int i) override {
        heard.push_back("clicked " + std::to_string(i));
    }
    void alertViewWillDismissWithButtonIndex(UIAlertView&, int i) override {
        heard.push_back("will " + std::to_string(i));
    }
    void alertViewDidDismissWithButtonIndex(UIAlertView&, int i) override {
        heard.push_back("did " + std::to_string(i));
    }
    void actionSheetClickedButtonAtIndex(UIActionSheet&, int i) override {
        heard.push_back("sheet clicked " + std::to_string(i));
    }
    void actionSheetDidDismissWithButtonIndex(UIActionSheet&, int i) override {
        heard.push_back("sheet did " + std::to_string(i));
    }
};

class UIAlertViewTests : public KitTest { };

} // namespace

TEST_F(UIAlertViewTests, ATapTellsTheButtonThenClosesAndGivesTheKeyWindowBack) {
    auto main = makeKeyWindow();
    auto listener = std::make_shared<Listener>();
    auto alert = UIAlertView::create("提示", "网络不可用", listener, "确定", {"重试"});
    EXPECT_EQ(alert->numberOfButtons(), 2);
    // A given cancel title takes index 0, and the other titles follow from 1.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "重试");
    alert->show();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_FALSE(main->isKeyWindow());

    UIApplication::sharedApplication().tapView(*alert->buttonAtIndex(1));
    // The did-dismiss call waits for the close animation, so time is moved past kCloseDuration.
    advance(UIAlertView::kCloseDuration + 0.1);
    EXPECT_EQ(listener->heard, (std::vector<std::string> {"clicked 1", "will 1", "did 1"}));
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(main->isKeyWindow());
    // Closed alerts ignore further closes.
    alert->dismissWithClickedButtonIndex(0, false);
    EXPECT_EQ(listener->heard.size(), 3u);
}

TEST_F(UIAlertViewTests, ClosingByCodeTellsOnlyOfTheClose) {
    makeKeyWindow();
    auto listener = std::make_shared<Listener>();
    auto alert = UIAlertView::create("t", "", listener, std::nullopt, {"a", "b"});
    // Without a cancel title the index is -1, and "a" and "b" take 0 and 1.
    EXPECT_EQ(alert->cancelButtonIndex(), -1);
    alert->show();
    alert->dismissWithClickedButtonIndex(1, false);
    EXPECT_EQ(listener->heard, (std::vector<std::string> {"will 1", "did 1"}));

    auto sheet = UIActionSheet::create("", listener, "取消", "删除", {"保存"});
    // The sheet numbers the destructive title first, then the other titles, then cancel: 0, 1 and
    // 2 here.
    EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
    EXPECT_EQ(sheet->cancelButtonIndex(), 2);
    sheet->showInView(nullptr);
    sheet->tapButtonAtIndex(1);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(listener->heard.back(), "sheet did 1");
}
