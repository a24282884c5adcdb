#pragma once

#include <memory>
#include <string>

class PXPushAndUpdateDeleage {
public:
    virtual ~PXPushAndUpdateDeleage() = default;
    virtual void openUrlWithPXWebViewController(const std::string& url) = 0;
};

/// Stand-in for the push-and-update notices until the settings subsystem exists: no notice is
/// ever due, a check is due once an hour (kit clock) and records its time. Tests set the
/// answers of the two first questions. Main queue only.
class PXPushAndUpdateController {
public:
    /// What saveCurrentInfo keeps for later.
    static constexpr int kSavedVersionUpdate = 1;
    static constexpr int kSavedPushInfo = 2;

    static PXPushAndUpdateController& shareController();

    void setDelegate(std::weak_ptr<PXPushAndUpdateDeleage> delegate) { m_delegate = std::move(delegate); }
    std::shared_ptr<PXPushAndUpdateDeleage> delegate() const { return m_delegate.lock(); }
    bool isExistSavedInfoNeedToShowThenShow();
    bool isNeedToCheck() const;
    void checkAll();
    bool isShowingPushInfo() const { return false; }
    void showLatestPushInfoWithAlertView() { ++m_shown; }
    bool canShowNewVersion() const { return true; }
    void showUpdateInfoWithAlert() { ++m_shown; }
    void saveCurrentInfo(int kind) { m_savedKind = kind; }

    // Test controls and readings.
    void setHasSavedInfo(bool saved) { m_hasSavedInfo = saved; }
    void resetForTesting();
    int checkCount() const { return m_checks; }
    int shownCount() const { return m_shown; }
    int savedKind() const { return m_savedKind; }

private:
    std::weak_ptr<PXPushAndUpdateDeleage> m_delegate;
    double m_lastCheck {-1};
    bool m_hasSavedInfo {false};
    int m_checks {0};
    int m_shown {0};
    int m_savedKind {0};
};
