#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"
#include "kit/net/HttpOperation.h"
#include "kit/net/HttpStatusCodes.h"
#include "kit/net/MultipartFormData.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

/// (success, result, error): for GET and POST the parsed JSON answer (null when the body is
/// empty or not JSON), success only for status 200; for downloads the target path.
using PXNetWorkingCompleteBlock
    = std::function<void(bool success, const Value& result, const std::optional<Error>& error)>;
/// (bytes read in this step, read in this request, expected in this request, read of the whole
/// file including what a resume found, expected for the whole file); -1 when unknown.
using PXDownloadProgressBlock = std::function<void(int64_t bytesRead, int64_t totalBytesRead,
    int64_t totalBytesExpected, int64_t totalBytesReadForFile, int64_t totalBytesExpectedForFile)>;
/// (bytes written in this step, written so far, expected to write).
using PXUploadProgressBlock
    = std::function<void(int64_t bytesWritten, int64_t totalBytesWritten, int64_t totalBytesExpected)>;
/// Adds the parts of a multipart POST.
using PXMultipartBodyBlock = std::function<void(MultipartFormData& formData)>;

/// The app's HTTP layer: form GETs and POSTs with JSON answers, multipart POSTs, downloads with
/// resume, pause and cancel, and per-URL progress blocks. It keeps one running operation per URL
/// key so that callers can cancel, pause or resume it by URL. One shared instance; a caller may
/// make its own, with its own dictionaries and its own accepted status codes. Main queue only:
/// transfers run on the HTTP client's network thread and every block is called on the main
/// queue.
class PXNetWorking : public std::enable_shared_from_this<PXNetWorking> {
public:
    using RequestQueue = std::map<std::string, std::shared_ptr<HttpOperation>>;
    using DownloadProgressBlocks = std::map<std::string, PXDownloadProgressBlock>;
    using UploadProgressBlocks = std::map<std::string, PXUploadProgressBlock>;

    static std::shared_ptr<PXNetWorking> sharedNetwork();
    /// A fresh instance (the plain initialiser).
    static std::shared_ptr<PXNetWorking> create();
    /// Cancels every running operation (downloads keep their partial files).
    ~PXNetWorking();

    void getContentForUrl(
        const std::string& url, const Value& parameters, PXNetWorkingCompleteBlock complete);
    void getContentForBaseUrl(const std::string& baseUrl, const std::string& path, const Value& parameters,
        PXNetWorkingCompleteBlock complete);
    /// POST with a form body, or a multipart body when `bodyBlock` is set (the parameters then
    /// become fields). The upload progress block stored for the URL is attached.
    void postContentForUrl(const std::string& url, const Value& parameters, PXMultipartBodyBlock bodyBlock,
        PXNetWorkingCompleteBlock complete);
    void postContentForBaseUrl(const std::string& baseUrl, const std::string& path, const Value& parameters,
        PXMultipartBodyBlock bodyBlock, PXNetWorkingCompleteBlock complete);
    /// The same two with codes accepted for this one request besides the instance's.
    void getContentForUrl(const std::string& url, const Value& parameters, const HttpStatusCodes& addedCodes,
        PXNetWorkingCompleteBlock complete);
    void postContentForUrl(const std::string& url, const Value& parameters, PXMultipartBodyBlock bodyBlock,
        const HttpStatusCodes& addedCodes, PXNetWorkingCompleteBlock complete);

    /// The request GET and POST send: form-URL parameters (in the query for GET and HEAD, in the
    /// body otherwise), or a multipart form when a body block is given.
    HttpRequest requestForBaseUrl(const std::string& baseUrl, const std::string& method,
        const std::string& path, const Value& parameters, const PXMultipartBodyBlock& bodyBlock) const;

    /// Downloads into the app's tmp folder under cachedFileNameForKey(url).
    void downloadFile(const std::string& url, bool shouldResume, PXNetWorkingCompleteBlock complete);
    /// Resumable download into `savePath`: the bytes gather in the app's tmp/Incomplete folder
    /// under the URL's MD5 name and move to `savePath` when complete. A cancelled download
    /// reports nothing.
    void downloadFile(const std::string& url, const std::string& savePath, bool shouldResume,
        PXNetWorkingCompleteBlock complete);

    std::shared_ptr<HttpOperation> operationForFileUrl(const std::string& url) const;
    void cancelDownloadForFileUrl(const std::string& url) { cancelDownloadForFileUrl(url, false); }
    /// Detaches the progress block, deletes the partial file when `cleanCacheFile`, cancels the
    /// operation and forgets the URL's progress block.
    void cancelDownloadForFileUrl(const std::string& url, bool cleanCacheFile);
    void cancelOperationForUrl(const std::string& url);
    void cancelAllOperation();
    void suspendedOperationForUrl(const std::string& url);
    void suspendedAllDownloadOperation();
    void resumeOperationForUrl(const std::string& url);

    /// Attaches the block to the URL's running operation and keeps it for later downloads of the URL.
    void setDownloadProgress(PXDownloadProgressBlock block, const std::string& url);
    /// The same for upload progress; later POSTs of the URL pick it up.
    void setUploadProgress(PXUploadProgressBlock block, const std::string& url);

    /// 200 to 299 plus what addSuccessStateCode added to this instance.
    const HttpStatusCodes& successStatusCodes() const { return m_successStatusCodes; }
    /// Widens the accepted codes of this instance's later requests only.
    void addSuccessStateCode(const HttpStatusCodes& codes) { m_successStatusCodes.add(codes); }

    /// 32 lowercase hexadecimal digits of the MD5 of the text's UTF-8 bytes.
    static std::string cachedFileNameForKey(const std::string& key);
    /// {"baseurl": scheme, "://", host and the first "/" after it; "path": the rest, query
    /// included}; an empty dictionary when the URL has no "/" after its host.
    static Value baseUrlWithPathForUrl(const std::string& url);
    /// Where the partial bytes of a download of `url` gather.
    static std::filesystem::path partialFilePathForUrl(const std::string& url);

    RequestQueue& requestQueue() { return m_requestQueue; }
    DownloadProgressBlocks& downloadProgressBlocks() { return m_downloadProgressBlocks; }
    UploadProgressBlocks& uploadProgressBlocks() { return m_uploadProgressBlocks; }
    void setRequestQueue(RequestQueue queue) { m_requestQueue = std::move(queue); }
    void setDownloadProgressBlocks(DownloadProgressBlocks blocks) {
        m_downloadProgressBlocks = std::move(blocks);
    }
    void setUploadProgressBlocks(UploadProgressBlocks blocks) { m_uploadProgressBlocks = std::move(blocks); }

private:
    PXNetWorking() = default;
    void send(const std::string& method, const std::string& url, const Value& parameters,
        PXMultipartBodyBlock bodyBlock, const HttpStatusCodes& addedCodes,
        PXNetWorkingCompleteBlock complete);
    void send(const std::string& method, const std::string& baseUrl, const std::string& path,
        const Value& parameters, PXMultipartBodyBlock bodyBlock, const HttpStatusCodes& addedCodes,
        PXNetWorkingCompleteBlock complete);
    void forget(const std::string& key, const HttpOperation* operation);

    RequestQueue m_requestQueue;
    DownloadProgressBlocks m_downloadProgressBlocks;
    UploadProgressBlocks m_uploadProgressBlocks;
    HttpStatusCodes m_successStatusCodes {HttpStatusCodes::successful()};
};
