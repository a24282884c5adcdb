/*
 * Keeps process-wide state behind one mutex: the registered entities, the chosen store's name and
 * path, one context per thread, and the set of entities whose tables are known to be complete.
 * Set-up checks the name, creates the store directory, and opens a connection to check the file
 * and prepare every registered entity's table, then closes that connection. Each thread's context
 * later opens its own connection and calls prepareEntity to bring a table up to date lazily.
 * prepareEntity skips entities already in the prepared set; set-up, clean-up and re-registering an
 * entity clear it. Schema changes are serialised by a second mutex.
 */
#include "kit/coredata/CoreDataStack.h"

#include "kit/coredata/SQLiteStatement.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/Sandbox.h"

#include <map>
#include <mutex>
#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The store contextForCurrentThread sets up when no set-up has run since start or the last
// cleanUp.
constexpr const char* kDefaultStoreName = "ZEPA.sqlite";
// How long a statement waits for a lock held by another connection before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

// Guards the entities, the store name and path, the contexts and the prepared set; setupLocked
// expects it to be held already.
std::mutex s_mutex;
// std::less<> lets find take a string_view without building a string.
std::map<std::string, std::shared_ptr<const NSEntityDescription>, std::less<>> s_entities;
std::string s_storeName;
fs::path s_storePath;
// Keyed by thread id. Set-up and clean-up clear it, and each context's connection closes when its
// last holder lets go.
std::map<std::thread::id, std::shared_ptr<NSManagedObjectContext>> s_contexts;
// Entities whose table is known to be complete in the current store.
std::set<std::string> s_prepared;

// Prepares and steps only once, so it suits statements whose rows are not read.
Result<void> execute(sqlite3* db, const std::string& sql) {
    auto statement = SQLiteStatement::prepare(db, sql);
    if (!statement) return statement.error();
    auto stepped = statement->step();
    if (!stepped) return stepped.error();
    return {};
}

// The declared SQLite type of a new attribute column; a value outside the enum falls through to
// BLOB.
const char* columnType(NSAttributeType type) {
    switch (type) {
    case NSAttributeType::String:
        return "TEXT";
    case NSAttributeType::Integer:
    case NSAttributeType::Boolean:
        return "INTEGER";
    case NSAttributeType::Double:
    case NSAttributeType::Date:
        return "REAL";
    case NSAttributeType::Binary:
        return "BLOB";
    }
    return "BLOB";
}

// The low byte of an extended result code is its primary code, so the extended variants of corrupt
// and not-a-database match too.
bool isDamage(int sqliteCode) {
    return (sqliteCode & 0xff) == SQLITE_CORRUPT || (sqliteCode & 0xff) == SQLITE_NOTADB;
}

// Logs the path and returns the "coredata" kErrorStoreDamaged error that isDamagedStoreError
// recognises.
Error damagedStore(const fs::path& path) {
    logError("coredata", "store is damaged: " + path.string());
    return makeError(
        "coredata", "the store is damaged and cannot be read", CoreDataStack::kErrorStoreDamaged);
}

// Whether the store and the files SQLite keeps beside it are missing or regular files: SQLite
// would open a FIFO there and wait on its first read for good, or follow a link out of the home.
bool storeFilesArePlain(const fs::path& path) {
    // lstat does not follow links, so a symbolic link counts as not regular. A file that is
    // missing makes lstat fail and passes.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::path file = path;
        file += suffix;
        struct stat info { };
        if (::lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return false;
    }
    return true;
}

