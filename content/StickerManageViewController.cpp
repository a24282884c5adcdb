/*
 * Lists the locally stored packets in a table that is always in editing mode. It keeps that list,
 * the table rows and the two notices in step. initWithNibName fetches the packets once and
 * subscribes to finished downloads. loadView builds the views, and viewDidLoad wires them and
 * picks the notice. A delete removes the array entry, asks the materia manager to delete the
 * packet, posts its id, and then removes the row. A successful download inserts its packet at row
 * 0. The array is the table's only source, so each change to it is matched by the same row change.
 */
#include "content/StickerManageViewController.h"

#include "content/LocalStickerPacketManager.h"
#include "content/PXMateriaManager.h"
#include "content/ShopImageLoader.h"
#include "content/ShopNavigationBar.h"
#include "content/StickerPacketManageCell.h"
#include "kit/uikit/PlaceholderImages.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImageView.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UINavigationController.h"
#include "kit/uikit/UIScreen.h"
#include "ui/Palette.h"

#include <algorithm>

namespace {

constexpr CGSize kEmptyImageSize {160, 160};

} // namespace

StickerManageViewController::StickerManageViewController(std::shared_ptr<PXMateriaManager> manager)
    : UIViewController("StickerManageViewController")
    , m_materiaManager(manager ? std::move(manager) : PXMateriaManager::sharedMateriaManager())
    , m_manager(std::make_unique<LocalStickerPacketManager>()) { }

StickerManageViewController::~StickerManageViewController() {
    // The observer was registered under this object's address, so it must be removed before that
    // address goes.
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<StickerManageViewController> StickerManageViewController::initWithNibName(
    std::shared_ptr<PXMateriaManager> manager) {
    auto screen = std::make_shared<StickerManageViewController>(std::move(manager));
    auto packets = screen->m_manager->fetchAllLocalStickerPacketModels();
    // A failed fetch is kept apart from an empty list. The screen then shows the unreadable label
    // rather than the empty notice.
    screen->m_storeUnreadable = !packets;
    if (packets) screen->m_localStickerPacketArray = std::move(*packets);
    // observe needs sharedFrom(this), so it runs only after make_shared has given the screen an
    // owner, not in the constructor.
    screen->observe();
    return screen;
}

void StickerManageViewController::observe() {
    // The notice block holds only a weak pointer, so the notification center does not keep the
    // screen alive.
    std::weak_ptr<StickerManageViewController> weak = sharedFrom(this);
    NSNotificationCenter::defaultCenter().addObserver(
        this, PXMateriaManagerDidDownloadFinishedNotification, nullptr, [weak](const NSNotification& note) {
            if (auto self = weak.lock()) self->materiaDownloadComplete(note);
        });
}

void StickerManageViewController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(Palette::cloud());
    setView(root);
    m_navigationBar = ShopNavigationBar::create(screen.size.width, kTitle);
    root->addSubview(m_navigationBar);
    const double top = ShopNavigationBar::kHeight;
    m_tableView = std::make_shared<UITableView>(
        CGRectMake(0, top, screen.size.width, screen.size.height - top), UITableViewStyle::Plain);
    m_tableView->setBackgroundColor(Palette::white());
    root->addSubview(m_tableView);
    m_packetNullImageView = UIImageView::create(
        CGRect {{(screen.size.width - kEmptyImageSize.width) / 2, top + 80}, kEmptyImageSize});
    m_packetNullImageView->setImage(PlaceholderImages::imageNamed(kEmptyImageName));
    m_packetNullImageView->setContentMode(UIViewContentMode::ScaleAspectFit);
    root->addSubview(m_packetNullImageView);
    m_emptyLabel = UILabel::create(
        CGRectMake(20, CGRectGetMaxY(m_packetNullImageView->frame()) + 12, screen.size.width - 40, 44));
    m_emptyLabel->setText(kEmptyText);
    m_emptyLabel->setFont(UIFont::systemFontOfSize(15));
    m_emptyLabel->setTextColor(Palette::ink());
    m_emptyLabel->setTextAlignment(UITextAlignment::Center);
    m_emptyLabel->setNumberOfLines(0);
    m_emptyLabel->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_emptyLabel);
    m_storeUnreadableLabel = UILabel::create(CGRectMake(20, top + 120, screen.size.width - 40, 60));
    m_storeUnreadableLabel->setText(kStoreUnreadableText);
    m_storeUnreadableLabel->setFont(UIFont::systemFontOfSize(15));
    m_storeUnreadableLabel->setTextColor(Palette::ink());
    m_storeUnreadableLabel->setTextAlignment(UITextAlignment::Center);
    m_storeUnreadableLabel->setNumberOfLines(0);
    m_storeUnreadableLabel->setBackgroundColor(UIColor::clearColor());
    root->addSubview(m_storeUnreadableLabel);
}

