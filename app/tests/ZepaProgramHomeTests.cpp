#include "tests/support/AclAttribute.h"

#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/ProgramRun.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UnixSocketAddress.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iostream>
#include <pwd.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::execList;

TEST(ZepaProgramHomeTests, AHomeOtherUsersCanChangeIsRefusedBeforeAnythingIsMadeInIt) {
    const struct {
        const char* name;
        mode_t mode;
        const char* below; // the home inside the folder, or "" for the folder itself
    } cases[] = {
        {"writable by all", 0777, ""},
        {"shared like /tmp", 01777, ""},
        {"writable by its group", 0770, ""},
        {"new, in a folder anyone may rename in", 0777, "home"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), c.mode), 0);
        const auto home = *c.below ? folder / c.below : folder.path();
        const auto run = runProgram({"--home", home.string(), "--quit-after", "1"}, false);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("is not a private folder"), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(home / "Library"));
        EXPECT_FALSE(std::filesystem::exists(home / Sandbox::kLockFileName));
    }
}

/// The person who runs the program and another user who is in the person's own group, as two
/// ids no account of the machine has (only root can run a program as another id). The program
/// finds their account entries only inside a mount namespace of its own, where files of this
/// test stand for /etc/passwd and /etc/group: the machine's accounts are never touched, so a
/// run killed halfway leaves nothing behind and runs side by side take no lock.
class ZepaProgramOtherUserTests : public ::testing::Test {
protected:
    static constexpr int kNoNamespace = 125;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as a person beside another user";
        m_personId = unusedId(kFirstId + uid_t(::getpid() % 100000) * 4);
        m_personGroup = m_personId;
        m_otherId = unusedId(m_personId + 1);
        m_otherGroup = m_otherId;
        writeAccounts();
        m_accountsVisible = privateMountsWork();
        // A folder of root's that anyone may pass through, holding the person's folder.
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        m_parent = m_dir / "parent";
        std::filesystem::create_directory(m_parent);
        ASSERT_EQ(::chown(m_parent.c_str(), m_personId, m_personGroup), 0);
        ASSERT_EQ(::chmod(m_parent.c_str(), 0755), 0);
    }

    /// Far above the ids accounts are given; each run of the suite takes its own by its pid.
    static constexpr uid_t kFirstId = 1'500'000'000;

    /// The first id from `from` on that neither a user nor a group of the machine has, nor the
    /// next one.
    static uid_t unusedId(uid_t from) {
        uid_t id = from;
        while (::getpwuid(id) || ::getgrgid(id) || ::getpwuid(id + 1) || ::getgrgid(id + 1))
            id += 2;
        return id;
    }

    /// The machine's account files with the two users added, each with a group of their own,
    /// and the other user in the person's.
    void writeAccounts() const {
        const auto copyWith
            = [](const char* machine, const std::filesystem::path& file, const std::string& added) {
                  std::ofstream out(file);
                  out << FileUtil::readTextFile(machine).valueOr("") << added;
                  out.close();
                  ::chmod(file.c_str(), 0644);
              };
        const auto person = std::to_string(m_personId), personGroup = std::to_string(m_personGroup);
        const auto other = std::to_string(m_otherId), otherGroup = std::to_string(m_otherGroup);
        copyWith("/etc/passwd", m_dir / "passwd",
            "zepa-test-person:x:" + person + ":" + personGroup + "::/nonexistent:/usr/sbin/nologin\n"
                + "zepa-test-other:x:" + other + ":" + otherGroup + "::/nonexistent:/usr/sbin/nologin\n");
        copyWith("/etc/group", m_dir / "group",
            "zepa-test-person:x:" + personGroup + ":zepa-test-other\nzepa-test-other:x:" + otherGroup
                + ":\n");
    }

    /// In a forked child: a mount namespace of its own whose mounts stay its own, with this
    /// test's account files over the machine's. False when the kernel or the container refuses.
    bool enterPrivateAccounts() const {
        if (::unshare(CLONE_NEWNS) != 0) return false;
        // Private first, so that nothing below is seen outside the namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        return ::mount((m_dir / "passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0
            && ::mount((m_dir / "group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
    }

    bool privateMountsWork() const {
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(testsupport::tieToParent(parent) && enterPrivateAccounts() ? 0 : kNoNamespace);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    /// Runs the program as the person, with no display (a home it accepts ends there).
    ProgramRun runAsThePerson(const std::vector<std::string>& extra) const {
        TempDir scratch;
        const auto errors = scratch / "stderr.txt";
        const int errorsFd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> arguments {ZEPA_PROGRAM};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<std::string> environment = environmentOnDisplay("");
        auto argv = execList(arguments);
        auto envp = execList(environment);
        const gid_t groups[] = {m_personGroup};
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (m_accountsVisible && !enterPrivateAccounts()) ::_exit(kNoNamespace);
            // Tied once it is the person: a change of user drops the tie.
            if (::dup2(errorsFd, 2) < 0 || ::setgroups(1, groups) != 0 || ::setgid(m_personGroup) != 0
                || ::setuid(m_personId) != 0 || !testsupport::tieToParent(parent))
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errorsFd);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            .output = {},
            .errors = FileUtil::readTextFile(errors).valueOr("")};
    }

    TempDir m_dir;
    std::filesystem::path m_parent;
    uid_t m_personId {0}, m_otherId {0};
    gid_t m_personGroup {0}, m_otherGroup {0};
    // Whether the program sees the two users' account entries (a mount namespace was allowed).
    bool m_accountsVisible {false};
};

