/*
 * Builds a shelf cell for one packet and ties its progress view to the materia manager's download.
 * create() takes the given manager, or the shared one when none is given, and then adds the
 * subviews, because they are made only once the cell is owned. setDownloadProgress shows the
 * progress view at the cached value and registers a block keyed by the materia id. The destructor
 * clears that block, so the manager never calls back into a cell that is gone.
 */
#include "content/ShopStickerPacketCell.h"

#include "content/PXMateriaManager.h"
#include "content/ZEPAProgressView.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

namespace {

constexpr CGRect kThumbnailFrame {{10, 8}, {80, 80}};
// The progress view's centre (25+25, 23+25) = (50, 48) equals the thumbnail's centre (10+40,
// 8+40). The title starts at y 94, under the thumbnail's bottom at 88, and the badge ends at x
// 100, the cell's right edge.
constexpr CGRect kProgressFrame {{25, 23}, {50, 50}};
constexpr CGRect kTitleFrame {{0, 94}, {100, 20}};
constexpr CGRect kBadgeFrame {{68, 0}, {32, 32}};
constexpr double kTitleFontSize = 12;

} // namespace

ShopStickerPacketCell::ShopStickerPacketCell(CGRect frame)
    : UICollectionViewCell(frame) { }

ShopStickerPacketCell::~ShopStickerPacketCell() {
    // The download goes on; the manager keeps only its cached progress.
    if (m_materiaManager && m_materia.isValid())
        // False when the download has already ended: its finish notice updates the cell instead.
        (void)m_materiaManager->setDownloadProgressBlock(nullptr, m_materia.materiaId());
}

std::shared_ptr<ShopStickerPacketCell> ShopStickerPacketCell::create(
    std::shared_ptr<PXMateriaManager> manager) {
    auto cell = std::make_shared<ShopStickerPacketCell>();
    cell->m_materiaManager = manager ? std::move(manager) : PXMateriaManager::sharedMateriaManager();
    cell->loadSubviews();
    return cell;
}

void ShopStickerPacketCell::loadSubviews() {
    auto content = contentView();
    m_thumbnailImageView = UIImageView::create(kThumbnailFrame);
    m_thumbnailImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    content->addSubview(m_thumbnailImageView);
    m_titleLabel = UILabel::create(kTitleFrame);
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    m_titleLabel->setFont(UIFont::systemFontOfSize(kTitleFontSize));
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    content->addSubview(m_titleLabel);
    m_badgeImageView = UIImageView::create(kBadgeFrame);
    content->addSubview(m_badgeImageView);
    m_progressView = ZEPAProgressView::create(kProgressFrame);
    // Stays hidden until setDownloadProgress is called for a packet that is downloading.
    m_progressView->setHidden(true);
    content->addSubview(m_progressView);
}

void ShopStickerPacketCell::setDownloadProgress() {
    // A cell built with the constructor alone has no subviews and no manager, so this returns
    // without showing anything.
    if (!m_progressView || !m_materiaManager) return;
    m_progressView->setHidden(false);
    // The cached value is shown at once, so the view does not sit at zero until the next progress
    // report.
    m_progressView->setProgress(m_materiaManager->downloadProgressCacheForMateria(m_materia));
    // The block holds only a weak pointer. A block the manager still holds after the cell is gone
    // updates nothing and keeps no view alive.
    std::weak_ptr<ZEPAProgressView> weakProgress = m_progressView;
    // False when the download has just ended: the cached progress stands, and the finish notice
    // that follows updates the cell.
    (void)m_materiaManager->setDownloadProgressBlock(
        [weakProgress](float progress) {
            if (auto view = weakProgress.lock()) view->setProgress(progress);
        },
        m_materia.materiaId());
}
