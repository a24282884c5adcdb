#pragma once

#include "content/MateriaContainer.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

class PXMateriaManager;
class UIButton;
class UIImageView;
class UILabel;

/// The popup the shop shows for a tapped packet: its poster (from the image cache, else
/// fetched under a small loading animation) and the one control that fits the packet now:
/// downloaded, needs a newer app, downloading (cancel) or download ("继续下载" after a failed
/// try). Confirming hands the popup to `callback`, which starts the download. The state is
/// derived again on every layout pass and moved by the manager's finished and cancelled
/// notifications for this packet. Main queue only.
class StickerPacketDownloadPopupView : public UIView {
public:
    using Callback = std::function<void(StickerPacketDownloadPopupView& popup)>;
    static constexpr CGSize kSize {280, 372};
    /// The presenter's mask: black.
    static constexpr unsigned kMaskType = 3;
    static constexpr double kPosterFadeDuration = 0.3;
    static constexpr double kLoadingCycle = 0.4;
    static constexpr const char* kTitleFormatSuffix = "主题包";
    static constexpr const char* kDownloadTitle = "立即下载";
    static constexpr const char* kContinueTitle = "继续下载";
    static constexpr const char* kCancelledStatus = "下载已取消";

    explicit StickerPacketDownloadPopupView(CGRect frame = CGRect {{0, 0}, kSize});
    ~StickerPacketDownloadPopupView() override;
    /// Builds the panel and starts observing (the shared manager unless one is given).
    static std::shared_ptr<StickerPacketDownloadPopupView> create(
        std::shared_ptr<PXMateriaManager> manager = nullptr);

    const MateriaContainer& materia() const { return m_materia; }
    void setMateria(MateriaContainer materia);
    void setCallback(Callback callback) { m_callback = std::move(callback); }

    void layoutSubviews() override;

    void actionClose();
    void actionDownload();
    void actionCancel();
    void actionUpdateApp();
    void materiaDownloadComplete(const NSNotification& notification);
    void materiaDownloadCancel(const NSNotification& notification);

    const std::shared_ptr<UIView>& popupView() const { return m_popupView; }
    const std::shared_ptr<UIImageView>& stickerPosterImageView() const { return m_stickerPosterImageView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIView>& loadingView() const { return m_loadingView; }
    const std::shared_ptr<UIImageView>& loadingImageView() const { return m_loadingImageView; }
    const std::shared_ptr<UIImageView>& notnetworkImageView() const { return m_notnetworkImageView; }
    const std::shared_ptr<UIButton>& downloadButton() const { return m_downloadButton; }
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    const std::shared_ptr<UIButton>& downloadedButton() const { return m_downloadedButton; }
    const std::shared_ptr<UIView>& updateAppView() const { return m_updateAppView; }
    /// The store link the update control opens; empty while the settings name no store.
    static std::string appStoreURL();

private:
    void awakeFromNib();
    void buildPanel();
    void buildControls();
    void showPoster();
    void posterArrived(const std::string& url, bool success);
    void stopLoadingAnimation();
    void showState();
    void showDownloadButton(const char* title);

    MateriaContainer m_materia;
    Callback m_callback;
    std::shared_ptr<PXMateriaManager> m_materiaManager;
    std::shared_ptr<UIView> m_popupView;
    std::shared_ptr<UIImageView> m_stickerPosterImageView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIView> m_loadingView;
    std::shared_ptr<UIImageView> m_loadingImageView;
    std::shared_ptr<UIImageView> m_notnetworkImageView;
    std::shared_ptr<UIButton> m_downloadButton;
    std::shared_ptr<UIButton> m_cancelButton;
    std::shared_ptr<UIButton> m_downloadedButton;
    std::shared_ptr<UIView> m_updateAppView;
    std::shared_ptr<UIButton> m_closeButton;
    /// The poster URL already asked for: layout passes do not fetch it again.
    std::string m_posterRequested;
};
