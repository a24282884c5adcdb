#pragma once

#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITableViewCell.h"

#include <memory>

/// A settings row with a title only. Main queue only.
class NormalCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "NormalCell";

    NormalCell();
    /// A cell with its views in place.
    static std::shared_ptr<NormalCell> create();
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    void layoutSubviews() override;

private:
    void setUp();

    std::shared_ptr<UILabel> m_titleLabel;
};
