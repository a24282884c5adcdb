/*
 * Lazily builds a controller's view (from a nib layout or as a plain screen-sized view), keeps a
 * parent/child controller tree, and presents screens modally over the window. Presentation state
 * lives on the topmost ancestor: its m_presented points at the screen on top, which points back
 * through m_presenting. Presenting adds the new view to the window, slides it up from below, then
 * removes the covered view; dismissal puts that view back underneath and slides the top one down.
 * Each begin call in the appearance state machine is paired with an end call in the finishing
 * closure and forwarded to children whose views sit inside the parent's view.
 */
#include "kit/uikit/UIViewController.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UINib.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIWindow.h"

namespace {
// A function-local static, so there is one process-wide hook, built on first use; view() runs it
// after loading and before viewDidLoad.
std::function<void(UIViewController&)>& viewDidLoadHook() {
    static std::function<void(UIViewController&)> hook;
    return hook;
}
} // namespace

void UIViewController::setViewDidLoadHook(std::function<void(UIViewController&)> hook) {
    viewDidLoadHook() = std::move(hook);
}

UIViewController::UIViewController(std::string nibName)
    : m_nibName(std::move(nibName)) { }

UIViewController::~UIViewController() {
    // Clears the view's link so a view that outlives this controller no longer names it.
    DispatchQueue::requireMainThreadToDestroy("a view controller");
    if (m_view) m_view->setViewController({});
}

std::shared_ptr<UIView> UIViewController::view() {
    DispatchQueue::requireMainThread("a view controller");
    // A re-entrant call made during loadView returns whatever m_view holds so far, possibly
    // nullptr, instead of loading again; keepAlive stops the hook or viewDidLoad from destroying
    // this mid-call.
    if (m_view || m_loadingView) return m_view;
    auto keepAlive = sharedFrom(this);
    m_loadingView = true;
    loadView();
    // If loadView set nothing, the view falls back to a plain view sized to the main screen's
    // application frame.
    if (!m_view) setView(UIView::create(UIScreen::mainScreen().applicationFrame()));
    m_loadingView = false;
    if (viewDidLoadHook()) viewDidLoadHook()(*this);
    viewDidLoad();
    return m_view;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // The old view is unlinked first, so only the current view reports this controller.
    if (m_view) m_view->setViewController({});
    m_view = std::move(view);
    if (m_view) m_view->setViewController(sharedFrom(this));
}

void UIViewController::loadView() {
    // With no nib name or no layout, m_view stays empty and view() uses its fallback.
    if (m_nibName.empty() || !UINib::hasLayout(m_nibName)) return;
    setView(UINib::instantiate(m_nibName, *this));
}

void UIViewController::didReceiveMemoryWarning() {
    // Only a loaded view outside any window is dropped; the next view() call builds it again and
    // runs viewDidLoad again.
    if (!m_view || m_view->window()) return;
    viewWillUnload();
    m_view->setViewController({});
    m_view.reset();
    viewDidUnload();
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Walks the ancestors upward, nearest first, skipping this controller, and returns the first
    // navigation controller.
    for (auto parent = m_parent.lock(); parent; parent = parent->m_parent.lock())
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(parent)) return navigation;
    return nullptr;
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    // Null, self and an existing child are ignored; a child of another parent is detached there
    // first, so it gets didMoveToParentViewController(nullptr) before
    // willMoveToParentViewController(this).
    if (!child || child.get() == this) return;
    if (child->parentViewController().get() == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    m_children.push_back(child);
    child->m_parent = sharedFrom(this);
}

void UIViewController::removeFromParentViewController() {
    auto parent = m_parent.lock();
    if (!parent) return;
    // Erasing from the parent's list may drop the last strong reference to this.
    auto keepAlive = sharedFrom(this);
    std::erase(parent->m_children, keepAlive);
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    // The first controller found with a presenter, checking this one and then each ancestor,
    // supplies the answer.
    for (const UIViewController* c = this; c;) {
        if (auto presenting = c->m_presenting.lock()) return presenting;
        auto parent = c->m_parent.lock();
        c = parent.get();
    }
    return nullptr;
}

UIViewController* UIViewController::presentationRoot() {
    UIViewController* root = this;
    while (auto parent = root->m_parent.lock())
        root = parent.get();
    return root;
}

