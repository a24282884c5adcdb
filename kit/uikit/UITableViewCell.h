#pragma once

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIView.h"

#include <memory>
#include <string>

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellSelectionStyle { None, Blue, Gray };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };

/// One row of a table: a content view holding the text label, the detail label and the image
/// view, made on first use; an accessory; background views for the normal and selected looks.
/// Cells carry a reuse identifier so the table can hand them out again. Main queue only.
class UITableViewCell : public UIView {
public:
    static constexpr double kDefaultHeight = 44;

    UITableViewCell(UITableViewCellStyle style, std::string reuseIdentifier);

    static std::shared_ptr<UITableViewCell> create(UITableViewCellStyle style, std::string reuseIdentifier);

    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    UITableViewCellStyle style() const { return m_style; }
    /// Called before the table hands the cell out again.
    virtual void prepareForReuse() { }

    std::shared_ptr<UIView> contentView();
    std::shared_ptr<UILabel> textLabel();
    std::shared_ptr<UILabel> detailTextLabel();
    std::shared_ptr<UIImageView> imageView();

    UITableViewCellAccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(UITableViewCellAccessoryType type);
    std::shared_ptr<UIView> accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<UIView> view);
    std::shared_ptr<UIView> selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<UIView> view);
    UITableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(UITableViewCellSelectionStyle style) { m_selectionStyle = style; }

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    void layoutSubviews() override;

private:
    void updateSelectionLook();

    UITableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<UIView> m_contentView;
    std::shared_ptr<UILabel> m_textLabel;
    std::shared_ptr<UILabel> m_detailTextLabel;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UIView> m_accessoryView;
    std::shared_ptr<UIView> m_backgroundView;
    std::shared_ptr<UIView> m_selectedBackgroundView;
    std::shared_ptr<UIView> m_defaultSelectedBackground;
    UITableViewCellAccessoryType m_accessoryType {UITableViewCellAccessoryType::None};
    UITableViewCellSelectionStyle m_selectionStyle {UITableViewCellSelectionStyle::Blue};
    bool m_selected {false};
    bool m_highlighted {false};
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;
