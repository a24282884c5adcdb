/*
 * Gives one shared app-state object and finds live screens by a registered class name.
 * Registration stores a kind test under a name; lookup walks each window's root and goes one level
 * into navigation stacks. awReqType and isActivityState use that lookup with two fixed screen
 * names, so those names find nothing until they are registered.
 */
#include "Utilities/PXAppState.h"

#include "kit/uikit/UIApplication.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIWindow.h"

#include <map>
#include <mutex>

namespace {

constexpr const char* kAlbumScreen = "StickerAlbumController";
constexpr const char* kCameraScreen = "StickerCameraViewController";

std::mutex s_classesMutex;
// std::less<> lets find take a string_view without building a string.
std::map<std::string, std::function<bool(const UIViewController&)>, std::less<>> s_classes;

} // namespace

std::shared_ptr<PXAppState> PXAppState::sharedAppState() {
    static std::once_flag s_once;
    static std::shared_ptr<PXAppState> s_shared;
    // call_once creates the object once even when the first calls race.
    std::call_once(s_once, [] { s_shared = std::make_shared<PXAppState>(); });
    return s_shared;
}

void PXAppState::registerViewControllerClass(
    std::string name, std::function<bool(const UIViewController&)> isKindOf) {
    std::lock_guard lock(s_classesMutex);
    s_classes[std::move(name)] = std::move(isKindOf);
}

std::shared_ptr<UIViewController> PXAppState::findViewControllerForClassName(std::string_view name) {
    std::function<bool(const UIViewController&)> isKindOf;
    {
        std::lock_guard lock(s_classesMutex);
        auto found = s_classes.find(name);
        if (found == s_classes.end()) return nullptr;
        // The test is copied out so that the lock is released before the windows are walked and
        // the test runs unlocked.
        isKindOf = found->second;
    }
    for (const auto& window : UIApplication::sharedApplication().windows()) {
        auto root = window->rootViewController();
        if (!root) continue;
        // For a navigation root only its stacked screens are tested, never the controller itself;
        // other roots are tested directly. Child and presented screens are not searched.
        if (auto navigation = std::dynamic_pointer_cast<UINavigationController>(root)) {
            for (const auto& screen : navigation->viewControllers())
                if (screen && isKindOf(*screen)) return screen;
            continue;
        }
        if (isKindOf(*root)) return root;
    }
    return nullptr;
}

int PXAppState::awReqType() const {
    if (appLoadType() != AppLoadType::WalletApp) return 0;
    // Gives 0 outside WalletApp, and otherwise 2 when an album screen is found, else 1.
    return findViewControllerForClassName(kAlbumScreen) ? 2 : 1;
}

bool PXAppState::isActivityState() {
    auto camera = findViewControllerForClassName(kCameraScreen);
    // True only when the camera screen found is a PXActivityScreen that holds an activity id.
    auto* activity = dynamic_cast<const PXActivityScreen*>(camera.get());
    return activity && activity->activityId().has_value();
}
