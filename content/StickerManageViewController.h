#pragma once

#include "content/LocalStickerPacketModel.h"
#include "kit/foundation/NSNotificationCenter.h"
#include "kit/uikit/UITableView.h"
#include "kit/uikit/UIViewController.h"

#include <memory>
#include <vector>

class LocalStickerPacketManager;
class PXMateriaManager;
class ShopNavigationBar;
class UIImageView;
class UILabel;

/// The downloaded packets, newest first, each with its delete control (the list is always in
/// editing mode). Deleting removes the packet's folder and registration and posts
/// StickerPacketDidDeleteNotification; a packet that finishes downloading meanwhile joins at
/// the top. A store that cannot be read says so instead of showing an empty list. Main queue
/// only.
class StickerManageViewController : public UIViewController,
                                    public UITableViewDataSource,
                                    public UITableViewDelegate {
public:
    static constexpr const char* kTitle = "管理表情包";
    static constexpr const char* kEmptyImageName = "img_stickerShop_packetNull.png";
    /// Shown in place of the list while the packet store cannot be read.
    static constexpr const char* kStoreUnreadableText = "表情包列表读取失败，请稍后再试";
    /// Under the empty picture while no packet is downloaded.
    static constexpr const char* kEmptyText = "还没有下载的表情包\n去商店挑几套吧";

    explicit StickerManageViewController(std::shared_ptr<PXMateriaManager> manager = nullptr);
    ~StickerManageViewController() override;
    /// Loads the list and starts observing finished downloads.
    static std::shared_ptr<StickerManageViewController> initWithNibName(
        std::shared_ptr<PXMateriaManager> manager = nullptr);

    void loadView() override;
    void viewDidLoad() override;
    void actionBack();
    void materiaDownloadComplete(const NSNotification& notification);

    int tableViewNumberOfRowsInSection(UITableView& tableView, int section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(
        UITableView& tableView, const NSIndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override {
        return true;
    }
    void tableViewCommitEditingStyle(
        UITableView& tableView, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) override;
    double tableViewHeightForRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

    const std::vector<LocalStickerPacketModel>& localStickerPacketArray() const {
        return m_localStickerPacketArray;
    }
    const std::shared_ptr<UITableView>& tableView() const { return m_tableView; }
    const std::shared_ptr<UIImageView>& packetNullImageView() const { return m_packetNullImageView; }
    const std::shared_ptr<UILabel>& emptyLabel() const { return m_emptyLabel; }
    const std::shared_ptr<ShopNavigationBar>& navigationBar() const { return m_navigationBar; }
    bool storeUnreadable() const { return m_storeUnreadable; }
    const std::shared_ptr<UILabel>& storeUnreadableLabel() const { return m_storeUnreadableLabel; }

private:
    void observe();
    void showEmpty(bool empty);
    bool containsPacket(const std::string& packetId) const;

    std::shared_ptr<PXMateriaManager> m_materiaManager;
    std::unique_ptr<LocalStickerPacketManager> m_manager;
    std::vector<LocalStickerPacketModel> m_localStickerPacketArray;
    std::shared_ptr<UITableView> m_tableView;
    std::shared_ptr<UIImageView> m_packetNullImageView;
    std::shared_ptr<UILabel> m_storeUnreadableLabel;
    std::shared_ptr<UILabel> m_emptyLabel;
    std::shared_ptr<ShopNavigationBar> m_navigationBar;
    bool m_storeUnreadable {false};
};
