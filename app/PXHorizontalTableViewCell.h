#pragma once

#include "kit/uikit/UITableViewCell.h"

#include <memory>
#include <string>

/// A cell of PXHorizontalTableView: turned by a quarter turn clockwise so that its content
/// stands upright in the turned table. `subView` is a weak slot for the content view the
/// owner adds. Main queue only.
class PXHorizontalTableViewCell : public UITableViewCell {
public:
    PXHorizontalTableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    std::shared_ptr<UIView> subView() const { return m_subView.lock(); }
    void setSubView(std::weak_ptr<UIView> view) { m_subView = std::move(view); }

private:
    std::weak_ptr<UIView> m_subView;
};
