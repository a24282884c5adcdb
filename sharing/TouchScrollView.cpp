/*
 * Turns touches on the paged emoticon grid into key indexes, shows a magnifying bubble over the
 * key under the finger, and reports the key when the finger lifts. touchesBegan records the start
 * point in window coordinates and turns scrolling off. touchesMoved switches to swiping once the
 * sideways travel from that point reaches kDragThreshold, and from then on the scroll view gets
 * the moves. touchesEnded and touchesCancelled either end the swipe or report the key through
 * finishTouch. m_preIndex holds the key number last shown (1 based), so the bubble is redrawn only
 * when the finger reaches a different key.
 */
#include "sharing/TouchScrollView.h"

#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"

#include <cmath>
#include <string>

namespace {

std::shared_ptr<UIImage> keyImage(int number) {
    return UIImage::imageNamed("face" + std::to_string(number) + ".png");
}

} // namespace

TouchScrollView::TouchScrollView(CGRect frame)
    : UIScrollView(frame) { }

// Worked example: point (400, 50) gives page 1 and onPage 80, so column (80-15)/43 = 1, row 50/45
// = 1 and index 1 + 28 + 7 = 36. Points in the first 16 points of a page and points with y below 1
// miss. A column of 7 or more (onPage from 316) also misses. Index 88 and above misses, so the
// last page holds only keys 84 to 87.
std::optional<int> TouchScrollView::keyIndexAt(CGPoint point, double viewHeight) {
    const int x = int(std::trunc(point.x));
    const int y = int(std::trunc(point.y));
    if (x < 0 || y < 1 || y >= viewHeight) return std::nullopt;
    const int page = x / kPageWidth;
    const int onPage = x - page * kPageWidth;
    if (onPage < kKeyLeft + 1) return std::nullopt;
    const int column = (onPage - kKeyLeft) / kKeyWidth;
    const int row = y / kKeyHeight;
    if (column >= kKeysPerRow || row >= kRowsPerPage) return std::nullopt;
    const int index = column + kKeysPerPage * page + kKeysPerRow * row;
    if (index >= kKeyCount) return std::nullopt;
    return index;
}

// For index 36: page 1, x = 320 + 1*43.3 + 15 - 16 = 362.3, y = 1*45 - 70 = -25. The bubble stands
// above its key and is shifted left by the inset at which the magnified key sits inside it.
CGPoint TouchScrollView::bubbleOrigin(int index) {
    const int page = index / kKeysPerPage;
    return CGPointMake(page * kPageWidth + (index % kKeysPerRow) * kKeyPitch + kKeyLeft - kBubbleKeyInset,
        ((index - kKeysPerPage * page) / kKeysPerRow) * kKeyHeight - kBubbleLift);
}

// Only the first touch counts. It is read in this view's coordinates, which are content
// coordinates, so the page comes from the scrolled x.
std::optional<int> TouchScrollView::keyUnder(const UITouchSet& touches) const {
    if (touches.empty()) return std::nullopt;
    return keyIndexAt(touches.front()->locationInView(this), frame().size.height);
}

// The bubble and its key image are built on first use and kept afterwards. Removing animations
// stops a fade still running from hideBubble, so the alpha of 1 holds.
void TouchScrollView::showBubble(int index) {
    if (!m_bubble) {
        m_bubble = UIImageView::createWithImage(UIImage::imageNamed("keyboard_press.png"));
        m_bubbleKey = UIImageView::create(CGRectMake(kBubbleKeyInset, kBubbleKeyInset, kKeySide, kKeySide));
        m_bubble->addSubview(m_bubbleKey);
    }
    m_preIndex = index + 1;
    m_bubbleKey->setImage(keyImage(index + 1));
    CGRect frame = m_bubble->frame();
    frame.origin = bubbleOrigin(index);
    m_bubble->setFrame(frame);
    m_bubble->layer()->removeAllAnimations();
    m_bubble->setAlpha(1);
    if (m_bubble->superview().get() != this) addSubview(m_bubble);
    bringSubviewToFront(m_bubble.get());
}

void TouchScrollView::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    m_swiping = false;
    if (!touches.empty()) m_touchStart = touches.front()->locationInView(nullptr);
    // The scroll view follows the touch too, in case it turns into a swipe.
    setScrollEnabled(true);
    UIScrollView::touchesBegan(touches, event);
    // Every touch holds the grid still, even one that starts between keys.
    setScrollEnabled(false);
    if (auto index = keyUnder(touches)) showBubble(*index);
}

bool TouchScrollView::startsSwipe(const UITouchSet& touches) const {
    if (touches.empty()) return false;
    const CGPoint point = touches.front()->locationInView(nullptr);
    return std::abs(point.x - m_touchStart.x) >= kDragThreshold;
}

void TouchScrollView::touchesMoved(const UITouchSet& touches, UIEvent* event) {
    if (!m_swiping && startsSwipe(touches)) {
        m_swiping = true;
        setScrollEnabled(true);
        hideBubble();
    }
    if (m_swiping) {
        UIScrollView::touchesMoved(touches, event);
        return;
    }
    // Moving off the keys leaves the bubble on the last key it showed.
    if (auto index = keyUnder(touches); index && *index + 1 != m_preIndex) showBubble(*index);
}

void TouchScrollView::touchesEnded(const UITouchSet& touches, UIEvent* event) {
    if (m_swiping) {
        m_swiping = false;
        UIScrollView::touchesEnded(touches, event);
        return;
    }
    // A tap is ended for the scroll view as a cancelled touch before the key under the finger is
    // reported.
    UIScrollView::touchesCancelled(touches, event);
    finishTouch(touches);
}

void TouchScrollView::touchesCancelled(const UITouchSet& touches, UIEvent* event) {
    if (m_swiping) {
        m_swiping = false;
        UIScrollView::touchesCancelled(touches, event);
        return;
    }
    UIScrollView::touchesCancelled(touches, event);
    finishTouch(touches);
}

void TouchScrollView::finishTouch(const UITouchSet& touches) {
    // Holds this view while the delegate runs, so the view outlives any change the delegate makes
    // in response.
    auto keepAlive = sharedFrom(this);
    if (auto index = keyUnder(touches))
        if (auto d = touchDelegate()) d->selectIndex(*index + 1);
    setScrollEnabled(true);
    hideBubble();
}

// The bubble only fades to alpha 0 and stays a subview, so showBubble can bring it back. It is
// captured weakly so the animation does not keep it alive.
void TouchScrollView::hideBubble() {
    if (!m_bubble) return;
    std::weak_ptr<UIImageView> bubble = m_bubble;
    UIView::animateWithDuration(kBubbleFadeDuration, [bubble] {
        if (auto view = bubble.lock()) view->setAlpha(0);
    });
}
