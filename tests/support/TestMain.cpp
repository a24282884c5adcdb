// The main of every test program: GoogleTest's, plus the check that each test leaves nothing
// behind for the next one. Installed here, once, so that no fixture can forget it.

#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

/// After each test (its fixture gone, so its clock too): waits for the workers it started, then
/// fails it, by name, when main-queue tasks or timers are left, and clears them away.
class NothingLeftBehind final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo& test) override {
        if (!test.should_run()) return;
        // A failure added here still belongs to the test: gtest reports it before the result.
        expectNothingLeftBehind(std::string(test.test_suite_name()) + "." + test.name());
    }
};

/// The whole program runs in a home of its own: whatever a test forgets to point elsewhere
/// (its Pictures folder, settings, keyring, session bus) never reaches the person's own. A death
/// test's child, started again with this environment, keeps its parent's home.
class HomeOfItsOwn {
public:
    HomeOfItsOwn() {
        if (const char* inherited = std::getenv(kVariable);
            inherited && std::filesystem::is_directory(inherited)) {
            m_ready = true;
            return;
        }
        const std::filesystem::path& home = m_home.emplace().path();
        std::error_code error;
        if (!std::filesystem::is_directory(home, error)) return;
        for (const char* folder : {".config", ".cache", ".local/share", ".local/state"})
            if (!std::filesystem::create_directories(home / folder, error)) return;
        // Its own runtime folder, so that no session bus or keyring is found there.
        if (::mkdir((home / "run").c_str(), 0700) != 0) return;
        ::setenv(kVariable, home.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_ready = true;
    }
    /// False when no home could be made: the program must not run in the person's own.
    bool isReady() const { return m_ready; }

private:
    static constexpr const char* kVariable = "ZEPA_TEST_HOME";
    std::optional<TempDir> m_home; // none when the home is the parent's
    bool m_ready {false};
};

} // namespace

int main(int argc, char** argv) {
    const HomeOfItsOwn home;
    if (!home.isReady()) {
        std::fprintf(stderr, "no home of its own could be made in the temporary folder: not run\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NothingLeftBehind);
    return RUN_ALL_TESTS();
}
