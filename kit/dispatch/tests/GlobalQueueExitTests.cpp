#include "kit/dispatch/DispatchQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

std::atomic<bool> s_exitBegun {false};
volatile int s_sink = 0;

} // namespace

// A worker task that is still running when the process exits must finish before static
// objects are destroyed, or it reads freed memory (seen as a rare abort at the end of a test).
TEST(GlobalQueueExitTests, ExitWaitsForTheRunningTaskAndDropsQueuedOnes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a fresh process: both must use the parent's folder.
    TempDir dir;
    const char* inherited = std::getenv("ZEPA_EXIT_TEST_DIR");
    const std::filesystem::path folder = inherited ? std::filesystem::path(inherited) : dir.path();
    ::setenv("ZEPA_EXIT_TEST_DIR", folder.c_str(), 1);
    const auto finished = folder / "finished";
    const auto queued = folder / "queued";
    EXPECT_EXIT(
        {
            // Every worker stays busy until exit has begun, so the last task is still queued
            // then; the busy ones finish only once exit is under way.
            std::atomic<unsigned> started {0};
            const unsigned workers = std::max(4u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < workers; ++i)
                DispatchQueue::global()->async([&started, finished, i] {
                    ++started;
                    while (!s_exitBegun)
                        std::this_thread::yield();
                    for (int spin = 0; spin < 20'000'000; ++spin)
                        s_sink = spin;
                    if (i == 0) std::ofstream(finished) << "done";
                });
            while (started < workers)
                std::this_thread::yield();
            DispatchQueue::global()->async([queued] { std::ofstream(queued) << "ran"; });
            // Registered after the pool's own exit step, so it runs just before it.
            std::atexit([] { s_exitBegun = true; });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(finished));
    EXPECT_FALSE(std::filesystem::exists(queued));
    ::unsetenv("ZEPA_EXIT_TEST_DIR");
}
