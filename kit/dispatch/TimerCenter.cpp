#include "kit/dispatch/TimerCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

/// One delayed task. The entry gives its task up when it fires (to the queue that runs it) or is
/// cancelled, so that the task and what it captured are let go where it ran or, for a main-queue
/// timer, on the main queue: a screen held by a main-queue timer dies on the main thread, never
/// on the timer thread that still holds the entry nor on a worker that cancelled it.
struct TimerCenter::Entry final : DispatchTimer {
    TimeInterval deadline {0};
    uint64_t sequence {0};
    std::weak_ptr<DispatchQueue> queue;
    const std::type_info* type {nullptr};
    std::atomic<bool> cancelled {false};
    bool firing {false}; // guarded by the center's mutex: being handed to its queue

    void cancel() override {
        cancelled = true;
        // Let go after the lock: its captures may cancel or schedule other timers.
        DispatchQueue::Task dropped = takeTask();
        if (!dropped || DispatchQueue::isMainThread()) return;
        auto target = queue.lock();
        if (target && target == DispatchQueue::main()) target->async([dropped = std::move(dropped)] {});
    }
    bool isCancelled() const override { return cancelled; }

    void setTask(DispatchQueue::Task t) {
        std::lock_guard lock(mutex);
        task = std::move(t);
    }
    DispatchQueue::Task takeTask() {
        std::lock_guard lock(mutex);
        return std::exchange(task, nullptr);
    }

private:
    std::mutex mutex;
    DispatchQueue::Task task;
};

TimerCenter& TimerCenter::shared() {
    // Leaked on purpose: its thread may outlive static destruction.
    static TimerCenter* center = new TimerCenter;
    return *center;
}

std::shared_ptr<DispatchTimer> TimerCenter::schedule(
    TimeInterval deadline, std::weak_ptr<DispatchQueue> queue, DispatchQueue::Task task) {
    // Started with the first timer: a program that never waits needs no timer thread.
    std::call_once(m_threadStarted, [this] { std::thread([this] { threadMain(); }).detach(); });
    auto entry = std::make_shared<Entry>();
    entry->deadline = deadline;
    entry->queue = std::move(queue);
    entry->type = &task.target_type();
    entry->setTask(std::move(task));
    {
        std::lock_guard lock(m_mutex);
        entry->sequence = m_sequence++;
        m_entries.push_back(entry);
    }
    m_changed.notify_all();
    return entry;
}

std::optional<TimeInterval> TimerCenter::earliestDeadlineLocked() const {
    std::optional<TimeInterval> best;
    for (const auto& entry : m_entries)
        if (!entry->cancelled && !entry->firing && (!best || entry->deadline < *best)) best = entry->deadline;
    return best;
}

std::optional<TimeInterval> TimerCenter::nextDeadline() {
    std::lock_guard lock(m_mutex);
    return earliestDeadlineLocked();
}

template <typename Visit>
void TimerCenter::forEachPendingLocked(const std::weak_ptr<const DispatchQueue>& queue, Visit visit) const {
    // Compared by owner, not locked: the last reference to a queue must not go under the lock.
    for (const auto& entry : m_entries)
        if (!entry->cancelled && !entry->queue.owner_before(queue) && !queue.owner_before(entry->queue))
            visit(*entry);
}

int TimerCenter::pendingCount(const DispatchQueue& queue) {
    const auto target = queue.weak_from_this();
    int count = 0;
    std::lock_guard lock(m_mutex);
    forEachPendingLocked(target, [&](const Entry&) { ++count; });
    return count;
}

