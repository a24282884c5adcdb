#include "kit/media/UIImagePickerController.h"

#include "kit/dispatch/DispatchQueue.h"
#include "kit/foundation/FileUtil.h"
#include "kit/foundation/Log.h"
#include "kit/imagecodec/ImageCodec.h"
#include "kit/media/PhotoAlbum.h"
#include "kit/uikit/ShownPicture.h"
#include "kit/uikit/UIActivityIndicatorView.h"
#include "kit/uikit/UIAlertView.h"
#include "kit/uikit/UIButton.h"
#include "kit/uikit/UIColor.h"
#include "kit/uikit/UIFont.h"
#include "kit/uikit/UIImage.h"
#include "kit/uikit/UIImageGraphics.h"
#include "kit/uikit/UILabel.h"
#include "kit/uikit/UIScreen.h"
#include "kit/uikit/UIScrollView.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace {

constexpr int kColumns = 4;

/// Whether the unreadable `path` was not said to be so yet: each opening of the picker reads the
/// album again, and a file that stays as it was is said once. One that changes (size or time)
/// is a new file. Any queue.
bool firstTimeUnreadable(const std::filesystem::path& path) {
    static std::mutex mutex;
    static std::set<std::string> said;
    std::error_code ignored;
    if (!std::filesystem::is_regular_file(path, ignored)) return false; // gone: nothing to say
    const auto size = std::filesystem::file_size(path, ignored);
    const auto changed = std::filesystem::last_write_time(path, ignored).time_since_epoch().count();
    const std::string key = path.string() + '\n' + std::to_string(size) + '\n' + std::to_string(changed);
    std::lock_guard lock(mutex);
    return said.insert(key).second;
}

// An album file decoded towards `maxPixels` as it is read, keeping its size in points; or why
// it is refused. A photo may hold far more pixels than one bitmap: only the shrunk one is held.
Result<std::shared_ptr<UIImage>> decodedAlbumPicture(const std::filesystem::path& path, int64_t maxPixels) {
    auto bytes = FileUtil::readRegularFile(path, UIImagePickerController::kMaxFileBytes);
    if (!bytes) return bytes.error();
    const ShownPicture rule {.keptPixels = maxPixels, .maxSourcePixels = ImageCodec::kMaxSourcePixels};
    return rule.decodeQuietly(*bytes, UIImage::scaleForFileName(path));
}

// Refused for what it would cost to read, not for its bytes: the person is told it is too large.
bool refusedForCost(const Error& error) {
    return ImageCodec::isRefusedForCost(error) || (error.domain == "file" && error.code == EFBIG);
}

void logRefused(const std::filesystem::path& path, const Error& error) {
    logWarning("image", error.message + ", in " + escapedForLog(path.string()));
}

struct Thumbnail {
    std::shared_ptr<UIImage> image;
    bool tooLarge {false}; // when there is none
};

Thumbnail thumbnailOf(const std::filesystem::path& path, double side) {
    auto decoded = decodedAlbumPicture(path, ShownPicture::inBox(CGSizeMake(side, side)).keptPixels);
    if (!decoded) {
        if (firstTimeUnreadable(path)) logRefused(path, decoded.error());
        return {nullptr, refusedForCost(decoded.error())};
    }
    const auto& image = *decoded;
    if (!image || image->size().width <= 0 || image->size().height <= 0) return {};
    const CGSize size = image->size();
    const double fill = std::max(side / size.width, side / size.height);
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(side, side), true, 2);
    image->drawInRect(CGRectMake((side - size.width * fill) / 2, (side - size.height * fill) / 2,
        size.width * fill, size.height * fill));
    auto thumbnail = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return {thumbnail};
}

} // namespace

UIImagePickerController::UIImagePickerController()
    : UIViewController("UIImagePickerController") { }

void UIImagePickerController::loadView() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    auto root = UIView::create(screen);
    root->setBackgroundColor(UIColor::colorWithRGB255(246, 244, 240));
    auto bar = UIView::create(CGRectMake(0, 0, screen.size.width, kBarHeight));
    bar->setBackgroundColor(UIColor::whiteColor());
    auto title = UILabel::create(bar->bounds());
    title->setText("照片");
    title->setTextAlignment(UITextAlignment::Center);
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextColor(UIColor::colorWithRGB255(43, 43, 53));
    bar->addSubview(title);
    m_cancelButton = UIButton::buttonWithType(UIButtonType::Custom);
    m_cancelButton->setFrame(CGRectMake(screen.size.width - 64, 0, 64, kBarHeight));
    m_cancelButton->setTitle("取消", UIControlStateNormal);
    m_cancelButton->setTitleColor(UIColor::colorWithRGB255(43, 43, 53), UIControlStateNormal);
    std::weak_ptr<UIImagePickerController> weak = sharedFrom(this);
    m_cancelButton->addTarget(
        this,
        [weak](UIControl&, UIEvent*) {
            if (auto self = weak.lock()) self->cancel();
        },
        UIControlEventTouchUpInside);
    bar->addSubview(m_cancelButton);

    auto grid = std::make_shared<UIScrollView>(
        CGRectMake(0, kBarHeight, screen.size.width, screen.size.height - kBarHeight));
    m_pictures = PhotoAlbum::pictures();
    std::vector<std::shared_ptr<UIButton>> cells;
    for (size_t i = 0; i < m_pictures.size(); ++i) {
        auto cell = UIButton::buttonWithType(UIButtonType::Custom);
        const double x = kCellGap + double(i % kColumns) * (kCellSide + kCellGap);
        const double y = kCellGap + double(i / kColumns) * (kCellSide + kCellGap);
        cell->setFrame(CGRectMake(x, y, kCellSide, kCellSide));
        cell->setBackgroundColor(UIColor::colorWithRGB255(220, 216, 210));
        cell->addTarget(
            this,
            [weak, i](UIControl&, UIEvent*) {
                if (auto self = weak.lock()) self->pickItemAtIndex(i);
            },
            UIControlEventTouchUpInside);
        grid->addSubview(cell);
        cells.push_back(cell);
    }
    const size_t rows = (m_pictures.size() + kColumns - 1) / kColumns;
    grid->setContentSize(CGSizeMake(screen.size.width, kCellGap + double(rows) * (kCellSide + kCellGap)));
    if (m_pictures.empty()) {
        auto empty = UILabel::create(CGRectMake(0, 120, screen.size.width, 24));
        empty->setText("没有照片");
        empty->setTextAlignment(UITextAlignment::Center);
        empty->setTextColor(UIColor::colorWithRGB255(43, 43, 53));
        grid->addSubview(empty);
    }
    root->addSubview(grid);
    root->addSubview(bar);
    buildWorkingView(grid->frame());
    root->addSubview(m_workingView);
    setView(root);
    m_cells = cells;
    loadThumbnails(cells);
}

