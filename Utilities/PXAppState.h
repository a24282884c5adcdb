#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class UIViewController;

/// How the app was entered this run.
enum class AppLoadType { Normal = 0, WeChat = 1, WalletApp = 2 };

/// A screen that may run for an activity campaign (the sticker camera): its activity id, or
/// nothing for an ordinary run.
class PXActivityScreen {
public:
    virtual ~PXActivityScreen() = default;
    virtual std::optional<std::string> activityId() const = 0;
};

/// The app's run state: how it was entered (not stored; Normal at every start) and questions
/// answered by looking at the screens on display. Screens are found by class name; each
/// screen class that may be asked for registers its name. The shared instance may be fetched
/// from any thread; the entry type is written and the screens searched on the main queue.
class PXAppState {
public:
    static std::shared_ptr<PXAppState> sharedAppState();
    PXAppState() = default;

    AppLoadType appLoadType() const { return m_appLoadType; }
    void setAppLoadType(AppLoadType type) { m_appLoadType = type; }

    /// 0 unless entered by the wallet app; then 2 while the album screen
    /// ("StickerAlbumController") is on display, else 1.
    int awReqType() const;
    /// Whether a sticker camera ("StickerCameraViewController") on display runs for an activity.
    static bool isActivityState();

    /// Registers a screen class by name with its kind test (the class or a subclass).
    static void registerViewControllerClass(
        std::string name, std::function<bool(const UIViewController&)> isKindOf);
    template <typename T> static void registerViewControllerClass(std::string name) {
        registerViewControllerClass(
            std::move(name), [](const UIViewController& screen) { return dynamic_cast<const T*>(&screen); });
    }
    /// For each window in order: each screen of a root navigation controller's stack from the
    /// bottom, else the root itself; the first of the named class. Presented screens are not
    /// searched; an unknown name gives nothing.
    static std::shared_ptr<UIViewController> findViewControllerForClassName(std::string_view name);

private:
    std::atomic<AppLoadType> m_appLoadType {AppLoadType::Normal};
};
