/*
 * Builds a table row view whose parts (content view, labels, image view, background views, editing
 * badge, delete button) are made lazily on first use and placed by layoutSubviews. Selection and
 * highlight both end in updateSelectionLook, which puts the right selected background under the
 * content. Editing state, editing style and delete confirmation all end in updateEditingControls,
 * which creates or restyles the badge and delete button and then asks for a layout. Taps on the
 * badge and the delete button reach the owner only through the onEditingControlTap and
 * onDeleteConfirmationTap callbacks.
 */
#include "kit/uikit/UITableViewCell.h"

#include "kit/uikit/CALayer.h"
#include "kit/uikit/UIFont.h"

namespace {

// Inset used on both sides of the labels and image, and between an accessory view and the cell's
// right edge.
constexpr double kMargin = 15;
constexpr double kAccessoryWidth = 20;
constexpr double kEditingControlSide = 28;
constexpr double kEditingSignLength = 14;
constexpr double kEditingSignThickness = 3;
constexpr int kEditingSignTag = 0x5169; // marks the badge's own sign bars
constexpr double kEditingAnimationDuration = 0.3;

} // namespace

// Starts 320 wide at the default height; views made later take their size from the bounds at that
// moment.
UITableViewCell::UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier)
    : UIView(CGRectMake(0, 0, 320, kDefaultHeight))
    , m_style(style)
    , m_reuseIdentifier(std::move(reuseIdentifier)) {
    setBackgroundColor(UIColor::whiteColor());
}

std::shared_ptr<UITableViewCell> UITableViewCell::create(
    UITableViewCellStyle style, std::string reuseIdentifier) {
    auto cell = std::make_shared<UITableViewCell>(style, std::move(reuseIdentifier));
    // Makes the content view at once so it is the first subview, and views added later, such as
    // the accessory, badge and delete button, stack above it.
    cell->contentView();
    return cell;
}

std::shared_ptr<UIView> UITableViewCell::contentView() {
    if (!m_contentView) {
        // Autoresizing keeps it matched to the cell between layouts, though layoutSubviews also
        // sets its frame outright.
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
        // The new label gets a real frame only on the next layout pass.
        setNeedsLayout();
    }
    return m_textLabel;
}

std::shared_ptr<UILabel> UITableViewCell::detailTextLabel() {
    // A Default-style cell never has a detail label, so callers must handle nullptr.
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
    // The old view is detached first; passing nullptr simply removes it.
    if (m_accessoryView) m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) addSubview(m_accessoryView);
    setNeedsLayout();
}

void UITableViewCell::setBackgroundView(std::shared_ptr<UIView> view) {
    if (m_backgroundView) m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(view);
    // Index 0 keeps it below everything; a selected background then goes at index 1, just above
    // it.
    if (m_backgroundView) insertSubview(m_backgroundView, 0);
    setNeedsLayout();
}

void UITableViewCell::setSelectedBackgroundView(std::shared_ptr<UIView> view) {
    if (m_selectedBackgroundView) m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    updateSelectionLook();
}

// The animated flag is ignored; the change is immediate.
void UITableViewCell::setSelected(bool selected, bool) {
    m_selected = selected;
    updateSelectionLook();
}

void UITableViewCell::setHighlighted(bool highlighted, bool) {
    m_highlighted = highlighted;
    // The label stays highlighted while the cell is selected, even after the highlight ends.
    if (m_textLabel) m_textLabel->setHighlighted(highlighted || m_selected);
    updateSelectionLook();
}

void UITableViewCell::updateSelectionLook() {
    const bool show
        = (m_selected || m_highlighted) && m_selectionStyle != UITableViewCellSelectionStyle::None;
    auto background = m_selectedBackgroundView;
    // A custom selected background wins; otherwise a default one is made once, light gray for the
    // Gray style and blue otherwise, and its colour is set only at creation.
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
    // Detaches every candidate except the one to show, or all of them when nothing is shown.
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground})
        if (view && (view != background || !show)) view->removeFromSuperview();
    // Inserted only when not already a subview, so repeated calls do not reorder views.
    if (show && background && background->superview().get() != this) {
        background->setFrame(bounds());
        insertSubview(background, m_backgroundView ? 1 : 0);
    }
}

