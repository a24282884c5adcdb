/*
 * Runs one SQLite connection for one thread. A fetch builds SQL from the request, except when this
 * context holds unsaved work on the entity; then it filters and sorts in memory. Fetched records
 * are registered by entity and row id through weak pointers, so a row read again while someone
 * still holds its object gives back that same object with its unsaved values. Inserts and deletes
 * wait in lists until save, which writes inserts, updates and deletes in one immediate
 * transaction. Updates and deletes are guarded by the row's version, so a change another context
 * committed first turns into a merge error.
 */
#include "kit/coredata/NSManagedObjectContext.h"

#include "kit/coredata/CoreDataStack.h"
#include "kit/coredata/SQLiteStatement.h"
#include "kit/foundation/Log.h"

#include <algorithm>
#include <cstring>
#include <sqlite3.h>

namespace {

// Used when there is no connection and no recorded reason why.
Error noStore() {
    return makeError("coredata", "context has no open store");
}

// The kNSManagedObjectMergeError code lets a caller tell a lost race from other failures. The
// message names the entity and says "was changed" or "was deleted".
Error mergeConflict(const NSManagedObject& object, const char* what) {
    std::string message = "a record of " + object.entityName() + " " + what + " by another context";
    logWarning("coredata", message);
    return makeError("coredata", message, NSManagedObjectContext::kNSManagedObjectMergeError);
}

/// "SELECT Z_PK, Z_OPT, <attributes> FROM <entity>": what readObjects expects.
std::string selectAll(const NSEntityDescription& entity);

// Quoted attribute names in declaration order, so the columns selectAll lists and the placeholders
// insertRow binds line up; the list is empty for an entity with no attributes.
std::string columnList(const NSEntityDescription& entity) {
    std::string list;
    for (const auto& attribute : entity.attributes)
        list += (list.empty() ? "" : ", ") + quoteIdentifier(attribute.name);
    return list;
}

// A value in the form its column stores, so in-memory comparisons agree with the store's.
Value normalized(const Value& value, NSAttributeType type) {
    // Null stays null for every type.
    if (value.isNull()) return {};
    switch (type) {
    case NSAttributeType::String:
        // A value with no text form becomes null.
        if (auto text = value.toText()) return *text;
        return {};
    case NSAttributeType::Integer:
        return value.toInteger();
    case NSAttributeType::Boolean:
        return value.toBool();
    case NSAttributeType::Double:
        return value.toDouble();
    case NSAttributeType::Date:
        // A non-date value is read as a number of seconds since 1970.
        return value.isDate() ? value : Value(Value::Date {value.toDouble()});
    case NSAttributeType::Binary:
        if (value.isData()) return value;
        // A text's bytes become data; for example "ab" becomes two bytes.
        if (value.isString()) return Value::Data(value.asString().begin(), value.asString().end());
        return {};
    }
    return {};
}

// Orders two normalized values of one attribute as the store does: nulls first.
int compareNormalized(const Value& a, const Value& b) {
    // For example, null against 3 gives -1, 3 against null gives 1, and two nulls give 0.
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
    auto order = [](auto x, auto y) { return x < y ? -1 : y < x ? 1 : 0; };
    // Only a's type is switched on, since both values come from one attribute normalized to one
    // type. Types not listed compare equal, which leaves their order to later descriptors and the
    // stable sort.
    switch (a.type()) {
    case Value::Type::Int:
    case Value::Type::Bool:
        return order(a.toInteger(), b.toInteger());
    case Value::Type::Real:
        return order(a.toDouble(), b.toDouble());
    case Value::Type::Date:
        return order(a.asDate().secondsSince1970, b.asDate().secondsSince1970);
    case Value::Type::String:
        return order(a.asString(), b.asString());
    case Value::Type::Data: {
        const auto& x = a.asData();
        const auto& y = b.asData();
        size_t common = std::min(x.size(), y.size());
        // memcmp runs only when both have bytes. With an equal prefix the shorter comes first, so
        // "ab" sorts before "abc".
        if (int bytes = common ? std::memcmp(x.data(), y.data(), common) : 0; bytes != 0)
            return bytes < 0 ? -1 : 1;
        return order(x.size(), y.size());
    }
    default:
        return 0;
    }
}

// For an entity with the attributes title and body, columns 0 and 1 are the row id and the
// version, and columns 2 and 3 are title and body: the layout readObjects reads.
std::string selectAll(const NSEntityDescription& entity) {
    return "SELECT Z_PK, " + std::string(NSManagedObjectContext::kVersionColumn)
        + (entity.attributes.empty() ? "" : ", ") + columnList(entity) + " FROM "
        + quoteIdentifier(entity.name);
}

} // namespace

