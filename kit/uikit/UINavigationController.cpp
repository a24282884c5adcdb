/*
 * Keeps the navigation stack as the view controller's child list, with the top child's view
 * filling the area below an optional bar. A root passed to the constructor waits in m_pendingRoot
 * and joins the children later, when the view loads or on the first push or pop; create adopts its
 * root at once. Every stack change works out the from, to and removed controllers and hands them
 * to transition, which orders appearance callbacks, delegate calls and the slide. A slide in
 * flight is stored in m_finishTransition, so the next change completes it first.
 */
#include "kit/uikit/UINavigationController.h"

#include "kit/uikit/UIScreen.h"

#include <algorithm>

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> rootViewController)
    : m_pendingRoot(std::move(rootViewController)) { }

std::shared_ptr<UINavigationController> UINavigationController::create(
    std::shared_ptr<UIViewController> rootViewController) {
    // The root is adopted at once here rather than kept pending.
    auto navigation = std::make_shared<UINavigationController>();
    if (rootViewController) navigation->adopt(rootViewController);
    return navigation;
}

void UINavigationController::adopt(const std::shared_ptr<UIViewController>& controller) {
    addChildViewController(controller);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::viewControllers() const {
    // Until it is adopted, the pending root is reported as the whole stack.
    if (m_pendingRoot && childViewControllers().empty()) return {m_pendingRoot};
    return childViewControllers();
}

std::shared_ptr<UIViewController> UINavigationController::topViewController() const {
    if (m_pendingRoot && childViewControllers().empty()) return m_pendingRoot;
    return childViewControllers().empty() ? nullptr : childViewControllers().back();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    auto top = topViewController();
    if (!top) return nullptr;
    // Whatever this controller presents takes precedence, but only when a top screen exists.
    if (auto presented = presentedViewController()) return presented;
    return top;
}

void UINavigationController::adoptPendingRoot() {
    if (!m_pendingRoot) return;
    // Cleared before adopting; when children already exist, the pending root is dropped rather
    // than added beneath them.
    auto root = std::move(m_pendingRoot);
    m_pendingRoot.reset();
    if (childViewControllers().empty()) adopt(root);
}

namespace {

std::function<void(UIView&)>& navigationBarHook() {
    // Never freed, so the hook stays usable during static destruction.
    static auto* hook = new std::function<void(UIView&)>;
    return *hook;
}

} // namespace

void UINavigationController::setNavigationBarHook(std::function<void(UIView& bar)> hook) {
    navigationBarHook() = std::move(hook);
}

void UINavigationController::loadView() {
    // Adopted before the view exists, so viewDidLoad finds the root as the top screen.
    adoptPendingRoot();
    auto view = UIView::create(UIScreen::mainScreen().applicationFrame());
    view->setBackgroundColor(UIColor::blackColor());
    view->setClipsToBounds(true);
    setView(view);
    m_navigationBar = UIView::create(CGRect {{0, 0}, {view->bounds().size.width, kNavigationBarHeight}});
    m_navigationBar->setBackgroundColor(UIColor::colorWithWhite(0.96, 1));
    m_navigationBar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    // Picks up a hidden flag that was set before the view loaded.
    m_navigationBar->setHidden(m_navigationBarHidden);
    if (navigationBarHook()) navigationBarHook()(*m_navigationBar);
}

void UINavigationController::viewDidLoad() {
    auto view = this->view();
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(contentFrame());
        topView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        view->addSubview(topView);
    }
    // Added after the top view so the bar sits above it; transition depends on this when it
    // inserts incoming views below the bar.
    view->addSubview(m_navigationBar);
}

std::shared_ptr<UIView> UINavigationController::navigationBar() {
    // Reading view() loads it, which creates the bar; without this call the result is null before
    // the first load.
    view();
    return m_navigationBar;
}

