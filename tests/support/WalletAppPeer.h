#pragma once

#include "kit/foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

/// The wallet app as the tests play it: it builds request URLs ("zepa.alipay://aw/req?...")
/// whose payload it archives itself, and reads the URLs the app opens ("aw://zepa.alipay/...")
/// with a reader of its own, so the app's keyed archives are checked against an independent
/// reading of the layout. It takes the "aw" scheme on the application while it lives.
/// Main queue only.
class WalletAppPeer {
public:
    /// One object read from an archive: its class chain and its fields, references resolved
    /// (texts and data in place, nested objects as {"$class": name, fields...}).
    struct Object {
        std::vector<std::string> classes;
        Value fields;
    };

    WalletAppPeer();
    ~WalletAppPeer();
    WalletAppPeer(const WalletAppPeer&) = delete;
    WalletAppPeer& operator=(const WalletAppPeer&) = delete;

    /// A request of the class ("GetEmotionFromAWReq") and type, as the wallet app opens it.
    static std::string requestURL(int type, const std::string& className = "GetEmotionFromAWReq");
    /// The Base64 keyed archive of one object with these integer fields.
    static std::string archive(const std::string& className, const std::vector<std::string>& superclasses,
        const Value::Dict& intFields);
    /// Reads a keyed archive's root object; nothing when the layout is not the platform's.
    static std::optional<Object> read(const std::vector<uint8_t>& archive);

    /// The URLs the app opened with the "aw" scheme, in order.
    const std::vector<std::string>& received() const { return m_received; }
    /// The root object of the last received URL's payload.
    std::optional<Object> lastObject() const;
    /// Its path ("/req" or "/resp").
    std::string lastPath() const;

private:
    std::vector<std::string> m_received;
};
