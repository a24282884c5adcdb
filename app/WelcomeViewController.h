#pragma once

#include "kit/uikit/UIViewController.h"

#include <memory>

class WelcomeViewController;

class WelcomeViewControllerDelegate {
public:
    virtual ~WelcomeViewControllerDelegate() = default;
    virtual void welcomeViewControllerDidEndAnimate(WelcomeViewController& controller) = 0;
};

/// Stand-in for the welcome overlay until the settings subsystem builds its five pages: one
/// page with a start button that ends the overlay. The delegate removes the view. Main queue
/// only.
class WelcomeViewController : public UIViewController {
public:
    WelcomeViewController()
        : UIViewController("WelcomeViewController") { }
    void setDelegate(std::weak_ptr<WelcomeViewControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<WelcomeViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void viewDidLoad() override;
    /// What the start button does.
    void endAnimate();

private:
    std::weak_ptr<WelcomeViewControllerDelegate> m_delegate;
};
