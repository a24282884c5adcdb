#pragma once

#include "kit/uikit/UICollectionReusableView.h"
#include "kit/uikit/UICollectionViewFlowLayout.h"

#include <map>
#include <memory>
#include <string>

/// A shelf background of the shop: its image repeated as a pattern over the view, starting at
/// its top left corner. One class serves every shelf kind; the kind names the image. Main queue
/// only.
class StickerShopDecorationView : public UICollectionReusableView {
public:
    explicit StickerShopDecorationView(std::string imageName)
        : m_imageName(std::move(imageName)) { }
    const std::string& imageName() const { return m_imageName; }
    void drawRect(CGRect rect) override;
    bool hasCustomDrawing() const override { return true; }

private:
    std::string m_imageName;
};

/// The shop's grid: three 100 x 125 items a row between 10-point margins, a 52-point header per
/// shelf, and behind every row a shelf background, the first row of each shelf its own kind.
/// `shelfRects` maps (row, shelf) to that background's rectangle. Main queue only.
class StickerShopLayout : public UICollectionViewFlowLayout {
public:
    static constexpr const char* kFreeTopKind = "StickerShopFreeTopDecorationView";
    static constexpr const char* kFreeKind = "StickerShopFreeDecorationView";
    static constexpr const char* kSecondTopKind = "StickerShopSecondTopDecorationView";
    static constexpr const char* kSecondKind = "StickerShopSecondDecorationView";
    static constexpr const char* kFreeBottomKind = "StickerShopFreeBottomDecorationView";
    static constexpr const char* kSecondBottomKind = "StickerShopSecondBottomDecorationView";
    static constexpr double kHeaderHeight = 52;

    /// The pattern image of a decoration kind; empty for an unknown kind.
    static std::string imageNameForKind(const std::string& kind);
    /// The kind of the background behind a row of a shelf.
    static std::string kindForIndexPath(const NSIndexPath& indexPath);

    StickerShopLayout();
    void prepareLayout() override;
    std::vector<UICollectionViewLayoutAttributes> layoutAttributesForElementsInRect(
        CGRect rect) const override;
    std::optional<UICollectionViewLayoutAttributes> layoutAttributesForDecorationViewOfKind(
        const std::string& kind, const NSIndexPath& indexPath) const override;

    const std::map<NSIndexPath, CGRect>& shelfRects() const { return m_shelfRects; }

private:
    void setFixedMetrics();
    std::map<NSIndexPath, CGRect> m_shelfRects;
};
