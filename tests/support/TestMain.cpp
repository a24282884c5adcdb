// The main of every test program: GoogleTest's, plus the check that each test leaves nothing
// behind for the next one. Installed here, once, so that no fixture can forget it.

#include "tests/support/QuietMainQueue.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new NothingLeftBehind);
    return RUN_ALL_TESTS();
}
