#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The secure credential store the account clients keep their logins in: one property list
/// per sandbox, kept by the desktop's secret service when the program allows it and one
/// answers (default collection there and unlocked), else in a folder of the sandbox's Library
/// that only the owner may enter, the file itself readable and writable by the owner only.
/// Either way it is replaced whole on every change; a file that cannot be read is kept aside
/// under another name, never written over. Values are never logged. Any queue: every
/// call reads or writes under one lock.
class SecureStore {
public:
    static constexpr const char* kFolderName = "Credentials";
    static constexpr const char* kFileName = "credentials.plist";
    /// Added to the secret service's account name of stored logins that could not be read.
    static constexpr const char* kUnreadableSuffix = " (unreadable)";

    enum class Backend { File, SecretService };

    static SecureStore& shared();

    /// Off until the program turns it on for the user's own sandbox: tests and runs in a folder
    /// of their own keep the file, so they never touch the user's keyring. Choosing again
    /// happens on the next call.
    void setSecretServiceAllowed(bool allowed);
    /// Where the values live; the secret service is probed once, on the first call after it
    /// was allowed, and never prompts.
    Backend backend() const;

    Value objectForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// A null value removes the key.
    [[nodiscard]] Result<void> setObject(const Value& value, std::string_view key);
    [[nodiscard]] Result<void> removeObjectForKey(std::string_view key);
    /// Sets every key of the dictionary (a null value removes its key) in one replacement of
    /// the store: all of them change or, on failure, none.
    [[nodiscard]] Result<void> setObjects(const Value::Dict& values);

    /// Where the store lives for the current sandbox.
    static std::filesystem::path filePath();

private:
    Backend chosenBackend() const; // under m_mutex
    Result<Value> load() const;
    Result<void> save(const Value& values) const;
    Result<Value> loadFile() const;
    Result<void> saveFile(const Value& values) const;

    mutable std::mutex m_mutex;
    bool m_secretServiceAllowed {false};
    mutable std::optional<Backend> m_backend;
};
