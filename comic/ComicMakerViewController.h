#pragma once

#include "comic/ComicManager.h"
#include "kit/uikit/UICollectionView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareViewController.h"

#include <functional>
#include <memory>
#include <vector>

class PXImageCache;
class PageControl;
class UIButton;
class UIImage;
class UIImageView;

/// The gallery of comic mode: a strip of packet tabs above a paged gallery in which every
/// portrait of the chosen packet already wears the user's cartoon face with the current hair
/// and feature, four to a page. Tapping a portrait opens the editor with the screen's manager.
/// Each packet remembers the page last shown. Main queue only.
class ComicMakerViewController : public UIViewController,
                                 public UICollectionViewDataSource,
                                 public UICollectionViewDelegate,
                                 public ShareOriginSource {
public:
    static constexpr int kPortraitsPerPage = 4;
    static constexpr double kArrowDuration = 0.3;
    static constexpr double kTabSpacing = 6;
    static constexpr const char* kBackClickId = "2220707";
    static constexpr const char* kHomeClickId = "2220708";
    static constexpr const char* kCacheNameSpace = "ComicMaker";
    /// Whether a screen of the navigation stack is the camera screen (set at launch: the
    /// camera lives above this library).
    using CameraScreenTest = std::function<bool(const UIViewController& screen)>;

    explicit ComicMakerViewController(std::shared_ptr<UIImage> faceImage);
    static std::shared_ptr<ComicMakerViewController> initWithFaceImage(std::shared_ptr<UIImage> faceImage);
    static void setCameraScreenTest(CameraScreenTest test);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didReceiveMemoryWarning() override;

    void actionBack();
    void actionBackToHome();
    void updateNumberOfPages(unsigned packetIndex);
    void updateCurrentPage();
    void setSelectedComicPackageIndex(unsigned index);

    int collectionViewNumberOfItemsInSection(UICollectionView& collectionView, int section) override;
    std::shared_ptr<UICollectionViewCell> collectionViewCellForItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    bool collectionViewShouldSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void collectionViewDidSelectItemAtIndexPath(
        UICollectionView& collectionView, const NSIndexPath& indexPath) override;
    void scrollViewDidScroll(UIScrollView& scrollView) override;

    /// Shares opened from here count as comic shares.
    ShareOrigin shareOrigin() const override { return ShareOrigin::Comic; }

    const ComicManagerPtr& comicManager() const { return m_comicManager; }
    unsigned selectedComicPackageIndex() const { return m_selectedComicPackageIndex; }
    const std::vector<double>& lastComicCollectionViewOffset() const {
        return m_lastComicCollectionViewOffset;
    }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }
    std::shared_ptr<UICollectionView> comicCollectionView() const { return m_comicCollectionView.lock(); }
    std::shared_ptr<UICollectionView> comicPackageCollectionView() const {
        return m_comicPackageCollectionView.lock();
    }
    std::shared_ptr<PageControl> pageControl() const { return m_pageControl.lock(); }
    std::shared_ptr<UIImageView> arrowImage() const { return m_arrowImage.lock(); }
    std::shared_ptr<UIButton> backButton() const { return m_backButton.lock(); }
    std::shared_ptr<UIButton> homeButton() const { return m_homeButton.lock(); }
    /// The home alert while it shows.
    std::shared_ptr<UIView> homeAlert() const { return m_homeAlert.lock(); }

private:
    void selectTab(UICollectionView& strip, int index);
    void moveArrowUnderTab(int index, bool animated);

    ComicManagerPtr m_comicManager;
    unsigned m_selectedComicPackageIndex {0};
    std::vector<double> m_lastComicCollectionViewOffset;
    std::shared_ptr<PXImageCache> m_imageCache;
    std::weak_ptr<UICollectionView> m_comicCollectionView;
    std::weak_ptr<UICollectionView> m_comicPackageCollectionView;
    std::weak_ptr<PageControl> m_pageControl;
    std::weak_ptr<UIImageView> m_arrowImage;
    std::weak_ptr<UIButton> m_backButton;
    std::weak_ptr<UIButton> m_homeButton;
    std::weak_ptr<UIView> m_homeAlert;
};
