/*
 * Merges the bundle's Settings.plist and then the sandbox's, key by key, into one dictionary held
 * in a function-static Value. The first read loads it under the shared mutex. setOverride writes
 * into the same dictionary, so reload(), which rebuilds it from the files, drops overrides.
 * serverBaseUrl asks the user defaults before these settings.
 */
#include "kit/sdk/AppSettings.h"

#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"

#include <system_error>

namespace {

bool s_loaded = false;

// A missing file is skipped without a word, and a file that is no dictionary is logged and
// skipped. The later file's keys overwrite the earlier's.
void mergeFile(Value& into, const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    auto read = PropertyList::readFile(path);
    if (!read || !read->isDict()) {
        logWarning("settings", path.string() + " is not a dictionary property list, ignored");
        return;
    }
    for (const auto& [key, value] : read->asDict())
        into[key] = value;
}

} // namespace

std::mutex& AppSettings::mutex() {
    static std::mutex m;
    return m;
}

Value& AppSettings::values() {
    static Value v = Value::dict();
    return v;
}

std::filesystem::path AppSettings::userSettingsPath() {
    return Sandbox::preferences() / kFileName;
}

// The caller holds the mutex. The dictionary is built whole and then swapped in.
void AppSettings::load() {
    Value merged = Value::dict();
    if (auto path = NSBundle::mainBundle()->pathForResource("Settings", "plist")) mergeFile(merged, *path);
    mergeFile(merged, userSettingsPath());
    values() = std::move(merged);
    s_loaded = true;
}

void AppSettings::reload() {
    std::lock_guard lock(mutex());
    load();
}

Value AppSettings::objectForKey(std::string_view key) {
    std::lock_guard lock(mutex());
    if (!s_loaded) load();
    return values()[key];
}

std::string AppSettings::stringForKey(std::string_view key) {
    return objectForKey(key).toText().value_or("");
}

bool AppSettings::boolForKey(std::string_view key) {
    return objectForKey(key).toBool();
}

void AppSettings::setOverride(std::string_view key, Value value) {
    std::lock_guard lock(mutex());
    if (!s_loaded) load();
    values()[key] = std::move(value);
}

std::string AppSettings::serverBaseUrl(std::string_view key) {
    auto url = NSUserDefaults::standardUserDefaults()->stringForKey(std::string(key)).value_or(std::string());
    // A person points the app at a server in the settings file; a stored default wins.
    if (url.empty()) url = stringForKey(key);
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}
