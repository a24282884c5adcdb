/*
 * Looks up a server's base address by key through the app settings, writes an override of the
 * content server's base into the user defaults, joins relative paths onto a base, and builds GET
 * requests that no cache may answer and whose body size is capped. With no base, every URL is
 * empty and no request is built.
 */
#include "content/ContentServer.h"

#include "kit/foundation/NSUserDefaults.h"
#include "kit/sdk/AppSettings.h"

std::string ContentServer::baseUrl() {
    return baseUrlForKey(kBaseUrlKey);
}

std::string ContentServer::baseUrlForKey(const std::string& key) {
    return AppSettings::serverBaseUrl(key);
}

void ContentServer::setBaseUrl(const std::string& url) {
    auto defaults = NSUserDefaults::standardUserDefaults();
    defaults->setObject(Value(url), kBaseUrlKey);
    defaults->synchronize();
}

std::string ContentServer::urlForPath(const std::string& path) {
    return urlForPath(kBaseUrlKey, path);
}

std::string ContentServer::urlForPath(const std::string& key, const std::string& path) {
    std::string base = baseUrlForKey(key);
    if (base.empty()) return {};
    // Only one leading slash is dropped, so base "b/" and path "/json/a" give "b/json/a" rather
    // than a doubled slash.
    return base + (path.starts_with('/') ? path.substr(1) : path);
}

std::optional<HttpRequest> ContentServer::documentRequest(
    const std::string& path, double timeoutSeconds, uint64_t maxBytes) {
    const std::string url = urlForPath(path);
    if (url.empty()) return std::nullopt;
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = timeoutSeconds;
    request.maxBodyBytes = maxBytes;
    request.setHeader("Cache-Control", "no-cache");
    return request;
}
