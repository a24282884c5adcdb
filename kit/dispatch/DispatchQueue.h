#pragma once

#include "kit/dispatch/Clock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

/// A cancellable handle on a delayed task; dropping it does not cancel the task.
class DispatchTimer {
public:
    virtual ~DispatchTimer() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
};

enum class QueuePriority { Default, High, Low, Background };

/// Work still to run, for tests that check that a case left nothing behind.
struct PendingWork {
    /// Queued or running on the global and serial queues, plus other threads' work that says it
    /// is on its way to the main queue (addWorkerTasks(): transfers, the desktop opener's threads).
    int workerTasks {0};
    int mainTasks {0}; // queued on the main queue, timers that fell due included
    int mainTimers {0}; // delayed tasks for the main queue, neither handed to it nor cancelled
    int workerTimers {0}; // the same for the worker queues that still exist
};

/// One piece of work still waiting, for tests that say what a case left behind: a task queued on
/// the main queue, or a timer of the main queue or of a worker queue. The type of its callable (a
/// lambda's type names the function that made it), for a timer how long until it falls due, and
/// for a worker queue's timer that queue's label.
struct PendingTaskOrTimer {
    std::string callable;
    std::optional<TimeInterval> dueIn;
    std::string queue; // empty for the main queue

    /// One line: "task: <callable>", "timer due in <seconds> s: <callable>", or for a worker
    /// queue "timer on <label> due in <seconds> s: <callable>".
    std::string describe() const;
};

/// A queue of tasks: the main queue (run by the main run loop), the shared global queues
/// (a pool of worker threads) or a named serial queue with a thread of its own. Delays read
/// Clock::current(). Any thread may submit.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Task = std::function<void()>;

    virtual ~DispatchQueue() = default;

    static std::shared_ptr<DispatchQueue> main();
    static std::shared_ptr<DispatchQueue> global(QueuePriority priority = QueuePriority::Default);
    static std::shared_ptr<DispatchQueue> createSerial(std::string label);

    static bool isMainThread();
    /// Counts the work still to run, workers first: a worker hands its result to the main
    /// queue before it stops counting, so a count with no worker task and no main task means
    /// nothing is on its way. Any thread.
    static PendingWork pendingWork();
    /// The main queue's queued tasks, then its timers, earliest first. Any thread.
    static std::vector<PendingTaskOrTimer> describePendingMainWork();
    /// The live timers of the worker queues, earliest first. Any thread.
    static std::vector<PendingTaskOrTimer> describePendingWorkerTimers();
    /// Counts work that a thread of its own does for the main queue (a network transfer, a
    /// desktop lookup) among pendingWork()'s worker tasks: +1 before the thread starts, -1 once
    /// its answer is on the main queue. Any thread. A thread that does not say so is not seen.
    static void addWorkerTasks(int delta);
    /// Ends the program with a message naming `what` unless called on the main thread. UI
    /// objects are touched there only; a touch from a worker is a data race in every build, so
    /// the check stays on in release builds too (it costs one thread-id comparison).
    static void requireMainThread(const char* what);
    /// The same check for a UI object's destructor: one let go by a worker or the timer thread
    /// tears its views down there, racing the main thread.
    static void requireMainThreadToDestroy(const char* what);

    virtual void async(Task task) = 0;
    /// Runs the task and waits for it. On the main queue from the main thread it runs inline.
    virtual void sync(Task task) = 0;
    std::shared_ptr<DispatchTimer> after(TimeInterval delay, Task task);
    /// Runs `work` on this queue, then `then` on the main queue with what `work` returned. The
    /// way from a worker back to the main queue for anything that holds a view or controller:
    /// `then` travels to the main queue unrun and whole, and `work` follows it once it has run,
    /// so that this queue's thread keeps no reference to whatever either captured. A screen held
    /// to finish a job (a save) is let go on the main thread even when it was closed meanwhile.
    template <typename Work, typename Then> void runThenOnMain(Work work, Then then);
    /// True when called from a task of this queue.
    virtual bool isCurrent() const = 0;

    const std::string& label() const { return m_label; }

protected:
    explicit DispatchQueue(std::string label)
        : m_label(std::move(label)) { }

private:
    std::string m_label;
};

namespace dispatch_detail {

/// The two halves of runThenOnMain() and what passes between them, shared by the worker's task
/// and the main queue's, so that the main queue's is the last to hold them.
template <typename Work, typename Then, typename Result = std::invoke_result_t<Work&>> struct WorkThenMain {
    WorkThenMain(Work w, Then t)
        : work(std::move(w))
        , then(std::move(t)) { }
    Work work;
    Then then;
    std::optional<Result> result;
    void run() { result.emplace(work()); }
    void finish() { then(std::move(*result)); }
};

template <typename Work, typename Then> struct WorkThenMain<Work, Then, void> {
    WorkThenMain(Work w, Then t)
        : work(std::move(w))
        , then(std::move(t)) { }
    Work work;
    Then then;
    void run() { work(); }
    void finish() { then(); }
};

} // namespace dispatch_detail

template <typename Work, typename Then> void DispatchQueue::runThenOnMain(Work work, Then then) {
    using Job = dispatch_detail::WorkThenMain<Work, Then>;
    auto job = std::make_shared<Job>(std::move(work), std::move(then));
    async([job = std::move(job)]() mutable {
        // Moved, never copied: once posted, this thread holds nothing of the job.
        auto held = std::move(job);
        held->run();
        main()->async([held = std::move(held)] { held->finish(); });
    });
}

/// The main thread's run loop: it runs the main queue's tasks. The app drives it from its event
/// loop; tests drive it with runUntilIdle() after advancing a ManualClock. Main thread only.
class RunLoop {
public:
    static RunLoop& main();

    /// Runs queued tasks until none is left (tasks queued meanwhile run too). Returns how many ran.
    int runUntilIdle();
    /// Drops every queued task unrun, letting go of what each captured here, then calls the
    /// handlers given to onTasksDropped(), then drops what they posted. For tests that end a case
    /// which left work behind: a task run after its case would reach into that case's ended
    /// scope. Returns how many went.
    int dropPendingTasks();
    /// Adds `reset`, called on the main thread after every dropPendingTasks(): for process-wide
    /// state set before a main-queue task that would have put it back and that cannot live with
    /// that task (a list of transfers kept to be cancelled, completions kept off a worker), to be
    /// put back as if nothing were asked. Whether work is under way needs none: UnderWay. Any
    /// thread.
    void onTasksDropped(std::function<void()> reset);
    /// Runs tasks as they arrive until done() holds or the real-time bound passes; for waiting
    /// on work of other threads. Returns done().
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 10.0);
    /// Waits up to the real time given for one task, then runs everything queued.
    int runOnce(double realTimeoutSeconds);
    bool hasPendingTasks() const;
    int pendingTaskCount() const;
    /// The callables' types of the queued tasks, oldest first; for tests. Any thread.
    std::vector<const std::type_info*> pendingTaskTypes() const;

    void post(DispatchQueue::Task task);
    /// Called whenever a task is posted; lets a window's event loop wake up.
    void setWakeUpHandler(std::function<void()> handler);

private:
    RunLoop() = default;
    struct State;
    State& state() const;
};

/// Runs `fn` once per flag for the life of the process (dispatch_once).
using DispatchOnceFlag = std::once_flag;
