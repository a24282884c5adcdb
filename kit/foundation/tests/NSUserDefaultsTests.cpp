/*
 * Tests of the preferences store. Values set on an instance reach the file only through
 * synchronize, and a fresh instance reads back what was saved. Typed getters convert values stored
 * under another type. A file that does not read starts the store empty and is moved aside under
 * the next free ".unreadable-N" name, not overwritten. setObject refuses any value the
 * property-list writer or reader would not take, and keeps the key's old value. Several threads
 * can set and save on one instance without losing keys.
 */
#include "kit/foundation/NSUserDefaults.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

TEST(NSUserDefaultsTests, KeepsWhatIsSynchronizedAcrossInstances) {
    TempDir dir;
    // standardUserDefaults puts its file under this home's Sandbox::preferences(), which the first
    // check confirms.
    Sandbox::setHome(dir.path());
    // This drops the shared instance so that the next standardUserDefaults builds a new one from
    // the file. The second half of the test relies on that to show what was persisted.
    NSUserDefaults::resetStandardUserDefaults();
    auto defaults = NSUserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->filePath().string().starts_with(Sandbox::preferences().string()));
    defaults->setInteger(7, "HeadMaskLastIndex");
    defaults->setBool(true, "AutoSaveCameraPhoto");
    defaults->setObject("1.2.0", "VersionOfWelcomeHadShow");
    defaults->setObject(Value::Data {1, 2, 3}, "blob");
    defaults->setInteger(1, "gone");
    defaults->removeObjectForKey("gone");
    ASSERT_TRUE(defaults->synchronize());
    // This is set after the last synchronize and never saved, so the reloaded instance must not
    // see it.
    defaults->setInteger(99, "unsaved");

    NSUserDefaults::resetStandardUserDefaults();
    auto again = NSUserDefaults::standardUserDefaults();
    // A distinct object, so every value read through it came from the file.
    EXPECT_NE(again.get(), defaults.get());
    EXPECT_EQ(again->integerForKey("HeadMaskLastIndex"), 7);
    EXPECT_TRUE(again->boolForKey("AutoSaveCameraPhoto"));
    EXPECT_EQ(again->stringForKey("VersionOfWelcomeHadShow"), "1.2.0");
    EXPECT_EQ(again->dataForKey("blob"), (Value::Data {1, 2, 3}));
    EXPECT_TRUE(again->objectForKey("gone").isNull());
    EXPECT_TRUE(again->objectForKey("unsaved").isNull());
}

TEST(NSUserDefaultsTests, TypedGettersConvertMistypedValues) {
    TempDir dir;
    NSUserDefaults defaults(dir / "prefs.plist");
    defaults.setObject("12abc", "text");
    defaults.setObject("YES", "yes");
    defaults.setObject("false", "false");
    defaults.setObject(3.7, "real");
    defaults.setObject(Value::Array {1}, "list");

    // "12abc" gives 12 from its leading digits and counts as true. 3.7 truncates to 3 and prints
    // as "3.7". An array gives 0 and has no string. A missing key gives 0, false and no string.
    EXPECT_EQ(defaults.integerForKey("text"), 12);
    EXPECT_TRUE(defaults.boolForKey("text"));
    EXPECT_TRUE(defaults.boolForKey("yes"));
    EXPECT_FALSE(defaults.boolForKey("false"));
    EXPECT_EQ(defaults.integerForKey("real"), 3);
    EXPECT_EQ(defaults.stringForKey("real"), "3.7");
    EXPECT_EQ(defaults.integerForKey("list"), 0);
    EXPECT_FALSE(defaults.stringForKey("list"));
    EXPECT_FALSE(defaults.arrayForKey("text"));
    EXPECT_TRUE(defaults.arrayForKey("list"));
    EXPECT_EQ(defaults.integerForKey("missing"), 0);
    EXPECT_FALSE(defaults.boolForKey("missing"));
    EXPECT_FALSE(defaults.stringForKey("missing"));
}

TEST(NSUserDefaultsTests, UnreadableFileStartsEmptyAndIsReplacedOnSave) {
    TempDir dir;
    // Contents that no property-list reader accepts.
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "prefs.plist", "garbage"));
    NSUserDefaults defaults(dir / "prefs.plist");
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    defaults.setInteger(1, "k");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(NSUserDefaults(dir / "prefs.plist").integerForKey("k"), 1);
    // The unreadable file is kept as it was, beside the new one.
    EXPECT_EQ(FileUtil::readTextFile(dir / "prefs.plist.unreadable-1").valueOr(""), "garbage");
}

