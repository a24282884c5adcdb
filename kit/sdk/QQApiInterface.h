#pragma once

#include "kit/foundation/Result.h"

#include <string>
#include <string_view>
#include <vector>

/// QQ messaging objects and the SDK stand-in. Answers arrive as URLs of the "qq" + app id
/// scheme: "<scheme>://req/getmessage" and
/// "<scheme>://resp/sendmessage?type=N&result=R&errorDescription=T&transaction=X". Whether QQ is
/// installed is the setting "QQInstalled", its install page "QQInstallURL"; sent messages go to
/// the outbox with their transaction. Main queue only.
class QQBaseReq {
public:
    virtual ~QQBaseReq() = default;
    int type {0};
};

class GetMessageFromQQReq : public QQBaseReq { };

class QQBaseResp {
public:
    virtual ~QQBaseResp() = default;
    int type {0};
    std::string result;
    /// Empty when the answer carries no error description.
    std::string errorDescription;
    bool hasErrorDescription {false};
    /// The transaction of the message this answers; empty when QQ gave none.
    std::string transaction;
};

/// Type 2 is the answer to a sent message.
class SendMessageToQQResp : public QQBaseResp { };

class QQApiInterfaceDelegate {
public:
    virtual ~QQApiInterfaceDelegate() = default;
    virtual void onReq(const QQBaseReq& request) { }
    virtual void onResp(const QQBaseResp& response) { }
};

struct QQApiMessage {
    std::string title;
    std::string description;
    std::vector<uint8_t> data;
    std::string extension; // "gif", "png", "jpg"
    /// Echoed in QQ's answer, so the sender can tell its own.
    std::string transaction;
    /// The small picture QQ shows in the chat before the image is opened; may be empty.
    std::vector<uint8_t> previewData;
};

/// What a send answers: sent, QQ missing, QQ too old, the message's picture empty or wrong,
/// too large, or this app not registered with QQ.
enum QQApiSendResultCode : int {
    EQQAPISENDSUCESS = 0,
    EQQAPIQQNOTINSTALLED = 1,
    EQQAPIQQNOTSUPPORTAPI = 2,
    EQQAPIMESSAGETYPEINVALID = 3,
    EQQAPIMESSAGECONTENTNULL = 4,
    EQQAPIMESSAGECONTENTINVALID = 5,
    EQQAPIAPPNOTREGISTED = 6,
};

class QQApiInterface {
public:
    static constexpr const char* kInstalledSetting = "QQInstalled";
    static constexpr const char* kSupportsApiSetting = "QQSupportsApi";
    static constexpr const char* kInstallURLSetting = "QQInstallURL";

    /// Decodes a request or answer URL and hands it to the delegate; refuses anything else, saying why.
    [[nodiscard]] static Result<void> handleOpenURL(std::string_view url, QQApiInterfaceDelegate& delegate);
    static bool isQQInstalled();
    /// Whether the installed QQ takes the messages this app sends: the setting "QQSupportsApi",
    /// and never without QQ.
    static bool isQQSupportApi();
    /// QQ's install page; empty when not set.
    static std::string getQQInstallUrl();
    /// False when QQ is not installed or the outbox cannot be written.
    static bool sendReq(const QQApiMessage& message);
    /// The same send with the result codes the QQ SDK answers.
    static QQApiSendResultCode sendReqWithResult(const QQApiMessage& message);
};
