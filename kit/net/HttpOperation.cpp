/*
 * Runs one operation's life across the main queue and the network thread. start() and resume()
 * hand the operation to HttpClient. pause() and cancel() raise the generation under m_mutex, so
 * network events tagged with an older generation fail the checks in deliverCompletion, the
 * progress deliveries and withCurrent. finish() runs the completion at most once and drops the
 * progress handlers. A synchronous start instead blocks the caller on m_answered until
 * deliverSynchronous() or cancelSynchronous() fills m_synchronousAnswer.
 */
#include "kit/net/HttpOperation.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/net/HttpClient.h"

#include <cassert>

// Uses new rather than make_shared because the constructor is private.
std::shared_ptr<HttpOperation> HttpOperation::create(HttpRequest request, Completion completion) {
    return std::shared_ptr<HttpOperation>(new HttpOperation(std::move(request), std::move(completion)));
}

std::shared_ptr<HttpOperation> HttpOperation::createDownload(
    HttpRequest request, DownloadDestination destination, Completion completion) {
    auto operation = create(std::move(request), std::move(completion));
    // A download without a partial path gets one beside its target, so "/tmp/a.zip" writes to
    // "/tmp/a.zip.part" until it completes.
    if (destination.partialPath.empty()) {
        destination.partialPath = destination.targetPath;
        destination.partialPath += ".part";
    }
    operation->m_destination = std::move(destination);
    operation->m_isDownload = true;
    return operation;
}

HttpOperation::HttpOperation(HttpRequest request, Completion completion)
    : m_request(std::move(request))
    , m_completion(std::move(completion)) { }

HttpOperation::~HttpOperation() = default;

void HttpOperation::start() {
    assert(DispatchQueue::isMainThread() && "operations start on the main queue");
    // A second start() does nothing, and because m_started is set, startSynchronous() also refuses
    // afterwards.
    if (m_started) return;
    m_started = true;
    const std::string scheme = urlScheme(m_request.url);
    if (scheme != "http" && scheme != "https") {
        // Only the web's two schemes are fetched; anything else fails the same way later.
        auto self = shared_from_this();
        const uint64_t generation = this->generation();
        // The failure is posted rather than run inside start(), so callers never see their
        // completion re-entered. The captured generation lets a cancel made before it runs drop
        // it.
        DispatchQueue::main()->async([self, generation] {
            self->deliverCompletion(
                generation, makeError("http", "unsupported url", kHttpErrorUnsupportedURL));
        });
        return;
    }
    HttpClient::shared().submit(shared_from_this());
}

Result<HttpResponse> HttpOperation::startSynchronous() {
    if (DispatchQueue::isMainThread())
        return makeError("http", "a synchronous request may not block the main queue", kHttpErrorUnknown);
    // exchange() tests and sets in one atomic step, so two threads racing here cannot both start
    // the transfer.
    if (m_started.exchange(true))
        return makeError("http", "the operation was started already", kHttpErrorUnknown);
    // Set before the transfer is submitted, so a cancel() arriving from another thread takes the
    // synchronous path.
    m_synchronous = true;
    const std::string scheme = urlScheme(m_request.url);
    if (scheme != "http" && scheme != "https")
        deliverSynchronous(generation(), makeError("http", "unsupported url", kHttpErrorUnsupportedURL));
    else
        HttpClient::shared().submit(shared_from_this());
    std::optional<Result<HttpResponse>> answer;
    {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wakeups. Either the network thread
        // (deliverSynchronous) or a canceller (cancelSynchronous) fills the answer.
        m_answered.wait(lock, [this] { return m_synchronousAnswer.has_value(); });
        answer = std::move(m_synchronousAnswer);
    }
    // The completion, if any, runs here on the calling thread with a copy, so the answer can still
    // be returned.
    finish(*answer);
    return std::move(*answer);
}

void HttpOperation::deliverSynchronous(uint64_t generation, Result<HttpResponse> result) {
    {
        std::lock_guard lock(m_mutex);
        // A cancel already answered for this start; a late answer of its transfer is dropped.
        if (generation != m_generation || m_synchronousAnswer) return;
        m_synchronousAnswer = std::move(result);
    }
    m_answered.notify_all();
}

