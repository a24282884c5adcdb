/*
 * Checks that PlistManager keeps a recent-contact list as a property list in the sandbox's
 * sina_weibo documents folder. Each write moves the name to the front with no duplicates. A file
 * that holds something other than a list is neither read nor overwritten. A name that could reach
 * outside the folder gives no path, and every read and write on it fails.
 */
#include "tests/support/SandboxTest.h"

#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "sharing/PlistManager.h"

#include <fstream>

class PlistManagerTests : public SandboxTest { };

TEST_F(PlistManagerTests, NamesMoveToTheFrontOnce) {
    PlistManager contacts("sina_recent_contact_42.plist");
    // Before any write there is no file, so readContacts gives an empty optional rather than an
    // empty list.
    EXPECT_FALSE(contacts.readContacts());
    for (const char* name : {"小红", "abc", "小红", ""})
        ASSERT_TRUE(contacts.write(name)) << name;
    // Writing 小红, abc, 小红 and then "" leaves "", 小红, abc: the repeated name moves up instead of
    // being added twice, and the empty name counts like any other.
    EXPECT_EQ(contacts.readContacts(), (std::vector<std::string> {"", "小红", "abc"}));
    EXPECT_TRUE(
        std::filesystem::exists(Sandbox::documents() / "sina_weibo" / "sina_recent_contact_42.plist"));
}

TEST_F(PlistManagerTests, AFileThatIsNoListIsLeftAlone) {
    PlistManager contacts("sina_recent_contact_7.plist");
    ASSERT_TRUE(contacts.path());
    ASSERT_TRUE(PropertyList::writeFile(*contacts.path(), Value(Value::Dict {{"a", Value("b")}})));
    // The stored dictionary makes the write fail instead of being replaced by a list, which the
    // read-back below confirms.
    EXPECT_FALSE(contacts.write("小红"));
    EXPECT_FALSE(contacts.readContacts());
    auto kept = PropertyList::readFile(*contacts.path());
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isDict());
}

TEST_F(PlistManagerTests, NamesFromServerIdsNeverLeaveTheFolder) {
    // The list holds a traversal past the prefix, a bare parent step, a slash, the dot names, the
    // empty name and a name with an embedded NUL (built with an explicit length, 3).
    for (const std::string& name : std::vector<std::string> {"sina_recent_contact_../../Library/x.plist",
             "../escape.plist", "a/b.plist", "..", ".", "", std::string("a\0b", 3)}) {
        PlistManager contacts(name);
        EXPECT_FALSE(contacts.path()) << name;
        EXPECT_FALSE(contacts.write("小红")) << name;
        EXPECT_FALSE(contacts.readContacts()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(Sandbox::documents().parent_path() / "Library" / "x.plist"));
    EXPECT_FALSE(std::filesystem::exists(Sandbox::documents() / "escape.plist"));
}
