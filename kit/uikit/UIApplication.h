#pragma once

#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "kit/uikit/UIResponder.h"
#include "kit/uikit/UITouchDispatcher.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class UIEvent;
class UIWindow;

extern const char* const UIApplicationDidFinishLaunchingNotification;
extern const char* const UIApplicationDidBecomeActiveNotification;
extern const char* const UIApplicationWillResignActiveNotification;
extern const char* const UIApplicationDidEnterBackgroundNotification;
extern const char* const UIApplicationWillEnterForegroundNotification;
extern const char* const UIApplicationWillTerminateNotification;
extern const char* const UIApplicationDidReceiveMemoryWarningNotification;
extern const char* const UIApplicationDidChangeStatusBarOrientationNotification;

enum class UIApplicationState { Active, Inactive, Background };

enum class UIInterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeRight = 3,
    LandscapeLeft = 4,
};

class UIApplication;

/// The application's delegate: told of launch, activation, background and foreground,
/// termination, memory warnings and URLs opened by other apps. Held strongly by the application.
class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication& application, const Value& options) {
        return true;
    }
    virtual void applicationDidBecomeActive(UIApplication& application) { }
    virtual void applicationWillResignActive(UIApplication& application) { }
    virtual void applicationDidEnterBackground(UIApplication& application) { }
    virtual void applicationWillEnterForeground(UIApplication& application) { }
    virtual void applicationWillTerminate(UIApplication& application) { }
    virtual void applicationDidReceiveMemoryWarning(UIApplication& application) { }
    /// The code of applicationOpenURL's error when no part of the app takes the URL's scheme; any
    /// other error is the refusal of the part that does, with its reason.
    static constexpr int kNoPartTakesTheScheme = 1;

    /// A URL another app opened this one with: taken, or why not.
    virtual Result<void> applicationOpenURL(
        UIApplication& application, const std::string& url, const std::string& sourceApplication) {
        return makeError("uikit", "the application takes no links", kNoPartTakesTheScheme);
    }
};

/// Passkey for the kit's own calls into the application.
class UIApplicationKey {
    friend class UIResponder;
    friend class UIWindow;
    UIApplicationKey() = default;
};

/// The running application: its delegate and lifecycle (launch, active, background,
/// foreground, terminate, memory warnings, each also posted as a notification), its windows
/// and key window, the first responder, the touches that reach its windows (from the SDL window
/// or from tests) and the opening of URLs through a registry of handlers by scheme.
/// Main queue only.
class UIApplication : public UIResponder {
public:
    using URLHandler = std::function<bool(const std::string& url)>;
    /// Opens a web or store link outside the app (the desktop's browser); false when it cannot.
    using SystemOpener = std::function<bool(const std::string& url)>;
    /// Tells the person that a link opened nothing; the link may be empty (not set).
    using CannotOpenNotice = std::function<void(const std::string& url)>;

    static UIApplication& sharedApplication();

