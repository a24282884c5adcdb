#pragma once

#include "kit/coredata/NSFetchRequest.h"
#include "kit/coredata/NSManagedObject.h"
#include "kit/foundation/Result.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
class SQLiteStatement;

/// A scratch pad of records over its own SQLite connection: new, changed and deleted records
/// stay here until save() writes them in one transaction. Every row carries a version: a save
/// of a record that another context saved or deleted since this one read it fails as a whole
/// with kNSManagedObjectMergeError, so no context silently overwrites another's change. Fetches see the
/// records as this context holds them (new ones included, deleted ones left out, changed values as changed)
/// and give back the same object for a record already in use here. Made by CoreDataStack, one
/// per thread, and used only on that thread.
class NSManagedObjectContext : public std::enable_shared_from_this<NSManagedObjectContext> {
public:
    /// The error code of a save that met a newer version of one of its records.
    static constexpr int kNSManagedObjectMergeError = 133020;
    /// The column that holds each row's version.
    static constexpr const char* kVersionColumn = "Z_OPT";

    /// Without a connection every call answers with `whyNoStore` (by default, that the context
    /// has no open store).
    NSManagedObjectContext(sqlite3* connection, std::string storePath, std::optional<Error> whyNoStore = {});
    ~NSManagedObjectContext();
    NSManagedObjectContext(const NSManagedObjectContext&) = delete;
    NSManagedObjectContext& operator=(const NSManagedObjectContext&) = delete;

    /// A new record of a registered entity; nullptr (logged) for an unknown entity.
    std::shared_ptr<NSManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
    [[nodiscard]] Result<std::vector<std::shared_ptr<NSManagedObject>>> executeFetchRequest(
        const NSFetchRequest& request);
    void deleteObject(const std::shared_ptr<NSManagedObject>& object);
    bool hasChanges() const;
    /// Writes every pending change in one transaction; on failure nothing is written and the
    /// changes stay pending. A changed or deleted record whose row another context changed
    /// since this one read it (or an update of a row another context deleted) is a conflict.
    [[nodiscard]] Result<void> save();

    const std::string& storePath() const { return m_storePath; }

private:
    using Objects = std::vector<std::shared_ptr<NSManagedObject>>;
    Result<Objects> readObjects(
        SQLiteStatement& statement, const std::shared_ptr<const NSEntityDescription>& entity);
    Result<Objects> fetchWithPendingChanges(
        const std::shared_ptr<const NSEntityDescription>& entity, const NSFetchRequest& request);
    bool hasPendingChanges(const std::string& entityName) const;
    Result<void> insertRow(NSManagedObject& object);
    Result<void> updateRow(NSManagedObject& object);
    Result<void> deleteRow(const NSManagedObject& object);
    Result<bool> rowExists(const NSManagedObject& object);
    Result<void> execute(const std::string& sql);

    sqlite3* m_db {nullptr};
    std::string m_storePath;
    std::optional<Error> m_whyNoStore;
    std::vector<std::shared_ptr<NSManagedObject>> m_inserted;
    std::vector<std::shared_ptr<NSManagedObject>> m_deleted;
    // Records handed out by fetches, kept while someone holds them, so changes are not lost.
    std::map<std::pair<std::string, int64_t>, std::weak_ptr<NSManagedObject>> m_registered;
};
