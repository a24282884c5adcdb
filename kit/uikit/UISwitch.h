#pragma once

#include "kit/uikit/UIControl.h"

#include <memory>

/// An on/off switch: a tap flips it (sliding the thumb over 0.2 seconds on the kit clock when
/// animated) and sends value-changed; setting it from code sends nothing. Main queue only.
class UISwitch : public UIControl {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    explicit UISwitch(CGRect frame = CGRect {});

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    UIColorPtr onTintColor() const { return m_onTintColor; }
    void setOnTintColor(UIColorPtr color);

    CGSize sizeThatFits(CGSize size) const override { return CGSizeMake(kWidth, kHeight); }
    void endTrackingWithTouch(UITouch& touch, UIEvent* event) override;
    void layoutSubviews() override;

private:
    void updateLook(bool animated);

    bool m_on {false};
    UIColorPtr m_onTintColor;
    std::shared_ptr<UIView> m_thumb;
};
