/*
 * Declares the head-mask picker cell and the delegate it reports taps to.
 */
#pragma once

#include "kit/uikit/UICollectionViewCell.h"

#include <memory>

class HeadMaskCollectionViewCell;
class UIButton;
class UIImageView;

class HeadMaskCollectionViewCellDelegate {
public:
    virtual ~HeadMaskCollectionViewCellDelegate() = default;
    // The body is empty by default, so a delegate only overrides it if it acts on taps.
    virtual void headMaskCollectionViewCellDidSelected(HeadMaskCollectionViewCell&) { }
};

/// One head mask of the camera's picker: its thumbnail on a round button that shows the chosen
/// mask selected. Main queue only.
class HeadMaskCollectionViewCell : public UICollectionViewCell {
public:
    static constexpr const char* kReuseIdentifier = "HeadMaskCollectionViewCell";
    // The side length of both the square cell and its disc image.
    static constexpr double kSide = 52;

    static std::shared_ptr<HeadMaskCollectionViewCell> create();
    explicit HeadMaskCollectionViewCell(CGRect frame);

    const std::shared_ptr<UIButton>& headMaskButton() const { return m_headMaskButton; }
    const std::shared_ptr<UIImageView>& headMaskImageView() const { return m_headMaskImageView; }
    void setDelegate(std::weak_ptr<HeadMaskCollectionViewCellDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    // Called by the button's touch-up-inside handler; it notifies the delegate only while the
    // delegate is still alive.
    void actionHeadMask();

private:
    void setUp();

    std::shared_ptr<UIButton> m_headMaskButton;
    std::shared_ptr<UIImageView> m_headMaskImageView;
    // Held weakly, so the cell never keeps its delegate alive; with no delegate set, taps do
    // nothing.
    std::weak_ptr<HeadMaskCollectionViewCellDelegate> m_delegate;
};
