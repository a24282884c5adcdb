#include "tests/support/ExecList.h"

#include "kit/foundation/Sandbox.h"
#include "kit/foundation/UnixSocketAddress.h"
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::programPath;
using testsupport::startTiedChild;
using testsupport::stopTiedChild;

/// A short name of a folder, for the sockets that the daemons a test starts make in it: a
/// socket's address holds at most 107 bytes, and a folder in a long TMPDIR may take more (the
/// daemon would cut the path, or refuse it). The folder is held open and named through this
/// program's descriptor of it, /proc/<pid>/fd/<n>, which every process of this user may follow
/// while the object lives.
class ShortFolderName {
public:
    explicit ShortFolderName(const std::filesystem::path& folder)
        : m_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)) { }
    ~ShortFolderName() {
        if (m_fd >= 0) ::close(m_fd);
    }
    ShortFolderName(const ShortFolderName&) = delete;
    ShortFolderName& operator=(const ShortFolderName&) = delete;

    /// Empty when the folder could not be opened.
    std::string path() const {
        return m_fd < 0 ? std::string()
                        : "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(m_fd);
    }

private:
    int m_fd;
};

/// A session bus of the test's own (dbus-daemon), optionally with a keyring daemon on it whose
/// files live in a temporary folder, so no test ever reaches the user's own keyring. The bus
/// listens in that folder and starts no service by itself; both daemons are children of this
/// program, stopped with the bus and killed when the program ends. Each writes what it says to a
/// file of that folder, which failure() quotes when it does not start.
class PrivateSessionBus {
public:
    ~PrivateSessionBus() {
        stopTiedChild(m_keyringPid);
        stopTiedChild(m_pid);
    }

    /// The program that a private keyring needs and this machine lacks; empty when it has all.
    static std::string missingProgram() {
        for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"})
            if (programPath(program).empty()) return program;
        return {};
    }

    bool start() {
        if (m_folder.path().empty()) return failed("cannot open " + m_dir.path().string());
        const auto config = m_dir / "bus.conf";
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n  <type>session</type>\n  <listen>unix:path="
            << m_folder.path()
            << "/bus</listen>\n  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n    <allow send_destination=\"*\"/>\n"
               "    <allow receive_sender=\"*\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return failed("no pipe for the bus's address");
        const int said = openSaying("dbus-daemon");
        m_pid = startTiedChild({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nopidfile",
                                   "--print-address=1"},
            {"PATH=/usr/bin:/bin"}, "", out[1], said);
        ::close(out[1]);
        if (said >= 0) ::close(said);
        // The bus says its address once it listens; the pipe ends early when it cannot start.
        FILE* address = ::fdopen(out[0], "r");
        if (!address) {
            ::close(out[0]);
            return failed("cannot read the bus's address");
        }
        char line[512] {};
        if (m_pid > 0 && std::fgets(line, sizeof line, address)) m_address = line;
        std::fclose(address);
        while (!m_address.empty() && (m_address.back() == '\n' || m_address.back() == '\r'))
            m_address.pop_back();
        if (m_pid <= 0) return failed("cannot start dbus-daemon");
        if (m_address.empty()) return failed("dbus-daemon did not start: " + saying("dbus-daemon"));
        return true;
    }

    /// Starts a keyring daemon whose login collection (the default one) is created unlocked.
    bool startKeyring() {
        const auto home = m_dir.path();
        std::filesystem::create_directories(home / "data");
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        const int said = openSaying("gnome-keyring-daemon");
        // Its control socket goes in its runtime folder.
        m_keyringPid
            = startTiedChild({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
                {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                    "XDG_RUNTIME_DIR=" + m_folder.path() + "/run", "DBUS_SESSION_BUS_ADDRESS=" + m_address},
                "test-password", -1, said);
        if (said >= 0) ::close(said);
        if (m_keyringPid <= 0) return failed("cannot start gnome-keyring-daemon");
        // The daemon starts before it owns its name on the bus; wait (bounded) for that.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (send("--dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetNameOwner "
                     "string:org.freedesktop.secrets"))
                return true;
            if (::waitpid(m_keyringPid, nullptr, WNOHANG) == m_keyringPid) {
                m_keyringPid = 0;
                return failed("gnome-keyring-daemon ended: " + saying("gnome-keyring-daemon"));
            }
        }
        return failed(
            "gnome-keyring-daemon took no name on the bus within 10 s: " + saying("gnome-keyring-daemon"));
    }

    const std::string& address() const { return m_address; }
    /// Why start() or startKeyring() failed.
    const std::string& failure() const { return m_failure; }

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
    bool failed(std::string why) {
        m_failure = std::move(why);
        return false;
    }

    /// The file a daemon's standard error goes to; -1 when it cannot be made.
    int openSaying(const std::string& daemon) const {
        return ::open((m_dir / (daemon + ".log")).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    /// What a daemon said on its standard error.
    std::string saying(const std::string& daemon) const {
        std::ifstream file(m_dir / (daemon + ".log"));
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text.empty() ? "it said nothing" : text;
    }

    TempDir m_dir;
    ShortFolderName m_folder {m_dir.path()};
    std::string m_address;
    std::string m_failure;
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
    const bool haveBus = !programPath("dbus-daemon").empty();
    if (haveBus) {
        ASSERT_TRUE(bareBus.start()) << bareBus.failure();
    }
    // Named by its short path: the whole one may be longer than a socket's address holds, and
    // cut, it would name another file.
    const auto absent = UnixSocketAddress::at(m_dir / "no-bus");
    ASSERT_TRUE(absent);
    const std::string missingSocket = "unix:path=" + absent->shortPath();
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
    if (const auto missing = PrivateSessionBus::missingProgram(); !missing.empty())
        GTEST_SKIP() << "needs " << missing << " for a private keyring";
    auto first = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(first->start() && first->startKeyring()) << first->failure();
    {
        ScopedEnvironment address("DBUS_SESSION_BUS_ADDRESS", first->address());
        SecureStore store;
        store.setSecretServiceAllowed(true);
        ASSERT_EQ(store.backend(), SecureStore::Backend::SecretService);
        ASSERT_TRUE(store.setObject(Value("first-token"), "token"));
    }
    first.reset();

    PrivateSessionBus again;
    ASSERT_TRUE(again.start() && again.startKeyring()) << again.failure();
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
    if (const auto missing = PrivateSessionBus::missingProgram(); !missing.empty())
        GTEST_SKIP() << "needs " << missing << " for a private keyring";
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.start() && bus.startKeyring()) << bus.failure();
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
