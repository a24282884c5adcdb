#pragma once

#include "kit/uikit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIActionSheet;
class UIButton;
class UIWindow;

/// Told of taps and of the close. Held weakly.
class UIActionSheetDelegate {
public:
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet& actionSheet, int buttonIndex) { }
    virtual void actionSheetWillDismissWithButtonIndex(UIActionSheet& actionSheet, int buttonIndex) { }
    virtual void actionSheetDidDismissWithButtonIndex(UIActionSheet& actionSheet, int buttonIndex) { }
};

/// The system's sheet of choices rising from the bottom of the screen, in a window of its own
/// at the alert level: the destructive button first, the others, the cancel button last. A tap
/// tells the delegate of the button, then closes; a close by code tells only of the close.
/// A shown sheet keeps itself alive until it closes. Main queue only.
class UIActionSheet : public UIView {
public:
    static constexpr double kButtonHeight = 44;

    UIActionSheet() = default;
    static std::shared_ptr<UIActionSheet> create(std::string title,
        std::weak_ptr<UIActionSheetDelegate> delegate, std::optional<std::string> cancelButtonTitle,
        std::optional<std::string> destructiveButtonTitle, std::vector<std::string> otherButtonTitles = {});

    const std::string& title() const { return m_title; }
    std::shared_ptr<UIActionSheetDelegate> delegate() const { return m_delegate.lock(); }
    int numberOfButtons() const { return int(m_buttons.size()); }
    std::string buttonTitleAtIndex(int index) const;
    /// -1 when there is none.
    int cancelButtonIndex() const { return m_cancelButtonIndex; }
    int destructiveButtonIndex() const { return m_destructiveButtonIndex; }

    bool isVisible() const { return m_window != nullptr; }
    /// Shows the sheet over the screen of `view` (the whole screen here).
    void showInView(UIView* view);
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    void tapButtonAtIndex(int buttonIndex);

private:
    int addButton(const std::string& title);

    std::string m_title;
    std::weak_ptr<UIActionSheetDelegate> m_delegate;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    int m_cancelButtonIndex {-1};
    int m_destructiveButtonIndex {-1};
    std::shared_ptr<UIWindow> m_window;
    std::weak_ptr<UIWindow> m_previousKeyWindow;
};
