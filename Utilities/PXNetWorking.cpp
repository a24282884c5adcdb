/*
 * Implements the shared HTTP client. It builds query, form or multipart requests from a base URL,
 * a path and a Value of parameters, then starts each one as an HttpOperation. Each operation is
 * kept in m_requestQueue under its key, so it can be paused, resumed or cancelled later. Calls
 * that pass one URL are first split by baseUrlWithPathForUrl. Each completion removes its own
 * entry through forget, then passes success, the parsed body and any error to the caller's block.
 * Progress blocks are stored per URL, so a block set before a request starts is attached when it
 * starts.
 */
#include "Utilities/PXNetWorking.h"

#include "Utilities/NSString+Regex.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/Digest.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"

#include <cassert>
#include <mutex>
#include <system_error>

namespace {

// Applied only to download requests.
constexpr double kDownloadTimeout = 300;

// Form pairs of one parameter: dictionaries as key[sub], arrays as key[], keys in sorted order.
void appendPairs(const std::string& key, const Value& value, FormParameters& pairs) {
    // {"a": {"b": 1}, "c": [2, 3]} gives a[b]=1, c[]=2, c[]=3.
    if (value.isDict()) {
        for (const auto& [name, inner] : value.asDict())
            appendPairs(key.empty() ? name : key + "[" + name + "]", inner, pairs);
    } else if (value.isArray()) {
        for (const auto& inner : value.asArray())
            appendPairs(key + "[]", inner, pairs);
    } else if (auto text = value.toText()) {
        pairs.emplace_back(key, *text);
    } else if (value.isNull()) {
        pairs.emplace_back(key, "");
    }
}

FormParameters formParameters(const Value& parameters) {
    FormParameters pairs;
    // A top-level value that is not a dictionary sends no parameters. The empty key makes the
    // first level plain names rather than key[name].
    if (parameters.isDict()) appendPairs("", parameters, pairs);
    return pairs;
}

std::string resolved(const std::string& baseUrl, const std::string& path) {
    const auto colon = path.find("://");
    if (colon != std::string::npos && path.find_first_of("/?#") > colon) return path; // already absolute
    if (path.rfind('/', 0) == 0 && !baseUrl.empty() && baseUrl.back() == '/') return baseUrl + path.substr(1);
    return baseUrl + path;
}

Value parsedBody(const std::string& body) {
    // An empty or unparsable body gives a null Value; success then rests on the status code alone.
    if (body.empty()) return Value();
    auto parsed = JSON::parse(body); // UTF-8; documents that escape their text read the same
    return parsed ? std::move(parsed).value() : Value();
}

} // namespace

std::shared_ptr<PXNetWorking> PXNetWorking::sharedNetwork() {
    static std::once_flag once;
    // A heap-held pointer that is never deleted, so the instance outlives static destructors and
    // the dropped-tasks callback can always reach it.
    static std::shared_ptr<PXNetWorking>* shared = nullptr;
    std::call_once(once, [] {
        shared = new std::shared_ptr<PXNetWorking>(create());
        // A request whose answer was dropped unrun would stay listed as under way for good. No
        // UnderWay token: the list holds the operations themselves, to find and cancel them by
        // URL, and each operation holds its answer, so the list cannot live with the answer.
        RunLoop::main().onTasksDropped([] {
            (*shared)->setRequestQueue({});
            (*shared)->downloadProgressBlocks().clear();
        });
    });
    return *shared;
}

std::shared_ptr<PXNetWorking> PXNetWorking::create() {
    return std::shared_ptr<PXNetWorking>(new PXNetWorking);
}

PXNetWorking::~PXNetWorking() {
    // Cancels every listed operation; downloads go through cancelDownloadForFileUrl.
    cancelAllOperation();
}

std::string PXNetWorking::cachedFileNameForKey(const std::string& key) {
    return Digest::md5Hex(key);
}

std::filesystem::path PXNetWorking::partialFilePathForUrl(const std::string& url) {
    // Partial downloads live under tmp/Incomplete, named by the MD5 of the URL, so each URL has
    // one partial file.
    return Sandbox::tmp() / "Incomplete" / cachedFileNameForKey(url);
}

