#pragma once

#include "kit/uikit/UIButton.h"

#include <functional>
#include <memory>
#include <string>

/// A button that runs a stored block when tapped (touch up inside). Alerts take its block over
/// when it becomes one of their items. Main queue only.
class PXActionButton : public UIButton {
public:
    using Action = std::function<void()>;

    explicit PXActionButton(UIButtonType type = UIButtonType::Custom);

    /// A button of the type, wired so that touch up inside runs its action.
    static std::shared_ptr<PXActionButton> buttonWithType(UIButtonType type);
    /// A custom button with the title for the normal and highlighted states.
    static std::shared_ptr<PXActionButton> buttonWithTitle(const std::string& title);

    const Action& action() const { return m_action; }
    void setAction(Action action) { m_action = std::move(action); }
    /// Runs the action when one is set; the sender is ignored.
    void actionSender(UIControl* sender);

private:
    void wire();

    Action m_action;
};

using PXActionButtonPtr = std::shared_ptr<PXActionButton>;
