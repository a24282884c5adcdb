#include "app/SecondLaunchSocket.h"
#include "app/ZepaProgram.h"
#include "app/tests/ProgramRun.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/AclAttribute.h"
#include "tests/support/ExecList.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

/// Two throwaway accounts (only root can make them): the person who runs the program, and
/// another user who is in the person's own group.
class ZepaProgramOtherUserTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "only root can run the program as a person beside another user";
        const std::string stem = "zt" + std::to_string(::getpid());
        m_person = stem + "p";
        m_other = stem + "o";
        if (!command({"/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin", m_person})
            || !command(
                {"/usr/sbin/useradd", "-M", "-U", "-G", m_person, "-s", "/usr/sbin/nologin", m_other})) {
            TearDown();
            GTEST_SKIP() << "useradd could not make throwaway users";
        }
        const passwd* person = ::getpwnam(m_person.c_str());
        ASSERT_TRUE(person);
        m_personId = person->pw_uid;
        m_personGroup = person->pw_gid;
        const passwd* other = ::getpwnam(m_other.c_str()); // the same static entry as the person's
        ASSERT_TRUE(other);
        m_otherId = other->pw_uid;
        // A folder of root's that anyone may pass through, holding the person's folder.
        ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0);
        m_parent = m_dir / "parent";
        std::filesystem::create_directory(m_parent);
        ASSERT_EQ(::chown(m_parent.c_str(), m_personId, m_personGroup), 0);
        ASSERT_EQ(::chmod(m_parent.c_str(), 0755), 0);
    }

    void TearDown() override {
        // userdel takes each one's own group with it.
        for (const auto& name : {m_other, m_person}) {
            if (name.empty() || !::getpwnam(name.c_str())) continue;
            EXPECT_TRUE(command({"/usr/sbin/userdel", name}));
        }
    }

    static bool command(std::vector<std::string> arguments) {
        auto argv = execList(arguments);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::dup2(errorsFd, 2) < 0 || ::setgroups(1, groups) != 0 || ::setgid(m_personGroup) != 0
                || ::setuid(m_personId) != 0)
                ::_exit(126);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(errorsFd);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, FileUtil::readTextFile(errors).valueOr("")};
    }

    TempDir m_dir;
    std::filesystem::path m_parent;
    std::string m_person, m_other;
    uid_t m_personId {0}, m_otherId {0};
    gid_t m_personGroup {0};
};

TEST_F(ZepaProgramOtherUserTests, AHomeAnotherUserCanMoveThroughAnACLTheGroupOrALinkIsRefused) {
    const auto link = m_dir / "link";
    const struct {
        const char* name;
        std::function<bool()> plant; // false: cannot be set up here
        std::filesystem::path home;
        std::string refusal;
    } cases[] = {
        {"a parent an ACL entry lets the other user write",
            [&] { return setUserAcl(m_parent, m_otherId, 7); }, m_parent / "home",
            "an ACL entry lets user " + std::to_string(m_otherId) + " write"},
        {"a parent writable by the person's own group, which the other user is in",
            [&] { return ::chmod(m_parent.c_str(), 0775) == 0; }, m_parent / "home",
            "not only you are in it"},
        {"the other user's link above the home",
            [&] {
                std::filesystem::create_symlink(m_parent, link);
                return ::lchown(link.c_str(), m_otherId, m_otherId) == 0;
            },
            link / "home", "is a link of another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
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
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = SecondLaunchSocket::socketPath().string();
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(planted, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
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
