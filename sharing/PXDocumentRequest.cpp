/*
 * Fetches a small JSON document from the content server, then downloads the picture at its
 * "thumbnail" address. It hands on the document with that field replaced by the picture's JPEG
 * bytes. The running HTTP operation and the image downloader are the shared state. cancelRequest
 * drops both, and each callback holds only a weak pointer, returning once the request has been
 * freed.
 */
#include "sharing/PXDocumentRequest.h"

#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"
#include "kit/helpers/WebImageDownloader.h"
#include "kit/net/HttpOperation.h"
#include "kit/uikit/UIImage.h"

std::shared_ptr<PXDocumentRequest> PXDocumentRequest::create() {
    // The constructor is private, so instances exist only behind a shared_ptr, which
    // weak_from_this needs in the callbacks.
    return std::shared_ptr<PXDocumentRequest>(new PXDocumentRequest());
}

PXDocumentRequest::~PXDocumentRequest() {
    cancelRequest();
}

void PXDocumentRequest::requestDocument(Complete complete) {
    // A new request cancels any running one first.
    cancelRequest();
    auto request = ContentServer::documentRequest(kDocumentPath, kTimeout, kMaxDocumentBytes);
    if (!request) {
        // Even an immediate failure is reported later on the main queue, never inside this call.
        DispatchQueue::main()->async([complete = std::move(complete)] {
            if (complete) complete(false, Value());
        });
        return;
    }
    request->deadlineSeconds = kTimeout;
    std::weak_ptr<PXDocumentRequest> weakSelf = weak_from_this();
    m_operation = HttpOperation::create(
        std::move(*request), [weakSelf, complete = std::move(complete)](Result<HttpResponse> answer) {
            auto self = weakSelf.lock();
            // A cancelled operation reports nothing; any other failure falls through to the title
            // check.
            if (!self || (!answer && answer.error().code == kHttpErrorCancelled)) return;
            self->m_operation.reset();
            auto document
                = answer && answer->statusCode == 200 ? JSON::parse(answer->body) : Result<Value>(Value());
            const Value* title = document && document->isDict() ? document->find("title") : nullptr;
            if (!title || !title->isString() || title->asString().empty()) {
                if (complete) complete(false, Value());
                return;
            }
            self->documentArrived(*document, complete);
        });
    m_operation->start();
}

void PXDocumentRequest::documentArrived(const Value& document, const Complete& complete) {
    // A missing or non-text thumbnail gives an empty address.
    const std::string thumbnail = document["thumbnail"].toText().value_or(std::string());
    std::weak_ptr<PXDocumentRequest> weakSelf = weak_from_this();
    downImage(thumbnail, [weakSelf, document, complete](std::shared_ptr<UIImage> image) {
        if (!complete) return;
        if (!image) {
            complete(false, Value());
            return;
        }
        // A server's picture can be large: encoding it would hold the window.
        DispatchQueue::global()->runThenOnMain([image] { return UIImageJPEGRepresentation(*image, 1.0); },
            [weakSelf, document, complete](std::vector<uint8_t> jpeg) {
                // If the request is freed while the picture is being encoded, the bytes are
                // dropped and complete is not called.
                if (!weakSelf.lock()) return;
                Value copy = document;
                copy["thumbnail"] = Value(std::move(jpeg));
                complete(true, copy);
            });
    });
}

void PXDocumentRequest::cancelRequest() {
    // The member is emptied before cancel runs, so it is already clear if the cancellation reports
    // back at once.
    if (m_operation) std::exchange(m_operation, nullptr)->cancel();
    m_downloader.reset();
}

void PXDocumentRequest::downImage(
    const std::string& url, std::function<void(std::shared_ptr<UIImage>)> complete) {
    if (!m_downloader) m_downloader = std::make_shared<WebImageDownloader>(Sandbox::caches() / "WebImages");
    std::weak_ptr<PXDocumentRequest> weakSelf = weak_from_this();
    // A cancel drops the downloader: answers of the one before are stale.
    const WebImageDownloader* downloader = m_downloader.get();
    m_downloader->downloadImageWithURL(url,
        [weakSelf, downloader, complete = std::move(complete)](
            Result<std::shared_ptr<const WebImage>> image) {
            auto self = weakSelf.lock();
            // A different downloader means a cancel or a new request came in between.
            if (!self || self->m_downloader.get() != downloader || !complete) return;
            // A failed or empty download gives nullptr.
            complete(image && *image ? (*image)->image : nullptr);
        });
}