void UITableViewCell::setEditing(bool editing, bool animated) {
    // Leaving editing also drops the delete confirmation, so both vanish in the same layout.
    if (m_editing == editing) return;
    m_editing = editing;
    if (!editing) m_showingDeleteConfirmation = false;
    updateEditingControls(animated);
}

void UITableViewCell::setEditingStyle(UITableViewCellEditingStyle style) {
    if (m_editingStyle == style) return;
    m_editingStyle = style;
    updateEditingControls(false);
}

void UITableViewCell::setShowingDeleteConfirmation(bool showing, bool animated) {
    if (m_showingDeleteConfirmation == showing) return;
    m_showingDeleteConfirmation = showing;
    updateEditingControls(animated);
}

void UITableViewCell::updateEditingControls(bool animated) {
    // The button targets hold only a weak reference, because the cell owns the buttons and a
    // strong capture would keep it alive.
    std::weak_ptr<UITableViewCell> weakSelf = sharedFrom(this);
    const bool control = m_editing && m_editingStyle != UITableViewCellEditingStyle::None;
    // The badge is made once and afterwards hidden rather than removed.
    if (control && !m_editingControl) {
        m_editingControl
            = std::make_shared<UIButton>(CGRectMake(0, 0, kEditingControlSide, kEditingControlSide));
        m_editingControl->layer()->setCornerRadius(kEditingControlSide / 2);
        m_editingControl->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_editingControl->addTarget(
            this,
            [weakSelf](UIControl&, UIEvent*) {
                auto self = weakSelf.lock();
                if (self && self->onEditingControlTap) self->onEditingControlTap(*self);
            },
            UIControlEventTouchUpInside);
        addSubview(m_editingControl);
    }
    if (m_editingControl) {
        const bool insert = m_editingStyle == UITableViewCellEditingStyle::Insert;
        // The sign is drawn as white bars centred on the badge: a glyph's box sits off the
        // circle's middle and its ink depends on the font.
        for (const auto& bar : std::vector(m_editingControl->subviews()))
            if (bar->tag() == kEditingSignTag) bar->removeFromSuperview();
        // With a 28-point badge, middle is 14, so the minus bar spans (7, 12.5) at 14 by 3 and the
        // plus bar adds (12.5, 7) at 3 by 14.
        const double middle = kEditingControlSide / 2;
        auto addBar = [&](CGRect frame) {
            auto bar = UIView::create(frame);
            bar->setBackgroundColor(UIColor::whiteColor());
            bar->layer()->setCornerRadius(kEditingSignThickness / 2);
            bar->setUserInteractionEnabled(false);
            bar->setTag(kEditingSignTag);
            m_editingControl->addSubview(bar);
        };
        addBar(CGRectMake(middle - kEditingSignLength / 2, middle - kEditingSignThickness / 2,
            kEditingSignLength, kEditingSignThickness));
        if (insert)
            addBar(CGRectMake(middle - kEditingSignThickness / 2, middle - kEditingSignLength / 2,
                kEditingSignThickness, kEditingSignLength));
        // Green for Insert, red for Delete.
        m_editingControl->setBackgroundColor(
            insert ? UIColor::colorWithRGB255(76, 217, 100) : UIColor::colorWithRGB255(255, 59, 48));
        m_editingControl->setHidden(!control);
    }
    // The delete button is created on the first confirmation and afterwards only shown or hidden.
    if (m_showingDeleteConfirmation && !m_deleteButton) {
        m_deleteButton = std::make_shared<UIButton>();
        m_deleteButton->setTitle("删除", UIControlStateNormal);
        m_deleteButton->setTitleColor(UIColor::whiteColor(), UIControlStateNormal);
        m_deleteButton->setBackgroundColor(UIColor::colorWithRGB255(255, 59, 48));
        m_deleteButton->addTarget(
            this,
            [weakSelf](UIControl&, UIEvent*) {
                auto self = weakSelf.lock();
                if (self && self->onDeleteConfirmationTap) self->onDeleteConfirmationTap(*self);
            },
            UIControlEventTouchUpInside);
        addSubview(m_deleteButton);
    }
    if (m_deleteButton) {
        // True only when a hidden button is about to appear; a freshly made button has zero width
        // and takes the same path.
        const bool comesOut = m_showingDeleteConfirmation && m_deleteButton->isHidden();
        m_deleteButton->setHidden(!m_showingDeleteConfirmation);
        // It slides in whole from the right edge: grown from nothing, its title would be drawn
        // at full size in the corner it starts from.
        if (comesOut || m_deleteButton->frame().size.width <= 0) {
            const CGRect b = bounds();
            m_deleteButton->setFrame(CGRectMake(b.size.width, 0, kDeleteButtonWidth, b.size.height));
            // Lays out the title at the off-screen frame so it travels with the button.
            m_deleteButton->layoutIfNeeded();
        }
    }
    setNeedsLayout();
    // Running layoutIfNeeded inside the animation makes the frame changes from layoutSubviews
    // animate; otherwise they wait for the next layout pass.
    if (animated) UIView::animateWithDuration(kEditingAnimationDuration, [this] { layoutIfNeeded(); });
}

