#pragma once

#include "Utilities/PXImageCache.h"
#include "content/StickerPacket.h"
#include "creation/StickerFrameSource.h"
#include "creation/StickerRenderer.h"
#include "kit/coregraphics/CGGeometry.h"
#include "kit/foundation/Value.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DispatchQueue;
class UIImage;

/// Turns one face photo into the frames of every sticker of every packet. The preparation
/// finds the face, cuts the six face images and loads the packets on a global queue; one or
/// two workers then render the stickers of their own lists, visible ones moved to the front,
/// into the frame cache tmp/StickerGIF. Owned by the loading screen; workers and the
/// preparation keep it alive while they run. stickerMakerQueueLock guards the worker lists and
/// the face images they take; it is never held while rendering, posting or waiting. Packets
/// are read on the main queue after "StickerMakerManagerInitCompleteNotification".
class StickerMakerManager : public StickerFrameSource,
                            public std::enable_shared_from_this<StickerMakerManager> {
public:
    static constexpr const char* StickerMakerManagerInitCompleteNotification
        = "StickerMakerManagerInitCompleteNotification";
    static constexpr const char* StickerMakeFinishNotification = "StickerMakeFinishNotification";
    static constexpr const char* kFrameNameSpace = "StickerGIF";
    static constexpr const char* kGifKeyPrefix = "UserStickerGif_";
    static constexpr float kFaceCropFactor = 1.2f;
    static constexpr size_t kMaxActivityStickers = 20;
    static constexpr int kPageSize = 4;
    static constexpr const char* kUnreadablePhoto = "照片无法读取，请重新拍照";
    static constexpr const char* kUnknownHeadMask = "找不到所选的头套，请重新选择";
    static constexpr const char* kMissingHeadMaskImage = "头套图片缺失，请重新选择";

    using StickerList = std::deque<std::shared_ptr<Sticker>>;
    using ImageList = std::vector<std::shared_ptr<UIImage>>;

    /// Sets the process-wide worker count from the device model and makes the frame cache.
    static std::shared_ptr<StickerMakerManager> create();
    ~StickerMakerManager() override;

    /// Starts the preparation and returns at once; false (nothing started, the failure kept)
    /// for a photo without pixels, a head-mask type outside the head-mask list or one without
    /// its mask image.
    bool initWithFaceImage(std::shared_ptr<UIImage> faceImage, int headMaskType);
    /// Why the photo could not be prepared, in the person's words: kept before a refusal
    /// returns and before the init notification of a failed preparation; nothing otherwise.
    std::optional<std::string> preparationFailure() const;
    /// Runs the preparation on this queue instead of the default global one (tests).
    void setPreparationQueue(std::shared_ptr<DispatchQueue> queue) { m_preparationQueue = std::move(queue); }
    /// One worker per worker list on the default global queue.
    void startMakeSticker();
    /// Moves a waiting sticker to the front of its page's share of its worker list.
    void setStickerMakeFirst(const std::shared_ptr<Sticker>& sticker);

    /// Frame 0 of a finished sticker (memory first, else its file, then kept in memory).
    std::shared_ptr<UIImage> firstStickerImageWithSticker(const Sticker& sticker);
    PXImageCache::DataPtr firstStickerImageDataWithSticker(const Sticker& sticker) override;
    /// The frames of a finished sticker that can be read, in order.
    ImageList stickerImageArrayWithSticker(const Sticker& sticker);
    /// Writes the sticker's GIF into Documents/StickerGIF under a key no file or saved record
    /// holds, and keeps the key in the sticker; false (nothing written) without frames.
    bool makeStickerGif(Sticker& sticker);
    /// The same without touching the sticker: the key of the written file, for the caller to
    /// set on the queue that owns the sticker; nothing (nothing written) without frames.
    std::optional<std::string> writeStickerGif(const Sticker& sticker);
    /// Puts a newly downloaded packet first; false (nothing added, logged) when its manifest
    /// cannot be read.
    bool loadDownloadedStickerPacketPlistByPackerId(const std::string& packetId);
    static std::string createKeyStr(double secondsSince1970);

    /// Drops the face and the worker lists; running workers stop after the sticker in hand.
    void clearManager();
    void clearMemory() { m_imageCache->clearMemory(); }

    /// The head-mask list of the bundle, read anew; nullopt when missing or not an array.
    static std::optional<Value::Array> headMaskArray();
    static std::optional<Value::Array> loadHeadMaskPlist() { return headMaskArray(); }
    /// A type that indexes the head-mask list.
    static bool isHeadMaskType(int headMaskType);
    /// The engine's mask image of a type: "img_headMask_0<type + 1>.png" of the bundle.
    static std::optional<std::filesystem::path> headMaskPath(int headMaskType);
    /// Deletes the frame folder of an earlier run; skipped (logged) once a manager of this run
    /// has started writing there.
    static void clearDiskCachePath();
    /// 1 or 2 by the device model identifier.
    static int workerCountForModel(std::string_view model);
    static int workerCount() { return s_workerCount.load(); }

    /// Appends (or puts first) a packet from a manifest carrying "ID" and "Path" and deals its
    /// stickers to the worker lists.
    void addStickerPacketDict(const Value& manifest, bool atFirst = false);
    /// The manifest of the current activity pack: its record's title and id, its first 20
    /// templates, its folder.
    static Value activityStickerPacketDict();
    /// Replaces how stickers are rendered (tests); call before the workers start.
    void setRendererFactory(StickerRendererFactory factory) { m_rendererFactory = std::move(factory); }

    std::vector<std::shared_ptr<StickerPacket>>& stickerPacketArray() { return m_stickerPacketArray; }
    int headMaskType() const { return m_headMaskType; }
    const std::shared_ptr<PXImageCache>& imageCache() const { return m_imageCache; }
    std::shared_ptr<UIImage> faceImage() const;
    std::shared_ptr<const ImageList> userfaceImageArray() const;
    CGRect faceRect() const;
    /// A snapshot of the worker lists (empty after clearManager).
    std::vector<StickerList> stickerMakerQueueArray() const;

private:
    struct WorkerInput {
        std::shared_ptr<Sticker> sticker;
        std::shared_ptr<const ImageList> faces;
        std::filesystem::path maskPath;
    };
    using Queues = std::vector<std::shared_ptr<StickerList>>;

    StickerMakerManager();
    void prepare(std::shared_ptr<UIImage> faceImage, std::optional<Value> activityManifest);
    void loadBuildInAndDownloadedStickerPacketPlist();
    void runWorker(size_t index, std::shared_ptr<StickerList> list);
    std::optional<WorkerInput> takeSticker(const std::shared_ptr<StickerList>& list);
    void makeSticker(const WorkerInput& input);

    static std::atomic<int> s_workerCount;

    std::vector<std::shared_ptr<StickerPacket>> m_stickerPacketArray;
    int m_headMaskType {0};
    std::filesystem::path m_maskPath;
    std::shared_ptr<PXImageCache> m_imageCache;
    StickerRendererFactory m_rendererFactory {makeExpressStickerRenderer};
    std::atomic<bool> m_cancelled {false};
    std::shared_ptr<DispatchQueue> m_preparationQueue;

    // stickerMakerQueueLock: the worker lists, what a worker takes with a sticker, and the
    // preparation's failure.
    mutable std::mutex m_stickerMakerQueueLock;
    std::shared_ptr<Queues> m_stickerMakerQueueArray;
    std::shared_ptr<UIImage> m_faceImage;
    std::shared_ptr<const ImageList> m_userfaceImageArray;
    CGRect m_faceRect;
    std::optional<std::string> m_preparationFailure;
};
