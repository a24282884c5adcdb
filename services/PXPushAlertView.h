#pragma once

#include "kit/foundation/Value.h"
#include "ui/ZEPAAlertView.h"

#include <optional>
#include <string>

/// What a push-and-update alert shows; its buttons act by it.
enum class PushNoticeKind {
    None = 0,
    /// An update notice announced after a periodic check, or shown from the kept one.
    PeriodicUpdate = 1,
    PushMessage = 2,
    /// An update notice of the manual check.
    ManualUpdate = 3,
    /// "暂无新版": its button only closes it.
    NoNewVersion = 4,
};

/// The app's alert with a centred subtitle line under the title and, on request, the two
/// button looks swapped. It carries the notice it shows, so its buttons act on that notice
/// whatever the controller deals with later. Main queue only.
class PXPushAlertView : public ZEPAAlertView {
public:
    static constexpr int kSubtitleTag = 9999;
    static constexpr double kSubtitleOffset = 25;

    /// The alert with the title, the subtitle, the message and one or two buttons.
    static std::shared_ptr<PXPushAlertView> initWithMainTitle(std::optional<std::string> title,
        std::optional<std::string> subTitle, std::optional<std::string> message,
        std::weak_ptr<PXAlertViewDelegate> delegate, std::string cancelButtonTitle,
        std::optional<std::string> otherButtonTitle = std::nullopt);

    const std::optional<std::string>& subTitle() const { return m_subTitle; }
    void setSubTitle(std::optional<std::string> subTitle) { m_subTitle = std::move(subTitle); }
    bool needChangeButtonStyle() const { return m_needChangeButtonStyle; }
    void setNeedChangeButtonStyle(bool change) { m_needChangeButtonStyle = change; }
    PushNoticeKind noticeKind() const { return m_noticeKind; }
    const Value& notice() const { return m_notice; }
    void setNotice(PushNoticeKind kind, Value notice) {
        m_noticeKind = kind;
        m_notice = std::move(notice);
    }

    void layoutSubviews() override;

protected:
    double addedPanelHeight() const override;

private:
    double subtitleLineHeight() const;
    void addSubtitleLine();
    void swapButtonLooks();

    std::optional<std::string> m_subTitle;
    bool m_needChangeButtonStyle {false};
    PushNoticeKind m_noticeKind {PushNoticeKind::None};
    Value m_notice;
};
