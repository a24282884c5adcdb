#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/foundation/Value.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

/// The shop document "json/materials_iphone.json": fetched from the content server, kept as
/// text in the user defaults with the time of the fetch, and handed out as two shelves, the
/// recommended item and the marks of recommendations already shown (a property list in the
/// application-support folder). Class operations only; main queue.
class StickerShopManager {
public:
    static constexpr TimeInterval kMaxAge = 7200;
    static constexpr const char* kDocumentPath = "json/materials_iphone.json";
    /// The shop lists a few hundred packets at most: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 512 * 1024;
    static constexpr const char* kJsonKey = "StickerShopJson";
    static constexpr const char* kJsonDateKey = "StickerShopJsonDate";
    static constexpr const char* kMarksFileName = "StickerPacketRecommended.plist";

    /// True when the cached document is missing or more than 7200 s old.
    static bool checkNeedRequest();
    /// Fetches the document; exactly one block (when given) runs, on the main queue. Only a
    /// 200 answer whose body is 7-bit ASCII JSON with an object at its root replaces the cache.
    static void requestWithSuccess(std::function<void(const Value&)> success, std::function<void()> failure);

    /// The cached document, parsed again on every call; nothing when none is cached.
    static std::optional<Value> lastResultDict();
    /// [first shelf (no "product_id"), second shelf], items in document order.
    static std::array<Value::Array, 2> stickerPacket();
    /// The first item whose "recommended" is a non-zero integer.
    static std::optional<Value> recommendedStickerPacket();

    static bool isRecommendedWithId(const std::string& recommendationId);
    static void setIsRecommended(bool shown, const std::string& recommendationId);

    static Value objectForKey(std::string_view key);
    /// Stores and saves the defaults at once.
    static void setObject(Value value, std::string_view key);
    /// The path of a file in the marks folder (application support, named after the bundle).
    static std::filesystem::path dictPath(const std::string& fileName);
};
