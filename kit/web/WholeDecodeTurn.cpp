/*
 * Holds the single turn as an UnderWay<Queue>. take() starts a decode at once when no Queue is
 * current, and otherwise appends it to the current one. done() hands the same Turn to the first
 * waiting start, and letGo() drops an owner's waiting starts.
 */
#include "kit/web/WholeDecodeTurn.h"

#include <algorithm>
#include <utility>

WholeDecodeTurn& WholeDecodeTurn::shared() {
    static WholeDecodeTurn turn;
    return turn;
}

uint64_t WholeDecodeTurn::newOwner() {
    static uint64_t next = 0;
    return ++next;
}

void WholeDecodeTurn::take(uint64_t owner, Start start) {
    if (auto turn = m_turn.current()) {
        turn->waiting.push_back({owner, std::move(start)});
        return;
    }
    start(m_turn.start());
}

void WholeDecodeTurn::done(Turn turn) {
    // Nothing happens for a null Turn, for one that is no longer current, or when nothing waits.
    if (!turn || !m_turn.isCurrent(turn) || turn->waiting.empty()) return;
    Start next = std::move(turn->waiting.front().start);
    turn->waiting.pop_front();
    next(std::move(turn));
}

void WholeDecodeTurn::letGo(uint64_t owner) {
    if (auto turn = m_turn.current())
        std::erase_if(turn->waiting, [owner](const Waiting& waiting) { return waiting.owner == owner; });
}

size_t WholeDecodeTurn::waiting() const {
    const auto turn = m_turn.current();
    return turn ? turn->waiting.size() : 0;
}
