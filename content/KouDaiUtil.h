#pragma once

#include <string>

/// The partner shopping app: its URL scheme, App Store id and link (settings), and the click
/// report sent to the partner's server with enciphered device information. Class operations
/// only; main queue (the report completes there and is ignored).
class KouDaiUtil {
public:
    KouDaiUtil() = delete;

    static constexpr const char* kAppScheme = "ishopping2";
    /// App settings: the partner's App Store id and link, and the 8-character cipher key of
    /// the device information.
    static constexpr const char* kAppIdSetting = "KouDaiAppId";
    static constexpr const char* kStoreUrlSetting = "KouDaiStoreURL";
    static constexpr const char* kDeviceInfoKeySetting = "AdDeviceInfoKey";
    /// User-defaults key of the partner host.
    static constexpr const char* kHostKey = "KouDaiServerBaseURL";
    static constexpr const char* kReportPath = "ad/pexilo_ios_app_click.php";

    static std::string appid();
    static std::string appscheme() { return kAppScheme; }
    static std::string itunesurl();
    static bool isInstalled();

    /// "m=<id>&i=<id>" enciphered under the key setting; empty when the key is not 8 characters.
    static std::string adDeviceInfo();
    /// The word a reporting app type is sent as ("vobelo", "sabiro", "lumira", else "app").
    static std::string appWordForType(int appType);
    /// The report's URL; empty without a partner host or a cipher key.
    static std::string reportUrl(int appType, int position);
    static void sendUserInfoForApp(int appType, int position);
};
