#pragma once

// Work handed to the shared pool's workers, held back while a test arranges what comes first.

#include "kit/dispatch/DispatchQueue.h"

#include <future>
#include <utility>

/// Keeps every worker of the shared pool busy until released: work handed to a worker waits.
class HeldWorkers {
public:
    HeldWorkers() {
        auto opened = m_open.get_future().share();
        for (int i = 0; i < kMoreThanThePoolHolds; ++i)
            DispatchQueue::global()->async([opened] { opened.wait(); });
    }
    ~HeldWorkers() { release(); }
    HeldWorkers(const HeldWorkers&) = delete;
    HeldWorkers& operator=(const HeldWorkers&) = delete;
    void release() {
        if (std::exchange(m_released, true)) return;
        m_open.set_value();
    }

private:
    static constexpr int kMoreThanThePoolHolds = 256;
    std::promise<void> m_open;
    bool m_released {false};
};
