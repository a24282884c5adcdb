/*
 * Tests SharePreviewPager, which builds a horizontally paged comic preview with left and right
 * arrows inside a parent view. It reports the current page, shows an arrow only where there is an
 * item to step to, steps one item per arrow, and reports each settled page through a callback.
 * PopupStandIn plays a share popup's part: it supplies the item count and cells, and hands the
 * scroll callbacks on to the pager. A manual clock and the main run loop are driven by hand so
 * that stepping animations finish within a test.
 */
#include "creation/SharePreviewPager.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// Width and height of the preview's frame; scrollTo and the page cases are in multiples of it.
constexpr double kPage = 240;

/// Stands where a share popup stands: the preview's data source and delegate, handing the
/// scroll callbacks on to the pager.
class PopupStandIn final : public UICollectionViewDataSource, public UICollectionViewDelegate {
public:
    // Read on each reload, so build sets count before reloadData.
    int collectionViewNumberOfItemsInSection(UICollectionView&, int) override { return count; }
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& view, const NSIndexPath& path) override {
        return view.dequeueReusableCellWithReuseIdentifier("Cell", path);
    }
    // Both end callbacks reach didEndScroll, so a step ends the same way whether it stopped by
    // decelerating or by an animation.
    void scrollViewDidScroll(UIScrollView& view) override { pager->didScroll(view); }
    void scrollViewDidEndDecelerating(UIScrollView& view) override { pager->didEndScroll(view); }
    void scrollViewDidEndScrollingAnimation(UIScrollView& view) override { pager->didEndScroll(view); }

    // Points at the fixture's pager once build has run; until then it is null.
    SharePreviewPager* pager {nullptr};
    int count {0};
};

class SharePreviewPagerTests : public ::testing::Test {
protected:
    // The run loop is drained and the app reset first, so nothing left by an earlier test reaches
    // the new 568-point-high key window.
    void SetUp() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
        UIScreen::setMainScreenHeight(568);
        m_window = UIWindow::create(UIScreen::mainScreen().bounds());
        m_window->makeKeyAndVisible();
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        UIApplication::sharedApplication().resetForTesting();
    }

    /// A popup-sized parent in the window with the preview of `count` items, its arrows
    /// stepping as the popups' do.
    void build(int count) {
        // build runs again for each case in a loop, so the earlier parent is taken out and only
        // one preview stays in the window.
        if (m_parent) m_parent->removeFromSuperview();
        m_parent = UIView::create(CGRectMake(0, 0, 300, 400));
        m_window->addSubview(m_parent);
        m_popup->pager = &m_pager;
        m_popup->count = count;
        // The arrows step through the pager's own showPrevious and showNext, as the popups wire
        // them.
        m_pager.build(
            *m_parent, CGRectMake(30, 30, kPage, kPage), [this] { m_pager.showPrevious(); },
            [this] { m_pager.showNext(); });
        m_pager.setItemCount([this] { return m_popup->count; });
        m_pager.setPageSettled([this](int page) { m_settled.push_back(page); });
        auto& preview = *m_pager.collectionView();
        preview.registerCellFactory("Cell", [] { return std::make_shared<UICollectionViewCell>(); });
        preview.setDataSource(m_popup);
        preview.setDelegate(m_popup);
        // Reload and lay out before updateArrows, so the arrows match the count at page 0.
        preview.reloadData();
        preview.layoutIfNeeded();
        m_pager.updateArrows();
    }
    void scrollTo(double pages) { m_pager.collectionView()->setContentOffset(CGPointMake(pages * kPage, 0)); }
    /// Lets a step's scrolling come to rest.
    void settle() {
        m_clock->advance(1);
        RunLoop::main().runUntilIdle();
    }
    void tap(const UIButton& arrow) {
        UIApplication::sharedApplication().tapView(arrow);
        settle();
    }
    bool leftShown() const { return !m_pager.leftButton()->isHidden(); }
    bool rightShown() const { return !m_pager.rightButton()->isHidden(); }

    ScopedManualClock m_clock;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIView> m_parent;
    std::shared_ptr<PopupStandIn> m_popup = std::make_shared<PopupStandIn>();
    SharePreviewPager m_pager;
    std::vector<int> m_settled;
};

} // namespace

