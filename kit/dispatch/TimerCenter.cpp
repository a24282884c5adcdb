#include "kit/dispatch/TimerCenter.h"

#include <algorithm>
#include <atomic>
#include <utility>

/// One delayed task. The entry gives its task up when it fires (to the queue that runs it) or is
/// cancelled (to the canceller), so that the task and what it captured are let go where it ran
/// or where it was cancelled: a screen held by a main-queue timer dies on the main thread, never
/// on the timer thread that still holds the entry.
struct TimerCenter::Entry final : DispatchTimer {
    TimeInterval deadline {0};
    uint64_t sequence {0};
    std::weak_ptr<DispatchQueue> queue;
    std::atomic<bool> cancelled {false};

    void cancel() override {
        cancelled = true;
        // Destroyed here, after the lock: its captures may cancel or schedule other timers.
        DispatchQueue::Task dropped = takeTask();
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

TimerCenter::TimerCenter() {
    std::thread([this] { threadMain(); }).detach();
}

std::shared_ptr<DispatchTimer> TimerCenter::schedule(
    TimeInterval deadline, std::weak_ptr<DispatchQueue> queue, DispatchQueue::Task task) {
    auto entry = std::make_shared<Entry>();
    entry->deadline = deadline;
    entry->queue = std::move(queue);
    entry->setTask(std::move(task));
    {
        std::lock_guard lock(m_mutex);
        entry->sequence = m_sequence++;
        m_entries.push_back(entry);
    }
    m_changed.notify_all();
    return entry;
}

std::optional<TimeInterval> TimerCenter::nextDeadline() {
    std::lock_guard lock(m_mutex);
    std::optional<TimeInterval> best;
    for (auto& entry : m_entries) {
        if (entry->cancelled) continue;
        if (!best || entry->deadline < *best) best = entry->deadline;
    }
    return best;
}

int TimerCenter::pendingCount(const DispatchQueue& queue) {
    // Compared by owner, not locked: the last reference to a queue must not go under the lock.
    const auto target = queue.weak_from_this();
    std::lock_guard lock(m_mutex);
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [&](const auto& entry) {
        return !entry->cancelled && !entry->queue.owner_before(target) && !target.owner_before(entry->queue);
    }));
}

void TimerCenter::fireDue(TimeInterval now) {
    std::vector<std::shared_ptr<Entry>> due;
    {
        std::lock_guard lock(m_mutex);
        auto split = std::stable_partition(m_entries.begin(), m_entries.end(),
            [now](const auto& e) { return !e->cancelled && e->deadline > now; });
        due.assign(split, m_entries.end());
        m_entries.erase(split, m_entries.end());
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a->deadline != b->deadline ? a->deadline < b->deadline : a->sequence < b->sequence;
    });
    for (auto& entry : due) {
        if (entry->cancelled) continue;
        auto queue = entry->queue.lock();
        if (!queue) continue;
        // The task travels inside the queue's closure, so the queue's thread lets go of it,
        // whatever this thread still holds. The timer may still be cancelled until it runs.
        queue->async([entry, task = entry->takeTask()] {
            if (task && !entry->cancelled) task();
        });
    }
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
        std::optional<TimeInterval> next;
        for (auto& entry : m_entries)
            if (!entry->cancelled && (!next || entry->deadline < *next)) next = entry->deadline;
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
