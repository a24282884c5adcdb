/*
 * Builds a record around its shared entity description and stores attribute writes, marking each
 * written name as changed so that a save updates only those columns.
 */
#include "kit/coredata/NSManagedObject.h"

#include "kit/foundation/Log.h"

NSManagedObject::NSManagedObject(std::shared_ptr<const NSEntityDescription> entity, int64_t rowId)
    : m_entity(std::move(entity))
    , m_rowId(rowId) { }

void NSManagedObject::setValue(Value value, std::string_view key) {
    std::string name(key);
    if (!m_entity->attribute(name)) {
        logError("coredata", "entity " + m_entity->name + " has no attribute " + name);
        return;
    }
    m_values[name] = std::move(value);
    m_changed.insert(std::move(name));
}
