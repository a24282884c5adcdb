#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

/// The user's preferences: a dictionary kept in a property list under Library/Preferences,
/// named after the bundle identifier. Values are read from the file when the object is made;
/// a file that cannot be read is kept aside under another name (never written over) and the
/// defaults start empty. Writes stay in memory until synchronize(), which replaces the file
/// atomically. A value the file could not hold, or one that would make the file too large for
/// its reader, is refused when it is set, so one bad value never keeps the rest from the file.
/// The typed
/// getters convert a mistyped value as the platform does (a text "7" reads as integer 7, a
/// missing key as 0 / false / nothing). Any queue: guarded by a lock.
class NSUserDefaults {
public:
    explicit NSUserDefaults(std::filesystem::path file);

    /// The shared defaults of the sandbox's home; made again when the home moves.
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    /// Drops the shared defaults (unsaved writes are lost); the next call reads the file again.
    static void resetStandardUserDefaults();

    /// The stored value, or a null value when the key is missing.
    Value objectForKey(std::string_view key) const;
    /// Storing a null value removes the key. A value with no property-list form (a null
    /// inside, a date out of range) or one that would take the file past what its reader
    /// accepts is refused with a log line; the key keeps its old value. False when refused.
    bool setObject(Value value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    std::optional<std::string> stringForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const { return static_cast<float>(doubleForKey(key)); }
    bool boolForKey(std::string_view key) const;
    std::optional<Value::Array> arrayForKey(std::string_view key) const;
    std::optional<Value::Dict> dictionaryForKey(std::string_view key) const;
    std::optional<Value::Data> dataForKey(std::string_view key) const;

    void setInteger(int64_t value, std::string_view key) { setObject(Value(value), key); }
    void setDouble(double value, std::string_view key) { setObject(Value(value), key); }
    void setFloat(float value, std::string_view key) { setObject(Value(value), key); }
    void setBool(bool value, std::string_view key) { setObject(Value(value), key); }

    Value::Dict dictionaryRepresentation() const;
    /// Writes the values to the file atomically; false (and logged) when it cannot be written.
    bool synchronize();

    const std::filesystem::path& filePath() const { return m_file; }

private:
    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    std::mutex m_writeMutex; // keeps a later snapshot from being overwritten by an older one
    Value m_values {Value::dict()};
    // What the whole file costs its reader, kept as values come and go.
    uint64_t m_fileValues {1};
    uint64_t m_fileBytes {0};
    // False while an unreadable file could not be moved aside: it is not written over.
    bool m_mayWrite {true};
};
