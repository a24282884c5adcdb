/*
 * ContentTest clears the Core Data stack around the sandbox's own setup and teardown, so each
 * content test starts and ends without stored objects. Its static helpers write and read files and
 * plists, and list a folder tree for comparison.
 */
#pragma once

// A fresh sandbox home and bundle for each content test, and small file helpers.

#include "kit/coredata/CoreDataStack.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/PropertyList.h"
#include "kit/foundation/Sandbox.h"
#include "tests/support/SandboxTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

class ContentTest : public SandboxTest {
protected:
    void SetUp() override {
        SandboxTest::SetUp();
        CoreDataStack::cleanUp();
    }
    void TearDown() override {
        CoreDataStack::cleanUp();
        SandboxTest::TearDown();
    }

    static void writeFile(const std::filesystem::path& path, const std::string& bytes) {
        // Parent folders are created first. Bytes are written unchanged in binary mode.
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::filesystem::path& path) {
        // Returns the whole file, or an empty string when it cannot be opened.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writePlist(const std::filesystem::path& path, const Value& value) {
        std::filesystem::create_directories(path.parent_path());
        // The ASSERT returns only from this helper, so a caller's steps after it still run.
        ASSERT_TRUE(PropertyList::writeFile(path, value));
    }
    /// Every path under root, relative; symbolic links are not followed.
    static std::set<std::string> treeOf(const std::filesystem::path& root) {
        std::set<std::string> paths;
        // Folders and files both appear, as paths relative to root. The iterator throws when root
        // does not exist.
        for (auto it = std::filesystem::recursive_directory_iterator(root);
             it != std::filesystem::recursive_directory_iterator(); ++it)
            paths.insert(std::filesystem::relative(it->path(), root).string());
        return paths;
    }
};
