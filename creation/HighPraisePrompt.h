#pragma once

#include <memory>
#include <string>

class PXHighPraiseRequest;

/// The rating prompt the share popups may show after a successful share: at most once per app
/// version ("HighPraiseTag" holds the version it was last shown for), and on the App Store
/// channel only while the rating-prompt switch says so. The switch's last answer is a flag of
/// each popup class, passed in; each prompt owns its own switch request and cancels it when it
/// goes. Main queue only.
class HighPraisePrompt {
public:
    static constexpr const char* kTagKey = "HighPraiseTag";
    static constexpr const char* kAppStoreChannel = "8888";
    static constexpr const char* kClickCancel = "2220110302";
    static constexpr const char* kClickRate = "2220110301";
    static constexpr const char* kTitleKey = "GUI_TEXT_SHARE_HIGHPRAISE_TITLE";
    static constexpr const char* kMessageKey = "GUI_TEXT_SHARE_HIGHPRAISE_MESSAGE";
    static constexpr const char* kCancelKey = "GUI_TEXT_SHARE_HIGHPRAISE_CANCEL";
    static constexpr const char* kRateKey = "GUI_TEXT_SHARE_HIGHPRAISE_OK";

    /// flag: the switch's last answer, shared by every prompt of one popup class.
    explicit HighPraisePrompt(bool& flag);
    ~HighPraisePrompt();
    HighPraisePrompt(const HighPraisePrompt&) = delete;
    HighPraisePrompt& operator=(const HighPraisePrompt&) = delete;

    /// Whether the prompt may show now. A version above the stored tag (compared number by
    /// number, so 1.2.10 is above 1.2.9) decides on the App Store channel by the switch's last
    /// answer, asking it again meanwhile; on other channels at once.
    bool checkHighPraiseTag();
    /// Shows the prompt when the check allows it and stores the version; true when shown.
    bool showHighPraiseWindow();
    void cancelRequest();

    /// The bundle's "Channel" list "ChannelID"; "8888" when missing.
    static std::string channelId();
    /// The app's store page, or empty without a usable store host and app id.
    static std::string storeURL();

private:
    bool& m_flag;
    std::shared_ptr<PXHighPraiseRequest> m_request;
};
