/*
 * Runs CoreDataStack and its per-thread contexts against a real SQLite store kept under a
 * temporary home. Each test starts with the home pointed at a fresh folder, the packet entity
 * registered and a store named ZEPA.sqlite set up, and ends with cleanUp. The tests cover several
 * areas: saving and refetching across a reopen, values bound rather than spliced into SQL, and one
 * context per thread over one store. They also cover fetches that see unsaved changes, columns
 * added for new attributes and version conflicts between contexts. Damaged or irregular store
 * files must be reported as damage and left untouched.
 */
#include "kit/coredata/CoreDataStack.h"

#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>
#include <thread>

namespace {

// The entity every test uses: two text attributes, a date and an integer; the insert helper never
// sets the integer, so it stays null unless a test sets it.
NSEntityDescription packetEntity() {
    return {"TestPacketModel",
        {{"packerId", NSAttributeType::String}, {"packerName", NSAttributeType::String},
            {"date", NSAttributeType::Date}, {"size", NSAttributeType::Integer}}};
}

class CoreDataStackTests : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the sandbox at the fresh folder first, so the store path resolved by set-up lands
        // inside it.
        Sandbox::setHome(m_home.path());
        // Registered before set-up, so the store opened next has a table for it.
        CoreDataStack::registerEntity(packetEntity());
        ASSERT_TRUE(CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite"));
    }
    void TearDown() override { CoreDataStack::cleanUp(); }

    // Inserts without saving; the record stays pending until the context's save().
    static void insert(NSManagedObjectContext& context, const std::string& id, double date) {
        auto object = context.insertNewObjectForEntityForName("TestPacketModel");
        ASSERT_TRUE(object);
        object->setValue(id, "packerId");
        object->setValue("name " + id, "packerName");
        object->setValue(Value::Date {date}, "date");
    }

    // Reduces fetched records to their packerId strings so a test can compare order and membership
    // in one check.
    static std::vector<std::string> ids(const std::vector<std::shared_ptr<NSManagedObject>>& objects) {
        std::vector<std::string> out;
        for (const auto& object : objects)
            out.push_back(object->valueForKey("packerId").asString());
        return out;
    }

    TempDir m_home;
};

} // namespace

