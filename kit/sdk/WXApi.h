#pragma once

#include "kit/sdk/WXApiObject.h"

#include <string>
#include <string_view>

/// The WeChat messaging SDK stand-in. Answers come back as URLs of the app id's scheme:
/// "<appid>://req/getmessage", "<appid>://req/showmessage" and
/// "<appid>://resp/sendmessage?errCode=N&errStr=T". Sent messages go to the outbox.
/// Whether WeChat is installed is the setting "WeChatInstalled". Main queue only.
class WXApi {
public:
    static constexpr const char* kInstalledSetting = "WeChatInstalled";

    static bool registerApp(const std::string& appId);
    static const std::string& registeredAppId();
    /// Decodes an answer URL and hands it to the delegate; false for anything else.
    static bool handleOpenURL(std::string_view url, WXApiDelegate& delegate);
    static bool isWXAppInstalled();
    /// Brings WeChat up (an "open" entry in the outbox); false when it is not installed.
    static bool openWXApp();
    /// Writes the message to the outbox; false when WeChat is not installed or not registered.
    static bool sendReq(const SendMessageToWXReq& request);
};
