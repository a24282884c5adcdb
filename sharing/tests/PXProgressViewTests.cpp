/*
 * Drives the progress panel inside the fixture window and checks five things: how wide the fill is
 * for given upload counts and progress, that showing twice adds only one panel and one cover, how
 * the title and button behave, that button taps reach the delegate, and when an animated close
 * finishes. Each test builds a new panel with skinned() and then calls showInView on m_window
 * before it reads any size or frame, because the layout is only checked after the panel is shown.
 */
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "sharing/PXProgressView.h"
#include "sharing/tests/ShareScreenTestSupport.h"

namespace {

// Counts the button presses it receives, so a test can check that one tap reaches the delegate
// exactly once.
struct Presses : PXProgressViewDelegate {
    int count {0};
    void buttonPressedForProgressView(PXProgressView&) override { ++count; }
};

class PXProgressViewTests : public ShareScreenTest {
protected:
    // Builds a bar-style panel with every image set and the gray cover turned on, but does not
    // show it; each test shows the panel itself. Passing nullopt as the title gives a panel whose
    // label starts hidden.
    std::shared_ptr<PXProgressView> skinned(std::optional<std::string> title) {
        auto panel = PXProgressView::initWithTitle(std::move(title), PXProgressView::kStyleBar);
        panel->setButtonImage(UIImage::imageNamed("pop_btn_a.png"), UIControlStateNormal);
        panel->setButtonImage(UIImage::imageNamed("pop_btn_b.png"), UIControlStateHighlighted);
        panel->setBackgroundImage(UIImage::imageNamed("pop_bg.png"));
        panel->setProgressImage(UIImage::imageNamed("pop_drag_bg.png"));
        panel->setTrackImage(UIImage::imageNamed("pop_drag.png"));
        panel->setDisplayGrayView(true);
        return panel;
    }
};

} // namespace

TEST_F(PXProgressViewTests, FillAddsUpEveryImageOfTheUpload) {
    auto panel = skinned("图片正在上传中...");
    panel->showInView(*m_window);
    const double width = panel->progressViewSize().width;
    ASSERT_GT(width, 0);
    EXPECT_TRUE(panel->fillContainer()->isHidden()) << "no fill before any progress";
    // Every case agrees with a fraction of (uploaded + progress) / count. For example, {3, 1, 0.5}
    // gives 1.5 / 3 = 0.5, {2, 1, 1.0} gives 2 / 2 = 1.0, and the count 0 case works out as 0.5 /
    // 1.
    struct Case {
        int count;
        int uploaded;
        float progress;
        double fraction;
    };
    // An upload count of 0 reads as one image rather than dividing by zero.
    for (const auto& c :
        std::vector<Case> {{3, 1, 0.5f, 0.5}, {1, 0, 0.25f, 0.25}, {2, 1, 1.0f, 1.0}, {0, 0, 0.5f, 0.5}}) {
        panel->setUploadCount(c.count);
        panel->setUploadedCount(c.uploaded);
        panel->setProgress(c.progress);
        // The count streamed after the check tells which case failed.
        EXPECT_DOUBLE_EQ(panel->fillContainer()->frame().size.width, width * c.fraction) << c.count;
        EXPECT_FALSE(panel->fillContainer()->isHidden());
    }
    // The fill is centred on the panel whatever its width.
    EXPECT_DOUBLE_EQ(panel->fillContainer()->frame().origin.x, panel->bounds().size.width / 2 - width / 2);
}

TEST_F(PXProgressViewTests, ShowingTwiceLeavesOnePanelAndOneCoverAboveTheCentre) {
    auto panel = skinned("上传");
    // The subviews are counted before showing so the check sees only what the panel adds: itself
    // and its gray cover, which is two views even after a second showInView.
    const size_t before = m_window->subviews().size();
    panel->showInView(*m_window);
    panel->showInView(*m_window);
    EXPECT_EQ(m_window->subviews().size(), before + 2);
    // The panel is expected to sit kLiftAboveCentre points above the window centre, which this
    // check takes to be (160, 284).
    EXPECT_EQ(panel->center(), CGPointMake(160, 284 - PXProgressView::kLiftAboveCentre));
    ASSERT_TRUE(panel->grayView());
    EXPECT_EQ(panel->grayView()->frame(), m_window->bounds());
    // Closing takes both the panel and its cover out of the window again.
    panel->close();
    EXPECT_EQ(m_window->subviews().size(), before);
    EXPECT_FALSE(panel->isShown());
}

TEST_F(PXProgressViewTests, MissingTitleHidesTheLabelAndAnEmptyOneShows) {
    auto panel = skinned(std::nullopt);
    panel->showInView(*m_window);
    EXPECT_TRUE(panel->titleLabel()->isHidden());
    panel->setTitle(std::string());
    EXPECT_FALSE(panel->titleLabel()->isHidden());
    panel->setTitle("分享成功");
    EXPECT_EQ(panel->titleLabel()->text(), "分享成功");
    panel->setButtonTitle("取消");
    EXPECT_EQ(panel->middleButton()->titleForState(UIControlStateNormal), "取消");
}

TEST_F(PXProgressViewTests, ButtonGoesToTheDelegateAndHiddenPartsStayHiddenOnReshow) {
    auto panel = skinned("上传");
    auto presses = std::make_shared<Presses>();
    panel->setDelegate(presses);
    // The button is hidden before the panel is shown, to check that showing the panel does not
    // make the button visible again.
    panel->hideButton();
    panel->showInView(*m_window);
    EXPECT_TRUE(panel->middleButton()->isHidden());
    panel->showButton();
    tap(*panel->middleButton());
    EXPECT_EQ(presses->count, 1);
    EXPECT_TRUE(panel->isShown()) << "the delegate decides whether the panel closes";
}

TEST_F(PXProgressViewTests, AnimatedCloseRemovesThePanelWhenThePopEnds) {
    auto panel = skinned("上传");
    // The second argument makes the show animated; moving the clock on by kPopDuration lets that
    // pop-in finish before the close starts.
    panel->showInView(*m_window, true);
    advance(PXProgressView::kPopDuration);
    panel->closeAnimated(true);
    // An animated close leaves the panel shown until the pop-out ends. The extra 0.05 seconds
    // moves the clock past that end, after which both the panel and its gray cover are gone.
    EXPECT_TRUE(panel->isShown());
    advance(PXProgressView::kPopDuration + 0.05);
    EXPECT_FALSE(panel->isShown());
    EXPECT_FALSE(panel->grayView());
}
