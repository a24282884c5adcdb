#pragma once

#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UITableViewCell.h"

#include <memory>

/// A settings row of an account: the network's logo, its title and the login state at the
/// right. Main queue only.
class AccountCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "AccountCell";
    static constexpr double kLogoSize = 24;
    static constexpr double kTitleX = 47;

    AccountCell();
    /// A cell with its views in place.
    static std::shared_ptr<AccountCell> create();
    const std::shared_ptr<UIImageView>& logoImageView() const { return m_logoImageView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }
    const std::shared_ptr<UILabel>& detailLabel() const { return m_detailLabel; }
    void layoutSubviews() override;

private:
    void setUp();

    std::shared_ptr<UIImageView> m_logoImageView;
    std::shared_ptr<UILabel> m_titleLabel;
    std::shared_ptr<UILabel> m_detailLabel;
};
