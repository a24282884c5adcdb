#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HttpOperation;
class UIImage;
class WebImageDownloader;

/// Fetches the Moments page of share-to-unlock from the content server ("json/weixin.json":
/// "title", "thumbnail" address, "link") and its thumbnail picture. The document handed on holds
/// the thumbnail's JPEG bytes under "thumbnail". One fetch at a time; freed requests call
/// nothing. Main queue only.
class PXDocumentRequest : public std::enable_shared_from_this<PXDocumentRequest> {
public:
    static constexpr const char* kDocumentPath = "json/weixin.json";
    static constexpr double kTimeout = 60;
    /// A few short texts: a longer answer is refused unread.
    static constexpr uint64_t kMaxDocumentBytes = 16 * 1024;

    /// (fetched, the document with the thumbnail's bytes, or null).
    using Complete = std::function<void(bool success, const Value& document)>;

    static std::shared_ptr<PXDocumentRequest> create();
    ~PXDocumentRequest();

    /// Succeeds only for an HTTP 200 JSON object with a non-empty "title" whose thumbnail
    /// downloads.
    void requestDocument(Complete complete);
    void cancelRequest();
    /// The picture at the address, or nullptr.
    void downImage(const std::string& url, std::function<void(std::shared_ptr<UIImage>)> complete);

private:
    PXDocumentRequest() = default;
    void documentArrived(const Value& document, const Complete& complete);

    std::shared_ptr<HttpOperation> m_operation;
    std::shared_ptr<WebImageDownloader> m_downloader;
};