    std::shared_ptr<UIApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<UIApplicationDelegate> delegate) { m_delegate = std::move(delegate); }
    UIApplicationState applicationState() const { return m_state; }

    // Lifecycle, driven by the app's main loop or by tests.
    bool launch(std::shared_ptr<UIApplicationDelegate> delegate, const Value& options = {});
    void becomeActive();
    void resignActive();
    /// Resigns active first when needed.
    void enterBackground();
    void enterForeground();
    void terminate();
    void receiveMemoryWarning();

    // Handing the person to another app.
    /// How long another app the app handed itself to stays in front before the person is back:
    /// longer than the quickest second click, the time a phone takes to switch at least.
    static constexpr double kTimeInAnotherApp = 0.6;
    /// The app hands itself to another app now (a message handed over, another app or the browser
    /// brought forward). Until it is back, kTimeInAnotherApp later, touches, the wheel and keys
    /// reach none of its screens, as on a phone where the other app is in front meanwhile, and a
    /// touch under way is cancelled once the event being handled is done (its control no longer
    /// shows pressed). With `background`, the app also goes to the background once
    /// the event being handled is done and, its window still in front, to the foreground at once.
    /// Another hand-over meanwhile keeps it away longer.
    void handOverToAnotherApp(bool background);
    /// Between a hand-over and the return: input waits.
    bool isInAnotherApp() const;
    /// A URL opened by another app: handed to the delegate, which took it or says why not.
    [[nodiscard]] Result<void> handleIncomingURL(
        const std::string& url, const std::string& sourceApplication = {});

    // URLs this app opens.
    /// Registers the handler for a scheme (compared without case), replacing an earlier one.
    void registerURLHandler(const std::string& scheme, URLHandler handler);
    void unregisterURLHandler(const std::string& scheme);
    /// True for links a registered handler or, for web and store links, the system opener takes.
    bool canOpenURL(const std::string& url) const;
    /// A handler registered for the link's scheme opens it; web and store links no handler
    /// takes go to the system opener, and when it cannot open them the person is told. Links
    /// of other schemes open nothing else. An opened link hands the app to what opened it
    /// (handOverToAnotherApp without the background: the desktop's window focus tells that).
    bool openURL(const std::string& url);
    void setSystemOpener(SystemOpener opener) { m_systemOpener = std::move(opener); }
    bool hasSystemOpener() const { return bool(m_systemOpener); }
    void setCannotOpenNotice(CannotOpenNotice notice) { m_cannotOpenNotice = std::move(notice); }
    /// Tells the person that the link (empty: a link that is not set) cannot be opened.
    void noticeCannotOpenURL(const std::string& url);
    /// http, https and store links (isStoreLink): the links the system opens.
    static bool isSystemLink(const std::string& url);

    // Windows.
    std::shared_ptr<UIWindow> keyWindow() const { return m_keyWindow.lock(); }
    /// Live windows from back to front: by level, then in the order they came forward.
    std::vector<std::shared_ptr<UIWindow>> windows() const;
    std::vector<std::shared_ptr<UIWindow>> visibleWindows() const;
    /// The window that input at a screen point reaches: the frontmost shown window with a view
    /// there that takes touches (an alert's window over the whole screen, not what it covers);
    /// null where none does. Touches and the wheel go to it, whichever window is key.
    std::shared_ptr<UIWindow> windowAt(CGPoint point) const;

    // Status bar (always hidden, portrait).
    bool isStatusBarHidden() const { return m_statusBarHidden; }
    void setStatusBarHidden(bool hidden) { m_statusBarHidden = hidden; }
    UIInterfaceOrientation statusBarOrientation() const { return UIInterfaceOrientation::Portrait; }
    bool isIdleTimerDisabled() const { return m_idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled) { m_idleTimerDisabled = disabled; }
    int applicationIconBadgeNumber() const { return m_badgeNumber; }
    void setApplicationIconBadgeNumber(int number) { m_badgeNumber = number; }

    // Touches, in screen points; one finger at a time. The gesture recognizers of the touched
    // view and its superviews see them before the view does. None reach a screen while the app
    // is in another app.
    void touchDown(CGPoint point);
    void touchMove(CGPoint point);
    void touchUp(CGPoint point);
    void touchCancel();
    bool isTouching() const { return m_touch != nullptr; }
    /// Down and up at one point.
    void tap(CGPoint point);
    /// A tap at the centre of the view, wherever it is on screen.
    void tapView(const class UIView& view);
    /// Down at `from`, `steps` moves along the line, up at `to`.
    void drag(CGPoint from, CGPoint to, int steps = 4);

    // Text input for the first responder, while the person can see it: keys, input-method text
    // and clipboard commands reach it only while its view is shown in the key window, and never
    // while the app is in another app.
    std::shared_ptr<UIResponder> firstResponder() const { return m_firstResponder.lock(); }
    /// The first responder as the text input that keys reach now; nullptr while its view is out
    /// of the key window (another root, popped, dismissed), hidden, or covered by another window
    /// where it is (windowAt() is not the key window there).
    std::shared_ptr<UIKeyInput> keyInputResponder() const;
    void insertText(const std::string& text);
    void deleteBackward();
    void setMarkedText(const std::string& text);
    /// An editing key (Shift held: `extendSelection`).
    void performKeyCommand(UIKeyCommand command, bool extendSelection = false);

    // Kit wiring.
    void addWindow(const std::shared_ptr<UIWindow>& window, UIApplicationKey);
    void setKeyWindow(const std::shared_ptr<UIWindow>& window, UIApplicationKey);
    void setFirstResponder(const std::shared_ptr<UIResponder>& responder, UIApplicationKey);
    /// Forgets windows, the key window, handlers, the system opener, touches and state (between
    /// tests).
    void resetForTesting();

private:
    UIApplication() = default;
    void deliver(UITouchPhase phase);
    /// The view a touch at a screen point reaches, and its window; `touch` is the touch's event,
    /// null for a look-up.
    std::pair<std::shared_ptr<UIWindow>, std::shared_ptr<UIView>> touchTargetAt(
        CGPoint point, UIEvent* touch) const;

    std::shared_ptr<UIApplicationDelegate> m_delegate;
    UIApplicationState m_state {UIApplicationState::Inactive};
    std::vector<std::weak_ptr<UIWindow>> m_windows;
    std::weak_ptr<UIWindow> m_keyWindow;
    std::weak_ptr<UIResponder> m_firstResponder;
    std::map<std::string, URLHandler> m_urlHandlers;
    SystemOpener m_systemOpener;
    CannotOpenNotice m_cannotOpenNotice;
    std::shared_ptr<UITouch> m_touch;
    UITouchDispatcher m_touchDispatcher;
    double m_lastTapTime {-1};
    CGPoint m_lastTapPoint {};
    int m_tapCount {0};
    bool m_statusBarHidden {true};
    bool m_idleTimerDisabled {false};
    int m_badgeNumber {0};
    // When the person is back from the other app (kit clock).
    double m_backFromAnotherApp {-1};
    // The touch under way at a hand-over: its later moves and lifting cancel it.
    bool m_touchLeftBehind {false};
};
