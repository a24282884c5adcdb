/*
 * Stands in for the QQ SDK. Incoming request and answer URLs are parsed and handed to the
 * delegate. Sends are checked against the install settings, written to the outbox under "qq", and
 * followed by an app switch to QQ. sendReqWithResult wraps sendReq and turns its checks into the
 * SDK's result codes.
 */
#include "kit/sdk/QQApiInterface.h"

#include "kit/foundation/Base64.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/sdk/SDKIncomingURL.h"
#include "kit/sdk/SDKOutbox.h"

Result<void> QQApiInterface::handleOpenURL(std::string_view text, QQApiInterfaceDelegate& delegate) {
    auto url = SDKIncomingURL::parse(text);
    if (!url) return makeError("qq", "the link does not read as a QQ request or answer");
    // Only these two host and path pairs are known; any other pair falls through to the refusal at
    // the end.
    if (url->host == "req" && url->path == "/getmessage") {
        delegate.onReq(GetMessageFromQQReq {});
        return {};
    }
    if (url->host == "resp" && url->path == "/sendmessage") {
        // A missing or non-numeric type refuses the whole answer. The other fields default to ""
        // when absent, so hasErrorDescription tells an empty description from none.
        auto type = url->intField("type");
        if (!type) return makeError("qq", "QQ's answer has no type that is a number");
        SendMessageToQQResp response;
        response.type = *type;
        response.result = url->field("result");
        response.hasErrorDescription = url->hasField("errorDescription");
        response.errorDescription = url->field("errorDescription");
        response.transaction = url->field("transaction");
        delegate.onResp(response);
        return {};
    }
    return makeError("qq", "QQ sent a request or answer this app does not know");
}

bool QQApiInterface::isQQInstalled() {
    return AppSettings::boolForKey(kInstalledSetting);
}

bool QQApiInterface::isQQSupportApi() {
    return isQQInstalled() && AppSettings::boolForKey(kSupportsApiSetting);
}

std::string QQApiInterface::getQQInstallUrl() {
    return AppSettings::stringForKey(kInstallURLSetting);
}

QQApiSendResultCode QQApiInterface::sendReqWithResult(const QQApiMessage& message) {
    if (!isQQInstalled()) return EQQAPIQQNOTINSTALLED;
    // Order matters: QQ missing is reported first, because isQQSupportApi is also false when QQ is
    // not installed.
    if (!isQQSupportApi()) return EQQAPIQQNOTSUPPORTAPI;
    if (message.data.empty()) return EQQAPIMESSAGECONTENTNULL;
    // The outbox stands in for QQ: a message it cannot take never reached QQ.
    return sendReq(message) ? EQQAPISENDSUCESS : EQQAPIMESSAGETYPEINVALID;
}

bool QQApiInterface::sendReq(const QQApiMessage& message) {
    if (!isQQInstalled()) return false;
    Value json = Value::dict();
    json["title"] = message.title;
    json["description"] = message.description;
    json["transaction"] = message.transaction;
    // The preview travels Base64-encoded inside the JSON. The data itself goes to a separate
    // attachment file named with the message's extension.
    if (!message.previewData.empty()) json["preview"] = Base64::encode(message.previewData);
    if (!SDKOutbox::write("qq", std::move(json), message.data, message.extension)) return false;
    // QQ comes forward with the message, as it would on a phone.
    AppSwitch::play({"qq", true});
    return true;
}
