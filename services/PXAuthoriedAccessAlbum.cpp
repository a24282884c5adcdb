/*
 * Decides whether the photo album may be used. The status comes from an installed source, or else
 * from the app setting. The check turns Denied or Restricted into false, optionally after an alert
 * whose single button runs the caller's callback.
 */
#include "services/PXAuthoriedAccessAlbum.h"

#include "kit/sdk/AppSettings.h"
#include "ui/PXActionButton.h"
#include "ui/ZEPAAlertView.h"

namespace {

std::function<PhotoAlbumAuthorization()>& source() {
    static std::function<PhotoAlbumAuthorization()> hook;
    return hook;
}

} // namespace

PhotoAlbumAuthorization PXAuthoriedAccessAlbum::authorizationStatus() {
    // When a source is set it answers outright, and the setting is not read.
    if (source()) return source()();
    const std::string access = AppSettings::stringForKey(kAccessSetting);
    if (access == "denied") return PhotoAlbumAuthorization::Denied;
    if (access == "restricted") return PhotoAlbumAuthorization::Restricted;
    // Any other value counts as authorized, so the setting alone never yields NotDetermined.
    return PhotoAlbumAuthorization::Authorized;
}

void PXAuthoriedAccessAlbum::setAuthorizationSource(std::function<PhotoAlbumAuthorization()> hook) {
    source() = std::move(hook);
}

bool PXAuthoriedAccessAlbum::isAuthoriedAccessAlbumWithAlertView(
    bool showAlert, std::function<void()> confirm) {
    const auto status = authorizationStatus();
    // NotDetermined passes just as Authorized does, and no alert is shown.
    if (status != PhotoAlbumAuthorization::Denied && status != PhotoAlbumAuthorization::Restricted)
        return true;
    if (showAlert) {
        const char* message = status == PhotoAlbumAuthorization::Denied
            ? "请在“系统设置--隐私--照片”中开启泽帕的相册权限"
            : "请检查系统设置，是否开启了“访问限制”功能，并解除限制";
        auto button = PXActionButton::buttonWithTitle("确定");
        // The callback is moved into the action, and an empty one is skipped on tap.
        button->setAction([confirm = std::move(confirm)] {
            if (confirm) confirm();
        });
        PXAlertView::initWithTitleMessageCancelButtonItemOtherButtonItems<ZEPAAlertView>(
            std::string("无法保存到系统相册"), std::string(message), button)
            ->show();
    }
    return false;
}
