#pragma once

#include "kit/uikit/UIViewController.h"

#include <functional>
#include <memory>
#include <vector>

class UINavigationController;

/// Told before and after a navigation controller shows a screen. Held weakly.
class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewController(
        UINavigationController& navigation, UIViewController& controller, bool animated) { }
    virtual void navigationControllerDidShowViewController(
        UINavigationController& navigation, UIViewController& controller, bool animated) { }
};

/// A stack of screens, the top one shown: push slides a screen in from the right, pop slides it
/// back out, each with the appearance calls in the platform's order (the new view loaded, old
/// will disappear, new will appear, old did disappear, new did appear). It owns its screens; a
/// transition started while one runs finishes the running one first. The bar is a plain 44
/// point strip that the app keeps hidden. Main queue only.
class UINavigationController : public UIViewController {
public:
    static constexpr double kTransitionDuration = 0.35;
    static constexpr double kNavigationBarHeight = 44;

    explicit UINavigationController(std::shared_ptr<UIViewController> rootViewController = nullptr);
    static std::shared_ptr<UINavigationController> create(
        std::shared_ptr<UIViewController> rootViewController);

    std::vector<std::shared_ptr<UIViewController>> viewControllers() const;
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const;
    /// The top screen, or what it presents.
    std::shared_ptr<UIViewController> visibleViewController() const;

    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    /// Pops every screen above `controller`; nothing when it is not on the stack.
    std::vector<std::shared_ptr<UIViewController>> popToViewController(
        const UIViewController* controller, bool animated);

    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<UIView> navigationBar();
    /// Runs on every navigation bar as it is made, before it is shown (the app dresses all
    /// bars with its own background image here).
    static void setNavigationBarHook(std::function<void(UIView& bar)> hook);

    std::shared_ptr<UINavigationControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }

    void loadView() override;
    void viewDidLoad() override;

protected:
    std::vector<std::shared_ptr<UIViewController>> appearanceChildren() const override;

private:
    enum class Direction { Push, Pop };

    CGRect contentFrame();
    void adopt(const std::shared_ptr<UIViewController>& controller);
    /// A root given to the constructor joins the stack on first use.
    void adoptPendingRoot();
    void transition(const std::shared_ptr<UIViewController>& from,
        const std::shared_ptr<UIViewController>& to, std::vector<std::shared_ptr<UIViewController>> removed,
        Direction direction, bool animated);
    void finishRunningTransition();

    std::shared_ptr<UIView> m_navigationBar;
    bool m_navigationBarHidden {false};
    std::weak_ptr<UINavigationControllerDelegate> m_delegate;
    std::function<void()> m_finishTransition;
    std::shared_ptr<UIViewController> m_pendingRoot;
};
