#pragma once

#include "kit/foundation/Value.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

/// The app's settings: server addresses, app keys, account identifiers and the "installed"
/// switches of the stand-in SDKs. Defaults come from the bundle's "Settings.plist"; a
/// "Settings.plist" in the sandbox's Library/Preferences overrides them key by key. Read once
/// on first use; reload() reads both again (tests, the command line). Any queue.
class AppSettings {
public:
    static constexpr const char* kFileName = "Settings.plist";

    static std::string stringForKey(std::string_view key);
    static bool boolForKey(std::string_view key);
    static Value objectForKey(std::string_view key);
    /// A server's base address: the user default of `key` when one is stored (it wins), else
    /// the setting; ends in "/" when set, empty when neither is.
    static std::string serverBaseUrl(std::string_view key);
    /// Reads the bundle's and the sandbox's files again.
    static void reload();
    /// Sets one value for this run only (tests, or what the run learnt, such as another app
    /// being installed); reload() drops it.
    static void setOverride(std::string_view key, Value value);
    static std::filesystem::path userSettingsPath();

private:
    static Value& values();
    static std::mutex& mutex();
    static void load();
};
