/*
 * Fetches a remote switch that says whether the share popups may invite a rating, and reports it
 * once through a block on the main queue. Each requestHighPraise() cancels the check before it and
 * keeps the new one in m_operation. The completion holds the object only weakly, so a freed
 * request calls no block.
 */
#include "sharing/PXHighPraiseRequest.h"

#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/net/HttpOperation.h"

std::shared_ptr<PXHighPraiseRequest> PXHighPraiseRequest::create() {
    return std::shared_ptr<PXHighPraiseRequest>(new PXHighPraiseRequest());
}

PXHighPraiseRequest::~PXHighPraiseRequest() {
    // Stops the transfer, so its completion cannot outlive the object.
    cancelRequest();
}

void PXHighPraiseRequest::requestHighPraise(std::function<void(bool on)> complete) {
    cancelRequest();
    auto request = ContentServer::documentRequest(kDocumentPath, kTimeout, kMaxDocumentBytes);
    // With no request to send, the answer is still off, and it is posted so the block never runs
    // inside this call.
    if (!request) {
        DispatchQueue::main()->async([complete = std::move(complete)] {
            if (complete) complete(false);
        });
        return;
    }
    request->deadlineSeconds = kTimeout;
    std::weak_ptr<PXHighPraiseRequest> weakSelf = weak_from_this();
    m_operation = HttpOperation::create(
        std::move(*request), [weakSelf, complete = std::move(complete)](Result<HttpResponse> answer) {
            auto self = weakSelf.lock();
            // A freed object or a cancelled transfer ends silently, without calling the block.
            if (!self || (!answer && answer.error().code == kHttpErrorCancelled)) return;
            // Cleared before the block runs, so the block may start another check.
            self->m_operation.reset();
            if (!complete) return;
            // Another success status would leave the popup waiting for nothing: it reads as off.
            if (!answer || answer->statusCode != 200) {
                complete(false);
                return;
            }
            auto document = JSON::parse(answer->body);
            // A body that is not a JSON object, or has no "switch", leaves flag null and the
            // answer off.
            const Value* flag = document && document->isDict() ? document->find("switch") : nullptr;
            complete(flag && !flag->isNull() && flag->toBool());
        });
    m_operation->start();
}

void PXHighPraiseRequest::cancelRequest() {
    if (!m_operation) return;
    auto operation = std::move(m_operation);
    operation->cancel();
}
