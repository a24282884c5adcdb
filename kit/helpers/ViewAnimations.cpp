/*
 * Plays pop and fade animations on a view's layer, each under its own key. Small builders make an
 * opacity fade and a keyframe scale; together gives the members of a group one duration and fill;
 * and run sets duration, ease-in-ease-out timing and the delegate before adding the animation.
 * Each entry point first unhides the view. The outgoing ones keep their end state and hide the
 * view once the animation finishes.
 */
#include "kit/helpers/ViewAnimations.h"

#include "kit/uikit/UIView.h"

// The keys under which each kind of animation is added to the layer.
const char* const ViewAnimations::kPopInKey = "kit.popIn";
const char* const ViewAnimations::kPopOutKey = "kit.popOut";
const char* const ViewAnimations::kFadeInKey = "kit.fadeIn";
const char* const ViewAnimations::kFadeOutKey = "kit.fadeOut";

namespace {

std::shared_ptr<CABasicAnimation> fade(double from, double to) {
    auto animation = CABasicAnimation::animationWithKeyPath("opacity");
    animation->setFromValue(from);
    animation->setToValue(to);
    return animation;
}

// For example, {0.5, 1.1, 0.95, 1.0} starts at half size, grows past full size and settles back to
// it.
std::shared_ptr<CAKeyframeAnimation> scale(std::vector<CAValue> values) {
    auto animation = CAKeyframeAnimation::animationWithKeyPath("transform.scale");
    animation->setValues(std::move(values));
    return animation;
}

void run(UIView& view, std::shared_ptr<CAAnimation> animation, double duration, const char* key,
    std::weak_ptr<CAAnimationDelegate> delegate, bool hideAtEnd) {
    animation->setDuration(duration);
    animation->setTimingFunction(
        CAMediaTimingFunction::functionWithName(kCAMediaTimingFunctionEaseInEaseOut));
    animation->setDelegate(std::move(delegate));
    // The view is hidden only on a finished stop, so an animation stopped early leaves the view
    // shown. It is held weakly, so a view that is already gone is not touched.
    if (hideAtEnd) {
        std::weak_ptr<UIView> weakView = sharedFrom(&view);
        animation->onStop = [weakView](bool finished) {
            if (auto view = weakView.lock(); view && finished) view->setHidden(true);
        };
    }
    view.layer()->addAnimation(animation, key);
}

std::shared_ptr<CAAnimationGroup> together(
    std::vector<std::shared_ptr<CAAnimation>> animations, double duration) {
    for (auto& animation : animations) {
        animation->setDuration(duration);
        // Both fill holds each member's first and last values through the group's whole time.
        animation->setFillMode(CAFillMode::Both);
    }
    auto group = CAAnimationGroup::animation();
    group->setAnimations(std::move(animations));
    return group;
}

} // namespace

void ViewAnimations::popIn(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate) {
    view.setHidden(false);
    // The fade ends at the view's own alpha, so a view at 0.6 pops in to 0.6, not to 1.
    const double alpha = view.alpha();
    auto group = together({scale({0.5, 1.1, 0.95, 1.0}), fade(0, alpha)}, duration);
    run(view, group, duration, kPopInKey, std::move(delegate), false);
}

void ViewAnimations::popOut(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate) {
    // Unhidden first so that a hidden view still shows its pop-out; run hides it again at the end.
    view.setHidden(false);
    const double alpha = view.alpha();
    auto group = together({scale({1.0, 1.1, 0.3}), fade(alpha, 0)}, duration);
    // Keeps showing the end until the view is hidden.
    group->setFillMode(CAFillMode::Forwards);
    run(view, group, duration, kPopOutKey, std::move(delegate), true);
}

void ViewAnimations::fadeIn(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate) {
    view.setHidden(false);
    // The model alpha is 1, matching the fade's end; the fade always starts from 0, whatever the
    // alpha was before.
    view.setAlpha(1);
    run(view, fade(0, 1), duration, kFadeInKey, std::move(delegate), false);
}

void ViewAnimations::fadeOut(UIView& view, double duration, std::weak_ptr<CAAnimationDelegate> delegate) {
    view.setHidden(false);
    view.setAlpha(1);
    auto animation = fade(1, 0);
    // The model alpha stays 1, so Forwards fill holds opacity at 0 until the view is hidden.
    animation->setFillMode(CAFillMode::Forwards);
    run(view, animation, duration, kFadeOutKey, std::move(delegate), true);
}