// A null connection with a reason makes every fetch and every save with changes return that
// reason.
NSManagedObjectContext::NSManagedObjectContext(
    sqlite3* connection, std::string storePath, std::optional<Error> whyNoStore)
    : m_db(connection)
    , m_storePath(std::move(storePath))
    , m_whyNoStore(std::move(whyNoStore)) { }

NSManagedObjectContext::~NSManagedObjectContext() {
    // Closing a null connection does nothing, so a context without a store ends the same way.
    sqlite3_close(m_db);
}

// The new object has row id 0, so it counts as inserted until a save gives it a row. An
// unregistered entity name gives nullptr.
std::shared_ptr<NSManagedObject> NSManagedObjectContext::insertNewObjectForEntityForName(
    std::string_view entityName) {
    auto entity = CoreDataStack::entityNamed(entityName);
    if (!entity) {
        logError("coredata", "no entity named " + std::string(entityName));
        return nullptr;
    }
    auto object = std::make_shared<NSManagedObject>(std::move(entity), 0);
    m_inserted.push_back(object);
    return object;
}

Result<std::vector<std::shared_ptr<NSManagedObject>>> NSManagedObjectContext::executeFetchRequest(
    const NSFetchRequest& request) {
    // The recorded open failure is returned in preference to the generic one.
    if (!m_db) return m_whyNoStore ? *m_whyNoStore : noStore();
    auto entity = CoreDataStack::entityNamed(request.entityName);
    if (!entity) return makeError("coredata", "no entity named " + request.entityName);
    // The table must have every attribute column before SQL that names those columns runs.
    auto prepared = CoreDataStack::prepareEntity(m_db, *entity);
    if (!prepared) return prepared.error();

    // Every key is checked before it goes into SQL; an unknown key fails the whole fetch instead
    // of being ignored.
    for (const auto& [key, value] : request.equalTo)
        if (!entity->attribute(key)) return makeError("coredata", entity->name + " has no attribute " + key);
    for (const auto& sort : request.sortDescriptors)
        if (!entity->attribute(sort.key))
            return makeError("coredata", entity->name + " has no attribute " + sort.key);
    // With changes pending here the store's answer is not the whole truth: read every record
    // and evaluate the request on the values held in memory.
    if (hasPendingChanges(entity->name)) return fetchWithPendingChanges(entity, request);

    // For example, equalTo (title, "a") and (done, null), one descending sort on count and limit 5
    // give "WHERE title = ? AND done IS NULL ORDER BY count DESC, Z_PK ASC LIMIT ?" (names
    // quoted), with "a" bound first and 5 second.
    std::string sql = selectAll(*entity);
    std::vector<std::pair<const Value*, NSAttributeType>> bindings;
    for (size_t i = 0; i < request.equalTo.size(); ++i) {
        const auto& [key, value] = request.equalTo[i];
        sql += i == 0 ? " WHERE " : " AND ";
        // SQL's "= NULL" is never true, so a null condition becomes IS NULL and binds nothing.
        if (value.isNull()) {
            sql += quoteIdentifier(key) + " IS NULL";
            continue;
        }
        sql += quoteIdentifier(key) + " = ?";
        bindings.emplace_back(&value, entity->attribute(key)->type);
    }
    sql += " ORDER BY ";
    for (const auto& sort : request.sortDescriptors)
        sql += quoteIdentifier(sort.key) + (sort.ascending ? " ASC, " : " DESC, ");
    // The row id always ends the ORDER BY: it breaks ties in a fixed order and keeps the clause
    // complete when there are no sort descriptors.
    sql += "Z_PK ASC";
    if (request.fetchLimit) sql += " LIMIT ?";

    auto statement = SQLiteStatement::prepare(m_db, sql);
    if (!statement) return statement.error();
    int index = 1;
    // Bindings follow the placeholders' order, each one converted by its attribute's type.
    for (const auto& [value, type] : bindings)
        statement->bind(index++, *value, type);
    if (request.fetchLimit) statement->bindInteger(index, static_cast<int64_t>(*request.fetchLimit));
    return readObjects(*statement, entity);
}

