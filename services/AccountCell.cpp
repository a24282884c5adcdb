/*
 * Lays out an account row: a square logo at the left inset, a title, and a right-aligned detail
 * label. Fonts and colours are set once in setUp, which create calls on the new cell.
 */
#include "services/AccountCell.h"

#include "kit/uikit/UIFont.h"
#include "services/ServicesScreenStyle.h"

#include <algorithm>

AccountCell::AccountCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier)
    , m_logoImageView(UIImageView::create(CGRectMake(0, 0, kLogoSize, kLogoSize)))
    , m_titleLabel(UILabel::create())
    , m_detailLabel(UILabel::create()) { }

std::shared_ptr<AccountCell> AccountCell::create() {
    auto cell = std::make_shared<AccountCell>();
    cell->setUp();
    return cell;
}

void AccountCell::setUp() {
    ServicesScreenStyle::addSeparator(*this);
    m_titleLabel->setFont(UIFont::systemFontOfSize(15));
    m_titleLabel->setTextColor(ServicesScreenStyle::ink());
    m_detailLabel->setFont(UIFont::systemFontOfSize(14));
    m_detailLabel->setTextColor(UIColor::colorWithRGB255(140, 140, 140));
    m_detailLabel->setTextAlignment(UITextAlignment::Right);
    for (const auto& label : {m_titleLabel, m_detailLabel})
        label->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(m_logoImageView);
    contentView()->addSubview(m_titleLabel);
    contentView()->addSubview(m_detailLabel);
}

// The detail label takes the width it needs, up to 160 points, and ends at the right inset; the
// title runs from x 47 to 8 points before the detail. For a 320-point row whose detail needs 100
// points, the detail starts at 220 minus the inset, and the title is that x minus 55 wide.
void AccountCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView()->bounds();
    const double inset = ServicesScreenStyle::kCellInset;
    m_logoImageView->setFrame(CGRectMake(inset, (b.size.height - kLogoSize) / 2, kLogoSize, kLogoSize));
    const double detailWidth = std::min(160.0, m_detailLabel->sizeThatFits(b.size).width);
    m_detailLabel->setFrame(CGRectMake(b.size.width - detailWidth - inset, 0, detailWidth, b.size.height));
    m_titleLabel->setFrame(
        CGRectMake(kTitleX, 0, m_detailLabel->frame().origin.x - kTitleX - 8, b.size.height));
}
