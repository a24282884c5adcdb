#pragma once

#include "kit/dispatch/Clock.h"

#include <optional>

/// Tells when the screen a person sees after launch has stopped changing: the main queue has
/// nothing queued and no timer is pending (every animation that ends holds one until it does),
/// and that has lasted a short span, so that work of other queues can hand its results back.
/// Repeating animations never end, so a flashing tip does not keep the screen unsettled.
/// Main thread only.
class FirstScreenWatch {
public:
    /// Long enough for a background load to come back; longer than one step of any sequence.
    static constexpr TimeInterval kQuietSpan = 0.3;

    /// Called once per frame; true once the screen has been quiet for kQuietSpan.
    bool isSettled(TimeInterval now);

private:
    std::optional<TimeInterval> m_quietSince;
};
