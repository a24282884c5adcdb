#pragma once

#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

/// Stand-in for the platform's remote notifications. Registering hands over this install's
/// device token: the hexadecimal setting "PushDeviceToken" when set, else 32 random bytes made
/// once per install and kept in Library/Preferences. No notification arrives from outside; a
/// notification the user opened is injected (tests, the command line) and goes to the
/// receiver the application installed. Main queue only.
class RemoteNotifications {
public:
    using TokenHandler = std::function<void(std::vector<uint8_t> deviceToken)>;
    /// The user info of an opened notification.
    using OpenedHandler = std::function<void(const Value& userInfo)>;

    static constexpr const char* kDeviceTokenSetting = "PushDeviceToken";
    static constexpr const char* kTokenFileName = "PushDeviceToken";
    static constexpr size_t kTokenBytes = 32;

    /// Hands the device token to the handler on the main queue; nothing when no token can be
    /// read or made.
    static void registerForRemoteNotifications(TokenHandler handler);
    /// The token registering hands over; empty when none can be read or made.
    static std::vector<uint8_t> deviceToken();

    static void setOpenedHandler(OpenedHandler handler);
    /// Delivers a notification the user opened from outside the app, as if the system did.
    static void injectOpenedNotification(const Value& userInfo);
};