Result<sqlite3*> openConnection(const fs::path& path) {
    // NOMUTEX drops SQLite's own locking for the connection, and each connection here is used by
    // one thread at a time.
    if (!storeFilesArePlain(path)) return damagedStore(path);
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
#ifdef SQLITE_OPEN_NOFOLLOW
    // Where the SQLite build has it, this refuses to open the store through a symbolic link.
    flags |= SQLITE_OPEN_NOFOLLOW;
#endif
    // A failed open may still hand back a handle that holds the message, so the error is read from
    // it before the handle is closed.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        Error error = sqliteError(db, "cannot open store " + path.string());
        sqlite3_close(db);
        return error;
    }
    // A write blocked by another connection retries for up to five seconds instead of failing at
    // once.
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A damaged file is read before anything is written: switching its journal would leave a
    // write-ahead log beside it.
    if (auto read = execute(db, "SELECT count(*) FROM sqlite_master"); !read) {
        sqlite3_close(db);
        if (isDamage(read.error().code)) return damagedStore(path);
        return read.error();
    }
    // Several threads keep their own connections: let readers run beside a writer.
    auto wal = execute(db, "PRAGMA journal_mode=WAL");
    // A failed switch is only logged; the connection still works in rollback-journal mode.
    if (!wal) logWarning("coredata", "store stays in rollback-journal mode");
    return db;
}

std::mutex s_prepareMutex; // one schema change at a time, across threads

// Creates the table with its row id and version columns, then reads the existing column names and
// adds each one that is missing. Existing columns are never dropped or retyped. An ALTER that
// fails returns at once, and the columns added before it stay.
Result<void> prepareTable(sqlite3* connection, const NSEntityDescription& entity) {
    std::lock_guard lock(s_prepareMutex);
    // Quoted because the name goes straight into the SQL text.
    std::string table = quoteIdentifier(entity.name);
    const std::string version = NSManagedObjectContext::kVersionColumn;
    auto created = execute(connection,
        "CREATE TABLE IF NOT EXISTS " + table + " (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, " + version
            + " INTEGER NOT NULL DEFAULT 1)");
    if (!created) return created;

    auto info = SQLiteStatement::prepare(connection, "PRAGMA table_info(" + table + ")");
    if (!info) return info.error();
    std::set<std::string> columns;
    for (;;) {
        auto row = info->step();
        if (!row) return row.error();
        if (!*row) break;
        // The second column (index 1) of each table_info row holds the column's name.
        columns.insert(info->column(1, NSAttributeType::String).asString());
    }
    // Stores made before rows had versions start every row at 1.
    if (!columns.count(version)) {
        auto added = execute(
            connection, "ALTER TABLE " + table + " ADD COLUMN " + version + " INTEGER NOT NULL DEFAULT 1");
        if (!added) return added;
    }
    // For example, an entity with the attributes title (String) and count (Integer), on a table
    // that only has title, gets one ALTER that adds count as INTEGER.
    for (const auto& attribute : entity.attributes) {
        if (columns.count(attribute.name)) continue;
        auto added = execute(connection,
            "ALTER TABLE " + table + " ADD COLUMN " + quoteIdentifier(attribute.name) + " "
                + columnType(attribute.type));
        if (!added) return added;
    }
    return {};
}

// Rejecting empty names, slashes and ".." keeps the store file directly inside storeDirectory; a
// name like "a..b" is refused as well.
Result<void> setupLocked(std::string_view storeName) {
    if (storeName.empty() || storeName.find('/') != std::string_view::npos
        || storeName.find("..") != std::string_view::npos)
        return makeError("coredata", "invalid store name");
    fs::path directory = CoreDataStack::storeDirectory();
    auto made = FileUtil::createDirectories(directory, 0700);
    if (!made) return made;
    // Every thread's context on the previous store is dropped, and the new store's tables are not
    // yet known to be prepared.
    s_contexts.clear();
    s_prepared.clear();
    s_storeName = std::string(storeName);
    s_storePath = directory / s_storeName;
    auto db = openConnection(s_storePath);
    if (!db) return db.error();
    // Every entity registered so far is brought up to date now; entities registered later are
    // prepared by contexts on first use.
    for (const auto& [name, entity] : s_entities) {
        auto prepared = prepareTable(*db, *entity);
        if (!prepared) {
            sqlite3_close(*db);
            return prepared;
        }
        s_prepared.insert(name);
    }
    // This connection only checked and prepared the store; contexts open their own.
    sqlite3_close(*db);
    return {};
}

} // namespace

