#pragma once

#include "kit/coredata/NSEntityDescription.h"
#include "kit/foundation/Value.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

class NSManagedObjectContext;

/// One record of an entity, owned by the context that made or fetched it: attribute values
/// by name (a missing value reads null). Changes reach the store when the context saves. Used
/// only on its context's thread.
class NSManagedObject {
public:
    NSManagedObject(std::shared_ptr<const NSEntityDescription> entity, int64_t rowId);

    const NSEntityDescription& entity() const { return *m_entity; }
    const std::string& entityName() const { return m_entity->name; }

    /// The attribute's value, or null; an unknown attribute reads null.
    const Value& valueForKey(std::string_view key) const { return m_values[key]; }
    /// Sets a declared attribute (unknown names are refused and logged).
    void setValue(Value value, std::string_view key);

    /// Made in its context and not saved yet.
    bool isInserted() const { return m_rowId == 0; }
    bool isDeleted() const { return m_deleted; }
    bool hasChanges() const { return m_rowId == 0 || !m_changed.empty() || m_deleted; }

private:
    friend class NSManagedObjectContext;

    std::shared_ptr<const NSEntityDescription> m_entity;
    int64_t m_rowId {0};
    Value m_values {Value::dict()};
    std::set<std::string, std::less<>> m_changed;
    bool m_deleted {false};
    // The row's version when this context read or last saved it; a save that finds another
    // version in the store was overtaken by another context and fails.
    int64_t m_version {0};
};
