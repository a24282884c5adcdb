#pragma once

#include "kit/uikit/UITableViewCell.h"

#include <memory>

class UIImageView;
class UILabel;

/// A row of the packet management list: the packet's thumbnail and name. Main queue only.
class StickerPacketManageCell : public UITableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "StickerPacketManageCell";
    static constexpr double kHeight = 64;

    StickerPacketManageCell();
    static std::shared_ptr<StickerPacketManageCell> create();

    const std::shared_ptr<UIImageView>& thumbnailImageView() const { return m_thumbnailImageView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }

private:
    std::shared_ptr<UIImageView> m_thumbnailImageView;
    std::shared_ptr<UILabel> m_titleLabel;
};
