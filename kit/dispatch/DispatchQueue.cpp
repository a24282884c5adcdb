#include "kit/dispatch/DispatchQueue.h"

#include "kit/dispatch/TimerCenter.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id s_mainThreadId = std::this_thread::get_id();

thread_local const DispatchQueue* t_currentQueue = nullptr;

// Tasks queued on or running on any worker queue, and other layers' work for the main queue; a
// task counts until its captures are gone. One count, so that work passing from one worker
// queue to another is never between two readings.
std::atomic<int> s_workerTasks {0};

class CurrentQueueScope {
public:
    explicit CurrentQueueScope(const DispatchQueue* queue)
        : m_previous(t_currentQueue) {
        t_currentQueue = queue;
    }
    ~CurrentQueueScope() { t_currentQueue = m_previous; }

private:
    const DispatchQueue* m_previous;
};

std::string readableTypeName(const std::type_info* type) {
    if (!type || *type == typeid(void)) return "(empty)";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && readable ? readable.get() : type->name();
}

void runAndWait(DispatchQueue& queue, DispatchQueue::Task task) {
    std::promise<void> done;
    auto future = done.get_future();
    queue.async([&] {
        task();
        done.set_value();
    });
    future.wait();
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue()
        : DispatchQueue("com.apple.main-thread") { }

    void async(Task task) override { RunLoop::main().post(std::move(task)); }
    void sync(Task task) override {
        if (DispatchQueue::isMainThread()) {
            task();
            return;
        }
        runAndWait(*this, std::move(task));
    }
    bool isCurrent() const override { return DispatchQueue::isMainThread(); }
};

/// Worker threads shared by the global queues; high-priority work is taken first.
///
/// The workers are detached, so at process exit they would go on running tasks while static
/// objects are destroyed under them (a task reading the main bundle or the sandbox home would
/// then touch freed memory). At exit the pool therefore stops handing out work, waits a bounded
/// time for the tasks already running, and parks every worker for good; tasks not yet started
/// are dropped, as a process that ends drops them anyway.
class GlobalPool {
public:
    static constexpr double kExitWaitSeconds = 5.0;

    static GlobalPool& shared() {
        static GlobalPool* pool = new GlobalPool; // leaked: detached workers outlive statics
        return *pool;
    }

    void submit(const DispatchQueue* queue, DispatchQueue::Task task, bool high) {
        {
            std::lock_guard lock(m_mutex);
            if (m_exiting) return;
            ++s_workerTasks;
            (high ? m_high : m_normal).push_back({queue, std::move(task)});
        }
        m_available.notify_one();
    }

    /// Stops the pool for process exit; returns whether every running task finished in time.
    bool stopForExit(double waitSeconds) {
        std::unique_lock lock(m_mutex);
        m_exiting = true;
        // Queued tasks are leaked rather than destroyed: their captures may need statics too.
        new std::deque<Item>(std::move(m_high));
        new std::deque<Item>(std::move(m_normal));
        m_high.clear();
        m_normal.clear();
        m_available.notify_all();
        // A task running on the calling thread (exit called from a worker) cannot be waited for.
        const int own = t_inPoolTask ? 1 : 0;
        return m_idle.wait_for(
            lock, std::chrono::duration<double>(waitSeconds), [&] { return m_running <= own; });
    }

private:
    struct Item {
        const DispatchQueue* queue;
        DispatchQueue::Task task;
    };

    GlobalPool() {
        std::atexit([] { GlobalPool::shared().stopForExit(kExitWaitSeconds); });
        const unsigned count = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i)
            std::thread([this] { work(); }).detach();
    }

    void work() {
        t_inPoolTask = false;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(m_mutex);
                m_available.wait(lock, [this] { return m_exiting || !m_high.empty() || !m_normal.empty(); });
                if (m_exiting) {
                    // Parked for the rest of the process; never touches anything again.
                    m_available.wait(lock, [] { return false; });
                }
                auto& from = m_high.empty() ? m_normal : m_high;
                item = std::move(from.front());
                from.pop_front();
                ++m_running;
            }
            {
                CurrentQueueScope scope(item.queue);
                t_inPoolTask = true;
                item.task();
                item.task = nullptr; // captures go before the task counts as finished
                t_inPoolTask = false;
            }
            --s_workerTasks;
            {
                std::lock_guard lock(m_mutex);
                --m_running;
            }
            m_idle.notify_all();
        }
    }

    static thread_local bool t_inPoolTask;

    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::condition_variable m_idle;
    std::deque<Item> m_high;
    std::deque<Item> m_normal;
    int m_running {0};
    bool m_exiting {false};
};