// Steps through every row. A row whose object is still alive in this context gives back that
// object, so its in-memory values win over the stored ones; any other row becomes a new registered
// object.
Result<std::vector<std::shared_ptr<NSManagedObject>>> NSManagedObjectContext::readObjects(
    SQLiteStatement& statement, const std::shared_ptr<const NSEntityDescription>& entity) {
    std::vector<std::shared_ptr<NSManagedObject>> objects;
    for (;;) {
        auto row = statement.step();
        if (!row) return row.error();
        if (!*row) break;
        int64_t rowId = statement.columnInteger(0);
        // operator[] makes an empty weak slot for a row seen for the first time.
        auto& slot = m_registered[{entity->name, rowId}];
        auto object = slot.lock();
        if (!object) {
            object = std::make_shared<NSManagedObject>(entity, rowId);
            object->m_version = statement.columnInteger(1);
            for (size_t column = 0; column < entity->attributes.size(); ++column) {
                const auto& attribute = entity->attributes[column];
                // Attribute columns start at index 2, after the row id and the version. Nulls are
                // left out so that they read as missing.
                Value value = statement.column(static_cast<int>(column + 2), attribute.type);
                if (!value.isNull()) object->m_values[attribute.name] = std::move(value);
            }
            slot = object;
        }
        // Objects deleted here but not yet saved are skipped.
        if (!object->m_deleted) objects.push_back(std::move(object));
    }
    return objects;
}

// Reads every stored row of the entity, adds this context's unsaved inserts of it, keeps those
// that match every condition, sorts them, then cuts the list to the limit.
Result<std::vector<std::shared_ptr<NSManagedObject>>> NSManagedObjectContext::fetchWithPendingChanges(
    const std::shared_ptr<const NSEntityDescription>& description, const NSFetchRequest& request) {
    const NSEntityDescription& entity = *description;
    std::string sql = selectAll(entity) + " ORDER BY Z_PK ASC";
    auto statement = SQLiteStatement::prepare(m_db, sql);
    if (!statement) return statement.error();
    auto stored = readObjects(*statement, description);
    if (!stored) return stored;
    std::vector<std::shared_ptr<NSManagedObject>> candidates = std::move(*stored);
    // Stored rows come first in row-id order, then inserts in the order they were made; the stable
    // sort keeps that order among ties.
    for (const auto& object : m_inserted)
        if (object->entityName() == entity.name) candidates.push_back(object);

    std::vector<std::shared_ptr<NSManagedObject>> objects;
    for (auto& object : candidates) {
        bool matches
            = std::all_of(request.equalTo.begin(), request.equalTo.end(), [&](const auto& condition) {
                  auto type = entity.attribute(condition.first)->type;
                  // Both sides are normalized the same way; for example, for a Double attribute a
                  // stored 2.0 and a condition of integer 2 both become 2.0 and match.
                  return normalized(object->valueForKey(condition.first), type)
                      == normalized(condition.second, type);
              });
        if (matches) objects.push_back(std::move(object));
    }
    std::stable_sort(objects.begin(), objects.end(), [&](const auto& a, const auto& b) {
        for (const auto& sort : request.sortDescriptors) {
            auto type = entity.attribute(sort.key)->type;
            int order = compareNormalized(
                normalized(a->valueForKey(sort.key), type), normalized(b->valueForKey(sort.key), type));
            // A descending key flips the comparison. Objects equal on every key return false, so
            // they keep their order.
            if (order != 0) return sort.ascending ? order < 0 : order > 0;
        }
        return false;
    });
    // The limit is applied only after sorting, as the SQL path does.
    if (request.fetchLimit && objects.size() > *request.fetchLimit) objects.resize(*request.fetchLimit);
    return objects;
}

