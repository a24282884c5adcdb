/*
 * Supplies the push device token and routes opened notifications. deviceToken prefers the
 * hexadecimal setting and otherwise falls back to a random token kept in the preferences folder,
 * made once and reused by later runs. registerForRemoteNotifications hands that token to the
 * caller on the main queue. The opened-notification receiver lives in a function-local static, set
 * by setOpenedHandler and called by injectOpenedNotification.
 */
#include "kit/sdk/RemoteNotifications.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AppSettings.h"

#include <cctype>
#include <random>

namespace {

constexpr const char* kDomain = "push";

// Empty until setOpenedHandler runs; injections made before then are dropped.
RemoteNotifications::OpenedHandler& openedHandler() {
    static RemoteNotifications::OpenedHandler handler;
    return handler;
}

// Whitespace and angle brackets are skipped, so the "<0aff 12cd>" printed form parses too; for
// example "<0aFF>" gives bytes 0x0a and 0xff. No digits, an odd digit count or any non-hex
// character gives nothing.
std::optional<std::vector<uint8_t>> fromHex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)) && c != '<' && c != '>') digits += c;
    if (digits.empty() || digits.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned value = 0;
        for (char c : digits.substr(i, 2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            value = value * 16
                + static_cast<unsigned>(
                    std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return bytes;
}

std::vector<uint8_t> installToken() {
    const auto path = Sandbox::preferences() / RemoteNotifications::kTokenFileName;
    // Anything but a regular file of the token's size (a link, a FIFO, a large file) is replaced.
    if (auto kept = FileUtil::readKeptFile(path, RemoteNotifications::kTokenBytes);
        kept && kept->size() == RemoteNotifications::kTokenBytes)
        return *kept;
    // A missing or wrong-sized file gets a fresh token, each byte taken from one random_device
    // draw, keeping only its low 8 bits.
    std::vector<uint8_t> token(RemoteNotifications::kTokenBytes);
    std::random_device source;
    for (auto& byte : token)
        byte = static_cast<uint8_t>(source());
    // The rename replaces whatever stood there, a link included, and writes through none.
    if (auto kept = FileUtil::writeFileAtomically(path, token); !kept) {
        logWarning(kDomain, "device token could not be kept: " + kept.error().message);
        // Returns empty rather than a token that could not be kept, so registering then hands
        // nothing over.
        return {};
    }
    return token;
}

} // namespace

std::vector<uint8_t> RemoteNotifications::deviceToken() {
    const std::string setting = AppSettings::stringForKey(kDeviceTokenSetting);
    if (!setting.empty()) {
        if (auto token = fromHex(setting)) return *token;
        logWarning(kDomain, "the device-token setting is not hexadecimal; using this install's own");
    }
    return installToken();
}

void RemoteNotifications::registerForRemoteNotifications(TokenHandler handler) {
    auto token = deviceToken();
    // No token or no handler means no callback at all. The handler always runs later on the main
    // queue, even when registering is called from that queue.
    if (token.empty() || !handler) return;
    DispatchQueue::main()->async(
        [handler = std::move(handler), token = std::move(token)]() mutable { handler(std::move(token)); });
}

void RemoteNotifications::setOpenedHandler(OpenedHandler handler) {
    openedHandler() = std::move(handler);
}

void RemoteNotifications::injectOpenedNotification(const Value& userInfo) {
    if (auto& handler = openedHandler()) handler(userInfo);
}
