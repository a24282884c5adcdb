#pragma once

#include "kit/uikit/CAAnimation.h"
#include "kit/uikit/UIViewController.h"
#include "ui/PXAlertView.h"
#include "ui/PXBackgroundView.h"

#include <functional>
#include <memory>

/// The root screen of an alert's window: the shared dimming view behind the alert, the
/// appear sequence (the panel hidden for 0.2 s, then popping in over 0.4 s with its buttons
/// enabled as the pop starts) and the 0.5 s fade of the close. Main queue only.
class PXAlertViewController : public UIViewController, public CAAnimationDelegate {
public:
    static constexpr double kBackgroundDuration = 0.2;
    static constexpr double kPopDuration = 0.4;
    static constexpr const char* kPopKey = "transform";

    const std::shared_ptr<PXAlertView>& alertView() const { return m_alertView; }
    /// Stores the alert and adds it to the view, which loads the view and starts the appear sequence.
    void setAlertView(std::shared_ptr<PXAlertView> alertView);
    const std::shared_ptr<PXBackgroundView>& backgroundView() const { return m_backgroundView; }

    enum class Dimming { FadesOut, Stays };
    /// Fades the view out over 0.5 s, or only the panel when the dimming stays for an alert
    /// that follows, then runs the completion whether or not the fade finished.
    void dismissViewController(std::function<void()> completion, Dimming dimming = Dimming::FadesOut);

    void loadView() override;
    void viewDidLoad() override;
    void animationDidStart(CAAnimation* animation) override;

private:
    void setButtonsEnabled(bool enabled);
    void popIn();

    std::shared_ptr<PXAlertView> m_alertView;
    std::shared_ptr<PXBackgroundView> m_backgroundView;
};
