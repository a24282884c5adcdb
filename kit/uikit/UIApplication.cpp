/*
 * Holds the process-wide application state and routes input to it. becomeActive, resignActive,
 * enterBackground and enterForeground move m_state between Active, Inactive and Background; each
 * tells the delegate before posting the matching notification, and each returns early when the
 * current state rules it out. One touch at a time runs from touchDown through touchMove to touchUp
 * or touchCancel: its target comes from hit-testing the visible windows from front to back, and
 * m_touchDispatcher carries its phases. A URL goes to the handler registered for its lowercased
 * scheme, or else to the system opener for web and store links. A successful open counts as a
 * hand-over to another app, during which new touches and keys are dropped until the clock passes
 * m_backFromAnotherApp. Key input reaches the first responder only when it is a key-input view
 * that is shown, uncovered and in the key window.
 */
#include "kit/uikit/UIApplication.h"

#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/AsciiText.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/foundation/StoreLink.h"
#include "kit/uikit/UIKeyboard.h"
#include "kit/uikit/UIMenuController.h"
#include "kit/uikit/UIViewController.h"
#include "kit/uikit/UIWindow.h"

#include <algorithm>
#include <cctype>
#include <cmath>

// These strings are the names observers match on; post sends each one with the shared application
// as the object.
const char* const UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
const char* const UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
const char* const UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
const char* const UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
const char* const UIApplicationWillEnterForegroundNotification
    = "UIApplicationWillEnterForegroundNotification";
const char* const UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
const char* const UIApplicationDidReceiveMemoryWarningNotification
    = "UIApplicationDidReceiveMemoryWarningNotification";
const char* const UIApplicationDidChangeStatusBarOrientationNotification
    = "UIApplicationDidChangeStatusBarOrientationNotification";

namespace {

// A touch-down within 0.35 s and 20 points of the last touch-up raises the tap count instead of
// starting again at 1.
const double kDoubleTapInterval = 0.35;
const double kDoubleTapDistance = 20;

void post(const char* name) {
    NSNotificationCenter::defaultCenter().postNotificationName(name, &UIApplication::sharedApplication());
}

// Walks child controllers and then the presented controller, recursively. The local owner keeps
// each controller alive through its own warning, even if its handler removes it from its parent.
void warnControllers(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return;
    auto keepAlive = controller;
    controller->didReceiveMemoryWarning();
    for (const auto& child : controller->childViewControllers())
        warnControllers(child);
    warnControllers(controller->presentedViewController());
}

} // namespace

UIApplication& UIApplication::sharedApplication() {
    // Created on first use and never freed, so no destructor runs at exit.
    static UIApplication* application = new UIApplication();
    return *application;
}

bool UIApplication::launch(std::shared_ptr<UIApplicationDelegate> delegate, const Value& options) {
    m_delegate = std::move(delegate);
    bool result = true;
    // Without a delegate, launch reports true. The launch notification and activation follow
    // whatever the delegate returns.
    if (m_delegate) result = m_delegate->applicationDidFinishLaunchingWithOptions(*this, options);
    post(UIApplicationDidFinishLaunchingNotification);
    becomeActive();
    return result;
}

void UIApplication::becomeActive() {
    if (m_state == UIApplicationState::Active) return;
    m_state = UIApplicationState::Active;
    if (m_delegate) m_delegate->applicationDidBecomeActive(*this);
    post(UIApplicationDidBecomeActiveNotification);
}

void UIApplication::resignActive() {
    if (m_state != UIApplicationState::Active) return;
    m_state = UIApplicationState::Inactive;
    if (m_delegate) m_delegate->applicationWillResignActive(*this);
    post(UIApplicationWillResignActiveNotification);
}

