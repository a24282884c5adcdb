#pragma once

#include "kit/dispatch/UnderWay.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

/// The one turn that the program's decodes holding their whole picture take
/// (ImageCodec::decodesWhole): each holds many times what a page's pictures may, so however many
/// pages and views ask at once, one runs at a time. A decode waits for its turn under its owner
/// (a page load); one whose owner lets go of it (a load replaced or stopped) never starts. The
/// turn, and the decodes waiting for it, live with the decode that has it: its answer holds the
/// Turn and hands it on with done(); an answer dropped unrun lets the turn go, and the decodes
/// waiting with it, so that none is held for good. Main queue only.
class WholeDecodeTurn {
public:
    struct Queue;
    /// Held by the decode that has the turn until it hands it on.
    using Turn = std::shared_ptr<Queue>;
    using Start = std::function<void(Turn)>;

    static WholeDecodeTurn& shared();

    /// A new owner, never given before.
    static uint64_t newOwner();
    /// Calls `start` with the turn now when no such decode runs, else once those before it are
    /// done. The decode it starts hands the turn to done() when it ends, whatever became of its
    /// owner.
    void take(uint64_t owner, Start start);
    /// The decode that had `turn` is done: the next one waiting starts with it.
    void done(Turn turn);
    /// The owner's decodes still waiting never start.
    void letGo(uint64_t owner);

    bool running() const { return m_turn.isUnderWay(); }
    size_t waiting() const;

    struct Waiting {
        uint64_t owner {0};
        Start start;
    };
    struct Queue {
        std::deque<Waiting> waiting;
    };

private:
    UnderWay<Queue> m_turn;
};
