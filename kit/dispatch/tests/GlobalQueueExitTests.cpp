#include "kit/dispatch/DispatchQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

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
            std::atomic<unsigned> started {0};
            // Keep every worker busy so that the last task stays queued at exit.
            const unsigned workers = std::max(4u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < workers; ++i)
                DispatchQueue::global()->async([&started, finished, i] {
                    ++started;
                    for (volatile int spin = 0; spin < 30'000'000; ++spin) { }
                    if (i == 0) std::ofstream(finished) << "done";
                });
            DispatchQueue::global()->async([queued] { std::ofstream(queued) << "ran"; });
            while (started < workers)
                std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(std::filesystem::exists(finished));
    EXPECT_FALSE(std::filesystem::exists(queued));
    ::unsetenv("ZEPA_EXIT_TEST_DIR");
}
