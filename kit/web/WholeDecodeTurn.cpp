#include "kit/web/WholeDecodeTurn.h"

#include "kit/dispatch/DispatchQueue.h"

#include <algorithm>
#include <utility>

WholeDecodeTurn& WholeDecodeTurn::shared() {
    static WholeDecodeTurn turn;
    static const bool resetWhenDropped = (RunLoop::main().onTasksDropped([] { turn.reset(); }), true);
    (void)resetWhenDropped;
    return turn;
}

uint64_t WholeDecodeTurn::newOwner() {
    static uint64_t next = 0;
    return ++next;
}

void WholeDecodeTurn::take(uint64_t owner, Start start) {
    if (m_running) {
        m_waiting.push_back({owner, std::move(start)});
        return;
    }
    m_running = true;
    start();
}

void WholeDecodeTurn::done() {
    if (m_waiting.empty()) {
        m_running = false;
        return;
    }
    Start next = std::move(m_waiting.front().start);
    m_waiting.pop_front();
    next();
}

void WholeDecodeTurn::reset() {
    m_waiting.clear();
    m_running = false;
}

void WholeDecodeTurn::letGo(uint64_t owner) {
    std::erase_if(m_waiting, [owner](const Waiting& waiting) { return waiting.owner == owner; });
}
