#pragma once

#include "kit/net/HttpRequest.h"

#include <cstdint>
#include <optional>
#include <string>

/// The address of the product's content server (shop document, loading-page list, packet
/// download counts): a setting in the user defaults under "ContentServerBaseURL", else the app
/// setting of that name, empty until set. The ad servers' addresses are read the same way under
/// their own keys. Any queue.
class ContentServer {
public:
    static constexpr const char* kBaseUrlKey = "ContentServerBaseURL";

    /// The base address, always ending in "/" when set; empty when not set.
    static std::string baseUrl();
    static void setBaseUrl(const std::string& url);
    /// The base joined with a relative path ("json/loading.json"); empty when no base is set.
    static std::string urlForPath(const std::string& path);
    /// The same for another server whose base address is the user default `key`.
    static std::string baseUrlForKey(const std::string& key);
    static std::string urlForPath(const std::string& key, const std::string& path);
    /// A GET of a document on the content server that no cache may answer, refused when its
    /// answer is longer than `maxBytes`; nothing when no server is set (the feature then stays
    /// quietly offline).
    static std::optional<HttpRequest> documentRequest(
        const std::string& path, double timeoutSeconds, uint64_t maxBytes);
};
