/*
 * Each cell turns itself a quarter turn clockwise, undoing the table's counter-clockwise turn.
 */
#include "app/PXHorizontalTableViewCell.h"

#include <numbers>

PXHorizontalTableViewCell::PXHorizontalTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UITableViewCell(style, std::move(reuseIdentifier)) {
    setTransform(CGAffineTransformMakeRotation(std::numbers::pi / 2));
}
