#pragma once

#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScrollView.h"
#include "kit/uikit/UIView.h"
#include "kit/uikit/UIWindow.h"
#include "ui/PXActionButton.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class PXAlertView;
class PXAlertViewController;

/// Told after an animated close has finished. Held weakly.
class PxAlertViewStateDelegate {
public:
    virtual ~PxAlertViewStateDelegate() = default;
    virtual void didDismiss(PXAlertView& alertView) { }
};

/// Told which button closed the alert. Held weakly.
class PXAlertViewDelegate {
public:
    virtual ~PXAlertViewDelegate() = default;
    virtual void pxAlertViewClickedButtonAtIndex(PXAlertView& alertView, int buttonIndex) = 0;
};

/// The app's modal alert: a 278-point panel with an optional title, message and extra view and
/// one or two buttons, shown in a window of its own at the alert level over the shared dimming
/// view. Block style: the items are PXActionButtons whose blocks run on tap; delegate style:
/// plain buttons that tell the delegate. A tap runs the item's block, then tells the delegate,
/// then closes on the main queue; the close's completion runs after the window is gone. A shown
/// alert keeps itself alive (it holds its window and controller) until it closes. Construct
/// with the two init functions. Main queue only.
class PXAlertView : public UIView {
public:
    static constexpr double kPanelWidth = 278;
    static constexpr double kButtonHeight = 44;
    static constexpr double kCloseDuration = 0.5;

    using Completion = std::function<void()>;
    /// A block-style item, or a delegate-style title.
    using Item = std::variant<std::shared_ptr<PXActionButton>, std::string>;

    PXAlertView();
    ~PXAlertView() override;

    /// Block style: the cancel item (required) and further items; each item's action must be
    /// set before, because the alert takes it over.
    template <typename T = PXAlertView>
    static std::shared_ptr<T> initWithTitleMessageCancelButtonItemOtherButtonItems(
        std::optional<std::string> title, std::optional<std::string> message,
        std::shared_ptr<PXActionButton> cancelItem,
        std::vector<std::shared_ptr<PXActionButton>> otherItems = {}) {
        auto alert = std::make_shared<T>();
        static_cast<PXAlertView*>(alert.get())
            ->setUpWithItems(
                std::move(title), std::move(message), std::move(cancelItem), std::move(otherItems));
        return alert;
    }
    /// Delegate style with one or two buttons: a required cancel title and an optional other.
    template <typename T = PXAlertView>
    static std::shared_ptr<T> initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
        std::optional<std::string> title, std::optional<std::string> message,
        std::weak_ptr<PXAlertViewDelegate> delegate, std::string cancelButtonTitle,
        std::optional<std::string> otherButtonTitle = std::nullopt) {
        auto alert = std::make_shared<T>();
        static_cast<PXAlertView*>(alert.get())
            ->setUpWithDelegate(std::move(title), std::move(message), std::move(delegate),
                std::move(cancelButtonTitle), std::move(otherButtonTitle));
        return alert;
    }

    /// Opens the alert's window over every other and makes it key. An alert shows once. Alerts
    /// never stack: while another is on screen this one waits, and opens as the last one that
    /// came before it closes.
    void show();
    /// Whether the alert's window is open.
    bool isOnScreen() const;
    /// Whether its close has begun.
    bool isDismissing() const { return m_dismissCalled; }
    /// Tells the delegate, then closes: animated through dismiss, or at once (the previous key
    /// window becomes key again; the view-state delegate is not told).
    void dismissWithClickedButtonIndex(int buttonIndex, bool animated);
    /// The animated close, begun on the main queue; the completion runs at its very end, after
    /// the window is gone. A later call starts no second close, but its completion still runs
    /// once: with the close under way, or on the main queue when it has ended.
    void dismiss(Completion completion = {});
    /// The same close without its fade: the window goes now (also in the middle of a fade).
    /// The delegate hears no button; the state delegate and the completions are told as after a
    /// fade.
    void dismissAtOnce();
    /// Closes every alert still waiting for its turn: none of them opens.
    static void dismissWaitingAlerts();

    void layoutSubviews() override;
    /// The common tap handler.
    void actionButton(UIButton* button);
    void clickedButtonAtIndex(int buttonIndex);

    /// The panel's height: the message shows whole unless the panel would not fit the screen.
    double preferredHeight() const;
    double heightForTitleLabel() const;
    /// The height of the whole message.
    double heightForMessageLabel() const;
    /// The height of the message on the panel: less than the whole when the message scrolls.
    double visibleMessageHeight() const;
    double heightForLabelAndContent(const UILabel& label, const std::optional<std::string>& content,
        double minHeight, double maxHeight) const;

    const std::optional<std::string>& title() const { return m_title; }
    const std::optional<std::string>& message() const { return m_message; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UILabel>& messageLabel() const { return m_messageLabel; }
    /// What holds the message on the panel: the label, or the scroll view the label lies in
    /// while the message is too long for the screen.
    std::shared_ptr<UIView> messageView() const;
    /// The message's scroll view while the message scrolls, else nullptr.
    std::shared_ptr<UIScrollView> messageScrollView() const;
    const std::shared_ptr<UIView>& containerView() const { return m_containerView; }
    const std::shared_ptr<UIView>& appendView() const { return m_appendView; }
    /// Only stores the view; the caller adds it to the panel and sizes it.
    void setAppendView(std::shared_ptr<UIView> view) { m_appendView = std::move(view); }
    const std::vector<Item>& items() const { return m_items; }
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return m_buttons; }
    bool isBlockStyle() const { return m_blockArray.has_value(); }
    /// Entry 0 with two or more buttons, else nullptr.
    std::shared_ptr<UIButton> cancelButton() const;
    /// Entry 1 with two or more buttons, the only button of a one-button alert, else nullptr.
    std::shared_ptr<UIButton> otherButton() const;

    std::shared_ptr<PXAlertViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<PXAlertViewDelegate> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PxAlertViewStateDelegate> viewStateDelegate() const { return m_viewStateDelegate.lock(); }
    void setViewStateDelegate(std::weak_ptr<PxAlertViewStateDelegate> delegate) {
        m_viewStateDelegate = std::move(delegate);
    }
    const std::shared_ptr<UIWindow>& alertWindow() const { return m_alertWindow; }
    std::shared_ptr<UIWindow> originalWindow() const { return m_originalWindow.lock(); }
    const std::shared_ptr<PXAlertViewController>& alertViewController() const {
        return m_alertViewController;
    }
    bool needLayoutSubViews() const { return m_needLayoutSubViews; }