TEST(NSUserDefaultsTests, FilesTheReaderRefusesAreKeptAsideNeverOverwritten) {
    TempDir dir;
    // Written by an older build: over the reader's value limit, so it reads as unreadable.
    Value::Array many(150'000, Value(1));
    auto big = PropertyList::write(
        Value(Value::Dict {{"many", Value(many)}, {"k", Value(5)}}), PropertyList::Format::Binary);
    ASSERT_TRUE(big);
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "prefs.plist", *big));
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "prefs.plist.unreadable-1", "older"));
    {
        NSUserDefaults defaults(dir / "prefs.plist");
        // The oversized file reads as an empty store, so "k" gives 0 rather than 5.
        EXPECT_EQ(defaults.integerForKey("k"), 0);
        defaults.setInteger(2, "k");
        ASSERT_TRUE(defaults.synchronize());
    }
    // unreadable-1 is taken, so the refused file moves to unreadable-2 and the older one is left
    // unchanged.
    EXPECT_EQ(FileUtil::readFile(dir / "prefs.plist.unreadable-2").valueOr({}), *big);
    EXPECT_EQ(FileUtil::readTextFile(dir / "prefs.plist.unreadable-1").valueOr(""), "older");
    EXPECT_EQ(NSUserDefaults(dir / "prefs.plist").integerForKey("k"), 2);
}

TEST(NSUserDefaultsTests, OneBadValueNeverKeepsTheOtherKeysFromTheFile) {
    TempDir dir;
    Value withNull = Value::dict();
    withNull["appid"] = "a";
    withNull["type"]; // a slot made by reading through the inserting lookup
    Value deep = Value(1);
    // 600 nested arrays, deeper than the property-list reader accepts.
    for (int i = 0; i < 600; ++i)
        deep = Value(Value::Array {deep});
    struct Case {
        const char* name;
        Value value;
    };
    // Each value is one the writer or the reader refuses: a null, a date the format cannot hold,
    // too many values, or too much nesting.
    const std::vector<Case> bad {
        {"null member", withNull},
        {"null element", Value(Value::Array {Value(1), Value()})},
        {"date out of range", Value(Value::Date {1e12})},
        {"150000 entries", Value(Value::Array(150'000, Value("x")))},
        {"nested too deep", deep},
    };
    NSUserDefaults defaults(dir / "prefs.plist");
    defaults.setObject("kept", "record");
    for (const auto& c : bad) {
        // A refused setObject returns false, leaves the key's earlier value, and never creates a
        // new key.
        EXPECT_FALSE(defaults.setObject(c.value, "record")) << c.name;
        EXPECT_EQ(defaults.stringForKey("record"), "kept") << c.name;
        EXPECT_FALSE(defaults.setObject(c.value, std::string("new ") + c.name)) << c.name;
    }
    defaults.setBool(false, "AutoSaveCameraPhoto");
    ASSERT_TRUE(defaults.synchronize());

    NSUserDefaults again(dir / "prefs.plist");
    // Only "record" and "AutoSaveCameraPhoto" remain, so no refused value left a key behind.
    EXPECT_EQ(again.dictionaryRepresentation().size(), 2u);
    EXPECT_EQ(again.stringForKey("record"), "kept");
    // false is stored as a value of its own, not treated as missing.
    ASSERT_FALSE(again.objectForKey("AutoSaveCameraPhoto").isNull());
    EXPECT_FALSE(again.boolForKey("AutoSaveCameraPhoto"));
}

TEST(NSUserDefaultsTests, TheWholeFileStaysWithinWhatItsReaderAccepts) {
    TempDir dir;
    NSUserDefaults defaults(dir / "prefs.plist");
    // One array of 60,000 fits within the reader's limit on the whole file, but two together do
    // not.
    const Value half(Value::Array(60'000, Value(1)));
    EXPECT_TRUE(defaults.setObject(half, "first"));
    EXPECT_FALSE(defaults.setObject(half, "second")); // together past the reader's limit
    EXPECT_TRUE(defaults.setObject(half, "first")); // replacing counts the old value out
    defaults.removeObjectForKey("first");
    EXPECT_TRUE(defaults.setObject(half, "second"));
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(NSUserDefaults(dir / "prefs.plist").arrayForKey("second")->size(), 60'000u);
}

TEST(NSUserDefaultsTests, ConcurrentWritersAndSavesKeepEveryKey) {
    TempDir dir;
    NSUserDefaults defaults(dir / "prefs.plist");
    std::vector<std::thread> threads;
    // Four threads each set 50 keys with distinct names, 200 in all, and save every tenth step, so
    // their saves interleave with the other threads' setters.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 50; ++i) {
                defaults.setInteger(i, "key" + std::to_string(t) + "_" + std::to_string(i));
                if (i % 10 == 0) defaults.synchronize();
            }
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(NSUserDefaults(dir / "prefs.plist").dictionaryRepresentation().size(), 200u);
}
