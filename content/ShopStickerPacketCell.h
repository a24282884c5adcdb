#pragma once

#include "content/MateriaContainer.h"
#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class PXMateriaManager;
class UIImageView;
class UILabel;
class ZEPAProgressView;

/// One packet on a shop shelf: thumbnail, title, badge and, while the packet downloads, the
/// circular progress over the thumbnail. The download belongs to the materia manager, not to
/// the cell: a cell that goes away only detaches its progress block. Main queue only.
class ShopStickerPacketCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "ShopStickerPacketCell";
    static constexpr CGSize kSize {100, 125};

    /// Use create(): the subviews join once the cell is owned.
    explicit ShopStickerPacketCell(CGRect frame = CGRect {{0, 0}, kSize});
    ~ShopStickerPacketCell() override;
    static std::shared_ptr<ShopStickerPacketCell> create(std::shared_ptr<PXMateriaManager> manager = nullptr);

    /// Shows the progress view at the manager's cached progress and follows the download.
    void setDownloadProgress();

    const std::shared_ptr<ZEPAProgressView>& progressView() const { return m_progressView; }
    const MateriaContainer& materia() const { return m_materia; }
    void setMateria(MateriaContainer materia) { m_materia = std::move(materia); }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIImageView>& thumbnailImageView() const { return m_thumbnailImageView; }
    const std::shared_ptr<UIImageView>& badgeImageView() const { return m_badgeImageView; }
    const std::shared_ptr<PXMateriaManager>& materiaManager() const { return m_materiaManager; }

private:
    void loadSubviews();

    std::shared_ptr<ZEPAProgressView> m_progressView;
    MateriaContainer m_materia;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_thumbnailImageView;
    std::shared_ptr<UIImageView> m_badgeImageView;
    std::shared_ptr<PXMateriaManager> m_materiaManager;
};
