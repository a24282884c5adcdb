#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>
#include <string>

class PacketIconCache;
class UIImageView;
class UILabel;

/// One packet of the maker screen's packet strip: its icon over its name. The selected look
/// shows the larger selected icon in place of the name; changes of look may animate, and the
/// attachment-bar unlock shrinks the icon away and pops the selected one in. Icon files are
/// decoded on a worker through the icon cache, each once; an icon still being decoded shows
/// nothing until it is ready. Main queue only.
class StickerMakerPackageCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StickerMakerPackageCollectionViewCell";
    static constexpr CGRect kNormalIconFrame {{6, 17}, {44, 44}};
    // The selected icon grows over its hidden name. Its frame reaches a point into each
    // neighbour's icon frame, but the selected art keeps a clear margin of more than a point,
    // so no neighbour's icon is covered.
    static constexpr CGRect kSelectedIconFrame {{-7, 13}, {70, 70}};
    static constexpr CGRect kShrunkIconFrame {{28, 39}, {0, 0}};
    static constexpr CGSize kCellSize {56, 80};
    static constexpr double kAnimationDuration = 0.3;

    /// Use create(), which also builds the subviews.
    explicit StickerMakerPackageCollectionViewCell(CGRect frame = CGRect {CGPointZero, kCellSize});
    static std::shared_ptr<StickerMakerPackageCollectionViewCell> create();

    /// The cache the icons are decoded through; the cell has its own until it is given one.
    void setIconCache(std::shared_ptr<PacketIconCache> cache);
    const std::string& imageA() const { return m_imageA; }
    /// Starts decoding the icon, so that a change of look later shows it at once.
    void setImageA(std::string path);
    const std::string& imageB() const { return m_imageB; }
    void setImageB(std::string path);
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }

    /// Takes the normal or selected look, at once or animated.
    void setSelectedAnimated(bool selected, bool animated);
    void unlockAnimation();
    /// Shows another picture of the packet (the locked look) until the next change of look.
    void showIcon(const std::string& path);

private:
    void loadSubviews();

    std::string m_imageA;
    std::string m_imageB;
    std::string m_shownIcon; // what the image view shows or waits for
    std::shared_ptr<PacketIconCache> m_icons;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UIImageView> m_imageView;
};
