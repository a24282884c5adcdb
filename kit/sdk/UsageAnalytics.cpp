/*
 * Records usage-analytics calls as entries in the analytics log under the "usage" client. Starting
 * writes one "start" entry with the report policy and channel, then raises a process-wide flag.
 * Each event overload writes an "event" entry with its id, plus a label or an attribute
 * dictionary, whether or not start has run.
 */
#include "kit/sdk/UsageAnalytics.h"

#include "kit/sdk/AnalyticsLog.h"

#include <atomic>

namespace {
// Atomic so isStarted can read it from any queue; nothing in this file lowers it once
// startWithAppkey sets it.
std::atomic<bool> s_started {false};
}

void UsageAnalytics::startWithAppkey(
    const std::string& appKey, int reportPolicy, const std::string& channelId) {
    Value fields = Value::dict();
    // The key identifies the app to the service; it is not logged.
    fields["hasAppKey"] = !appKey.empty();
    fields["reportPolicy"] = int64_t(reportPolicy);
    fields["channel"] = channelId;
    AnalyticsLog::append(kClient, "start", std::move(fields));
    s_started = true;
}

bool UsageAnalytics::isStarted() {
    return s_started;
}

void UsageAnalytics::event(std::string_view eventId) {
    Value fields = Value::dict();
    fields["id"] = std::string(eventId);
    AnalyticsLog::append(kClient, "event", std::move(fields));
}

void UsageAnalytics::event(std::string_view eventId, std::string_view label) {
    Value fields = Value::dict();
    fields["id"] = std::string(eventId);
    fields["label"] = std::string(label);
    AnalyticsLog::append(kClient, "event", std::move(fields));
}

void UsageAnalytics::event(std::string_view eventId, const Value::Dict& attributes) {
    Value fields = Value::dict();
    fields["id"] = std::string(eventId);
    fields["attributes"] = Value(attributes);
    AnalyticsLog::append(kClient, "event", std::move(fields));
}
