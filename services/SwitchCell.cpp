/*
 * Builds a settings cell with a title label on the left and a switch on the right, styled from
 * ServicesScreenStyle; create sets the views up once, and layoutSubviews places them on each
 * layout pass.
 */
#include "services/SwitchCell.h"

#include "kit/uikit/UIFont.h"
#include "services/ServicesScreenStyle.h"

SwitchCell::SwitchCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier)
    , m_titleLabel(UILabel::create())
    , m_switch(std::make_shared<UISwitch>()) { }

// Setup runs on a cell that is already fully constructed and owned by its shared_ptr.
std::shared_ptr<SwitchCell> SwitchCell::create() {
    auto cell = std::make_shared<SwitchCell>();
    cell->setUp();
    return cell;
}

void SwitchCell::setUp() {
    ServicesScreenStyle::addSeparator(*this);
    m_titleLabel->setFont(UIFont::systemFontOfSize(15));
    m_titleLabel->setTextColor(ServicesScreenStyle::ink());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    m_switch->setOnTintColor(ServicesScreenStyle::coral());
    contentView()->addSubview(m_titleLabel);
    contentView()->addSubview(m_switch);
    setSelectionStyle(UITableViewCellSelectionStyle::None);
}

void SwitchCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView()->bounds();
    const CGSize size = m_switch->sizeThatFits(b.size);
    const double inset = ServicesScreenStyle::kCellInset;
    // The switch keeps its fitted size, sits one inset from the right edge and is centred
    // vertically; the label spans from one inset to one inset before the switch.
    m_switch->setFrame(CGRectMake(
        b.size.width - size.width - inset, (b.size.height - size.height) / 2, size.width, size.height));
    m_titleLabel->setFrame(CGRectMake(inset, 0, m_switch->frame().origin.x - 2 * inset, b.size.height));
}
