#pragma once

#include "kit/foundation/NSKeyedArchiver.h"
#include "kit/sdk/AWApiObject.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

/// The wallet-app exchange. This app opens "aw://zepa.alipay/req?<payload>" and
/// "aw://zepa.alipay/resp?<payload>"; the wallet app opens "zepa.alipay://aw/req...?<payload>"
/// and "zepa.alipay://aw/resp?<payload>". The payload is the Base64 text, unescaped, of a keyed
/// archive of one request or response object. Incoming payloads are read checked: only the
/// request classes from a "/req" path and only the response classes from "/resp", with typed
/// fields and a size cap; a payload that does not read is refused before the delegate hears of
/// it. Sending opens the URL through the application; when nothing takes the "aw" scheme and
/// the setting "WalletAppInstalled" is on, the URL goes to the outbox instead. A message that
/// read turns the setting on for the rest of the run: the wallet app that sent it is there.
/// Class operations only. Main queue only.
class AWApi {
public:
    static constexpr const char* kWalletScheme = "aw";
    static constexpr const char* kWalletHost = "zepa.alipay";
    static constexpr const char* kIncomingHost = "aw";
    static constexpr const char* kRequestPath = "/req";
    static constexpr const char* kResponsePath = "/resp";
    static constexpr const char* kInstalledSetting = "WalletAppInstalled";
    /// The most Base64 text an incoming URL may carry (a request holds a few integers).
    static constexpr size_t kMaxIncomingPayload = 64 * 1024;

    [[nodiscard]] static Result<void> handleOpenURL(std::string_view url, AWApiDelegate& delegate);
    /// Succeeds when the URL's host is exactly `host` and its path a request or response path
    /// whose payload read as an object of the expected classes; the delegate then heard of it.
    /// Otherwise says why it was refused.
    [[nodiscard]] static Result<void> handleOpenURL(
        std::string_view url, std::string_view host, AWApiDelegate& delegate);
    static bool sendReq(const AWBaseReq* request);
    static bool sendResp(const AWBaseResp* response);
    static bool sendObject(
        const NSCoding* object, std::string_view scheme, std::string_view host, std::string_view path);
    /// The URL sendObject opens.
    static std::string urlForObject(
        const NSCoding* object, std::string_view scheme, std::string_view host, std::string_view path);

    /// Base64 of the keyed archive of the object (of nothing for null).
    static std::string encode(const NSCoding* object);
    /// The object of the payload, if it reads as one of the classes within the limits (else
    /// logged).
    static std::shared_ptr<NSCoding> decode(std::string_view text,
        const NSKeyedUnarchiver::ClassTable& classes, NSKeyedUnarchiver::Limits limits = {});
    /// The same, saying why it does not read.
    [[nodiscard]] static Result<std::shared_ptr<NSCoding>> read(std::string_view text,
        const NSKeyedUnarchiver::ClassTable& classes, NSKeyedUnarchiver::Limits limits = {});
    static const NSKeyedUnarchiver::ClassTable& requestClasses();
    static const NSKeyedUnarchiver::ClassTable& responseClasses();

    /// Standard alphabet, "=" padding, no line breaks.
    static std::string base64Encode(std::span<const uint8_t> data);
    /// Skips characters outside the alphabet and stops at the first "=", as the wallet app's
    /// encoder expects.
    static std::vector<uint8_t> base64Decode(std::string_view text);
};
