#pragma once

#include <functional>
#include <string>

/// The reachability test callers run before any network action, with the standard offline
/// alert. Class operations only. Main queue only (the alert is shown there).
class Net_Interface {
public:
    /// Shows the offline alert: (title, message, button).
    using OfflineAlertPresenter = std::function<void(
        const std::string& title, const std::string& message, const std::string& button)>;

    /// YES when the machine has a working default route.
    static bool connectedToNetwork();
    /// connectedToNetwork(), never with an alert.
    static bool isNetworkCanUse();
    /// connectedToNetwork(); when offline and `showAlert`, shows the offline alert first.
    static bool isNetworkCanUse(bool showAlert);
    static bool isNetworkWIFI();
    static bool isNetworkWWAN();

    /// The program installs its styled alert here at start-up; without one the text is logged.
    static void setOfflineAlertPresenter(OfflineAlertPresenter presenter);

    static constexpr const char* kOfflineTitleKey = "GUI_TEXT_TIP_TITLE";
    static constexpr const char* kOfflineMessageKey = "GUI_TEXT_SHARE_TO_SINA_NOT_OPEN_NETWORK";
    static constexpr const char* kOfflineButtonKey = "GUI_TEXT_OK";
};