TEST_F(CoreDataStackTests, InsertFetchSortDeleteSaveAcrossReopen) {
    EXPECT_EQ(CoreDataStack::storePath().filename(), "ZEPA.sqlite");
    EXPECT_TRUE(CoreDataStack::storePath().string().starts_with(Sandbox::applicationSupport().string()));
    auto context = CoreDataStack::contextForCurrentThread();
    insert(*context, "p1", 100);
    insert(*context, "p2", 300);
    insert(*context, "p3", 200);
    EXPECT_TRUE(context->hasChanges());
    ASSERT_TRUE(context->save());
    EXPECT_FALSE(context->hasChanges());

    // The fetch request lists entity, equality matches, sort keys with an ascending flag, and a
    // limit. Sorting by date descending gives p2 (300), p3 (200), p1 (100).
    auto newestFirst = context->executeFetchRequest({"TestPacketModel", {}, {{"date", false}}, {}});
    ASSERT_TRUE(newestFirst);
    EXPECT_EQ(ids(*newestFirst), (std::vector<std::string> {"p2", "p3", "p1"}));
    EXPECT_DOUBLE_EQ((*newestFirst)[0]->valueForKey("date").asDate().secondsSince1970, 300);

    auto one = context->executeFetchRequest({"TestPacketModel", {{"packerId", "p3"}}, {}, {}});
    ASSERT_TRUE(one);
    ASSERT_EQ(one->size(), 1u);
    // Fetching p3 on its own hands back the very object the sorted fetch already returned, so a
    // change made through either is the same change.
    EXPECT_EQ((*one)[0], (*newestFirst)[1]); // the same object within one context
    (*one)[0]->setValue("renamed", "packerName");
    // Deletes p2, the newest, and saves it together with the rename of p3 in one transaction.
    context->deleteObject((*newestFirst)[0]);
    ASSERT_TRUE(context->save());
    // Drops the test's last references to the fetched records before the stack is torn down.
    one->clear();
    newestFirst->clear();

    CoreDataStack::cleanUp();
    ASSERT_TRUE(CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite"));
    auto reopened = CoreDataStack::contextForCurrentThread();
    // After cleanUp and set-up the thread gets a new context, so the values below come from the
    // file, not from cached objects.
    EXPECT_NE(reopened, context);
    auto all = reopened->executeFetchRequest({"TestPacketModel", {}, {{"packerId", true}}, {}});
    ASSERT_TRUE(all);
    // p2 was deleted; p1 and p3 remain, sorted by packerId ascending. p3 carries the saved rename,
    // and its never-set size reads back null.
    EXPECT_EQ(ids(*all), (std::vector<std::string> {"p1", "p3"}));
    EXPECT_EQ((*all)[1]->valueForKey("packerName").asString(), "renamed");
    EXPECT_TRUE((*all)[1]->valueForKey("size").isNull());

    // A limit of 1 with date descending keeps only p3 (200) over p1 (100).
    auto limited = reopened->executeFetchRequest({"TestPacketModel", {}, {{"date", false}}, 1});
    ASSERT_TRUE(limited);
    EXPECT_EQ(ids(*limited), (std::vector<std::string> {"p3"}));
}

TEST_F(CoreDataStackTests, ValuesAreBoundNeverSpliced) {
    auto context = CoreDataStack::contextForCurrentThread();
    // A packerId that would change a spliced WHERE clause; bound as a value, it only ever matches
    // itself.
    insert(*context, "x' OR '1'='1", 1);
    insert(*context, "plain", 2);
    ASSERT_TRUE(context->save());
    auto quoted = context->executeFetchRequest({"TestPacketModel", {{"packerId", "x' OR '1'='1"}}, {}, {}});
    ASSERT_TRUE(quoted);
    // Exactly the one row whose id is that literal text, not every row.
    EXPECT_EQ(quoted->size(), 1u);
    auto none = context->executeFetchRequest({"TestPacketModel", {{"packerId", "' OR 1=1 --"}}, {}, {}});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    // An unknown attribute in the match and an unknown entity both make the fetch fail. Inserting
    // an unknown entity gives nullptr.
    EXPECT_FALSE(context->executeFetchRequest({"TestPacketModel", {{"nosuch", 1}}, {}, {}}));
    EXPECT_FALSE(context->executeFetchRequest({"NoSuchModel", {}, {}, {}}));
    EXPECT_EQ(context->insertNewObjectForEntityForName("NoSuchModel"), nullptr);
}

TEST_F(CoreDataStackTests, EachThreadHasItsOwnContextOnOneStore) {
    auto main = CoreDataStack::contextForCurrentThread();
    // The same thread asks twice and gets the same context back.
    EXPECT_EQ(CoreDataStack::contextForCurrentThread(), main);
    std::shared_ptr<NSManagedObjectContext> worker;
    std::thread thread([&] {
        worker = CoreDataStack::contextForCurrentThread();
        insert(*worker, "from-worker", 5);
        // The worker saves through its own context; main then finds that row because both contexts
        // read the same store file.
        ASSERT_TRUE(worker->save());
    });
    thread.join();
    EXPECT_NE(worker, main);
    auto seen = main->executeFetchRequest({"TestPacketModel", {{"packerId", "from-worker"}}, {}, {}});
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->size(), 1u);
}

TEST_F(CoreDataStackTests, FetchesSeeChangesNotSavedYet) {
    auto context = CoreDataStack::contextForCurrentThread();
    insert(*context, "a", 10);
    insert(*context, "b", 30);
    ASSERT_TRUE(context->save());
    auto stored = context->executeFetchRequest({"TestPacketModel", {{"packerId", "a"}}, {}, {}});
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1u);

    // Left pending on purpose: a new record c and a changed date on a. The fetches below must
    // reflect both.
    insert(*context, "c", 20); // new, not saved
    (*stored)[0]->setValue(Value::Date {40}, "date"); // changed, not saved
    // With a at 40 (changed), b at 30 and c at 20 (new), newest-first with limit 2 gives a then b;
    // the limit cuts c.
    auto newest = context->executeFetchRequest({"TestPacketModel", {}, {{"date", false}}, 2});
    ASSERT_TRUE(newest);
    EXPECT_EQ(ids(*newest), (std::vector<std::string> {"a", "b"}));
    // A record that exists only in the context is found by a match on its id.
    auto byId = context->executeFetchRequest({"TestPacketModel", {{"packerId", "c"}}, {}, {}});
    ASSERT_TRUE(byId);
    EXPECT_EQ(ids(*byId), (std::vector<std::string> {"c"}));

    auto temp = context->insertNewObjectForEntityForName("TestPacketModel");
    temp->setValue("temp", "packerId");
    // A record inserted and deleted before any save never shows; deleting a stored record hides it
    // at once, leaving b and c.
    context->deleteObject(temp);
    context->deleteObject((*stored)[0]);
    auto all = context->executeFetchRequest({"TestPacketModel", {}, {{"packerId", true}}, {}});
    ASSERT_TRUE(all);
    EXPECT_EQ(ids(*all), (std::vector<std::string> {"b", "c"}));

    ASSERT_TRUE(context->save());
    CoreDataStack::cleanUp();
    // After save and cleanUp, a context on this thread reads the saved set, b and c, from the
    // store.
    auto reopened = CoreDataStack::contextForCurrentThread();
    auto saved = reopened->executeFetchRequest({"TestPacketModel", {}, {{"packerId", true}}, {}});
    ASSERT_TRUE(saved);
    EXPECT_EQ(ids(*saved), (std::vector<std::string> {"b", "c"}));
}

