#pragma once

#include "comic/ComicManager.h"
#include "creation/ShareComicPopupView.h"
#include "kit/uikit/NSIndexPath.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ComicPortraitView;
class UIButton;
class UIImage;
class UIImageView;

/// Where the user finishes one comic portrait: the portrait view (move, turn, resize and
/// mirror the face), a hair strip and a feature strip on two tabs, and the save-or-share
/// button. Choices go into the shared manager, so every portrait of the maker wears them.
/// Saving renders the portrait from its model on a global queue, writes it to the photo album
/// and records it in the saved-comic store on the main queue, once per look. Main queue only.
class ComicEditViewController : public UIViewController,
                                public UICollectionViewDataSource,
                                public UICollectionViewDelegate,
                                public ShareComicPopupViewDelegate,
                                public ShareOriginSource {
public:
    static constexpr double kStripHeight = 80;
    static constexpr double kTabHeight = 36;
    static constexpr double kHairTabDuration = 0.15;
    static constexpr double kFeatureTabDuration = 0.3;
    static constexpr double kMarkDuration = 0.3;
    static constexpr const char* kHairClickPrefix = "22201002";
    static constexpr const char* kFeatureClickPrefix = "22201003";
    static constexpr const char* kSavedText = "已保存到相册";
    static constexpr const char* kSaveFailedText = "保存失败";
    static constexpr const char* kSavingKey = "GUI_TEXT_SAVE_SAVE_PROCESS";
    static constexpr unsigned kPopupMaskType = 3;

    using SaveDone = ShareComicPopupViewDelegate::SourceContinuation;

    ComicEditViewController(ComicManagerPtr manager, NSIndexPath indexPath);
    static std::shared_ptr<ComicEditViewController> initWithComicManager(
        ComicManagerPtr manager, NSIndexPath indexPath);

    void loadView() override;
    void viewDidLoad() override;

    void actionBack();
    void actionSaveOrShare();
    void actionHairTab();
    void actionFeatureTab();
    void collectionViewScrollToItemVisibleAtIndex(UICollectionView& collectionView, int index, bool animated);

    /// The popup's request for the saved comic; `done` may be empty (the save button). An
    /// unchanged look that was saved before answers at once with its record; asked during a
    /// save, `done` waits for that save's record (the save is not started twice).
    void save(SaveDone done) override;
    bool respondsToSave() const override { return true; }
    void comicPreviewClose(ShareComicPopupView& popup) override;
    void saveDoneStatistical();
    /// The share popup's posts open over this screen: comic shares.
    ShareOrigin shareOrigin() const override { return ShareOrigin::Comic; }

    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;

    const ComicManagerPtr& comicManager() const { return m_comicManager; }
    const NSIndexPath& indexPath() const { return m_indexPath; }
    ComicPortraitPtr comicPortrait() const;
    std::shared_ptr<ComicPortraitView> comicPortraitView() const { return m_comicPortraitView.lock(); }
    std::shared_ptr<UIView> comicHairTabBarView() const { return m_comicHairTabBarView.lock(); }
    std::shared_ptr<UIView> comicFeatureTabBarView() const { return m_comicFeatureTabBarView.lock(); }
    std::shared_ptr<UICollectionView> comicHairCollectionView() const {
        return m_comicHairCollectionView.lock();
    }
    std::shared_ptr<UICollectionView> comicFeatureCollectionView() const {
        return m_comicFeatureCollectionView.lock();
    }
    std::shared_ptr<UIImageView> comicHairSelectedImageView() const {
        return m_comicHairSelectedImageView.lock();
    }
    std::shared_ptr<UIImageView> comicFeatureSelectedImageView() const {
        return m_comicFeatureSelectedImageView.lock();
    }
    std::shared_ptr<UIButton> hairTabButton() const { return m_hairTabButton.lock(); }
    std::shared_ptr<UIButton> featureTabButton() const { return m_featureTabButton.lock(); }
    std::shared_ptr<UIButton> saveButton() const { return m_saveButton.lock(); }
    std::shared_ptr<UIButton> backButton() const { return m_backButton.lock(); }
    std::shared_ptr<UIImageView> tabbarNewTipsImageView() const { return m_tabbarNewTipsImageView.lock(); }
    const std::shared_ptr<ShareComicPopupView>& shareComicPopupView() const { return m_shareComicPopupView; }
    /// Whether a save is under way (its render or its record).
    bool isSaving() const { return m_saving; }

private:
    void buildTabs(UIView& root, double top);
    std::shared_ptr<UICollectionView> buildStrip(
        UIView& root, CGRect frame, std::weak_ptr<UIView>& panel, std::weak_ptr<UIImageView>& mark);
    void showTab(int mode, double duration);
    bool isHairStrip(const UICollectionView& collectionView) const;
    bool isFeatureStrip(const UICollectionView& collectionView) const;
    void placeMark(UICollectionView& strip, UIImageView& mark, int index);
    void finishSave(const std::shared_ptr<UIImage>& image, const SaveDone& done);

    ComicManagerPtr m_comicManager;
    NSIndexPath m_indexPath;
    std::weak_ptr<ComicPortraitView> m_comicPortraitView;
    std::weak_ptr<UIView> m_comicHairTabBarView;
    std::weak_ptr<UIView> m_comicFeatureTabBarView;
    std::weak_ptr<UICollectionView> m_comicHairCollectionView;
    std::weak_ptr<UICollectionView> m_comicFeatureCollectionView;
    std::weak_ptr<UIImageView> m_comicHairSelectedImageView;
    std::weak_ptr<UIImageView> m_comicFeatureSelectedImageView;
    std::weak_ptr<UIButton> m_hairTabButton;
    std::weak_ptr<UIButton> m_featureTabButton;
    std::weak_ptr<UIButton> m_saveButton;
    std::weak_ptr<UIButton> m_backButton;
    std::weak_ptr<UIImageView> m_tabbarNewTipsImageView;
    std::shared_ptr<ShareComicPopupView> m_shareComicPopupView;
    bool m_saving {false};
    /// Requests that came during the running save, answered with its record.
    std::vector<SaveDone> m_waitingForSave;
};
