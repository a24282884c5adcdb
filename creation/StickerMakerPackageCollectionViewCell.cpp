/*
 * Builds one cell of the packet strip from an aspect-fit image view and a centred title label, and
 * switches it between a normal look (icon A at the 44-point frame, title shown) and a selected
 * look (icon B at the 70-point frame, title faded), either at once or through a UIView animation.
 * Icon paths go to a shared icon cache: the setters prefetch, and showIcon blanks the view and
 * then loads asynchronously, keeping a result only if the cell still exists and still wants that
 * path. create() must be used, because every change of look uses the subviews that loadSubviews
 * builds after construction.
 */
#include "creation/StickerMakerPackageCollectionViewCell.h"

#include "creation/PacketIconCache.h"
#include "creation/StickerScreenColors.h"
#include "kit/helpers/ViewAnimations.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"

namespace {

// 56 wide, the same as the cell, and starting at y 62, just below the normal icon's bottom edge at
// 17 + 44 = 61.
constexpr CGRect kTitleFrame {{0, 62}, {56, 16}};
constexpr double kTitleFontSize = 11;

} // namespace

// Each cell starts with a private cache so m_icons is never null; the reuse identifier matches the
// one the strip registers its factory under.
StickerMakerPackageCollectionViewCell::StickerMakerPackageCollectionViewCell(CGRect frame)
    : UICollectionViewCell(frame)
    , m_icons(std::make_shared<PacketIconCache>()) {
    setReuseIdentifier(kReuseIdentifier);
}

void StickerMakerPackageCollectionViewCell::loadSubviews() {
    auto content = contentView();
    // Starts at the normal frame; aspect fit keeps the art's proportions when the frame grows to
    // 70 by 70.
    m_imageView = UIImageView::create(kNormalIconFrame);
    m_imageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    content->addSubview(m_imageView);
    m_titleLabel = UILabel::create(kTitleFrame);
    m_titleLabel->setFont(UIFont::systemFontOfSize(kTitleFontSize));
    m_titleLabel->setTextColor(StickerScreenColors::color(StickerScreenColors::kInk));
    m_titleLabel->setTextAlignment(UITextAlignment::Center);
    // Clear, so that a name never paints over the corner of its selected neighbour's icon.
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    content->addSubview(m_titleLabel);
}

// Subviews are built only after the shared_ptr exists, and later animations call shared_from_this
// on the cell, so a cell built any other way has no views and no owner.
std::shared_ptr<StickerMakerPackageCollectionViewCell> StickerMakerPackageCollectionViewCell::create() {
    auto cell = std::make_shared<StickerMakerPackageCollectionViewCell>();
    cell->loadSubviews();
    return cell;
}

void StickerMakerPackageCollectionViewCell::setIconCache(std::shared_ptr<PacketIconCache> cache) {
    // A null cache is ignored, which keeps m_icons non-null for the prefetch and load calls below.
    if (cache) m_icons = std::move(cache);
}

void StickerMakerPackageCollectionViewCell::setImageA(std::string path) {
    m_imageA = std::move(path);
    m_icons->prefetch(m_imageA);
}

void StickerMakerPackageCollectionViewCell::setImageB(std::string path) {
    m_imageB = std::move(path);
    m_icons->prefetch(m_imageB);
}

void StickerMakerPackageCollectionViewCell::showIcon(const std::string& path) {
    m_shownIcon = path;
    // Until the picture is ready the view shows nothing, never what the cell showed before it
    // was reused for another packet.
    m_imageView->setImage(nullptr);
    if (path.empty()) return;
    // A weak pointer, so a pending decode does not keep a reused or discarded cell alive.
    std::weak_ptr<StickerMakerPackageCollectionViewCell> weakCell = sharedFrom(this);
    m_icons->load(path, [weakCell, path](const std::shared_ptr<UIImage>& image) {
        auto cell = weakCell.lock();
        // Drops stale results: if the cell asked for a.png and was then reused and asked for
        // b.png, a.png arriving later finds m_shownIcon == b.png and is ignored.
        if (cell && cell->m_shownIcon == path) cell->m_imageView->setImage(image);
    });
}

void StickerMakerPackageCollectionViewCell::setSelectedAnimated(bool selected, bool animated) {
    if (!animated) {
        m_imageView->setFrame(selected ? kSelectedIconFrame : kNormalIconFrame);
        m_titleLabel->setAlpha(selected ? 0 : 1);
        showIcon(selected ? m_imageB : m_imageA);
        return;
    }
    // The animation blocks hold this strong pointer, so the cell lives until its completion has
    // run.
    auto cell = std::static_pointer_cast<StickerMakerPackageCollectionViewCell>(shared_from_this());
    if (selected) {
        // Selecting jumps to the normal frame with icon B already showing, then grows to the
        // selected frame while the name fades; the completion requests B again.
        m_imageView->setFrame(kNormalIconFrame);
        m_titleLabel->setAlpha(1);
        showIcon(m_imageB);
        UIView::animateWithDuration(
            kAnimationDuration,
            [cell] {
                cell->m_imageView->setFrame(kSelectedIconFrame);
                cell->m_titleLabel->setAlpha(0);
            },
            [cell](bool) { cell->showIcon(cell->m_imageB); });
        return;
    }
    // Deselecting starts from the selected look and keeps icon B on screen while it shrinks; icon
    // A appears only in the completion.
    m_imageView->setFrame(kSelectedIconFrame);
    m_titleLabel->setAlpha(0);
    UIView::animateWithDuration(
        kAnimationDuration,
        [cell] {
            cell->m_imageView->setFrame(kNormalIconFrame);
            cell->m_titleLabel->setAlpha(1);
        },
        [cell](bool) { cell->showIcon(cell->m_imageA); });
}

// Starts from the normal look and shrinks the icon to a zero-size frame at (28, 39), the centre of
// the normal frame (6 + 22, 17 + 22); the completion then jumps to the selected frame, shows icon
// B and pops it in.
void StickerMakerPackageCollectionViewCell::unlockAnimation() {
    m_imageView->setFrame(kNormalIconFrame);
    m_titleLabel->setAlpha(1);
    auto cell = std::static_pointer_cast<StickerMakerPackageCollectionViewCell>(shared_from_this());
    UIView::animateWithDuration(
        kAnimationDuration,
        [cell] {
            cell->m_imageView->setFrame(kShrunkIconFrame);
            cell->m_titleLabel->setAlpha(0);
        },
        [cell](bool) {
            cell->m_imageView->setFrame(kSelectedIconFrame);
            cell->showIcon(cell->m_imageB);
            ViewAnimations::popIn(*cell->m_imageView, kAnimationDuration);
        });
}
