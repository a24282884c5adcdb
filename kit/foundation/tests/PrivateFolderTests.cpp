/*
 * Tests ACL parsing and the private-folder check. PosixAcl::parse reads an ACL attribute's bytes
 * into entries, and letsWrite says whether an entry grants write once the mask is applied.
 * PrivateFolder::resolve follows links and ".." to the real folder. It refuses a path when some
 * step lets another user in, with a message naming the cause. The resolve cases run from a table.
 * Each case first plants its condition and is skipped when that needs root or ACL support.
 * Afterwards the ACL attributes and folder mode are reset, so cases do not leak into each other.
 */
#include "kit/foundation/PosixAcl.h"
#include "kit/foundation/PrivateFolder.h"

#include "tests/support/AclAttribute.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

/// A user that is neither the one running the tests nor root.
constexpr uint32_t kOtherUser = 65534;

std::vector<uint8_t> asBytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PosixAclTests, NamedEntriesWriteOnlyThroughTheMask) {
    // The mask entry here holds 5, without the write bit. So the named user 1234 and the tag-4
    // entry, both holding 7, cannot write, while the first entry, which is not masked, can.
    auto acl = PosixAcl::parse(asBytes(aclBytes({{1, 7}, {2, 7, 1234}, {4, 7}, {0x10, 5}, {0x20, 5}})));
    ASSERT_TRUE(acl) << acl.error().message;
    ASSERT_EQ(acl->entries().size(), 5u);
    EXPECT_EQ(acl->entries()[1].tag, PosixAcl::Tag::User);
    EXPECT_EQ(acl->entries()[1].id, 1234u);
    EXPECT_TRUE(acl->letsWrite(acl->entries()[0])); // the owner is never masked
    EXPECT_FALSE(acl->letsWrite(acl->entries()[1]));
    EXPECT_FALSE(acl->letsWrite(acl->entries()[2]));

    // Here the mask holds 7, so the named user's 6 keeps its write bit.
    auto unmasked = PosixAcl::parse(asBytes(aclBytes({{1, 7}, {2, 6, 1234}, {4, 5}, {0x10, 7}, {0x20, 5}})));
    ASSERT_TRUE(unmasked);
    EXPECT_TRUE(unmasked->letsWrite(unmasked->entries()[1]));

    // Each of these fails to parse: empty or short input, a stray byte after an entry, and an
    // entry tagged 0x40.
    const std::string broken[] = {"", "\x02\x00\x00", aclBytes({}).substr(0, 3) + "\x01", "\x01\x00\x00\x00",
        aclBytes({{1, 7}}) + "\x02", aclBytes({{0x40, 7}})};
    for (const auto& bytes : broken)
        EXPECT_FALSE(PosixAcl::parse(asBytes(bytes))) << testing::PrintToString(bytes);
    // A header with no entries parses as an empty ACL rather than failing.
    EXPECT_TRUE(PosixAcl::parse(asBytes(aclBytes({})))->isEmpty());
}

TEST(PrivateFolderTests, TheRealPathIsKeptAndEveryStepOnTheWayIsChecked) {
    TempDir dir;
    // canonical() gives the real path of the temporary folder, so expected paths match what
    // resolve returns.
    const auto real = fs::canonical(dir.path());
    fs::create_directories(real / "mine" / "home");
    ::chmod((real / "mine").c_str(), 0755);
    ::chmod((real / "mine" / "home").c_str(), 0700);
    // This user owns the link, which resolve accepts; the "theirs" case below makes one owned by
    // another user.
    fs::create_symlink(real / "mine", real / "link");
    // A relative link resolves from the folder that holds it, so it leads to mine/home.
    fs::create_symlink("../mine/home", real / "mine" / "relative");
    // The link points at itself, so following it never ends.
    fs::create_symlink("loop", real / "loop");

    // Parts past the last folder that exists are kept as written. ".." after a part that does not
    // exist is refused, since where it leads cannot be known.
    const struct {
        const char* name;
        fs::path asked;
        std::function<bool()> plant; // false: cannot be set up here
        const char* refusal; // nullptr: accepted
        fs::path resolved {};
    } cases[] = {
        {"a link of this user", real / "link" / "home", [] { return true; }, nullptr, real / "mine" / "home"},
        {"a relative link and a step up", real / "link" / "relative" / ".." / "home", [] { return true; },
            nullptr, real / "mine" / "home"},
        {"a home not made yet", real / "link" / "new" / "home", [] { return true; }, nullptr,
            real / "mine" / "new" / "home"},
        {"a link that never ends", real / "loop" / "home", [] { return true; }, "too many links"},
        {"up out of a folder not made yet", real / "mine" / "new" / ".." / "home", [] { return true; },
            "goes up out of a folder"},
        {"a link of another user", real / "theirs" / "home",
            [&] {
                fs::create_symlink(real / "mine", real / "theirs");
                // Giving the link to another owner needs root. Without it, plant returns false and
                // the case is skipped.
                return ::geteuid() == 0 && ::lchown((real / "theirs").c_str(), kOtherUser, kOtherUser) == 0;
            },
            "is a link of another user"},
        {"a folder an ACL entry lets another user write", real / "link" / "home",
            [&] { return setUserAcl(real / "mine", kOtherUser, 7); }, "an ACL entry lets user 65534 write"},
        {"an ACL entry the mask bounds", real / "link" / "home",
            [&] { return setUserAcl(real / "mine", kOtherUser, 7, 5); }, nullptr, real / "mine" / "home"},
        {"a home whose default ACL gives what is made in it away", real / "link" / "home",
            [&] { return setUserAcl(real / "mine" / "home", kOtherUser, 7, 7, "system.posix_acl_default"); },
            "gives what is made in it to other users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases whose setup cannot be done here are reported and skipped rather than failed.
        if (!c.plant()) {
            std::cout << "[  SKIPPED ] " << c.name << ": needs root and a file system with ACLs\n";
            continue;
        }
        // For a refusal, the message must contain the case's refusal text; otherwise the real path
        // must match exactly.
        const auto resolved = PrivateFolder::resolve(c.asked);
        if (c.refusal) {
            ASSERT_FALSE(resolved) << resolved->string();
            EXPECT_NE(resolved.error().message.find(c.refusal), std::string::npos)
                << resolved.error().message;
        } else {
            ASSERT_TRUE(resolved) << resolved.error().message;
            EXPECT_EQ(*resolved, c.resolved);
        }
        ::removexattr((real / "mine").c_str(), "system.posix_acl_access");
        ::removexattr((real / "mine" / "home").c_str(), "system.posix_acl_default");
        ::chmod((real / "mine").c_str(), 0755);
    }
}

} // namespace
