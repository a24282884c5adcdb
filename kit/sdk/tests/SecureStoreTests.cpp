#include "tests/support/ExecList.h"

#include "kit/foundation/Sandbox.h"
#include "kit/sdk/SecretServiceClient.h"
#include "kit/sdk/SecureStore.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TiedChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testsupport::programPath;
using testsupport::startTiedChild;
using testsupport::stopTiedChild;

/// A session bus of the test's own (dbus-daemon), optionally with a keyring daemon on it whose
/// files live in a temporary folder, so no test ever reaches the user's own keyring. The bus
/// listens in that folder and starts no service by itself; both daemons are children of this
/// program, stopped with the bus and killed when the program ends.
class PrivateSessionBus {
public:
    ~PrivateSessionBus() {
        stopTiedChild(m_keyringPid);
        stopTiedChild(m_pid);
    }

    bool start() {
        if (programPath("dbus-daemon").empty()) return false;
        const auto socket = m_dir / "bus";
        const auto config = m_dir / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            << socket.string()
            << "</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\"/>\n"
               "    <allow receive_sender=\"*\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return false;
        m_pid = startTiedChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                   "--print-address=1"},
            {"PATH=/usr/bin:/bin"}, "", out[1]);
        ::close(out[1]);
        // The bus says its address once it listens; the pipe ends early when it cannot start.
        FILE* said = ::fdopen(out[0], "r");
        if (!said) {
            ::close(out[0]);
            return false;
        }
        char line[512] {};
        if (m_pid > 0 && std::fgets(line, sizeof line, said)) m_address = line;
        std::fclose(said);
        while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r'))
            m_address.pop_back();
        return !m_address.empty() && m_pid > 0;
    }

    /// Starts a keyring daemon whose login collection (the default one) is created unlocked.
    bool startKeyring() {
        if (programPath("gnome-keyring-daemon").empty()) return false;
        const auto home = m_dir.path();
        std::filesystem::create_directories(home / "data");
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        m_keyringPid
            = startTiedChild({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
                {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                    "XDG_RUNTIME_DIR=" + (home / "run").string(), "DBUS_SESSION_BUS_ADDRESS=" + m_address},
                "test-password");
        if (m_keyringPid <= 0) return false;
        // The daemon starts before it owns its name on the bus; wait (bounded) for that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (send("--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner "
                     "string:org.freedesktop.secrets"))
                return true;
        }
        return false;
    }

    const std::string& address() const { return m_address; }
    /// Runs dbus-send against this bus; true when the call was answered.
    bool send(const std::string& arguments) const {
        const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + m_address
            + "' dbus-send --session --print-reply " + arguments + " >/dev/null 2>&1";
        // Tied to this program, as the daemons are.
        std::vector<std::string> shell {"/bin/sh", "-c", command};
        auto argv = testsupport::execList(shell);
        pid_t pid = 0;
        if (testsupport::spawnTiedChild(pid, argv[0], argv.data(), environ) != 0) return false;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    TempDir m_dir;
    std::string m_address;
    pid_t m_pid {0};
    pid_t m_keyringPid {0};
};

class SecureStoreTests : public ::testing::Test {
protected:
    void SetUp() override { Sandbox::setHome(m_dir.path()); }

