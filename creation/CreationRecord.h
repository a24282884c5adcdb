#pragma once

#include "kit/coredata/NSManagedObject.h"

#include <memory>
#include <optional>
#include <string>

/// The shared reading of a creation store's record: text attributes (nil reads as empty), the
/// date in seconds since 1970. A typed view of the context's record; used on that context's
/// thread.
class CreationRecord {
public:
    explicit CreationRecord(std::shared_ptr<NSManagedObject> object)
        : m_object(std::move(object)) { }

    std::string key() const { return text("key"); }
    double date() const { return m_object->valueForKey("date").asDate().secondsSince1970; }
    void setDate(double secondsSince1970) {
        m_object->setValue(Value(Value::Date {secondsSince1970}), "date");
    }

    const std::shared_ptr<NSManagedObject>& object() const { return m_object; }
    bool operator==(const CreationRecord& other) const { return m_object == other.m_object; }

protected:
    std::string text(const char* attribute) const {
        return m_object->valueForKey(attribute).toText().value_or(std::string());
    }
    void setText(const char* attribute, const std::string& value) {
        m_object->setValue(Value(value), attribute);
    }

    std::shared_ptr<NSManagedObject> m_object;
};
