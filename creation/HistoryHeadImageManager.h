#pragma once

#include "Utilities/PXImageCache.h"
#include "creation/HistoryHeadImageModel.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Result.h"

#include <memory>
#include <string>
#include <vector>

class NSManagedObjectContext;
class UIImage;

/// The head-photo history of one resource type (1 stickers, 2 comics): a record per used photo
/// and its photo and thumbnail (PNG) in Library/HistoryHeadImage. Files are written before
/// their record and removed after it is deleted. Main queue only.
class HistoryHeadImageManager {
public:
    static constexpr const char* kImageKeyPrefix = "HistoryHeadImage_";
    static constexpr const char* kThumbnailKeyPrefix = "HistoryHeadThumbnail_";
    static constexpr const char* kNameSpace = "HistoryHeadImage";
    static constexpr int kResourceTypeSticker = 1;
    static constexpr int kResourceTypeComic = 2;
    static constexpr int HeadMaskTypeComic = 99;
    static constexpr CGSize kImageBox {480, 640};
    static constexpr CGSize kThumbnailBox {120, 150};

    explicit HistoryHeadImageManager(int resourceType);

    /// Writes the photo fitted into 480 x 640 and 120 x 150 points, then the record. Refuses a
    /// head-mask type that is neither in the head-mask list nor the comic type.
    [[nodiscard]] Result<HistoryHeadImageModel> saveHistoryHeadImage(const UIImage& image, int headMaskType);
    /// This type's records, last used first; records whose photo is gone are left out.
    std::vector<HistoryHeadImageModel> findHistoryHeadImageModel();
    bool hasHistoryHeadImageModel() { return !findHistoryHeadImageModel().empty(); }
    std::shared_ptr<UIImage> imageForHistoryHeadImageModel(const HistoryHeadImageModel& model);
    std::shared_ptr<UIImage> thumbnailForHistoryHeadImageModel(const HistoryHeadImageModel& model);
    std::shared_ptr<UIImage> imageForKey(const std::string& key);
    /// Deletes the records in one save, then their files; on a failed save nothing is removed.
    [[nodiscard]] Result<void> deleteHistoryHeadImageModels(const std::vector<HistoryHeadImageModel>& models);
    void deleteImageByModel(const HistoryHeadImageModel& model);
    /// Marks the photo as used now, so it comes first.
    [[nodiscard]] Result<void> updateDateByHeadImageModel(HistoryHeadImageModel& model);

    void clearMemory() { m_imageCache->clearMemory(); }
    static std::string createKeyStr(double secondsSince1970);
    /// The photo drawn to fit the box (whole points, enlarged when smaller), at its scale.
    static std::shared_ptr<UIImage> scaleToFitBox(const UIImage& image, CGSize box);
    /// The size scaleToFitBox draws, in points.
    static CGSize fittedSize(CGSize size, CGSize box);

    int resourceType() const { return m_resourceType; }
    const std::shared_ptr<NSManagedObjectContext>& context() const { return m_context; }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }

private:
    bool keyTaken(const std::string& key);

    int m_resourceType;
    std::shared_ptr<NSManagedObjectContext> m_context;
    std::shared_ptr<PXImageCache> m_imageCache;
};
