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
    /// The error code ("coredata" domain) of a store file that is not a readable database.
    static constexpr int kErrorStoreDamaged = 259;
    /// Whether the error says the store's file is damaged (not busy, missing or full), so that
    /// trying again will not help.
    static bool isDamagedStoreError(const Error& error);

    /// Declares an entity; may come before or after set-up.
    static void registerEntity(NSEntityDescription entity);
    static std::shared_ptr<const NSEntityDescription> entityNamed(std::string_view name);

    /// Opens (creating when missing) the store of that name and its entities' tables. A file
    /// that is there but is no readable database fails with kErrorStoreDamaged, and nothing is
    /// written to it or beside it.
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
