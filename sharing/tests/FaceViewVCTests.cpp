/*
 * Drives the face picker through its grid's static hit-test and bubble geometry, through touches
 * sent to the application, and through its face-list lookup, checking which key each point or
 * gesture lands on and which bracketed face name reaches the delegate. The fixture places the
 * panel's view at the bottom of the window with a recording delegate attached, and tests that want
 * raw key numbers put their own touch delegate on the key grid. The grid holds 88 keys, 7 columns
 * by 4 rows on each 320-point page, so the last of four pages has only 4 keys. advance moves test
 * time forward so that the bubble's fade and page animations can finish.
 */
#include "sharing/tests/ShareScreenTestSupport.h"

#include "kit/foundation/PropertyList.h"

#include <fstream>

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIPageControl.h"
#include "sharing/FaceViewVC.h"
#include "tests/support/BothScreenHeights.h"
#include "tests/support/SnapshotReference.h"

namespace {

// Records each face text the panel hands to its delegate, in order.
struct Faces : FaceViewVCDelegate {
    std::vector<std::string> chosen;
    void selectFace(const std::string& face) override { chosen.push_back(face); }
};

// Records each 1-based key number the grid reports when the finger lifts.
struct Keys : TouchScrollViewDelegate {
    std::vector<int> chosen;
    void selectIndex(int index) override { chosen.push_back(index); }
};

class FaceViewVCTests : public ShareScreenTest {
protected:
    // Puts the panel flush with the bottom of the screen, 320 wide and one panel high, and adds it
    // to the window so that touches sent to the application reach the grid.
    void SetUp() override {
        ShareScreenTest::SetUp();
        m_panel->setDelegate(m_faces);
        m_panel->view()->setFrame(
            CGRectMake(0, UIScreen::mainScreen().bounds().size.height - FaceViewVC::kPanelHeight, 320,
                FaceViewVC::kPanelHeight));
        m_window->addSubview(m_panel->view());
    }
    /// A point of the key grid's content, on screen.
    CGPoint onScreen(double x, double y) const {
        auto grid = m_panel->scrollView();
        // A null target view converts into window coordinates, which the application's touch calls
        // take, so the result follows the grid's current scroll offset.
        return grid->convertPointToView(CGPointMake(x, y), nullptr);
    }
    int keysOnPage(int page) const {
        int count = 0;
        for (const auto& view : m_panel->scrollView()->subviews())
            if (view->tag() > 28 * page && view->tag() <= 28 * (page + 1)) ++count;
        return count;
    }

    std::shared_ptr<FaceViewVC> m_panel = std::make_shared<FaceViewVC>();
    std::shared_ptr<Faces> m_faces = std::make_shared<Faces>();
};

} // namespace

