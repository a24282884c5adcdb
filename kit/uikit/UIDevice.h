#pragma once

#include <atomic>

enum class UIDeviceOrientation : int {
    Unknown = 0,
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 3,
    LandscapeRight = 4,
    FaceUp = 5,
    FaceDown = 6,
};

inline constexpr const char* UIDeviceOrientationDidChangeNotification
    = "UIDeviceOrientationDidChangeNotification";

/// The device's physical orientation. A desktop stands upright: portrait, unless a test turns
/// it. Changes are posted on the default notification centre while someone asked for them.
/// Any queue.
class UIDevice {
public:
    static UIDevice& currentDevice();
    UIDeviceOrientation orientation() const { return m_orientation; }
    /// Turns the device (tests); posts the change when notifications are on.
    void setOrientation(UIDeviceOrientation orientation);
    void beginGeneratingDeviceOrientationNotifications() { ++m_generating; }
    void endGeneratingDeviceOrientationNotifications();
    bool isGeneratingDeviceOrientationNotifications() const { return m_generating > 0; }

private:
    std::atomic<UIDeviceOrientation> m_orientation {UIDeviceOrientation::Portrait};
    std::atomic<int> m_generating {0};
};
