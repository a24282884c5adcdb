/*
 * Builds one JSON line per event and appends it, under a lock, to the shared analytics file.
 */
#include "kit/sdk/AnalyticsLog.h"

#include "kit/dispatch/Clock.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"

#include <fstream>
#include <mutex>

std::filesystem::path AnalyticsLog::path() {
    return Sandbox::caches() / "analytics.jsonl";
}

void AnalyticsLog::append(std::string_view client, std::string_view event, Value fields) {
    if (!fields.isDict()) fields = Value::dict();
    fields["client"] = std::string(client);
    // Set after the caller's fields, so these keys overwrite any of the same name.
    fields["event"] = std::string(event);
    fields["time"] = Clock::current().wallNow();
    auto line = JSON::write(fields);
    // An event that will not write as JSON is dropped silently.
    if (!line) return;
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::ofstream out(path(), std::ios::app);
    if (!out) {
        logWarning("analytics", "cannot append to " + path().string());
        return;
    }
    out << *line << '\n';
}
