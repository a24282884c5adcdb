#pragma once

#include "kit/foundation/Result.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class NSKeyedArchiver;
class NSKeyedUnarchiver;

/// An object that the keyed archiver can write: its class chain, own class first, ending in the
/// root class "NSObject", and its fields.
class NSCoding {
public:
    virtual ~NSCoding() = default;
    virtual std::vector<std::string> classHierarchy() const = 0;
    virtual void encodeWithCoder(NSKeyedArchiver& coder) const = 0;
};

/// Writes one object graph in the platform's keyed-archive layout: a binary property list
/// {"$archiver": "NSKeyedArchiver", "$version": 100000, "$top": {"root": UID},
/// "$objects": ["$null", ...]}, where each object is a dictionary of its fields with "$class"
/// naming a {"$classname", "$classes"} record, integers are stored in place, and texts, data
/// and objects by reference. Only what the app's archived classes use: 32-bit integers, texts,
/// data and objects. Any queue: one archiver per archive.
class NSKeyedArchiver {
public:
    static constexpr int64_t kVersion = 100000;

    /// The archive of the object; an archive of nothing for null.
    [[nodiscard]] static Result<std::vector<uint8_t>> archivedDataWithRootObject(const NSCoding* root);

    void encodeInt32(int32_t value, std::string_view key);
    /// Nothing is written for a missing text, as the platform writes nil.
    void encodeString(const std::optional<std::string>& value, std::string_view key);
    void encodeData(const std::optional<std::vector<uint8_t>>& value, std::string_view key);
    void encodeObject(const NSCoding* object, std::string_view key);

private:
    NSKeyedArchiver();
    Value reference(uint64_t index) const;
    uint64_t add(Value object);
    uint64_t classReference(const std::vector<std::string>& hierarchy);
    uint64_t archive(const NSCoding& object);

    Value::Array m_objects;
    Value::Dict* m_current {nullptr};
    std::map<std::string, uint64_t> m_classes;
};

/// Reads a keyed archive back, checked: only the classes of the caller's table are made, every
/// field must have the type its reader asks for, every reference must point into the object
/// list and may not loop, nesting and object counts are bounded, and the archive's size is
/// capped before it is parsed. Anything else fails the whole read. Any queue: one unarchiver
/// per read.
class NSKeyedUnarchiver {
public:
    struct Limits {
        size_t maxBytes {1u << 20};
        size_t maxObjects {256};
        int maxDepth {4};
    };
    /// Restores one object of the class from the unarchiver (its initWithCoder); null fails.
    using Factory = std::function<std::shared_ptr<NSCoding>(NSKeyedUnarchiver& coder)>;
    using ClassTable = std::map<std::string, Factory, std::less<>>;

    /// The root object; an archive of nothing gives null.
    [[nodiscard]] static Result<std::shared_ptr<NSCoding>> unarchiveObjectWithData(
        std::span<const uint8_t> bytes, const ClassTable& classes, Limits limits);
    [[nodiscard]] static Result<std::shared_ptr<NSCoding>> unarchiveObjectWithData(
        std::span<const uint8_t> bytes, const ClassTable& classes) {
        return unarchiveObjectWithData(bytes, classes, Limits {});
    }

    /// A missing key reads 0, as on the platform; another type fails the read.
    int32_t decodeInt32(std::string_view key);
    /// Nothing for a missing key or a null reference.
    std::optional<std::string> decodeString(std::string_view key);
    std::optional<std::vector<uint8_t>> decodeData(std::string_view key);
    /// An object of one of the classes of the table given to the read; null for a missing key or
    /// a null reference.
    std::shared_ptr<NSCoding> decodeObject(std::string_view key);
    /// The class name of the object being read (the factory's own class).
    const std::string& currentClassName() const { return m_className; }

    bool failed() const { return m_error.has_value(); }
    void failWithError(std::string message);

private:
    NSKeyedUnarchiver(const Value::Array& objects, const ClassTable& classes, Limits limits);
    /// The object a reference points to, or null after failing.
    const Value* resolve(const Value& reference);
    const Value* field(std::string_view key);
    std::shared_ptr<NSCoding> objectAt(const Value& reference);

    const Value::Array& m_objects;
    const ClassTable& m_classes;
    Limits m_limits;
    const Value::Dict* m_current {nullptr};
    std::string m_className;
    std::set<uint64_t> m_inProgress;
    int m_depth {0};
    std::optional<std::string> m_error;
};
