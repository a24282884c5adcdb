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
};

class SendMessageToWXResp : public BaseResp { };

/// A message: title, description, thumbnail, and an emoticon, image or web page.
struct WXMediaMessage {
    std::string title;
    std::string description;
    std::vector<uint8_t> thumbData;
    std::string mediaKind; // "emoticon", "image" or "webpage"
    std::vector<uint8_t> mediaData;
    std::string mediaExtension; // "gif", "png", "jpg"
    std::string webpageUrl;
};

class SendMessageToWXReq : public BaseReq {
public:
    std::string text;
    bool bText {false};
    WXMediaMessage message;
    int scene {WXSceneSession};
};

class WXApiDelegate {
public:
    virtual ~WXApiDelegate() = default;
    virtual void onReq(const BaseReq& request) { }
    virtual void onResp(const BaseResp& response) { }
};
