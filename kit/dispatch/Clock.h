#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

/// Seconds, as the platform counts them.
using TimeInterval = double;

/// The time source every delay in the kit reads: a monotonic time for timers and a wall time
/// (seconds since 1970) for dates. The system clock is the default; tests install a
/// ManualClock and advance it by hand. Any queue.
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimeInterval now() const = 0;
    virtual TimeInterval wallNow() const = 0;
    virtual bool isManual() const { return false; }

    static Clock& current();
    /// Installs a clock for the whole process; nullptr restores the system clock.
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    TimeInterval now() const override;
    TimeInterval wallNow() const override;
};

/// A clock that moves only when told. Advancing it hands every timer that falls due to its
/// queue, in deadline order, before returning.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimeInterval wallStart = 1'800'000'000.0)
        : m_wallStart(wallStart) { }

    TimeInterval now() const override;
    TimeInterval wallNow() const override;
    bool isManual() const override { return true; }

    void advance(TimeInterval seconds);
    void setWallNow(TimeInterval wall);

private:
    std::atomic<TimeInterval> m_now {0};
    std::atomic<TimeInterval> m_wallStart;
};

/// Installs a ManualClock for the life of a test and restores the system clock afterwards,
/// cancelling every timer still pending (the system clock would fire them at once).
class ScopedManualClock {
public:
    ScopedManualClock();
    ~ScopedManualClock();
    ManualClock& operator*() { return *m_clock; }
    ManualClock* operator->() { return m_clock.get(); }

    /// The timers, of the main queue and of the worker queues, that an ending ScopedManualClock
    /// cancelled since the last call, one line each (the queue, how long it still had to wait,
    /// what it would have run); for the check that a test left nothing behind, which runs after
    /// the test's clock has gone.
    static std::vector<std::string> takeTimersCancelledAtEnd();

private:
    std::shared_ptr<ManualClock> m_clock;
};
