#include "sharing/TimelineShareContent.h"

#include "Utilities/LocalizedStrings.h"
#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/CachedDocument.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/JSONRequest.h"

namespace {

constexpr const char* kDomain = "timeline-title";
bool s_fetched = false;
bool s_inFlight = false;
// Counts resets, so that a document still being read for a fetch before one is dropped.
uint64_t s_generation = 0;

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
    return s_inFlight;
}

void TimelineShareContent::request() {
    if (s_fetched || s_inFlight) return;
    auto request = ContentServer::documentRequest(kDocumentPath, kTimeout, kMaxDocumentBytes);
    if (!request) return;
    // An answer dropped unrun would leave the title fetching for good.
    static const bool resetWhenDropped = (RunLoop::main().onTasksDropped([] {
        ++s_generation;
        s_inFlight = false;
    }),
        true);
    (void)resetWhenDropped;
    s_inFlight = true;
    const uint64_t generation = s_generation;
    HttpOperation::create(std::move(*request), [generation](Result<HttpResponse> answer) {
        if (generation != s_generation) return;
        if (!answer) {
            s_inFlight = false;
            return; // silent: the next call fetches again
        }
        // Read on a worker, so that the document never holds the main queue.
        JSONRequest::parseOffMainQueue(std::move(answer->body), [generation](Result<Value> document) {
            if (generation != s_generation) return;
            s_inFlight = false;
            documentArrived(document);
        });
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
    CachedDocument::write(filePath(key), object, kMaxBytes)
        .ignore("a refusal is logged and keeps the stored title");
}

void TimelineShareContent::resetForTesting() {
    ++s_generation;
    s_fetched = false;
    s_inFlight = false;
}
