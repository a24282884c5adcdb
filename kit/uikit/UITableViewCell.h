#pragma once

#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>

enum class UITableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class UITableViewCellSelectionStyle { None, Blue, Gray };
enum class UITableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class UITableViewCellEditingStyle { None, Delete, Insert };

/// One row of a table: a content view holding the text label, the detail label and the image
/// view, made on first use; an accessory; background views for the normal and selected looks.
/// Cells carry a reuse identifier so the table can hand them out again. While editing, a row
/// that can be edited shows its round delete or insert control at the left and the content moves
/// right; a row asked to delete shows the red delete button at the right (swiped rows slide their
/// content left to make room). The table hears of taps on both controls. Main queue only.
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

    // Editing, set by the table.
    static constexpr double kEditingIndent = 38;
    static constexpr double kDeleteButtonWidth = 82;
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    UITableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    void setEditingStyle(UITableViewCellEditingStyle style);
    bool showingDeleteConfirmation() const { return m_showingDeleteConfirmation; }
    void setShowingDeleteConfirmation(bool showing, bool animated = false);
    /// The round control shown while editing, or nullptr.
    std::shared_ptr<UIButton> editingControl() const { return m_editingControl; }
    /// The delete button, or nullptr before the row was first asked to delete.
    std::shared_ptr<UIButton> deleteConfirmationButton() const { return m_deleteButton; }
    /// Taps on the editing control and on the delete button (the table listens).
    std::function<void(UITableViewCell& cell)> onEditingControlTap;
    std::function<void(UITableViewCell& cell)> onDeleteConfirmationTap;

    void layoutSubviews() override;

private:
    void updateSelectionLook();
    void updateEditingControls(bool animated);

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
    std::shared_ptr<UIButton> m_editingControl;
    std::shared_ptr<UIButton> m_deleteButton;
    UITableViewCellEditingStyle m_editingStyle {UITableViewCellEditingStyle::None};
    bool m_selected {false};
    bool m_highlighted {false};
    bool m_editing {false};
    bool m_showingDeleteConfirmation {false};
};

using UITableViewCellPtr = std::shared_ptr<UITableViewCell>;