TEST_F(ZepaProgramOtherUserTests, AHomeAnotherUserCanMoveThroughAnACLTheGroupOrALinkIsRefused) {
    const auto link = m_dir / "link";
    const struct {
        const char* name;
        std::function<bool()> plant; // false: cannot be set up here
        bool needsAccounts; // the refusal needs to know who is in a group
        std::filesystem::path home;
        std::string refusal;
    } cases[] = {
        {"a parent an ACL entry lets the other user write",
            [&] { return setUserAcl(m_parent, m_otherId, 7); }, false, m_parent / "home",
            "an ACL entry lets user " + std::to_string(m_otherId) + " write"},
        {"a parent writable by the person's own group, which the other user is in",
            [&] { return ::chmod(m_parent.c_str(), 0775) == 0; }, true, m_parent / "home",
            "not only you are in it"},
        {"the other user's link above the home",
            [&] {
                std::filesystem::create_symlink(m_parent, link);
                return ::lchown(link.c_str(), m_otherId, m_otherGroup) == 0;
            },
            false, link / "home", "is a link of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsAccounts && !m_accountsVisible) {
            // A group nobody can list may hold anyone, so the refusal would come for that reason.
            std::cout << "[  SKIPPED ] " << c.name
                      << ": no mount namespace here to show the program who is in the group\n";
            continue;
        }
        if (!c.plant()) {
            std::cout << "[  SKIPPED ] " << c.name << ": the file system keeps no ACLs\n";
            continue;
        }
        const auto run = runAsThePerson({"--home", c.home.string(), "--quit-after", "1"});
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("is not a private folder"), std::string::npos) << run.errors;
        EXPECT_NE(run.errors.find(c.refusal), std::string::npos) << run.errors;
        EXPECT_FALSE(std::filesystem::exists(m_parent / "home"));
        ::removexattr(m_parent.c_str(), "system.posix_acl_access");
        ::chmod(m_parent.c_str(), 0755);
        std::filesystem::remove(link);
    }

    // The person's own link is fine: the home is made where it really is, and only the missing
    // display stops the start.
    std::filesystem::create_symlink(m_parent, link);
    ASSERT_EQ(::lchown(link.c_str(), m_personId, m_personGroup), 0);
    const auto run = runAsThePerson({"--home", (link / "home").string(), "--quit-after", "1"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("no display found"), std::string::npos) << run.errors;
    struct stat info { };
    ASSERT_EQ(::lstat((m_parent / "home" / "Library").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, m_personId);
}

TEST(ZepaProgramHomeTests, ALockFileThatCannotBeUsedIsAnErrorNotAHomeInUse) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> plant;
    } cases[] = {
        {"a folder", [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
        {"a link",
            [](const std::filesystem::path& lock) { std::filesystem::create_symlink("/dev/null", lock); }},
        {"another user's file",
            [](const std::filesystem::path& lock) {
                std::ofstream(lock.string()) << "";
                ::chmod(lock.c_str(), 0666);
                // Only root can give a file away; as another user the file is simply unwritable.
                if (::geteuid() == 0) {
                    ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                } else {
                    ::chmod(lock.c_str(), 0400);
                }
            }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir home;
        c.plant(home / Sandbox::kLockFileName);
        const auto run = runProgram({"--home", home.path().string(), "--quit-after", "1",
                                        "wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=x"},
            false);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find("cannot use"), std::string::npos) << run.errors;
        EXPECT_EQ(run.errors.find("in use by another zepa"), std::string::npos) << run.errors;
    }
}

TEST(ZepaProgramHomeTests, ASocketOfAnotherUserIsHandedNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a socket to another user";
    TempDir home;
    Sandbox::setHome(home.path());
    const int lock = ::open((home / Sandbox::kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Someone else's listener where the running app's would be.
    const int planted = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const std::string path = SecondLaunchSocket::socketPath().string();
    const auto address = UnixSocketAddress::at(path);
    ASSERT_TRUE(address && address->bind(planted));
    ASSERT_EQ(::listen(planted, 4), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    const auto run = runProgram({"--home", home.path().string(), "--quit-after", "1",
                                    "wx0123456789abcdef://resp/sendmessage?errCode=0&transaction=x"},
        false);
    EXPECT_EQ(run.status, ZepaProgram::kExitHomeInUse);
    EXPECT_NE(run.errors.find("not a socket of this user"), std::string::npos) << run.errors;
    EXPECT_LT(::accept4(planted, nullptr, nullptr, SOCK_CLOEXEC), 0);
    ::close(planted);
    ::close(lock);
}

} // namespace
