/*
 * Drives a UITouchDispatcher from numbered fingers. The first finger down hit-tests the window and
 * begins the sequence, each down, move and lift is delivered as its own phase, and the sequence
 * finishes when the last finger lifts or every finger is cancelled.
 */
#include "kit/uikit/UITouchSimulator.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIWindow.h"

UITouchSimulator::UITouchSimulator(std::shared_ptr<UIWindow> window)
    : m_window(std::move(window)) { }

int UITouchSimulator::down(CGPoint point) {
    auto window = m_window.lock();
    // With the window gone the result is 0, an id never handed out because ids start at 1.
    if (!window) return 0;
    auto touch = std::make_shared<UITouch>();
    touch->setWindow(window);
    touch->setTimestamp(Clock::current().now());
    // Moved twice, so the previous location is the start point rather than the zero default.
    touch->moveTo(point);
    touch->moveTo(point);
    // Only the first finger hit-tests; later fingers join the same view and recognizers.
    if (m_touches.empty()) {
        UIEvent probe({}, Clock::current().now());
        m_dispatcher.begin(window->hitTest(point, &probe), *touch);
    }
    touch->setView(m_dispatcher.view());
    const int finger = m_nextFinger++;
    m_touches[finger] = touch;
    m_dispatcher.deliver(UITouchPhase::Began, {touch});
    return finger;
}

void UITouchSimulator::move(int finger, CGPoint point) {
    auto it = m_touches.find(finger);
    if (it == m_touches.end()) return;
    it->second->setTimestamp(Clock::current().now());
    it->second->moveTo(point);
    m_dispatcher.deliver(UITouchPhase::Moved, {it->second});
}

void UITouchSimulator::up(int finger) {
    auto it = m_touches.find(finger);
    if (it == m_touches.end()) return;
    auto touch = it->second;
    m_touches.erase(it);
    touch->setTimestamp(Clock::current().now());
    m_dispatcher.deliver(UITouchPhase::Ended, {touch});
    if (m_touches.empty()) m_dispatcher.finish();
}

void UITouchSimulator::cancelAll() {
    UITouchSet touches;
    for (auto& [finger, touch] : m_touches)
        touches.push_back(touch);
    m_touches.clear();
    if (!touches.empty()) m_dispatcher.deliver(UITouchPhase::Cancelled, touches);
    m_dispatcher.finish();
}