thread_local bool GlobalPool::t_inPoolTask = false;

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue(std::string label, bool high)
        : DispatchQueue(std::move(label))
        , m_high(high) { }

    void async(Task task) override { GlobalPool::shared().submit(this, std::move(task), m_high); }
    void sync(Task task) override { task(); }
    bool isCurrent() const override { return t_currentQueue == this; }

private:
    bool m_high;
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label)
        : DispatchQueue(std::move(label))
        , m_state(std::make_shared<State>()) { }

    ~SerialQueue() override {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->available.notify_all();
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
    }

    void async(Task task) override {
        {
            std::lock_guard lock(m_state->mutex);
            ++s_workerTasks;
            m_state->tasks.push_back(std::move(task));
            if (!m_thread.joinable())
                m_thread = std::thread([state = m_state, self = this] { run(state, self); });
        }
        m_state->available.notify_one();
    }

    void sync(Task task) override {
        assert(!isCurrent() && "sync onto the serial queue that is running would deadlock");
        runAndWait(*this, std::move(task));
    }

    bool isCurrent() const override { return t_currentQueue == this; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable available;
        std::deque<Task> tasks;
        bool stopping {false};
    };

    static void run(std::shared_ptr<State> state, const DispatchQueue* self) {
        CurrentQueueScope scope(self);
        for (;;) {
            Task task;
            {
                std::unique_lock lock(state->mutex);
                state->available.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
                if (state->tasks.empty()) return; // stopping and drained
                task = std::move(state->tasks.front());
                state->tasks.pop_front();
            }
            task();
            task = nullptr;
            --s_workerTasks;
        }
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

} // namespace

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
    static std::shared_ptr<DispatchQueue>* queue
        = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(QueuePriority priority) {
    static auto* normal = new std::shared_ptr<DispatchQueue>(
        std::make_shared<GlobalQueue>("com.apple.root.default-priority", false));
    static auto* high = new std::shared_ptr<DispatchQueue>(
        std::make_shared<GlobalQueue>("com.apple.root.high-priority", true));
    return priority == QueuePriority::High ? *high : *normal;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

bool DispatchQueue::isMainThread() {
    return std::this_thread::get_id() == s_mainThreadId;
}

PendingWork DispatchQueue::pendingWork() {
    // Read in the order work travels: a worker posts to the main queue or schedules a timer
    // before it stops counting, and a timer is posted before it stops counting, so work that
    // moves between two readings is met again at the later one.
    PendingWork work;
    work.workerTasks = s_workerTasks.load();
    work.workerTimers = TimerCenter::shared().pendingCountElsewhere(*main());
    work.mainTimers = TimerCenter::shared().pendingCount(*main());
    work.mainTasks = RunLoop::main().pendingTaskCount();
    return work;
}

std::string PendingTaskOrTimer::describe() const {
    if (!dueIn) return "task: " + callable;
    char due[32];
    std::snprintf(due, sizeof due, "%g", *dueIn);
    const std::string on = queue.empty() ? "" : "on " + queue + " ";
    return "timer " + on + "due in " + due + " s: " + callable;
}

std::vector<PendingTaskOrTimer> DispatchQueue::describePendingMainWork() {
    std::vector<PendingTaskOrTimer> tasks;
    for (const std::type_info* type : RunLoop::main().pendingTaskTypes())
        tasks.push_back({readableTypeName(type), std::nullopt, {}});
    const TimeInterval now = Clock::current().now();
    for (const auto& [deadline, type] : TimerCenter::shared().pendingTimers(*main()))
        tasks.push_back({readableTypeName(type), std::max(0.0, deadline - now), {}});
    return tasks;
}

std::vector<PendingTaskOrTimer> DispatchQueue::describePendingWorkerTimers() {
    std::vector<PendingTaskOrTimer> tasks;
    const TimeInterval now = Clock::current().now();
    for (const auto& timer : TimerCenter::shared().pendingTimersElsewhere(*main())) {
        // Locked here, outside the center's lock; a queue gone meanwhile runs nothing more.
        const auto queue = timer.queue.lock();
        if (!queue) continue;
        tasks.push_back({readableTypeName(timer.type), std::max(0.0, timer.deadline - now), queue->label()});
    }
    return tasks;
}

void DispatchQueue::addWorkerTasks(int delta) {
    s_workerTasks += delta;
}

void DispatchQueue::requireMainThread(const char* what) {
    if (isMainThread()) return;
    std::fprintf(stderr, "zepa: %s touched off the main thread\n", what);
    std::abort();
}

void DispatchQueue::requireMainThreadToDestroy(const char* what) {
    if (isMainThread()) return;
    std::fprintf(stderr, "zepa: %s destroyed off the main thread\n", what);
    std::abort();
}

std::shared_ptr<DispatchTimer> DispatchQueue::after(TimeInterval delay, Task task) {
    const TimeInterval deadline = Clock::current().now() + std::max(0.0, delay);
    return TimerCenter::shared().schedule(deadline, weak_from_this(), std::move(task));
}

struct RunLoop::State {
    mutable std::mutex mutex;
    std::condition_variable posted;
    std::deque<DispatchQueue::Task> tasks;
    std::function<void()> wakeUp;
    std::vector<std::function<void()>> droppedHandlers; // under the mutex; called on the main thread
};

RunLoop& RunLoop::main() {
    static RunLoop* loop = new RunLoop;
    return *loop;
}

RunLoop::State& RunLoop::state() const {
    static State* state = new State;
    return *state;
}

void RunLoop::post(DispatchQueue::Task task) {
    auto& s = state();
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(s.mutex);
        s.tasks.push_back(std::move(task));
        wakeUp = s.wakeUp;
    }
    s.posted.notify_all();
    if (wakeUp) wakeUp();
}