void UIViewController::presentViewController(
    const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion) {
    DispatchQueue::requireMainThread("a view controller");
    if (!controller) return;
    // A root can present only one screen, and only while its view is already loaded and in a
    // window; isViewLoaded avoids loading a view just to check.
    auto presenter = sharedFrom(presentationRoot());
    if (presenter->m_presented) {
        logWarning("uikit", "a screen that already presents another cannot present a second one");
        return;
    }
    auto presenterView = presenter->isViewLoaded() ? presenter->view() : nullptr;
    UIWindow* window = presenterView ? presenterView->window() : nullptr;
    if (!window) {
        logWarning("uikit", "cannot present from a screen whose view is not in a window");
        return;
    }
    auto windowPtr = sharedFrom(window);
    // The links are set before controller->view() loads, so viewDidLoad already sees its
    // presenter.
    presenter->m_presented = controller;
    controller->m_presenting = presenter;

    auto view = controller->view();
    presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    const CGRect bounds = window->bounds();
    // The presented view fills the window and its flexible masks make it follow later window
    // resizes.
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view->setFrame(bounds);
    windowPtr->addSubview(view);

    auto finish = [presenter, controller, completion = std::move(completion)](bool) {
        // A dismissal that began while the screen slid in has put the presenter back already.
        if (presenter->isViewLoaded() && presenter->m_presented == controller && !presenter->m_dismissing)
            presenter->view()->removeFromSuperview();
        presenter->endAppearanceTransition();
        controller->endAppearanceTransition();
        if (completion) completion();
    };
    // Without animation the finish step runs now, so completion fires before this returns.
    if (!animated) return finish(true);
    // The start offset is one window height down, e.g. 480 for a 480-point window, so the view
    // begins wholly below the screen and animates to identity.
    view->setTransform(CGAffineTransform {1, 0, 0, 1, 0, bounds.size.height});
    UIView::animateWithDuration(
        kPresentationDuration, 0, UIViewAnimationOptionNone,
        [view] {
            view->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
        },
        finish);
}

void UIViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    DispatchQueue::requireMainThread("a view controller");
    std::shared_ptr<UIViewController> presenter;
    // If the root presents something, that screen goes away; otherwise the root itself was
    // presented and its presenter dismisses it.
    if (presentationRoot()->m_presented)
        presenter = sharedFrom(presentationRoot());
    else
        presenter = presentationRoot()->m_presenting.lock();
    // m_dismissing turns a second dismissal during the slide-out into a no-op.
    if (!presenter || !presenter->m_presented || presenter->m_dismissing) return;
    auto presented = presenter->m_presented;
    // Screens presented above the one going away leave with it, without their own transition.
    if (presented->m_presented) presented->dismissViewControllerAnimated(false);

    presenter->m_dismissing = true;
    auto presentedView = presented->view();
    presented->beginAppearanceTransition(false, animated);
    presenter->beginAppearanceTransition(true, animated);
    // The covered view returns below the presented one at window size, so it shows as the top view
    // slides away; this is skipped if the presented view is not in a window.
    if (auto window = presentedView->window()) {
        auto presenterView = presenter->view();
        presenterView->setFrame(window->bounds());
        auto windowPtr = sharedFrom(window);
        windowPtr->insertSubviewBelowSubview(presenterView, presentedView.get());
    }

    auto finish = [presenter, presented, completion = std::move(completion)](bool) {
        if (presented->isViewLoaded()) {
            presented->view()->removeFromSuperview();
            // The transform is reset so a later non-animated presentation shows the view in place
            // rather than offset down.
            presented->view()->setTransform(CGAffineTransform {1, 0, 0, 1, 0, 0});
        }
        presenter->m_presented.reset();
        presented->m_presenting.reset();
        presenter->m_dismissing = false;
        presented->endAppearanceTransition();
        presenter->endAppearanceTransition();
        if (completion) completion();
    };
    if (!animated) return finish(true);
    // The slide distance is the presented view's own height, read before the animation starts.
    const double height = presentedView->bounds().size.height;
    UIView::animateWithDuration(
        kPresentationDuration, 0, UIViewAnimationOptionNone,
        [presentedView, height] {
            presentedView->setTransform(CGAffineTransform {1, 0, 0, 1, 0, height});
        },
        finish);
}

std::vector<std::shared_ptr<UIViewController>> UIViewController::appearanceChildren() const {
    // Only children whose loaded views lie inside this controller's view take part in its
    // appearance changes.
    std::vector<std::shared_ptr<UIViewController>> shown;
    for (const auto& child : m_children)
        if (child->isViewLoaded() && m_view && child->m_view->isDescendantOfView(m_view.get()))
            shown.push_back(child);
    return shown;
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    auto keepAlive = sharedFrom(this);
    if (appearing) {
        // A repeated begin in the same direction is ignored; the view is loaded before
        // viewWillAppear, and the animated flag is kept for the matching did-callback.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing) return;
        view();
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing) return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    for (const auto& child : appearanceChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition() {
    auto keepAlive = sharedFrom(this);
    // Outside a transition this returns without touching children.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        return;
    }
    for (const auto& child : appearanceChildren())
        child->endAppearanceTransition();
}

UIResponder* UIViewController::nextResponder() const {
    // The responder after a controller is its view's superview, or nullptr when no view is loaded
    // or the view has no superview.
    if (m_view) {
        if (auto superview = m_view->superview()) return superview.get();
    }
    return nullptr;
}
