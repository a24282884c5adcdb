#include "kit/sdk/WXApi.h"

#include "kit/foundation/Log.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/sdk/DesktopOpener.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/uikit/UIApplication.h"

namespace {

std::string s_appId;

// Text messages need non-empty text, and a web page needs only its URL. Any other message needs
// both a kind and media bytes, so emoticon() given no bytes has no content.
bool hasContent(bool textOnly, const std::string& text, const WXMediaMessage& message) {
    if (textOnly) return !text.empty();
    if (message.mediaKind == WXMediaMessage::kWebpage) return !message.webpageUrl.empty();
    return !message.mediaKind.empty() && !message.mediaData.empty();
}

constexpr const char* kApp = "wechat";

// A request or answer from WeChat shows that it is there, whatever the installed switch says:
// the request it made must have a way back to it.
void noteWeChatIsThere() {
    if (WXApi::isWXAppInstalled()) return;
    logInfo(kApp, "WeChat opened this app: its answers go to the outbox");
    AppSettings::setOverride(WXApi::kInstalledSetting, Value(true));
}

/// One outbox entry for a request or an answer: text, or the message with its media bytes.
bool writeMessage(Value json, bool textOnly, const std::string& text, const WXMediaMessage& message) {
    // Checked before content, so a send that is unregistered or not installed returns false
    // without the content warning.
    if (s_appId.empty() || !WXApi::isWXAppInstalled()) return false;
    if (!hasContent(textOnly, text, message)) {
        logWarning("wechat", "message without content not sent");
        return false;
    }
    bool written = false;
    if (textOnly) {
        json["text"] = text;
        written = bool(SDKOutbox::write(kApp, std::move(json)));
    } else {
        json["title"] = message.title;
        json["description"] = message.description;
        json["kind"] = message.mediaKind;
        // Only the thumbnail's size goes into the JSON; its bytes are not written.
        json["thumbnailBytes"] = int64_t(message.thumbData.size());
        if (!message.webpageUrl.empty()) json["url"] = message.webpageUrl;
        written = bool(SDKOutbox::write(kApp, std::move(json), message.mediaData, message.mediaExtension));
    }
    // WeChat comes forward with the message, as it would on a phone.
    if (written) AppSwitch::play({kApp, true});
    return written;
}

} // namespace

bool WXApi::registerApp(const std::string& appId) {
    s_appId = appId;
    return !appId.empty();
}

const std::string& WXApi::registeredAppId() {
    return s_appId;
}

Result<void> WXApi::handleOpenURL(std::string_view text, WXApiDelegate& delegate) {
    auto url = SDKIncomingURL::parse(text);
    if (!url) return makeError(kApp, "the link does not read as a WeChat request or answer");
    // Two request paths and one response path are known; any other host or path falls through to
    // the error at the end.
    if (url->host == "req") {
        if (url->path == "/getmessage") {
            GetMessageFromWXReq request;
            request.transaction = url->field("transaction");
            // Runs before the delegate, so a sendResp made from inside onReq already finds WeChat
            // installed.
            noteWeChatIsThere();
            delegate.onReq(request);
            return {};
        }
        if (url->path == "/showmessage") {
            ShowMessageFromWXReq request;
            request.transaction = url->field("transaction");
            noteWeChatIsThere();
            delegate.onReq(request);
            return {};
        }
    } else if (url->host == "resp" && url->path == "/sendmessage") {
        // A missing or non-numeric errCode refuses the whole answer before the delegate hears
        // anything.
        auto code = url->intField("errCode");
        if (!code) return makeError(kApp, "WeChat's answer has no errCode that is a number");
        SendMessageToWXResp response;
        response.errCode = *code;
        response.errStr = url->field("errStr");
        response.transaction = url->field("transaction");
        noteWeChatIsThere();
        delegate.onResp(response);
        return {};
    }
    return makeError(kApp, "WeChat sent a request or answer this app does not know");
}

bool WXApi::isWXAppInstalled() {
    return AppSettings::boolForKey(kInstalledSetting);
}

std::string WXApi::getWXAppInstallUrl() {
    return AppSettings::stringForKey(kInstallURLSetting);
}

bool WXApi::openWXApp(std::function<void()> notOpened) {
    // A handler the program registered for the scheme is tried first and answers at once; the
    // switch plays only when it opened.
    if (!isWXAppInstalled()) return false;
    const std::string link = std::string(kAppScheme) + "://";
    auto& application = UIApplication::sharedApplication();
    if (application.canOpenURL(link)) {
        const bool opened = application.openURL(link);
        if (opened) AppSwitch::play({kApp, false});
        return opened;
    }
    // Otherwise the desktop is asked without waiting: the switch plays in the success callback,
    // and notOpened hears a failure later.
    auto asked = DesktopOpener::openInApp(
        link,
        [] {
            AppSwitch::play({kApp, false});
        },
        std::move(notOpened));
    // An immediate refusal is logged and returns false, with no hand-over to another app.
    if (!asked) {
        logWarning("wechat", asked.error().message);
        return false;
    }
    // The person leaves for WeChat at the tap, as a phone switches at once; the desktop's answer,
    // which may come seconds later, only says whether it shows WeChat.
    application.handOverToAnotherApp(false);
    return true;
}

void WXApi::returnToWXApp() {
    const std::string link = std::string(kAppScheme) + "://";
    auto& application = UIApplication::sharedApplication();
    if (application.canOpenURL(link)) {
        application.openURL(link);
    } else if (auto asked = DesktopOpener::openInApp(link); !asked) {
        logWarning(kApp, asked.error().message);
    }
    // The phone switches back to WeChat whether or not this desktop can show it.
    AppSwitch::play({kApp, false});
}

bool WXApi::sendReq(const SendMessageToWXReq& request) {
    Value json = Value::dict();
    // "exchange" tells requests from answers in the outbox entry; only requests carry a scene.
    json["exchange"] = "request";
    json["scene"] = int64_t(request.scene);
    json["transaction"] = request.transaction;
    return writeMessage(std::move(json), request.bText, request.text, request.message);
}

bool WXApi::sendResp(const GetMessageFromWXResp& response) {
    Value json = Value::dict();
    json["exchange"] = "answer";
    json["transaction"] = response.transaction;
    return writeMessage(std::move(json), response.bText, response.text, response.message);
}
