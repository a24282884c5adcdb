/*
 * Shows one sticker in a grid cell and keeps it current as the manager finishes making it.
 * create() builds the subviews and registers for the manager's finish notification with a weak
 * capture, so the notification center never keeps the cell alive. setSticker either shows a
 * finished sticker at once or clears the views and asks the manager, held weakly, to move the
 * sticker forward in its worker list. When a finish notification names the same sticker object,
 * updateStickerImageView shows frame 0 as a still, reads all frames on a high-priority global
 * queue and starts the loop back on the main queue.
 */
#include "creation/StickerMakerGridViewCell.h"

#include "content/Sticker.h"
#include "creation/StickerMakerManager.h"
#include "creation/StickerScreenColors.h"
#include "kit/dispatch/DispatchQueue.h"
#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

namespace {

// Side of the square lock badge, which layoutSubviews pins to the bottom-right corner.
constexpr double kLockBadgeSize = 36;
constexpr double kCornerRadius = 12;
constexpr double kFailedFontSize = 13;
// Frame durations are in hundredths of a second.
constexpr double kDurationUnit = 100;

} // namespace

// Builds no subviews. create() calls loadSubviews, and every other method relies on the views it
// makes being non-null.
StickerMakerGridViewCell::StickerMakerGridViewCell(CGRect frame)
    : UICollectionViewCell(frame) {
    setReuseIdentifier(kReuseIdentifier);
}

// The order of addSubview sets the stacking: the sticker image at the bottom, then the spinner,
// the badge and the failure label on top. The spinner starts at once, so a fresh cell shows that
// it is waiting.
void StickerMakerGridViewCell::loadSubviews() {
    auto content = contentView();
    content->setBackgroundColor(StickerScreenColors::color(StickerScreenColors::kWhite));
    content->layer()->setCornerRadius(kCornerRadius);
    // Clipping is what lets the rounded corners cut the sticker image.
    content->setClipsToBounds(true);
    m_stickerImageView = UIImageView::create(content->bounds());
    m_stickerImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    content->addSubview(m_stickerImageView);
    m_activityIndicatorView = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    content->addSubview(m_activityIndicatorView);
    // Only the badge's size matters here; layoutSubviews moves it into the corner.
    m_lockImageView = UIImageView::create(CGRectMake(0, 0, kLockBadgeSize, kLockBadgeSize));
    content->addSubview(m_lockImageView);
    m_failedLabel = UILabel::create(content->bounds());
    m_failedLabel->setText(kFailedText);
    m_failedLabel->setTextAlignment(UITextAlignment::Center);
    m_failedLabel->setFont(UIFont::systemFontOfSize(kFailedFontSize));
    m_failedLabel->setTextColor(StickerScreenColors::color(StickerScreenColors::kError));
    // Stays hidden until showFailed(true).
    m_failedLabel->setHidden(true);
    content->addSubview(m_failedLabel);
    m_activityIndicatorView->startAnimating();
}

// An observer id of 0, the field's default, means nothing was registered, so a cell built without
// create() skips the removal.
StickerMakerGridViewCell::~StickerMakerGridViewCell() {
    // Before anything of the cell goes: a worker's announcement must not reach it.
    if (m_finishObserver) NSNotificationCenter::defaultCenter().removeObserver(m_finishObserver);
}

std::shared_ptr<StickerMakerGridViewCell> StickerMakerGridViewCell::create() {
    auto cell = std::make_shared<StickerMakerGridViewCell>();
    cell->loadSubviews();
    // Announcements are made on the main queue.
    std::weak_ptr<StickerMakerGridViewCell> weak = cell;
    // The block captures only a weak pointer, because a strong one held by the notification center
    // would keep the cell alive, and its destructor, which removes the observer, would never run.
    // The notification's object is the raw sticker pointer posted by the manager.
    cell->m_finishObserver = NSNotificationCenter::defaultCenter().addObserver(cell.get(),
        StickerMakerManager::StickerMakeFinishNotification, nullptr,
        [weak](const NSNotification& notification) {
            // The lock fails once the cell's last owner is gone, so a late notification does
            // nothing.
            if (auto cell = weak.lock()) cell->stickerMakeFinish(notification.object);
        });
    return cell;
}

// shared_from_this needs the cell to be owned by a shared_ptr, which create() arranges.
std::shared_ptr<StickerMakerGridViewCell> StickerMakerGridViewCell::self() {
    return std::static_pointer_cast<StickerMakerGridViewCell>(shared_from_this());
}

