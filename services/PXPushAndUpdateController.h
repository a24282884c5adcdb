#pragma once

#include "kit/foundation/Value.h"
#include "services/PXPushAlertView.h"
#include "services/PXPushAndUpdateRequest.h"
#include "ui/PXAlertView.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// Opens the in-app page of a notice's link; the home screen.
class PXPushAndUpdateDeleage {
public:
    virtual ~PXPushAndUpdateDeleage() = default;
    virtual void openUrlWithPXWebViewController(const std::string& url) = 0;
};

/// The one controller of in-app push messages and version-update notices. It fetches the push
/// server's document at most once per check period, picks the first push message aimed at this
/// install that the user has not answered, decides whether a newer version is announced, tells
/// the home screen by notification, shows the notices in their alerts and acts on their
/// buttons, and hands the document's default post topics to the share clients. Kept notices
/// survive restarts in files of their own under the caches; answered ids and the last check in
/// the user defaults. Main queue only.
class PXPushAndUpdateController : public PXPushAndUpdateRequestDeleage,
                                  public PXAlertViewDelegate,
                                  public std::enable_shared_from_this<PXPushAndUpdateController> {
public:
    /// What saveCurrentInfo keeps for later.
    static constexpr int kSavedVersionUpdate = 1;
    static constexpr int kSavedPushInfo = 2;
    static constexpr size_t kMaxAnsweredIds = 50;
    /// A kept notice's JSON may take this much; a larger one is not kept.
    static constexpr uint64_t kMaxSavedNoticeBytes = 256 * 1024;
    static constexpr double kCheckPeriodHours = 1.0;

    static constexpr const char* kPushInfoShowNotification = "PXInternalPushInfo_ShowNotification";
    static constexpr const char* kVersionUpdateShowNotification = "PXVersionUpdate_ShowNotification";
    static constexpr const char* kCheckNewVersionNotification = "PXVersion_CheckNewVersionNotification";
    static constexpr const char* kCheckFinishedNotification = "PXVersionUpdate_CheckFinishedNotification";

    static constexpr const char* kAnsweredIdsKey = "PX_Internal_PushInfoID_Array";
    /// Names of the kept notices' files under the caches (and their keys among the
    /// preferences of earlier versions).
    static constexpr const char* kSavedPushKey = "PXPushInfo_NeedTo_Show";
    static constexpr const char* kSavedUpdateKey = "PXUpdateInfo_NeedTo_Show";
    static constexpr const char* kUpdateVersionKey = "UpdateVersion";
    static constexpr const char* kLastCheckKey = "lastTimer_home_showUpdateInfo";
    static constexpr const char* kOldLastCheckKey = "PXVersionHomeLastChecked";
    static constexpr const char* kNoUpdateServerText = "没有设置更新服务器。";

    static PXPushAndUpdateController& shareController();

    void setDelegate(std::weak_ptr<PXPushAndUpdateDeleage> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PXPushAndUpdateDeleage> delegate() const { return m_delegate.lock(); }

    bool isNeedToCheck();
    void checkAll();
    void checkVersionUpdate();
    bool isExistSavedInfoNeedToShowThenShow();
    void saveCurrentInfo(int kind);
    void showLatestPushInfoWithAlertView();
    void showUpdateInfoWithAlert();
    bool canShowNewVersion();
    bool isShowingPushInfo() const { return m_isShowingPushInfo; }
    /// This machine's device name ("iPhone 5" for "iPhone5,1"; unknown models unchanged).
    static std::string currentDeviceType();
    void recordPushInfoID(int64_t pushId);

    /// Whether the message is aimed at this install and not answered yet.
    bool judgeNeedToShow(const Value& pushInfo) const;
    void showPushInfo(const Value& pushInfo);
    void showVersionUpdateInfo(const Value& updateInfo);

    // PXPushAndUpdateRequestDeleage
    void checkAllFinished(const Value& document) override;
    void checkAllFailed(const Value& userInfo) override;
    void checkVersionUpateFinished(const Value& document) override;
    void checkVersionUpateFailed(const Value& userInfo) override;
    // PXAlertViewDelegate
    void pxAlertViewClickedButtonAtIndex(PXAlertView& alertView, int buttonIndex) override;

    std::optional<double> lastCheckDate();
    void setLastCheckDate(double secondsSince1970);
    const Value& currentSingleInfoDic() const { return m_currentSingleInfoDic; }
    const std::vector<std::string>& showedPushInfoIDArray() const { return m_showedPushInfoIDArray; }
    int alertType() const { return static_cast<int>(m_alertType); }
    const std::optional<std::string>& jumpUrl() const { return m_jumpUrl; }
    int openUrlMode() const { return m_openUrlMode; }
    /// The alert this controller has on screen, if any.
    std::shared_ptr<PXPushAlertView> alertOnScreen() const { return m_alert.lock(); }

    /// Forgets everything held in memory and reads the defaults again (between tests).
    static void resetForTesting();
    /// The notice kept for later under kSavedPushKey or kSavedUpdateKey; null when none.
    static Value savedNotice(const char* key);

private:
    PXPushAndUpdateController();
    static std::filesystem::path savedNoticePath(const char* key);
    bool isExistNewPushInfoNeedToShowInPushInfoArray();
    /// The notice's "version" when it names a version above the app's, with a link.
    static bool isNewerVersion(const Value& updateInfo);
    static bool hasLink(const Value& updateInfo);
    bool canShowVersion(const std::string& version);
    void saveShareDefaultTopic(const Value& shareData) const;
    void showAlert(std::shared_ptr<PXPushAlertView> alert);
    void pushMessageButton(const PXPushAlertView& alert, int buttonIndex);
    void updateNoticeButton(const PXPushAlertView& alert, int buttonIndex);
    void openLink(std::string url, int mode) const;

    std::weak_ptr<PXPushAndUpdateDeleage> m_delegate;
    std::shared_ptr<PXPushAndUpdateRequest> m_request;
    std::shared_ptr<PXPushAndUpdateRequest> m_versionUpdateRequest;
    Value m_pushInfoArray {Value::array()};
    std::vector<std::string> m_showedPushInfoIDArray;
    Value m_currentSingleInfoDic;
    std::optional<std::string> m_jumpUrl;
    int m_openUrlMode {0};
    PushNoticeKind m_alertType {PushNoticeKind::None};
    bool m_isShowingPushInfo {false};
    std::weak_ptr<PXPushAlertView> m_alert;
};
