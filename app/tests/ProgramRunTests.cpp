// The runs of a program that the launch tests start: one that does not end fails its test and is
// ended, never read as a launch that succeeded.

#include "app/tests/ProgramRun.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace {

TEST(ProgramRunTests, ARunThatDoesNotEndFailsAndIsEndedAndReaped) {
    for (const bool runMainQueue : {true, false}) {
        SCOPED_TRACE(runMainQueue ? "running the main queue" : "without the main queue");
        ProgramRun run;
        EXPECT_NONFATAL_FAILURE(
            run = runCommand({"/bin/sleep", "30"}, runMainQueue, 0.2), "/bin/sleep did not end within 0.2 s");
        EXPECT_EQ(run.status, -1);
        ASSERT_GT(run.pid, 0);
        // Reaped: no process, not even a zombie, is left under that number.
        EXPECT_EQ(::kill(run.pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

TEST(ProgramRunTests, ARunThatEndsGivesItsStatusAndWhatItSaid) {
    const auto run = runCommand({"/bin/sh", "-c", "echo said; echo wrong >&2; exit 3"}, false);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.output, "said\n");
    EXPECT_EQ(run.errors, "wrong\n");
}

} // namespace
