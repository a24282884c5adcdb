#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

/// The title a sticker shared to Moments carries: the "content" of the content server's
/// "json/pyq.json", kept in a file of its own under the caches (at most kMaxBytes of JSON) so it
/// survives restarts, fetched at most once successfully per run and read on a worker. A title an
/// earlier version kept in the user defaults moves to that file. Class operations only. Main
/// queue only.
class TimelineShareContent {
public:
    static constexpr const char* kDocumentPath = "json/pyq.json";
    static constexpr const char* kStoreKey = "TimelineShareContent";
    static constexpr double kTimeout = 60;
    static constexpr uint64_t kMaxBytes = 64 * 1024;
    /// A few short texts: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 16 * 1024;

    static void request();
    /// The stored title, or the localized default when none (or an empty one) is stored.
    static std::string text();
    static Value objectForKey(std::string_view key);
    static void setObject(const Value& object, std::string_view key);
    /// Whether a fetch is under way: set by request(), cleared when its answer has been handled.
    static bool isFetching();
    /// Forgets this run's successful fetch (tests).
    static void resetForTesting();

private:
    static std::filesystem::path filePath(std::string_view key);
};
