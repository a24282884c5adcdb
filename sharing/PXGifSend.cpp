/*
 * Uploads a GIF as one file part of a multipart POST, with an optional campaign field. It reports
 * progress and then a verdict read from the reply's error code. A serial number ties each callback
 * to the upload that created it. sendGifToSever and cancelSend both bump the serial, so callbacks
 * from an earlier or cancelled upload see a mismatch and return.
 */
#include "sharing/PXGifSend.h"

#include "Utilities/PXAppState.h"
#include "Utilities/PXNetWorking.h"
#include "content/ActivityAdManager.h"
#include "content/ContentServer.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Log.h"

namespace {
constexpr const char* kDomain = "gif-upload";
}

std::shared_ptr<PXGifSend> PXGifSend::create() {
    return std::shared_ptr<PXGifSend>(new PXGifSend());
}

PXGifSend::~PXGifSend() {
    cancelSend();
}

bool PXGifSend::successForErrorCode(const Value& reply) {
    int64_t code = -1;
    if (reply.isDict()) {
        const Value* found = reply.find("error_code");
        // A missing key counts as 0 (success), a null code as -1, and anything else goes through
        // toInteger.
        code = !found ? 0 : found->isNull() ? -1 : found->toInteger();
    }
    logInfo(kDomain, "errorCode === " + std::to_string(code));
    return code == 0;
}

void PXGifSend::sendGifToSever(std::vector<uint8_t> gif, Progress progress, Complete complete) {
    cancelSend();
    const uint64_t serial = ++m_serial;
    m_url = ContentServer::urlForPath(kUploadPath);
    if (m_url.empty()) {
        logWarning(kDomain, "no content server address");
        // Even this failure is reported later on the main queue, never inside the call.
        DispatchQueue::main()->async([complete = std::move(complete)] {
            if (complete) complete(false, Value());
        });
        return;
    }
    Value fields = Value::dict();
    if (PXAppState::isActivityState()) {
        const auto& activity = ActivityAdManager::sharedActivityAdManager().activityId();
        // The campaign field is sent only in the activity state and only with a non-empty id.
        if (!activity.empty()) fields[kCampaignField] = activity;
    }
    m_network = PXNetWorking::create();
    std::weak_ptr<PXGifSend> weakSelf = weak_from_this();
    m_network->setUploadProgress(
        [weakSelf, serial, progress](int64_t, int64_t written, int64_t expected) {
            auto self = weakSelf.lock();
            // A total of zero or less is skipped so the fraction never divides by zero; 512 of
            // 2048 bytes written gives 0.25.
            if (!self || self->m_serial != serial || !progress || expected <= 0) return;
            progress(float(double(written) / double(expected)));
        },
        m_url);
    auto body = [gif = std::move(gif)](MultipartFormData& form) {
        // The GIF bytes are moved into the body closure and copied into a string for the file
        // part.
        form.appendPartWithFileData(std::string(gif.begin(), gif.end()), kFilePart, kFileName, kFileType);
    };
    m_sending = true;
    m_network->postContentForUrl(m_url, fields, body,
        [weakSelf, serial, complete = std::move(complete)](
            bool success, const Value& reply, const std::optional<Error>& error) {
            auto self = weakSelf.lock();
            if (!self || self->m_serial != serial) return; // cancelled
            self->m_sending = false;
            // Holds the instance through the completion, even if the completion releases the last
            // outside owner.
            auto keepAlive = self;
            if (!complete) return;
            // A transport success still needs error code 0, and it passes the reply either way; a
            // transport failure passes a null reply.
            if (success && !error)
                complete(successForErrorCode(reply), reply);
            else
                complete(false, Value());
        });
}

void PXGifSend::cancelSend() {
    // The serial is bumped before cancelling, so any callback still arriving from the cancelled
    // operation is ignored.
    ++m_serial;
    m_sending = false;
    if (m_network) {
        m_network->cancelOperationForUrl(m_url);
        m_network.reset();
    }
}
