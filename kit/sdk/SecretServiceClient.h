#pragma once

#include "kit/foundation/Result.h"

#include <optional>
#include <string>

/// The desktop's secret service (the freedesktop Secret Service on the session bus) through
/// libsecret: one secret per `account`, kept in the default collection. Each call talks to the
/// bus the environment names at the time, so a keyring started again on a new bus is found,
/// and one that went away fails the call, never the app. Only the probe talks to the bus
/// before the service is known to answer; nothing here unlocks a collection or shows a prompt,
/// and no secret value ever reaches a log or an error text. Any queue.
class SecretServiceClient {
public:
    enum class State {
        Available,
        NoSessionBus,
        NoService, // nothing owns the service's name; it is not started on demand
        NoDefaultCollection,
        Locked,
    };

    /// Asks the session bus, each call waiting at most `timeoutMs` for an answer, whether the
    /// service runs and its default collection is there and unlocked.
    static State probe(int timeoutMs = 500);

    /// The secret stored for `account`, or nothing when there is none.
    [[nodiscard]] static Result<std::optional<std::string>> lookup(const std::string& account);
    [[nodiscard]] static Result<void> store(const std::string& account, const std::string& secret);
    [[nodiscard]] static Result<void> clear(const std::string& account);
};
