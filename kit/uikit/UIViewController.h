#pragma once

#include "kit/uikit/UIResponder.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINavigationController;

/// A screen: it owns its view, made on first use from its interface file's layout function
/// (UINib) or by loadView, and is told of its view's life in the platform's order: loaded,
/// will appear, did appear, will disappear, did disappear, and unloaded after a memory warning
/// while off screen. It presents one screen modally at a time over the window and dismisses it
/// with a completion. Held by its window, navigation controller or presenter; construct with
/// std::make_shared. Main queue only.
class UIViewController : public UIResponder {
public:
    static constexpr double kPresentationDuration = 0.4;

    explicit UIViewController(std::string nibName = {});
    ~UIViewController() override;

    // The view.
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<UIView> view);
    /// Makes the view: the interface file's layout when one is registered for nibName(), else a
    /// plain view as large as the screen. Overrides set a view with setView.
    virtual void loadView();
    virtual void viewDidLoad() { }
    /// Runs before every screen's viewDidLoad (the app counts page views here).
    static void setViewDidLoadHook(std::function<void(UIViewController&)> hook);
    virtual void viewWillUnload() { }
    virtual void viewDidUnload() { }
    virtual void viewWillAppear(bool animated) { }
    virtual void viewDidAppear(bool animated) { }
    virtual void viewWillDisappear(bool animated) { }
    virtual void viewDidDisappear(bool animated) { }
    /// Unloads the view when it is not in a window; overrides call the base.
    virtual void didReceiveMemoryWarning();

    const std::string& nibName() const { return m_nibName; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    /// Every screen of the app hides the status bar.
    virtual bool prefersStatusBarHidden() const { return true; }

    // Containment.
    std::shared_ptr<UIViewController> parentViewController() const { return m_parent.lock(); }
    /// The nearest navigation controller up the parents.
    std::shared_ptr<UINavigationController> navigationController() const;
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(UIViewController* parent) { }
    virtual void didMoveToParentViewController(UIViewController* parent) { }

    // Modal presentation.
    std::shared_ptr<UIViewController> presentedViewController() const { return m_presented; }
    std::shared_ptr<UIViewController> presentingViewController() const;
    /// Earlier systems' name of presentedViewController.
    std::shared_ptr<UIViewController> modalViewController() const { return m_presented; }
    /// Covers the window with the controller's view (sliding up when animated); the completion
    /// runs when it is in place. Refused, with a warning, while this screen already presents
    /// one or is not in a window.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
        std::function<void()> completion = {});
    /// Dismisses the screen this one presents, or this one when it is presented.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});

    // Appearance, for containers and windows.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool isAppeared() const { return m_appearance == Appearance::Appeared; }
    bool isVisible() const {
        return m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing;
    }

    UIResponder* nextResponder() const override;

protected:
    /// The children that are told of this screen's appearance (by default those on screen).
    virtual std::vector<std::shared_ptr<UIViewController>> appearanceChildren() const;
    void setParentViewController(std::weak_ptr<UIViewController> parent) { m_parent = std::move(parent); }
    std::vector<std::shared_ptr<UIViewController>>& mutableChildren() { return m_children; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    UIViewController* presentationRoot();

    std::string m_nibName;
    std::string m_title;
    std::shared_ptr<UIView> m_view;
    std::weak_ptr<UIViewController> m_parent;
    std::vector<std::shared_ptr<UIViewController>> m_children;
    std::shared_ptr<UIViewController> m_presented;
    std::weak_ptr<UIViewController> m_presenting;
    Appearance m_appearance {Appearance::Disappeared};
    bool m_appearanceAnimated {false};
    bool m_dismissing {false};
    bool m_loadingView {false};
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;
