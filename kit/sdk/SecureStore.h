#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The secure credential store the account clients keep their logins in: a property list in
/// a folder of the sandbox's Library that only the owner may enter, the file itself readable
/// and writable by the owner only, replaced whole on every change. Values are never logged.
/// Any queue: every call reads or writes under one lock.
class SecureStore {
public:
    static constexpr const char* kFolderName = "Credentials";
    static constexpr const char* kFileName = "credentials.plist";

    static SecureStore& shared();

    Value objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// A null value removes the key.
    [[nodiscard]] Result<void> setObject(const Value& value, std::string_view key);
    [[nodiscard]] Result<void> removeObjectForKey(std::string_view key);

    /// Where the store lives for the current sandbox.
    static std::filesystem::path filePath();

private:
    Value load() const;
    Result<void> save(const Value& values) const;

    mutable std::mutex m_mutex;
};
