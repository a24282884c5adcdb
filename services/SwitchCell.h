#pragma once

#include "kit/uikit/UILabel.h"
#include "kit/uikit/UISwitch.h"
#include "kit/uikit/UITableViewCell.h"

#include <memory>

/// A settings row with a title and a switch at its right. Main queue only.
class SwitchCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "SwitchCell";

    SwitchCell();
    /// A cell with its views in place.
    static std::shared_ptr<SwitchCell> create();
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UISwitch>& theSwitch() const { return m_switch; }
    void layoutSubviews() override;

private:
    void setUp();

    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UISwitch> m_switch;
};
