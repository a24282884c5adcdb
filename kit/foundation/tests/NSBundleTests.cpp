/*
 * Checks NSBundle over a temporary folder. A resource path is resolved from a name, a type written
 * with or without its dot, and an optional subfolder, and names that climb out of the bundle are
 * refused. Info.plist keys are read through the main bundle, whose path a test can set and reset.
 */
#include "kit/foundation/NSBundle.h"

#include "kit/foundation/FileUtil.h"
#include "kit/foundation/PropertyList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

void touch(const std::filesystem::path& path) {
    ASSERT_TRUE(FileUtil::writeFileAtomically(path, "x"));
}

} // namespace

TEST(NSBundleTests, FindsResourcesByNameAndType) {
    TempDir dir;
    touch(dir / "bg.png");
    touch(dir / "bg-568h.png");
    touch(dir / "json" / "pyq.json");
    touch(dir / "README");
    NSBundle bundle(dir.path());

    EXPECT_EQ(bundle.pathForResource("bg", "png"), (dir / "bg.png").string());
    EXPECT_EQ(bundle.pathForResource("bg-568h", ".png"), (dir / "bg-568h.png").string());
    // With an empty type, the name is taken as the full file name.
    EXPECT_EQ(bundle.pathForResource("bg.png", ""), (dir / "bg.png").string());
    EXPECT_EQ(bundle.pathForResource("README", ""), (dir / "README").string());
    EXPECT_EQ(bundle.pathForResource("pyq", "json", "json"), (dir / "json" / "pyq.json").string());
    // Without the subfolder argument, only the bundle's top folder is searched, so json/pyq.json
    // is not found.
    EXPECT_FALSE(bundle.pathForResource("pyq", "json"));
    EXPECT_FALSE(bundle.pathForResource("bg", "jpg"));
    EXPECT_FALSE(bundle.pathForResource("", "png"));
    // A name or subfolder that climbs out with .. gives no path.
    EXPECT_FALSE(bundle.pathForResource("../outside", "png"));
    EXPECT_FALSE(bundle.pathForResource("bg", "png", "../.."));

    auto pngs = bundle.pathsForResourcesOfType("png");
    ASSERT_EQ(pngs.size(), 2u);
    // The two pngs come back with bg-568h.png first, which is also byte order, since '-' comes
    // before '.'.
    EXPECT_EQ(pngs[0], (dir / "bg-568h.png").string());
}

TEST(NSBundleTests, ReadsInfoKeysAndMainBundleFollowsItsPath) {
    TempDir dir;
    Value info;
    info["CFBundleVersion"] = "1.2.0";
    info["CFBundleIdentifier"] = "com.example.zepa";
    ASSERT_TRUE(PropertyList::writeFile(dir / "Info.plist", info));

    // setMainBundlePath changes what mainBundle reads, and a missing key gives a null Value.
    NSBundle::setMainBundlePath(dir.path());
    auto main = NSBundle::mainBundle();
    EXPECT_EQ(main->objectForInfoDictionaryKey("CFBundleVersion").asString(), "1.2.0");
    EXPECT_EQ(main->bundleIdentifier(), "com.example.zepa");
    EXPECT_TRUE(main->objectForInfoDictionaryKey("Missing").isNull());

    TempDir empty;
    // A folder without Info.plist gives an empty dictionary. The path is reset at the end so later
    // tests do not read this folder.
    NSBundle::setMainBundlePath(empty.path());
    EXPECT_TRUE(NSBundle::mainBundle()->infoDictionary().asDict().empty());
    NSBundle::setMainBundlePath({});
}
