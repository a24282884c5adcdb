/*
 * Keeps the process-wide time source behind a mutex, with the system clock as the fallback and a
 * manual clock that fires due timers as a test advances it. install swaps the clock and then tells
 * TimerCenter. ScopedManualClock installs a fresh manual clock; on destruction it records lines
 * for the pending delayed main-queue tasks and worker timers, cancels all timers and restores the
 * system clock. The recorded lines build up until takeTimersCancelledAtEnd drains them.
 */
#include "kit/dispatch/Clock.h"

#include "kit/dispatch/TimerCenter.h"

#include <chrono>
#include <mutex>
#include <utility>

namespace {

std::mutex s_clockMutex;
std::shared_ptr<Clock> s_installed;
std::vector<std::string> s_cancelledAtEnd; // timers an ending ScopedManualClock cancelled

SystemClock& systemClock() {
    // Allocated once and never deleted, so the reference current() returns stays valid up to
    // process exit.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

} // namespace

Clock& Clock::current() {
    std::lock_guard lock(s_clockMutex);
    if (s_installed) return *s_installed;
    return systemClock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    {
        std::lock_guard lock(s_clockMutex);
        s_installed = std::move(clock);
    }
    // Notified after the lock is released, so clockChanged can read Clock::current() without
    // locking s_clockMutex twice.
    TimerCenter::shared().clockChanged();
}

TimeInterval SystemClock::now() const {
    using namespace std::chrono;
    // steady_clock is monotonic, so timer deadlines never see time go back.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimeInterval SystemClock::wallNow() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

TimeInterval ManualClock::now() const {
    return m_now.load();
}

TimeInterval ManualClock::wallNow() const {
    // Wall time is the start offset plus manual time, so advancing moves both together.
    return m_wallStart.load() + m_now.load();
}

void ManualClock::advance(TimeInterval seconds) {
    // Step through each deadline so a timer scheduled by an earlier one can still fire in order.
    const TimeInterval target = m_now.load() + seconds;
    for (;;) {
        auto next = TimerCenter::shared().nextDeadline();
        if (!next || *next > target) break;
        // The clock never moves back, even when a deadline is already past.
        if (*next > m_now.load()) m_now.store(*next);
        // advance(5) from 0 with deadlines at 1 and 3 fires at 1, then at 3, and the final step
        // below brings it to 5.
        TimerCenter::shared().fireDue(m_now.load());
    }
    m_now.store(target);
    TimerCenter::shared().fireDue(target);
}

void ManualClock::setWallNow(TimeInterval wall) {
    // Only the offset changes, so now() stays put while wallNow() reads wall at once.
    m_wallStart.store(wall - m_now.load());
}

ScopedManualClock::ScopedManualClock()
    : m_clock(std::make_shared<ManualClock>()) {
    Clock::install(m_clock);
}

ScopedManualClock::~ScopedManualClock() {
    std::vector<std::string> left;
    for (const auto& task : DispatchQueue::describePendingMainWork())
        if (task.dueIn) left.push_back(task.describe());
    for (const auto& timer : DispatchQueue::describePendingWorkerTimers())
        left.push_back(timer.describe());
    {
        std::lock_guard lock(s_clockMutex);
        s_cancelledAtEnd.insert(s_cancelledAtEnd.end(), left.begin(), left.end());
    }
    // Cancelled before the system clock returns, since it would read their manual-time deadlines
    // as long past and fire them.
    TimerCenter::shared().cancelAll();
    Clock::install(nullptr);
}

std::vector<std::string> ScopedManualClock::takeTimersCancelledAtEnd() {
    std::lock_guard lock(s_clockMutex);
    // exchange empties the list, so each line is returned once.
    return std::exchange(s_cancelledAtEnd, {});
}
