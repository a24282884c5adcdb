#pragma once

#include "kit/coregraphics/CGImage.h"
#include "kit/foundation/Result.h"
#include "kit/uikit/UIViewController.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class UIActivityIndicatorView;
class UIButton;
class UIImage;
class UIImagePickerController;
class UIScrollView;

enum class UIImagePickerControllerSourceType : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

/// The picker's client; held weakly.
class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingImage(UIImagePickerController& picker,
        std::shared_ptr<UIImage> image, const std::optional<int>& editingInfo)
        = 0;
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker) = 0;
};

/// The photo library picker: a grid of the pictures of the photo album (newest first) with a
/// cancel button. A tap on a picture decodes it on a global queue, the grid showing a spinner
/// meanwhile, then hands the delegate the picture with its EXIF orientation; the picker does not
/// close itself. A picture of more than `maxPickedPixels()` is shrunk by a whole factor as it is
/// decoded and keeps its size in points. A cancel or a picker let go before the picture is ready
/// drops it. Thumbnails are decoded shrunk on a global queue too; a file that does not decode
/// shows as an unreadable cell, one refused for its cost as a cell too large to open.
/// Tests pick by index. Main queue only.
class UIImagePickerController : public UIViewController {
public:
    static constexpr double kCellSide = 78;
    static constexpr double kCellGap = 2;
    static constexpr double kBarHeight = 44;
    static constexpr const char* kUnreadableCellText = "无法读取";
    static constexpr const char* kUnreadableTitle = "无法读取这张图片";
    static constexpr const char* kUnreadableMessage = "文件不完整，或不是图片";
    static constexpr const char* kTooLargeCellText = "图片太大";
    static constexpr const char* kTooLargeTitle = "这张图片太大";
    static constexpr const char* kTooLargeMessage = "无法打开，请选一张小一些的图片";
    /// Album files are read up to this size: a 48-megapixel photo saved as PNG passes 64 MB.
    static constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

    UIImagePickerController();
    void setSourceType(UIImagePickerControllerSourceType type) { m_sourceType = type; }
    UIImagePickerControllerSourceType sourceType() const { return m_sourceType; }
    /// The most pixels a picked picture is decoded to; by default what one bitmap holds.
    void setMaxPickedPixels(int64_t pixels) { m_maxPickedPixels = pixels; }
    int64_t maxPickedPixels() const { return m_maxPickedPixels; }
    void setDelegate(std::weak_ptr<UIImagePickerControllerDelegate> delegate) {
        m_delegate = std::move(delegate);
    }
    std::shared_ptr<UIImagePickerControllerDelegate> delegate() const { return m_delegate.lock(); }

    void loadView() override;
    void viewDidDisappear(bool animated) override;
    const std::vector<std::filesystem::path>& pictures() const { return m_pictures; }
    /// Starts picking the picture at that place of the grid; false when there is none or another
    /// pick is under way. A picture that cannot be read gets an alert once its decode failed.
    bool pickItemAtIndex(size_t index);
    /// Whether a picked picture is being decoded.
    bool isPicking() const { return m_picking; }
    void cancel();
    const std::shared_ptr<UIButton>& cancelButton() const { return m_cancelButton; }
    /// The grid's cell of each picture, in the order of `pictures()`.
    const std::vector<std::shared_ptr<UIButton>>& cells() const { return m_cells; }
    /// Covers the grid while a picked picture is decoded.
    const std::shared_ptr<UIView>& workingView() const { return m_workingView; }

private:
    void loadThumbnails(const std::vector<std::shared_ptr<UIButton>>& cells);
    void buildWorkingView(CGRect frame);
    void setPicking(bool picking);
    // A pick under way is not handed over: the album was left.
    void dropPick();
    void pickDecoded(uint64_t pick, const Result<std::shared_ptr<UIImage>>& image);

    UIImagePickerControllerSourceType m_sourceType {UIImagePickerControllerSourceType::PhotoLibrary};
    int64_t m_maxPickedPixels {CGImage::kMaxPixels};
    std::weak_ptr<UIImagePickerControllerDelegate> m_delegate;
    std::vector<std::filesystem::path> m_pictures;
    std::shared_ptr<UIButton> m_cancelButton;
    std::vector<std::shared_ptr<UIButton>> m_cells;
    std::shared_ptr<UIView> m_workingView;
    std::shared_ptr<UIActivityIndicatorView> m_spinner;
    bool m_picking {false};
    // Counts picks and cancels: a decode that comes back to an older count is dropped.
    uint64_t m_pickCount {0};
};