void RunLoop::setWakeUpHandler(std::function<void()> handler) {
    std::lock_guard lock(state().mutex);
    state().wakeUp = std::move(handler);
}

bool RunLoop::hasPendingTasks() const {
    return pendingTaskCount() > 0;
}

int RunLoop::pendingTaskCount() const {
    std::lock_guard lock(state().mutex);
    return static_cast<int>(state().tasks.size());
}

std::vector<const std::type_info*> RunLoop::pendingTaskTypes() const {
    std::lock_guard lock(state().mutex);
    std::vector<const std::type_info*> types;
    for (const auto& task : state().tasks)
        types.push_back(&task.target_type());
    return types;
}

int RunLoop::runUntilIdle() {
    assert(DispatchQueue::isMainThread() && "the main run loop runs on the main thread");
    auto& s = state();
    int count = 0;
    for (;;) {
        DispatchQueue::Task task;
        {
            std::lock_guard lock(s.mutex);
            if (s.tasks.empty()) return count;
            task = std::move(s.tasks.front());
            s.tasks.pop_front();
        }
        task();
        ++count;
    }
}

int RunLoop::dropPendingTasks() {
    assert(DispatchQueue::isMainThread() && "the main queue's tasks are let go on the main thread");
    auto& s = state();
    int count = 0;
    const auto dropQueued = [&] {
        for (;;) {
            std::deque<DispatchQueue::Task> dropped;
            {
                std::lock_guard lock(s.mutex);
                if (s.tasks.empty()) return;
                dropped.swap(s.tasks);
            }
            // Outside the lock: a capture's destructor may post again (and is dropped in turn).
            count += static_cast<int>(dropped.size());
            dropped.clear();
        }
    };
    dropQueued();
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard lock(s.mutex);
        resets = s.droppedHandlers;
    }
    for (const auto& reset : resets)
        reset();
    // What a reset let go of may post in turn (an unfinished request told it is cancelled).
    dropQueued();
    return count;
}

void RunLoop::onTasksDropped(std::function<void()> reset) {
    std::lock_guard lock(state().mutex);
    state().droppedHandlers.push_back(std::move(reset));
}

int RunLoop::runOnce(double realTimeoutSeconds) {
    auto& s = state();
    {
        std::unique_lock lock(s.mutex);
        s.posted.wait_for(
            lock, std::chrono::duration<double>(realTimeoutSeconds), [&] { return !s.tasks.empty(); });
    }
    return runUntilIdle();
}

bool RunLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    const auto deadline
        = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
    runUntilIdle();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        runOnce(std::min(0.05, std::chrono::duration<double>(deadline - now).count()));
    }
    return true;
}
