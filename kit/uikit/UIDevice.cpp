/*
 * One process-wide device; turning it posts a notification only on a real change while the begin
 * count is positive.
 */
#include "kit/uikit/UIDevice.h"

#include "kit/foundation/NSNotificationCenter.h"

UIDevice& UIDevice::currentDevice() {
    static UIDevice device;
    return device;
}

void UIDevice::setOrientation(UIDeviceOrientation orientation) {
    if (m_orientation.exchange(orientation) == orientation || m_generating <= 0) return;
    NSNotificationCenter::defaultCenter().postNotificationName(
        UIDeviceOrientationDidChangeNotification, this);
}

void UIDevice::endGeneratingDeviceOrientationNotifications() {
    int current = m_generating.load();
    // Loops so that a concurrent change can never take the count below zero.
    while (current > 0 && !m_generating.compare_exchange_weak(current, current - 1)) { }
}