CGRect UINavigationController::contentFrame() {
    // With a 320 by 460 view and the bar shown, content is 320 by 416 starting at y 44.
    CGRect frame = view()->bounds();
    if (!m_navigationBarHidden) {
        frame.origin.y += kNavigationBarHeight;
        frame.size.height -= kNavigationBarHeight;
    }
    return frame;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    m_navigationBarHidden = hidden;
    // Before loading, only the flag is kept; loadView and contentFrame read it later.
    if (!isViewLoaded()) return;
    m_navigationBar->setHidden(hidden);
    if (auto top = topViewController(); top && top->isViewLoaded()) top->view()->setFrame(contentFrame());
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::appearanceChildren() const {
    auto top = topViewController();
    // Only the top screen receives forwarded appearance calls.
    if (!top) return {};
    return {top};
}

void UINavigationController::finishRunningTransition() {
    if (!m_finishTransition) return;
    // Moved out and cleared before running, so it cannot run twice; its done flag also turns the
    // animation's own completion into a no-op.
    auto finish = std::move(m_finishTransition);
    m_finishTransition = nullptr;
    finish();
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from,
    const std::shared_ptr<UIViewController>& to, std::vector<std::shared_ptr<UIViewController>> removed,
    Direction direction, bool animated) {
    auto self = sharedFrom(this);
    // Detaching is deferred to the end so removed screens keep their parent during the slide, and
    // only views still inside this container are removed.
    auto finishDetach = [self, removed] {
        for (const auto& controller : removed) {
            if (controller->isViewLoaded() && controller->view()->superview().get() == self->view().get())
                controller->view()->removeFromSuperview();
            controller->removeFromParentViewController();
        }
    };
    // With no view, or nothing to change, removed screens are detached at once and no appearance
    // or delegate calls are made.
    if (!isViewLoaded() || from == to) {
        finishDetach();
        return;
    }
    const bool onScreen = isVisible();
    // Changes made offscreen are never animated and skip the begin and end appearance calls.
    if (!onScreen) animated = false;
    // Loads the incoming view before any will-disappear, matching the platform order.
    if (to) to->view();
    if (auto delegate = m_delegate.lock(); delegate && to)
        delegate->navigationControllerWillShowViewController(*this, *to, animated);
    if (onScreen && from) from->beginAppearanceTransition(false, animated);
    if (onScreen && to) to->beginAppearanceTransition(true, animated);

    auto container = view();
    const CGRect frame = contentFrame();
    if (to) {
        auto toView = to->view();
        // Identity first, so the frame applies to an untransformed view.
        toView->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
        toView->setFrame(frame);
        toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // A push, or a pop with no loaded outgoing view, goes just under the bar; a pop goes under
        // the outgoing view so the leaving screen slides away on top.
        if (direction == Direction::Push || !from || !from->isViewLoaded())
            container->insertSubviewBelowSubview(toView, m_navigationBar.get());
        else
            container->insertSubviewBelowSubview(toView, from->view().get());
    }

    // The shared flag lets finish run once, whether finishRunningTransition or the animation
    // completion reaches it first.
    auto done = std::make_shared<bool>(false);
    auto finish = [self, from, to, finishDetach, onScreen, animated, done] {
        if (*done) return;
        *done = true;
        if (from && from->isViewLoaded()) {
            from->view()->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
            // The outgoing view is removed unless it is the top screen again by the time this
            // runs.
            if (from != self->topViewController()) from->view()->removeFromSuperview();
        }
        if (to && to->isViewLoaded()) to->view()->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
        finishDetach();
        // Old did-disappear comes before new did-appear, after removed screens are detached.
        if (onScreen && from) from->endAppearanceTransition();
        if (onScreen && to) to->endAppearanceTransition();
        if (auto delegate = self->m_delegate.lock(); delegate && to)
            delegate->navigationControllerDidShowViewController(*self, *to, animated);
    };
    // Without animation, or without both ends, everything finishes synchronously.
    if (!animated || !from || !to) {
        finish();
        return;
    }
    // Stored so a push or pop that arrives mid-slide can complete this one first.
    m_finishTransition = finish;
    const double width = frame.size.width;
    auto fromView = from->view(), toView = to->view();
    const double sign = direction == Direction::Push ? 1 : -1;
    // A push starts the new view one width to the right and slides the old one left, and a pop
    // mirrors it. With a width of 320, a push moves the new view from offset 320 to 0 and the old
    // one from 0 to -320.
    toView->setTransform(CGAffineTransform {1, 0, 0, 1, sign * width, 0});
    UIView::animateWithDuration(
        kTransitionDuration, 0, UIViewAnimationOptionNone,
        [fromView, toView, width, sign] {
            fromView->setTransform(CGAffineTransform {1, 0, 0, 1, -sign * width, 0});
            toView->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
        },
        [self, finish, done](bool) {
            if (*done) return;
            // Reached only when finishRunningTransition has not already run this transition.
            self->m_finishTransition = nullptr;
            finish();
        });
}

void UINavigationController::pushViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    if (!controller) return;
    adoptPendingRoot();
    const auto& stack = childViewControllers();
    // Pushing a screen already on the stack does nothing.
    if (std::find(stack.begin(), stack.end(), controller) != stack.end()) return;
    // Finished before reading the top, so from reflects any earlier change.
    finishRunningTransition();
    auto from = topViewController();
    adopt(controller);
    transition(from, controller, {}, Direction::Push, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    adoptPendingRoot();
    // The root is never popped; with one screen this returns null.
    if (childViewControllers().size() < 2) return nullptr;
    finishRunningTransition();
    // Off the stack at once; still the parent until the transition ends, so the leaving screen
    // can reach its navigation controller while it disappears.
    auto from = childViewControllers().back();
    mutableChildren().pop_back();
    transition(from, childViewControllers().back(), {from}, Direction::Pop, animated);
    return from;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewController(
    const UIViewController* controller, bool animated) {
    adoptPendingRoot();
    auto& stack = mutableChildren();
    auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    // When the controller is not found, or is already the top, nothing is popped and no transition
    // runs.
    if (it == stack.end() || it + 1 == stack.end()) return {};
    finishRunningTransition();
    auto from = stack.back();
    // Returned bottom first, and every popped screen, not just the top one, is detached when the
    // transition ends.
    std::vector<std::shared_ptr<UIViewController>> popped(it + 1, stack.end());
    stack.erase(it + 1, stack.end());
    transition(from, stack.back(), popped, Direction::Pop, animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(
    bool animated) {
    if (childViewControllers().empty()) return {};
    return popToViewController(childViewControllers().front().get(), animated);
}

void UINavigationController::setViewControllers(
    std::vector<std::shared_ptr<UIViewController>> controllers, bool animated) {
    finishRunningTransition();
    auto from = topViewController();
    std::vector<std::shared_ptr<UIViewController>> removed;
    // Only children missing from the new list are detached.
    for (const auto& old : childViewControllers())
        if (std::find(controllers.begin(), controllers.end(), old) == controllers.end())
            removed.push_back(old);
    mutableChildren().clear();
    for (const auto& controller : controllers) {
        // Already a child, so it is put back directly rather than added a second time.
        if (controller->parentViewController().get() == this)
            mutableChildren().push_back(controller);
        else
            addChildViewController(controller);
    }
    // Always animates as a push, whatever the change.
    transition(from, topViewController(), removed, Direction::Push, animated);
}
