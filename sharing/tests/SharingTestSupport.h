#pragma once

// A fresh sandbox home and bundle for each sharing test, the main queue run until a condition
// holds, and the fixture server with the social networks on it, every account client pointed
// at them.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AppSettings.h"
#include "sharing/tests/SocialNetworkSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/SandboxTest.h"

#include <gtest/gtest.h>

#include <filesystem>

class SharingTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        AppSettings::reload();
        ASSERT_TRUE(m_server.start());
        pointAccountClientsAt(m_networks);
    }
    void TearDown() override {
        m_networks.releaseHeld();
        m_server.stop();
        settleWorkers(); // requests the stop ended answer in this test
        AppSettings::reload();
        SandboxTest::TearDown();
    }

    FixtureServer m_server;
    SocialNetworkFixture m_networks {m_server};
};
