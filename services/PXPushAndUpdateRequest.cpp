/*
 * Runs the two fetches of the push document, periodic and manual, each in its own request slot
 * with its own counter, and reports how each ended to the delegate through report. start cancels
 * whatever runs in the same slot, numbers the new check, sends the GET and, on a 200 answer, has a
 * worker parse the body. answerParsed then drops the document unless its number still equals that
 * kind's counter. Every callback holds only a weak reference, so a requester that is freed hears
 * nothing.
 */
#include "services/PXPushAndUpdateRequest.h"

#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"
#include "kit/net/HttpOperation.h"
#include "services/PushDocumentFields.h"

namespace {

constexpr const char* kDomain = "push";

Value failure(std::string reason) {
    return Value(Value::Dict {{"reason", Value(std::move(reason))}});
}

} // namespace

std::shared_ptr<PXPushAndUpdateRequest> PXPushAndUpdateRequest::create() {
    return std::shared_ptr<PXPushAndUpdateRequest>(new PXPushAndUpdateRequest());
}

PXPushAndUpdateRequest::~PXPushAndUpdateRequest() {
    canceledChecks();
}

void PXPushAndUpdateRequest::checkAll() {
    start(Kind::Periodic);
}

void PXPushAndUpdateRequest::checkVersionUpdate() {
    start(Kind::Manual);
}

void PXPushAndUpdateRequest::canceledChecks() {
    // Both counters move before the slots are cleared, so a document whose parse was queued before
    // this call is dropped in answerParsed, even though its HTTP operation has already ended and
    // left its slot empty.
    ++m_checks;
    ++m_updateChecks;
    for (auto* request : {&m_checkRequest, &m_updateCheckRequest}) {
        if (*request) (*request)->cancel();
        request->reset();
    }
}

void PXPushAndUpdateRequest::start(Kind kind) {
    // Each kind has its own slot, so a manual check and a periodic one can run side by side; only
    // a second check of the same kind cancels the first.
    auto& slot = kind == Kind::Periodic ? m_checkRequest : m_updateCheckRequest;
    if (slot) slot->cancel();
    slot.reset();
    std::weak_ptr<PXPushAndUpdateRequest> weakSelf = weak_from_this();
    const std::string url = ContentServer::urlForPath(kServerBaseUrlKey, kDocumentPath);
    if (url.empty()) {
        // No push server set: the check fails quietly, as an unreachable one would.
        DispatchQueue::main()->async([weakSelf, kind] {
            if (auto self = weakSelf.lock()) self->report(kind, false, failure("no push server set"));
        });
        return;
    }
    // For example, the first periodic check gets 1; if checkAll runs again before that document is
    // parsed, the new check gets 2, and the parse tagged 1 is discarded when it arrives.
    const uint64_t check = ++checksStarted(kind);
    HttpRequest request = HttpRequest::get(url);
    request.maxBodyBytes = kMaxDocumentBytes;
    slot = HttpOperation::create(std::move(request), [weakSelf, kind, check](Result<HttpResponse> answer) {
        auto self = weakSelf.lock();
        if (!self) return;
        (kind == Kind::Periodic ? self->m_checkRequest : self->m_updateCheckRequest).reset();
        if (!answer) {
            self->report(kind, false, failure(answer.error().message));
            return;
        }
        // Only 200 counts: a 204 or a 304 is reported as failed just like a 500.
        if (answer->statusCode != 200) {
            self->report(kind, false, failure("status " + std::to_string(answer->statusCode)));
            return;
        }
        // Parsed on a worker, so a long reply never holds the main queue.
        DispatchQueue::global()->runThenOnMain(
            [body = std::move(answer->body)] { return PushDocumentFields::parseDocument(body); },
            [weakSelf, kind, check](std::optional<Value> document) {
                if (auto self = weakSelf.lock()) self->answerParsed(kind, check, std::move(document));
            });
    });
    slot->start();
}

void PXPushAndUpdateRequest::answerParsed(Kind kind, uint64_t check, std::optional<Value> document) {
    // A stale number means the check was cancelled or replaced since its request began; its
    // document is dropped without any report.
    if (check != checksStarted(kind)) return;
    // A reply that is no document (an error page, a captive portal) is no completed check.
    if (!document) {
        logWarning(kDomain, "push document is not a JSON object");
        report(kind, false, failure("not a JSON object"));
        return;
    }
    report(kind, true, *document);
}

void PXPushAndUpdateRequest::report(Kind kind, bool finished, const Value& value) const {
    auto delegate = m_delegate.lock();
    // With no delegate left, the outcome is silently dropped.
    if (!delegate) return;
    if (kind == Kind::Periodic)
        finished ? delegate->checkAllFinished(value) : delegate->checkAllFailed(value);
    else
        finished ? delegate->checkVersionUpateFinished(value) : delegate->checkVersionUpateFailed(value);
}