// The asserts run only in debug builds. Re-registering a name replaces its description and removes
// it from the prepared set, so its new attributes get columns on next use.
void CoreDataStack::registerEntity(NSEntityDescription entity) {
    assert(isPlainIdentifier(entity.name) && "entity names are plain identifiers");
    for ([[maybe_unused]] const auto& attribute : entity.attributes)
        assert(isPlainIdentifier(attribute.name) && "attribute names are plain identifiers");
    std::lock_guard lock(s_mutex);
    std::string name = entity.name;
    s_entities[name] = std::make_shared<const NSEntityDescription>(std::move(entity));
    s_prepared.erase(name);
}

// Returns a shared pointer, so a caller keeps the description it got even if the entity is
// registered again.
std::shared_ptr<const NSEntityDescription> CoreDataStack::entityNamed(std::string_view name) {
    std::lock_guard lock(s_mutex);
    auto found = s_entities.find(name);
    return found == s_entities.end() ? nullptr : found->second;
}

// A second call switches stores and drops every thread's context.
Result<void> CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed(std::string_view storeName) {
    std::lock_guard lock(s_mutex);
    return setupLocked(storeName);
}

std::shared_ptr<NSManagedObjectContext> CoreDataStack::contextForCurrentThread() {
    std::lock_guard lock(s_mutex);
    // An empty path means no set-up since start or the last cleanUp. A failed default set-up is
    // only logged, and the open below reports its own error.
    if (s_storePath.empty()) {
        auto setup = setupLocked(kDefaultStoreName);
        if (!setup) logError("coredata", "store set-up failed: " + setup.error().message);
    }
    // operator[] makes an empty slot the first time a thread asks; it is filled below.
    auto& context = s_contexts[std::this_thread::get_id()];
    if (context) return context;
    // A failed open still yields a context, and it is kept in the slot, so this thread keeps
    // getting the same context and the same error until set-up or clean-up clears the slots.
    auto db = openConnection(s_storePath);
    // A context without a connection answers every call with the reason.
    context = std::make_shared<NSManagedObjectContext>(
        db ? *db : nullptr, s_storePath.string(), db ? std::nullopt : std::optional<Error>(db.error()));
    return context;
}

// After this the path is empty, so the next contextForCurrentThread sets up the default store.
void CoreDataStack::cleanUp() {
    std::lock_guard lock(s_mutex);
    s_contexts.clear();
    s_prepared.clear();
    s_storePath.clear();
    s_storeName.clear();
}

// A "coredata" error means damage only with kErrorStoreDamaged. An "sqlite" error means damage
// when its code is corrupt or not-a-database. An error from any other domain never does.
bool CoreDataStack::isDamagedStoreError(const Error& error) {
    if (error.domain == "coredata") return error.code == kErrorStoreDamaged;
    return error.domain == "sqlite" && isDamage(error.code);
}

fs::path CoreDataStack::storeDirectory() {
    // The name falls back to "ZEPA" when it is empty, contains a slash or is "..", so the
    // directory stays one level inside Application Support.
    std::string bundleName = NSBundle::mainBundle()->objectForInfoDictionaryKey("CFBundleName").asString();
    if (bundleName.empty() || bundleName.find('/') != std::string::npos || bundleName == "..")
        bundleName = "ZEPA";
    return Sandbox::applicationSupport() / bundleName;
}

fs::path CoreDataStack::storePath() {
    std::lock_guard lock(s_mutex);
    return s_storePath;
}

// The check and the mark take s_mutex, but the table work runs outside it, so two threads may both
// prepare one entity. prepareTable's own mutex runs them one after the other, and the second finds
// the table and its columns already there and changes nothing.
Result<void> CoreDataStack::prepareEntity(sqlite3* connection, const NSEntityDescription& entity) {
    {
        std::lock_guard lock(s_mutex);
        if (s_prepared.count(entity.name)) return {};
    }
    auto prepared = prepareTable(connection, entity);
    if (!prepared) return prepared;
    std::lock_guard lock(s_mutex);
    s_prepared.insert(entity.name);
    return {};
}
