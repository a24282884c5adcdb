/*
 * Gives navigation bars a stretched background. install makes dress the navigation controller's
 * bar hook, so each bar passed to it gets an image view beneath its content.
 */
#include "app/NavigationBarCustomImage.h"

#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UINavigationController.h"

void NavigationBarCustomImage::install() {
    UINavigationController::setNavigationBarHook([](UIView& bar) { dress(bar); });
}

void NavigationBarCustomImage::dress(UIView& bar) {
    auto background = UIImageView::create(bar.bounds());
    background->setImage(PlaceholderImages::imageNamed(kImageName));
    background->setContentMode(UIViewContentMode::ScaleToFill);
    background->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    background->setUserInteractionEnabled(false);
    // Index 0 puts the image behind every existing subview; with interaction off, touches still
    // reach the bar's items.
    bar.insertSubview(background, 0);
}
