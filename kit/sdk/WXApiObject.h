#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// The WeChat messaging objects: requests WeChat sends this app, responses to what this app
/// sent, and the message this app sends. Values; main queue.
enum WXErrCode {
    WXSuccess = 0,
    WXErrCodeCommon = -1,
    WXErrCodeUserCancel = -2,
    WXErrCodeSentFail = -3,
    WXErrCodeAuthDeny = -4,
    WXErrCodeUnsupport = -5,
};

enum WXScene { WXSceneSession = 0, WXSceneTimeline = 1 };

class BaseReq {
public:
    virtual ~BaseReq() = default;
    int type {0};
    /// Names the exchange: WeChat echoes it in its answer, so the sender can tell its own.
    std::string transaction;
};

/// WeChat asks for content to attach (the attachment bar).
class GetMessageFromWXReq : public BaseReq { };
/// WeChat shows content this app sent earlier.
class ShowMessageFromWXReq : public BaseReq { };

class BaseResp {
public:
    virtual ~BaseResp() = default;
    int errCode {WXSuccess};
    std::string errStr;
    int type {0};
    /// The transaction of the request this answers; empty when WeChat gave none.
    std::string transaction;
};

class SendMessageToWXResp : public BaseResp { };

/// A message: title, description, thumbnail, and an emoticon, image or web page.
struct WXMediaMessage {
    static constexpr const char* kEmoticon = "emoticon";
    static constexpr const char* kImage = "image";
    static constexpr const char* kWebpage = "webpage";

    std::string title;
    std::string description;
    std::vector<uint8_t> thumbData;
    std::string mediaKind; // kEmoticon, kImage or kWebpage
    std::vector<uint8_t> mediaData;
    std::string mediaExtension; // "gif", "png", "jpg"
    std::string webpageUrl;

    /// An animated emoticon (GIF bytes).
    static WXMediaMessage emoticon(std::vector<uint8_t> gif, std::vector<uint8_t> thumb = {}) {
        WXMediaMessage message;
        message.thumbData = std::move(thumb);
        message.mediaKind = kEmoticon;
        message.mediaData = std::move(gif);
        message.mediaExtension = "gif";
        return message;
    }
    /// A still image; the extension names its format ("png", "jpg").
    static WXMediaMessage image(
        std::vector<uint8_t> bytes, std::string extension, std::vector<uint8_t> thumb = {}) {
        WXMediaMessage message;
        message.thumbData = std::move(thumb);
        message.mediaKind = kImage;
        message.mediaData = std::move(bytes);
        message.mediaExtension = std::move(extension);
        return message;
    }
    /// A link to a web page with its title and thumbnail.
    static WXMediaMessage webpage(std::string url, std::string title, std::vector<uint8_t> thumb = {}) {
        WXMediaMessage message;
        message.title = std::move(title);
        message.thumbData = std::move(thumb);
        message.mediaKind = kWebpage;
        message.webpageUrl = std::move(url);
        return message;
    }
};

class SendMessageToWXReq : public BaseReq {
public:
    std::string text;
    bool bText {false};
    WXMediaMessage message;
    int scene {WXSceneSession};
};

/// The answer to a GetMessageFromWXReq: the content WeChat asked for.
class GetMessageFromWXResp : public BaseResp {
public:
    std::string text;
    bool bText {false};
    WXMediaMessage message;
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const BaseReq& request) { }
    virtual void onResp(const BaseResp& response) { }
};
