/*
 * Builds the head-mask picker's round button cell and passes its taps to a delegate held weakly.
 * create() runs setUp() after construction because setUp() needs a shared pointer to the cell for
 * the tap handler. The button gets a plain disc for its normal state and a ringed disc for its
 * selected state, so changing the button's selected state is enough to show or hide the ring.
 */
#include "creation/HeadMaskCollectionViewCell.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UIImageView.h"

namespace {

// The button's look: a white disc, ringed in coral when chosen.
std::shared_ptr<UIImage> disc(bool selected) {
    const double side = HeadMaskCollectionViewCell::kSide;
    // Drawn at scale 2, so a 52-point side gives a 104-pixel image.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), false, 2);
    auto context = UIGraphicsGetCurrentContext();
    context->setFillColor(1, 1, 1, 1);
    // The 2-point inset keeps the disc's edge inside the image.
    context->fillEllipseInRect(CGRectMake(2, 2, side - 4, side - 4));
    if (selected) {
        context->setStrokeColor(1, 107 / 255.0, 91 / 255.0, 1);
        context->setLineWidth(3);
        context->beginPath();
        // A 3-point line centred on a rect inset by 2.5 points makes the ring run from 1 to 4
        // points in from each edge.
        context->addEllipseInRect(CGRectMake(2.5, 2.5, side - 5, side - 5));
        context->strokePath();
    }
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

} // namespace

std::shared_ptr<HeadMaskCollectionViewCell> HeadMaskCollectionViewCell::create() {
    auto cell = std::make_shared<HeadMaskCollectionViewCell>(CGRectMake(0, 0, kSide, kSide));
    cell->setUp();
    return cell;
}

HeadMaskCollectionViewCell::HeadMaskCollectionViewCell(CGRect frame)
    : UICollectionViewCell(frame) {
    setBackgroundColor(UIColor::clearColor());
}

void HeadMaskCollectionViewCell::setUp() {
    m_headMaskButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_headMaskButton->setFrame(bounds());
    m_headMaskButton->setBackgroundImage(disc(false), UIControlStateNormal);
    m_headMaskButton->setBackgroundImage(disc(true), UIControlStateSelected);
    m_headMaskButton->setExclusiveTouch(true);
    // The handler holds the cell weakly, so the button does not keep its cell alive.
    std::weak_ptr<HeadMaskCollectionViewCell> weak = sharedFrom(this);
    m_headMaskButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->actionHeadMask();
        },
        UIControlEventTouchUpInside);
    // Insetting by 8 and 6 leaves a 36 by 40 point thumbnail area on the 52-point side.
    m_headMaskImageView = UIImageView::create(CGRectInset(bounds(), 8, 6));
    m_headMaskImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    // Taps pass through the thumbnail to the button beneath it.
    m_headMaskImageView->setUserInteractionEnabled(false);
    contentView()->addSubview(m_headMaskButton);
    contentView()->addSubview(m_headMaskImageView);
}

void HeadMaskCollectionViewCell::actionHeadMask() {
    // Keeps the cell alive while the delegate runs, even if the delegate drops its last reference
    // to it.
    auto keepAlive = sharedFrom(this);
    if (auto delegate = m_delegate.lock()) delegate->headMaskCollectionViewCellDidSelected(*this);
}
