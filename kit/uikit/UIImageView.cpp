/*
 * Shows one of three images, chosen each time it is asked: a running animation frame first, then
 * the highlighted image while highlighted, then the plain image. startAnimating records a start
 * time on the kit clock and adds a repeating layer animation so redraws keep coming. For a finite
 * repeat count it also schedules a main-queue timer that calls stopAnimating. The frame index is
 * derived from the elapsed time on each draw, and every setter that changes what is shown calls
 * setNeedsDisplay.
 */
#include "kit/uikit/UIImageView.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/ImageDrawing.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"

#include <cmath>

UIImageView::UIImageView(CGRect frame)
    : UIView(frame) {
    setUserInteractionEnabled(false);
}

UIImageView::UIImageView(std::shared_ptr<UIImage> image)
    : UIView(CGRect {})
    , m_image(std::move(image)) {
    setUserInteractionEnabled(false);
    if (m_image) setFrame(CGRect {{}, m_image->size()});
}

UIImageView::~UIImageView() {
    // Cancels a stop that is still waiting; the timer's callback also holds only a weak reference
    // to the view.
    if (m_stopTimer) m_stopTimer->cancel();
}

std::shared_ptr<UIImageView> UIImageView::create(CGRect frame) {
    return std::make_shared<UIImageView>(frame);
}

std::shared_ptr<UIImageView> UIImageView::createWithImage(std::shared_ptr<UIImage> image) {
    return std::make_shared<UIImageView>(std::move(image));
}

void UIImageView::setImage(std::shared_ptr<UIImage> image) {
    m_image = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlightedImage(std::shared_ptr<UIImage> image) {
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void UIImageView::setHighlighted(bool highlighted) {
    m_highlighted = highlighted;
    setNeedsDisplay();
}

void UIImageView::setAnimationImages(std::vector<std::shared_ptr<UIImage>> images) {
    m_animationImages = std::move(images);
    // Clearing the frames ends any run, since frame lookup needs at least one image.
    if (m_animationImages.empty()) stopAnimating();
    setNeedsDisplay();
}

double UIImageView::cycleDuration() const {
    // Without a set duration each frame gets 1/30 s: 15 images give a 0.5 s cycle.
    if (m_animationDuration > 0) return m_animationDuration;
    return double(m_animationImages.size()) / 30.0;
}

void UIImageView::startAnimating() {
    if (m_animationImages.empty()) return;
    // Restarting drops an earlier stop timer, so the old run's count cannot end the new run.
    if (m_stopTimer) m_stopTimer->cancel();
    m_animating = true;
    m_animationStart = Clock::current().now();
    // A spin of the shared animation counter keeps windows redrawing while frames change.
    auto ticker = CABasicAnimation::animationWithKeyPath("kit.imageAnimation");
    ticker->setDuration(cycleDuration());
    ticker->setRepeatCount(
        m_animationRepeatCount > 0 ? float(m_animationRepeatCount) : CAAnimation::kRepeatForever);
    layer()->addAnimation(ticker, "kit.imageAnimation");
    if (m_animationRepeatCount > 0) {
        // Captured weakly so the timer does not keep the view alive; a view already destroyed is
        // skipped.
        std::weak_ptr<UIImageView> weakSelf = sharedFrom(this);
        // The run lasts one cycle times the count: a 0.5 s cycle repeated 3 times stops after 1.5
        // s.
        m_stopTimer = DispatchQueue::main()->after(cycleDuration() * m_animationRepeatCount, [weakSelf] {
            if (auto self = weakSelf.lock()) self->stopAnimating();
        });
    }
    setNeedsDisplay();
}

void UIImageView::stopAnimating() {
    if (m_stopTimer) m_stopTimer->cancel();
    m_stopTimer.reset();
    // The timer is cleared even when not animating; the rest runs only when a run is actually
    // stopped.
    if (!m_animating) return;
    m_animating = false;
    layer()->removeAnimationForKey("kit.imageAnimation");
    setNeedsDisplay();
}

size_t UIImageView::animationFrameIndex() const {
    const double cycle = cycleDuration();
    const double elapsed = Clock::current().now() - m_animationStart;
    // Example: a 0.5 s cycle, 4 images and 1.3 s elapsed give within 0.3 and index int(0.3 / 0.5 *
    // 4) = 2. The min keeps a rounding edge on the last frame; callers must have at least one
    // frame.
    const double within = cycle > 0 ? std::fmod(elapsed, cycle) : 0;
    size_t index = cycle > 0 ? size_t(within / cycle * double(m_animationImages.size())) : 0;
    return std::min(index, m_animationImages.size() - 1);
}

uint64_t UIImageView::contentFrame() const {
    if (!m_animating || m_animationImages.empty()) return 0;
    // Offset by one, so frame 0 of a run differs from the 0 returned when nothing animates.
    return animationFrameIndex() + 1;
}

std::shared_ptr<UIImage> UIImageView::displayedImage() const {
    if (m_animating && !m_animationImages.empty()) return m_animationImages[animationFrameIndex()];
    if (m_highlighted && m_highlightedImage) return m_highlightedImage;
    return m_image;
}

CGSize UIImageView::sizeThatFits(CGSize size) const {
    auto image = displayedImage();
    return image ? image->size() : CGSizeZero;
}

void UIImageView::drawRect(CGRect rect) {
    auto image = displayedImage();
    if (!image) return;
    // The bounds it is drawn at: while a change of size animates, the picture follows it.
    if (image->leftCapWidth() > 0 || image->topCapHeight() > 0) {
        ImageDrawing::drawImage(*image, rect);
        return;
    }
    ImageDrawing::drawImage(*image, ImageDrawing::rectForContentMode(image->size(), rect, contentMode()));
}
