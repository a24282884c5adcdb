#pragma once

// A fresh sandbox home and bundle for each sharing test, the main queue run until a condition
// holds, and the fixture server.

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "kit/sdk/AppSettings.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

class SharingTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "bundle");
        Sandbox::setHome(m_dir / "home");
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(m_dir / "bundle");
        AppSettings::reload();
        ASSERT_TRUE(m_server.start());
    }
    void TearDown() override {
        m_server.stop();
        RunLoop::main().runUntilIdle();
        AppSettings::reload();
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath({});
    }

    std::filesystem::path home() const { return m_dir / "home"; }
    std::filesystem::path bundle() const { return m_dir / "bundle"; }

    FixtureServer m_server;

private:
    TempDir m_dir;
};
