#pragma once

#include "kit/uikit/UICollectionReusableView.h"

#include <memory>
#include <string>

class UIImageView;
class UILabel;

/// A shelf's header (or its unused footer): a picture across the grid and the shelf's name.
/// The four kinds below differ only in their picture, name and reuse identifier. Main queue
/// only.
class StickerShopShelfView : public UICollectionReusableView {
public:
    static constexpr double kWidth = 320;
    static constexpr double kHeaderHeight = 52;

    StickerShopShelfView(std::string imageName, std::string title, double height);
    /// Makes a view of the kind with its picture and name in place.
    template <typename View> static std::shared_ptr<View> create() {
        auto view = std::make_shared<View>();
        view->loadSubviews();
        return view;
    }

    const std::shared_ptr<UIImageView>& imageView() const { return m_imageView; }
    const std::shared_ptr<UILabel>& titleLabel() const { return m_titleLabel; }

private:
    void loadSubviews();

    std::string m_imageName;
    std::string m_title;
    std::shared_ptr<UIImageView> m_imageView;
    std::shared_ptr<UILabel> m_titleLabel;
};

/// Above the first shelf: the free packets.
class FreeHeaderReusableView : public StickerShopShelfView {
public:
    static constexpr const char* kReuseIdentifier = "FreeHeaderReusableView";
    static constexpr const char* kTitle = "免费表情包";
    FreeHeaderReusableView();
};

/// Above the second shelf.
class StickerShopSecondShelfHeaderView : public StickerShopShelfView {
public:
    static constexpr const char* kReuseIdentifier = "StickerShopSecondShelfHeaderView";
    static constexpr const char* kTitle = "精选主题包";
    StickerShopSecondShelfHeaderView();
};

/// Below the first shelf; the layout gives footers no height.
class FreeFooterReusableView : public StickerShopShelfView {
public:
    static constexpr const char* kReuseIdentifier = "FreeFooterReusableView";
    FreeFooterReusableView();
};

/// Below the second shelf; the layout gives footers no height.
class StickerShopSecondShelfFooterView : public StickerShopShelfView {
public:
    static constexpr const char* kReuseIdentifier = "StickerShopSecondShelfFooterView";
    StickerShopSecondShelfFooterView();
};
