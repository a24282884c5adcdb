#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PXNetWorking;

/// Uploads one sticker GIF to the content server as a multipart form and hands back the
/// server's reply, whose "url" is the GIF's web page (the link of a Moments message). One upload
/// per instance, on an HTTP layer instance of its own so that cancelling touches no other
/// request. Main queue only: progress and completion run there.
class PXGifSend : public std::enable_shared_from_this<PXGifSend> {
public:
    static constexpr const char* kUploadPath = "upload.php";
    static constexpr const char* kFilePart = "uploadfile";
    static constexpr const char* kFileName = "myphoto.gif";
    // The server expects this type for the GIF, not "image/gif".
    static constexpr const char* kFileType = "image/jpeg";
    static constexpr const char* kCampaignField = "campaign_id";

    /// The fraction of the bytes sent, 0 to 1.
    using Progress = std::function<void(float fraction)>;
    /// (stored, the parsed reply or null).
    using Complete = std::function<void(bool success, const Value& reply)>;

    static std::shared_ptr<PXGifSend> create();
    ~PXGifSend();

    /// Starts the upload; a running one is cancelled first. Success needs HTTP 200 and a reply
    /// whose error code is 0; another code gives NO with the reply, any other outcome NO and
    /// null. Without a content server address it fails at once (on the main queue).
    void sendGifToSever(std::vector<uint8_t> gif, Progress progress, Complete complete);
    /// Stops the running upload; neither block is called afterwards.
    void cancelSend();
    bool isSending() const { return m_sending; }

    /// The reply's "error_code": -1 for a reply that is no dictionary or a null code, 0 when the
    /// key is missing; YES for 0.
    static bool successForErrorCode(const Value& reply);

private:
    PXGifSend() = default;

    std::shared_ptr<PXNetWorking> m_network;
    std::string m_url;
    uint64_t m_serial {0};
    bool m_sending {false};
};
