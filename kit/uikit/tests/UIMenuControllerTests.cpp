/*
 * Tests the shared UIMenuController: which items it offers, where its bar sits relative to the
 * target rect, and how a tap on an item or elsewhere dismisses it. The fixture gives the singleton
 * two items and adds a FlippingView whose canPerformAction decides which items pass. shownTitles
 * reads the button titles back out of the menu view. Tests make the view first responder, show the
 * menu, then tap through UIApplication and step the clock so animations finish.
 */
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIMenuController.h"
#include "kit/uikit/tests/KitTestSupport.h"

#include <string>
#include <vector>

namespace {

/// A view that can flip and, when asked to, copy.
class FlippingView : public UIView {
public:
    using UIView::UIView;
    bool canBecomeFirstResponder() const override { return true; }
    // "flip" is always allowed, and "copy" only while copies is set, so a test can change what the
    // next showing offers.
    bool canPerformAction(const std::string& action, const void*) const override {
        return action == "flip" || (action == "copy" && copies);
    }
    // Records every action in the order performed.
    void performAction(const std::string& action, const void*) override { performed.push_back(action); }
    std::vector<std::string> performed;
    bool copies {false};
};

class UIMenuControllerTests : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_window = makeKeyWindow();
        m_view = std::make_shared<FlippingView>(CGRectMake(20, 200, 280, 200));
        m_window->addSubview(m_view);
        m_menu.setMenuItems({{"左右翻转", "flip"}, {"拷贝", "copy"}});
    }
    // Returns an empty list when the menu has no view, as after it has faded out.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> titles;
        if (auto bar = m_menu.menuView())
            for (const auto& subview : bar->subviews())
                if (auto button = std::dynamic_pointer_cast<UIButton>(subview))
                    titles.push_back(button->titleForState(UIControlStateNormal));
        return titles;
    }

    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<FlippingView> m_view;
    // A reference to the process-wide singleton, so settings made here stay on that shared object
    // between tests.
    UIMenuController& m_menu = UIMenuController::sharedMenuController();
};

// With no first responder nothing can be performed, so showing is refused. Once the view responds,
// only flip passes. The target (100, 50, 80, 80) inside the view at (20, 200) spans window x 120
// to 200, centre 160, with top edge 250. The bar's bottom plus kArrowGap lands on that edge.
TEST_F(UIMenuControllerTests, ShowsOnlyWhatTheFirstResponderCanDoAndPerformsTheTappedItem) {
    m_menu.setTargetRect(CGRectMake(100, 50, 80, 80), m_view);
    m_menu.setMenuVisible(true, true);
    EXPECT_FALSE(m_menu.isMenuVisible()); // nobody to perform anything

    ASSERT_TRUE(m_view->becomeFirstResponder());
    m_menu.setMenuVisible(true, true);
    ASSERT_TRUE(m_menu.isMenuVisible());
    EXPECT_EQ(shownTitles(), (std::vector<std::string> {"左右翻转"}));
    // Centred above the target (window y 250), with room for the arrow.
    const CGRect frame = m_menu.menuFrame();
    EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 160, 1e-9);
    EXPECT_EQ(frame.origin.y + frame.size.height + UIMenuController::kArrowGap, 250);

    // Lets the appearance animation finish before tapping the first item.
    advance(0.2);
    UIApplication::sharedApplication().tap(CGPointMake(frame.origin.x + 10, frame.origin.y + 10));
    EXPECT_EQ(m_view->performed, (std::vector<std::string> {"flip"}));
    EXPECT_FALSE(m_menu.isMenuVisible());
    advance(0.2);
    // Once the fade ends the bar view is released.
    EXPECT_FALSE(m_menu.menuView());

    m_view->copies = true;
    m_menu.setMenuVisible(true);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> {"左右翻转", "拷贝"}));
}

// The target spans y 10 to 40 of a view at the window top. With no room above, the bar goes below
// its bottom: 40 plus the gap. Centred on x 20 the bar would leave the screen, so it is pushed
// right to at least 5.
TEST_F(UIMenuControllerTests, GoesBelowATargetAtTheTopAndATouchElsewhereHidesIt) {
    ASSERT_TRUE(m_view->becomeFirstResponder());
    auto top = std::make_shared<UIView>(CGRectMake(0, 0, 320, 60));
    m_window->addSubview(top);
    m_menu.setTargetRect(CGRectMake(0, 10, 40, 30), top);
    m_menu.setMenuVisible(true);
    EXPECT_EQ(m_menu.menuFrame().origin.y, 40 + UIMenuController::kArrowGap);
    EXPECT_GE(m_menu.menuFrame().origin.x, 5); // kept on screen

    // A tap outside the bar hides it and performs nothing.
    UIApplication::sharedApplication().tap(CGPointMake(160, 500));
    EXPECT_FALSE(m_menu.isMenuVisible());
    EXPECT_TRUE(m_view->performed.empty());
    advance(1); // the menu fades out
}

} // namespace
