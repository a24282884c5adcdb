#include "kit/foundation/Sandbox.h"
#include "kit/sdk/SecureStore.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>

namespace {

class SecureStoreTests : public ::testing::Test {
protected:
    void SetUp() override { Sandbox::setHome(m_dir.path()); }

    static unsigned modeOf(const std::filesystem::path& path) {
        struct stat info { };
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 0777;
    }

    TempDir m_dir;
};

} // namespace

TEST_F(SecureStoreTests, ValuesRoundTripAndRemoveCleanly) {
    auto& store = SecureStore::shared();
    EXPECT_FALSE(store.stringForKey("token"));
    ASSERT_TRUE(store.setObject(Value("secret-token"), "token"));
    ASSERT_TRUE(store.setObject(Value(Value::Date {1000}), "expiry"));
    EXPECT_EQ(store.stringForKey("token"), "secret-token");
    EXPECT_EQ(store.objectForKey("expiry").asDate().secondsSince1970, 1000);

    ASSERT_TRUE(store.removeObjectForKey("token"));
    EXPECT_FALSE(store.stringForKey("token"));
    EXPECT_TRUE(store.objectForKey("expiry").isDate());
    ASSERT_TRUE(store.setObject(Value(), "expiry"));
    EXPECT_TRUE(store.objectForKey("expiry").isNull());
}

TEST_F(SecureStoreTests, OnlyTheOwnerMayReadTheStore) {
    ::umask(022);
    ASSERT_TRUE(SecureStore::shared().setObject(Value("secret-token"), "token"));
    EXPECT_EQ(modeOf(SecureStore::filePath()), 0600u);
    EXPECT_EQ(modeOf(SecureStore::filePath().parent_path()), 0700u);
    // No stray temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry :
        std::filesystem::directory_iterator(SecureStore::filePath().parent_path()))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SecureStoreTests, ACorruptStoreReadsEmptyAndCanBeWrittenAgain) {
    std::filesystem::create_directories(SecureStore::filePath().parent_path());
    std::ofstream(SecureStore::filePath()) << "<plist><dict><key>token";
    EXPECT_TRUE(SecureStore::shared().objectForKey("token").isNull());
    ASSERT_TRUE(SecureStore::shared().setObject(Value("fresh"), "token"));
    EXPECT_EQ(SecureStore::shared().stringForKey("token"), "fresh");
}
