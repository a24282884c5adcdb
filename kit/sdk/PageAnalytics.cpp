/*
 * Logs the session start, recording only whether an API key was given, and counts page views
 * atomically so any queue may call.
 */
#include "kit/sdk/PageAnalytics.h"

#include "kit/sdk/AnalyticsLog.h"

#include <atomic>

namespace {
std::atomic<int> s_pageViews {0};
}

void PageAnalytics::startSession(const std::string& apiKey) {
    Value fields = Value::dict();
    fields["hasApiKey"] = !apiKey.empty();
    AnalyticsLog::append(kClient, "start", std::move(fields));
}

void PageAnalytics::logPageView() {
    ++s_pageViews;
    AnalyticsLog::append(kClient, "pageView");
}

int PageAnalytics::pageViewCount() {
    return s_pageViews;
}
