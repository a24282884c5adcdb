#include "sharing/TimelineShareContent.h"

#include "Utilities/LocalizedStrings.h"
#include "content/ContentServer.h"
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"

namespace {

constexpr const char* kDomain = "timeline-title";
bool s_fetched = false;
bool s_inFlight = false;

void documentArrived(const std::string& body) {
    auto document = JSON::parse(body);
    if (!document) {
        logWarning(kDomain, "title document is not JSON");
        return;
    }
    // An empty answer changes nothing and leaves the next call free to fetch again.
    if (document->isNull() || document->size() == 0) return;
    // A document without "content" takes the stored title away.
    TimelineShareContent::setObject((*document)["content"], TimelineShareContent::kStoreKey);
    s_fetched = true;
}

} // namespace

bool TimelineShareContent::isFetching() {
    return s_inFlight;
}

void TimelineShareContent::request() {
    if (s_fetched || s_inFlight) return;
    auto request = ContentServer::documentRequest(kDocumentPath, kTimeout, kMaxDocumentBytes);
    if (!request) return;
    s_inFlight = true;
    HttpOperation::create(std::move(*request), [](Result<HttpResponse> answer) {
        s_inFlight = false;
        if (!answer) return; // silent: the next call fetches again
        documentArrived(answer->body);
    })->start();
}

std::string TimelineShareContent::text() {
    const Value stored = objectForKey(kStoreKey);
    if (stored.isString() && !stored.asString().empty()) return stored.asString();
    return LocalizedStrings::text("GUI_TEXT_SHARE_TITLE_TIMELINE");
}

std::filesystem::path TimelineShareContent::filePath(std::string_view key) {
    auto path = CachedDocument::pathFor(std::string(key) + ".json");
    // Earlier versions kept it among the preferences.
    CachedDocument::adoptPreference(key, path, kMaxBytes);
    return path;
}

Value TimelineShareContent::objectForKey(std::string_view key) {
    return CachedDocument::read(filePath(key), kMaxBytes).valueOr(Value());
}

void TimelineShareContent::setObject(const Value& object, std::string_view key) {
    // A refusal is logged and keeps the stored title.
    (void)CachedDocument::write(filePath(key), object, kMaxBytes);
}

void TimelineShareContent::resetForTesting() {
    s_fetched = false;
    s_inFlight = false;
}