// True when this context holds an insert or a delete of the entity, or a live registered record of
// it with changed attributes.
bool NSManagedObjectContext::hasPendingChanges(const std::string& entityName) const {
    for (const auto& object : m_inserted)
        if (object->entityName() == entityName) return true;
    for (const auto& object : m_deleted)
        if (object->entityName() == entityName) return true;
    for (const auto& [key, weak] : m_registered)
        if (auto object = weak.lock(); object && key.first == entityName && !object->m_changed.empty())
            return true;
    return false;
}

// Deleting an unsaved insert only drops it from the inserts, since the store has no row for it. A
// stored record is marked and queued for save. A null object, or one already deleted, is ignored.
void NSManagedObjectContext::deleteObject(const std::shared_ptr<NSManagedObject>& object) {
    if (!object || object->m_deleted) return;
    auto pending = std::find(m_inserted.begin(), m_inserted.end(), object);
    if (pending != m_inserted.end()) {
        m_inserted.erase(pending);
        object->m_deleted = true;
        return;
    }
    object->m_deleted = true;
    m_deleted.push_back(object);
}

// Only records still held somewhere are counted; an expired entry has no changes left to save.
bool NSManagedObjectContext::hasChanges() const {
    if (!m_inserted.empty() || !m_deleted.empty()) return true;
    for (const auto& [key, weak] : m_registered)
        if (auto object = weak.lock(); object && !object->m_changed.empty()) return true;
    return false;
}

// Prepares and steps once on this context's connection; rows, if any, are not read.
Result<void> NSManagedObjectContext::execute(const std::string& sql) {
    auto statement = SQLiteStatement::prepare(m_db, sql);
    if (!statement) return statement.error();
    auto stepped = statement->step();
    if (!stepped) return stepped.error();
    return {};
}

// The table is prepared first so that every attribute column exists. An entity with no attributes
// inserts with DEFAULT VALUES.
Result<void> NSManagedObjectContext::insertRow(NSManagedObject& object) {
    const auto& entity = object.entity();
    auto prepared = CoreDataStack::prepareEntity(m_db, entity);
    if (!prepared) return prepared;
    std::string sql = "INSERT INTO " + quoteIdentifier(entity.name);
    if (entity.attributes.empty()) {
        sql += " DEFAULT VALUES";
    } else {
        sql += " (" + columnList(entity) + ") VALUES (?";
        // One placeholder per attribute; three attributes give "(?, ?, ?)".
        for (size_t i = 1; i < entity.attributes.size(); ++i)
            sql += ", ?";
        sql += ")";
    }
    auto statement = SQLiteStatement::prepare(m_db, sql);
    if (!statement) return statement.error();
    // Each attribute is bound at its position in columnList's order.
    for (size_t i = 0; i < entity.attributes.size(); ++i)
        statement->bind(
            static_cast<int>(i + 1), object.m_values[entity.attributes[i].name], entity.attributes[i].type);
    auto stepped = statement->step();
    if (!stepped) return stepped.error();
    // The row id comes from this connection's last insert.
    object.m_rowId = sqlite3_last_insert_rowid(m_db);
    object.m_version = 1; // the column's default
    return {};
}

// Writes only the changed attributes and raises the version by one, matching both the row id and
// the version read. For example, an object read at version 3 binds 3; if another context saved
// first, the row is at 4 and nothing changes.
Result<void> NSManagedObjectContext::updateRow(NSManagedObject& object) {
    const auto& entity = object.entity();
    std::string sql = "UPDATE " + quoteIdentifier(entity.name) + " SET ";
    std::vector<const NSAttributeDescription*> changed;
    for (const auto& name : object.m_changed) {
        const auto* attribute = entity.attribute(name);
        // A name the entity does not declare is skipped.
        if (!attribute) continue;
        sql += (changed.empty() ? "" : ", ") + quoteIdentifier(name) + " = ?";
        changed.push_back(attribute);
    }
    // No declared attribute changed, so the row, and its version, are left alone.
    if (changed.empty()) return {};
    const std::string version = kVersionColumn;
    sql += ", " + version + " = " + version + " + 1 WHERE Z_PK = ? AND " + version + " = ?";
    auto statement = SQLiteStatement::prepare(m_db, sql);
    if (!statement) return statement.error();
    int index = 1;
    for (const auto* attribute : changed)
        statement->bind(index++, object.m_values[attribute->name], attribute->type);
    statement->bindInteger(index++, object.m_rowId);
    statement->bindInteger(index, object.m_version);
    auto stepped = statement->step();
    if (!stepped) return stepped.error();
    // When no row changed, the row is either gone or at another version; rowExists tells which.
    if (sqlite3_changes(m_db) > 0) return {};
    auto exists = rowExists(object);
    if (!exists) return exists.error();
    return mergeConflict(object, *exists ? "was changed" : "was deleted");
}

