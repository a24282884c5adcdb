/*
 * Exchanges keyed archives with the wallet app as Base64 text in URL queries. Incoming links are
 * checked for host, path and payload size, decoded only with the class table of their direction,
 * cast to a request or answer and handed to the delegate, marking the app installed on the way.
 * Outgoing objects become a URL that is opened directly when possible, otherwise written to the
 * SDK outbox when the installed setting is on, after which the app switch is played. Decoding is
 * done here by hand, while encoding uses Base64::encode.
 */
#include "kit/sdk/AWApi.h"

#include "kit/foundation/Base64.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSURL.h"
#include "kit/sdk/AppSettings.h"
#include "kit/sdk/AppSwitch.h"
#include "kit/sdk/SDKOutbox.h"
#include "kit/uikit/UIApplication.h"

namespace {

// Shared domain for log lines, errors, the outbox and the app switch.
constexpr const char* kDomain = "wallet";

// Builds a fresh object for the unarchiver and returns null when initWithCoder fails, so a
// half-read object is not handed on.
template <typename T> NSKeyedUnarchiver::Factory factory() {
    return [](NSKeyedUnarchiver& coder) -> std::shared_ptr<NSCoding> {
        auto object = std::make_shared<T>();
        return object->initWithCoder(coder) ? object : nullptr;
    };
}

// Maps the standard alphabet to 0..63 and anything else to -1, which base64Decode skips.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// A message from the wallet app shows that it is there, whatever the installed switch says: the
// request it made must have a way back to it.
void noteWalletAppIsThere() {
    // The override is set only while the setting reads false, so the log line and the override are
    // not repeated once it is on.
    if (AppSettings::boolForKey(AWApi::kInstalledSetting)) return;
    logInfo(kDomain, "the wallet app opened this app: its answers go to the outbox");
    AppSettings::setOverride(AWApi::kInstalledSetting, Value(true));
}

} // namespace

const NSKeyedUnarchiver::ClassTable& AWApi::requestClasses() {
    // Allocated once on first call and never destroyed, so the returned reference stays valid for
    // the rest of the program.
    static const auto* classes = new NSKeyedUnarchiver::ClassTable {
        {"AWBaseReq", factory<AWBaseReq>()},
        {"GetEmotionFromAWReq", factory<GetEmotionFromAWReq>()},
    };
    return *classes;
}

const NSKeyedUnarchiver::ClassTable& AWApi::responseClasses() {
    // Answers may also hold image objects, which requests may not name.
    static const auto* classes = new NSKeyedUnarchiver::ClassTable {
        {"AWBaseResp", factory<AWBaseResp>()},
        {"GetEmotionFromAWResp", factory<GetEmotionFromAWResp>()},
        {"AWImageObject", factory<AWImageObject>()},
    };
    return *classes;
}

std::string AWApi::base64Encode(std::span<const uint8_t> data) {
    return Base64::encode(data);
}

std::vector<uint8_t> AWApi::base64Decode(std::string_view text) {
    std::vector<uint8_t> out;
    out.reserve(text.size() * 3 / 4);
    uint32_t group = 0;
    int pending = 0;
    for (char c : text) {
        // Decoding stops at the first '=', so any text after padding is ignored.
        if (c == '=') break;
        const int value = base64Value(c);
        if (value < 0) continue;
        // Each character adds 6 bits; four make 24 bits, split into three bytes. Values 19, 22, 5,
        // 46 give 5071214, which yields bytes 77, 97 and 110.
        group = (group << 6) | uint32_t(value);
        if (++pending == 4) {
            out.push_back(uint8_t(group >> 16));
            out.push_back(uint8_t(group >> 8));
            out.push_back(uint8_t(group));
            group = 0;
            pending = 0;
        }
    }
    // One or two pending characters give one byte, three give two.
    if (pending == 1) out.push_back(uint8_t(group << 2));
    // Two characters hold 12 bits, of which the top 8 form the byte.
    if (pending == 2) out.push_back(uint8_t(group >> 4));
    // Three characters hold 18 bits; shifting by 10 and by 2 gives the top 16, and the uint8_t
    // casts keep 8 bits of each.
    if (pending == 3) {
        out.push_back(uint8_t(group >> 10));
        out.push_back(uint8_t(group >> 2));
    }
    return out;
}

std::string AWApi::encode(const NSCoding* object) {
    auto archive = NSKeyedArchiver::archivedDataWithRootObject(object);
    // On a failed archive the result is an empty string, so a URL built from it carries an empty
    // query.
    if (!archive) {
        logWarning(kDomain, "archive failed: " + archive.error().message);
        return {};
    }
    return base64Encode(*archive);
}