void UITableViewCell::layoutSubviews() {
    const CGRect b = bounds();
    if (m_backgroundView) m_backgroundView->setFrame(b);
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground})
        if (view) view->setFrame(b);
    // Right edge left for the content: an accessory view sits one margin from the edge with
    // another margin before the content, while an accessory type alone reserves kMargin plus
    // kAccessoryWidth (35 points) and draws nothing here.
    double right = b.size.width;
    if (m_accessoryView) {
        const CGSize size = m_accessoryView->frame().size;
        m_accessoryView->setFrame(CGRectMake(
            b.size.width - kMargin - size.width, (b.size.height - size.height) / 2, size.width, size.height));
        right = b.size.width - 2 * kMargin - size.width;
    } else if (m_accessoryType != UITableViewCellAccessoryType::None) {
        right = b.size.width - kMargin - kAccessoryWidth;
    }
    double left = 0;
    // The badge is centred in the indent that the content moves right to make room for.
    if (m_editing && m_editingStyle != UITableViewCellEditingStyle::None) {
        left = kEditingIndent;
        if (m_editingControl)
            m_editingControl->setFrame(CGRectMake((kEditingIndent - kEditingControlSide) / 2,
                (b.size.height - kEditingControlSide) / 2, kEditingControlSide, kEditingControlSide));
    }
    if (m_deleteButton) {
        m_deleteButton->setFrame(
            CGRectMake(b.size.width - kDeleteButtonWidth, 0, kDeleteButtonWidth, b.size.height));
        // Brought to the front so it covers content that slides underneath it.
        bringSubviewToFront(m_deleteButton.get());
    }
    if (m_showingDeleteConfirmation) {
        // A swiped row slides its content aside; an editing row makes room instead.
        if (m_editing)
            right = std::min(right, b.size.width - kDeleteButtonWidth);
        else
            left -= kDeleteButtonWidth;
    }
    // When editing, the width is right minus left; otherwise it stays right, so a swiped 320-wide
    // cell keeps its full width and just starts at minus kDeleteButtonWidth.
    contentView()->setFrame(CGRectMake(left, 0, right - (m_editing ? left : 0), b.size.height));
    double x = kMargin;
    // From here on coordinates are in the content view, whose width becomes the new right edge.
    right = contentView()->bounds().size.width;
    if (m_imageView && m_imageView->image()) {
        // The image is a square inset 4 points top and bottom: in a 44-high cell it is 36 wide and
        // the text starts at 15 + 36 + 15 = 66.
        const double side = b.size.height - 8;
        m_imageView->setFrame(CGRectMake(kMargin, 4, side, side));
        x += side + kMargin;
    }
    // Clamped at zero so very narrow cells never get a negative label width.
    const double width = std::max(0.0, right - x - kMargin);
    if (m_style == UITableViewCellStyle::Subtitle && m_detailTextLabel) {
        // Subtitle stacks the labels: in a 44-high cell the title has y 2 and height 24.2, and the
        // detail has y 24.2 and height 17.8.
        if (m_textLabel) m_textLabel->setFrame(CGRectMake(x, 2, width, b.size.height * 0.55));
        m_detailTextLabel->setFrame(CGRectMake(x, b.size.height * 0.55, width, b.size.height * 0.45 - 2));
        return;
    }
    // Other styles give both labels the same full-height frame, with the detail right-aligned so
    // the two texts sit at opposite ends.
    if (m_textLabel) m_textLabel->setFrame(CGRectMake(x, 0, width, b.size.height));
    if (m_detailTextLabel) {
        m_detailTextLabel->setTextAlignment(UITextAlignment::Right);
        m_detailTextLabel->setFrame(CGRectMake(x, 0, width, b.size.height));
    }
}
