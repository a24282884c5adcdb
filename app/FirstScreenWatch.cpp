/*
 * Reports the screen settled once the main run loop and timer center stay idle for kQuietSpan; any
 * activity restarts the span.
 */
#include "app/FirstScreenWatch.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/dispatch/TimerCenter.h"

bool FirstScreenWatch::isSettled(TimeInterval now) {
    const bool quiet = !RunLoop::main().hasPendingTasks() && !TimerCenter::shared().nextDeadline();
    if (!quiet) {
        m_quietSince.reset();
        return false;
    }
    if (!m_quietSince) m_quietSince = now;
    return now - *m_quietSince >= kQuietSpan;
}