protected:
    /// Height a subclass adds to the panel after the layout here; the panel keeps room for it.
    virtual double addedPanelHeight() const { return 0; }
    virtual void setUpWithItems(std::optional<std::string> title, std::optional<std::string> message,
        std::shared_ptr<PXActionButton> cancelItem, std::vector<std::shared_ptr<PXActionButton>> otherItems);
    void setUpWithDelegate(std::optional<std::string> title, std::optional<std::string> message,
        std::weak_ptr<PXAlertViewDelegate> delegate, std::string cancelButtonTitle,
        std::optional<std::string> otherButtonTitle);

private:
    void commonInit();
    void present();
    void didClose();
    void finishClose();
    double panelHeight(double messageHeight) const;
    void placeMessage(double y, double width);
    void releaseWindow();

    std::optional<std::string> m_title;
    std::optional<std::string> m_message;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_messageLabel;
    std::shared_ptr<UIScrollView> m_messageScrollView;
    std::shared_ptr<UIView> m_containerView;
    std::shared_ptr<UIView> m_appendView;
    std::vector<Item> m_items;
    std::vector<std::shared_ptr<UIButton>> m_buttons;
    std::optional<std::vector<PXActionButton::Action>> m_blockArray;
    std::weak_ptr<PXAlertViewDelegate> m_delegate;
    std::weak_ptr<PxAlertViewStateDelegate> m_viewStateDelegate;
    std::shared_ptr<UIWindow> m_alertWindow;
    std::weak_ptr<UIWindow> m_originalWindow;
    std::shared_ptr<PXAlertViewController> m_alertViewController;
    bool m_needLayoutSubViews {true};
    bool m_shown {false};
    bool m_dismissCalled {false};
    bool m_closed {false};
    std::vector<Completion> m_completions;
};

using PXAlertViewPtr = std::shared_ptr<PXAlertView>;
