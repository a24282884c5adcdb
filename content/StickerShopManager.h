#pragma once

#include "kit/dispatch/Clock.h"
#include "kit/foundation/Value.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

/// The shop document "json/materials_iphone.json": fetched from the content server, kept in a
/// file of its own under the caches (at most kMaxDocumentBytes of JSON) with the time of the
/// fetch beside it, and handed out as two shelves, the recommended item and the marks of
/// recommendations already shown (a property list in the application-support folder). A
/// document an earlier version kept in the user defaults moves to that file. Class operations
/// only; main queue.
class StickerShopManager {
public:
    static constexpr TimeInterval kMaxAge = 7200;
    static constexpr const char* kDocumentPath = "json/materials_iphone.json";
    /// The shop lists a few hundred packets at most: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 512 * 1024;
    /// The user-defaults keys earlier versions kept the document's text and its date under; the
    /// files are named after them.
    static constexpr const char* kJsonKey = "StickerShopJson";
    static constexpr const char* kJsonDateKey = "StickerShopJsonDate";
    static constexpr const char* kMarksFileName = "StickerPacketRecommended.plist";

    /// True when the cached document is missing or more than 7200 s old.
    static bool checkNeedRequest();
    /// Fetches the document; exactly one block (when given) runs, on the main queue. Only a
    /// 200 answer whose body is 7-bit ASCII JSON with an object at its root replaces the cache.
    static void requestWithSuccess(std::function<void(const Value&)> success, std::function<void()> failure);

    /// The cached document, read again on every call; nothing when none is cached.
    static std::optional<Value> lastResultDict();
    /// Caches a document (a JSON object) as fetched now; false (logged) when its file refuses
    /// it, and the cached one then stays.
    static bool cacheDocument(const Value& document);
    /// The files of the document and of the time of its fetch.
    static std::filesystem::path documentPath();
    static std::filesystem::path datePath();
    /// [first shelf (no "product_id"), second shelf], items in document order.
    static std::array<Value::Array, 2> stickerPacket();
    /// The first item whose "recommended" is a non-zero integer.
    static std::optional<Value> recommendedStickerPacket();

    static bool isRecommendedWithId(const std::string& recommendationId);
    static void setIsRecommended(bool shown, const std::string& recommendationId);

    /// The path of a file in the marks folder (application support, named after the bundle).
    static std::filesystem::path dictPath(const std::string& fileName);
};
