// The welcome pages of a first launch, as the program shows them on both phones.
#include "app/ZepaProgram.h"
#include "app/tests/AppTestFixture.h"
#include "kit/coregraphics/CGImage.h"
#include "kit/render/ViewRenderer.h"
#include "kit/render/WheelGestures.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScrollView.h"
#include "services/WelcomeViewController.h"
#include "tests/support/BothScreenHeights.h"

#include <gtest/gtest.h>

namespace {

class WelcomePages : public AppTestFixture {
protected:
    void SetUp() override {
        AppTestFixture::SetUp();
        launchProgram(UIScreen::mainScreen().bounds().size.height);
        advance(3);
        m_delegate = AppDelegate::shared();
        ASSERT_TRUE(m_delegate);
    }
    void TearDown() override {
        m_delegate.reset();
        AppTestFixture::TearDown();
    }

    std::shared_ptr<AppDelegate> m_delegate;
};

using WelcomeOnBothScreens = OnBothScreens<WelcomePages>;

TEST_P(WelcomeOnBothScreens, TheLastPagesCheckMarkStaysClearOfTheStartButton) {
    auto pages = home(*m_delegate)->welcomeViewController();
    ASSERT_TRUE(pages);
    // The wheel turns the pages to the last one.
    for (int page = 1; page < WelcomeViewController::kPageCount; ++page) {
        WheelGestures::wheel(CGPointMake(160, 200), -1);
        advance(1);
    }
    EXPECT_EQ(pages->pageControl()->currentPage(), WelcomeViewController::kPageCount - 1);

    // The check mark is white on the page's green: the rows just above 开始使用, across its
    // width, show only the page.
    const CGRect start = pages->startButton()->convertRectToView(pages->startButton()->bounds(), nullptr);
    auto picture = ViewRenderer::renderScreen(2);
    ASSERT_TRUE(picture);
    const auto& pixels = *picture->cgImage();
    constexpr int kClearPoints = 4;
    int white = 0;
    for (int y = int(2 * (start.origin.y - kClearPoints)); y < int(2 * start.origin.y) - 1; ++y)
        for (int x = int(2 * start.origin.x); x < int(2 * CGRectGetMaxX(start)); ++x) {
            const uint32_t p = pixels.pixelAt(x, y);
            if (redOf(p) > 220 && greenOf(p) > 220 && blueOf(p) > 220) ++white;
        }
    EXPECT_EQ(white, 0);
}

INSTANTIATE_ON_BOTH_SCREEN_HEIGHTS(WelcomeOnBothScreens);

} // namespace
