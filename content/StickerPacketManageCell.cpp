/*
 * Builds the packet-list row: a 50-point thumbnail and a name label in a 320 by 64 cell that shows
 * no selection.
 */
#include "content/StickerPacketManageCell.h"

#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "ui/Palette.h"

namespace {

// A y of 7 centres the 50-point thumbnail in the 64-point row: (64 - 50) / 2 = 7.
constexpr CGRect kThumbnailFrame {{10, 7}, {50, 50}};
// The label spans the full row height, so its single line sits mid-row. An x of 72 leaves 12
// points after the thumbnail, which ends at 60.
constexpr CGRect kTitleFrame {{72, 0}, {200, StickerPacketManageCell::kHeight}};

} // namespace

StickerPacketManageCell::StickerPacketManageCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier) { }

std::shared_ptr<StickerPacketManageCell> StickerPacketManageCell::create() {
    auto cell = std::make_shared<StickerPacketManageCell>();
    cell->setFrame(CGRectMake(0, 0, 320, kHeight));
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto content = cell->contentView();
    cell->m_thumbnailImageView = UIImageView::create(kThumbnailFrame);
    cell->m_thumbnailImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    content->addSubview(cell->m_thumbnailImageView);
    cell->m_titleLabel = UILabel::create(kTitleFrame);
    cell->m_titleLabel->setFont(UIFont::systemFontOfSize(15));
    cell->m_titleLabel->setTextColor(Palette::ink());
    cell->m_titleLabel->setBackgroundColor(UIColor::clearColor());
    content->addSubview(cell->m_titleLabel);
    return cell;
}