std::vector<std::pair<TimeInterval, const std::type_info*>> TimerCenter::pendingTimers(
    const DispatchQueue& queue) {
    const auto target = queue.weak_from_this();
    std::vector<std::pair<TimeInterval, const std::type_info*>> timers;
    {
        std::lock_guard lock(m_mutex);
        forEachPendingLocked(
            target, [&](const Entry& entry) { timers.emplace_back(entry.deadline, entry.type); });
    }
    std::stable_sort(
        timers.begin(), timers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return timers;
}

template <typename Visit>
void TimerCenter::forEachPendingElsewhereLocked(
    const std::weak_ptr<const DispatchQueue>& except, Visit visit) const {
    for (const auto& entry : m_entries)
        if (!entry->cancelled && !entry->queue.expired()
            && (entry->queue.owner_before(except) || except.owner_before(entry->queue)))
            visit(*entry);
}

int TimerCenter::pendingCountElsewhere(const DispatchQueue& except) {
    const auto skipped = except.weak_from_this();
    int count = 0;
    std::lock_guard lock(m_mutex);
    forEachPendingElsewhereLocked(skipped, [&](const Entry&) { ++count; });
    return count;
}

std::vector<TimerCenter::PendingTimer> TimerCenter::pendingTimersElsewhere(const DispatchQueue& except) {
    const auto skipped = except.weak_from_this();
    std::vector<PendingTimer> timers;
    {
        std::lock_guard lock(m_mutex);
        forEachPendingElsewhereLocked(skipped, [&](const Entry& entry) {
            timers.push_back({entry.deadline, entry.type, entry.queue});
        });
    }
    std::stable_sort(timers.begin(), timers.end(),
        [](const PendingTimer& a, const PendingTimer& b) { return a.deadline < b.deadline; });
    return timers;
}

void TimerCenter::fireDue(TimeInterval now) {
    std::vector<std::shared_ptr<Entry>> due;
    {
        std::lock_guard lock(m_mutex);
        for (auto& entry : m_entries)
            if (!entry->cancelled && !entry->firing && entry->deadline <= now) {
                entry->firing = true;
                due.push_back(entry);
            }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->sequence < b->sequence;
    });
    for (auto& entry : due) {
        if (entry->cancelled) continue;
        auto queue = entry->queue.lock();
        if (!queue) {
            // Nothing runs it; what it captured goes on the main thread, as a cancelled main-queue
            // timer's does, never on the timer thread.
            DispatchQueue::Task dropped = entry->takeTask();
            if (dropped && !DispatchQueue::isMainThread())
                DispatchQueue::main()->async([dropped = std::move(dropped)] {});
            continue;
        }
        // The task travels inside the queue's closure, so the queue's thread lets go of it,
        // whatever this thread still holds. The timer may still be cancelled until it runs.
        queue->async([entry, task = entry->takeTask()] {
            if (task && !entry->cancelled) task();
        });
    }
    // Erased only once posted: a timer on its way to its queue counts as a timer until it
    // counts as a task there, so that no count taken meanwhile misses it.
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const auto& entry) {
        return entry->cancelled || std::find(due.begin(), due.end(), entry) != due.end();
    });
}

int TimerCenter::dropTimersOfGoneQueues() {
    std::vector<std::shared_ptr<Entry>> gone;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [&gone](const std::shared_ptr<Entry>& entry) {
            if (entry->firing || !entry->queue.expired()) return false;
            gone.push_back(entry);
            return true;
        });
    }
    // Let go after the lock: their captures may schedule or cancel timers.
    int count = 0;
    for (auto& entry : gone)
        if (!entry->cancelled && entry->takeTask()) ++count;
    return count;
}

void TimerCenter::cancelAll() {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard lock(m_mutex);
        entries.swap(m_entries);
    }
    for (auto& entry : entries)
        entry->cancel();
}

void TimerCenter::clockChanged() {
    m_changed.notify_all();
}

void TimerCenter::threadMain() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        Clock& clock = Clock::current();
        if (clock.isManual()) {
            m_changed.wait(lock);
            continue;
        }
        const std::optional<TimeInterval> next = earliestDeadlineLocked();
        const TimeInterval now = clock.now();
        if (!next) {
            m_changed.wait(lock);
            continue;
        }
        if (*next > now) {
            m_changed.wait_for(lock, std::chrono::duration<double>(*next - now));
            continue;
        }
        lock.unlock();
        fireDue(now);
        lock.lock();
    }
}
