#pragma once

#include "kit/uikit/UIView.h"

#include <memory>

class UIButton;
class UIViewController;

/// The popup the maker screen shows for a packet locked until the app has been opened from
/// WeChat's attachment bar: it explains the lock and opens the built-in tips page (the tips ad
/// record) in the in-app browser, presented by its delegate. Shown through PXPopupView with
/// mask type 3. The delegate is held weakly. Main queue only.
class WeChatAttachBarUnlockPopupView : public UIView {
public:
    static constexpr double kWidth = 280;
    static constexpr double kHeight = 300;
    static constexpr unsigned kPopupMaskType = 3;

    /// The popup as its layout file makes it (awakeFromNib has run).
    static std::shared_ptr<WeChatAttachBarUnlockPopupView> create();
    WeChatAttachBarUnlockPopupView();

    void awakeFromNib();
    std::shared_ptr<UIViewController> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UIViewController> delegate) { m_delegate = std::move(delegate); }

    void actionClose();
    /// The tutorial button: nothing without a delegate; the popup stays where it is.
    void actionShowSecret();

    const std::shared_ptr<UIButton>& button() const { return m_button; }
    const std::shared_ptr<UIButton>& closeButton() const { return m_closeButton; }

private:
    std::shared_ptr<UIButton> m_button;
    std::shared_ptr<UIButton> m_closeButton;
    std::weak_ptr<UIViewController> m_delegate;
};
