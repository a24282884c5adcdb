#include "sharing/TimelineShareContent.h"

#include "Utilities/LocalizedStrings.h"
#include "content/ContentServer.h"
#include "kit/dispatch/UnderWay.h"
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/JSONRequest.h"

namespace {

constexpr const char* kDomain = "timeline-title";
bool s_fetched = false;
// Lives with the fetch's answers, so that one dropped unrun leaves no fetch under way; an answer
// of a fetch forgotten by a reset is no longer current and changes nothing.
UnderWay<> s_fetch;

void documentArrived(const Result<Value>& document) {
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
    return s_fetch.isUnderWay();
}

void TimelineShareContent::request() {
    if (s_fetched || s_fetch.isUnderWay()) return;
    auto request = ContentServer::documentRequest(kDocumentPath, kTimeout, kMaxDocumentBytes);
    if (!request) return;
    HttpOperation::create(std::move(*request),
        [fetch = s_fetch.start()](Result<HttpResponse> answer) mutable {
            if (!s_fetch.isCurrent(fetch) || !answer) return; // silent: the next call fetches again
            // Read on a worker, so that the document never holds the main queue.
            JSONRequest::parseOffMainQueue(
                std::move(answer->body), [fetch = std::move(fetch)](Result<Value> document) mutable {
                    if (!s_fetch.isCurrent(fetch)) return;
                    fetch.reset();
                    documentArrived(document);
                });
        })
        ->start();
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
    CachedDocument::write(filePath(key), object, kMaxBytes)
        .ignore("a refusal is logged and keeps the stored title");
}

void TimelineShareContent::resetForTesting() {
    s_fetch.forget();
    s_fetched = false;
}