void UIApplication::enterBackground() {
    if (m_state == UIApplicationState::Background) return;
    // Going from Active to Background passes through Inactive with its callback and notification
    // first; from Inactive, resignActive does nothing.
    resignActive();
    m_state = UIApplicationState::Background;
    if (m_delegate) m_delegate->applicationDidEnterBackground(*this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void UIApplication::enterForeground() {
    if (m_state != UIApplicationState::Background) return;
    // The app sits in Inactive while WillEnterForeground is posted, and becomeActive then posts
    // DidBecomeActive.
    m_state = UIApplicationState::Inactive;
    if (m_delegate) m_delegate->applicationWillEnterForeground(*this);
    post(UIApplicationWillEnterForegroundNotification);
    becomeActive();
}

// terminate leaves m_state as it is and can be called in any state.
void UIApplication::terminate() {
    if (m_delegate) m_delegate->applicationWillTerminate(*this);
    post(UIApplicationWillTerminateNotification);
}

void UIApplication::receiveMemoryWarning() {
    if (m_delegate) m_delegate->applicationDidReceiveMemoryWarning(*this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // windows() includes hidden windows, so their controllers are warned too, after the delegate
    // and observers.
    for (const auto& window : windows())
        warnControllers(window->rootViewController());
}

void UIApplication::handOverToAnotherApp(bool background) {
    // std::max keeps a later return time already set, so a second hand-over never shortens the
    // first.
    m_backFromAnotherApp = std::max(m_backFromAnotherApp, Clock::current().now() + kTimeInAnotherApp);
    if (m_touch) {
        m_touchLeftBehind = true;
        // The press ends at once, its control no longer drawn pressed, not at the next move of the
        // mouse: once the event being handled is done, since that may be the press itself.
        std::weak_ptr<UITouch> pressed = m_touch;
        // The cancel happens only if the flag is still set and the same touch is still under way.
        // A touchCancel in the meantime clears the flag, and a new touch does not match `pressed`,
        // so either one leaves this check with nothing to do.
        DispatchQueue::main()->async([this, pressed] {
            if (m_touchLeftBehind && m_touch && m_touch == pressed.lock()) touchCancel();
        });
    }
    if (!background) return;
    // As the system switches apps once the app's turn ends. Nobody leaves this window, so the
    // app comes to the foreground at once; only input waits for the person's return.
    DispatchQueue::main()->async([this] {
        // If something has already put the app in the background, that state is kept. Otherwise
        // this runs a full round trip: WillResignActive (when active), DidEnterBackground,
        // WillEnterForeground and DidBecomeActive.
        if (m_state == UIApplicationState::Background) return;
        enterBackground();
        enterForeground();
    });
}

bool UIApplication::isInAnotherApp() const {
    return Clock::current().now() < m_backFromAnotherApp;
}

Result<void> UIApplication::handleIncomingURL(const std::string& url, const std::string& sourceApplication) {
    // Before launch there is no delegate to take the URL, so this reports an error with the
    // delegate's no-taker code.
    if (!m_delegate)
        return makeError(
            "uikit", "the application has not launched", UIApplicationDelegate::kNoPartTakesTheScheme);
    return m_delegate->applicationOpenURL(*this, url, sourceApplication);
}

void UIApplication::registerURLHandler(const std::string& scheme, URLHandler handler) {
    // Schemes are stored lowercased, so registering "MyApp" after "myapp" replaces the earlier
    // handler.
    m_urlHandlers[asciiLowercase(scheme)] = std::move(handler);
}

void UIApplication::unregisterURLHandler(const std::string& scheme) {
    m_urlHandlers.erase(asciiLowercase(scheme));
}

bool UIApplication::isSystemLink(const std::string& url) {
    const std::string scheme = urlScheme(url);
    // Web links and store links are the only ones the system opener is offered.
    return scheme == "http" || scheme == "https" || isStoreLink(url);
}

bool UIApplication::canOpenURL(const std::string& url) const {
    const std::string scheme = urlScheme(url);
    // A URL with no scheme can never be opened.
    if (scheme.empty()) return false;
    return m_urlHandlers.count(scheme) > 0 || (m_systemOpener && isSystemLink(url));
}

bool UIApplication::openURL(const std::string& url) {
    auto it = m_urlHandlers.find(urlScheme(url));
    if (it != m_urlHandlers.end()) {
        // The handler is copied before the call, so a handler that unregisters or replaces its own
        // scheme does not destroy itself while it runs.
        auto handler = it->second;
        const bool opened = handler(url);
        // A handler that opens the URL starts a hand-over without going to the background: new
        // input pauses for kTimeInAnotherApp.
        if (opened) handOverToAnotherApp(false);
        return opened;
    }
    if (!isSystemLink(url)) {
        logInfo("uikit", "no handler opens " + urlScheme(url) + " links");
        return false;
    }
    // Copied: the opener may replace itself while it runs.
    auto opener = m_systemOpener;
    if (opener && opener(url)) {
        handOverToAnotherApp(false);
        return true;
    }
    logInfo("uikit", "the system opened no " + urlScheme(url) + " link");
    // The cannot-open notice fires only for system links that the opener refused or that had no
    // opener, not for unknown schemes.
    noticeCannotOpenURL(url);
    return false;
}

void UIApplication::noticeCannotOpenURL(const std::string& url) {
    // Copied for the same reason as the opener: the notice may replace itself while it runs.
    auto notice = m_cannotOpenNotice;
    if (notice) notice(url);
}

void UIApplication::addWindow(const std::shared_ptr<UIWindow>& window, UIApplicationKey) {
    // Dead windows are pruned first, and a window already known is not added twice.
    std::erase_if(m_windows, [](const auto& weak) { return weak.expired(); });
    for (const auto& known : m_windows)
        if (known.lock() == window) return;
    m_windows.push_back(window);
}

void UIApplication::setKeyWindow(const std::shared_ptr<UIWindow>& window, UIApplicationKey) {
    m_keyWindow = window;
}

void UIApplication::setFirstResponder(const std::shared_ptr<UIResponder>& responder, UIApplicationKey) {
    m_firstResponder = responder;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() const {
    std::vector<std::shared_ptr<UIWindow>> live;
    for (const auto& weak : m_windows)
        if (auto window = weak.lock()) live.push_back(window);
    // Sorted back to front, by level and then by orderStamp, so the last window is the frontmost;
    // stable_sort keeps the list order for equal keys.
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel() != b->windowLevel()) return a->windowLevel() < b->windowLevel();
        return a->orderStamp() < b->orderStamp();
    });
    return live;
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::visibleWindows() const {
    auto all = windows();
    std::erase_if(all, [](const auto& window) { return window->isHidden(); });
    return all;
}

void UIApplication::deliver(UITouchPhase phase) {
    auto touch = m_touch;
    m_touchDispatcher.deliver(phase, {touch});
}

std::pair<std::shared_ptr<UIWindow>, std::shared_ptr<UIView>> UIApplication::touchTargetAt(
    CGPoint point, UIEvent* touch) const {
    const auto windows = visibleWindows();
    // Windows are tried from front to back, each with the point in its own coordinates, and the
    // first hit wins.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (auto hit = (*it)->hitTest((*it)->pointFromSuperview(point), touch)) return {*it, hit};
    return {};
}

std::shared_ptr<UIWindow> UIApplication::windowAt(CGPoint point) const {
    // A look-up, not a touch: without an event no view takes it for one.
    return touchTargetAt(point, nullptr).first;
}

void UIApplication::touchDown(CGPoint point) {
    // Only one touch exists at a time: a new touch-down cancels the old touch before anything
    // else.
    if (m_touch) touchCancel();
    // During a hand-over the old touch is still cancelled, but no new touch starts.
    if (isInAnotherApp()) return;
    const double now = Clock::current().now();
    UIEvent probe({}, now);
    const auto [window, hit] = touchTargetAt(point, &probe);
    if (!hit) return;
    const CGPoint local = window->pointFromSuperview(point);
    // Example: the last touch-up came at t = 1.0 at (100, 100), and a touch-down at t = 1.3 at
    // (110, 105) is about 11.2 points away, so the tap count becomes 2. The first touch never
    // repeats, since m_lastTapTime starts at -1.
    const bool repeat = m_lastTapTime >= 0 && now - m_lastTapTime <= kDoubleTapInterval
        && std::hypot(point.x - m_lastTapPoint.x, point.y - m_lastTapPoint.y) <= kDoubleTapDistance;
    m_tapCount = repeat ? m_tapCount + 1 : 1;
    m_touch = std::make_shared<UITouch>();
    m_touch->setWindow(window);
    m_touch->setView(hit);
    m_touch->setTimestamp(now);
    m_touch->setTapCount(m_tapCount);
    m_touch->moveTo(local);
    m_touch->moveTo(local);
    // The menu controller hears of the touch before the dispatcher begins it.
    UIMenuController::sharedMenuController().touchBeganOnView(hit.get());
    m_touchDispatcher.begin(hit, *m_touch);
    deliver(UITouchPhase::Began);
}

void UIApplication::touchMove(CGPoint point) {
    if (!m_touch) return;
    // A touch left over from a hand-over is cancelled at its next move or release instead of going
    // on.
    if (m_touchLeftBehind) {
        touchCancel();
        return;
    }
    auto window = m_touch->window();
    // Once the touch's window is gone, moves are ignored until the touch-up.
    if (!window) return;
    m_touch->setTimestamp(Clock::current().now());
    m_touch->moveTo(window->pointFromSuperview(point));
    deliver(UITouchPhase::Moved);
}

void UIApplication::touchUp(CGPoint point) {
    if (!m_touch) return;
    if (m_touchLeftBehind) {
        touchCancel();
        return;
    }
    auto window = m_touch->window();
    m_touch->setTimestamp(Clock::current().now());
    if (window) m_touch->moveTo(window->pointFromSuperview(point));
    // Time and point are kept in the same coordinates touchDown receives, for its next repeat
    // test.
    m_lastTapTime = m_touch->timestamp();
    m_lastTapPoint = point;
    auto keepAlive = m_touch;
    // m_touch is cleared before Ended is delivered, so a handler finds no touch under way;
    // keepAlive holds the touch through the delivery.
    m_touch.reset();
    m_touchDispatcher.deliver(UITouchPhase::Ended, {keepAlive});
    m_touchDispatcher.finish();
}

void UIApplication::touchCancel() {
    // The flag is cleared even with no touch, so a pending hand-over check finds nothing to
    // cancel.
    m_touchLeftBehind = false;
    if (!m_touch) return;
    auto keepAlive = m_touch;
    m_touch.reset();
    m_touchDispatcher.deliver(UITouchPhase::Cancelled, {keepAlive});
    m_touchDispatcher.finish();
}

void UIApplication::tap(CGPoint point) {
    touchDown(point);
    touchUp(point);
}

void UIApplication::tapView(const UIView& view) {
    const CGRect bounds = view.bounds();
    CGPoint centre {bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    // The centre of the view's bounds goes to window coordinates (a null target), then to the
    // coordinates touches are given in.
    CGPoint inWindow = view.convertPointToView(centre, nullptr);
    if (auto window = view.window()) inWindow = window->pointToSuperview(inWindow);
    tap(inWindow);
}

void UIApplication::drag(CGPoint from, CGPoint to, int steps) {
    touchDown(from);
    for (int i = 1; i <= steps; ++i) {
        // Example: four steps from (0, 0) to (100, 0) move to x = 25, 50, 75 and 100, then release
        // at 100. With zero or fewer steps there are no moves.
        const double f = double(i) / steps;
        touchMove(CGPoint {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
    touchUp(to);
}

std::shared_ptr<UIKeyInput> UIApplication::keyInputResponder() const {
    auto responder = firstResponder();
    // The responder must be both a key-input receiver and a view, since the checks below need its
    // window and its place on screen.
    auto input = std::dynamic_pointer_cast<UIKeyInput>(responder);
    auto view = std::dynamic_pointer_cast<UIView>(responder);
    auto key = keyWindow();
    // A text field stays first responder while its screen is away, so that it edits on where it
    // left off when the screen comes back; meanwhile no key may change what nobody sees.
    if (!input || !view || !key || view->window() != key.get()) return nullptr;
    for (const UIView* shown = view.get(); shown; shown = shown->superview().get())
        if (shown->isHidden()) return nullptr;
    // Nor while another window covers it, as an alert shown before another window came forward
    // and was made key does: keys reach what a tap on the text would.
    const CGRect bounds = view->bounds();
    const CGPoint centre = view->convertPointToView(
        CGPointMake(bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2),
        nullptr);
    // The test point is the view's centre: keys go only where a tap on that point would land.
    if (windowAt(key->pointToSuperview(centre)) != key) return nullptr;
    return input;
}

void UIApplication::insertText(const std::string& text) {
    if (isInAnotherApp()) return;
    if (auto input = keyInputResponder()) input->insertText(text);
}

void UIApplication::deleteBackward() {
    if (isInAnotherApp()) return;
    if (auto input = keyInputResponder()) input->deleteBackward();
}

void UIApplication::setMarkedText(const std::string& text) {
    if (isInAnotherApp()) return;
    if (auto input = keyInputResponder()) input->setMarkedText(text);
}

void UIApplication::performKeyCommand(UIKeyCommand command, bool extendSelection) {
    if (isInAnotherApp()) return;
    if (auto input = keyInputResponder()) input->performKeyCommand(command, extendSelection);
}

void UIApplication::resetForTesting() {
    // Puts the shared state back to how it is before launch; the windows themselves are only
    // forgotten, not changed.
    m_delegate.reset();
    m_state = UIApplicationState::Inactive;
    m_windows.clear();
    m_keyWindow.reset();
    m_firstResponder.reset();
    m_urlHandlers.clear();
    m_systemOpener = nullptr;
    m_cannotOpenNotice = nullptr;
    m_touch.reset();
    m_touchDispatcher.clear();
    UIMenuController::sharedMenuController().resetForTesting();
    // The keyboard belongs to the windows just dropped: the next test starts with it down.
    UIKeyboard::shared().resetForTesting();
    // -1 means there was no earlier tap and no hand-over.
    m_lastTapTime = -1;
    m_tapCount = 0;
    m_backFromAnotherApp = -1;
    m_touchLeftBehind = false;
}
