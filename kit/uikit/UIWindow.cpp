/*
 * Windows start hidden and are listed with the application each time they are created, made key or
 * shown. Showing a hidden window gives it the next stamp from one counter shared by every window,
 * so later shown means further front. Hiding or showing wraps the base view's change in the root
 * controller's appearance calls and, on show, posts UIWindowDidBecomeVisibleNotification. Swapping
 * the root controller moves its view into the window and calls its appearance methods only while
 * the window is visible.
 */
#include "kit/uikit/UIWindow.h"

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindowNotifications.h"

const UIWindowLevel UIWindowLevelNormal = 0;
const UIWindowLevel UIWindowLevelStatusBar = 1000;
const UIWindowLevel UIWindowLevelAlert = 2000;
const char* const UIWindowDidBecomeVisibleNotification = "UIWindowDidBecomeVisibleNotification";

namespace {

// Starts at 1, so a window whose stamp is still the default 0 has never been shown.
uint64_t s_nextOrderStamp = 1;

} // namespace

UIWindow::UIWindow(CGRect frame)
    : UIView(frame) {
    // Calls the base setter, not this class's override, so a window being constructed is not
    // registered, stamped or announced, and no appearance calls are made.
    UIView::setHidden(true);
}

UIWindow::~UIWindow() = default;

std::shared_ptr<UIWindow> UIWindow::create(CGRect frame) {
    auto window = std::make_shared<UIWindow>(frame);
    window->registerWithApplication();
    return window;
}

void UIWindow::registerWithApplication() {
    // Every time: the application may have forgotten its windows (between tests).
    UIApplication::sharedApplication().addWindow(sharedFrom(this), {});
}

bool UIWindow::isKeyWindow() const {
    return UIApplication::sharedApplication().keyWindow().get() == this;
}

void UIWindow::makeKeyWindow() {
    registerWithApplication();
    auto& application = UIApplication::sharedApplication();
    auto old = application.keyWindow();
    // A window already key returns here, so it never resigns and becomes key again.
    if (old.get() == this) return;
    if (old) old->resignKeyWindow();
    application.setKeyWindow(sharedFrom(this), {});
    becomeKeyWindow();
}

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

void UIWindow::setHidden(bool hidden) {
    const bool wasHidden = isHidden();
    if (!hidden) {
        registerWithApplication();
        // Only a hidden-to-shown change takes a new stamp: if A shows (1), then B (2), then A
        // hides and shows again, A gets 3 and stacks above B at the same level.
        if (wasHidden) m_orderStamp = s_nextOrderStamp++;
    }
    // Comes after registering, so showing a window already visible still lists it with the
    // application.
    if (wasHidden == hidden) return;
    auto root = m_rootViewController;
    if (root) root->beginAppearanceTransition(!hidden, false);
    UIView::setHidden(hidden);
    if (root) root->endAppearanceTransition();
    if (!hidden)
        NSNotificationCenter::defaultCenter().postNotificationName(
            UIWindowDidBecomeVisibleNotification, this);
}

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (controller == m_rootViewController) return;
    // Keeps the window alive while the old controller's view is removed and appearance callbacks
    // run.
    auto keepAlive = sharedFrom(this);
    auto old = m_rootViewController;
    const bool visible = !isHidden();
    if (old) {
        if (visible) old->beginAppearanceTransition(false, false);
        // A controller whose view was never loaded has nothing to remove, and asking for its view
        // would load it.
        if (old->isViewLoaded()) old->view()->removeFromSuperview();
        if (visible) old->endAppearanceTransition();
    }
    m_rootViewController = controller;
    if (!controller) return;
    if (visible) controller->beginAppearanceTransition(true, false);
    auto view = controller->view();
    view->setFrame(bounds());
    view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(view);
    if (visible) controller->endAppearanceTransition();
}
