/*
 * Keeps a touch's current and previous window locations and converts either one into a view's
 * coordinates, giving plain window coordinates when the view is null or the window is gone.
 */
#include "kit/uikit/UITouch.h"

#include "kit/uikit/UIWindow.h"

void UITouch::moveTo(CGPoint windowLocation) {
    m_previousLocation = m_location;
    m_location = windowLocation;
}

CGPoint UITouch::locationInView(const UIView* view) const {
    auto window = m_window.lock();
    if (!view || !window) return m_location;
    return view->convertPointFromView(m_location, window.get());
}

CGPoint UITouch::previousLocationInView(const UIView* view) const {
    auto window = m_window.lock();
    if (!view || !window) return m_previousLocation;
    return view->convertPointFromView(m_previousLocation, window.get());
}