TEST_F(SharePreviewPagerTests, HalfAPageCountsAsTheLaterPage) {
    build(3);
    const struct {
        double pages;
        int page;
    } cases[] = {{0, 0}, {0.49, 0}, {0.5, 1}, {1.2, 1}, {1.5, 2}, {2, 2}, {-0.4, 0}};
    for (const auto& c : cases) {
        scrollTo(c.pages);
        EXPECT_EQ(m_pager.page(), c.page) << c.pages;
    }
}

// Before build there is no preview: page 0, no visible item (-1), steps and scrolls do nothing,
// scroll callbacks from another view return false, and nothing settles.
TEST_F(SharePreviewPagerTests, APagerNotBuiltHasNoPageAndStepsNowhere) {
    EXPECT_EQ(m_pager.page(), 0);
    EXPECT_EQ(m_pager.firstVisibleItem(), -1);
    m_pager.updateArrows();
    m_pager.showNext();
    m_pager.showPrevious();
    m_pager.scrollTo(1, false);
    UIScrollView other(CGRectMake(0, 0, 10, 10));
    EXPECT_FALSE(m_pager.didScroll(other));
    EXPECT_FALSE(m_pager.didEndScroll(other));
    EXPECT_TRUE(m_settled.empty());
}

// The left arrow shows from page 1 on, and the right one up to the next-to-last page. With 3
// items, 1.49 is still page 1, so both show, while 1.5 is page 2, the last, so only the left one
// does.
TEST_F(SharePreviewPagerTests, ArrowsShowOnlyWhereThereIsAnItemToStepTo) {
    const struct {
        int count;
        double pages;
        bool left, right;
    } cases[] = {
        {0, 0, false, false},
        {1, 0, false, false},
        {3, 0, false, true},
        {3, 0.5, true, true},
        {3, 1, true, true},
        {3, 1.49, true, true},
        {3, 1.5, true, false},
        {3, 2, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items at page " << c.pages);
        build(c.count);
        scrollTo(c.pages);
        EXPECT_EQ(leftShown(), c.left);
        EXPECT_EQ(rightShown(), c.right);
    }
}

// A step past either end leaves the page, the arrows and the settled list as they were.
TEST_F(SharePreviewPagerTests, ArrowsStepOneItemAndStopAtTheEnds) {
    build(3);
    const auto right = [&] { tap(*m_pager.rightButton()); };
    const auto left = [&] { tap(*m_pager.leftButton()); };
    const auto pastTheLast = [&] {
        m_pager.showNext();
        settle();
    };
    const auto beforeTheFirst = [&] {
        m_pager.showPrevious();
        settle();
    };
    const struct {
        std::function<void()> step;
        int page;
        bool left, right;
    } steps[] = {
        {right, 1, true, true},
        {right, 2, true, false},
        {pastTheLast, 2, true, false},
        {left, 1, true, true},
        {left, 0, false, true},
        {beforeTheFirst, 0, false, true},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].step();
        EXPECT_EQ(m_pager.page(), steps[i].page);
        EXPECT_EQ(m_pager.firstVisibleItem(), steps[i].page);
        EXPECT_EQ(leftShown(), steps[i].left);
        EXPECT_EQ(rightShown(), steps[i].right);
    }
    // Each step that moved told where it came to rest, once.
    EXPECT_EQ(m_settled, (std::vector<int> {1, 2, 1, 0}));
}

// With no items or one, neither step moves, nothing settles, and the first visible item is -1 only
// when there are no items.
TEST_F(SharePreviewPagerTests, WithNoneOrOneItemTheStepsGoNowhere) {
    for (int count : {0, 1}) {
        SCOPED_TRACE(count);
        build(count);
        m_pager.showNext();
        m_pager.showPrevious();
        settle();
        EXPECT_EQ(m_pager.page(), 0);
        EXPECT_EQ(m_pager.firstVisibleItem(), count == 0 ? -1 : 0);
        EXPECT_TRUE(m_settled.empty());
    }
}