TEST_F(CoreDataStackTests, NewAttributeIsAddedToAnExistingStore) {
    auto context = CoreDataStack::contextForCurrentThread();
    insert(*context, "old", 1);
    ASSERT_TRUE(context->save());
    CoreDataStack::cleanUp();

    auto grown = packetEntity();
    // The same entity grown by one attribute; setting it up again over the old store must add the
    // column.
    grown.attributes.push_back({"flag", NSAttributeType::Boolean});
    CoreDataStack::registerEntity(grown);
    ASSERT_TRUE(CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite"));
    auto reopened = CoreDataStack::contextForCurrentThread();
    auto object = reopened->insertNewObjectForEntityForName("TestPacketModel");
    object->setValue("new", "packerId");
    object->setValue(true, "flag");
    ASSERT_TRUE(reopened->save());
    auto flagged = reopened->executeFetchRequest({"TestPacketModel", {{"flag", true}}, {}, {}});
    ASSERT_TRUE(flagged);
    EXPECT_EQ(ids(*flagged), (std::vector<std::string> {"new"}));
    // A null match value finds the row saved before the column existed, whose flag is null.
    auto unflagged = reopened->executeFetchRequest({"TestPacketModel", {{"flag", Value()}}, {}, {}});
    ASSERT_TRUE(unflagged);
    EXPECT_EQ(ids(*unflagged), (std::vector<std::string> {"old"}));
    // Puts back the entity without the flag attribute.
    CoreDataStack::registerEntity(packetEntity());
}

TEST_F(CoreDataStackTests, SaveOvertakenByAnotherThreadFailsWithAConflict) {
    auto main = CoreDataStack::contextForCurrentThread();
    insert(*main, "p1", 100);
    ASSERT_TRUE(main->save());
    auto fetchOne = [](NSManagedObjectContext& context, const char* id) {
        auto found = context.executeFetchRequest({"TestPacketModel", {{"packerId", id}}, {}, {}});
        return found && found->size() == 1 ? (*found)[0] : nullptr;
    };
    // Both threads read size 0; the worker adds one and saves first.
    auto counter = fetchOne(*main, "p1");
    ASSERT_TRUE(counter);
    std::thread worker([&] {
        auto context = CoreDataStack::contextForCurrentThread();
        auto theirs = fetchOne(*context, "p1");
        ASSERT_TRUE(theirs);
        theirs->setValue(theirs->valueForKey("size").toInteger() + 1, "size");
        EXPECT_TRUE(context->save());
    });
    worker.join();

    counter->setValue(counter->valueForKey("size").toInteger() + 1, "size");
    // Main's row version is now older than the worker's save, so the whole save fails with the
    // merge code and writes nothing.
    auto overtaken = main->save();
    ASSERT_FALSE(overtaken);
    EXPECT_EQ(overtaken.error().code, NSManagedObjectContext::kNSManagedObjectMergeError);
    EXPECT_TRUE(main->hasChanges()); // nothing written, the change still pending
    // Releases the test's holds on the old record and context before cleanUp, so the check below
    // reads from a fresh context.
    counter.reset();
    main.reset();
    CoreDataStack::cleanUp();
    auto fresh = CoreDataStack::contextForCurrentThread();
    auto stored = fetchOne(*fresh, "p1");
    ASSERT_TRUE(stored);
    // The stored size is the worker's 1, not 2: main's change did not overwrite it.
    EXPECT_EQ(stored->valueForKey("size").toInteger(), 1);

    // An update of a row another context deleted fails too; a delete of it does not.
    auto gone = fetchOne(*fresh, "p1");
    std::thread deleter([&] {
        auto context = CoreDataStack::contextForCurrentThread();
        context->deleteObject(fetchOne(*context, "p1"));
        EXPECT_TRUE(context->save());
    });
    deleter.join();
    gone->setValue("late", "packerName");
    // Updating a row another context deleted counts as a conflict too.
    auto updateOfDeleted = fresh->save();
    ASSERT_FALSE(updateOfDeleted);
    EXPECT_EQ(updateOfDeleted.error().code, NSManagedObjectContext::kNSManagedObjectMergeError);
    // Deleting the same already-deleted row instead is accepted, and this save succeeds.
    fresh->deleteObject(gone);
    EXPECT_TRUE(fresh->save());
}

namespace {

// Reads the whole file as bytes; a missing file yields an empty string, which the caller checks
// for.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A store file that is no database, or one kept in write-ahead-log mode whose schema page was
// overwritten, says it cannot be read, at set-up and to every context, and nothing is written
// to it or beside it: no write-ahead log, no journal, no new tables.
TEST_F(CoreDataStackTests, ADamagedStoreSaysItCannotBeReadAndIsLeftAsItIs) {
    const std::string damagedSchema
        = fileText(testDataDir() / "malformed" / "coredata-store-damaged-schema-page.sqlite");
    // Fails here if the fixture file is missing, instead of running the case with empty bytes.
    ASSERT_FALSE(damagedSchema.empty());
    // One file with no database header at all, and one real store whose schema page was
    // overwritten.
    const std::pair<const char*, std::string> cases[] = {
        {"no database at all", std::string(8192, 'x')},
        {"a store whose schema page is damaged", damagedSchema},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        // Each case starts from a closed stack and a store folder holding only the written bytes.
        CoreDataStack::cleanUp();
        const auto directory = CoreDataStack::storeDirectory();
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "ZEPA.sqlite", std::ios::binary) << bytes;

        // Set-up must fail with the damaged-store code, not silently make a new store in its
        // place.
        auto setup = CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite");
        ASSERT_FALSE(setup);
        EXPECT_EQ(setup.error().code, CoreDataStack::kErrorStoreDamaged);
        EXPECT_TRUE(CoreDataStack::isDamagedStoreError(setup.error()));

        // A context is still handed out, but its fetches report the damage and its save fails.
        auto context = CoreDataStack::contextForCurrentThread();
        auto fetched = context->executeFetchRequest({"TestPacketModel", {}, {}, {}});
        ASSERT_FALSE(fetched);
        EXPECT_TRUE(CoreDataStack::isDamagedStoreError(fetched.error())) << fetched.error().description();
        insert(*context, "a", 1);
        EXPECT_FALSE(context->save());

        // The folder must still hold only the store file, byte for byte as written: no log, no
        // journal, no tables added.
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string> {"ZEPA.sqlite"});
        EXPECT_EQ(fileText(directory / "ZEPA.sqlite"), bytes);
    }
    // A busy or missing store is not a damaged one.
    EXPECT_FALSE(CoreDataStack::isDamagedStoreError(makeError("sqlite", "database is locked", 5)));
    EXPECT_FALSE(CoreDataStack::isDamagedStoreError(makeError("coredata", "context has no open store")));
}

