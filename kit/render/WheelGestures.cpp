#include "kit/render/WheelGestures.h"

#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIPinchGestureRecognizer.h"
#include "kit/uikit/UIRotationGestureRecognizer.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UITouchSimulator.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kFingerSpread = 30; // each finger's distance from the pointer
constexpr int kSteps = 4;

// Fingers on either side of `at`, moved through each stop in turn (spread from the pointer and
// turn from where they went down), a few steps to a stop, then lifted.
struct Stop {
    double spread;
    double degrees;
};

void fingers(const std::shared_ptr<UIWindow>& window, CGPoint at, const std::vector<Stop>& stops) {
    if (!window) return;
    UITouchSimulator simulator(window);
    auto place = [at](double spread, double degrees, int side) {
        const double radians = degrees * std::numbers::pi / 180;
        return CGPoint {at.x + side * spread * std::cos(radians), at.y + side * spread * std::sin(radians)};
    };
    const int first = simulator.down(place(kFingerSpread, 0, -1));
    const int second = simulator.down(place(kFingerSpread, 0, 1));
    Stop from {kFingerSpread, 0};
    for (const Stop& to : stops) {
        for (int i = 1; i <= kSteps; ++i) {
            const double spread = from.spread + (to.spread - from.spread) * i / kSteps;
            const double degrees = from.degrees + (to.degrees - from.degrees) * i / kSteps;
            simulator.move(first, place(spread, degrees, -1));
            simulator.move(second, place(spread, degrees, 1));
        }
        from = to;
    }
    simulator.up(first);
    simulator.up(second);
}

template <class Recognizer> bool takes(const UIView& view) {
    return std::any_of(view.gestureRecognizers().begin(), view.gestureRecognizers().end(),
        [](const auto& r) { return r->isEnabled() && dynamic_cast<const Recognizer*>(r.get()); });
}

// A paged view that turns sideways (an album, a sticker grid), with more than one page.
UIScrollView* pagesOf(UIView& view) {
    auto* scroll = dynamic_cast<UIScrollView*>(&view);
    if (!scroll || !scroll->isPagingEnabled() || !scroll->isScrollEnabled()) return nullptr;
    const double width = scroll->bounds().size.width;
    if (width <= 0 || scroll->contentSize().width <= width) return nullptr;
    return scroll;
}

void turnPages(UIScrollView& scroll, int pages) {
    const double width = scroll.bounds().size.width;
    const int last = int(std::ceil(scroll.contentSize().width / width - 1e-6)) - 1;
    // Counted from the page it is turning to, so that quick notches each turn one more.
    const double now = scroll.contentOffset().x / width;
    const int page = int(pages > 0 ? std::ceil(now - 1e-6) : std::floor(now + 1e-6));
    const int target = std::clamp(page + pages, 0, std::max(0, last));
    if (target != page) scroll.setContentOffset(CGPointMake(target * width, scroll.contentOffset().y), true);
}

// A view that scrolls up and down and is not yet at its end in the wheel's direction.
UIScrollView* scrollingThatWay(UIView& view, int notches) {
    auto* scroll = dynamic_cast<UIScrollView*>(&view);
    if (!scroll || scroll->isPagingEnabled() || !scroll->isScrollEnabled()) return nullptr;
    const double top = scroll->minimumContentOffset().y, bottom = scroll->maximumContentOffset().y;
    const double y = scroll->contentOffset().y;
    return (notches > 0 ? y > top : y < bottom) ? scroll : nullptr;
}

void scrollBy(UIScrollView& scroll, int notches) {
    const double top = scroll.minimumContentOffset().y, bottom = scroll.maximumContentOffset().y;
    const double y
        = std::clamp(scroll.contentOffset().y - notches * WheelGestures::kScrollPerNotch, top, bottom);
    scroll.setContentOffset(CGPointMake(scroll.contentOffset().x, y));
}

} // namespace

namespace WheelGestures {

void pinch(const std::shared_ptr<UIWindow>& window, CGPoint at, double factor) {
    if (!(factor > 0) || !std::isfinite(factor)) return;
    fingers(window, at, {{kFingerSpread * factor, 0}});
}

void turn(const std::shared_ptr<UIWindow>& window, CGPoint at, double degrees) {
    if (!std::isfinite(degrees)) return;
    // A turn smaller than what a rotation must pass to be seen as one is played after a turn
    // just past that the other way and back, so that the small step itself reaches the picture
    // (and a picture at its furthest turn comes back to where it was before the step).
    const double lead = UIRotationGestureRecognizer::kThreshold * 180 / std::numbers::pi + 1;
    if (std::fabs(degrees) < lead) {
        const double side = degrees < 0 ? lead : -lead;
        fingers(window, at, {{kFingerSpread, side}, {kFingerSpread, 0}, {kFingerSpread, degrees}});
        return;
    }
    fingers(window, at, {{kFingerSpread, degrees}});
}

bool turnPage(const std::shared_ptr<UIWindow>& window, CGPoint at, int pages) {
    if (!window) return false;
    for (auto view = window->hitTest(at, nullptr); view; view = view->superview()) {
        if (auto* scroll = pagesOf(*view)) {
            turnPages(*scroll, pages);
            return true;
        }
    }
    return false;
}

bool scroll(const std::shared_ptr<UIWindow>& window, CGPoint at, int notches) {
    if (!window || notches == 0) return false;
    for (auto view = window->hitTest(at, nullptr); view; view = view->superview()) {
        if (auto* list = scrollingThatWay(*view, notches)) {
            scrollBy(*list, notches);
            return true;
        }
    }
    return false;
}

void wheel(CGPoint point, int notches, Modifier modifier) {
    auto& application = UIApplication::sharedApplication();
    if (notches == 0 || application.isInAnotherApp()) return;
    const auto window = application.windowAt(point);
    if (!window) return;
    const CGPoint at = window->pointFromSuperview(point);
    const bool shift = modifier == Modifier::Shift;
    for (auto view = window->hitTest(at, nullptr); view; view = view->superview()) {
        if (!shift && takes<UIPinchGestureRecognizer>(*view)) {
            pinch(window, at, std::pow(kPinchPerNotch, notches));
            return;
        }
        if (shift && takes<UIRotationGestureRecognizer>(*view)) {
            turn(window, at, kDegreesPerNotch * notches);
            return;
        }
        if (auto* scroll = pagesOf(*view)) {
            turnPages(*scroll, -notches);
            return;
        }
        if (auto* list = scrollingThatWay(*view, notches)) {
            scrollBy(*list, notches);
            return;
        }
    }
    // Nothing here takes the wheel. Fingers played anyway would tap what lies under them.
}

} // namespace WheelGestures
