/*
 * Tests the welcome pages laid over the navigation's top view. It checks the rule that turns an
 * offset into a page, and that the start action fades out and tells the delegate once. It also
 * checks the captions drawn in two page-three overlays, and that each page and its seven animated
 * overlays match reference pictures. layOver builds a fresh controller on each call, so one test
 * can hold two sets of pages at once.
 */
#include "kit/render/Snapshot.h"
#include "kit/uikit/UIImageView.h"
#include "services/WelcomeViewController.h"
#include "services/tests/ServicesTestSupport.h"
#include "tests/support/SnapshotReference.h"

#include <algorithm>

namespace {

// Counts end notifications so a test can tell one call from none or two.
struct Ends : WelcomeViewControllerDelegate {
    int calls {0};
    void welcomeViewControllerDidEndAnimate(WelcomeViewController&) override { ++calls; }
};

class WelcomeViewControllerTests : public ServicesScreenTest {
protected:
    // Sizes the pages to the root view's bounds and adds them as a subview, then forces layout so
    // frames are settled before any offset is set or any capture is taken.
    std::shared_ptr<WelcomeViewController> layOver() {
        auto pages = WelcomeViewController::initWithNibName("WelcomeViewController");
        auto root = m_navigation->topViewController();
        pages->view()->setFrame(root->view()->bounds());
        root->view()->addSubview(pages->view());
        m_window->layoutIfNeeded();
        return pages;
    }
};

TEST_F(WelcomeViewControllerTests, PageFollowsTheHalfScrolledPageAndStaysInRange) {
    const double w = 320;
    const struct {
        double x;
        int page;
    } cases[] = {{0, 0}, {w / 2 - 1, 0}, {w / 2, 1}, {3 * w / 2 - 1, 1}, {4 * w, 4}, {-w, 0}, {9 * w, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(WelcomeViewController::pageForOffset(c.x, w), c.page) << c.x;
    // A zero page width does not divide; it yields page 0.
    EXPECT_EQ(WelcomeViewController::pageForOffset(100, 0), 0);

    auto pages = layOver();
    // Setting the offset alone, with no drag, moves the page control: 640 / 320 gives page 2.
    pages->welcomeScrollView()->setContentOffset(CGPointMake(2 * w, 0));
    EXPECT_EQ(pages->pageControl()->currentPage(), 2);
}

TEST_F(WelcomeViewControllerTests, StartFadesTheLastPageThenTellsTheDelegateOnce) {
    auto pages = layOver();
    auto ends = std::make_shared<Ends>();
    pages->setDelegate(ends);
    pages->actionStart();
    // Start hides the page control and blocks touches at once, before any time passes.
    EXPECT_TRUE(pages->pageControl()->isHidden());
    EXPECT_FALSE(pages->view()->isUserInteractionEnabled());
    // At 0.7 s the fade has not ended. By 0.8 s the delegate has been told exactly once and the
    // last page (index 4) is fully transparent.
    advance(0.7);
    EXPECT_EQ(ends->calls, 0);
    advance(0.1);
    EXPECT_EQ(ends->calls, 1);
    EXPECT_EQ(pages->pageImageView(4)->alpha(), 0);
    pages->actionStart(); // a second start cannot end the pages twice
    advance(1);
    EXPECT_EQ(ends->calls, 1);

    // Without a delegate the animation still runs and the pages stay, refusing touches.
    auto alone = layOver();
    alone->actionStart();
    advance(1);
    EXPECT_TRUE(alone->view()->superview());
    EXPECT_FALSE(alone->view()->isUserInteractionEnabled());
}

TEST_F(WelcomeViewControllerTests, ThePageThreeCaptionsShowWholeOnTheirLabels) {
    auto pages = layOver();
    ASSERT_EQ(pages->overlays().size(), 7u);
    // The first and third faces of page 3 carry a caption on a white label under the face: a
    // run of white across the label's middle, clear of the face and of the picture's edge.
    for (size_t which : {1u, 3u}) {
        // Only the first animation frame of each checked overlay is inspected.
        const auto& frames = pages->overlays()[which]->animationImages();
        ASSERT_FALSE(frames.empty()) << which;
        const auto& pixels = *frames.front()->cgImage();
        int longestWhiteRun = 0, lowestInk = 0;
        for (int y = 0; y < pixels.height(); ++y) {
            int run = 0;
            for (int x = 0; x < pixels.width(); ++x) {
                const uint32_t p = pixels.pixelAt(x, y);
                // A pixel extends the run only if all its colour bits are set and it is fully
                // opaque; any other pixel resets the run to 0. On a 160-pixel-wide frame, the run
                // must exceed 20.
                run = (p & 0xffffffu) == 0xffffffu && alphaOf(p) == 255 ? run + 1 : 0;
                longestWhiteRun = std::max(longestWhiteRun, run);
                // lowestInk ends as the last row holding any non-transparent pixel. Requiring it
                // above the bottom two rows shows the label is not cut off by the picture's edge.
                if (alphaOf(p) > 0) lowestInk = y;
            }
        }
        EXPECT_GT(longestWhiteRun, pixels.width() / 8) << which;
        EXPECT_LT(lowestInk, pixels.height() - 2) << which;
    }
}

TEST_F(WelcomeViewControllerTests, PagesAndAnimatedOverlaysSnapshot) {
    auto pages = layOver();
    ASSERT_EQ(pages->overlays().size(), 7u);
    for (const auto& overlay : pages->overlays()) {
        // Every overlay must already be animating, with more than one frame, straight after
        // layout.
        EXPECT_TRUE(overlay->isAnimating());
        EXPECT_GT(overlay->animationImages().size(), 1u);
    }
    for (int page = 0; page < WelcomeViewController::kPageCount; ++page) {
        EXPECT_TRUE(pages->pageImageView(page)->image()) << page;
        pages->welcomeScrollView()->setContentOffset(CGPointMake(320.0 * page, 0));
        advance(0.2);
        EXPECT_TRUE(screenMatchesReference("welcome_page_" + std::to_string(page + 1) + ".png"));
    }
}

} // namespace