// What a damaged home may hold where the store or SQLite's files beside it go: SQLite would open
// a FIFO and wait on its first read for good, or write through a link into another folder.
TEST_F(CoreDataStackTests, AStoreThatIsNoRegularFileIsDamagedAndNothingWaitsOnIt) {
    // A file outside the store folder, for the case where the store is a link to it.
    TempDir outside;
    std::ofstream(outside / "theirs.sqlite").flush(); // an empty file would make a new store
    // Each case names a suffix added to the store's name and a way to make something that is not a
    // regular file there.
    const struct {
        const char* name;
        const char* file; // beside the store's name
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"a FIFO", "", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a FIFO as its log", "-wal", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a file outside", "",
            [&](const auto& path) { std::filesystem::create_symlink(outside / "theirs.sqlite", path); }},
        {"a folder", "", [](const auto& path) { std::filesystem::create_directories(path / "inside"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreDataStack::cleanUp();
        const auto directory = CoreDataStack::storeDirectory();
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        // An empty suffix targets the store itself; "-wal" targets the write-ahead log beside it,
        // e.g. ZEPA.sqlite-wal.
        c.make(directory / (std::string("ZEPA.sqlite") + c.file));

        // Set-up must report damage and return instead of blocking on a FIFO or following the
        // link.
        auto setup = CoreDataStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("ZEPA.sqlite");
        ASSERT_FALSE(setup);
        EXPECT_TRUE(CoreDataStack::isDamagedStoreError(setup.error())) << setup.error().description();
        auto fetched
            = CoreDataStack::contextForCurrentThread()->executeFetchRequest({"TestPacketModel", {}, {}, {}});
        ASSERT_FALSE(fetched);
        EXPECT_TRUE(CoreDataStack::isDamagedStoreError(fetched.error())) << fetched.error().description();
    }
    // The linked file is still empty, so nothing was written through the link.
    EXPECT_EQ(std::filesystem::file_size(outside / "theirs.sqlite"), 0u);
    CoreDataStack::cleanUp();
    // Removes the last case's folder, with its FIFO, link or subfolder, after the stack is closed.
    std::filesystem::remove_all(CoreDataStack::storeDirectory());
}

} // namespace