Value PXNetWorking::baseUrlWithPathForUrl(const std::string& url) {
    // The scheme, "://", the host and the first "/" after it.
    const auto base = NSStringRegex::resultStringForRegex(url, "htt.+?://.+?/");
    if (!base) return Value::dict();
    Value split = Value::dict();
    split["baseurl"] = *base;
    split["path"] = url.substr(url.find(*base) + base->size());
    return split;
}

HttpRequest PXNetWorking::requestForBaseUrl(const std::string& baseUrl, const std::string& method,
    const std::string& path, const Value& parameters, const PXMultipartBodyBlock& bodyBlock) const {
    const std::string url = resolved(baseUrl, path);
    const FormParameters pairs = formParameters(parameters);
    HttpRequest request;
    // A body block takes precedence over the method: the multipart body is built, and then the
    // given method name is set on it.
    if (bodyBlock) {
        MultipartFormData form;
        bodyBlock(form);
        request = HttpRequest::postMultipart(url, pairs, form);
        request.method = method;
    } else if (method == "GET" || method == "HEAD" || method == "DELETE") {
        request = HttpRequest::get(url, pairs);
        request.method = method;
    } else {
        request = HttpRequest::postForm(url, pairs);
        request.method = method;
    }
    // Replaces the accepted codes set by the factory with this client's list; send then adds the
    // per-call extras.
    request.acceptedStatusCodes = m_successStatusCodes;
    return request;
}

void PXNetWorking::getContentForUrl(
    const std::string& url, const Value& parameters, PXNetWorkingCompleteBlock complete) {
    send("GET", url, parameters, nullptr, {}, std::move(complete));
}

void PXNetWorking::getContentForUrl(const std::string& url, const Value& parameters,
    const HttpStatusCodes& addedCodes, PXNetWorkingCompleteBlock complete) {
    send("GET", url, parameters, nullptr, addedCodes, std::move(complete));
}

void PXNetWorking::getContentForBaseUrl(const std::string& baseUrl, const std::string& path,
    const Value& parameters, PXNetWorkingCompleteBlock complete) {
    send("GET", baseUrl, path, parameters, nullptr, {}, std::move(complete));
}

void PXNetWorking::postContentForUrl(const std::string& url, const Value& parameters,
    PXMultipartBodyBlock bodyBlock, PXNetWorkingCompleteBlock complete) {
    send("POST", url, parameters, std::move(bodyBlock), {}, std::move(complete));
}

void PXNetWorking::postContentForUrl(const std::string& url, const Value& parameters,
    PXMultipartBodyBlock bodyBlock, const HttpStatusCodes& addedCodes, PXNetWorkingCompleteBlock complete) {
    send("POST", url, parameters, std::move(bodyBlock), addedCodes, std::move(complete));
}

void PXNetWorking::postContentForBaseUrl(const std::string& baseUrl, const std::string& path,
    const Value& parameters, PXMultipartBodyBlock bodyBlock, PXNetWorkingCompleteBlock complete) {
    send("POST", baseUrl, path, parameters, std::move(bodyBlock), {}, std::move(complete));
}

void PXNetWorking::send(const std::string& method, const std::string& url, const Value& parameters,
    PXMultipartBodyBlock bodyBlock, const HttpStatusCodes& addedCodes, PXNetWorkingCompleteBlock complete) {
    const Value split = baseUrlWithPathForUrl(url);
    if (!split.find("baseurl")) {
        // A URL without a path cannot be split; say so through the block, as every failure.
        DispatchQueue::main()->async([complete = std::move(complete), url] {
            if (complete)
                complete(false, Value(), makeError("http", "url has no path: " + url, kHttpErrorBadURL));
        });
        return;
    }
    send(method, split["baseurl"].asString(), split["path"].asString(), parameters, std::move(bodyBlock),
        addedCodes, std::move(complete));
}

