#pragma once

#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/UIView.h"

#include <memory>

class UIImageView;

/// The transparent layer over the camera picture that shows the focus mark where the user
/// touches: the mark grows in from twice its size, blinks and fades 1.0 s after it settled.
/// Touches fall through to the picture below. Main queue only.
class CameraFocusView : public UIView {
public:
    static constexpr double kShowDuration = 0.3;
    static constexpr double kHideDelay = 1.0;
    static constexpr double kBlinkDuration = 0.2;

    static std::shared_ptr<CameraFocusView> initWithFrame(CGRect frame);
    explicit CameraFocusView(CGRect frame);

    void setFocusPosition(CGPoint point);
    void showAnimation(bool animated);
    void hideAnimation(bool animated);
    /// Moves the mark to the touch and shows it, then lets the touch through. A hit test
    /// without an event is no touch and shows nothing.
    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;

    const std::shared_ptr<UIImageView>& cameraTargetView() const { return m_cameraTargetView; }
    bool isHide() const { return m_isHide; }

private:
    void setUp();

    std::shared_ptr<UIImageView> m_cameraTargetView;
    std::shared_ptr<DispatchTimer> m_hideTimer;
    bool m_isHide {true};
};
