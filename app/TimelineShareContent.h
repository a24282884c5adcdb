#pragma once

/// Stand-in for the Moments share title until the sharing subsystem exists: a request is
/// counted and nothing is fetched. Main queue only.
class TimelineShareContent {
public:
    static void request();
    static int requestCount();
};