void PXNetWorking::send(const std::string& method, const std::string& base, const std::string& path,
    const Value& parameters, PXMultipartBodyBlock bodyBlock, const HttpStatusCodes& addedCodes,
    PXNetWorkingCompleteBlock complete) {
    assert(DispatchQueue::isMainThread() && "the HTTP layer is used from the main queue");
    const std::string key = base + path;
    HttpRequest request = requestForBaseUrl(base, method, path, parameters, bodyBlock);
    request.acceptedStatusCodes.add(addedCodes);

    std::weak_ptr<PXNetWorking> weakSelf = weak_from_this();
    // The completion needs the operation to pass to forget, but the operation is created together
    // with the completion. A shared weak slot filled right after creation provides it without
    // holding the operation alive.
    auto operation = std::make_shared<std::weak_ptr<HttpOperation>>();
    auto created = HttpOperation::create(std::move(request),
        [weakSelf, key, operation, complete = std::move(complete)](Result<HttpResponse> result) {
            // If the client is already gone, the forget step is skipped, but the caller's block
            // still runs.
            if (auto self = weakSelf.lock()) self->forget(key, operation->lock().get());
            if (!complete) return;
            if (!result) {
                complete(false, Value(), result.error());
                return;
            }
            // Only status 200 counts as success. Other accepted codes still reach the block, with
            // success false and the parsed body.
            complete(result->statusCode == 200, parsedBody(result->body), std::nullopt);
        });
    *operation = created;
    // Upload progress is attached only to non-GET requests, from the block registered under this
    // key.
    if (method != "GET") {
        const auto upload = m_uploadProgressBlocks.find(key);
        if (upload != m_uploadProgressBlocks.end() && upload->second) {
            created->setUploadProgress([block = upload->second](const UploadProgress& p) {
                block(p.bytesWritten, p.totalBytesWritten, p.totalBytesExpected);
            });
        }
    }
    // A second request for the same key replaces the entry without cancelling the first one.
    // forget then keeps the newer entry when the older request finishes.
    m_requestQueue[key] = created;
    created->start();
}

void PXNetWorking::downloadFile(
    const std::string& url, bool shouldResume, PXNetWorkingCompleteBlock complete) {
    // Saves into tmp under the MD5 of the URL.
    downloadFile(
        url, (Sandbox::tmp() / cachedFileNameForKey(url)).string(), shouldResume, std::move(complete));
}

void PXNetWorking::downloadFile(const std::string& url, const std::string& savePath, bool shouldResume,
    PXNetWorkingCompleteBlock complete) {
    assert(DispatchQueue::isMainThread() && "the HTTP layer is used from the main queue");
    HttpRequest request = HttpRequest::get(url);
    request.timeoutSeconds = kDownloadTimeout;
    request.maxBodyBytes = HttpRequest::kMaxDownloadBytes;
    request.acceptedStatusCodes = m_successStatusCodes;
    const auto partial = partialFilePathForUrl(url);
    // The partial files stay private to the app, like the tmp folder that holds them.
    static_cast<void>(FileUtil::createDirectories(partial.parent_path(), 0700));

    std::weak_ptr<PXNetWorking> weakSelf = weak_from_this();
    auto operation = std::make_shared<std::weak_ptr<HttpOperation>>();
    auto created = HttpOperation::createDownload(std::move(request), {savePath, partial, shouldResume},
        [weakSelf, url, savePath, operation, complete = std::move(complete)](Result<HttpResponse> result) {
            if (auto self = weakSelf.lock()) {
                self->forget(url, operation->lock().get());
                // The URL's progress block is dropped on every finish, so a new download of that
                // URL needs its block set again.
                self->m_downloadProgressBlocks.erase(url);
            }
            // A cancelled download reports nothing to the caller.
            if (!result && result.error().code == kHttpErrorCancelled) return;
            if (!complete) return;
            if (!result) {
                complete(false, Value(savePath), result.error());
                return;
            }
            const int status = result->statusCode;
            // 206 Partial Content also counts, since it is the answer when a resumed download asks
            // for the rest.
            complete(status == 200 || status == 206, Value(savePath), std::nullopt);
        });
    *operation = created;
    const auto progress = m_downloadProgressBlocks.find(url);
    if (progress != m_downloadProgressBlocks.end() && progress->second) {
        created->setDownloadProgress([block = progress->second](const DownloadProgress& p) {
            block(p.bytesRead, p.totalBytesRead, p.totalBytesExpected, p.totalBytesReadForFile,
                p.totalBytesExpectedForFile);
        });
    }
    m_requestQueue[url] = created;
    created->start();
}