void StickerManageViewController::viewDidLoad() {
    std::weak_ptr<StickerManageViewController> weak = sharedFrom(this);
    m_navigationBar->backButton()->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->actionBack();
        },
        UIControlEventTouchUpInside);
    m_tableView->registerCellFactory(StickerPacketManageCell::kReuseIdentifier,
        [](const std::string&) { return StickerPacketManageCell::create(); });
    m_tableView->setDataSource(weak);
    m_tableView->setDelegate(sharedFrom(this));
    // Editing mode, together with tableViewCanEditRowAtIndexPath returning true, puts a delete
    // control on each row.
    m_tableView->setEditing(true);
    m_tableView->setTableFooterView(UIView::create());
    // At most one notice shows. The empty notice shows only when the store was read and holds no
    // packet, and the unreadable label shows only when the read failed.
    showEmpty(!m_storeUnreadable && m_localStickerPacketArray.empty());
    m_storeUnreadableLabel->setHidden(!m_storeUnreadable);
    m_tableView->reloadData();
}

void StickerManageViewController::actionBack() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

int StickerManageViewController::tableViewNumberOfRowsInSection(UITableView&, int) {
    return static_cast<int>(m_localStickerPacketArray.size());
}

double StickerManageViewController::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) {
    return StickerPacketManageCell::kHeight;
}

std::shared_ptr<UITableViewCell> StickerManageViewController::tableViewCellForRowAtIndexPath(
    UITableView& tableView, const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<StickerPacketManageCell>(
        tableView.dequeueReusableCellWithIdentifier(StickerPacketManageCell::kReuseIdentifier));
    // When the dequeued cell is not a StickerPacketManageCell, or the row lies beyond the array,
    // the cell is returned unfilled.
    if (!cell || indexPath.row >= static_cast<int>(m_localStickerPacketArray.size())) return cell;
    const LocalStickerPacketModel& model = m_localStickerPacketArray[indexPath.row];
    cell->titleLabel()->setText(model.packerName());
    const std::string url = model.packerImageUrl();
    std::weak_ptr<StickerPacketManageCell> weakCell = cell;
    const std::string name = model.packerName();
    // The check compares the cell's current title with this packet's name. Once a reused cell
    // shows another packet, a late image for this one is dropped. Two packets with the same name
    // still pass.
    ShopImageLoader::load(cell->thumbnailImageView(), url, [weakCell, name] {
        auto shown = weakCell.lock();
        return shown && shown->titleLabel()->text() == name;
    });
    return cell;
}

void StickerManageViewController::tableViewCommitEditingStyle(
    UITableView& tableView, UITableViewCellEditingStyle style, const NSIndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::Delete) return;
    if (indexPath.row < 0 || indexPath.row >= static_cast<int>(m_localStickerPacketArray.size())) return;
    // Copied, because the erase below would leave a reference dangling.
    const LocalStickerPacketModel model = m_localStickerPacketArray[indexPath.row];
    const std::string packetId = model.packerId();
    // The array shrinks before deleteRowsAtIndexPaths, so the row count the table asks for already
    // matches the removal.
    m_localStickerPacketArray.erase(m_localStickerPacketArray.begin() + indexPath.row);
    // The manager refuses a stored folder path that is empty or leads outside the packet folders.
    m_materiaManager->deleteMateriaForModel(model);
    Value userInfo = Value::dict();
    userInfo["id"] = packetId;
    NSNotificationCenter::defaultCenter().postNotificationName(
        StickerPacketDidDeleteNotification, nullptr, std::move(userInfo));
    tableView.deleteRowsAtIndexPaths({indexPath}, UITableViewRowAnimation::Fade);
    // The empty notice stays off while the store is unreadable, because the unreadable label is
    // shown instead.
    if (m_localStickerPacketArray.empty() && !m_storeUnreadable) showEmpty(true);
}

void StickerManageViewController::showEmpty(bool empty) {
    m_packetNullImageView->setHidden(!empty);
    m_emptyLabel->setHidden(!empty);
}

bool StickerManageViewController::containsPacket(const std::string& packetId) const {
    return std::any_of(m_localStickerPacketArray.begin(), m_localStickerPacketArray.end(),
        [&](const LocalStickerPacketModel& model) { return model.packerId() == packetId; });
}

void StickerManageViewController::materiaDownloadComplete(const NSNotification& notification) {
    const Value& result = notification.userInfo[PXMateriaManagerCompleteUserInfoKey];
    // Only successful downloads can add a row.
    if (!result["success"].toBool()) return;
    const std::string packetId = result["id"].toText().value_or(std::string());
    // A packet the store does not know, or one already listed, adds no row.
    if (packetId.empty() || containsPacket(packetId)) return;
    auto model = m_manager->findLocalStickerPacketModelByPacketId(packetId);
    if (!model) return;
    // Inserted at the front to keep the list newest first, matching the row inserted at index 0
    // below.
    m_localStickerPacketArray.insert(m_localStickerPacketArray.begin(), *model);
    // Before the view loads, only the array changes. viewDidLoad's reloadData shows the new entry
    // later.
    if (!isViewLoaded()) return;
    showEmpty(false);
    m_tableView->insertRowsAtIndexPaths({NSIndexPath::indexPathForRow(0, 0)}, UITableViewRowAnimation::Fade);
}
