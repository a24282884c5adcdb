#include "kit/foundation/CachedDocument.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// Records of a few short fields: their values take far more memory than their compact text.
Value shortRecords(size_t count) {
    Value::Array records;
    for (size_t i = 0; i < count; ++i) {
        Value record = Value::dict();
        record["id"] = int64_t(i);
        record["n"] = "p";
        record["t"] = false;
        records.push_back(std::move(record));
    }
    Value document = Value::dict();
    document["materials"] = Value(std::move(records));
    return document;
}

class CachedDocumentTests : public ::testing::Test {
protected:
    void SetUp() override { Sandbox::setHome(m_dir / "home"); }

    TempDir m_dir;
};

} // namespace

TEST_F(CachedDocumentTests, AStoredCompactCopyReadsBackUnderTheCapsBudget) {
    // The caps of the shop document, the kept push notices and the Moments title.
    for (const uint64_t cap : {512u * 1024, 256u * 1024, 64u * 1024}) {
        // As many records as a pretty-printed text under the cap holds, so a fetch took it.
        size_t fits = 1, over = 2;
        while (JSON::write(shortRecords(over), JSON::Style::Pretty)->size() <= cap)
            fits = std::exchange(over, over * 2);
        while (over - fits > 1) {
            const size_t middle = (fits + over) / 2;
            (JSON::write(shortRecords(middle), JSON::Style::Pretty)->size() <= cap ? fits : over) = middle;
        }
        const Value document = shortRecords(fits);
        ASSERT_TRUE(JSON::parse(*JSON::write(document, JSON::Style::Pretty))) << cap;
        // Above the floor the compact text alone would get too little memory.
        if (cap >= 256 * 1024) {
            ASSERT_FALSE(JSON::parse(*JSON::write(document))) << cap;
        }

        const auto path = CachedDocument::pathFor("doc.json");
        ASSERT_TRUE(CachedDocument::write(path, document, cap)) << cap;
        auto back = CachedDocument::read(path, cap);
        ASSERT_TRUE(back) << cap;
        EXPECT_EQ(*back, document) << cap;
    }
}

TEST_F(CachedDocumentTests, ADocumentThatCouldNotBeReadBackIsRefusedWhenWritten) {
    constexpr uint64_t kCap = 64 * 1024;
    const auto path = CachedDocument::pathFor("doc.json");
    const Value kept = shortRecords(2);
    ASSERT_TRUE(CachedDocument::write(path, kept, kCap));

    // Empty objects: 3 bytes of text each, far more than four times that in memory.
    Value::Array empties(20000, Value::dict());
    const Value heavy = Value(std::move(empties));
    ASSERT_LE(JSON::write(heavy)->size(), kCap);
    testing::internal::CaptureStderr();
    auto written = CachedDocument::write(path, heavy, kCap);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(written);
    EXPECT_NE(log.find("too much memory"), std::string::npos) << log;
    EXPECT_EQ(CachedDocument::read(path, kCap).valueOr(Value()), kept);

    // A file that holds such a text (written by hand) is refused with the same reason.
    ASSERT_TRUE(FileUtil::writeFileAtomically(path, *JSON::write(heavy)));
    testing::internal::CaptureStderr();
    auto read = CachedDocument::read(path, kCap);
    const std::string readLog = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(read);
    EXPECT_NE(readLog.find("doc.json would take too much memory"), std::string::npos) << readLog;
    EXPECT_EQ(readLog.find("not JSON"), std::string::npos) << readLog;
}