void HttpOperation::cancelSynchronous() {
    {
        std::lock_guard lock(m_mutex);
        // Only the first cancel counts, and a cancel after the answer arrived changes nothing.
        if (m_synchronousAnswer || m_cancelled) return;
        m_cancelled = true;
        // Raising the generation makes the stopped transfer's later deliverSynchronous() fail its
        // generation check.
        ++m_generation;
        m_synchronousAnswer = makeError("http", "cancelled", kHttpErrorCancelled);
    }
    m_answered.notify_all();
    // The waiter is woken before the transfer is stopped, so the stop never delays the cancelled
    // answer.
    HttpClient::shared().stop(shared_from_this());
}

void HttpOperation::cancel() {
    if (m_synchronous) {
        cancelSynchronous();
        return;
    }
    assert(DispatchQueue::isMainThread() && "operations are cancelled on the main queue");
    // Cancelling after finish or a second time is a no-op.
    if (m_finished || m_cancelled) return;
    m_cancelled = true;
    {
        std::lock_guard lock(m_mutex);
        // The generation is changed under the lock because the network thread reads it through
        // generation() and withCurrent().
        ++m_generation;
    }
    // An unstarted operation has no transfer to stop but still completes with the cancelled error.
    if (m_started) HttpClient::shared().stop(shared_from_this());
    auto self = shared_from_this();
    // Posted, so the completion runs after cancel() returns. deliverCompletion() refuses every
    // later answer because m_cancelled is set.
    DispatchQueue::main()->async(
        [self] { self->finish(makeError("http", "cancelled", kHttpErrorCancelled)); });
}

void HttpOperation::pause() {
    assert(DispatchQueue::isMainThread() && "operations are paused on the main queue");
    // Only a started operation that is still running can pause.
    if (m_finished || m_cancelled || m_paused || !m_started) return;
    m_paused = true;
    {
        std::lock_guard lock(m_mutex);
        // The new generation makes withCurrent() refuse the stopped transfer's file writes, so the
        // partial file keeps what it had at the pause.
        ++m_generation;
    }
    HttpClient::shared().stop(shared_from_this());
}

void HttpOperation::resume() {
    assert(DispatchQueue::isMainThread() && "operations are resumed on the main queue");
    if (!m_paused || m_finished || m_cancelled) return;
    m_paused = false;
    // Passing true makes a download continue its partial file even when its destination does not
    // ask to resume.
    HttpClient::shared().submit(shared_from_this(), true);
}

uint64_t HttpOperation::generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
}

bool HttpOperation::withCurrent(uint64_t generation, const std::function<void()>& work) {
    std::lock_guard lock(m_mutex);
    // work runs while holding m_mutex, so a pause or cancel waits until it ends. work must not
    // call generation(), because relocking a std::mutex on the same thread deadlocks.
    if (generation != m_generation) return false;
    work();
    return true;
}

void HttpOperation::deliverCompletion(uint64_t generation, Result<HttpResponse> result) {
    // An answer from a stale generation is dropped. So is one arriving while paused (resume
    // submits again) or after a cancel (cancel() completes the operation itself).
    if (this->generation() != generation || m_paused || m_cancelled) return;
    finish(std::move(result));
}

void HttpOperation::deliverDownloadProgress(uint64_t generation, DownloadProgress progress) {
    if (m_finished || this->generation() != generation || !m_downloadProgress) return;
    // keepAlive keeps the operation alive even if the handler releases the last outside reference.
    auto keepAlive = shared_from_this();
    auto handler = m_downloadProgress; // the handler may replace itself
    handler(progress);
}

void HttpOperation::deliverUploadProgress(uint64_t generation, UploadProgress progress) {
    if (m_finished || this->generation() != generation || !m_uploadProgress) return;
    auto keepAlive = shared_from_this();
    auto handler = m_uploadProgress;
    handler(progress);
}

void HttpOperation::finish(Result<HttpResponse> result) {
    // Guards the at-most-once rule for the completion.
    if (m_finished) return;
    m_finished = true;
    auto keepAlive = shared_from_this();
    // The completion is moved out and the handlers cleared before the call, so a completion that
    // reaches back into the operation sees it finished, with no handlers to re-run.
    auto completion = std::move(m_completion);
    m_completion = nullptr;
    m_downloadProgress = nullptr;
    m_uploadProgress = nullptr;
    // A null completion is allowed; the operation then just ends.
    if (completion) completion(std::move(result));
}
