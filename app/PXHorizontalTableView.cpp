/*
 * Lays a table view across the widget. initState makes the inner table with width and height
 * swapped. layoutSubviews resets its transform, sizes it to the swapped bounds, turns it a quarter
 * turn counter-clockwise and recentres it. The data source and delegate setters keep a weak copy
 * and pass the value on to the inner table. Use create, because the constructor alone makes no
 * inner table.
 */
#include "app/PXHorizontalTableView.h"

#include "kit/uikit/UIColor.h"

#include <numbers>

PXHorizontalTableView::PXHorizontalTableView(CGRect frame)
    : UIView(frame) { }

std::shared_ptr<PXHorizontalTableView> PXHorizontalTableView::create(CGRect frame) {
    auto view = std::make_shared<PXHorizontalTableView>(frame);
    view->initState();
    return view;
}

void PXHorizontalTableView::initState() {
    const CGSize size = bounds().size;
    // The size is swapped because, once turned, the table's height runs along the widget's width:
    // a 320×100 widget gets a 100×320 table.
    m_horizontalTableView = std::make_shared<UITableView>(CGRectMake(0, 0, size.height, size.width));
    m_horizontalTableView->setShowsVerticalScrollIndicator(false);
    m_horizontalTableView->setShowsHorizontalScrollIndicator(false);
    m_horizontalTableView->setBackgroundColor(UIColor::clearColor());
    m_horizontalTableView->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    m_horizontalTableView->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin
        | UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleRightMargin
        | UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleHeight
        | UIViewAutoresizingFlexibleBottomMargin);
    addSubview(m_horizontalTableView);
    // Asks for layoutSubviews, which applies the turn.
    setNeedsLayout();
}

void PXHorizontalTableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    m_dataSource = dataSource;
    m_horizontalTableView->setDataSource(std::move(dataSource));
}

void PXHorizontalTableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    m_delegate = delegate;
    m_horizontalTableView->setDelegate(delegate.lock());
}

void PXHorizontalTableView::reloadData() {
    m_horizontalTableView->reloadData();
}

void PXHorizontalTableView::layoutSubviews() {
    const CGSize size = bounds().size;
    auto& table = *m_horizontalTableView;
    // A frame is only meaningful under the identity transform, so the turn is undone before
    // resizing and applied again after.
    table.setTransform(CGAffineTransformIdentity);
    table.setFrame(CGRectMake(0, 0, size.height, size.width));
    // With −π/2, the 100×320 table comes to cover 320×100, and centring it at (160, 50) lines it
    // up with the widget.
    table.setTransform(CGAffineTransformMakeRotation(-std::numbers::pi / 2));
    // Turned about its centre; move it so that it covers the widget from the origin.
    table.setCenter(CGPointMake(size.width / 2, size.height / 2));
}
