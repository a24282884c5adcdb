#pragma once

#include "kit/foundation/Value.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

/// The typed preferences of the app over the standard user defaults: one accessor pair per
/// preference, each with its default when the key is missing (a mistyped value reads through
/// the defaults' integer or boolean conversion). Every write synchronises at once. The shared
/// instance may be fetched from any thread; the values are used on the main queue.
class SettingManager {
public:
    static std::shared_ptr<SettingManager> sharedManager();
    SettingManager() = default;

    Value objectForKey(std::string_view key) const;
    void setObject(Value value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    int64_t headMaskLastIndex() const;
    void setHeadMaskLastIndex(int64_t index);
    bool autoSaveCameraPhoto() const;
    void setAutoSaveCameraPhoto(bool on);
    bool hasAddToWeChatAttachmentBar() const;
    void setHasAddToWeChatAttachmentBar(bool added);
    bool unlockWeChatAttachmentBarStickerPachet() const;
    void setUnlockWeChatAttachmentBarStickerPachet(bool unlocked);
    bool hasShowStickerViewCanPage() const;
    void setHasShowStickerViewCanPage(bool shown);
    /// "0.0.0" when missing or empty.
    std::string versionOfWelcomeHadShow() const;
    void setVersionOfWelcomeHadShow(std::string version);
    /// Whether today's "yyyyMMdd" (local time, the kit's clock) is the stored tap date.
    bool isTodayHaveClickEggs() const;
    /// true stores today's date; false does nothing.
    void setIsTodayHaveClickEggs(bool clicked);
    /// Shown while the key is missing or its version text is below "1.1.0".
    bool newTipOfComicFeature() const;
    /// false stores "1.1.0"; true does nothing.
    void setNewTipOfComicFeature(bool show);
    bool newTipOfStickerCameraButton() const;
    void setNewTipOfStickerCameraButton(bool show);
    /// Memory only: 0 in every run.
    int64_t comicEditTabBarMode() const { return m_comicEditTabBarMode; }
    void setComicEditTabBarMode(int64_t mode) { m_comicEditTabBarMode = mode; }

private:
    std::atomic<int64_t> m_comicEditTabBarMode {0};
};
