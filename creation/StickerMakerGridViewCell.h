#pragma once

#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UICollectionViewCell.h"

#include <memory>
#include <string>

class Sticker;
class StickerMakerManager;
class UIActivityIndicatorView;
class UIImageView;
class UILabel;

/// One sticker of the manager in a sticker grid: a spinner until it is made, then its frames
/// as a looping animation (or, when its making failed, a note that says so), and the
/// share-lock badge. While it shows a sticker not yet made it
/// asks the manager to make that one first, and it listens for stickers being finished until it
/// goes away. The frames are read on a high-priority global queue; everything else runs on the
/// main queue.
class StickerMakerGridViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StickerMakerGridViewCell";
    static constexpr const char* kWeChatLockImage = "img_wechat_shareLock.png";
    static constexpr const char* kWeiboLockImage = "img_weibo_shareLock.png";
    static constexpr const char* kFailedText = "制作失败";

    /// Use create(), which also builds the subviews and starts listening.
    explicit StickerMakerGridViewCell(CGRect frame = CGRectMake(0, 0, 135, 135));
    ~StickerMakerGridViewCell() override;
    static std::shared_ptr<StickerMakerGridViewCell> create();

    std::shared_ptr<StickerMakerManager> stickerMakerManager() const { return m_stickerMakerManager.lock(); }
    void setStickerMakerManager(std::weak_ptr<StickerMakerManager> manager) {
        m_stickerMakerManager = std::move(manager);
    }
    const std::shared_ptr<Sticker>& sticker() const { return m_sticker; }
    /// Shows the sticker: at once when it is made, else after asking the manager for it first.
    void setSticker(std::shared_ptr<Sticker> sticker);
    void updateStickerImageView();
    /// The badge of a share type: Moments and Sina Weibo have one, any other none.
    void setShareLock(int shareType);
    /// The badge image name of a share type, or empty.
    static std::string shareLockImageName(int shareType);

    void setSelected(bool selected) override;
    void setHighlighted(bool) override { }
    void layoutSubviews() override;

    const std::shared_ptr<UIImageView>& stickerImageView() const { return m_stickerImageView; }
    const std::shared_ptr<UIActivityIndicatorView>& activityIndicatorView() const {
        return m_activityIndicatorView;
    }
    const std::shared_ptr<UIImageView>& lockImageView() const { return m_lockImageView; }
    const std::shared_ptr<UILabel>& failedLabel() const { return m_failedLabel; }

private:
    std::shared_ptr<StickerMakerGridViewCell> self();
    void loadSubviews();
    void stickerMakeFinish(const void* sticker);
    void showFailed(bool failed);

    std::weak_ptr<StickerMakerManager> m_stickerMakerManager;
    std::shared_ptr<Sticker> m_sticker;
    std::shared_ptr<UIImageView> m_stickerImageView;
    std::shared_ptr<UIActivityIndicatorView> m_activityIndicatorView;
    std::shared_ptr<UIImageView> m_lockImageView;
    std::shared_ptr<UILabel> m_failedLabel;
    NSNotificationCenter::ObserverId m_finishObserver {0};
};