    static unsigned modeOf(const std::filesystem::path& path) {
        struct stat info { };
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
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

TEST_F(SecureStoreTests, SeveralValuesChangeInOneWrite) {
    auto& store = SecureStore::shared();
    ASSERT_TRUE(store.setObject(Value("old-token"), "token"));
    ASSERT_TRUE(store.setObjects({{"token", Value("new-token")}, {"uid", Value("42")},
        {"expiry", Value(Value::Date {1000})}, {"gone", Value()}}));
    EXPECT_EQ(store.stringForKey("token"), "new-token");
    EXPECT_EQ(store.stringForKey("uid"), "42");
    EXPECT_EQ(store.objectForKey("expiry").asDate().secondsSince1970, 1000);
    ASSERT_TRUE(store.setObjects({{"token", Value()}, {"uid", Value()}}));
    EXPECT_FALSE(store.stringForKey("token"));
    EXPECT_FALSE(store.stringForKey("uid"));
    EXPECT_TRUE(store.objectForKey("expiry").isDate());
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

TEST_F(SecureStoreTests, AStoreThatCannotBeReadIsKeptAsideNotReplaced) {
    const auto file = SecureStore::filePath();
    const auto aside = file.string() + ".unreadable-1";
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Case> cases {
        {"truncated", [&] { std::ofstream(file) << "<plist><dict><key>weibo</key><string>tok"; }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a folder", [&] { std::filesystem::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(aside);
        std::filesystem::remove_all(file);
        c.make();
        const auto kind = std::filesystem::symlink_status(file).type();
        ASSERT_TRUE(SecureStore::shared().setObject(Value("qq-token"), "qq"));
        EXPECT_EQ(SecureStore::shared().stringForKey("qq"), "qq-token");
        // What was there is kept as it was, beside the new store.
        EXPECT_EQ(std::filesystem::symlink_status(aside).type(), kind);
    }
}

TEST_F(SecureStoreTests, SavingLeavesTheModeOfAFolderItDidNotMake) {
    ::umask(022);
    // The library folder reached through a link to a shared folder.
    TempDir shared;
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    std::filesystem::remove_all(Sandbox::library() / SecureStore::kFolderName);
    std::filesystem::create_directory_symlink(shared.path(), Sandbox::library() / SecureStore::kFolderName);
    ASSERT_TRUE(SecureStore::shared().setObject(Value("secret-token"), "token"));
    EXPECT_EQ(modeOf(shared.path()), 01777u);
    EXPECT_EQ(modeOf(shared / SecureStore::kFileName), 0600u);
    EXPECT_EQ(SecureStore::shared().stringForKey("token"), "secret-token");
}

TEST_F(SecureStoreTests, TheFileIsKeptUnlessAnUnlockedSecretServiceAnswers) {
    PrivateSessionBus bareBus; // a bus on which no secret service runs
    const bool haveBus = bareBus.start();
    const std::string missingSocket = "unix:path=" + (m_dir / "no-bus").string();
    struct Case {
        const char* name;
        bool allowed;
        std::optional<std::string> address;
    };
    std::vector<Case> cases {
        {"not allowed", false, missingSocket},
        {"no session bus", true, std::nullopt},
        {"bus socket missing", true, missingSocket},
    };
    if (haveBus) cases.push_back({"no secret service on the bus", true, bareBus.address()});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", c.address);
        ScopedEnvironment runtime("XDG_RUNTIME_DIR", m_dir.path().string()); // holds no "bus" socket
        SecureStore store;
        store.setSecretServiceAllowed(c.allowed);
        EXPECT_EQ(store.backend(), SecureStore::Backend::File);
        std::filesystem::remove(SecureStore::filePath());
        ASSERT_TRUE(store.setObject(Value("secret-token"), "token"));
        EXPECT_TRUE(std::filesystem::exists(SecureStore::filePath()));
        EXPECT_EQ(store.stringForKey("token"), "secret-token");
    }
}

// The desktop's session bus and keyring end and start again (another login) while the app runs:
// the store finds the new keyring, as a later start of the app would.
TEST_F(SecureStoreTests, AKeyringStartedAgainOnANewBusIsFoundWhileTheAppRuns) {
    auto first = std::make_unique<PrivateSessionBus>();
    if (!first->start() || !first->startKeyring())
        GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon for a private keyring";
    {
        ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", first->address());
        SecureStore store;
        store.setSecretServiceAllowed(true);
        ASSERT_EQ(store.backend(), SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.setObject(Value("first-token"), "token"));
    }
    first.reset();

    PrivateSessionBus again;
    ASSERT_TRUE(again.start() && again.startKeyring());
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", again.address());
    SecureStore store;
    store.setSecretServiceAllowed(true);
    ASSERT_EQ(store.backend(), SecureStore::Backend::SecretService);
    EXPECT_FALSE(store.stringForKey("token")); // a keyring of its own
    ASSERT_TRUE(store.setObject(Value("second-token"), "token"));
    SecureStore later;
    later.setSecretServiceAllowed(true);
    EXPECT_EQ(later.stringForKey("token"), "second-token");
    EXPECT_FALSE(std::filesystem::exists(SecureStore::filePath())); // never in the clear
}

TEST_F(SecureStoreTests, AnUnlockedSecretServiceKeepsEachSandboxsValuesAndALockedOneIsNotUsed) {
    PrivateSessionBus bus;
    if (!bus.start() || !bus.startKeyring())
        GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon for a private keyring";
    ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", bus.address());
    SecureStore store;
    store.setSecretServiceAllowed(true);
    ASSERT_EQ(store.backend(), SecureStore::Backend::SecretService);

    ASSERT_TRUE(store.setObject(Value("secret-token"), "token"));
    ASSERT_TRUE(store.setObject(Value(Value::Date {1000}), "expiry"));
    EXPECT_FALSE(std::filesystem::exists(SecureStore::filePath())); // never in the clear
    SecureStore another; // a later run of the program reads the same values
    another.setSecretServiceAllowed(true);
    EXPECT_EQ(another.stringForKey("token"), "secret-token");
    EXPECT_EQ(another.objectForKey("expiry").asDate().secondsSince1970, 1000);

    // Another sandbox has logins of its own.
    const auto firstHome = Sandbox::home();
    TempDir otherHome;
    Sandbox::setHome(otherHome.path());
    EXPECT_FALSE(store.stringForKey("token"));
    ASSERT_TRUE(store.setObject(Value("other-token"), "token"));
    Sandbox::setHome(firstHome);
    EXPECT_EQ(store.stringForKey("token"), "secret-token");
    ASSERT_TRUE(store.removeObjectForKey("token"));
    ASSERT_TRUE(store.removeObjectForKey("expiry"));
    EXPECT_TRUE(store.objectForKey("token").isNull());

    // Logins stored there that cannot be read are kept under a name of their own, not replaced.
    TempDir damagedHome;
    Sandbox::setHome(damagedHome.path());
    const std::string account = Sandbox::home().string();
    const std::string damaged = "<plist><dict><key>weibo</key><string>tok";
    ASSERT_TRUE(SecretServiceClient::store(account, damaged));
    ASSERT_TRUE(store.setObject(Value("qq-token"), "qq"));
    EXPECT_EQ(store.stringForKey("qq"), "qq-token");
    auto kept = SecretServiceClient::lookup(account + SecureStore::kUnreadableSuffix);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->value_or(""), damaged);
    Sandbox::setHome(firstHome);

    // Locked, the collection would need a prompt to open: the file is used instead.
    ASSERT_TRUE(bus.send("--dest=org.freedesktop.secrets /org/freedesktop/secrets "
                         "org.freedesktop.Secret.Service.Lock "
                         "array:objpath:/org/freedesktop/secrets/collection/login"));
    SecureStore afterLock;
    afterLock.setSecretServiceAllowed(true);
    EXPECT_EQ(afterLock.backend(), SecureStore::Backend::File);
}