TEST(TouchScrollViewTests, KeyHitTestReadsColumnsWithinTheirPage) {
    struct Case {
        double x;
        double y;
        std::optional<int> key; // 1 based
    };
    // Points are in content coordinates across all four pages: each page is 320 wide, keys start
    // at x 16 and are 43 apart, 7 to a row, and four rows fit the 180-high view. So x 16 + 320 is
    // the first key of page 2, number 29, and x 315 is column 7, the last key of the first row.
    const std::vector<Case> cases {
        {15, 1, std::nullopt}, // left margin
        {16, 0, std::nullopt}, // top edge
        {16, 1, 1},
        {16 + 320, 1, 29},
        {325, 1, std::nullopt}, // the next page's left margin is no key
        {315, 1, 7},
        {316, 1, std::nullopt}, // right margin: not the first key of the next row
        {319.9, 46, std::nullopt},
        {16, 179, 22},
        {16, 180, std::nullopt}, // below the view
        {960 + 16 + 3 * 43, 1, 88},
        {960 + 16 + 4 * 43, 1, std::nullopt}, // past the last key
        {960 + 16, 46, std::nullopt},
        {-1, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        // keyIndexAt is 0-based and returns nothing off every key, so the expectation adds 1
        // before comparing with the table's key numbers.
        auto index = TouchScrollView::keyIndexAt(CGPointMake(c.x, c.y), 180);
        EXPECT_EQ(index ? std::optional<int>(*index + 1) : std::nullopt, c.key) << c.x << "," << c.y;
    }
    // For a 0-based index the origin is page × 320 + column × 43.3 + 15 − 16 across and row × 45 −
    // 70 down; index 36 is page 1, row 1, column 1, which gives 362.3 and −25.
    EXPECT_EQ(TouchScrollView::bubbleOrigin(0), CGPointMake(-1, -70));
    EXPECT_EQ(TouchScrollView::bubbleOrigin(29).y, 0 * 45 - 70);
    EXPECT_DOUBLE_EQ(TouchScrollView::bubbleOrigin(36).x, 320 + 1 * 43.3 + 15 - 16);
    EXPECT_EQ(TouchScrollView::bubbleOrigin(36).y, 45 - 70);
}

TEST_F(FaceViewVCTests, FingerSlidingOverKeysMovesTheBubbleAndLiftingReportsTheLastKey) {
    auto keys = std::make_shared<Keys>();
    auto grid = m_panel->scrollView();
    grid->setTouchDelegate(keys);
    auto& app = UIApplication::sharedApplication();
    // The finger keeps to one column: sideways past the tap slop would turn the page.
    app.touchDown(onScreen(16 + 43 + 2, 0)); // above the keys
    EXPECT_FALSE(grid->isScrollEnabled()) << "any touch holds the grid still";
    EXPECT_FALSE(grid->bubble());
    advance(0.2); // a finger resting on the keys
    app.touchMove(onScreen(16 + 43 + 2, 46)); // key 9
    ASSERT_TRUE(grid->bubble());
    // preIndex is the 1-based key under the finger: x 61 is column 2 and y 46 is row 2, so 7 + 2 =
    // 9.
    EXPECT_EQ(grid->preIndex(), 9);
    const CGRect shown = grid->bubble()->frame();
    app.touchMove(onScreen(16 + 43 + 9, 60)); // still key 9
    // A move inside the same key leaves the bubble frame unchanged.
    EXPECT_EQ(grid->bubble()->frame(), shown);
    app.touchMove(onScreen(16 + 43, 46 + 45 * 0)); // key 9, left edge
    app.touchMove(onScreen(16 + 43 + 2, 46 + 45)); // key 16, a row down
    EXPECT_EQ(grid->preIndex(), 16);
    EXPECT_NE(grid->bubble()->frame(), shown);
    EXPECT_EQ(grid->bubble()->alpha(), 1);
    // Lifting reports only the last key the finger reached, not key 9 passed on the way, and
    // unlocks scrolling; the bubble then fades to alpha 0 within 0.2 s.
    app.touchUp(onScreen(16 + 43 + 2, 46 + 45));
    EXPECT_EQ(keys->chosen, std::vector<int> {16});
    EXPECT_TRUE(grid->isScrollEnabled());
    advance(0.2);
    EXPECT_EQ(grid->bubble()->alpha(), 0);
}

TEST_F(FaceViewVCTests, QuickSidewaysSweepTurnsThePageAndChoosesNothing) {
    auto keys = std::make_shared<Keys>();
    auto grid = m_panel->scrollView();
    grid->setTouchDelegate(keys);
    auto& app = UIApplication::sharedApplication();
    // A 50-point move to the left straight after touch-down already counts as a swipe; after the
    // lift and one second of animation the grid rests on page 1 at offset 320, and page 2 beyond
    // it has been laid out.
    app.touchDown(onScreen(250, 50));
    app.touchMove(onScreen(200, 50));
    EXPECT_TRUE(grid->isSwiping());
    app.touchMove(onScreen(60, 50));
    app.touchUp(onScreen(60, 50));
    advance(1);
    EXPECT_TRUE(keys->chosen.empty());
    EXPECT_EQ(grid->contentOffset().x, 320);
    EXPECT_EQ(m_panel->pageControl()->currentPage(), 1);
    EXPECT_TRUE(m_panel->isPageLoaded(2));
}

TEST_F(FaceViewVCTests, ASlowSidewaysDragFromAKeyTurnsThePageToo) {
    auto keys = std::make_shared<Keys>();
    auto grid = m_panel->scrollView();
    grid->setTouchDelegate(keys);
    auto& app = UIApplication::sharedApplication();
    // x 250 is column 6 and y 50 is row 2, which gives key 13.
    app.touchDown(onScreen(250, 50)); // key 13
    EXPECT_EQ(grid->preIndex(), 13);
    advance(0.6); // a mouse that starts moving late
    // A 4-point move stays within the tap slop even after a 0.6 s wait, while a 12-point sideways
    // move leaves it and starts a swipe.
    app.touchMove(onScreen(246, 52)); // within the tap slop: still the key
    EXPECT_FALSE(grid->isSwiping());
    app.touchMove(onScreen(238, 50));
    EXPECT_TRUE(grid->isSwiping());
    app.touchMove(onScreen(60, 50));
    app.touchUp(onScreen(60, 50));
    advance(1);
    EXPECT_TRUE(keys->chosen.empty());
    EXPECT_EQ(grid->contentOffset().x, 320);
    EXPECT_EQ(m_panel->pageControl()->currentPage(), 1);
}

TEST_F(FaceViewVCTests, KeyHandsTheFaceNameInBrackets) {
    // selectIndex takes the 1-based key number; 1 and 88 are the first and last faces, and each is
    // handed over wrapped in square brackets.
    m_panel->selectIndex(1);
    m_panel->selectIndex(88);
    ASSERT_EQ(m_faces->chosen.size(), 2u);
    EXPECT_EQ(m_faces->chosen[0], "[微笑]");
    EXPECT_EQ(m_faces->chosen[1], "[晚安]");
}

TEST_F(FaceViewVCTests, ShortOrOddFaceListsInsertNothingOrEmptyBrackets) {
    TempDir bundle;
    // The main bundle points at a temporary folder holding an 87-name list, so key 88 falls past
    // its end; the path is restored at the end of the test.
    NSBundle::setMainBundlePath(bundle.path());
    Value::Array names;
    for (int n = 1; n <= 87; ++n)
        names.emplace_back("face" + std::to_string(n));
    // Entries 5 and 6 become a number and a dictionary, and both come back as empty brackets
    // rather than as nothing.
    names[4] = Value(int64_t(5));
    names[5] = Value::dict();
    ASSERT_TRUE(PropertyList::writeFile(bundle / "SinaFace.plist", Value(names)));
    EXPECT_EQ(FaceViewVC::faceTextForIndex(1), "[face1]");
    EXPECT_EQ(FaceViewVC::faceTextForIndex(5), "[]");
    EXPECT_EQ(FaceViewVC::faceTextForIndex(6), "[]");
    EXPECT_EQ(FaceViewVC::faceTextForIndex(88), std::nullopt);
    // The list is read on every call: deleting it, or replacing it with text that is not a
    // property list, makes key 1 yield nothing.
    std::filesystem::remove(bundle / "SinaFace.plist");
    EXPECT_EQ(FaceViewVC::faceTextForIndex(1), std::nullopt);
    std::ofstream(bundle / "SinaFace.plist") << "not a list";
    EXPECT_EQ(FaceViewVC::faceTextForIndex(1), std::nullopt);
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
}

TEST_F(FaceViewVCTests, PagesAreLaidOutAsTheyComeNearAndTheLastHoldsFourKeys) {
    // At first only the first page and its neighbour are laid out; scrolling to offset 960, page
    // 3, loads page 2 next to it.
    EXPECT_TRUE(m_panel->isPageLoaded(0));
    EXPECT_TRUE(m_panel->isPageLoaded(1));
    EXPECT_FALSE(m_panel->isPageLoaded(2));
    // Four 320-wide pages side by side, one grid high.
    EXPECT_EQ(m_panel->scrollView()->contentSize(), CGSizeMake(1280, 180));
    m_panel->scrollView()->setContentOffset(CGPointMake(960, 0));
    EXPECT_EQ(m_panel->pageControl()->currentPage(), 3);
    EXPECT_TRUE(m_panel->isPageLoaded(2));
    EXPECT_EQ(keysOnPage(3), 4);
    EXPECT_EQ(keysOnPage(0), 28);

    // While a page-control jump animates, passing offsets do not move the control.
    m_panel->pageControl()->setCurrentPage(0);
    // changePage starts an animated scroll to the control's page and sets pageControlUsed, so
    // offsets passed during the scroll leave the control at 0 until the jump ends at offset 0.
    m_panel->changePage();
    EXPECT_TRUE(m_panel->pageControlUsed());
    advance(0.1);
    EXPECT_EQ(m_panel->pageControl()->currentPage(), 0);
    advance(1);
    EXPECT_EQ(m_panel->scrollView()->contentOffset().x, 0);
}

class FaceViewVCScreenTests : public FaceViewVCTests, public ::testing::WithParamInterface<double> {
protected:
    // Each instance runs at one of the two screen heights, which the fixture reads through this
    // override.
    double screenHeight() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(BothScreens, FaceViewVCScreenTests, bothScreenHeights(), screenHeightName);

TEST_P(FaceViewVCScreenTests, PickerSnapshotWithABubble) {
    auto& app = UIApplication::sharedApplication();
    m_window->setBackgroundColor(UIColor::whiteColor());
    // Touching down on key 11 (column 4, row 2) shows the bubble that the snapshot captures; the
    // lift then hands that face's bracketed name to the panel's delegate.
    app.touchDown(onScreen(16 + 3 * 43 + 5, 46 + 45));
    EXPECT_TRUE(screenMatchesReference(atScreenHeight("share_emoticon_picker.png")));
    app.touchUp(onScreen(16 + 3 * 43 + 5, 46 + 45));
    ASSERT_EQ(m_faces->chosen.size(), 1u);
    EXPECT_EQ(m_faces->chosen[0], "[白眼]");
}
