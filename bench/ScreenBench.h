#pragma once

// What the benches of whole screens share: the clocks they measure by, and a fresh sandbox for
// a screen drawn as on the tall phone.

#include "kit/coredata/CoreDataStack.h"
#include "kit/foundation/NSBundle.h"
#include "kit/foundation/NSUserDefaults.h"
#include "kit/foundation/Sandbox.h"
#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIScreen.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>

namespace bench {

inline double processSeconds() {
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/// An empty home named `name` in the temporary folder, with its folders, fresh defaults and
/// store, the bundle, a 568-point screen and a fresh application.
inline void freshScreenSandbox(const std::string& name) {
    const auto home = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    Sandbox::setHome(home);
    Sandbox::createFolders();
    NSUserDefaults::resetStandardUserDefaults();
    CoreDataStack::cleanUp();
    NSBundle::setMainBundlePath(ZEPA_BUNDLE_DIR);
    UIScreen::setMainScreenHeight(568);
    UIImage::setPrefersTallScreenVariants(true);
    UIApplication::sharedApplication().resetForTesting();
}

} // namespace bench
