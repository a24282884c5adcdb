#pragma once

#include <functional>

/// What the system says about the app's access to the photo album.
enum class PhotoAlbumAuthorization { NotDetermined, Restricted, Denied, Authorized };

/// The photo-album permission check of the camera-photo auto-save. The status comes from the
/// app setting "PhotoAlbumAccess" ("denied", "restricted"; anything else allows), or from a
/// source tests install. Main queue only.
class PXAuthoriedAccessAlbum {
public:
    static constexpr const char* kAccessSetting = "PhotoAlbumAccess";

    /// NO when the album is denied or restricted, after the alert when `showAlert` (its "确定"
    /// runs `confirm`); YES otherwise, without an alert.
    static bool isAuthoriedAccessAlbumWithAlertView(bool showAlert, std::function<void()> confirm);
    static PhotoAlbumAuthorization authorizationStatus();
    /// Replaces where the status comes from; an empty source restores the setting.
    static void setAuthorizationSource(std::function<PhotoAlbumAuthorization()> source);
};
