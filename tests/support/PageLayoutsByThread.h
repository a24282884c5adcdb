#pragma once

// Where web pages are laid out: on the main thread, which a layout holds, or on workers.

#include "kit/web/WebDocument.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

/// Watches page layouts from its making (on the main thread) until it goes: counts them by the
/// thread that did them, and can hold the next one a worker starts until the test lets it go on.
class PageLayoutsByThread {
public:
    PageLayoutsByThread() {
        WebDocument::setLayoutWatcher([state = m_state, main = std::this_thread::get_id()] {
            std::unique_lock lock(state->mutex);
            if (std::this_thread::get_id() == main) {
                ++state->onMain;
                return;
            }
            ++state->onWorkers;
            if (!state->holdNext) return;
            state->holdNext = false;
            state->held = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return !state->held; });
        });
    }
    ~PageLayoutsByThread() { stop(); }
    PageLayoutsByThread(const PageLayoutsByThread&) = delete;
    PageLayoutsByThread& operator=(const PageLayoutsByThread&) = delete;

    /// Stops watching and lets a held layout go on; the counts stay.
    void stop() {
        WebDocument::setLayoutWatcher(nullptr);
        release();
    }
    int onMain() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->onMain;
    }
    int onWorkers() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->onWorkers;
    }
    /// The next layout a worker starts waits, as it starts, until release().
    void holdNextOnAWorker() {
        std::lock_guard lock(m_state->mutex);
        m_state->holdNext = true;
    }
    /// Waits (real time) until a worker's layout is held; false when none is by then.
    bool waitUntilHeld(double seconds) {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(
            lock, std::chrono::duration<double>(seconds), [&] { return m_state->held; });
    }
    void release() {
        std::lock_guard lock(m_state->mutex);
        m_state->holdNext = false;
        m_state->held = false;
        m_state->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int onMain {0};
        int onWorkers {0};
        bool holdNext {false};
        bool held {false};
    };
    std::shared_ptr<State> m_state {std::make_shared<State>()};
};