// For the default 135 × 135 frame, the badge lands at (99, 99) with size 36 × 36, and the spinner
// is centred at (67.5, 67.5).
void StickerMakerGridViewCell::layoutSubviews() {
    UICollectionViewCell::layoutSubviews();
    CGRect bounds = contentView()->bounds();
    m_stickerImageView->setFrame(bounds);
    m_failedLabel->setFrame(bounds);
    m_activityIndicatorView->setCenter(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    m_lockImageView->setFrame(CGRectMake(bounds.size.width - kLockBadgeSize,
        bounds.size.height - kLockBadgeSize, kLockBadgeSize, kLockBadgeSize));
}

// A null sticker clears m_sticker but leaves the views as they were. An unfinished sticker gets
// the spinner and an empty image, so a reused cell does not keep showing its previous sticker.
void StickerMakerGridViewCell::setSticker(std::shared_ptr<Sticker> sticker) {
    m_sticker = std::move(sticker);
    if (!m_sticker) return;
    // Hides a failure note left by the previous sticker.
    showFailed(false);
    if (m_sticker->isStickerMakeFinish()) {
        updateStickerImageView();
        return;
    }
    m_activityIndicatorView->startAnimating();
    m_stickerImageView->stopAnimating();
    m_stickerImageView->setAnimationImages({});
    m_stickerImageView->setImage(nullptr);
    // Does nothing once the manager is gone. The manager itself ignores stickers that are already
    // finished or being made.
    if (auto manager = m_stickerMakerManager.lock()) manager->setStickerMakeFirst(m_sticker);
}

// Works in two stages. The cached frame 0 is shown synchronously as a still, then the full frame
// list is loaded in the background. An early return leaves the spinner running.
void StickerMakerGridViewCell::updateStickerImageView() {
    m_activityIndicatorView->startAnimating();
    m_stickerImageView->stopAnimating();
    m_stickerImageView->setAnimationImages({});
    auto sticker = m_sticker;
    auto manager = m_stickerMakerManager.lock();
    if (!sticker || !manager) return;
    // showFailed stops the spinner and clears the image.
    if (sticker->isStickerMakeFailed()) return showFailed(true);
    // When frame 0 cannot be read, nothing is shown until the frames arrive.
    if (auto still = manager->firstStickerImageWithSticker(*sticker))
        m_stickerImageView->setImage(std::move(still));
    // The strong capture keeps the cell alive until the main-queue completion has run.
    auto cell = self();
    DispatchQueue::global(QueuePriority::High)
        ->runThenOnMain([manager, sticker] { return manager->stickerImageArrayWithSticker(*sticker); },
            [cell, sticker](StickerMakerManager::ImageList frames) {
                // The cell may show another sticker by now.
                if (cell->m_sticker != sticker) return;
                cell->m_activityIndicatorView->stopAnimating();
                // The sticker's duration is per frame, in hundredths of a second. For example, 10
                // × 12 frames / 100 gives a 1.2-second loop. With no readable frames, the duration
                // is 0 and the still stays.
                double duration = sticker->duration() * static_cast<double>(frames.size()) / kDurationUnit;
                cell->m_stickerImageView->setAnimationImages(std::move(frames));
                cell->m_stickerImageView->setAnimationDuration(duration);
                cell->m_stickerImageView->startAnimating();
            });
}

// false only hides the label and does not restart the spinner.
void StickerMakerGridViewCell::showFailed(bool failed) {
    m_failedLabel->setHidden(!failed);
    if (!failed) return;
    m_activityIndicatorView->stopAnimating();
    m_stickerImageView->setImage(nullptr);
}

// Compared by address, because the notification carries the raw pointer of the finished sticker.
void StickerMakerGridViewCell::stickerMakeFinish(const void* sticker) {
    if (m_sticker && m_sticker.get() == sticker) updateStickerImageView();
}

// Any share type other than the two with a badge yields an empty name.
std::string StickerMakerGridViewCell::shareLockImageName(int shareType) {
    switch (static_cast<StickerShareType>(shareType)) {
    case StickerShareType::Timeline:
        return kWeChatLockImage;
    case StickerShareType::Weibo:
        return kWeiboLockImage;
    default:
        return {};
    }
}

void StickerMakerGridViewCell::setShareLock(int shareType) {
    std::string name = shareLockImageName(shareType);
    // An empty name clears the badge, so a reused cell drops its previous one.
    m_lockImageView->setImage(name.empty() ? nullptr : UIImage::imageNamed(name));
}

void StickerMakerGridViewCell::setSelected(bool selected) {
    UICollectionViewCell::setSelected(selected);
    // Restarts the frame loop on selection and deselection alike.
    m_stickerImageView->startAnimating();
}
