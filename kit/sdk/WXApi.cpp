#include "kit/sdk/WXApi.h"

#include "kit/foundation/Log.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SDKOutbox.h"

namespace {
std::string s_appId;
}

bool WXApi::registerApp(const std::string& appId) {
    s_appId = appId;
    return !appId.empty();
}

const std::string& WXApi::registeredAppId() {
    return s_appId;
}

bool WXApi::handleOpenURL(std::string_view text, WXApiDelegate& delegate) {
    auto url = SDKIncomingURL::parse(text);
    if (!url) return false;
    if (url->host == "req") {
        if (url->path == "/getmessage") {
            delegate.onReq(GetMessageFromWXReq {});
            return true;
        }
        if (url->path == "/showmessage") {
            delegate.onReq(ShowMessageFromWXReq {});
            return true;
        }
    } else if (url->host == "resp" && url->path == "/sendmessage") {
        auto code = url->intField("errCode");
        if (!code) return false;
        SendMessageToWXResp response;
        response.errCode = *code;
        response.errStr = url->field("errStr");
        delegate.onResp(response);
        return true;
    }
    logInfo("wechat", "unknown answer " + std::string(text));
    return false;
}

bool WXApi::isWXAppInstalled() {
    return AppSettings::boolForKey(kInstalledSetting);
}

bool WXApi::openWXApp() {
    if (!isWXAppInstalled()) return false;
    Value message = Value::dict();
    message["action"] = "open";
    return bool(SDKOutbox::write("wechat", std::move(message)));
}

bool WXApi::sendReq(const SendMessageToWXReq& request) {
    if (s_appId.empty() || !isWXAppInstalled()) return false;
    Value message = Value::dict();
    message["scene"] = int64_t(request.scene);
    if (request.bText) {
        message["text"] = request.text;
        return bool(SDKOutbox::write("wechat", std::move(message)));
    }
    message["title"] = request.message.title;
    message["description"] = request.message.description;
    message["kind"] = request.message.mediaKind;
    if (!request.message.webpageUrl.empty()) message["url"] = request.message.webpageUrl;
    return bool(SDKOutbox::write(
        "wechat", std::move(message), request.message.mediaData, request.message.mediaExtension));
}
