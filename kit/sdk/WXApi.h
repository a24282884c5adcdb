#pragma once

#include "kit/foundation/Result.h"
#include "kit/sdk/WXApiObject.h"

#include <functional>
#include <string>
#include <string_view>

/// The WeChat messaging SDK stand-in. Answers come back as URLs of the app id's scheme:
/// "<appid>://req/getmessage", "<appid>://req/showmessage" and
/// "<appid>://resp/sendmessage?errCode=N&errStr=T&transaction=X". Sent messages and answers go
/// to the outbox, each with its transaction. Whether WeChat is installed is the setting
/// "WeChatInstalled"; its install page the setting "WeChatInstallURL". A request or answer that
/// read turns the setting on for the rest of the run: the WeChat that sent it is there. Main
/// queue only.
class WXApi {
public:
    static constexpr const char* kInstalledSetting = "WeChatInstalled";
    static constexpr const char* kInstallURLSetting = "WeChatInstallURL";
    /// The scheme that opens the WeChat app.
    static constexpr const char* kAppScheme = "weixin";

    static bool registerApp(const std::string& appId);
    static const std::string& registeredAppId();
    /// Decodes a request or answer URL and hands it to the delegate; refuses anything else, saying why.
    [[nodiscard]] static Result<void> handleOpenURL(std::string_view url, WXApiDelegate& delegate);
    static bool isWXAppInstalled();
    /// The stand-in's WeChat takes every message kind it has.
    static bool isWXAppSupportApi() { return isWXAppInstalled(); }
    /// WeChat's install page; empty when not set.
    static std::string getWXAppInstallUrl();
    /// Opens WeChat: a handler the program registered for its scheme, else the application the
    /// desktop names for it, which the desktop is asked for without waiting. The app hands itself
    /// to WeChat at the call (UIApplication::handOverToAnotherApp), whenever the answer comes.
    /// False when it is not installed or the program's handler refused; `notOpened` hears on the
    /// main queue when the desktop names no application for its scheme in time, or failed to open
    /// it.
    static bool openWXApp(std::function<void()> notOpened = {});
    /// Goes back to WeChat once its request is done with, as a phone switches back to it: the
    /// switch always plays, and WeChat opens when the program or the desktop has an application
    /// for its scheme; nothing is said when neither has.
    static void returnToWXApp();
    /// Writes the message to the outbox; false when WeChat is not installed or not registered,
    /// or the message has no content.
    static bool sendReq(const SendMessageToWXReq& request);
    /// Writes the answer to WeChat's request to the outbox; the same conditions as sendReq.
    static bool sendResp(const GetMessageFromWXResp& response);
};
