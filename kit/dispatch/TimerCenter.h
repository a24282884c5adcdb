#pragma once

#include "kit/dispatch/DispatchQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

/// Keeps every pending delayed task and hands it to its queue when the clock reaches its
/// deadline: a thread of its own (started with the first timer) waits for the system clock; a
/// ManualClock fires them from advance(). Any thread.
class TimerCenter {
public:
    static TimerCenter& shared();

    std::shared_ptr<DispatchTimer> schedule(
        TimeInterval deadline, std::weak_ptr<DispatchQueue> queue, DispatchQueue::Task task);
    std::optional<TimeInterval> nextDeadline();
    /// How many timers of the queue are neither cancelled nor handed to it yet.
    int pendingCount(const DispatchQueue& queue);
    /// The same timers as deadlines and their tasks' types, earliest first; for tests.
    std::vector<std::pair<TimeInterval, const std::type_info*>> pendingTimers(const DispatchQueue& queue);
    /// How many timers of the queues other than `except` (and still there) are neither cancelled
    /// nor handed to their queue yet.
    int pendingCountElsewhere(const DispatchQueue& except);
    struct PendingTimer {
        TimeInterval deadline {0};
        const std::type_info* type {nullptr};
        std::weak_ptr<DispatchQueue> queue;
    };
    /// The same timers, earliest first; for tests.
    std::vector<PendingTimer> pendingTimersElsewhere(const DispatchQueue& except);
    /// Hands every timer due at `now` to its queue, earliest first. A timer whose queue is gone
    /// runs nothing; its task is let go on the main thread (handed to the main queue when this
    /// is another thread).
    void fireDue(TimeInterval now);
    /// Forgets the timers whose queue is gone, letting go of their tasks here; returns how many.
    /// For the check after a test, on the main thread: what their captures do as they go is then
    /// that test's, not done on the timer thread during a later one.
    int dropTimersOfGoneQueues();
    void cancelAll();
    void clockChanged();

private:
    TimerCenter() = default;
    void threadMain();

    struct Entry;
    /// The earliest deadline of a timer neither cancelled nor being handed over; under m_mutex.
    std::optional<TimeInterval> earliestDeadlineLocked() const;
    /// The live timers of `queue` (compared by owner), under m_mutex.
    template <typename Visit>
    void forEachPendingLocked(const std::weak_ptr<const DispatchQueue>& queue, Visit visit) const;
    /// The live timers of every queue but `except` that still exists, under m_mutex.
    template <typename Visit>
    void forEachPendingElsewhereLocked(const std::weak_ptr<const DispatchQueue>& except, Visit visit) const;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<Entry>> m_entries;
    uint64_t m_sequence {0};
    std::once_flag m_threadStarted;
};
