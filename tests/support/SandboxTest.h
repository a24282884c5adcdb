#pragma once

#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

/// A fresh sandbox home and an empty bundle folder for each test, with the user defaults reset
/// before and after; a test fails when it leaves work for the main queue behind. Suites that
/// keep more process-wide state (stores, settings, a fixture server) derive from it and set
/// that up around these steps.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "bundle");
        Sandbox::setHome(m_dir / "home");
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath(m_dir / "bundle");
    }
    void TearDown() override {
        expectNothingLeftBehind();
        NSUserDefaults::resetStandardUserDefaults();
        NSBundle::setMainBundlePath({});
    }

    std::filesystem::path home() const { return m_dir / "home"; }
    std::filesystem::path bundle() const { return m_dir / "bundle"; }
    std::filesystem::path scratch() const { return m_dir.path(); }

    TempDir m_dir;
};
