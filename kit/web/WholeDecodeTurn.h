#pragma once

#include <cstdint>
#include <deque>
#include <functional>

/// The one turn that the program's decodes holding their whole picture take
/// (ImageCodec::decodesWhole): each holds many times what a page's pictures may, so however many
/// pages and views ask at once, one runs at a time. A decode waits for its turn under its owner
/// (a page load); one whose owner lets go of it (a load replaced or stopped) never starts. Main
/// queue only.
class WholeDecodeTurn {
public:
    using Start = std::function<void()>;

    static WholeDecodeTurn& shared();

    /// A new owner, never given before.
    static uint64_t newOwner();
    /// Calls `start` now when no such decode runs, else once those before it are done. The decode
    /// it starts calls done() when it ends, whatever became of its owner.
    void take(uint64_t owner, Start start);
    /// The decode that had the turn is done: the next one waiting starts.
    void done();
    /// The owner's decodes still waiting never start.
    void letGo(uint64_t owner);
    /// No decode runs and none waits: for a program that dropped the answer that would have
    /// called done() (RunLoop::dropPendingTasks()), which would leave the turn taken for good.
    void reset();

    bool running() const { return m_running; }
    size_t waiting() const { return m_waiting.size(); }

private:
    struct Waiting {
        uint64_t owner {0};
        Start start;
    };

    std::deque<Waiting> m_waiting;
    bool m_running {false};
};
