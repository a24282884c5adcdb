#pragma once

#include "kit/uikit/UIView.h"

#include <memory>

class UIViewController;

using UIWindowLevel = double;
extern const UIWindowLevel UIWindowLevelNormal;
extern const UIWindowLevel UIWindowLevelStatusBar;
extern const UIWindowLevel UIWindowLevelAlert;

/// The root of a view tree on the screen. Windows stack by level, then by the order they were
/// shown; one is the key window. A window shows its root view controller's view filling it and
/// drives that controller's appearance as the window shows and hides. Windows start hidden.
/// The application lists live windows without owning them. Main queue only.
class UIWindow : public UIView {
public:
    explicit UIWindow(CGRect frame = CGRect {});
    ~UIWindow() override;

    /// Makes a window and lists it with the application.
    static std::shared_ptr<UIWindow> create(CGRect frame);

    UIWindowLevel windowLevel() const { return m_windowLevel; }
    void setWindowLevel(UIWindowLevel level) { m_windowLevel = level; }

    bool isKeyWindow() const;
    void makeKeyWindow();
    void makeKeyAndVisible();
    virtual void becomeKeyWindow() { }
    virtual void resignKeyWindow() { }

    void setHidden(bool hidden) override;

    std::shared_ptr<UIViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    /// The order in which visible windows came to the front (kit: stacking).
    uint64_t orderStamp() const { return m_orderStamp; }

private:
    void registerWithApplication();

    UIWindowLevel m_windowLevel {0};
    std::shared_ptr<UIViewController> m_rootViewController;
    uint64_t m_orderStamp {0};
};

using UIWindowPtr = std::shared_ptr<UIWindow>;
