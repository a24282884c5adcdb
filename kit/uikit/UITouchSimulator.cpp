#include "kit/uikit/UITouchSimulator.h"

#include "kit/dispatch/Clock.h"
#include "kit/uikit/UIWindow.h"

UITouchSimulator::UITouchSimulator(std::shared_ptr<UIWindow> window)
    : m_window(std::move(window)) { }

UITouchSimulator::~UITouchSimulator() {
    for (const auto& recognizer : m_recognizers)
        recognizer->setGate({});
}

int UITouchSimulator::down(CGPoint point) {
    auto window = m_window.lock();
    if (!window) return 0;
    auto touch = std::make_shared<UITouch>();
    touch->setWindow(window);
    touch->setTimestamp(Clock::current().now());
    touch->moveTo(point);
    touch->moveTo(point);
    if (m_touches.empty()) {
        UIEvent probe({}, Clock::current().now());
        m_view = window->hitTest(point, &probe);
        m_viewCancelled = false;
        m_recognizers.clear();
        for (auto view = m_view; view; view = view->superview()) {
            for (const auto& recognizer : view->gestureRecognizers()) {
                if (!recognizer->isEnabled()) continue;
                if (auto d = recognizer->delegate();
                    d && !d->gestureRecognizerShouldReceiveTouch(*recognizer, *touch))
                    continue;
                recognizer->setGate([this](UIGestureRecognizer& r) { return mayBegin(r); });
                m_recognizers.push_back(recognizer);
            }
        }
    }
    touch->setView(m_view);
    const int finger = m_nextFinger++;
    m_touches[finger] = touch;
    deliver(UITouchPhase::Began, {touch});
    return finger;
}

void UITouchSimulator::move(int finger, CGPoint point) {
    auto it = m_touches.find(finger);
    if (it == m_touches.end()) return;
    it->second->setTimestamp(Clock::current().now());
    it->second->moveTo(point);
    deliver(UITouchPhase::Moved, {it->second});
}

void UITouchSimulator::up(int finger) {
    auto it = m_touches.find(finger);
    if (it == m_touches.end()) return;
    auto touch = it->second;
    m_touches.erase(it);
    touch->setTimestamp(Clock::current().now());
    deliver(UITouchPhase::Ended, {touch});
    if (m_touches.empty()) finishSequence();
}

void UITouchSimulator::cancelAll() {
    UITouchSet touches;
    for (auto& [finger, touch] : m_touches)
        touches.push_back(touch);
    m_touches.clear();
    if (!touches.empty()) deliver(UITouchPhase::Cancelled, touches);
    finishSequence();
}

void UITouchSimulator::deliver(UITouchPhase phase, const UITouchSet& touches) {
    for (const auto& touch : touches)
        touch->setPhase(phase);
    UIEvent event(touches, Clock::current().now());
    for (const auto& recognizer : std::vector(m_recognizers)) {
        const auto state = recognizer->state();
        if (state == UIGestureRecognizerState::Failed || state == UIGestureRecognizerState::Cancelled
            || state == UIGestureRecognizerState::Ended)
            continue;
        switch (phase) {
        case UITouchPhase::Began:
            recognizer->touchesBegan(touches, &event);
            break;
        case UITouchPhase::Moved:
        case UITouchPhase::Stationary:
            recognizer->touchesMoved(touches, &event);
            break;
        case UITouchPhase::Ended:
            recognizer->touchesEnded(touches, &event);
            break;
        case UITouchPhase::Cancelled:
            recognizer->touchesCancelled(touches, &event);
            break;
        }
    }
    if (!m_view || m_viewCancelled) return;
    bool cancel = false;
    for (const auto& recognizer : m_recognizers)
        if (recognizer->isActive() && recognizer->cancelsTouchesInView()) cancel = true;
    if (cancel) {
        m_viewCancelled = true;
        m_view->touchesCancelled(touches, &event);
        return;
    }
    switch (phase) {
    case UITouchPhase::Began:
        m_view->touchesBegan(touches, &event);
        break;
    case UITouchPhase::Moved:
    case UITouchPhase::Stationary:
        m_view->touchesMoved(touches, &event);
        break;
    case UITouchPhase::Ended:
        m_view->touchesEnded(touches, &event);
        break;
    case UITouchPhase::Cancelled:
        m_view->touchesCancelled(touches, &event);
        break;
    }
}

bool UITouchSimulator::simultaneous(UIGestureRecognizer& a, UIGestureRecognizer& b) {
    auto da = a.delegate();
    auto db = b.delegate();
    return (da && da->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(a, b))
        || (db && db->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(b, a));
}

bool UITouchSimulator::mayBegin(UIGestureRecognizer& recognizer) {
    for (const auto& other : m_recognizers)
        if (other.get() != &recognizer && other->isActive() && !simultaneous(recognizer, *other))
            return false;
    for (const auto& other : m_recognizers)
        if (other.get() != &recognizer && !simultaneous(recognizer, *other)) other->fail();
    return true;
}

void UITouchSimulator::finishSequence() {
    for (const auto& recognizer : m_recognizers) {
        // A tap recognizer waiting for its next tap stays possible.
        if (recognizer->state() != UIGestureRecognizerState::Possible) recognizer->reset();
    }
    m_view.reset();
}
