#pragma once

#include "creation/ShareComicPopupView.h"
#include "creation/ShareStickerPopupView.h"
#include "creation/UserComicManager.h"
#include "creation/UserStickerManager.h"
#include "kit/helpers/PagedGridView.h"
#include "kit/uikit/UIViewController.h"
#include "sharing/ShareViewController.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PageControl;
class UIButton;
class UIImageView;
class UILabel;
class UIView;

/// The page the album shows.
enum StickerAlbumMode : int { StickerAlbumModeSticker = 0, StickerAlbumModeComic = 1 };

/// The album of saved stickers and saved comics: one paged grid per kind (12 stickers or 9
/// comics a page), a switch between them, a delete mode, and the share popups of a tapped
/// item. The lists are read once at creation and change only through deletions here. Which
/// buttons show follows the entry type read when the view loads: back (normal entry), back to
/// WeChat, or back to the wallet app (stickers only). Main queue only.
class StickerAlbumController : public UIViewController,
                               public PagedGridViewDataSource,
                               public PagedGridViewActionDelegate,
                               public UIScrollViewDelegate,
                               public ShareStickerPopupViewDelegate,
                               public ShareComicPopupViewDelegate,
                               public ShareOriginSource {
public:
    static constexpr const char* kNibName = "StickerAlbumController";
    static constexpr const char* kTitle = "表情相册";
    /// Shown in place of the grids while the store of saved stickers cannot be read.
    static constexpr const char* kStoreUnreadableText = "表情相册读取失败，请稍后再试";
    /// Shown instead when the store's file is damaged: trying later will not help.
    static constexpr const char* kStoreDamagedText = "表情相册文件已损坏，无法读取";
    static constexpr const char* kEditingTitle = "编辑";
    static constexpr int kStickersPerPage = 12;
    static constexpr int kComicsPerPage = 9;
    static constexpr double kFadeDuration = 0.15;
    static constexpr unsigned kPopupMaskType = 3;

    /// Creates the screen with both stores and their lists read.
    static std::shared_ptr<StickerAlbumController> initWithNibName(
        std::string nibName = kNibName, std::string bundle = {});
    ~StickerAlbumController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

    /// Shown for WeChat's request: the request's transaction, which the popups' answers name.
    const std::string& weChatRequestTransaction() const { return m_weChatRequestTransaction; }
    void setWeChatRequestTransaction(std::string transaction) {
        m_weChatRequestTransaction = std::move(transaction);
    }

    int albumMode() const { return m_albumMode; }
    /// 0 shows the sticker grid, 1 the comic grid; other values are stored and change nothing.
    void setAlbumMode(int mode);
    /// Shares count as the shown grid's: saved comics or saved stickers.
    ShareOrigin shareOrigin() const override {
        return m_albumMode == StickerAlbumModeComic ? ShareOrigin::AlbumComics : ShareOrigin::AlbumStickers;
    }

    // Button actions.
    void actionBack();
    void actionDelete();
    void actionCancel();
    void actionSticker();
    void actionComic();
    void actionBackWeChat();
    void actionBackAlipay();

    // Grid data source and actions (both grids).
    int numberOfItemsInPagedGridView(PagedGridView& gridView) override;
    CGSize sizeForItemsInPagedGridView(PagedGridView& gridView) override;
    std::shared_ptr<PagedGridViewCell> pagedGridViewCellForItemAtIndex(
        PagedGridView& gridView, int index) override;
    bool pagedGridViewCanDeleteItemAtIndex(PagedGridView&, int) override { return true; }
    void pagedGridViewDidTapOnItemAtIndex(PagedGridView& gridView, int index) override;
    void pagedGridViewProcessDeleteActionForItemAtIndex(PagedGridView& gridView, int index) override;

    void scrollViewDidScroll(UIScrollView& scrollView) override;

    // Popup call-backs.
    void stickerPreviewDidEndScroll(ShareStickerPopupView& popup, int index) override;
    void comicPreviewDidEndScroll(ShareComicPopupView& popup, int index) override;
    void comicPreviewClose(ShareComicPopupView& popup) override;

    void updateStickerAlbumStateTips();
    void updateNumberOfPages();
    void updateCurrentPage();

    // Readings.
    const std::vector<UserStickerModel>& userStickerArray() const { return m_userStickerArray; }
    const std::vector<UserComicModel>& userComicArray() const { return m_userComicArray; }
    const std::array<double, 2>& lastGridViewOffset() const { return m_lastGridViewOffset; }
    UserStickerManager& userStickerManager() { return *m_userStickerManager; }
    UserComicManager& userComicManager() { return *m_userComicManager; }
    std::shared_ptr<ShareStickerPopupView> shareStickerPopupView() const {
        return m_shareStickerPopupView.lock();
    }
    const std::shared_ptr<ShareComicPopupView>& shareComicPopupView() const { return m_shareComicPopupView; }
    std::shared_ptr<PagedGridView> stickerGridView() const { return m_stickerGridView.lock(); }
    std::shared_ptr<PagedGridView> comicGridView() const { return m_comicGridView.lock(); }
    std::shared_ptr<PageControl> pageControl() const { return m_pageControl.lock(); }
    std::shared_ptr<UIImageView> stickerAlbumIsNullTipsImageView() const { return m_emptyTips.lock(); }
    bool storeUnreadable() const { return m_storeUnreadable; }
    std::shared_ptr<UILabel> storeUnreadableLabel() const { return m_storeUnreadableLabel.lock(); }
    std::shared_ptr<UILabel> titleLabel() const { return m_titleLabel.lock(); }
    std::shared_ptr<UIView> switchView() const { return m_switchView.lock(); }
    std::shared_ptr<UIButton> stickerButton() const { return m_stickerButton.lock(); }
    std::shared_ptr<UIButton> comicButton() const { return m_comicButton.lock(); }
    std::shared_ptr<UIButton> backButton() const { return m_backButton.lock(); }
    std::shared_ptr<UIButton> backWeChatButton() const { return m_backWeChatButton.lock(); }
    std::shared_ptr<UIButton> alipayButton() const { return m_alipayButton.lock(); }
    std::shared_ptr<UIButton> deleteButton() const { return m_deleteButton.lock(); }
    std::shared_ptr<UIButton> cancelButton() const { return m_cancelButton.lock(); }

    explicit StickerAlbumController(std::string nibName);

private:
    std::shared_ptr<StickerAlbumController> self() { return sharedFrom(this); }
    std::shared_ptr<PagedGridView> shownGridView() const;
    int shownCount() const;
    void buildBar(const std::shared_ptr<UIView>& root);
    void buildGrids(const std::shared_ptr<UIView>& root);
    void layoutGrid(PagedGridView& grid, bool comics);
    void setUpEntryButtons();
    /// Moves the grids and what shows in their place to start at `top`.
    void placeContentBelow(double top);
    void switchTo(int mode);
    void openSticker(int index);
    void openComic(int index);
    bool deleteSticker(int index);
    bool deleteComic(int index);
    void scrollGridToItem(PagedGridView& grid, int index, int perPage);

    std::unique_ptr<UserStickerManager> m_userStickerManager;
    std::vector<UserStickerModel> m_userStickerArray;
    std::unique_ptr<UserComicManager> m_userComicManager;
    std::vector<UserComicModel> m_userComicArray;
    std::array<double, 2> m_lastGridViewOffset {0, 0};
    int m_albumMode {StickerAlbumModeSticker};
    bool m_isFirstToAppear {true};
    std::string m_weChatRequestTransaction;
    std::shared_ptr<ShareComicPopupView> m_shareComicPopupView;
    std::weak_ptr<ShareStickerPopupView> m_shareStickerPopupView;

    std::weak_ptr<PagedGridView> m_stickerGridView;
    std::weak_ptr<PagedGridView> m_comicGridView;
    std::weak_ptr<PageControl> m_pageControl;
    std::weak_ptr<UIImageView> m_emptyTips;
    std::weak_ptr<UILabel> m_storeUnreadableLabel;
    bool m_storeUnreadable {false};
    bool m_storeDamaged {false};
    std::weak_ptr<UILabel> m_titleLabel;
    std::weak_ptr<UIView> m_switchView;
    std::weak_ptr<UIButton> m_stickerButton;
    std::weak_ptr<UIButton> m_comicButton;
    std::weak_ptr<UIButton> m_backButton;
    std::weak_ptr<UIButton> m_backWeChatButton;
    std::weak_ptr<UIButton> m_alipayButton;
    std::weak_ptr<UIButton> m_deleteButton;
    std::weak_ptr<UIButton> m_cancelButton;
};
