#pragma once

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UIView.h"

#include <memory>

/// The follow-us-on-WeChat popup: how to find the official account, a close button and a
/// button that opens WeChat. Made, it puts the product's name "泽帕" on the pasteboard, ready to
/// paste into WeChat's search. Main queue only.
class WechatAlertView : public UIView {
public:
    static constexpr const char* kProductName = "泽帕";
    static constexpr double kWidth = 278;
    static constexpr double kHeight = 200;

    static std::shared_ptr<WechatAlertView> create();

    void close();
    void followBy();

    const std::shared_ptr<UIImageView>& backgroundImageView() const { return m_backgroundImageView; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIButton>& otherButton() const { return m_otherButton; }

private:
    WechatAlertView();
    void awakeFromNib();

    std::shared_ptr<UIImageView> m_backgroundImageView;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UIButton> m_otherButton;
};