void UIImagePickerController::loadThumbnails(const std::vector<std::shared_ptr<UIButton>>& cells) {
    std::vector<std::weak_ptr<UIButton>> targets(cells.begin(), cells.end());
    DispatchQueue::global()->async([pictures = m_pictures, targets] {
        for (size_t i = 0; i < pictures.size() && i < targets.size(); ++i) {
            auto thumbnail = thumbnailOf(pictures[i], kCellSide);
            DispatchQueue::main()->async([cell = targets[i], thumbnail] {
                auto button = cell.lock();
                if (!button) return;
                if (thumbnail.image) return button->setImage(thumbnail.image, UIControlStateNormal);
                // A cut file, one that is no picture or one too large to open: marked, and a tap
                // says why nothing opens.
                button->setTitle(
                    thumbnail.tooLarge ? kTooLargeCellText : kUnreadableCellText, UIControlStateNormal);
                button->setTitleColor(UIColor::colorWithRGB255(43, 43, 53), UIControlStateNormal);
                button->titleLabel()->setFont(UIFont::systemFontOfSize(12));
            });
        }
    });
}

void UIImagePickerController::buildWorkingView(CGRect frame) {
    // It takes the grid's touches while shown: one pick at a time. The cancel button stays free.
    m_workingView = UIView::create(frame);
    m_workingView->setBackgroundColor(UIColor::colorWithWhite(0, 0.35));
    m_workingView->setHidden(true);
    m_spinner = UIActivityIndicatorView::create(UIActivityIndicatorViewStyle::WhiteLarge);
    const CGSize side = m_spinner->frame().size;
    m_spinner->setFrame(CGRectMake(
        (frame.size.width - side.width) / 2, (frame.size.height - side.height) / 2, side.width, side.height));
    m_workingView->addSubview(m_spinner);
}

void UIImagePickerController::setPicking(bool picking) {
    m_picking = picking;
    if (!m_workingView) return;
    m_workingView->setHidden(!picking);
    if (picking)
        m_spinner->startAnimating();
    else
        m_spinner->stopAnimating();
}

bool UIImagePickerController::pickItemAtIndex(size_t index) {
    if (index >= m_pictures.size() || m_picking) return false;
    setPicking(true);
    // A picture from outside may be tens of millions of pixels: decoded away from the window.
    // Only the path goes to the worker; the picker is looked up again on the main queue.
    std::weak_ptr<UIImagePickerController> weak = sharedFrom(this);
    DispatchQueue::global()->runThenOnMain(
        [path = m_pictures[index], maxPixels = m_maxPickedPixels] {
            auto image = decodedAlbumPicture(path, maxPixels);
            if (!image) logRefused(path, image.error());
            return image;
        },
        [weak, pick = ++m_pickCount](const Result<std::shared_ptr<UIImage>>& image) {
            if (auto self = weak.lock()) self->pickDecoded(pick, image);
        });
    return true;
}

void UIImagePickerController::pickDecoded(uint64_t pick, const Result<std::shared_ptr<UIImage>>& image) {
    if (pick != m_pickCount || !m_picking) return;
    setPicking(false);
    if (!image || !*image) {
        const bool tooLarge = !image && refusedForCost(image.error());
        UIAlertView::create(tooLarge ? kTooLargeTitle : kUnreadableTitle,
            tooLarge ? kTooLargeMessage : kUnreadableMessage, {}, std::string("好"))
            ->show();
        return;
    }
    auto keepAlive = sharedFrom(this);
    if (auto client = delegate())
        client->imagePickerControllerDidFinishPickingImage(*this, *image, std::nullopt);
}

void UIImagePickerController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    dropPick();
}

void UIImagePickerController::dropPick() {
    ++m_pickCount;
    setPicking(false);
}

void UIImagePickerController::cancel() {
    auto keepAlive = sharedFrom(this);
    // A picture still being decoded is not wanted any more.
    dropPick();
    if (auto client = delegate()) client->imagePickerControllerDidCancel(*this);
}
