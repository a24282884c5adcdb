/*
 * Logs a crash-reporter start to analytics, noting only whether a key was given, and marks it
 * started.
 */
#include "kit/sdk/CrashReporter.h"

#include "kit/sdk/AnalyticsLog.h"

#include <atomic>

namespace {
std::atomic<bool> s_started {false};
}

void CrashReporter::startWithAPIKey(const std::string& apiKey) {
    Value fields = Value::dict();
    fields["hasApiKey"] = !apiKey.empty();
    AnalyticsLog::append("crash", "start", std::move(fields));
    s_started = true;
}

bool CrashReporter::isStarted() {
    return s_started;
}
