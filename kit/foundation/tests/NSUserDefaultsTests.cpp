#include "kit/foundation/NSUserDefaults.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <thread>

TEST(NSUserDefaultsTests, KeepsWhatIsSynchronizedAcrossInstances) {
    TempDir dir;
    Sandbox::setHome(dir.path());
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
    defaults->setInteger(99, "unsaved");

    NSUserDefaults::resetStandardUserDefaults();
    auto again = NSUserDefaults::standardUserDefaults();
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
    ASSERT_TRUE(FileUtil::writeFileAtomically(dir / "prefs.plist", "garbage"));
    NSUserDefaults defaults(dir / "prefs.plist");
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
    defaults.setInteger(1, "k");
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(NSUserDefaults(dir / "prefs.plist").integerForKey("k"), 1);
}

TEST(NSUserDefaultsTests, ConcurrentWritersAndSavesKeepEveryKey) {
    TempDir dir;
    NSUserDefaults defaults(dir / "prefs.plist");
    std::vector<std::thread> threads;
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
