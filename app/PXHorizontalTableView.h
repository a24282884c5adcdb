#pragma once

#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIView.h"

#include <memory>

/// A table whose rows run from left to right: an inner table view turned by a quarter turn
/// counter-clockwise to lie across the widget; its cells (PXHorizontalTableViewCell) turn back
/// so that their content stands upright. The data source and delegate are held weakly and
/// handed on to the inner table. Main queue only.
class PXHorizontalTableView : public UIView {
public:
    explicit PXHorizontalTableView(CGRect frame = CGRect {});
    static std::shared_ptr<PXHorizontalTableView> create(CGRect frame);

    const std::shared_ptr<UITableView>& horizontalTableView() const { return m_horizontalTableView; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    std::shared_ptr<UITableViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);
    void reloadData();

    void layoutSubviews() override;

private:
    void initState();

    std::shared_ptr<UITableView> m_horizontalTableView;
    std::weak_ptr<UITableViewDataSource> m_dataSource;
    std::weak_ptr<UITableViewDelegate> m_delegate;
};
