/*
 * Keeps notice state in one static instance: show calls add to the shown count, checkAll records
 * its time, and isNeedToCheck compares that time with the clock.
 */
#include "app/PXPushAndUpdateController.h"

#include "kit/dispatch/Clock.h"

PXPushAndUpdateController& PXPushAndUpdateController::shareController() {
    static PXPushAndUpdateController controller;
    return controller;
}

// Reports a saved notice once; the next call is false until a test sets the flag again.
bool PXPushAndUpdateController::isExistSavedInfoNeedToShowThenShow() {
    if (!m_hasSavedInfo) return false;
    m_hasSavedInfo = false;
    ++m_shown;
    return true;
}

bool PXPushAndUpdateController::isNeedToCheck() const {
    // −1 means never checked; a check at 100 is due again from 3700.
    return m_lastCheck < 0 || Clock::current().now() - m_lastCheck >= 3600;
}

void PXPushAndUpdateController::checkAll() {
    ++m_checks;
    m_lastCheck = Clock::current().now();
}

void PXPushAndUpdateController::resetForTesting() {
    *this = PXPushAndUpdateController {};
}
