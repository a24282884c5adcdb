#pragma once

#include "kit/foundation/Value.h"

#include <string>
#include <string_view>

/// The first usage-analytics client: started with an app key, a report policy and the
/// distribution channel; receives named events with a label or an attribute dictionary.
/// Events before start() are still logged (the client has no server here). Class operations
/// only. Any queue.
class UsageAnalytics {
public:
    static constexpr const char* kClient = "usage";

    static void startWithAppkey(const std::string& appKey, int reportPolicy, const std::string& channelId);
    static bool isStarted();
    static void event(std::string_view eventId);
    static void event(std::string_view eventId, std::string_view label);
    static void event(std::string_view eventId, const Value::Dict& attributes);
};
