/*
 * Builds a title-only table cell. create() constructs the cell and then runs setUp(), which adds
 * the separator, styles the label and attaches it to the content view. layoutSubviews() stretches
 * the label over the content view's full height, less one inset on each side.
 */
#include "services/NormalCell.h"

#include "kit/uikit/UIFont.h"
#include "services/ServicesScreenStyle.h"

NormalCell::NormalCell()
    : UITableViewCell(UITableViewCellStyle::Default, kReuseIdentifier)
    , m_titleLabel(UILabel::create()) { }

std::shared_ptr<NormalCell> NormalCell::create() {
    auto cell = std::make_shared<NormalCell>();
    // setUp runs only after make_shared has finished, so callers always receive a cell that
    // already holds its label and separator.
    cell->setUp();
    return cell;
}

void NormalCell::setUp() {
    ServicesScreenStyle::addSeparator(*this);
    m_titleLabel->setFont(UIFont::systemFontOfSize(15));
    m_titleLabel->setTextColor(ServicesScreenStyle::ink());
    m_titleLabel->setBackgroundColor(UIColor::clearColor());
    contentView()->addSubview(m_titleLabel);
}

void NormalCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    // With a content view of width W and inset i, the label starts at x = i and is W − 2i wide.
    const CGRect b = contentView()->bounds();
    m_titleLabel->setFrame(CGRectMake(ServicesScreenStyle::kCellInset, 0,
        b.size.width - 2 * ServicesScreenStyle::kCellInset, b.size.height));
}
