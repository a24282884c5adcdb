#include "kit/uikit/UITableViewCell.h"

#include "kit/uikit/UIFont.h"

namespace {

constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 20;

} // namespace

UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, kDefaultHeight))
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
}

std::shared_ptr<UITableViewCell> UITableViewCell::create(
    UITableViewCellStyle style, std::string reuseIdentifier) {
    auto cell = std::make_shared<UITableViewCell>(style, std::move(reuseIdentifier));
    cell->contentView();
    return cell;
}

std::shared_ptr<UIView> UITableViewCell::contentView() {
    if (!m_contentView) {
        m_contentView = UIView::create(bounds());
        m_contentView->setBackgroundColor(UIColor::clearColor());
        m_contentView->setOpaque(false);
        m_contentView->setAutoresizingMask(
            UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        addSubview(m_contentView);
    }
    return m_contentView;
}

std::shared_ptr<UILabel> UITableViewCell::textLabel() {
    if (!m_textLabel) {
        m_textLabel = UILabel::create();
        m_textLabel->setBackgroundColor(UIColor::clearColor());
        m_textLabel->setFont(UIFont::boldSystemFontOfSize(18));
        contentView()->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    if (m_style == UITableViewCellStyle::Default) return nullptr;
    if (!m_detailTextLabel) {
        m_detailTextLabel = UILabel::create();
        m_detailTextLabel->setBackgroundColor(UIColor::clearColor());
        m_detailTextLabel->setFont(UIFont::systemFontOfSize(14));
        m_detailTextLabel->setTextColor(UIColor::grayColor());
        contentView()->addSubview(m_detailTextLabel);
        setNeedsLayout();
    }
    return m_detailTextLabel;
}

std::shared_ptr<UIImageView> UITableViewCell::imageView() {
    if (!m_imageView) {
        m_imageView = UIImageView::create();
        contentView()->addSubview(m_imageView);
        setNeedsLayout();
    }
    return m_imageView;
}

void UITableViewCell::setAccessoryType(UITableViewCellAccessoryType type) {
    m_accessoryType = type;
    setNeedsLayout();
}

void UITableViewCell::setAccessoryView(std::shared_ptr<UIView> view) {
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) addSubview(m_accessoryView);
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    updateSelectionLook();
}

void UITableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    updateSelectionLook();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    m_highlighted = highlighted;
    if (m_textLabel) m_textLabel->setHighlighted(highlighted || m_selected);
    updateSelectionLook();
}

void UITableViewCell::updateSelectionLook() {
    const bool show
        = (m_selected || m_highlighted) && m_selectionStyle != UITableViewCellSelectionStyle::None;
    auto background = m_selectedBackgroundView;
    if (!background && show) {
        if (!m_defaultSelectedBackground) {
            m_defaultSelectedBackground = UIView::create();
            m_defaultSelectedBackground->setBackgroundColor(
                m_selectionStyle == UITableViewCellSelectionStyle::Gray
                    ? UIColor::lightGrayColor()
                    : UIColor::colorWithRGB255(0, 122, 255));
        }
        background = m_defaultSelectedBackground;
    }
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground})
        if (view && (view != background || !show)) view->removeFromSuperview();
    if (show && background && background->superview().get() != this) {
        background->setFrame(bounds());
        insertSubview(background, m_backgroundView ? 1 : 0);
    }
}

void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    if (m_backgroundView) m_backgroundView->setFrame(b);
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground})
        if (view) view->setFrame(b);
    double right = b.size.width;
    if (m_accessoryView) {
        const CGSize size = m_accessoryView->frame().size;
        m_accessoryView->setFrame(CGRectMake(
            b.size.width - kMargin - size.width, (b.size.height - size.height) / 2, size.width, size.height));
        right = b.size.width - 2 * kMargin - size.width;
    } else if (m_accessoryType != UITableViewCellAccessoryType::None) {
        right = b.size.width - kMargin - kAccessoryWidth;
    }
    contentView()->setFrame(CGRectMake(0, 0, right, b.size.height));
    double x = kMargin;
    if (m_imageView && m_imageView->image()) {
        const double side = b.size.height - 8;
        m_imageView->setFrame(CGRectMake(kMargin, 4, side, side));
        x += side + kMargin;
    }
    const double width = std::max(0.0, right - x - kMargin);
    if (m_style == UITableViewCellStyle::Subtitle && m_detailTextLabel) {
        if (m_textLabel) m_textLabel->setFrame(CGRectMake(x, 2, width, b.size.height * 0.55));
        m_detailTextLabel->setFrame(CGRectMake(x, b.size.height * 0.55, width, b.size.height * 0.45 - 2));
        return;
    }
    if (m_textLabel) m_textLabel->setFrame(CGRectMake(x, 0, width, b.size.height));
    if (m_detailTextLabel) {
        m_detailTextLabel->setTextAlignment(UITextAlignment::Right);
        m_detailTextLabel->setFrame(CGRectMake(x, 0, width, b.size.height));
    }
}