std::shared_ptr<NSCoding> AWApi::decode(
    std::string_view text, const NSKeyedUnarchiver::ClassTable& classes, NSKeyedUnarchiver::Limits limits) {
    auto object = read(text, classes, limits);
    if (!object) {
        logWarning(kDomain, object.error().message);
        return nullptr;
    }
    return *object;
}

Result<std::shared_ptr<NSCoding>> AWApi::read(
    std::string_view text, const NSKeyedUnarchiver::ClassTable& classes, NSKeyedUnarchiver::Limits limits) {
    const auto bytes = base64Decode(text);
    // Empty output covers empty text, text with no alphabet characters and text that begins with
    // '='.
    if (bytes.empty()) return makeError(kDomain, "the payload is not Base64");
    auto object = NSKeyedUnarchiver::unarchiveObjectWithData(bytes, classes, limits);
    if (!object) return makeError(kDomain, "the payload does not read: " + object.error().message);
    return *object;
}

Result<void> AWApi::handleOpenURL(std::string_view url, AWApiDelegate& delegate) {
    return handleOpenURL(url, kIncomingHost, delegate);
}

Result<void> AWApi::handleOpenURL(std::string_view text, std::string_view host, AWApiDelegate& delegate) {
    auto url = NSURL::URLWithString(text);
    if (!url) return makeError(kDomain, "the link does not read as a wallet-app request or answer");
    if (url->host() != host) return makeError(kDomain, "the wallet app's link names another host");
    const std::string path = url->path();
    // Requests match by path prefix, answers only by the exact path.
    const bool request = path.starts_with(kRequestPath);
    if (!request && path != kResponsePath)
        return makeError(kDomain, "the wallet app's link is neither a request nor an answer");
    // A link without a query yields an empty payload, refused below.
    const std::string payload = url->query().value_or("");
    // Refused before anything reaches the screen: outside input may only name the classes of
    // its direction, within a size cap.
    if (payload.empty()) return makeError(kDomain, "the wallet app's link carries no payload");
    if (payload.size() > kMaxIncomingPayload) return makeError(kDomain, "the payload is larger than its cap");
    // read is called without limits, so the header's default limits apply.
    auto object = read(payload, request ? requestClasses() : responseClasses());
    if (!object) return object.error();
    if (request) {
        // Any class in the table may be the root, so the cast rejects a root that is not a
        // request, such as an image object.
        auto decoded = std::dynamic_pointer_cast<AWBaseReq>(*object);
        if (!decoded) return makeError(kDomain, "the payload is not a request");
        // Only a payload that decoded to the expected type marks the app as installed.
        noteWalletAppIsThere();
        delegate.onReq(*decoded);
        return {};
    }
    auto decoded = std::dynamic_pointer_cast<AWBaseResp>(*object);
    if (!decoded) return makeError(kDomain, "the payload is not an answer");
    noteWalletAppIsThere();
    delegate.onResp(*decoded);
    return {};
}

std::string AWApi::urlForObject(
    const NSCoding* object, std::string_view scheme, std::string_view host, std::string_view path) {
    // The encoded archive follows "?" as the whole query, the form handleOpenURL reads back.
    return std::string(scheme) + "://" + std::string(host) + std::string(path) + "?" + encode(object);
}

bool AWApi::sendObject(
    const NSCoding* object, std::string_view scheme, std::string_view host, std::string_view path) {
    const std::string url = urlForObject(object, scheme, host, path);
    auto& application = UIApplication::sharedApplication();
    bool sent = false;
    // Opening the URL is preferred; the outbox is used only when it cannot be opened and the
    // installed setting is on; otherwise nothing is sent and false is returned.
    if (application.canOpenURL(url)) {
        sent = application.openURL(url);
    } else if (AppSettings::boolForKey(kInstalledSetting)) {
        Value message = Value::dict();
        message["url"] = url;
        sent = bool(SDKOutbox::write(kDomain, std::move(message)));
    }
    // The wallet app comes forward, as it would on a phone; an empty object only goes back to it.
    if (sent) AppSwitch::play({kDomain, object != nullptr});
    return sent;
}

bool AWApi::sendReq(const AWBaseReq* request) {
    // Requests and answers go to the same scheme and host and differ only in path.
    return sendObject(request, kWalletScheme, kWalletHost, kRequestPath);
}

bool AWApi::sendResp(const AWBaseResp* response) {
    return sendObject(response, kWalletScheme, kWalletHost, kResponsePath);
}