void PXNetWorking::forget(const std::string& key, const HttpOperation* operation) {
    // A later request of the same URL may have replaced the entry; leave that one alone.
    const auto found = m_requestQueue.find(key);
    if (found != m_requestQueue.end() && found->second.get() == operation) m_requestQueue.erase(found);
}

std::shared_ptr<HttpOperation> PXNetWorking::operationForFileUrl(const std::string& url) const {
    const auto found = m_requestQueue.find(url);
    // An unknown URL gives nullptr.
    return found == m_requestQueue.end() ? nullptr : found->second;
}

void PXNetWorking::cancelDownloadForFileUrl(const std::string& url, bool cleanCacheFile) {
    auto operation = operationForFileUrl(url);
    // The progress block is detached before the cancel, so it is not called for this operation
    // again.
    if (operation) operation->setDownloadProgress(nullptr);
    // The cancel comes first: once it returns, the network thread writes no more to the file.
    cancelOperationForUrl(url);
    if (cleanCacheFile) {
        DownloadDestination destination {{}, partialFilePathForUrl(url), false};
        // A listed download's own destination is used; otherwise the default partial path for the
        // URL.
        if (operation && operation->isDownload()) destination = operation->destination();
        std::error_code ignored;
        std::filesystem::remove(destination.partialPath, ignored);
        // The validator file beside the partial file is removed too. Errors go to the ignored
        // error_code.
        std::filesystem::remove(destination.validatorPath(), ignored);
    }
    // Any stored progress block is removed as well, even when nothing was running.
    m_downloadProgressBlocks.erase(url);
}

void PXNetWorking::cancelOperationForUrl(const std::string& url) {
    const auto found = m_requestQueue.find(url);
    if (found == m_requestQueue.end()) return;
    auto operation = found->second;
    // The entry is erased before the cancel, so the completion's forget finds nothing of its own
    // to remove.
    m_requestQueue.erase(found);
    if (operation) operation->cancel();
}

void PXNetWorking::cancelAllOperation() {
    // The keys are copied first because each cancel erases from m_requestQueue.
    std::vector<std::string> keys;
    for (const auto& [key, operation] : m_requestQueue)
        keys.push_back(key);
    for (const auto& key : keys) {
        const auto operation = operationForFileUrl(key);
        if (operation && operation->isDownload())
            cancelDownloadForFileUrl(key);
        else
            cancelOperationForUrl(key);
    }
}

void PXNetWorking::suspendedOperationForUrl(const std::string& url) {
    // Only a listed operation is paused; an unknown URL does nothing.
    if (auto operation = operationForFileUrl(url)) operation->pause();
}

void PXNetWorking::suspendedAllDownloadOperation() {
    // Pauses every listed operation, uploads and plain requests included, not only downloads.
    for (const auto& [key, operation] : m_requestQueue)
        if (operation) operation->pause();
}

void PXNetWorking::resumeOperationForUrl(const std::string& url) {
    if (auto operation = operationForFileUrl(url)) operation->resume();
}

void PXNetWorking::setDownloadProgress(PXDownloadProgressBlock block, const std::string& url) {
    if (auto operation = operationForFileUrl(url)) {
        if (block) {
            operation->setDownloadProgress([block](const DownloadProgress& p) {
                block(p.bytesRead, p.totalBytesRead, p.totalBytesExpected, p.totalBytesReadForFile,
                    p.totalBytesExpectedForFile);
            });
        } else {
            operation->setDownloadProgress(nullptr);
        }
    }
    // Stored even when no operation is listed, so a download started later for this URL picks the
    // block up. A null block is stored too, and it attaches nothing.
    m_downloadProgressBlocks[url] = std::move(block);
}

void PXNetWorking::setUploadProgress(PXUploadProgressBlock block, const std::string& url) {
    if (auto operation = operationForFileUrl(url)) {
        if (block) {
            operation->setUploadProgress([block](const UploadProgress& p) {
                block(p.bytesWritten, p.totalBytesWritten, p.totalBytesExpected);
            });
        } else {
            operation->setUploadProgress(nullptr);
        }
    }
    // send looks this up by base + path, and only for non-GET requests.
    m_uploadProgressBlocks[url] = std::move(block);
}
