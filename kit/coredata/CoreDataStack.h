#pragma once

#include "kit/coredata/NSEntityDescription.h"
#include "kit/coredata/NSManagedObjectContext.h"
#include "kit/foundation/Result.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

/// The app's Core Data stack: one SQLite store in Application Support/<bundle name>/, the
/// entities the owning classes register, and one context (with its own connection) for each
/// thread that asks. A new attribute of a registered entity is added to an existing store's
/// table on first use (the automatic migration). Any queue; each context stays on its thread.
class CoreDataStack {
public:
    /// Declares an entity; may come before or after set-up.
    static void registerEntity(NSEntityDescription entity);
    static std::shared_ptr<const NSEntityDescription> entityNamed(std::string_view name);

    /// Opens (creating when missing) the store of that name and its entities' tables.
    [[nodiscard]] static Result<void> setupCoreDataStackWithAutoMigratingSqliteStoreNamed(
        std::string_view storeName);
    /// The calling thread's context; sets up "ZEPA.sqlite" first when nothing is set up.
    static std::shared_ptr<NSManagedObjectContext> contextForCurrentThread();
    /// Closes every context; the next call sets the stack up again.
    static void cleanUp();

    static std::filesystem::path storeDirectory();
    static std::filesystem::path storePath();

    /// For contexts: makes sure the entity's table exists with all its columns.
    [[nodiscard]] static Result<void> prepareEntity(sqlite3* connection, const NSEntityDescription& entity);
};
