#pragma once

#include "kit/uikit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIAlertView;
class UIButton;
class UILabel;
class UIWindow;

/// Told of taps and of the close. Held weakly.
class UIAlertViewDelegate {
public:
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView& alertView, int buttonIndex) { }
    virtual void alertViewWillDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) { }
    virtual void alertViewDidDismissWithButtonIndex(UIAlertView& alertView, int buttonIndex) { }
};

/// The system's plain alert: a white panel with a title, a message and its buttons, shown in a
/// window of its own at the alert level over a dimmed screen. A tap tells the delegate of the
/// button, then closes; a close by code (dismissWithClickedButtonIndex) tells only of the close.
/// A shown alert keeps itself alive until it closes. Main queue only.
class UIAlertView : public UIView {
public:
    static constexpr double kPanelWidth = 270;
    static constexpr double kButtonHeight = 44;
    static constexpr double kCloseDuration = 0.2;

    UIAlertView();
    /// Buttons in order: the cancel button first when there is one, then the others.
    static std::shared_ptr<UIAlertView> create(std::string title, std::string message,
        std::weak_ptr<UIAlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    const std::shared_ptr<UILabel>& messageLabel() const { return m_messageLabel; }
    std::shared_ptr<UIAlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIAlertViewDelegate> delegate) { m_delegate = std::move(delegate); }

    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    std::shared_ptr<UIButton> buttonAtIndex(int index) const;
    /// -1 when the alert has no cancel button.
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    void setCancelButtonIndex(int index) { m_cancelButtonIndex = index; }

    bool isVisible() const { return m_window != nullptr; }
    void show();
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    /// What a tap on the button does: the delegate hears the button, then the alert closes.
    void tapButtonAtIndex(int buttonIndex);

    void layoutSubviews() override;

private:
    void finishDismiss(int buttonIndex);
    /// The panel's height without the message.
    double chromeHeight() const;
    /// The message's height in a panel `panelWidth` wide, within the screen.
    double messageHeight(double panelWidth) const;

    std::string m_title;
    std::string m_message;
    std::weak_ptr<UIAlertViewDelegate> m_delegate;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_messageLabel;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    int m_cancelButtonIndex {-1};
    std::shared_ptr<UIWindow> m_window;
    std::weak_ptr<UIWindow> m_previousKeyWindow;
    bool m_closing {false};
};
