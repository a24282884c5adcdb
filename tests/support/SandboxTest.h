#pragma once

#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/QuietMainQueue.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

/// A fresh sandbox home and a bundle folder, empty but for the face models, for each test, with
/// the user defaults reset before and after; a test fails when it leaves work for the main queue
/// behind. Suites that keep more process-wide state (stores, settings, a fixture server) derive
/// from it and set that up around these steps.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "bundle");
        // The face models in their built forms: without them the first face found in a process
        // reads the model file itself, a second in a test that is not about the models.
        for (const char* model : {"shape_predictor_68.zsm", "frontal_face_detector.zfd"}) {
            std::error_code ignored; // a tree without the bundle reads the model file instead
            std::filesystem::create_symlink(testBundleDir() / model, m_dir / "bundle" / model, ignored);
        }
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
