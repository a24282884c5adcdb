/*
 * Builds a two-half cover over the full main screen and slides the halves apart to reveal what
 * lies beneath. It then detaches the cover and resets the halves so it can be shown again.
 */
#include "creation/TransitionView.h"

#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIScreen.h"

std::shared_ptr<TransitionView> TransitionView::initWithNibFile() {
    auto view = std::make_shared<TransitionView>(UIScreen::mainScreen().bounds());
    view->setUp();
    return view;
}

TransitionView::TransitionView(CGRect frame)
    : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void TransitionView::setUp() {
    const auto folder = UIImage::resourceFolder();
    // Both halves start with the view's full bounds at y = 0, and each stretches its own image to
    // fill.
    m_topImageView = UIImageView::create(bounds());
    m_topImageView->setImage(UIImage::imageWithContentsOfFile(folder / "bg_transition_top.png"));
    m_bottomImageVIew = UIImageView::create(bounds());
    m_bottomImageVIew->setImage(UIImage::imageWithContentsOfFile(folder / "bg_transition_bottom.png"));
    for (const auto& half : {m_topImageView, m_bottomImageVIew}) {
        half->setContentMode(UIViewContentMode::ScaleToFill);
        addSubview(half);
    }
}

// The completion block is ignored; only the slide runs.
void TransitionView::hide(std::function<void()>) {
    auto top = m_topImageView, bottom = m_bottomImageVIew;
    const double height = bounds().size.height;
    // The view is held weakly so the pending animation does not keep a dismissed cover alive.
    std::weak_ptr<TransitionView> weak = sharedFrom(this);
    UIView::animateWithDuration(
        kHideDuration,
        [top, bottom, height] {
            CGRect up = top->frame(), down = bottom->frame();
            // The top half moves up by its own height and the bottom half moves down to the view's
            // height, so both leave the visible area.
            up.origin.y = -up.size.height;
            down.origin.y = height;
            top->setFrame(up);
            bottom->setFrame(down);
        },
        [weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            self->removeFromSuperview();
            for (const auto& half : {self->m_topImageView, self->m_bottomImageVIew}) {
                CGRect frame = half->frame();
                frame.origin.y = 0;
                half->setFrame(frame);
            }
        });
}
