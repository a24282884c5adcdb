#pragma once

#include "kit/foundation/Value.h"

#include <filesystem>
#include <string_view>

/// The analytics clients' shared sink: each event is one JSON object per line appended to
/// Library/Caches/analytics.jsonl ({"client", "event", "time", ...fields}). Any queue: appends
/// are serialised by a lock.
class AnalyticsLog {
public:
    static std::filesystem::path path();
    static void append(std::string_view client, std::string_view event, Value fields = Value::dict());
};
