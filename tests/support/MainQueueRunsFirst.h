#pragma once

// Makes the rare order of letting go after a hand-off to the main queue certain: the main
// queue runs and drops what was posted before the poster drops what it still holds.

#include "kit/dispatch/DispatchQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

/// While it lives, a thread that posts to the main queue waits, right after posting, until the
/// main thread has run what it posted and let go of it. Whatever the poster still holds then
/// goes after the main queue's copy, as it does now and then on a busy machine. The threads held
/// are the global queues' workers, or every thread but the main one (not for screens whose own
/// queues the main thread waits for, such as the camera's). A held thread goes on at the next
/// pass of runUntil(), so wait for such a thread (join it) only through runUntil(). Main thread
/// only.
class MainQueueRunsFirst {
public:
    enum class Posters { GlobalWorkers, AnyThread };

    explicit MainQueueRunsFirst(Posters posters = Posters::GlobalWorkers) {
        RunLoop::main().setWakeUpHandler([state = m_state, posters] {
            if (DispatchQueue::isMainThread()) return;
            if (posters == Posters::GlobalWorkers && !onGlobalWorker()) return;
            state->holdPoster();
        });
    }
    ~MainQueueRunsFirst() {
        RunLoop::main().setWakeUpHandler(nullptr);
        m_state->releaseAll();
    }
    MainQueueRunsFirst(const MainQueueRunsFirst&) = delete;
    MainQueueRunsFirst& operator=(const MainQueueRunsFirst&) = delete;

    /// Runs the main queue until done() holds or the real-time bound passes; each held poster
    /// goes on once the main queue has run what it posted. Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 60) {
        const auto deadline
            = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
        for (;;) {
            const uint64_t posted = m_state->postedSoFar();
            // Posters hold their ticket only after their task is queued: it runs here.
            RunLoop::main().runUntilIdle();
            m_state->ranUpTo(posted);
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            m_state->waitForPost(posted);
        }
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        uint64_t posted {0};
        uint64_t ran {0};
        bool released {false};

        void holdPoster() {
            std::unique_lock lock(mutex);
            const uint64_t ticket = ++posted;
            changed.notify_all();
            changed.wait(lock, [&] { return released || ran >= ticket; });
        }
        uint64_t postedSoFar() {
            std::lock_guard lock(mutex);
            return posted;
        }
        void ranUpTo(uint64_t ticket) {
            {
                std::lock_guard lock(mutex);
                ran = std::max(ran, ticket);
            }
            changed.notify_all();
        }
        // Short waits: posts of threads not held (and the done() condition) are not announced.
        void waitForPost(uint64_t seen) {
            std::unique_lock lock(mutex);
            changed.wait_for(lock, std::chrono::milliseconds(5), [&] { return posted > seen; });
        }
        void releaseAll() {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    };

    static bool onGlobalWorker() {
        return DispatchQueue::global()->isCurrent()
            || DispatchQueue::global(QueuePriority::High)->isCurrent();
    }

    std::shared_ptr<State> m_state {std::make_shared<State>()};
};
