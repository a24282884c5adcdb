/*
 * Tests the location manager against a manual clock and the main run loop. A recording delegate
 * keeps every fix and counts failures. The fixture attaches it and drains the run loop before each
 * test, and TearDown clears the fixed coordinate so it cannot reach later tests. Fixes from the
 * fixed coordinate arrive only when the run loop runs, while injected fixes and failures are
 * checked as soon as they are injected.
 */
#include "kit/dispatch/Clock.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/media/CLLocationManager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps every reported fix in order and counts failures; the previous location passed in is
// ignored.
struct Recorder : CLLocationManagerDelegate {
    std::vector<CLLocation> fixes;
    int failures {0};
    void locationManagerDidUpdateToLocation(
        CLLocationManager&, const CLLocation& location, const std::optional<CLLocation>&) override {
        fixes.push_back(location);
    }
    void locationManagerDidFailWithError(CLLocationManager&, const Error&) override { ++failures; }
};

class CLLocationManagerTests : public ::testing::Test {
protected:
    void SetUp() override {
        m_manager->setDelegate(m_recorder);
        // Runs any work queued by creating the manager or setting its delegate, so each test
        // starts from an idle loop.
        RunLoop::main().runUntilIdle();
    }
    void TearDown() override { CLLocationManager::setFixedCoordinate(std::nullopt); }

    // Time stays fixed for the fixture's lifetime, which the timestamp check in the second test
    // relies on.
    ScopedManualClock m_clock;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    std::shared_ptr<CLLocationManager> m_manager = CLLocationManager::create();
};

} // namespace

TEST_F(CLLocationManagerTests, WithoutAFixedCoordinateNothingArrives) {
    m_manager->startUpdatingLocation();
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(m_recorder->fixes.empty());
    // Updating counts as on even when no fix has arrived.
    EXPECT_TRUE(m_manager->isUpdating());
}

TEST_F(CLLocationManagerTests, FixedCoordinateArrivesOnceUpdatingStartsAndNotAfterStop) {
    CLLocationManager::setFixedCoordinate(CLLocationCoordinate2D {39.9, 116.4});
    m_manager->startUpdatingLocation();
    EXPECT_TRUE(m_recorder->fixes.empty()); // not from inside the start call
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(m_recorder->fixes.size(), 1u);
    EXPECT_DOUBLE_EQ(m_recorder->fixes[0].coordinate.latitude, 39.9);
    // No time passes on the manual clock, so the fix is timestamped exactly now.
    EXPECT_DOUBLE_EQ(m_recorder->fixes[0].timeIntervalSinceNow(), 0);

    // Stopping again before the loop is drained means the restart delivers nothing, so the count
    // stays at one.
    m_manager->stopUpdatingLocation();
    m_manager->startUpdatingLocation();
    m_manager->stopUpdatingLocation();
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(m_recorder->fixes.size(), 1u);
}

TEST_F(CLLocationManagerTests, InjectedFixesAndFailuresReachTheDelegateOnlyWhileUpdating) {
    // Injections made before updating starts are dropped rather than saved: after the start below,
    // only the new fix arrives.
    m_manager->injectLocation({{1, 2}, 50, 0});
    m_manager->injectFailure(makeError("location", "denied"));
    EXPECT_TRUE(m_recorder->fixes.empty());
    EXPECT_EQ(m_recorder->failures, 0);

    m_manager->startUpdatingLocation();
    // Delivered at once, without running the loop, while updating is on.
    m_manager->injectLocation({{1, 2}, 50, -11});
    m_manager->injectFailure(makeError("location", "denied"));
    ASSERT_EQ(m_recorder->fixes.size(), 1u);
    EXPECT_EQ(m_recorder->fixes[0].horizontalAccuracy, 50);
    EXPECT_EQ(m_recorder->failures, 1);
}