// The step's result is whether a row came back, which is whether the row id still exists.
Result<bool> NSManagedObjectContext::rowExists(const NSManagedObject& object) {
    auto statement = SQLiteStatement::prepare(
        m_db, "SELECT Z_PK FROM " + quoteIdentifier(object.entity().name) + " WHERE Z_PK = ?");
    if (!statement) return statement.error();
    statement->bindInteger(1, object.m_rowId);
    auto row = statement->step();
    if (!row) return row.error();
    return *row;
}

// The delete also needs the version read, so a row another context changed in the meantime
// survives.
Result<void> NSManagedObjectContext::deleteRow(const NSManagedObject& object) {
    auto statement = SQLiteStatement::prepare(m_db,
        "DELETE FROM " + quoteIdentifier(object.entity().name) + " WHERE Z_PK = ? AND " + kVersionColumn
            + " = ?");
    if (!statement) return statement.error();
    statement->bindInteger(1, object.m_rowId);
    statement->bindInteger(2, object.m_version);
    auto stepped = statement->step();
    if (!stepped) return stepped.error();
    if (sqlite3_changes(m_db) > 0) return {};
    // A row another context deleted first is gone either way; one it changed is a conflict.
    auto exists = rowExists(object);
    if (!exists) return exists.error();
    if (*exists) return mergeConflict(object, "was changed");
    return {};
}

// With no changes it succeeds even without a store. BEGIN IMMEDIATE takes the write lock at the
// start, so another writer waits here for up to the busy timeout, not partway through the writes.
Result<void> NSManagedObjectContext::save() {
    if (!hasChanges()) return {};
    if (!m_db) return m_whyNoStore ? *m_whyNoStore : noStore();
    auto begun = execute("BEGIN IMMEDIATE");
    if (!begun) return begun;

    // Collected before the inserts run. Inserted objects are not registered yet, so they are not
    // written a second time as updates.
    std::vector<std::shared_ptr<NSManagedObject>> updated;
    for (const auto& [key, weak] : m_registered)
        if (auto object = weak.lock(); object && !object->m_deleted && !object->m_changed.empty())
            updated.push_back(std::move(object));

    Result<void> outcome;
    // Each step runs only while everything before it succeeded; the first error skips the rest.
    for (const auto& object : m_inserted)
        if (outcome) outcome = insertRow(*object);
    for (const auto& object : updated)
        if (outcome) outcome = updateRow(*object);
    for (const auto& object : m_deleted)
        if (outcome) outcome = deleteRow(*object);
    if (outcome) outcome = execute("COMMIT");
    // The rollback undoes any partial writes. Inserted objects go back to row id 0, and every list
    // stays as it was, so the same save can be tried again.
    if (!outcome) {
        // The save's own error is what the caller hears; a failed rollback is worth a line of its own.
        if (auto rolledBack = execute("ROLLBACK"); !rolledBack)
            logError("coredata", "rollback failed: " + rolledBack.error().message);
        for (const auto& object : m_inserted)
            object->m_rowId = 0;
        return outcome;
    }

    // Each inserted object is registered under its new row id, so a later fetch returns this same
    // object.
    for (const auto& object : m_inserted) {
        object->m_changed.clear();
        m_registered[{object->entityName(), object->m_rowId}] = object;
    }
    for (const auto& object : updated) {
        // Follows the increment the UPDATE made in the store, so the next save matches the version
        // now stored.
        if (!object->m_changed.empty()) ++object->m_version;
        object->m_changed.clear();
    }
    // Deleted rows leave the registry.
    for (const auto& object : m_deleted)
        m_registered.erase({object->entityName(), object->m_rowId});
    m_inserted.clear();
    m_deleted.clear();
    // Forget records nobody holds any more.
    std::erase_if(m_registered, [](const auto& entry) { return entry.second.expired(); });
    return {};
}
