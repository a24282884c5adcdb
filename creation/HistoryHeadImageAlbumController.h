/*
 * Declares the head-photo history picker and the delegate it hands picked photos to. The
 * controller keeps its models in an array loaded from its own manager, and serves them as its
 * collection view's data source and delegate. The collection and header buttons are held weakly
 * and the bottom bar strongly. The mode and delete actions dereference these views, so they need
 * loadView() to have built them first.
 */
#pragma once

#include "creation/HistoryHeadImageManager.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"

#include <memory>
#include <vector>

class HistoryHeadImageAlbumController;
class UIButton;
class UIImage;

/// The picker's client; held weakly.
class HistoryHeadImageAlbumDelegate {
public:
    virtual ~HistoryHeadImageAlbumDelegate() = default;
    /// The stored photo (null when its file is gone) and the head-mask type it was used with.
    virtual void historyHeadImageAlbumDidFinishPickingImageHeadMaskType(
        HistoryHeadImageAlbumController& album, std::shared_ptr<UIImage> image, int headMaskType)
        = 0;
};

/// The head-photo history picker of one resource type, presented over the camera: a tap
/// picks a photo (marked as used now) and hands it to the delegate, which closes the picker;
/// in edit mode taps select photos and the bottom bar's delete removes them. Main queue only.
class HistoryHeadImageAlbumController : public UIViewController,
                                        public UICollectionViewDataSource,
                                        public UICollectionViewDelegate {
public:
    static constexpr double kFadeDuration = 0.15;
    // The slide time of the bottom bar in both directions.
    static constexpr double kBarDuration = 0.3;
    static constexpr double kHeaderHeight = 50;
    // Also the amount the collection shrinks in edit mode and grows back on cancel.
    static constexpr double kBottomBarHeight = 56;

    static std::shared_ptr<HistoryHeadImageAlbumController> initWithResourceType(int resourceType);
    explicit HistoryHeadImageAlbumController(int resourceType);

    void setDelegate(std::weak_ptr<HistoryHeadImageAlbumDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    // Null once the client is gone.
    std::shared_ptr<HistoryHeadImageAlbumDelegate> delegate() const { return m_delegate.lock(); }
    bool isEditMode() const { return m_isEditMode; }
    // In the order the manager returned them when the controller was made; deletions shrink it.
    const std::vector<HistoryHeadImageModel>& headImageModelArray() const { return m_headImageModelArray; }
    // Null before loadView() has run or once the view tree has let the collection go.
    std::shared_ptr<UICollectionView> headImageCollectionView() const {
        return m_headImageCollectionView.lock();
    }
    std::shared_ptr<UIButton> editButton() const { return m_editButton.lock(); }
    std::shared_ptr<UIButton> closeButton() const { return m_closeButton.lock(); }
    std::shared_ptr<UIButton> cancelButton() const { return m_cancelButton.lock(); }
    std::shared_ptr<UIButton> deleteButton() const { return m_deleteButton.lock(); }
    // Created by loadView(), but added to the view tree only by actionEdit().
    const std::shared_ptr<UIView>& bottomBarView() const { return m_bottomBarView; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

    void actionEdit();
    void actionCancel();
    void actionClose();
    void actionDelete();

    int collectionViewNumberOfItemsInSection(UICollectionView&, int) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    // Returns true only in edit mode; otherwise the tap picks the photo.
    bool collectionViewShouldSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;
    // Deselection is allowed only in edit mode.
    bool collectionViewShouldDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath&) override;
    void collectionViewDidDeselectItemAtIndexPath(UICollectionView&, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<UIButton> makeButton(
        const std::string& title, CGRect frame, void (HistoryHeadImageAlbumController::*action)());
    // Adds delta to the collection's height; a negative delta shrinks it.
    void setCollectionHeightBy(double delta);

    std::weak_ptr<HistoryHeadImageAlbumDelegate> m_delegate;
    // Declared before the array, because the array's initialiser reads from it.
    HistoryHeadImageManager m_manager;
    std::vector<HistoryHeadImageModel> m_headImageModelArray;
    // Switches taps between picking a photo and selecting photos for deletion.
    bool m_isEditMode {false};
    std::weak_ptr<UICollectionView> m_headImageCollectionView;
    std::weak_ptr<UIButton> m_editButton;
    std::weak_ptr<UIButton> m_closeButton;
    std::weak_ptr<UIButton> m_cancelButton;
    std::weak_ptr<UIButton> m_deleteButton;
    // Strong, because the bar stays outside the view tree until edit mode first starts.
    std::shared_ptr<UIView> m_bottomBarView;
};
