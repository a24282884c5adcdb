/*
 * Tests text measurement through UIStringDrawing, a label shrinking its font to fit, an image view
 * stepping through animation frames, and TextLayout drawing at different scales. Each test builds
 * its object directly, changes properties or moves the test clock with advance, then checks the
 * measured size, the effective font, the displayed frame or the drawn pixels.
 */
#include "KitTestSupport.h"

#include "kit/uikit/TextLayout.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

#include <algorithm>
#include <thread>

class UILabelTests : public KitTest { };

// Two glyphs at 16 points measure about 32 wide and one line high, rounded up. The long string
// cannot fit in 258 points, so it needs at least three lines. Capping the height at two lines with
// tail truncation yields exactly two whole lines.
TEST_F(UILabelTests, MeasuresWrappedTextInWholeLines) {
    auto font = UIFont::systemFontOfSize(16);
    const double line = font->lineHeight();
    EXPECT_GT(line, 16);
    const std::string one = "你好";
    const std::string many
        = "全中国有两亿人安装了这个应用，你还不安装吗？全中国有两亿人安装了这个应用，你还不安装吗？";
    const CGSize single = UIStringDrawing::sizeWithFont(one, *font);
    EXPECT_NEAR(single.width, 32, 2);
    EXPECT_NEAR(single.height, std::ceil(line), 1);

    const CGSize wrapped = UIStringDrawing::sizeWithFont(many, *font, CGSizeMake(258, 1000));
    EXPECT_LE(wrapped.width, 258);
    EXPECT_GE(wrapped.height, 3 * line - 1);
    const CGSize cut = UIStringDrawing::sizeWithFont(
        many, *font, CGSizeMake(258, 2 * line), UILineBreakMode::TailTruncation);
    EXPECT_NEAR(cut.height, std::ceil(2 * line), 1);
    // Empty text measures zero even when room is given.
    EXPECT_EQ(UIStringDrawing::sizeWithFont("", *font, CGSizeMake(258, 100)), CGSizeZero);
}

// At 20 points the eight glyphs overflow the 100-point width. Shrinking lands between the 10-point
// minimum and 12.5. Raising the minimum to 16 stops the shrink at 16, even though the text still
// does not fit.
TEST_F(UILabelTests, ShrinksTheFontToFitOneLineDownToTheMinimum) {
    auto label = UILabel::create(CGRectMake(0, 0, 100, 30));
    label->setFont(UIFont::systemFontOfSize(20));
    label->setText("一二三四五六七八");
    EXPECT_EQ(label->effectiveFont()->pointSize(), 20);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(10);
    EXPECT_LE(label->effectiveFont()->pointSize(), 12.5);
    EXPECT_GE(label->effectiveFont()->pointSize(), 10);
    label->setMinimumFontSize(16);
    EXPECT_EQ(label->effectiveFont()->pointSize(), 16);
}

// Four frames over 0.4 seconds give 0.1 seconds per frame, and each sample is a step, not an
// absolute time. The clock reaches 0.05 (frame 0), 0.15 (1), 0.25 (2), 0.35 (3), then 0.45 (frame
// 0 of the second pass) and 0.75 (3). The last 0.1 step passes 0.8, ending both passes, so the
// view falls back to the image it was created with.
TEST_F(UILabelTests, ImageViewRunsAnimationImagesOnTheClock) {
    std::vector<std::shared_ptr<UIImage>> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back(
            UIImage::imageWithCGImage(CGImage::createWithPixels({0xFF000000u + uint32_t(i)}, 1, 1)));
    auto view = UIImageView::createWithImage(frames[0]);
    view->setAnimationImages(frames);
    view->setAnimationDuration(0.4);
    view->setAnimationRepeatCount(2);
    view->startAnimating();
    const struct {
        double at;
        size_t frame;
    } samples[] = {{0.05, 0}, {0.1, 1}, {0.1, 2}, {0.1, 3}, {0.1, 0}, {0.3, 3}};
    for (const auto& sample : samples) {
        advance(sample.at);
        EXPECT_EQ(view->displayedImage(), frames[sample.frame]);
    }
    EXPECT_TRUE(view->isAnimating());
    advance(0.1); // two passes done
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->displayedImage(), frames[0]);
}

// Draws at scale 1, then 2, then 1 again on this thread, and at 2 on a new thread. Repeating scale
// 1 must give identical pixels. The scale-2 draw made after a scale-1 draw must match the thread
// that has never drawn. The count check ensures the image is not entirely packARGB(255, 0, 0, 0),
// so a blank result cannot pass the equality checks.
TEST_F(UILabelTests, KeptTextLayoutsDrawAsFreshOnesAfterTheScaleChanges) {
    // The drawing thread keeps its layouts; a fresh thread has none, so it draws from scratch.
    const auto drawAt = [](double scale) {
        auto context = CGContext::createImageContext(CGSizeMake(120, 40), true, scale);
        TextLayout::Options options;
        options.width = 120;
        options.alignment = UITextAlignment::Center;
        cairo_set_source_rgb(context->cairo(), 1, 1, 1);
        TextLayout::draw(context->cairo(), "表情相机 ZEPA", *UIFont::boldSystemFontOfSize(17),
            CGRectMake(0, 8, 120, 24), options);
        context->commit();
        auto image = context->createImage();
        return std::vector<uint32_t>(image->pixels(), image->pixels() + image->width() * image->height());
    };
    const auto atOne = drawAt(1);
    const auto atTwo = drawAt(2);
    EXPECT_EQ(drawAt(1), atOne);
    std::vector<uint32_t> freshTwo;
    // join returns before freshTwo is read, so the by-reference capture is only used while the
    // thread is alive.
    std::thread([&] { freshTwo = drawAt(2); }).join();
    EXPECT_EQ(atTwo, freshTwo);
    EXPECT_NE(std::count(atTwo.begin(), atTwo.end(), packARGB(255, 0, 0, 0)), ptrdiff_t(atTwo.size()));
}
